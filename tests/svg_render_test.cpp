// The metafile renderer on its own: what the SVG says for text in each
// character set and face, and how it copes with records that lie, run past
// the data or would make it write without end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "svg.h"
#include "wmfwriter.h"

namespace {

using picwriter::Bytes;
using wmfwriter::Wmf;

// The document one call produced, with the renderer's own account of it.
struct Drawn {
    std::string svg;
    webfmt::SvgResult result;
};

// Renders records into memory. A frame without a width becomes a square of 2646 units at 2540 an
// inch, 2646 * 96 / 2540 = 100 pixels, and the byte count the renderer reports must match what
// reached the sink, in whichever test calls this.
Drawn draw(const Bytes& records, webfmt::SvgFrame frame = webfmt::SvgFrame()) {
    if (frame.width == 0) frame.width = frame.height = 2646;  // 100 pixels
    webfmt::StringSink sink;
    Drawn d;
    d.result = webfmt::write_svg(records.data(), records.size(), frame, sink);
    d.svg = sink.bytes;
    EXPECT_EQ(d.result.bytes, d.svg.size());
    return d;
}

// Joins the skipped records as name=count, each followed by a space, so expected strings end in a
// space and a drawing with nothing skipped gives an empty one.
std::string skipped(const webfmt::SvgResult& r) {
    std::string s;
    for (const auto& k : r.skipped) s += k.first + "=" + std::to_string(k.second) + " ";
    return s;
}

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    // Stepping by one character also finds overlapping matches.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(SvgRender, TextIsDecodedByTheFontsCharacterSet) {
    struct Row {
        int charset;
        std::string face;
        std::string byte;
        std::string utf8;
    };
    const std::vector<Row> rows = {
        {0, "Arial", "\x80", "\xE2\x82\xAC"},             // euro sign
        {238, "Times New Roman CE", "\x8A", "\xC5\xA0"},  // S with caron
        {204, "Arial Cyr", "\xC0", "\xD0\x90"},           // Cyrillic A
        {161, "Arial Greek", "\xC1", "\xCE\x91"},         // Greek Alpha
        {162, "Arial Tur", "\xD0", "\xC4\x9E"},           // G with breve
        {2, "Symbol", "\xE5", "\xE2\x88\x91"},            // the sum sign
        {2, "Symbol", "a", "\xCE\xB1"},                   // alpha
    };
    for (const Row& r : rows) {
        const Drawn d = draw(Wmf().window(0, 0, 100, 100).font(-20, r.face, r.charset).select(0).ext_text(5, 5, r.byte).bytes());
        EXPECT_NE(d.svg.find("\">" + r.utf8 + "</text>"), std::string::npos) << r.face << "\n" << d.svg;
    }
}

TEST(SvgRender, OldFaceNamesBecomeWebFontStacks) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Helv", "sans-serif\""}, {"MS Sans Serif", "sans-serif\""}, {"Tms Rmn", "serif\""},
        {"Times New Roman", "serif\""}, {"Courier", "monospace\""}, {"Symbol", "serif\""}};
    for (const auto& r : rows) {
        const Drawn d = draw(Wmf().font(-20, r.first).select(0).ext_text(5, 5, "x").bytes());
        const std::size_t at = d.svg.find("font-family=\"");
        ASSERT_NE(at, std::string::npos) << r.first;
        // 13 is the length of the attribute's name, equals sign and opening quote. The cut keeps
        // the closing quote, so a row's text, which ends in a quote too, must come last in the
        // stack.
        const std::string stack = d.svg.substr(at, d.svg.find('"', at + 13) - at + 1);
        EXPECT_NE(stack.find(r.second), std::string::npos) << r.first << ": " << stack;
        EXPECT_EQ(stack.find("Symbol"), std::string::npos) << "a browser maps no Unicode through the Symbol font";
    }
}

TEST(SvgRender, FontsKeepTheirStyle) {
    // Built by hand because Wmf::font writes zero for underline and strike-out. The words are
    // height, width, escapement, orientation and weight; 900 tenths of a degree turn the text 90
    // degrees counter-clockwise, which SVG, counting clockwise, writes as -90.
    Bytes font;
    for (int w : {-20, 0, 900, 900, 700}) wmfwriter::put_word(font, unsigned(w) & 0xFFFF);
    for (int b : {1, 1, 1, 0, 0, 0, 0, 0}) font.push_back(std::uint8_t(b));
    for (char ch : std::string("Arial")) font.push_back(std::uint8_t(ch));
    font.push_back(0);
    const Drawn d = draw(Wmf().window(0, 0, 100, 100).raw(0x02FB, font).select(0).ext_text(10, 20, "x").bytes());
    for (const char* attribute : {" font-weight=\"700\"", " font-style=\"italic\"",
                                  " text-decoration=\"underline line-through\"", " transform=\"rotate(-90 10 20)\""})
        EXPECT_NE(d.svg.find(attribute), std::string::npos) << attribute << "\n" << d.svg;
}

TEST(SvgRender, TextIsEscapedAndPlacedByItsDxArray) {
    // Each advance shifts the next character: 10, 10 + 5 = 15, 15 + 6 = 21. The last 7 leads to no
    // further character.
    const Drawn d = draw(Wmf().window(0, 0, 100, 100).bk_mode(1).ext_text(10, 20, "<&>", {5, 6, 7}).bytes());
    EXPECT_NE(d.svg.find("<text x=\"10 15 21\""), std::string::npos) << d.svg;
    EXPECT_NE(d.svg.find(">&lt;&amp;&gt;</text>"), std::string::npos) << d.svg;
}

// Each <text> element of the drawing, from "<text" to "</text>".
std::vector<std::string> text_elements(const std::string& svg) {
    std::vector<std::string> all;
    for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1))
        all.push_back(svg.substr(at, svg.find("</text>", at) + 7 - at));
    return all;
}

// Metafiles of one text record a character: the font, size, weight and
// colour that neighbouring text shares go once on a group, each <text>
// costs at most 64 bytes beyond 4 a character, and there is one a record,
// in the transparent and the opaque background mode, dx arrays, spaces at
// either end or together, on a page's ids as in a document.
TEST(SvgRender, NeighbouringTextSharesItsAttributes) {
    const std::string line = "Hotspot 1  to (2) & back ";
    for (int mode : {1, 2}) {
        Wmf w(4);
        w.window(0, 0, 10000, 10000).bk_mode(mode).text_color(wmfwriter::rgb(0, 0, 128));
        w.font(-120, "Helv", 0, 700).select(0);
        for (std::size_t i = 0; i < line.size(); ++i) w.ext_text(10 + int(i) * 37, 900, line.substr(i, 1));
        w.font(-100, "Tms Rmn", 0, 400, true).select(1);
        for (std::size_t i = 0; i < line.size(); ++i) w.ext_text(10 + int(i) * 37, 500, line.substr(i, 1));
        w.ext_text(3, 200, line, std::vector<int>(line.size(), 37));
        webfmt::SvgFrame frame;
        frame.width = frame.height = 26458;  // 1000 pixels
        frame.document = false;
        frame.id_prefix = "d12-";
        const Drawn d = draw(w.bytes(), frame);
        const std::vector<std::string> texts = text_elements(d.svg);
        EXPECT_EQ(texts.size(), 2 * line.size() + 1) << d.svg;
        for (const std::string& t : texts) {
            const std::size_t characters = t == texts.back() ? line.size() : 1;
            EXPECT_LE(t.size(), 64 + 4 * characters) << t;
            EXPECT_EQ(t.find("font-family"), std::string::npos) << t;
            EXPECT_EQ(t.find("xml:space"), std::string::npos) << t;
        }
        EXPECT_EQ(count(d.svg, "font-family="), 2u) << d.svg;
        EXPECT_EQ(count(d.svg, "<g font-family=\"Arial, Helvetica"), 1u) << d.svg;
        EXPECT_EQ(count(d.svg, " fill=\"#000080\""), 2u) << d.svg;
        EXPECT_EQ(count(d.svg, " font-weight=\"700\""), 1u) << d.svg;
        EXPECT_EQ(count(d.svg, " filter=\"url(#d12--ground"), mode == 2 ? texts.size() : 0u) << d.svg;
        // Spaces keep their places: SVG strips none.
        EXPECT_NE(d.svg.find("(2)\xC2\xA0&amp;\xC2\xA0" "back\xC2\xA0</text>"), std::string::npos) << d.svg;
        EXPECT_NE(d.svg.find("<text x=\"1\" y=\"100.86\""), std::string::npos) << d.svg;
        EXPECT_NE(d.svg.find(" x=\"0 4 7 11 15 "), std::string::npos) << d.svg;  // whole pixels, as GDI places them
    }
}

// A drawing stopped by its budget inside a group of text still ends the
// group and the document within it.
TEST(SvgRender, ABudgetEndsTheTextGroupToo) {
    Wmf w;
    w.window(0, 0, 100, 100).bk_mode(1).font(-12, "Arial").select(0);
    for (int i = 0; i < 400; ++i) w.ext_text(i % 90, 10 + i % 80, "x");
    for (std::uint64_t most : {300u, 301u, 302u, 303u, 304u, 305u, 400u, 1000u}) {
        webfmt::SvgFrame frame;
        frame.width = frame.height = 2646;
        frame.max_bytes = most;
        const Drawn d = draw(w.bytes(), frame);
        EXPECT_TRUE(d.result.over_budget);
        EXPECT_LE(d.svg.size(), most);
        EXPECT_EQ(count(d.svg, "<g"), count(d.svg, "</g>")) << d.svg;
        EXPECT_EQ(d.svg.substr(d.svg.size() - 7), "</svg>\n");
    }
}

TEST(SvgRender, RecordsItCannotDrawAreCountedByName) {
    const Drawn d = draw(Wmf()
                             .rec(0x0626, {15, 0})  // Escape
                             .rec(0x0626, {15, 0})
                             .rec(0x0999, {1})
                             .rec(0x0104, {7})  // SetROP2 R2_XORPEN
                             .rec(0x0548, {0, 0, 1, 1, 1})  // ExtFloodFill
                             .bytes());
    // A function number without a name is listed in hexadecimal. Skipping records is not damage,
    // so ended_early stays false.
    EXPECT_EQ(skipped(d.result), "0x0999=1 Escape=2 ExtFloodFill=1 SetROP2=1 ");
    EXPECT_FALSE(d.result.ended_early);
}

TEST(SvgRender, ARecordPastTheDataEndsTheDrawing) {
    Wmf w;
    w.window(0, 0, 100, 100).rectangle(1, 1, 50, 50);
    Bytes records = w.bytes();
    // The end record takes 6 bytes, a size of 3 words and function 0.
    records.resize(records.size() - 6);  // no end record
    wmfwriter::put_dword(records, 1000);  // a rectangle that says it is 1000 words
    wmfwriter::put_word(records, 0x041B);
    // The record now holds 7 words, 2 of size, 1 of function and 4 of parameters, far short of
    // 1000, so the earlier rectangle is the one drawn.
    for (int i = 0; i < 4; ++i) wmfwriter::put_word(records, 60);
    const Drawn d = draw(records);
    EXPECT_TRUE(d.result.ended_early);
    EXPECT_EQ(count(d.svg, "<rect"), 1u);
    EXPECT_EQ(d.svg.substr(d.svg.size() - 7), "</svg>\n");
}

TEST(SvgRender, DamagedRecordsAreSkippedOrEndTheDrawing) {
    struct Row {
        const char* what;
        Wmf wmf;
        std::string skipped;
        bool ended_early;
    };
    // A size below 3 words cannot cover a record's own size and function, so the next record
    // cannot be found and the drawing ends. The other rows have a sound size and bad contents,
    // such as 200 points in a record with room for 2, and are counted and passed over.
    const std::vector<Row> rows = {
        {"a record of 2 words", Wmf().sized(0x041B, 2, {}), "", true},
        {"a record of no words", Wmf().sized(0x041B, 0, {}), "", true},
        {"a polygon of more points than its record", Wmf().rec(0x0324, {200, 1, 1, 5, 5}), "Polygon=1 ", false},
        {"polygons whose counts pass the record", Wmf().rec(0x0538, {2, 3, 30000, 1, 1, 2, 2, 3, 3}),
         "PolyPolygon=1 ", false},
        {"a table of one slot, two objects", Wmf(1).brush(0, 0).brush(0, 0), "CreateBrushIndirect=1 ", false},
        {"a slot past the table", Wmf(1).select(5), "SelectObject=1 ", false},
        {"text longer than its record", Wmf().rec(0x0A32, {1, 1, 500, 0, 0x4141}), "ExtTextOut=1 ", false},
        {"a DIB of 30000 x 30000 run-length pixels",
         Wmf().raw(0x0F43, wmfwriter::stretch_dib_params(30000, 30000, 0, 0, 10, 10,
                                                         wmfwriter::dib(30000, 30000, 8, {0}, {0, 1}, 1))),
         "StretchDIB=1 ", false},
        {"a DIB of 0 bits a pixel",
         Wmf().raw(0x0F43, wmfwriter::stretch_dib_params(2, 2, 0, 0, 10, 10, wmfwriter::dib(2, 2, 0, {}, {}))),
         "StretchDIB=1 ", false},
    };
    for (const Row& r : rows) {
        const Drawn d = draw(r.wmf.bytes());
        EXPECT_EQ(skipped(d.result), r.skipped) << r.what;
        EXPECT_EQ(d.result.ended_early, r.ended_early) << r.what;
        EXPECT_EQ(d.svg.substr(d.svg.size() - 7), "</svg>\n") << r.what;
    }
}

// 76 of the 1100 saves are refused, so 1100 - 76 = 1024 states are kept. The two restores ask for
// states out of range and are not counted as skipped.
TEST(SvgRender, SavedStatesAreBounded) {
    Wmf w;
    for (int i = 0; i < 1100; ++i) w.rec(0x001E, {});
    w.rec(0x0127, {-5000}).rec(0x0127, {3000});  // past the saved states: nothing happens
    EXPECT_EQ(skipped(draw(w.bytes()).result), "SaveDC=76 ");
}

TEST(SvgRender, TheDocumentStaysWithinItsBudgetAndClosed) {
    Wmf w;
    w.window(0, 0, 100, 100);
    for (int i = 0; i < 1000; ++i) w.rectangle(i % 90, 1, i % 90 + 10, 20);
    webfmt::SvgFrame frame;
    frame.width = frame.height = 2646;
    // 1000 rectangles need far more than 2000 bytes. The lower limit of 1500 shows that the budget
    // is put to use, and the closing tag has to fit inside it too.
    frame.max_bytes = 2000;
    const Drawn d = draw(w.bytes(), frame);
    EXPECT_TRUE(d.result.over_budget);
    EXPECT_LE(d.svg.size(), 2000u);
    EXPECT_GT(d.svg.size(), 1500u);
    EXPECT_EQ(d.svg.substr(d.svg.size() - 7), "</svg>\n");
    frame.max_bytes = 10;  // not even the start fits
    EXPECT_EQ(draw(w.bytes(), frame).svg, "");
}

// StretchDIB of the source rectangle xs, ys, ws, hs of a DIB (rows from
// the bottom, as the record counts them) to the destination.
Bytes stretch_dib(const Bytes& dib_bytes, int xs, int ys, int ws, int hs, int x, int y, int w, int h) {
    Bytes p;
    wmfwriter::put_dword(p, 0x00CC0020);
    for (int v : {0, hs, ws, ys, xs, h, w, y, x}) wmfwriter::put_word(p, unsigned(v) & 0xFFFF);
    p.insert(p.end(), dib_bytes.begin(), dib_bytes.end());
    return p;
}

std::vector<std::string> image_uris(const std::string& svg) {
    std::vector<std::string> uris;
    for (std::size_t at = svg.find("xlink:href=\"data:"); at != std::string::npos;
         at = svg.find("xlink:href=\"data:", at + 1))
        uris.push_back(svg.substr(at + 12, svg.find('"', at + 12) - at - 12));
    return uris;
}

// A blit decodes the part of its bitmap it draws: a DIB of 4096 x 4096
// pixels that holds none costs one pixel for a 1 x 1 source rectangle, and
// eight of them draw within the bound of one drawing (which once took the
// whole bitmap for each: four drawn, four skipped).
TEST(SvgRender, ABlitCostsTheSourceRectangleItDraws) {
    Wmf w;
    w.window(0, 0, 100, 100);
    for (int i = 0; i < 8; ++i) w.raw(0x0F43, stretch_dib(wmfwriter::dib(4096, 4096, 24, {}, {}), 5, 5, 1, 1, i * 10, 0, 10, 10));
    const Drawn d = draw(w.bytes());
    EXPECT_EQ(skipped(d.result), "");
    EXPECT_EQ(count(d.svg, "<image "), 8u);
    EXPECT_EQ(d.result.pixels, 8u);
}

// The source rectangle of a bitmap draws as the bitmap of those pixels
// alone would, for rows stored bottom first, top first and run-length codes;
// rows the record lacks are black, as before.
TEST(SvgRender, TheSourceRectangleDrawsAsABitmapOfItsPixels) {
    const std::vector<std::uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                               0xFF00FF, 0xFFFFFF, 0x808080};
    // 4 x 3, 8 bits, rows as stored (bottom first): 1 2 3 4 / 5 6 7 8 / 8 7 6 5.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
    Bytes top_down = wmfwriter::dib(4, 3, 8, colors, {8, 7, 6, 5, 5, 6, 7, 8, 1, 2, 3, 4});
    top_down[8] = 0xFD, top_down[9] = top_down[10] = top_down[11] = 0xFF;  // height -3
    const Bytes rle = {4, 1, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 0, 4, 8, 7, 6, 5, 0, 1};
    struct Row {
        const char* what;
        Bytes dib;
        int ys;  // of the top two rows, from the bottom of a DIB stored bottom first, else from the top
        std::uint64_t pixels;  // decoded: run-length codes are read from the bottom row up
    };
    const std::vector<Row> bitmaps = {{"bottom first", wmfwriter::dib(4, 3, 8, colors, rows), 1, 4},
                                      {"top first", top_down, 0, 4},
                                      {"run-length", wmfwriter::dib(4, 3, 8, colors, rle, 1), 1, 12}};
    // Columns 1 and 2 of the top two rows (7 6 / 6 7 top first).
    const Bytes want = wmfwriter::dib(2, 2, 8, colors, {6, 7, 0, 0, 7, 6, 0, 0});
    const std::string expected = image_uris(draw(Wmf().window(0, 0, 100, 100).raw(0x0F43, stretch_dib(want, 0, 0, 2, 2, 0, 0, 20, 20)).bytes()).svg).at(0);
    for (const Row& r : bitmaps) {
        const Drawn d = draw(Wmf().window(0, 0, 100, 100).raw(0x0F43, stretch_dib(r.dib, 1, r.ys, 2, 2, 0, 0, 20, 20)).bytes());
        ASSERT_EQ(image_uris(d.svg).size(), 1u) << r.what << "\n" << d.svg;
        EXPECT_EQ(image_uris(d.svg)[0], expected) << r.what;
        EXPECT_EQ(d.result.pixels, r.pixels) << r.what;
    }
    // The bottom row alone held (the record ends there): the rows above it black.
    Bytes cut = wmfwriter::dib(4, 3, 8, colors, {1, 2, 3, 4});
    const Bytes cut_want = wmfwriter::dib(2, 2, 8, colors, {2, 3, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(image_uris(draw(Wmf().window(0, 0, 100, 100).raw(0x0F43, stretch_dib(cut, 1, 0, 2, 2, 0, 0, 20, 20)).bytes()).svg),
              image_uris(draw(Wmf().window(0, 0, 100, 100).raw(0x0F43, stretch_dib(cut_want, 0, 0, 2, 2, 0, 0, 20, 20)).bytes()).svg));
}

// The caller's bound on pixels (what the input has left) comes before the
// bound of one drawing: a bitmap that would pass it is skipped, and the
// pixels decoded are reported.
TEST(SvgRender, ThePixelsOfTheBitmapsStayWithinTheCallersBound) {
    Wmf w;
    w.window(0, 0, 100, 100);
    const Bytes dib = wmfwriter::dib(4, 4, 8, {0, 0xFF0000}, Bytes(16, 1));
    for (int i = 0; i < 3; ++i) w.raw(0x0F43, stretch_dib(dib, 0, 0, 4, 4, i * 20, 0, 20, 20));
    Bytes pattern(4 + dib.size());  // a pattern brush of 16 pixels: the word 5, then the bitmap
    pattern[0] = 5;
    std::copy(dib.begin(), dib.end(), pattern.begin() + 4);
    w.raw(0x0142, pattern);
    webfmt::SvgFrame frame;
    frame.width = frame.height = 2646;
    frame.max_pixels = 40;
    const Drawn d = draw(w.bytes(), frame);
    EXPECT_EQ(count(d.svg, "<image "), 2u);
    EXPECT_EQ(skipped(d.result), "DibCreatePatternBrush=1 StretchDIB=1 ");
    EXPECT_EQ(d.result.pixels, 32u);
    frame.max_pixels = UINT64_MAX;
    EXPECT_EQ(draw(w.bytes(), frame).result.pixels, 64u);
}

// The object table: a new object in the lowest free slot, a slot freed
// and taken again, none left; a table of 65,535 slots filled twice over
// with pens, in time that grows with the records.
TEST(SvgRender, ObjectsTakeTheLowestFreeSlot) {
    const Drawn d = draw(Wmf(3)
                             .window(0, 0, 100, 100)
                             .pen(0, 1, wmfwriter::rgb(255, 0, 0))   // 0
                             .pen(0, 1, wmfwriter::rgb(0, 255, 0))   // 1
                             .pen(0, 1, wmfwriter::rgb(0, 0, 255))   // 2
                             .pen(0, 1, wmfwriter::rgb(1, 1, 1))     // lost
                             .remove(1).remove(0).remove(0)
                             .pen(0, 1, wmfwriter::rgb(2, 2, 2))     // 0
                             .pen(0, 1, wmfwriter::rgb(3, 3, 3))     // 1
                             .pen(0, 1, wmfwriter::rgb(4, 4, 4))     // lost
                             .select(1).line_to(10, 10).select(0).line_to(20, 20).select(2).line_to(30, 30)
                             .bytes());
    EXPECT_EQ(skipped(d.result), "CreatePenIndirect=2 ");
    const std::size_t a = d.svg.find("#030303"), b = d.svg.find("#020202"), c = d.svg.find("#0000ff");
    EXPECT_TRUE(a != std::string::npos && a < b && b != std::string::npos && b < c && c != std::string::npos) << d.svg;

    Wmf many(65535);
    for (int i = 0; i < 2 * 65535; ++i) many.pen(0, 1, std::uint32_t(i));
    many.remove(65534).remove(7).pen(0, 1, wmfwriter::rgb(9, 9, 9)).pen(0, 1, wmfwriter::rgb(8, 8, 8));
    many.select(7).line_to(10, 10).select(65534).line_to(20, 20);
    const Drawn full = draw(many.bytes());
    EXPECT_EQ(skipped(full.result), "CreatePenIndirect=65535 ");
    EXPECT_NE(full.svg.find("stroke=\"#090909\""), std::string::npos);
    EXPECT_NE(full.svg.find("stroke=\"#080808\""), std::string::npos);
}

TEST(SvgRender, TheRecordsStartInThePicturesMappingMode) {
    webfmt::SvgFrame frame;
    frame.width = frame.height = 2646;
    frame.mapping_mode = 1;  // MM_TEXT: logical units are pixels
    // Pen style 5 is the null pen, which makes a rectangle one pixel smaller: 31 - 10 - 1 = 20. In
    // mode 8, MM_ANISOTROPIC, 1000 units span 100 pixels, so 10 to 31 becomes 1 to 3 and the width
    // 3 - 1 - 1 = 1.
    const Bytes records = Wmf().window(0, 0, 1000, 1000).pen(5, 0, 0).select(0).rectangle(10, 20, 31, 41).bytes();
    EXPECT_NE(draw(records, frame).svg.find("<rect x=\"10\" y=\"20\" width=\"20\" height=\"20\""), std::string::npos);
    frame.mapping_mode = 8;
    EXPECT_NE(draw(records, frame).svg.find("<rect x=\"1\" y=\"2\" width=\"1\" height=\"1\""), std::string::npos);
}

// A title given is the picture's accessible name: the first element of
// the <svg>, escaped.
TEST(SvgRender, ATitleNamesThePicture) {
    webfmt::SvgFrame frame;
    frame.title = "Picture 3 of \"a&b\" <caf\xC3\xA9>";
    const Drawn d = draw(Wmf().window(0, 0, 100, 100).rectangle(1, 1, 50, 50).bytes(), frame);
    EXPECT_NE(d.svg.find("preserveAspectRatio=\"none\">\n<title>Picture 3 of &quot;a&amp;b&quot; &lt;caf\xC3\xA9&gt;</title>\n<rect"),
              std::string::npos)
        << d.svg;
    EXPECT_EQ(draw(Wmf().bytes()).svg.find("<title"), std::string::npos);
}

TEST(SvgRender, AnElementForAPageHasNoDeclarationAndItsOwnIds) {
    webfmt::SvgFrame frame;
    frame.width = 2540;
    frame.height = 1270;
    frame.document = false;
    frame.id_prefix = "pic3";
    frame.pixel_width = 192;
    frame.pixel_height = 96;
    // The frame of 2540 x 1270 is 96 x 48 pixels and sets the viewBox, while pixel_width and
    // pixel_height set the size shown on the page. Record 0x0416 clips to a rectangle, which
    // brings out an id with the prefix.
    const Drawn d = draw(Wmf().window(0, 0, 100, 100).rec(0x0416, {50, 50, 0, 0}).rectangle(0, 0, 90, 90).bytes(), frame);
    EXPECT_EQ(d.svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << d.svg;
    EXPECT_NE(d.svg.find("width=\"192\" height=\"96\" viewBox=\"0 0 96 48\""), std::string::npos) << d.svg;
    EXPECT_NE(d.svg.find("<clipPath id=\"pic3-clip0\">"), std::string::npos) << d.svg;
}

}  // namespace

#include "split.h"
#include "temp_stream.h"

namespace {

// A page draws a metafile from its records decoded again: the same bytes
// the .WMF holds, and the LZ77 window as it was.
TEST(SvgRender, APageDecodesTheRecordsAgainAndLeavesTheWindow) {
    const Bytes records = Wmf().window(0, 0, 100, 100).rectangle(1, 2, 30, 40).bytes();
    picwriter::MetafilePicture m;
    m.packing = 3;
    m.packed = picwriter::pack(3, records);
    teststream::Input input(picwriter::container({picwriter::metafile_record(m)}));
    picfmt::InFile& in = input.in();
    picslice::PictureInfo p;
    // Walks the container by hand: the four bytes at 4 hold the first picture's offset, and there
    // its type, packing and metafile header come before the packed data.
    in.seek(4);
    in.seek(picfmt::read_dword(in));
    in.get();  // the type
    p.packing = in.get();
    p.metafile_header = picfmt::read_metafile_header(in);
    p.data = in.tell();
    p.metafile = p.header_read = true;
    unsigned char before[picfmt::lz77_window_size], after[picfmt::lz77_window_size];
    picfmt::lz77_window_snapshot(before);
    std::vector<unsigned char> got;
    ASSERT_TRUE(picslice::decode_metafile_records(p, in, UINT64_MAX, got));
    picfmt::lz77_window_snapshot(after);
    EXPECT_EQ(Bytes(got.begin(), got.end()), records);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    // got still holds the first result, so a size of 20 shows that the limit stops decoding and
    // that the call replaces the old contents.
    ASSERT_TRUE(picslice::decode_metafile_records(p, in, 20, got));
    EXPECT_EQ(got.size(), 20u);
}

}  // namespace
