// The edit loop of a compiled help file: its containers out (picslice
// --containers), new ones in (picjoin --into), outputs that keep the user's
// files (picjoin -o and --force, picslice -n), and Wine's help viewer
// showing a picture put back.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "helpdir.h"
#include "helpfile.h"
#include "helpwriter.h"
#include "picwriter.h"
#include "run.h"

namespace {

namespace fs = e2e::fs;
using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::HelpEntry;
using picwriter::Hotspot;
using picwriter::operator+;

// Runs picslice and picjoin on help files built in memory and on a real one, and checks what they
// write, what they refuse and what they leave alone. internal_files() reads a help file through
// the format library, apart from the programs under test, and gives a map by name; files_of() does
// the same for a folder, so that one comparison covers names and contents. fixture() is the help
// file most of the tests start from. The last test carries out the README's steps and counts
// coloured pixels in screenshots of the viewer. Tests that need winfile.hlp are skipped when it is
// not there.
const fs::path winfile = e2e::realworld_dir() / "winfile.hlp";

// Every internal file of a help file by name, as the format library reads
// it; a non-empty damage phrase fails the test.
std::map<std::string, Bytes> internal_files(const fs::path& help) {
    std::map<std::string, Bytes> files;
    std::FILE* f = std::fopen(help.string().c_str(), "rb");
    // ADD_FAILURE and not an ASSERT, which can not be used in a function that returns a value. The
    // caller goes on with an empty map.
    if (!f) {
        ADD_FAILURE() << "cannot open " << help;
        return files;
    }
    {
        // The reader works on f, which is closed by hand below, so the block ends the reader's
        // life first.
        auto in = std::make_unique<picfmt::InFile>(f);
        const picfmt::WholeDirectory dir = picfmt::read_whole_directory(*in);
        EXPECT_EQ(dir.damage, "") << help;
        for (const picfmt::DirectoryEntry& e : dir.entries) {
            const picfmt::InternalFile where = picfmt::locate_internal_file(*in, e.header_offset);
            EXPECT_FALSE(where.outside || where.cut) << e.name;
            picfmt::InternalHeader h;
            EXPECT_TRUE(picfmt::read_internal_header(*in, e.header_offset, h));
            // The reserved space counts the header as well as the contents. The sum is made in 64
            // bits, since a damaged length near 4 GB would wrap round in 32 and pass.
            EXPECT_LE(std::uint64_t(picfmt::internal_header_bytes) + h.used, h.reserved) << e.name;
            // The reserved space too has to end inside the file, not just the part in use.
            EXPECT_LE(std::uint64_t(e.header_offset) + h.reserved, in->size()) << e.name;
            Bytes content(static_cast<std::size_t>(where.length));
            in->seek(where.start);
            in->read(content.data(), content.size());
            // Keyed by the name as stored, bar included. Two entries for one internal file appear
            // as two names with equal contents.
            files[e.name] = std::move(content);
        }
    }
    std::fclose(f);
    return files;
}

std::uint32_t dword_at(const Bytes& b, std::size_t at) {
    // Low byte first: 10 27 00 00 gives 0x2710, 10000. The bytes are widened to unsigned before
    // the shift, as a high byte of 0x80 or more would overflow a signed int. The caller must see
    // to it that 4 bytes are there.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A copy the user may change (the shared one may be read-only).
void copy_winfile(const fs::path& dir) {
    // The program runs on this copy and may write to it; the shared file is also what results are
    // compared with later.
    fs::copy_file(winfile, dir / "winfile.hlp");
    fs::permissions(dir / "winfile.hlp", fs::perms::owner_write, fs::perm_options::add);
}

// Two pictures, of which only the second has a hotspot. That one hotspot makes picslice name the
// container .shg, and split it into h-bm1.vga for the first picture and h-bm1.S01 for the second.
Bytes hotspot_container() {
    picwriter::BitmapPicture hot = picwriter::small_bitmap(5);
    hot.hotspots = picwriter::hotspot_block({Hotspot{0xE3, 0, 1, 2, 3, 4, "n", "t"}});
    return picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap(3)), picwriter::bitmap_record(hot)});
}

// No bitmap at all: split, it gives a .wmf, and taken out whole it is named .mrb, as it has no
// hotspots.
Bytes metafile_container() {
    picwriter::MetafilePicture m;
    m.packed = picwriter::metafile_rectangle_and_line();
    return picwriter::container({picwriter::metafile_record(m)}, 0x706C);
}

// Pictures of three kinds among other internal files, in a directory of an
// index page over three leaves.
std::vector<HelpEntry> pictures_and_others() {
    // The entries are not in name order here and the pictures are mixed with other files, so the
    // tools have to go by the names and not by the place in the file.
    return {{"|SYSTEM", picwriter::help_system()}, {"|bm0", picwriter::small_container(0x80)},
            {"|TOPIC", picwriter::help_topic_file()}, {"|bm1", hotspot_container()},
            {"|bm2", metafile_container()}, {"|FONT", picwriter::bytes("fonts")}};
}
// Six entries over three leaves are two a leaf, in pages of 1024 bytes. The tests that damage the
// directory count on this page size.
picwriter::HelpFile fixture() { return picwriter::help_file(pictures_and_others(), 2, 1024, 2); }

// The files of dir but those named in leave_out, by name.
std::map<std::string, Bytes> files_of(const fs::path& dir, const std::vector<std::string>& leave_out = {}) {
    // Comparing two such maps finds a missing or an additional file as well as a changed one.
    std::map<std::string, Bytes> files;
    for (const std::string& name : e2e::list_dir(dir))
        if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end()) files[name] = read_file(dir / name);
    return files;
}

// ---- picslice --containers ---------------------------------------------

TEST(Containers, AreTheInternalFilesByteForByteAndSplitAsTheHelpFileDoes) {
    TempDir dir;
    write_file(dir / "h.hlp", fixture().bytes);
    fs::create_directory(dir / "c");
    const e2e::Result r = run("picslice", {"--containers", "-o", "c", "h.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Neither name shows a separator: the output's takes the system's.
    const char* windows = std::getenv("PICSLICE_WINDOWS");
    const std::string c = windows && std::string(windows) == "1" ? "c\\" : "c/";
    EXPECT_EQ(r.err,
              "Extracting container |bm0 of 'h.hlp' as '" + c + "h-bm0.mrb'...\n"
              "Extracting container |bm1 of 'h.hlp' as '" + c + "h-bm1.shg'...\n"
              "Extracting container |bm2 of 'h.hlp' as '" + c + "h-bm2.mrb'...\n");
    EXPECT_EQ(r.out, "");
    // The expected bytes come from the format library and not from the lists above, so they are
    // what the help file really holds.
    const std::map<std::string, Bytes> inside = internal_files(dir / "h.hlp");
    EXPECT_EQ(read_file(dir / "c" / "h-bm0.mrb"), inside.at("|bm0"));
    EXPECT_EQ(read_file(dir / "c" / "h-bm1.shg"), inside.at("|bm1"));
    EXPECT_EQ(read_file(dir / "c" / "h-bm2.mrb"), inside.at("|bm2"));
    EXPECT_EQ(e2e::list_dir(dir / "c"), (std::vector<std::string>{"h-bm0.mrb", "h-bm1.shg", "h-bm2.mrb"}));

    fs::create_directory(dir / "from-help");
    fs::create_directory(dir / "from-containers");
    const e2e::Result a = run("picslice", {"-o", "from-help", "h.hlp"}, dir.path());
    const e2e::Result b =
        run("picslice", {"-o", "from-containers", "c/h-bm0.mrb", "c/h-bm1.shg", "c/h-bm2.mrb"}, dir.path());
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    // One picture of bm0, two of bm1 and one of bm2 make four outputs.
    EXPECT_EQ(e2e::list_dir(dir / "from-help").size(), 4u);
    // The containers keep the names h-bm0 to h-bm2, so splitting them must give the same file
    // names as splitting the help file, with the same contents.
    EXPECT_EQ(files_of(dir / "from-help"), files_of(dir / "from-containers"));
}

TEST(Containers, OfWinfileAreItsContainers) {
    if (!fs::exists(winfile)) GTEST_SKIP() << "no " << winfile << " to read";
    TempDir dir;
    copy_winfile(dir.path());
    const e2e::Result r = run("picslice", {"--containers", "winfile.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::map<std::string, Bytes> inside = internal_files(dir / "winfile.hlp");
    for (int n = 0; n <= 10; ++n) {
        const std::string name = "winfile-bm" + std::to_string(n);
        EXPECT_EQ(read_file(dir / (name + ".mrb")), inside.at("|bm" + std::to_string(n))) << n;
        // The containers that lie beside the help file are called .shg, the ones taken out .mrb;
        // only the contents are to agree.
        EXPECT_EQ(read_file(dir / (name + ".mrb")), read_file(winfile.parent_path() / (name + ".shg"))) << n;
    }
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    // The option and its folder go first, then the eleven containers as inputs of one run.
    std::vector<std::string> containers = {"-o", "b"};
    for (int n = 0; n <= 10; ++n) containers.push_back("winfile-bm" + std::to_string(n) + ".mrb");
    EXPECT_EQ(run("picslice", {"-o", "a", "winfile.hlp"}, dir.path()).status, 0);
    EXPECT_EQ(run("picslice", containers, dir.path()).status, 0);
    // One picture a container, bm0 to bm10.
    EXPECT_EQ(e2e::list_dir(dir / "a").size(), 11u);
    EXPECT_EQ(files_of(dir / "a"), files_of(dir / "b"));
}

TEST(Containers, OfWhatIsNoHelpFileOrADamagedOne) {
    TempDir dir;
    write_file(dir / "c.mrb", picwriter::small_container());
    picwriter::HelpFile damaged = fixture();
    // The link is 2 bytes, low byte first, at offset 6 of the page; with 2 in it, page 2 follows
    // itself.
    damaged.bytes[damaged.pages + 2 * 1024 + 6] = 2;  // the second leaf's next link: itself
    damaged.bytes[damaged.pages + 2 * 1024 + 7] = 0;
    write_file(dir / "d.hlp", damaged.bytes);
    const e2e::Result r = run("picslice", {"--containers", "c.mrb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "'c.mrb' is no help file: --containers takes the containers out of compiled help files\n");
    const e2e::Result d = run("picslice", {"--containers", "d.hlp"}, dir.path());
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.err.find("The directory of 'd.hlp' is damaged: "), std::string::npos) << d.err;
    // In name order with two entries a leaf, |TOPIC and |bm0 are on the second leaf, |bm1 and |bm2
    // on the third. The loop cuts off the third, so bm0 is still taken out before the damage ends
    // the run with status 1.
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"c.mrb", "d-bm0.mrb", "d.hlp"}));
    // Options that do not go together give 2, the status for a command line that can not be used;
    // 1 is for work that failed.
    EXPECT_EQ(run("picslice", {"--containers", "--json", "d.hlp"}, dir.path()).status, 2);
}

// The oldest compiler's names, without the bar, out and in again.
TEST(Containers, OfTheOldestCompilersNames) {
    TempDir dir;
    // Picture names without a bar beside a |SYSTEM with one: both spellings have to be understood
    // in the same directory.
    write_file(dir / "old.hlp", picwriter::help_file({{"bm3", picwriter::small_container(3)},
                                                      {"bm10", hotspot_container()},
                                                      {"|SYSTEM", picwriter::help_system()}})
                                    .bytes);
    const e2e::Result r = run("picslice", {"--containers", "old.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "old-bm3.mrb"), picwriter::small_container(3));
    EXPECT_EQ(read_file(dir / "old-bm10.shg"), hotspot_container());
    write_file(dir / "c.mrb", picwriter::small_container(9));
    // Asked for with a bar that the stored name lacks; the search has to find it all the same.
    const e2e::Result in = run("picjoin", {"--into", "old.hlp", "--replace", "|bm3", "c.mrb"}, dir.path());
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_NE(in.err.find("Put 'c.mrb' into 'old.hlp' as bm3\n"), std::string::npos) << in.err;
    // The key has no bar, so the replacement must not have renamed the entry. The message names it
    // as stored, too.
    EXPECT_EQ(internal_files(dir / "old.hlp").at("bm3"), picwriter::small_container(9));
}

// ---- picslice -n -------------------------------------------------------

TEST(NoClobber, KeepsEveryFileThatExistsAndWritesTheOthers) {
    TempDir dir;
    write_file(dir / "h.hlp", fixture().bytes);
    // Two of the four outputs exist beforehand, with text in them that picslice would not write.
    write_file(dir / "h-bm1.vga", picwriter::bytes("edited"));
    write_file(dir / "h-bm2.wmf", picwriter::bytes("edited too"));
    for (const char* option : {"-n", "--no-clobber"}) {
        // Takes away what the first round wrote, so that the second spelling of the option starts
        // from the same files. In the first round there is nothing to remove, which is no error.
        fs::remove(dir / "h-bm0.vga");
        fs::remove(dir / "h-bm1.S01");
        const e2e::Result r = run("picslice", {option, "h.hlp"}, dir.path());
        // A kept file makes the status 1 even though the other outputs were written, so a script
        // can tell that the result is not complete.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Extracting 8 x 1 x 1 Bitmap 'h-bm0.vga' (96x96 dpi)...\n"
                  "Kept 'h-bm1.vga', which exists already: not written\n"
                  "Extracting Segmented Hotspot Graphic 'h-bm1.S01'...\n"
                  "Kept 'h-bm2.wmf', which exists already: not written\n");
        EXPECT_EQ(read_file(dir / "h-bm1.vga"), picwriter::bytes("edited"));
        EXPECT_EQ(read_file(dir / "h-bm2.wmf"), picwriter::bytes("edited too"));
        EXPECT_TRUE(fs::exists(dir / "h-bm0.vga"));
    }
    // Containers have names of their own, none of which exists yet: the first run writes them all
    // and gives 0, the second finds them and keeps them.
    const e2e::Result kept = run("picslice", {"-n", "--containers", "h.hlp"}, dir.path());
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(run("picslice", {"-n", "--containers", "h.hlp"}, dir.path()).status, 1);
    // Without it, outputs of earlier runs are replaced, as before.
    EXPECT_EQ(run("picslice", {"h.hlp"}, dir.path()).status, 0);
    EXPECT_NE(read_file(dir / "h-bm1.vga"), picwriter::bytes("edited"));
}

// ---- picjoin -o and --force --------------------------------------------

struct JoinCase {
    // The full argument list, with the output among the names or behind an option.
    std::vector<std::string> args;
    std::string err_start;  // "": the output is written
    // Read only when the output is expected to be written, so the refused cases leave it null.
    const char* output;
};
// googletest finds this by the parameter's type and prints the command line with a failure,
// instead of the raw bytes of the struct.
void PrintTo(const JoinCase& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << a << " ";
}

class JoinOutput : public testing::TestWithParam<JoinCase> {};
TEST_P(JoinOutput, NeverReplacesWhatIsNoContainer) {
    TempDir dir;
    const Bytes bitmap = picwriter::bmp_file(3792, 3792);
    for (const char* name : {"sample.cga", "sample.ega", "sample.vga"}) write_file(dir / name, bitmap);
    write_file(dir / "old.mrb", picwriter::small_container());
    write_file(dir / "notes.txt", picwriter::bytes("notes"));
    // The folder before the run. A refused case must give the same map again, so neither a changed
    // input nor a stray new file gets through.
    const std::map<std::string, Bytes> before = files_of(dir.path());
    const JoinCase& c = GetParam();
    const e2e::Result r = run("picjoin", c.args, dir.path());
    if (c.err_start.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        // The size is tested first, so the first byte is there to read. A container begins with
        // 0x6C; notes.txt begins with an n, 0x6E, so leaving the old text in place would not pass.
        EXPECT_EQ(read_file(dir / c.output).size() > 4 && read_file(dir / c.output)[0] == 0x6C, true);
    } else {
        EXPECT_EQ(r.status, 1);
        // Compared with all of standard error, not just its beginning: a refusal is one line and
        // nothing after it.
        EXPECT_EQ(r.err, c.err_start);
        EXPECT_EQ(files_of(dir.path()), before);
    }
}

// Without an option the first name is the output, which is why a picture there is refused. A file
// that exists is judged by its contents, a new one by its extension in upper or lower case. With a
// container's name last, the message gives the command in the right order. -o and --output= may
// stand anywhere and make the remaining names inputs. A container may be replaced freely; for the
// rest it takes --force.
INSTANTIATE_TEST_SUITE_P(
    Table, JoinOutput,
    testing::Values(
        // The output named last: a picture first and a container's name after it.
        JoinCase{{"sample.cga", "sample.ega", "sample.vga", "sample.mrb"},
                 "'sample.cga' is a picture; the output comes first: picjoin sample.mrb sample.cga sample.ega "
                 "sample.vga\n",
                 nullptr},
        JoinCase{{"sample.vga", "old.mrb"},
                 "'sample.vga' is a picture; the output comes first: picjoin old.mrb sample.vga\n", nullptr},
        JoinCase{{"sample.vga", "sample.ega"},
                 "Can not replace 'sample.vga': it is no MRB/SHG file (--force replaces it)\n", nullptr},
        JoinCase{{"-o", "notes.txt", "sample.vga"},
                 "Can not replace 'notes.txt': it is no MRB/SHG file (--force replaces it)\n", nullptr},
        JoinCase{{"sample.vga", "--output=sample.ega"},
                 "Can not replace 'sample.ega': it is no MRB/SHG file (--force replaces it)\n", nullptr},
        JoinCase{{"-o", "new.bmp", "sample.vga"},
                 "Can not create 'new.bmp': .bmp names a picture, not an MRB/SHG file (--force writes it)\n", nullptr},
        JoinCase{{"-o", "new.PNG", "sample.vga"},
                 "Can not create 'new.PNG': .PNG names a picture, not an MRB/SHG file (--force writes it)\n", nullptr},
        JoinCase{{"new.svg", "sample.vga"},
                 "Can not create 'new.svg': .svg names a picture, not an MRB/SHG file (--force writes it)\n", nullptr},
        JoinCase{{"-o", "new.wmf", "sample.vga"},
                 "Can not create 'new.wmf': .wmf names a picture, not an MRB/SHG file (--force writes it)\n", nullptr},
        JoinCase{{"sample.cga", "-o", "sample.mrb", "sample.ega", "sample.vga"}, "", "sample.mrb"},
        JoinCase{{"--output=sample.mrb", "sample.vga"}, "", "sample.mrb"},
        JoinCase{{"old.mrb", "sample.vga"}, "", "old.mrb"},
        JoinCase{{"--force", "-o", "notes.txt", "sample.vga"}, "", "notes.txt"},
        JoinCase{{"--force", "new.bmp", "sample.vga"}, "", "new.bmp"}));

// The folder is empty and the files named do not exist, so a status of 2 also shows that the
// command line is judged before a file is opened: a file that can not be opened would give 1.
TEST(JoinOutput, CommandLinesThatCannotBeUsed) {
    TempDir dir;
    // In order: -o without a name, two outputs, --into without --replace, --replace without
    // --into, --replace without its container, a name that is no bmN, a stray input, and --pack,
    // which does not go with --into.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-o"},
             {"-o", "a.mrb", "-o", "b.mrb", "x.vga"},
             {"--into", "h.hlp"},
             {"--replace", "bm1", "c.mrb", "out.mrb", "x.vga"},
             {"--into", "h.hlp", "--replace", "bm1"},
             {"--into", "h.hlp", "--replace", "picture1", "c.mrb"},
             {"--into", "h.hlp", "--replace", "bm1", "c.mrb", "x.vga"},
             {"--into", "h.hlp", "--pack", "rle", "--replace", "bm1", "c.mrb"}}) {
        const e2e::Result r = run("picjoin", args, dir.path());
        EXPECT_EQ(r.status, 2) << args.front() << " " << args.size();
        // Counts the newlines: one line of explanation, not the whole usage.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(e2e::list_dir(dir.path()).empty());
}

// ---- picjoin --into ----------------------------------------------------

// Bigger than the old one: goes behind the end of the file.
Bytes bigger_container() {
    // Starts from the small bitmap, so only the size and the data differ. At one bit a pixel, 64
    // pixels are 8 bytes a row, and 16 rows make the 128 bytes of data.
    picwriter::BitmapPicture p = picwriter::small_bitmap(7);
    p.width = 64;
    p.height = 16;
    p.packed = Bytes(8 * 16, 0x5A);
    return picwriter::container({picwriter::bitmap_record(p)});
}

TEST(Into, ReplacesThePicturesAndNothingElse) {
    TempDir dir;
    const picwriter::HelpFile h = fixture();
    write_file(dir / "h.hlp", h.bytes);
    const Bytes big = bigger_container(), small = picwriter::small_container(0x40);
    // The test needs one container that outgrows the place it goes to and one that fits. Should
    // the builders change, these lines stop it before it checks the wrong thing.
    ASSERT_GT(big.size(), hotspot_container().size());
    ASSERT_LT(small.size(), metafile_container().size());
    write_file(dir / "big.mrb", big);
    write_file(dir / "small.mrb", small);
    const std::map<std::string, Bytes> before = internal_files(dir / "h.hlp");
    // One name is given without the bar and one with it, and both replacements are made in a
    // single run with a single backup.
    const e2e::Result r =
        run("picjoin", {"--into", "h.hlp", "--replace", "bm1", "big.mrb", "--replace", "|bm2", "small.mrb"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Adding picture 0 of 'big.mrb' as it is...\n"
              "Adding picture 0 of 'small.mrb' as it is...\n"
              "Put 'big.mrb' into 'h.hlp' as |bm1\n"
              "Put 'small.mrb' into 'h.hlp' as |bm2\n"
              "Wrote 'h.hlp', the old one kept as 'h.bak'\n");
    EXPECT_EQ(read_file(dir / "h.bak"), h.bytes);
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"big.mrb", "h.bak", "h.hlp", "small.mrb"}));

    const Bytes now = read_file(dir / "h.hlp");
    // Only big.mrb adds to the length: an internal file's header of 9 bytes and its contents go to
    // the end. small.mrb takes the old place of bm2.
    EXPECT_EQ(now.size(), h.bytes.size() + 9 + big.size());
    // The help file's header gives its whole length at offset 12, so it has to grow with the file.
    // The 12 bytes before it stay as they were.
    EXPECT_EQ(dword_at(now, 12), now.size());
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 12), Bytes(h.bytes.begin(), h.bytes.begin() + 12));
    std::map<std::string, Bytes> after = internal_files(dir / "h.hlp");
    EXPECT_EQ(after.at("|bm1"), big);
    EXPECT_EQ(after.at("|bm2"), small);
    // With the two old containers put back into the map, it must equal the earlier one, so a
    // change to any other internal file would show.
    after["|bm1"] = before.at("|bm1");
    after["|bm2"] = before.at("|bm2");
    EXPECT_EQ(after, before);  // every other internal file, the names and their number

    // Split, the help file gives the new pictures and the old one.
    fs::create_directory(dir / "new");
    fs::create_directory(dir / "parts");
    EXPECT_EQ(run("picslice", {"-o", "new", "h.hlp"}, dir.path()).status, 0);
    EXPECT_EQ(run("picslice", {"-o", "parts", "big.mrb", "small.mrb"}, dir.path()).status, 0);
    // The expected folder is put together from the new containers, split by themselves and renamed
    // to what the help file's pictures are called.
    fs::rename(dir / "parts" / "big.vga", dir / "parts" / "h-bm1.vga");
    fs::rename(dir / "parts" / "small.vga", dir / "parts" / "h-bm2.vga");
    fs::create_directory(dir / "old");
    // The backup is read as a help file in spite of its extension, and its pictures are named
    // after h again.
    EXPECT_EQ(run("picslice", {"-o", "old", "h.bak"}, dir.path()).status, 0);
    fs::rename(dir / "old" / "h-bm0.vga", dir / "parts" / "h-bm0.vga");
    // h-bm1.S01 and h-bm2.wmf may not turn up in the new folder, since the hotspot picture and the
    // metafile have been replaced by plain bitmaps.
    EXPECT_EQ(files_of(dir / "new"), files_of(dir / "parts"));
}

TEST(Into, WritesANewFileWithOutputAndLeavesTheHelpFile) {
    TempDir dir;
    const picwriter::HelpFile h = fixture();
    write_file(dir / "h.hlp", h.bytes);
    write_file(dir / "c.mrb", picwriter::small_container(0x22));
    write_file(dir / "other.hlp", picwriter::help_file({{"|SYSTEM", picwriter::help_system()}}).bytes);
    write_file(dir / "notes.txt", picwriter::bytes("notes"));
    // The first output does not exist yet, the second is a help file and may be replaced without
    // --force.
    for (const char* output : {"new.hlp", "other.hlp"}) {
        const e2e::Result r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb", "-o", output}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(internal_files(dir / output).at("|bm0"), picwriter::small_container(0x22));
        EXPECT_EQ(read_file(dir / output).size(), h.bytes.size());  // it fits in the old one's place
    }
    EXPECT_EQ(read_file(dir / "h.hlp"), h.bytes);
    // The help file itself was not written, so there was nothing to back up.
    EXPECT_FALSE(fs::exists(dir / "h.bak"));
    const e2e::Result refused =
        run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb", "-o", "notes.txt"}, dir.path());
    // Here the existing output must be a help file; the refusal leaves the text in place.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Can not replace 'notes.txt': it is no help file (--force replaces it); nothing written\n");
    EXPECT_EQ(read_file(dir / "notes.txt"), picwriter::bytes("notes"));
    // --force lifts the check, and the output becomes a full help file in spite of its name.
    EXPECT_EQ(run("picjoin", {"--force", "--into", "h.hlp", "--replace", "bm0", "c.mrb", "-o", "notes.txt"}, dir.path())
                  .status,
              0);
    EXPECT_EQ(internal_files(dir / "notes.txt").at("|bm0"), picwriter::small_container(0x22));
}

// Fields that lie: a reserved space that runs into the next internal file,
// and two names of one internal file. The new container goes behind the
// end, and every other internal file stays as it was.
TEST(Into, NeverWritesOverAnotherInternalFile) {
    for (const char* lie : {"reserved space", "two names"}) {
        TempDir dir;
        picwriter::HelpFile h = picwriter::help_file({{"|bm0", picwriter::small_container(1)},
                                                      {"|bm1", picwriter::small_container(2)},
                                                      {"|SYSTEM", picwriter::help_system()}});
        // Written once as it is, because the second case has to look up a directory entry in it;
        // the altered bytes replace it below.
        write_file(dir / "h.hlp", h.bytes);
        // Where |bm0's header begins. Its first field is the reserved space, 4 bytes with the low
        // byte first, so the next byte counts in units of 256.
        const std::uint32_t bm0 = static_cast<std::uint32_t>(h.file_offsets[0]);
        // Compared as a string, since == on two char pointers would compare addresses and not the
        // text.
        if (lie == std::string("reserved space")) {
            h.bytes[bm0 + 1] = 1;  // 256 bytes more than it has
        } else {
            const picfmt::DirectoryEntry* bm1 = nullptr;
            std::FILE* f = std::fopen((dir / "h.hlp").string().c_str(), "rb");
            auto in = std::make_unique<picfmt::InFile>(f);
            const picfmt::WholeDirectory d = picfmt::read_whole_directory(*in);
            bm1 = picfmt::find_entry(d, "|bm1");
            ASSERT_NE(bm1, nullptr);
            // Makes |bm1's entry name |bm0's header. From here on both names read the same
            // contents.
            for (int i = 0; i < 4; ++i) h.bytes[bm1->entry_offset + i] = static_cast<std::uint8_t>(bm0 >> (8 * i));
            // The reader has to go before the file it reads is closed.
            in.reset();
            std::fclose(f);
        }
        write_file(dir / "h.hlp", h.bytes);
        // For the shared file the replacement is as small as the old one and would fit its place,
        // so only the second name speaks against writing there. For the false reserved space it is
        // a larger one with two pictures, which the true space would not hold.
        const Bytes replacement = lie == std::string("two names") ? picwriter::small_container(3) : hotspot_container();
        write_file(dir / "c.mrb", replacement);
        std::map<std::string, Bytes> before = internal_files(dir / "h.hlp");
        const e2e::Result r = run("picjoin", {"--into", "h.hlp", "--replace", "bm0", "c.mrb"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // Old length, 9 bytes of header and the new contents: the sign that it was put behind the
        // end in both cases.
        EXPECT_EQ(read_file(dir / "h.hlp").size(), h.bytes.size() + 9 + replacement.size()) << lie;
        // Only this name may change. With two names on one internal file, |bm1 has to go on
        // reading the old contents, which it would not had they been overwritten.
        before["|bm0"] = replacement;
        EXPECT_EQ(internal_files(dir / "h.hlp"), before) << lie;
    }
}

struct IntoFault {
    // A short label, which googletest prints for the case through PrintTo.
    const char* what;
    // What follows --into: the help file first, then the replacements.
    std::vector<std::string> args;
    std::string err;  // what the line says
};
void PrintTo(const IntoFault& f, std::ostream* os) { *os << f.what; }

class IntoFaults : public testing::TestWithParam<IntoFault> {};
TEST_P(IntoFaults, OneLineAndNothingWritten) {
    TempDir dir;
    const picwriter::HelpFile h = fixture();
    write_file(dir / "h.hlp", h.bytes);
    picwriter::HelpFile damaged = fixture();
    damaged.bytes[damaged.pages + 2 * 1024 + 6] = 2;
    damaged.bytes[damaged.pages + 2 * 1024 + 7] = 0;
    write_file(dir / "d.hlp", damaged.bytes);
    Bytes cut_help = h.bytes;
    // One byte less is enough for the length in the header to disagree with the file.
    cut_help.resize(cut_help.size() - 1);
    write_file(dir / "cut.hlp", cut_help);
    write_file(dir / "c.mrb", picwriter::small_container());
    Bytes cut = bigger_container();
    // Takes the end off the picture's data, while the container's table and the record's beginning
    // stay readable.
    cut.resize(cut.size() - 10);
    write_file(dir / "cut.mrb", cut);
    write_file(dir / "empty.mrb", picwriter::container({}));
    write_file(dir / "pic.bmp", picwriter::bmp_file(3792, 3792));
    // Taken once the inputs are all written, so that it can serve as the expected state after the
    // run as well.
    const std::map<std::string, Bytes> before = files_of(dir.path());
    const IntoFault& f = GetParam();
    std::vector<std::string> args = {"--into"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const e2e::Result r = run("picjoin", args, dir.path());
    EXPECT_EQ(r.status, 1);
    // Looked for as a part of the message, because some cases give only the words that do not
    // depend on numbers or paths.
    EXPECT_NE(r.err.find(f.err), std::string::npos) << r.err;
    // The "Put" line tells of a replacement made. It may not come out before the last check has
    // passed.
    EXPECT_EQ(r.err.find("Put "), std::string::npos) << r.err;
    EXPECT_EQ(files_of(dir.path()), before);
}

// d.hlp still leads to |bm0, which picslice can take out, but putting a picture in needs a whole
// directory, so it is refused. bm0 and |bm0 are one picture, so naming both is a double
// replacement. An output that is also an input is refused before it can be overwritten.
INSTANTIATE_TEST_SUITE_P(
    Table, IntoFaults,
    testing::Values(
        IntoFault{"missing picture", {"h.hlp", "--replace", "bm7", "c.mrb"}, "'h.hlp' has no picture bm7, nothing written\n"},
        IntoFault{"damaged directory",
                  {"d.hlp", "--replace", "bm0", "c.mrb"},
                  "The directory of 'd.hlp' is damaged: page 2 is reached twice (the pages run in a loop); nothing "
                  "written\n"},
        IntoFault{"help file cut short",
                  {"cut.hlp", "--replace", "bm0", "c.mrb"},
                  "is cut short: its header gives "},
        IntoFault{"no help file", {"c.mrb", "--replace", "bm0", "c.mrb"}, "'c.mrb' is no help file\n"},
        IntoFault{"container cut short",
                  {"h.hlp", "--replace", "bm0", "cut.mrb"},
                  "Picture 0 of 'cut.mrb' is cut short by the end of the file\n"},
        IntoFault{"a bitmap, no container",
                  {"h.hlp", "--replace", "bm0", "pic.bmp"},
                  "'pic.bmp' is no MRB/SHG container: --replace takes a container, as picjoin makes them\n"},
        IntoFault{"no pictures", {"h.hlp", "--replace", "bm0", "empty.mrb"}, "'empty.mrb' holds no pictures\n"},
        IntoFault{"missing container", {"h.hlp", "--replace", "bm0", "none.mrb"},
                  "Can not open 'none.mrb': No such file or directory\n"},
        IntoFault{"twice", {"h.hlp", "--replace", "bm0", "c.mrb", "--replace", "|bm0", "c.mrb"},
                  "|bm0 of 'h.hlp' is replaced twice, nothing written\n"},
        IntoFault{"output is an input", {"h.hlp", "--replace", "bm0", "c.mrb", "-o", "c.mrb"},
                  "Can not create 'c.mrb': it is 'c.mrb', an input; nothing written\n"}));

// winfile.hlp with its folder icon replaced: picslice reads the new
// picture there and the old ones everywhere else.
TEST(Into, Winfile) {
    if (!fs::exists(winfile)) GTEST_SKIP() << "no " << winfile << " to read";
    TempDir dir;
    copy_winfile(dir.path());
    write_file(dir / "folder.mrb", bigger_container());
    const e2e::Result r = run("picjoin", {"--into", "winfile.hlp", "--replace", "bm1", "folder.mrb"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Read from the shared file, which this test does not change, and not from the backup the
    // program made.
    const std::map<std::string, Bytes> before = internal_files(winfile);
    std::map<std::string, Bytes> after = internal_files(dir / "winfile.hlp");
    EXPECT_EQ(after.at("|bm1"), bigger_container());
    after["|bm1"] = before.at("|bm1");
    EXPECT_EQ(after, before);
    fs::create_directory(dir / "old");
    fs::create_directory(dir / "new");
    EXPECT_EQ(run("picslice", {"-o", "old", "winfile.bak"}, dir.path()).status, 0);
    EXPECT_EQ(run("picslice", {"-o", "new", "winfile.hlp"}, dir.path()).status, 0);
    EXPECT_EQ(run("picslice", {"folder.mrb"}, dir.path()).status, 0);
    // The picture in the help file must come out as it does from the container by itself.
    // folder.vga was written beside its input, as that run had no -o.
    EXPECT_EQ(read_file(dir / "new" / "winfile-bm1.vga"), read_file(dir / "folder.vga"));
    // The backup gives the old pictures under the same names, so all but the replaced one have to
    // agree byte for byte.
    EXPECT_EQ(files_of(dir / "new", {"winfile-bm1.vga"}), files_of(dir / "old", {"winfile-bm1.vga"}));
    EXPECT_EQ(e2e::list_dir(dir / "new").size(), 11u);
}

// ---- The README's edit loop, and Wine's help viewer ------------------------

// The lines of the first sh block after the heading.
std::vector<std::string> readme_block(const std::string& heading) {
    // Returns no lines when the README can not be read or has no such heading; the caller has to
    // check for that.
    std::ifstream readme(fs::path(SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    std::string line;
    bool found = false, inside = false;
    while (std::getline(readme, line)) {
        if (!found) {
            // The heading must match the whole line, and so must the fence below. The heading's
            // own line only turns the search on.
            found = line == heading;
        } else if (!inside) {
            inside = line == "```sh";
        } else if (line == "```") {
            break;
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

int bash(const fs::path& dir, const std::string& script) {
    // Runs the text through bash and keeps what it prints in steps.log, which the callers show
    // when a step fails. The paths go in single quotes, so dir may not contain one. The script is
    // removed afterwards, the log stays. A shell that did not exit by itself gives -1, which no
    // caller takes for success.
    write_file(dir / "steps.sh", picwriter::bytes(script));
    const int rc = std::system(("bash '" + (dir / "steps.sh").string() + "' >'" + (dir / "steps.log").string() +
                                "' 2>&1")
                                   .c_str());
    fs::remove(dir / "steps.sh");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Pixels of a binary PPM screenshot that are exactly r, g, b.
long count_colour(const fs::path& ppm, int r, int g, int b) {
    const Bytes image = read_file(ppm);
    // The header is text and short, so 64 bytes are enough to read it from; the rest of the image
    // is never put through the stream.
    std::string head(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(image.size(), 64)));
    std::istringstream fields(head);
    std::string magic;
    int width = 0, height = 0, max = 0;
    fields >> magic >> width >> height >> max;
    // -1 for an image in another format, which the callers' comparisons turn into a failure rather
    // than a count of 0.
    if (magic != "P6" || max != 255 || !fields) return -1;
    // Exactly one white-space character parts the 255 from the pixels. In "P6 1024 768 255" and a
    // newline, reading ends at offset 15, so the pixels start at 16.
    const std::size_t start = static_cast<std::size_t>(fields.tellg()) + 1;
    long n = 0;
    // Steps by whole pixels of 3 bytes and stops before an incomplete one at the end.
    for (std::size_t i = start; i + 2 < image.size(); i += 3)
        if (image[i] == r && image[i + 1] == g && image[i + 2] == b) ++n;
    return n;
}

TEST(HelpViewer, ShowsThePictureTheReadmePutBack) {
    if (e2e::through_runner()) GTEST_SKIP() << "the edit loop runs once, with this system's programs";
    if (!fs::exists(winfile)) GTEST_SKIP() << "no " << winfile << " to edit";
    // wine shows the help file, Xvfb gives it a screen, xdotool finds the window and clicks,
    // import takes the screenshots and convert searches them.
    for (const char* program : {"wine", "Xvfb", "xdotool", "import", "convert"})
        if (!e2e::have_program(program)) GTEST_SKIP() << program << " is not installed";
    const std::vector<std::string> steps = readme_block("### Pictures back into a compiled help file");
    ASSERT_GE(steps.size(), 4u) << "the README's block is missing";
    TempDir dir;
    // A checkout as the README's reader has it: the shipped help file, and
    // this build's programs where a build puts them.
    fs::create_directories(dir / "examples");
    copy_winfile(dir / "examples");
    for (const char* tool : {"picslice", "picjoin"}) {
        fs::create_directories(dir / "build" / tool);
        // The target is made absolute, since a relative one would be looked up from the link's own
        // folder.
        fs::create_symlink(fs::absolute(e2e::tool_path(tool)), dir / "build" / tool / tool);
    }

    // The README's steps as they stand; the viewer's line runs afterwards,
    // from the folder the steps were in there, in the background on a
    // display of its own.
    std::string script = "set -e\ncd '" + dir.path().string() + "'\n";
    std::string viewer;
    for (const std::string& step : steps) {
        // The viewer would not return by itself. In its place the script notes the folder it has
        // reached, as the steps may have changed it.
        if (step.find("wine ") != std::string::npos) {
            viewer = step;
            script += "pwd > '" + (dir / "viewer-folder.txt").string() + "'\n";
        } else {
            script += step + "\n";
        }
    }
    ASSERT_FALSE(viewer.empty()) << "the README's block does not open the viewer";
    ASSERT_EQ(bash(dir.path(), script), 0) << e2e::read_text(dir / "steps.log");
    std::string folder = e2e::read_text(dir / "viewer-folder.txt");
    while (!folder.empty() && folder.back() == '\n') folder.pop_back();
    const fs::path where = folder;
    // The backup shows that the steps did put a picture into the help file, so the viewer is not
    // opened on an unchanged one.
    ASSERT_TRUE(fs::exists(where / "winfile.bak")) << where;

    // The path is set when the test is built and is not in the temporary folder; the test does not
    // remove it, so Wine's set-up there can serve the next run.
    const std::string prefix = EDIT_WINEPREFIX;
    fs::create_directories(prefix);
    // Xvfb picks a free display and writes its number to display.txt, waited for up to 10 seconds.
    // The trap ends Wine and Xvfb however the script ends. Status 3 means no window within 60
    // seconds, 4 no green link text. convert blackens all but that green and gives the box around
    // the rest; a size of 0x0 means nothing is drawn yet. The click goes 8 right and 5 down from
    // the box's corner: 120x200+40+90 gives 48, 95.
    const std::string show =
        "cd '" + where.string() + "'\n"
        "export WINEPREFIX='" + prefix + "' WINEDEBUG=-all\n"
        "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>/dev/null &\n"
        "xvfb=$!\n"
        "for i in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done\n"
        "export DISPLAY=:$(cat display.txt)\n"
        "stop() { wineserver -k 2>/dev/null; kill $xvfb; }\n"
        "trap stop EXIT\n"
        "wine wineboot --init >/dev/null 2>&1 || true\n"
        "(" + viewer + ") >/dev/null 2>&1 &\n"
        "timeout 60 xdotool search --sync --name 'File Manager Help' >/dev/null || exit 3\n"
        // The first link of the contents, \"What Is File Manager?\": the
        // topmost of the viewer's green link text, once it is drawn.
        "for i in $(seq 60); do\n"
        "  sleep 0.5\n"
        "  import -window root -depth 8 contents.ppm\n"
        "  box=$(convert contents.ppm -fill black +opaque '#008000' -format '%@' info: 2>/dev/null)\n"
        "  case $box in 0x0*) ;; *) break ;; esac\n"
        "done\n"
        "case $box in 0x0*) exit 4 ;; esac\n"
        "x=$(echo \"$box\" | sed 's/^[0-9]*x[0-9]*+\\([0-9]*\\)+\\([0-9]*\\)$/\\1/')\n"
        "y=$(echo \"$box\" | sed 's/^[0-9]*x[0-9]*+\\([0-9]*\\)+\\([0-9]*\\)$/\\2/')\n"
        "xdotool mousemove $((x + 8)) $((y + 5)) click 1\n"
        // The topic, once red is drawn (or after 30 seconds, for the test
        // to say what it saw).
        "for i in $(seq 60); do\n"
        "  sleep 0.5\n"
        "  import -window root -depth 8 topic.ppm\n"
        "  convert topic.ppm -format %c histogram:info:- | grep -q '#FF0000' && break\n"
        "done\n"
        "sleep 1\n"
        "import -window root -depth 8 topic.ppm\n";
    // The statuses 3 and 4 tell which wait ran out. A topic without red does not fail here; the
    // pixel count below decides on it.
    const int status = bash(dir.path(), show);
    ASSERT_EQ(status, 0) << e2e::read_text(dir / "steps.log");
    // The folder's black is red now; nothing else on the page is.
    EXPECT_EQ(count_colour(where / "contents.ppm", 255, 0, 0), 0);
    // Counts only pixels of pure red. At least 30 show that a folder is drawn and not a stray dot,
    // and at most 15 * 12 = 180 that the red keeps to the size of an icon. An unreadable
    // screenshot gives -1 and fails the lower limit.
    const long red = count_colour(where / "topic.ppm", 255, 0, 0);
    EXPECT_GE(red, 30) << "the viewer shows no red folder";
    EXPECT_LE(red, 15 * 12);
}

}  // namespace
