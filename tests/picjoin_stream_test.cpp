// picjoin's pictures as streams: large pictures through the spool beside
// the output and back, every packing, both row orders; --best; and nothing
// left beside the output afterwards.

#include <gtest/gtest.h>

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
                const Bytes out = read_file(dir / "split" / "big.vga");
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
