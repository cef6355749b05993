#include "png_read.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace webfmt {

namespace {

const unsigned char signature[png_signature_size] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

constexpr std::uint32_t max_side = 0x7FFFFFFF;
// Deflate codes a run of 258 bytes in two bits at best.
constexpr std::uint64_t deflate_max_ratio = 1032;
constexpr std::size_t piece_size = 64 * 1024;
// Chunks read whole are small by their rules; others pass by in pieces.
constexpr std::uint32_t small_chunk_limit = 3 * 256;

std::uint32_t get_uint32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

bool type_is(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The Adam7 passes: first column and row, and the steps between them.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass whole_image = {0, 0, 1, 1};

std::uint32_t pass_side(std::uint32_t side, std::uint32_t first, std::uint32_t step) {
    return side > first ? (side - first + step - 1) / step : 0;
}

unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Undoes a row's filter in place; prior is the row above (zeros for a
// pass's first), bpp the bytes of a pixel (1 for pixels under a byte).
bool unfilter(int filter, unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp) {
    switch (filter) {
    case 0: return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            row[i] = static_cast<unsigned char>(row[i] + (a + prior[i]) / 2);
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int c = i >= bpp ? prior[i - bpp] : 0;
            row[i] = static_cast<unsigned char>(row[i] + paeth(a, prior[i], c));
        }
        return true;
    default: return false;
    }
}

// Pixel `from` of a pass row to pixel `to` of an image row, bits each.
void copy_pixel(const unsigned char* pass_row, std::uint64_t from, unsigned char* row, std::uint64_t to, int bits) {
    if (bits >= 8) {
        const std::size_t n = std::size_t(bits) / 8;
        std::memcpy(row + to * n, pass_row + from * n, n);
        return;
    }
    const unsigned per_byte = 8u / unsigned(bits), mask = (1u << bits) - 1;
    const unsigned value = (pass_row[from / per_byte] >> (8 - bits * (from % per_byte + 1))) & mask;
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

class Reader {
public:
    Reader(Source& in, std::uint64_t size, Scratch& scratch, PngReceiver& out)
        : in_(in), size_(size), scratch_(scratch), out_(out) {}
    ~Reader() {
        if (z_open_) inflateEnd(&z_);
    }

    bool run(std::string& damage);

private:
    bool fail(const std::string& why) {
        damage_ = why;
        return false;
    }
    bool read_exact(unsigned char* to, std::size_t n) {
        if (in_.read(to, n) == n) return true;
        return fail("is cut short");
    }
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
    bool start_pixels();
    bool inflate_piece(const unsigned char* data, std::size_t n);
    bool take_bytes(const unsigned char* data, std::size_t n);
    bool next_pass();
    bool row_done();
    bool gather_rows();

    Source& in_;
    std::uint64_t size_;
    Scratch& scratch_;
    PngReceiver& out_;
    std::string damage_;

    PngInfo info_;
    bool have_header_ = false;
    bool started_ = false;  // the first IDAT came
    bool idat_over_ = false;
    bool rows_done_ = false;
    z_stream z_{};
    bool z_open_ = false;
    bool z_ended_ = false;

    // The pass being read: its pixels across and its rows, the row being
    // filled (its filter byte first), the row above.
    int pass_ = -1;
    std::uint32_t pass_width_ = 0, pass_rows_ = 0, pass_row_ = 0;
    std::size_t line_bytes_ = 0, filled_ = 0, bpp_ = 1;
    std::vector<unsigned char> line_, prior_;
    std::uint64_t pass_at_[7] = {}, pass_row_bytes_[7] = {};
    std::uint64_t stored_ = 0;
    std::vector<unsigned char> inflated_;
};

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
        const std::uint64_t line = 1 + (w * bits + 7) / 8;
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
    if (d.size() % 3 != 0 || entries == 0 || entries > 256 ||
        (info_.colour == png_palette && entries > (std::size_t(1) << info_.bit_depth)))
        return fail("is damaged: its PLTE chunk holds " + std::to_string(d.size()) + " bytes");
    info_.palette = d;
    return true;
}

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
    for (std::size_t i = 0; i < samples; ++i) info_.key[i] = std::uint16_t(d[2 * i] << 8 | d[2 * i + 1]);
    return true;
}

bool Reader::resolution(const std::vector<unsigned char>& d) {
    if (d.size() != 9) return fail("is damaged: its pHYs chunk is not 9 bytes long");
    info_.has_phys = true;
    info_.x_pixels_per_unit = get_uint32(&d[0]);
    info_.y_pixels_per_unit = get_uint32(&d[4]);
    info_.unit_is_metre = d[8] == 1;
    return true;
}

bool Reader::start_pixels() {
    if (info_.colour == png_palette && info_.palette.empty()) return fail("is damaged: it has no palette");
    if (inflateInit(&z_) != Z_OK) return fail("could not be inflated: zlib has no memory");
    z_open_ = true;
    const std::uint64_t row = info_.row_bytes();
    line_.resize(static_cast<std::size_t>(1 + row));
    prior_.resize(static_cast<std::size_t>(row));
    inflated_.resize(piece_size);
    bpp_ = info_.bits_per_pixel() >= 8 ? std::size_t(info_.bits_per_pixel()) / 8 : 1;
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
        if (pass_width_ == 0 || pass_rows_ == 0) continue;
        pass_row_ = 0;
        line_bytes_ = static_cast<std::size_t>(1 + (std::uint64_t(pass_width_) * info_.bits_per_pixel() + 7) / 8);
        filled_ = 0;
        std::memset(prior_.data(), 0, prior_.size());
        pass_at_[pass_] = stored_;
        pass_row_bytes_[pass_] = line_bytes_ - 1;
        return true;
    }
    rows_done_ = true;
    return info_.interlaced ? gather_rows() : true;
}

bool Reader::row_done() {
    unsigned char* row = line_.data() + 1;
    const std::size_t n = line_bytes_ - 1;
    if (!unfilter(line_[0], row, prior_.data(), n, bpp_))
        return fail("is damaged: a row has the filter " + std::to_string(line_[0]) + ", which PNG has not");
    if (info_.interlaced) {
        if (!scratch_.append(row, n)) return false;
        stored_ += n;
    } else if (!out_.row(row)) {
        return false;
    }
    std::memcpy(prior_.data(), row, n);
    filled_ = 0;
    if (++pass_row_ == pass_rows_) return next_pass();
    return true;
}

// Inflated bytes into rows.
bool Reader::take_bytes(const unsigned char* data, std::size_t n) {
    while (n != 0 && !rows_done_) {
        const std::size_t room = line_bytes_ - filled_;
        const std::size_t take = n < room ? n : room;
        std::memcpy(line_.data() + filled_, data, take);
        filled_ += take;
        data += take;
        n -= take;
        if (filled_ == line_bytes_ && !row_done()) return false;
    }
    return true;
}

bool Reader::inflate_piece(const unsigned char* data, std::size_t n) {
    // Bytes past the end of the stream, or past the last row, are left
    // alone, as common readers do.
    if (z_ended_ || rows_done_) return true;
    z_.next_in = const_cast<unsigned char*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
        z_.next_out = inflated_.data();
        z_.avail_out = static_cast<uInt>(inflated_.size());
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            z_ended_ = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return fail(std::string("is damaged: its pixel data do not inflate (") + (z_.msg ? z_.msg : "zlib error") +
                        ")");
        if (!take_bytes(inflated_.data(), inflated_.size() - z_.avail_out)) return false;
        // Room left in the buffer: zlib has taken all it was given.
        if (z_ended_ || rows_done_ || z_.avail_out != 0) return true;
    }
}

// An interlaced image's rows, each gathered from the passes in the scratch.
bool Reader::gather_rows() {
    const int bits = info_.bits_per_pixel();
    std::vector<unsigned char>& row = prior_;  // free now: the passes are read
    std::vector<unsigned char>& pass_row = line_;
    for (std::uint32_t y = 0; y < info_.height; ++y) {
        std::memset(row.data(), 0, row.size());
        for (int p = 0; p < 7; ++p) {
            const Pass& s = adam7[p];
            const std::uint32_t w = pass_side(info_.width, s.x0, s.dx);
            if (w == 0 || y < s.y0 || (y - s.y0) % s.dy != 0) continue;
            const std::uint64_t n = pass_row_bytes_[p];
            if (!scratch_.read_at(pass_at_[p] + (y - s.y0) / s.dy * n, pass_row.data(), static_cast<std::size_t>(n)))
                return false;
            for (std::uint32_t k = 0; k < w; ++k) copy_pixel(pass_row.data(), k, row.data(), s.x0 + std::uint64_t(k) * s.dx, bits);
        }
        if (!out_.row(row.data())) return false;
    }
    return true;
}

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
        uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4);
        const bool idat = type_is(type, "IDAT");
        if (idat && idat_over_) {
            ok = fail("is damaged: its IDAT chunks are not one after another");
            break;
        }
        if (started_ && !idat) idat_over_ = true;
        const bool critical = !(type[0] & 0x20);
        const bool known = type_is(type, "IHDR") || type_is(type, "PLTE") || type_is(type, "tRNS") ||
                           type_is(type, "pHYs") || type_is(type, "IEND");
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
                ok = inflate_piece(piece.data(), n);
                left -= static_cast<std::uint32_t>(n);
            }
            if (!ok || !(ok = check_crc(type, crc))) break;
            continue;
        }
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
        if (length != 0) crc = crc32(crc, small.data(), static_cast<uInt>(length));
        if (!(ok = check_crc(type, crc))) break;
        if (type_is(type, "IHDR")) ok = header(small);
        else if (type_is(type, "PLTE")) ok = palette(small);
        else if (type_is(type, "tRNS")) ok = transparency(small);
        else if (type_is(type, "pHYs")) ok = resolution(small);
        else {  // IEND
            if (!started_) ok = fail("is damaged: it has no IDAT chunk");
            else if (!rows_done_) ok = fail("is damaged: its pixel data end before its last row");
            break;
        }
        if (!ok) break;
    }
    damage = damage_;
    return ok;
}

}  // namespace

bool is_png(const unsigned char* head, std::size_t n) {
    const std::size_t m = n < png_signature_size ? n : png_signature_size;
    return m >= 4 && std::memcmp(head, signature, m) == 0;
}

int PngInfo::channels() const {
    switch (colour) {
    case png_rgb: return 3;
    case png_grey_alpha: return 2;
    case png_rgba: return 4;
    default: return 1;
    }
}

bool read_png(Source& in, std::uint64_t size, Scratch& scratch, PngReceiver& out, std::string& damage) {
    Reader reader(in, size, scratch, out);
    damage.clear();
    return reader.run(damage);
}

}  // namespace webfmt
