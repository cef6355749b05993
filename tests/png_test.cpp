// The PNG writer's files read back by an independent reader (Python's zlib
// and a few lines, tests/support/png_pixels.py) and by ImageMagick: the
// pixels, palette and resolution are the ones given, at every depth, odd
// width and palette size.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "png.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

bool have(const char* command) {
    // std::system hands the string to a shell, where `command -v` ends with 0 only if it finds the
    // name. Both streams go to /dev/null so that the test log stays quiet.
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Picture {
    webfmt::PngFormat format;
    std::vector<Bytes> rows;  // top row first, as write_row takes them
};

Picture random_picture(std::uint32_t width, std::uint32_t height, int bits, std::size_t entries,
                       unsigned seed) {
    // The raw generator is used without a distribution: mt19937's sequence for a given seed is
    // fixed by the C++ standard, so a failing picture comes out the same on every run.
    std::mt19937 rng(seed);
    Picture p;
    p.format.width = width;
    p.format.height = height;
    p.format.bits_per_pixel = bits;
    // Four bytes an entry: blue, green, red and a zero, the order in which expected_text takes
    // them apart again.
    for (std::size_t i = 0; i < entries; ++i)
        for (int c = 0; c < 4; ++c) p.format.palette.push_back(static_cast<unsigned char>(c == 3 ? 0 : rng()));
    // Rounded up to whole bytes, with no padding to four as a .BMP row has: 13 pixels of 4 bits
    // are 52 bits, (52 + 7) / 8 = 7 bytes.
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
                // The leftmost pixel sits in the highest bits. For 2 bits and x = 1 the shift is 8
                // - 2 - 2 = 4, so the mask is 3 << 4 = 0x30.
                const int shift = 8 - bits - int(x % per) * bits;
                const unsigned mask = ((1u << bits) - 1) << shift;
                // Needs at least one entry, and no more than the depth can index, or the value
                // would spill over into the neighbouring pixel. The 24-bit cases pass 0 entries
                // but take the other branch.
                const unsigned v = unsigned(rng() % entries) << shift;
                unsigned char& b = row[x / per];
                b = static_cast<unsigned char>((b & ~mask) | v);
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

// What png_pixels.py prints for the picture.
std::string expected_text(const Picture& p) {
    const webfmt::PngFormat& f = p.format;
    std::ostringstream o;
    const bool palette = f.bits_per_pixel <= 8;
    // The fourth number is the PNG colour type, 3 for indexed and 2 for RGB. The depth counts bits
    // per sample, so a 24-bit picture is expected as 8.
    o << f.width << ' ' << f.height << ' ' << (palette ? f.bits_per_pixel : 8) << ' ' << (palette ? 3 : 2) << '\n';
    o << "palette";
    if (!palette) o << " none";
    for (std::size_t i = 0; palette && i < f.palette.size(); i += 4)
        o << ' ' << int(f.palette[i + 2]) << ',' << int(f.palette[i + 1]) << ',' << int(f.palette[i]);
    o << "\nphys ";
    // One resolution other than 0 is enough for the pair to be expected. The closing 1 is the PNG
    // unit code for the metre.
    if (f.x_pels_per_meter || f.y_pels_per_meter) {
        o << f.x_pels_per_meter << ' ' << f.y_pels_per_meter << " 1\n";
    } else {
        o << "none\n";
    }
    for (const Bytes& row : p.rows) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            if (x) o << ' ';
            if (!palette) {
                // The rows hold blue first, as in a .BMP, while a PNG reader gives red first, so
                // the three bytes are printed in reverse.
                o << int(row[3 * x + 2]) << ',' << int(row[3 * x + 1]) << ',' << int(row[3 * x]);
            } else {
                const int bits = f.bits_per_pixel, per = 8 / bits;
                // The same shift as in random_picture. The loop ends at the width, so the random
                // bits left after the last pixel are not part of the expected text, whatever the
                // writer does with them.
                o << ((row[x / per] >> (8 - bits - int(x % per) * bits)) & ((1 << bits) - 1));
            }
        }
        o << '\n';
    }
    return o.str();
}

// Without a pointer for finished, a false from finish() goes unreported here and shows only in the
// bytes.
std::string encode(const Picture& p, bool* finished = nullptr) {
    webfmt::StringSink sink;
    webfmt::PngWriter w(sink, p.format);
    for (const Bytes& row : p.rows) w.write_row(row.data());
    const bool ok = w.finish();
    if (finished) *finished = ok;
    return sink.bytes;
}

// Each test gets a folder of its own. When SetUp skips, GoogleTest still calls TearDown, which
// then finds dir_ empty and removes nothing.
class PngFiles : public testing::Test {
protected:
    void SetUp() override {
        if (!have("python3")) GTEST_SKIP() << "python3 is not installed: no independent PNG reader";
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("picslice-png-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error_code remove_all does not throw on a file-system error, so a failed
        // clean-up can't fail a test that passed.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The files, written, and what the reader prints of each, in order;
    // its complaint, if any, is the last item.
    std::vector<std::string> read_back(const std::vector<std::pair<std::string, std::string>>& pngs) {
        // PNG_PIXELS_SCRIPT is a macro for a string literal, joined to its neighbours at compile
        // time. All files go to one run of the reader, which saves starting Python once for each
        // picture.
        std::string command = "python3 '" PNG_PIXELS_SCRIPT "'";
        for (const auto& [name, png] : pngs) {
            const fs::path file = dir_ / (name + ".png");
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // well before the command below reads the file.
            std::ofstream(file, std::ios::binary) << png;
            command += " '" + file.string() + "'";
        }
        const fs::path text = dir_ / "pixels.txt", err = dir_ / "pixels.err";
        const int rc = std::system((command + " >'" + text.string() + "' 2>'" + err.string() + "'").c_str());
        std::vector<std::string> each;
        std::istringstream lines(slurp(text));
        for (std::string line; std::getline(lines, line);) {
            // A line that starts with "file " opens the next item and is not kept itself. Lines
            // before the first such line are dropped.
            if (line.rfind("file ", 0) == 0) {
                each.emplace_back();
            } else if (!each.empty()) {
                // getline removes the newline. It is put back because expected_text ends each of
                // its lines with one.
                each.back() += line + "\n";
            }
        }
        // The extra item normally makes the count differ from what the caller expects, and the
        // caller's ASSERT then prints this last item, the reader's own message.
        if (rc != 0) each.push_back("stderr: " + slurp(err));
        return each;
    }

    // ImageMagick's complaints about the file, none when it reads it cleanly.
    std::string magick_complaints(const std::string& png, const std::string& name) {
        const fs::path file = dir_ / (name + ".im.png"), err = dir_ / (name + ".im.err");
        std::ofstream(file, std::ios::binary) << png;
        // Writing as txt: makes convert decode the pixels, not just the header. The text itself is
        // thrown away, as only the error stream matters.
        const std::string command = "convert '" + file.string() + "' txt:- >/dev/null 2>'" + err.string() + "'";
        const int rc = std::system(command.c_str());
        // Anything on the error stream counts, so a warning with exit status 0 is a complaint too.
        return (rc != 0 ? "failed: " : "") + slurp(err);
    }

    static std::string slurp(const fs::path& p) {
        // A file that can't be opened reads as an empty string, the same as an empty file.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

struct Case {
    int bits;
    std::uint32_t width, height;
    std::size_t entries;
    std::uint32_t x_pels, y_pels;
    int level;
};

// In {1, 33, 5, 2, 3780, 1890, 9} the 33 pixels of 1 bit take five bytes with seven bits to spare,
// and the two resolutions differ so that a swap would show.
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
    unsigned seed = 1;
    std::vector<std::pair<std::string, std::string>> pngs;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        Picture p = random_picture(c.width, c.height, c.bits, c.entries, seed++);
        p.format.x_pels_per_meter = c.x_pels;
        p.format.y_pels_per_meter = c.y_pels;
        p.format.level = c.level;
        // This is also the file's name in read_back, which writes all the files before reading
        // any. Two cases with the same name would overwrite each other, and the level and
        // resolution are not part of it.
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
    // An ASSERT, because the loop below uses got's indices for expected and pngs as well.
    ASSERT_EQ(got.size(), expected.size()) << got.back();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << pngs[i].first;
}

TEST_F(PngFiles, EveryPaletteSizeFromTwoTo256) {
    std::vector<std::pair<std::string, std::string>> pngs;
    std::vector<std::string> expected;
    for (std::size_t entries = 2; entries <= 256; ++entries) {
        // 2 entries take 1 bit, 3 and 4 take 2, 5 to 16 take 4, and the rest 8. Sizes 2 to 16 are
        // thus tried twice, which gives 15 * 2 + 240 = 270 pictures.
        const int bits = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
        // Each size at its smallest depth and at 8 bits; an odd width, so
        // that the last byte is part-filled.
        const std::vector<int> depths = bits == 8 ? std::vector<int>{8} : std::vector<int>{bits, 8};
        for (int depth : depths) {
            // The depth is below 10, so each pair of size and depth has its own seed.
            const Picture p = random_picture(5, 2, depth, entries, unsigned(entries * 10 + depth));
            pngs.emplace_back(std::to_string(depth) + "bit-" + std::to_string(entries), encode(p));
            expected.push_back(expected_text(p));
        }
    }
    const std::vector<std::string> got = read_back(pngs);
    ASSERT_EQ(got.size(), expected.size()) << got.back();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << pngs[i].first;
}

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
        // Four bytes an entry, so 0 entries leave the palette empty.
        f.palette.assign(4 * r.entries, 0);
        EXPECT_FALSE(webfmt::png_writable(f));
        webfmt::StringSink sink;
        webfmt::PngWriter w(sink, f);
        const unsigned char row[8] = {};
        // The writer is driven as if the format were fine: it has to stay silent through write_row
        // and finish, without so much as the PNG signature in the sink.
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
        // The picture has four rows, so for the run of five the index wraps and row 0 is given a
        // second time.
        for (std::size_t y = 0; y < rows; ++y) w.write_row(p.rows[y % p.rows.size()].data());
        EXPECT_FALSE(w.finish());
    }
}

TEST(PngWriter, ChunksAroundTheStreamAreExact) {
    // A 1 x 1 black-and-white picture at 96 dpi: the bytes before the pixel
    // data, byte for byte (CRCs as every PNG reader computes them).
    Picture p = random_picture(1, 1, 1, 2, 3);
    p.format.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // 96 dpi is 96 / 0.0254, about 3779.5 pixels per metre. Rounded to 3780 it is 0x0EC4, the two
    // values in the pHYs chunk below.
    p.format.x_pels_per_meter = p.format.y_pels_per_meter = 3780;
    const std::string png = encode(p);
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end. Beside the 8-byte signature, each chunk is 12 bytes plus its data: 13 for IHDR, 6 for
    // PLTE and 9 for pHYs.
    const std::string head(
        "\x89PNG\r\n\x1a\n"
        "\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x01\x03\0\0\0\x25\xdb\x56\xca"
        "\0\0\0\x06PLTE\0\0\0\xff\xff\xff\xa5\xd9\x9f\xdd"
        "\0\0\0\x09pHYs\0\0\x0e\xc4\0\0\x0e\xc4\x01\x95\x2b\x0e\x1b",
        8 + 25 + 18 + 21);
    ASSERT_GT(png.size(), head.size());
    EXPECT_EQ(png.substr(0, head.size()), head);
    // The last chunk has no data, so it is just its 12 bytes of length, type and CRC.
    EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

}  // namespace
