// picslice's outputs opened by the image tools people use: ImageMagick reads
// every bitmap back to the pixels the fixture encoded, and libwmf accepts the
// placeable metafile.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;
using picwriter::operator+;

// One bitmap form to test. The type decides the row padding and where colours come from, the
// packing goes to the fixture's encoder, and bits is the depth of a pixel.
struct Layout {
    int type;
    int packing;
    unsigned bits;
};

// gtest finds this by argument-dependent lookup, so it has to stay in Layout's namespace. Without
// it a failing parameter is printed as raw bytes.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << "type" << l.type << "_pack" << l.packing << "_" << l.bits << "bit";
}

// Expected colours of the 4-bit pictures of type 5, for which the test sets an empty palette. The
// order here is R, G, B, while the palettes built below hold B, G, R.
const unsigned char vga16[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is bit 5 of row[1]; at 4 bits, x =
// 3 is the low half of row[1]. Other depths fall through to one byte per pixel, so 24-bit rows
// must not come here.
unsigned pixel_index(const Bytes& row, unsigned bits, std::uint32_t x) {
    if (bits == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    if (bits == 4) return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    return row[x];
}

class ImageMagick : public testing::TestWithParam<Layout> {};

TEST_P(ImageMagick, ReadsThePixelsTheFixtureEncoded) {
    // Another program may also be called convert, so the version text is checked as well as the
    // name.
    if (!e2e::have_program("convert") || std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    const Layout l = GetParam();
    // At 13 pixels each depth leaves padding at the end of its rows, so a wrong row length shifts
    // the rows that follow.
    const std::uint32_t width = 13, height = 5;
    // Type 5 rows are padded to 2 bytes, the others to 4. At 1 bit, 13 pixels take (13 + 15) / 16
    // * 2 = 2 bytes in type 5 and (13 + 31) / 32 * 4 = 4 in type 6.
    const std::size_t stored_row = l.type == 5 ? (l.bits * width + 15) / 16 * 2 : (l.bits * width + 31) / 32 * 4;
    // The seed comes from the layout, so a failure repeats with the same pixels.
    std::mt19937 rng(l.type * 100 + l.packing * 10 + l.bits);
    std::vector<Bytes> rows(height);
    Bytes plain;
    for (Bytes& row : rows) {
        row.resize(stored_row);
        // About three bytes in four are 0x11, which gives the packers runs to find between
        // stretches of random bytes.
        for (auto& b : row) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0x11);
        plain = plain + row;
    }
    picwriter::BitmapPicture p;
    p.type = l.type;
    p.packing = l.packing;
    p.bit_count = l.bits;
    p.width = width;
    p.height = height;
    Bytes palette;
    const unsigned entries = l.bits <= 8 ? 1u << l.bits : 0;
    // Palette entries are B, G, R and a zero. Type 5 and 24-bit pictures keep an empty palette.
    for (unsigned i = 0; i < entries && l.type == 6; ++i)
        palette = palette + Bytes{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 0};
    p.palette = palette;
    p.packed = l.type == 5 && l.packing == 1
                   ? picwriter::runlen_encode(plain, picwriter::RunlenReading::reader)
                   : picwriter::pack(l.packing, plain);

    TempDir dir;
    write_file(dir / "p.shg", picwriter::container({picwriter::bitmap_record(p)}));
    // The status is not looked at here: if no p.vga comes out, convert fails in the next
    // assertion.
    run("picslice", {"p.shg"}, dir.path());
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && convert p.vga -depth 8 rgba:p.rgba").c_str()), 0);
    const Bytes rgba = read_file(dir / "p.rgba");
    // Raw RGBA has no header, so 13 x 5 pixels are exactly 260 bytes.
    ASSERT_EQ(rgba.size(), std::size_t(width) * height * 4);

    for (std::uint32_t y = 0; y < height; ++y) {
        const Bytes& row = rows[height - 1 - y];  // bitmaps are stored bottom-up
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned r, g, b;
            if (l.bits == 24) {
                b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            } else {
                const unsigned i = pixel_index(row, l.bits, x);
                if (l.type == 6) {
                    b = palette[4 * i], g = palette[4 * i + 1], r = palette[4 * i + 2];
                } else if (l.bits == 1) {
                    r = g = b = i ? 255 : 0;
                } else {
                    r = vga16[i][0], g = vga16[i][1], b = vga16[i][2];
                }
            }
            // convert gives the top row first. The fourth byte, alpha, is not compared.
            const std::uint8_t* px = &rgba[(y * width + x) * 4];
            ASSERT_EQ((Bytes{px[0], px[1], px[2]}), (Bytes{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}))
                << "pixel " << x << "," << y;
        }
    }
}

// A type 5 layout of 8 bits does not fit in here as the test stands, because its indexes would run
// past the 16 entries of vga16.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageMagick,
    testing::Values(Layout{6, 0, 1}, Layout{6, 1, 4}, Layout{6, 2, 8}, Layout{6, 3, 24}, Layout{6, 0, 24},
                    Layout{6, 2, 1}, Layout{6, 3, 4}, Layout{6, 1, 8}, Layout{5, 0, 1}, Layout{5, 1, 1},
                    Layout{5, 0, 4}, Layout{5, 1, 4}),
    [](const auto& info) {
        const Layout& l = info.param;
        return "type" + std::to_string(l.type) + "_pack" + std::to_string(l.packing) + "_" +
               std::to_string(l.bits) + "bit";
    });

TEST(Libwmf, AcceptsThePlaceableMetafile) {
    if (!e2e::have_program("wmf2svg")) GTEST_SKIP() << "wmf2svg is not installed (Debian package libwmf-bin)";
    for (int packing : {0, 2}) {
        TempDir dir;
        picwriter::MetafilePicture m;
        m.packing = packing;
        m.width = 640;
        m.height = 480;
        m.packed = picwriter::pack(packing, picwriter::metafile_rectangle_and_line());
        write_file(dir / "m.shg", picwriter::container({picwriter::metafile_record(m)}));
        run("picslice", {"m.shg"}, dir.path());
        // Standard error is kept in a file, to explain a failure here and to be checked for
        // warnings below, which can come with status 0.
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && wmf2svg -o m.svg m.wmf 2>err.txt").c_str()), 0)
            << e2e::read_text(dir / "err.txt");
        const std::string svg = e2e::read_text(dir / "m.svg");
        EXPECT_NE(svg.find("<svg"), std::string::npos) << svg;
        EXPECT_NE(svg.find("rect"), std::string::npos) << svg;
        EXPECT_EQ(e2e::read_text(dir / "err.txt"), "");
    }
}

bool have_imagemagick() {
    return e2e::have_program("convert") && std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// ImageMagick reads the whole file without a word on standard error.
void expect_imagemagick_reads(const e2e::fs::path& file) {
    // Writing the pixels out as text makes convert decode the whole picture. Its messages land
    // beside the picture, in a file with .err added to the name.
    const std::string command = "convert '" + file.string() + "' txt:- >/dev/null 2>'" + file.string() + ".err'";
    EXPECT_EQ(std::system(command.c_str()), 0) << file;
    EXPECT_EQ(e2e::read_text(file.string() + ".err"), "") << file;
}

// Real compilers' pictures, among them one that decodes a few bytes short
// of its last row, and a picture built that way.
TEST(ImageMagickOnRealFiles, OpensEveryPicture) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 10;
    p.height = 3;
    p.colors_used = 2;
    p.palette = Bytes(8, 0x40);
    p.packing = 3;
    // A row of 10 pixels is stored in 12 bytes, so three rows need 36. These 31 leave the last row
    // with 7 bytes, three pixels short.
    p.packed = picwriter::pack(3, Bytes(3 * 12 - 5, 1));
    write_file(dir / "short.shg", picwriter::container({picwriter::bitmap_record(p)}));
    run("picslice", {"short.shg"}, dir.path());
    expect_imagemagick_reads(dir / "short.vga");

    const e2e::fs::path shared = e2e::realworld_dir();
    // The built picture above is checked before this skip, so it is tested even where the folder
    // is absent.
    if (!e2e::fs::exists(shared)) GTEST_SKIP() << "no " << shared << " here";
    std::vector<std::string> inputs;
    for (const auto& e : e2e::fs::directory_iterator(shared))
        if (e.path().extension() == ".shg" || e.path().extension() == ".hlp") inputs.push_back(e.path().string());
    TempDir out;
    const e2e::Result r = run("picslice", inputs, out.path());
    EXPECT_EQ(r.status, 1) << "every winfile picture is there twice: " << r.err;
    int pictures = 0;
    // The names are listed once, before the loop, so the .err files that the checks add to the
    // same folder are neither opened nor counted.
    for (const std::string& name : e2e::list_dir(out.path())) {
        expect_imagemagick_reads(out / name);
        ++pictures;
    }
    EXPECT_EQ(pictures, 13);
}

}  // namespace
