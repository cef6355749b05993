// Writes the sample containers of examples/ with the test-support writer:
//   make_examples DIR
// sample.mrb: one picture for the CGA, EGA and VGA displays (run-length and
// LZ77 packed), a metafile, and a picture with hotspots.
// hotspots.shg: one picture with jump, pop-up and macro hotspots.
// manual.hlp: a small help file of three topics that show three pictures,
// one of them hotspots.shg's picture, whose hotspots jump between them.

#include <cstdio>
#include <fstream>
#include <string>

#include "helpwriter.h"
#include "picwriter.h"

namespace {

using picwriter::Bytes;

// A 4-bit picture: a yellow sun on blue, rows bottom-up, 4-byte aligned.
Bytes sun_rows(std::uint32_t width, std::uint32_t height, double aspect) {
    // Four bits a pixel, rounded up to whole 32-bit units: a width of 32 gives 159 / 32 = 4 units,
    // or 16 bytes; a width of 33 gives 163 / 32 = 5 units, or 20 bytes.
    const std::size_t stride = (4 * width + 31) / 32 * 4;
    Bytes rows(stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Distances run from the picture's centre to the pixel's centre, hence the half: at
            // width 32, x goes from -15.5 to 15.5. Scaling dy by the aspect keeps the sun round
            // where pixels are taller than wide: at 48 dpi the 16 rows reach from -15 to 15.
            const double dx = x - width / 2.0 + 0.5, dy = (y - height / 2.0 + 0.5) * aspect;
            // Squared distances avoid a square root. At width 32 the radius is 8, so yellow ends
            // at 64 and the white ring at 102.4.
            const double d2 = dx * dx + dy * dy, r = width / 4.0;
            unsigned colour = 12;                       // blue sky
            if (d2 < r * r) colour = 11;                // yellow sun
            else if (d2 < 1.6 * r * r) colour = 15;     // white ring
            // Two pixels share a byte, the even x in the high half and the odd x in the low half;
            // each mask keeps the neighbour's half.
            std::uint8_t& b = rows[y * stride + x / 2];
            b = static_cast<std::uint8_t>(x % 2 ? (b & 0xF0) | colour : (b & 0x0F) | (colour << 4));
        }
    }
    return rows;
}

// The order of the entries matters: sun_rows uses 11, 12 and 15 as indexes for yellow, blue and
// white.
Bytes vga_palette() {
    static const unsigned char vga[16][3] = {
        {0, 0, 0},       {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
        {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    Bytes p;
    // The table is written red, green, blue, but a bitmap palette stores blue, green, red and a
    // zero byte.
    for (const auto& c : vga) p.insert(p.end(), {c[2], c[1], c[0], 0});
    return p;
}

// The height follows the vertical resolution, so each variant covers the same area on its display:
// 48, 72 and 96 dpi give 16, 24 and 32 rows. The packing is both recorded and applied from the one
// argument, so the two can not disagree.
picwriter::BitmapPicture sun(int packing, std::uint32_t xdpi, std::uint32_t ydpi) {
    picwriter::BitmapPicture p;
    p.type = 6;
    p.packing = packing;
    p.xdpi = xdpi;
    p.ydpi = ydpi;
    p.bit_count = 4;
    p.width = 32;
    p.height = 32 * ydpi / 96;
    p.palette = vga_palette();
    p.packed = picwriter::pack(packing, sun_rows(p.width, p.height, 96.0 / ydpi));
    return p;
}

// The four areas of 16 by 16 tile a picture of 32 by 32, so they fit the sun only at 96 dpi, where
// it has 32 rows.
std::vector<picwriter::Hotspot> hotspots() {
    return {
        {0xE3, 0, 0, 0, 16, 16, "sun", "sun_topic"},
        {0xE2, 0, 16, 0, 16, 16, "sky", "sky_popup"},
        {0xC8, 0, 0, 16, 16, 16, "about", "About()"},
        {0xE3, 1, 16, 16, 16, 16, "hidden", "secret_topic"},
    };
}

bool write(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_examples DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];

    picwriter::MetafilePicture drawing;
    drawing.packing = 2;
    drawing.packed = picwriter::pack(2, picwriter::metafile_rectangle_and_line());
    drawing.decompressed_size = static_cast<std::int64_t>(picwriter::metafile_rectangle_and_line().size());
    picwriter::BitmapPicture linked = sun(3, 96, 96);
    linked.hotspots = picwriter::hotspot_block({hotspots()[0]});
    const Bytes mrb = picwriter::container({
        picwriter::bitmap_record(sun(1, 96, 48)),
        picwriter::bitmap_record(sun(2, 96, 72)),
        picwriter::bitmap_record(sun(3, 96, 96)),
        picwriter::metafile_record(drawing),
        picwriter::bitmap_record(linked),
    });

    picwriter::BitmapPicture shg = sun(2, 96, 96);
    shg.hotspots = picwriter::hotspot_block(hotspots(), {'m', 'a', 'c'});
    const Bytes one = picwriter::container({picwriter::bitmap_record(shg)});
    // In a help file the jumps and pop-ups of a picture are of the forms
    // without the green underline (0xE7, 0xE6), which the viewers follow.
    std::vector<picwriter::Hotspot> in_help = hotspots();
    for (picwriter::Hotspot& h : in_help)
        if (h.kind == 0xE2 || h.kind == 0xE3) h.kind = static_cast<std::uint8_t>(h.kind | 4);
    picwriter::BitmapPicture linked_in_help = sun(2, 96, 96);
    linked_in_help.hotspots = picwriter::hotspot_block(in_help, {'m', 'a', 'c'});

    // A small help file: three topics showing three pictures (one with
    // hotspots that lead to the others' topics) among the internal files a
    // help compiler writes.
    picwriter::HelpSpec manual;
    manual.title = "The Sun and the Sky";
    manual.copyright = "Made for picslice's examples";
    manual.flags = 4;
    picwriter::TopicPictureSpec sun_picture, linked_picture, drawing_picture;
    sun_picture.bm = 0;
    linked_picture.bm = 1;
    linked_picture.hotspots = static_cast<unsigned>(hotspots().size());
    drawing_picture.bm = 2;
    picwriter::TopicSpec sun_topic, sky_topic, secret_topic;
    sun_topic.title = "The Sun";
    sun_topic.context = "sun_topic";
    sun_topic.paragraphs = {{"The sun, and a picture whose parts lead to the other topics: ", {linked_picture}, "", "", false},
                            {"The sun alone: ", {sun_picture}, "sky_popup", "the sky", false}};
    sky_topic.title = "The Sky";
    sky_topic.context = "sky_popup";
    sky_topic.paragraphs = {{"A drawing of the sky: ", {drawing_picture}, "sun_topic", "back to the sun", false}};
    secret_topic.title = "A Secret";
    secret_topic.context = "secret_topic";
    secret_topic.paragraphs = {{"The hidden corner of the picture leads here. ", {}, "sun_topic", "Back to the sun", false}};
    manual.topics = {sun_topic, sky_topic, secret_topic};
    manual.files = {
        {"|bm0", picwriter::container({picwriter::bitmap_record(sun(1, 96, 96))})},
        {"|bm1", picwriter::container({picwriter::bitmap_record(linked_in_help)})},
        {"|bm2", picwriter::container({picwriter::metafile_record(drawing)})},
    };
    const Bytes help = picwriter::built_help_file(manual).bytes;

    if (!write(dir + "/sample.mrb", mrb) || !write(dir + "/hotspots.shg", one) ||
        !write(dir + "/manual.hlp", help)) {
        std::fprintf(stderr, "make_examples: can not write to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
