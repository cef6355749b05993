// A shelf of help files made into a site to publish: picslice -r --png
// --svg --html. Every picture has a PNG or SVG file, which its page and the
// index show; the pages hold no picture again; no page names a folder
// outside the site; and the site works in a browser at a desktop's and a
// phone's width.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "picwriter.h"
#include "run.h"

namespace {

namespace fs = e2e::fs;
using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::Bytes;

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a check script; 77 means it cannot run here.
int check(const std::string& command, const fs::path& log, std::string& out) {
    const int rc = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    out = read_text(log);
    fs::remove(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<fs::path> files_below(const fs::path& dir, const std::string& ending) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::uint64_t bytes_of(const std::vector<fs::path>& files) {
    std::uint64_t n = 0;
    for (const fs::path& f : files) n += fs::file_size(f);
    return n;
}

// 8 x 1 pixels of 1 bit.
BitmapPicture tiny(std::uint8_t pixel) { return picwriter::small_bitmap(pixel); }

// A long page: 40 pictures, the first kept in a .Snn file for its hotspots
// (whose names are words a table must not break).
Bytes long_container() {
    BitmapPicture first;
    first.bit_count = 8;
    first.width = 48;
    first.height = 16;
    first.colors_used = 4;
    first.palette = Bytes{0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    first.packed = picwriter::picture_like(48 * 16, 9);
    for (auto& b : first.packed) b &= 3;
    std::vector<picwriter::Hotspot> spots;
    for (int i = 0; i < 6; ++i)
        spots.push_back({0xE3, 0, std::uint16_t(8 * i), 0, 8, 16, "Hotspot " + std::to_string(i + 1),
                         "topic_of_hotspot_" + std::to_string(i + 1)});
    first.hotspots = picwriter::hotspot_block(spots);
    std::vector<Bytes> records = {picwriter::bitmap_record(first)};
    for (int i = 1; i < 40; ++i) records.push_back(picwriter::bitmap_record(tiny(std::uint8_t(i % 3))));
    return picwriter::container(records);
}

// A metafile with hotspots, kept in a .Snn file, as the first picture.
Bytes drawing_container() {
    picwriter::MetafilePicture drawing;
    drawing.packing = 2;
    drawing.width = 2540;
    drawing.height = 1270;
    drawing.packed = picwriter::pack(2, picwriter::metafile_rectangle_and_line());
    drawing.hotspots = picwriter::hotspot_block({{0xE3, 0, 254, 254, 1016, 508, "in the frame", "frame_topic"}});
    return picwriter::container({picwriter::metafile_record(drawing), picwriter::bitmap_record(tiny(1))});
}

void make_shelf(const fs::path& shelf) {
    fs::create_directories(shelf / "examples");
    for (const char* sample : {"sample.mrb", "hotspots.shg", "manual.hlp"})
        fs::copy_file(fs::path(SOURCE_DIR) / "examples" / sample, shelf / "examples" / sample);
    fs::create_directories(shelf / "made");
    write_file(shelf / "made" / "long.mrb", long_container());
    write_file(shelf / "made" / "drawing.mrb", drawing_container());
    const fs::path shared = e2e::realworld_dir();
    const std::pair<const char*, const char*> real[] = {
        {"winfile.hlp", "winfile"},
        {"abbrevia-tpzip31-bm0.shg", "real"},
        {"eudorawin-mailsite-bm0.shg", "real"},
        {"metafiles/calc-calc-bm0.shg", "metafiles"},
        {"metafiles/calc-calc-bm147.shg", "metafiles"},
        {"metafiles/eudorawin-eudora-bm0.shg", "metafiles"},
        {"metafiles/eudorawin-mailsite-bm13.shg", "metafiles"},
        {"metafiles/eudorawin-purevoice-bm1.shg", "metafiles"},
    };
    for (const auto& [name, folder] : real) {
        if (!fs::exists(shared / name)) continue;
        fs::create_directories(shelf / folder);
        fs::copy_file(shared / name, shelf / folder / fs::path(name).filename());
        fs::permissions(shelf / folder / fs::path(name).filename(), fs::perms::owner_write, fs::perm_options::add);
    }
}

// The cards of a page, each from "<figure" to "</figure>".
std::vector<std::string> cards_of(const std::string& page) {
    std::vector<std::string> cards;
    for (std::size_t at = page.find("<figure"); at != std::string::npos; at = page.find("<figure", at + 1))
        cards.push_back(page.substr(at, page.find("</figure>", at) - at));
    return cards;
}

TEST(WebSite, AShelfBecomesASiteToPublish) {
    TempDir dir;
    make_shelf(dir / "shelf");
    const e2e::Result r = run("picslice", {"-r", "--png", "--svg", "--html", "-o", "site", "shelf"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path site = dir / "site";
    const std::vector<fs::path> pages = files_below(site, ".html");
    ASSERT_GE(pages.size(), 6u);

    // Every picture is shown from its own PNG or SVG file, by a name
    // relative to its page; no page holds a picture again, and none names
    // a folder outside the site.
    std::uint64_t pictures = 0;
    for (const fs::path& page : pages) {
        const std::string text = read_text(page);
        EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << page;
        EXPECT_EQ(text.find("data:"), std::string::npos) << page;
        EXPECT_EQ(text.find("<svg"), std::string::npos) << page;
        for (const std::string& card : cards_of(text)) {
            ++pictures;
            const std::size_t src = card.find(" src=\"");
            ASSERT_NE(src, std::string::npos) << page << ": " << card.substr(0, 200);
            const std::string name = card.substr(src + 6, card.find('"', src + 6) - src - 6);
            EXPECT_TRUE(name.find('/') == std::string::npos && fs::exists(page.parent_path() / name)) << name;
            EXPECT_TRUE(name.size() > 4 && (name.substr(name.size() - 4) == ".png" || name.substr(name.size() - 4) == ".svg"))
                << name;
        }
    }
    const std::vector<fs::path> pngs = files_below(site, ".png"), svgs = files_below(site, ".svg");
    EXPECT_EQ(pngs.size() + svgs.size(), pictures);

    // The pictures kept in .Snn files for their hotspots have theirs too.
    for (const char* kept : {"made/long.S00.png", "made/drawing.S00.svg", "examples/sample.S04.png"})
        EXPECT_TRUE(fs::exists(site / "shelf" / kept)) << kept;

    // The site weighs what its pictures do, and a little for each.
    std::uint64_t all = 0;
    for (const auto& e : fs::recursive_directory_iterator(site))
        if (e.is_regular_file()) all += e.file_size();
    const std::uint64_t picture_files = bytes_of(pngs) + bytes_of(svgs);
    EXPECT_LE(all, picture_files * 13 / 10 + 4096 * pictures)
        << all << " bytes for " << pictures << " pictures in " << picture_files << " bytes of PNG and SVG";

    // The index: a preview for every file, by folder, under a title.
    const std::string index = read_text(site / "index.html");
    EXPECT_EQ(index.find(dir.path().string()), std::string::npos);
    for (const char* text : {"<meta name=\"viewport\"", "<title>shelf: help pictures</title>", "<h2>shelf/made</h2>",
                             "<h2>shelf/examples</h2>", "src=\"shelf/made/long.S00.png\"",
                             "src=\"shelf/made/drawing.S00.svg\"",
                             "<a href=\"shelf/made/long.html\">long.mrb</a><span class=\"counts\">40 pictures, "
                             "6 hotspots</span>"})
        EXPECT_NE(index.find(text), std::string::npos) << text;
    EXPECT_EQ(index.find("class=\"frame\""), std::string::npos) << "every file has a picture to preview";

    // The long page lists its pictures, and links back to the index.
    const std::string long_page = read_text(site / "shelf" / "made" / "long.html");
    for (const char* text : {"<p class=\"up\"><a href=\"../../index.html\">All pictures</a></p>",
                             "<nav class=\"contents\" aria-label=\"Pictures\">\n<h2>40 pictures</h2>",
                             "<li><a href=\"#picture-39\">Picture 39</a></li>"})
        EXPECT_NE(long_page.find(text), std::string::npos) << text;

    // A drawing's records it leaves out are counted in words, named in a
    // tooltip; drawn in the page, it has a name for those who do not see it.
    if (fs::exists(dir / "shelf" / "metafiles" / "calc-calc-bm147.shg")) {
        const std::string caption = "<p class=\"details\"><span title=\"Escape (3)\">3 records not drawn</span></p>";
        EXPECT_NE(read_text(site / "shelf" / "metafiles" / "calc-calc-bm147.html").find(caption), std::string::npos);
        run("picslice", {"--html", "-o", "inline", "shelf/metafiles/calc-calc-bm147.shg"}, dir.path());
        const std::string inline_page = read_text(dir / "inline" / "calc-calc-bm147.html");
        EXPECT_NE(inline_page.find(caption), std::string::npos);
        EXPECT_NE(inline_page.find("<svg role=\"img\" aria-label=\"Picture 0\""), std::string::npos);
        EXPECT_EQ(inline_page.find("All pictures"), std::string::npos) << "no index to go back to";
    }

    // In a browser, at 1280, 1200, 375 and 360 pixels.
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' pages";
    std::string list, out;
    for (const fs::path& page : pages)
        if (page.filename() != "index.html") list += " '" + page.string() + "'";
    int rc = check(python() + " '" SOURCE_DIR "/tests/web/check_pages.py' --root '" + site.string() + "'" + list,
                   dir / "pages.log", out);
    if (rc == 77) GTEST_SKIP() << out;
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("long.html 375: 40 pictures, 12 hotspots clicked"), std::string::npos) << out;
    rc = check(python() + " '" SOURCE_DIR "/tests/web/check_index.py' '" + (site / "index.html").string() + "'",
               dir / "index.log", out);
    EXPECT_EQ(rc, 0) << out;
    const std::string entries = std::to_string(pages.size() - 1);
    EXPECT_NE(out.find("index.html: " + entries + " previews, " + entries + " pages, " + entries + " entries"),
              std::string::npos)
        << out;
}

// Writing a kept picture's PNG or SVG decodes it again: the pictures after
// it decode as they do without, whatever they take from the LZ77 window.
TEST(WebSite, KeptPicturesGetTheirFilesAndLeaveTheWindowAlone) {
    // A kept picture of twos, LZ77 packed, between a picture of ones and a
    // picture that copies 4 bytes from the window's slot 0.
    BitmapPicture ones = tiny(1);
    ones.packing = 2;
    ones.packed = picwriter::pack(2, Bytes{1, 1, 1, 1});
    BitmapPicture kept;
    kept.packing = 2;
    kept.bit_count = 8;
    kept.width = kept.height = 4;
    kept.colors_used = 4;
    kept.palette = Bytes{0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    kept.packed = picwriter::pack(2, Bytes(16, 2));
    kept.hotspots = picwriter::hotspot_block({{0xE3, 0, 0, 0, 1, 1, "n", "t"}});
    BitmapPicture window = tiny(0);
    window.packing = 2;
    window.packed = {0x01, 0xFF, 0x1F};
    picwriter::MetafilePicture drawing;
    drawing.packing = 2;
    drawing.width = 2540;
    drawing.height = 1270;
    drawing.packed = picwriter::pack(2, picwriter::metafile_rectangle_and_line());
    drawing.hotspots = picwriter::hotspot_block({{0xE3, 0, 254, 254, 1016, 508, "in the frame", "frame_topic"}});
    const Bytes file = picwriter::container({picwriter::bitmap_record(ones), picwriter::bitmap_record(kept),
                                             picwriter::metafile_record(drawing), picwriter::bitmap_record(window)});
    TempDir plain, both;
    write_file(plain / "k.mrb", file);
    write_file(both / "k.mrb", file);
    const e2e::Result a = run("picslice", {"k.mrb"}, plain.path());
    const e2e::Result b = run("picslice", {"--png", "--bmp", "--svg", "--wmf", "k.mrb"}, both.path());
    EXPECT_EQ(a.out, b.out);
    for (const std::string& name : e2e::list_dir(plain.path()))
        EXPECT_EQ(read_file(both / name), read_file(plain / name)) << name;
    for (const char* name : {"k.S01.png", "k.S02.svg"}) EXPECT_TRUE(fs::exists(both / name)) << name << b.err;
    EXPECT_NE(b.err.find("Extracting 4 x 4 x 8 Bitmap 'k.S01.png'"), std::string::npos) << b.err;
    // The kept picture's PNG is the one a container of it alone gives.
    BitmapPicture alone = kept;
    alone.hotspots.clear();
    TempDir single;
    write_file(single / "one.shg", picwriter::container({picwriter::bitmap_record(alone)}));
    run("picslice", {"--png", "one.shg"}, single.path());
    const std::vector<std::string> made = e2e::list_dir(single.path());
    const auto png = std::find_if(made.begin(), made.end(), [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".png"; });
    ASSERT_NE(png, made.end());
    EXPECT_EQ(read_file(single / *png), read_file(both / "k.S01.png"));
}

}  // namespace
