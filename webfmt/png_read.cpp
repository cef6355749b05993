/*
 * Reads a PNG from a source in fixed-size pieces and hands its unfiltered rows, top row first, to
 * a receiver. The chunk loop checks each chunk's header and CRC, gathers the picture's properties
 * from the small chunks, and at the first IDAT announces them to the receiver and opens the
 * inflater. From then on file bytes pass through inflation, row assembly and unfiltering, one
 * piece at a time. Plain pictures go straight to the receiver; interlaced ones are set aside pass
 * by pass in the scratch and put together after the last pass. Very wide rows keep the row above
 * in the scratch too, so memory does not grow with the picture.
 */
#include "png_read.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace webfmt {

namespace {

const unsigned char signature[png_signature_size] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG's limit for a side. It also leaves room in 32 bits for the step that pass_side() adds before
// it divides.
constexpr std::uint32_t max_side = 0x7FFFFFFF;
// Deflate codes a run of 258 bytes in two bits at best.
constexpr std::uint64_t deflate_max_ratio = 1032;
constexpr std::size_t piece_size = 64 * 1024;
// Chunks read whole are small by their rules; others pass by in pieces.
constexpr std::uint32_t small_chunk_limit = 3 * 256;

// Big-endian, as PNG stores its numbers. The casts come before the shifts because a byte of 0x80
// or more, promoted to int, would be shifted into the sign bit.
std::uint32_t get_uint32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Compares exactly four bytes, as a type in a chunk header has no terminating zero.
bool type_is(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The Adam7 passes: first column and row, and the steps between them.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass whole_image = {0, 0, 1, 1};

// The pixels of a side that a pass holds, rounded up: side 10, first 4, step 8 gives (10 - 4 + 7)
// / 8 = 1. A side that ends at or before the first pixel gives 0; without that test the unsigned
// subtraction would wrap.
std::uint32_t pass_side(std::uint32_t side, std::uint32_t first, std::uint32_t step) {
    return side > first ? (side - first + step - 1) / step : 0;
}

// Picks whichever of left (a), above (b) and above left (c) lies nearest to a + b - c. Ties must
// go to a, then b, as the encoder resolved them so. With a = 10, b = 20, c = 15 the estimate is
// 15, the distances are 5, 5 and 0, and c is taken.
unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Pixel `from` of a pass row to pixel `to` of an image row, bits each.
void copy_pixel(const unsigned char* pass_row, std::uint64_t from, unsigned char* row, std::uint64_t to, int bits) {
    if (bits >= 8) {
        const std::size_t n = std::size_t(bits) / 8;
        std::memcpy(row + to * n, pass_row + from * n, n);
        return;
    }
    // Pixels are packed from the high bits down. With 2 bits, pixel 5 is in byte 1 at place 1, so
    // it is shifted down by 8 - 2 * 2 = 4.
    const unsigned per_byte = 8u / unsigned(bits), mask = (1u << bits) - 1;
    const unsigned value = (pass_row[from / per_byte] >> (8 - bits * (from % per_byte + 1))) & mask;
    // The value is ORed in, so the target bits must be zero beforehand; gather_rows() clears each
    // piece first.
    row[to / per_byte] |= static_cast<unsigned char>(value << (8 - bits * (to % per_byte + 1)));
}

bool valid_depth(int colour, int depth) {
    switch (colour) {
    case png_grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case png_palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case png_rgb: case png_grey_alpha: case png_rgba: return depth == 8 || depth == 16;
    default: return false;
    }
}

// One reading of one file: the state is never reset, so run() is for a single call. The source,
// scratch and receiver are held by reference and must outlive it.
class Reader {
public:
    Reader(Source& in, std::uint64_t size, Scratch& scratch, PngReceiver& out)
        : in_(in), size_(size), scratch_(scratch), out_(out) {}
    ~Reader() {
        // Every early return in run() ends here, so the inflater is released after failures too,
        // but only if inflateInit() succeeded.
        if (z_open_) inflateEnd(&z_);
    }

    bool run(std::string& damage);

private:
    // Returns false so that callers can record the reason and leave in one statement. A scratch or
    // receiver that refuses returns false without coming here, which leaves damage_ empty.
    bool fail(const std::string& why) {
        damage_ = why;
        return false;
    }
    bool read_exact(unsigned char* to, std::size_t n) {
        if (in_.read(to, n) == n) return true;
        return fail("is cut short");
    }
    // Reads the four bytes after a chunk's data, so the data must have been consumed to the last
    // byte. The cast drops the upper half where uLong has 64 bits.
    bool check_crc(const unsigned char* type, uLong crc) {
        unsigned char stored[4];
        if (!read_exact(stored, 4)) return false;
        if (get_uint32(stored) == std::uint32_t(crc)) return true;
        return fail("is damaged: the CRC of its " + std::string(reinterpret_cast<const char*>(type), 4) +
                    " chunk is wrong");
    }
    bool header(const std::vector<unsigned char>& d);
    bool palette(const std::vector<unsigned char>& d);
    bool transparency(const std::vector<unsigned char>& d);
    bool resolution(const std::vector<unsigned char>& d);
    void picture_depth(const std::vector<unsigned char>& d);
    bool start_pixels();
    bool inflate_piece(const unsigned char* data, std::size_t n);
    bool take_bytes(const unsigned char* data, std::size_t n);
    bool next_pass();
    bool piece_done(std::size_t n);
    bool gather_rows();

    Source& in_;
    // The file's length in bytes, used to judge whether the claimed picture could fit in it.
    std::uint64_t size_;
    Scratch& scratch_;
    PngReceiver& out_;
    std::string damage_;

    PngInfo info_;
    bool have_header_ = false;
    bool started_ = false;  // the first IDAT came
    // Another chunk came after the first IDAT; a further IDAT is then an error.
    bool idat_over_ = false;
    // The last row has been taken; inflated bytes beyond it are ignored.
    bool rows_done_ = false;
    z_stream z_{};
    bool z_open_ = false;
    bool z_ended_ = false;
    std::vector<unsigned char> inflated_;

    // The pass being read: its pixels across and its rows, the bytes of its
    // rows, the row being read (its filter, the bytes taken), the piece
    // being filled.
    int pass_ = -1;
    std::uint32_t pass_width_ = 0, pass_rows_ = 0, pass_row_ = 0;
    // line_ leaves out the filter byte. at_ is where the current piece starts within the row.
    std::uint64_t line_ = 0, at_ = 0;
    bool need_filter_ = true;
    int filter_ = 0;
    // bpp_ is the distance in bytes to the pixel on the left as filters count it, 1 for pixels
    // under 8 bits. filled_ counts the bytes of the current piece gathered so far.
    std::size_t bpp_ = 1, filled_ = 0;
    std::vector<unsigned char> piece_;
    // The row above: whole here when it fits a piece, else in the scratch
    // from offset 0, a piece of it here; the pixel's bytes before the piece,
    // of this row and of the row above.
    std::vector<unsigned char> prior_;
    bool prior_aside_ = false;
    // Eight bytes hold the largest pixel, four channels of 16 bits.
    unsigned char carry_[8] = {}, prior_carry_[8] = {};
    // Interlaced: where each pass's rows stand in the scratch, and their bytes.
    std::uint64_t pass_at_[7] = {}, pass_line_[7] = {};
    // The next free offset in the scratch.
    std::uint64_t stored_ = 0;
};

// Checks everything before any buffer is sized from it: the sides and depth, then whether the file
// is long enough to inflate to so many rows.
bool Reader::header(const std::vector<unsigned char>& d) {
    if (have_header_) return fail("is damaged: it has two IHDR chunks");
    if (d.size() != 13) return fail("is damaged: its IHDR chunk is not 13 bytes long");
    info_.width = get_uint32(&d[0]);
    info_.height = get_uint32(&d[4]);
    info_.bit_depth = d[8];
    info_.colour = d[9];
    if (info_.width == 0 || info_.height == 0 || info_.width > max_side || info_.height > max_side)
        return fail("is damaged: it claims " + std::to_string(info_.width) + " x " + std::to_string(info_.height) +
                    " pixels");
    if (!valid_depth(info_.colour, info_.bit_depth))
        return fail("is damaged: its IHDR gives colour type " + std::to_string(info_.colour) + " with " +
                    std::to_string(info_.bit_depth) + " bits");
    if (d[10] != 0 || d[11] != 0 || d[12] > 1)
        return fail("is damaged: its IHDR names an unknown compression, filter or interlace method");
    info_.interlaced = d[12] == 1;
    have_header_ = true;

    // What the rows take inflated, against what the file could hold.
    const std::uint64_t limit = size_ > UINT64_MAX / deflate_max_ratio ? UINT64_MAX : size_ * deflate_max_ratio;
    std::uint64_t inflated = 0;
    bool fits = true;
    const int bits = info_.bits_per_pixel();
    for (int p = 0; p < (info_.interlaced ? 7 : 1); ++p) {
        const Pass& s = info_.interlaced ? adam7[p] : whole_image;
        const std::uint64_t w = pass_side(info_.width, s.x0, s.dx), h = pass_side(info_.height, s.y0, s.dy);
        if (w == 0 || h == 0) continue;
        // The 1 is the row's filter byte.
        const std::uint64_t line = 1 + (w * bits + 7) / 8;
        // Divides rather than multiplies, since h * line can exceed 64 bits at the largest sides.
        // inflated never passes limit, so the subtraction can not wrap.
        if (h > (limit - inflated) / line) fits = false;
        else inflated += h * line;
    }
    if (!fits)
        return fail("is damaged: its " + std::to_string(size_) + " bytes can not hold the " +
                    std::to_string(info_.width) + " x " + std::to_string(info_.height) + " pixels it claims");
    return true;
}

bool Reader::palette(const std::vector<unsigned char>& d) {
    if (!info_.palette.empty()) return fail("is damaged: it has two PLTE chunks");
    if (info_.colour == png_grey || info_.colour == png_grey_alpha)
        return fail("is damaged: it has a palette for grey pixels");
    const std::size_t entries = d.size() / 3;
    if (d.size() % 3 != 0 || entries == 0 || entries > 256)
        return fail("is damaged: its PLTE chunk holds " + std::to_string(d.size()) + " bytes");
    info_.palette = d;
    // Entries no index can reach are dropped, as common readers do: some
    // writers give every picture a palette of 256.
    const std::size_t reach = std::size_t(1) << info_.bit_depth;
    // A 4-bit picture with 256 entries keeps the first 16, 48 bytes. Palettes of RGB pictures are
    // only suggestions and stay whole.
    if (info_.colour == png_palette && entries > reach) info_.palette.resize(3 * reach);
    return true;
}

// For palette pictures the chunk holds one alpha per entry, so PLTE must have come first; it may
// be shorter than the palette. Otherwise it names one colour as the transparent key.
bool Reader::transparency(const std::vector<unsigned char>& d) {
    if (info_.colour == png_palette) {
        if (info_.palette.empty() || d.size() > info_.palette.size() / 3)
            return fail("is damaged: its tRNS chunk does not fit its palette");
        info_.alpha = d;
        return true;
    }
    const std::size_t samples = info_.colour == png_grey ? 1 : info_.colour == png_rgb ? 3 : 0;
    if (samples == 0) return fail("is damaged: it has a tRNS chunk beside an alpha channel");
    if (d.size() != 2 * samples) return fail("is damaged: its tRNS chunk holds " + std::to_string(d.size()) + " bytes");
    info_.has_key = true;
    // Key samples take two bytes, high byte first, whatever the depth: 0x01 0x02 becomes 258.
    for (std::size_t i = 0; i < samples; ++i) info_.key[i] = std::uint16_t(d[2 * i] << 8 | d[2 * i + 1]);
    return true;
}

bool Reader::resolution(const std::vector<unsigned char>& d) {
    if (d.size() != 9) return fail("is damaged: its pHYs chunk is not 9 bytes long");
    info_.has_phys = true;
    info_.x_pixels_per_unit = get_uint32(&d[0]);
    info_.y_pixels_per_unit = get_uint32(&d[4]);
    // With another unit the two numbers give only the pixels' proportions.
    info_.unit_is_metre = d[8] == 1;
    return true;
}

// The picture's own depth, as the writer noted it; one that is no depth of a
// picture is no note.
void Reader::picture_depth(const std::vector<unsigned char>& d) {
    // An odd note is ignored rather than reported, since the pixels can be read without it.
    if (d.size() != 3) return;
    const int bits = d[0];
    const unsigned entries = unsigned(d[1]) << 8 | d[2];
    if (!(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) return;
    // Up to 8 bits the entries must be 1 to 2^bits, above that 0: bytes 4, 0, 16 are taken as 16
    // colours in 4 bits, while 4, 0, 17 are ignored.
    if (bits <= 8 ? entries == 0 || entries > (1u << bits) : entries != 0) return;
    info_.picture_bits = bits;
    info_.picture_entries = entries;
}

// Runs once, at the first IDAT, even an empty one. What the receiver gets in begin() is final,
// which is why later property chunks are passed by.
bool Reader::start_pixels() {
    if (info_.colour == png_palette && info_.palette.empty()) return fail("is damaged: it has no palette");
    if (inflateInit(&z_) != Z_OK) return fail("could not be inflated: zlib has no memory");
    z_open_ = true;
    inflated_.resize(piece_size);
    piece_.resize(png_piece_size + 8);
    bpp_ = info_.bits_per_pixel() >= 8 ? std::size_t(info_.bits_per_pixel()) / 8 : 1;
    // The full width's row is the longest of every pass.
    const std::uint64_t row = info_.row_bytes();
    prior_aside_ = row > png_piece_size;
    prior_.resize(static_cast<std::size_t>(prior_aside_ ? png_piece_size : row));
    // A row above kept in the scratch takes up its first row bytes, so the passes are stored after
    // it.
    stored_ = prior_aside_ ? row : 0;
    started_ = true;
    if (!out_.begin(info_)) return false;
    return next_pass();
}

// Moves to the next pass with pixels; past the last, the rows are done.
bool Reader::next_pass() {
    const int passes = info_.interlaced ? 7 : 1;
    while (++pass_ < passes) {
        const Pass& s = info_.interlaced ? adam7[pass_] : whole_image;
        pass_width_ = pass_side(info_.width, s.x0, s.dx);
        pass_rows_ = pass_side(info_.height, s.y0, s.dy);
        // A pass without pixels has no bytes in the stream, not even filter bytes. Waiting for its
        // rows would shift everything after it.
        if (pass_width_ == 0 || pass_rows_ == 0) continue;
        pass_row_ = 0;
        line_ = (std::uint64_t(pass_width_) * info_.bits_per_pixel() + 7) / 8;
        at_ = 0;
        need_filter_ = true;
        filled_ = 0;
        // Passes lie one behind the other. For 8 x 8 pixels of 8 bits without a row set aside they
        // start at 0, 1, 2, 4, 8, 16 and 32, and end at 64.
        pass_at_[pass_] = stored_;
        pass_line_[pass_] = line_;
        stored_ += line_ * pass_rows_;
        return true;
    }
    rows_done_ = true;
    // The last pass is complete here, so the interlaced picture can be put together; plain rows
    // have already been handed on.
    return info_.interlaced ? gather_rows() : true;
}

// The n bytes of the piece at at_ of the row are in: unfiltered against the
// row above, kept as the row above for the next, handed on.
bool Reader::piece_done(std::size_t n) {
    unsigned char* cur = piece_.data();
    const unsigned char* above;
    // The row above the first counts as zeros, and each pass starts afresh, so the last row of the
    // pass before must not be used.
    if (pass_row_ == 0) {
        std::memset(prior_.data(), 0, n);
        above = prior_.data();
    } else if (prior_aside_) {
        // The old row must be read before this row's piece is written over it at the same offset
        // below.
        if (!scratch_.read_at(at_, prior_.data(), n)) return false;
        above = prior_.data();
    } else {
        above = prior_.data() + at_;
    }
    // Left of a row's first pixel both rows count as zeros. Later pieces use the bytes carried
    // over from the piece before.
    if (at_ == 0) {
        std::memset(carry_, 0, sizeof carry_);
        std::memset(prior_carry_, 0, sizeof prior_carry_);
    }
    const std::size_t bpp = bpp_;
    // Unfilters in place from left to right, so cur[i - bpp] is already a finished byte, as the
    // filters need.
    switch (filter_) {
    case 1:
        for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<unsigned char>(cur[i] + (i >= bpp ? cur[i - bpp] : carry_[i]));
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<unsigned char>(cur[i] + above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : carry_[i];
            // The sum is taken in int: 200 and 100 average to 150, where a sum cut to 8 bits would
            // give 22.
            cur[i] = static_cast<unsigned char>(cur[i] + (a + above[i]) / 2);
        }
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : carry_[i];
            const int c = i >= bpp ? above[i - bpp] : prior_carry_[i];
            cur[i] = static_cast<unsigned char>(cur[i] + paeth(a, above[i], c));
        }
        break;
    // Filter 0 leaves the bytes as they are; take_bytes() has refused numbers above 4.
    default: break;
    }
    // Pieces hold whole pixels: n is at least bpp but at a row's end under 8 bits.
    if (n >= bpp) {
        // Taken after unfiltering, and before this row replaces the row above in prior_, which
        // above may point into.
        std::memcpy(carry_, cur + n - bpp, bpp);
        std::memcpy(prior_carry_, above + n - bpp, bpp);
    }
    if (prior_aside_) {
        if (!scratch_.write_at(at_, cur, n)) return false;
    } else {
        std::memcpy(prior_.data() + at_, cur, n);
    }
    // A row of an interlaced picture mixes pixels of several passes, so nothing can be handed on
    // until all are in.
    if (info_.interlaced) {
        if (!scratch_.write_at(pass_at_[pass_] + pass_row_ * line_ + at_, cur, n)) return false;
    } else if (!out_.row_piece(cur, n, at_)) {
        return false;
    }
    at_ += n;
    if (at_ < line_) return true;
    at_ = 0;
    need_filter_ = true;
    // A row has ended, and next_pass() resets the row state when it was the pass's last.
    if (++pass_row_ == pass_rows_) return next_pass();
    return true;
}

// Inflated bytes into rows: a filter byte, then pieces.
bool Reader::take_bytes(const unsigned char* data, std::size_t n) {
    while (n != 0 && !rows_done_) {
        if (need_filter_) {
            filter_ = *data++;
            --n;
            need_filter_ = false;
            if (filter_ > 4) return fail("is damaged: a row has the filter " + std::to_string(filter_) + ", which PNG has not");
            continue;
        }
        const std::uint64_t left = line_ - at_;
        // Counted from what is left of the row, so its last piece may be shorter.
        const std::size_t want = static_cast<std::size_t>(left < png_piece_size ? left : png_piece_size);
        const std::size_t take = n < want - filled_ ? n : want - filled_;
        std::memcpy(piece_.data() + filled_, data, take);
        filled_ += take;
        data += take;
        n -= take;
        if (filled_ == want) {
            filled_ = 0;
            if (!piece_done(want)) return false;
        }
    }
    return true;
}

bool Reader::inflate_piece(const unsigned char* data, std::size_t n) {
    // Bytes past the end of the stream, or past the last row, are left
    // alone, as common readers do.
    if (z_ended_ || rows_done_) return true;
    // zlib declares next_in without const in its default build, but does not write through it.
    z_.next_in = const_cast<unsigned char*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
        z_.next_out = inflated_.data();
        z_.avail_out = static_cast<uInt>(inflated_.size());
        // Z_BUF_ERROR is no damage here: it comes when the call before filled the output exactly
        // and zlib has nothing more to give.
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            z_ended_ = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return fail(std::string("is damaged: its pixel data do not inflate (") + (z_.msg ? z_.msg : "zlib error") +
                        ")");
        // Handled even when the stream has just ended, as that same call may have produced the
        // last rows.
        if (!take_bytes(inflated_.data(), inflated_.size() - z_.avail_out)) return false;
        // Room left in the buffer: zlib has taken all it was given.
        if (z_ended_ || rows_done_ || z_.avail_out != 0) return true;
    }
}

// An interlaced image's rows, each gathered in pieces from the passes in
// the scratch.
bool Reader::gather_rows() {
    const unsigned bits = unsigned(info_.bits_per_pixel());
    const std::uint64_t row = info_.row_bytes();
    // The buffer can be reused, since the last piece of the last pass has been stored and
    // piece_done() does not touch it after next_pass().
    std::vector<unsigned char>& out = piece_;
    std::vector<unsigned char> from(png_piece_size + 8);
    for (std::uint32_t y = 0; y < info_.height; ++y) {
        for (std::uint64_t a = 0; a < row; a += png_piece_size) {
            const std::size_t n = static_cast<std::size_t>(row - a < png_piece_size ? row - a : png_piece_size);
            // Needed because copy_pixel() ORs small pixels in; it also leaves the unused bits at a
            // row's end zero.
            std::memset(out.data(), 0, n);
            // The piece's pixels, [xa, xb).
            const std::uint64_t xa = a * 8 / bits;
            // Cut to the width, as the last byte may have spare bits: 10 pixels of 1 bit fill 2
            // bytes, and xb is 10, not 16.
            const std::uint64_t xb = std::min<std::uint64_t>(info_.width, (a + n) * 8 / bits);
            for (int p = 0; p < 7; ++p) {
                const Pass& s = adam7[p];
                const std::uint32_t w = pass_side(info_.width, s.x0, s.dx);
                if (w == 0 || y < s.y0 || (y - s.y0) % s.dy != 0) continue;
                // The pass's pixels k whose x0 + k dx falls in the piece.
                auto first_at_or_after = [&](std::uint64_t x) {
                    // Rounds up to the first pass pixel not left of x. With x0 = 4 and dx = 8, x =
                    // 5 gives 1, the pixel in column 12.
                    return x <= s.x0 ? 0 : (x - s.x0 + s.dx - 1) / s.dx;
                };
                const std::uint64_t k_lo = first_at_or_after(xa);
                const std::uint64_t k_hi = std::min<std::uint64_t>(w, first_at_or_after(xb));
                if (k_lo >= k_hi) continue;
                // Widened to whole bytes. With 2 bits and pixels 5 to 8, bytes 1 and 2 are read;
                // they begin at pixel 4, so pixel 5 is number 1 in from.
                const std::uint64_t b_lo = k_lo * bits / 8, b_hi = (k_hi * bits + 7) / 8;
                const std::uint64_t at = pass_at_[p] + std::uint64_t((y - s.y0) / s.dy) * pass_line_[p] + b_lo;
                if (!scratch_.read_at(at, from.data(), static_cast<std::size_t>(b_hi - b_lo))) return false;
                const std::uint64_t k0 = b_lo * 8 / bits;  // the first pixel of the bytes read
                for (std::uint64_t k = k_lo; k < k_hi; ++k)
                    copy_pixel(from.data(), k - k0, out.data(), s.x0 + k * s.dx - xa, int(bits));
            }
            if (!out_.row_piece(out.data(), n, a)) return false;
        }
    }
    return true;
}

// Walks the chunks until IEND or the first failure. Reaching IEND with all rows done is the one
// way to succeed; bytes after it are not read.
bool Reader::run(std::string& damage) {
    unsigned char head[png_signature_size];
    if (in_.read(head, sizeof head) != sizeof head || std::memcmp(head, signature, sizeof head) != 0) {
        damage = "is damaged: its PNG signature is not whole";
        return false;
    }
    std::vector<unsigned char> small;
    std::vector<unsigned char> piece(piece_size);
    bool ok = true;
    for (;;) {
        unsigned char chunk[8];
        if (!(ok = read_exact(chunk, 8))) break;
        const std::uint32_t length = get_uint32(chunk);
        const unsigned char* type = chunk + 4;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (length > 0x7FFFFFFF || !is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) ||
            !is_letter(type[3])) {
            ok = fail("is damaged: a chunk's header is no chunk header");
            break;
        }
        if (!have_header_ && !type_is(type, "IHDR")) {
            ok = fail("is damaged: its first chunk is not IHDR");
            break;
        }
        // The CRC covers the type and the data but not the length, so it starts with the type and
        // grows with each piece.
        uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4);
        const bool idat = type_is(type, "IDAT");
        if (idat && idat_over_) {
            ok = fail("is damaged: its IDAT chunks are not one after another");
            break;
        }
        if (started_ && !idat) idat_over_ = true;
        // PNG marks a critical chunk by a capital first letter, in which bit 0x20 is clear.
        // Unknown chunks with a small first letter can be skipped without harming the pixels.
        const bool critical = !(type[0] & 0x20);
        const bool known = type_is(type, "IHDR") || type_is(type, "PLTE") || type_is(type, "tRNS") ||
                           type_is(type, "pHYs") || type_is(type, "bmDP") || type_is(type, "IEND");
        if (!idat && critical && !known) {
            ok = fail("has the critical chunk " + name + ", which this reader does not know");
            break;
        }
        if (idat) {
            if (!started_ && !(ok = start_pixels())) break;
            for (std::uint32_t left = length; left != 0 && ok;) {
                const std::size_t n = left < piece.size() ? left : piece.size();
                if (!(ok = read_exact(piece.data(), n))) break;
                crc = crc32(crc, piece.data(), static_cast<uInt>(n));
                // Pixels are inflated before the chunk's CRC has been seen, as it stands at the
                // end. The receiver may therefore have got rows of a picture that then fails.
                ok = inflate_piece(piece.data(), n);
                left -= static_cast<std::uint32_t>(n);
            }
            if (!ok || !(ok = check_crc(type, crc))) break;
            continue;
        }
        // Once pixels have started, known chunks other than IEND are skipped too, as the receiver
        // already has the picture's properties.
        if (!known || (started_ && !type_is(type, "IEND"))) {
            // Read past, CRC checked: text, gamma, profiles, times.
            for (std::uint32_t left = length; left != 0 && ok;) {
                const std::size_t n = left < piece.size() ? left : piece.size();
                if (!(ok = read_exact(piece.data(), n))) break;
                crc = crc32(crc, piece.data(), static_cast<uInt>(n));
                left -= static_cast<std::uint32_t>(n);
            }
            if (!ok || !(ok = check_crc(type, crc))) break;
            continue;
        }
        if (length > small_chunk_limit) {
            ok = fail("is damaged: its " + name + " chunk holds " + std::to_string(length) + " bytes");
            break;
        }
        small.resize(length);
        if (length != 0 && !(ok = read_exact(small.data(), length))) break;
        // An empty vector may give a null pointer, for which crc32() returns its starting value
        // and would lose the CRC of the type. IEND normally has length 0.
        if (length != 0) crc = crc32(crc, small.data(), static_cast<uInt>(length));
        // The CRC is checked before the contents are interpreted, so damaged bytes do not reach
        // the picture's properties.
        if (!(ok = check_crc(type, crc))) break;
        if (type_is(type, "IHDR")) ok = header(small);
        else if (type_is(type, "PLTE")) ok = palette(small);
        else if (type_is(type, "tRNS")) ok = transparency(small);
        else if (type_is(type, "pHYs")) ok = resolution(small);
        else if (type_is(type, "bmDP")) picture_depth(small);
        else {  // IEND
            if (!started_) ok = fail("is damaged: it has no IDAT chunk");
            else if (!rows_done_) ok = fail("is damaged: its pixel data end before its last row");
            break;
        }
        if (!ok) break;
    }
    // Stays empty when the scratch or the receiver stopped the reading, which tells that apart
    // from a damaged file.
    damage = damage_;
    return ok;
}

}  // namespace

// Compares as much of the signature as is given, but at least 4 bytes, so a file cut off after 5
// matching bytes still counts as a PNG and 3 bytes do not.
bool is_png(const unsigned char* head, std::size_t n) {
    const std::size_t m = n < png_signature_size ? n : png_signature_size;
    return m >= 4 && std::memcmp(head, signature, m) == 0;
}

int PngInfo::channels() const {
    switch (colour) {
    case png_rgb: return 3;
    case png_grey_alpha: return 2;
    case png_rgba: return 4;
    // A palette index counts as one channel, like grey.
    default: return 1;
    }
}

// The source must stand at the signature, and size must be the whole file's length, as header()
// measures the claimed picture against it.
bool read_png(Source& in, std::uint64_t size, Scratch& scratch, PngReceiver& out, std::string& damage) {
    Reader reader(in, size, scratch, out);
    damage.clear();
    return reader.run(damage);
}

}  // namespace webfmt
