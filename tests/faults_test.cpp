// Faults met in batch runs over many files: each gets one line, the run goes
// on with the next file, and no input or backup is lost.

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

// Neither a name that cannot be opened nor a directory in place of a file may stop the run: the
// good file named last must still be handled, and the closing line must add up.
TEST(Faults, DirectoriesAndMissingFilesAmongMany) {
    TempDir dir;
    write_file(dir / "a.shg", picwriter::small_container(1));
    write_file(dir / "c.shg", picwriter::small_container(3));
    // A folder is a shelf of files: here of none that picslice takes.
    e2e::fs::create_directory(dir / "d.shg");
    write_file(dir / "d.shg" / "notes.txt", picwriter::bytes("notes"));
    e2e::fs::create_directory(dir / "e.mrb");
    // Five arguments but four files counted: the folder d.shg holds nothing to split, so it adds
    // no line and no count, while e is found as e.mrb, a directory, and counts as skipped.
    const e2e::Result split = run("picslice", {"a.shg", "b.shg", "d.shg", "e", "c.shg"}, dir.path());
    EXPECT_EQ(split.err,
              "Extracting 8 x 1 x 1 Bitmap 'a.vga' (96x96 dpi)...\n"
              "Can not open 'b.shg': No such file or directory\n"
              "Can not open 'e.mrb': Is a directory\n"
              "Extracting 8 x 1 x 1 Bitmap 'c.vga' (96x96 dpi)...\n"
              "picslice: 4 files, 2 pictures written, 2 skipped\n");

    // The arguments are pixels per metre, and the dpi shown is cut, not rounded: 100 * 0.0254 =
    // 2.54 prints as 2, 200 gives 5.08 and prints as 5.
    write_file(dir / "x.bmp", picwriter::bmp_file(100, 100));
    e2e::fs::create_directory(dir / "y.bmp");
    write_file(dir / "z.bmp", picwriter::bmp_file(200, 200));
    const e2e::Result clear = run("dpiclear", {"x", "w", "y", "z"}, dir.path());
    EXPECT_EQ(clear.err,
              "Resolution 100x100 (2x2 dpi) removed from x.bmp\n"
              "Can not open w.bmp: No such file or directory\n"
              "Can not open y.bmp: Is a directory\n"
              "Resolution 200x200 (5x5 dpi) removed from z.bmp\n"
              "dpiclear: 4 files, 2 bitmaps cleared, 2 skipped\n");
}

TEST(Faults, AFileNamedTwice) {
    TempDir dir;
    const Bytes bmp = picwriter::bmp_file(3792, 3792);
    write_file(dir / "p.bmp", bmp);
    // Both names lead to p.bmp. The second pass finds the resolution gone, which counts as neither
    // cleared nor skipped.
    const e2e::Result r = run("dpiclear", {"p.bmp", "p"}, dir.path());
    EXPECT_EQ(r.err,
              "Resolution 3792x3792 (96x96 dpi) removed from p.bmp\n"
              "Resolution was already removed from p.bmp\n"
              "dpiclear: 2 files, 1 bitmap cleared, 0 skipped\n");
    // The backup must still hold the bytes from before the first pass; a second backup would
    // replace them with the cleared file.
    EXPECT_EQ(read_file(dir / "p.bak"), bmp);

    write_file(dir / "s.shg", picwriter::small_container(7));
    // The second pass would write s.vga again, so it is refused and counted as skipped, and the
    // input stays as it was.
    const e2e::Result split = run("picslice", {"s.shg", "s.shg"}, dir.path());
    EXPECT_EQ(split.err,
              "Extracting 8 x 1 x 1 Bitmap 's.vga' (96x96 dpi)...\n"
              "Can not create 's.vga': it was written earlier in this run\n"
              "picslice: 2 files, 1 picture written, 1 skipped\n");
    EXPECT_EQ(read_file(dir / "s.shg"), picwriter::small_container(7));
}

// As root, permissions do not stop a write; the immutable attribute does.
TEST(Faults, AFileTheRemoverCannotOpenForUpdate) {
    TempDir dir;
    const Bytes bmp = picwriter::bmp_file(5, 5);
    write_file(dir / "locked.bmp", bmp);
    write_file(dir / "free.bmp", bmp);
    const std::string locked = (dir / "locked.bmp").string();
    if (std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    const e2e::Result r = run("dpiclear", {"locked", "free"}, dir.path());
    // Removed before any check, because an immutable file cannot be deleted and would keep the
    // directory from being cleaned up.
    std::system(("chattr -i '" + locked + "'").c_str());
    EXPECT_EQ(r.err,
              std::string("Can not open locked.bmp: ") +
                  (e2e::through_runner() ? "Permission denied" : "Operation not permitted") + "\n"
              "Resolution 5x5 (0x0 dpi) removed from free.bmp\n"
              "dpiclear: 2 files, 1 bitmap cleared, 1 skipped\n");
    EXPECT_EQ(read_file(dir / "locked.bmp"), bmp);
    // A file that cannot be opened for update must not leave a backup behind either.
    EXPECT_FALSE(e2e::fs::exists(dir / "locked.bak"));
}

}  // namespace
