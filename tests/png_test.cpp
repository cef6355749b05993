// The PNG writer's files read back by an independent reader (Python's zlib
// and a few lines, tests/support/png_pixels.py) and by ImageMagick: the
// pixels, palette and resolution are the ones given, at every depth, odd
// width and palette size.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "png.h"
#include "svg_detail.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The shell's exit status alone is the answer: `command -v` returns 0 only for a command it can
// find, and its output is thrown away so that the test log stays readable.
bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The rows are packed as in a .BMP but without padding to four bytes: a row is (width * bits + 7)
// / 8 bytes, and 24-bit pixels are in blue, green, red order. The palette is kept in format, four
// bytes an entry.
struct Picture {
    webfmt::PngFormat format;
    std::vector<Bytes> rows;  // top row first, as write_row takes them
};

// The same arguments give the same picture on every run, since mt19937's sequence is fixed by the
// standard. For depths below 24, entries must be at least 1, because the indices are taken modulo
// it; for 24 bits it is 0 and the palette stays empty.
Picture random_picture(std::uint32_t width, std::uint32_t height, int bits, std::size_t entries,
                       unsigned seed) {
    std::mt19937 rng(seed);
    Picture p;
    p.format.width = width;
    p.format.height = height;
    p.format.bits_per_pixel = bits;
    for (std::size_t i = 0; i < entries; ++i)
        for (int c = 0; c < 4; ++c) p.format.palette.push_back(static_cast<unsigned char>(c == 3 ? 0 : rng()));
    // Rounded up to whole bytes: 13 pixels of 4 bits are 52 bits, so 7 bytes with the last half
    // used. The size_t cast keeps the product from being worked out in 32 bits.
    const std::size_t row_bytes = (std::size_t(width) * bits + 7) / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row(row_bytes);
        if (bits == 24) {
            // Smooth runs as well as noise, so that every filter wins somewhere.
            for (std::size_t i = 0; i < row_bytes; ++i)
                row[i] = static_cast<unsigned char>(y % 3 == 0 ? rng() : (i * 7 + y * 3 + (rng() % 4)));
        } else {
            // Indices below the palette's size; the bits beyond the width
            // are left random, as a .BMP's may be.
            for (auto& b : row) b = static_cast<unsigned char>(rng());
            const int per = 8 / bits;
            for (std::uint32_t x = 0; x < width; ++x) {
                // The leftmost pixel of a byte is in its highest bits. At 2 bits, x = 5 is the
                // second pixel of byte 1, so the shift is 8 - 2 - 1 * 2 = 4.
                const int shift = 8 - bits - int(x % per) * bits;
                const unsigned mask = ((1u << bits) - 1) << shift;
                const unsigned v = unsigned(rng() % entries) << shift;
                unsigned char& b = row[x / per];
                // Only this pixel's bits are replaced. The neighbours already set in the byte and
                // the random bits after the last pixel must survive.
                b = static_cast<unsigned char>((b & ~mask) | v);
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

// What png_pixels.py prints for the picture.
std::string expected_text(const Picture& p) {
    // The layout has to match the script's output character for character: a line of width,
    // height, depth and colour type, then the palette, the resolution, and a line for each row.
    const webfmt::PngFormat& f = p.format;
    std::ostringstream o;
    const bool palette = f.bits_per_pixel <= 8;
    // Colour type 3 is a palette and 2 is RGB. PNG's depth is per sample, so a 24-bit picture is
    // expected as 8, not 24.
    o << f.width << ' ' << f.height << ' ' << (palette ? f.bits_per_pixel : 8) << ' ' << (palette ? 3 : 2) << '\n';
    o << "palette";
    if (!palette) o << " none";
    // Entries are stored blue, green, red, unused, while PNG holds red first; hence the order 2,
    // 1, 0. The test of palette inside the condition keeps the loop from running for RGB, where "
    // none" was printed.
    for (std::size_t i = 0; palette && i < f.palette.size(); i += 4)
        o << ' ' << int(f.palette[i + 2]) << ',' << int(f.palette[i + 1]) << ',' << int(f.palette[i]);
    o << "\nphys ";
    // One nonzero direction is enough for a resolution to be expected. The final 1 is PNG's unit
    // code for the metre.
    if (f.x_pels_per_meter || f.y_pels_per_meter) {
        o << f.x_pels_per_meter << ' ' << f.y_pels_per_meter << " 1\n";
    } else {
        o << "none\n";
    }
    for (const Bytes& row : p.rows) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            if (x) o << ' ';
            if (!palette) {
                o << int(row[3 * x + 2]) << ',' << int(row[3 * x + 1]) << ',' << int(row[3 * x]);
            } else {
                const int bits = f.bits_per_pixel, per = 8 / bits;
                // The inverse of the packing in random_picture. The operands promote to int, so a
                // number is printed and not a character, and x stops at the width, so the random
                // bits past it never reach the expected text.
                o << ((row[x / per] >> (8 - bits - int(x % per) * bits)) & ((1 << bits) - 1));
            }
        }
        o << '\n';
    }
    return o.str();
}

// Drives PngWriter directly, so the depth and palette are expected back unchanged, unlike with
// write_reduced. The bytes are taken from the sink after finish, which completes the file. Callers
// that check the result pass finished; the others may leave it null.
std::string encode(const Picture& p, bool* finished = nullptr) {
    webfmt::StringSink sink;
    webfmt::PngWriter w(sink, p.format);
    for (const Bytes& row : p.rows) w.write_row(row.data());
    const bool ok = w.finish();
    if (finished) *finished = ok;
    return sink.bytes;
}

// Gives each test a temporary directory of its own, in which the PNGs, the reader's output and its
// errors are written and from which they are read back.
class PngFiles : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so dir_ stays empty and the test body does not run.
        // TearDown still does, which is why it checks dir_ before removing it.
        if (!have("python3")) GTEST_SKIP() << "python3 is not installed: no independent PNG reader";
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("picslice-png-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure there instead of throwing, so a
        // directory that can't be deleted doesn't fail the test.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The files, written, and what the reader prints of each, in order;
    // its complaint, if any, is the last item.
    std::vector<std::string> read_back(const std::vector<std::pair<std::string, std::string>>& pngs,
                                       bool rgb = false) {
        // PNG_PIXELS_SCRIPT has to be defined by the build as a string literal, since it is joined
        // to its neighbours at compile time. The paths are put in single quotes for the shell, so
        // they must not contain one themselves.
        std::string command = "python3 '" PNG_PIXELS_SCRIPT "'";
        if (rgb) command += " --rgb";
        for (const auto& [name, png] : pngs) {
            const fs::path file = dir_ / (name + ".png");
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before the reader is started.
            std::ofstream(file, std::ios::binary) << png;
            command += " '" + file.string() + "'";
        }
        const fs::path text = dir_ / "pixels.txt", err = dir_ / "pixels.err";
        const int rc = std::system((command + " >'" + text.string() + "' 2>'" + err.string() + "'").c_str());
        std::vector<std::string> each;
        std::istringstream lines(slurp(text));
        for (std::string line; std::getline(lines, line);) {
            // A line starting with "file " opens the next item and is itself dropped; the lines
            // after it are collected, each with its newline, which is the form expected_text
            // builds. Anything before the first such line is ignored.
            if (line.rfind("file ", 0) == 0) {
                each.emplace_back();
            } else if (!each.empty()) {
                each.back() += line + "\n";
            }
        }
        // A failed run usually makes the list's length differ from the number of files, so the
        // callers' size check fails and its message, got.back(), shows the complaint.
        if (rc != 0) each.push_back("stderr: " + slurp(err));
        return each;
    }

    // ImageMagick's complaints about the file, none when it reads it cleanly.
    std::string magick_complaints(const std::string& png, const std::string& name) {
        const fs::path file = dir_ / (name + ".im.png"), err = dir_ / (name + ".im.err");
        std::ofstream(file, std::ios::binary) << png;
        // Converting to text makes ImageMagick decode the pixels, and not just the header. The
        // text is discarded; only the error stream matters.
        const std::string command = "convert '" + file.string() + "' txt:- >/dev/null 2>'" + err.string() + "'";
        const int rc = std::system(command.c_str());
        // Warnings count as well as failures: with exit status 0, anything on the error stream is
        // still returned. A failure without a message gives "failed: ", so it can't be taken for a
        // clean read.
        return (rc != 0 ? "failed: " : "") + slurp(err);
    }

    // A file that can't be opened gives an empty string, the same as an empty file.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

// The order of the fields is that of the table's rows: {4, 13, 5, 16, 3780, 3780, 6} is 4 bits, 13
// x 5 pixels, 16 palette entries, 3780 pixels per metre both ways, level 6. RGB rows have 0
// entries, and a resolution of 0, 0 means none is given.
struct Case {
    int bits;
    std::uint32_t width, height;
    std::size_t entries;
    std::uint32_t x_pels, y_pels;
    int level;
};

const Case cases[] = {
    // Every depth at widths that end mid-byte and on a byte.
    {1, 1, 1, 2, 0, 0, 6},        {1, 7, 3, 2, 3780, 3780, 6},  {1, 9, 4, 1, 0, 0, 6},
    {1, 33, 5, 2, 3780, 1890, 9}, {2, 5, 3, 4, 0, 0, 6},        {2, 6, 2, 3, 0, 0, 1},
    {4, 1, 2, 16, 0, 0, 6},       {4, 13, 5, 16, 3780, 3780, 6}, {4, 3, 3, 2, 0, 0, 6},
    {4, 8, 4, 9, 0, 0, 0},        {8, 1, 1, 256, 0, 0, 6},      {8, 13, 7, 256, 4724, 4724, 6},
    {8, 5, 5, 2, 0, 0, 6},        {8, 17, 3, 3, 0, 0, 9},       {8, 31, 4, 100, 2835, 2835, 6},
    {8, 4, 4, 255, 0, 0, 6},      {8, 3, 2, 1, 0, 0, 6},        {24, 1, 1, 0, 0, 0, 6},
    {24, 7, 5, 0, 3780, 3780, 6}, {24, 13, 9, 0, 0, 0, 1},      {24, 64, 16, 0, 0, 0, 9},
    {24, 2, 3, 0, 0, 0, 0},
    // Large enough for many IDAT chunks.
    {24, 301, 257, 0, 0, 0, 6},   {8, 1031, 129, 256, 0, 0, 6},
};

TEST_F(PngFiles, ReadBackAsGivenAtEveryDepthWidthAndPaletteSize) {
    const bool magick = have("convert");
    // Counting up from a fixed number gives the cases different pixels, yet a failure can be
    // repeated exactly.
    unsigned seed = 1;
    std::vector<std::pair<std::string, std::string>> pngs;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        Picture p = random_picture(c.width, c.height, c.bits, c.entries, seed++);
        p.format.x_pels_per_meter = c.x_pels;
        p.format.y_pels_per_meter = c.y_pels;
        p.format.level = c.level;
        // The name becomes the file name, so it must differ between cases. Two rows of the table
        // with the same depth, size and entry count would overwrite each other's file before the
        // reader runs.
        const std::string name = std::to_string(c.bits) + "bit-" + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + "-" + std::to_string(c.entries);
        SCOPED_TRACE(name);
        bool finished = false;
        pngs.emplace_back(name, encode(p, &finished));
        expected.push_back(expected_text(p));
        EXPECT_TRUE(finished);
        if (magick) {
            EXPECT_EQ(magick_complaints(pngs.back().second, name), "");
        }
    }
    const std::vector<std::string> got = read_back(pngs);
    // Fatal, because the loop below pairs results with expectations by index, and a missing or
    // additional item would shift or overrun them.
    ASSERT_EQ(got.size(), expected.size()) << got.back();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << pngs[i].first;
}

// The 2 to 16 entry palettes give two files each and the other 240 sizes one, so 270 files go to a
// single run of the reader.
TEST_F(PngFiles, EveryPaletteSizeFromTwoTo256) {
    std::vector<std::pair<std::string, std::string>> pngs;
    std::vector<std::string> expected;
    for (std::size_t entries = 2; entries <= 256; ++entries) {
        const int bits = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
        // Each size at its smallest depth and at 8 bits; an odd width, so
        // that the last byte is part-filled.
        const std::vector<int> depths = bits == 8 ? std::vector<int>{8} : std::vector<int>{bits, 8};
        for (int depth : depths) {
            // Five pixels take 5 bits, 10 bits or 20 bits at the depths below 8. The seed, entries
            // * 10 + depth, is different for every file, since the depth is below 10.
            const Picture p = random_picture(5, 2, depth, entries, unsigned(entries * 10 + depth));
            pngs.emplace_back(std::to_string(depth) + "bit-" + std::to_string(entries), encode(p));
            expected.push_back(expected_text(p));
        }
    }
    const std::vector<std::string> got = read_back(pngs);
    ASSERT_EQ(got.size(), expected.size()) << got.back();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << pngs[i].first;
}

// The refusal has to hold at every step: png_writable says no, write_row and finish can still be
// called without harm, and nothing reaches the sink, not even the signature.
TEST(PngWriter, RefusesWhatNoPngCanHold) {
    struct Refused {
        const char* why;
        std::uint32_t width, height;
        int bits;
        std::size_t entries;
    };
    const Refused refused[] = {
        {"no columns", 0, 3, 8, 2},
        {"no rows", 3, 0, 8, 2},
        {"wider than 2^31 - 1", 0x80000000u, 1, 1, 2},
        {"16 bits", 3, 3, 16, 0},
        {"32 bits", 3, 3, 32, 0},
        {"3 bits", 3, 3, 3, 8},
        {"no palette", 3, 3, 8, 0},
        {"more entries than the depth holds", 3, 3, 4, 17},
        {"three entries for 1 bit", 3, 3, 1, 3},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        webfmt::PngFormat f;
        f.width = r.width;
        f.height = r.height;
        f.bits_per_pixel = r.bits;
        // Four bytes an entry, so 17 entries are 68 bytes, one entry more than the 16 that 4 bits
        // can index. Their colours don't matter here.
        f.palette.assign(4 * r.entries, 0);
        EXPECT_FALSE(webfmt::png_writable(f));
        webfmt::StringSink sink;
        webfmt::PngWriter w(sink, f);
        // Eight bytes are less than some of these formats would need, such as 12 for three 32-bit
        // pixels, so the writer must refuse before it reads the row.
        const unsigned char row[8] = {};
        w.write_row(row);
        EXPECT_FALSE(w.finish());
        EXPECT_EQ(sink.bytes, "");
    }
}

TEST(PngWriter, SaysFalseForTooFewOrTooManyRows) {
    const Picture p = random_picture(9, 4, 4, 16, 7);
    for (std::size_t rows : {std::size_t(0), std::size_t(3), std::size_t(5)}) {
        SCOPED_TRACE(rows);
        webfmt::StringSink sink;
        webfmt::PngWriter w(sink, p.format);
        // The picture has four rows; the modulo lets the run of five pass row 0 again as the
        // surplus one rather than read past the end.
        for (std::size_t y = 0; y < rows; ++y) w.write_row(p.rows[y % p.rows.size()].data());
        EXPECT_FALSE(w.finish());
    }
}

TEST(PngWriter, ChunksAroundTheStreamAreExact) {
    // A 1 x 1 black-and-white picture at 96 dpi: the bytes before the pixel
    // data, byte for byte (CRCs as every PNG reader computes them).
    Picture p = random_picture(1, 1, 1, 2, 3);
    // Replaces the random palette with black and white, whose bytes are the same in either channel
    // order; the fourth byte of each entry does not go into PLTE.
    p.format.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // 96 dots per inch is 96 / 0.0254 = 3779.5 per metre, rounded to 3780, which is the 0x0EC4 in
    // the pHYs bytes below.
    p.format.x_pels_per_meter = p.format.y_pels_per_meter = 3780;
    const std::string png = encode(p);
    // The length must be given because the literal contains zero bytes, at the first of which it
    // would otherwise end. It is the 8-byte signature plus three chunks, each with 12 bytes around
    // its data: 13 for IHDR, 6 for PLTE and 9 for pHYs, 72 in all.
    const std::string head(
        "\x89PNG\r\n\x1a\n"
        "\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x01\x03\0\0\0\x25\xdb\x56\xca"
        "\0\0\0\x06PLTE\0\0\0\xff\xff\xff\xa5\xd9\x9f\xdd"
        "\0\0\0\x09pHYs\0\0\x0e\xc4\0\0\x0e\xc4\x01\x95\x2b\x0e\x1b",
        8 + 25 + 18 + 21);
    ASSERT_GT(png.size(), head.size());
    EXPECT_EQ(png.substr(0, head.size()), head);
    // The last chunk carries no data, so it is always these 12 bytes: a zero length, the type and
    // the CRC.
    EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

// The colours a viewer shows for the rows given (indices past the palette
// black, as .BMP readers show them), a line a row as png_pixels.py --rgb
// prints them.
std::string colours_text(const Picture& p) {
    const webfmt::PngFormat& f = p.format;
    std::ostringstream o;
    for (const Bytes& row : p.rows) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            if (x) o << ' ';
            if (f.bits_per_pixel == 24) {
                o << int(row[3 * x + 2]) << ',' << int(row[3 * x + 1]) << ',' << int(row[3 * x]);
                continue;
            }
            const int bits = f.bits_per_pixel, per = 8 / bits;
            const std::size_t i = (row[x / per] >> (8 - bits - int(x % per) * bits)) & ((1 << bits) - 1);
            // With three entries the palette has 12 bytes: index 2 gives 8 and is looked up, index
            // 3 gives 12 and falls to black.
            if (4 * i < f.palette.size()) {
                o << int(f.palette[4 * i + 2]) << ',' << int(f.palette[4 * i + 1]) << ',' << int(f.palette[4 * i]);
            } else {
                o << "0,0,0";
            }
        }
        o << '\n';
    }
    return o.str();
}

// Goes through write_png, which may choose another depth, palette or colour type, so the result is
// to be compared by colour and not by index. Rows are fetched by number through the callback,
// possibly more than once, so p must stay unchanged during the call.
std::string write_reduced(const Picture& p, bool* finished = nullptr) {
    webfmt::StringSink sink;
    const bool ok = webfmt::write_png(sink, p.format, [&p](std::uint32_t y) { return p.rows[y].data(); });
    if (finished) *finished = ok;
    return sink.bytes;
}

// A picture of the pixels pixel(x, y) gives: an index, or 0xRRGGBB for 24 bits.
Picture picture_of(int bits, std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& palette,
                   const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel) {
    Picture p;
    p.format.width = width;
    p.format.height = height;
    p.format.bits_per_pixel = bits;
    for (std::uint32_t c : palette)
        p.format.palette.insert(p.format.palette.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                                         static_cast<unsigned char>(c >> 16), 0});
    const std::size_t row_bytes = (std::size_t(width) * bits + 7) / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Starts from zero because the pixels below 8 bits are merged in with OR.
        Bytes row(row_bytes, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            if (bits == 24) {
                row[3 * x] = static_cast<unsigned char>(v);
                row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
                row[3 * x + 2] = static_cast<unsigned char>(v >> 16);
            } else {
                const int per = 8 / bits;
                // The value is not masked, so pixel must return an index that fits the depth; a
                // larger one would spill into the pixel to its left.
                row[x / per] |= static_cast<unsigned char>(v << (8 - bits - int(x % per) * bits));
            }
        }
        // Sets the unused bits at the end of the row, so that a writer counting them as pixels is
        // caught. Seven 4-bit pixels leave 4 bits, set to 0x0F: index 15, which in "4 bits, two of
        // 16 used" would add a third colour and change the expected form.
        if (bits < 8 && (width * bits) % 8 != 0) row.back() |= static_cast<unsigned char>((1u << (8 - (width * bits) % 8)) - 1);
        p.rows.push_back(row);
    }
    return p;
}

// Multiplying by 0x010101 copies the level into red, green and blue. greys(16, 17) runs 0, 17, 34
// up to 255, exactly the levels that 4-bit grey can show.
std::vector<std::uint32_t> greys(unsigned n, unsigned step) {
    std::vector<std::uint32_t> g;
    for (unsigned i = 0; i < n; ++i) g.push_back((i * step % 256) * 0x010101u);
    return g;
}

// One picture and what write_png should make of it. The form reads width, height, depth, colour
// type, so "13 5 2 3" is a 13 x 5 picture at 2 bits with a palette; type 0 is grey and 2 is RGB.
struct Reduction {
    const char* name;
    Picture picture;
    // What the PNG's IHDR says, and its palette's size (0: none).
    std::string form;
    std::size_t entries;
    std::string extra;  // the reader's trns and bmdp lines, if any
};

std::vector<Reduction> reductions() {
    const std::vector<std::uint32_t> vga = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                            0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                            0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<std::uint32_t> ramp;
    // Red is i itself, so all 256 entries differ and none can be merged. Entry 100 is red 100,
    // green 155, blue 700 & 0xFF = 188.
    for (unsigned i = 0; i < 256; ++i) ramp.push_back(i * 0x010000u + (255 - i) * 0x000100u + (i * 7 & 0xFF));
    std::vector<Reduction> r;
    auto add = [&r](const char* name, Picture p, const char* form, std::size_t entries, const char* extra = "") {
        r.push_back({name, std::move(p), form, entries, extra});
    };
    // The indices used are 0, 100 and 200. Three colours are too many for 1 bit, so 2 bits are
    // expected, with the other 253 entries dropped.
    add("8 bits, three of 256 entries used", picture_of(8, 13, 5, ramp, [](auto x, auto y) { return (x + y) % 3 * 100; }),
        "13 5 2 3", 3);
    // Entries 0 and 2 are the same colour, as are 1 and 4, so five used indices come down to three
    // colours.
    add("8 bits, entries used once each and twice over",
        picture_of(8, 9, 4, {0x102030, 0x405060, 0x102030, 0x708090, 0x405060},
                   [](auto x, auto y) { return (x * 3 + y) % 5; }),
        "9 4 2 3", 3);
    add("4 bits, two of 16 used", picture_of(4, 7, 3, vga, [](auto x, auto y) { return (x + y) % 2 ? 9 : 12; }),
        "7 3 1 3", 2);
    add("4 bits, one colour", picture_of(4, 5, 2, vga, [](auto, auto) { return 3; }), "5 2 1 3", 1);
    add("1 bit of black and white, as 1-bit grey",
        picture_of(1, 17, 3, {0x000000, 0xFFFFFF}, [](auto x, auto y) { return (x ^ y) & 1; }), "17 3 1 0", 0);
    add("1 bit of two colours, as it is",
        picture_of(1, 17, 3, {0x0000FF, 0xFFFF00}, [](auto x, auto y) { return (x ^ y) & 1; }), "17 3 1 3", 2);
    add("8 bits of greys, as grey", picture_of(8, 11, 6, greys(256, 1), [](auto x, auto y) { return (x * 37 + y * 11) & 0xFF; }),
        "11 6 8 0", 0);
    add("4 bits, black and white only, as 1-bit grey",
        picture_of(4, 9, 3, vga, [](auto x, auto y) { return (x + y) % 3 ? 15 : 0; }), "9 3 1 0", 0);
    add("8 bits, four greys of 85 apart, as 2-bit grey",
        picture_of(8, 6, 3, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF, 0x123456},
                   [](auto x, auto y) { return (x + 2 * y) % 4; }),
        "6 3 2 0", 0);
    add("8 bits, sixteen greys of 17 apart, as 4-bit grey",
        picture_of(8, 19, 2, greys(16, 17), [](auto x, auto) { return x % 16; }), "19 2 4 0", 0);
    // The levels are 16 and 32, and 4-bit grey has only multiples of 17, so grey would need 8 bits
    // where a palette of two needs 1.
    add("two greys that grey of 2 bits can not hold stay a palette",
        picture_of(8, 5, 2, {0x101010, 0x202020}, [](auto x, auto) { return x & 1; }), "5 2 1 3", 2);
    // PNG has no 3-bit depth, so five colours go from 2 bits straight to 4.
    add("24 bits of five colours, as a palette",
        picture_of(24, 10, 4, {}, [](auto x, auto y) { return std::uint32_t((x + y) % 5) * 0x224466u + 7; }),
        "10 4 4 3", 5);
    add("24 bits of one colour", picture_of(24, 3, 3, {}, [](auto, auto) { return 0x336699u; }), "3 3 1 3", 1);
    // The low byte is 3 * n modulo 256, which is different for each n from 0 to 255, so the
    // picture holds exactly as many colours as a palette can.
    add("24 bits of 256 colours", picture_of(24, 64, 4, {}, [](auto x, auto y) { return (x + 64 * y) * 0x010203u & 0xFFFFFF; }),
        "64 4 8 3", 256);
    // One colour too many for a palette. Odd columns have a red one higher than the rest, which
    // rules out grey; column 256 is cut to 24 bits as 0x010100 and so still differs from column 0.
    add("24 bits of 257 colours stay RGB",
        picture_of(24, 257, 2, {}, [](auto x, auto y) { return y == 0 ? x * 0x00010101u + 0x010000u * (x & 1) : 0; }),
        "257 2 8 2", 0);
    add("24 bits, R = G = B, as grey", picture_of(24, 12, 7, {}, [](auto x, auto y) { return ((x * 21 + y) & 0xFF) * 0x010101u; }),
        "12 7 8 0", 0);
    // Indices past the colour table: the palette is completed with black.
    add("8 bits, 3 entries, indices to 255",
        picture_of(8, 16, 16, {0xFF0000, 0x00FF00, 0x0000FF}, [](auto x, auto y) { return y * 16 + x; }), "16 16 2 3",
        4);
    add("4 bits, 2 entries, indices to 15", picture_of(4, 4, 4, {0xFF8000, 0x0080FF}, [](auto x, auto y) { return y * 4 + x; }),
        "4 4 2 3", 3);
    // Index 0 is white and index 1, past the table, is black. That is the reverse of 1-bit grey,
    // where 0 is black, so the writer has to turn the bits round and not just copy them.
    add("1 bit, 1 entry, index 1 used", picture_of(1, 3, 1, {0xFFFFFF}, [](auto x, auto) { return x & 1; }), "3 1 1 0",
        0);
    // The transparent entry stays apart from an opaque one of its colour,
    // first in the palette.
    Picture clear = picture_of(8, 6, 2, {0xFF00FF, 0x00FF00, 0xFF00FF}, [](auto x, auto) { return x % 3; });
    clear.format.transparent = 2;
    add("a transparent entry", clear, "6 2 2 3", 3, "trns 0\n");
    Picture clear_grey = picture_of(4, 6, 2, greys(16, 17), [](auto x, auto) { return x % 2 ? 15 : 0; });
    // For a palette, transparent is an index. Entry 15 is white, which is sample 1 in 1-bit grey,
    // and the trns line shows it as PNG's two-byte sample, 0 1.
    clear_grey.format.transparent = 15;
    add("a transparent grey", clear_grey, "6 2 1 0", 0, "trns 0 1\n");
    // 300 different colours, too many for a palette, so RGB is kept. There transparent is a
    // colour, 0xRRGGBB: 0x000301 is red 0, green 3, blue 1, two bytes each in the trns line. It is
    // the pixel at x = 1.
    Picture clear_rgb = picture_of(24, 300, 1, {}, [](auto x, auto) { return x * 0x000301u; });
    clear_rgb.format.transparent = 0x000301;
    add("a transparent RGB colour", clear_rgb, "300 1 8 2", 0, "trns 0 0 0 3 0 1\n");
    // The picture's own depth noted where a reader would take another.
    Picture noted = picture_of(8, 5, 5, ramp, [](auto x, auto y) { return (x + y) & 1; });
    noted.format.picture_bits = 8;
    noted.format.picture_entries = 256;
    add("8 bits of two colours, noted", noted, "5 5 1 3", 2, "bmdp 8 256\n");
    Picture unnoted = picture_of(4, 5, 5, vga, [](auto x, auto y) { return (x + y) % 3; });
    unnoted.format.picture_bits = 4;
    unnoted.format.picture_entries = 16;
    add("4 bits of three colours, 2 bits read as 4, not noted", unnoted, "5 5 2 3", 3);
    Picture noted_rgb = picture_of(24, 4, 4, {}, [](auto x, auto) { return x * 0x400000u; });
    noted_rgb.format.picture_bits = 24;
    add("24 bits of four colours, noted", noted_rgb, "4 4 2 3", 4, "bmdp 24 0\n");
    // Grey rows deflated whole, where the filtered rows are the smaller
    // (a ramp) and where the unfiltered are (few levels, whose differences
    // are more).
    add("24 bits of greys in a ramp, deflated whole",
        picture_of(24, 300, 70, {}, [](auto x, auto y) { return ((x + y) & 0xFF) * 0x010101u; }), "300 70 8 0", 0);
    add("24 bits of twenty greys in a pattern that shifts, deflated whole",
        picture_of(24, 300, 70, {}, [](auto x, auto y) {
            // The multiplication wraps modulo 2^32 and its top byte is taken, which scatters the
            // levels. They run from 3 to at most 19 * 11 + 3 = 212 in steps of 11, and most fit no
            // grey depth below 8.
            return (((x + 5 * y) % 251 * 2654435761u >> 24) % 20 * 11 + 3) * 0x010101u;
        }),
        "300 70 8 0", 0);
    // Rows streamed through zlib, as those too many to deflate whole are,
    // reduced the same.
    auto streamed = [](Picture p) {
        // A limit of 0 keeps these pictures from being deflated whole. The grey ramp is also in
        // the list without this, so both ways are held to the same form.
        p.format.whole_limit = 0;
        return p;
    };
    add("8 bits of few colours, streamed",
        streamed(picture_of(8, 300, 70, ramp, [](auto x, auto y) { return (x / 7 + y / 5) % 6 * 40; })), "300 70 4 3", 6);
    add("24 bits of many colours, streamed",
        streamed(picture_of(24, 300, 70, {}, [](auto x, auto y) { return (x * 0x0101u + y * 0x010000u) & 0xFFFFFF; })),
        "300 70 8 2", 0);
    add("24 bits of greys, streamed",
        streamed(picture_of(24, 300, 70, {}, [](auto x, auto y) { return ((x + y) & 0xFF) * 0x010101u; })),
        "300 70 8 0", 0);
    return r;
}

// The table above and every palette size, written in the smallest form:
// each pixel reads back as its colour (the reader and ImageMagick).
TEST_F(PngFiles, ReducedEveryDepthWidthAndPaletteSizeReadsBackItsColours) {
    const bool magick = have("convert");
    std::vector<Picture> pictures;
    unsigned seed = 1;
    for (const Case& c : cases) {
        Picture p = random_picture(c.width, c.height, c.bits, c.entries, seed++);
        p.format.x_pels_per_meter = c.x_pels;
        p.format.y_pels_per_meter = c.y_pels;
        p.format.level = c.level;
        pictures.push_back(p);
    }
    for (std::size_t entries = 2; entries <= 256; entries += 7) {
        Picture p = random_picture(9, 3, 8, entries, unsigned(entries));
        // Copies entry k over entry k + 2 for every third k: with 9 entries, 0 to 2, 3 to 5 and 6
        // to 8. The bound leaves room for the whole copied entry, and with 2 entries nothing is
        // copied.
        for (std::size_t i = 0; i + 8 < p.format.palette.size(); i += 12)  // some entries twice
            std::copy(p.format.palette.begin() + std::ptrdiff_t(i), p.format.palette.begin() + std::ptrdiff_t(i) + 4,
                      p.format.palette.begin() + std::ptrdiff_t(i) + 8);
        pictures.push_back(p);
    }
    std::vector<std::pair<std::string, std::string>> pngs;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        bool finished = false;
        pngs.emplace_back("p" + std::to_string(i), write_reduced(pictures[i], &finished));
        EXPECT_TRUE(finished) << i;
        if (magick && i % 4 == 0) {
            EXPECT_EQ(magick_complaints(pngs.back().second, pngs.back().first), "") << i;
        }
    }
    // The reader is asked for colours, because the indices may have been renumbered when the
    // palette was reduced.
    const std::vector<std::string> got = read_back(pngs, true);
    ASSERT_EQ(got.size(), pngs.size()) << got.back();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string& text = got[i];
        std::size_t at = 0;
        // Steps over the size, palette and resolution lines, then over trns and bmdp lines if
        // there are any. The form is not checked here, only the pixels after it.
        for (int line = 0; line < 3; ++line) at = text.find('\n', at) + 1;
        while (text.compare(at, 5, "trns ") == 0 || text.compare(at, 5, "bmdp ") == 0) at = text.find('\n', at) + 1;
        EXPECT_TRUE(text.substr(at) == colours_text(pictures[i])) << "picture " << i << ":\n" << text.substr(0, 200);
    }
}

// Each reduction: the form expected, the colours of the rows given (the
// independent reader and ImageMagick), at the default level and the best.
TEST_F(PngFiles, ReducedToTheFewestBitsThatHoldTheColoursUsed) {
    const bool magick = have("convert");
    std::vector<std::pair<std::string, std::string>> pngs;
    // A copy that can be changed: the level is set in it on each pass, while the pixels and the
    // expected form stay the same.
    std::vector<Reduction> cases = reductions();
    for (int level : {webfmt::png_default_level, webfmt::png_best_level}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Reduction& c = cases[i];
            SCOPED_TRACE(c.name);
            c.picture.format.level = level;
            bool finished = false;
            pngs.emplace_back("r" + std::to_string(i) + "-" + std::to_string(level), write_reduced(c.picture, &finished));
            EXPECT_TRUE(finished);
            if (magick) {
                EXPECT_EQ(magick_complaints(pngs.back().second, pngs.back().first), "");
            }
        }
    }
    const std::vector<std::string> got = read_back(pngs, true);
    ASSERT_EQ(got.size(), pngs.size()) << got.back();
    // Runs through the results in the order they were written: all cases at the default level,
    // then all at the best. Both pairs of loops must keep that order.
    std::size_t at = 0;
    for (int level : {webfmt::png_default_level, webfmt::png_best_level}) {
        for (const Reduction& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            const std::string& text = got[at++];
            std::istringstream lines(text);
            std::string ihdr, palette, phys;
            std::getline(lines, ihdr);
            std::getline(lines, palette);
            std::getline(lines, phys);
            EXPECT_EQ(ihdr, c.form);
            // Each entry is printed with one space before it, so the spaces count the entries.
            // "palette none" has a space too and has to be told apart first.
            const std::size_t entries = palette == "palette none" ? 0 : std::size_t(std::count(palette.begin(), palette.end(), ' '));
            EXPECT_EQ(entries, c.entries) << palette;
            // The start of the fourth line, found by taking the third newline and stepping past
            // it.
            const std::size_t pixels = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
            const std::string rest = text.substr(pixels);
            // When no more lines are expected this compares two empty strings. An unexpected trns
            // or bmdp line is still caught, as it stays at the front of the colours and makes them
            // differ below.
            EXPECT_EQ(rest.substr(0, c.extra.size()), c.extra);
            const std::string colours = rest.substr(c.extra.size());
            EXPECT_TRUE(colours == colours_text(c.picture)) << "the colours differ from the rows given";
        }
    }
}

TEST(PngWriter, SaysFalseWhenARowIsMissing) {
    const Picture p = random_picture(9, 4, 8, 200, 7);
    for (std::uint32_t missing : {0u, 2u}) {
        SCOPED_TRACE(missing);
        // Counts the requests for rows over the whole of write_png. The first four, as many as the
        // picture has rows, are all answered, so the null comes only after the picture has been
        // gone through once.
        int calls = 0;
        webfmt::StringSink sink;
        EXPECT_FALSE(webfmt::write_png(sink, p.format, [&](std::uint32_t y) -> const unsigned char* {
            // The second pass stops at the row.
            return ++calls > int(p.rows.size()) && y == missing ? nullptr : p.rows[y].data();
        }));
    }
}

// The bitmaps of a metafile's drawing go through the same writer: a 1-bit
// DIB of two colours is a 1-bit PNG, a 4-bit one of nine a 4-bit PNG, an
// RGB one of three colours a 2-bit palette (each had 8 or 24 bits before).
TEST(PngWriter, AMetafilesBitmapsAreInTheFewestBits) {
    // The colours are those on offer and used is how many of them the pixels take: the second case
    // has sixteen but uses nine, which still need 4 bits.
    struct Case {
        const char* name;
        bool indexed;
        std::vector<std::uint32_t> colors;
        unsigned used;
        int depth, colour_type;
    };
    std::vector<std::uint32_t> sixteen;
    for (std::uint32_t i = 0; i < 16; ++i) sixteen.push_back(i * 0x0F0B07u);
    const Case cases[] = {{"1 bit", true, {0x0000FF, 0x00FFFF}, 2, 1, 3},
                          {"4 bits", true, sixteen, 9, 4, 3},
                          {"RGB", false, {}, 3, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        webfmt::detail::Picture p;
        p.width = 7;
        p.height = 3;
        p.indexed = c.indexed;
        p.colors = c.colors;
        for (int i = 0; i < p.width * p.height; ++i) {
            // Cycles through the colours. The 21 pixels are enough for each of up to nine to
            // occur; in the RGB case the first byte is 0, 80 or 160 and the other two are fixed.
            const unsigned v = unsigned(i) % c.used;
            if (c.indexed) {
                p.pixels.push_back(static_cast<unsigned char>(v));
            } else {
                p.pixels.insert(p.pixels.end(), {static_cast<unsigned char>(v * 80), 7, 9});
            }
        }
        p.held_rows = p.height;
        const std::string uri = webfmt::detail::png_data_uri(p);
        const std::string mark = "data:image/png;base64,";
        ASSERT_EQ(uri.compare(0, mark.size(), mark), 0);
        std::string png;
        unsigned bits = 0, have = 0;
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = mark.size(); i < uri.size() && uri[i] != '='; ++i) {
            // A base64 decoder: each character adds six bits, and once eight or more are held the
            // oldest eight are written out. Four characters leave 6, 4, 2 and 0 bits over and give
            // three bytes. Bits already written move up and are cut off by the cast to char.
            bits = bits << 6 | unsigned(alphabet.find(uri[i]));
            if ((have += 6) >= 8) png.push_back(static_cast<char>(bits >> (have -= 8)));
        }
        // IHDR is always the first chunk: after the 8-byte signature and the 4-byte length its
        // type is at 12, the width at 16, the height at 20, the depth at 24 and the colour type at
        // 25.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(int(static_cast<unsigned char>(png[24])), c.depth);
        EXPECT_EQ(int(static_cast<unsigned char>(png[25])), c.colour_type);
    }
}

}  // namespace
