// picjoin of PNGs: every colour type and depth it takes, interlaced or not,
// at odd widths, comes back from picslice as the same pixels; the
// resolution by --dpi, by name, by pHYs; the refusals and damaged files, a
// line each and nothing written; and the loop people run: split to PNG,
// edit in ImageMagick, join, split again.

#include <gtest/gtest.h>

#include <cstdlib>

#include "pngmaker.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::le32;

// A bitmap as picslice writes it: its depth and each pixel's colour (R, G,
// B), top row first.
struct Pixels {
    unsigned bits = 0;
    std::uint32_t width = 0, height = 0;
    // One 0xRRGGBB value for each pixel, left to right and top row first. rgb_of builds its list
    // in the same order and packing, so the two vectors can be compared directly.
    std::vector<std::uint32_t> rgb;
};

// Decodes the bitmap through its own header fields rather than fixed positions. A depth of 24 is
// read as direct colour; every other depth is taken as palette indexes packed into bytes, so it
// has to be 1, 2, 4 or 8.
Pixels pixels_of_bmp(const Bytes& b) {
    Pixels p;
    // 14 bytes of file header and 40 of info header come before anything else. A shorter file
    // gives a Pixels with depth 0 and no colours, which can not equal a real picture.
    if (b.size() < 54) return p;
    p.width = le32(b, 18);
    // The height is signed: negative means the rows are stored top first, positive means bottom
    // first. The sign is kept in h for finding the rows below, while p.height takes the plain
    // count.
    const std::int32_t h = std::int32_t(le32(b, 22));
    p.height = std::uint32_t(h < 0 ? -h : h);
    p.bits = b[28] | b[29] << 8;
    // The palette starts right after the info header, whose own size stands at offset 14: with a
    // 40-byte header the table is at 54.
    const std::uint32_t offset = le32(b, 10), table = 14 + le32(b, 14);
    // Rows are padded to whole 32-bit words. 13 pixels at 4 bits are 52 bits, so (52 + 31) / 32 *
    // 4 gives 8 bytes; at 24 bits they are 312 bits and take 40 bytes.
    const std::size_t row = (std::size_t(p.bits) * p.width + 31) / 32 * 4;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        // Turns y, counted from the top, into the stored row: in a bottom-up bitmap of 7 rows, y =
        // 0 is read from stored row 6.
        const std::size_t at = offset + row * (h < 0 ? y : p.height - 1 - y);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const unsigned char* e;
            if (p.bits == 24) {
                e = &b[at + 3 * x];
            } else {
                const unsigned per = 8 / p.bits;
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0; at 1 bit, x = 0 shifts by 7. The mask then drops the
                // neighbours to the left.
                const unsigned index = (b[at + x / per] >> (8 - p.bits * (x % per + 1))) & ((1u << p.bits) - 1);
                // Palette entries are four bytes, blue, green, red and an unused one. The first
                // three are in the order of a 24-bit pixel, so one line below can pack both kinds.
                e = &b[table + 4 * index];
            }
            p.rgb.push_back(std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0]);
        }
    }
    return p;
}

// What a viewer shows of a PNG made by the maker (8 bits or fewer).
std::vector<std::uint32_t> rgb_of(const pngmaker::Image& im) {
    std::vector<std::uint32_t> out;
    const int ch = pngmaker::channels(im.colour);
    for (const auto& row : im.samples)
        for (std::uint32_t x = 0; x < im.width; ++x) {
            // Samples are interleaved, ch of them to a pixel, and held unpacked whatever the
            // depth, so no bit shifting is needed here.
            const std::uint16_t* s = &row[std::size_t(x) * ch];
            std::uint32_t r, g, b;
            if (im.colour == 3) {
                r = im.palette[3 * s[0]];
                g = im.palette[3 * s[0] + 1];
                b = im.palette[3 * s[0] + 2];
            } else if (im.colour == 0 || im.colour == 4) {
                // Stretches a grey sample to the full 0 to 255 range: at 2 bits the largest value
                // is 3, so 2 becomes 2 * 255 / 3 = 170; at 8 bits the value is unchanged. For
                // colour 4 the alpha in s[1] is left out.
                r = g = b = s[0] * 255u / ((1u << im.depth) - 1);
            } else {
                // Colour types 2 and 6 both land here; the alpha of type 6 is passed over, so the
                // result fits only pictures that are fully opaque.
                r = s[0];
                g = s[1];
                b = s[2];
            }
            out.push_back(r << 16 | g << 8 | b);
        }
    return out;
}

// picjoin's depth option where it has one: the depth kept, for the tests
// that look at what the PNG holds.
std::vector<std::string> keep_depth(const e2e::fs::path& dir) {
    // Asks the program itself by searching its help text. Without the option the list is empty,
    // and adding it to a command line changes nothing.
    if (run("picjoin", {"--help"}, dir).out.find("--depth") == std::string::npos) return {};
    return {"--depth", "keep"};
}

// Joins two argument lists, a's first. Order matters to the callers, since picjoin takes the first
// bare name as its output when there is no -o.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PicjoinPng, EveryColourTypeAndDepthComesBackAsItsPixels) {
    struct Case {
        int colour, depth;
        unsigned entries;
        unsigned bits;  // of the bitmap
    };
    // Bitmaps here have 1, 4, 8 or 24 bits, so the 2-bit PNGs are expected as 4. Grey with alpha
    // is expected as 24, although its pixels are grey. An entries value of 0 stands where the
    // colour type has no palette.
    const Case cases[] = {{3, 1, 2, 1}, {3, 2, 4, 4}, {3, 4, 11, 4}, {3, 8, 256, 8}, {0, 1, 0, 1}, {0, 2, 0, 4},
                          {0, 4, 0, 4}, {0, 8, 0, 8}, {2, 8, 0, 24},   {4, 8, 0, 24},  {6, 8, 0, 24}};
    TempDir dir;
    const std::vector<std::string> depth = keep_depth(dir.path());
    unsigned seed = 11;
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            // At 13 pixels wide, rows of 1, 2 and 4 bits end inside a byte (13, 26 and 52 bits),
            // so the padding bits are exercised. 13 x 7 is also large enough that none of the
            // seven interlace passes is empty. The counted seed gives each case its own picture,
            // the same on each run.
            const pngmaker::Image im = pngmaker::random_image(13, 7, c.colour, c.depth, interlaced, seed++, c.entries);
            const std::string what = "colour " + std::to_string(c.colour) + ", " + std::to_string(c.depth) +
                                     " bits" + (interlaced ? ", interlaced" : "");
            write_file(dir / "in.png", pngmaker::png(im));
            e2e::fs::remove(dir / "out.shg");
            const e2e::Result join = run("picjoin", depth + std::vector<std::string>{"out.shg", "in.png"}, dir.path());
            ASSERT_EQ(join.status, 0) << what << ": " << join.err;
            // rfind with position 0 can match only at the very start, so this tests that the
            // message begins with the text and lets anything follow.
            EXPECT_EQ(join.err.rfind("Adding 13 x 7 x " + std::to_string(c.bits) + " Bitmap 'in.png' (no resolution)", 0),
                      0u)
                << what << ": " << join.err;
            // Removed so that the bitmap read below can only come from this round's split, not
            // from the case before it.
            e2e::fs::remove(dir / "out.bmp");
            ASSERT_EQ(run("picslice", {"out.shg"}, dir.path()).status, 0);
            const Pixels p = pixels_of_bmp(read_file(dir / "out.bmp"));
            EXPECT_EQ(p.bits, c.bits) << what;
            EXPECT_EQ(p.rgb, rgb_of(im)) << what;
        }
    // Nothing of the conversion is left beside the output.
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"in.png", "out.bmp", "out.shg"}));
}

// Rows longer than the reader's pieces: the row above goes through a file
// beside the output, and the bitmap's rows are written a piece at a time.
TEST(PicjoinPng, RowsWiderThanAPiece) {
    struct Case {
        std::uint32_t width;
        int colour, depth;
        unsigned entries, bits;
        bool interlaced;
    };
    // Each case has rows of more than 50,000 bytes in the PNG: 200,003 pixels at 2 bits are 50,001
    // bytes, 17,001 at three bytes are 51,003, at four bytes 68,004, and 400,001 at 1 bit are
    // 50,001.
    const Case cases[] = {{200003, 3, 2, 3, 4, true}, {17001, 2, 8, 0, 24, false}, {17001, 6, 8, 0, 24, true},
                          {400001, 0, 1, 0, 1, false}};
    TempDir dir;
    const std::vector<std::string> depth = keep_depth(dir.path());
    unsigned seed = 40;
    for (const Case& c : cases) {
        // Three rows are enough, as the length of a row is what counts. In the interlaced cases
        // they leave the third pass, which begins at row 4, empty.
        const pngmaker::Image im = pngmaker::random_image(c.width, 3, c.colour, c.depth, c.interlaced, seed++, c.entries);
        write_file(dir / "wide.png", pngmaker::png(im));
        const e2e::Result join = run("picjoin", depth + std::vector<std::string>{"-o", "wide.shg", "--force", "wide.png"},
                                     dir.path());
        ASSERT_EQ(join.status, 0) << join.err;
        e2e::fs::remove(dir / "wide.bmp");
        ASSERT_EQ(run("picslice", {"wide.shg"}, dir.path()).status, 0);
        const Pixels p = pixels_of_bmp(read_file(dir / "wide.bmp"));
        EXPECT_EQ(p.bits, c.bits) << c.width;
        EXPECT_TRUE(p.rgb == rgb_of(im)) << c.width;
    }
    // wide.shg was replaced by each case after the first, so the list also shows that --force over
    // an earlier output of this kind leaves no backup, besides no temporary file.
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"wide.bmp", "wide.png", "wide.shg"}));
}

TEST(PicjoinPng, ResolutionByDpiThenNameThenPhys) {
    TempDir dir;
    pngmaker::Image im = pngmaker::random_image(3, 2, 3, 4, false, 5, 16);
    // pHYs counts pixels per metre: 4724 * 0.0254 is 119.99 and 2362 * 0.0254 is 59.99, which are
    // reported as 120 and 60.
    im.phys = pngmaker::phys(4724, 2362);  // 120 x 60 dpi as picslice writes them
    write_file(dir / "p.png", pngmaker::png(im));
    // Holds the same pHYs as p.png, so the 96x96 expected for it can only come from the name.
    // upper.EGA.PNG does the same and shows that case does not matter.
    write_file(dir / "sample.vga.png", pngmaker::png(im));
    write_file(dir / "upper.EGA.PNG", pngmaker::png(im));
    im.phys = pngmaker::phys(4724, 2362, 0);  // an aspect ratio only
    write_file(dir / "aspect.png", pngmaker::png(im));
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // Each source is set against the weaker ones: the name beats pHYs, --dpi beats the name, and
    // --dpi 0 is a choice too, which switches off the pHYs of p.png instead of falling back to it.
    const Case cases[] = {
        {{"p.png"}, "Adding 3 x 2 x 4 Bitmap 'p.png' (120x60 dpi)"},
        {{"sample.vga.png"}, "Adding 3 x 2 x 4 Bitmap 'sample.vga.png' (96x96 dpi)"},
        {{"upper.EGA.PNG"}, "Adding 3 x 2 x 4 Bitmap 'upper.EGA.PNG' (96x72 dpi)"},
        {{"--dpi", "300", "sample.vga.png"}, "Adding 3 x 2 x 4 Bitmap 'sample.vga.png' (300x300 dpi)"},
        {{"--dpi", "0", "p.png"}, "Adding 3 x 2 x 4 Bitmap 'p.png' (no resolution)"},
        {{"aspect.png"}, "Adding 3 x 2 x 4 Bitmap 'aspect.png' (no resolution)"},
    };
    for (const Case& c : cases) {
        const e2e::Result r = run("picjoin", std::vector<std::string>{"-o", "out.shg", "--force"} + c.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    }
}

// A PNG's chunks with one changed.
Bytes changed(const pngmaker::Image& im, void (*change)(std::vector<pngmaker::Chunk>&)) {
    // The change works on the list of chunks before it is put together as a file, so a test can
    // spoil one chunk and leave the others intact. Being a plain function pointer, it takes
    // lambdas without captures only.
    std::vector<pngmaker::Chunk> c = pngmaker::chunks(im, 40);
    change(c);
    return pngmaker::file_of(c);
}

TEST(PicjoinPng, RefusalsAndDamageAreOneLineAndNothingWritten) {
    using Chunks = std::vector<pngmaker::Chunk>;
    pngmaker::Image rgba = pngmaker::random_image(5, 4, 6, 8, true, 1);
    // The alpha of the last pixel of the last row, one below opaque: the check has to reach the
    // end of the picture and accept nothing but 255.
    rgba.samples[3][4 * 4 + 3] = 254;
    pngmaker::Image grey_alpha = pngmaker::random_image(5, 4, 4, 8, false, 1);
    grey_alpha.samples[0][1] = 0;
    pngmaker::Image palette = pngmaker::random_image(5, 4, 3, 2, false, 1, 3);
    // Makes sure that some pixel uses entry 2, the one that trns below makes transparent; the
    // random samples alone would not promise it.
    palette.samples[2][3] = 2;
    palette.trns = {255, 255, 0};
    pngmaker::Image grey = pngmaker::random_image(5, 4, 0, 4, false, 1);
    grey.samples[1][1] = 9;
    // For grey, trns names one transparent sample as a 16-bit big-endian number, here 9, the value
    // just given to a pixel. The RGB picture below does likewise with three numbers, 1, 2 and 3.
    grey.trns = {0, 9};
    pngmaker::Image rgb = pngmaker::random_image(5, 4, 2, 8, false, 1);
    rgb.samples[1][0] = 1;
    rgb.samples[1][1] = 2;
    rgb.samples[1][2] = 3;
    rgb.trns = {0, 1, 0, 2, 0, 3};
    pngmaker::Image past = pngmaker::random_image(5, 4, 3, 4, false, 1, 3);
    // The palette has 3 entries, so 2 is the last good index and 3 the first bad one. 4-bit
    // samples have room for it, and it sits in the last pixel.
    past.samples[3][4] = 3;
    const pngmaker::Image good = pngmaker::random_image(30, 20, 2, 8, false, 3);
    const Bytes whole = pngmaker::png(good);
    const std::string opaque =
        " has pixels that are not fully opaque, which help pictures can not show: flatten it first, e.g. convert "
        "in.png -background white -flatten out.png\n";
    struct Case {
        Bytes file;
        std::string line;
    };
    // The two header cases stand on either side of PNG's limit for a side, 2^31 - 1. 0x80000000 is
    // over it and refused as a claim; 0x7FFFFFFF is just allowed, so it is the file's own length
    // that gives it away.
    const Case cases[] = {
        {pngmaker::png(pngmaker::random_image(3, 3, 2, 16, false, 1)),
         "'x.png' has 16 bits per channel; picjoin takes 8: convert it first, e.g. convert in.png -depth 8 out.png\n"},
        {pngmaker::png(pngmaker::random_image(3, 3, 0, 16, true, 1)),
         "'x.png' has 16 bits per channel; picjoin takes 8: convert it first, e.g. convert in.png -depth 8 out.png\n"},
        {pngmaker::png(rgba), "'x.png'" + opaque},
        {pngmaker::png(grey_alpha), "'x.png'" + opaque},
        {pngmaker::png(palette), "'x.png'" + opaque},
        {pngmaker::png(grey), "'x.png'" + opaque},
        {pngmaker::png(rgb), "'x.png'" + opaque},
        {pngmaker::png(past), "'x.png' is damaged: a pixel's index lies past its palette\n"},
        {changed(good, [](Chunks& c) { c[c.size() - 3].bad_crc = true; }),
         "'x.png' is damaged: the CRC of its IDAT chunk is wrong\n"},
        {Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), "'x.png' is cut short\n"},
        {changed(pngmaker::random_image(1, 1, 2, 8, false, 1),
                 [](Chunks& c) { c[0].data = {0x80, 0, 0, 0, 0x80, 0, 0, 0, 8, 2, 0, 0, 0}; }),
         "'x.png' is damaged: it claims 2147483648 x 2147483648 pixels\n"},
        {changed(pngmaker::random_image(1, 1, 2, 8, false, 1),
                 [](Chunks& c) { c[0].data = {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 8, 2, 0, 0, 0}; }),
         "'x.png' is damaged: its 103 bytes can not hold the 2147483647 x 2147483647 pixels it claims\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "x.png", c.file);
        const e2e::Result r = run("picjoin", {"out.shg", "x.png"}, dir.path());
        // The whole of the error output is compared, not a part, so a second line or a progress
        // message before the refusal fails the test.
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"x.png"});
    }
}

// A disk that fills while the PNG is converted: one line, and nothing left
// beside the output.
TEST(PicjoinPng, AFullDiskIsOneLineAndNothingLeft) {
    if (e2e::through_runner()) GTEST_SKIP() << "the file-size limit is a POSIX shell's";
    struct Case {
        std::uint32_t width, height;
        bool interlaced;
        std::string line;
    };
    // The first picture is 300 * 300 * 3 = 270,000 bytes as a bitmap, with short rows. The second
    // has rows of 60,000 bytes and is interlaced, so it fails earlier, in the file used while
    // reading, and has a message of its own.
    const Case cases[] = {
        {300, 300, false, "Can not write to a file beside 'out.shg' to convert a PNG in: File too large\n"},
        {20000, 4, true, "Can not write to a file beside 'out.shg' to read a PNG in: File too large\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        pngmaker::Image im = pngmaker::random_image(c.width, c.height, 2, 8, c.interlaced, 1);
        // Equal samples compress to almost nothing. The PNG stays small, as asserted below, while
        // its pixels unpacked go far past the limit.
        for (auto& row : im.samples) std::fill(row.begin(), row.end(), 0);
        const Bytes png = pngmaker::png(im);
        ASSERT_LT(png.size(), 8000u);
        write_file(dir / "x.png", png);
        // Going over a file-size limit normally kills a process with SIGXFSZ. With the signal
        // ignored, which the started program inherits, the write fails with "File too large"
        // instead, and picjoin can report it and tidy up.
        const e2e::Result r = run("picjoin", {"out.shg", "x.png"}, dir.path(), "trap '' XFSZ; ulimit -f 16 &&");
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"x.png"});
    }
}

bool have_imagemagick() {
    // The name alone is not enough, as other programs are called convert too, so its version text
    // must name ImageMagick. The pipeline's status is that of grep.
    return e2e::have_program("convert") && std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// ImageMagick's own reading of both files, as 8-bit RGBA, byte for byte
// (its compare has counted a pixel of an opaque grey-and-alpha PNG against
// the same bitmap as different).
bool same_pixels(const e2e::fs::path& dir, const std::string& a, const std::string& b) {
    // The steps are chained, so a failed conversion counts as not the same. test -s rejects an
    // empty a.rgba, since two empty files would compare as equal. Both .rgba files stay in dir and
    // are overwritten by the next call.
    const std::string command = "cd '" + dir.string() + "' && convert '" + a + "' -depth 8 rgba:a.rgba && convert '" +
                                b + "' -depth 8 rgba:b.rgba && test -s a.rgba && cmp -s a.rgba b.rgba";
    return std::system(command.c_str()) == 0;
}

// PNGs as ImageMagick writes them, at the colour types and depths asked
// for, some interlaced: the bitmap split from the container shows the same
// pixels.
TEST(PicjoinPng, ImageMagicksPngs) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    struct Case {
        const char* name;
        const char* options;
        int depth, colour;  // what the file's IHDR says
    };
    const Case cases[] = {
        {"g1", "-monochrome -interlace PNG", 1, 0},
        {"g2", "-colorspace gray -define png:color-type=0 -define png:bit-depth=2", 2, 0},
        {"g4", "-colorspace gray -define png:color-type=0 -define png:bit-depth=4 -interlace PNG", 4, 0},
        {"g8", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", 8, 0},
        {"p2", "-colors 3 -define png:color-type=3 -define png:bit-depth=2", 2, 3},
        {"p4", "-colors 12 -define png:color-type=3 -define png:bit-depth=4 -interlace PNG", 4, 3},
        {"p8", "-colors 200 -define png:color-type=3 -define png:bit-depth=8 -interlace PNG", 8, 3},
        {"rgb", "-depth 8 -define png:color-type=2 -interlace PNG", 8, 2},
        {"ga", "-colorspace gray -depth 8 -alpha opaque -define png:color-type=4", 8, 4},
        {"rgba", "-depth 8 -alpha opaque -define png:color-type=6 -interlace PNG", 8, 6},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string name = c.name;
        // The fixed seed makes the plasma picture the same on each run; only the options differ
        // between cases.
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && convert -seed 7 -size 13x7 plasma:fractal " + c.options +
                               " " + name + ".png")
                                  .c_str()),
                  0)
            << name;
        const Bytes png = read_file(dir / (name + ".png"));
        ASSERT_GT(png.size(), 28u);
        // IHDR's data starts at byte 16, after the 8-byte signature, the length and the type;
        // width and height fill 16 to 23, so depth is byte 24 and colour type 25. Without this
        // check, a convert that chose another format would leave the case testing something else.
        EXPECT_EQ(int(png[24]), c.depth) << name;
        EXPECT_EQ(int(png[25]), c.colour) << name;
        const e2e::Result join = run("picjoin", {name + ".shg", name + ".png"}, dir.path());
        ASSERT_EQ(join.status, 0) << join.err;
        // picslice writes into its working folder, so each case is split in a folder of its own,
        // with the container reached through "../".
        e2e::fs::create_directory(dir / name);
        ASSERT_EQ(run("picslice", {"../" + name + ".shg"}, dir / name).status, 0);
        EXPECT_TRUE(same_pixels(dir.path(), name + ".png", name + "/" + name + ".bmp")) << name;
    }
}

// Split to PNG, edit (a recolour saved as ImageMagick likes, a flip saved
// as RGB, a turn saved as RGBA and interlaced, all in their picslice names),
// join, split again: the edited pixels, at the resolution of the names, in
// the depth --depth gives.
TEST(PicjoinPng, SplitEditJoinSplit) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    e2e::fs::create_directories(dir / "one");
    e2e::fs::create_directories(dir / "two");
    write_file(dir / "sample.mrb", read_file(SOURCE_DIR "/examples/sample.mrb"));
    ASSERT_EQ(run("picslice", {"--png", "../sample.mrb"}, dir / "one").status, 0);
    const std::string edit = "cd '" + (dir / "one").string() + "' && ";
    // The sample's pictures are symmetric: a dot first makes the flip show.
    ASSERT_EQ(std::system((edit + "mkdir split && cp sample.*.png split && "
                                  "convert sample.cga.png -fill red -opaque blue sample.cga.png && "
                                  "convert sample.ega.png -fill green -draw 'point 1,1' -flip PNG24:sample.ega.png && "
                                  "convert sample.vga.png -fill black -opaque white -rotate 90 -interlace PNG PNG32:sample.vga.png")
                              .c_str()),
              0);
    // If an edit changed nothing, the round trip below would pass even with the old pictures, so
    // each one has to differ from its copy.
    for (const char* png : {"sample.cga.png", "sample.ega.png", "sample.vga.png"})
        ASSERT_FALSE(same_pixels(dir / "one", png, "split/" + std::string(png))) << png << " is not edited";
    const bool has_depth = !keep_depth(dir.path()).empty();
    for (const std::string depth : {"auto", "keep"}) {
        // Without the option there is one behaviour to test, and the "keep" round covers it with
        // no --depth argument.
        if (!has_depth && depth == "auto") continue;
        std::vector<std::string> args = has_depth ? std::vector<std::string>{"--depth", depth} : std::vector<std::string>{};
        const e2e::Result join =
            run("picjoin", args + std::vector<std::string>{"-o", "../again.mrb", "--force", "sample.cga.png",
                                                           "sample.ega.png", "sample.vga.png"},
                dir / "one");
        ASSERT_EQ(join.status, 0) << join.err;
        ASSERT_EQ(run("picslice", {"../again.mrb"}, dir / "two").status, 0);
        // The endings cga, ega and vga of the split bitmaps show that the resolution read from the
        // PNG names went through the container. kept is 24 for the two saved as RGB and RGBA,
        // though they have few colours.
        const struct {
            const char* png;
            const char* bmp;
            unsigned kept;  // the PNG's own depth, as a bitmap
        } outputs[] = {{"sample.cga.png", "again.cga", 4}, {"sample.ega.png", "again.ega", 24},
                       {"sample.vga.png", "again.vga", 24}};
        for (const auto& o : outputs) {
            // Compared with the edited PNG in one, not with the copy in split, so it is the edit
            // that must come back.
            EXPECT_TRUE(same_pixels(dir.path(), "one/" + std::string(o.png), "two/" + std::string(o.bmp))) << o.bmp;
            const Pixels p = pixels_of_bmp(read_file(dir / "two" / o.bmp));
            // The sample's pictures have at most 16 colours.
            EXPECT_EQ(p.bits, depth == "auto" ? 4u : o.kept) << o.bmp << ", --depth " << depth;
        }
    }
}

}  // namespace
