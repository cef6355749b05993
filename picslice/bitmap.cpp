// Bitmap pictures (types 5 and 6) as Windows .BMP files: a 14-byte file
// header, a 40-byte info header, the colour table and the rows.

#include <algorithm>
#include <cstring>

#include "split.h"

namespace picslice {

namespace {

using picfmt::OutFile;

constexpr std::uint32_t bmp_headers_size = 14 + 40;

struct BmpHeaders {
    std::uint32_t file_size = 0;
    std::uint32_t pixel_offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int planes = 0;
    int bit_count = 0;
    std::uint32_t image_size = 0;
    std::uint32_t x_pels_per_meter = 0;
    std::uint32_t y_pels_per_meter = 0;
    std::uint32_t colors_used = 0;
    std::uint32_t colors_important = 0;
};

void write_headers(OutFile& out, const BmpHeaders& h) {
    out.put('B');
    out.put('M');
    picfmt::write_dword(out, h.file_size);
    picfmt::write_word(out, 0);
    picfmt::write_word(out, 0);
    picfmt::write_dword(out, h.pixel_offset);
    picfmt::write_dword(out, 40);
    picfmt::write_dword(out, h.width);
    picfmt::write_dword(out, h.height);
    picfmt::write_word(out, h.planes);
    picfmt::write_word(out, h.bit_count);
    picfmt::write_dword(out, 0);
    picfmt::write_dword(out, h.image_size);
    picfmt::write_dword(out, h.x_pels_per_meter);
    picfmt::write_dword(out, h.y_pels_per_meter);
    picfmt::write_dword(out, h.colors_used);
    picfmt::write_dword(out, h.colors_important);
}

// 39.5 pixels per metre for each dot per inch, rounded half up.
std::uint32_t pels_per_meter(std::uint32_t dpi) {
    return static_cast<std::uint32_t>((std::uint64_t(dpi) * 79 + 1) / 2);
}

// A colour table for device-dependent pictures, which carry none: black and
// white for 1 bit, the 16 VGA colours for 4 bits, those, a 6x6x6 cube and a
// grey ramp for 8 bits, a grey ramp for other depths up to 8 bits.
void write_default_palette(OutFile& out, std::uint32_t entries) {
    static const unsigned char vga[16][3] = {
        {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
        {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
        {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    auto rgb = [&out](unsigned r, unsigned g, unsigned b) {
        const unsigned char quad[4] = {static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                                       static_cast<unsigned char>(r), 0};
        out.write(quad, 4);
    };
    if (entries == 2) {
        rgb(0, 0, 0);
        rgb(255, 255, 255);
    } else if (entries == 16 || entries == 256) {
        for (const auto& c : vga) rgb(c[0], c[1], c[2]);
        if (entries == 256) {
            static const unsigned levels[6] = {0, 51, 102, 153, 204, 255};
            for (unsigned r : levels)
                for (unsigned g : levels)
                    for (unsigned b : levels) rgb(r, g, b);
            for (unsigned i = 0; i < 24; ++i) rgb(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
        }
    } else {
        for (std::uint32_t i = 0; i < entries; ++i) {
            unsigned v = entries > 1 ? unsigned(i * 255 / (entries - 1)) : 0;
            rgb(v, v, v);
        }
    }
}

// Device-dependent rows: stored padded to 2 bytes, written padded to 4 with
// spaces. The run-length reader runs across row ends.
void copy_device_dependent_rows(const BitmapHeader& h, int packing, InFile& in, OutFile& out) {
    const std::uint64_t stored = (std::uint64_t(h.BitCount) * h.Width + 15) / 16 * 2;
    const std::uint64_t pad = (stored + 3) / 4 * 4 - stored;
    unsigned char row_chunk[4096];
    picfmt::runlen_reset();
    if (stored == 0) return;  // rows of no bytes: nothing to read or write, however many
    for (std::uint32_t row = 0; row < h.Height; ++row) {
        if (packing == 1) {
            for (std::uint64_t done = 0; done < stored;) {
                if (in.exhausted() || out.failed()) return;
                std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(stored - done, sizeof row_chunk));
                for (std::size_t i = 0; i < k; ++i)
                    row_chunk[i] = static_cast<unsigned char>(picfmt::runlen_read_byte(in));
                out.write(row_chunk, k);
                done += k;
            }
        } else {
            picfmt::copy_bytes(in, static_cast<std::int64_t>(stored), out);
        }
        if (in.exhausted() || out.failed()) return;
        out.fill(0x20, static_cast<std::size_t>(pad));
    }
}

}  // namespace

namespace {

// The layout of a bitmap's .BMP file.
struct BmpLayout {
    BmpHeaders headers;
    std::uint32_t entries = 0;  // colour-table entries
    std::uint64_t pixel_offset = 0;
    std::uint64_t image_size = 0;  // the full rows
};

BmpLayout layout_of(const BitmapHeader& h, int type) {
    BmpLayout l;
    BmpHeaders& b = l.headers;
    const bool device_dependent = type == picfmt::device_dependent_bitmap;
    const std::uint32_t full_table = h.BitCount <= 8 ? 1u << h.BitCount : 0;
    if (device_dependent) {
        l.entries = full_table;
        b.colors_used = h.ColorsUsed == full_table ? h.ColorsUsed : 0;
    } else {
        l.entries = h.ColorsUsed != 0 ? h.ColorsUsed : full_table;
        b.colors_used = h.ColorsUsed;
    }
    l.pixel_offset = bmp_headers_size + 4 * std::uint64_t(l.entries);
    l.image_size = (std::uint64_t(h.BitCount) * h.Width + 31) / 32 * h.Height * 4;
    b.width = h.Width;
    b.height = h.Height;
    b.planes = h.Planes;
    b.bit_count = h.BitCount;
    // A resolution of 0 in either direction is no resolution at all.
    if (h.XDpi != 0 && h.YDpi != 0) {
        b.x_pels_per_meter = pels_per_meter(h.XDpi);
        b.y_pels_per_meter = pels_per_meter(h.YDpi);
    }
    b.colors_important = h.ColorsImportant;
    return l;
}

}  // namespace

std::uint64_t bmp_file_size(const BitmapHeader& h, int type) {
    const BmpLayout l = layout_of(h, type);
    return l.pixel_offset + l.image_size;
}

std::uint64_t write_bmp(const BitmapHeader& h, int type, int packing, InFile& in, picfmt::OutFile& out) {
    BmpLayout l = layout_of(h, type);
    BmpHeaders& b = l.headers;
    write_headers(out, b);
    if (type == picfmt::device_dependent_bitmap) {
        write_default_palette(out, l.entries);
        copy_device_dependent_rows(h, packing, in, out);
    } else {
        picfmt::copy_bytes(in, 4 * std::int64_t(l.entries), out);
        picfmt::decode_stream(packing, in, h.CompressedSize, out);
    }
    // Rows decoded a little short are completed with zeros, as readers
    // expect the full rows.
    const std::uint64_t decoded = out.tell() > l.pixel_offset ? out.tell() - l.pixel_offset : 0;
    if (decoded < l.image_size && l.image_size - decoded <= row_shortfall_limit && !out.over_limit())
        out.fill(0, static_cast<std::size_t>(l.image_size - decoded));

    const std::uint64_t length = out.tell();
    b.file_size = static_cast<std::uint32_t>(length);
    b.pixel_offset = static_cast<std::uint32_t>(l.pixel_offset);
    b.image_size = static_cast<std::uint32_t>(l.image_size);
    if (length < l.pixel_offset + l.image_size)  // cut short: say how many rows' bytes are there
        b.image_size = static_cast<std::uint32_t>(length > l.pixel_offset ? length - l.pixel_offset : 0);
    out.seek(0);
    write_headers(out, b);
    return length;
}

void extract_bitmap(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in) {
    name_bitmap(s, s.index, h.XDpi, h.YDpi);
    Output o;
    if (!create_output(s, o)) return;  // the picture is done, its hotspots not listed
    picfmt::report_progress("Extracting %ld x %ld x %u Bitmap '%s' (%ldx%ld dpi)...\n", long(h.Width),
                            long(h.Height), unsigned(h.Planes * h.BitCount), o.name.c_str(), long(h.XDpi),
                            long(h.YDpi));
    // The file ends with the full rows: what the data would decode beyond
    // them is not written.
    const std::uint64_t own_limit = bmp_file_size(h, type);
    OutFile out(o.file);
    out.set_limit(output_limit(s, own_limit));
    const std::uint64_t length = write_bmp(h, type, packing, in, out);
    note_limit(s, out.over_limit(), own_limit, length);
    if (finish_output(s, o, out)) s.picture.bmp_written = true;
    if (h.HotspotOffset != 0) {
        in.seek(std::uint64_t(s.offset) + h.HotspotOffset);
        list_hotspots(s, in);
    }
}

}  // namespace picslice
