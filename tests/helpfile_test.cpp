// picslice on compiled help files: every |bmN (or bmN) split as its own
// container named <stem>-bmN, in the order of N; damaged directories get one
// line and keep what was found before the damage.

#include <gtest/gtest.h>

#include <algorithm>

#include "helpwriter.h"
#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::HelpEntry;
using picwriter::Hotspot;
using picwriter::operator+;

// A one-picture container whose 8 x 1 row starts with pixel.
Bytes picture(std::uint8_t pixel) { return picwriter::small_container(pixel); }

Bytes bmp_of(std::uint8_t pixel) {
    return picwriter::bmp_headers({66, 62, 8, 1, 1, 1, 4, 3792, 3792, 0, 0}) +
           Bytes{0, 0, 0, 0, 0, 0, 0, 0, pixel, 0, 0, 0};
}

std::vector<HelpEntry> four_pictures_and_others() {
    return {{"|SYSTEM", picwriter::help_system()}, {"|bm10", picture(10)}, {"|bm2", picture(2)},
            {"|TOPIC", picwriter::help_topic_file()}, {"|bm0", picture(0x80)}, {"|bm1", picture(1)},
            {"bm3.txt", picwriter::bytes("baggage")}};
}

const char four_lines[] =
    "Extracting 8 x 1 x 1 Bitmap 'h-bm0.vga' (96x96 dpi)...\n"
    "Extracting 8 x 1 x 1 Bitmap 'h-bm1.vga' (96x96 dpi)...\n"
    "Extracting 8 x 1 x 1 Bitmap 'h-bm2.vga' (96x96 dpi)...\n"
    "Extracting 8 x 1 x 1 Bitmap 'h-bm10.vga' (96x96 dpi)...\n";

TEST(HelpFile, PicturesOfOneLeafAndOfTwoLevels) {
    for (unsigned levels : {1u, 2u}) {
        TempDir dir;
        write_file(dir / "h.hlp", picwriter::help_file(four_pictures_and_others(), levels).bytes);
        const e2e::Result r = run("picslice", {"h.hlp"}, dir.path());
        EXPECT_EQ(r.err, four_lines) << levels;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "h-bm0.vga"), bmp_of(0x80));
        EXPECT_EQ(read_file(dir / "h-bm10.vga"), bmp_of(10));
        EXPECT_EQ(e2e::list_dir(dir.path()),
                  (std::vector<std::string>{"h-bm0.vga", "h-bm1.vga", "h-bm10.vga", "h-bm2.vga", "h.hlp"}));
    }
}

// The oldest compiler's names, a stem cut at the first '.', hotspots kept as
// in containers: a one-picture SHG in a file of two, a listing in a file of one.
TEST(HelpFile, NamesWithoutTheBarAndHotspots) {
    TempDir dir;
    picwriter::BitmapPicture hot = picwriter::small_bitmap(5);
    hot.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 1, 2, 3, 4, "n", "t"}});
    const Bytes two = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap(4)),
                                            picwriter::bitmap_record(hot)});
    const Bytes one = picwriter::container({picwriter::bitmap_record(hot)});
    write_file(dir / "old.v1.hlp", picwriter::help_file({{"bm7", two}, {"bm12", one}}).bytes);
    const e2e::Result r = run("picslice", {"old.v1.hlp"}, dir.path());
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 'old-bm7.vga' (96x96 dpi)...\n"
              "Extracting Segmented Hotspot Graphic 'old-bm7.S01'...\n"
              "Extracting 8 x 1 x 1 Bitmap 'old-bm12.vga' (96x96 dpi)...\n");
    EXPECT_EQ(r.out, "'t' Jump Visible  'n' 1,2,4,6\n");
    EXPECT_EQ(read_file(dir / "old-bm7.S01"), Bytes({0x6C, 0x50, 1, 0, 8, 0, 0, 0}) + picwriter::bitmap_record(hot));
}

TEST(HelpFile, WithoutPicturesIsNoFailure) {
    TempDir dir;
    write_file(dir / "t.hlp", picwriter::help_file({{"|SYSTEM", picwriter::help_system()}}).bytes);
    const e2e::Result r = run("picslice", {"t.hlp"}, dir.path());
    EXPECT_EQ(r.err, "'t.hlp' holds no pictures\n");
    EXPECT_EQ(r.status, 0);
}

// A picture's container ends where its internal file ends: bytes after it
// read as past the end, whatever follows in the help file.
TEST(HelpFile, AContainerEndsWithItsInternalFile) {
    TempDir dir;
    Bytes cut = picture(9);
    cut.resize(cut.size() - 2);  // the last two pixel bytes
    write_file(dir / "c.hlp", picwriter::help_file({{"|bm0", cut}, {"|bm1", picture(1)}}).bytes);
    const e2e::Result r = run("picslice", {"c.hlp"}, dir.path());
    const Bytes out = read_file(dir / "c-bm0.vga");
    ASSERT_EQ(out.size(), 66u);
    EXPECT_EQ(Bytes(out.begin() + 62, out.end()), (Bytes{9, 0, 0xFF, 0xFF}));
    EXPECT_EQ(read_file(dir / "c-bm1.vga"), bmp_of(1));
}

struct Damage {
    const char* name;
    void (*spoil)(picwriter::HelpFile&);
    const char* line;
    std::vector<std::string> outputs;  // besides the help file
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

void set_word(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

class DamagedDirectory : public testing::TestWithParam<Damage> {};
TEST_P(DamagedDirectory, OneLineAndThePicturesFoundBefore) {
    TempDir dir;
    picwriter::HelpFile h = picwriter::help_file(four_pictures_and_others(), 2);
    GetParam().spoil(h);
    write_file(dir / "d.hlp", h.bytes);
    const e2e::Result r = run("picslice", {"d.hlp"}, dir.path());
    EXPECT_NE(r.err.find(GetParam().line), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> expected = GetParam().outputs;
    expected.push_back("d.hlp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(e2e::list_dir(dir.path()), expected);
}

// Pages of the two-level tree: 0 the index, 1 and 2 the leaves. In byte
// order the first leaf holds bm3.txt, |SYSTEM and |TOPIC, the second |bm0,
// |bm1, |bm10 and |bm2.
std::size_t page(const picwriter::HelpFile& h, unsigned k) { return h.pages + k * h.page_size; }

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDirectory,
    testing::Values(
        Damage{"leaf_chain_loops", [](picwriter::HelpFile& h) { set_word(h.bytes, page(h, 2) + 6, 1); },
               "The directory of 'd.hlp' is damaged: page 1 is reached twice (the pages run in a loop); "
               "the pictures after it are skipped.\n",
               {"d-bm0.vga", "d-bm1.vga", "d-bm2.vga", "d-bm10.vga"}},
        Damage{"page_outside_the_tree", [](picwriter::HelpFile& h) { set_word(h.bytes, page(h, 1) + 6, 40); },
               "The directory of 'd.hlp' is damaged: page 40 lies outside the directory; ", {}},
        Damage{"child_outside_the_tree", [](picwriter::HelpFile& h) { set_word(h.bytes, page(h, 0) + 4, 3); },
               "The directory of 'd.hlp' is damaged: page 3 lies outside the directory; ", {}},
        Damage{"name_without_zero",
               [](picwriter::HelpFile& h) {
                   // One entry more than the second leaf holds, its name running to the page's end.
                   Bytes& b = h.bytes;
                   const std::size_t p = page(h, 2), used_end = p + h.page_size - (b[p] | b[p + 1] << 8);
                   std::fill(b.begin() + used_end, b.begin() + page(h, 3), 'x');
                   set_word(b, p + 2, 5);
               },
               "The directory of 'd.hlp' is damaged: a name in leaf page 2 has no zero byte; ",
               {"d-bm0.vga", "d-bm1.vga", "d-bm2.vga", "d-bm10.vga"}},
        Damage{"too_many_entries", [](picwriter::HelpFile& h) { set_word(h.bytes, page(h, 1) + 2, 200); },
               "The directory of 'd.hlp' is damaged: ", {}},
        Damage{"directory_outside_the_file",
               [](picwriter::HelpFile& h) { set_word(h.bytes, 6, 0x100); },
               "The directory of 'd.hlp' is damaged: its directory offset ", {}},
        Damage{"no_tree_magic", [](picwriter::HelpFile& h) { set_word(h.bytes, h.pages - 38, 0x1234); },
               "The directory of 'd.hlp' is damaged: its directory is no B+ tree (magic 1234); ", {}},
        Damage{"internal_file_past_the_end",
               [](picwriter::HelpFile& h) {
                   // |bm10 (the last internal file but the directory) claims a megabyte.
                   Bytes& b = h.bytes;
                   const std::size_t at = h.file_offsets[1] + 4;
                   b[at + 2] = 0x10;
               },
               "Internal file |bm10 of 'd.hlp' runs past the end of the file.\n",
               {"d-bm0.vga", "d-bm1.vga", "d-bm2.vga", "d-bm10.vga"}},
        Damage{"internal_file_outside",
               [](picwriter::HelpFile& h) {
                   // |bm2's entry points far beyond the end of the file.
                   Bytes& b = h.bytes;
                   for (std::size_t i = page(h, 2) + 8; i + 4 < page(h, 3); ++i)
                       if (b[i] == '|' && b[i + 1] == 'b' && b[i + 2] == 'm' && b[i + 3] == '2' && b[i + 4] == 0)
                           b[i + 8] = 0x7F;
               },
               "Internal file |bm2 of 'd.hlp' lies outside the file, skipped.\n",
               {"d-bm0.vga", "d-bm1.vga", "d-bm10.vga"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The real help file's pictures come out as its eleven containers do on
// their own.
TEST(HelpFile, TheRealOneSplitsAsItsContainers) {
    const e2e::fs::path shared = e2e::realworld_dir();
    if (!e2e::fs::exists(shared / "winfile.hlp")) GTEST_SKIP() << "no " << shared << " here";
    TempDir whole, alone;
    const e2e::Result r = run("picslice", {(shared / "winfile.hlp").string()}, whole.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (int n = 0; n <= 10; ++n) {
        const std::string name = "winfile-bm" + std::to_string(n);
        run("picslice", {(shared / (name + ".shg")).string()}, alone.path());
        EXPECT_EQ(read_file(whole / (name + ".vga")), read_file(alone / (name + ".vga"))) << name;
        EXPECT_FALSE(read_file(whole / (name + ".vga")).empty()) << name;
    }
    EXPECT_EQ(e2e::list_dir(whole.path()).size(), 11u);
}

}  // namespace

namespace {

// Points the directory entry of name at the internal file whose header is
// at offset.
void point_at(picwriter::HelpFile& h, const std::string& name, std::size_t offset) {
    Bytes& b = h.bytes;
    const Bytes key = picwriter::bytes(name) + Bytes{0};
    const auto at = std::search(b.begin() + std::ptrdiff_t(h.pages), b.end(), key.begin(), key.end());
    ASSERT_NE(at, b.end()) << name;
    for (int k = 0; k < 4; ++k) at[std::ptrdiff_t(key.size()) + k] = std::uint8_t(offset >> (8 * k));
}

// Names that give one internal file are one container: split under the
// first name, once, and a line for each other name.
TEST(HelpFile, AContainerOfSeveralNamesIsSplitOnce) {
    TempDir dir;
    picwriter::BitmapPicture hot = picwriter::small_bitmap(5);
    hot.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 1, 2, 3, 4, "n", "t"}});
    picwriter::HelpFile h = picwriter::help_file({{"|bm2", picwriter::container({picwriter::bitmap_record(hot)})},
                                                  {"|bm0", picture(1)},
                                                  {"|bm1", picwriter::bytes("x")},
                                                  {"|bm7", picwriter::bytes("y")},
                                                  {"bm7", picwriter::bytes("z")}});
    point_at(h, "|bm7", h.file_offsets[0]);
    point_at(h, "bm7", h.file_offsets[0]);
    point_at(h, "|bm1", h.file_offsets[1]);
    write_file(dir / "s.hlp", h.bytes);
    const e2e::Result r = run("picslice", {"s.hlp"}, dir.path());
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 's-bm0.vga' (96x96 dpi)...\n"
              "Internal file |bm1 of 's.hlp' is the same as |bm0, skipped.\n"
              "Extracting 8 x 1 x 1 Bitmap 's-bm2.vga' (96x96 dpi)...\n"
              "Internal file bm7 of 's.hlp' is the same as |bm2, skipped.\n"
              "Internal file |bm7 of 's.hlp' is the same as |bm2, skipped.\n");
    EXPECT_EQ(r.out, "'t' Jump Visible  'n' 1,2,4,6\n") << "listed once";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"s-bm0.vga", "s-bm2.vga", "s.hlp"}));
}

// A directory of more pictures than any batch, in byte order in its leaves,
// comes out in the order of N; names of one N with and without the bar or
// leading zeros come in byte order (bm7 and |bm7 both give <stem>-bm7).
TEST(HelpFile, ManyPicturesInTheOrderOfTheirNumbers) {
    TempDir dir;
    std::vector<HelpEntry> entries;
    constexpr int many = 5000;
    for (int i = many - 1; i >= 0; --i) entries.push_back({"|bm" + std::to_string(i), picture(std::uint8_t(i))});
    entries.push_back({"|bm0007", picture(0x77)});
    entries.push_back({"bm7", picture(0x70)});
    entries.push_back({"|bm00", picture(0x00)});
    write_file(dir / "m.hlp", picwriter::help_file(entries, 2, 4096, 300).bytes);
    const e2e::Result r = run("picslice", {"m.hlp"}, dir.path());
    EXPECT_EQ(r.status, 1);
    std::string expected;
    auto line = [&expected](const std::string& name) {
        expected += "Extracting 8 x 1 x 1 Bitmap 'm-" + name + ".vga' (96x96 dpi)...\n";
    };
    for (int i = 0; i < many; ++i) {
        if (i == 7) {
            line("bm7");
            line("bm0007");
        }
        if (i == 7)
            expected += "Can not create 'm-bm7.vga': it was written earlier in this run\n";
        else
            line("bm" + std::to_string(i));
        if (i == 0) line("bm00");
    }
    EXPECT_TRUE(r.err == expected) << r.err.substr(0, 300);
    EXPECT_EQ(read_file(dir / "m-bm4999.vga"), bmp_of(std::uint8_t(4999)));
    EXPECT_EQ(read_file(dir / "m-bm0007.vga"), bmp_of(0x77));
}

}  // namespace
