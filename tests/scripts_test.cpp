// Both programs as scripts use them: exit statuses, options, closed and
// failing standard streams, and files named on the command line that no
// output or backup may replace.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::operator+;

// Runs a bash script in dir, with the tools' paths in $PICSLICE and
// $DPICLEAR; returns its exit status.
int shell(const e2e::fs::path& dir, const std::string& script) {
    // The script starts with a cd, so the tests' commands can name files relative to dir, and any
    // file the shell makes by redirection lands there too.
    write_file(dir / "script.sh", picwriter::bytes("cd '" + dir.string() + "'\nPICSLICE='" + e2e::tool_path("picslice") +
                                                   "'\nDPICLEAR='" + e2e::tool_path("dpiclear") + "'\n" + script));
    const int rc = std::system(("bash '" + (dir / "script.sh").string() + "'").c_str());
    // Removed before returning, so that a test that lists the folder finds only what the programs
    // and its own commands left.
    e2e::fs::remove(dir / "script.sh");
    // std::system returns a wait status, not the exit status: a script that ends with exit 2 gives
    // 2 here, and one that a signal ended gives -1, which no expected status equals.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// One row of the table: a command line and how it must end. The arguments are passed as a list,
// without the tool's name.
struct Line {
    const char* tool;
    std::vector<std::string> args;
    int status;
    const char* out_start;  // what standard output starts with
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line. It
// makes a failing row show its command line instead of the bytes of the struct.
void PrintTo(const Line& l, std::ostream* os) {
    *os << l.tool;
    for (const std::string& a : l.args) *os << " " << a;
}

class CommandLines : public testing::TestWithParam<Line> {};
// Each row gets a new folder with the same files, so no row sees the outputs, backups or cleared
// fields of another, and the rows can run in any order or alone.
TEST_P(CommandLines, EndWithTheirStatus) {
    TempDir dir;
    write_file(dir / "good.shg", picwriter::small_container());
    write_file(dir / "pic.bmp", picwriter::bmp_file(3792, 3792));
    // For the row that passes -b after --: dpiclear is given the name without its extension, as
    // with pic, and must find this file.
    write_file(dir / "-b.bmp", picwriter::bmp_file(3792, 3792));
    write_file(dir / "junk.shg", picwriter::bytes("junk"));
    e2e::fs::create_directory(dir / "out");
    const Line& l = GetParam();
    const e2e::Result r = run(l.tool, l.args, dir.path());
    EXPECT_EQ(r.status, l.status) << r.err;
    // Only the start is compared, so an empty out_start accepts any output, and the usage text can
    // change after its first words.
    EXPECT_EQ(r.out.compare(0, std::string(l.out_start).size(), l.out_start), 0) << r.out;
}

// Status 0 is success, 1 means that a file could not be handled, and 2 that the command line
// itself was wrong, such as an unknown option, an -o without its folder or a file given as the
// folder. After -- the word --help is a file name, and as no such file exists the row expects 1.
// The rows are named by position from line0, so a row put in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLines,
    testing::Values(
        Line{"picslice", {}, 0, ""},
        Line{"picslice", {"good.shg"}, 0, ""},
        Line{"picslice", {"good.shg", "missing.shg"}, 1, ""},
        Line{"picslice", {"junk.shg", "good.shg"}, 1, ""},
        Line{"picslice", {"--help"}, 0, "PICSLICE - splits"},
        Line{"picslice", {"-h"}, 0, "PICSLICE - splits"},
        Line{"picslice", {"/?"}, 0, "PICSLICE - splits"},
        Line{"picslice", {"--version"}, 0, "picslice 1.5 (picslice " PICSLICE_VERSION ")\n"},
        Line{"picslice", {"--frobnicate", "good.shg"}, 2, ""},
        Line{"picslice", {"good.shg", "-o"}, 2, ""},
        Line{"picslice", {"-o", "nowhere", "good.shg"}, 0, ""},
        Line{"picslice", {"-o", "good.shg", "good.shg"}, 2, ""},
        Line{"picslice", {"-o", "out", "good.shg"}, 0, ""},
        Line{"picslice", {"--output-dir=out", "good.shg"}, 0, ""},
        Line{"picslice", {"--", "--help"}, 1, ""},
        Line{"dpiclear", {}, 0, "DPICLEAR - removes"},
        Line{"dpiclear", {"/b"}, 0, "DPICLEAR - removes"},
        Line{"dpiclear", {"--help"}, 0, "DPICLEAR - removes"},
        Line{"dpiclear", {"/?"}, 0, "DPICLEAR - removes"},
        Line{"dpiclear", {"--version"}, 0, "dpiclear 1.1 (picslice " PICSLICE_VERSION ")\n"},
        Line{"dpiclear", {"pic"}, 0, ""},
        Line{"dpiclear", {"--no-backup", "pic"}, 0, ""},
        Line{"dpiclear", {"pic", "missing"}, 1, ""},
        Line{"dpiclear", {"junk.shg"}, 1, ""},
        Line{"dpiclear", {"--nobackup", "pic"}, 2, ""},
        Line{"dpiclear", {"/b", "--", "-b"}, 0, ""}),
    [](const auto& info) { return "line" + std::to_string(info.index); });

// The options change what they say: -o puts the outputs in the folder, --
// makes -b a file name, --no-backup takes no backup.
TEST(Options, DoWhatTheySay) {
    TempDir dir;
    write_file(dir / "good.shg", picwriter::small_container());
    e2e::fs::create_directory(dir / "out");
    // The output names with the separator typed, or the system's.
    const std::string separator = e2e::through_runner() ? "\\" : "/";
    const e2e::Result split = run("picslice", {"-o", "out", "good.shg"}, dir.path());
    EXPECT_EQ(split.err, "Extracting 8 x 1 x 1 Bitmap 'out" + separator + "good.vga' (96x96 dpi)...\n");
    // The whole listing is compared, so a second file in the folder would fail as well.
    EXPECT_EQ(e2e::list_dir(dir / "out"), std::vector<std::string>{"good.vga"});
    const e2e::Result typed = run("picslice", {"-o", "./out", "good.shg"}, dir.path());
    EXPECT_EQ(typed.err, "Extracting 8 x 1 x 1 Bitmap './out/good.vga' (96x96 dpi)...\n");
    // An existing file can not serve as the folder: the run stops with this one message and
    // good.shg is not split.
    const e2e::Result bad = run("picslice", {"-o", "good.shg", "good.shg"}, dir.path());
    EXPECT_EQ(bad.err, "picslice: can not use 'good.shg' as the output folder: Not a directory\n");
    const e2e::Result unknown = run("picslice", {"--frobnicate"}, dir.path());
    EXPECT_EQ(unknown.err,
              "picslice: unknown option '--frobnicate' (a file name that starts with '-' goes after '--'); "
              "see 'picslice --help'\n");

    // A .BMP file gives its resolution in pixels per metre: 3792 * 0.0254 is 96.3, which the
    // messages show as 96 dpi.
    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    write_file(dir / "-b.bmp", bmp);
    write_file(dir / "p.bmp", bmp);
    const e2e::Result clear = run("dpiclear", {"--", "-b"}, dir.path());
    EXPECT_EQ(clear.err, "Resolution 3792x3792 (96x96 dpi) removed from -b.bmp\n");
    EXPECT_EQ(read_file(dir / "-b.bak"), bmp);
    run("dpiclear", {"--no-backup", "p"}, dir.path());
    EXPECT_FALSE(e2e::fs::exists(dir / "p.bak"));
    // Without this, a run that did nothing at all would pass too, since it would also leave no
    // p.bak.
    EXPECT_NE(read_file(dir / "p.bmp"), bmp);
}

// Standard streams closed at the start: nothing lands in the files that the
// programs open, and the run is not a failure.
TEST(StandardStreams, ClosedAtTheStart) {
    if (e2e::through_runner()) GTEST_SKIP() << "closes the descriptors of a POSIX shell";
    TempDir dir;
    const Bytes shg = picwriter::small_container();
    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    write_file(dir / "a.shg", shg);
    // The expected file in full: 14 and 40 bytes of headers and 8 of colour table put the pixels
    // at 62, and one row of 8 one-bit pixels, padded to 4 bytes, ends the file at 66.
    const Bytes vga = picwriter::bmp_headers({66, 62, 8, 1, 1, 1, 4, 3792, 3792, 0, 0}) + Bytes(8, 0) + Bytes{1, 0, 0, 0};
    // All three streams closed, then one at a time. POSIX gives a newly opened file the lowest
    // free descriptor, so with 2 closed a picture could be opened as descriptor 2 and receive the
    // messages meant for standard error.
    for (const char* closing : {"<&- >&- 2>&-", "2>&-", ">&-", "<&-"}) {
        // The round before cleared the resolution in p.bmp and left a backup, so both are put back
        // to where they began.
        write_file(dir / "p.bmp", bmp);
        e2e::fs::remove(dir / "p.bak");
        const std::string c = closing;
        // The exit status tells which program failed: 1 for picslice, 2 for dpiclear.
        EXPECT_EQ(shell(dir.path(), "\"$PICSLICE\" a.shg " + c + " || exit 1\n\"$DPICLEAR\" p.bmp " + c + " || exit 2\n"), 0)
            << closing;
        EXPECT_EQ(read_file(dir / "a.shg"), shg) << closing;
        EXPECT_EQ(read_file(dir / "a.vga"), vga) << closing;
        EXPECT_EQ(read_file(dir / "p.bak"), bmp) << closing;
        // Clearing changes fields in place, so a message written into the file would show as a
        // change of size.
        EXPECT_EQ(read_file(dir / "p.bmp").size(), bmp.size()) << closing;
        EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"a.shg", "a.vga", "p.bak", "p.bmp"})) << closing;
    }
}

// A listing that cannot be written stops nothing: every file is split, and
// the run ends with status 1 and one line.
TEST(StandardStreams, ABrokenPipeAndAFullDisk) {
    if (e2e::through_runner()) GTEST_SKIP() << "uses a POSIX shell's pipes";
    TempDir dir;
    picwriter::BitmapPicture hot = picwriter::small_bitmap();
    std::vector<picwriter::Hotspot> many;
    // Two thousand hotspots make the listing long, so that picslice still has much to write after
    // head has taken its 10 bytes and gone.
    for (int i = 0; i < 2000; ++i) many.push_back({0xE3, 0, 0, 0, 1, 1, "name", "target"});
    hot.hotspots = picwriter::hotspot_block(many);
    write_file(dir / "a.shg", picwriter::container({picwriter::bitmap_record(hot)}));
    write_file(dir / "b.shg", picwriter::container({picwriter::bitmap_record(hot)}));
    // A pipeline's status is that of its last command, here head. PIPESTATUS[0] is picslice's own,
    // and needs bash.
    EXPECT_EQ(shell(dir.path(), "\"$PICSLICE\" a.shg b.shg 2>err | head -c 10 >/dev/null\n"
                                "exit ${PIPESTATUS[0]}\n"),
              1);
    EXPECT_TRUE(e2e::fs::exists(dir / "b.vga"));
    // Compared whole: both pictures are reported and counted as written, and the failed output is
    // told once, at the end, not once for each file.
    EXPECT_EQ(e2e::read_text(dir / "err"),
              "Extracting 8 x 1 x 1 Bitmap 'a.vga' (96x96 dpi)...\n"
              "Extracting 8 x 1 x 1 Bitmap 'b.vga' (96x96 dpi)...\n"
              "picslice: 2 files, 2 pictures written, 0 skipped\n"
              "picslice: could not write to standard output: Broken pipe\n");

    // On /dev/full every write fails with "No space left on device". A system without it skips
    // only what follows, as the pipe has been tested by now.
    if (!e2e::fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    // The run before made b.vga, so it must go for its presence to say something about the next
    // run.
    e2e::fs::remove(dir / "b.vga");
    EXPECT_EQ(shell(dir.path(), "\"$PICSLICE\" a.shg b.shg >/dev/full 2>err\n"), 1);
    EXPECT_TRUE(e2e::fs::exists(dir / "b.vga"));
    EXPECT_NE(e2e::read_text(dir / "err").find("picslice: could not write to standard output: No space left on device\n"),
              std::string::npos);
    // dpiclear's usage, and messages to a full disk.
    EXPECT_EQ(shell(dir.path(), "\"$DPICLEAR\" >/dev/full\n"), 1);
    write_file(dir / "p.bmp", picwriter::bmp_file(3792, 3792));
    EXPECT_EQ(shell(dir.path(), "\"$DPICLEAR\" p.bmp 2>/dev/full\n"), 1);
    // The messages were lost, but the work was not: the backup holds the file as it was before
    // clearing.
    EXPECT_EQ(read_file(dir / "p.bak"), picwriter::bmp_file(3792, 3792));
}

// Files named before and after a folder are each known as the argument
// they are: the outputs of the folder's files that would replace them say
// which, and leave them as they were.
TEST(NamedFiles, BesideAFolderAreKnownByTheirOwnArgument) {
    if (e2e::through_runner()) GTEST_SKIP() << "the names below the folder are quoted with this system's separator";
    TempDir dir;
    e2e::fs::create_directories(dir / "d");
    e2e::fs::create_directories(dir / "out" / "d");
    write_file(dir / "d" / "a.shg", picwriter::small_container());
    write_file(dir / "d" / "b.shg", picwriter::small_container());
    write_file(dir / "d" / "c.shg", picwriter::small_container());
    // One letter is no picture, so each of these two files fails as an input as well as blocking
    // the output of its namesake in d.
    write_file(dir / "out" / "d" / "a.vga", picwriter::bytes("a"));
    write_file(dir / "out" / "d" / "c.vga", picwriter::bytes("c"));
    // One file is named before the folder and one after it, so the three files found in d come
    // between them and must not shift which argument a refusal quotes.
    const e2e::Result r = run("picslice", {"-o", "out", "out/d/a.vga", "d", "out/d/c.vga"}, dir.path());
    // The lines follow the order of the arguments. Five files are the two named and the three in
    // d; four are skipped, two because their output is refused and two because they are no
    // pictures. Only b.shg has a free output name.
    EXPECT_EQ(r.err,
              "'out/d/a.vga' is no MRB/SHG bitmap\n"
              "Can not create 'out/d/a.vga': it is 'out/d/a.vga', named on the command line\n"
              "Extracting 8 x 1 x 1 Bitmap 'out/d/b.vga' (96x96 dpi)...\n"
              "Can not create 'out/d/c.vga': it is 'out/d/c.vga', named on the command line\n"
              "'out/d/c.vga' is no MRB/SHG bitmap\n"
              "picslice: 5 files, 1 picture written, 4 skipped\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "out" / "d" / "a.vga"), picwriter::bytes("a"));
    EXPECT_EQ(read_file(dir / "out" / "d" / "c.vga"), picwriter::bytes("c"));
}

// Files named on the command line, and standard output's file, are never
// replaced before they are read.
TEST(NamedFiles, AreNotReplaced) {
    TempDir dir;
    picwriter::BitmapPicture hot = picwriter::small_bitmap();
    // With hotspots, the two pictures of help.mrb go to numbered files, help.S00 and help.S01, and
    // the second is the next argument.
    hot.hotspots = picwriter::hotspot_block({{0xE3, 0, 0, 0, 1, 1, "n", "t"}});
    const Bytes two = picwriter::container({picwriter::bitmap_record(hot), picwriter::bitmap_record(hot)});
    write_file(dir / "help.mrb", two);
    const Bytes earlier = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap(3))});
    write_file(dir / "help.S01", earlier);
    const e2e::Result r = run("picslice", {"help.mrb", "help.S01"}, dir.path());
    // Had help.S01 been replaced, the last extraction would have read the new picture, not the
    // user's. The refusal costs one picture only: help.S00 is written, and help.S01 is then split
    // to help.vga.
    EXPECT_EQ(r.err,
              "Extracting Segmented Hotspot Graphic 'help.S00'...\n"
              "Can not create 'help.S01': it is 'help.S01', named on the command line\n"
              "Extracting 8 x 1 x 1 Bitmap 'help.vga' (96x96 dpi)...\n"
              "picslice: 2 files, 2 pictures written, 1 skipped\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "help.S01"), earlier);

    if (!e2e::through_runner()) {
        write_file(dir / "x.shg", picwriter::small_container());
        write_file(dir / "x.vga", picwriter::bytes("listing"));
        // The shell opens x.vga for appending, which keeps its text, and x.vga is also the name
        // that the picture of x.shg would get. The program has to see that its output is the file
        // behind its own standard output.
        EXPECT_EQ(shell(dir.path(), "\"$PICSLICE\" x.shg >>x.vga 2>err\n"), 1);
        EXPECT_EQ(e2e::read_text(dir / "err"), "Can not create 'x.vga': it is standard output\n");
        EXPECT_EQ(e2e::read_text(dir / "x.vga"), "listing");
    }

    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    write_file(dir / "pic.bmp", bmp);
    write_file(dir / "pic.bak", picwriter::bytes("the user's own file"));
    const e2e::Result clear = run("dpiclear", {"pic.bmp", "pic.bak"}, dir.path());
    // Without a backup pic.bmp is not cleared either, so both files count as skipped. The second
    // is then read as an input and is no bitmap.
    EXPECT_EQ(clear.err,
              "Can not back up pic.bmp: its backup pic.bak is pic.bak, named on the command line, left unchanged\n"
              "pic.bak is no valid Windows .BMP, .MRB, or .SHG file\n"
              "dpiclear: 2 files, 0 bitmaps cleared, 2 skipped\n");
    EXPECT_EQ(clear.status, 1);
    EXPECT_EQ(read_file(dir / "pic.bmp"), bmp);
    EXPECT_EQ(e2e::read_text(dir / "pic.bak"), "the user's own file");

    // Picture 854 of a large file: its numbered name is the 8514 display's.
    std::vector<Bytes> records(855, picwriter::bitmap_record(picwriter::small_bitmap()));
    // This picture is used twice: at 120 dpi as picture 0, which gets big.854 from its resolution,
    // and at 300 dpi as picture 854, which gets the same name from its number. The later one must
    // be refused.
    picwriter::BitmapPicture p854 = picwriter::small_bitmap(1);
    p854.xdpi = p854.ydpi = 120;
    records[0] = picwriter::bitmap_record(p854);
    p854.xdpi = p854.ydpi = 300;
    records[854] = picwriter::bitmap_record(p854);
    write_file(dir / "big.mrb", picwriter::container(records));
    const e2e::Result big = run("picslice", {"big"}, dir.path());
    EXPECT_NE(big.err.find("Can not create 'big.854': it was written earlier in this run\n"), std::string::npos);
    // Byte 62 is the first pixel byte, behind 54 bytes of headers and 8 of colour table.
    EXPECT_EQ(read_file(dir / "big.854")[62], 1);
}

// A backup has the file's permission bits and modification time.
TEST(Backups, KeepTheFilesModeAndTime) {
    if (e2e::through_runner()) GTEST_SKIP() << "POSIX permission bits";
    TempDir dir;
    write_file(dir / "secret.bmp", picwriter::bmp_file(3792, 3792));
    const std::string path = (dir / "secret.bmp").string();
    // A new file usually gets wider permissions than 0600, so a backup with this mode must have
    // taken it from the original. The old date below does the same for the time.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(std::system(("touch -d '2001-02-03 04:05:06' '" + path + "'").c_str()), 0);
    struct stat before {};
    // Taken before the run, because dpiclear writes to secret.bmp and so can change its time.
    stat(path.c_str(), &before);
    const e2e::Result r = run("dpiclear", {"secret"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat backup {};
    ASSERT_EQ(stat((dir / "secret.bak").string().c_str(), &backup), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(backup.st_mode & 07777, 0600u);
    EXPECT_EQ(backup.st_mtime, before.st_mtime);
}

}  // namespace
