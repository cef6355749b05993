// picslice end to end: the real program in a temporary directory, its
// outputs compared byte for byte.

#include <gtest/gtest.h>

#include "picwriter.h"
#include "run.h"

namespace {

namespace fs = e2e::fs;
using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::BmpFields;
using picwriter::Bytes;
using picwriter::bytes;
using picwriter::Hotspot;
using picwriter::operator+;

// Two colour table entries of four bytes each, black then white, in the blue, green, red, zero
// order of a BMP file. The one-bit ddb cases expect it, because their records carry no colour
// table of their own.
const Bytes black_white = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};

// Entry i is i, 2i, 3i, 0, each cut to a byte: entry 200 becomes 200, 144, 88, 0. The first byte
// differs for up to 256 entries, so a table that is shifted, reordered or cut short shows in a
// byte comparison.
Bytes palette(std::size_t entries) {
    Bytes p;
    for (std::size_t i = 0; i < entries; ++i) p = p + Bytes{std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i), 0};
    return p;
}

// Builds a type 6 picture from plain rows and packs them here, so a test can hand the same rows to
// the expected BMP. The rows must already be padded to a multiple of four bytes, as the expected
// files repeat them unchanged. A colors_used of 0 stands for the full table of the bit depth.
BitmapPicture dib(int packing, std::uint32_t xdpi, std::uint32_t ydpi, unsigned bits,
                  std::uint32_t width, std::uint32_t height, const Bytes& rows,
                  std::uint32_t colors_used = 0) {
    BitmapPicture p;
    p.type = 6;
    p.packing = packing;
    p.xdpi = xdpi;
    p.ydpi = ydpi;
    p.bit_count = bits;
    p.width = width;
    p.height = height;
    p.colors_used = colors_used;
    // A given count wins: 8 bits with 20 colours stores 20 entries. With 0, 4 bits gives 1 << 4 =
    // 16 entries, while depths above 8 get none; without that test a 24-bit picture would build
    // 16777216 entries.
    p.palette = palette(colors_used ? colors_used : (bits <= 8 ? 1u << bits : 0));
    p.packed = picwriter::pack(packing, rows);
    return p;
}

// The banner as it always was, then what it did not say: the help files,
// the folders and the options.
TEST(Picslice, NoArgumentsPrintsTheBannerOnStandardError) {
    TempDir dir;
    const e2e::Result r = run("picslice", {}, dir.path());
    // Running without arguments counts as a success, although the text goes to standard error and
    // not to standard output.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::string banner =
              "PICSLICE - splits MRB into SHG/BMP/WMF and SHG into BMP/WMF files - Version 1.5\n"
              "Free software; see the README for authors and for reporting problems\n"
              "\n"
              "usage: PICSLICE filename[.mrb] ...\n"
              "       PICSLICE filename.shg ...\n"
              "\n"
              "Output files are created in the current directory using resolution-dependent\n"
              "extensions *.EGA,*.VGA,*.CGA,*.854,*.MAC or *.BMP,*.WMF or *.Snn,*.nnn (where\n"
              "n is a digit from 0 to 9). Discarded hotspot info will be written to stdout.\n"
              "\n";
    // The banner must match byte for byte, but the text after it is only searched for phrases, so
    // its wording and order may change without breaking this test. The search starts behind the
    // banner, so a phrase found in the banner itself does not count.
    EXPECT_EQ(r.err.substr(0, banner.size()), banner);
    for (const char* more : {"PICSLICE [options] filename.hlp ...\n", "PICSLICE [options] folder ...\n", "-o DIR",
                             "-r, --recursive", "--html", "--json=FILE", "--png", "--svg", "--containers",
                             "-q, --quiet", "--help", "--version", "-rq"})
        EXPECT_NE(r.err.find(more, banner.size()), std::string::npos) << more;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n");
}

// A name that got ".mrb" and is missing says which file of the name is
// there; a file named as a help file that is none says what it is not.
TEST(Picslice, LinesThatSayWhatIsThere) {
    TempDir dir;
    write_file(dir / "winfile.hlp", read_file(fs::path(SOURCE_DIR) / "examples" / "manual.hlp"));
    write_file(dir / "pics.shg", picwriter::small_container());
    write_file(dir / "cardfile.hlp", bytes("a text file\n"));
    // Three names lack an extension and get ".mrb" added; the fourth has one and is opened as it
    // stands. The messages must come in argument order, followed by one summary line for the run.
    const e2e::Result r = run("picslice", {"winfile", "pics", "nothing", "cardfile.hlp"}, dir.path());
    EXPECT_EQ(r.err,
              "Can not open 'winfile.mrb': No such file or directory (winfile.hlp is there)\n"
              "Can not open 'pics.mrb': No such file or directory (pics.shg is there)\n"
              "Can not open 'nothing.mrb': No such file or directory\n"
              "'cardfile.hlp' is no picture container or help file\n"
              "picslice: 4 files, 0 pictures written, 4 skipped\n");
    EXPECT_EQ(r.status, 1);
    // The hint about the neighbouring file also appears with --containers. The whole of standard
    // error is this one line: no summary follows when a single file is named.
    EXPECT_EQ(run("picslice", {"--containers", "winfile"}, dir.path()).err,
              "Can not open 'winfile.mrb': No such file or directory (winfile.hlp is there)\n");
}

// --json=FILE writes the catalogue itself, the same document --json puts
// on standard output; a relative FILE in the output folder, which need not
// exist yet.
TEST(Picslice, TheCatalogueIntoAFile) {
    TempDir dir;
    for (const char* sample : {"sample.mrb", "hotspots.shg"})
        write_file(dir / sample, read_file(fs::path(SOURCE_DIR) / "examples" / sample));
    // The first run provides the reference text. Apart from the form of --json, both runs get the
    // same arguments in the same order, since the two documents are compared as a whole.
    const e2e::Result listed = run("picslice", {"-q", "--json", "-o", "out", "sample.mrb", "hotspots.shg"}, dir.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Taking the folder away puts the second run in the state the first one started from, and
    // makes it create "out" before it can place the catalogue there.
    fs::remove_all(dir / "out");
    const e2e::Result filed =
        run("picslice", {"-q", "--json=catalogue.json", "-o", "out", "sample.mrb", "hotspots.shg"}, dir.path());
    EXPECT_EQ(filed.status, 0) << filed.err;
    EXPECT_EQ(filed.out, "");
    EXPECT_EQ(e2e::read_text(dir / "out" / "catalogue.json"), listed.out);
    // Here "out" exists but "cat" does not, so the folders within FILE have to be created too.
    const e2e::Result deeper = run("picslice", {"-q", "--json=cat/a.json", "-o", "out", "sample.mrb"}, dir.path());
    EXPECT_EQ(deeper.status, 0) << deeper.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "cat" / "a.json"));
    // An absolute FILE is taken as it is and not put below the -o folder.
    const std::string absolute = (dir / "elsewhere.json").string();
    EXPECT_EQ(run("picslice", {"-q", "--json=" + absolute, "-o", "out", "sample.mrb"}, dir.path()).status, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(e2e::read_text(absolute).rfind("{\"program\":\"picslice\"", 0), 0u);
    // Without -o a relative FILE is placed in the directory the program runs in.
    EXPECT_EQ(run("picslice", {"-q", "--json=here.json", "sample.mrb"}, dir.path()).status, 0);
    EXPECT_TRUE(fs::exists(dir / "here.json"));
    // Never in place of an input; never an empty name.
    const e2e::Result input = run("picslice", {"-q", "--json=sample.mrb", "sample.mrb"}, dir.path());
    // A refused catalogue name ends with status 2, unlike the status 1 of a run that skipped
    // inputs. The input must still hold its bytes afterwards.
    EXPECT_EQ(input.status, 2);
    EXPECT_EQ(input.err, "picslice: the catalogue 'sample.mrb' would replace an input of this run, or standard output's file\n");
    EXPECT_EQ(read_file(dir / "sample.mrb"), read_file(fs::path(SOURCE_DIR) / "examples" / "sample.mrb"));
    EXPECT_EQ(run("picslice", {"--json=", "sample.mrb"}, dir.path()).err,
              "picslice: --json needs a file, not an empty argument; see 'picslice --help'\n");
}

// One run mixes four inputs that fail in different ways with a good one at the end, so it also
// shows that a failure does not stop the inputs after it. The expected messages name a missing
// file with the added ".mrb", but a file that was opened and turned down by the name as typed.
TEST(Picslice, InputNamesAndRejectedFiles) {
    TempDir dir;
    const Bytes one = picwriter::container({picwriter::bitmap_record(dib(0, 96, 96, 1, 8, 1, {0x0F, 0, 0, 0}))});
    // The dot is in the folder's name on purpose. It must not be taken for an extension of "logo",
    // or ".mrb" would not be added and the file would not be found.
    e2e::fs::create_directory(dir / "dir.x");
    write_file(dir / "dir.x" / "logo.mrb", one);
    write_file(dir / "junk.mrb", bytes("not a container"));
    write_file(dir / "x.bmp", picwriter::bmp_file(0, 0));
    write_file(dir / "empty.shg", {});
    const e2e::Result r =
        run("picslice", {"missing", "junk", "x.bmp", "empty.shg", "dir.x/logo"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Can not open 'missing.mrb': No such file or directory\n"
              "'junk' is no MRB/SHG bitmap\n"
              "'x.bmp' is no MRB/SHG bitmap\n"
              "'empty.shg' is no MRB/SHG bitmap\n"
              "Extracting 8 x 1 x 1 Bitmap 'logo.vga' (96x96 dpi)...\n"
              "picslice: 5 files, 1 picture written, 4 skipped\n");
    // The picture lands in the current directory, not beside its input in dir.x.
    EXPECT_TRUE(e2e::fs::exists(dir / "logo.vga"));
}

// Seven pictures go through one container, numbered from 0. Resolution picks the extension: 96x48
// gives .cga, 96x72 .ega and 96x96 .vga. The picture with hotspots, number 4, becomes x.S04, and
// number 5 is skipped without stopping number 6. That last one is 96x96 as well, but x.vga is
// taken by then, so it gets x.bmp.
TEST(Picslice, SplitsAMultiResolutionFile) {
    TempDir dir;
    // Each set of rows is padded to four bytes per row: 16 one-bit pixels fill 2 bytes plus 2, 8
    // four-bit pixels fill 4 exactly, and 5 eight-bit pixels take 3 more. The highest value in
    // vga_rows is 19, which fits its table of 20 colours.
    const Bytes cga_rows = {0xF0, 0x0F, 0, 0, 0xAA, 0x55, 0, 0};
    const Bytes ega_rows = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x11, 0x11, 0x11, 0x11};
    const Bytes vga_rows = {1, 2, 3, 4, 5, 0, 0, 0, 19, 19, 19, 19, 19, 0, 0, 0};
    picwriter::MetafilePicture meta;
    meta.packed = bytes("metafile records");
    BitmapPicture hot = dib(0, 96, 96, 1, 8, 1, {0x80, 0, 0, 0});
    hot.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 1, 2, 3, 4, "n", "t"}});
    // Type 5 together with packing 2 is the pair the program reports as an unknown type. Its other
    // fields keep their defaults, as the picture is never extracted.
    BitmapPicture ddb_lz77;
    ddb_lz77.type = 5;
    ddb_lz77.packing = 2;
    // Kept in a variable because x.S04 must contain this very record, unchanged, behind a new
    // container header.
    const Bytes hot_record = picwriter::bitmap_record(hot);
    write_file(dir / "x.mrb",
               picwriter::container({picwriter::bitmap_record(dib(1, 96, 48, 1, 16, 2, cga_rows)),
                                     picwriter::bitmap_record(dib(2, 96, 72, 4, 8, 3, ega_rows)),
                                     picwriter::bitmap_record(dib(3, 96, 96, 8, 5, 2, vga_rows, 20)),
                                     picwriter::metafile_record(meta), hot_record,
                                     picwriter::bitmap_record(ddb_lz77),
                                     picwriter::bitmap_record(dib(0, 96, 96, 1, 8, 1, {1, 2, 3, 4}))}));

    const e2e::Result r = run("picslice", {"x"}, dir.path());
    EXPECT_EQ(r.err,
              "Extracting 16 x 2 x 1 Bitmap 'x.cga' (96x48 dpi)...\n"
              "Extracting 8 x 3 x 4 Bitmap 'x.ega' (96x72 dpi)...\n"
              "Extracting 5 x 2 x 8 Bitmap 'x.vga' (96x96 dpi)...\n"
              "Extracting Metafile 'x.wmf'...\n"
              "Extracting Segmented Hotspot Graphic 'x.S04'...\n"
              "Picture 5 of 'x' unknown type 05 pack=02 skipped.\n"
              "Extracting 8 x 1 x 1 Bitmap 'x.bmp' (96x96 dpi)...\n");
    EXPECT_EQ(r.out, "") << "hotspots of a multi-picture file are kept, not listed";
    // The full listing also proves that the skipped picture left no file and that no temporary
    // file stayed behind. Capital letters sort before small ones, hence x.S04 first.
    EXPECT_EQ(e2e::list_dir(dir.path()),
              (std::vector<std::string>{"x.S04", "x.bmp", "x.cga", "x.ega", "x.mrb", "x.vga", "x.wmf"}));

    // 96 dpi is 3792 pixels per metre, 48 dpi 1896, 72 dpi 2844.
    EXPECT_EQ(read_file(dir / "x.cga"),
              (picwriter::bmp_headers({70, 62, 16, 2, 1, 1, 8, 3792, 1896, 0, 0}) + palette(2) + cga_rows));
    // The first numbers are file size and pixel offset: 14 + 40 header bytes and 16 entries of 4
    // give 118, and 12 bytes of pixels make 130. Pixels per metre are dpi times 39.5, so 72 dpi
    // gives 2844.
    EXPECT_EQ(read_file(dir / "x.ega"),
              (picwriter::bmp_headers({130, 118, 8, 3, 1, 4, 12, 3792, 2844, 0, 0}) + palette(16) + ega_rows));
    // With 20 colours instead of 256 the pixels start at 54 + 80 = 134, and the colour count field
    // must say 20 so that a reader finds the same offset.
    EXPECT_EQ(read_file(dir / "x.vga"),
              (picwriter::bmp_headers({150, 134, 5, 2, 1, 8, 16, 3792, 3792, 20, 0}) + palette(20) + vga_rows));
    // This is the 22-byte placeable metafile header, low byte first: the key, a zero handle, the
    // box 0, 0, 640, 480, then 2540 units per inch, four reserved bytes and the checksum. The
    // checksum is the XOR of the ten words before it: CDD7 ^ 9AC6 = 5711, with 0280 it is 5591,
    // with 01E0 5471, and with 09EC 5D9D.
    EXPECT_EQ(read_file(dir / "x.wmf"),
              (Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 0xEC, 0x09, 0, 0,
                     0, 0, 0x9D, 0x5D}) + bytes("metafile records"));
    // A container for one picture: two signature bytes, the count 1 in two bytes and the record's
    // offset in four. These make 8 bytes, so the offset is 8.
    EXPECT_EQ(read_file(dir / "x.S04"), (Bytes{0x6C, 0x50, 1, 0, 8, 0, 0, 0}) + hot_record);
}

TEST(Picslice, MetafileChecksumCancelsTheHeader) {
    TempDir dir;
    picwriter::MetafilePicture meta;
    // Both sizes have two different nonzero bytes, so swapped bytes or a lost high byte would
    // show. 0xFEDC also has its top bit set, which a signed conversion could spoil.
    meta.width = 0x1234;
    meta.height = 0xFEDC;
    write_file(dir / "m.shg", picwriter::container({picwriter::metafile_record(meta)}));
    run("picslice", {"m.shg"}, dir.path());
    const Bytes wmf = read_file(dir / "m.wmf");
    // The picture has no packed data, so the header is the whole file. This has to be an ASSERT,
    // as the loop below reads 22 bytes whatever the size.
    ASSERT_EQ(wmf.size(), 22u);
    unsigned x = 0;
    // Takes the header as eleven words, low byte first, with the checksum as the last one. A value
    // XORed with itself is 0, so a right checksum brings the total to 0.
    for (int i = 0; i < 22; i += 2) x ^= wmf[i] | (wmf[i + 1] << 8);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(Bytes(wmf.begin() + 10, wmf.begin() + 14), (Bytes{0x34, 0x12, 0xDC, 0xFE}));
}

// The name becomes part of the test's name through the generator at the end of the suite, so it
// must be unique and use only letters, digits and underscores.
struct BitmapCase {
    const char* name;
    BitmapPicture picture;
    Bytes expected;
};

// Unlike dib, this takes data that is already packed, so a case can spell out the exact run-length
// codes. It sets no palette, and the program has to supply the colour table.
BitmapPicture ddb(int packing, unsigned bits, std::uint32_t width, std::uint32_t height,
                  const Bytes& packed, std::uint32_t colors_used = 0) {
    BitmapPicture p;
    p.type = 5;
    p.packing = packing;
    // Without a resolution the output gets the plain .bmp extension and zeros in both pixels per
    // metre fields.
    p.xdpi = p.ydpi = 0;
    p.bit_count = bits;
    p.width = width;
    p.height = height;
    p.colors_used = colors_used;
    p.packed = packed;
    return p;
}

// GoogleTest finds this through the argument's type and prints the name in its messages, in place
// of a dump of the object's bytes. It has to stay in the namespace of BitmapCase to be found.
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

class BitmapLayouts : public testing::TestWithParam<BitmapCase> {};
// Each case must lead to p.bmp, so its resolution may not be one with an extension of its own,
// such as 96x96. What the program printed is added to a failure, since it tells why a file is
// missing or different.
TEST_P(BitmapLayouts, WritesTheExpectedFile) {
    TempDir dir;
    write_file(dir / "p.shg", picwriter::container({picwriter::bitmap_record(GetParam().picture)}));
    const e2e::Result r = run("picslice", {"p.shg"}, dir.path());
    EXPECT_EQ(read_file(dir / "p.bmp"), GetParam().expected) << r.err;
}

// The sixteen standard colours as blue, green, red, zero. The light grey C0 is entry 7 and comes
// before the darker 80 at entry 8. The four-bit ddb case expects this table in the output.
const Bytes vga16 = {0,    0,    0,    0, 0,    0,    0x80, 0, 0,    0x80, 0,    0, 0,    0x80, 0x80, 0,
                     0x80, 0,    0,    0, 0x80, 0,    0x80, 0, 0x80, 0x80, 0,    0, 0xC0, 0xC0, 0xC0, 0,
                     0x80, 0x80, 0x80, 0, 0,    0,    0xFF, 0, 0,    0xFF, 0,    0, 0,    0xFF, 0xFF, 0,
                     0xFF, 0,    0,    0, 0xFF, 0,    0xFF, 0, 0xFF, 0xFF, 0,    0, 0xFF, 0xFF, 0xFF, 0};

// Type 5 rows are stored in multiples of two bytes, BMP rows in multiples of four. 17 pixels need
// 3 bytes, stored as 4, while 33 need 5, stored as 6 and written as 8. In run-length data 0x0A
// repeats the next byte ten times, and 0x82 copies two bytes as they are. So the 33-pixel case
// unpacks to 12 bytes: six AA for the first row, then four AA, 1 and 2. An odd colour count of 5
// at one bit still gives two entries and a count field of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapLayouts,
    testing::Values(
        // 17 pixels: stored rows of 4 bytes, no pad.
        BitmapCase{"ddb_17_wide", ddb(0, 1, 17, 2, {1, 2, 3, 4, 5, 6, 7, 8}),
                   picwriter::bmp_headers({70, 62, 17, 2, 1, 1, 8, 0, 0, 0, 0}) + black_white +
                       Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
        // 33 pixels: stored rows of 6 bytes, each padded with two spaces; the
        // run of ten 0xAA crosses the row end.
        BitmapCase{"ddb_33_wide_runlen", ddb(1, 1, 33, 2, {0x0A, 0xAA, 0x82, 1, 2}),
                   picwriter::bmp_headers({78, 62, 33, 2, 1, 1, 16, 0, 0, 0, 0}) + black_white +
                       Bytes{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x20, 0x20, 0xAA, 0xAA, 0xAA, 0xAA,
                             1,    2,    0x20, 0x20}},
        // The pull reader's 0x80: a run of 128.
        BitmapCase{"ddb_runlen_80", ddb(1, 1, 512, 2, {0x80, 0x33}),
                   picwriter::bmp_headers({190, 62, 512, 2, 1, 1, 128, 0, 0, 0, 0}) + black_white +
                       Bytes(128, 0x33)},
        // 4 bits: a 16-colour table, and the table, field and offset agree.
        BitmapCase{"ddb_4_bits", ddb(0, 4, 4, 1, {0x01, 0x23}, 16),
                   picwriter::bmp_headers({122, 118, 4, 1, 1, 4, 4, 0, 0, 16, 0}) + vga16 +
                       Bytes{0x01, 0x23, 0x20, 0x20}},
        BitmapCase{"ddb_1_bit_odd_colors_used", ddb(0, 1, 16, 1, {0xFF, 0x00}, 5),
                   picwriter::bmp_headers({66, 62, 16, 1, 1, 1, 4, 0, 0, 0, 0}) + black_white +
                       Bytes{0xFF, 0x00, 0x20, 0x20}},
        // 24 bits, ColorsUsed 0: no colour table.
        BitmapCase{"dib_24_bits", dib(0, 0, 0, 24, 2, 1, {1, 2, 3, 4, 5, 6, 0, 0}),
                   picwriter::bmp_headers({62, 54, 2, 1, 1, 24, 8, 0, 0, 0, 0}) +
                       Bytes{1, 2, 3, 4, 5, 6, 0, 0}},
        // 12 dpi is 474 pixels per metre.
        BitmapCase{"dib_12_dpi", dib(0, 12, 12, 1, 1, 1, {0x80, 0, 0, 0}),
                   picwriter::bmp_headers({66, 62, 1, 1, 1, 1, 4, 474, 474, 0, 0}) + palette(2) +
                       Bytes{0x80, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file with one picture is written as a bitmap even when it has hotspots, and these are listed
// on standard output. In a file with several pictures the same content would become an .Snn file
// with nothing listed.
TEST(Picslice, ListsTheHotspotsOfAOnePictureFile) {
    TempDir dir;
    BitmapPicture p = dib(0, 96, 96, 1, 8, 1, {0, 0, 0, 0});
    // The numbers are left, top, width and height, while the listing shows left, top, right and
    // bottom: 10,20 with 100 by 50 becomes 10,20,110,70. The third hotspot checks that the sums do
    // not wrap at 16 bits: 65535 + 2 must be listed as 65537. The extra bytes "mac" may neither
    // show up in the listing nor shift the names.
    p.hotspots = picwriter::hotspot_block(
        {Hotspot{0xE3, 0, 10, 20, 100, 50, "A", "T"}, Hotspot{0xE2, 1, 0, 0, 5, 5, "B", "pop"},
         Hotspot{0xC9, 0, 65535, 1, 2, 65535, "C", "JumpId(`x')"},
         Hotspot{0xC8, 7, 1, 1, 1, 1, "D", "Exit()"}},
        bytes("mac"), 7);
    write_file(dir / "h.shg", picwriter::container({picwriter::bitmap_record(p)}));
    const e2e::Result r = run("picslice", {"h.shg"}, dir.path());
    EXPECT_EQ(r.err, "Extracting 8 x 1 x 1 Bitmap 'h.vga' (96x96 dpi)...\n");
    EXPECT_EQ(r.out,
              "'T' Jump Visible  'A' 10,20,110,70\n"
              "'pop' Pop-up Invisible 'B' 0,0,5,5\n"
              "'JumpId(`x')' Macro Visible  'C' 65535,1,65537,65536\n"
              "'Exit()' Macro Invisible 'D' 1,1,2,2\n");
}

// Names and targets run to their zero bytes, however long: a long macro
// keeps its whole text and the later hotspots keep their own strings.
TEST(Picslice, LongNamesAndMacrosAreReadToTheirZeroBytes) {
    TempDir dir;
    const std::string macro = "ExecFile(" + std::string(588, 'm') + ")";  // 600 bytes
    picwriter::MetafilePicture m;
    // The strings follow one another, so where each begins depends on the end of the one before.
    // The short third hotspot shows whether the reader is still in step after the long name and
    // the long macro.
    m.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 0, 0, 1, 1, std::string(80, 'n'), "t1"},
                                           Hotspot{0xC8, 4, 0, 0, 1, 1, "M", macro},
                                           Hotspot{0xE3, 0, 0, 0, 1, 1, "N2", "T2"}});
    write_file(dir / "h.shg", picwriter::container({picwriter::metafile_record(m)}));
    const e2e::Result r = run("picslice", {"h.shg"}, dir.path());
    EXPECT_EQ(r.out, "'t1' Jump Visible  '" + std::string(80, 'n') + "' 0,0,1,1\n"
                     "'" + macro + "' Macro Invisible 'M' 0,0,1,1\n"
                     "'T2' Jump Visible  'N2' 0,0,1,1\n");
    EXPECT_EQ(r.status, 0);
}

// A string cut by the end of the file ends there; nothing past the end is
// listed.
TEST(Picslice, AStringCutByTheEndEndsThere) {
    TempDir dir;
    picwriter::MetafilePicture m;
    m.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 0, 0, 1, 1, "name", "tar"}});
    // The hotspot strings are the last bytes of this container, so shortening the file cuts into
    // the target "tar" and leaves the name whole.
    Bytes file = picwriter::container({picwriter::metafile_record(m)});
    file.resize(file.size() - 2);  // "ta", no zero byte
    write_file(dir / "h.shg", file);
    const e2e::Result r = run("picslice", {"h.shg"}, dir.path());
    EXPECT_EQ(r.out, "'ta' Jump Visible  'name' 0,0,1,1\n");
}

// The round trip of an .Snn output: in a file of two pictures the hotspots stay in the record, and
// the file made from it, now holding one picture, is split into a bitmap and a listing.
TEST(Picslice, AWrittenShgSplitsAgainAsAOnePictureFile) {
    TempDir dir;
    BitmapPicture hot = dib(2, 96, 96, 1, 8, 2, {1, 0, 0, 0, 2, 0, 0, 0});
    hot.hotspots = picwriter::hotspot_block({Hotspot{0xE2, 0, 1, 2, 3, 4, "name", "target"}});
    write_file(dir / "two.mrb", picwriter::container({picwriter::bitmap_record(hot), picwriter::bitmap_record(hot)}));
    run("picslice", {"two"}, dir.path());
    // Numbering starts at 0, so .S01 is the second picture. The file is renamed so that its output
    // is named after "one" and cannot be confused with the first run's files.
    e2e::fs::rename(dir / "two.S01", dir / "one.shg");
    const e2e::Result r = run("picslice", {"one.shg"}, dir.path());
    EXPECT_EQ(r.err, "Extracting 8 x 2 x 1 Bitmap 'one.vga' (96x96 dpi)...\n");
    EXPECT_EQ(r.out, "'target' Pop-up Visible  'name' 1,2,4,6\n");
    EXPECT_EQ(read_file(dir / "one.vga"),
              (picwriter::bmp_headers({70, 62, 8, 2, 1, 1, 8, 3792, 3792, 0, 0}) + palette(2) +
                  Bytes{1, 0, 0, 0, 2, 0, 0, 0}));
}

// A one-row picture of four 8-bit pixels whose LZ77 data is given as is.
Bytes lz77_picture(const Bytes& packed) {
    BitmapPicture p = dib(2, 0, 0, 8, 4, 1, {}, 1);
    // Replaces what dib packed from the empty rows. The one-colour table set above stays and puts
    // the pixels at offset 58.
    p.packed = packed;
    return picwriter::container({picwriter::bitmap_record(p)});
}

// Skips 54 bytes of headers and one table entry of 4 bytes, which fits the files made from
// lz77_picture. For a table of another size the result does not start at the first pixel.
Bytes pixels_of(const Bytes& bmp) { return Bytes(bmp.begin() + 58, bmp.end()); }

TEST(Picslice, TheLz77WindowLivesForTheWholeRun) {
    TempDir dir;
    // Fresh process: a reference at distance 1 reads slot 4095, still 0.
    write_file(dir / "zero.shg", lz77_picture({0x01, 0x00, 0x10}));
    // "ABCD", then a reference to position -4096, which is slot 0.
    write_file(dir / "first.shg", lz77_picture(Bytes{0x00} + bytes("ABCD")));
    // The low bit of the flag byte marks a reference, low byte first: the low 12 bits are the
    // distance less one, the high 4 the length less three. FF 1F is 0x1FFF, so distance 4096 and
    // length 4. In zero.shg, 00 10 is 0x1000, so distance 1 and length 4.
    write_file(dir / "second.shg", lz77_picture({0x01, 0xFF, 0x1F}));
    // All three must go to one process in this order. zero.shg needs the window still unused, and
    // second.shg reads the four bytes that first.shg left in slots 0 to 3. In a process of its own
    // second.shg would give zeros.
    run("picslice", {"zero.shg", "first.shg", "second.shg"}, dir.path());
    EXPECT_EQ(pixels_of(read_file(dir / "zero.bmp")), Bytes(4, 0));
    EXPECT_EQ(pixels_of(read_file(dir / "first.bmp")), bytes("ABCD"));
    EXPECT_EQ(pixels_of(read_file(dir / "second.bmp")), bytes("ABCD"));
}

// The base name ends at the first dot: a.mrb, a.shg and a.b.mrb all lead to a.vga, and .logo has
// an empty base and leads to .vga. The two containers differ in one pixel byte, 1 against 2, so
// the test can tell whose picture was kept.
TEST(Picslice, OutputNamesFollowTheBaseName) {
    TempDir dir;
    const Bytes one = picwriter::container({picwriter::bitmap_record(dib(0, 96, 96, 1, 8, 1, {1, 0, 0, 0}))});
    const Bytes other = picwriter::container({picwriter::bitmap_record(dib(0, 96, 96, 1, 8, 1, {2, 0, 0, 0}))});
    write_file(dir / "a.mrb", one);
    write_file(dir / "a.shg", other);
    write_file(dir / ".logo", one);
    write_file(dir / "a.b.mrb", one);
    const e2e::Result r = run("picslice", {"a.mrb", "a.shg", ".logo", "a.b.mrb"}, dir.path());
    // An output never replaces one written earlier in the same run.
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 'a.vga' (96x96 dpi)...\n"
              "Can not create 'a.vga': it was written earlier in this run\n"
              "Extracting 8 x 1 x 1 Bitmap '.vga' (96x96 dpi)...\n"
              "Can not create 'a.vga': it was written earlier in this run\n"
              "picslice: 4 files, 2 pictures written, 2 skipped\n");
    // This file has a two-colour table, so its pixels start at 54 + 8 = 62. As pixels_of cuts at
    // 58, index 4 is the first pixel byte.
    EXPECT_EQ(pixels_of(read_file(dir / "a.vga"))[4], 1) << "the first input's picture stays";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::fs::exists(dir / ".vga"));
}

TEST(Picslice, PathsOfAnyLength) {
    TempDir dir;
    e2e::fs::path deep = dir.path();
    std::string relative;
    // Six folders of 60 letters and a slash make 366 characters, and the 200-letter base with
    // ".mrb" brings the path to 570. Each single name stays below the usual limit of 255, so only
    // a limit on the whole path could get in the way.
    for (int i = 0; i < 6; ++i) {
        const std::string part(60, char('a' + i));
        deep /= part;
        relative += part + "/";
    }
    e2e::fs::create_directories(deep);
    const std::string base(200, 'p');
    write_file(deep / (base + ".mrb"),
               picwriter::container({picwriter::bitmap_record(dib(0, 96, 96, 1, 8, 1, {1, 0, 0, 0}))}));
    const e2e::Result r = run("picslice", {relative + base}, dir.path());
    EXPECT_EQ(r.err, "Extracting 8 x 1 x 1 Bitmap '" + base + ".vga' (96x96 dpi)...\n");
    EXPECT_TRUE(e2e::fs::exists(dir / (base + ".vga")));
    // A long name in a message is never cut.
    std::string missing;
    // Ten parts of 251 characters give 2510, with each name still below the usual limit. That way
    // the system answers that the file does not exist, and not that the name is too long.
    for (int i = 0; i < 10; ++i) missing += std::string(250, char('k' + i)) + "/";
    const e2e::Result again = run("picslice", {missing + "q"}, dir.path());
    EXPECT_EQ(again.err, "Can not open '" + missing + "q.mrb': No such file or directory\n");
}

// 300 dpi has no extension of its own, so the first picture would be named x.bmp, which is the
// input. Only that picture is refused; the second one gets x.vga and is written. The input has to
// be byte for byte the same afterwards.
TEST(Picslice, NeverOverwritesTheInputFile) {
    TempDir dir;
    // A container named x.bmp whose first picture would be named x.bmp.
    const Bytes container = picwriter::container(
        {picwriter::bitmap_record(dib(0, 300, 300, 1, 8, 1, {1, 0, 0, 0})),
         picwriter::bitmap_record(dib(0, 96, 96, 1, 8, 1, {2, 0, 0, 0}))});
    write_file(dir / "x.bmp", container);
    const e2e::Result r = run("picslice", {"x.bmp"}, dir.path());
    EXPECT_EQ(r.err,
              "Can not create 'x.bmp': it is the input file\n"
              "Extracting 8 x 1 x 1 Bitmap 'x.vga' (96x96 dpi)...\n");
    EXPECT_EQ(read_file(dir / "x.bmp"), container);
}

TEST(Picslice, OutputsThatCannotBeCreated) {
    TempDir dir;
    BitmapPicture vga = dib(0, 96, 96, 1, 8, 1, {1, 0, 0, 0});
    write_file(dir / "b.mrb", picwriter::container({picwriter::bitmap_record(vga), picwriter::bitmap_record(vga)}));
    // A folder with the output's name makes creation fail whatever the user's rights are. Both
    // pictures are 96x96, and the expected messages show that the failed first one still uses up
    // the .vga name: the second goes to b.bmp.
    e2e::fs::create_directory(dir / "b.vga");
    picwriter::MetafilePicture meta;
    meta.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 0, 0, 1, 1, "n", "t"}});
    write_file(dir / "m.shg", picwriter::container({picwriter::metafile_record(meta)}));
    e2e::fs::create_directory(dir / "m.wmf");

    const e2e::Result r = run("picslice", {"b", "m.shg"}, dir.path());
    EXPECT_EQ(r.err,
              "Can not create 'b.vga': Is a directory\n"
              "Extracting 8 x 1 x 1 Bitmap 'b.bmp' (96x96 dpi)...\n"
              "Can not create 'm.wmf': Is a directory\n"
              "picslice: 2 files, 1 picture written, 2 skipped\n");
    // The hotspots are listed even though the metafile they belong to could not be created.
    EXPECT_EQ(r.out, "'t' Jump Visible  'n' 0,0,1,1\n");
    EXPECT_EQ(r.status, 1);
}

// A full disk, made by a file-size limit: the output is not written, the
// file of that name from before the run stays as it was, no temporary file
// is left, and the next input is split. A large output is written by a
// second thread, and its failure is seen the same.
TEST(Picslice, AnOutputThatCannotBeWritten) {
    if (e2e::through_runner()) GTEST_SKIP() << "the file-size limit is a POSIX shell's";
    // The small picture takes 54 + 1024 + 16384 = 17462 bytes, just over the limit whether the
    // shell counts in blocks of 512 or 1024 bytes. The large one has 2 MiB of pixels.
    for (const int rows : {16, 2048}) {
        SCOPED_TRACE(rows);
        TempDir dir;
        write_file(dir / "f.shg", picwriter::container({picwriter::bitmap_record(
                                      dib(0, 96, 96, 8, 1024, rows, Bytes(1024 * std::size_t(rows), 7)))}));
        write_file(dir / "f.vga", bytes("the file from before"));
        write_file(dir / "g.shg", picwriter::small_container());
        // The last argument goes in front of the command in the shell. Ignoring XFSZ is needed
        // because that signal would otherwise end the program at the limit; the ignored state is
        // inherited, and the write fails with "File too large" instead. The limit covers this run
        // only, so the inputs above are written in full.
        const e2e::Result r = run("picslice", {"f.shg", "g.shg"}, dir.path(), "trap '' XFSZ; ulimit -f 16 &&");
        EXPECT_EQ(r.err,
                  "Extracting 1024 x " + std::to_string(rows) + " x 8 Bitmap 'f.vga' (96x96 dpi)...\n"
                  "Can not write to 'f.vga': File too large\n"
                  "Extracting 8 x 1 x 1 Bitmap 'g.vga' (96x96 dpi)...\n"
                  "picslice: 2 files, 1 picture written, 1 skipped\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::read_text(dir / "f.vga"), "the file from before");
        // No name but the inputs and the two outputs may be present, so a leftover temporary file
        // fails here. g.vga shows that the second input was still split.
        EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"f.shg", "f.vga", "g.shg", "g.vga"}));
    }
}

}  // namespace
