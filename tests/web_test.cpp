// picslice --html and --json: the ordinary outputs stay byte for byte what
// they are without them, the pages work in a real browser, and the
// catalogue is valid against its schema.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::Bytes;
using picwriter::Hotspot;
using picwriter::operator+;

// Debian's python, which has the packages (python3-selenium,
// python3-jsonschema), whatever python3 comes first on the path.
std::string python() { return e2e::fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a check script; 77 means it cannot run here.
int check(const std::string& command, std::string& out) {
    // The process id in the name keeps test processes that run at the same time from writing to
    // one another's log. Within one process the calls follow one another, and each removes its log
    // before it returns, so the name can be used again.
    const std::string log = (e2e::fs::temp_directory_path() / ("picslice-check-" + std::to_string(::getpid()))).string();
    // The shell sends both streams to the log, because callers look in the same text for the
    // script's report and for Python's error messages. The log's name is in single quotes, so a
    // space in the temporary folder's path does no harm.
    const int rc = std::system((command + " >'" + log + "' 2>&1").c_str());
    out = read_text(log);
    e2e::fs::remove(log);
    // system() gives a wait status, not an exit code: a script that exits with 77 comes back here
    // as 77 only through WEXITSTATUS. A shell ended by a signal has no exit code and gives -1,
    // which no caller takes for success or for a skip.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Validates a catalogue against the schema that ships with the program.
int validate(const e2e::fs::path& catalogue, std::string& out) {
    // The script stands between single quotes for the shell, so its Python text can hold none
    // itself. It gets the schema as argv[1] and the catalogue as argv[2]. A catalogue that breaks
    // the schema, or a missing module, raises an exception: Python then exits with 1 and its
    // traceback lands in out, where the tests look for the module's name.
    return check(python() + " -c 'import json, sys, jsonschema\n"
                            "schema = json.load(open(sys.argv[1]))\n"
                            "jsonschema.validate(json.load(open(sys.argv[2])), schema,"
                            " cls=jsonschema.Draft202012Validator)' '" SOURCE_DIR
                            "/catalogue/catalogue.schema.json' '" +
                     catalogue.string() + "'",
                 out);
}

// Names and targets with the awkward bytes: quotes, <, &, 0x80 to 0x9F, 0xFF.
std::vector<Hotspot> every_kind() {
    // The four rectangles lie one in each quarter of a 28 x 18 picture and do not overlap: columns
    // 2 to 11 and 14 to 23, rows 2 to 7 and 10 to 15. A click on one can therefore not land on
    // another. Moving them, or using them on a smaller picture, changes the click counts that
    // PagesWorkInABrowser expects.
    return {
        {0xE3, 0, 2, 2, 10, 6, "jump \"one\"", "topic_1"},
        {0xE2, 1, 14, 2, 10, 6, "pop<up> & \x93quoted\x94", "note\x80\xFF"},
        {0xC8, 0, 2, 10, 10, 6, "macro", "JumpId(`x.hlp', `a<b>')"},
        {0xE3, 4, 14, 10, 10, 6, "hidden", "secret topic"},
    };
}

// Builds a 28 x 18 picture of 8 bits with one resolution for both directions. A fill of 0 or more
// makes all pixels that number, so that a test can tell whose bytes a later picture copied; the
// default -1 gives a pattern that depends on the seed.
BitmapPicture picture(int packing, std::uint32_t dpi, std::uint8_t seed, int fill = -1) {
    BitmapPicture p;
    p.packing = packing;
    p.xdpi = p.ydpi = dpi;
    p.bit_count = 8;
    p.width = 28;
    // 28 is a multiple of 4, so a row of 8-bit pixels needs no padding and 28 * 18 bytes are the
    // whole picture. Another width needs the rounding that sized() does.
    p.height = 18;
    p.colors_used = 4;
    p.palette = Bytes{0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    Bytes rows = picwriter::picture_like(28 * 18, seed);
    // The mask keeps the pattern's pixels at 0 to 3, the four entries of the palette. A fill is
    // not masked, so a caller has to stay within that range itself.
    for (auto& b : rows) b = fill < 0 ? b & 3 : std::uint8_t(fill);
    p.packed = picwriter::pack(packing, rows);
    return p;
}

// A file of several pictures: LZ77 ones around a picture kept as a .Snn file
// (whose decoding for the page must leave the window alone: the picture
// after it reads the window, which holds picture 0's ones, not the kept
// picture's twos), a metafile with hotspots, and a picture of unknown type.
Bytes mixed_container() {
    // Filled with twos, while picture 0 is filled with ones: if decoding this one for the page
    // changed the window, the picture after it would show twos. The hotspots are what makes it a
    // kept picture.
    BitmapPicture kept = picture(3, 96, 2, 2);
    kept.hotspots = picwriter::hotspot_block(every_kind());
    picwriter::MetafilePicture drawing;
    drawing.packing = 2;
    drawing.width = 2540;
    drawing.height = 1270;
    drawing.packed = picwriter::pack(2, picwriter::metafile_rectangle_and_line());
    drawing.hotspots = picwriter::hotspot_block({{0xE3, 0, 254, 254, 1016, 508, "in the frame", "frame_topic"}});
    // The first two bytes are the type and the packing, and no picture has type 7. The record
    // stands last, as picture 4, which is the number the skip message carries in the tests below.
    Bytes unknown = {7, 0, 1, 2, 3};
    BitmapPicture window = picture(2, 72, 3);
    window.width = 4;
    window.height = 1;
    // The flag byte marks one match, and the next two bytes, low byte first, are 0x1FFF: length 1
    // + 3 = 4 and distance 0xFFF + 1 = 4096. The picture is one row of 4 bytes, so this match is
    // all of it and its pixels are just what the window held.
    window.packed = {0x01, 0xFF, 0x1F};  // 4 bytes from position -4096: slot 0
    // The order matters: the picture of ones fills the window, the kept picture follows, and only
    // then comes the picture that reads the window. The tests also name these pictures by their
    // position, 0 to 4.
    return picwriter::container({picwriter::bitmap_record(picture(2, 96, 1, 1)), picwriter::bitmap_record(kept),
                                 picwriter::bitmap_record(window), picwriter::metafile_record(drawing), unknown});
}

// The only picture of its file, so that the page's hotspots and links can be checked without
// others beside them. It has the size every_kind() is laid out for.
Bytes one_picture_with_every_kind() {
    BitmapPicture p = picture(1, 96, 4);
    p.hotspots = picwriter::hotspot_block(every_kind());
    return picwriter::container({picwriter::bitmap_record(p)});
}

// Writes three of the four names in the inputs list; missing.shg is left out, so that a run over
// the list also meets a file it cannot open.
void write_inputs(const e2e::fs::path& dir) {
    write_file(dir / "mixed.mrb", mixed_container());
    write_file(dir / "every.shg", one_picture_with_every_kind());
    // The help file holds the contents of the two other files as |bm0 and |bm1, so its page has 1
    // + 5 = 6 pictures, and their labels and anchors carry the internal file's name.
    write_file(dir / "help.hlp",
               picwriter::help_file({{"|bm0", one_picture_with_every_kind()}, {"|bm1", mixed_container()}}).bytes);
}

// A run over this list ends with status 1, as missing.shg cannot be opened. It adds four pages
// with --html: one for each of the three files that exist, and the index.
const std::vector<std::string> inputs = {"mixed.mrb", "every.shg", "help.hlp", "missing.shg"};

// Runs the same inputs in two folders, one without and one with the new options, and compares the
// messages, the exit status and the files byte for byte. Two folders are needed because both runs
// write the same names.
TEST(WebAndJson, LeaveTheOrdinaryOutputsAsTheyAre) {
    TempDir plain, both;
    write_inputs(plain.path());
    write_inputs(both.path());
    const e2e::Result a = run("picslice", inputs, plain.path());
    std::vector<std::string> args = {"--html", "--json"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const e2e::Result b = run("picslice", args, both.path());
    EXPECT_EQ(a.err, b.err);
    // Two things lead to 1 here: the missing file, and the picture of unknown type in mixed.mrb.
    // The latter is enough alone, as NoPathOfTheCommandLineInThePage shows.
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    std::vector<std::string> pages;
    for (const std::string& name : e2e::list_dir(both.path())) {
        // Pages exist only in the second folder and have nothing to be compared with. They are
        // gathered for the check of their names below.
        if (name.size() > 5 && name.substr(name.size() - 5) == ".html") {
            pages.push_back(name);
            continue;
        }
        EXPECT_EQ(read_file(both / name), read_file(plain / name)) << name;
    }
    // The loop above starts from the second folder's files, so it would not notice one that is
    // only in the first. The count closes that gap: the second folder has the same number and the
    // four pages. The catalogue adds no file, as it goes to standard output.
    EXPECT_EQ(e2e::list_dir(plain.path()).size() + 4, e2e::list_dir(both.path()).size());
    // This is the 4 x 1 picture that reads the LZ77 window. Its size is 54 bytes of BMP headers, 4
    // palette entries of 4 bytes and 4 pixels, 74 in all, so the pixels start at 70. The size is
    // asserted first because the next line would otherwise step beyond a shorter file's end.
    const Bytes window = read_file(plain / "mixed.mac");
    ASSERT_EQ(window.size(), 54u + 16 + 4);
    EXPECT_EQ(Bytes(window.begin() + 70, window.end()), Bytes(4, 1)) << "picture 0 left the window";
    EXPECT_EQ(pages, (std::vector<std::string>{"every.html", "help.html", "index.html", "mixed.html"}));
    EXPECT_NE(a.out, "");
    // rfind with a start of 0 can match only at the beginning, so this tests for a prefix: no line
    // of the ordinary listing may come before the JSON.
    EXPECT_EQ(b.out.rfind("{\"program\":\"picslice\"", 0), 0u) << "the catalogue takes the listing's place";
}

// The page's PNGs come from the PNG files, or are made from the .BMP files,
// or (kept pictures) from the picture's data, and its drawings from the
// .WMF files or the data: the other files are the same with the page as
// without.
TEST(WebAndJson, LeaveThePngOutputsAsTheyAre) {
    // Each form is run in a fresh pair of folders, so that no file of an earlier form can stand in
    // for one that was not written.
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"--png"}, std::vector<std::string>{"--png", "--bmp"},
          std::vector<std::string>{"--svg"}, std::vector<std::string>{"--svg", "--wmf", "--png"}}) {
        TempDir plain, both;
        write_inputs(plain.path());
        write_inputs(both.path());
        std::vector<std::string> a_args = form, b_args = form;
        b_args.push_back("--html");
        a_args.insert(a_args.end(), inputs.begin(), inputs.end());
        b_args.insert(b_args.end(), inputs.begin(), inputs.end());
        const e2e::Result a = run("picslice", a_args, plain.path());
        const e2e::Result b = run("picslice", b_args, both.path());
        EXPECT_EQ(a.err, b.err);
        for (const std::string& name : e2e::list_dir(plain.path()))
            EXPECT_EQ(read_file(both / name), read_file(plain / name)) << name;
        // The loop above takes its names from the first folder, so an extra file beside a page
        // would escape it; the count finds it.
        EXPECT_EQ(e2e::list_dir(plain.path()).size() + 4, e2e::list_dir(both.path()).size());
    }
}

TEST(WebAndJson, TheCatalogueFollowsItsSchema) {
    TempDir dir;
    write_inputs(dir.path());
    std::vector<std::string> args = {"--json", "-o", "."};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const e2e::Result r = run("picslice", args, dir.path());
    // Standard output is the whole catalogue, and it has to go into a file because validate()
    // hands a path to Python.
    write_file(dir / "catalogue.json", picwriter::bytes(r.out));
    // The skipped picture says why; the strings are UTF-8 from Windows-1252.
    EXPECT_NE(r.out.find("\"reason\":\"Picture 4 of 'mixed.mrb' unknown type 07 pack=00 skipped.\""), std::string::npos);
    // The target's bytes 0x80 and 0xFF are the euro sign and y with diaeresis in Windows-1252,
    // which are E2 82 AC and C3 BF in UTF-8. Copied as they stand they would make the JSON invalid
    // UTF-8; read as Latin-1, 0x80 would become a control character.
    EXPECT_NE(r.out.find("\"target\":\"note\xE2\x82\xAC\xC3\xBF\""), std::string::npos);
    EXPECT_NE(r.out.find("\"name\":\"jump \\\"one\\\"\""), std::string::npos);
    EXPECT_NE(r.out.find("\"internal_file\":\"|bm1\""), std::string::npos);
    EXPECT_NE(r.out.find("\"kind\":\"not read\",\"reason\":\"Can not open 'missing.shg': No such file or directory\""),
              std::string::npos);
    std::string out;
    const int rc = validate(dir / "catalogue.json", out);
    // Only the missing module skips the test. Any other failure of the script, a schema error
    // included, goes on to the check below and fails with the script's output.
    if (rc != 0 && out.find("No module named 'jsonschema'") != std::string::npos)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    EXPECT_EQ(rc, 0) << out;
}

// A resolution field of 0 is no resolution: the catalogue says "none" beside
// the stored numbers (which rebuild the picture), as the page does; a header
// cut short tells none.
TEST(WebAndJson, TheCatalogueSaysWhereABitmapHasNoResolution) {
    TempDir dir;
    // One field of 0 is enough for "none", whatever the other holds: this picture has it across
    // and the next one down. 0x42836 is the 272438 the catalogue has to repeat unchanged.
    BitmapPicture packed = picture(0, 96, 1);
    packed.xdpi = 0;
    packed.ydpi = 0x42836;
    BitmapPicture half = picture(0, 96, 2);
    half.ydpi = 0;
    BitmapPicture made = picture(0, 96, 3);
    made.ydpi = 48;
    Bytes cut = picwriter::container({picwriter::bitmap_record(made), picwriter::bitmap_record(picture(0, 96, 4))});
    // Takes off the whole last record and gives back its first 4 bytes. The record is built again
    // with the same arguments just to learn its length, so the two calls have to stay alike.
    cut.resize(cut.size() - picwriter::bitmap_record(picture(0, 96, 4)).size() + 4);  // its type, packing and one resolution
    write_file(dir / "res.mrb", picwriter::container({picwriter::bitmap_record(packed), picwriter::bitmap_record(half),
                                                      picwriter::bitmap_record(made),
                                                      picwriter::metafile_record(picwriter::MetafilePicture{})}));
    write_file(dir / "cut.mrb", cut);
    const e2e::Result r = run("picslice", {"-q", "--json", "res.mrb", "cut.mrb"}, dir.path());
    EXPECT_NE(r.out.find("\"xdpi\":0,\"ydpi\":272438,\"resolution\":\"none\","), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"xdpi\":96,\"ydpi\":0,\"resolution\":\"none\","), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"xdpi\":96,\"ydpi\":48,\"resolution\":\"96x48 dpi\","), std::string::npos) << r.out;
    // For the cut header even the resolution is null and not "none": "none" says that the file
    // stores a 0, null that the header could not be read.
    EXPECT_NE(r.out.find("\"xdpi\":null,\"ydpi\":null,\"colors_used\":null,\"resolution\":null,"), std::string::npos)
        << r.out;
    std::size_t fields = 0;  // one a bitmap, none for the metafile
    for (std::size_t at = r.out.find("\"resolution\""); at != std::string::npos; at = r.out.find("\"resolution\"", at + 1))
        ++fields;
    // Three bitmaps in res.mrb and two in cut.mrb, the cut one counted too. A sixth would mean
    // that the metafile had been given the field.
    EXPECT_EQ(fields, 5u);
    write_file(dir / "catalogue.json", picwriter::bytes(r.out));
    std::string out;
    const int rc = validate(dir / "catalogue.json", out);
    if (rc != 0 && out.find("No module named 'jsonschema'") != std::string::npos)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    EXPECT_EQ(rc, 0) << out;
}

// A picture of 8 bits and four colours, its rows numbers 0 to 3.
BitmapPicture sized(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi, std::uint32_t ydpi,
                    std::uint8_t seed) {
    // Starts from picture() for the palette and the bit count, then replaces the size, the
    // resolutions and the pixels. Packing 0 means the rows are stored as they are.
    BitmapPicture p = picture(0, 96, seed);
    p.xdpi = xdpi;
    p.ydpi = ydpi;
    p.width = width;
    p.height = height;
    // Rows are padded to a multiple of 4 bytes: a width of 30 gives 33 / 4 * 4 = 32 bytes, so 30
    // rows take 960. Without the rounding the data would be too short for its header.
    Bytes rows = picwriter::picture_like((width + 3) / 4 * 4 * height, seed);
    for (auto& b : rows) b &= 3;
    p.packed = rows;
    return p;
}

// Each resolution a picture is made for, a picture as wide as a desktop
// window (wider than a phone's), and one of 1 bit.
Bytes resolutions_container() {
    // The help viewer's size at 96 dpi is pixels * 96 / dpi in each direction. This one, at 96 x
    // 48, is shown 28 wide and 18 * 96 / 48 = 36 high, so its hotspot has to be stretched along
    // with it.
    BitmapPicture half = sized(28, 18, 96, 48, 1);
    half.hotspots = picwriter::hotspot_block({{0xE3, 0, 2, 2, 10, 6, "upper left", "half_topic"}});
    BitmapPicture large = sized(300, 100, 96, 48, 5);
    large.hotspots = picwriter::hotspot_block(
        {{0xE3, 0, 250, 60, 40, 30, "lower right", "large_topic"}, {0xE2, 4, 10, 10, 20, 20, "hidden", "large note"}});
    // 720 pixels fit a desktop's window but not one of 360, where the page shows the picture 326
    // wide and 40 * 326 / 720 = 18 high. The hotspot at 660 can be reached there only if the
    // hotspots shrink with the picture.
    BitmapPicture wide = sized(720, 40, 96, 96, 6);
    wide.hotspots = picwriter::hotspot_block(
        {{0xE3, 0, 660, 5, 50, 30, "far right", "wide_topic"}, {0xE3, 0, 300, 0, 20, 40, "middle", "middle_topic"},
         // A name of no spaces, longer than a phone is wide, outside the picture.
         {0xE2, 0, 800, 0, 10, 10, std::string(200, 'w'), "beyond_topic"}});
    // PagesWorkInABrowser names these pictures by their position, 0 to 8, so a new one belongs at
    // the end. Pictures 3 and 5 lack a resolution, both or one, and keep their size in pixels;
    // picture 4 shrinks, 30 * 96 / 120 = 24.
    return picwriter::container({picwriter::bitmap_record(sized(28, 18, 96, 96, 0)), picwriter::bitmap_record(half),
                                 picwriter::bitmap_record(sized(28, 18, 96, 72, 2)),
                                 picwriter::bitmap_record(sized(28, 18, 0, 0, 3)),
                                 picwriter::bitmap_record(sized(30, 30, 120, 120, 4)),
                                 picwriter::bitmap_record(sized(28, 18, 0, 96, 4)), picwriter::bitmap_record(large),
                                 picwriter::bitmap_record(wide), picwriter::bitmap_record(picwriter::small_bitmap())});
}

// Gives the pages as quoted arguments, each with a space before it, to be joined straight to a
// command. The index is left out because a script of its own checks it.
std::string pages_of(const e2e::fs::path& dir) {
    std::string pages;
    for (const std::string& name : e2e::list_dir(dir))
        if (name.size() > 5 && name.substr(name.size() - 5) == ".html" && name != "index.html")
            pages += " '" + (dir / name).string() + "'";
    return pages;
}

TEST(WebAndJson, PagesWorkInABrowser) {
    // The check comes before any work, as the pages of a run through the runner would not be
    // opened.
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    TempDir dir;
    write_inputs(dir.path());
    write_file(dir / "resolutions.mrb", resolutions_container());
    e2e::fs::create_directory(dir / "web");
    std::vector<std::string> args = {"--html", "--output-dir=web", "resolutions.mrb"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // The status is not looked at: it is 1 for this list, and the checks of the pages show whether
    // the run did its work.
    run("picslice", args, dir.path());
    std::string pages = pages_of(dir / "web");
    for (const char* sample : {"sample.html", "hotspots.html", "manual.html"})
        pages += " '" SOURCE_DIR "/examples/web/" + std::string(sample) + "'";
    std::string out;
    const int rc = check(python() + " '" SOURCE_DIR "/tests/web/check_pages.py'" + pages, out);
    if (rc == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    // Every hotspot that lies inside its picture was clicked, on each view
    // of it, at the desktop's width and the phone's.
    for (const char* width : {"1200", "360"}) {
        // The macro is no link and is not clicked, which leaves 3 hotspots in every.html, and the
        // picture is there twice, plain and enlarged: 3 * 2 = 6. mixed.html adds the drawing's
        // one, also in two views: 6 + 2 = 8, and help.html has both, 14. In resolutions.html it is
        // 2 for the enlarged half picture, 2 for the large one and 2 for the wide one, whose third
        // hotspot lies outside.
        const std::string w = width;
        EXPECT_NE(out.find("mixed.html " + w + ": 5 pictures, 8 hotspots clicked"), std::string::npos) << out;
        EXPECT_NE(out.find("every.html " + w + ": 1 pictures, 6 hotspots clicked"), std::string::npos) << out;
        EXPECT_NE(out.find("help.html " + w + ": 6 pictures, 14 hotspots clicked"), std::string::npos) << out;
        EXPECT_NE(out.find("resolutions.html " + w + ": 9 pictures, 6 hotspots clicked"), std::string::npos) << out;
    }
    // The sizes the help viewer gives the pictures on a 96 dpi screen, and
    // the small ones enlarged 4 times beside them.
    for (const char* line : {
             "resolutions.html 1200: Picture 0 natural 28x18 shown 28x18\n",
             "resolutions.html 1200: Picture 0 enlarged natural 28x18 shown 112x72\n",
             "resolutions.html 1200: Picture 1 natural 28x18 shown 28x36\n",
             "resolutions.html 1200: Picture 1 enlarged natural 28x18 shown 112x144\n",
             "resolutions.html 1200: Picture 2 natural 28x18 shown 28x24\n",
             "resolutions.html 1200: Picture 3 natural 28x18 shown 28x18\n",
             "resolutions.html 1200: Picture 4 natural 30x30 shown 24x24\n",
             "resolutions.html 1200: Picture 5 natural 28x18 shown 28x18\n",
             "resolutions.html 1200: Picture 6 natural 300x100 shown 300x200\n",
             "resolutions.html 1200: Picture 7 natural 720x40 shown 720x40\n",
             "resolutions.html 1200: Picture 8 natural 8x1 shown 8x1\n",
             "resolutions.html 1200: Picture 8 enlarged natural 8x1 shown 32x4\n",
             "help.html 1200: |bm1 picture 0 natural 28x18 shown 28x18\n",
             // A metafile drawn at its frame's size, hotspots over it.
             "mixed.html 1200: drawing picture-3 natural 96x48 shown 96x48\n",
             "mixed.html 1200: drawing picture-3 natural 384x192 shown 384x192\n",
             "help.html 360: drawing bm1-picture-3 natural 96x48 shown 96x48\n",
             // On a phone a picture wider than the window is scaled down to it.
             "resolutions.html 360: Picture 7 natural 720x40 shown 326x18\n",
             "resolutions.html 360: Picture 6 natural 300x100 shown 300x200\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("Picture 7 enlarged"), std::string::npos) << "a strip as wide as a window is not enlarged";

    // The name has to be converted and escaped: 0x93 and 0x94 are curly quotes in Windows-1252 and
    // become UTF-8, while <, > and & become entities so that they cannot open a tag.
    const std::string page = read_text(dir / "web" / "every.html");
    EXPECT_NE(page.find("title=\"pop&lt;up&gt; &amp; \xE2\x80\x9Cquoted\xE2\x80\x9D\""), std::string::npos);
    // A macro has no topic to go to, so it is a span with its text as a tooltip and not a link.
    // Its apostrophes are escaped as well.
    EXPECT_NE(page.find("<span class=\"spot visible macro\" title=\"JumpId(`x.hlp&#39;, `a&lt;b&gt;&#39;)\""),
              std::string::npos);
    EXPECT_NE(page.find("href=\"#note%E2%82%AC%C3%BF\""), std::string::npos);
    // The < after "no resolution" and "96x96 dpi" is the start of the next tag: it proves that no
    // "shown" size follows where the picture keeps its own size.
    const std::string resolutions = read_text(dir / "web" / "resolutions.html");
    for (const char* text : {"8 bits per pixel, 96x48 dpi, shown 28 x 36 at 96 dpi", "8 bits per pixel, no resolution<",
                             "1 bit per pixel, 96x96 dpi<", "8 bits per pixel, 120x120 dpi, shown 24 x 24 at 96 dpi"})
        EXPECT_NE(resolutions.find(text), std::string::npos) << text;
}

// The real metafiles of help files are drawn on their pages, each at its
// frame's size at 96 dpi, and the page takes no more than the drawings.
TEST(WebAndJson, RealMetafilesAreDrawn) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    const e2e::fs::path shared = e2e::realworld_dir() / "metafiles";
    std::vector<std::string> args = {"--html", "--svg", "-o", "web"};
    for (const char* name : {"calc-calc-bm0.shg", "calc-calc-bm147.shg", "eudorawin-eudora-bm0.shg",
                             "eudorawin-mailsite-bm13.shg", "eudorawin-purevoice-bm1.shg"})
        if (e2e::fs::exists(shared / name)) args.push_back((shared / name).string());
    // The first four arguments are the options, so a count of 4 means that none of the real files
    // was found. One is enough to go on.
    if (args.size() == 4) GTEST_SKIP() << "the real metafiles are not in " << shared;
    TempDir dir;
    const e2e::Result r = run("picslice", args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out;
    const int rc = check(python() + " '" SOURCE_DIR "/tests/web/check_pages.py'" + pages_of(dir / "web"), out);
    if (rc == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    // The formula: 9348 x 1516 units, shown from its SVG file.
    if (e2e::fs::exists(shared / "calc-calc-bm147.shg")) {
        // A metafile's units are 2540 to the inch, and an inch is 96 pixels: 9348 * 96 / 2540 =
        // 353.3 and 1516 * 96 / 2540 = 57.3, shown as 353 x 57.
        EXPECT_NE(out.find("calc-calc-bm147.html 1200: Picture 0 natural 353x57 shown 353x57"),
                  std::string::npos)
            << out;
    }
    for (const std::string& name : e2e::list_dir(dir / "web")) {
        // The ending has 8 characters. Shorter names are passed over first, because the
        // subtraction is unsigned and would wrap round.
        if (name.size() < 8 || name.substr(name.size() - 8) != ".wmf.svg") continue;
        const std::string stem = name.substr(0, name.size() - 8);
        EXPECT_LE(e2e::fs::file_size(dir / "web" / (stem + ".html")),
                  2 * e2e::fs::file_size(dir / "web" / name) + 8192) << stem;
    }
}

// The index previews what browsers show: the PNG where there is no .BMP, a
// metafile's SVG, each at the size its page shows it.
TEST(WebAndJson, TheIndexPreviewsPngAndSvg) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    TempDir dir;
    picwriter::MetafilePicture drawing;
    drawing.width = 2540;
    drawing.height = 1270;
    drawing.packed = picwriter::metafile_rectangle_and_line();
    write_file(dir / "drawing.shg", picwriter::container({picwriter::metafile_record(drawing)}));
    write_file(dir / "half.shg", picwriter::container({picwriter::bitmap_record(sized(28, 18, 96, 48, 1))}));
    const e2e::Result r = run("picslice", {"--html", "--png", "--svg", "drawing.shg", "half.shg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string index = read_text(dir / "index.html");
    // 2540 x 1270 units are 96 x 48 pixels. The next picture is 28 x 18 at 96 x 48 dpi, so its
    // preview has to be 36 high although its PNG has 18 rows.
    EXPECT_NE(index.find("src=\"drawing.wmf.svg\" width=\"96\" height=\"48\""), std::string::npos) << index;
    EXPECT_NE(index.find("src=\"half.cga.png\" width=\"28\" height=\"36\""), std::string::npos) << index;
    std::string out;
    const int rc = check(python() + " '" SOURCE_DIR "/tests/web/check_index.py' '" + (dir / "index.html").string() + "'",
                         out);
    if (rc == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("index.html: 2 previews, 2 pages"), std::string::npos) << out;
}

// Hotspots link to a site's topic pages; the pattern, which comes from
// outside, is escaped for the page, and the targets for the address.
TEST(WebAndJson, TopicUrlLinksTheHotspotsElsewhere) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    TempDir dir;
    write_file(dir / "every.shg", one_picture_with_every_kind());
    write_file(dir / "resolutions.mrb", resolutions_container());
    const e2e::Result r =
        run("picslice", {"--html", "--topic-url", "topics/%s.html", "every.shg", "resolutions.mrb"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string page = read_text(dir / "every.html");
    // The target takes the place of %s after it is turned into UTF-8 and percent-encoded, so a
    // space becomes %20. The hidden hotspot gets a link like the visible ones.
    for (const char* link : {"href=\"topics/topic_1.html\"", "href=\"topics/note%E2%82%AC%C3%BF.html\"",
                             "href=\"topics/secret%20topic.html\""})
        EXPECT_NE(page.find(link), std::string::npos) << link;
    std::string out;
    // The script is given the same pattern as the program, so that it knows which addresses the
    // clicks should lead to.
    const int rc = check(python() + " '" SOURCE_DIR "/tests/web/check_pages.py' --topic-url 'topics/%s.html' '" +
                             (dir / "every.html").string() + "' '" + (dir / "resolutions.html").string() + "'",
                         out);
    if (rc == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("every.html 1200: 1 pictures, 6 hotspots clicked"), std::string::npos) << out;
    EXPECT_NE(out.find("resolutions.html 360: 9 pictures, 6 hotspots clicked"), std::string::npos) << out;

    // Writes every.html again, this time with the option's value after an equals sign. The
    // pattern's own & and quotes have to be escaped, or a quote would end the href early.
    run("picslice", {"--html", "--topic-url=show?t=%s&lang=\"en\"", "every.shg"}, dir.path());
    EXPECT_NE(read_text(dir / "every.html").find("href=\"show?t=topic_1&amp;lang=&quot;en&quot;\""), std::string::npos);
}

TEST(WebAndJson, TopicUrlMakesPlainLinksOnly) {
    TempDir dir;
    write_file(dir / "every.shg", one_picture_with_every_kind());
    // Each case pairs a command line with a piece of the message it should give. The scheme is
    // compared without regard to case but quoted as typed, and %s may not stand in it, or a help
    // file's topic would choose the scheme. Browsers drop leading spaces and tabs inside an
    // address, so such patterns are refused before they can hide a scheme.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"--html", "--topic-url", "topics/index.html"}, "--topic-url needs one %s where the topic goes, not 0"},
        {{"--html", "--topic-url", "%s/%s.html"}, "--topic-url needs one %s where the topic goes, not 2"},
        {{"--html", "--topic-url", "javascript:alert('%s')"}, "not 'javascript:'"},
        {{"--html", "--topic-url", "JavaScript:%s"}, "not 'JavaScript:'"},
        {{"--html", "--topic-url", "data:text/html,%s"}, "not 'data:'"},
        {{"--html", "--topic-url", "%s:x"}, "can not have %s in the scheme"},
        {{"--html", "--topic-url", "topics/%s page.html"}, "no spaces or control characters"},
        {{"--html", "--topic-url", " javascript:%s"}, "no spaces or control characters"},
        {{"--html", "--topic-url", "java\tscript:%s"}, "no spaces or control characters"},
        {{"--topic-url", "topics/%s.html"}, "given with --html"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = c.args;
        args.push_back("every.shg");
        const e2e::Result r = run("picslice", args, dir.path());
        // Status 2 is a wrong command line, unlike the 1 for an input that could not be read.
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("see 'picslice --help'"), std::string::npos) << r.err;
        // This holds only as long as no accepted pattern has been run in the folder, so the loop
        // below has to stay after this one.
        EXPECT_FALSE(e2e::fs::exists(dir / "every.html")) << c.says;
    }
    // Patterns with http or https in either case, and those without a scheme, are accepted.
    for (const char* fine : {"https://example.org/help/%s.html", "HTTP://example.org/?t=%s", "/%s", "?topic=%s",
                             "#%s", "topics/%s.html#top"}) {
        const e2e::Result r = run("picslice", {"--html", "--topic-url", fine, "every.shg"}, dir.path());
        EXPECT_EQ(r.status, 0) << fine << r.err;
    }
}

// The page names the input by its base name and its outputs by names
// relative to itself: no folder of the command line is in it.
TEST(WebAndJson, NoPathOfTheCommandLineInThePage) {
    TempDir dir;
    e2e::fs::create_directories(dir / "private-folder" / "deeper");
    write_inputs(dir / "private-folder" / "deeper");
    // One input is given by its absolute path and the others by relative ones, as the page has to
    // drop the folders of both.
    const std::string absolute = (dir / "private-folder" / "deeper" / "help.hlp").string();
    const e2e::Result r = run("picslice",
                              {"--html", "--png", "--bmp", "-o", "outputs-here/", "private-folder/deeper/mixed.mrb",
                               "private-folder/deeper/every.shg", absolute},
                              dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* name : {"mixed", "every", "help"}) {
        const std::string page = read_text(dir / "outputs-here" / (std::string(name) + ".html"));
        // A page that is missing or empty would pass all the searches below, which only look for
        // what should be absent.
        ASSERT_NE(page, "") << name;
        for (const std::string& path : {std::string("private-folder"), std::string("deeper"),
                                        std::string("outputs-here"), dir.path().string()})
            EXPECT_EQ(page.find(path), std::string::npos) << name << " holds " << path;
    }
    const std::string mixed = read_text(dir / "outputs-here" / "mixed.html");
    for (const char* text : {"<title>mixed.mrb</title>", "<h1>mixed.mrb</h1>",
                             "Written as <a href=\"mixed.vga\">mixed.vga</a>, <a href=\"mixed.vga.png\">mixed.vga.png</a>",
                             "<a href=\"mixed.S01\">mixed.S01</a>", "Picture 4 of &#39;mixed.mrb&#39; unknown type"})
        EXPECT_NE(mixed.find(text), std::string::npos) << text;
    EXPECT_NE(read_text(dir / "outputs-here" / "help.html").find("<h1>help.hlp</h1>"), std::string::npos);
}

// A page weighs about what its pictures do as PNG files: at most 1.5 times
// their sum and 4 KB a picture beside.
TEST(WebAndJson, ThePageWeighsWhatItsPngsDo) {
    TempDir dir;
    BitmapPicture colours = sized(200, 100, 96, 96, 7);
    // 24-bit pixels have no palette, so its count and entries are cleared. A row is 200 * 3 = 600
    // bytes, a multiple of 4, and needs no padding.
    colours.bit_count = 24;
    colours.colors_used = 0;
    colours.palette.clear();
    colours.packed = picwriter::picture_like(600 * 100, 7);
    write_file(dir / "sizes.mrb", picwriter::container({picwriter::bitmap_record(sized(28, 18, 96, 48, 1)),
                                                          picwriter::bitmap_record(colours),
                                                          picwriter::bitmap_record(sized(300, 100, 96, 96, 2)),
                                                          picwriter::bitmap_record(picwriter::small_bitmap())}));
    std::vector<e2e::fs::path> files = {dir / "sizes.mrb"};
    const e2e::fs::path shared = e2e::realworld_dir();
    for (const char* name : {"winfile.hlp", "abbrevia-tpzip31-bm0.shg", "eudorawin-mailsite-bm0.shg"})
        if (e2e::fs::exists(shared / name)) files.push_back(shared / name);
    for (const e2e::fs::path& file : files) {
        const std::string stem = file.stem().string();
        // A folder for each input, so that the PNG files added up below belong to its page alone.
        const e2e::fs::path out = dir / ("out-" + stem);
        const e2e::Result r = run("picslice", {"--html", "--png", "-o", out.string(), file.string()}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        std::uint64_t pngs = 0, pictures = 0;
        for (const std::string& name : e2e::list_dir(out))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
                pngs += e2e::fs::file_size(out / name);
                ++pictures;
            }
        const std::uint64_t page = e2e::fs::file_size(out / (stem + ".html"));
        EXPECT_GT(pictures, 0u) << stem;
        // The product comes before the division so that whole numbers lose at most half a byte.
        // With 4 pictures and 10000 bytes of PNG a page may have 15000 + 16384 = 31384 bytes; the
        // second part leaves room for the text around small pictures.
        EXPECT_LE(page, pngs * 3 / 2 + 4096 * pictures) << stem << ": " << pictures << " pictures, " << pngs
                                                       << " bytes of PNG";
    }
    // The built file has been checked by now; the skip only tells that the real ones were not
    // there.
    if (files.size() == 1) GTEST_SKIP() << "only the built picture: the real files are not in " << shared;
}

}  // namespace
