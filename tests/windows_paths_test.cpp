// Windows path rules, run against the Windows programs (under Wine in CI):
// backslashes and drive letters end the directory part of a name.

#include <gtest/gtest.h>

#include <cstdlib>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;

// Only the exact value 1 turns the tests on. With the variable unset, or set to anything else such
// as "true", each test skips before it creates a directory or starts a program.
bool windows_tools() {
    const char* v = std::getenv("PICSLICE_WINDOWS");
    return v && std::string(v) == "1";
}

// The drive of the test directories as the programs see it (Wine maps the
// Unix root to Z:).
std::string drive() {
    // The default has no backslash after the colon, so drive() + "pic" gives "Z:pic", a name
    // relative to the current directory of that drive and not to its root.
    const char* v = std::getenv("PICSLICE_DRIVE");
    return v ? v : "Z:";
}

// Both names are given without an extension, and .mrb has to be found for them. The dot in the
// directory a.b must not count as the start of one: if the backslash did not end the directory
// part, ".b\logo" would look like an extension.
TEST(WindowsPaths, PicsliceSplitsAtBackslashesAndDriveLetters) {
    if (!windows_tools()) GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    e2e::fs::create_directory(dir / "a.b");
    write_file(dir / "a.b" / "logo.mrb", picwriter::small_container());
    write_file(dir / "pic.mrb", picwriter::small_container());
    const e2e::Result r = run("picslice", {"a.b\\logo", drive() + "pic"}, dir.path());
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 'logo.vga' (96x96 dpi)...\n"
              "Extracting 8 x 1 x 1 Bitmap 'pic.vga' (96x96 dpi)...\n"
              "picslice: 2 files, 2 pictures written, 0 skipped\n");
    // The output belongs directly in the test directory, even though its input lies in a.b.
    EXPECT_TRUE(e2e::fs::exists(dir / "logo.vga"));
    EXPECT_TRUE(e2e::fs::exists(dir / "pic.vga"));
}

TEST(WindowsPaths, DpiclearDefaultExtensionAndBackupName) {
    if (!windows_tools()) GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    e2e::fs::create_directory(dir / "a.b");
    write_file(dir / "a.b" / "pic.bmp", picwriter::bmp_file(3792, 3792));
    write_file(dir / "drive.bmp", picwriter::bmp_file(3792, 3792));
    const e2e::Result r = run("dpiclear", {"a.b\\pic", drive() + "drive"}, dir.path());
    // The resolution is in pixels per metre: 3792 * 0.0254 is 96.3, shown as 96 dpi. The value 1
    // used further down gives 0.03, shown as 0.
    EXPECT_EQ(r.err,
              "Resolution 3792x3792 (96x96 dpi) removed from a.b\\pic.bmp\n"
              "Resolution 3792x3792 (96x96 dpi) removed from " + drive() + "drive.bmp\n"
              "dpiclear: 2 files, 2 bitmaps cleared, 0 skipped\n");
    // Unlike the pictures from picslice, a backup lies beside its input, with .bak in place of
    // .bmp. It must hold the bytes from before the clearing, which a second call of bmp_file
    // supplies.
    EXPECT_EQ(read_file(dir / "a.b" / "pic.bak"), picwriter::bmp_file(3792, 3792));
    EXPECT_EQ(read_file(dir / "drive.bak"), picwriter::bmp_file(3792, 3792));

    write_file(dir / "c.bmp", picwriter::bmp_file(1, 1));
    // The whole text is compared, so this also checks that a run with a single file prints no
    // summary line.
    const e2e::Result no_backup = run("dpiclear", {"/B", "c"}, dir.path());
    EXPECT_EQ(no_backup.err, "Resolution 1x1 (0x0 dpi) removed from c.bmp\n");
    EXPECT_FALSE(e2e::fs::exists(dir / "c.bak"));
}

// Names outside any ANSI code page, for both programs: each opens the file
// it names (never an ANSI look-alike beside it), and outputs and backups
// keep the name.
TEST(WindowsNames, AnyNameOpensTheFileItNames) {
    if (!windows_tools()) GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    write_file(dir / u8"\u03A9mega.bmp", bmp);  // Omega
    // This file has the same bytes as the Omega one, so a program that opened it by mistake would
    // still succeed. The checks of the files after the run tell the two apart.
    write_file(dir / "Omega.bmp", bmp);
    write_file(dir / u8"\u5199\u771F.mrb", picwriter::small_container(1));  // shashin
    write_file(dir / u8"caf\u00E9.shg", picwriter::small_container(2));
    // Initialising std::string from u8 literals needs a language mode before C++20, where they
    // become char8_t.
    const std::string omega = u8"\u03A9mega", photo = u8"\u5199\u771F", cafe = u8"caf\u00E9";

    const e2e::Result clear = run("dpiclear", {omega}, dir.path());
    EXPECT_EQ(clear.err, "Resolution 3792x3792 (96x96 dpi) removed from " + omega + ".bmp\n");
    EXPECT_EQ(clear.status, 0);
    EXPECT_EQ(read_file(dir / (omega + ".bak")), bmp);
    // The file itself must have changed, otherwise the matching backup would prove nothing.
    EXPECT_NE(read_file(dir / (omega + ".bmp")), bmp);
    EXPECT_EQ(read_file(dir / "Omega.bmp"), bmp) << "the look-alike is left alone";
    EXPECT_FALSE(e2e::fs::exists(dir / "Omega.bak"));

    const e2e::Result split = run("picslice", {photo, cafe + ".shg"}, dir.path());
    EXPECT_EQ(split.err,
              "Extracting 8 x 1 x 1 Bitmap '" + photo + ".vga' (96x96 dpi)...\n"
              "Extracting 8 x 1 x 1 Bitmap '" + cafe + ".vga' (96x96 dpi)...\n"
              "picslice: 2 files, 2 pictures written, 0 skipped\n");
    // The byte at 62 repeats the argument given to small_container, so each output is tied to its
    // own input. at() throws on a shorter file instead of reading past its end.
    EXPECT_EQ(read_file(dir / (photo + ".vga")).at(62), 1);
    EXPECT_EQ(read_file(dir / (cafe + ".vga")).at(62), 2);
}

// Paths longer than 260 characters open and are created.
TEST(WindowsNames, LongPaths) {
    if (!windows_tools()) GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    std::string relative;
    e2e::fs::path deep = dir.path();
    // Six names of 50 letters, each with a backslash, make 306 characters. Each single name stays
    // well below the 255 that a file system usually allows for one component.
    for (int i = 0; i < 6; ++i) {
        const std::string part(50, char('a' + i));
        deep /= part;
        relative += part + "\\";
    }
    e2e::fs::create_directories(deep);
    write_file(deep / "pic.shg", picwriter::small_container());
    write_file(deep / "pic.bmp", picwriter::bmp_file(3792, 3792));
    // With the 7 characters of "pic.shg" the name has 313. The assertion stops the test if the
    // loop is ever shortened so far that the paths are no longer long.
    ASSERT_GT(relative.size() + 7, 300u);
    // The directory for -o ends in a backslash, and it is needed here: without the option the
    // picture would go to the test directory, as in the first test.
    const e2e::Result split = run("picslice", {"-o", relative, relative + "pic.shg"}, dir.path());
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_TRUE(e2e::fs::exists(deep / "pic.vga"));
    const e2e::Result clear = run("dpiclear", {relative + "pic.bmp"}, dir.path());
    EXPECT_EQ(clear.status, 0) << clear.err;
    EXPECT_EQ(read_file(deep / "pic.bak"), picwriter::bmp_file(3792, 3792));
}

// Wildcards are expanded as Windows console programs expand them; a
// pattern that matches nothing stays as typed.
TEST(WindowsNames, Wildcards) {
    if (!windows_tools()) GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    write_file(dir / "one.shg", picwriter::small_container(1));
    write_file(dir / "two.shg", picwriter::small_container(2));
    write_file(dir / "a.bmp", picwriter::bmp_file(3792, 3792));
    write_file(dir / "b.bmp", picwriter::bmp_file(3792, 3792));
    const e2e::Result split = run("picslice", {"*.shg", "none*.shg"}, dir.path());
    // These checks look for fragments, so the order in which the two matches are handled is left
    // open.
    EXPECT_NE(split.err.find("Bitmap 'one.vga'"), std::string::npos) << split.err;
    EXPECT_NE(split.err.find("Bitmap 'two.vga'"), std::string::npos) << split.err;
    EXPECT_NE(split.err.find("Can not open 'none*.shg': No such file or directory\n"), std::string::npos) << split.err;
    // One name that can not be opened makes the status 1, although both other files were
    // extracted.
    EXPECT_EQ(split.status, 1);
    // The switch is in lower case here and in upper case in the backup test, so both spellings
    // have to work.
    const e2e::Result clear = run("dpiclear", {"/b", "*.bmp"}, dir.path());
    // Here the full text is compared, so a.bmp has to be handled before b.bmp.
    EXPECT_EQ(clear.err,
              "Resolution 3792x3792 (96x96 dpi) removed from a.bmp\n"
              "Resolution 3792x3792 (96x96 dpi) removed from b.bmp\n"
              "dpiclear: 2 files, 2 bitmaps cleared, 0 skipped\n");
    EXPECT_EQ(clear.status, 0);
}

}  // namespace
