// picslice on damaged files: each fixture is a whole container with one kind
// of damage. Nothing crashes or runs away, each damaged picture gets one
// line, and the walk goes on.

#include <gtest/gtest.h>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::Bytes;
using picwriter::operator+;

constexpr std::uint32_t two_gib = 0x7FFFFFFF;

// Bytes of a container with one picture record, cut to size bytes.
Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

struct Promise {
    const char* name;
    Bytes file;
    const char* output;
};

Bytes huge_bitmap(int type, int packing, std::uint32_t width, std::uint32_t height,
                  std::uint32_t colors_used, std::uint32_t compressed_size, unsigned bits = 8) {
    BitmapPicture p;
    p.type = type;
    p.packing = packing;
    p.xdpi = p.ydpi = 0;
    p.bit_count = bits;
    p.width = width;
    p.height = height;
    p.colors_used = colors_used;
    p.packed = {0x11, 0x22};
    p.compressed_size = compressed_size;
    return picwriter::container({picwriter::bitmap_record(p)});
}

void PrintTo(const Promise& c, std::ostream* os) { *os << c.name; }

class BrokenPromises : public testing::TestWithParam<Promise> {};
TEST_P(BrokenPromises, FinishAtOnceWithBoundedOutput) {
    TempDir dir;
    write_file(dir / "d.shg", GetParam().file);
    const e2e::Result r = run("picslice", {"d.shg"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Picture 0 of 'd.shg' reads past the end of the file, output cut short.\n"),
              std::string::npos)
        << r.err;
    const std::uintmax_t size = e2e::fs::file_size(dir / GetParam().output);
    EXPECT_LT(size, 1u << 20);
    const Bytes out = read_file(dir / GetParam().output);
    if (out.size() > 54 && out[0] == 'B') {
        const std::uint32_t file_size = out[2] | out[3] << 8 | out[4] << 16 | std::uint32_t(out[5]) << 24;
        EXPECT_EQ(file_size, out.size()) << "headers hold the true size";
    }
}

Bytes huge_hotspots() {
    BitmapPicture p = picwriter::small_bitmap();
    Bytes block = {1, 0xFF, 0xFF, 0, 0, 0, 0};  // 65535 hotspots, records cut
    p.hotspots = block;
    return picwriter::container({picwriter::bitmap_record(p)});
}

// In a file of two pictures, a picture with hotspots is copied whole into a
// one-picture SHG: here its HotspotOffset and HotspotSize promise 4 GiB.
Bytes huge_record_copy() {
    BitmapPicture p = picwriter::small_bitmap();
    p.hotspots = {1, 0, 0};
    p.hotspot_offset = 0x7FFFFFFF;
    p.hotspot_size = two_gib;
    return picwriter::container({picwriter::bitmap_record(p), picwriter::bitmap_record(p)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPromises,
    testing::Values(Promise{"stored_pixels", huge_bitmap(6, 0, 65536, 65536, 0, two_gib), "d.bmp"},
                    Promise{"lz77_pixels", huge_bitmap(6, 2, 65536, 65536, 0, two_gib), "d.bmp"},
                    Promise{"runlen_lz77_pixels", huge_bitmap(6, 3, 64, 64, 0, two_gib), "d.bmp"},
                    Promise{"colour_table", huge_bitmap(6, 0, 64, 64, two_gib, 4), "d.bmp"},
                    Promise{"ddb_rows", huge_bitmap(5, 0, 64, two_gib, 0, 4), "d.bmp"},
                    Promise{"ddb_runlen_rows", huge_bitmap(5, 1, two_gib, two_gib, 0, 4), "d.bmp"},
                    Promise{"record_copy", huge_record_copy(), "d.S00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Damage, HotspotRecordsCutByTheEndAreBoundedAndRepeatable) {
    TempDir dir;
    write_file(dir / "d.shg", huge_hotspots());
    const e2e::Result first = run("picslice", {"d.shg"}, dir.path());
    const e2e::Result second = run("picslice", {"d.shg"}, dir.path());
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err,
              "Extracting 8 x 1 x 1 Bitmap 'd.vga' (96x96 dpi)...\n"
              "Hotspots 0 to 65534 of picture 0 of 'd.shg' are cut short by the end of the file, not listed.\n");
    EXPECT_EQ(first.status, 1);
}

TEST(Damage, HeadersAndTablesCutByTheEndAreSkippedWithoutOutput) {
    TempDir dir;
    const Bytes whole = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap())});
    write_file(dir / "a.shg", cut(whole, 4 + 4 + 2 + 3));  // type, packing, part of XDpi
    picwriter::MetafilePicture m;
    write_file(dir / "b.shg", cut(picwriter::container({picwriter::metafile_record(m)}), 4 + 4 + 6));
    write_file(dir / "c.shg", cut(whole, 4 + 4));  // record missing: reads as type ff
    write_file(dir / "d.shg", cut(whole, 6));      // picture table cut
    // Three pictures, the table cut in the second entry: one line for the rest.
    write_file(dir / "e.shg", Bytes{0x6C, 0x50, 0x03, 0x00, 0x0C, 0, 0, 0, 0x0C, 0});
    const e2e::Result r = run("picslice", {"a.shg", "b.shg", "c.shg", "d.shg", "e.shg"}, dir.path());
    EXPECT_EQ(r.err,
              "Picture 0 of 'a.shg' is cut short by the end of the file, skipped.\n"
              "Picture 0 of 'b.shg' is cut short by the end of the file, skipped.\n"
              "Picture 0 of 'c.shg' unknown type ff pack=ff skipped.\n"
              "Picture 0 of 'd.shg' is cut short by the end of the file, skipped.\n"
              "Picture 0 of 'e.shg' unknown type ff pack=ff skipped.\n"
              "Pictures 1 to 2 of 'e.shg' are cut short by the end of the file, skipped.\n"
              "picslice: 5 files, 0 pictures written, 6 skipped\n");
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"a.shg", "b.shg", "c.shg", "d.shg", "e.shg"}));
}

TEST(Damage, RowsOfNoBytesTakeNoTime) {
    TempDir dir;
    // 0 bits per pixel: two billion rows of nothing.
    write_file(dir / "z.shg", huge_bitmap(5, 1, two_gib, two_gib, 0, 4, 0));
    const e2e::Result r = run("picslice", {"z.shg"}, dir.path());
    EXPECT_EQ(r.err, "Extracting 2147483647 x 2147483647 x 0 Bitmap 'z.bmp' (0x0 dpi)...\n");
    EXPECT_EQ(read_file(dir / "z.bmp").size(), 58u);
}

TEST(Damage, PixelsCutByTheEndAreFilledWithFF) {
    TempDir dir;
    BitmapPicture p = picwriter::small_bitmap();
    p.packed = {1, 2, 3, 4};
    Bytes file = picwriter::container({picwriter::bitmap_record(p)});
    file.resize(file.size() - 2);
    write_file(dir / "p.shg", file);
    run("picslice", {"p.shg"}, dir.path());
    const Bytes out = read_file(dir / "p.vga");
    ASSERT_EQ(out.size(), 62u + 4);
    EXPECT_EQ(Bytes(out.begin() + 62, out.end()), (Bytes{1, 2, 0xFF, 0xFF}));
}

// Real help compilers write pictures a few bytes short of their last row:
// the rows are completed with zeros, and the headers count them.
TEST(RealFiles, RowsDecodedShortAreCompletedWithZeros) {
    TempDir dir;
    BitmapPicture p = picwriter::small_bitmap();
    p.height = 2;
    p.packed = {0xAA, 0xBB, 0, 0, 0xCC};  // three bytes short of 2 x 4
    write_file(dir / "s.shg", picwriter::container({picwriter::bitmap_record(p)}));
    const e2e::Result r = run("picslice", {"s.shg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes expected = picwriter::bmp_headers({70, 62, 8, 2, 1, 1, 8, 3792, 3792, 0, 0}) + Bytes(8, 0) +
                           Bytes{0xAA, 0xBB, 0, 0, 0xCC, 0, 0, 0};
    EXPECT_EQ(read_file(dir / "s.vga"), expected);
}

// Output stops at the size the header gives: full rows for a bitmap,
// DecompressedSize for a metafile.
TEST(RealFiles, OutputStopsAtTheSizeTheHeaderGives) {
    TempDir dir;
    BitmapPicture p = picwriter::small_bitmap();
    p.packed = {1, 2, 3, 4, 5, 6, 7, 8};
    picwriter::MetafilePicture m;
    m.packed = picwriter::bytes("0123456789");
    m.decompressed_size = 4;
    write_file(dir / "b.shg", picwriter::container({picwriter::bitmap_record(p)}));
    write_file(dir / "m.shg", picwriter::container({picwriter::metafile_record(m)}));
    const e2e::Result r = run("picslice", {"b.shg", "m.shg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes bmp = read_file(dir / "b.vga");
    EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.end()), (Bytes{1, 2, 3, 4}));
    const Bytes wmf = read_file(dir / "m.wmf");
    EXPECT_EQ(Bytes(wmf.begin() + 22, wmf.end()), picwriter::bytes("0123"));
}

// A resolution of 0 in either direction: both pixels-per-metre fields 0;
// the message keeps the stored values.
TEST(RealFiles, AZeroResolutionInEitherDirectionIsNone) {
    TempDir dir;
    BitmapPicture p = picwriter::small_bitmap();
    p.xdpi = 0;
    p.ydpi = 42836;
    write_file(dir / "z.shg", picwriter::container({picwriter::bitmap_record(p)}));
    const e2e::Result r = run("picslice", {"z.shg"}, dir.path());
    EXPECT_EQ(r.err, "Extracting 8 x 1 x 1 Bitmap 'z.bmp' (0x42836 dpi)...\n");
    const Bytes bmp = read_file(dir / "z.bmp");
    EXPECT_EQ(Bytes(bmp.begin() + 38, bmp.begin() + 46), Bytes(8, 0));
}

// 606 bytes: sixteen table entries, all pointing at one record whose LZ77
// over run-length data reads on past the end, each worth tens of megabytes.
// The outputs of the file stop at 1024 times its size plus 16 MiB.
TEST(Damage, OutputsOfOneFileAreBounded) {
    TempDir dir;
    BitmapPicture p;
    p.packing = 3;
    p.xdpi = p.ydpi = 0;
    p.bit_count = 8;
    p.width = p.height = 65536;
    p.colors_used = 1;
    p.palette = Bytes(4, 0);
    Bytes runs;
    for (int i = 0; i < 2048; ++i) runs = runs + Bytes{0x7F, 0x00};
    p.packed = picwriter::lz77_encode(runs);
    p.compressed_size = two_gib;
    const Bytes record = picwriter::bitmap_record(p);
    Bytes file = {0x6C, 0x50, 16, 0};
    for (int i = 0; i < 16; ++i) picwriter::put_dword(file, 4 + 16 * 4);
    file = file + record;
    write_file(dir / "bomb.mrb", file);
    const e2e::Result r = run("picslice", {"bomb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Picture 0 of 'bomb' passes the limit of what one input may write, output cut short; "
                         "the remaining pictures are skipped.\n"),
              std::string::npos)
        << r.err;
    std::uintmax_t total = 0;
    for (const std::string& name : e2e::list_dir(dir.path()))
        if (name != "bomb.mrb") total += e2e::fs::file_size(dir / name);
    EXPECT_LE(total, 1024 * file.size() + (16u << 20));
    EXPECT_GT(total, 16u << 20);
}

// A stored picture that reads on past the end stops within a few KiB of
// the 65536 bytes allowed there.
TEST(Damage, ReadingPastTheEndStopsNearItsLimit) {
    TempDir dir;
    write_file(dir / "d.shg", huge_bitmap(6, 0, 65536, 65536, 1, two_gib));
    run("picslice", {"d.shg"}, dir.path());
    const std::uintmax_t size = e2e::fs::file_size(dir / "d.bmp");
    EXPECT_LE(size, 54 + 4 + 2 + 65536 + 8192u);
}

}  // namespace
