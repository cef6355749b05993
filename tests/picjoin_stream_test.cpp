// picjoin's pictures as streams: large pictures through the spool beside
// the output and back, every packing, both row orders; --best; and nothing
// left beside the output afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::operator+;

// An 8-bit bitmap of width x height from rows given bottom-up; top_down
// writes them the other way with a negative height.
Bytes bitmap(std::uint32_t width, std::uint32_t height, const Bytes& rows, bool top_down) {
    const Bytes palette(1024, 0x40);
    Bytes h = picwriter::bmp_headers({54 + 1024 + std::uint32_t(rows.size()), 54 + 1024, width, height, 1, 8,
                                      std::uint32_t(rows.size()), 3780, 3780, 256, 0});
    Bytes file_rows = rows;
    if (top_down) {
        const std::size_t row = rows.size() / height;
        for (std::uint32_t i = 0; i < height; ++i)
            std::copy(rows.begin() + i * row, rows.begin() + (i + 1) * row, file_rows.end() - (i + 1) * row);
        const std::uint32_t negative = std::uint32_t(-std::int32_t(height));
        for (int i = 0; i < 4; ++i) h[22 + i] = std::uint8_t(negative >> (8 * i));
    }
    return h + palette + file_rows;
}

// Pictures larger than what the spool keeps in memory, packed every way,
// split again to the same rows; the folder holds only the inputs and the
// output afterwards.
TEST(PicjoinStreams, LargePicturesComeBackWhole) {
    const std::uint32_t width = 1000, height = 1200;  // 1.2 MB of pixels
    Bytes rows = picwriter::picture_like(std::size_t(width) * height, 3);
    for (std::size_t i = 0; i < 300000; ++i) rows[i] = std::uint8_t(i * 2654435761u >> 13);  // some noise
    const char* packings[] = {"stored", "rle", "lz77", "both", "smallest"};
    for (bool top_down : {false, true}) {
        for (const char* pack : packings) {
            for (bool best : {false, true}) {
                if (best && (std::string(pack) == "stored" || std::string(pack) == "rle")) continue;
                TempDir dir;
                write_file(dir / "big.bmp", bitmap(width, height, rows, top_down));
                std::vector<std::string> args = {"--pack", pack};
                if (best) args.push_back("--best");
                args.insert(args.end(), {"big.shg", "big.bmp"});
                const e2e::Result join = run("picjoin", args, dir.path());
                ASSERT_EQ(join.status, 0) << join.err;
                EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"big.bmp", "big.shg"}))
                    << pack << (best ? " --best" : "");
                e2e::fs::create_directory(dir / "split");
                const e2e::Result split = run("picslice", {"../big.shg"}, dir / "split");
                ASSERT_EQ(split.status, 0) << split.err;
                // LZ77 over run-length keeps no resolution, so no .VGA name.
                const Bytes out = read_file(dir / "split" / (std::string(pack) == "both" ? "big.bmp" : "big.vga"));
                ASSERT_EQ(out.size(), 54 + 1024 + rows.size()) << pack;
                EXPECT_TRUE(Bytes(out.begin() + 54 + 1024, out.end()) == rows)
                    << pack << (best ? " --best" : "") << (top_down ? ", top-down" : "");
            }
        }
    }
}

// A container's large pictures are copied as they are from the file.
TEST(PicjoinStreams, LargeContainerPicturesAsTheyAre) {
    TempDir dir;
    const Bytes rows = picwriter::picture_like(1000 * 1200, 8);
    write_file(dir / "big.bmp", bitmap(1000, 1200, rows, false));
    write_file(dir / "small.bmp", bitmap(8, 2, Bytes(16, 3), false));
    ASSERT_EQ(run("picjoin", {"--pack", "rle", "one.shg", "big.bmp", "small.bmp"}, dir.path()).status, 0);
    ASSERT_EQ(run("picjoin", {"two.shg", "one.shg"}, dir.path()).status, 0);
    EXPECT_TRUE(read_file(dir / "two.shg") == read_file(dir / "one.shg"));
}

// --best gives the smaller LZ77 code; given twice it is refused.
TEST(PicjoinStreams, BestIsNoLarger) {
    TempDir dir;
    const Bytes rows = picwriter::picture_like(320 * 200, 5);
    write_file(dir / "p.bmp", bitmap(320, 200, rows, false));
    ASSERT_EQ(run("picjoin", {"--pack", "lz77", "fast.shg", "p.bmp"}, dir.path()).status, 0);
    ASSERT_EQ(run("picjoin", {"--pack", "lz77", "--best", "best.shg", "p.bmp"}, dir.path()).status, 0);
    EXPECT_LE(read_file(dir / "best.shg").size(), read_file(dir / "fast.shg").size());
    const e2e::Result twice = run("picjoin", {"--best", "--best", "x.shg", "p.bmp"}, dir.path());
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("picjoin: --best is given twice"), std::string::npos) << twice.err;
}

// A bitmap cut short inside its rows, and one whose rows are missing from
// the file once the header has been read, leave no output and nothing
// beside it.
TEST(PicjoinStreams, ShortRowsLeaveNothing) {
    TempDir dir;
    const Bytes rows = picwriter::picture_like(400 * 400, 6);
    Bytes file = bitmap(400, 400, rows, false);
    file.resize(file.size() - 1);
    write_file(dir / "cut.bmp", file);
    for (const char* pack : {"stored", "lz77", "smallest"}) {
        const e2e::Result r = run("picjoin", {"--pack", pack, "out.shg", "cut.bmp"}, dir.path());
        EXPECT_EQ(r.status, 1) << pack;
        EXPECT_NE(r.err.find("'cut.bmp' is cut short"), std::string::npos) << r.err;
        EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"cut.bmp"}) << pack;
    }
}

// A spool or an output that the file-size limit cuts short: one line,
// status 1, nothing left beside the inputs.
TEST(PicjoinStreams, AFullDiskLeavesNothing) {
    if (e2e::through_runner()) GTEST_SKIP() << "the file-size limit is a POSIX shell's";
    std::mt19937 rng(3);
    Bytes rows(1000 * 1200);
    for (auto& b : rows) b = std::uint8_t(rng());
    struct Case {
        const char* pack;
        const char* line;
    };
    const Case cases[] = {{"lz77", "Can not write to a file beside 'out.shg' for the packed pictures: "},
                          {"stored", "Can not write to 'out.shg': "}};
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "big.bmp", bitmap(1000, 1200, rows, false));
        const e2e::Result r =
            run("picjoin", {"--pack", c.pack, "out.shg", "big.bmp"}, dir.path(), "trap '' XFSZ; ulimit -f 512 &&");
        EXPECT_EQ(r.status, 1) << c.pack;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"big.bmp"}) << c.pack;
    }
}

// A picture's sizes are fields of 31 bits: a bitmap of 2.5 GB of rows
// (a sparse file here) is refused stored before anything is read or
// written.
TEST(PicjoinStreams, PicturesOver2GiBAreRefused) {
    TempDir dir;
    const std::uint32_t width = 50000, height = 50000;
    const std::uint64_t rows = std::uint64_t(width) * height;
    Bytes head = picwriter::bmp_headers({0, 54 + 1024, width, height, 1, 8, 0, 0, 0, 256, 0}) + Bytes(1024, 0);
    write_file(dir / "huge.bmp", head);
    e2e::fs::resize_file(dir / "huge.bmp", head.size() + rows);
    const e2e::Result r = run("picjoin", {"--pack", "stored", "out.shg", "huge.bmp"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'huge.bmp' is too large for a picture: 2500000000 bytes stored, where a picture holds at "
                         "most 2147483647"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"huge.bmp"});
}

}  // namespace

// --depth auto as a stream: a 24-bit picture of five colours, larger than
// the spool's memory and with rows wider than the converter's blocks, goes
// in as 4 bits (its colours in ascending order) and splits again to the
// same colour at every pixel, both row orders, every packing.
TEST(PicjoinStreams, FewestBitsOfALargePicture) {
    const std::uint32_t width = 30001, height = 12;  // rows of 90,004 bytes
    const std::uint32_t colours[] = {0x102030, 0x0000FF, 0xFFFFFF, 0x000000, 0x7F7F01};
    const std::uint32_t row_size = (24 * width + 31) / 32 * 4;
    auto colour_at = [&](std::uint32_t x, std::uint32_t y) { return colours[(x / 7 + y * 3 + x * y % 5) % 5]; };
    for (bool top_down : {false, true}) {
        Bytes pixels(std::size_t(row_size) * height, 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint32_t file_row = top_down ? height - 1 - y : y;  // y counts bottom-up
            for (std::uint32_t x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    pixels[std::size_t(file_row) * row_size + 3 * x + k] = std::uint8_t(colour_at(x, y) >> (8 * k));
        }
        Bytes file = picwriter::bmp_headers({54 + std::uint32_t(pixels.size()), 54, width, height, 1, 24,
                                             std::uint32_t(pixels.size()), 0, 0, 0, 0}) +
                     pixels;
        if (top_down) {
            const std::uint32_t negative = std::uint32_t(-std::int32_t(height));
            for (int i = 0; i < 4; ++i) file[22 + i] = std::uint8_t(negative >> (8 * i));
        }
        for (const char* pack : {"stored", "rle", "lz77", "smallest"}) {
            TempDir dir;
            write_file(dir / "few.bmp", file);
            const e2e::Result join = run("picjoin", {"--pack", pack, "few.shg", "few.bmp"}, dir.path());
            ASSERT_EQ(join.status, 0) << join.err;
            EXPECT_NE(join.err.find("x 4 Bitmap"), std::string::npos) << join.err;
            e2e::fs::create_directory(dir / "split");
            const e2e::Result split = run("picslice", {"../few.shg"}, dir / "split");
            ASSERT_EQ(split.status, 0) << split.err;
            const Bytes out = read_file(dir / "split" / "few.bmp");
            const std::uint32_t out_row = (4 * width + 31) / 32 * 4;
            ASSERT_GE(out.size(), 54u);
            ASSERT_EQ(out[28], 4);
            const std::size_t at = out[10] | out[11] << 8 | out[12] << 16;
            ASSERT_EQ(at, 54 + 4 * 5u) << pack;  // the five colours' table
            ASSERT_EQ(out.size(), at + std::size_t(out_row) * height) << pack;
            std::vector<std::uint32_t> table;
            for (int i = 0; i < 5; ++i)
                table.push_back(out[54 + 4 * i] | out[55 + 4 * i] << 8 | std::uint32_t(out[56 + 4 * i]) << 16);
            EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
            std::size_t wrong = 0;
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t byte = out[at + std::size_t(y) * out_row + x / 2];
                    const unsigned index = x % 2 ? byte & 15 : byte >> 4;
                    if (index >= 5 || table[index] != colour_at(x, y)) ++wrong;
                }
            EXPECT_EQ(wrong, 0u) << pack << (top_down ? ", top-down" : "");
        }
    }
}
