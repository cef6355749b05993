// picjoin end to end: round trips with picslice, as properties over random
// pictures and on the real containers; bitmaps made by ImageMagick; the
// hotspot listing; options and refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::operator+;

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A Windows bitmap: headers, colour table, rows bottom-up (or top-down,
// with a negative height).
struct Bitmap {
    unsigned bits = 8;
    std::uint32_t width = 1, height = 1;
    std::uint32_t x_ppm = 0, y_ppm = 0;
    Bytes palette, rows;  // rows bottom-up, 4-byte aligned
};

Bytes bmp_bytes(const Bitmap& b, bool top_down = false) {
    const std::uint32_t offset = 54 + std::uint32_t(b.palette.size());
    Bytes h = picwriter::bmp_headers({offset + std::uint32_t(b.rows.size()), offset, b.width, b.height, 1, b.bits,
                                      std::uint32_t(b.rows.size()), b.x_ppm, b.y_ppm, 0, 0});
    Bytes rows = b.rows;
    if (top_down) {
        const std::size_t row = rows.size() / b.height;
        for (std::uint32_t i = 0; i < b.height; ++i)
            std::copy(b.rows.begin() + i * row, b.rows.begin() + (i + 1) * row, rows.end() - (i + 1) * row);
        const std::uint32_t negative = std::uint32_t(-std::int32_t(b.height));
        for (int i = 0; i < 4; ++i) h[22 + i] = std::uint8_t(negative >> (8 * i));
    }
    return h + b.palette + rows;
}

Bitmap random_bitmap(std::mt19937& rng) {
    static const unsigned depths[] = {1, 4, 8, 24};
    Bitmap b;
    b.bits = depths[rng() % 4];
    b.width = 1 + rng() % 70;
    b.height = 1 + rng() % 40;
    static const std::uint32_t dpis[] = {0, 96, 72, 120, 95, 300, 1};
    const std::uint32_t dpi = dpis[rng() % 7];
    b.x_ppm = b.y_ppm = (dpi * 79 + 1) / 2;  // as picslice writes them
    if (b.bits <= 8)
        for (std::uint32_t i = 0; i < (1u << b.bits); ++i)
            b.palette = b.palette + Bytes{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 0};
    const std::size_t row = (std::size_t(b.bits) * b.width + 31) / 32 * 4;
    b.rows.resize(row * b.height);
    const bool runs = rng() % 2;
    for (auto& v : b.rows) v = runs ? std::uint8_t(rng() % 3) : std::uint8_t(rng());
    return b;
}

std::string random_listing(std::mt19937& rng, const Bitmap& b) {
    static const char* kinds[] = {"Jump", "Pop-up", "Macro"};
    std::string text;
    const int n = int(rng() % 4);
    for (int i = 0; i < n; ++i) {
        const unsigned l = rng() % b.width, t = rng() % b.height;
        const bool visible = rng() % 2;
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
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        const Bitmap b = random_bitmap(rng);
        const std::string listing = random_listing(rng, b);
        const bool top_down = round % 3 == 0;
        write_file(dir / "in.bmp", bmp_bytes(b, top_down));
        write_file(dir / "hot.txt", picwriter::bytes(listing));
        static const char* packs[] = {"smallest", "stored", "rle", "lz77", "both"};
        const std::string pack = packs[round % 5];
        // The input's own depth: a 24-bit picture of few colours would take fewer bits.
        std::vector<std::string> args = {"--pack", pack, "--depth", "keep", "out.shg"};
        if (!listing.empty()) args.insert(args.end(), {"--hotspots", "hot.txt"});
        args.push_back("in.bmp");
        const e2e::Result join = run("picjoin", args, dir.path());
        ASSERT_EQ(join.status, 0) << join.err;
        e2e::fs::create_directory(dir / "split");
        const e2e::Result split = run("picslice", {"../out.shg"}, dir / "split");
        EXPECT_EQ(split.status, 0) << split.err;
        EXPECT_EQ(split.out, listing) << "round " << round;
        const std::vector<std::string> names = e2e::list_dir(dir / "split");
        ASSERT_EQ(names.size(), 1u) << "round " << round;
        const Bytes out = read_file(dir / "split" / names[0]);
        ASSERT_GE(out.size(), 54u + b.palette.size());
        EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 54 + std::ptrdiff_t(b.palette.size())), b.palette);
        EXPECT_EQ(Bytes(out.begin() + 54 + std::ptrdiff_t(b.palette.size()), out.end()), b.rows) << "round " << round;
        EXPECT_EQ(le32(out, 38), b.x_ppm) << "round " << round;
        EXPECT_EQ(le32(out, 42), b.y_ppm);
    }
}

// picjoin of picslice's outputs, the .Snn files among them, gives a
// container whose pictures decode to the same bytes.
TEST(Picjoin, JoinsWhatPicsliceTookApart) {
    TempDir dir;
    write_file(dir / "sample.mrb", read_file(SOURCE_DIR "/examples/sample.mrb"));
    e2e::fs::create_directories(dir / "one");
    e2e::fs::create_directories(dir / "two");
    run("picslice", {"../sample.mrb"}, dir / "one");
    const e2e::Result join = run("picjoin", {"../again.mrb", "sample.cga", "sample.ega", "sample.vga", "sample.wmf",
                                             "sample.S04"},
                                 dir / "one");
    ASSERT_EQ(join.status, 0) << join.err;
    run("picslice", {"../again.mrb"}, dir / "two");
    for (const char* ext : {".cga", ".ega", ".vga", ".wmf", ".S04"}) {
        const Bytes first = read_file(dir / "one" / (std::string("sample") + ext));
        const Bytes second = read_file(dir / "two" / (std::string("again") + ext));
        const std::ptrdiff_t from = std::string(ext) == ".wmf" || std::string(ext) == ".S04" ? 0 : 54;
        ASSERT_EQ(first.size(), second.size()) << ext;
        EXPECT_EQ(Bytes(first.begin() + from, first.end()), Bytes(second.begin() + from, second.end())) << ext;
    }
}

// The real containers: split, joined again in their own depths, split again:
// equal outputs, but
// for the colours-important field, which picjoin sets to the table's
// entries as the hotspot editor writes it (these compilers wrote 0).
TEST(Picjoin, RealContainersSplitJoinSplit) {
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
        const e2e::Result join = run("picjoin", {"--depth", "keep", "../" + stem + ".shg", first[0]}, dir / "one");
        ASSERT_EQ(join.status, 0) << join.err;
        run("picslice", {"../" + stem + ".shg"}, dir / "two");
        Bytes before = read_file(dir / "one" / first[0]), after = read_file(dir / "two" / first[0]);
        ASSERT_GE(before.size(), 54u);
        ASSERT_EQ(before.size(), after.size()) << e.path();
        EXPECT_EQ(le32(after, 50), le32(after, 46)) << "colours important: the table's entries";
        std::fill(before.begin() + 50, before.begin() + 54, 0);
        std::fill(after.begin() + 50, after.begin() + 54, 0);
        EXPECT_EQ(after, before) << e.path();
    }
}

bool have_imagemagick() {
    return e2e::have_program("convert") && std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// Bitmaps as ImageMagick writes them are taken, bottom-up and top-down; its
// run-length compressed and 16- and 32-bit ones get one line each.
TEST(Picjoin, TakesImageMagicksBitmaps) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    const std::string make = "cd '" + dir.path().string() + "' && ";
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
        const std::uint32_t height = le32(bmp, 22), offset = le32(bmp, 10);
        const std::size_t row = (bmp.size() - offset) / height;
        Bytes flipped = bmp;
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
        const Bytes second = read_file(dir / name / (std::string(name) + ".001"));
        ASSERT_GT(first.size(), offset);
        EXPECT_EQ(Bytes(first.begin() + 54, first.end()), Bytes(bmp.begin() + 54, bmp.end())) << name;
        EXPECT_EQ(Bytes(second.begin() + 54, second.end()), Bytes(bmp.begin() + 54, bmp.end())) << name;
    }
    const e2e::Result refused = run("picjoin", {"x.shg", "rle.bmp"}, dir.path());
    EXPECT_EQ(refused.err,
              "'rle.bmp' is compressed (compression 1); picjoin takes uncompressed rows; "
              "ImageMagick makes one: convert in.png -compress none BMP3:out.bmp\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(run("picjoin", {"x.shg", "d32.bmp"}, dir.path()).err.find("'d32.bmp' has 32 bits per pixel"),
              std::string::npos);
    EXPECT_NE(run("picjoin", {"x.shg", "d16.bmp"}, dir.path()).err.find("'d16.bmp' has 16 bits per pixel"),
              std::string::npos);
    EXPECT_FALSE(e2e::fs::exists(dir / "x.shg"));
}

Bitmap small() {
    Bitmap b;
    b.bits = 1;
    b.width = 8;
    b.height = 2;
    b.x_ppm = b.y_ppm = 3792;
    b.palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    b.rows = {0x0F, 0, 0, 0, 0xF0, 0, 0, 0};
    return b;
}

// The records as real files hold them: kinds E7, E6 and C8, attribute 0 or
// 4, the topic hash; quotes inside a name and a target; a rectangle outside
// the picture gets a line of its own.
TEST(Picjoin, HotspotListings) {
    TempDir dir;
    write_file(dir / "p.bmp", bmp_bytes(small()));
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
    const Bytes block_start = {1, 3, 0, 0, 0, 0, 0};
    const auto at = std::search(out.begin(), out.end(), block_start.begin(), block_start.end());
    ASSERT_NE(at, out.end());
    const std::size_t b = std::size_t(at - out.begin()) + 7;
    const std::uint32_t its = (25u * 43 + 36) * 43 + 35;  // i, t, s count 25, 36, 35; the quote none
    EXPECT_EQ(Bytes(out.begin() + b, out.begin() + b + 15),
              (Bytes{0xE7, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, std::uint8_t(its), std::uint8_t(its >> 8),
                     std::uint8_t(its >> 16), std::uint8_t(its >> 24)}));
    EXPECT_EQ(out[b + 15], 0xE6);
    EXPECT_EQ(out[b + 16], 4);
    EXPECT_EQ(out[b + 30], 0xC8);
    EXPECT_EQ(Bytes(out.begin() + b + 41, out.begin() + b + 45), Bytes(4, 0)) << "no hash for a macro";
    const e2e::Result split = run("picslice", {"out.shg"}, dir.path());
    EXPECT_EQ(split.out, "'it's' Jump Visible  'a 'quoted' name' 0,0,4,2\n"
                         "'note' Pop-up Invisible 'p' 1,1,2,2\n"
                         "'ExecFile(x)' Macro Visible  'm' 2,0,20,1\n");

    write_file(dir / "bad.txt", picwriter::bytes("'t' Jump Visible  'n' 0,0,1,1\n't' Leap Visible  'n' 0,0,1,1\n"));
    const e2e::Result bad = run("picjoin", {"bad.shg", "--hotspots", "bad.txt", "p.bmp"}, dir.path());
    EXPECT_EQ(bad.err,
              "Line 2 of the hotspot list 'bad.txt' is no hotspot: 'target' Jump Visible  'name' left,top,right,bottom\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(e2e::fs::exists(dir / "bad.shg"));
}

struct Line {
    std::vector<std::string> args;
    int status;
    const char* err_start;
};
void PrintTo(const Line& l, std::ostream* os) {
    for (const std::string& a : l.args) *os << a << " ";
}
class PicjoinCommandLines : public testing::TestWithParam<Line> {};
TEST_P(PicjoinCommandLines, EndWithTheirStatus) {
    TempDir dir;
    write_file(dir / "p.vga", bmp_bytes(small()));
    write_file(dir / "old.shg", picwriter::small_container());
    const e2e::Result r = run("picjoin", GetParam().args, dir.path());
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(r.err.compare(0, std::string(GetParam().err_start).size(), GetParam().err_start), 0) << r.err;
}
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
