// picjoin end to end: round trips with picslice, as properties over random
// pictures and on the real containers; bitmaps made by ImageMagick; the
// hotspot listing; options and refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "picwriter.h"
#include "run.h"

namespace {

using namespace std::string_literals;
using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::le32;
using picwriter::operator+;

// A Windows bitmap: headers, colour table, rows bottom-up (or top-down,
// with a negative height).
struct Bitmap {
    // Bits per pixel, written into the header as it stands. The pictures built here use 1, 4, 8 or
    // 24.
    unsigned bits = 8;
    // Height stays positive here even for a top-down file: bmp_bytes puts the minus sign into the
    // written header, so the fields describe one picture whichever way its rows are stored.
    std::uint32_t width = 1, height = 1;
    // Pixels per metre, the unit of a bitmap header. Zero stands for no resolution.
    std::uint32_t x_ppm = 0, y_ppm = 0;
    // The palette holds 4 bytes per colour and is empty at 24 bits, so its size alone fixes where
    // the rows start in the file.
    Bytes palette, rows;  // rows bottom-up, 4-byte aligned
};

// Lays out headers, colour table and rows in that order. For top_down it first reverses the rows
// and then patches the height in the finished header, so both forms describe the same picture and
// a test can compare either one with b.rows.
Bytes bmp_bytes(const Bitmap& b, bool top_down = false) {
    // The rows start after 54 bytes of headers (14 for the file, 40 for the bitmap) and the colour
    // table. With the two colours of small() that is 54 + 8 = 62.
    const std::uint32_t offset = 54 + std::uint32_t(b.palette.size());
    // The two closing zeros are the counts of colours used and colours important. Zero colours
    // used means a full table in this format, so a palette given here must have 2 to the power of
    // bits entries.
    Bytes h = picwriter::bmp_headers({offset + std::uint32_t(b.rows.size()), offset, b.width, b.height, 1, b.bits,
                                      std::uint32_t(b.rows.size()), b.x_ppm, b.y_ppm, 0, 0});
    Bytes rows = b.rows;
    if (top_down) {
        const std::size_t row = rows.size() / b.height;
        // Row i lands i + 1 rows before the end. With 3 rows of 4 bytes, row 0 goes to offset 8,
        // row 1 to 4 and row 2 to 0. The source is b.rows and not the copy, so no row is
        // overwritten before it is read.
        for (std::uint32_t i = 0; i < b.height; ++i)
            std::copy(b.rows.begin() + i * row, b.rows.begin() + (i + 1) * row, rows.end() - (i + 1) * row);
        // The two's complement of the height marks a bitmap as top-down. A height of 5 becomes
        // 0xFFFFFFFB.
        const std::uint32_t negative = std::uint32_t(-std::int32_t(b.height));
        // The height field sits at offset 22, low byte first, so 5 rows top-down read FB FF FF FF
        // there.
        for (int i = 0; i < 4; ++i) h[22 + i] = std::uint8_t(negative >> (8 * i));
    }
    return h + b.palette + rows;
}

// All choices come from the caller's generator, so a fixed seed gives the same pictures on each
// run. Adding, removing or moving a draw changes the pictures that follow it, here and in later
// rounds.
Bitmap random_bitmap(std::mt19937& rng) {
    static const unsigned depths[] = {1, 4, 8, 24};
    Bitmap b;
    b.bits = depths[rng() % 4];
    // Widths from 1 to 70 reach rows that end inside a byte and rows that need padding, at the low
    // depths as well as at 24 bits.
    b.width = 1 + rng() % 70;
    b.height = 1 + rng() % 40;
    static const std::uint32_t dpis[] = {0, 96, 72, 120, 95, 300, 1};
    const std::uint32_t dpi = dpis[rng() % 7];
    // This is 39.5 pixels per metre for each dpi, rounded up at the half: 96 gives (7584 + 1) / 2
    // = 3792, 95 gives 3753, and 0 stays 0. The round trip compares the header fields exactly, so
    // another rounding here would fail it.
    b.x_ppm = b.y_ppm = (dpi * 79 + 1) / 2;  // as picslice writes them
    // The table is filled completely, 2, 16 or 256 entries, because bmp_bytes leaves the header's
    // colour count at zero. The fourth byte of an entry is reserved and stays 0. At 24 bits there
    // is no table.
    if (b.bits <= 8)
        for (std::uint32_t i = 0; i < (1u << b.bits); ++i)
            b.palette = b.palette + Bytes{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 0};
    // Rows are padded to whole 32-bit units. A 1-bit row of 70 pixels takes (70 + 31) / 32 * 4 =
    // 12 bytes, and one pixel of 24 bits takes 4.
    const std::size_t row = (std::size_t(b.bits) * b.width + 31) / 32 * 4;
    b.rows.resize(row * b.height);
    // About half of the pictures draw their bytes from 0, 1 and 2, which makes repeats likely; the
    // rest are noise that hardly packs. Both sides of the packers get exercised.
    const bool runs = rng() % 2;
    // The padding at the row ends is filled too. The round trip compares whole rows, so these
    // bytes have to survive as well as the pixels.
    for (auto& v : b.rows) v = runs ? std::uint8_t(rng() % 3) : std::uint8_t(rng());
    return b;
}

// Writes lines in the very form picslice prints, spaces included, since the round trip compares
// its output with this text as a string.
std::string random_listing(std::mt19937& rng, const Bitmap& b) {
    static const char* kinds[] = {"Jump", "Pop-up", "Macro"};
    std::string text;
    // Between none and three hotspots. An empty listing is a real case: the caller then leaves out
    // --hotspots.
    const int n = int(rng() % 4);
    for (int i = 0; i < n; ++i) {
        // The corner lies inside the picture, which keeps the widths drawn below from going under
        // zero.
        const unsigned l = rng() % b.width, t = rng() % b.height;
        const bool visible = rng() % 2;
        // Both visibility words fill the same width, so a visible hotspot has two spaces before
        // its name. The optional " it's" puts an apostrophe inside the quoted target. Right and
        // bottom run from the corner up to the picture's edge: with width 10 and left 9, right is
        // 9 or 10, so empty rectangles occur but none reaches outside.
        text += "'t" + std::to_string(i) + (rng() % 2 ? " it's" : "") + "' " + kinds[rng() % 3] +
                (visible ? " Visible " : " Invisible") + " 'n" + std::to_string(i) + "' " + std::to_string(l) + "," +
                std::to_string(t) + "," + std::to_string(l + rng() % (b.width - l + 1)) + "," +
                std::to_string(t + rng() % (b.height - t + 1)) + "\n";
    }
    return text;
}

// picslice of picjoin's output gives back the bitmap's pixels, colour table
// and resolution, and the hotspot lines exactly.
TEST(Picjoin, RoundTripsRandomBitmaps) {
    // A fixed seed, so a failing round number names the same picture on the next run.
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        const Bitmap b = random_bitmap(rng);
        const std::string listing = random_listing(rng, b);
        // Row order repeats every 3 rounds and the packing below every 5. As 3 and 5 share no
        // factor, 15 rounds pair each packing with both row orders, and 40 rounds do so at least
        // twice.
        const bool top_down = round % 3 == 0;
        write_file(dir / "in.bmp", bmp_bytes(b, top_down));
        write_file(dir / "hot.txt", picwriter::bytes(listing));
        static const char* packs[] = {"smallest", "stored", "rle", "lz77", "both"};
        const std::string pack = packs[round % 5];
        // The input's own depth: a 24-bit picture of few colours would take fewer bits.
        std::vector<std::string> args = {"--pack", pack, "--depth", "keep", "out.shg"};
        if (!listing.empty()) args.insert(args.end(), {"--hotspots", "hot.txt"});
        // The bitmap goes last because --hotspots has to stand before the input it belongs to.
        args.push_back("in.bmp");
        const e2e::Result join = run("picjoin", args, dir.path());
        ASSERT_EQ(join.status, 0) << join.err;
        // Splitting into a folder of its own lets the test find the picture by listing the folder:
        // nothing else is in there.
        e2e::fs::create_directory(dir / "split");
        const e2e::Result split = run("picslice", {"../out.shg"}, dir / "split");
        EXPECT_EQ(split.status, 0) << split.err;
        EXPECT_EQ(split.out, listing) << "round " << round;
        // The ending of the output depends on the resolution kept, .vga for 96 dpi for one, so the
        // name is read from the folder and not built here.
        const std::vector<std::string> names = e2e::list_dir(dir / "split");
        ASSERT_EQ(names.size(), 1u) << "round " << round;
        const Bytes out = read_file(dir / "split" / names[0]);
        // Without this check a short output would send the iterators below past its end.
        ASSERT_GE(out.size(), 54u + b.palette.size());
        EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 54 + std::ptrdiff_t(b.palette.size())), b.palette);
        // The expected rows are bottom-up even in the rounds that fed a top-down file, so this
        // also checks that the rows were turned over.
        EXPECT_EQ(Bytes(out.begin() + 54 + std::ptrdiff_t(b.palette.size()), out.end()), b.rows) << "round " << round;
        // LZ77 over run-length keeps no resolution: its fields hold XDpi 0
        // and the run-length stream's length, as the help compilers write.
        EXPECT_EQ(le32(out, 38), pack == "both" ? 0 : b.x_ppm) << "round " << round;
        EXPECT_EQ(le32(out, 42), pack == "both" ? 0 : b.y_ppm);
    }
}

// picjoin of picslice's outputs, the .Snn files among them, gives a
// container whose pictures decode to the same bytes (the .S04, packed LZ77
// over run-length, is packed again: split, it gives the same picture and
// hotspots).
TEST(Picjoin, JoinsWhatPicsliceTookApart) {
    TempDir dir;
    write_file(dir / "sample.mrb", read_file(SOURCE_DIR "/examples/sample.mrb"));
    e2e::fs::create_directories(dir / "one");
    e2e::fs::create_directories(dir / "two");
    run("picslice", {"../sample.mrb"}, dir / "one");
    // The order of the inputs matters. sample.S04 was picture 4 of the container, counted from 0,
    // and stands fifth here, so the second split writes it as again.S04 and the two can be paired
    // below.
    const e2e::Result join = run("picjoin", {"../again.mrb", "sample.cga", "sample.ega", "sample.vga", "sample.wmf",
                                             "sample.S04"},
                                 dir / "one");
    ASSERT_EQ(join.status, 0) << join.err;
    run("picslice", {"../again.mrb"}, dir / "two");
    for (const char* ext : {".cga", ".ega", ".vga", ".wmf"}) {
        const Bytes first = read_file(dir / "one" / (std::string("sample") + ext));
        const Bytes second = read_file(dir / "two" / (std::string("again") + ext));
        // Bitmaps are compared from the colour table on, because picjoin may set header fields
        // differently. A metafile is compared from its first byte.
        const std::ptrdiff_t from = std::string(ext) == ".wmf" ? 0 : 54;
        ASSERT_EQ(first.size(), second.size()) << ext;
        EXPECT_EQ(Bytes(first.begin() + from, first.end()), Bytes(second.begin() + from, second.end())) << ext;
    }
    // The .S04 files are containers themselves. Their packed bytes may differ after repacking, so
    // both are split once more and what comes out is compared.
    e2e::fs::create_directories(dir / "s1");
    e2e::fs::create_directories(dir / "s2");
    const e2e::Result first = run("picslice", {"../one/sample.S04"}, dir / "s1");
    const e2e::Result second = run("picslice", {"../two/again.S04"}, dir / "s2");
    EXPECT_EQ(first.out, second.out);
    // Two empty listings would be equal as well. This makes sure that there were hotspots to
    // compare.
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(read_file(dir / "s1" / "sample.vga"), read_file(dir / "s2" / "again.vga"));
}

// The real containers: split, joined again in their own depths, split again:
// equal outputs, but
// for the colours-important field, which picjoin sets to the table's
// entries as the hotspot editor writes it (these compilers wrote 0).
TEST(Picjoin, RealContainersSplitJoinSplit) {
    // These containers are not needed for the build: where the folder is missing the test is
    // skipped and does not fail.
    const e2e::fs::path shared = e2e::realworld_dir();
    if (!e2e::fs::exists(shared)) GTEST_SKIP() << "no " << shared << " here";
    for (const auto& e : e2e::fs::directory_iterator(shared)) {
        if (e.path().extension() != ".shg") continue;
        TempDir dir;
        e2e::fs::create_directories(dir / "one");
        e2e::fs::create_directories(dir / "two");
        run("picslice", {e.path().string()}, dir / "one");
        const std::vector<std::string> first = e2e::list_dir(dir / "one");
        ASSERT_EQ(first.size(), 1u) << e.path();
        const std::string stem = e.path().stem().string();
        // The new container takes the stem of the old one and goes one folder up. The second split
        // then gives its picture the same name, so first[0] serves for both folders, and folder
        // "one" gains no file.
        const e2e::Result join = run("picjoin", {"--depth", "keep", "../" + stem + ".shg", first[0]}, dir / "one");
        ASSERT_EQ(join.status, 0) << join.err;
        run("picslice", {"../" + stem + ".shg"}, dir / "two");
        Bytes before = read_file(dir / "one" / first[0]), after = read_file(dir / "two" / first[0]);
        ASSERT_GE(before.size(), 54u);
        ASSERT_EQ(before.size(), after.size()) << e.path();
        // Offset 46 holds the count of colours used, 50 the count of important ones.
        EXPECT_EQ(le32(after, 50), le32(after, 46)) << "colours important: the table's entries";
        // With the one field that may differ cleared on both sides, the rest of the two files has
        // to match byte for byte, headers included.
        std::fill(before.begin() + 50, before.begin() + 54, 0);
        std::fill(after.begin() + 50, after.begin() + 54, 0);
        EXPECT_EQ(after, before) << e.path();
    }
}

// A program named convert need not be ImageMagick's, so its version text is searched as well. The
// shell returns the status of the last command in the pipe, here grep, and that is 0 on a match.
bool have_imagemagick() {
    return e2e::have_program("convert") && std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// Bitmaps as ImageMagick writes them are taken, bottom-up and top-down; its
// run-length compressed and 16- and 32-bit ones get one line each.
TEST(Picjoin, TakesImageMagicksBitmaps) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    // std::system starts in the test's own directory, so the command line first changes into the
    // temporary one. All commands are chained in a single shell, which keeps that directory for
    // the later ones.
    const std::string make = "cd '" + dir.path().string() + "' && ";
    // The && chain makes the status nonzero as soon as one conversion fails. A width of 13 gives
    // padded rows at the four depths that are taken: 2 bytes of pixels in 4, 7 in 8, 13 in 16 and
    // 39 in 40.
    ASSERT_EQ(std::system((make + "convert -size 13x5 plasma:fractal -colors 2 -type palette -depth 1 -compress none BMP3:d1.bmp && "
                                  "convert -size 13x5 plasma:fractal -colors 16 -type palette -depth 4 -compress none BMP3:d4.bmp && "
                                  "convert -size 13x5 plasma:fractal -colors 200 -type palette -compress none BMP3:d8.bmp && "
                                  "convert -size 13x5 plasma:fractal -type truecolor -compress none BMP3:d24.bmp && "
                                  "convert -size 13x5 plasma:fractal -colors 200 -type palette -compress RLE BMP3:rle.bmp && "
                                  "convert -size 13x5 plasma:fractal -type truecoloralpha BMP:d32.bmp && "
                                  "convert -size 13x5 plasma:fractal -define bmp:subtype=RGB565 BMP:d16.bmp")
                              .c_str()),
              0);
    for (const char* name : {"d1", "d4", "d8", "d24"}) {
        // The same picture top-down: negative height, rows the other way.
        Bytes bmp = read_file(dir / (std::string(name) + ".bmp"));
        // The start of the rows is read from the file and not computed, since the colour table's
        // length depends on what ImageMagick wrote.
        const std::uint32_t height = le32(bmp, 22), offset = le32(bmp, 10);
        const std::size_t row = (bmp.size() - offset) / height;
        Bytes flipped = bmp;
        // As in bmp_bytes, row i goes i + 1 rows before the end. Headers and colour table stay as
        // copied.
        for (std::uint32_t i = 0; i < height; ++i)
            std::copy(bmp.begin() + offset + i * row, bmp.begin() + offset + (i + 1) * row,
                      flipped.end() - (i + 1) * row);
        const std::uint32_t negative = std::uint32_t(-std::int32_t(height));
        for (int i = 0; i < 4; ++i) flipped[22 + i] = std::uint8_t(negative >> (8 * i));
        write_file(dir / (std::string(name) + "-top.bmp"), flipped);
        // Their own depth: 65 pixels of 24 bits would take 8 by default.
        const e2e::Result join = run("picjoin",
                                     {"--depth", "keep", std::string(name) + ".shg", std::string(name) + ".bmp",
                                      std::string(name) + "-top.bmp"},
                                     dir.path());
        EXPECT_EQ(join.status, 0) << join.err;
        e2e::fs::create_directory(dir / name);
        run("picslice", {"../" + std::string(name) + ".shg"}, dir / name);
        const Bytes first = read_file(dir / name / (std::string(name) + ".bmp"));
        // Both pictures of the container would be named .bmp. The first one gets that name and the
        // second the ending .001.
        const Bytes second = read_file(dir / name / (std::string(name) + ".001"));
        ASSERT_GT(first.size(), offset);
        // Both outputs are held against the bottom-up original, from the colour table on. For the
        // second one this proves that the top-down rows were turned back.
        EXPECT_EQ(Bytes(first.begin() + 54, first.end()), Bytes(bmp.begin() + 54, bmp.end())) << name;
        EXPECT_EQ(Bytes(second.begin() + 54, second.end()), Bytes(bmp.begin() + 54, bmp.end())) << name;
    }
    const e2e::Result refused = run("picjoin", {"x.shg", "rle.bmp"}, dir.path());
    EXPECT_EQ(refused.err,
              "'rle.bmp' is compressed (compression 1); picjoin takes uncompressed rows; "
              "ImageMagick makes one: convert in.bmp -compress none BMP3:out.bmp\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(run("picjoin", {"x.shg", "d32.bmp"}, dir.path()).err.find("'d32.bmp' has 32 bits per pixel"),
              std::string::npos);
    EXPECT_NE(run("picjoin", {"x.shg", "d16.bmp"}, dir.path()).err.find("'d16.bmp' has 16 bits per pixel"),
              std::string::npos);
    // The three refused runs above all named x.shg, so one look covers them.
    EXPECT_FALSE(e2e::fs::exists(dir / "x.shg"));
}

// A fixed picture of 8 x 2 pixels at 1 bit, for tests that know the output's bytes. joined_block
// relies on its 8 bytes of colour table and 8 bytes of rows, and the expected messages on its size
// and resolution; a change here breaks them.
Bitmap small() {
    Bitmap b;
    b.bits = 1;
    b.width = 8;
    b.height = 2;
    // 3792 pixels per metre is 96 dpi by the rule in random_bitmap, and the messages say 96x96
    // dpi.
    b.x_ppm = b.y_ppm = 3792;
    b.palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    // One byte of pixels and three of padding per row, bottom row first.
    b.rows = {0x0F, 0, 0, 0, 0xF0, 0, 0, 0};
    return b;
}

// Quotes inside a name and a target; a rectangle outside the picture gets
// a line of its own.
TEST(Picjoin, HotspotListings) {
    TempDir dir;
    write_file(dir / "p.bmp", bmp_bytes(small()));
    // The second line ends in a carriage return and a line feed. It has to be read like the
    // others, and picslice gives it back with a line feed alone.
    const std::string listing =
        "'it's' Jump Visible  'a 'quoted' name' 0,0,4,2\n"
        "'note' Pop-up Invisible 'p' 1,1,2,2\r\n"
        "'ExecFile(x)' Macro Visible  'm' 2,0,20,1\n";
    write_file(dir / "hot.txt", picwriter::bytes(listing));
    const e2e::Result r = run("picjoin", {"--pack", "stored", "out.shg", "--hotspots", "hot.txt", "p.bmp"}, dir.path());
    EXPECT_EQ(r.err,
              "Hotspot 2 of 'hot.txt' (line 3) reaches outside the picture (8x2)\n"
              "Adding 8 x 2 x 1 Bitmap 'p.bmp' (96x96 dpi), stored...\n"
              "Wrote 1 picture to 'out.shg'\n");
    EXPECT_EQ(r.status, 0);
    const Bytes out = read_file(dir / "out.shg");
    // The start of a hotspot block: a byte 1, the count 3 in two bytes, and the size of the macro
    // data in four. That size is 12, the 11 characters of ExecFile(x) and a zero byte.
    const Bytes block_start = {1, 3, 0, 12, 0, 0, 0};
    const auto at = std::search(out.begin(), out.end(), block_start.begin(), block_start.end());
    ASSERT_NE(at, out.end());
    // The 7 bytes of the block's head are skipped, which leaves b at the first hotspot record.
    const std::size_t b = std::size_t(at - out.begin()) + 7;
    // The hash is built in base 43: 25 * 43 + 36 = 1111, then 1111 * 43 + 35 = 47808, or 0xBAC0.
    // It is stored low byte first, as C0 BA 00 00.
    const std::uint32_t its = (25u * 43 + 36) * 43 + 35;  // i, t, s count 25, 36, 35; the quote none
    // One record has 15 bytes: kind, attribute, a zero, then left, top, width and height in two
    // bytes each, and four bytes that hold the topic's hash for a jump. The rectangle 0,0,4,2
    // therefore reads 0, 0, 4, 2.
    EXPECT_EQ(Bytes(out.begin() + b, out.begin() + b + 15),
              (Bytes{0xE3, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, std::uint8_t(its), std::uint8_t(its >> 8),
                     std::uint8_t(its >> 16), std::uint8_t(its >> 24)}));
    const e2e::Result split = run("picslice", {"out.shg"}, dir.path());
    EXPECT_EQ(split.out, "'it's' Jump Visible  'a 'quoted' name' 0,0,4,2\n"
                         "'note' Pop-up Invisible 'p' 1,1,2,2\n"
                         "'ExecFile(x)' Macro Visible  'm' 2,0,20,1\n");

    // The first line is good and the second has an unknown kind. One bad line refuses the whole
    // list, and no container is written.
    write_file(dir / "bad.txt", picwriter::bytes("'t' Jump Visible  'n' 0,0,1,1\n't' Leap Visible  'n' 0,0,1,1\n"));
    const e2e::Result bad = run("picjoin", {"bad.shg", "--hotspots", "bad.txt", "p.bmp"}, dir.path());
    EXPECT_EQ(bad.err,
              "Line 2 of the hotspot list 'bad.txt' is no hotspot: 'target' Jump Visible  'name' left,top,right,bottom\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(e2e::fs::exists(dir / "bad.shg"));
}

// A container whose table entries all name one record: the record is read
// once and the container written names it as often, within a memory limit
// that copies of it for each entry would break.
TEST(Picjoin, OneRecordForEveryEntryIsReadOnce) {
    TempDir dir;
    // The record carries 1 MiB of pixels, large enough that a copy for each of the 2000 entries
    // could not go unnoticed.
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 1024;
    p.height = 1024;
    p.palette = Bytes(4 * 256, 7);
    p.packed = picwriter::picture_like(1024 * 1024, 5);
    const Bytes record = picwriter::bitmap_record(p);
    const unsigned entries = 2000;
    Bytes in;
    picwriter::put_word(in, 0x506C);
    picwriter::put_word(in, entries);
    // All 2000 entries hold the same offset, 4 + 4 * 2000 = 8004, the first byte after the table.
    for (unsigned i = 0; i < entries; ++i) picwriter::put_dword(in, 4 + 4 * entries);
    in = in + record;
    write_file(dir / "in.shg", in);
    // The limit is set by a POSIX shell in front of the command, and through a runner that shell
    // is not there. The checks on the output still run without it.
    const bool limited = !e2e::through_runner();
#ifdef PICSLICE_SANITIZED
    const bool sanitized = true;  // the sanitizers' shadow memory breaks a limit on address space
#else
    const bool sanitized = false;
#endif
    // ulimit -v counts KiB, so this allows 256 MiB of address space. Two thousand copies of more
    // than 1 MiB each would need about 2 GB.
    const e2e::Result r = run("picjoin", {"out.shg", "in.shg"}, dir.path(),
                              limited && !sanitized ? "ulimit -v 262144 &&" : "");
    // At most the last 300 characters of the messages go into a failure, since a run over 2000
    // entries can print a great deal.
    ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
    const Bytes out = read_file(dir / "out.shg");
    // Equal sizes mean that the record was written once; a second copy would add more than 1 MiB.
    ASSERT_EQ(out.size(), in.size());
    for (unsigned i = 0; i < entries; ++i) ASSERT_EQ(le32(out, 4 + 4 * i), 4 + 4 * entries) << i;
    EXPECT_EQ(Bytes(out.begin() + 4 + 4 * entries, out.end()), record);
}

// Records that overlap would be copied more than the file holds: one line,
// nothing written.
TEST(Picjoin, OverlappingRecordsAreRefused) {
    TempDir dir;
    // With these numbers the table ends at base = 804, the records start 64 bytes apart, and the
    // file has 804 + 12800 + 4096 = 17700 bytes.
    const unsigned entries = 200, slot = 64;
    const std::uint32_t base = 4 + 4 * entries, size = base + slot * entries + 4096;
    Bytes in;
    picwriter::put_word(in, 0x506C);
    picwriter::put_word(in, entries);
    for (unsigned i = 0; i < entries; ++i) picwriter::put_dword(in, base + slot * i);
    for (unsigned i = 0; i < entries; ++i) {
        // Each record's data runs to the end of the file, over the records after it.
        picwriter::BitmapPicture p = picwriter::small_bitmap();
        p.form = picwriter::Form::wide;
        // The record is built once just to measure what comes before its packed data. The declared
        // size below needs that length to end exactly at the end of the file.
        const std::size_t head = picwriter::bitmap_record(p).size() - p.packed.size();
        p.packed.clear();
        // The declared data start behind this record's head and end at byte 17700. Taken singly
        // each record stays within the file, but together the 200 of them claim about 2 MB, which
        // is what has to be refused.
        p.compressed_size = size - (base + slot * i + head);
        Bytes r = picwriter::bitmap_record(p);
        // A fixed 64 bytes per record keeps the next one at the offset that the table gives for
        // it.
        r.resize(slot);
        in = in + r;
    }
    // Fills the file up to its computed size with zeros, so the declared sizes are true and no
    // record counts as cut short.
    in.resize(size);
    write_file(dir / "in.shg", in);
    const e2e::Result r = run("picjoin", {"out.shg", "in.shg"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 26), "The pictures of 'in.shg' o") << r.err;
    // The message is compared at its start alone, so counting line breaks is what shows that it is
    // a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(e2e::fs::exists(dir / "out.shg"));
}

// Memory that runs out is one line and status 1, not an abort. A picture
// far larger than the memory allowed is packed as a stream and goes in;
// a hotspot list is read whole, and one of that size runs out.
TEST(Picjoin, OutOfMemoryIsOneLine) {
    if (e2e::through_runner()) GTEST_SKIP() << "the limit on address space is a POSIX shell's";
#ifdef PICSLICE_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory breaks a limit on address space";
#endif
    TempDir dir;
    Bitmap b;
    b.bits = 24;
    b.width = 10000;
    b.height = 10000;
    // With no rows given the result is the 54 header bytes, and the size field for the rows is 0.
    Bytes head = bmp_bytes(b);  // headers only: the rows are the file's sparse rest
    write_file(dir / "big.bmp", head);
    // Ten thousand pixels of 3 bytes make rows of 30000 bytes, already a multiple of 4, so the
    // file needs 300,000,000 bytes after its headers. Growing the file spares the test from
    // holding them in memory.
    e2e::fs::resize_file(dir / "big.bmp", 54 + 30000ull * 10000);
    // 131072 KiB are 128 MiB, less than half of the picture. The run can succeed only if the rows
    // are never held in memory together.
    const e2e::Result joined = run("picjoin", {"out.shg", "big.bmp"}, dir.path(), "ulimit -v 131072 &&");
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_TRUE(e2e::fs::exists(dir / "out.shg"));
    // The first run's output has to go, or the last check would find it and say nothing about the
    // second run.
    e2e::fs::remove(dir / "out.shg");
    write_file(dir / "hot.txt", Bytes());
    // resize_file needs a file that exists, hence the empty one written first. It grows to 300
    // MiB, well past the 128 MiB allowed.
    e2e::fs::resize_file(dir / "hot.txt", 300ull << 20);
    const e2e::Result r =
        run("picjoin", {"out.shg", "--hotspots", "hot.txt", "big.bmp"}, dir.path(), "ulimit -v 131072 &&");
    EXPECT_EQ(r.err, "picjoin: out of memory; nothing written\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(e2e::fs::exists(dir / "out.shg"));
}

// Every listing picslice writes comes back: rectangles reaching past 65535
// (its sums do not wrap), targets holding a separator, quotes anywhere; and
// a byte-order mark before the first line is skipped.
TEST(Picjoin, TakesBackWhatPicsliceLists) {
    TempDir dir;
    picwriter::BitmapPicture p = picwriter::small_bitmap();
    // The fields are kind, attribute (4 for invisible), left, top, width, height, name and target.
    // The first rectangle ends at 60000 + 10000 = 70000 and 65535 + 65535 = 131070, the sums
    // expected in the listing below. The targets hold text that looks like the middle of a listing
    // line, to test where the reader splits it.
    p.hotspots = picwriter::hotspot_block({
        {0xE3, 0, 60000, 65535, 10000, 65535, "far", "t1"},
        {0xE3, 0, 1, 2, 3, 4, "n2", "a' Jump Visible  'b"},
        {0xE2, 4, 0, 0, 1, 1, "it's 'quoted'", "x' Pop-up Invisible 'y' Macro Visible  'z"},
        {0xC8, 0, 5, 5, 0, 0, "", "ExecFile(`a' Jump Invisible 'b')"},
        {0xE3, 4, 0, 0, 1, 1, "'", "'"},
    });
    write_file(dir / "in.shg", picwriter::container({picwriter::bitmap_record(p)}));
    e2e::fs::create_directory(dir / "one");
    const e2e::Result first = run("picslice", {"../in.shg"}, dir / "one");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.substr(0, first.out.find('\n')), "'t1' Jump Visible  'far' 60000,65535,70000,131070");
    // The three bytes in front are the UTF-8 byte-order mark. The listing is otherwise passed on
    // exactly as picslice printed it.
    write_file(dir / "one" / "hot.txt", picwriter::bytes("\xEF\xBB\xBF" + first.out));
    // in.vga is the picture that the first split left in this folder. The rectangles outside it
    // cause warnings, not a refusal, so the status is still 0.
    const e2e::Result join = run("picjoin", {"../again.shg", "--hotspots", "hot.txt", "in.vga"}, dir / "one");
    ASSERT_EQ(join.status, 0) << join.err;
    e2e::fs::create_directory(dir / "two");
    const e2e::Result second = run("picslice", {"../again.shg"}, dir / "two");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
}

// What a listing line cannot carry (a line break in a string, a name that
// reads as the line's middle) picslice does not list: one line each, the
// others listed; the catalogue keeps those strings exactly.
TEST(Picjoin, PicsliceSaysWhatItsListingCannotCarry) {
    TempDir dir;
    picwriter::BitmapPicture p = picwriter::small_bitmap();
    // The first four entries each break the listing in another way: a line break in the name, one
    // in the target, a name with a whole middle part inside, and a name that forms one together
    // with the quote before it. The fifth can be listed and shows that the rest is not given up.
    p.hotspots = picwriter::hotspot_block({
        {0xE3, 0, 0, 0, 1, 1, "a\nb", "t0"},
        {0xE3, 0, 0, 0, 1, 1, "n1", "two\nlines"},
        {0xE3, 0, 0, 0, 1, 1, "x' Jump Visible  'y", "t2"},
        {0xE3, 0, 0, 0, 1, 1, " Macro Invisible 'y", "t3"},
        {0xE3, 0, 0, 0, 1, 1, "ok", "t4"},
    });
    write_file(dir / "in.shg", picwriter::container({picwriter::bitmap_record(p)}));
    const e2e::Result r = run("picslice", {"in.shg"}, dir.path());
    // A hotspot left out of the listing makes the status 1, although the picture was extracted and
    // the other hotspot listed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "'t4' Jump Visible  'ok' 0,0,1,1\n");
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 'in.vga' (96x96 dpi)...\n"
              "Hotspot 0 of picture 0 of 'in.shg' is not listed: its name holds a line break (--json keeps it).\n"
              "Hotspot 1 of picture 0 of 'in.shg' is not listed: its target holds a line break (--json keeps it).\n"
              "Hotspot 2 of picture 0 of 'in.shg' is not listed: its name holds a kind and visibility in quotes "
              "(--json keeps it).\n"
              "Hotspot 3 of picture 0 of 'in.shg' is not listed: its name holds a kind and visibility in quotes "
              "(--json keeps it).\n");
    // The shell makes the folder j before picslice starts. With --json nothing is lost, so the
    // same container now ends with status 0.
    const e2e::Result json = run("picslice", {"--json", "-o", "j", "in.shg"}, dir.path(), "mkdir j &&");
    EXPECT_EQ(json.status, 0) << json.err;
    for (const char* exact : {"\"a\\u000ab\"", "\"two\\u000alines\"", "\"x' Jump Visible  'y\"", "\" Macro Invisible 'y\""})
        EXPECT_NE(json.out.find(exact), std::string::npos) << exact;
}

struct BadListing {
    // A std::string and not a pointer, because one of the listings holds a zero byte that would
    // end a C string.
    std::string text;
    const char* err;
};
// GoogleTest calls this to show a parameter. PrintToString escapes bytes that cannot be printed,
// such as the zero and the byte-order mark.
void PrintTo(const BadListing& l, std::ostream* os) { *os << testing::PrintToString(l.text); }
class PicjoinBadListings : public testing::TestWithParam<BadListing> {};
// Lines that cannot be taken: one line naming the listing and the line,
// nothing written.
TEST_P(PicjoinBadListings, AreOneLineAndNothingWritten) {
    TempDir dir;
    write_file(dir / "p.bmp", bmp_bytes(small()));
    const std::string text = std::string("'t' Jump Visible  'n' 0,0,1,1\n") + GetParam().text;
    // Built from the iterators so that a zero byte inside the text reaches the file.
    write_file(dir / "hot.txt", Bytes(text.begin(), text.end()));
    const e2e::Result r = run("picjoin", {"out.shg", "--hotspots", "hot.txt", "p.bmp"}, dir.path());
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(e2e::fs::exists(dir / "out.shg"));
}
const char no_hotspot[] =
    "Line 2 of the hotspot list 'hot.txt' is no hotspot: 'target' Jump Visible  'name' left,top,right,bottom\n";
INSTANTIATE_TEST_SUITE_P(
    Table, PicjoinBadListings,
    testing::Values(
        BadListing{"'t1' Jump Visible  'a\0b' 0,0,4,1\n"s,
                   "Line 2 of the hotspot list 'hot.txt' holds a zero byte, which would end a string of the hotspot\n"},
        BadListing{"'t1' Jump Visible  'n' 65536,0,65537,1\n", no_hotspot},
        BadListing{"'t1' Jump Visible  'n' 0,0,65536,1\n", no_hotspot},
        BadListing{"'t1' Jump Visible  'n' 2,0,1,1\n", no_hotspot},
        BadListing{"'t1' Jump Visible  'n' 0,0,1,1000000\n", no_hotspot},
        BadListing{"\xEF\xBB\xBF't1' Jump Visible  'n' 0,0,1,1\n", no_hotspot},
        BadListing{"'" + std::string(256, 't') + "' Jump Visible  'n' 0,0,1,1\n",
                   "Line 2 of the hotspot list 'hot.txt' has a target of 256 bytes; the help compiler reads at most 255\n"},
        BadListing{"'t' Macro Visible  '" + std::string(256, 'n') + "' 0,0,1,1\n",
                   "Line 2 of the hotspot list 'hot.txt' has a name of 256 bytes; the help compiler reads at most 255\n"},
        BadListing{[] {
                       // Each macro takes 248 characters and a zero byte, so 264 of them need 264
                       // * 249 = 65736 bytes. One fewer would need 65487 and still fit under
                       // 65535.
                       std::string many;  // 264 items of 249 bytes: past what the block's size can say
                       for (int i = 0; i < 264; ++i) many += "'" + std::string(248, 'm') + "' Macro Visible  'n' 0,0,1,1\n";
                       return many;
                   }(),
                   "The hotspot list 'hot.txt' needs 65736 bytes of macro data; a picture holds at most 65535\n"}),
    [](const auto& info) { return "line" + std::to_string(info.index); });

// The hotspot block picjoin writes for a listing onto the small bitmap,
// after checking that it ends the file where the record says it starts.
Bytes joined_block(const TempDir& dir, const std::string& listing, std::size_t block_size) {
    write_file(dir / "p.bmp", bmp_bytes(small()));
    write_file(dir / "hot.txt", picwriter::bytes(listing));
    // Stored packing keeps the rows at their 8 bytes, which the offsets below count on.
    const e2e::Result r = run("picjoin", {"--pack", "stored", "out.shg", "--hotspots", "hot.txt", "p.bmp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes out = read_file(dir / "out.shg");
    // The least size is 8 bytes of container head with one table entry, 16 of colour table and
    // rows, 4 for the offset field, and the block. Anything shorter gives an empty result, which
    // fails the caller's comparison and avoids reading outside the file.
    if (out.size() < 8 + 16 + 4 + block_size) return {};
    // The record at 8: its HotspotOffset just before the colour table (8
    // bytes) and the stored rows (8 bytes).
    const std::size_t block_at = out.size() - block_size;
    // The offset field lies right before the 16 bytes of colour table and rows. It counts from the
    // start of the record, which is byte 8 of the file, hence the subtraction.
    EXPECT_EQ(le32(out, block_at - 16 - 4), block_at - 8);
    return Bytes(out.begin() + std::ptrdiff_t(block_at), out.end());
}

// The expected 15 bytes of a hotspot 1 x 1 in size at the top edge. The tests move left by one per
// hotspot, so records in the wrong order show up. The meaning of dword depends on the kind: a
// topic's hash, or an offset into the macro data.
Bytes record(unsigned kind, unsigned attribute, unsigned left, std::uint32_t dword) {
    Bytes r = {std::uint8_t(kind), std::uint8_t(attribute), 0};
    picwriter::put_word(r, left);
    picwriter::put_word(r, 0);
    picwriter::put_word(r, 1);
    picwriter::put_word(r, 1);
    picwriter::put_dword(r, dword);
    return r;
}

// The 7 bytes before the records. macro_size counts the items alone, without the names and targets
// that follow them.
Bytes header(unsigned count, unsigned macro_size) {
    Bytes h = {1};
    picwriter::put_word(h, count);
    picwriter::put_dword(h, macro_size);
    return h;
}

// Topic hashes as the hotspot editor's file holds them.
constexpr std::uint32_t hash_target1 = 0x982C86A0, hash_target2 = 0x982C86A1, hash_target3 = 0x982C86A2,
                        hash_popup1 = 0x1EDE85CD;

// The hotspot editor's four examples, byte for byte: kinds C8, EB, EA and
// EF, the macro data items in record order, the strings after them as
// written; picslice lists them as they were.
TEST(Picjoin, HotspotBlockOfTheEditorsExamples) {
    TempDir dir;
    const std::string listing =
        "'JumpID(`pjt.hlp',`target2')' Macro Visible  'macro' 0,0,1,1\n"
        "'target1>second' Jump Visible  'window' 1,0,2,1\n"
        "'popup1@pjt.hlp' Pop-up Visible  'file' 2,0,3,1\n"
        "'target3@pjt.hlp>second' Jump Invisible 'both' 3,0,4,1\n";
    // An item for a jump or pop-up starts with a byte that says what follows the hash: 2 a window,
    // 4 a file, 6 both, with the window first. The hash is stored low byte first. The offsets add
    // up as 28, 28 + 12 = 40, 40 + 13 = 53 and 53 + 20 = 73.
    const Bytes items = picwriter::bytes("JumpID(`pjt.hlp',`target2')") + Bytes{0} +  // at 0
                        Bytes{0x02, 0xA0, 0x86, 0x2C, 0x98} + picwriter::bytes("second") + Bytes{0} +  // at 28
                        Bytes{0x04, 0xCD, 0x85, 0xDE, 0x1E} + picwriter::bytes("pjt.hlp") + Bytes{0} +  // at 40
                        Bytes{0x06, 0xA2, 0x86, 0x2C, 0x98} + picwriter::bytes("second") + Bytes{0} +
                        picwriter::bytes("pjt.hlp") + Bytes{0};  // at 53
    // The lengths are given because each literal has zero bytes inside, where a plain C string
    // would stop. The first is 5 + 1 + 27 + 1 = 34. The name comes before the target, the reverse
    // of a listing line.
    const Bytes strings = picwriter::bytes(std::string("macro\0JumpID(`pjt.hlp',`target2')\0", 34) +
                                           std::string("window\0target1>second\0", 22) +
                                           std::string("file\0popup1@pjt.hlp\0", 20) +
                                           std::string("both\0target3@pjt.hlp>second\0", 28));
    // The last number of each record is the offset of its item in the macro data, so 0, 28, 40 and
    // 53 must follow any change to the items above.
    const Bytes expected = header(4, 73) + record(0xC8, 0, 0, 0) + record(0xEB, 0, 1, 28) +
                           record(0xEA, 0, 2, 40) + record(0xEF, 4, 3, 53) + items + strings;
    // The header above states 73 as a plain number. This check catches a change to the items that
    // forgets it.
    ASSERT_EQ(items.size(), 73u);
    EXPECT_EQ(joined_block(dir, listing, expected.size()), expected);
    // joined_block left its container in the same folder as out.shg.
    const e2e::Result split = run("picslice", {"out.shg"}, dir.path());
    EXPECT_EQ(split.out, listing);
}

// Every kind, visible and invisible: jumps and pop-ups to a topic carry its
// hash; macros, and jumps and pop-ups to a window or another file, the
// offset of their item in the macro data, in record order.
TEST(Picjoin, HotspotRecordsOfEveryKind) {
    TempDir dir;
    const std::string listing =
        "'target1' Jump Visible  'a' 0,0,1,1\n"
        "'target2' Jump Invisible 'b' 1,0,2,1\n"
        "'popup1' Pop-up Visible  'c' 2,0,3,1\n"
        "'target3' Pop-up Invisible 'd' 3,0,4,1\n"
        "'About()' Macro Visible  'e' 4,0,5,1\n"
        "'target1@x.hlp' Jump Visible  'f' 5,0,6,1\n"
        "'Exit()' Macro Invisible 'g' 6,0,7,1\n"
        "'target2>w' Jump Invisible 'h' 7,0,8,1\n"
        "'popup1@y.hlp' Pop-up Invisible 'i' 8,0,9,1\n"
        "'popup1' Jump Visible  'j' 9,0,10,1\n";
    // Gives a hash as four bytes, low byte first, the way it stands inside an item.
    auto hash = [](std::uint32_t h) { return Bytes{std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16),
                                                   std::uint8_t(h >> 24)}; };
    // Only the five lines that need an item have one here, in the order of the listing. Their
    // lengths of 8, 11, 7, 7 and 11 bytes give the offsets 0, 8, 19, 26 and 33 and the total of
    // 44.
    const Bytes items = picwriter::bytes(std::string("About()\0", 8)) +                              // at 0
                        Bytes{4} + hash(hash_target1) + picwriter::bytes(std::string("x.hlp\0", 6)) +  // at 8
                        picwriter::bytes(std::string("Exit()\0", 7)) +                               // at 19
                        Bytes{2} + hash(hash_target2) + picwriter::bytes(std::string("w\0", 2)) +      // at 26
                        Bytes{4} + hash(hash_popup1) + picwriter::bytes(std::string("y.hlp\0", 6));    // at 33
    Bytes strings;
    std::size_t from = 0;
    // Builds the expected strings from the listing itself: for each line the name, a zero, the
    // target, a zero. Looking for the plain quote works because no name or target in this listing
    // contains one.
    for (int i = 0; i < 10; ++i) {
        const std::size_t open = listing.find('\'', from), close = listing.find("' ", open + 1);
        // The search starts behind the target's closing quote, so the next space followed by a
        // quote opens the name, whether one or two spaces stand there.
        const std::size_t name_at = listing.find(" '", close + 2) + 2, name_end = listing.find('\'', name_at);
        strings = strings + picwriter::bytes(listing.substr(name_at, name_end - name_at)) + Bytes{0} +
                  picwriter::bytes(listing.substr(open + 1, close - open - 1)) + Bytes{0};
        from = listing.find('\n', from) + 1;
    }
    // Invisible hotspots have 4 added to the kind and 4 as attribute: E3 becomes E7, C8 becomes
    // CC. popup1 has the same hash in a pop-up and in a jump, because the hash comes from the
    // topic's name and not from the kind.
    const Bytes expected = header(10, 44) + record(0xE3, 0, 0, hash_target1) + record(0xE7, 4, 1, hash_target2) +
                           record(0xE2, 0, 2, hash_popup1) + record(0xE6, 4, 3, hash_target3) +
                           record(0xC8, 0, 4, 0) + record(0xEB, 0, 5, 8) + record(0xCC, 4, 6, 19) +
                           record(0xEF, 4, 7, 26) + record(0xEE, 4, 8, 33) + record(0xE3, 0, 9, hash_popup1) +
                           items + strings;
    ASSERT_EQ(items.size(), 44u);
    EXPECT_EQ(joined_block(dir, listing, expected.size()), expected);
    const e2e::Result split = run("picslice", {"out.shg"}, dir.path());
    EXPECT_EQ(split.out, listing);
}

// A container's pictures packed LZ77 over run-length, as compiled help
// files hold them (a .Snn split from one, with its hotspots), are decoded
// and packed again in a form the compilers read: each picture and each
// hotspot comes out of picslice as before. --pack both takes them as they
// are, with its warning.
TEST(Picjoin, PacksAgainWhatTheCompilersDoNotRead) {
    TempDir dir;
    picwriter::BitmapPicture b;
    // Packing 3 is LZ77 over run-length. The checks further down read 1 for run-length and 2 for
    // LZ77 from the same field.
    b.packing = 3;
    b.bit_count = 4;
    b.width = 37;
    b.height = 23;
    b.xdpi = b.ydpi = 96;
    b.colors_used = 16;
    b.colors_important = 5;
    b.palette = picwriter::picture_like(64, 9);
    // A row of 37 pixels at 4 bits is 148 bits, padded to 20 bytes, so the picture has 20 * 23 =
    // 460 bytes before packing.
    b.packed = picwriter::pack(3, picwriter::picture_like(20 * 23, 4));
    // The macro data hold one item at offset 0: the window flag 2, four bytes of hash, and the
    // window's name w with its zero. Kind EB with the offset 0 points at it.
    b.hotspots = picwriter::hotspot_block({{0xEB, 0, 1, 2, 3, 4, "n", "t>w"}}, Bytes{2, 1, 2, 3, 4, 'w', 0});
    picwriter::MetafilePicture m;
    m.packing = 3;
    m.packed = picwriter::pack(3, picwriter::metafile_rectangle_and_line());
    m.hotspots = picwriter::hotspot_block({{0xC8, 0, 5, 6, 7, 8, "m", "About()"}}, picwriter::bytes("About()") + Bytes{0});
    picwriter::BitmapPicture plain = picwriter::small_bitmap();
    write_file(dir / "help.mrb", picwriter::container({picwriter::bitmap_record(b), picwriter::metafile_record(m),
                                                       picwriter::bitmap_record(plain)}));
    e2e::fs::create_directory(dir / "one");
    const e2e::Result split = run("picslice", {"../help.mrb"}, dir / "one");
    ASSERT_EQ(split.status, 0) << split.err;
    const e2e::Result join =
        run("picjoin", {"../again.mrb", "help.S00", "help.S01", "help.vga"}, dir / "one");
    // The packing named for each picture follows from its data, run-length for the first and LZ77
    // for the second. Other picture bytes above can change these lines and the two checks below.
    EXPECT_EQ(join.err,
              "Adding picture 0 of 'help.S00' packed again, run-length: the help compilers do not read LZ77 over "
              "run-length...\n"
              "Adding picture 0 of 'help.S01' packed again, LZ77: the help compilers do not read LZ77 over "
              "run-length...\n"
              "Adding 8 x 1 x 1 Bitmap 'help.vga' (96x96 dpi), stored...\n"
              "Wrote 3 pictures to '../again.mrb'\n");
    ASSERT_EQ(join.status, 0);
    const Bytes again = read_file(dir / "again.mrb");
    // Entry 0 of the table, at byte 4, gives the start of the first record, and the packing is
    // that record's second byte. Entry 1 stands at byte 8.
    EXPECT_EQ(again[le32(again, 4) + 1], 1) << "run-length";
    EXPECT_EQ(again[le32(again, 8) + 1], 2) << "LZ77";
    e2e::fs::create_directory(dir / "two");
    ASSERT_EQ(run("picslice", {"../again.mrb"}, dir / "two").status, 0);
    for (const char* ext : {".S00", ".S01"}) {
        // Each .Snn split on its own: the same picture, the same hotspots.
        e2e::fs::create_directories(dir / ext / "a");
        e2e::fs::create_directories(dir / ext / "b");
        // The path is absolute because picslice runs inside the output folder. Separate folders
        // "a" and "b" keep the two results apart.
        const e2e::Result a = run("picslice", {(dir / "one" / (std::string("help") + ext)).string()}, dir / ext / "a");
        const e2e::Result c = run("picslice", {(dir / "two" / (std::string("again") + ext)).string()}, dir / ext / "b");
        EXPECT_EQ(a.out, c.out);
        const std::vector<std::string> names = e2e::list_dir(dir / ext / "a");
        ASSERT_EQ(names.size(), 1u);
        // The output is named after its input, so "help" is cut off and "again" put in its place.
        // The ending must then agree as well.
        const std::string other = "again" + names[0].substr(4);
        EXPECT_EQ(read_file(dir / ext / "a" / names[0]), read_file(dir / ext / "b" / other)) << ext;
    }
    const e2e::Result both = run("picjoin", {"--pack", "both", "../both.mrb", "help.S00"}, dir / "one");
    EXPECT_EQ(both.err,
              "LZ77 over run-length: the help compilers do not read pictures packed so\n"
              "Adding picture 0 of 'help.S00' as it is...\n"
              "Wrote 1 picture to '../both.mrb'\n");
    const Bytes s00 = read_file(dir / "one" / "help.S00"), kept = read_file(dir / "both.mrb");
    // The first 8 bytes are the container's head with its single table entry. From there on the
    // record is unchanged, packed data and hotspots included.
    EXPECT_EQ(Bytes(kept.begin() + 8, kept.end()), Bytes(s00.begin() + 8, s00.end()));
    // The three are help.S00, help.S01 and help.vga from the split. Both joins ran in this folder
    // but wrote one level up.
    EXPECT_EQ(e2e::list_dir(dir / "one").size(), 3u) << "no file left beside the output";
}

// A real compiler's screenshot packed LZ77 over run-length: packed again,
// it splits into the same bitmap.
TEST(Picjoin, PacksAgainARealScreenshot) {
    const e2e::fs::path shot = e2e::realworld_dir() / "eudorawin-mailsite-bm0.shg";
    if (!e2e::fs::exists(shot)) GTEST_SKIP() << "no " << shot << " here";
    TempDir dir;
    for (const char* sub : {"one", "two"}) e2e::fs::create_directory(dir / sub);
    const e2e::Result join = run("picjoin", {"joined.shg", shot.string()}, dir.path());
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_NE(join.err.find("packed again, LZ77: the help compilers do not read LZ77 over run-length"),
              std::string::npos);
    const Bytes joined = read_file(dir / "joined.shg");
    // The packing byte of the one record: 2, LZ77, as the message said.
    EXPECT_EQ(joined[le32(joined, 4) + 1], 2);
    run("picslice", {shot.string()}, dir / "one");
    run("picslice", {"../joined.shg"}, dir / "two");
    EXPECT_EQ(read_file(dir / "one" / "eudorawin-mailsite-bm0.bmp"), read_file(dir / "two" / "joined.bmp"));
}

// A picture whose data decode to much less than its rows: one line,
// nothing written.
TEST(Picjoin, RefusesAPictureThatDecodesShort) {
    TempDir dir;
    picwriter::BitmapPicture b;
    b.packing = 3;
    b.bit_count = 8;
    b.width = 1000;
    b.height = 100;
    b.palette = Bytes(1024, 1);
    // The data unpack without error but give 1000 bytes, a single row, where 1000 x 100 pixels at
    // 8 bits need 100000. The picture has to be decoded to be packed again, and that is where the
    // shortfall shows.
    b.packed = picwriter::pack(3, Bytes(1000, 7));
    write_file(dir / "short.shg", picwriter::container({picwriter::bitmap_record(b)}));
    const e2e::Result r = run("picjoin", {"out.shg", "short.shg"}, dir.path());
    EXPECT_EQ(r.err, "Picture 0 of 'short.shg' is damaged: its data decode to 1000 of its 100000 bytes\n");
    EXPECT_EQ(r.status, 1);
    // The folder holds just the input, so neither the output nor a working file beside it was
    // left.
    EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"short.shg"});
}

struct Line {
    std::vector<std::string> args;
    int status;
    // The start of the expected messages. An empty string matches whatever is printed, so such a
    // row checks the status alone.
    const char* err_start;
};
// Makes a failing row show its arguments in the test's report.
void PrintTo(const Line& l, std::ostream* os) {
    for (const std::string& a : l.args) *os << a << " ";
}
class PicjoinCommandLines : public testing::TestWithParam<Line> {};
TEST_P(PicjoinCommandLines, EndWithTheirStatus) {
    TempDir dir;
    // Both files are there for each row of the table: a bitmap, and a container to use as an input
    // or as an output that already exists.
    write_file(dir / "p.vga", bmp_bytes(small()));
    write_file(dir / "old.shg", picwriter::small_container());
    const e2e::Result r = run("picjoin", GetParam().args, dir.path());
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    // Compares just as many characters as err_start has, so a row need not spell out the rest of a
    // message.
    EXPECT_EQ(r.err.compare(0, std::string(GetParam().err_start).size(), GetParam().err_start), 0) << r.err;
}
// Status 2 marks a command line that cannot be understood, status 1 a sound one whose files cannot
// be used or created. One row names old.shg as output and as input, which is refused since writing
// would destroy what is still to be read. After "--" a name that starts with dashes is taken as a
// file.
INSTANTIATE_TEST_SUITE_P(
    Table, PicjoinCommandLines,
    testing::Values(Line{{}, 0, ""}, Line{{"--help"}, 0, ""}, Line{{"--version"}, 0, ""},
                    Line{{"out.mrb", "p.vga"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.vga' (96x96 dpi)"},
                    Line{{"out.mrb", "--dpi", "120", "p.vga"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.vga' (120x120 dpi)"},
                    Line{{"out.mrb", "--dpi", "96x48", "p.vga"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.vga' (96x48 dpi)"},
                    Line{{"out.mrb", "--dpi", "0", "p.vga"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.vga' (no resolution)"},
                    Line{{"--pack", "both", "out.mrb", "p.vga"}, 0,
                         "LZ77 over run-length: the help compilers do not read pictures packed so\n"},
                    Line{{"out.mrb", "--dpi", "tall", "p.vga"}, 2, "picjoin: --dpi needs a resolution"},
                    Line{{"--pack", "zip", "out.mrb", "p.vga"}, 2, "picjoin: unknown packing 'zip'"},
                    Line{{"--frobnicate", "out.mrb", "p.vga"}, 2, "picjoin: unknown option '--frobnicate'"},
                    Line{{"out.mrb"}, 2, "picjoin: no input for 'out.mrb'"},
                    Line{{"out.mrb", "p.vga", "--dpi", "96"}, 2, "picjoin: --dpi and --hotspots stand before"},
                    Line{{"out.mrb", "missing.bmp"}, 1, "Can not open 'missing.bmp': No such file or directory\n"},
                    Line{{"old.shg", "p.vga", "old.shg"}, 1, "Can not create 'old.shg': it is 'old.shg', an input\n"},
                    Line{{"out.mrb", "--dpi", "96", "old.shg"}, 1, "'old.shg' is a picture container"},
                    Line{{"--", "--out.mrb", "p.vga"}, 0, "Adding"}),
    [](const auto& info) { return "line" + std::to_string(info.index); });

}  // namespace
