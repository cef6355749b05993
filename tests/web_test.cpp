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
    const std::string log = (e2e::fs::temp_directory_path() / ("picslice-check-" + std::to_string(::getpid()))).string();
    const int rc = std::system((command + " >'" + log + "' 2>&1").c_str());
    out = read_text(log);
    e2e::fs::remove(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Names and targets with the awkward bytes: quotes, <, &, 0x80 to 0x9F, 0xFF.
std::vector<Hotspot> every_kind() {
    return {
        {0xE3, 0, 2, 2, 10, 6, "jump \"one\"", "topic_1"},
        {0xE2, 1, 14, 2, 10, 6, "pop<up> & \x93quoted\x94", "note\x80\xFF"},
        {0xC8, 0, 2, 10, 10, 6, "macro", "JumpId(`x.hlp', `a<b>')"},
        {0xE3, 4, 14, 10, 10, 6, "hidden", "secret topic"},
    };
}

BitmapPicture picture(int packing, std::uint32_t dpi, std::uint8_t seed, int fill = -1) {
    BitmapPicture p;
    p.packing = packing;
    p.xdpi = p.ydpi = dpi;
    p.bit_count = 8;
    p.width = 28;
    p.height = 18;
    p.colors_used = 4;
    p.palette = Bytes{0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    Bytes rows = picwriter::picture_like(28 * 18, seed);
    for (auto& b : rows) b = fill < 0 ? b & 3 : std::uint8_t(fill);
    p.packed = picwriter::pack(packing, rows);
    return p;
}

// A file of several pictures: LZ77 ones around a picture kept as a .Snn file
// (whose decoding for the page must leave the window alone: the picture
// after it reads the window, which holds picture 0's ones, not the kept
// picture's twos), a metafile with hotspots, and a picture of unknown type.
Bytes mixed_container() {
    BitmapPicture kept = picture(3, 96, 2, 2);
    kept.hotspots = picwriter::hotspot_block(every_kind());
    picwriter::MetafilePicture drawing;
    drawing.packing = 2;
    drawing.width = 2540;
    drawing.height = 1270;
    drawing.packed = picwriter::pack(2, picwriter::metafile_rectangle_and_line());
    drawing.hotspots = picwriter::hotspot_block({{0xE3, 0, 254, 254, 1016, 508, "in the frame", "frame_topic"}});
    Bytes unknown = {7, 0, 1, 2, 3};
    BitmapPicture window = picture(2, 72, 3);
    window.width = 4;
    window.height = 1;
    window.packed = {0x01, 0xFF, 0x1F};  // 4 bytes from position -4096: slot 0
    return picwriter::container({picwriter::bitmap_record(picture(2, 96, 1, 1)), picwriter::bitmap_record(kept),
                                 picwriter::bitmap_record(window), picwriter::metafile_record(drawing), unknown});
}

Bytes one_picture_with_every_kind() {
    BitmapPicture p = picture(1, 96, 4);
    p.hotspots = picwriter::hotspot_block(every_kind());
    return picwriter::container({picwriter::bitmap_record(p)});
}

void write_inputs(const e2e::fs::path& dir) {
    write_file(dir / "mixed.mrb", mixed_container());
    write_file(dir / "every.shg", one_picture_with_every_kind());
    write_file(dir / "help.hlp",
               picwriter::help_file({{"|bm0", one_picture_with_every_kind()}, {"|bm1", mixed_container()}}).bytes);
}

const std::vector<std::string> inputs = {"mixed.mrb", "every.shg", "help.hlp", "missing.shg"};

TEST(WebAndJson, LeaveTheOrdinaryOutputsAsTheyAre) {
    TempDir plain, both;
    write_inputs(plain.path());
    write_inputs(both.path());
    const e2e::Result a = run("picslice", inputs, plain.path());
    std::vector<std::string> args = {"--html", "--json"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const e2e::Result b = run("picslice", args, both.path());
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    std::vector<std::string> pages;
    for (const std::string& name : e2e::list_dir(both.path())) {
        if (name.size() > 5 && name.substr(name.size() - 5) == ".html") {
            pages.push_back(name);
            continue;
        }
        EXPECT_EQ(read_file(both / name), read_file(plain / name)) << name;
    }
    EXPECT_EQ(e2e::list_dir(plain.path()).size() + 4, e2e::list_dir(both.path()).size());
    const Bytes window = read_file(plain / "mixed.mac");
    ASSERT_EQ(window.size(), 54u + 16 + 4);
    EXPECT_EQ(Bytes(window.begin() + 70, window.end()), Bytes(4, 1)) << "picture 0 left the window";
    EXPECT_EQ(pages, (std::vector<std::string>{"every.html", "help.html", "index.html", "mixed.html"}));
    EXPECT_NE(a.out, "");
    EXPECT_EQ(b.out.rfind("{\"program\":\"picslice\"", 0), 0u) << "the catalogue takes the listing's place";
}

TEST(WebAndJson, TheCatalogueFollowsItsSchema) {
    TempDir dir;
    write_inputs(dir.path());
    std::vector<std::string> args = {"--json", "-o", "."};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const e2e::Result r = run("picslice", args, dir.path());
    write_file(dir / "catalogue.json", picwriter::bytes(r.out));
    // The skipped picture says why; the strings are UTF-8 from Windows-1252.
    EXPECT_NE(r.out.find("\"reason\":\"Picture 4 of 'mixed.mrb' unknown type 07 pack=00 skipped.\""), std::string::npos);
    EXPECT_NE(r.out.find("\"target\":\"note\xE2\x82\xAC\xC3\xBF\""), std::string::npos);
    EXPECT_NE(r.out.find("\"name\":\"jump \\\"one\\\"\""), std::string::npos);
    EXPECT_NE(r.out.find("\"internal_file\":\"|bm1\""), std::string::npos);
    EXPECT_NE(r.out.find("\"kind\":\"not read\",\"reason\":\"Can not open 'missing.shg': No such file or directory\""),
              std::string::npos);
    std::string out;
    const int rc = check(python() + " -c 'import json, sys, jsonschema\n"
                                    "schema = json.load(open(sys.argv[1]))\n"
                                    "jsonschema.validate(json.load(open(sys.argv[2])), schema,"
                                    " cls=jsonschema.Draft202012Validator)' '" SOURCE_DIR
                                    "/picslice/catalogue.schema.json' '" +
                             (dir / "catalogue.json").string() + "'",
                         out);
    if (rc != 0 && out.find("No module named 'jsonschema'") != std::string::npos)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    EXPECT_EQ(rc, 0) << out;
}

TEST(WebAndJson, PagesWorkInABrowser) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    TempDir dir;
    write_inputs(dir.path());
    e2e::fs::create_directory(dir / "web");
    std::vector<std::string> args = {"--html", "--output-dir=web"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    run("picslice", args, dir.path());
    std::string pages;
    for (const std::string& name : e2e::list_dir(dir / "web"))
        if (name.find(".html") != std::string::npos && name != "index.html")  // the index links the files
            pages += " '" + (dir / "web" / name).string() + "'";
    for (const char* sample : {"sample.html", "hotspots.html", "manual.html"})
        pages += " '" SOURCE_DIR "/examples/web/" + std::string(sample) + "'";
    std::string out;
    const int rc = check(python() + " '" SOURCE_DIR "/tests/web/check_pages.py'" + pages, out);
    if (rc == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    // Every hotspot that lies inside its picture was clicked.
    EXPECT_NE(out.find("mixed.html: 3 pictures, 4 hotspots clicked"), std::string::npos) << out;
    EXPECT_NE(out.find("every.html: 1 pictures, 3 hotspots clicked"), std::string::npos) << out;
    EXPECT_NE(out.find("help.html: 4 pictures, 7 hotspots clicked"), std::string::npos) << out;

    const std::string page = read_text(dir / "web" / "every.html");
    EXPECT_NE(page.find("title=\"pop&lt;up&gt; &amp; \xE2\x80\x9Cquoted\xE2\x80\x9D\""), std::string::npos);
    EXPECT_NE(page.find("<area shape=\"rect\" coords=\"2,10,12,16\" title=\"JumpId(`x.hlp&#39;, `a&lt;b&gt;&#39;)\""),
              std::string::npos);
}

}  // namespace
