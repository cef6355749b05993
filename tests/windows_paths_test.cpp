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

bool windows_tools() {
    const char* v = std::getenv("PICSLICE_WINDOWS");
    return v && std::string(v) == "1";
}

// The drive of the test directories as the programs see it (Wine maps the
// Unix root to Z:).
std::string drive() {
    const char* v = std::getenv("PICSLICE_DRIVE");
    return v ? v : "Z:";
}

TEST(WindowsPaths, PicsliceSplitsAtBackslashesAndDriveLetters) {
    if (!windows_tools()) GTEST_SKIP() << "for the Windows programs (PICSLICE_WINDOWS=1)";
    TempDir dir;
    e2e::fs::create_directory(dir / "a.b");
    write_file(dir / "a.b" / "logo.mrb", picwriter::small_container());
    write_file(dir / "pic.mrb", picwriter::small_container());
    const e2e::Result r = run("picslice", {"a.b\\logo", drive() + "pic"}, dir.path());
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 'logo.vga' (96x96 dpi)...\n"
              "Extracting 8 x 1 x 1 Bitmap 'pic.vga' (96x96 dpi)...\n");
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
    EXPECT_EQ(r.err,
              "Resolution 3792x3792 (96x96 dpi) removed from a.b\\pic.bmp\n"
              "Resolution 3792x3792 (96x96 dpi) removed from " + drive() + "drive.bmp\n");
    EXPECT_EQ(read_file(dir / "a.b" / "pic.bak"), picwriter::bmp_file(3792, 3792));
    EXPECT_EQ(read_file(dir / "drive.bak"), picwriter::bmp_file(3792, 3792));

    write_file(dir / "c.bmp", picwriter::bmp_file(1, 1));
    const e2e::Result no_backup = run("dpiclear", {"/B", "c"}, dir.path());
    EXPECT_EQ(no_backup.err, "Resolution 1x1 (0x0 dpi) removed from c.bmp\n");
    EXPECT_FALSE(e2e::fs::exists(dir / "c.bak"));
}

}  // namespace
