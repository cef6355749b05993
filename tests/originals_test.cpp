// The user's only copy: backups that are never replaced once made, a
// command line with its output and input swapped, a help file that keeps
// its permissions, --into in the same memory whatever the sizes, and the
// line that says an edit made a picture deeper.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "picwriter.h"
#include "run.h"

namespace {

namespace fs = e2e::fs;
using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::operator+;

// A help file of two pictures among other internal files.
Bytes small_help_file() {
    return picwriter::help_file({{"|SYSTEM", picwriter::bytes("system")},
                                 {"|bm0", picwriter::small_container(1)},
                                 {"|bm1", picwriter::small_container(2)},
                                 {"|TOPIC", picwriter::bytes("topics")}})
        .bytes;
}

std::string last_line(const std::string& text) {
    const std::size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A bottom-up 24-bit Windows bitmap whose pixel i is colour(i) (0xRRGGBB).
template <class Colour>
Bytes bmp24(std::uint32_t width, std::uint32_t height, Colour colour) {
    const std::uint32_t row = (3 * width + 3) / 4 * 4;
    picwriter::BmpFields f;
    f.width = width;
    f.height = height;
    f.bit_count = 24;
    f.pixel_offset = 54;
    f.image_size = row * height;
    f.file_size = 54 + f.image_size;
    Bytes b = picwriter::bmp_headers(f);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = colour(y * width + x);
            b.insert(b.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
        }
        b.resize(b.size() + (row - 3 * width), 0);
    }
    return b;
}

// ---- backups that stay --------------------------------------------------

// The edit loop again and again: the backup is the original every time,
// and the line says which backup there is.
TEST(Backups, IntoAgainAndAgainKeepsTheFirst) {
    TempDir dir;
    const Bytes original = small_help_file();
    write_file(dir / "h.hlp", original);
    for (int round = 0; round < 3; ++round) {
        write_file(dir / "c.mrb", picwriter::small_container(std::uint8_t(0x10 + round)));
        const e2e::Result r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(last_line(r.err), round == 0 ? "Wrote 'h.hlp', the old one kept as 'h.bak'"
                                               : "Wrote 'h.hlp', kept the earlier backup 'h.bak'")
            << round;
        EXPECT_EQ(read_file(dir / "h.bak"), original) << round;
        EXPECT_NE(read_file(dir / "h.hlp"), original) << round;
    }
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"c.mrb", "h.bak", "h.hlp"}));
}

// The README's loop three times over the real help file, an icon edited
// each time: winfile.bak is the help file as it came.
TEST(Backups, WinfileLoopThreeTimes) {
    const fs::path winfile = e2e::realworld_dir() / "winfile.hlp";
    if (!fs::exists(winfile)) GTEST_SKIP() << "no " << winfile << " to edit";
    TempDir dir;
    fs::copy_file(winfile, dir / "winfile.hlp");
    fs::permissions(dir / "winfile.hlp", fs::perms::owner_write, fs::perm_options::add);
    const e2e::Result split = run("picslice", {"-q", "--json", "winfile.hlp"}, dir.path());
    ASSERT_EQ(split.status, 0) << split.err;
    write_file(dir / "catalogue.json", picwriter::bytes(split.out));
    Bytes before = read_file(dir / "winfile.hlp");
    for (int round = 0; round < 3; ++round) {
        // The last bytes of the icon's rows, a colour index, changed.
        Bytes icon = read_file(dir / "winfile-bm1.vga");
        ASSERT_GT(icon.size(), 64u);
        icon[icon.size() - 5] = static_cast<std::uint8_t>(icon[icon.size() - 5] ^ (0x11 << (round % 3)));
        write_file(dir / "winfile-bm1.vga", icon);
        const e2e::Result join = run("picjoin", {"-q", "--catalogue", "catalogue.json"}, dir.path());
        ASSERT_EQ(join.status, 0) << join.err;
        const e2e::Result into =
            run("picjoin", {"--into", "winfile.hlp", "--replace", "bm1", "winfile-bm1.mrb"}, dir.path());
        ASSERT_EQ(into.status, 0) << into.err;
        EXPECT_EQ(read_file(dir / "winfile.bak"), read_file(winfile)) << round;
        EXPECT_NE(read_file(dir / "winfile.hlp"), before) << round;
        before = read_file(dir / "winfile.hlp");
    }
}

// What stands under the backup's name and cannot be an earlier backup of
// the help file: nothing is written, and it stays.
TEST(Backups, NoneWhereTheNameHoldsSomethingElse) {
    TempDir dir;
    const Bytes original = small_help_file();
    write_file(dir / "h.hlp", original);
    write_file(dir / "c.mrb", picwriter::small_container(0x10));
    write_file(dir / "h.bak", picwriter::bytes("my notes"));
    e2e::Result r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), "Can not back up 'h.hlp' as 'h.bak': it is there, and is no help file; nothing written");
    EXPECT_EQ(read_file(dir / "h.hlp"), original);
    EXPECT_EQ(read_text(dir / "h.bak"), "my notes");
    fs::remove(dir / "h.bak");
    fs::create_directory(dir / "h.bak");
    r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), "Can not back up 'h.hlp' as 'h.bak': it is a folder; nothing written");
    EXPECT_EQ(read_file(dir / "h.hlp"), original);
}

// --into's output forced over a picture: the picture is copied first.
TEST(Backups, IntoForcedOverAPicture) {
    TempDir dir;
    write_file(dir / "h.hlp", small_help_file());
    write_file(dir / "c.mrb", picwriter::small_container(0x10));
    const Bytes picture = picwriter::bmp_file(3780, 3780);
    write_file(dir / "new.vga", picture);
    e2e::Result r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb", "-o", "new.vga"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "new.vga"), picture);
    r = run("picjoin", {"-f", "--into", "h.hlp", "--replace", "bm0", "c.mrb", "-o", "new.vga"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Replacing 'new.vga', the old one kept as 'new.vga.bak'\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "new.vga.bak"), picture);
    EXPECT_EQ(read_file(dir / "new.vga").size(), small_help_file().size());
}

// --force over the container a catalogue was split from: a backup first,
// and one there already stays.
TEST(Backups, CatalogueForcedOverItsSource) {
    TempDir dir;
    picwriter::BitmapPicture p = picwriter::small_bitmap(3);
    const Bytes original = picwriter::container({picwriter::bitmap_record(p), picwriter::bitmap_record(p)});
    write_file(dir / "s.mrb", original);
    const e2e::Result split = run("picslice", {"-q", "--json", "s.mrb"}, dir.path());
    ASSERT_EQ(split.status, 0) << split.err;
    write_file(dir / "catalogue.json", picwriter::bytes(split.out));
    e2e::Result r = run("picjoin", {"--force", "--catalogue", "catalogue.json"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Replacing 's.mrb', the old one kept as 's.bak'\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "s.bak"), original);
    const Bytes earlier = picwriter::small_container(9);
    write_file(dir / "s.bak", earlier);
    r = run("picjoin", {"-f", "--catalogue", "catalogue.json"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Replacing 's.mrb', kept the earlier backup 's.bak'\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "s.bak"), earlier);
}

// ---- output and input swapped -------------------------------------------

struct Swapped {
    const char* output;
    Bytes content;
};
void PrintTo(const Swapped& s, std::ostream* os) { *os << s.output; }

class SwappedCommandLine : public testing::TestWithParam<Swapped> {};

// A picture named first and a container after it: the line gives the
// command line the other way round and offers no --force; --force (or -f)
// replaces the picture only after a backup of it, kept as the first.
TEST_P(SwappedCommandLine, SaysSoAndKeepsThePicture) {
    TempDir dir;
    const Swapped& s = GetParam();
    write_file(dir / s.output, s.content);
    write_file(dir / "edit.mrb", picwriter::small_container(5));
    const e2e::Result r = run("picjoin", {s.output, "edit.mrb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "'" + std::string(s.output) + "' is a picture; the output comes first: picjoin edit.mrb " +
                         s.output + "\n");
    EXPECT_EQ(read_file(dir / s.output), s.content);
    EXPECT_EQ(e2e::list_dir(dir.path()).size(), 2u);
    const std::string backup = std::string(s.output) + ".bak";
    for (const char* force : {"--force", "-f"}) {
        write_file(dir / s.output, s.content);  // the picture edited again
        const e2e::Result forced = run("picjoin", {force, s.output, "edit.mrb"}, dir.path());
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(forced.err.find(force == std::string("-f")
                                      ? "Replacing '" + std::string(s.output) + "', kept the earlier backup '" + backup + "'\n"
                                      : "Replacing '" + std::string(s.output) + "', the old one kept as '" + backup + "'\n"),
                  std::string::npos)
            << forced.err;
        EXPECT_EQ(read_file(dir / backup), s.content);
        // picjoin writes the magic the multi-resolution compiler writes.
        EXPECT_EQ(read_file(dir / s.output),
                  picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap(5))}, 0x706C));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwappedCommandLine,
    testing::Values(Swapped{"edit.vga", picwriter::bmp_file(3780, 3780)},
                    Swapped{"edit.cga", picwriter::bmp_file(3780, 1890)},
                    Swapped{"edit.007", picwriter::bmp_file(0, 0)},
                    Swapped{"edit.bmp", picwriter::bmp_file(0, 0)},
                    Swapped{"edit.S01", picwriter::small_container(7)},  // picslice's name for one picture
                    Swapped{"edit", picwriter::bmp_file(0, 0)},          // no name: the content says so
                    Swapped{"edit.png", picwriter::bytes("\x89PNG\r\n\x1a\n") + Bytes(20, 0)},
                    Swapped{"edit.tmp", picwriter::bytes("\x89PNG\r\n\x1a\n") + Bytes(20, 0)},
                    Swapped{"edit.pic", picwriter::Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0}},
                    Swapped{"edit.txt", picwriter::bytes("<?xml version=\"1.0\"?>\n<svg width=\"1\"/>")}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Only a picture first and a container after it is swapped: a picture of
// the inputs named last, or -o's output, is what the line said.
TEST(SwappedCommandLine, OnlyAPictureBeforeAContainer) {
    TempDir dir;
    write_file(dir / "a.vga", picwriter::bmp_file(3780, 3780));
    write_file(dir / "b.vga", picwriter::bmp_file(3780, 3780));
    write_file(dir / "c.mrb", picwriter::small_container(5));
    e2e::Result r = run("picjoin", {"-o", "a.vga", "c.mrb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can not replace 'a.vga': it is no MRB/SHG file (--force replaces it)\n");
    r = run("picjoin", {"c.mrb", "a.vga", "b.vga"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"a.vga", "b.vga", "c.mrb"}));
    // A container whose bytes happen to read "<svg" is still a container.
    write_file(dir / "old.mrb", picwriter::small_container(5) + picwriter::bytes("<svg"));
    r = run("picjoin", {"old.mrb", "c.mrb"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "old.mrb.bak"));
}

// ---- the help file's permissions ----------------------------------------

TEST(Into, KeepsTheHelpFilesPermissions) {
    if (e2e::through_runner()) GTEST_SKIP() << "permission bits are POSIX's";
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0604), fs::perms(0664)}) {
        TempDir dir;
        write_file(dir / "h.hlp", small_help_file());
        write_file(dir / "c.mrb", picwriter::small_container(0x10));
        fs::permissions(dir / "h.hlp", mode);
        for (int round = 0; round < 2; ++round) {
            const e2e::Result r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb"}, dir.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(fs::status(dir / "h.hlp").permissions(), mode) << unsigned(mode);
            EXPECT_EQ(fs::status(dir / "h.bak").permissions(), mode) << unsigned(mode);
        }
    }
}

// ---- memory --------------------------------------------------------------

// A stored picture of size bytes in a container.
Bytes large_container(std::size_t size, std::uint8_t seed) {
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 4096;
    p.height = static_cast<std::uint32_t>(size / 4096);
    p.palette = Bytes(1024, seed);
    p.packed = Bytes(std::size_t(p.width) * p.height, seed);
    p.form = picwriter::Form::wide;
    return picwriter::container({picwriter::bitmap_record(p)});
}

// Many records under 64 KiB each.
Bytes many_records(std::size_t count) {
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 256;
    p.height = 200;
    p.palette = Bytes(1024, 1);
    p.packed = Bytes(std::size_t(p.width) * p.height, 7);
    std::vector<Bytes> records;
    for (std::size_t i = 0; i < count; ++i) {
        p.packed[0] = static_cast<std::uint8_t>(i);
        records.push_back(picwriter::bitmap_record(p));
    }
    return picwriter::container(records);
}

// Help file and containers of tens of megabytes, the container put in the
// old one's place and behind the end: memory stays that of a small run.
TEST(Into, SameMemoryWhateverTheSizes) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native programs";
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::help_file({{"|SYSTEM", picwriter::bytes("system")},
                                                    {"|bm0", large_container(40 << 20, 1)},
                                                    {"|bm1", picwriter::small_container(2)}})
                                  .bytes);
    write_file(dir / "same.mrb", large_container(40 << 20, 3));
    write_file(dir / "larger.mrb", large_container(48 << 20, 4));
    write_file(dir / "many.mrb", many_records(240));  // 12 MB in records of 50 KB
    for (const std::vector<std::string>& replace :
         {std::vector<std::string>{"bm0", "same.mrb"}, {"bm1", "larger.mrb"}, {"bm0", "many.mrb"}}) {
        const e2e::Result r = run("picjoin", {"-q", "--into", "h.hlp", "--replace", replace[0], replace[1]},
                                  dir.path(), "'" PEAK_RSS_BINARY "' peak.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        const long kib = std::stol(read_text(dir / "peak.txt"));
        std::printf("peak KiB of --into with %s: %ld\n", replace[1].c_str(), kib);
#ifndef PICSLICE_SANITIZED  // the sanitizers' quarantine keeps freed memory
        EXPECT_LT(kib, 12 * 1024) << replace[1];
#endif
    }
    const e2e::Result split = run("picslice", {"-q", "--containers", "-o", "out", "h.hlp"}, dir.path());
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(read_file(dir / "out" / "h-bm0.mrb"), read_file(dir / "many.mrb"));
    EXPECT_EQ(read_file(dir / "out" / "h-bm1.mrb"), read_file(dir / "larger.mrb"));
}

// Killed at any moment of --into in place, the help file is the old one or
// the new one, whole, and no file is left under a temporary name (on ext4
// a kill could end the rename that gives the new file the help file's
// name, after it had a temporary one).
TEST(Into, KilledLeavesTheOldFileOrTheNewOneAndNothingElse) {
    if (e2e::through_runner()) GTEST_SKIP() << "POSIX signals";
    TempDir dir;
    const Bytes original = picwriter::help_file({{"|SYSTEM", picwriter::bytes("system")},
                                                 {"|bm0", large_container(12 << 20, 1)},
                                                 {"|bm1", picwriter::small_container(2)}})
                               .bytes;
    write_file(dir / "h.hlp", original);
    write_file(dir / "c.mrb", picwriter::small_container(0x10));
    ASSERT_EQ(run("picjoin", {"-q", "--into", "h.hlp", "--replace", "bm1", "c.mrb"}, dir.path()).status, 0);
    const Bytes edited = read_file(dir / "h.hlp");
    const std::vector<std::string> names = {"c.mrb", "h.bak", "h.hlp"};
    ASSERT_EQ(e2e::list_dir(dir.path()), names);
    const std::string program = e2e::tool_path("picjoin");
    int left = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            execl(program.c_str(), program.c_str(), "-q", "--into", "h.hlp", "--replace", "bm1", "c.mrb",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * (round % 20)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::vector<std::string> now = e2e::list_dir(dir.path());
        if (now != names) {
            ++left;
            for (const std::string& name : now) {
                if (std::find(names.begin(), names.end(), name) != names.end()) continue;
                // Only a kill between the new file's link and its rename (one
                // system call, which Linux offers no way to join) leaves it,
                // whole, under its temporary name.
                EXPECT_TRUE(read_file(dir / name) == edited) << round << ": " << name << " is no whole help file";
                fs::remove(dir / name);
            }
        }
        const Bytes help = read_file(dir / "h.hlp");
        EXPECT_TRUE(help == edited) << round;
    }
    // Before the data was written out ahead of the rename, a kill in the
    // rename's wait for it left one in every thirty; a busy machine may
    // still put one in the step between link and rename.
    EXPECT_LE(left, 1) << "kills that left a file beside the help file";
    EXPECT_EQ(read_file(dir / "h.bak"), original);
}

// ---- a picture that an edit made deeper ----------------------------------

// An 8-bit picture split with its catalogue, its file replaced by a 24-bit
// one: a line says how many colours it has now and how to keep 8 bits;
// it is information, the run done.
TEST(Depth, AnEditThatNeedsMoreBitsSaysSo) {
    TempDir dir;
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 32;
    p.height = 32;
    for (int i = 0; i < 256; ++i) p.palette.insert(p.palette.end(), {std::uint8_t(i), 0, 0, 0});
    p.packed = Bytes(32 * 32, 0);
    write_file(dir / "x.mrb", picwriter::container({picwriter::bitmap_record(p)}));
    const e2e::Result split = run("picslice", {"-q", "--json", "-o", "out", "x.mrb"}, dir.path());
    ASSERT_EQ(split.status, 0) << split.err;
    write_file(dir / "out" / "catalogue.json", picwriter::bytes(split.out));
    ASSERT_TRUE(fs::exists(dir / "out" / "x.vga"));
    fs::create_directory(dir / "rebuilt");

    write_file(dir / "out" / "x.vga", bmp24(32, 32, [](std::uint32_t i) { return (i % 1234) * 0x010203u; }));
    e2e::Result r = run("picjoin", {"--catalogue", "out/catalogue.json", "-o", "rebuilt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Picture 0 of 'out/x.vga' now needs 24 bits per pixel (1,024 colours); it had 8, so its "
                         "container grows (ImageMagick's -colors 256 makes it 8 again: convert out/x.vga -colors 256 "
                         "BMP3:out/x.vga)\n"),
              std::string::npos)
        << r.err;

    // Few colours in 24 bits, kept as they are by --depth keep.
    write_file(dir / "out" / "x.vga", bmp24(32, 32, [](std::uint32_t i) { return (i % 3) * 0x404040u; }));
    r = run("picjoin", {"--depth", "keep", "--catalogue", "out/catalogue.json", "-o", "rebuilt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Picture 0 of 'out/x.vga' now needs 24 bits per pixel (3 colours); it had 8, so its "
                         "container grows (--depth auto stores them in 8 bits or fewer)\n"),
              std::string::npos)
        << r.err;
    // In the fewest bits that hold them, nothing is said.
    r = run("picjoin", {"--catalogue", "out/catalogue.json", "-o", "rebuilt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("now needs"), std::string::npos) << r.err;
}

}  // namespace
