// picslice --svg: metafiles drawn as SVG, checked where it counts, in a real
// browser: fixtures of each group of records drawn by headless Chromium and
// probed by pixels at known places, and the real metafiles drawn by
// Chromium from the SVG and by ImageMagick (libwmf) from the .WMF.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "picwriter.h"
#include "run.h"
#include "wmfwriter.h"

namespace {

using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using wmfwriter::rgb;
using wmfwriter::Wmf;

// These are COLORREF values with red in the low byte, so red is 0x0000FF and blue is 0xFF0000. The
// DIB colour tables below use the opposite order, 0x00RRGGBB, where 0xFF0000 is red. Green is 160
// rather than 255, which still passes the g > 120 test in colour_is.
constexpr std::uint32_t red = rgb(255, 0, 0), green = rgb(0, 160, 0), blue = rgb(0, 0, 255);

// The system interpreter is preferred to whichever python3 comes first on PATH; the PATH lookup is
// the fallback.
std::string python() { return e2e::fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a command; 77 means it cannot run here.
int check(const std::string& command, std::string& out) {
    // The process id keeps test programs that run at the same time from sharing a log. Calls
    // within one process reuse the name, which works because each call reads and removes the log
    // before it returns.
    const std::string log = (e2e::fs::temp_directory_path() / ("picslice-svg-" + std::to_string(::getpid()))).string();
    // The redirection binds to the last command of the string: in "cd x && convert y" the log
    // holds what convert prints, not what cd prints.
    const int rc = std::system((command + " >'" + log + "' 2>&1").c_str());
    out = read_text(log);
    e2e::fs::remove(log);
    // std::system returns a wait status, not an exit code, so it has to be unpacked. The -1 for a
    // shell that did not exit normally lies outside 0 to 255 and cannot be mistaken for success or
    // for the 77 that means "skip".
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Pixels are three bytes each, top row first, with no padding between rows: in an image 100 wide,
// pixel (2, 1) starts at byte 3 * 102 = 306. Neither at() nor luma() checks its coordinates, so
// callers must stay inside the picture.
struct Image {
    int width = 0, height = 0;
    Bytes rgb;
    const unsigned char* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
    // The integer weights add up to 1000, so white stays 255. Against the limit of 128 used for
    // "ink", the test colours red (76), green (93) and blue (29) all count as dark, while yellow
    // (225) does not.
    int luma(int x, int y) const {
        const unsigned char* p = at(x, y);
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
    }
};

// A binary PPM (P6) as ImageMagick and render_svg.py write it.
bool read_ppm(const e2e::fs::path& path, Image& image) {
    const Bytes b = read_file(path);
    std::size_t pos = 0;
    // Skips white space, then collects bytes up to the next white space and leaves pos on it. At
    // the end of the data the token is empty, so a short header fails one of the comparisons below
    // or gives a size of 0.
    auto token = [&]() {
        while (pos < b.size() && std::isspace(b[pos])) ++pos;
        std::string t;
        while (pos < b.size() && !std::isspace(b[pos])) t += char(b[pos++]);
        return t;
    };
    if (token() != "P6") return false;
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    if (token() != "255") return false;
    // Exactly one white-space byte separates the header from the pixels. Skipping more would
    // swallow leading pixels whose value happens to be 10 or 32.
    ++pos;
    // When the file ends right after "255", the step above leaves pos one past the end; the min
    // keeps the iterator within the buffer and the size check then fails.
    image.rgb.assign(b.begin() + std::ptrdiff_t(std::min(pos, b.size())), b.end());
    // This equality is what lets at() index without checks: a 100 x 100 picture must bring exactly
    // 30,000 bytes.
    return image.rgb.size() == 3 * std::size_t(image.width) * image.height;
}

// Draws each SVG in Chromium at its size; the PPM files go beside them.
// Empty on success, else why not (and skipped set when Chromium is missing).
std::string render(const std::vector<std::pair<e2e::fs::path, std::pair<int, int>>>& svgs, bool& skipped) {
    // One run of the script draws the whole list, given as groups of four arguments: SVG, width,
    // height and output. The output name is the SVG's own name with ".ppm" added, so the same SVG
    // at two sizes needs two copies under different names.
    std::string command = python() + " '" SOURCE_DIR "/tests/web/render_svg.py'";
    for (const auto& s : svgs)
        command += " '" + s.first.string() + "' " + std::to_string(s.second.first) + " " +
                   std::to_string(s.second.second) + " '" + s.first.string() + ".ppm'";
    std::string out;
    const int rc = check(command, out);
    skipped = rc == 77;
    return rc == 0 ? std::string() : out;
}

// The units of the frame that is px pixels at 96 dots an inch.
std::uint16_t units(int px) { return std::uint16_t(px * 2540 / 96.0 + 0.5); }

// A side of 100 pixels becomes 100 * 2540 / 96 = 2645.8, rounded to 2646 units. The records are
// stored as they are, without pack(), and the picture's packing field keeps its default.
Bytes container_of(const Wmf& w, int px_w, int px_h) {
    picwriter::MetafilePicture m;
    m.width = units(px_w);
    m.height = units(px_h);
    m.packed = w.bytes();
    return picwriter::container({picwriter::metafile_record(m)});
}

// What a pixel or a region must show.
struct Probe {
    // A region is half open: x1 and y1 are the first column and row outside it, so 100 is a valid
    // end in a 100-pixel picture. Regions also take "has " or "no " followed by a colour name that
    // colour_is knows.
    int x0, y0, x1, y1;  // a point when x1 < 0
    std::string want;    // a colour, "not red", "ink" or "no ink"
};
Probe at(int x, int y, const std::string& want) { return {x, y, -1, -1, want}; }
Probe region(int x0, int y0, int x1, int y1, const std::string& want) { return {x0, y0, x1, y1, want}; }

// The bounds are wide enough to accept slight blending at edges. "not red" is looser than the
// negation of "red": a pixel fails it from r above 150 with g and b below 120, so an edge blended
// half with white (255, 128, 128) still passes. An unknown name matches nothing, which makes a
// misspelt point probe fail.
bool colour_is(const unsigned char* p, const std::string& want) {
    const int r = p[0], g = p[1], b = p[2];
    if (want == "red") return r > 200 && g < 70 && b < 70;
    if (want == "green") return r < 70 && g > 120 && b < 70;
    if (want == "blue") return r < 70 && g < 70 && b > 200;
    if (want == "yellow") return r > 200 && g > 200 && b < 70;
    if (want == "cyan") return r < 70 && g > 200 && b > 200;
    if (want == "black") return r < 70 && g < 70 && b < 70;
    if (want == "white") return r > 230 && g > 230 && b > 230;
    if (want == "not red") return !(r > 150 && g < 120 && b < 120);
    return false;
}

// Returns an empty string when the probe holds and a description otherwise, so that comparing the
// result with "" prints the place and the colour found. A point is judged by its colour alone; a
// region is judged by counts over its pixels.
std::string probe(const Image& im, const Probe& p) {
    const std::string where = "(" + std::to_string(p.x0) + "," + std::to_string(p.y0) +
                              (p.x1 < 0 ? "" : ")-(" + std::to_string(p.x1) + "," + std::to_string(p.y1)) + ")";
    if (p.x1 < 0) {
        const unsigned char* c = im.at(p.x0, p.y0);
        if (colour_is(c, p.want)) return "";
        return where + " is " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
               ", not " + p.want;
    }
    int ink = 0, matching = 0;
    // "has blue" and "no white" leave a colour to count; "ink" leaves an empty name. "no ink"
    // leaves "ink", which is no colour to colour_is, so matching stays 0 for it.
    const std::string colour = p.want.rfind("has ", 0) == 0 ? p.want.substr(4)
                               : p.want.rfind("no ", 0) == 0 ? p.want.substr(3)
                                                             : "";
    for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
            ink += im.luma(x, y) < 128;
            matching += colour_is(im.at(x, y), colour);
        }
    if (p.want == "ink" && ink > 0) return "";
    if (p.want == "no ink" && ink == 0) return "";
    if (p.want.rfind("has ", 0) == 0 && matching > 0) return "";
    // "no ink" must be kept out of this test. Its matching count is 0 whatever the region shows,
    // so without the exclusion a region full of dark pixels would pass here after failing the
    // check two lines up.
    if (p.want.rfind("no ", 0) == 0 && p.want != "no ink" && matching == 0) return "";
    return where + " has " + std::to_string(ink) + " dark pixels, not " + p.want;
}

// The probes are in pixels of the 100 x 100 picture that the test renders for each case, not in
// the logical units of the metafile, which differ in the cases that set other windows or mapping
// modes.
struct Case {
    std::string name;
    Wmf wmf;
    std::vector<Probe> probes;
};

// A frame of 100 x 100 pixels whose window is the same 100 x 100: logical
// units are pixels.
Wmf pixels() {
    Wmf w;
    w.window(0, 0, 100, 100);
    return w;
}
// The red brush selected, and no pen.
Wmf red_fill(Wmf w) { return w.brush(0, red).select(0).pen(5, 0, 0).select(1); }

Bytes bits(std::initializer_list<int> b) {
    Bytes out;
    for (int v : b) out.push_back(std::uint8_t(v));
    return out;
}

// Slot numbers given to select() follow the order of creation, since each new object takes the
// lowest free slot. After red_fill the brush is 0 and the pen 1, so the next object is 2. Probes
// mostly stand two or three pixels clear of an edge, which leaves room for the browser's
// smoothing; those on the edge itself pin down which pixels GDI covers.
std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"rectangle", red_fill(pixels()).rectangle(20, 20, 60, 50),
                 {at(40, 35, "red"), at(20, 20, "red"), at(58, 48, "red"), at(17, 35, "not red"), at(62, 35, "not red"),
                  at(40, 17, "not red"), at(40, 52, "not red")}});
    // A one-pixel pen runs inside the rectangle, and GDI leaves out the right and bottom
    // coordinates: for 20 to 60 by 20 to 50 the outline lies on columns 20 and 59 and on rows 20
    // and 49.
    c.push_back({"outlined rectangle", pixels().brush(0, red).select(0).pen(0, 1, blue).select(1).rectangle(20, 20, 60, 50),
                 {at(20, 35, "blue"), at(59, 35, "blue"), at(40, 20, "blue"), at(40, 49, "blue"), at(40, 35, "red"),
                  at(62, 35, "white"), at(40, 52, "white")}});
    // Left 70 and right 71 leave a single column, so both vertical outlines fall on x = 70. Probes
    // on either side make sure the result is neither lost nor widened.
    c.push_back({"a rectangle one pixel wide", pixels().pen(0, 1, blue).select(0).rectangle(70, 20, 71, 50),
                 {at(70, 35, "blue"), at(72, 35, "white"), at(68, 35, "white")}});
    // LineTo stops before its end point, so the line to x = 90 must reach 89. The next probe is at
    // 93, which leaves the pixels at the very end open.
    c.push_back({"lines", pixels().pen(0, 1, 0).select(0).move_to(10, 70).line_to(90, 70).move_to(30, 10).line_to(30, 60),
                 {at(10, 70, "black"), at(50, 70, "black"), at(89, 70, "black"), at(50, 73, "white"), at(7, 70, "white"),
                  at(93, 70, "white"), at(30, 10, "black"), at(30, 59, "black"), at(30, 63, "white"), at(33, 30, "white")}});
    // The first parameter is the number of points. A pen of 9 centred on y = 20 covers about 16 to
    // 24, so row 23 must be blue, and likewise column 53 for the stretch at x = 50.
    c.push_back({"polyline and wide pen", pixels().pen(0, 9, blue).select(0).rec(0x0325, {3, 10, 20, 50, 20, 50, 90}),
                 {at(30, 20, "blue"), at(30, 23, "blue"), at(50, 60, "blue"), at(53, 60, "blue"), at(30, 40, "white")}});
    // The second record holds two four-point polygons, the smaller (40,65 to 60,85) inside the
    // larger. No fill mode is set, so the default alternate mode applies and the inner one is a
    // hole: (50, 75) stays unpainted.
    c.push_back({"polygon and polypolygon",
                 red_fill(pixels())
                     .rec(0x0324, {3, 10, 45, 30, 5, 50, 45})
                     .rec(0x0538, {2, 4, 4, 10, 55, 90, 55, 90, 95, 10, 95, 40, 65, 60, 65, 60, 85, 40, 85}),
                 {at(30, 30, "red"), at(12, 8, "not red"), at(20, 75, "red"), at(50, 75, "not red"), at(80, 60, "red")}});
    // The Pie words read backwards as the box 50,50 to 100,100, a start at (100, 75) and an end at
    // (75, 50). Arcs run anticlockwise, so the upper right quarter is filled and the two probes in
    // other quarters stay white.
    c.push_back({"ellipse, round rectangle, pie",
                 pixels()
                     .brush(0, green).select(0).pen(5, 0, 0).select(1)
                     .rec(0x0418, {40, 40, 0, 0})                            // Ellipse(0, 0, 40, 40)
                     .rec(0x061C, {20, 20, 40, 100, 0, 60})                 // RoundRect(60, 0, 100, 40, 20, 20)
                     .rec(0x081A, {50, 75, 75, 100, 100, 100, 50, 50}),     // Pie(50, 50, 100, 100, east to north)
                 {at(20, 20, "green"), at(2, 2, "white"), at(80, 20, "green"), at(61, 1, "white"), at(80, 1, "green"),
                  at(85, 65, "green"), at(65, 85, "white"), at(65, 65, "white")}});
    // The dx entries of 30 put the letters at x = 10 and x = 40. The strip from 38 to 41 must be
    // empty, which fails if the browser's own advance widths were used and moved the second
    // letter.
    c.push_back({"text placed by alignment and dx",
                 pixels().bk_mode(1).font(-40, "Arial").select(0).ext_text(10, 10, "HH", {30, 30}),
                 {region(10, 15, 38, 48, "ink"), region(40, 15, 68, 48, "ink"), region(0, 0, 100, 12, "no ink"),
                  region(0, 50, 100, 100, "no ink"), region(0, 0, 8, 100, "no ink"), region(38, 0, 41, 100, "no ink"),
                  region(71, 0, 100, 100, "no ink")}});
    // 24 is TA_BASELINE and 6 is TA_CENTER, so the point (50, 80) is the middle of the letter's
    // foot: ink is expected on both sides of x = 50 and none from row 83 down.
    c.push_back({"text centred on its baseline",
                 pixels().bk_mode(1).font(-40, "Tms Rmn").select(0).text_align(24 | 6).ext_text(50, 80, "H"),
                 {region(30, 55, 49, 79, "ink"), region(51, 55, 70, 79, "ink"), region(0, 83, 100, 100, "no ink"),
                  region(0, 0, 100, 45, "no ink"), region(0, 0, 25, 100, "no ink"), region(75, 0, 100, 100, "no ink")}});
    // Record 0x0201 sets the background colour, low word first. No background mode is set, so the
    // opaque default applies. Blue counts as dark, so "no ink" above row 55 also catches a
    // background box that reaches too high.
    c.push_back({"text on an opaque background",
                 pixels().rec(0x0201, {int(blue & 0xFFFF), int(blue >> 16)}).font(-30, "Helv").select(0).ext_text(10, 60, "H"),
                 {region(10, 60, 30, 90, "has blue"), region(0, 0, 100, 55, "no ink")}});
    // The axes scale separately: x is divided by 10 and y by 5, so 500 to 700 by 250 to 400 lands
    // on 50 to 70 by 50 to 80.
    c.push_back({"anisotropic window", red_fill(Wmf().window(0, 0, 1000, 500)).rectangle(500, 250, 700, 400),
                 {at(60, 65, "red"), at(47, 65, "not red"), at(60, 47, "not red"), at(72, 65, "not red"), at(60, 82, "not red")}});
    c.push_back({"window origin", red_fill(Wmf().window(100, 100, 100, 100)).rectangle(120, 120, 140, 140),
                 {at(30, 30, "red"), at(17, 30, "not red"), at(30, 42, "not red")}});
    // The words are y before x and height before width, so the viewport starts at x = 50 and is 50
    // wide and 100 high. The 40-unit square becomes 20 pixels wide and 40 high, from x = 50 to 70.
    c.push_back({"viewport origin and extent",
                 red_fill(pixels().rec(0x020D, {0, 50}).rec(0x020E, {100, 50})).rectangle(0, 0, 40, 40),
                 {at(60, 20, "red"), at(47, 20, "not red"), at(72, 20, "not red"), at(60, 42, "not red")}});
    // MM_TEXT ignores the window extent set before it. If 1000 units still spanned the picture,
    // the rectangle would shrink to 1 to 3 pixels and (20, 20) would miss it.
    c.push_back({"MM_TEXT", red_fill(Wmf().window(0, 0, 1000, 1000).map_mode(1)).rectangle(10, 10, 30, 30),
                 {at(20, 20, "red"), at(32, 20, "not red"), at(20, 32, "not red")}});
    // A unit is 0.01 inch and y grows upwards, hence the viewport origin at y = 100. Fifty units
    // are 48 pixels at 96 dots an inch, so the rectangle covers x 0 to 48 and y 52 to 100.
    c.push_back({"MM_LOENGLISH", red_fill(Wmf().map_mode(4).rec(0x020D, {100, 0})).rectangle(0, 50, 50, 0),
                 {at(24, 76, "red"), at(24, 49, "not red"), at(51, 76, "not red")}});
    // The window is 200 wide and 100 high in a square viewport. The isotropic mode applies the
    // smaller scale, 0.5, to both axes, giving a 50-pixel square; with separate scales the shape
    // would be 100 high and (25, 55) would be red.
    c.push_back({"MM_ISOTROPIC",
                 red_fill(Wmf().map_mode(7).rec(0x020C, {100, 200}).rec(0x020E, {100, 100})).rectangle(0, 0, 100, 100),
                 {at(25, 25, "red"), at(25, 55, "not red"), at(55, 25, "not red")}});
    // Each pair of scale words is divisor then multiplier, so the 50-unit window doubles to 100
    // units. The origin then moves to -10, which puts 0 to 20 at pixels 10 to 30. Without the
    // doubling the square would span 20 to 60 and (32, 20) would be red.
    c.push_back({"ScaleWindowExt and OffsetWindowOrg",
                 red_fill(Wmf().window(0, 0, 50, 50).rec(0x0410, {1, 2, 1, 2}).rec(0x020F, {-10, -10})).rectangle(0, 0, 20, 20),
                 {at(20, 20, "red"), at(7, 20, "not red"), at(32, 20, "not red")}});
    // Restoring must bring back both the window and the brush. With the 1000-unit window still in
    // force the rectangle would cover pixels 1 to 3, which the white probe at (2, 2) rules out;
    // with the blue brush still selected the other probe fails.
    c.push_back({"SaveDC and RestoreDC",
                 red_fill(pixels())
                     .rec(0x001E, {})
                     .window(0, 0, 1000, 1000)
                     .brush(0, blue).select(2)
                     .rec(0x0127, {-1})
                     .rectangle(10, 10, 30, 30),
                 {at(20, 20, "red"), at(2, 2, "white")}});
    // Slots 0, 1 and 2 hold red, blue and the empty pen. Removing 0 lets the green brush take it,
    // so select(0) must now give green while slot 1 still gives blue.
    c.push_back({"object slots",
                 pixels().brush(0, red).brush(0, blue).pen(5, 0, 0).select(2).remove(0).brush(0, green).select(0)
                     .select(6)  // an empty slot: nothing changes
                     .rectangle(10, 10, 30, 30).select(1).rectangle(40, 10, 60, 30),
                 {at(20, 20, "green"), at(50, 20, "blue")}});
    // The first record narrows the clip to 20 to 60 on both axes and the second cuts 30 to 40 out
    // of it, leaving a frame with a hole around (35, 35).
    c.push_back({"clip rectangles",
                 red_fill(pixels()).rec(0x0416, {60, 60, 20, 20}).rec(0x0415, {40, 40, 30, 30}).rectangle(0, 0, 100, 100),
                 {at(45, 45, "red"), at(25, 25, "red"), at(17, 40, "not red"), at(62, 40, "not red"), at(35, 35, "not red")}});
    // 2 x 2 bitmaps, top row blue red, bottom row red blue, each drawn over
    // 30 x 30 pixels, and one drawn upside down.
    {
        Wmf w = pixels();
        const std::vector<std::uint32_t> two = {0xFF0000, 0x0000FF};  // index 0 red, 1 blue
        // Rows are stored bottom first and padded to four bytes. In the one-bit form 0x40 starts
        // with bits 0 1, red blue, for the bottom row, and 0x80 starts with 1 0 for the top. The
        // 24-bit form stores blue, green, red. In the run-length forms a pair is count and value,
        // 0 0 ends a row and 0 1 ends the bitmap; the RLE4 pair 2, 0x01 alternates its two nibbles
        // over two pixels.
        const std::vector<std::pair<int, Bytes>> dibs = {
            {0, wmfwriter::dib(2, 2, 1, two, bits({0x40, 0, 0, 0, 0x80, 0, 0, 0}))},
            {1, wmfwriter::dib(2, 2, 4, two, bits({0x01, 0, 0, 0, 0x10, 0, 0, 0}))},
            {2, wmfwriter::dib(2, 2, 8, two, bits({0, 1, 0, 0, 1, 0, 0, 0}))},
            {3, wmfwriter::dib(2, 2, 24, {}, bits({0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0}))},
            {4, wmfwriter::dib(2, 2, 8, two, bits({1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1}), 1)},
            {5, wmfwriter::dib(2, 2, 4, two, bits({2, 0x01, 0, 0, 2, 0x10, 0, 0, 0, 1}), 2)},
        };
        std::vector<Probe> probes;
        for (const auto& d : dibs) {
            // The number in each pair is its cell in a grid of three columns 35 pixels apart:
            // number 4 goes to (35, 35). The probes at offsets 7 and 22 are the middles of the
            // four 15-pixel quarters.
            const int x = d.first % 3 * 35, y = d.first / 3 * 35;
            w.raw(0x0F43, wmfwriter::stretch_dib_params(2, 2, x, y, 30, 30, d.second));
            probes.insert(probes.end(), {at(x + 7, y + 7, "blue"), at(x + 22, y + 7, "red"), at(x + 7, y + 22, "red"),
                                         at(x + 22, y + 22, "blue")});
        }
        // A height of -30 from y = 100 covers rows 70 to 100 and turns the picture over, so red
        // blue is now on top.
        w.raw(0x0F43, wmfwriter::stretch_dib_params(2, 2, 0, 100, 30, -30, dibs[0].second));
        probes.insert(probes.end(), {at(7, 77, "red"), at(22, 77, "blue"), at(7, 92, "blue"), at(40, 80, "white")});
        c.push_back({"DIBs of every depth and both run-length codes", w, probes});
    }
    // Drawing modes are selected by number and stay in force until the next 0x0104 record, hence
    // the returns to 13, which copies the pen. With 11 the red brush must leave the paper white;
    // with 1 it must give black. Mode 6 inverts what is there, so the blue square becomes
    // 255,255,0. PatBlt with BLACKNESS covers 45 to 55 on both axes. The hatch is drawn with a
    // transparent background, so white shows between its lines.
    c.push_back({"hatches, raster operations, PatBlt",
                 pixels()
                     .brush(2, red, 4).select(0).pen(5, 0, 0).select(1).bk_mode(1)
                     .rectangle(0, 0, 100, 40)
                     .brush(0, red).select(2)
                     .rec(0x0104, {11}).rectangle(0, 60, 30, 90)    // R2_NOP
                     .rec(0x0104, {1}).rectangle(35, 60, 65, 90)    // R2_BLACK
                     .rec(0x0104, {13}).brush(0, blue).select(3).rectangle(70, 60, 100, 90)
                     .rec(0x0104, {6}).rectangle(70, 60, 100, 90)   // R2_NOT: blue turns yellow
                     .rec(0x0104, {13})
                     .rec(0x061D, {0x0042, 0x0000, 10, 10, 45, 45}),  // PatBlt BLACKNESS
                 {region(0, 0, 100, 40, "has red"), region(0, 0, 100, 40, "has white"), at(15, 75, "white"),
                  at(50, 75, "black"), at(85, 75, "yellow"), at(50, 50, "black"), at(43, 50, "white")}});
    // The other blits and bitmap forms, in a window of 10 x 10 logical
    // units: each 2 x 2 bitmap covers 20 x 20 pixels at its place.
    {
        Wmf w(8);
        w.window(0, 0, 10, 10).text_color(red).rec(0x0201, {int(blue & 0xFFFF), int(blue >> 16)});
        const std::vector<std::uint32_t> two = {0xFF0000, 0x0000FF};
        const Bytes one_bit = wmfwriter::dib(2, 2, 1, two, bits({0x40, 0, 0, 0, 0x80, 0, 0, 0}));
        std::vector<Probe> probes;
        // Probes the middle of each 10-pixel quarter of a blit at (x, y). Opposite corners share a
        // colour, so two names are enough, and a picture mirrored in one direction swaps them and
        // fails.
        auto quadrants = [&](int x, int y, const char* tl, const char* tr) {
            probes.insert(probes.end(), {at(x + 5, y + 5, tl), at(x + 15, y + 5, tr), at(x + 5, y + 15, tr),
                                         at(x + 15, y + 15, tl)});
        };
        // Builds parameters as rec() does, then appends the bitmap's bytes, because rec() takes
        // words alone.
        auto words = [](std::initializer_list<int> v, const Bytes& tail) {
            Bytes p;
            for (int x : v) wmfwriter::put_word(p, unsigned(x) & 0xFFFF);
            p.insert(p.end(), tail.begin(), tail.end());
            return p;
        };
        // DIBStretchBlt: rop, source height, width, y, x, destination height, width, y, x
        w.raw(0x0B41, words({0x0020, 0x00CC, 2, 2, 0, 0, 2, 2, 0, 0}, one_bit));
        quadrants(0, 0, "blue", "red");
        // DIBBitBlt: rop, source y, x, height, width, destination y, x
        w.raw(0x0940, words({0x0020, 0x00CC, 0, 0, 2, 2, 0, 3}, one_bit));
        quadrants(30, 0, "blue", "red");
        // SetDIBitsToDevice: colour use, scans, first scan, source y, x, height, width, destination y, x
        w.raw(0x0D33, words({0, 2, 0, 0, 0, 2, 2, 0, 6}, one_bit));
        quadrants(60, 0, "blue", "red");
        // BitBlt of a one-bit device bitmap (0 bits in the text colour, 1
        // bits in the background colour), rows top first.
        const Bytes bitmap16 = bits({0, 0, 2, 0, 2, 0, 2, 0, 1, 1, 0x80, 0, 0x40, 0});
        // The bitmap starts with ten bytes: type, width, height, bytes a row, planes and bits a
        // pixel. Its rows are padded to two bytes, not four. It has no colour table: the top row
        // 0x80 is bits 1 0, which take the background blue and the text red set at the start of
        // this block.
        w.raw(0x0922, words({0x0020, 0x00CC, 0, 0, 2, 2, 3, 0}, bitmap16));
        quadrants(0, 30, "blue", "red");
        // StretchBlt of a 24-bit device bitmap.
        const Bytes bitmap24 = bits({0, 0, 2, 0, 2, 0, 6, 0, 1, 24, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0});
        // Six bytes a row are given in the header, so these rows have no padding and 0, 0, 255 in
        // blue-green-red order is red. The top row comes first, as in the one-bit device bitmap.
        w.raw(0x0B23, words({0x0020, 0x00CC, 2, 2, 0, 0, 2, 2, 3, 3}, bitmap24));
        quadrants(30, 30, "blue", "red");
        // 16 bits (5-5-5) and 32 bits.
        w.raw(0x0F43, wmfwriter::stretch_dib_params(2, 2, 6, 3, 2, 2,
                                                    wmfwriter::dib(2, 2, 16, {}, bits({0, 0x7C, 0x1F, 0, 0x1F, 0, 0, 0x7C}))));
        // Read low byte first, the pixels are 0x7C00, the five red bits, and 0x001F, the five blue
        // bits. Two of them fill the four bytes of a row.
        quadrants(60, 30, "blue", "red");
        w.raw(0x0F43, wmfwriter::stretch_dib_params(
                          2, 2, 0, 6, 2, 2,
                          wmfwriter::dib(2, 2, 32, {}, bits({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0}))));
        quadrants(0, 60, "blue", "red");
        // A BITMAPCOREHEADER with its three-byte colour table.
        w.raw(0x0F43, wmfwriter::stretch_dib_params(
                          2, 2, 3, 6, 2, 2, bits({12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 1, 0, 0, 0, 255, 255, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0})));
        // This header is 12 bytes long with 16-bit sizes, and its table entries have no fourth
        // byte: 0, 0, 255 is red and 255, 0, 0 is blue. Taking four bytes an entry would shift
        // both the colours and the rows.
        quadrants(30, 60, "blue", "red");
        // NOTSRCCOPY: the colours inverted.
        w.raw(0x0F43, wmfwriter::stretch_dib_params(2, 2, 6, 6, 2, 2, one_bit, 0x00330008));
        quadrants(60, 60, "yellow", "cyan");
        c.push_back({"the other blits, device bitmaps, 16 and 32 bits, core headers, NOTSRCCOPY", w, probes});
    }
    {
        Wmf w;
        Bytes region_record;
        // The region is the one rectangle from 40,0 to 70,30: its bounds come first, then a scan
        // from row 0 to 30 with the span 40 to 70.
        for (int v : {0, 6, 0, 0, 34, 1, 2, 40, 0, 70, 30, 2, 0, 30, 40, 70, 2}) wmfwriter::put_word(region_record, unsigned(v));
        Bytes palette;
        for (int v : {0x300, 2}) wmfwriter::put_word(palette, unsigned(v));
        for (std::uint8_t b : {255, 0, 0, 0, 0, 160, 0, 0}) palette.push_back(b);
        // A DIB whose colour table holds palette indexes (DIB_PAL_COLORS).
        Bytes indexed = wmfwriter::dib(2, 2, 1, {}, bits({0, 0, 1, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0}));
        // dib() was given no colours and wrote 0 in the count at offset 32. The table is carried
        // in the data instead, as the words 0 and 1, so the count is set by hand.
        indexed[32] = 2;  // two colours used
        Bytes pal_dib = wmfwriter::stretch_dib_params(2, 2, 70, 70, 30, 30, indexed);
        // Offset 4 is the word right after the four-byte raster operation. With it set to 1 the
        // table entries are looked up in the selected palette: the top row, bits 1 0, must come
        // out green then red.
        pal_dib[4] = 1;  // DIB_PAL_COLORS
        // Selecting the region's slot clips to it, so the rectangle from 35 to 100 shows from 40
        // to 70. Once slot 3 is removed, selecting it again lifts the clip, and the blue brush
        // then takes that slot. The order matters: the Chord is drawn while the empty pen is still
        // selected, and the black pen is made afterwards for the Arc.
        w.window(0, 0, 100, 100)
            .raw(0x00F7, palette).rec(0x0234, {0}).rec(0x0035, {})  // slot 0: red, green
            .brush(0, 0x01000001).select(1).pen(5, 0, 0).select(2)     // PALETTEINDEX(1)
            .rectangle(0, 0, 30, 30)
            .raw(0x06FF, region_record).brush(0, red).select(4).rec(0x012C, {3})  // slot 3: the region
            .rectangle(35, 0, 100, 35)
            .remove(3).rec(0x012C, {3})                                   // no region: no clip
            .brush(0, blue).select(3)
            .rec(0x0830, {60, 0, 60, 40, 80, 40, 40, 0})                  // Chord, east to west: the top half
            .pen(0, 1, 0).select(5)
            .rec(0x0817, {40, 70, 60, 90, 80, 90, 40, 50})                // Arc, east to north
            .rec(0x041F, {int(red & 0xFFFF), int(red >> 16), 95, 65})    // SetPixel
            .raw(0x0F43, pal_dib);
        // The Arc lies on a circle of radius 20 around (70, 60). Its north-east quarter passes
        // near (84, 46), inside the "ink" box, and its middle stays clear. SetPixel must colour
        // (65, 95) and leave its neighbour at (64, 94) white.
        c.push_back({"palettes, regions, Chord, Arc, SetPixel",
                     w,
                     {at(15, 15, "green"), at(55, 15, "red"), at(37, 15, "not red"), at(72, 15, "not red"),
                      at(20, 50, "blue"), at(20, 72, "white"), region(82, 43, 87, 49, "ink"),
                      region(52, 62, 68, 78, "no ink"), at(65, 95, "red"), at(64, 94, "white"),
                      at(77, 77, "green"), at(92, 77, "red")}});
    }
    {
        Wmf w;
        Bytes opaque, clipped;
        // The words are y, x, length, options and the rectangle 50,5 to 95,45. The string is a
        // single space, so the green seen at two of its corners can come from the rectangle alone,
        // although the background mode is transparent. The zero byte pads the string to a word.
        for (int v : {5, 50, 1, 2, 50, 5, 95, 45}) wmfwriter::put_word(opaque, unsigned(v));
        opaque.insert(opaque.end(), {' ', 0});
        // Four letters start at x = 10 but the rectangle ends at 20, so the text must be cut
        // there: ink is expected inside it and none from 21 to 58.
        for (int v : {60, 10, 4, 4, 10, 60, 20, 95}) wmfwriter::put_word(clipped, unsigned(v));
        for (char ch : std::string("HHHH")) clipped.push_back(std::uint8_t(ch));
        Bytes text_out;
        // TextOut stores the length and the padded string before y and x, unlike ExtTextOut, where
        // the position comes first.
        wmfwriter::put_word(text_out, 1);
        text_out.insert(text_out.end(), {'H', 0});
        for (int v : {5, 10}) wmfwriter::put_word(text_out, unsigned(v));
        // Under TA_UPDATECP the coordinates of the records are ignored and each text starts at the
        // current position. It begins at 60 and moves by the dx of 15, so the two letters must
        // stand at 60 and 75 although both records say 0, 0.
        w.window(0, 0, 100, 100).bk_mode(1).font(-30, "Courier").select(0)
            .raw(0x0521, text_out)                                          // TextOut "H" at 10, 5
            .rec(0x0201, {int(green & 0xFFFF), int(green >> 16)})
            .raw(0x0A32, opaque)                                            // ETO_OPAQUE
            .raw(0x0A32, clipped)                                           // ETO_CLIPPED
            .text_align(1).move_to(60, 60).ext_text(0, 0, "H", {15}).ext_text(0, 0, "H", {15});  // TA_UPDATECP
        c.push_back({"TextOut, opaque and clipped ExtTextOut, the current position", w,
                     {region(10, 5, 40, 40, "ink"), region(0, 0, 8, 50, "no ink"), at(52, 7, "green"),
                      at(93, 43, "green"), at(97, 7, "white"), region(10, 62, 20, 95, "ink"),
                      region(21, 55, 58, 100, "no ink"), region(60, 62, 75, 95, "ink"), region(75, 62, 90, 95, "ink"),
                      region(92, 55, 100, 100, "no ink")}});
    }
    {
        Bytes pattern = {5, 0, 0, 0};  // BS_DIBPATTERNPT, DIB_RGB_COLORS
        const Bytes checker = wmfwriter::dib(2, 2, 1, {0xFF0000, 0x0000FF}, bits({0x40, 0, 0, 0, 0x80, 0, 0, 0}));
        pattern.insert(pattern.end(), checker.begin(), checker.end());
        // The pattern repeats pixel by pixel rather than being stretched, so neighbours at 10 and
        // 11 differ in both directions. In the lower half the default opaque mode fills the gaps
        // of the hatch with green, hence "no white". Its regions stop at 99, leaving the last row
        // and column out.
        c.push_back({"pattern brush, opaque hatch",
                     pixels()
                         .raw(0x0142, pattern).select(0).pen(5, 0, 0).select(1)
                         .rectangle(0, 0, 100, 40)
                         .rec(0x0201, {int(green & 0xFFFF), int(green >> 16)}).brush(2, blue, 1).select(2)
                         .rectangle(0, 50, 100, 100),
                     {at(10, 10, "blue"), at(11, 10, "red"), at(10, 11, "red"), at(11, 11, "blue"),
                      region(0, 50, 99, 99, "has green"), region(0, 50, 99, 99, "has blue"),
                      region(0, 50, 99, 99, "no white")}});
    }
    return c;
}

// Converts all the cases in one run of the program and draws them in one run of the browser. The
// index in the file name ties a case to its container, its SVG and its pixels.
TEST(Svg, EachGroupOfRecordsDrawsWhereItShould) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' SVG";
    TempDir dir;
    const std::vector<Case> all = cases();
    std::vector<std::string> args = {"--svg"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string name = "case" + std::to_string(i) + ".shg";
        write_file(dir / name, container_of(all[i].wmf, 100, 100));
        args.push_back(name);
    }
    const e2e::Result r = run("picslice", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<e2e::fs::path, std::pair<int, int>>> svgs;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const e2e::fs::path svg = dir / ("case" + std::to_string(i) + ".wmf.svg");
        ASSERT_TRUE(e2e::fs::exists(svg)) << all[i].name;
        ASSERT_FALSE(e2e::fs::exists(dir / ("case" + std::to_string(i) + ".wmf"))) << "--svg alone writes no .WMF";
        svgs.push_back({svg, {100, 100}});
    }
    bool skipped = false;
    const std::string failed = render(svgs, skipped);
    // The skip comes after the checks on the program's files, so those still count on a machine
    // without the browser.
    if (skipped) GTEST_SKIP() << failed;
    ASSERT_EQ(failed, "");
    for (std::size_t i = 0; i < all.size(); ++i) {
        Image im;
        ASSERT_TRUE(read_ppm(svgs[i].first.string() + ".ppm", im)) << all[i].name;
        for (const Probe& p : all[i].probes) EXPECT_EQ(probe(im, p), "") << all[i].name;
    }
}

// ---- the real metafiles

struct RealPicture {
    std::string name;
    // True when the metafile's drawing is its DIB, which makes a further comparison possible: that
    // DIB at its own size, pixel for pixel.
    bool bitmap_only;
};

// The first StretchDIB of a .WMF written by picslice: the DIB as a .BMP
// file, and its size.
bool first_dib_as_bmp(const Bytes& wmf, Bytes& bmp, int& width, int& height) {
    auto word = [&](std::size_t at) { return unsigned(wmf[at]) | unsigned(wmf[at + 1]) << 8; };
    auto dword = [&](std::size_t at) { return word(at) | std::uint32_t(word(at + 2)) << 16; };
    // A placeable header of 22 bytes and the metafile header of 18 come before the first record.
    std::size_t pos = 22 + 18;
    while (pos + 6 <= wmf.size()) {
        const std::size_t size = 2 * std::size_t(dword(pos));
        // Sizes are counted in words and include the record's own six bytes. Rejecting anything
        // smaller keeps a size of 0 from looping for ever, and rejecting a record that passes the
        // end keeps the reads below in range.
        if (size < 6 || pos + size > wmf.size()) return false;
        if (word(pos + 4) == 0x0F43) {
            // The DIB follows the six bytes of size and function and the 22 bytes of StretchDIB
            // parameters: a raster operation of four bytes and nine words.
            const std::size_t dib = pos + 6 + 22;
            const Bytes d(wmf.begin() + std::ptrdiff_t(dib), wmf.begin() + std::ptrdiff_t(pos + size));
            width = int(dword(dib + 4));
            height = int(dword(dib + 8));
            const unsigned bits = word(dib + 14);
            const std::uint32_t used = dword(dib + 32);
            // Up to 8 bits a pixel, a count of 0 means a full table, so 4 bits give 16 entries or
            // 64 bytes. Above that the table has just the entries the header states.
            const std::uint32_t table = 4 * (bits <= 8 ? (used ? used : 1u << bits) : used);
            bmp = {'B', 'M'};
            wmfwriter::put_dword(bmp, std::uint32_t(14 + d.size()));
            wmfwriter::put_dword(bmp, 0);
            // The file header must say where the pixels start: with a 40-byte header and a full
            // 4-bit table that is 14 + 40 + 64 = 118.
            wmfwriter::put_dword(bmp, 14 + dword(dib) + table);
            bmp.insert(bmp.end(), d.begin(), d.end());
            return true;
        }
        pos += size;
    }
    return false;
}

// Pixels that agree after both are black and white at the middle grey. A
// pixel agrees when the other picture has its colour within reach pixels:
// libwmf places a drawing by the bounds of what it draws, not by the
// metafile's window, and draws text in fonts of its own.
double agreement(const Image& a, const Image& b, int reach) {
    auto dark = [](const Image& im, int x, int y) { return im.luma(x, y) < 128; };
    // True when a pixel of the wanted shade lies in the square of reach pixels around (x, y), cut
    // off at the borders. With reach 0 it looks at the pixel itself.
    auto near = [&](const Image& im, int x, int y, bool v) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int X = x + dx, Y = y + dy;
                if (X >= 0 && Y >= 0 && X < im.width && Y < im.height && dark(im, X, Y) == v) return true;
            }
        return false;
    };
    int same = 0;
    // Both directions are needed: checking one alone would miss a stroke present in just one
    // picture, since blank paper nearby would excuse it. A one-pixel line that is a pixel off
    // agrees fully at reach 2 but counts as two wrong columns at reach 0. The pictures must have
    // the same size and not be empty.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) same += near(b, x, y, dark(a, x, y)) && near(a, x, y, dark(b, x, y));
    return double(same) / (double(a.width) * a.height);
}

// Reads the first such attribute in the file. The leading space keeps "width" from matching inside
// "stroke-width", and the 3 skips that space, the equals sign and the quote. The result is 0 when
// the attribute is absent.
int svg_size(const std::string& svg, const char* attribute) {
    const std::size_t at = svg.find(std::string(" ") + attribute + "=\"");
    return at == std::string::npos ? 0 : std::atoi(svg.c_str() + at + std::strlen(attribute) + 3);
}

// Each picture is compared twice: the whole drawing against ImageMagick's with some tolerance,
// and, for those that are just a bitmap, the DIB itself without any. ImageMagick and the browser
// must deliver equal sizes, so its picture is cropped to the width and height the SVG states.
TEST(Svg, RealMetafilesLookAsImageMagickDrawsThem) {
    if (e2e::through_runner()) GTEST_SKIP() << "the browser check runs on the native programs' SVG";
    const e2e::fs::path shared = e2e::realworld_dir() / "metafiles";
    if (!e2e::fs::exists(shared)) GTEST_SKIP() << "no real metafiles at " << shared;
    if (!e2e::have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::vector<RealPicture> pictures = {{"calc-calc-bm0", true}, {"calc-calc-bm147", false},
                                               {"eudorawin-eudora-bm0", true}, {"eudorawin-mailsite-bm13", true},
                                               {"eudorawin-purevoice-bm1", true}};
    TempDir dir;
    std::vector<std::string> args = {"--svg", "--wmf", "--json"};
    for (const RealPicture& p : pictures) {
        if (!e2e::fs::exists(shared / (p.name + ".shg"))) GTEST_SKIP() << p.name << ".shg is missing";
        e2e::fs::copy_file(shared / (p.name + ".shg"), dir / (p.name + ".shg"));
        args.push_back(p.name + ".shg");
    }
    const e2e::Result r = run("picslice", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The formula's escapes are the records it does not draw.
    EXPECT_NE(r.out.find("\"skipped_records\":{\"Escape\":3}"), std::string::npos) << r.out;
    std::vector<std::pair<e2e::fs::path, std::pair<int, int>>> svgs;
    std::vector<Bytes> bmps(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const RealPicture& p = pictures[i];
        const std::string svg = read_text(dir / (p.name + ".wmf.svg"));
        ASSERT_EQ(svg.find("<script"), std::string::npos);
        ASSERT_EQ(svg.find("href=\"http"), std::string::npos);
        const int w = svg_size(svg, "width"), h = svg_size(svg, "height");
        svgs.push_back({dir / (p.name + ".wmf.svg"), {w, h}});
        std::string out;
        const int rc = check("cd '" + dir.path().string() + "' && convert -density 96 '" + p.name +
                                 ".wmf' -background white -flatten -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                 "+0+0 +repage -depth 8 -type truecolor '" + p.name + ".im.ppm'",
                             out);
        if (rc != 0 && out.find("delegate") != std::string::npos)
            GTEST_SKIP() << "ImageMagick draws no .WMF here (libwmf is missing): " << out;
        ASSERT_EQ(rc, 0) << out;
        if (!p.bitmap_only) continue;
        // The bitmap alone, at its own size, beside ImageMagick's reading of
        // the same DIB as a .BMP file.
        int bw = 0, bh = 0;
        ASSERT_TRUE(first_dib_as_bmp(read_file(dir / (p.name + ".wmf")), bmps[i], bw, bh)) << p.name;
        write_file(dir / (p.name + ".dib.bmp"), bmps[i]);
        ASSERT_EQ(check("cd '" + dir.path().string() + "' && convert '" + p.name + ".dib.bmp' -depth 8 -type truecolor '" +
                            p.name + ".dib.ppm'",
                        out),
                  0)
            << out;
        // The copy is needed because render() names its output after the SVG. Drawing the same
        // file again at the bitmap's size would overwrite the picture made at the frame's size. At
        // bw x bh one bitmap pixel covers one screen pixel, so no scaling blurs the comparison.
        e2e::fs::copy_file(dir / (p.name + ".wmf.svg"), dir / (p.name + ".native.svg"));
        svgs.push_back({dir / (p.name + ".native.svg"), {bw, bh}});
    }
    bool skipped = false;
    const std::string failed = render(svgs, skipped);
    if (skipped) GTEST_SKIP() << failed;
    ASSERT_EQ(failed, "");
    for (const RealPicture& p : pictures) {
        Image mine, theirs;
        ASSERT_TRUE(read_ppm(dir / (p.name + ".wmf.svg.ppm"), mine));
        ASSERT_TRUE(read_ppm(dir / (p.name + ".im.ppm"), theirs));
        ASSERT_EQ(mine.width, theirs.width);
        ASSERT_EQ(mine.height, theirs.height);
        // The exact share is printed for information; the pass mark applies to the share within 2
        // pixels.
        const double exact = agreement(mine, theirs, 0), near = agreement(mine, theirs, 2);
        std::cout << p.name << ": " << mine.width << " x " << mine.height << ", " << exact * 100 << "% agree, "
                  << near * 100 << "% within 2 pixels\n";
        // libwmf draws this picture's BI_RLE4 DIB wrongly (streaks where
        // the dialog's text is); its DIB is checked pixel for pixel below.
        if (p.name != "eudorawin-eudora-bm0") {
            EXPECT_GE(near, 0.95) << p.name;
        }
        if (!p.bitmap_only) continue;
        Image drawn, dib;
        ASSERT_TRUE(read_ppm(dir / (p.name + ".native.svg.ppm"), drawn));
        ASSERT_TRUE(read_ppm(dir / (p.name + ".dib.ppm"), dib));
        ASSERT_EQ(drawn.width, dib.width);
        ASSERT_EQ(drawn.height, dib.height);
        int differ = 0;
        // Indexing both arrays by one length is sound here, because read_ppm ties each array to
        // its width and height and those were just found equal.
        for (std::size_t k = 0; k < dib.rgb.size(); ++k) differ += drawn.rgb[k] != dib.rgb[k];
        EXPECT_EQ(differ, 0) << p.name << ": the bitmap differs from ImageMagick's reading of its DIB";
    }
}

}  // namespace

namespace {

// A container where the LZ77 window carries from picture to picture: a
// bitmap, two metafiles (indexes 1 and 4), a metafile with hotspots of its
// own and a bitmap whose codes reach back into the window.
Bytes mixed_container() {
    // The 16 x 4 bitmap at 8 bits is 64 bytes, and 16 is a multiple of four, so the rows need no
    // padding.
    picwriter::BitmapPicture first;
    first.packing = 2;
    first.bit_count = 8;
    first.width = 16;
    first.height = 4;
    first.packed = picwriter::pack(2, picwriter::picture_like(64, 1));
    picwriter::MetafilePicture drawing;
    drawing.packing = 2;
    drawing.width = 2646;
    drawing.height = 2646;
    drawing.packed = picwriter::pack(2, red_fill(pixels()).rectangle(10, 10, 50, 50).bytes());
    picwriter::MetafilePicture with_hotspots = drawing;
    with_hotspots.hotspots = picwriter::hotspot_block({{0xE3, 0, 10, 10, 20, 20, "box", "box_topic"}});
    picwriter::BitmapPicture window;
    window.packing = 2;
    window.bit_count = 8;
    window.width = 4;
    window.height = 1;
    // These codes contain no literal byte, so the four pixels come wholly from what earlier
    // pictures left in the window. Any decoding for an SVG that disturbed the window would show up
    // in this bitmap.
    window.packed = {0x01, 0xFF, 0x1F};  // 4 bytes from position -4096
    // The bitmap that reads the window stands between metafiles on purpose: drawing the two before
    // it must leave no trace, and the one after it shows that extraction goes on normally.
    return picwriter::container({picwriter::bitmap_record(first), picwriter::metafile_record(drawing),
                                 picwriter::metafile_record(with_hotspots), picwriter::bitmap_record(window),
                                 picwriter::metafile_record(drawing)});
}

// Runs the same input three ways: without options, with --svg and --wmf, and with --svg alone. The
// printed catalogue and the exit status must agree in all three, and files common to two runs must
// hold the same bytes.
TEST(Svg, BesideTheWmfNothingElseChanges) {
    TempDir plain, both, alone;
    for (const TempDir* d : {&plain, &both, &alone}) write_file(*d / "mixed.mrb", mixed_container());
    const e2e::Result a = run("picslice", {"mixed.mrb"}, plain.path());
    const e2e::Result b = run("picslice", {"--svg", "--wmf", "mixed.mrb"}, both.path());
    const e2e::Result c = run("picslice", {"--svg", "mixed.mrb"}, alone.path());
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out, c.out);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(c.status, a.status);
    const std::vector<std::string> plain_files = e2e::list_dir(plain.path());
    for (const std::string& name : plain_files) {
        EXPECT_EQ(read_file(both / name), read_file(plain / name)) << name;
        // The names left out are the metafiles that --svg alone does not write. The one with
        // hotspots, mixed.S02, is written even then and so is compared.
        if (name.find(".wmf") == std::string::npos && name.find(".004") == std::string::npos) {
            EXPECT_EQ(read_file(alone / name), read_file(plain / name)) << name << ": the window changed";
        }
    }
    EXPECT_EQ(e2e::list_dir(both.path()),
              (std::vector<std::string>{"mixed.004", "mixed.004.svg", "mixed.S02", "mixed.S02.svg", "mixed.bmp",
                                        "mixed.mrb", "mixed.vga", "mixed.wmf", "mixed.wmf.svg"}));
    EXPECT_EQ(e2e::list_dir(alone.path()),
              (std::vector<std::string>{"mixed.004.svg", "mixed.S02", "mixed.S02.svg", "mixed.bmp", "mixed.mrb",
                                        "mixed.vga", "mixed.wmf.svg"}));
    EXPECT_EQ(read_file(both / "mixed.wmf.svg"), read_file(alone / "mixed.wmf.svg"));
    EXPECT_NE(b.err.find("Extracting Metafile 'mixed.wmf'...\nExtracting Metafile 'mixed.wmf.svg'...\n"),
              std::string::npos)
        << b.err;
    // The closing quote is part of the search, so the message for 'mixed.wmf.svg' does not count
    // as a match.
    EXPECT_EQ(c.err.find("'mixed.wmf'"), std::string::npos) << c.err;
}

TEST(Svg, TheCatalogueNamesEachSvgAndTheRecordsItSkips) {
    TempDir dir;
    picwriter::MetafilePicture m;
    // Record 0x0231 draws nothing and is expected to pass unreported, so the catalogue lists the
    // two escapes alone.
    m.packed = Wmf().rec(0x0626, {15, 0}).rec(0x0626, {15, 0}).rec(0x0231, {1}).rectangle(1, 1, 5, 5).bytes();
    write_file(dir / "one.shg", picwriter::container({picwriter::metafile_record(m)}));
    const e2e::Result r = run("picslice", {"--json", "--svg", "one.shg"}, dir.path());
    EXPECT_NE(r.out.find("\"output\":null,\"reason\":null,\"svg\":\"one.wmf.svg\",\"skipped_records\":{\"Escape\":2}"),
              std::string::npos)
        << r.out;
    write_file(dir / "catalogue.json", picwriter::bytes(r.out));
    std::string out;
    // The script is held in single quotes for the shell and must not contain one itself. The
    // schema and the catalogue arrive as its first and second arguments, and a violation ends it
    // with a non-zero status.
    const int rc = check(python() + " -c 'import json, sys, jsonschema\n"
                                    "schema = json.load(open(sys.argv[1]))\n"
                                    "jsonschema.validate(json.load(open(sys.argv[2])), schema,"
                                    " cls=jsonschema.Draft202012Validator)' '" SOURCE_DIR
                                    "/catalogue/catalogue.schema.json' '" +
                             (dir / "catalogue.json").string() + "'",
                         out);
    if (rc != 0 && out.find("No module named 'jsonschema'") != std::string::npos)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    EXPECT_EQ(rc, 0) << out;
}

}  // namespace

namespace {

// A container of count pictures that are all the one metafile of w.
Bytes many_times(const Wmf& w, int count) {
    picwriter::MetafilePicture m;
    m.packing = 2;
    m.packed = picwriter::pack(2, w.bytes());
    const Bytes record = picwriter::metafile_record(m);
    Bytes c;
    wmfwriter::put_word(c, 0x506C);
    wmfwriter::put_word(c, unsigned(count));
    // Every offset points at the same record, right after the table: with 3 pictures that is 4 +
    // 12 = 16. The input therefore grows by four bytes a picture, while the work it asks for grows
    // by a whole metafile. The count has to fit in 16 bits.
    for (int i = 0; i < count; ++i) wmfwriter::put_dword(c, std::uint32_t(4 + 4 * count));
    c.insert(c.end(), record.begin(), record.end());
    return c;
}

// A container of count pictures that are all one metafile: four StretchDIB
// records, each of a 4096 x 4096 24-bit DIB that holds no pixels, drawn
// from a source rectangle of side pixels.
Bytes one_metafile_many_times(int count, int side) {
    Wmf w;
    w.window(0, 0, 100, 100);
    for (int i = 0; i < 4; ++i) {
        Bytes p;
        wmfwriter::put_dword(p, 0x00CC0020);
        // From the end the words read: destination x = 0, y = i * 10, 10 wide and 10 high, then a
        // source of side x side pixels from 0, 0. The DIB is its 40-byte header and nothing more.
        for (int v : {0, side, side, 0, 0, 10, 10, i * 10, 0}) wmfwriter::put_word(p, unsigned(v) & 0xFFFF);
        const Bytes dib = wmfwriter::dib(4096, 4096, 24, {}, {});
        p.insert(p.end(), dib.begin(), dib.end());
        w.raw(0x0F43, p);
    }
    return many_times(w, count);
}

// A bitmap that claims millions of pixels and holds none costs what its
// blits draw: 200 pictures of four 1 x 1 source rectangles each are drawn
// whole (once a 48 MB pixel array was zero-filled for each blit).
TEST(Svg, BitmapsCostTheirSourceRectanglesAndNoPixelsTheyLack) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native program";
    TempDir dir;
    write_file(dir / "many.mrb", one_metafile_many_times(200, 1));
    // The last argument puts a wrapper in front of the program that leaves its peak memory, in
    // KiB, in peak.txt in the run's directory.
    const e2e::Result r = run("picslice", {"-q", "--svg", "--html", "many.mrb"}, dir.path(), "'" PEAK_RSS_BINARY "' peak.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const long kib = std::stol(read_text(dir / "peak.txt"));
    std::printf("peak KiB: %ld\n", kib);
#ifndef PICSLICE_SANITIZED  // the sanitizers' quarantine keeps freed memory
    // A full 4096 x 4096 array of 24-bit pixels takes 49,152 KiB, three times this limit, so even
    // one allocation of it that is touched throughout would fail the test.
    EXPECT_LT(kib, 16384);
#endif
    // The first picture is named .wmf and later ones by their index, so this samples the first,
    // the second and the last of the 200.
    for (const char* name : {"many.wmf.svg", "many.001.svg", "many.199.svg"}) {
        const std::string svg = read_text(dir / name);
        std::size_t images = 0;
        for (std::size_t at = svg.find("<image "); at != std::string::npos; at = svg.find("<image ", at + 1)) ++images;
        EXPECT_EQ(images, 4u) << name;
    }
}

// The pixels decoded count against what one input may write, across its
// pictures: three pictures of four blits of 4096 x 4096 pixels (not held)
// from a 199-byte input draw one of them, and skip the rest as records not
// drawn.
TEST(Svg, ThePixelsOfAllPicturesCountAgainstTheInput) {
    TempDir dir;
    write_file(dir / "wide.mrb", one_metafile_many_times(3, 4096));
    const e2e::Result r = run("picslice", {"-q", "--svg", "--json", "wide.mrb"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t images = 0;
    for (const char* name : {"wide.wmf.svg", "wide.001.svg", "wide.002.svg"}) {
        const std::string svg = read_text(dir / name);
        for (std::size_t at = svg.find("<image "); at != std::string::npos; at = svg.find("<image ", at + 1)) ++images;
    }
    // Each blit asks for 16,777,216 pixels and the three pictures hold twelve. The count runs over
    // all the files, because the allowance belongs to the input and is not renewed for each
    // picture.
    EXPECT_EQ(images, 1u);
    // Four skipped is a whole picture's worth of blits: the entry comes from a picture that found
    // the allowance used up before its first one.
    EXPECT_NE(r.out.find("\"skipped_records\":{\"StretchDIB\":4}"), std::string::npos) << r.out;
}

// The object table takes memory for the objects a metafile makes, not
// for the slots its header claims: 200 pictures of a metafile of 65,535
// slots and no records (once 11 MB for each drawing).
TEST(Svg, AnObjectTableTakesMemoryForItsObjectsOnly) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native program";
    TempDir dir;
    // 65,535 is the most the header's 16-bit object count can state, and the metafile has no
    // records that would create even one object.
    write_file(dir / "slots.mrb", many_times(Wmf(65535), 200));
    const e2e::Result r = run("picslice", {"-q", "--svg", "--html", "slots.mrb"}, dir.path(), "'" PEAK_RSS_BINARY "' peak.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const long kib = std::stol(read_text(dir / "peak.txt"));
    std::printf("peak KiB: %ld\n", kib);
#ifndef PICSLICE_SANITIZED
    EXPECT_LT(kib, 8192);
#endif
    // The last of the 200 pictures exists, so the low peak was not reached by stopping early.
    EXPECT_TRUE(e2e::fs::exists(dir / "slots.199.svg"));
}

}  // namespace
