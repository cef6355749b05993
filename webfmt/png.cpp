#include "png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace webfmt {

namespace {

constexpr std::uint32_t max_side = 0x7FFFFFFF;

// Filter types of a PNG row.
enum Filter { filter_none, filter_sub, filter_up, filter_average, filter_paeth, filter_count };

void put_uint32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// A chunk: length, type, data, and the CRC-32 of type and data.
void write_chunk(Sink& out, const char* type, const unsigned char* data, std::size_t n) {
    unsigned char head[8];
    put_uint32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, head + 4, 4);
    if (n != 0) crc = crc32(crc, data, static_cast<uInt>(n));
    unsigned char tail[4];
    put_uint32(tail, static_cast<std::uint32_t>(crc));
    out.write(head, 8);
    if (n != 0) out.write(data, n);
    out.write(tail, 4);
}

std::size_t palette_entries(const PngFormat& f) { return f.palette.size() / 4; }

bool is_palette(const PngFormat& f) { return f.bits_per_pixel <= 8; }

// The byte of the pixel to the left (a), above (b) and above left (c) that
// each filter predicts from; x minus the prediction is stored.
template <int filter>
inline unsigned char predicted(int a, int b, int c) {
    if (filter == filter_sub) return static_cast<unsigned char>(a);
    if (filter == filter_up) return static_cast<unsigned char>(b);
    if (filter == filter_average) return static_cast<unsigned char>((a + b) >> 1);
    if (filter == filter_paeth) {
        // The neighbour nearest to a + b - c, written without branches so
        // that the compiler can do many bytes at once.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
    }
    return 0;
}

// The bytes of row (n of them, bpp a pixel; prior the row above, zeros for
// the first) under filter, handed to take one by one; the first bpp bytes
// have no left neighbour.
template <int filter, class Take>
inline void filter_bytes(const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp,
                         Take take) {
    const std::size_t head = n < bpp ? n : bpp;
    for (std::size_t i = 0; i < head; ++i)
        take(i, static_cast<unsigned char>(row[i] - predicted<filter>(0, prior[i], 0)));
    for (std::size_t i = head; i < n; ++i)
        take(i, static_cast<unsigned char>(row[i] - predicted<filter>(row[i - bpp], prior[i], prior[i - bpp])));
}

// The sum of the filtered bytes read as signed numbers, without their signs.
template <int filter>
std::uint64_t filtered_sum(const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp) {
    std::uint64_t sum = 0;
    filter_bytes<filter>(row, prior, n, bpp, [&sum](std::size_t, unsigned char v) {
        sum += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<signed char>(v))));
    });
    return sum;
}

template <int filter>
void filter_into(const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp,
                 unsigned char* out) {
    filter_bytes<filter>(row, prior, n, bpp, [out](std::size_t i, unsigned char v) { out[i] = v; });
}

// The filter whose bytes, read as signed, have the least sum of absolute
// values: rows that vary little from their neighbours give small numbers,
// which deflate codes best.
int choose_filter(const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp) {
    const std::uint64_t sums[filter_count] = {
        filtered_sum<filter_none>(row, prior, n, bpp),    filtered_sum<filter_sub>(row, prior, n, bpp),
        filtered_sum<filter_up>(row, prior, n, bpp),      filtered_sum<filter_average>(row, prior, n, bpp),
        filtered_sum<filter_paeth>(row, prior, n, bpp),
    };
    int best = filter_none;
    for (int f = 1; f < filter_count; ++f)
        if (sums[f] < sums[best]) best = f;
    return best;
}

void filter_row(int filter, const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp,
                unsigned char* out) {
    switch (filter) {
    case filter_sub: filter_into<filter_sub>(row, prior, n, bpp, out); break;
    case filter_up: filter_into<filter_up>(row, prior, n, bpp, out); break;
    case filter_average: filter_into<filter_average>(row, prior, n, bpp, out); break;
    case filter_paeth: filter_into<filter_paeth>(row, prior, n, bpp, out); break;
    default: std::memcpy(out, row, n); break;
    }
}

}  // namespace

bool png_writable(const PngFormat& f) {
    if (f.width == 0 || f.width > max_side || f.height == 0 || f.height > max_side) return false;
    if (f.level < 0 || f.level > 9) return false;
    switch (f.bits_per_pixel) {
    case 1: case 2: case 4: case 8: {
        const std::size_t entries = palette_entries(f);
        return entries >= 1 && entries <= (std::size_t(1) << f.bits_per_pixel) && f.palette.size() % 4 == 0;
    }
    case 24: return true;
    default: return false;
    }
}

std::uint64_t png_size_bound(const PngFormat& f) {
    const std::uint64_t row_bytes = (std::uint64_t(f.width) * f.bits_per_pixel + 7) / 8;
    const std::uint64_t raw = (1 + row_bytes) * f.height;
    // zlib's bound for any level and memory setting, and its wrapper.
    const std::uint64_t deflated = raw + ((raw + 7) >> 3) + ((raw + 63) >> 6) + 5 + 6;
    const std::uint64_t chunk = 12;  // length, type and CRC
    std::uint64_t n = 8 + chunk + 13 + chunk + 9 + chunk;  // signature, IHDR, pHYs, IEND
    if (is_palette(f)) n += chunk + 3 * (f.palette.size() / 4) + chunk + f.palette.size() / 4;  // PLTE, tRNS
    return n + deflated + chunk * (deflated / png_idat_size + 1);
}

struct PngWriter::State {
    Sink& out;
    PngFormat format;
    z_stream z{};
    bool z_open = false;
    bool failed = false;
    std::uint32_t rows = 0;
    std::size_t row_bytes = 0;
    std::vector<unsigned char> line;   // the filter byte and the row as deflate takes them
    std::vector<unsigned char> rgb;    // 24 bits: this row as R G B
    std::vector<unsigned char> prior;  // 24 bits: the row above as R G B
    std::vector<unsigned char> idat;

    State(Sink& o, const PngFormat& f) : out(o), format(f) {}

    // Deflates n bytes with flush; full IDAT buffers go out.
    void deflate_bytes(const unsigned char* data, std::size_t n, int flush) {
        do {
            // avail_in is 32 bits wide; a row may be longer.
            const std::size_t piece = n < (std::size_t(1) << 30) ? n : std::size_t(1) << 30;
            z.next_in = const_cast<unsigned char*>(data);
            z.avail_in = static_cast<uInt>(piece);
            data += piece;
            n -= piece;
            const int now = n == 0 ? flush : Z_NO_FLUSH;
            for (;;) {
                const int rc = deflate(&z, now);
                if (rc == Z_STREAM_ERROR) {
                    failed = true;
                    return;
                }
                if (rc == Z_STREAM_END) return;  // finish() writes the last IDAT
                if (z.avail_out == 0) {
                    write_chunk(out, "IDAT", idat.data(), idat.size());
                    z.next_out = idat.data();
                    z.avail_out = static_cast<uInt>(idat.size());
                    continue;
                }
                // Room left over: deflate took all the input.
                if (now == Z_FINISH) failed = true;
                break;
            }
        } while (n != 0);
    }
};

PngWriter::PngWriter(Sink& out, const PngFormat& format) : state_(new State(out, format)) {
    State& s = *state_;
    if (!png_writable(format)) {
        s.failed = true;
        return;
    }
    const bool palette = is_palette(format);
    s.row_bytes = (std::size_t(format.width) * format.bits_per_pixel + 7) / 8;
    s.line.resize(1 + s.row_bytes);
    if (!palette) {
        s.rgb.resize(s.row_bytes);
        s.prior.assign(s.row_bytes, 0);
    }
    s.idat.resize(png_idat_size);
    // zlib's filtered strategy (libpng's choice for filtered rows) made the
    // real RGB pictures tried 12% larger, and took longer.
    if (deflateInit2(&s.z, format.level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        s.failed = true;
        return;
    }
    s.z_open = true;
    s.z.next_out = s.idat.data();
    s.z.avail_out = static_cast<uInt>(s.idat.size());

    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(signature, 8);
    unsigned char ihdr[13];
    put_uint32(ihdr, format.width);
    put_uint32(ihdr + 4, format.height);
    ihdr[8] = static_cast<unsigned char>(palette ? format.bits_per_pixel : 8);
    ihdr[9] = palette ? 3 : 2;  // colour type: palette, or RGB
    ihdr[10] = 0;               // deflate
    ihdr[11] = 0;               // adaptive filters
    ihdr[12] = 0;               // not interlaced
    write_chunk(out, "IHDR", ihdr, sizeof ihdr);
    if (palette) {
        const std::size_t entries = palette_entries(format);
        std::vector<unsigned char> plte(3 * entries);
        for (std::size_t i = 0; i < entries; ++i) {
            plte[3 * i] = format.palette[4 * i + 2];
            plte[3 * i + 1] = format.palette[4 * i + 1];
            plte[3 * i + 2] = format.palette[4 * i];
        }
        write_chunk(out, "PLTE", plte.data(), plte.size());
        if (format.transparent >= 0 && std::size_t(format.transparent) < entries) {
            // Every entry up to it opaque, it clear.
            std::vector<unsigned char> alpha(std::size_t(format.transparent) + 1, 255);
            alpha.back() = 0;
            write_chunk(out, "tRNS", alpha.data(), alpha.size());
        }
    }
    if (format.x_pels_per_meter != 0 || format.y_pels_per_meter != 0) {
        unsigned char phys[9];
        put_uint32(phys, format.x_pels_per_meter);
        put_uint32(phys + 4, format.y_pels_per_meter);
        phys[8] = 1;  // the unit is the metre
        write_chunk(out, "pHYs", phys, sizeof phys);
    }
}

PngWriter::~PngWriter() {
    if (state_->z_open) deflateEnd(&state_->z);
    delete state_;
}

void PngWriter::write_row(const unsigned char* row) {
    State& s = *state_;
    if (s.failed) return;
    if (s.rows == s.format.height) {
        s.failed = true;
        return;
    }
    const std::size_t n = s.row_bytes;
    unsigned char* line = s.line.data();
    if (is_palette(s.format)) {
        line[0] = filter_none;
        std::memcpy(line + 1, row, n);
    } else {
        unsigned char* rgb = s.rgb.data();
        for (std::size_t i = 0; i + 2 < n; i += 3) {
            rgb[i] = row[i + 2];
            rgb[i + 1] = row[i + 1];
            rgb[i + 2] = row[i];
        }
        const unsigned char* prior = s.prior.data();
        const int filter = choose_filter(rgb, prior, n, 3);
        line[0] = static_cast<unsigned char>(filter);
        filter_row(filter, rgb, prior, n, 3, line + 1);
        s.rgb.swap(s.prior);
    }
    s.deflate_bytes(line, n + 1, Z_NO_FLUSH);
    ++s.rows;
}

bool PngWriter::finish() {
    State& s = *state_;
    if (!s.z_open) return false;
    s.deflate_bytes(nullptr, 0, Z_FINISH);
    deflateEnd(&s.z);
    s.z_open = false;
    const std::size_t last = s.idat.size() - s.z.avail_out;
    if (last != 0) write_chunk(s.out, "IDAT", s.idat.data(), last);
    write_chunk(s.out, "IEND", nullptr, 0);
    return !s.failed && s.rows == s.format.height;
}

}  // namespace webfmt
