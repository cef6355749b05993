// Bitmaps of a metafile's blits and pattern brushes: the DIB in a record
// decoded to a plain picture (every depth, BI_RLE4 and BI_RLE8), then out
// again as a PNG file in a data: URI.

#include <algorithm>

#include "png.h"
#include "svg_detail.h"

namespace webfmt {
namespace detail {

namespace {

// Turns the stored bytes of a bitmap into the text of a PNG data: URI in three steps. read_dib or
// read_bitmap16 checks the header and fills a Bitmap, decode copies one rectangle of it into a
// Picture, and png_data_uri encodes that Picture. The decoders rest on what the readers have
// checked: a positive, bounded size, an accepted depth and a stride that covers a row. A Bitmap
// only points into the record's bytes, so they must outlive it; a Picture owns its pixels.
std::uint32_t word_at(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
// Little-endian and built byte by byte, so p needs no alignment: 78 56 34 12 gives 0x12345678. The
// caller makes sure that four bytes are there.
std::uint32_t dword_at(const unsigned char* p) { return word_at(p) | word_at(p + 2) << 16; }

constexpr int bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3;

// The 16 colours of a 4-bit device bitmap (the VGA's).
const std::uint32_t vga_colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Walks run-length DIB bits (bottom row first), calling put(x, y, index)
// for each pixel inside the w x h bitmap, y counting rows from the bottom;
// pixels the codes never reach are not put. The codes end at the end of
// their bytes whatever they say.
template <class Put>
void walk_rle(const unsigned char* p, std::size_t n, bool four_bit, std::int64_t w, std::int64_t h, Put put) {
    std::int64_t x = 0, y = 0;
    // x advances even when the pixel falls outside the bitmap, so the column stays in step with
    // the codes.
    auto one = [&](unsigned index) {
        if (x < w && y < h) put(x, y, index);
        ++x;
    };
    std::size_t i = 0;
    // Codes come in pairs of bytes, so a lone last byte is ignored. Reaching row h also ends the
    // walk, which lets decode_rle stop early by passing a smaller h.
    while (i + 1 < n && y < h) {
        const unsigned count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // In four-bit runs the two halves of the value alternate, high half first: count 5
            // with value 0x1A puts 1, A, 1, A, 1. A run is cut at the right edge and doesn't wrap
            // to the next row.
            for (unsigned k = 0; k < count && x < w; ++k) one(four_bit ? (k % 2 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (i + 1 >= n) break;
            // A delta only moves to the right and up the picture; the pixels jumped over are not
            // put and keep the zero of hold_rows.
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // absolute: value pixels, then padding to a word
            // Four-bit pixels are packed two to a byte, rounded up: 5 pixels take 3 bytes, and the
            // padding below makes that 4.
            const std::size_t bytes = four_bit ? (value + 1) / 2 : value;
            if (bytes > n - i) break;
            for (unsigned k = 0; k < value && x < w; ++k)
                one(four_bit ? (k % 2 ? p[i + k / 2] & 15 : p[i + k / 2] >> 4) : p[i + k]);
            // The whole block is stepped over even when the right edge cut the loop short, or the
            // next code would be read from pixel data. The padding may carry i one past n; the
            // loop condition then ends the walk before anything is read.
            i += bytes + (bytes & 1);
        }
    }
}

// A channel under mask scaled to 0..255.
unsigned channel(std::uint32_t v, std::uint32_t mask) {
    // Without this return the search for the lowest set bit would find none and shift past the
    // width of the mask.
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t max = mask >> shift;
    // Rounded to nearest, with the full mask giving 255: a 5-bit 16 becomes (16 * 255 + 15) / 31 =
    // 132. The product is taken in 64 bits because a mask may be up to 32 bits wide.
    return unsigned((std::uint64_t((v & mask) >> shift) * 255 + max / 2) / max);
}

// Collects bytes in threes across calls to write and appends four digits for each group. A group
// may stay open between calls, so finish must follow the last write.
class Base64Sink : public Sink {
public:
    explicit Base64Sink(std::string& out) : out_(out) {}
    using Sink::write;
    void write(const unsigned char* data, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i) {
            group_[have_++] = data[i];
            if (have_ == 3) emit();
        }
    }
    void finish() {
        if (have_ == 0) return;
        const int had = have_;
        while (have_ < 3) group_[have_++] = 0;
        emit();
        // The zero bytes that filled the group made digits that carry no data; they become
        // padding. One byte 0x4D gives TQAA, then TQ==.
        out_.replace(out_.size() - (3 - had), 3 - had, std::string(3 - had, '='));
    }

private:
    void emit() {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::uint32_t v = std::uint32_t(group_[0]) << 16 | std::uint32_t(group_[1]) << 8 | group_[2];
        for (int s = 18; s >= 0; s -= 6) out_ += digits[v >> s & 63];
        have_ = 0;
    }
    std::string& out_;
    unsigned char group_[3] = {};
    int have_ = 0;
};

}  // namespace

// Checks sizes before reading what they cover. A false return can come after out has been reset,
// so the caller must not use out then.
bool read_dib(const unsigned char* p, std::size_t n, bool pal_colors, const Palette& palette, Bitmap& out) {
    if (n < 12) return false;
    const std::uint32_t header_size = dword_at(p);
    std::int64_t width, height;
    unsigned bits, compression = bi_rgb;
    std::uint32_t colors_used = 0;
    const bool core = header_size == 12;
    if (core) {
        width = word_at(p + 4);
        height = word_at(p + 6);
        bits = word_at(p + 10);
    } else {
        if (header_size < 40 || header_size > n) return false;
        width = std::int32_t(dword_at(p + 4));
        height = std::int32_t(dword_at(p + 8));
        bits = word_at(p + 14);
        compression = dword_at(p + 16);
        colors_used = dword_at(p + 32);
    }
    const bool top_down = height < 0;
    // A negative height marks rows stored top first. The 64-bit type lets even the lowest 32-bit
    // value be negated.
    if (top_down) height = -height;
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > max_bitmap_pixels) return false;
    const bool depth_ok = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool compression_ok = compression == bi_rgb || (compression == bi_rle8 && bits == 8 && !top_down) ||
                                (compression == bi_rle4 && bits == 4 && !top_down) ||
                                (compression == bi_bitfields && (bits == 16 || bits == 32));
    if (!depth_ok || !compression_ok) return false;

    std::size_t at = header_size;
    out = Bitmap();
    const std::uint32_t masks[3] = {bits == 16 ? 0x7C00u : 0xFF0000u, bits == 16 ? 0x03E0u : 0x00FF00u,
                                    bits == 16 ? 0x001Fu : 0x0000FFu};
    std::copy(masks, masks + 3, out.masks);
    if (compression == bi_bitfields) {
        // The masks follow the 40 bytes of a BITMAPINFOHEADER, or are the
        // next fields of a larger header.
        if (52 > n) return false;
        for (int i = 0; i < 3; ++i) out.masks[i] = dword_at(p + 40 + 4 * i);
        if (header_size == 40) at += 12;
    }
    // Zero in the header means a full table for indexed depths, 16 entries at 4 bits. Deeper
    // bitmaps may carry a table too; it is not used for colour but must be skipped to find the
    // rows.
    const std::uint64_t table_count = bits <= 8 ? (colors_used ? colors_used : 1u << bits) : colors_used;
    const unsigned entry = core ? 3 : pal_colors ? 2 : 4;
    // Counted in 64 bits, so a huge colour count from the header can't wrap round and pass.
    if (table_count * entry > n - std::min<std::uint64_t>(at, n)) return false;
    out.width = int(width);
    out.height = int(height);
    out.indexed = bits <= 8;
    out.bottom_up = !top_down;
    out.bits = bits;
    out.compression = compression;
    if (out.indexed) {
        // The table always gets its full size, so every index the bits can express has a colour.
        // With 10 colours stored at 4 bits, the last six stay black; entries beyond the full size
        // are ignored.
        out.colors.assign(std::size_t(1) << bits, 0);
        for (std::uint64_t i = 0; i < table_count && i < out.colors.size(); ++i) {
            const unsigned char* e = p + at + i * entry;
            if (pal_colors) {
                const std::uint32_t index = word_at(e);
                out.colors[i] = index < palette.size() ? palette[index] : 0;
            } else {
                out.colors[i] = std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
            }
        }
    }
    at += std::size_t(table_count * entry);
    out.rows = p + at;
    out.rows_size = n - at;
    // Rows are padded to four bytes: 9 pixels at 4 bits are 36 bits, which take 8 bytes.
    out.stride = (std::size_t(width) * bits + 31) / 32 * 4;
    return true;
}

bool read_bitmap16(const unsigned char* p, std::size_t n, std::uint32_t foreground, std::uint32_t background,
                   Bitmap& out) {
    if (n < 10) return false;
    const std::int64_t width = std::int16_t(word_at(p + 2)), height = std::int16_t(word_at(p + 4));
    const std::size_t stride = word_at(p + 6);
    const unsigned planes = p[8], bits = p[9];
    if (width <= 0 || height <= 0 || planes != 1 || !(bits == 1 || bits == 4 || bits == 24)) return false;
    if (std::uint64_t(width) * std::uint64_t(height) > max_bitmap_pixels) return false;
    // The stride comes from the record, so it must hold a full row: 20 one-bit pixels need 3
    // bytes. This also rules out zero, by which decode_rows divides.
    if (stride < (std::size_t(width) * bits + 7) / 8) return false;
    out = Bitmap();
    out.width = int(width);
    out.height = int(height);
    out.indexed = bits != 24;
    out.device = true;
    out.bits = bits;
    if (bits == 1) out.colors = {foreground, background};
    if (bits == 4) out.colors.assign(vga_colors, vga_colors + 16);
    out.rows = p + 10;
    out.rows_size = n - 10;
    out.stride = stride;
    return true;
}

namespace {

// Rows [first, last) of the picture take memory, zero-filled.
void hold_rows(Picture& pic, std::int64_t first, std::int64_t last) {
    // An empty range leaves held_rows at 0, and Picture::row then returns nullptr for each row.
    if (first >= last) return;
    pic.first_row = int(first);
    pic.held_rows = int(last - first);
    pic.pixels.assign(std::size_t(last - first) * std::size_t(pic.width) * (pic.indexed ? 1 : 3), 0);
}

// Row r must lie in the held band; nothing is checked here.
unsigned char* held_row(Picture& pic, std::int64_t r) {
    return pic.pixels.data() + std::size_t(r - pic.first_row) * std::size_t(pic.width) * (pic.indexed ? 1 : 3);
}

// Run-length rows: the band from the highest row the codes reach down to
// the bottom is held, as far as it lies in the rectangle.
void decode_rle(const Bitmap& b, std::int64_t x, std::int64_t y, Picture& pic) {
    const bool four_bit = b.compression == bi_rle4;
    // The codes are walked from the bottom row up to the rectangle's top.
    const std::int64_t rows = b.height - y;
    std::int64_t top = -1;  // from the bottom
    // This first walk only finds the highest row reached, so that memory is taken for no more than
    // the codes fill.
    walk_rle(b.rows, b.rows_size, four_bit, b.width, rows,
             [&](std::int64_t, std::int64_t row, unsigned) { top = std::max(top, row); });
    if (top < 0) return;
    // Turns a row counted from the bottom into one of the rectangle. With height 10, y 2 and top 6
    // it is 10 - 1 - 6 - 2 = 1, so row 0 stays absent.
    const std::int64_t first = std::max<std::int64_t>(0, b.height - 1 - top - y);
    hold_rows(pic, first, pic.height);
    walk_rle(b.rows, b.rows_size, four_bit, b.width, rows, [&](std::int64_t col, std::int64_t row, unsigned index) {
        const std::int64_t r = b.height - 1 - row - y, c = col - x;
        if (r >= pic.first_row && r < pic.height && c >= 0 && c < pic.width)
            held_row(pic, r)[c] = static_cast<unsigned char>(index);
    });
}

// Rows as stored (a DIB's, a BITMAP16's): those the record holds, in the
// rectangle; a DIB's last row may be cut short, a BITMAP16's must be whole.
void decode_rows(const Bitmap& b, std::int64_t x, std::int64_t y, Picture& pic) {
    // With a stride of 4, 26 bytes hold 7 rows of a DIB, the last cut short, but 6 of a BITMAP16.
    const std::int64_t stored = std::int64_t(b.device ? b.rows_size / b.stride : (b.rows_size + b.stride - 1) / b.stride);
    // In a bottom-up bitmap the missing rows are the top ones: 7 present of 10 are rows 3 to 9.
    const std::int64_t present = std::min<std::int64_t>(b.height, stored);
    // Present rows in the bitmap, top first: [from, to).
    const std::int64_t from = b.bottom_up ? b.height - present : 0, to = b.bottom_up ? b.height : present;
    hold_rows(pic, std::max<std::int64_t>(from - y, 0), std::min<std::int64_t>(to - y, pic.height));
    const std::size_t bits = b.bits;
    for (std::int64_t r = pic.first_row; r < pic.first_row + pic.held_rows; ++r) {
        const std::size_t row = std::size_t(b.bottom_up ? b.height - 1 - (r + y) : r + y);
        const unsigned char* src = b.rows + row * b.stride;
        const std::size_t have = std::min(b.stride, b.rows_size - row * b.stride);
        unsigned char* dst = held_row(pic, r);
        for (std::int64_t i = 0; i < pic.width; ++i) {
            const std::size_t bit = std::size_t(x + i) * bits;
            // Stops at the first pixel whose last bit lies beyond the bytes of a cut row; the rest
            // of the row stays 0.
            if ((bit + bits + 7) / 8 > have) break;
            if (bits <= 8) {
                const unsigned byte = src[bit / 8];
                // The leftmost pixel sits in the highest bits: at 4 bits, pixel 0 is shifted by 4
                // and pixel 1 by 0.
                dst[i] = static_cast<unsigned char>(byte >> (8 - bits - bit % 8) & ((1u << bits) - 1));
                continue;
            }
            // read_bitmap16 leaves the masks at zero, so these bytes are copied without going
            // through channel.
            if (b.device) {  // 24 bits, B G R
                dst[3 * i] = src[bit / 8 + 2];
                dst[3 * i + 1] = src[bit / 8 + 1];
                dst[3 * i + 2] = src[bit / 8];
                continue;
            }
            std::uint32_t v;
            if (bits == 16) {
                v = word_at(src + bit / 8);
            } else if (bits == 24) {
                v = std::uint32_t(src[bit / 8 + 2]) << 16 | std::uint32_t(src[bit / 8 + 1]) << 8 | src[bit / 8];
            } else {
                v = dword_at(src + bit / 8);
            }
            dst[3 * i] = static_cast<unsigned char>(channel(v, b.masks[0]));
            dst[3 * i + 1] = static_cast<unsigned char>(channel(v, b.masks[1]));
            dst[3 * i + 2] = static_cast<unsigned char>(channel(v, b.masks[2]));
        }
    }
}

}  // namespace

bool Bitmap::run_length() const { return compression == bi_rle8 || compression == bi_rle4; }

std::uint64_t decoding_cost(const Bitmap& bitmap, int y, int w, int h) {
    // Matches the rows decode_rle walks, whatever the width and height of the rectangle.
    if (bitmap.run_length()) return std::uint64_t(bitmap.width) * std::uint64_t(bitmap.height - y);
    return std::uint64_t(w) * std::uint64_t(h);
}

Picture decode(const Bitmap& bitmap, int x, int y, int w, int h) {
    Picture pic;
    pic.width = w;
    pic.height = h;
    pic.indexed = bitmap.indexed;
    pic.colors = bitmap.colors;
    if (bitmap.run_length()) {
        decode_rle(bitmap, x, y, pic);
    } else {
        decode_rows(bitmap, x, y, pic);
    }
    return pic;
}

std::string png_data_uri(const Picture& picture) {
    const int w = picture.width, h = picture.height;
    std::string uri = "data:image/png;base64,";
    Base64Sink base64(uri);
    PngFormat format;
    format.width = std::uint32_t(w);
    format.height = std::uint32_t(h);
    format.bits_per_pixel = picture.indexed ? 8 : 24;
    if (picture.indexed) {
        for (std::uint32_t c : picture.colors) {
            // Entries go out as blue, green, red and a zero byte, the order of a .BMP colour
            // table.
            format.palette.push_back(static_cast<unsigned char>(c));
            format.palette.push_back(static_cast<unsigned char>(c >> 8));
            format.palette.push_back(static_cast<unsigned char>(c >> 16));
            format.palette.push_back(0);
        }
    }
    const int channels = picture.indexed ? 1 : 3;
    // One buffer serves all rows: the callback overwrites it and returns its address, so a
    // returned row holds only until the next call.
    std::vector<unsigned char> row(std::size_t(w) * channels);
    const std::vector<unsigned char> absent(std::size_t(w) * channels, picture.absent_value);
    const bool whole = write_png(base64, format, [&](std::uint32_t r) {
        const unsigned char* src = picture.row(int(r));
        if (!src) src = absent.data();
        if (picture.indexed) {
            std::copy(src, src + w, row.begin());
        } else {
            for (int i = 0; i < w; ++i) {  // R G B to the B G R of a .BMP row
                row[3 * i] = src[3 * i + 2];
                row[3 * i + 1] = src[3 * i + 1];
                row[3 * i + 2] = src[3 * i];
            }
        }
        return row.data();
    });
    // By now uri may hold part of a file, so an empty string is returned in its place.
    if (!whole) return std::string();
    base64.finish();
    return uri;
}

}  // namespace detail
}  // namespace webfmt
