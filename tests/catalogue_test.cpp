// The way back through the catalogue: picslice --json describes every
// picture so that picjoin --catalogue rebuilds its containers exactly, from
// the files as picslice wrote them or as they were edited since; and a
// catalogue from anywhere is refused in one line, with nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// SOURCE_DIR is a macro set from outside this source. The programs run with a temporary directory
// as their working directory, so a relative path here would be looked up there.
const fs::path examples = fs::path(SOURCE_DIR) / "examples";

// Splits the inputs into dir/split with a catalogue there, and rebuilds
// them from it into dir/rebuilt.
void split_and_rebuild(const TempDir& dir, const std::vector<std::string>& inputs,
                       const std::vector<std::string>& options = {}) {
    fs::create_directories(dir / "split");
    fs::create_directories(dir / "rebuilt");
    // The options go before the inputs, and the catalogue is taken from standard output, which
    // with --json carries nothing else that the reader would accept.
    std::vector<std::string> args = {"-q", "--json", "-o", "split"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const e2e::Result split = run("picslice", args, dir.path());
    // A fatal assertion in a helper ends only the helper: the calling test goes on to its own
    // comparisons, which then fail as well because the rebuilt files are absent.
    ASSERT_EQ(split.status, 0) << split.err;
    // The catalogue names its pictures without a folder, as in "path":"sample.cga", while picjoin
    // runs one level above split. It therefore has to lie beside the pictures, because they are
    // looked up from the catalogue's own folder.
    write_file(dir / "split" / "catalogue.json", picwriter::bytes(split.out));
    const e2e::Result join = run("picjoin", {"-q", "--catalogue", "split/catalogue.json", "-o", "rebuilt"}, dir.path());
    ASSERT_EQ(join.status, 0) << join.err;
    // Status 0 alone is not enough: a warning on the error stream during an ordinary rebuild
    // counts as a failure too.
    EXPECT_EQ(join.err, "");
}

// A missing file ends the check before anything is read. The contents are compared inside
// EXPECT_TRUE, so a difference prints the two paths and not the bytes of both files.
void expect_same_file(const fs::path& made, const fs::path& original) {
    ASSERT_TRUE(fs::exists(made)) << made;
    EXPECT_TRUE(read_file(made) == read_file(original)) << made << " is not " << original;
}

// Nothing edited: every container comes back byte for byte (so its records
// are equal field for field and every picture decodes to the same bytes),
// also when the pictures went out as PNG files alone.
TEST(CatalogueRebuild, TheSamplesComeBackAsTheyWere) {
    // The rounds cover the default files, PNG alone, and PNG with BMP beside a web page. Each has
    // its own TempDir, so no picture of an earlier round can stand in for one that is missing.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--png"}, std::vector<std::string>{"--png", "--bmp", "--html"}}) {
        TempDir dir;
        // All three inputs go into one run, so a single catalogue has to keep the pictures of
        // several containers apart.
        split_and_rebuild(dir, {(examples / "sample.mrb").string(), (examples / "hotspots.shg").string(),
                                (examples / "manual.hlp").string()},
                          options);
        expect_same_file(dir / "rebuilt" / "sample.mrb", examples / "sample.mrb");
        expect_same_file(dir / "rebuilt" / "hotspots.shg", examples / "hotspots.shg");
        // The help file's containers as picslice --containers writes them.
        fs::create_directories(dir / "containers");
        // The containers inside the help file have no files of their own among the examples, so
        // the ones picslice cuts out serve as the reference.
        ASSERT_EQ(run("picslice", {"-q", "--containers", "-o", "containers", (examples / "manual.hlp").string()},
                      dir.path()).status, 0);
        for (const std::string& name : e2e::list_dir(dir / "containers"))
            expect_same_file(dir / "rebuilt" / name, dir / "containers" / name);
        // The loop above looks only for names it expects. The count also catches a surplus file: 2
        // stands for sample.mrb and hotspots.shg, the rest are the help file's containers.
        EXPECT_EQ(e2e::list_dir(dir / "rebuilt").size(), 2 + e2e::list_dir(dir / "containers").size());
    }
}

// Fields that hold no resolution (the catalogue says "none") come back as
// they were stored.
TEST(CatalogueRebuild, FieldsOfNoResolutionComeBackAsStored) {
    TempDir dir;
    picwriter::BitmapPicture packed = picwriter::small_bitmap(1);
    packed.xdpi = 0;
    // 0x42836 is 272438, the number searched for in the catalogue below. It needs more than 16
    // bits, so a reader or writer that keeps only one word of the field would lose its top.
    packed.ydpi = 0x42836;
    picwriter::BitmapPicture half = picwriter::small_bitmap(2);
    // Here only one of the two fields is 0. The text search below covers the first picture alone;
    // this one is checked by the byte comparison of the whole container.
    half.ydpi = 0;
    write_file(dir / "none.mrb", picwriter::container({picwriter::bitmap_record(packed), picwriter::bitmap_record(half)}));
    split_and_rebuild(dir, {"none.mrb"});
    EXPECT_NE(read_text(dir / "split" / "catalogue.json").find("\"xdpi\":0,\"ydpi\":272438,\"resolution\":\"none\""),
              std::string::npos);
    expect_same_file(dir / "rebuilt" / "none.mrb", dir / "none.mrb");
}

// The real compilers' containers and help file, in one catalogue of many
// inputs.
TEST(CatalogueRebuild, RealContainersComeBackAsTheyWere) {
    const fs::path real = e2e::realworld_dir();
    // One known file stands for the whole collection: without it the test is skipped, not failed.
    if (!fs::exists(real / "winfile.hlp")) GTEST_SKIP() << "no real files in " << real;
    std::vector<fs::path> containers;
    // directory_iterator does not descend into subfolders, so the metafiles folder is named beside
    // its parent.
    for (const fs::path& folder : {real, real / "metafiles"})
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".shg" || e.path().extension() == ".mrb") containers.push_back(e.path());
    // The order of a directory_iterator is unspecified; sorting gives the same command line, and
    // so the same catalogue order, on every run.
    std::sort(containers.begin(), containers.end());
    // With an empty list the comparisons below would have nothing to compare and would prove
    // nothing.
    ASSERT_FALSE(containers.empty());
    {
        TempDir dir;
        std::vector<std::string> inputs;
        for (const fs::path& p : containers) inputs.push_back(p.string());
        split_and_rebuild(dir, inputs);
        // Rebuilt containers lie side by side under their bare file names, so a name may occur
        // only once across the two folders.
        for (const fs::path& p : containers) expect_same_file(dir / "rebuilt" / p.filename(), p);
    }
    // The help file apart: its containers' pictures share names with the
    // containers above.
    TempDir dir;
    split_and_rebuild(dir, {(real / "winfile.hlp").string()});
    fs::create_directories(dir / "containers");
    ASSERT_EQ(run("picslice", {"-q", "--containers", "-o", "containers", (real / "winfile.hlp").string()}, dir.path()).status, 0);
    const std::vector<std::string> names = e2e::list_dir(dir / "containers");
    // Comparing the two lists of names finds missing and surplus containers alike, before the
    // contents are compared one by one.
    EXPECT_EQ(e2e::list_dir(dir / "rebuilt"), names);
    for (const std::string& name : names) expect_same_file(dir / "rebuilt" / name, dir / "containers" / name);
    std::printf("%zu real containers and %zu of winfile.hlp rebuilt byte for byte\n", containers.size(), names.size());
}

// The fields of a container's first record up to its data: type, packing
// and the header's values, each as its field holds it.
std::vector<std::uint32_t> first_record_fields(const Bytes& c) {
    // The table of offsets starts at byte 4, behind the magic word and the picture count, and its
    // entries are little-endian double words. The first entry gives the place of the first record.
    // Nothing here checks lengths, so c must be a whole container with at least one picture.
    std::size_t at = std::size_t(c[4]) | std::size_t(c[5]) << 8 | std::size_t(c[6]) << 16 | std::size_t(c[7]) << 24;
    std::vector<std::uint32_t> f = {c[at], c[at + 1]};
    at += 2;
    // Each of these readers moves at past what it read, so the calls below must follow the order
    // in which the fields are stored.
    auto word = [&]() { std::uint32_t v = c[at] | std::uint32_t(c[at + 1]) << 8; at += 2; return v; };
    // The lowest bit of the first byte gives the size: 0 means one byte holding 7 bits, 1 means
    // two bytes holding 15. The byte C0 is 96; the bytes 01 03 make 0x0301, which shifted right by
    // one is 384.
    auto cshort = [&]() { if (c[at] & 1) return word() >> 1; return std::uint32_t(c[at++]) >> 1; };
    // The same scheme one size up: an even first word is the whole field, an odd one is followed
    // by the upper word. The bytes 6D 50 08 00 give 0x506D, then 0x8506D, and after the shift
    // 0x42836.
    auto clong = [&]() { std::uint32_t v = word(); if (v & 1) v |= word() << 16; return v >> 1; };
    // Records of type 8 have the shorter header: eight values in all with type and packing,
    // against twelve for the others.
    if (f[0] == 8) {
        f.push_back(cshort());
        f.push_back(word());
        f.push_back(word());
        for (int i = 0; i < 3; ++i) f.push_back(clong());
    } else {
        f.push_back(clong());
        f.push_back(clong());
        f.push_back(cshort());
        f.push_back(cshort());
        // The last two of these six are sizes that change when a picture is packed again; the edit
        // test cuts them off before it compares.
        for (int i = 0; i < 6; ++i) f.push_back(clong());
    }
    return f;
}

// An edited picture is packed again with the packing it had (or --pack's)
// and splits to the edit; the others are taken over as they were.
TEST(CatalogueRebuild, AnEditedPictureIsPackedAgainAndSplitsToTheEdit) {
    if (e2e::through_runner()) GTEST_SKIP() << "the rebuild runs with this system's programs";
    if (!e2e::have_program("convert") || !e2e::have_program("compare")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    split_and_rebuild(dir, {(examples / "sample.mrb").string(), (examples / "hotspots.shg").string()});
    // Both pictures are edited in place while the catalogue stays as it was, so picjoin has to
    // notice the change from the files. The BMP3: prefix names the format, since ImageMagick can
    // not tell it from the endings .ega and .vga.
    const std::string edit = "cd '" + dir.path().string() +
                             "' && convert split/sample.ega -negate BMP3:split/sample.ega 2>&1 && "
                             "convert split/hotspots.vga -fill red -opaque black BMP3:split/hotspots.vga 2>&1";
    ASSERT_EQ(std::system(edit.c_str()), 0);
    // The empty string stands for a run without --pack, where the picture keeps its packing. Both
    // rounds use the same catalogue and the same edited files.
    for (const std::string& pack : {std::string(), std::string("lz77")}) {
        // Emptied for each round, so that a container of the round before can not pass for this
        // round's result.
        fs::remove_all(dir / "rebuilt");
        fs::create_directories(dir / "rebuilt");
        std::vector<std::string> args = {"-q", "--catalogue", "split/catalogue.json", "-o", "rebuilt"};
        if (!pack.empty()) args.insert(args.begin(), {"--pack", pack});
        const e2e::Result join = run("picjoin", args, dir.path());
        ASSERT_EQ(join.status, 0) << join.err;
        // The rounds split into separate folders, again and againlz77, so their pictures do not
        // mix.
        const std::string again = "again" + pack;
        fs::create_directories(dir / again);
        ASSERT_EQ(run("picslice", {"-q", "-o", again, "rebuilt/sample.mrb", "rebuilt/hotspots.shg"}, dir.path()).status, 0);
        for (const char* name : {"sample.ega", "hotspots.vga"}) {
            // The metric AE counts the pixels that differ. ImageMagick prints it to the error
            // stream, hence the redirection into the pipe; null: discards the difference image.
            const std::string cmp = "compare -metric AE '" + (dir / "split" / name).string() + "' '" +
                                    (dir / again / name).string() + "' null: 2>&1";
            std::FILE* p = popen(cmp.c_str(), "r");
            char text[64] = {};
            // The && keeps fgets from being called with a null stream when popen fails.
            ASSERT_TRUE(p && std::fgets(text, sizeof text, p));
            pclose(p);
            EXPECT_EQ(std::string(text), "0") << name << " does not split to the edit";
        }
        // With sample.ega these are the five pictures of sample.mrb. The four unedited ones must
        // match byte for byte, not only in their pixels.
        for (const char* name : {"sample.cga", "sample.vga", "sample.wmf", "sample.S04"})
            EXPECT_TRUE(read_file(dir / again / name) == read_file(dir / "split" / name)) << name;
        // The hotspots of the edited picture, as listed before.
        const e2e::Result listing = run("picslice", {"-o", again, "rebuilt/hotspots.shg"}, dir.path());
        // This splits the original into the same folder as the rebuilt one, so it has to come
        // after the pixel comparison of hotspots.vga above. Without -q, standard output carries
        // the listing to compare.
        const e2e::Result before = run("picslice", {"-o", again, (examples / "hotspots.shg").string()}, dir.path());
        EXPECT_EQ(listing.out, before.out);
        // Every field but the packing and the sizes as it was.
        std::vector<std::uint32_t> made = first_record_fields(read_file(dir / "rebuilt" / "hotspots.shg"));
        std::vector<std::uint32_t> was = first_record_fields(read_file(examples / "hotspots.shg"));
        // Value 1 is the packing: 2 after --pack lz77, otherwise the one the original record had.
        EXPECT_EQ(made[1], pack.empty() ? was[1] : 2u) << "the packing";
        // Of the twelve values the first ten stay; the two sizes at the end are dropped because
        // the edited data packs to another length.
        made.resize(10);  // type to ColorsImportant
        was.resize(10);
        // The packing was checked on its own above; it is made equal here so that the comparison
        // of the rest does not fail on it.
        made[1] = was[1];
        EXPECT_EQ(made, was);
        const Bytes c = read_file(dir / "rebuilt" / "sample.mrb");
        // The bytes 6C 50 read as a little-endian word, 20588 in decimal: the number that the "no
        // magic" row below replaces.
        EXPECT_EQ(c[0] | c[1] << 8, 0x506C) << "the magic";
    }
}

// A catalogue is input from anywhere: whatever is wrong with it is one
// line, status 1, and nothing written.
struct Hostile {
    const char* what;
    // A plain function pointer, so the lambdas in the table may capture nothing. It gets the good
    // catalogue and returns the spoilt one.
    std::string (*make)(const std::string& good);
};

// Changes the first occurrence only. If the text is not found, the result is a message instead of
// a catalogue; the test looks for its words "in the catalogue", so a row that no longer matches
// the output of picslice fails rather than being refused for the wrong reason.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    if (at == std::string::npos) return "no '" + from + "' in the catalogue";
    return s.replace(at, from.size(), to);
}

// Each row spoils one thing in a good catalogue, so the refusal can be put down to that. The
// search texts must match the JSON as picslice writes it, without spaces. Some rows are valid JSON
// and break only a rule of the catalogue: six pictures announced where five are listed, or U+4E2D,
// a proper character for which Windows-1252 has no byte. The repeated key has the same value
// twice, so the repetition itself has to be refused.
const Hostile hostile[] = {
    {"no JSON", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
    {"something behind", [](const std::string& g) { return g + "{}"; }},
    {"a huge number", [](const std::string& g) { return replaced(g, "\"container_pictures\":5", "\"container_pictures\":99999999999999999999999"); }},
    {"a negative number", [](const std::string& g) { return replaced(g, "\"xdpi\":96", "\"xdpi\":-96"); }},
    {"a fraction", [](const std::string& g) { return replaced(g, "\"xdpi\":96", "\"xdpi\":96.5"); }},
    {"deep nesting", [](const std::string& g) { return replaced(g, "\"reason\":null", "\"reason\":" + std::string(100000, '[') + std::string(100000, ']')); }},
    {"a path that climbs out", [](const std::string& g) { return replaced(g, "\"path\":\"sample.cga\"", "\"path\":\"../sample.cga\""); }},
    {"an absolute path", [](const std::string& g) { return replaced(g, "\"path\":\"sample.cga\"", "\"path\":\"/etc/passwd\""); }},
    {"a drive", [](const std::string& g) { return replaced(g, "\"path\":\"sample.cga\"", "\"path\":\"C:sample.cga\""); }},
    {"a container out of the folder", [](const std::string& g) { return replaced(g, "\"container\":\"sample.mrb\"", "\"container\":\"../sample.mrb\""); }},
    {"a container in a folder", [](const std::string& g) { return replaced(g, "\"container\":\"sample.mrb\"", "\"container\":\"sub/sample.mrb\""); }},
    {"data no base64", [](const std::string& g) { return replaced(g, "\"data\":\"", "\"data\":\"*"); }},
    {"a picture missing", [](const std::string& g) { return replaced(g, "\"container_pictures\":5", "\"container_pictures\":6"); }},
    {"half a character", [](const std::string& g) { return replaced(g, "\"name\":\"sun\"", "\"name\":\"\\ud800\""); }},
    {"no Windows-1252", [](const std::string& g) { return replaced(g, "\"name\":\"sun\"", "\"name\":\"\\u4e2d\""); }},
    {"a key twice", [](const std::string& g) { return replaced(g, "\"xdpi\":96", "\"xdpi\":96,\"xdpi\":96"); }},
    {"no magic", [](const std::string& g) { return replaced(g, "\"magic\":20588", "\"magic\":4660"); }},
    {"not picslice's", [](const std::string& g) { return replaced(g, "\"program\":\"picslice\"", "\"program\":\"other\""); }},
    {"a missing file", [](const std::string& g) { return replaced(g, "\"path\":\"sample.cga\"", "\"path\":\"gone.cga\""); }},
};

// Has no state of its own; it only ties the rows of the table to the test.
class HostileCatalogue : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileCatalogue, IsOneLineAndNothingWritten) {
    TempDir dir;
    fs::create_directories(dir / "split");
    fs::create_directories(dir / "out");
    // Two containers are catalogued, so one that could still be rebuilt has to be held back along
    // with the spoilt one.
    const e2e::Result split = run("picslice", {"-q", "--json", "-o", "split", (examples / "sample.mrb").string(),
                                               (examples / "hotspots.shg").string()}, dir.path());
    ASSERT_EQ(split.status, 0);
    const std::string bad = GetParam().make(split.out);
    // Catches the message that replaced returns when its search text was not found.
    ASSERT_EQ(bad.find("in the catalogue"), std::string::npos) << bad;
    write_file(dir / "split" / "catalogue.json", picwriter::bytes(bad));
    const e2e::Result r = run("picjoin", {"--catalogue", "split/catalogue.json", "-o", "out"}, dir.path());
    EXPECT_EQ(r.status, 1) << GetParam().what;
    // Exactly one line break: neither a silent failure nor a chain of follow-up messages.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_TRUE(e2e::list_dir(dir / "out").empty()) << GetParam().what;
    // Puts every refusal into the log next to its row, where the wording can be read.
    std::printf("%-32s %s", GetParam().what, r.err.c_str());
}

// Makes one test per row, so a failing row does not stop the others.
INSTANTIATE_TEST_SUITE_P(Table, HostileCatalogue, ::testing::ValuesIn(hostile));

// Kept in the folder its pictures were written to, a catalogue rebuilds
// there as often as one edits: the container it was split from, beside that
// folder, is known by the way from the folder to it, wherever picjoin runs,
// and an earlier rebuild is no such container.
TEST(CatalogueRebuild, AgainAndAgainFromItsOutputFolder) {
    TempDir dir;
    fs::copy_file(examples / "sample.mrb", dir / "sample.mrb");
    const e2e::Result split = run("picslice", {"-q", "--json", "-o", "out", "sample.mrb"}, dir.path());
    ASSERT_EQ(split.status, 0) << split.err;
    write_file(dir / "out" / "catalogue.json", picwriter::bytes(split.out));
    EXPECT_NE(split.out.find("\"source\":\"../sample.mrb\""), std::string::npos) << split.out;
    for (int round = 0; round < 3; ++round) {
        const e2e::Result r = run("picjoin", {"-q", "--catalogue", "out/catalogue.json"}, dir.path());
        EXPECT_EQ(r.status, 0) << round << ": " << r.err;
        expect_same_file(dir / "out" / "sample.mrb", examples / "sample.mrb");
    }
    // Rebuilt into the folder it was split from, from elsewhere, it stays.
    fs::create_directories(dir / "elsewhere");
    const e2e::Result r =
        run("picjoin", {"--catalogue", "../out/catalogue.json", "-o", ".."}, dir / "elsewhere");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("which the catalogue was split from (--force replaces it)"), std::string::npos) << r.err;
    expect_same_file(dir / "sample.mrb", examples / "sample.mrb");
}

// The rebuilt containers never replace a file the catalogue names, nor the
// catalogue, nor a file that is no container.
TEST(CatalogueRebuild, KeepsTheFilesItReadsAndThoseThatAreNoContainers) {
    TempDir dir;
    const e2e::Result split = run("picslice", {"-q", "--json", (examples / "hotspots.shg").string()}, dir.path());
    write_file(dir / "catalogue.json", picwriter::bytes(split.out));
    // Without -o the container would go into the working directory under just this name.
    write_file(dir / "hotspots.shg", picwriter::bytes("my notes"));
    e2e::Result r = run("picjoin", {"--catalogue", "catalogue.json"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The status alone would not show whether the file had been emptied before the refusal.
    EXPECT_EQ(read_text(dir / "hotspots.shg"), "my notes");
    EXPECT_NE(r.err.find("no MRB/SHG file"), std::string::npos) << r.err;
    r = run("picjoin", {"--catalogue", "catalogue.json", "--force"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // With --force even a file that is no container is replaced.
    expect_same_file(dir / "hotspots.shg", examples / "hotspots.shg");
    // Split where it lies, the container it came from stays unless --force.
    const e2e::Result again = run("picslice", {"-q", "--json", "hotspots.shg"}, dir.path());
    // This catalogue was split from the hotspots.shg in this very folder, so now the target is the
    // source itself. The file is a proper container, which makes the refusal below a different one
    // from that for the notes.
    write_file(dir / "catalogue.json", picwriter::bytes(again.out));
    r = run("picjoin", {"--catalogue", "catalogue.json"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("which the catalogue was split from (--force replaces it)"), std::string::npos) << r.err;
    EXPECT_EQ(run("picjoin", {"-q", "--catalogue", "catalogue.json", "--force"}, dir.path()).status, 0);
    expect_same_file(dir / "hotspots.shg", examples / "hotspots.shg");
    // Command lines that mix the catalogue with named inputs.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--catalogue", "catalogue.json", "x.mrb", "hotspots.vga"},
          std::vector<std::string>{"--catalogue", "catalogue.json", "--into", "x.hlp", "--replace", "bm0", "x.mrb"}})
        EXPECT_EQ(run("picjoin", args, dir.path()).status, 2);
}

// A named pipe where the catalogue names a picture, or where a container
// would go, is never opened: it would hold the rebuild up for ever.
TEST(CatalogueRebuild, NamedPipesAreNoPictures) {
    if (e2e::through_runner() || !e2e::have_program("mkfifo")) GTEST_SKIP() << "named pipes are POSIX's";
    TempDir dir;
    fs::create_directories(dir / "out");
    const e2e::Result split = run("picslice", {"-q", "--json", (examples / "sample.mrb").string()}, dir.path());
    write_file(dir / "catalogue.json", picwriter::bytes(split.out));
    // The pipe takes the name under which picjoin would write the container.
    ASSERT_EQ(std::system(("mkfifo '" + (dir / "sample.mrb").string() + "'").c_str()), 0);
    // Opening a pipe that nobody holds at the other end blocks. The time limit turns such a hang
    // into a failure, since timeout then ends with a status other than 1.
    e2e::Result r = run("picjoin", {"--catalogue", "catalogue.json"}, dir.path(), "timeout 20");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no regular file"), std::string::npos) << r.err;
    fs::remove(dir / "sample.mrb");
    // The second half puts the pipe in place of a picture; mkfifo needs the name to be free, so
    // the real file goes first.
    fs::remove(dir / "sample.cga");
    ASSERT_EQ(std::system(("mkfifo '" + (dir / "sample.cga").string() + "'").c_str()), 0);
    // Writing to a separate folder lets the check below show that nothing was left there.
    r = run("picjoin", {"--catalogue", "catalogue.json", "-o", "out"}, dir.path(), "timeout 20");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("which is no regular file"), std::string::npos) << r.err;
    EXPECT_TRUE(e2e::list_dir(dir / "out").empty());
}

// --hotspot-files: the listing of each picture in a file beside it, which
// picjoin --hotspots takes back as it takes the listing.
TEST(HotspotFiles, EachPicturesListingBesideIt) {
    TempDir dir;
    const e2e::Result r = run("picslice", {"-q", "--hotspot-files", (examples / "hotspots.shg").string(),
                                           (examples / "sample.mrb").string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string own = read_text(dir / "hotspots.vga.hotspots");
    // sample.mrb was split in the same run and has no hotspots, so it must add nothing to standard
    // output.
    EXPECT_EQ(r.out, own) << "the listing on standard output keeps its lines";
    EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), 4);
    EXPECT_FALSE(fs::exists(dir / "sample.vga.hotspots")) << "a picture without hotspots has none";
    // The new container is made from the picture and its listing alone, without a catalogue.
    // Splitting it must then give the same listing again.
    const e2e::Result join = run("picjoin", {"-q", "--pack", "lz77", "-o", "again.shg", "--hotspots",
                                             "hotspots.vga.hotspots", "hotspots.vga"}, dir.path());
    ASSERT_EQ(join.status, 0) << join.err;
    fs::create_directories(dir / "again");
    EXPECT_EQ(run("picslice", {"-q", "-o", "again", "again.shg"}, dir.path()).out, own);
    // With --json the files are written as without it.
    fs::create_directories(dir / "json");
    run("picslice", {"-q", "--json", "--hotspot-files", "-o", "json", (examples / "hotspots.shg").string()}, dir.path());
    // With --json standard output belongs to the catalogue, so the listing is compared in its
    // file.
    EXPECT_EQ(read_text(dir / "json" / "hotspots.vga.hotspots"), own);
}

}  // namespace

namespace {

// A picture split as a PNG alone and edited as a PNG goes back in too.
TEST(CatalogueRebuild, AnEditedPngGoesBackIn) {
    if (e2e::through_runner()) GTEST_SKIP() << "the rebuild runs with this system's programs";
    if (!e2e::have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    split_and_rebuild(dir, {(examples / "sample.mrb").string()}, {"--png"});
    // Checked before the edit, so that a later difference can only come from the edited picture.
    expect_same_file(dir / "rebuilt" / "sample.mrb", examples / "sample.mrb");
    const std::string edit = "cd '" + dir.path().string() + "' && convert split/sample.cga.png -negate split/sample.cga.png 2>&1";
    ASSERT_EQ(std::system(edit.c_str()), 0);
    // rebuilt still holds sample.mrb from the first rebuild. It is a container and not the one the
    // catalogue was split from, so it is replaced without --force.
    const e2e::Result join = run("picjoin", {"-q", "--catalogue", "split/catalogue.json", "-o", "rebuilt"}, dir.path());
    ASSERT_EQ(join.status, 0) << join.err;
    fs::create_directories(dir / "again");
    ASSERT_EQ(run("picslice", {"-q", "--png", "-o", "again", "rebuilt/sample.mrb"}, dir.path()).status, 0);
    // Two PNG files with equal pixels can differ in their bytes when different programs wrote
    // them. Both are therefore turned into raw 8-bit RGB, and the shell compares the hex dumps.
    const std::string pixels = "cd '" + dir.path().string() +
                               "' && test \"$(convert split/sample.cga.png -depth 8 rgb:- | od -An -tx1)\" = "
                               "\"$(convert again/sample.cga.png -depth 8 rgb:- | od -An -tx1)\"";
    EXPECT_EQ(std::system(pixels.c_str()), 0) << "the rebuilt picture does not split to the edit";
    // The metafile and sample.S04 keep their names under --png; these and the unedited PNG files
    // must be equal byte for byte.
    for (const char* name : {"sample.ega.png", "sample.vga.png", "sample.wmf", "sample.S04"})
        EXPECT_TRUE(read_file(dir / "again" / name) == read_file(dir / "split" / name)) << name;
}

}  // namespace

// A picture of a help file goes back into it, where the viewer reads LZ77
// over run-length: --pack smallest tries that form for it, and says so when
// it wins. A container split alone is for the help compilers, which do not
// read that form, and smallest keeps to the other three.
TEST(CatalogueRebuild, SmallestTriesLz77OverRunLengthOnlyForAHelpFile) {
    // Rows of long runs that repeat: run-length codes them short, and LZ77
    // finds the codes again row after row.
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 400;
    p.height = 64;
    p.palette = Bytes(1024, 0x40);
    Bytes rows;
    for (std::uint32_t r = 0; r < p.height; ++r)
        for (std::uint32_t run = 0; run < 4; ++run) rows.insert(rows.end(), 100, std::uint8_t((r * 7 % 5) * 40 + run * 9 + 1));
    p.packing = 2;
    p.packed = picwriter::pack(2, rows);
    const Bytes container = picwriter::container({picwriter::bitmap_record(p)});
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::help_file({{"|bm0", container}}).bytes);
    write_file(dir / "c.mrb", container);
    for (const std::string input : {"h.hlp", "c.mrb"}) {
        const bool help = input == "h.hlp";
        const fs::path split = dir / ("split-" + input), rebuilt = dir / ("rebuilt-" + input);
        fs::create_directories(split);
        fs::create_directories(rebuilt);
        const e2e::Result s = run("picslice", {"-q", "--json", "-o", split.string(), input}, dir.path());
        ASSERT_EQ(s.status, 0) << s.err;
        write_file(split / "catalogue.json", picwriter::bytes(s.out));
        fs::path bmp;
        for (const auto& e : fs::directory_iterator(split))
            if (e.path().extension() == ".vga") bmp = e.path();
        ASSERT_FALSE(bmp.empty()) << input;
        Bytes edited = read_file(bmp);
        edited[6] ^= 1;  // a reserved byte: the file is edited, its pixels are not
        write_file(bmp, edited);
        const e2e::Result j =
            run("picjoin", {"--pack", "smallest", "--catalogue", (split / "catalogue.json").string(), "-o", rebuilt.string()},
                dir.path());
        ASSERT_EQ(j.status, 0) << j.err;
        const std::string name = help ? "h-bm0.mrb" : "c.mrb";
        const Bytes made = read_file(rebuilt / name);
        ASSERT_FALSE(made.empty()) << name;
        EXPECT_EQ(first_record_fields(made)[1], help ? 3u : 1u) << input;
        EXPECT_EQ(j.err.find("is packed LZ77 over run-length, the smallest for the help file it goes into") !=
                      std::string::npos,
                  help)
            << j.err;
        // It splits to the same pixels.
        fs::create_directories(dir / "again");
        ASSERT_EQ(run("picslice", {"-q", "-o", "again", (rebuilt / name).string()}, dir.path()).status, 0);
        // LZ77 over run-length keeps no resolution, so no .VGA name.
        const Bytes again = read_file(dir / "again" / fs::path(name).replace_extension(help ? ".bmp" : ".vga"));
        ASSERT_EQ(again.size(), edited.size());
        // Beside the resolution (pixels per metre), which LZ77 over run-length keeps none of.
        EXPECT_TRUE(std::equal(again.begin() + 14, again.begin() + 38, edited.begin() + 14)) << input;
        EXPECT_TRUE(std::equal(again.begin() + 46, again.end(), edited.begin() + 46)) << input;
        fs::remove_all(dir / "again");
    }
}

// A catalogue is read whole before anything is written, in little memory
// whatever it holds: 4 million values (8 MB) are refused early, and the
// most values the reader takes, in objects of one key or as strings just
// too long to be kept in place, stay under 64 MiB.
TEST(CatalogueRebuild, ManyValuesInLittleMemory) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native programs";
    TempDir dir;
    std::string zeros = "{\"program\":\"picslice\",\"inputs\":[[";
    for (int i = 0; i < 4000000; ++i) zeros += i ? ",0" : "0";
    write_file(dir / "zeros.json", picwriter::bytes(zeros + "]]}"));
    // Objects of one key, and strings just too long to be kept in place.
    std::string most = "{\"program\":\"picslice\",\"inputs\":[{\"kind\":\"not read\",\"x\":[";
    for (int i = 0; i < 131000; ++i) most += std::string(i ? "," : "") + "{\"k\":\"" + std::to_string(1000000000 + i) + "abcde\"}";
    write_file(dir / "most.json", picwriter::bytes(most + "]}]}"));
    std::string strings = "{\"program\":\"picslice\",\"inputs\":[{\"kind\":\"not read\",\"x\":[";
    for (int i = 0; i < 262000; ++i) strings += std::string(i ? "," : "") + "\"" + std::to_string(1000000000 + i) + "abcdef\"";
    write_file(dir / "strings.json", picwriter::bytes(strings + "]}]}"));
    for (const char* name : {"zeros.json", "most.json", "strings.json"}) {
        const e2e::Result r = run("picjoin", {"--catalogue", name}, dir.path(), "'" PEAK_RSS_BINARY "' peak.txt");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(std::string(name) == "zeros.json" ? "more than 262,144 values" : "describes no picture"),
                  std::string::npos) << r.err;
        const long kib = std::stol(read_text(dir / "peak.txt"));
        std::printf("peak KiB reading %s: %ld\n", name, kib);
#ifndef PICSLICE_SANITIZED  // the sanitizers' quarantine keeps freed memory
        EXPECT_LT(kib, 64 * 1024) << name;
#endif
    }
}

namespace {

// Folders as inputs: the catalogue's paths are normal relative paths (no
// "./"), each container goes to its own folder's place below -o, as the
// split had it, so two containers of one name in two folders both come
// back; -o makes its folder when it is missing.
TEST(CatalogueRebuild, FolderInputsComeBackInTheirFolders) {
    TempDir dir;
    fs::create_directories(dir / "in" / "a");
    fs::create_directories(dir / "in" / "b");
    fs::copy_file(examples / "sample.mrb", dir / "in" / "a" / "sample.mrb");
    fs::copy_file(examples / "sample.mrb", dir / "in" / "b" / "sample.mrb");
    fs::copy_file(examples / "hotspots.shg", dir / "in" / "hotspots.shg");
    // The current folder as the input, the catalogue in it.
    const e2e::Result here = run("picslice", {"-q", "--json", "."}, dir / "in");
    ASSERT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(here.out.find("\"path\":\"./"), std::string::npos) << here.out.substr(0, 2000);
    write_file(dir / "in" / "cat.json", picwriter::bytes(here.out));
    e2e::Result r = run("picjoin", {"-q", "--catalogue", "in/cat.json", "-o", "new/here"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_file(dir / "new" / "here" / "hotspots.shg", examples / "hotspots.shg");
    // Sub-folders walked into -o's folder.
    fs::create_directories(dir / "out");
    const e2e::Result walked = run("picslice", {"-q", "--json", "-r", "-o", "out", "in"}, dir.path());
    ASSERT_EQ(walked.status, 0) << walked.err;
    write_file(dir / "out" / "cat.json", picwriter::bytes(walked.out));
    r = run("picjoin", {"-q", "--catalogue", "out/cat.json", "-o", "rebuilt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"a/sample.mrb", "b/sample.mrb", "hotspots.shg"})
        expect_same_file(dir / "rebuilt" / "in" / name, dir / "in" / name);
    // Without -o each goes beside its pictures.
    r = run("picjoin", {"-q", "--catalogue", "out/cat.json"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"a/sample.mrb", "b/sample.mrb", "hotspots.shg"})
        expect_same_file(dir / "out" / "in" / name, dir / "in" / name);
    // -o naming a file is still refused.
    write_file(dir / "file", picwriter::bytes("x"));
    r = run("picjoin", {"--catalogue", "out/cat.json", "-o", "file"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is no folder"), std::string::npos) << r.err;
}

// A file the catalogue names is reached through no symbolic link: a link in
// its folder could lead anywhere, and the rebuild would read that file
// into a container.
TEST(CatalogueRebuild, NoSymbolicLinkOnTheWay) {
    if (e2e::through_runner()) GTEST_SKIP() << "symbolic links made here are POSIX's";
    TempDir dir;
    fs::create_directories(dir / "split");
    fs::create_directories(dir / "private");
    const e2e::Result split = run("picslice", {"-q", "--json", "-o", "split", (examples / "hotspots.shg").string()}, dir.path());
    ASSERT_EQ(split.status, 0) << split.err;
    Bytes secret = read_file(dir / "split" / "hotspots.vga");
    secret[60] ^= 0xFF;  // an edit, read and packed again
    write_file(dir / "private" / "hotspots.vga", secret);
    fs::create_directory_symlink(dir / "private", dir / "split" / "link");
    fs::create_symlink(dir / "private" / "hotspots.vga", dir / "split" / "alias.vga");
    for (const char* path : {"link/hotspots.vga", "alias.vga"}) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        write_file(dir / "split" / "catalogue.json",
                   picwriter::bytes(replaced(split.out, "\"path\":\"hotspots.vga\"", std::string("\"path\":\"") + path + "\"")));
        const e2e::Result r = run("picjoin", {"--catalogue", "split/catalogue.json", "-o", "out"}, dir.path());
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(e2e::list_dir(dir / "out").empty()) << path;
    }
}

}  // namespace

namespace {

// A catalogue kept outside the folder its pictures went to finds none of
// them: the line says where it looked and where the catalogue belongs.
TEST(CatalogueRebuild, AMissingFileSaysWhereItWasLookedFor) {
    TempDir dir;
    fs::create_directories(dir / "split");
    fs::create_directories(dir / "keep");
    const e2e::Result split = run("picslice", {"-q", "--json", "-o", "split", (examples / "hotspots.shg").string()}, dir.path());
    ASSERT_EQ(split.status, 0) << split.err;
    write_file(dir / "keep" / "catalogue.json", picwriter::bytes(split.out));
    const e2e::Result r = run("picjoin", {"--catalogue", "keep/catalogue.json", "-o", "split"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "picture 0 of 'hotspots.shg' in 'keep/catalogue.json': its file 'hotspots.vga' is not there "
                     "(looked for it as 'keep/hotspots.vga', in 'keep/', the catalogue's: the catalogue must lie in "
                     "the folder its pictures were written to); nothing written\n");
}

}  // namespace

namespace {

// The first record's fields and where its packed data lie.
struct FirstRecord {
    std::vector<std::uint32_t> fields;  // as first_record_fields gives them
    Bytes data;
};

FirstRecord first_record(const Bytes& c) {
    FirstRecord r;
    r.fields = first_record_fields(c);
    const std::size_t record = std::size_t(c[4]) | std::size_t(c[5]) << 8 | std::size_t(c[6]) << 16 | std::size_t(c[7]) << 24;
    // The data behind the compressed fields: found by laying them again.
    std::size_t at = record + 2;
    auto skip_short = [&]() { at += (c[at] & 1) ? 2 : 1; };
    auto skip_long = [&]() { at += (c[at] & 1) ? 4 : 2; };
    if (r.fields[0] == 8) {
        skip_short();
        at += 4;
        for (int i = 0; i < 4; ++i) skip_long();
    } else {
        skip_long();
        skip_long();
        skip_short();
        skip_short();
        for (int i = 0; i < 6; ++i) skip_long();
    }
    // Behind the two offsets and a device-independent bitmap's colour table
    // (wherever CompressedOffset points).
    at += 8;
    if (r.fields[0] == 6) at += 4 * std::size_t(r.fields[8] != 0 ? r.fields[8] : r.fields[5] <= 8 ? 1u << r.fields[5] : 0);
    const std::size_t size = r.fields[0] == 8 ? r.fields[6] : r.fields[10];
    if (at + size > c.size()) return r;
    r.data.assign(c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + size));
    return r;
}

// How many bytes LZ77 data decode to: a flag byte before each eight items,
// a clear bit a literal, a set one a reference of (word >> 12) + 3 bytes.
std::uint64_t lz77_output_length(const Bytes& d) {
    std::uint64_t n = 0;
    for (std::size_t at = 0; at < d.size();) {
        const unsigned flags = d[at++];
        for (int item = 0; item < 8 && at < d.size(); ++item) {
            if (flags >> item & 1) {
                if (at + 1 >= d.size()) return n;
                n += (d[at + 1] >> 4) + 3;
                at += 2;
            } else {
                ++n;
                ++at;
            }
        }
    }
    return n;
}

// Rows of runs that LZ77 over run-length packs well.
Bytes runs_rows() {
    Bytes rows;
    for (std::uint32_t r = 0; r < 40; ++r)
        for (std::uint32_t run = 0; run < 4; ++run) rows.insert(rows.end(), 50, std::uint8_t((r * 3 % 7) * 30 + run + 1));
    return rows;
}

picwriter::BitmapPicture runs_picture(int packing, std::uint32_t xdpi, std::uint32_t ydpi) {
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 200;
    p.height = 40;
    p.palette = Bytes(1024, 0x40);
    p.xdpi = xdpi;
    p.ydpi = ydpi;
    p.packing = packing;
    p.packed = picwriter::pack(packing, runs_rows());
    return p;
}

// Whatever picjoin packs LZ77 over run-length has XDpi 0 and, in the field
// read as YDpi, the length of the run-length stream the LZ77 stage packed,
// as the help compilers write it (WinHelp 4 and 5 size a buffer by it and
// crash on less): bitmaps joined with --pack both, and an edited picture of
// a catalogue packed so as it was.
TEST(RunLengthStage, Lz77OverRunLengthKeepsItsStreamLengthInYDpi) {
    TempDir dir;
    write_file(dir / "old.mrb", picwriter::container({picwriter::bitmap_record(runs_picture(3, 96, 96))}));
    ASSERT_EQ(run("picslice", {"-q", "old.mrb"}, dir.path()).status, 0);
    auto expect_stage_length = [&](const fs::path& container, const std::string& what) {
        const FirstRecord r = first_record(read_file(container));
        ASSERT_EQ(r.fields[1], 3u) << what;
        EXPECT_EQ(r.fields[2], 0u) << what << ": XDpi";
        EXPECT_EQ(r.fields[3], lz77_output_length(r.data)) << what << ": YDpi";
        EXPECT_GT(r.fields[3], 0u) << what;
    };
    e2e::Result j = run("picjoin", {"-q", "--pack", "both", "-o", "joined.mrb", "old.vga"}, dir.path());
    ASSERT_EQ(j.status, 0) << j.err;
    expect_stage_length(dir / "joined.mrb", "a bitmap joined");
    write_file(dir / "lz.mrb", picwriter::container({picwriter::bitmap_record(runs_picture(2, 96, 96))}));
    ASSERT_EQ(run("picslice", {"-q", "lz.mrb"}, dir.path()).status, 0);
    j = run("picjoin", {"-q", "--pack", "both", "-o", "lz-both.mrb", "lz.vga"}, dir.path());
    ASSERT_EQ(j.status, 0) << j.err;
    expect_stage_length(dir / "lz-both.mrb", "a bitmap of LZ77 joined as LZ77 over run-length");
    // Through the catalogue: edited, packed again as it was.
    fs::create_directories(dir / "split");
    fs::create_directories(dir / "rebuilt");
    const e2e::Result s = run("picslice", {"-q", "--json", "-o", "split", "old.mrb"}, dir.path());
    ASSERT_EQ(s.status, 0) << s.err;
    write_file(dir / "split" / "catalogue.json", picwriter::bytes(s.out));
    Bytes edited = read_file(dir / "split" / "old.vga");
    edited[edited.size() - 1] ^= 0x11;
    write_file(dir / "split" / "old.vga", edited);
    j = run("picjoin", {"-q", "--catalogue", "split/catalogue.json", "-o", "rebuilt"}, dir.path());
    ASSERT_EQ(j.status, 0) << j.err;
    expect_stage_length(dir / "rebuilt" / "old.mrb", "an edited picture of the catalogue");
    // The catalogue of that names the field for what it holds.
    const e2e::Result again = run("picslice", {"-q", "--json", "-o", "rebuilt", "rebuilt/old.mrb"}, dir.path());
    const FirstRecord r = first_record(read_file(dir / "rebuilt" / "old.mrb"));
    EXPECT_NE(again.out.find("\"xdpi\":0,\"ydpi\":" + std::to_string(r.fields[3]) + ",\"resolution\":\"none\",\"run_length_size\":" +
                             std::to_string(r.fields[3]) + ","),
              std::string::npos)
        << again.out.substr(0, 1500);
}

// An explicit --pack packs the unedited pictures of LZ77 over run-length
// again too (the help compilers do not read that form), to pixels as they
// were and no resolution; without it they are kept as they were.
TEST(RunLengthStage, AnExplicitPackPacksUneditedPicturesAgain) {
    TempDir dir;
    const Bytes compiled = picwriter::container({picwriter::bitmap_record(
        runs_picture(3, 0, std::uint32_t(picwriter::runlen_encode(runs_rows()).size())))});
    write_file(dir / "c.mrb", compiled);
    fs::create_directories(dir / "split");
    const e2e::Result s = run("picslice", {"-q", "--json", "-o", "split", "c.mrb"}, dir.path());
    ASSERT_EQ(s.status, 0) << s.err;
    write_file(dir / "split" / "catalogue.json", picwriter::bytes(s.out));
    for (const std::string& pack : {std::string(), std::string("lz77"), std::string("rle")}) {
        const fs::path out = dir / ("out-" + pack);
        std::vector<std::string> args = {"-q", "--catalogue", "split/catalogue.json", "-o", out.string()};
        if (!pack.empty()) args.insert(args.begin(), {"--pack", pack});
        const e2e::Result j = run("picjoin", args, dir.path());
        ASSERT_EQ(j.status, 0) << j.err;
        const Bytes made = read_file(out / "c.mrb");
        if (pack.empty()) {
            EXPECT_TRUE(made == compiled) << "kept as it was";
            continue;
        }
        const std::vector<std::uint32_t> f = first_record_fields(made);
        EXPECT_EQ(f[1], pack == "lz77" ? 2u : 1u) << pack;
        EXPECT_EQ(f[2], 0u) << pack << ": XDpi";
        EXPECT_EQ(f[3], 0u) << pack << ": the old stream's length goes";
        ASSERT_EQ(run("picslice", {"-q", "-o", out.string(), (out / "c.mrb").string()}, dir.path()).status, 0);
        EXPECT_TRUE(read_file(out / "c.vga") == read_file(dir / "split" / "c.vga")) << pack;
    }
}

// picslice --containers writes a help file's containers byte for byte, and
// says of each that holds pictures of LZ77 over run-length (which the help
// compilers misread without a word) how to pack them for a help project.
TEST(RunLengthStage, ContainersSayWhatTheCompilersMisread) {
    TempDir dir;
    const Bytes both = picwriter::container({picwriter::bitmap_record(runs_picture(3, 0, 100)),
                                             picwriter::bitmap_record(runs_picture(3, 0, 100))});
    const Bytes lz77 = picwriter::container({picwriter::bitmap_record(runs_picture(2, 96, 96))});
    write_file(dir / "h.hlp", picwriter::help_file({{"|bm0", both}, {"|bm1", lz77}}).bytes);
    fs::create_directories(dir / "c");
    const e2e::Result r = run("picslice", {"--containers", "-o", "c", "h.hlp"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "c" / "h-bm0.mrb") == both);
    EXPECT_TRUE(read_file(dir / "c" / "h-bm1.mrb") == lz77);
    const std::string container = e2e::through_runner() ? "c\\h-bm0.mrb" : "c/h-bm0.mrb";
    EXPECT_NE(r.err.find("'" + container + "' holds 2 pictures packed LZ77 over run-length, which the help compilers "
                         "misread without a warning; for a help project, pack them again: picslice "
                         "--json=catalogue.json -o DIR 'h.hlp', then picjoin --pack lz77 --catalogue "
                         "DIR/catalogue.json\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("h-bm1.mrb' holds"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A metafile picture edited as a bitmap: saved as <output>.bmp (or .png)
// beside its .WMF, the rebuild makes it a bitmap of that file, with a line,
// its hotspots scaled from the metafile's units to the bitmap's pixels; a
// bitmap saved under the .WMF name itself is refused with the way to do it.
TEST(CatalogueRebuild, AMetafilePictureBecomesTheBitmapBesideIt) {
    TempDir dir;
    picwriter::MetafilePicture m;
    m.packed = picwriter::metafile_rectangle_and_line();  // 640 x 480 units
    m.hotspots = picwriter::hotspot_block({{0xE3, 0, 64, 48, 320, 240, "box", "topic_box"}});
    write_file(dir / "m.shg", picwriter::container({picwriter::metafile_record(m)}));
    fs::create_directories(dir / "split");
    const e2e::Result s = run("picslice", {"-q", "--json", "-o", "split", "m.shg"}, dir.path());
    ASSERT_EQ(s.status, 0) << s.err;
    write_file(dir / "split" / "catalogue.json", picwriter::bytes(s.out));
    // A 64 x 48 picture in 24 bits.
    picwriter::BmpFields f;
    f.width = 64;
    f.height = 48;
    f.bit_count = 24;
    f.pixel_offset = 54;
    f.file_size = 54 + 192 * 48;
    Bytes bmp = picwriter::bmp_headers(f);
    for (int i = 0; i < 192 * 48; ++i) bmp.push_back(std::uint8_t(i * 7 % 251));
    const Bytes wmf = read_file(dir / "split" / "m.wmf");
    // Under the metafile's own name: refused, with the way.
    write_file(dir / "split" / "m.wmf", bmp);
    e2e::Result r = run("picjoin", {"--catalogue", "split/catalogue.json", "-o", "out"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a bitmap, but picture 0 of 'm.shg' in 'split/catalogue.json' is a metafile: to make it a "
                         "bitmap, save the bitmap as 'm.wmf.png' or 'm.wmf.bmp' beside it; nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "m.shg"));
    // Beside it.
    write_file(dir / "split" / "m.wmf", wmf);
    write_file(dir / "split" / "m.wmf.bmp", bmp);
    r = run("picjoin", {"--depth", "keep", "--catalogue", "split/catalogue.json", "-o", "out"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Picture 0 of 'm.shg' is a bitmap now, 64 x 48 pixels from 'm.wmf.bmp' in place of its "
                         "metafile, its hotspots scaled to them"),
              std::string::npos)
        << r.err;
    const std::vector<std::uint32_t> fields = first_record_fields(read_file(dir / "out" / "m.shg"));
    EXPECT_EQ(fields[0], 6u) << "a device-independent bitmap";
    EXPECT_EQ(fields[6], 64u);
    EXPECT_EQ(fields[7], 48u);
    fs::create_directories(dir / "again");
    const e2e::Result again = run("picslice", {"-q", "--json", "-o", "again", "out/m.shg"}, dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\"name\":\"box\",\"target\":\"topic_box\",\"target_topic\":null,\"target_in_file\":null,\"left\":6,"
                               "\"top\":5,\"right\":38,\"bottom\":29}"),
              std::string::npos)
        << again.out;
    ASSERT_EQ(e2e::list_dir(dir / "again").size(), 1u);
    const Bytes split_again = read_file(dir / "again" / e2e::list_dir(dir / "again")[0]);
    ASSERT_EQ(split_again.size(), bmp.size()) << "the bitmap's pixels, as they were";
    EXPECT_TRUE(std::equal(split_again.begin() + 54, split_again.end(), bmp.begin() + 54));
}

}  // namespace
