// picslice on help files with topics: the catalogue says each help file's
// title, copyright and topics, the topics that show each picture and where
// each hotspot leads; pictures stored in topic text are split like the
// others; damaged topics cost a line, never a picture.

#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpwriter.h"
#include "json_reader.h"
#include "picwriter.h"
#include "run.h"

namespace {

using catalogue::json::Value;
using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::HelpSpec;
using picwriter::TopicPictureSpec;
using picwriter::TopicSpec;

TopicPictureSpec bm(unsigned n) {
    TopicPictureSpec p;
    p.bm = n;
    return p;
}

Bytes hotspot_picture() {
    picwriter::BitmapPicture p = picwriter::small_bitmap(5);
    p.hotspots = picwriter::hotspot_block({{0xE7, 0, 0, 0, 4, 1, "to two", "second"},
                                           {0xE6, 0, 4, 0, 4, 1, "gone", "missing_topic"},
                                           {0xE7, 0, 0, 0, 2, 1, "away", "first@other.hlp"},
                                           {0xC8, 0, 2, 0, 2, 1, "macro", "About()"}});
    return picwriter::container({picwriter::bitmap_record(p)});
}

// |bm0 in two topics, |bm1 (hotspots) in the first, |bm2 in none, a
// picture stored in the second topic's text, a topic without a title.
HelpSpec sample() {
    HelpSpec s;
    s.title = "Sample Help";
    s.copyright = "\xA9 Sample authors";  // Windows-1252
    TopicSpec a, b, c;
    a.title = "First";
    a.context = "first";
    a.paragraphs = {{"One", {bm(0), bm(1)}, "", "", false}};
    b.title = "Second";
    b.context = "second";
    TopicPictureSpec stored;
    stored.stored = picwriter::small_container(7);
    b.paragraphs = {{"Two", {stored, bm(0)}, "", "", true}};
    c.context = "third";
    c.paragraphs = {{"Three", {}, "first", "back", false}};
    s.topics = {a, b, c};
    s.files = {{"|bm0", picwriter::small_container(1)},
               {"|bm1", hotspot_picture()},
               {"|bm2", picwriter::small_container(2)}};
    return s;
}

Value catalogue_of(const std::string& out) {
    Value root;
    std::string error;
    EXPECT_TRUE(catalogue::json::parse(out, root, error)) << error;
    return root;
}

std::string topics_of(const Value& picture) {
    const Value* t = picture.find("topics");
    if (!t || t->kind != Value::array) return "null";
    std::string s;
    for (const Value& r : t->items) s += r.find("number")->text + ":" + r.find("title")->text + ";";
    return s;
}

TEST(TopicsCatalogue, SaysTitlesTopicsAndWhereHotspotsLead) {
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::built_help_file(sample()).bytes);
    const e2e::Result r = run("picslice", {"--json", "h.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const Value root = catalogue_of(r.out);
    const Value& input = root.find("inputs")->items[0];
    EXPECT_EQ(input.find("title")->text, "Sample Help");
    EXPECT_EQ(input.find("copyright")->text, "\xC2\xA9 Sample authors");
    EXPECT_EQ(input.find("topics_damage")->kind, Value::null);
    const Value& topics = *input.find("topics");
    ASSERT_EQ(topics.items.size(), 3u);
    const char* titles[] = {"First", "Second", ""};
    const char* pictures[] = {"|bm0 |bm1 ", "topic1-1 |bm0 ", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(topics.items[i].find("number")->text, std::to_string(i));
        EXPECT_EQ(topics.items[i].find("title")->text, titles[i]);
        std::string names;
        for (const Value& n : topics.items[i].find("pictures")->items) names += n.text + " ";
        EXPECT_EQ(names, pictures[i]);
    }
    const Value& list = *input.find("pictures");
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[0].find("internal_file")->text, "|bm0");
    EXPECT_EQ(topics_of(list.items[0]), "0:First;1:Second;");
    EXPECT_EQ(topics_of(list.items[1]), "0:First;");
    EXPECT_EQ(topics_of(list.items[2]), "");  // no topic shows |bm2
    EXPECT_EQ(list.items[3].find("internal_file")->kind, Value::null);
    EXPECT_EQ(topics_of(list.items[3]), "1:Second;");
    const Value& hotspots = *list.items[1].find("hotspots");
    ASSERT_EQ(hotspots.items.size(), 4u);
    EXPECT_EQ(hotspots.items[0].find("target_topic")->find("title")->text, "Second");
    EXPECT_TRUE(hotspots.items[0].find("target_in_file")->truth);
    for (std::size_t i : {1, 2}) {
        EXPECT_EQ(hotspots.items[i].find("target_topic")->kind, Value::null);
        EXPECT_EQ(hotspots.items[i].find("target_in_file")->kind, Value::boolean);
        EXPECT_FALSE(hotspots.items[i].find("target_in_file")->truth);
    }
    EXPECT_EQ(hotspots.items[3].find("target_in_file")->kind, Value::null);  // a macro is a macro
}

// A topic's "jumps", each as kind:target title:in file:file:window.
std::string jumps_of(const Value& topic) {
    std::string s;
    auto text = [](const Value* v) { return !v ? "absent" : v->kind == Value::null ? "null" : v->text; };
    for (const Value& j : topic.find("jumps")->items) {
        const Value* target = j.find("target_topic");
        s += j.find("kind")->text + ":" + (target->kind == Value::null ? "null" : target->find("title")->text) + ":" +
             (j.find("target_in_file")->truth ? "in" : "out") + ":" + text(j.find("file")) + ":" +
             text(j.find("window")) + ";";
    }
    return s;
}

picwriter::JumpSpec jump(const std::string& context, unsigned command) {
    picwriter::JumpSpec j;
    j.context = context;
    j.command = command;
    return j;
}

TEST(TopicsCatalogue, SaysWhereTheJumpsOfTopicTextLead) {
    HelpSpec s = sample();
    s.windows = {"aside"};
    picwriter::JumpSpec other = jump("first", 0xEB);
    other.file = "other.hlp";
    picwriter::JumpSpec aside = jump("first", 0xEB);
    aside.window_number = 0;
    s.topics[1].jumps = {jump("third", 0xE3), jump("first", 0xE2), other, jump("nowhere", 0xE7), aside};
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::built_help_file(s).bytes);
    const e2e::Result r = run("picslice", {"--json", "h.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const Value root = catalogue_of(r.out);
    const Value& topics = *root.find("inputs")->items[0].find("topics");
    ASSERT_EQ(topics.items.size(), 3u);
    EXPECT_EQ(jumps_of(topics.items[0]), "");
    EXPECT_EQ(jumps_of(topics.items[1]),
              "jump::in:null:null;popup:First:in:null:null;jump:null:out:other.hlp:null;jump:null:out:null:null;"
              "jump:First:in:null:aside;");
    EXPECT_EQ(jumps_of(topics.items[2]), "jump:First:in:null:null;");  // the paragraph's own
    EXPECT_EQ(root.find("inputs")->items[0].find("pictures")->items.size(), 4u);
}

TEST(TopicsCatalogue, APictureStoredInTopicTextIsSplitLikeTheOthers) {
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::built_help_file(sample()).bytes);
    write_file(dir / "alone.mrb", picwriter::small_container(7));
    const e2e::Result r = run("picslice", {"h.hlp", "alone.mrb"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Extracting 8 x 1 x 1 Bitmap 'h-topic1-1.vga' (96x96 dpi)...\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "h-topic1-1.vga"), read_file(dir / "alone.vga"));
    // The hotspot listing is the one a container of the picture gives.
    write_file(dir / "hot.shg", hotspot_picture());
    const e2e::Result alone = run("picslice", {"hot.shg"}, dir.path());
    EXPECT_EQ(r.out, alone.out);
}

TEST(TopicsCatalogue, DamagedTopicsCostALineAndNoPicture) {
    std::vector<picwriter::HelpEntry> e = picwriter::help_entries(sample());
    e[0].content[0] = 0;  // |SYSTEM's magic
    for (const picwriter::HelpEntry& f : sample().files) e.push_back(f);
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::help_file(e).bytes);
    const e2e::Result r = run("picslice", {"--json", "h.hlp"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "The topics of 'h.hlp' are damaged: its |SYSTEM starts with 0300; its pictures are written all the same.\n");
    EXPECT_EQ(e2e::list_dir(dir.path()),
              (std::vector<std::string>{"h-bm0.vga", "h-bm1.vga", "h-bm2.vga", "h.hlp"}));
    const Value root = catalogue_of(r.out);
    const Value& input = root.find("inputs")->items[0];
    EXPECT_EQ(input.find("topics_damage")->text, "its |SYSTEM starts with 0300");
    EXPECT_TRUE(input.find("topics")->items.empty());
    EXPECT_EQ(topics_of(input.find("pictures")->items[0]), "null");  // not known
}

TEST(TopicsCatalogue, ContainersHaveNoTopics) {
    TempDir dir;
    write_file(dir / "hot.shg", hotspot_picture());
    const Value root = catalogue_of(run("picslice", {"--json", "hot.shg"}, dir.path()).out);
    const Value& input = root.find("inputs")->items[0];
    EXPECT_EQ(input.find("topics"), nullptr);
    const Value& picture = input.find("pictures")->items[0];
    EXPECT_EQ(picture.find("topics")->kind, Value::null);
    EXPECT_EQ(picture.find("hotspots")->items[0].find("target_in_file")->kind, Value::null);
}

// The pictures of winfile.hlp are shown by the topics whose display
// loads them in Wine's viewer (WINEDEBUG=trace+winhelp: "Loading picture #N").
TEST(TopicsCatalogue, WinfilePicturesAndTheirTopics) {
    const e2e::fs::path winfile = e2e::realworld_dir() / "winfile.hlp";
    if (!e2e::fs::exists(winfile))
        GTEST_SKIP() << "no winfile.hlp in " << e2e::realworld_dir() << " (PICSLICE_REALWORLD names their folder)";
    TempDir dir;
    write_file(dir / "winfile.hlp", read_file(winfile));
    const e2e::Result r = run("picslice", {"--json", "winfile.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const Value root = catalogue_of(r.out);
    const Value& input = root.find("inputs")->items[0];
    EXPECT_EQ(input.find("title")->text, "File Manager Help");
    EXPECT_EQ(input.find("topics")->items.size(), 170u);
    const Value& pictures = *input.find("pictures");
    EXPECT_EQ(topics_of(pictures.items[1]), "6:What Is File Manager?;");
    EXPECT_EQ(topics_of(pictures.items[8]), "55:Properties;");
    EXPECT_EQ(topics_of(pictures.items[10]), "55:Properties;");
    // The jumps of the contents topic, as Wine's viewer reads them
    // (WINEDEBUG=trace+winhelp: "Link[0] to ...winfile.hlp@bdfd28b1", then
    // @6156b389, ...: the hashes of CFO6_T2 and of X_XYI8, which -i opens
    // at "What Is File Manager?" and "Associating Files with Applications"),
    // and the pop-ups of "What Is File Manager?" into glossary.hlp.
    const Value& topics = *input.find("topics");
    const std::string contents = jumps_of(topics.items[0]);
    EXPECT_EQ(topics.items[0].find("jumps")->items.size(), 17u);
    EXPECT_EQ(contents.substr(0, contents.find(';', contents.find(';') + 1) + 1),
              "jump:What Is File Manager?:in:null:null;jump:Associating Files with Applications:in:null:null;");
    EXPECT_EQ(jumps_of(topics.items[6]),
              "popup:null:out:glossary.hlp:null;popup:null:out:glossary.hlp:null;popup:null:out:glossary.hlp:null;");
    // "Copy": three pop-ups into this file and a jump (Wine: Link[1] @338a1da5,
    // ..., Link[0] @dd5c3410); the first pop-up's topic is the one at 0x5087b,
    // where Wine's viewer opens that hash.
    const Value& copy = topics.items[51];
    EXPECT_EQ(copy.find("title")->text, "Copy");
    EXPECT_EQ(jumps_of(copy), "popup::in:null:null;popup::in:null:null;popup::in:null:null;"
                              "jump:Copying Files and Directories:in:null:null;");
    const std::string number = copy.find("jumps")->items[0].find("target_topic")->find("number")->text;
    std::string offset;
    for (const Value& t : topics.items)
        if (t.find("number")->text == number) offset = t.find("offset")->text;
    EXPECT_EQ(offset, std::to_string(0x5087b));
}

}  // namespace

namespace {

// The data of the PNG file's chunk of that type, or "none".
std::string chunk_of(const Bytes& png, const char* type) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type)
            return std::string(png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    return "none";
}

// The help compiler's transparent form: a 4-bit picture with its table of
// 16 colours and ColorsImportant 1; the viewer draws the last colour as the
// background, and so does its PNG. The .BMP keeps the picture as it is.
TEST(TopicsCatalogue, ATransparentPictureIsTransparentInItsPng) {
    picwriter::BitmapPicture p;
    p.bit_count = 4;
    p.width = 4;
    p.height = 2;
    for (int i = 0; i < 16; ++i)  // B, G, R, 0: colours apart
        p.palette.insert(p.palette.end(), {static_cast<unsigned char>(16 * i), 0x40, static_cast<unsigned char>(255 - 8 * i), 0});
    p.colors_important = 1;
    p.packed = {0xF0, 0x0F, 0, 0, 0x12, 0x34, 0, 0};
    picwriter::BitmapPicture opaque = p;
    opaque.colors_important = 0;
    HelpSpec s = sample();
    s.files = {{"|bm0", picwriter::container({picwriter::bitmap_record(p)})},
               {"|bm1", picwriter::container({picwriter::bitmap_record(opaque)})}};
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::built_help_file(s).bytes);
    const e2e::Result r = run("picslice", {"--png", "--bmp", "--html", "h.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The one clear entry of the PNG's palette is the table's last colour.
    const Bytes png = read_file(dir / "h-bm0.vga.png");
    const std::string plte = chunk_of(png, "PLTE"), trns = chunk_of(png, "tRNS");
    ASSERT_NE(trns, "none");
    std::vector<std::string> clear;
    for (std::size_t i = 0; i < trns.size(); ++i)
        if (trns[i] != '\xFF') clear.push_back(plte.substr(3 * i, 3));
    const std::string last = {static_cast<char>(255 - 8 * 15), 0x40, static_cast<char>(16 * 15)};  // R, G, B
    EXPECT_EQ(clear, std::vector<std::string>{last});
    EXPECT_EQ(trns.find_first_not_of(std::string("\xFF\0", 2)), std::string::npos);
    EXPECT_EQ(chunk_of(read_file(dir / "h-bm1.vga.png"), "tRNS"), "none");
    const Bytes bmp = read_file(dir / "h-bm0.vga");
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[50], 1);  // ColorsImportant as stored
    // Joined again, the picture keeps its form: its depth and table as they
    // are, its last colour the background (split again, the same colour
    // table and rows, ColorsImportant 1).
    EXPECT_EQ(run("picjoin", {"-q", "t.shg", "h-bm0.vga"}, dir.path()).status, 0);
    e2e::fs::create_directories(dir / "again");
    EXPECT_EQ(run("picslice", {"-q", "-o", "again", "t.shg"}, dir.path()).status, 0);
    const Bytes again = read_file(dir / "again" / "t.vga");
    ASSERT_EQ(again.size(), bmp.size());
    EXPECT_EQ(again[28], 4);  // bits per pixel
    EXPECT_EQ(again[50], 1);  // ColorsImportant
    EXPECT_TRUE(std::equal(again.begin() + 54, again.end(), bmp.begin() + 54));
    // The page shows the same PNG file.
    EXPECT_NE(e2e::read_text(dir / "h.html").find("src=\"h-bm0.vga.png\""), std::string::npos);
}

}  // namespace

namespace {

// Every href="#x" of a page, and whether the page has id="x".
std::vector<std::string> dangling_links(const std::string& page) {
    std::vector<std::string> missing;
    const std::string mark = "href=\"#";
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
        const std::size_t from = at + mark.size(), to = page.find('"', from);
        const std::string id = page.substr(from, to - from);
        if (page.find("id=\"" + id + "\"") == std::string::npos) missing.push_back(id);
    }
    return missing;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Hotspots of the sample's |bm1 (shown in "First") lead to "Second",
// whose first picture on the page is |bm0; a topic without pictures and
// one not in the file are told, not linked.
TEST(TopicsPage, NamesTheHelpFileItsTopicsAndWhereHotspotsLead) {
    HelpSpec s = sample();
    s.topics[1].paragraphs[0].pictures = {bm(2)};  // "Second" shows |bm2 alone
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::built_help_file(s).bytes);
    const e2e::Result r = run("picslice", {"--png", "--html", "-o", "out", "h.hlp"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string page = e2e::read_text(dir / "out" / "h.html");
    EXPECT_TRUE(has(page, "<title>Sample Help (h.hlp)</title>"));
    EXPECT_TRUE(has(page, "<h1>Sample Help (h.hlp)</h1>"));
    EXPECT_TRUE(has(page, "<figcaption>|bm0 picture 0, 8 x 1; shown in First</figcaption>"));
    EXPECT_TRUE(has(page, "<figcaption>|bm2 picture 0, 8 x 1; shown in Second</figcaption>"));
    EXPECT_TRUE(has(page, "alt=\"Picture in First, 8 x 1 pixels\""));
    EXPECT_TRUE(has(page, "<span class=\"topic\" id=\"topic-1\"></span>"));
    EXPECT_TRUE(has(page, "href=\"#topic-1\" title=\"Second\""));
    EXPECT_TRUE(has(page, "title=\"Pops up a topic not in this file: missing_topic\""));
    EXPECT_TRUE(has(page, "title=\"Jumps to a topic not in this file: first@other.hlp\""));
    EXPECT_TRUE(has(page, "missing_topic<span class=\"note\"> (not in this file)</span>"));
    EXPECT_EQ(dangling_links(page), std::vector<std::string>{});

    // A jump to a topic that shows no picture is no link.
    HelpSpec t = sample();
    t.topics[1].paragraphs[0].pictures = {};
    write_file(dir / "t.hlp", picwriter::built_help_file(t).bytes);
    EXPECT_EQ(run("picslice", {"--html", "-o", "out", "t.hlp"}, dir.path()).status, 0);
    const std::string other = e2e::read_text(dir / "out" / "t.html");
    EXPECT_TRUE(has(other, "title=\"Jumps to: Second\""));
    EXPECT_FALSE(has(other, "#topic-1"));
    EXPECT_EQ(dangling_links(other), std::vector<std::string>{});

    // With --topic-url the pattern as before, the title the topic's.
    EXPECT_EQ(run("picslice", {"--html", "--topic-url", "help/%s.html", "-o", "url", "h.hlp"}, dir.path()).status, 0);
    EXPECT_TRUE(has(e2e::read_text(dir / "url" / "h.html"), "href=\"help/second.html\" title=\"Second\""));
}

// A picture in many topics (winfile.hlp's |bm6 is in 83, 42 of them
// untitled) names the first titled ones in its caption and counts the
// rest; the list below the caption names them all.
TEST(TopicsPage, APictureInManyTopicsCountsThemInItsCaption) {
    HelpSpec s;
    s.title = "Many";
    TopicSpec untitled;
    untitled.paragraphs = {{"Nameless", {bm(0)}, "", "", false}};
    s.topics = {untitled};
    for (int i = 1; i <= 7; ++i) {
        TopicSpec t;
        t.title = "T" + std::to_string(i);
        t.context = "t" + std::to_string(i);
        t.paragraphs = {{"Text", {bm(0)}, "", "", false}};
        s.topics.push_back(t);
    }
    s.files = {{"|bm0", picwriter::small_container(1)}};
    TempDir dir;
    write_file(dir / "m.hlp", picwriter::built_help_file(s).bytes);
    ASSERT_EQ(run("picslice", {"--html", "-o", "out", "m.hlp"}, dir.path()).status, 0);
    const std::string page = e2e::read_text(dir / "out" / "m.html");
    EXPECT_TRUE(has(page, "<figcaption>|bm0 picture 0, 8 x 1; shown in T1, T2, T3, T4 and 4 more topics</figcaption>\n"
                          "<details class=\"details\"><summary>All 8 topics</summary>untitled topic 0, T1, T2, T3, "
                          "T4, T5, T6 and T7</details>\n"))
        << page;

    // Five topics are all named, with no list.
    s.topics.resize(5);
    write_file(dir / "f.hlp", picwriter::built_help_file(s).bytes);
    ASSERT_EQ(run("picslice", {"--html", "-o", "out", "f.hlp"}, dir.path()).status, 0);
    const std::string five = e2e::read_text(dir / "out" / "f.html");
    EXPECT_TRUE(has(five, "<figcaption>|bm0 picture 0, 8 x 1; shown in untitled topic 0, T1, T2, T3 and T4</figcaption>"));
    EXPECT_FALSE(has(five, "<details"));
}

// The real file and the sample: no link of their pages points at an anchor
// the page lacks, and the captions name the topics.
TEST(TopicsPage, NoLinkOfTheSamplesPagesLeadsNowhere) {
    std::vector<std::string> inputs = {SOURCE_DIR "/examples/manual.hlp"};
    const e2e::fs::path winfile = e2e::realworld_dir() / "winfile.hlp";
    if (e2e::fs::exists(winfile)) inputs.push_back(winfile.string());
    TempDir dir;
    std::vector<std::string> args = {"--png", "--html", "-o", "out"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    EXPECT_EQ(run("picslice", args, dir.path()).status, 0);
    const std::string manual = e2e::read_text(dir / "out" / "manual.html");
    EXPECT_EQ(dangling_links(manual), std::vector<std::string>{});
    EXPECT_TRUE(has(manual, "<figcaption>|bm1 picture 0, 32 x 32; shown in The Sun</figcaption>"));
    EXPECT_TRUE(has(manual, "href=\"#topic-1\" title=\"The Sky\""));
    // A drawing's alternative text gives the size it is drawn at.
    EXPECT_TRUE(has(manual, "=\"Picture in The Sky, a drawing of 24 x 18 pixels\""));
    if (inputs.size() == 2) {
        const std::string page = e2e::read_text(dir / "out" / "winfile.html");
        EXPECT_EQ(dangling_links(page), std::vector<std::string>{});
        EXPECT_TRUE(has(page, "<h1>File Manager Help (winfile.hlp)</h1>"));
        // The index names each help file by its title.
        const std::string index = e2e::read_text(dir / "out" / "index.html");
        EXPECT_TRUE(has(index, ">The Sun and the Sky</a><span class=\"file\">manual.hlp</span>"));
        EXPECT_TRUE(has(index, ">File Manager Help</a><span class=\"file\">winfile.hlp</span>"));
        EXPECT_TRUE(has(page, "|bm1 picture 0, 15 x 12; shown in What Is File Manager?"));
    }
}

}  // namespace

namespace {

// Without the system's temporary file, a picture stored in topic text goes
// through a scratch file beside the outputs, which does not stay.
TEST(TopicsCatalogue, AStoredPictureWithoutATemporaryFolder) {
#ifndef NO_TMPFILE_LIBRARY
    GTEST_SKIP() << "the library that takes the temporary file away is built on Linux only";
#else
    if (e2e::through_runner()) GTEST_SKIP() << "preloads into the native programs";
    TempDir dir;
    write_file(dir / "h.hlp", picwriter::built_help_file(sample()).bytes);
    const e2e::Result r = run("picslice", {"-o", "out", "h.hlp"}, dir.path(),
                              "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" NO_TMPFILE_LIBRARY "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::list_dir(dir / "out"),
              (std::vector<std::string>{"h-bm0.vga", "h-bm1.vga", "h-bm2.vga", "h-topic1-1.vga"}));
#endif
}

}  // namespace
