// dpiclear end to end, and the properties that must hold over random files.

#include <gtest/gtest.h>

#include <random>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::Bytes;
using picwriter::Form;
using picwriter::operator+;

// Builds bitmaps and containers in memory, writes them to a temporary directory, runs dpiclear
// there and compares its messages, the changed file and the .bak copy with bytes worked out
// beforehand. The helpers feed one another: bitmap() describes a picture, record() turns it into a
// container record, and patched() makes the expected file by overwriting resolution fields in a
// copy of the original. Positions are counted from the container's layout: a 4-byte header, 4
// bytes a table entry, then the records, with the resolution 2 bytes into a bitmap record. Each
// test has its own TempDir, so no files pass between tests.
BitmapPicture bitmap(std::uint32_t xdpi, std::uint32_t ydpi, Form form = Form::shortest, int type = 6) {
    BitmapPicture p;
    p.type = type;
    p.xdpi = xdpi;
    p.ydpi = ydpi;
    p.dpi_form = form;
    p.palette = Bytes(8, 0x44);
    p.packed = {9, 9, 9, 9};
    return p;
}

Bytes record(const BitmapPicture& p) { return picwriter::bitmap_record(p); }
// A picture without a resolution: dpiclear reports nothing for it, yet it takes up a number and a
// table entry in its container.
Bytes metafile() { return picwriter::metafile_record(picwriter::MetafilePicture{}); }

// The file with the given byte ranges replaced.
Bytes patched(Bytes b, std::size_t at, const Bytes& with) {
    // b is a copy, so the caller's original stays usable as the expected backup. The replacement
    // must fit: at + with.size() may not pass b.size(), which is not checked here.
    std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// An array and not a pointer, because the test takes the text's length from sizeof, less 1 for the
// closing NUL.
const char usage[] =
    "DPICLEAR - removes resolution information from Windows bitmap files - Version 1.1\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage:\tDPICLEAR filename1[.BMP] filename2[.BMP] ...\n"
    "\n"
    "option: Normally DPICLEAR will create a .BAK file before it attempts to modify\n"
    "\tthe input file. Specify option /b if you don't want to backup files.\n"
    "\n"
    "This program removes the resolution information from Windows .BMP bitmaps, .MRB\n"
    "multi resolution bitmaps, and .SHG segmented hotspot graphics. This way WinHelp\n"
    "will not rescale the image and MRBC can be applied to specify a new resolution.\n"
    "\n";

// Options without a file name count as a call for help, not as an error: the status is 0 and
// standard error stays empty.
TEST(Dpiclear, UsageOnStandardOutput) {
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"/B"},
                             std::vector<std::string>{"-b", "/b"}}) {
        const e2e::Result r = run("dpiclear", args, dir.path());
        // The usage as it always was, then what it did not say.
        EXPECT_EQ(r.out.substr(0, sizeof usage - 1), usage);
        // The search starts behind the fixed text, so a phrase that also occurs in the old usage
        // can not satisfy it.
        for (const char* more : {"DPICLEAR [options] filename.hlp ...\n", "DPICLEAR [options] folder ...\n", "/b, -b",
                                 "--no-backup", "-r, --recursive", "-q, --quiet", "--help", "--version", "-rq"})
            EXPECT_NE(r.out.find(more, sizeof usage - 1), std::string::npos) << more;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Dpiclear, ClearsABitmapAfterABackup) {
    TempDir dir;
    const Bytes original = picwriter::bmp_file(3792, 3780);
    write_file(dir / "pic.bmp", original);
    // Given without an extension, the name must become pic.bmp. One file alone gets no summary
    // line, so this message is the whole of standard error.
    const e2e::Result r = run("dpiclear", {"pic"}, dir.path());
    EXPECT_EQ(r.err, "Resolution 3792x3780 (96x95 dpi) removed from pic.bmp\n");
    // The two resolution fields of a .bmp are 4 bytes each, at offsets 38 and 42; one patch of 8
    // zero bytes covers both.
    EXPECT_EQ(read_file(dir / "pic.bmp"), patched(original, 38, Bytes(8, 0)));
    EXPECT_EQ(read_file(dir / "pic.bak"), original);
    EXPECT_EQ(r.status, 0);
}

TEST(Dpiclear, BitmapCases) {
    TempDir dir;
    // The dot is in the folder's name: an extension looked for in the whole path would be found
    // here, and y would not get its .bmp.
    e2e::fs::create_directory(dir / "dir.x");
    write_file(dir / "dir.x" / "y.bmp", picwriter::bmp_file(0, 3792));
    write_file(dir / "zero.bmp", picwriter::bmp_file(0, 0));
    // With a header size of 12 there are no resolution fields, and the bytes at offset 38 belong
    // to something else. Clearing them would damage the picture.
    write_file(dir / "core.bmp", picwriter::bmp_file(0, 0, 12, 40));
    Bytes short_bmp = picwriter::bmp_file(1, 1);
    // The second field takes bytes 42 to 45, so a complete one needs 46 bytes; at 45 just its last
    // byte is lacking.
    short_bmp.resize(45);
    write_file(dir / "short.bmp", short_bmp);
    // A plain bitmap under a container's extension: the contents decide how it is read, so it is
    // cleared like a .bmp.
    write_file(dir / "bm.mrb", picwriter::bmp_file(79, 79));
    write_file(dir / "text.txt", picwriter::bytes("hello"));
    write_file(dir / "empty.bmp", {});
    const Bytes core = read_file(dir / "core.bmp");
    const e2e::Result r = run(
        "dpiclear", {"dir.x/y", "zero", "core", "short", "bm.mrb", "text.txt", "empty", "missing"}, dir.path());
    // The totals follow from the lines above them: y.bmp and bm.mrb are cleared, while core,
    // short, text, empty and missing make 5 skipped. zero.bmp is in neither number, since a
    // resolution already removed is no failure. The figures in brackets are rounded down: 79
    // pixels a metre is a little over 2 dpi.
    EXPECT_EQ(r.err,
              "Resolution 0x3792 (0x96 dpi) removed from dir.x/y.bmp\n"
              "Resolution was already removed from zero.bmp\n"
              "core.bmp has no resolution fields (header size 12), left unchanged\n"
              "short.bmp is cut short, left unchanged\n"
              "Resolution 79x79 (2x2 dpi) removed from bm.mrb\n"
              "text.txt is no valid Windows .BMP, .MRB, or .SHG file\n"
              "empty.bmp is no valid Windows .BMP, .MRB, or .SHG file\n"
              "Can not open missing.bmp: No such file or directory\n"
              "dpiclear: 8 files, 2 bitmaps cleared, 5 skipped\n");
    EXPECT_EQ(read_file(dir / "core.bmp"), core);
    EXPECT_EQ(read_file(dir / "short.bmp").size(), 45u);
    // A backup is made just for a file that is about to change; otherwise a run with nothing to do
    // could replace a useful earlier one.
    EXPECT_FALSE(e2e::fs::exists(dir / "zero.bak"));
    EXPECT_FALSE(e2e::fs::exists(dir / "core.bak"));
    EXPECT_TRUE(e2e::fs::exists(dir / "dir.x" / "y.bak"));
}

TEST(Dpiclear, ClearsEveryBitmapOfAContainerInItsOwnWidth) {
    TempDir dir;
    // A field holds the value doubled, with the low bit telling its width: 0 for 2 bytes, 1 for 4.
    // So 96 is 192, C0 00, in the narrow form and 193, C1 00 00 00, in the wide one.
    const Bytes r1 = record(bitmap(96, 96, Form::narrow));            // C0 00 C0 00
    const Bytes r2 = record(bitmap(96, 48, Form::wide, 5));           // C1 00 00 00 61 00 00 00
    // One field that is not 0 is enough for the bitmap to be cleared and reported.
    const Bytes r3 = record(bitmap(0, 72, Form::wide));               // 01 00 00 00 91 00 00 00
    const Bytes r4 = record(bitmap(0, 0, Form::wide));                // already clear
    const Bytes original = picwriter::container({metafile(), r1, r2, r3, r4});
    write_file(dir / "c.mrb", original);
    const e2e::Result r = run("dpiclear", {"c.mrb"}, dir.path());
    // The number is the picture's place in the container, so the metafile at 0 is counted though
    // no line names it.
    EXPECT_EQ(r.err,
              "Resolution 96x96 removed from bitmap 1 of c.mrb\n"
              "Resolution 96x48 removed from bitmap 2 of c.mrb\n"
              "Resolution 0x72 removed from bitmap 3 of c.mrb\n"
              "Resolution was already removed from bitmap 4 of c.mrb\n");
    // Header 4, five table entries of 4, the metafile in front, then the 2 bytes of the record
    // ahead of XDpi. The later positions just add the sizes of the records between.
    const std::size_t at1 = 4 + 5 * 4 + metafile().size() + 2;
    const std::size_t at2 = at1 + r1.size();
    const std::size_t at3 = at2 + r2.size();
    // Zero in the narrow form, two fields of 2 bytes.
    Bytes expected = patched(original, at1, {0, 0, 0, 0});
    // A wide zero is 01 00 00 00. Writing plain zeros would clear the width bit, the field would
    // read as 2 bytes, and what follows it would be read from the wrong place.
    expected = patched(expected, at2, {1, 0, 0, 0, 1, 0, 0, 0});
    expected = patched(expected, at3, {1, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(read_file(dir / "c.mrb"), expected);
    EXPECT_EQ(read_file(dir / "c.bak"), original);

    // A second run changes nothing and keeps the first run's backup.
    const e2e::Result again = run("dpiclear", {"c.mrb"}, dir.path());
    EXPECT_EQ(again.err,
              "Resolution was already removed from bitmap 1 of c.mrb\n"
              "Resolution was already removed from bitmap 2 of c.mrb\n"
              "Resolution was already removed from bitmap 3 of c.mrb\n"
              "Resolution was already removed from bitmap 4 of c.mrb\n");
    EXPECT_EQ(read_file(dir / "c.mrb"), expected);
    // The backup still holds the resolutions. Had the second run made one too, it would have
    // copied the cleared file over it.
    EXPECT_EQ(read_file(dir / "c.bak"), original);
}

// A picture packed LZ77 over run-length keeps the run-length stage's length
// in YDpi, as a help compiler writes it (XDpi 0) and as picjoin does; the
// viewers size a buffer by it, so a container split out of a help file
// keeps it, as the help file itself does.
TEST(Dpiclear, LeavesTheRunLengthStageLengthOfAPictureAlone) {
    TempDir dir;
    // 42836 doubled no longer fits 16 bits (the narrow form ends at 32767), so the length needs
    // the wide form.
    BitmapPicture packed = bitmap(0, 42836, Form::wide);
    // This value, and not the size of YDpi, is what sets the picture apart from one with a
    // resolution.
    packed.packing = 3;
    BitmapPicture resolution = bitmap(96, 96);
    const Bytes original = picwriter::container({record(packed), record(resolution)});
    write_file(dir / "shot.shg", original);
    const e2e::Result r = run("dpiclear", {"/b", "shot.shg"}, dir.path());
    EXPECT_EQ(r.err,
              "Bitmap 0 of shot.shg holds no resolution (packed LZ77 over run-length), left unchanged\n"
              "Resolution 96x96 removed from bitmap 1 of shot.shg\n");
    EXPECT_EQ(r.status, 0);
    // The second picture's fields: header 4, two table entries, the whole first record and 2
    // bytes. 96 takes the 2-byte form here, hence four zeros in all.
    const std::size_t at1 = 4 + 2 * 4 + record(packed).size() + 2;
    EXPECT_EQ(read_file(dir / "shot.shg"), patched(original, at1, {0, 0, 0, 0}));
}

TEST(Dpiclear, OptionsAnywhereTurnBackupsOff) {
    TempDir dir;
    write_file(dir / "a.bmp", picwriter::bmp_file(10, 10));
    write_file(dir / "b.mrb", picwriter::container({record(bitmap(96, 96))}, 0x706C));
    // The option stands after the first file and must hold for it too, so options have to be
    // gathered before a file is touched.
    const e2e::Result r = run("dpiclear", {"a", "-B", "b.mrb"}, dir.path());
    EXPECT_EQ(r.err,
              "Resolution 10x10 (0x0 dpi) removed from a.bmp\n"
              "Resolution 96x96 removed from bitmap 0 of b.mrb\n"
              "dpiclear: 2 files, 2 bitmaps cleared, 0 skipped\n");
    // The exact listing shows that neither a .bak nor a temporary file was left.
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"a.bmp", "b.mrb"}));
}

TEST(Dpiclear, ContainersCutShortAreNeverWrittenPastWhatWasRead) {
    TempDir dir;
    const Bytes whole = picwriter::container({record(bitmap(96, 96)), record(bitmap(96, 96, Form::wide))});
    // Cut inside the second picture's YDpi.
    const std::size_t second = 4 + 8 + record(bitmap(96, 96)).size();
    // Of the second record there remain its 2 leading bytes, the 4 of XDpi and 2 of the 4 of YDpi.
    // XDpi is complete, yet it must stay: both fields are cleared or neither.
    Bytes damaged(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(second + 2 + 4 + 2));
    write_file(dir / "c.shg", damaged);
    // The first table entry is whole but points to offset 12, past the 10 bytes there are, so
    // picture 0 counts as cut short as well.
    Bytes table_cut(whole.begin(), whole.begin() + 10);  // count 2, second offset cut
    write_file(dir / "t.shg", table_cut);
    // Four pictures, the table cut in the second entry: one line for the rest.
    const Bytes u = {0x6C, 0x50, 0x04, 0x00, 0x0C, 0, 0, 0, 0x0C, 0};
    write_file(dir / "u.shg", u);
    const e2e::Result r = run("dpiclear", {"c.shg", "t.shg", "u.shg", "/b"}, dir.path());
    // Skipped pictures are counted one by one, even where a line covers several: 1 of c.shg, 2 of
    // t.shg and 1 + 3 of u.shg make 7.
    EXPECT_EQ(r.err,
              "Resolution 96x96 removed from bitmap 0 of c.shg\n"
              "Picture 1 of c.shg is cut short, left unchanged\n"
              "Picture 0 of t.shg is cut short, left unchanged\n"
              "Picture 1 of t.shg is cut short, left unchanged\n"
              "Picture 0 of u.shg is cut short, left unchanged\n"
              "Pictures 1 to 3 of u.shg are cut short, left unchanged\n"
              "dpiclear: 3 files, 1 bitmap cleared, 7 skipped\n");
    // Offset 14 is the first picture's XDpi: 4 of header, 8 of table, 2 into the record. The cut
    // tail behind it keeps its bytes and its length.
    EXPECT_EQ(read_file(dir / "c.shg"), patched(damaged, 4 + 8 + 2, {0, 0, 0, 0}));
    EXPECT_EQ(read_file(dir / "t.shg"), table_cut);
}

TEST(Dpiclear, BackupsThatCannotBeMadeLeaveTheFileUnchanged) {
    TempDir dir;
    const Bytes three = picwriter::container({record(bitmap(96, 96)), record(bitmap(72, 72)), record(bitmap(1, 1))});
    write_file(dir / "d.mrb", three);
    // A folder in the backup's place makes the backup fail without relying on permissions.
    e2e::fs::create_directory(dir / "d.bak");
    // Its own name is already the backup's name, so a backup would be written onto the file it is
    // to save.
    write_file(dir / "self.bak", picwriter::bmp_file(5, 5));
    const e2e::Result r = run("dpiclear", {"d.mrb", "self.bak"}, dir.path());
    // One attempt a file: one line, not one a bitmap.
    EXPECT_EQ(r.err,
              "Can not create d.bak: Is a directory\n"
              "Can not back up self.bak onto itself, left unchanged\n"
              "dpiclear: 2 files, 0 bitmaps cleared, 4 skipped\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "d.mrb"), three);
    EXPECT_EQ(read_file(dir / "self.bak"), picwriter::bmp_file(5, 5));
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"d.bak", "d.mrb", "self.bak"}));
}

// A full disk, made by a file-size limit: the backup is not made, the file
// stays unchanged, the backup of an earlier run stays as it was, and no
// temporary file is left.
TEST(Dpiclear, ABackupThatCannotBeWrittenLeavesTheFileUnchanged) {
    if (e2e::through_runner()) GTEST_SKIP() << "the file-size limit is a POSIX shell's";
    TempDir dir;
    // The backup has to be larger than the limit set below, or the write would succeed.
    const Bytes big = picwriter::bmp_file(5, 5, 40, 20000);
    write_file(dir / "f.bmp", big);
    // Text no run could produce, so a replaced or shortened backup shows at once.
    write_file(dir / "f.bak", picwriter::bytes("the earlier backup"));
    // Going over the limit sends XFSZ, which would end the program; with the signal ignored the
    // write fails with an error instead, and that is the path to test. Shells count 16 blocks of
    // 512 or 1024 bytes, so the limit is 8192 or 16384 bytes.
    const e2e::Result r = run("dpiclear", {"f"}, dir.path(), "trap '' XFSZ; ulimit -f 16 &&");
    EXPECT_EQ(r.err, "Can not write to f.bak: File too large\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "f.bmp"), big);
    EXPECT_EQ(e2e::read_text(dir / "f.bak"), "the earlier backup");
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"f.bak", "f.bmp"}));
}

TEST(Dpiclear, ABackupOfThisRunIsNeverReplacedButOneOfAnEarlierRunIs) {
    TempDir dir;
    const Bytes bmp = picwriter::bmp_file(7, 7);
    const Bytes mrb = picwriter::container({record(bitmap(96, 96))});
    write_file(dir / "pic.bmp", bmp);
    write_file(dir / "pic.mrb", mrb);
    // Both names lead to pic.bak. The second backup would destroy the only copy of pic.bmp's
    // original, so pic.mrb has to be left as it is.
    const e2e::Result r = run("dpiclear", {"pic.bmp", "pic.mrb"}, dir.path());
    EXPECT_EQ(r.err,
              "Resolution 7x7 (0x0 dpi) removed from pic.bmp\n"
              "Can not back up pic.mrb: pic.bak already holds the backup of pic.bmp, left unchanged\n"
              "dpiclear: 2 files, 1 bitmap cleared, 1 skipped\n");
    EXPECT_EQ(read_file(dir / "pic.bak"), bmp);
    EXPECT_EQ(read_file(dir / "pic.mrb"), mrb);

    // In a run of its own, pic.mrb finds pic.bak as an earlier run's backup, which may be
    // replaced.
    const e2e::Result later = run("dpiclear", {"pic.mrb"}, dir.path());
    EXPECT_EQ(later.err, "Resolution 96x96 removed from bitmap 0 of pic.mrb\n");
    EXPECT_EQ(read_file(dir / "pic.bak"), mrb);
}

// Lines that report a cleared resolution, not one already removed.
int cleared_lines(const std::string& err) {
    int n = 0;
    std::size_t start = 0;
    // Takes complete lines only: text after the last newline would not be looked at.
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = err.substr(start, end - start);
        // "Resolution was already removed from" contains the first phrase too, so the second test
        // is what keeps it out.
        if (line.find(" removed from") != std::string::npos && line.find("already") == std::string::npos) ++n;
    }
    return n;
}

// Over random containers and bitmaps: the length never changes, no byte
// outside the resolution fields changes, every bitmap is cleared once, a
// second run changes nothing, and the backup equals the original.
TEST(DpiclearProperty, RandomFiles) {
    // The seed is fixed, and the numbers are taken with % and not through a distribution, whose
    // results may differ between standard libraries. A failing trial can so be repeated.
    std::mt19937 rng(2024);
    TempDir dir;
    // Trials 0, 5, 10 and so on make 8 plain bitmaps; the other 32 are containers.
    for (int trial = 0; trial < 40; ++trial) {
        Bytes original;
        std::vector<std::pair<std::size_t, std::size_t>> fields;  // offset, width
        int to_clear = 0;
        if (trial % 5 == 0) {
            // About one value in three is 0, to get bitmaps that are half or wholly cleared. The
            // two declarations are evaluated in order, so the draws do not depend on the compiler.
            std::uint32_t x = rng() % 3 ? rng() : 0, y = rng() % 3 ? rng() : 0;
            original = picwriter::bmp_file(x, y, 40, rng() % 64);
            fields.push_back({38, 8});
            to_clear = (x || y) ? 1 : 0;
        } else {
            std::vector<Bytes> records;
            std::vector<std::size_t> starts;
            const int n = 1 + static_cast<int>(rng() % 6);
            // Where the first record begins: behind the header and n table entries. It moves on by
            // the size of each record, metafiles included.
            std::size_t at = 4 + 4 * n;
            for (int i = 0; i < n; ++i) {
                Bytes rec;
                // A metafile adds no field and nothing to clear, so its bytes must all come back
                // unchanged.
                if (rng() % 4 == 0) {
                    rec = metafile();
                } else {
                    // The range reaches past 0x8000, where a doubled value outgrows 2 bytes, so
                    // the shortest form yields both widths.
                    const std::uint32_t x = rng() % 2 ? rng() % 40000 : 0, y = rng() % 2 ? rng() % 40000 : 0;
                    const Form form = rng() % 2 ? Form::wide : Form::shortest;
                    BitmapPicture p = bitmap(x, y, form, rng() % 2 ? 5 : 6);
                    p.packed = Bytes(rng() % 100, 0x5A);
                    rec = record(p);
                    // The fields choose their widths apart: in the shortest form, 100 by 39000
                    // takes 2 + 4 = 6 bytes.
                    const std::size_t width = (form == Form::wide || x >= 0x8000 ? 4 : 2) +
                                              (form == Form::wide || y >= 0x8000 ? 4 : 2);
                    fields.push_back({at + 2, width});
                    to_clear += (x || y) ? 1 : 0;
                }
                at += rec.size();
                records.push_back(rec);
            }
            original = picwriter::container(records);
        }
        const std::string name = "f" + std::to_string(trial) + (trial % 5 == 0 ? ".bmp" : ".mrb");
        write_file(dir / name, original);
        const e2e::Result first = run("dpiclear", {name}, dir.path());
        const Bytes after = read_file(dir / name);
        // Stops the test on a difference, because the loop below uses the original's size to index
        // the new contents.
        ASSERT_EQ(after.size(), original.size()) << name;
        // Marks the bytes that may change; a field's value is not compared here, the second run
        // shows that it reads as cleared.
        std::vector<bool> inside(original.size(), false);
        for (auto [offset, width] : fields)
            for (std::size_t i = 0; i < width; ++i) inside[offset + i] = true;
        for (std::size_t i = 0; i < original.size(); ++i)
            if (!inside[i]) {
                ASSERT_EQ(after[i], original[i]) << name << " byte " << i;
            }
        EXPECT_EQ(cleared_lines(first.err), to_clear) << first.err;
        const std::string backup = "f" + std::to_string(trial) + ".bak";
        // With nothing to clear no backup is due, and the file would not be there to read.
        if (to_clear) {
            EXPECT_EQ(read_file(dir / backup), original);
        }

        const e2e::Result second = run("dpiclear", {name}, dir.path());
        EXPECT_EQ(read_file(dir / name), after);
        EXPECT_EQ(cleared_lines(second.err), 0) << second.err;
        if (to_clear) {
            // Compares with the first original and not with the cleared file, which a needless
            // second backup would hold.
            EXPECT_EQ(read_file(dir / backup), original);
        }
    }
}

// A record named again after the reader has moved on (the table's first
// and last entries, a thousand bitmaps apart), and a record laid over the
// table's next entries: each field is cleared once, and what it covers
// reads as cleared from then on.
TEST(Dpiclear, ARecordReadAgainReadsAsCleared) {
    TempDir dir;
    // All alike, so the count of cleared lines alone tells how many records were reached.
    std::vector<Bytes> records(1500, record(bitmap(96, 96, Form::narrow)));
    Bytes original = picwriter::container(records);
    for (int i = 0; i < 4; ++i) original[4 + 4 * 1499 + i] = original[4 + i];  // the last entry names the first record
    write_file(dir / "again.mrb", original);
    const e2e::Result r = run("dpiclear", {"/b", "again.mrb"}, dir.path());
    // Entries 0 to 1498 each clear a record of their own; entry 1499 comes back to record 0 and
    // finds it cleared. The record it used to name is named by nothing.
    EXPECT_EQ(cleared_lines(r.err), 1499) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("Resolution was already removed from bitmap 1499 of again.mrb\n"), std::string::npos);

    // Bitmap 1's record lies over the table's entries 1027 and 1028: once
    // its fields are cleared, they name offsets 6 and 0 (no bitmap there,
    // nothing to say), not 0x00C00006 past the end.
    std::vector<Bytes> few(1030, record(bitmap(96, 96, Form::narrow)));
    Bytes table = picwriter::container(few);
    // The position of entry 1027 in the table, 4112, which entry 1 is made to name, low byte
    // first.
    const std::uint32_t over = 4 + 4 * 1027;
    for (int i = 0; i < 4; ++i) table[4 + 4 + i] = static_cast<std::uint8_t>(over >> (8 * i));
    const Bytes bitmap_record = record(bitmap(96, 96, Form::narrow));
    // The first 6 bytes of a record are its 2 leading bytes and the two narrow fields. They fill
    // entry 1027 and the lower half of entry 1028, so clearing the fields changes both entries
    // before they come up.
    for (std::size_t i = 0; i < 6; ++i) table[over + i] = bitmap_record[i];
    write_file(dir / "over.mrb", table);
    const e2e::Result o = run("dpiclear", {"/b", "over.mrb"}, dir.path());
    EXPECT_NE(o.err.find("Resolution 96x96 removed from bitmap 1 of over.mrb\n"), std::string::npos) << o.err.substr(0, 300);
    // A table read ahead and kept from before the clearing would still give the old offset, and a
    // line about picture 1027 would appear.
    EXPECT_EQ(o.err.find(" 1027 of "), std::string::npos) << "entry 1027 read before it was cleared";
    EXPECT_EQ(o.err.find(" 1028 of "), std::string::npos) << "entry 1028 read before it was cleared";
}

}  // namespace
