// Seeds for the fuzz targets, made by the test-support writer: every picture
// type and packing method, both field widths, hotspot blocks.
//   make_fuzz_corpus DIR   (writes DIR/decode, DIR/encode, DIR/picslice, DIR/helpfile, DIR/dpiclear,
//                           DIR/picjoin, DIR/catalogue)

#include <filesystem>
#include <fstream>
#include <string>

#include "picwriter.h"

namespace {

using picwriter::Bytes;
using picwriter::operator+;
namespace fs = std::filesystem;

void write(const fs::path& dir, int& n, const Bytes& data) {
    std::ofstream f(dir / ("seed" + std::to_string(n++)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    for (const char* t : {"decode", "encode", "picslice", "helpfile", "dpiclear", "picjoin", "catalogue"})
        fs::create_directories(root / t);
    int n = 0;
    const Bytes rows = picwriter::picture_like(600, 3);
    const Bytes hotspots = picwriter::hotspot_block(
        {{0xE3, 0, 1, 2, 3, 4, "jump", "topic"}, {0xE2, 1, 5, 6, 7, 8, "popup", "note"},
         {0xC8, 0, 9, 9, 9, 9, "macro", "About()"}},
        {'m'});
    std::vector<Bytes> records;
    for (int packing = 0; packing < 4; ++packing) {
        write(root / "decode", n, Bytes{std::uint8_t(packing)} + picwriter::pack(packing, rows));
        write(root / "encode", n, Bytes{std::uint8_t(packing)} + rows);
        for (int type : {5, 6}) {
            if (type == 5 && packing > 1) continue;
            picwriter::BitmapPicture p;
            p.type = type;
            p.packing = packing;
            p.bit_count = type == 5 ? 1 : 4;
            p.width = 40;
            p.height = 10;
            p.palette = type == 6 ? Bytes(64, 0x33) : Bytes{};
            p.packed = type == 5 && packing == 1
                           ? picwriter::runlen_encode(rows, picwriter::RunlenReading::reader)
                           : picwriter::pack(packing, rows);
            p.form = packing % 2 ? picwriter::Form::wide : picwriter::Form::shortest;
            p.dpi_form = p.form;
            records.push_back(picwriter::bitmap_record(p));
            p.hotspots = hotspots;
            records.push_back(picwriter::bitmap_record(p));
        }
        picwriter::MetafilePicture m;
        m.packing = packing;
        m.packed = picwriter::pack(packing, picwriter::metafile_rectangle_and_line());
        m.hotspots = packing == 2 ? hotspots : Bytes{};
        records.push_back(picwriter::metafile_record(m));
    }
    for (const Bytes& r : records) {
        write(root / "picslice", n, picwriter::container({r}));
        write(root / "dpiclear", n, picwriter::container({r}));
    }
    write(root / "picslice", n, picwriter::container(records));
    write(root / "dpiclear", n, picwriter::container(records, 0x706C));
    // Help files: one leaf and two levels, pictures as |bmN and bmN.
    const std::vector<picwriter::HelpEntry> entries = {
        {"|SYSTEM", picwriter::bytes("system")}, {"|bm0", picwriter::container({records[0]})},
        {"|bm1", picwriter::container({records[1], records[2]})}, {"bm2", picwriter::container({records.back()})},
        {"|TOPIC", picwriter::bytes("topic")}};
    for (unsigned levels : {1u, 2u})
        for (unsigned page_size : {1024u, 128u})
            write(root / "helpfile", n, picwriter::help_file(entries, levels, page_size).bytes);
    write(root / "dpiclear", n, picwriter::bmp_file(3792, 3792));
    write(root / "dpiclear", n, picwriter::bmp_file(0, 0, 12, 16));
    // picjoin: a flag byte (packing, listing or not), the input, then the
    // listing after its marker.
    const Bytes listing = picwriter::bytes(
        "\n--hotspots--\n"
        "'topic' Jump Visible  'jump' 0,0,8,4\n"
        "'note@other.hlp' Pop-up Invisible 'popup' 1,1,2,2\r\n"
        "'topic>second' Jump Invisible 'win' 2,2,3,3\n"
        "'a@b.hlp>w' Jump Visible  'both' 0,0,1,1\n"
        "'About()' Macro Visible  'macro' 60000,0,70000,1\n");
    Bytes placeable;
    for (unsigned w : {0xCDD7u, 0x9AC6u, 0u, 0u, 0u, 640u, 480u, 96u, 0u, 0u}) picwriter::put_word(placeable, w);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < placeable.size(); i += 2) checksum ^= placeable[i] | placeable[i + 1] << 8;
    picwriter::put_word(placeable, checksum);
    const Bytes wmf = placeable + picwriter::metafile_rectangle_and_line();
    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    for (std::uint8_t flags : {0, 8 + 1, 8 + 4}) {
        write(root / "picjoin", n, Bytes{flags} + bmp + listing);
        write(root / "picjoin", n, Bytes{flags} + wmf + listing);
    }
    for (const Bytes& r : records) write(root / "picjoin", n, Bytes{0} + picwriter::container({r}));
    write(root / "picjoin", n, Bytes{2} + picwriter::container(records));
    // What picslice --json writes of examples/hotspots.shg.
    const std::string catalogue =
        "{\"program\":\"picslice\",\"version\":\"1.5\",\"inputs\":[{\"name\":\"hotsp"
        "ots.shg\",\"kind\":\"container\",\"reason\":null,\"page\":null,\"pictures\":[{\"number\":0,\"internal_fi"
        "le\":null,\"type\":6,\"type_name\":\"device-independent bitmap\",\"packing\":2,\"packing_name\":\"LZ77"
        "\",\"kind\":\"bitmap\",\"width\":32,\"height\":32,\"bits_per_pixel\":4,\"planes\":1,\"xdpi\":96,\"ydpi\":96"
        ",\"colors_used\":0,\"colors_important\":0,\"compressed_offset\":28,\"magic\":20588,\"container_pict"
        "ures\":1,\"container\":\"hotspots.shg\",\"output\":\"hotspots.vga\",\"outputs\":[{\"path\":\"hotspots.vg"
        "a\",\"size\":630,\"sha256\":\"8257ecdba3e5d1f0e72c85efc54f548d8b4992ea795dc7b8e4e29bbd16f59135\"}"
        "],\"reason\":null,\"data\":\"AAAAAAAAgAAAgAAAAICAAIAAAACAAIAAgIAAAMDAwACAgIAAAAD/AAD/AAAA//8A/w"
        "AAAP8A/wD//wAA////AH7MAPAA8ADwAPAA8ACAzxj///wOsBCQz//7+Lu7vxBwDhAQEA9gDhD0u7sPUM8eICAAMEAP"
        "0P8uQDBgD/AP8A/wD/APUH/w/w+wr9DP4O/QD9Ev4QDwAPAHAPAA8ADwzA==\",\"hotspot_size\":132,\"macro_da"
        "ta\":\"bWFj\",\"hotspot_trailer\":\"\",\"hotspots\":[{\"kind\":\"jump\",\"visible\":true,\"kind_byte\":227,"
        "\"attribute_byte\":0,\"record\":\"e30000000000001000100000000000\",\"name\":\"sun\",\"target\":\"sun_to"
        "pic\",\"left\":0,\"top\":0,\"right\":16,\"bottom\":16},{\"kind\":\"popup\",\"visible\":true,\"kind_byte\":2"
        "26,\"attribute_byte\":0,\"record\":\"e20000100000001000100000000000\",\"name\":\"sky\",\"target\":\"sky"
        "_popup\",\"left\":16,\"top\":0,\"right\":32,\"bottom\":16},{\"kind\":\"macro\",\"visible\":true,\"kind_byt"
        "e\":200,\"attribute_byte\":0,\"record\":\"c80000000010001000100000000000\",\"name\":\"about\",\"target"
        "\":\"About()\",\"left\":0,\"top\":16,\"right\":16,\"bottom\":32},{\"kind\":\"jump\",\"visible\":false,\"kind"
        "_byte\":227,\"attribute_byte\":1,\"record\":\"e30100100010001000100000000000\",\"name\":\"hidden\",\"t"
        "arget\":\"secret_topic\",\"left\":16,\"top\":16,\"right\":32,\"bottom\":32}]}],\"damage\":null,\"cut_sho"
        "rt\":[]}]}";
    write(root / "catalogue", n, picwriter::bytes(catalogue));
    write(root / "catalogue", n, picwriter::bytes("{\"program\":\"picslice\",\"inputs\":[[1e5,-0.5,\"\\u00e9\\ud83d\\ude00\"]]}"));
    return 0;
}
