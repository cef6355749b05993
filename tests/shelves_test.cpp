// Folders of help files as people hold them, and the habits they bring to a
// command line: the options of the three programs, shelves walked (and
// their outputs kept apart), the index page, the run's summary and progress,
// dpiclear on help files, picjoin's depths and its ways out of a refusal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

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
using picwriter::le32;
using picwriter::operator+;

// Every file below dir, by its path from dir, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// A bitmap file of bits per pixel with the given colour table and rows.
Bytes bmp(unsigned bits, std::uint32_t width, std::uint32_t height, const Bytes& table, const Bytes& rows,
          std::uint32_t colours_used = 0) {
    const std::uint32_t offset = 54 + std::uint32_t(table.size());
    return picwriter::bmp_headers({offset + std::uint32_t(rows.size()), offset, width, height, 1, bits, 0, 3792, 3792,
                                   colours_used, 0}) +
           table + rows;
}

// The colours of a bitmap file's pixels, row by row (blue, green, red).
std::vector<std::uint32_t> colours_of(const Bytes& f) {
    const std::uint32_t offset = le32(f, 10), width = le32(f, 18), height = le32(f, 22);
    const unsigned bits = f[28];
    const std::size_t row = (std::size_t(bits) * width + 31) / 32 * 4;
    std::vector<std::uint32_t> colours;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* r = f.data() + offset + y * row;
            if (bits == 24) {
                colours.push_back(std::uint32_t(r[3 * x]) | std::uint32_t(r[3 * x + 1]) << 8 |
                                  std::uint32_t(r[3 * x + 2]) << 16);
                continue;
            }
            const unsigned per_byte = 8 / bits;
            const unsigned index = (r[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1);
            colours.push_back(le32(f, 54 + 4 * index) & 0xFFFFFF);
        }
    return colours;
}

// ---------------------------------------------------------------- options

struct Line {
    const char* tool;
    std::vector<std::string> args;
    int status;
    const char* err_start;  // what standard error starts with
};
void PrintTo(const Line& l, std::ostream* os) {
    *os << l.tool;
    for (const std::string& a : l.args) *os << " '" << a << "'";
}

class Options : public testing::TestWithParam<Line> {};
TEST_P(Options, EveryToolTheSameWay) {
    TempDir dir;
    write_file(dir / "good.shg", picwriter::small_container());
    write_file(dir / "-v.shg", picwriter::small_container());
    write_file(dir / "pic.bmp", picwriter::bmp_file(3792, 3792));
    write_file(dir / "p.bmp", bmp(1, 8, 2, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0x0F, 0, 0, 0, 0xF0, 0, 0, 0}));
    write_file(dir / "hot.txt", picwriter::bytes("'t' Jump Visible  'n' 0,0,4,2\n"));
    const Line& l = GetParam();
    const e2e::Result r = run(l.tool, l.args, dir.path());
    EXPECT_EQ(r.status, l.status) << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(l.err_start).size()), l.err_start);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        // Both forms of a value, for every option that takes one.
        Line{"picslice", {"--output-dir", "d/", "good.shg"}, 0, "Extracting 8 x 1 x 1 Bitmap 'd/good.vga'"},
        Line{"picslice", {"--output-dir=d", "./good.shg"}, 0, "Extracting 8 x 1 x 1 Bitmap 'd/good.vga'"},
        Line{"picjoin", {"--hotspots=hot.txt", "x.shg", "p.bmp"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.bmp'"},
        Line{"picjoin", {"--pack=stored", "--dpi=96", "x.shg", "p.bmp"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.bmp' (96x96"},
        Line{"picjoin", {"--depth=keep", "x.shg", "p.bmp"}, 0, "Adding"},
        // Short options and the Windows forms.
        Line{"picslice", {"-q", "good.shg"}, 0, ""},
        Line{"picslice", {"-r", "--quiet", "good.shg"}, 0, ""},
        Line{"dpiclear", {"-B", "pic"}, 0, "Resolution 3792x3792"},
        Line{"dpiclear", {"/B", "-q", "pic"}, 0, ""},
        Line{"picjoin", {"-q", "x.shg", "p.bmp"}, 0, ""},
        // Short options combine; one that takes a value takes the rest, or the next argument.
        Line{"picslice", {"-rq", "good.shg"}, 0, ""},
        Line{"picslice", {"-qo", "d", "good.shg"}, 0, ""},
        Line{"picslice", {"-qod", "good.shg"}, 0, ""},
        Line{"picslice", {"-ro", "d/", "good.shg"}, 0, "Extracting 8 x 1 x 1 Bitmap 'd/good.vga'"},
        Line{"dpiclear", {"-Bq", "pic"}, 0, ""},
        Line{"dpiclear", {"-qr", "-b", "pic"}, 0, ""},
        Line{"picslice", {"-rx", "good.shg"}, 2,
             "picslice: unknown option '-rx' (a file name that starts with '-' goes after '--'); "
             "see 'picslice --help'\n"},
        Line{"picslice", {"good.shg", "-qo"}, 2, "picslice: -o needs a folder; see 'picslice --help'\n"},
        // Anything else that starts with '-' is no file name.
        Line{"picslice", {"-v", "good.shg"}, 2,
             "picslice: unknown option '-v' (a file name that starts with '-' goes after '--'); "
             "see 'picslice --help'\n"},
        Line{"picslice", {"--", "-v.shg"}, 0, "Extracting 8 x 1 x 1 Bitmap '-v.vga'"},
        Line{"dpiclear", {"-x", "pic"}, 2, "dpiclear: unknown option '-x' (a file name that starts with '-' goes after"},
        Line{"picjoin", {"x.shg", "-p.bmp"}, 2, "picjoin: unknown option '-p.bmp'"},
        Line{"picslice", {"--html=yes", "good.shg"}, 2, "picslice: --html takes no value, not 'yes'"},
        Line{"dpiclear", {"--no-backup=1", "pic"}, 2, "dpiclear: --no-backup takes no value"},
        // Standard input.
        Line{"picslice", {"-"}, 2,
             "picslice: '-' would be standard input, which picslice does not read (it seeks back and forth in its "
             "inputs); a file named - is ./-; see 'picslice --help'\n"},
        Line{"dpiclear", {"pic", "-"}, 2, "dpiclear: '-' would be standard input, which dpiclear does not read"},
        Line{"picjoin", {"x.shg", "-"}, 2, "picjoin: '-' would be standard input, which picjoin does not read"},
        // An empty folder is no folder.
        Line{"picslice", {"-o", "", "good.shg"}, 2,
             "picslice: -o needs a folder, not an empty argument; see 'picslice --help'\n"},
        Line{"picslice", {"--output-dir=", "good.shg"}, 2, "picslice: --output-dir needs a folder, not an empty argument"},
        Line{"picjoin", {"--hotspots", "", "x.shg", "p.bmp"}, 2, "picjoin: --hotspots needs a hotspot list, not an empty"},
        Line{"picslice", {"good.shg", "-o"}, 2, "picslice: -o needs a folder; see 'picslice --help'\n"},
        // What a resolution field holds, and no more.
        Line{"picjoin", {"x.shg", "--dpi", "4294967392", "p.bmp"}, 2,
             "picjoin: --dpi needs a resolution such as 96 or 96x48, at most 65535, not '4294967392'"},
        Line{"picjoin", {"x.shg", "--dpi", "96x65536", "p.bmp"}, 2, "picjoin: --dpi needs a resolution"},
        Line{"picjoin", {"x.shg", "--dpi", "65535x1", "p.bmp"}, 0, "Adding 8 x 2 x 1 Bitmap 'p.bmp' (65535x1 dpi)"},
        Line{"picjoin", {"x.shg", "--dpi", "x96", "p.bmp"}, 2, "picjoin: --dpi needs a resolution"},
        Line{"picjoin", {"--depth", "24", "x.shg", "p.bmp"}, 2, "picjoin: --depth is auto or keep, not '24'"},
        // The versions: the package's, and the usage text's own.
        Line{"picslice", {"--version"}, 0, ""}, Line{"dpiclear", {"--version"}, 0, ""}),
    [](const auto& info) { return "line" + std::to_string(info.index); });

TEST(Options, VersionsAndHelpTexts) {
    TempDir dir;
    EXPECT_EQ(run("picslice", {"--version"}, dir.path()).out, "picslice 1.5 (picslice " PICSLICE_VERSION ")\n");
    EXPECT_EQ(run("dpiclear", {"--version"}, dir.path()).out, "dpiclear 1.1 (picslice " PICSLICE_VERSION ")\n");
    EXPECT_EQ(run("picjoin", {"--version"}, dir.path()).out, "picjoin 1.0 (picslice " PICSLICE_VERSION ")\n");
    // Every option in the usage; the extensions as the outputs have them.
    const std::vector<std::pair<const char*, std::vector<const char*>>> options = {
        {"picslice", {"-o DIR", "--output-dir", "-r, --recursive", "--html", "index.html", "--json", "-q, --quiet",
                      "--help", "--version", "filename.hlp", "folder"}},
        {"dpiclear", {"/b", "--no-backup", "-r, --recursive", "-q, --quiet", "--help", "--version", ".hlp", "folder"}},
        {"picjoin", {"--pack", "--depth auto|keep", "--dpi", "--hotspots", "-q", "--help", "--version", "-f, --force"}},
    };
    for (const auto& tool : options) {
        const std::string help = run(tool.first, {"--help"}, dir.path()).out;
        for (const char* option : tool.second)
            EXPECT_NE(help.find(option), std::string::npos) << tool.first << " " << option;
        for (const char* upper : {".EGA", ".VGA", ".BMP", ".WMF", ".MRB", ".SHG", ".BAK"})
            EXPECT_EQ(help.find(upper), std::string::npos) << tool.first << " " << upper;
    }
    EXPECT_NE(run("picslice", {"--help"}, dir.path()).out.find("*.ega,*.vga,*.cga,*.854,*.mac or *.bmp,*.wmf"),
              std::string::npos);
}

// ---------------------------------------------------------------- shelves

// The examples beside the sources, the real help file twice under two
// sub-folders, a file that is no picture, and a link back up.
void make_shelf(const fs::path& shelf, bool with_link = true) {
    fs::create_directories(shelf / "a");
    fs::create_directories(shelf / "b");
    for (const char* sample : {"sample.mrb", "hotspots.shg", "manual.hlp"})
        fs::copy_file(fs::path(SOURCE_DIR) / "examples" / sample, shelf / sample);
    fs::copy_file(e2e::realworld_dir() / "winfile.hlp", shelf / "a" / "winfile.hlp");
    fs::copy_file(e2e::realworld_dir() / "winfile.hlp", shelf / "b" / "winfile.hlp");
    write_file(shelf / "notes.txt", picwriter::bytes("not a picture\n"));
    if (with_link) fs::create_directory_symlink("..", shelf / "a" / "up");
}

// picslice -r --html -o out shelf/: every picture once, below out by the
// folder it was found in, each page, and the index of them all; the same
// bytes as each file split alone.
TEST(Shelves, EveryPictureOnceEachPageAndAnIndex) {
    if (!fs::exists(e2e::realworld_dir() / "winfile.hlp"))
        GTEST_SKIP() << "no winfile.hlp in " << e2e::realworld_dir() << " (PICSLICE_REALWORLD names their folder)";
    TempDir dir;
    make_shelf(dir / "shelf", !e2e::through_runner());
    const e2e::Result r = run("picslice", {"-r", "--html", "-o", "out", "shelf/"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = {"index.html"};
    for (const char* folder : {"shelf/a/", "shelf/b/"}) {
        for (int i = 0; i <= 10; ++i) expected.push_back(folder + ("winfile-bm" + std::to_string(i)) + ".vga");
        expected.push_back(std::string(folder) + "winfile.html");
    }
    for (const char* name : {"hotspots.html", "hotspots.vga", "manual-bm0.vga", "manual-bm1.vga", "manual-bm2.wmf",
                             "manual.html", "sample.S04", "sample.cga", "sample.ega", "sample.html", "sample.vga",
                             "sample.wmf"})
        expected.push_back(std::string("shelf/") + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(dir / "out"), expected);
    EXPECT_NE(r.err.find("Extracting 16 x 12 x 4 Bitmap 'out/shelf/b/winfile-bm7.vga' (96x96 dpi)...\n"),
              std::string::npos);
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), "picslice: 5 files, 31 pictures written, 0 skipped\n");

    // Each file alone gives the same bytes.
    for (const char* input : {"shelf/a/winfile.hlp", "shelf/sample.mrb", "shelf/manual.hlp", "shelf/hotspots.shg"}) {
        TempDir alone;
        run("picslice", {(dir / input).string()}, alone.path());
        const std::string folder = fs::path(input).parent_path().generic_string() + "/";
        for (const std::string& name : e2e::list_dir(alone.path()))
            EXPECT_EQ(read_file(alone / name), read_file(dir / "out" / (folder + name))) << input << " " << name;
    }
    EXPECT_EQ(read_file(dir / "out/shelf/a/winfile-bm3.vga"), read_file(dir / "out/shelf/b/winfile-bm3.vga"));

    // The index: every page, its pictures and hotspots, its first picture
    // (a tiny one 4 times larger), by folder.
    const std::string index = read_text(dir / "out" / "index.html");
    for (const char* row : {
             "<h2>shelf/a</h2>\n<ul class=\"pages\">\n<li><div class=\"shown\"><img class=\"preview pixelated\" "
             "src=\"shelf/a/winfile-bm0.vga\" width=\"16\" height=\"32\" alt=\"first picture of winfile.hlp\"></div>"
             "<div class=\"about\"><a href=\"shelf/a/winfile.html\">File Manager Help</a><span class=\"file\">winfile.hlp"
             "</span><span class=\"counts\">11 pictures, 0 hotspots</span>",
             "<h2>shelf/b</h2>",
             "<a href=\"shelf/b/winfile.html\">File Manager Help</a><span class=\"file\">winfile.hlp</span>",
             "<a href=\"shelf/hotspots.html\">hotspots.shg</a><span class=\"counts\">1 picture, 4 hotspots</span>",
             "<a href=\"shelf/manual.html\">The Sun and the Sky</a><span class=\"file\">manual.hlp</span><span "
             "class=\"counts\">3 pictures, 4 hotspots</span>",
             "<a href=\"shelf/sample.html\">sample.mrb</a><span class=\"counts\">5 pictures, 1 hotspot</span>"})
        EXPECT_NE(index.find(row), std::string::npos) << row << "\n" << index;
    EXPECT_EQ(index.find("notes"), std::string::npos);
    // Nothing was written into the shelf itself.
    EXPECT_EQ(tree(dir / "shelf").size(), 6u);
}

// The index in a browser: every preview decodes from the file it names,
// every link leads to a page. A first picture kept as a one-picture SHG is
// named, as browsers do not show it.
TEST(Shelves, TheIndexInABrowser) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    TempDir dir;
    fs::create_directories(dir / "shelf" / "sub dir");
    for (const char* sample : {"sample.mrb", "hotspots.shg", "manual.hlp"})
        fs::copy_file(fs::path(SOURCE_DIR) / "examples" / sample, dir / "shelf" / "sub dir" / sample);
    picwriter::BitmapPicture hot = picwriter::small_bitmap();
    hot.hotspots = picwriter::hotspot_block({{0xE3, 0, 0, 0, 1, 1, "n", "t"}});
    write_file(dir / "shelf" / "two#.shg",
               picwriter::container({picwriter::bitmap_record(hot), picwriter::bitmap_record(hot)}));
    const e2e::Result r = run("picslice", {"-r", "--html", "-o", "web", "shelf"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string index = read_text(dir / "web" / "index.html");
    EXPECT_NE(index.find("<span class=\"frame\">two#.S00</span></div><div class=\"about\"><a "
                         "href=\"shelf/two%23.html\">two#.shg</a><span class=\"counts\">2 pictures, 2 hotspots</span>"),
              std::string::npos)
        << index;
    // The 96x48 dpi picture at the size the help viewer gives it, as on its page.
    EXPECT_NE(index.find("src=\"shelf/sub%20dir/sample.cga\" width=\"32\" height=\"32\""), std::string::npos) << index;
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string log = (dir / "check.log").string();
    const int rc = std::system((python + " '" SOURCE_DIR "/tests/web/check_index.py' '" +
                                (dir / "web" / "index.html").string() + "' >'" + log + "' 2>&1")
                                   .c_str());
    const std::string out = read_text(log);
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("index.html: 3 previews, 4 pages"), std::string::npos) << out;
}

// Without -o the outputs go beside each input; without -r the sub-folders
// are passed over; the files are taken by their content, in name order.
TEST(Shelves, BesideTheInputsByContentInNameOrder) {
    TempDir dir;
    fs::create_directories(dir / "shelf" / "sub");
    write_file(dir / "shelf" / "b.dat", picwriter::small_container(2));
    write_file(dir / "shelf" / "a", picwriter::small_container(1));  // no extension: no ".mrb" added
    write_file(dir / "shelf" / "c.mrb", picwriter::bytes("no container"));
    write_file(dir / "shelf" / "sub" / "d.shg", picwriter::small_container(3));
    if (!e2e::through_runner()) {
        ASSERT_EQ(::mkfifo((dir / "shelf" / "pipe.shg").c_str(), 0600), 0);  // never opened: it would hold the run up
    }
    const e2e::Result flat = run("picslice", {"shelf/"}, dir.path());
    EXPECT_EQ(flat.err,
              "Extracting 8 x 1 x 1 Bitmap 'shelf/a.vga' (96x96 dpi)...\n"
              "Extracting 8 x 1 x 1 Bitmap 'shelf/b.vga' (96x96 dpi)...\n"
              "picslice: 2 files, 2 pictures written, 0 skipped\n");
    EXPECT_EQ(flat.status, 0);
    const e2e::Result deep = run("picslice", {"-r", "-q", "shelf"}, dir.path());
    EXPECT_EQ(deep.err, "");
    EXPECT_TRUE(fs::exists(dir / "shelf" / "sub" / "d.vga"));
    // Run again: the outputs of the first run are .vga files, bitmaps, no containers.
    EXPECT_EQ(run("picslice", {"-r", "shelf"}, dir.path()).err.find("is no MRB"), std::string::npos);

    // Beside the sample, its one-picture SHG: a second run does not split
    // it again over the sample's own outputs.
    fs::copy_file(fs::path(SOURCE_DIR) / "examples" / "sample.mrb", dir / "shelf" / "sample.mrb");
    EXPECT_EQ(run("picslice", {"-q", "shelf"}, dir.path()).status, 0);
    const Bytes vga = read_file(dir / "shelf" / "sample.vga");
    ASSERT_TRUE(fs::exists(dir / "shelf" / "sample.S04"));
    const e2e::Result again = run("picslice", {"-q", "shelf"}, dir.path());
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_file(dir / "shelf" / "sample.vga"), vga);
    // Named on the command line, it is split.
    EXPECT_NE(run("picslice", {"-o", "one", "shelf/sample.S04"}, dir.path()).err.find("Bitmap 'one/sample.vga'"),
              std::string::npos);
}

// A pipe named where a file to read is expected gets one line, at once: it
// is opened without waiting for a writer, in each program and each way in.
TEST(Shelves, APipeNamedIsNoFileAndHoldsNothingUp) {
    if (e2e::through_runner()) GTEST_SKIP() << "named pipes are POSIX's";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.mrb").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"picslice", {"pipe"}},
        {"picslice", {"--containers", "pipe.mrb"}},
        {"dpiclear", {"pipe.bmp"}},
        {"dpiclear", {"-b", "pipe.mrb"}},
        {"picjoin", {"x.shg", "pipe.bmp"}},
    };
    for (const auto& r : runs) {
        const e2e::Result got = run(r.first, r.second, dir.path(), "timeout 20");
        EXPECT_EQ(got.status, 1) << r.first << " " << r.second.back() << ": " << got.err;
        const std::string quoted = r.first == "dpiclear" ? r.second.back() : "'" + r.second.back() + "'";
        const std::string line = "Can not open " + (r.second.back() == "pipe" ? std::string("'pipe.mrb'") : quoted) +
                                 ": it is no regular file (a pipe, a socket or a device)\n";
        EXPECT_EQ(got.err.substr(0, line.size()), line) << r.first;
        EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << r.first << ": " << got.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.shg"));
}

// The shell text that runs a program as a user whom permissions bind: as
// it is for such a user, through setpriv as nobody for root (which no
// permission stops); empty when there is no way, with why in reason.
std::string unprivileged(std::string& reason) {
    if (::geteuid() != 0) return " ";
    if (!e2e::have_program("setpriv")) {
        reason = "running as root, whom permissions do not stop, without setpriv to run as another user";
        return "";
    }
    return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

// What the walk cannot read gets one line each, and the run status 1: a
// folder without search permission, and a file its user may not read.
TEST(Shelves, WhatTheWalkCannotReadIsSaid) {
    if (e2e::through_runner()) GTEST_SKIP() << "POSIX permission bits";
    std::string reason;
    const std::string as_user = unprivileged(reason);
    if (as_user.empty()) GTEST_SKIP() << reason;
    TempDir dir;
    fs::create_directories(dir / "shelf" / "locked");
    write_file(dir / "shelf" / "good.shg", picwriter::small_container());
    write_file(dir / "shelf" / "secret.shg", picwriter::small_container());
    write_file(dir / "shelf" / "locked" / "x.shg", picwriter::small_container());
    write_file(dir / "shelf" / "notes.bak", picwriter::bytes("a backup"));
    const auto all = fs::perms::all;
    fs::permissions(dir.path(), all);
    fs::permissions(dir / "shelf", all);
    fs::permissions(dir / "shelf" / "good.shg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                    fs::perms::group_write | fs::perms::others_read |
                                                    fs::perms::others_write);
    fs::permissions(dir / "shelf" / "secret.shg", fs::perms::none);
    fs::permissions(dir / "shelf" / "notes.bak", fs::perms::none);  // dpiclear passes it over by its name
    fs::permissions(dir / "shelf" / "locked", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const e2e::Result split = run("picslice", {"-r", "-q", "-o", "out", "shelf"}, dir.path(), as_user);
    EXPECT_EQ(split.err,
              "Can not open the folder 'shelf/locked': Permission denied\n"
              "Can not open 'shelf/notes.bak': Permission denied\n"
              "Can not open 'shelf/secret.shg': Permission denied\n");
    EXPECT_EQ(split.status, 1);
    EXPECT_TRUE(fs::exists(dir / "out" / "shelf" / "good.vga"));
    const e2e::Result cleared = run("dpiclear", {"-r", "-q", "-b", "shelf"}, dir.path(), as_user);
    EXPECT_EQ(cleared.err,
              "Can not open the folder 'shelf/locked': Permission denied\n"
              "Can not open shelf/secret.shg: Permission denied\n");
    EXPECT_EQ(cleared.status, 1);
    fs::permissions(dir / "shelf" / "locked", all);
}

// The containers --containers writes beside a help file are picslice's
// own outputs, which a later walk passes over as it does .Snn files; a
// file found in a folder that an output would replace is called so.
TEST(Shelves, TheWalkPassesOverItsOwnContainers) {
    TempDir dir;
    fs::create_directories(dir / "shelf");
    fs::copy_file(fs::path(SOURCE_DIR) / "examples" / "manual.hlp", dir / "shelf" / "manual.hlp");
    const e2e::Result containers = run("picslice", {"--containers", "-q", "-r", "shelf"}, dir.path());
    EXPECT_EQ(containers.status, 0) << containers.err;
    EXPECT_EQ(tree(dir / "shelf"),
              (std::vector<std::string>{"manual-bm0.mrb", "manual-bm1.shg", "manual-bm2.mrb", "manual.hlp"}));
    write_file(dir / "shelf" / "big.S100", picwriter::small_container(3));  // picture 100's one-picture SHG
    const e2e::Result again = run("picslice", {"-r", "shelf/"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("manual-bm0.mrb"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("big"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("Extracting 32 x 32 x 4 Bitmap 'shelf/manual-bm0.vga'"), std::string::npos) << again.err;
    // Named on the command line, such a container is split.
    EXPECT_NE(run("picslice", {"-o", "one", "shelf/manual-bm0.mrb"}, dir.path()).err.find("'one/manual-bm0.vga'"),
              std::string::npos);
    // Without its help file beside it, a name of that form is a container
    // like any other (pictures taken out of help files are often named so).
    fs::create_directories(dir / "loose");
    fs::copy_file(dir / "shelf" / "manual-bm0.mrb", dir / "loose" / "winfile-bm3.shg");
    EXPECT_NE(run("picslice", {"-r", "loose/"}, dir.path()).err.find("Bitmap 'loose/winfile-bm3.vga'"), std::string::npos);

    write_file(dir / "shelf" / "x.shg", picwriter::small_container(1));
    write_file(dir / "shelf" / "x.vga", picwriter::small_container(2));  // a container, whatever its name
    const e2e::Result found = run("picslice", {"-q", "shelf/"}, dir.path());
    EXPECT_NE(found.err.find("Can not create 'shelf/x.vga': it is 'shelf/x.vga', an input of this run found in a "
                             "folder\n"),
              std::string::npos)
        << found.err;
    EXPECT_EQ(found.err.find("named on the command line"), std::string::npos) << found.err;
    EXPECT_EQ(read_file(dir / "shelf" / "x.vga"), picwriter::small_container(2));
}

// A folder named on the command line is mirrored below -o by its last part,
// as cp -r copies it, never by the path it was typed with; "." and ".."
// put their files right into -o. The catalogue names the outputs relative
// to -o.
TEST(Shelves, AFolderGoesBelowTheOutputFolderByItsLastPart) {
    TempDir dir;
    fs::create_directories(dir / "home" / "me" / "shelf" / "sub");
    write_file(dir / "home" / "me" / "shelf" / "sub" / "x.shg", picwriter::small_container());
    const std::string absolute = (dir / "home" / "me" / "shelf").string();
    const struct {
        std::string folder, in, expected;
    } cases[] = {
        {absolute, ".", "shelf/sub/x.vga"},
        {absolute + "/", ".", "shelf/sub/x.vga"},
        {"../me/shelf", "home/me", "shelf/sub/x.vga"},
        {".", "home/me/shelf", "sub/x.vga"},
        {"..", "home/me/shelf/sub", "sub/x.vga"},
        {"shelf/.", "home/me", "sub/x.vga"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "site";
        const e2e::Result r = run("picslice", {"-r", "-q", "--json", "-o", out.string(), c.folder}, dir / c.in);
        EXPECT_EQ(r.status, 0) << c.folder << ": " << r.err;
        EXPECT_EQ(tree(out), std::vector<std::string>{c.expected}) << c.folder;
        EXPECT_NE(r.out.find("\"path\":\"" + c.expected + "\""), std::string::npos) << c.folder << ": " << r.out;
        fs::remove_all(out);
    }
}

// -o DIR is made with its parents; a name that is no folder keeps its
// reason; a shelf file whose folder cannot be made is skipped with a line.
TEST(Shelves, TheOutputFolder) {
    TempDir dir;
    write_file(dir / "good.shg", picwriter::small_container());
    const e2e::Result made = run("picslice", {"-o", "new/deeper/still", "good.shg"}, dir.path());
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir / "new" / "deeper" / "still" / "good.vga"));
    const e2e::Result file = run("picslice", {"-o", "good.shg/x", "good.shg"}, dir.path());
    EXPECT_EQ(file.err, "picslice: can not use 'good.shg/x' as the output folder: Not a directory\n");
    EXPECT_EQ(file.status, 2);
    if (e2e::through_runner() || ::geteuid() == 0) return;  // permissions are POSIX's, and no bar to root
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const e2e::Result locked = run("picslice", {"-o", "locked/out", "good.shg"}, dir.path());
    EXPECT_EQ(locked.err, "picslice: can not use 'locked/out' as the output folder: Permission denied\n");
    fs::create_directories(dir / "shelf" / "in");
    write_file(dir / "shelf" / "in" / "x.shg", picwriter::small_container());
    write_file(dir / "shelf" / "y.shg", picwriter::small_container());
    fs::permissions(dir / "locked", fs::perms::owner_all);
    fs::create_directories(dir / "locked" / "shelf");
    fs::permissions(dir / "locked" / "shelf", fs::perms::owner_read | fs::perms::owner_exec);
    const e2e::Result sub = run("picslice", {"-r", "-o", "locked", "shelf"}, dir.path());
    EXPECT_EQ(sub.err,
              "Can not create the folder 'locked/shelf/in/': Permission denied; 'shelf/in/x.shg' is skipped.\n"
              "Can not create 'locked/shelf/y.vga': Permission denied\n"
              "picslice: 2 files, 0 pictures written, 2 skipped\n");
    EXPECT_EQ(sub.status, 1);
    fs::permissions(dir / "locked" / "shelf", fs::perms::owner_all);
}

// On Windows, output names join with the separator the user typed, else
// the system's: never 'out/x.vga' beside 'data\x.shg'.
TEST(Shelves, WindowsSeparatorsAsTyped) {
    const char* windows = std::getenv("PICSLICE_WINDOWS");
    if (!windows || std::string(windows) != "1") GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    fs::create_directories(dir / "data" / "sub");
    write_file(dir / "data" / "x.shg", picwriter::small_container());
    write_file(dir / "data" / "sub" / "y.shg", picwriter::small_container());
    EXPECT_EQ(run("picslice", {"-o", "out", "data\\x.shg"}, dir.path()).err,
              "Extracting 8 x 1 x 1 Bitmap 'out\\x.vga' (96x96 dpi)...\n");
    EXPECT_EQ(run("picslice", {"-o", "out", "data/x.shg"}, dir.path()).err,
              "Extracting 8 x 1 x 1 Bitmap 'out/x.vga' (96x96 dpi)...\n");
    EXPECT_EQ(run("picslice", {"-r", "-q", "-o", "out", "data"}, dir.path()).status, 0);
    EXPECT_TRUE(fs::exists(dir / "out" / "data" / "sub" / "y.vga"));
    const e2e::Result walked = run("picslice", {"-r", "data"}, dir.path());
    EXPECT_NE(walked.err.find("Bitmap 'data\\sub\\y.vga'"), std::string::npos) << walked.err;
}

// A picture written only as a PNG or an SVG is written all the same.
TEST(Shelves, TheSummaryCountsPicturesWrittenInAnyForm) {
    TempDir dir;
    for (const char* sample : {"sample.mrb", "hotspots.shg"})
        fs::copy_file(fs::path(SOURCE_DIR) / "examples" / sample, dir / sample);
    for (const std::vector<std::string>& forms :
         {std::vector<std::string>{"--png", "--svg"}, {"--png", "--bmp", "--svg", "--wmf"}, {}}) {
        std::vector<std::string> args = forms;
        for (const char* a : {"-o", "out", "sample.mrb", "hotspots.shg"}) args.push_back(a);
        const e2e::Result r = run("picslice", args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
                  "picslice: 2 files, 6 pictures written, 0 skipped\n");
        fs::remove_all(dir / "out");
    }
}

// Quiet: only the lines that say something was not done.
TEST(Shelves, QuietRunsSayOnlyWhatWasNotDone) {
    TempDir dir;
    write_file(dir / "a.shg", picwriter::small_container());
    write_file(dir / "p.bmp", picwriter::bmp_file(3792, 3792));
    const e2e::Result split = run("picslice", {"-q", "a.shg", "missing.shg"}, dir.path());
    EXPECT_EQ(split.err, "Can not open 'missing.shg': No such file or directory\n");
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(run("dpiclear", {"--quiet", "p", "q"}, dir.path()).err, "Can not open q.bmp: No such file or directory\n");
    EXPECT_TRUE(fs::exists(dir / "p.bak"));
}

// The progress line: on a terminal only, once the run has taken a second,
// rewriting itself; cleared before the summary. A named pipe holds the run
// up until the test writes to it.
TEST(Shelves, ProgressOnATerminalOnly) {
    if (e2e::through_runner()) GTEST_SKIP() << "uses a POSIX terminal";
    if (!e2e::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(100 + i) + ".shg";
        write_file(dir / name, picwriter::small_container());
        names.push_back(name);
    }
    // f101.shg: 400 pictures of no known type, a line each, more than
    // standard error's buffer holds: their write waits while the terminal's
    // output is stopped, and the run takes that long.
    Bytes unknown = {0x6C, 0x70, 0x90, 0x01};
    for (int i = 0; i < 400; ++i) unknown = unknown + Bytes{0x44, 0x06, 0, 0};
    write_file(dir / "f101.shg", unknown + Bytes{0x07, 0x00});
    write_file(dir / "f139.shg", picwriter::bytes("junk"));
    std::string list;
    for (const std::string& n : names) list += "'" + n + "',";
    const std::string script =
        "import os, pty, subprocess, sys, termios, time\n"
        "master, slave = pty.openpty()\n"
        "termios.tcflow(slave, termios.TCOOFF)\n"
        "p = subprocess.Popen(['" + e2e::tool_path("picslice") + "', '-q', " + list + "], cwd='" + dir.path().string() +
        "', stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)\n"
        "time.sleep(1.3)\n"
        "termios.tcflow(slave, termios.TCOON)\n"
        "os.close(slave)\n"
        "out = b''\n"
        "while True:\n"
        "    try: chunk = os.read(master, 65536)\n"
        "    except OSError: break\n"
        "    if not chunk: break\n"
        "    out += chunk\n"
        "p.wait()\n"
        "open('" + (dir / "terminal").string() + "', 'wb').write(out)\n";
    write_file(dir / "on_a_terminal.py", picwriter::bytes(script));
    ASSERT_EQ(std::system(("python3 '" + (dir / "on_a_terminal.py").string() + "'").c_str()), 0);
    const std::string seen = read_text(dir / "terminal");
    // The line comes once the run has taken a second, and goes before the next message.
    EXPECT_EQ(seen.find("Picture 0 of 'f101.shg' unknown type 07 pack=00 skipped."), 0u) << seen;
    EXPECT_NE(seen.find("\rpicslice: 2 of 40 files\033[K"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r\033[K'f139.shg' is no MRB/SHG bitmap"), std::string::npos) << seen;

    // In a file: the lines alone.
    fs::remove(dir / "f101.shg");
    write_file(dir / "f101.shg", picwriter::small_container());
    const e2e::Result file = run("picslice", names, dir.path());
    EXPECT_EQ(file.err.find('\r'), std::string::npos);
    EXPECT_NE(file.err.find("picslice: 40 files, 39 pictures written, 1 skipped\n"), std::string::npos) << file.err;
}

// ---------------------------------------------------------------- dpiclear

// A help file: the bitmaps of its containers cleared in place, in their
// stored widths; the compilers' packed pictures and those with XDpi 0 left.
TEST(DpiclearHelpFiles, ClearsInPlaceWhatHoldsAResolution) {
    TempDir dir;
    picwriter::BitmapPicture wide = picwriter::small_bitmap(1);
    wide.dpi_form = picwriter::Form::wide;
    picwriter::BitmapPicture packed = picwriter::small_bitmap(2);
    packed.packing = 3;
    packed.packed = picwriter::pack(3, {2, 0, 0, 0});
    picwriter::BitmapPicture other = picwriter::small_bitmap(3);
    other.xdpi = 0;
    other.ydpi = 0x42836;
    const Bytes bm0 = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap(0)),
                                            picwriter::metafile_record(picwriter::MetafilePicture{}),
                                            picwriter::bitmap_record(wide)});
    const Bytes bm1 = picwriter::container({picwriter::bitmap_record(packed), picwriter::bitmap_record(other)});
    const picwriter::HelpFile help = picwriter::help_file({{"|bm0", bm0}, {"|SYSTEM", Bytes(8, 0)}, {"|bm1", bm1}});
    write_file(dir / "help.hlp", help.bytes);
    const e2e::Result r = run("dpiclear", {"help.hlp"}, dir.path());
    EXPECT_EQ(r.err,
              "Resolution 96x96 removed from bitmap 0 of help.hlp[|bm0]\n"
              "Resolution 96x96 removed from bitmap 2 of help.hlp[|bm0]\n"
              "Bitmap 0 of help.hlp[|bm1] holds no resolution (packed LZ77 over run-length), left unchanged\n"
              "Bitmap 1 of help.hlp[|bm1] holds no resolution (XDpi 0), left unchanged\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "help.bak"), help.bytes);
    const Bytes after = read_file(dir / "help.hlp");
    ASSERT_EQ(after.size(), help.bytes.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != help.bytes[i]) changed.push_back(i);
    // 96 is C0 00 in two bytes, C1 00 00 00 in four: only the first byte of each field changes.
    ASSERT_EQ(changed.size(), 4u);
    const std::size_t at = std::size_t(std::search(help.bytes.begin(), help.bytes.end(), bm0.begin(), bm0.end()) -
                                       help.bytes.begin());
    const std::size_t first = at + le32(bm0, 4) + 2, third = at + le32(bm0, 12) + 2;
    EXPECT_EQ(changed, (std::vector<std::size_t>{first, first + 2, third, third + 4}));
    EXPECT_EQ(after[third], 1);
    EXPECT_EQ(after[third + 4], 1);
    // Again: nothing left to do, the backup of the first run stays.
    const e2e::Result again = run("dpiclear", {"help.hlp"}, dir.path());
    EXPECT_EQ(again.err.find("Resolution 96x96"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(dir / "help.bak"), help.bytes);
}

// The summary of a run: a bitmap already without a resolution, or holding
// none, is no failure; a container that is none is one.
TEST(DpiclearHelpFiles, TheSummaryCountsOnlyFailuresAsSkipped) {
    TempDir dir;
    picwriter::BitmapPicture cleared = picwriter::small_bitmap(1);
    cleared.xdpi = cleared.ydpi = 0;
    picwriter::BitmapPicture other = picwriter::small_bitmap(2);
    other.xdpi = 0;
    other.ydpi = 0x42836;
    const Bytes bm0 = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap(0)),
                                            picwriter::bitmap_record(cleared), picwriter::bitmap_record(other)});
    write_file(dir / "a.hlp", picwriter::help_file({{"|bm0", bm0}}).bytes);
    write_file(dir / "b.hlp", picwriter::help_file({{"|bm0", picwriter::bytes("no container")}}).bytes);
    const e2e::Result r = run("dpiclear", {"a.hlp", "b.hlp"}, dir.path());
    EXPECT_EQ(r.err,
              "Resolution 96x96 removed from bitmap 0 of a.hlp[|bm0]\n"
              "Resolution was already removed from bitmap 1 of a.hlp[|bm0]\n"
              "Bitmap 2 of a.hlp[|bm0] holds no resolution (XDpi 0), left unchanged\n"
              "b.hlp[|bm0] is no valid .MRB or .SHG file, left unchanged\n"
              "dpiclear: 2 files, 1 bitmap cleared, 1 skipped\n");
    EXPECT_EQ(r.status, 1);
}

// The real help file: cleared, its pictures split come out without
// resolutions and with the same pixels.
TEST(DpiclearHelpFiles, TheRealHelpFileSplitsWithTheSamePixels) {
    if (!fs::exists(e2e::realworld_dir() / "winfile.hlp"))
        GTEST_SKIP() << "no winfile.hlp in " << e2e::realworld_dir() << " (PICSLICE_REALWORLD names their folder)";
    TempDir dir;
    fs::create_directories(dir / "before");
    fs::create_directories(dir / "after");
    fs::copy_file(e2e::realworld_dir() / "winfile.hlp", dir / "winfile.hlp");
    run("picslice", {"../winfile.hlp"}, dir / "before");
    const e2e::Result clear = run("dpiclear", {"winfile.hlp"}, dir.path());
    EXPECT_EQ(clear.status, 0) << clear.err;
    EXPECT_NE(clear.err.find("Resolution 96x96 removed from bitmap 0 of winfile.hlp[|bm10]\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "winfile.bak"), read_file(e2e::realworld_dir() / "winfile.hlp"));
    EXPECT_EQ(read_file(dir / "winfile.hlp").size(), read_file(dir / "winfile.bak").size());
    const e2e::Result split = run("picslice", {"../winfile.hlp"}, dir / "after");
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_NE(split.err.find("Extracting 16 x 12 x 4 Bitmap 'winfile-bm7.bmp' (0x0 dpi)...\n"), std::string::npos);
    const std::vector<std::string> names = e2e::list_dir(dir / "before");
    ASSERT_EQ(names.size(), 11u);
    for (const std::string& name : names) {
        const std::string stem = name.substr(0, name.find('.'));
        const Bytes a = read_file(dir / "before" / name), b = read_file(dir / "after" / (stem + ".bmp"));
        ASSERT_EQ(a.size(), b.size()) << name;
        EXPECT_EQ(le32(b, 38), 0u) << name;
        EXPECT_EQ(le32(b, 42), 0u) << name;
        EXPECT_EQ(Bytes(a.begin() + 46, a.end()), Bytes(b.begin() + 46, b.end())) << name;
    }
}

// dpiclear -r DIR: every bitmap, container and help file below it.
TEST(DpiclearHelpFiles, AShelf) {
    TempDir dir;
    fs::create_directories(dir / "shelf" / "sub");
    write_file(dir / "shelf" / "p.bmp", picwriter::bmp_file(3792, 3792));
    write_file(dir / "shelf" / "sub" / "c.shg", picwriter::small_container());
    write_file(dir / "shelf" / "notes.txt", picwriter::bytes("no picture"));
    write_file(dir / "shelf" / "sub" / "h.hlp",
               picwriter::help_file({{"|bm0", picwriter::small_container()}}).bytes);
    const e2e::Result r = run("dpiclear", {"-r", "./shelf"}, dir.path());
    EXPECT_EQ(r.err,
              "Resolution 3792x3792 (96x96 dpi) removed from ./shelf/p.bmp\n"
              "Resolution 96x96 removed from bitmap 0 of ./shelf/sub/c.shg\n"
              "Resolution 96x96 removed from bitmap 0 of ./shelf/sub/h.hlp[|bm0]\n"
              "dpiclear: 3 files, 3 bitmaps cleared, 0 skipped\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(dir / "shelf"), (std::vector<std::string>{"notes.txt", "p.bak", "p.bmp", "sub/c.bak", "sub/c.shg",
                                                              "sub/h.bak", "sub/h.hlp"}));
    // Again: the backups are no inputs; nothing is left to clear.
    const Bytes backup = read_file(dir / "shelf" / "p.bak");
    const e2e::Result again = run("dpiclear", {"-r", "-q", "./shelf"}, dir.path());
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_file(dir / "shelf" / "p.bak"), backup);
}

// ---------------------------------------------------------------- picjoin

// --depth auto: the fewest bits that hold the colours; keep: the input's.
TEST(PicjoinDepth, TheFewestBitsThatHoldTheColours) {
    TempDir dir;
    auto pixel = [](unsigned c) { return Bytes{std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)}; };
    const unsigned red = 0xFF0000, white = 0xFFFFFF, grey = 0x808080;
    // 4 x 3 of 24 bits, three colours; 4 x 2, two colours; 300 colours.
    const Bytes three = pixel(red) + pixel(white) + pixel(grey) + pixel(red) + pixel(white) + pixel(white) +
                        pixel(white) + pixel(white) + pixel(grey) + pixel(red) + pixel(grey) + pixel(grey);
    write_file(dir / "three.bmp", bmp(24, 4, 3, {}, three));
    const Bytes two = pixel(0) + pixel(white) + pixel(white) + pixel(0) + pixel(white) + pixel(white) + pixel(0) +
                      pixel(0);
    write_file(dir / "two.bmp", bmp(24, 4, 2, {}, two));
    Bytes many;
    for (unsigned i = 0; i < 300; ++i) many = many + pixel(i);
    write_file(dir / "many.bmp", bmp(24, 300, 1, {}, many));
    // 8 bits that index a table of 16 colours.
    Bytes table16, rows8;
    for (unsigned i = 0; i < 16; ++i) table16 = table16 + Bytes{std::uint8_t(i * 16), 0, std::uint8_t(255 - i), 0};
    for (unsigned i = 0; i < 16; ++i) rows8.push_back(std::uint8_t(15 - i));
    write_file(dir / "eight.bmp", bmp(8, 16, 1, table16, rows8, 16));

    const struct {
        const char* name;
        unsigned bits;
    } cases[] = {{"three", 4}, {"two", 1}, {"many", 24}, {"eight", 4}};
    for (const auto& c : cases) {
        TempDir out;
        const std::string input = (dir / (std::string(c.name) + ".bmp")).string();
        ASSERT_EQ(run("picjoin", {"x.shg", input}, out.path()).status, 0) << c.name;
        run("picslice", {"x.shg"}, out.path());
        const Bytes split = read_file(out / "x.vga");
        ASSERT_GT(split.size(), 54u) << c.name;
        EXPECT_EQ(split[28], c.bits) << c.name;
        EXPECT_EQ(colours_of(split), colours_of(read_file(input))) << c.name;
        ASSERT_EQ(run("picjoin", {"--depth", "keep", "y.shg", input}, out.path()).status, 0);
        run("picslice", {"y.shg"}, out.path());
        EXPECT_EQ(read_file(out / "y.vga")[28], read_file(input)[28]) << c.name;
    }
    // Ascending colours: red, white, grey as 1, 2, 0 of the table.
    TempDir out;
    run("picjoin", {"x.shg", (dir / "three.bmp").string()}, out.path());
    run("picslice", {"x.shg"}, out.path());
    const Bytes split = read_file(out / "x.vga");
    EXPECT_EQ(Bytes(split.begin() + 54, split.begin() + 54 + 12),
              (Bytes{0x80, 0x80, 0x80, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(Bytes(split.begin() + 54 + 12, split.end()), (Bytes{0x12, 0x01, 0, 0, 0x22, 0x22, 0, 0, 0x01, 0x00, 0, 0}));
}

// The refusals say how to make a file picjoin takes; the hotspot list's
// failures name it as the hotspot list.
TEST(PicjoinDepth, RefusalsShowTheWayIn) {
    TempDir dir;
    write_file(dir / "p.gif", picwriter::bytes("GIF89a...."));
    write_file(dir / "p.bmp", bmp(1, 8, 2, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0x0F, 0, 0, 0, 0xF0, 0, 0, 0}));
    write_file(dir / "d32.bmp", bmp(32, 1, 1, {}, {1, 2, 3, 4}));
    EXPECT_EQ(run("picjoin", {"x.shg", "p.gif"}, dir.path()).err,
              "'p.gif' is no Windows bitmap, PNG, placeable metafile or picture container; ImageMagick makes a PNG "
              "of it: convert in.gif out.png\n");
    EXPECT_EQ(run("picjoin", {"x.shg", "d32.bmp"}, dir.path()).err,
              "'d32.bmp' has 32 bits per pixel; picjoin takes 1, 4, 8 or 24; ImageMagick makes one: "
              "convert in.bmp -compress none BMP3:out.bmp\n");
    const e2e::Result missing = run("picjoin", {"x.shg", "--hotspots", "nothere.txt", "p.bmp"}, dir.path());
    EXPECT_EQ(missing.err, "Can not open the hotspot list 'nothere.txt': No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir / "x.shg"));
    // No resolution where a field holds none.
    EXPECT_EQ(run("picjoin", {"x.shg", "--dpi", "0", "p.bmp"}, dir.path()).err.substr(0, 52),
              "Adding 8 x 2 x 1 Bitmap 'p.bmp' (no resolution), sto");
}

}  // namespace
