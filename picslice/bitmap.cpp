// Bitmap pictures (types 5 and 6) as Windows .BMP files: a 14-byte file
// header, a 40-byte info header, the colour table and the rows.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "png.h"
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

namespace {

// Rows longer than this make no PNG: each is held whole, a few times over
// (the block read, the row converted, filtered and the one above), and the
// peak memory of any picture stays under 16 MiB.
constexpr std::uint64_t png_row_limit = 2u << 20;
// The rows read back from a .BMP at a time.
constexpr std::uint64_t png_read_block = 64u << 10;

}  // namespace

std::string png_refusal(const BitmapHeader& h) {
    if (h.Planes != 1) return std::to_string(h.Planes) + " planes";
    switch (h.BitCount) {
    case 1: case 2: case 4: case 8: case 24: case 32: break;
    default: return std::to_string(h.BitCount) + " bits per pixel";
    }
    if (h.Width == 0 || h.Height == 0) return "no pixels";
    if (h.Width > 0x7FFFFFFF || h.Height > 0x7FFFFFFF) return "more than 2^31 - 1 rows or columns";
    if ((std::uint64_t(h.BitCount) * h.Width + 31) / 32 * 4 > png_row_limit) return "rows too long";
    return "";
}

namespace {

// The PNG's format for the bitmap; its colour table (every entry, the
// writer keeping those the pixels use) still to be read from the .BMP.
webfmt::PngFormat png_format_of(const BitmapHeader& h, int type, int level) {
    const BmpLayout l = layout_of(h, type);
    webfmt::PngFormat f;
    f.width = h.Width;
    f.height = h.Height;
    f.bits_per_pixel = h.BitCount == 32 ? 24 : h.BitCount;
    f.x_pels_per_meter = l.headers.x_pels_per_meter;
    f.y_pels_per_meter = l.headers.y_pels_per_meter;
    f.level = level;
    // A palette entry past the depth's reach can never be shown.
    if (h.BitCount <= 8) f.palette.resize(4 * std::size_t(std::min(l.entries, 1u << h.BitCount)));
    f.picture_bits = h.BitCount;
    f.picture_entries = h.BitCount <= 8 ? l.entries : 0;
    // The help compiler's transparent form: a colour table and
    // ColorsImportant 1; the viewer draws the table's last colour as the
    // window's background.
    if (type == picfmt::device_independent_bitmap && h.ColorsImportant == 1 && l.entries != 0 &&
        4 * std::size_t(l.entries) == f.palette.size())
        f.transparent = int(l.entries - 1);
    return f;
}

// The rows of a .BMP file (whole, or cut short: missing bytes read as zeros)
// from the top row down, a block of rows read at a time from the end.
class BmpRowsTopDown {
public:
    BmpRowsTopDown(InFile& in, std::uint64_t pixel_offset, std::uint64_t stride, std::uint32_t height)
        : in_(in), pixel_offset_(pixel_offset), stride_(stride), next_(height) {
        block_rows_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, png_read_block / stride));
        block_.resize(static_cast<std::size_t>(stride * std::min<std::uint64_t>(block_rows_, height)));
    }
    // The next row; called once for each.
    const unsigned char* next() {
        --next_;  // the .BMP's row number, bottom row 0
        if (next_ < first_) {
            first_ = next_ + 1 >= block_rows_ ? next_ + 1 - block_rows_ : 0;
            const std::uint64_t at = pixel_offset_ + std::uint64_t(first_) * stride_;
            const std::uint64_t n = (std::uint64_t(next_) - first_ + 1) * stride_;
            in_.seek(at);
            const std::uint64_t have = std::min(n, in_.remaining());
            in_.read(block_.data(), static_cast<std::size_t>(have));
            std::memset(block_.data() + have, 0, static_cast<std::size_t>(n - have));
        }
        return block_.data() + std::uint64_t(next_ - first_) * stride_;
    }

private:
    InFile& in_;
    std::uint64_t pixel_offset_, stride_;
    std::uint32_t next_;
    std::uint32_t first_ = UINT32_MAX;  // of the rows in block_
    std::uint32_t block_rows_;
    std::vector<unsigned char> block_;
};

}  // namespace

std::uint64_t png_size_bound(const BitmapHeader& h, int type) {
    return webfmt::png_size_bound(png_format_of(h, type, webfmt::png_default_level));
}

bool write_png_of_bmp(const BitmapHeader& h, int type, std::FILE* bmp, webfmt::Sink& out,
                      const std::function<bool()>& stop, int level) {
    const BmpLayout l = layout_of(h, type);
    // The streams of each step on the heap, so that the next step's take
    // their memory (a picture's peak memory is that of its largest step).
    const auto in_file = std::make_unique<InFile>(bmp);
    InFile& in = *in_file;
    // The blocks of rows are read straight into their buffer; the stream's
    // own buffer needs no more than the colour table.
    in.set_read_size(4096);
    webfmt::PngFormat f = png_format_of(h, type, level);
    if (!f.palette.empty()) {
        in.seek(bmp_headers_size);
        in.read(f.palette.data(), f.palette.size());
    }
    const std::uint64_t stride = (std::uint64_t(h.BitCount) * h.Width + 31) / 32 * 4;
    // The rows are read twice from the file: for the colours they use, and
    // to write them.
    std::unique_ptr<BmpRowsTopDown> rows;
    std::vector<unsigned char> rgb(h.BitCount == 32 ? 3 * std::size_t(h.Width) : 0);
    return webfmt::write_png(out, f, [&](std::uint32_t y) -> const unsigned char* {
        if (stop()) return nullptr;
        if (y == 0) {
            rows.reset();
            rows = std::make_unique<BmpRowsTopDown>(in, l.pixel_offset, stride, h.Height);
        }
        const unsigned char* row = rows->next();
        if (h.BitCount == 32) {  // B G R and a byte unused
            for (std::uint32_t x = 0; x < h.Width; ++x) std::memcpy(&rgb[3 * std::size_t(x)], row + 4 * std::size_t(x), 3);
            row = rgb.data();
        }
        return row;
    });
}

namespace {

// The bitmap's PNG from its .BMP file at bmp_path, into the output o.
void write_png(SplitState& s, const BitmapHeader& h, int type, const std::string& bmp_path, Output& o) {
    std::FILE* bmp = picfmt::open_file(bmp_path, "rb");
    if (!bmp) {
        picture_failure(s, "Can not open '%s'%s\n", bmp_path.c_str(), picfmt::system_reason(errno).c_str());
        std::fclose(o.file);
        picfmt::remove_file(o.temp);
        return;
    }
    std::setvbuf(bmp, nullptr, _IONBF, 0);
    const auto out_file = std::make_unique<OutFile>(o.file);
    OutFile& out = *out_file;
    out.set_limit(s.budget);
    webfmt::OutFileSink sink(out);
    const bool whole = write_png_of_bmp(h, type, bmp, sink, [&out] { return out.failed() || out.over_limit(); },
                                        s.run->png_level);
    std::fclose(bmp);
    if (!whole && !out.failed() && !out.over_limit()) {  // deflate found no memory
        picture_failure(s, "Can not write to '%s'%s\n", o.name.c_str(), picfmt::system_reason(ENOMEM).c_str());
        out.close();
        picfmt::remove_file(o.temp);
        return;
    }
    note_limit(s, out.over_limit(), UINT64_MAX, out.tell());
    const std::string bmp_output = s.picture.output;
    if (finish_output(s, o, out)) s.picture.png_output = o.name;
    if (s.picture.bmp_written) s.picture.output = bmp_output;  // the page and catalogue name the .BMP first
}

// Creates the PNG output of the current picture; false, after a line, when
// it can not be made.
bool create_png(SplitState& s, const BitmapHeader& h, const std::string& name, std::uint64_t budget_before,
                Output& o) {
    const std::string refusal = png_refusal(h);
    if (!refusal.empty()) {
        picture_failure(s, "Picture %d of '%s' has %s, which no PNG holds; '%s' not written.\n", s.index,
                        s.name.c_str(), refusal.c_str(), name.c_str());
        return false;
    }
    // Rows missing from a damaged picture are zeros in the PNG: what the
    // picture's full rows take must fit what the input may still write.
    const std::uint64_t rows = (std::uint64_t(h.BitCount) * h.Width + 31) / 32 * 4 * h.Height;
    if (rows > budget_before) {
        picture_failure(s, "Picture %d of '%s' would pass the limit of what one input may write as a PNG; '%s' not written.\n",
                        s.index, s.name.c_str(), name.c_str());
        return false;
    }
    if (!create_output(s, name, o)) return false;
    picfmt::report_progress("Extracting %ld x %ld x %u Bitmap '%s' (%ldx%ld dpi)...\n", long(h.Width),
                            long(h.Height), unsigned(h.Planes * h.BitCount), o.name.c_str(), long(h.XDpi),
                            long(h.YDpi));
    return true;
}

// The PNG of a bitmap decoded into a file of its own beside the PNG, which
// goes once the PNG is made. With keep_window the LZ77 window is left as it
// was, so that later pictures decode as they would without this PNG. True
// when the picture was decoded.
bool png_through_stage(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in, const std::string& png,
                       std::uint64_t budget_before, bool keep_window) {
    Output png_out;
    if (!create_png(s, h, png, budget_before, png_out)) return false;
    Output stage;
    stage.name = png;
    stage.file = picfmt::create_temp_beside(png, stage.temp, true);
    if (!stage.file) {
        picture_failure(s, "Can not create '%s'%s\n", png.c_str(), picfmt::system_reason(errno).c_str());
        std::fclose(png_out.file);
        picfmt::remove_file(png_out.temp);
        return false;
    }
    unsigned char window[picfmt::lz77_window_size];
    if (keep_window) picfmt::lz77_window_snapshot(window);
    auto out = std::make_unique<OutFile>(stage.file);
    out->set_limit(output_limit(s, bmp_file_size(h, type)));
    write_bmp(h, type, packing, in, *out);
    if (keep_window) picfmt::lz77_window_restore(window);
    const bool cut = out->over_limit() && s.budget < bmp_file_size(h, type);
    const bool closed = out->close();
    const int error = out->error();
    out.reset();
    if (!closed) {
        picture_failure(s, "Can not write to '%s'%s\n", png.c_str(), picfmt::system_reason(error).c_str());
    } else if (cut) {
        note_limit(s, true, UINT64_MAX, 0);
    }
    if (closed && !cut) {
        write_png(s, h, type, stage.temp, png_out);
    } else {
        std::fclose(png_out.file);
        picfmt::remove_file(png_out.temp);
    }
    picfmt::remove_file(stage.temp);
    return true;
}

}  // namespace

void extract_kept_bitmap_png(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in) {
    if (!s.run->png || s.stopped) return;
    const std::string kept = s.picture.output;  // the .Snn file
    if (kept.empty()) return;
    in.clear_past_end();
    in.seek(s.picture.data);
    png_through_stage(s, h, type, packing, in, png_name(kept), s.budget, true);
    s.picture.output = kept;  // the page and catalogue name the .Snn first
}

void extract_bitmap(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in) {
    name_bitmap(s, s.index, h.XDpi, h.YDpi);
    const std::string bmp_name = s.output_name();
    const std::string png = png_name(bmp_name);
    const std::uint64_t budget_before = s.budget;
    // The file ends with the full rows: what the data would decode beyond
    // them is not written.
    const std::uint64_t own_limit = bmp_file_size(h, type);
    // The hotspots are listed once the picture's file is made: its .BMP
    // when .BMP files are wanted (as in a run without PNG files), else its
    // PNG.
    bool listed = false;
    Output bmp;
    if (s.run->bmp && create_output(s, bmp)) {
        picfmt::report_progress("Extracting %ld x %ld x %u Bitmap '%s' (%ldx%ld dpi)...\n", long(h.Width),
                                long(h.Height), unsigned(h.Planes * h.BitCount), bmp.name.c_str(), long(h.XDpi),
                                long(h.YDpi));
        auto out = std::make_unique<OutFile>(bmp.file);
        out->set_limit(output_limit(s, own_limit));
        const std::uint64_t length = write_bmp(h, type, packing, in, *out);
        listed = true;
        note_limit(s, out->over_limit(), own_limit, length);
        if (finish_output(s, bmp, *out)) s.picture.bmp_written = true;
        const int error = out->failed() ? out->error() : errno;
        out.reset();
        Output png_out;
        if (s.run->png && !s.stopped && !s.picture.bmp_written) {
            // Its rows went with the .BMP.
            picture_failure(s, "Can not write to '%s'%s\n", png.c_str(), picfmt::system_reason(error).c_str());
        } else if (s.run->png && !s.stopped && create_png(s, h, png, budget_before, png_out)) {
            write_png(s, h, type, bmp_name, png_out);
        }
    } else if (s.run->png) {
        // No .BMP to read the rows back from; a .BMP that was wanted but
        // could not be made leaves the LZ77 window as it was, so later
        // pictures decode as in a run without PNG files.
        listed = png_through_stage(s, h, type, packing, in, png, budget_before, s.run->bmp) && !s.run->bmp;
    }
    if (!listed) return;
    if (h.HotspotOffset != 0) {
        in.seek(std::uint64_t(s.offset) + h.HotspotOffset);
        list_hotspots(s, in);
    }
}

}  // namespace picslice
