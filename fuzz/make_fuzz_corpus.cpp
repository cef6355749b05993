// Seeds for the fuzz targets, made by the test-support writer: every picture
// type and packing method, both field widths, hotspot blocks.
//   make_fuzz_corpus DIR   (writes DIR/decode, DIR/encode, DIR/picslice, DIR/helpfile, DIR/dpiclear,
//                           DIR/picjoin, DIR/png_read, DIR/svg, DIR/catalogue)

#include <filesystem>
#include <fstream>
#include <string>

#include "helpwriter.h"
#include "picwriter.h"
#include "pngmaker.h"
#include "wmfwriter.h"

namespace {

using picwriter::Bytes;
using picwriter::operator+;
namespace fs = std::filesystem;

// The counter n is the caller's and is shared by all the target directories, so numbers inside one
// directory have gaps, and a seed inserted early renumbers those written after it.
void write(const fs::path& dir, int& n, const Bytes& data) {
    std::ofstream f(dir / ("seed" + std::to_string(n++)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    for (const char* t : {"decode", "encode", "picslice", "helpfile", "dpiclear", "picjoin", "png_read", "svg", "catalogue"})
        fs::create_directories(root / t);
    int n = 0;
    const Bytes rows = picwriter::picture_like(600, 3);
    const Bytes hotspots = picwriter::hotspot_block(
        {{0xE3, 0, 1, 2, 3, 4, "jump", "topic"}, {0xE2, 1, 5, 6, 7, 8, "popup", "note"},
         {0xC8, 0, 9, 9, 9, 9, "macro", "About()"}},
        {'m'});
    // Later seeds pick from this list by index, so the order of the pushes matters. Each packing
    // adds type 5 (packings 0 and 1 only), then type 6, each without and then with hotspots, then
    // a metafile: 5 + 5 + 3 + 3 = 16 records. Thus records[0] and records[1] are the type 5
    // picture without and with hotspots, records[2] is type 6 unpacked, and back() is the metafile
    // of packing 3.
    std::vector<Bytes> records;
    for (int packing = 0; packing < 4; ++packing) {
        write(root / "decode", n, Bytes{std::uint8_t(packing)} + picwriter::pack(packing, rows));
        // fuzz_encode takes the packing from the low two bits of the first byte and the parse from
        // bit 2. The values 0 to 3 leave that bit clear, so these seeds start from the fast parse.
        write(root / "encode", n, Bytes{std::uint8_t(packing)} + rows);
        for (int type : {5, 6}) {
            if (type == 5 && packing > 1) continue;
            picwriter::BitmapPicture p;
            p.type = type;
            p.packing = packing;
            p.bit_count = type == 5 ? 1 : 4;
            p.width = 40;
            p.height = 10;
            // Four bits a pixel give 16 colours, at 4 bytes each the 64 bytes here.
            p.palette = type == 6 ? Bytes(64, 0x33) : Bytes{};
            // The two run-length readers in picfmt/decode.cpp part ways on a group whose count is
            // 0: the block expander passes over the control byte alone, while runlen_read_byte
            // also takes the byte after it and delivers that. Hence an encoder has to know which
            // reading it writes for.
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
    // Four files, each directory depth with each page size. Their |SYSTEM and |TOPIC hold a plain
    // word only, so these seeds are about the directory; the loop below makes real topics.
    for (unsigned levels : {1u, 2u})
        for (unsigned page_size : {1024u, 128u})
            write(root / "helpfile", n, picwriter::help_file(entries, levels, page_size).bytes);
    // Help files with topics: 3.1 and 4.0, blocks stored and LZ77, both
    // kinds of phrases, pictures in text and tables, stored in the text.
    for (int form = 0; form < 4; ++form) {
        picwriter::HelpSpec plan;
        // The forms are, as minor, flags and phrases: 0 is 21, 0, none; 1 is 21, 4, phrases; 2 is
        // 33, 8, none; 3 is 33, 4, indexed_lz77.
        plan.minor = form < 2 ? 21 : 33;
        plan.flags = form % 2 ? 4 : (form ? 8 : 0);
        plan.phrase_form = form == 1 ? picwriter::PhraseForm::phrases
                         : form == 3 ? picwriter::PhraseForm::indexed_lz77
                                     : picwriter::PhraseForm::none;
        plan.phrases = {"Topic", "Help"};
        picwriter::TopicPictureSpec a, b, stored;
        // The bm numbers must match the |bm0 and |bm1 put into plan.files below; the third picture
        // has no such file and carries its container itself.
        a.bm = 0;
        b.bm = 1;
        b.hotspots = 1;
        stored.stored = picwriter::container({records[0]});
        picwriter::TopicSpec one, two;
        one.title = "First Help Topic";
        one.context = "topic_1";
        one.non_scrolling = 1;
        one.paragraphs = {{"Text", {a}, "", "", false}, {"More", {b, stored}, "topic_2", "on", false}};
        two.title = "Topic Two";
        two.context = "topic_2";
        // No topic has the context "missing", whereas "topic_2" above is this topic's own, so the
        // seeds hold both a link that resolves and one that cannot.
        two.paragraphs = {{"Cell", {a}, "missing", "gone", true}};
        plan.topics = {one, two};
        plan.files = {{"|bm0", picwriter::container({records[0]})}, {"|bm1", picwriter::container({records[1]})}};
        write(root / "helpfile", n, picwriter::built_help_file(plan).bytes);
    }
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
    // The checksum of a placeable header is the exclusive or of the ten words before it, low byte
    // first. Here 0xCDD7 ^ 0x9AC6 is 0x5711, and 640, 480 and 96 turn that into 0x5411; the zero
    // words change nothing. It must be taken before it is appended itself.
    for (std::size_t i = 0; i < placeable.size(); i += 2) checksum ^= placeable[i] | placeable[i + 1] << 8;
    picwriter::put_word(placeable, checksum);
    const Bytes wmf = placeable + picwriter::metafile_rectangle_and_line();
    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    // fuzz_picjoin takes the low three bits modulo 5 as an index into its packings, and bit 3 as
    // leave to use the listing. So 0 is smallest, 9 is stored with the listing and 12 is both with
    // the listing. With 0 the listing is still cut off at its marker, then ignored.
    for (std::uint8_t flags : {0, 8 + 1, 8 + 4}) {
        write(root / "picjoin", n, Bytes{flags} + bmp + listing);
        write(root / "picjoin", n, Bytes{flags} + wmf + listing);
    }
    for (const Bytes& r : records) write(root / "picjoin", n, Bytes{0} + picwriter::container({r}));
    write(root / "picjoin", n, Bytes{2} + picwriter::container(records));
    // PNGs of every colour type and depth, interlaced or not, with
    // transparency and a resolution; picjoin takes a few of them too.
    const int kinds[][3] = {{3, 1, 2}, {3, 2, 4}, {3, 4, 16}, {3, 8, 40}, {0, 1, 0}, {0, 2, 0}, {0, 4, 0}, {0, 8, 0},
                            {0, 16, 0}, {2, 8, 0}, {2, 16, 0}, {4, 8, 0}, {6, 8, 0}, {6, 16, 0}};
    unsigned seed = 1;
    for (const auto& k : kinds)
        for (bool interlaced : {false, true}) {
            // At 11 by 6 pixels all seven interlace passes have pixels, and a row of 1-bit pixels
            // ends inside its second byte. The seed goes up with each of the 28 images, 14 kinds
            // by two.
            pngmaker::Image im = pngmaker::random_image(11, 6, k[0], k[1], interlaced, seed++, unsigned(k[2]));
            // For a palette these are alpha values by entry: the first opaque, the second clear,
            // later ones opaque by default. Two values fit even the smallest palette here, which
            // has two entries.
            if (k[0] == 3) im.trns = {255, 0};
            // For RGB it is one transparent colour as three 16-bit samples, high byte first: 1, 2,
            // 3.
            if (k[0] == 2 && k[1] == 8) im.trns = {0, 1, 0, 2, 0, 3};
            im.phys = pngmaker::phys(3780, 3780);
            const Bytes png = pngmaker::png(im);
            write(root / "png_read", n, png);
            if (k[1] != 16 && !interlaced) write(root / "picjoin", n, Bytes{0} + png);
        }
    // Metafiles for the renderer: a frame of 100 x 100 pixels, then records
    // of each group.
    const Bytes frame = {0x56, 0x0A, 0x56, 0x0A, 0};
    using wmfwriter::Wmf;
    // fuzz_svg reads the frame low byte first: 0x0A56 is 2646 hundredths of a millimetre, or 100
    // pixels at 96 to the inch. The fifth byte is 0, so neither small budget applies: 64 MiB of
    // SVG and no limit on pixels.
    write(root / "svg", n, frame + picwriter::metafile_rectangle_and_line());
    write(root / "svg", n,
          frame + Wmf().window(0, 0, 100, 100).pen(0, 1, 0xFF).select(0).brush(2, 0xFF00, 3).select(1)
                      .rec(0x001E, {}).rec(0x0416, {60, 60, 10, 10}).rec(0x0324, {3, 1, 1, 50, 90, 90, 1})
                      .rec(0x081A, {50, 75, 75, 100, 100, 100, 50, 50}).rec(0x0127, {-1}).bytes());
    // The hex escape ends at the x, which is no hex digit, so the text is two characters, one for
    // each of the two advances.
    write(root / "svg", n,
          frame + Wmf().font(-20, "Symbol", 2).select(0).text_align(24).ext_text(5, 50, "\xE5x", {10, 10}).bytes());
    write(root / "svg", n,
          frame + Wmf().map_mode(7).raw(0x0F43, wmfwriter::stretch_dib_params(
                                                    2, 2, 0, 0, 30, 30,
                                                    wmfwriter::dib(2, 2, 4, {0xFF0000, 0xFF}, {2, 0x01, 0, 0, 2, 0x10, 0, 0, 0, 1}, 2)))
                      .bytes());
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
