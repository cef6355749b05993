// picslice --png: each bitmap as a PNG named after its .BMP, with the .BMP's
// pixels (ImageMagick reads both back), its resolution, and every rule the
// .BMP names follow; the other outputs stay as they are without --png.

#include <gtest/gtest.h>

#include <cctype>

#include <cstdlib>
#include <cstring>
#include <map>

#include "picwriter.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::Bytes;
using picwriter::le32;
using picwriter::operator+;

bool have_magick() {
    return e2e::have_program("convert") && std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The picture's pixels as ImageMagick reads them (8-bit RGBA), and what it
// said on standard error.
struct Pixels {
    Bytes rgba;
    std::string err;
};
Pixels magick_pixels(const fs::path& picture) {
    const fs::path out = picture.string() + ".rgba", err = picture.string() + ".err";
    const int rc = std::system(("convert " + quoted(picture) + " -depth 8 rgba:" + quoted(out) + " 2>" + quoted(err)).c_str());
    Pixels p;
    p.err = e2e::read_text(err) + (rc != 0 ? "exit status " + std::to_string(rc) : "");
    if (fs::exists(out)) p.rgba = read_file(out);
    fs::remove(out);
    fs::remove(err);
    return p;
}

// The data of the PNG's chunk of that type; absent when it has none.
bool png_chunk(const Bytes& png, const std::string& type, Bytes& data) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t n = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                              std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type) {
            data.assign(png.begin() + at + 8, png.begin() + at + 8 + n);
            return true;
        }
        at += 12 + n;
    }
    return false;
}

bool is_png(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0; }
// A one-picture SHG file that keeps a picture's hotspots: ".S04".
bool kept_picture(const std::string& name) {
    const std::size_t n = name.size();
    return n > 4 && name[n - 4] == '.' && name[n - 3] == 'S' && std::isdigit(static_cast<unsigned char>(name[n - 2])) &&
           std::isdigit(static_cast<unsigned char>(name[n - 1]));
}

std::map<std::string, Bytes> files_of(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : e2e::list_dir(dir)) files[name] = read_file(dir / name);
    return files;
}

// Runs picslice on inputs with --bmp, --png and both, each into a folder of
// its own, and checks: the PNGs are the .BMP names with ".png" added, the same
// in both runs that make them; ImageMagick reads each without a word and gets
// the .BMP's pixels; the pHYs chunk holds the .BMP's pixels-per-metre fields,
// or is absent when they are 0; everything else, the listing and the
// messages (but for the PNG lines) are those of the run without --png.
void check_png_runs(const std::vector<std::string>& inputs) {
    TempDir dir;
    struct Mode {
        const char* folder;
        std::vector<std::string> options;
    };
    const Mode modes[] = {{"bmp", {}}, {"png", {"--png"}}, {"both", {"--png", "--bmp"}}};
    std::map<std::string, e2e::Result> results;
    for (const Mode& m : modes) {
        fs::create_directory(dir / m.folder);
        std::vector<std::string> args = m.options;
        args.push_back("-o");
        args.push_back(m.folder);
        args.insert(args.end(), inputs.begin(), inputs.end());
        results[m.folder] = run("picslice", args, dir.path());
    }
    const auto bmp = files_of(dir / "bmp"), png = files_of(dir / "png"), both = files_of(dir / "both");
    EXPECT_EQ(results["both"].out, results["bmp"].out);
    EXPECT_EQ(results["both"].status, results["bmp"].status);
    std::string both_err_without_png, png_err;
    {
        std::istringstream lines(results["both"].err);
        for (std::string line; std::getline(lines, line);)
            if (line.find(".png'") == std::string::npos) both_err_without_png += line + "\n";
    }
    std::string bmp_err = results["bmp"].err;
    for (std::size_t at; (at = bmp_err.find("bmp/")) != std::string::npos;) bmp_err.replace(at, 4, "both/");
    EXPECT_EQ(both_err_without_png, bmp_err);

    std::size_t pngs = 0;
    for (const auto& [name, bytes] : both) {
        if (!is_png(name)) {
            EXPECT_EQ(bmp.count(name), 1u) << name;
            if (bmp.count(name)) {
                EXPECT_EQ(bytes, bmp.at(name)) << name;
            }
            // Metafiles and single-picture SHG files are as before; .BMP
            // files are there only with --bmp.
            if (both.count(name + ".png") && !kept_picture(name)) {
                EXPECT_EQ(png.count(name), 0u) << name;
            } else {
                EXPECT_EQ(png.count(name), 1u) << name;
                if (png.count(name)) {
                    EXPECT_EQ(png.at(name), bytes) << name;
                }
            }
            continue;
        }
        ++pngs;
        SCOPED_TRACE(name);
        const std::string bmp_name = name.substr(0, name.size() - 4);
        if (kept_picture(bmp_name)) {  // a picture kept with its hotspots: no .BMP, the PNG all the same
            ASSERT_EQ(png.count(name), 1u) << "not made by --png alone";
            EXPECT_EQ(png.at(name), bytes);
            const Pixels pixels = magick_pixels(dir / "both" / name);
            EXPECT_EQ(pixels.err, "");
            EXPECT_FALSE(pixels.rgba.empty());
            continue;
        }
        ASSERT_EQ(bmp.count(bmp_name), 1u) << "no .BMP beside it";
        ASSERT_EQ(png.count(name), 1u) << "not made by --png alone";
        EXPECT_EQ(png.at(name), bytes);
        EXPECT_EQ(png.count(bmp_name), 0u) << "--png alone made the .BMP too";
        const Pixels from_png = magick_pixels(dir / "both" / name);
        const Pixels from_bmp = magick_pixels(dir / "bmp" / bmp_name);
        EXPECT_EQ(from_png.err, "");
        EXPECT_FALSE(from_png.rgba.empty());
        const Bytes& b = bmp.at(bmp_name);
        if (b[28] == 32) {
            // The fourth byte of a 32-bit pixel is reserved (Windows shows
            // the colour alone), but ImageMagick takes it for alpha.
            Bytes opaque = from_bmp.rgba;
            for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
            EXPECT_TRUE(from_png.rgba == opaque) << "pixels differ from the .BMP's";
        } else {
            EXPECT_TRUE(from_png.rgba == from_bmp.rgba) << "pixels differ from the .BMP's";
        }
        Bytes phys;
        if (le32(b, 38) == 0 && le32(b, 42) == 0) {
            EXPECT_FALSE(png_chunk(bytes, "pHYs", phys));
        } else {
            ASSERT_TRUE(png_chunk(bytes, "pHYs", phys));
            EXPECT_EQ(phys, (Bytes{std::uint8_t(b[41]), b[40], b[39], b[38], b[45], b[44], b[43], b[42], 1}));
        }
    }
    EXPECT_GT(pngs, 0u);
    // One PNG for each .BMP, and no temporary file left behind.
    for (const auto& [name, bytes] : bmp) {
        const bool bitmap = both.count(name + ".png") != 0;
        EXPECT_EQ(png.count(name + ".png"), bitmap ? 1u : 0u) << name;
    }
    for (const auto& [name, bytes] : png)
        EXPECT_TRUE(is_png(name) || bmp.count(name)) << name << " left behind";
}

std::string shared_dir() { return e2e::realworld_dir().string(); }

TEST(PngOutputs, RealFilesGiveTheBmpPixels) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    if (!fs::is_directory(shared_dir())) GTEST_SKIP() << "no real files at " << shared_dir();
    std::vector<std::string> containers;
    for (const auto& entry : fs::directory_iterator(shared_dir()))
        if (entry.path().extension() == ".shg" || entry.path().extension() == ".mrb")
            containers.push_back(entry.path().string());
    std::sort(containers.begin(), containers.end());
    ASSERT_FALSE(containers.empty());
    check_png_runs(containers);
    if (fs::exists(shared_dir() + "/winfile.hlp")) check_png_runs({shared_dir() + "/winfile.hlp"});
}

TEST(PngOutputs, ShippedSamplesGiveTheBmpPixels) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    check_png_runs({SOURCE_DIR "/examples/sample.mrb", SOURCE_DIR "/examples/hotspots.shg"});
    check_png_runs({SOURCE_DIR "/examples/manual.hlp"});
}

// Pictures made in code: each depth, a resolution and none, rows completed
// with zeros, a 32-bit picture (as RGB), run through the same checks.
TEST(PngOutputs, FixturesGiveTheBmpPixels) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    std::vector<std::string> inputs;
    struct Case {
        const char* name;
        int type, packing;
        unsigned bits;
        std::uint32_t width, height, xdpi, ydpi;
        std::size_t short_by;  // bytes missing from the last row
    };
    const Case cases[] = {
        {"one", 6, 0, 1, 13, 5, 96, 96, 0},    {"four", 6, 2, 4, 7, 3, 96, 48, 0},
        {"eight", 6, 1, 8, 9, 4, 0, 0, 0},     {"rgb", 6, 3, 24, 5, 6, 120, 120, 0},
        {"rgbx", 6, 0, 32, 3, 2, 72, 72, 0},   {"short", 6, 0, 8, 6, 3, 96, 72, 5},
        {"ddb1", 5, 0, 1, 11, 2, 96, 96, 0},   {"ddb4", 5, 1, 4, 5, 3, 0, 0, 0},
        {"palette3", 6, 0, 8, 4, 2, 96, 96, 0},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        BitmapPicture p;
        p.type = c.type;
        p.packing = c.packing;
        p.bit_count = c.bits;
        p.width = c.width;
        p.height = c.height;
        p.xdpi = c.xdpi;
        p.ydpi = c.ydpi;
        const std::size_t row = c.type == 5 ? (c.bits * c.width + 15) / 16 * 2 : (c.bits * c.width + 31) / 32 * 4;
        const unsigned entries = std::string(c.name) == "palette3" ? 3 : c.bits <= 8 ? 1u << c.bits : 0;
        if (c.type == 6) {
            p.colors_used = std::string(c.name) == "palette3" ? 3 : 0;
            for (unsigned i = 0; i < entries; ++i)
                p.palette = p.palette + Bytes{std::uint8_t(i * 37 + seed), std::uint8_t(i * 11), std::uint8_t(255 - i), 0};
        }
        Bytes plain = picwriter::picture_like(row * c.height - c.short_by, seed++);
        if (entries == 3)
            for (auto& b : plain) b %= 3;
        p.packed = c.type == 5 && c.packing == 1 ? picwriter::runlen_encode(plain, picwriter::RunlenReading::reader)
                                                 : picwriter::pack(c.packing, plain);
        write_file(dir / (std::string(c.name) + ".shg"), picwriter::container({picwriter::bitmap_record(p)}));
        inputs.push_back((dir / (std::string(c.name) + ".shg")).string());
    }
    check_png_runs(inputs);
}

// A name that is already taken by what must stay: the input itself.
TEST(PngOutputs, NeverReplaceTheInput) {
    TempDir dir;
    const Bytes input = picwriter::small_container();
    write_file(dir / "pic.vga.png", input);
    const e2e::Result r = run("picslice", {"--png", "--bmp", "pic.vga.png"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Extracting 8 x 1 x 1 Bitmap 'pic.vga' (96x96 dpi)...\n"
              "Can not create 'pic.vga.png': it is the input file\n");
    EXPECT_EQ(read_file(dir / "pic.vga.png"), input);
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"pic.vga", "pic.vga.png"}));
}

// Depths and sizes no PNG holds: a line, and the .BMP as before.
TEST(PngOutputs, WhatNoPngHoldsIsALine) {
    TempDir dir;
    BitmapPicture sixteen = picwriter::small_bitmap();
    sixteen.bit_count = 16;
    sixteen.width = 2;
    sixteen.palette.clear();
    sixteen.packed = Bytes(4, 0x21);
    BitmapPicture empty = picwriter::small_bitmap();
    empty.height = 0;
    empty.packed.clear();
    write_file(dir / "s.shg", picwriter::container({picwriter::bitmap_record(sixteen)}));
    write_file(dir / "e.shg", picwriter::container({picwriter::bitmap_record(empty)}));
    const e2e::Result r = run("picslice", {"--png", "--bmp", "s.shg", "e.shg"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Extracting 2 x 1 x 16 Bitmap 's.vga' (96x96 dpi)...\n"
              "Picture 0 of 's.shg' has 16 bits per pixel, which no PNG holds; 's.vga.png' not written.\n"
              "Extracting 8 x 0 x 1 Bitmap 'e.vga' (96x96 dpi)...\n"
              "Picture 0 of 'e.shg' has no pixels, which no PNG holds; 'e.vga.png' not written.\n"
              "picslice: 2 files, 2 pictures written, 0 skipped\n");
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"e.shg", "e.vga", "s.shg", "s.vga"}));
}

// The LZ77 window lives from picture to picture: picture 1 copies the first
// bytes picture 0 left there. A .BMP that could not be made (its name is a
// folder) is not decoded in a run without PNG files, so picture 1's .BMP
// copies zeros; a PNG made of picture 0 all the same leaves the window so.
// Without .BMP files, picture 0 is decoded for its PNG, and picture 1's PNG
// copies its bytes.
TEST(PngOutputs, TheWindowLaterPicturesSeeIsThatOfTheBmpRun) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    BitmapPicture first = picwriter::small_bitmap();
    first.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    first.packing = 2;
    first.packed = {0x00, 0xAA, 0xBB, 0xCC, 0xDD};  // four literals
    BitmapPicture second = first;
    second.packed = {0x01, 0xFF, 0x1F};  // 4 bytes from 4096 back: slots 0 to 3
    const Bytes container = picwriter::container({picwriter::bitmap_record(first), picwriter::bitmap_record(second)});
    std::map<std::string, Bytes> second_bmp;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--png", "--bmp"}}) {
        TempDir dir;
        write_file(dir / "w.shg", container);
        fs::create_directory(dir / "w.vga");
        std::vector<std::string> args = options;
        args.push_back("w.shg");
        const e2e::Result r = run("picslice", args, dir.path());
        EXPECT_EQ(r.status, 1);
        const Bytes bmp = read_file(dir / "w.bmp");
        ASSERT_EQ(bmp.size(), 66u);
        EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.end()), Bytes(4, 0)) << r.err;
        if (!options.empty()) {
            EXPECT_TRUE(fs::exists(dir / "w.vga.png"));
            EXPECT_TRUE(fs::exists(dir / "w.bmp.png"));
        }
    }
    TempDir dir;
    write_file(dir / "w.shg", container);
    const e2e::Result r = run("picslice", {"--png", "w.shg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"w.bmp.png", "w.shg", "w.vga.png"}));
    // The second picture's row is AA BB CC DD: 8 pixels of the bits of AA.
    const Pixels second_png = magick_pixels(dir / "w.bmp.png");
    ASSERT_EQ(second_png.rgba.size(), 8u * 4);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(second_png.rgba[4 * x], (0xAA >> (7 - x)) & 1 ? 255 : 0) << x;
}

// The budget of one input's outputs holds for PNG files: a picture whose
// rows would pass it is a line, and nothing is written for it.
TEST(PngOutputs, TheBudgetHolds) {
    TempDir dir;
    BitmapPicture p;
    p.packing = 2;
    p.xdpi = p.ydpi = 0;
    p.bit_count = 8;
    p.width = p.height = 65536;
    p.colors_used = 1;
    p.palette = Bytes(4, 0);
    p.packed = picwriter::lz77_encode(Bytes(4096, 0));
    write_file(dir / "big.shg", picwriter::container({picwriter::bitmap_record(p)}));
    const e2e::Result r = run("picslice", {"--png", "big.shg"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Picture 0 of 'big.shg' would pass the limit of what one input may write as a PNG; "
              "'big.bmp.png' not written.\n");
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"big.shg"}));
}

}  // namespace

namespace {

// A full disk (a file-size limit): the PNG is not written, a file of its
// name from before stays, no temporary file is left, and the next input
// is split. Without --bmp its rows are staged in a file of their own, which
// meets the limit first; with --bmp they go with the .BMP.
TEST(PngOutputs, AFullDisk) {
    if (e2e::through_runner()) GTEST_SKIP() << "the file-size limit is a POSIX shell's";
    BitmapPicture p;
    p.bit_count = 8;
    p.width = 1024;
    p.height = 32;
    p.palette = Bytes(1024, 0x40);
    p.packed = Bytes(1024 * 32, 7);
    const Bytes big = picwriter::container({picwriter::bitmap_record(p)});
    struct Mode {
        std::vector<std::string> options;
        std::string lines;
    };
    const Mode modes[] = {
        {{"--png"},
         "Extracting 1024 x 32 x 8 Bitmap 'f.vga.png' (96x96 dpi)...\n"
         "Can not write to 'f.vga.png': File too large\n"
         "Extracting 8 x 1 x 1 Bitmap 'g.vga.png' (96x96 dpi)...\n"},
        {{"--png", "--bmp"},
         "Extracting 1024 x 32 x 8 Bitmap 'f.vga' (96x96 dpi)...\n"
         "Can not write to 'f.vga': File too large\n"
         "Can not write to 'f.vga.png': File too large\n"
         "Extracting 8 x 1 x 1 Bitmap 'g.vga' (96x96 dpi)...\n"
         "Extracting 8 x 1 x 1 Bitmap 'g.vga.png' (96x96 dpi)...\n"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.options.size());
        TempDir dir;
        write_file(dir / "f.shg", big);
        write_file(dir / "f.vga.png", picwriter::bytes("the file from before"));
        write_file(dir / "g.shg", picwriter::small_container());
        std::vector<std::string> args = m.options;
        args.push_back("f.shg");
        args.push_back("g.shg");
        const e2e::Result r = run("picslice", args, dir.path(), "trap '' XFSZ; ulimit -f 16 &&");
        EXPECT_EQ(r.err, m.lines + "picslice: 2 files, 1 picture written, 1 skipped\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(e2e::read_text(dir / "f.vga.png"), "the file from before");
        std::vector<std::string> expected = {"f.shg", "f.vga.png", "g.shg", "g.vga.png"};
        if (m.options.size() == 2) expected.push_back("g.vga");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(e2e::list_dir(dir.path()), expected);
    }
}

}  // namespace

namespace {

Bytes from_base64(const std::string& text) {
    Bytes out;
    unsigned bits = 0, have = 0;
    for (char ch : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(alphabet, ch);
        if (ch == '=' || !at || ch == 0) break;
        bits = bits << 6 | unsigned(at - alphabet);
        if ((have += 6) >= 8) {
            have -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> have));
        }
    }
    return out;
}

}  // namespace

// Pixels past a short colour table (8 bits of 3 entries, 4 bits of 2): the
// PNG's palette holds every colour its pixels show, black past the table as
// .BMP readers show it (ImageMagick refuses such a .BMP), so ImageMagick
// reads the PNG without a word, and picjoin takes picslice's own output
// back; the page's PNG is as sound.
TEST(PngOutputs, PixelsPastTheColourTableHaveTheirPaletteEntries) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    for (unsigned bits : {8u, 4u}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        BitmapPicture p;
        p.bit_count = bits;
        p.width = 16;
        p.height = bits == 8 ? 16 : 4;
        p.colors_used = bits == 8 ? 3 : 2;
        p.palette = bits == 8 ? Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0} : Bytes{0, 128, 255, 0, 255, 128, 0, 0};
        Bytes rows;
        for (unsigned i = 0; i < 256; ++i) rows.push_back(bits == 8 ? std::uint8_t(i) : std::uint8_t(i * 0x11 + 0x01));
        rows.resize((bits * p.width + 31) / 32 * 4 * p.height);
        p.packed = rows;
        write_file(dir / "pic.shg", picwriter::container({picwriter::bitmap_record(p)}));
        const e2e::Result split = run("picslice", {"--png", "--bmp", "--html", "pic.shg"}, dir.path());
        ASSERT_EQ(split.status, 0) << split.err;
        Pixels bmp;  // the colours shown, top row first
        for (std::uint32_t y = p.height; y-- > 0;) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const std::size_t at = (bits * p.width + 31) / 32 * 4 * y + x * bits / 8;
                const unsigned index = bits == 8 ? rows[at] : (rows[at] >> (x % 2 ? 0 : 4)) & 15;
                for (int c = 2; c >= 0; --c) bmp.rgba.push_back(4 * index < p.palette.size() ? p.palette[4 * index + c] : 0);
                bmp.rgba.push_back(255);
            }
        }
        const Pixels png = magick_pixels(dir / "pic.vga.png");
        EXPECT_EQ(png.err, "");
        EXPECT_TRUE(png.rgba == bmp.rgba) << "pixels differ from the .BMP's";
        const e2e::Result join = run("picjoin", {"j.shg", "pic.vga.png"}, dir.path());
        EXPECT_EQ(join.status, 0) << join.err;
        // The page made without --png: its bitmap from the .BMP, through the
        // same writer.
        fs::remove(dir / "pic.vga.png");
        fs::remove(dir / "pic.html");  // which showed the PNG file
        const e2e::Result page = run("picslice", {"-n", "--html", "pic.shg"}, dir.path());
        const std::string html = e2e::read_text(dir / "pic.html");
        const std::string mark = "data:image/png;base64,";
        const std::size_t at = html.find(mark);
        ASSERT_NE(at, std::string::npos) << page.err;
        write_file(dir / "page.png", from_base64(html.substr(at + mark.size(), html.find('"', at) - at - mark.size())));
        const Pixels embedded = magick_pixels(dir / "page.png");
        EXPECT_EQ(embedded.err, "");
        EXPECT_TRUE(embedded.rgba == bmp.rgba) << "the page's pixels differ from the .BMP's";
    }
}

// A row of more than 2 MiB, which the writer would hold a few times over,
// makes no PNG; one of 2 MiB does.
TEST(PngOutputs, RowsTooLongForBoundedMemoryAreALine) {
    TempDir dir;
    for (std::uint32_t width : {2u << 20, (2u << 20) + 4}) {
        BitmapPicture p = picwriter::small_bitmap();
        p.bit_count = 8;
        p.width = width;
        p.palette = {0, 0, 0, 0, 255, 255, 255, 0};
        p.colors_used = 2;
        p.packing = 2;
        p.packed = picwriter::pack(2, Bytes(width, 1));
        write_file(dir / ("w" + std::to_string(width) + ".shg"), picwriter::container({picwriter::bitmap_record(p)}));
    }
    const e2e::Result r = run("picslice", {"-q", "--png", "w2097152.shg", "w2097156.shg"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Picture 0 of 'w2097156.shg' has rows too long, which no PNG holds; 'w2097156.vga.png' not written.\n");
    EXPECT_EQ(e2e::list_dir(dir.path()),
              (std::vector<std::string>{"w2097152.shg", "w2097152.vga.png", "w2097156.shg"}));
}

// A PNG reduced to fewer bits than its picture (an 8-bit picture of two
// colours as 1 bit, a 24-bit one of four as a 2-bit palette, a 4-bit one of
// black and white as 1-bit grey) goes back through picjoin to the depth the
// .BMP goes to, by either depth rule, with the same pixels.
TEST(PngOutputs, PicjoinTakesAReducedPngBackToThePicturesDepth) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    struct Case {
        const char* name;
        unsigned bits;
        std::uint32_t colors_used;
    };
    const Case cases[] = {{"eight", 8, 0}, {"eight20", 8, 20}, {"rgb", 24, 0}, {"four", 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        BitmapPicture p;
        p.bit_count = c.bits;
        p.width = 12;
        p.height = 5;
        p.colors_used = c.colors_used;
        const unsigned entries = c.bits > 8 ? 0 : c.colors_used ? c.colors_used : 1u << c.bits;
        for (unsigned i = 0; i < entries; ++i)
            p.palette = p.palette + (i == 0 ? Bytes{0, 0, 0, 0} : i == 1 ? Bytes{255, 255, 255, 0} : Bytes{std::uint8_t(i), 9, 99, 0});
        const std::size_t stride = (c.bits * p.width + 31) / 32 * 4;
        Bytes rows(stride * p.height, 0);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const bool on = (x + y) % 3 == 0;
                if (c.bits == 24) {
                    for (int k = 0; k < 3; ++k) rows[y * stride + 3 * x + k] = std::uint8_t(on ? 40 * k + (x % 2) * 7 : 200);
                } else if (c.bits == 8) {
                    rows[y * stride + x] = on ? 1 : 0;
                } else if (on) {
                    rows[y * stride + x / 2] |= std::uint8_t(x % 2 ? 0x01 : 0x10);
                }
            }
        p.packed = rows;
        write_file(dir / "pic.shg", picwriter::container({picwriter::bitmap_record(p)}));
        ASSERT_EQ(run("picslice", {"--png", "--bmp", "pic.shg"}, dir.path()).status, 0);
        for (const char* depth : {"auto", "keep"}) {
            SCOPED_TRACE(depth);
            std::map<std::string, Bytes> split;
            for (const char* input : {"pic.vga", "pic.vga.png"}) {
                const std::string out = std::string("j-") + depth + (input[7] ? "-png" : "-bmp");
                const e2e::Result join = run("picjoin", {"--depth", depth, out + ".shg", input}, dir.path());
                ASSERT_EQ(join.status, 0) << join.err;
                fs::create_directory(dir / out);
                ASSERT_EQ(run("picslice", {"-o", out, out + ".shg"}, dir.path()).status, 0);
                split[input] = read_file(dir / out / (out + ".vga"));
            }
            const Bytes& from_bmp = split["pic.vga"];
            const Bytes& from_png = split["pic.vga.png"];
            ASSERT_GT(from_bmp.size(), 54u);
            ASSERT_GT(from_png.size(), 54u);
            EXPECT_EQ(from_png[28], from_bmp[28]) << "bits per pixel";
            const std::string b = std::string("j-") + depth + "-bmp", q = std::string("j-") + depth + "-png";
            EXPECT_TRUE(magick_pixels(dir / b / (b + ".vga")).rgba == magick_pixels(dir / q / (q + ".vga")).rgba);
        }
    }
}

// --png-best writes the same pictures, none larger, the .BMP files not.
TEST(PngOutputs, PngBestIsTheSamePicturesSmaller) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempDir dir;
    // Beside the samples' small pictures, one large enough for the best
    // level to find more than the default (the samples' alone may not).
    BitmapPicture large;
    large.bit_count = 8;
    large.width = 256;
    large.height = 192;
    large.colors_used = 256;
    for (int i = 0; i < 256; ++i)
        large.palette.insert(large.palette.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0});
    large.packed = picwriter::picture_like(256 * 192, 7);
    write_file(dir / "large.shg", picwriter::container({picwriter::bitmap_record(large)}));
    std::vector<std::string> inputs = {SOURCE_DIR "/examples/sample.mrb", "large.shg"};
    if (fs::exists(shared_dir() + "/eudorawin-mailsite-bm0.shg")) inputs.push_back(shared_dir() + "/eudorawin-mailsite-bm0.shg");
    std::uint64_t png_bytes = 0, best_bytes = 0;
    for (const char* option : {"--png", "--png-best"}) {
        fs::create_directory(dir / (option + 2));
        std::vector<std::string> args = {"-q", option, "-o", option + 2};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const e2e::Result r = run("picslice", args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const auto png = files_of(dir / "png"), best = files_of(dir / "png-best");
    for (const auto& [name, bytes] : png) {
        SCOPED_TRACE(name);
        ASSERT_EQ(best.count(name), 1u);
        if (!is_png(name)) {
            EXPECT_EQ(best.at(name), bytes);
            continue;
        }
        EXPECT_LE(best.at(name).size(), bytes.size());
        png_bytes += bytes.size();
        best_bytes += best.at(name).size();
        const Pixels a = magick_pixels(dir / "png" / name), b = magick_pixels(dir / "png-best" / name);
        EXPECT_EQ(b.err, "");
        EXPECT_TRUE(a.rgba == b.rgba);
    }
    EXPECT_EQ(best.size(), png.size());
    EXPECT_LT(best_bytes, png_bytes);
}
