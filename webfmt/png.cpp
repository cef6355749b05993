#include "png.h"

#include <zlib.h>
#ifdef PICSLICE_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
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


// A set of at most 256 colours (0xRRGGBB, or with bit 24 for the
// transparent one) by open addressing, each with its place.
class ColourSet {
public:
    ColourSet() : slots_(1024, -1) {}
    // The colour's place, or -1.
    int find(std::uint32_t c) const {
        for (std::size_t i = hash(c);; i = (i + 1) & mask) {
            const std::int32_t at = slots_[i];
            if (at < 0) return -1;
            if (colours_[std::size_t(at)] == c) return at;
        }
    }
    // Its place, added after the others if new.
    int add(std::uint32_t c) {
        std::size_t i = hash(c);
        for (;; i = (i + 1) & mask) {
            const std::int32_t at = slots_[i];
            if (at < 0) break;
            if (colours_[std::size_t(at)] == c) return at;
        }
        slots_[i] = std::int32_t(colours_.size());
        colours_.push_back(c);
        return slots_[i];
    }
    std::size_t size() const { return colours_.size(); }
    const std::vector<std::uint32_t>& colours() const { return colours_; }

private:
    static constexpr std::size_t mask = 1023;
    static std::size_t hash(std::uint32_t c) { return std::size_t((c * 2654435761u) >> 22) & mask; }
    std::vector<std::int32_t> slots_;
    std::vector<std::uint32_t> colours_;
};

constexpr std::uint32_t transparent_mark = 1u << 24;

bool is_grey(std::uint32_t c) { return (c >> 16 & 0xFF) == (c & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF); }

// The fewest of 1, 2, 4 and 8 bits whose grey levels hold every value.
int grey_depth(const std::vector<std::uint32_t>& colours) {
    for (int depth : {1, 2, 4}) {
        const unsigned step = 255 / ((1u << depth) - 1);
        bool all = true;
        for (std::uint32_t c : colours) all = all && (c & 0xFF) % step == 0;
        if (all) return depth;
    }
    return 8;
}

int index_depth(std::size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// How the rows given become the PNG's: its colour type and depth, its
// chunks of colours, and each source index's or colour's value in it.
struct Form {
    int colour_type = 3;  // 0 grey, 2 RGB, 3 palette
    int depth = 8;        // bits per sample
    std::vector<unsigned char> plte;
    std::vector<unsigned char> trns;
    bool as_given = true;               // the rows' bytes go as they are (RGB swapped)
    unsigned char index_value[256] = {};  // palette rows: each index's value
    ColourSet colours;                  // 24-bit rows of few colours: the colours (a value each) ...
    std::vector<unsigned char> colour_value;  // ... and their values

    int bits_per_pixel() const { return colour_type == 2 ? 24 : depth; }
    // Filters pay for rows of whole bytes a pixel that are no indices.
    bool filtered() const { return colour_type != 3 && depth == 8; }
};

std::uint32_t table_colour(const PngFormat& f, std::size_t i) {
    return std::uint32_t(f.palette[4 * i + 2]) << 16 | std::uint32_t(f.palette[4 * i + 1]) << 8 | f.palette[4 * i];
}

// The chunks of colours for distinct keys (colours, the transparent one
// marked), and each key's value: grey where every key is grey and grey
// needs no more bits than indices, else a palette.
void choose_colours(const std::vector<std::uint32_t>& keys, Form& form, std::vector<unsigned char>& value) {
    bool grey = true;
    for (std::uint32_t k : keys) grey = grey && is_grey(k);
    if (grey) {  // two keys of one grey (one transparent) need a palette
        bool seen[256] = {};
        for (std::uint32_t k : keys) {
            if (seen[k & 0xFF]) grey = false;
            seen[k & 0xFF] = true;
        }
    }
    const int indices = index_depth(keys.size());
    const int levels = grey ? grey_depth(keys) : 9;
    value.resize(keys.size());
    form.as_given = false;
    if (grey && levels <= indices) {
        form.colour_type = 0;
        form.depth = levels;
        const unsigned step = 255 / ((1u << levels) - 1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            value[i] = static_cast<unsigned char>((keys[i] & 0xFF) / step);
            if (keys[i] & transparent_mark) form.trns = {0, value[i]};
        }
        return;
    }
    form.colour_type = 3;
    form.depth = indices;
    // The transparent entry first, so that tRNS is one byte.
    std::vector<std::size_t> order(keys.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] & transparent_mark) order[next++] = i;
    if (next != 0) form.trns = {0};
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!(keys[i] & transparent_mark)) order[next++] = i;
    form.plte.resize(3 * keys.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::uint32_t k = keys[order[at]];
        form.plte[3 * at] = static_cast<unsigned char>(k >> 16);
        form.plte[3 * at + 1] = static_cast<unsigned char>(k >> 8);
        form.plte[3 * at + 2] = static_cast<unsigned char>(k);
        value[order[at]] = static_cast<unsigned char>(at);
    }
}

Form form_as_given(const PngFormat& f) {
    Form form;
    if (f.bits_per_pixel > 8) {
        form.colour_type = 2;
        if (f.transparent >= 0)
            form.trns = {0, static_cast<unsigned char>(f.transparent >> 16), 0,
                         static_cast<unsigned char>(f.transparent >> 8), 0, static_cast<unsigned char>(f.transparent)};
        return form;
    }
    form.depth = f.bits_per_pixel;
    const std::size_t entries = palette_entries(f);
    form.plte.resize(3 * entries);
    for (std::size_t i = 0; i < entries; ++i) {
        form.plte[3 * i] = f.palette[4 * i + 2];
        form.plte[3 * i + 1] = f.palette[4 * i + 1];
        form.plte[3 * i + 2] = f.palette[4 * i];
    }
    if (f.transparent >= 0 && std::size_t(f.transparent) < entries) {
        form.trns.assign(std::size_t(f.transparent) + 1, 255);
        form.trns.back() = 0;
    }
    return form;
}

Form form_of(const PngFormat& f, const PngColours& c) {
    Form form;
    std::vector<unsigned char> value;
    if (f.bits_per_pixel <= 8) {
        // Each index used becomes its colour (black past the table); an
        // index of a colour met before takes its value.
        ColourSet keys;
        int key_of[256];
        for (unsigned i = 0; i < 256; ++i) {
            if (!c.used()[i]) continue;
            std::uint32_t k = i < palette_entries(f) ? table_colour(f, i) : 0;
            if (f.transparent == std::int64_t(i)) k |= transparent_mark;
            key_of[i] = keys.add(k);
        }
        if (keys.size() == 0) return form_as_given(f);  // no pixel: nothing to learn
        choose_colours(keys.colours(), form, value);
        for (unsigned i = 0; i < 256; ++i)
            if (c.used()[i]) form.index_value[i] = value[std::size_t(key_of[i])];
        return form;
    }
    if (!c.few() || c.colours().empty()) {
        Form rgb = form_as_given(f);
        rgb.as_given = true;
        return rgb;
    }
    std::vector<std::uint32_t> keys = c.colours();
    for (std::uint32_t& k : keys)
        if (f.transparent == std::int64_t(k)) k |= transparent_mark;
    choose_colours(keys, form, value);
    for (std::size_t i = 0; i < keys.size(); ++i) form.colours.add(c.colours()[i]);
    form.colour_value = value;
    return form;
}

// bmDP: the picture's bits and entries where a reader of this PNG would
// take it to another depth, keeping the PNG's (2 bits read as 4, 32 as 24,
// grey as a palette of all its levels) or giving it the fewest of 1, 4 and 8
// bits that index its entries.
std::vector<unsigned char> depth_note(const PngFormat& f, const Form& form) {
    if (f.picture_bits == 0) return {};
    auto read_as = [](int bits) { return bits == 2 ? 4 : bits > 8 ? 24 : bits; };
    auto fewest = [](std::uint32_t entries) { return entries <= 2 ? 1 : entries <= 16 ? 4 : 8; };
    const int png_bits = read_as(form.bits_per_pixel());
    const std::uint32_t png_entries =
        form.colour_type == 3 ? std::uint32_t(form.plte.size() / 3) : form.colour_type == 0 ? 1u << form.depth : 0;
    const int bits = read_as(f.picture_bits);
    const std::uint32_t entries = bits > 8 ? 0 : f.picture_entries;
    if (png_bits == bits && (bits > 8 || fewest(png_entries) == fewest(entries))) return {};
    return {static_cast<unsigned char>(f.picture_bits), static_cast<unsigned char>(entries >> 8),
            static_cast<unsigned char>(entries)};
}

// zlib's level for a level of libdeflate's scale: zlib's 6 makes about the
// size of libdeflate's 7 (in longer time), its 9 is its best.
int zlib_level(int level) { return level >= png_best_level ? 9 : std::min(level, 6); }

// Deflates n bytes whole into out (a zlib stream) of at most cap bytes;
// false when it does not fit or there is no memory.
bool zlib_whole(const unsigned char* in, std::size_t n, int level, std::size_t cap, std::vector<unsigned char>& out) {
    uLongf made = static_cast<uLongf>(std::min<std::size_t>(cap, compressBound(static_cast<uLong>(n))));
    out.resize(made);
    if (compress2(out.data(), &made, in, static_cast<uLong>(n), level) != Z_OK) made = 0;
    out.resize(made);
    return made != 0;
}

// Below this many bytes zlib's best is tried beside libdeflate: on the
// smallest pictures it often is the shorter, and takes microseconds.
constexpr std::size_t zlib_too_below = 16 * 1024;

// The build's deflater alone (libdeflate where there is one) over n bytes.
bool deflate_once(const unsigned char* in, std::size_t n, int level, std::size_t cap, std::vector<unsigned char>& out) {
#ifdef PICSLICE_HAVE_LIBDEFLATE
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) return zlib_whole(in, n, zlib_level(level), cap, out);  // no memory, or a level it has not
    out.resize(std::min(cap, libdeflate_zlib_compress_bound(c, n)));
    const std::size_t made = libdeflate_zlib_compress(c, in, n, out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(made);
    return made != 0;
#else
    return zlib_whole(in, n, zlib_level(level), cap, out);
#endif
}

bool deflate_whole(const unsigned char* in, std::size_t n, int level, std::size_t cap, std::vector<unsigned char>& out) {
#ifdef PICSLICE_HAVE_LIBDEFLATE
    deflate_once(in, n, level, cap, out);
    const std::size_t made = out.size();
    if (n < zlib_too_below && level > 0) {
        std::vector<unsigned char> other;
        if (zlib_whole(in, n, 9, made != 0 ? made - 1 : cap, other)) out.swap(other);
    }
    return !out.empty();
#else
    return zlib_whole(in, n, zlib_level(level), cap, out);
#endif
}

}  // namespace

const char* png_deflater() {
#ifdef PICSLICE_HAVE_LIBDEFLATE
    return "libdeflate";
#else
    return "zlib";
#endif
}

bool png_writable(const PngFormat& f) {
    if (f.width == 0 || f.width > max_side || f.height == 0 || f.height > max_side) return false;
    if (f.level < 0 || f.level > png_max_level) return false;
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
    // zlib's bound for any level and memory setting (libdeflate's is
    // smaller), and its wrapper.
    const std::uint64_t deflated = raw + ((raw + 7) >> 3) + ((raw + 63) >> 6) + 5 + 6;
    const std::uint64_t chunk = 12;  // length, type and CRC
    // Signature, IHDR, PLTE and tRNS at their largest, pHYs, bmDP, IEND.
    const std::uint64_t n = 8 + chunk + 13 + chunk + 3 * 256 + chunk + 256 + chunk + 9 + chunk + 3 + chunk;
    return n + deflated + chunk * (deflated / png_idat_size + 1);
}

PngColours::PngColours(const PngFormat& format) : bits_(format.bits_per_pixel), width_(format.width) {
    if (bits_ > 8) slots_.assign(1024, -1);
}

void PngColours::add_row(const unsigned char* row) {
    if (many_) return;
    if (bits_ == 8) {
        for (std::uint32_t x = 0; x < width_; ++x) used_[row[x]] = true;
        return;
    }
    if (bits_ < 8) {
        const unsigned per = 8u / unsigned(bits_), mask = (1u << bits_) - 1;
        for (std::uint32_t x = 0; x < width_; ++x)
            used_[(row[x / per] >> (8 - unsigned(bits_) * (x % per + 1))) & mask] = true;
        return;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
        const unsigned char* p = row + 3 * std::size_t(x);
        const std::uint32_t c = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        if (have_last_ && c == last_) continue;
        have_last_ = true;
        last_ = c;
        std::size_t i = std::size_t((c * 2654435761u) >> 22) & 1023;
        for (;; i = (i + 1) & 1023) {
            if (slots_[i] < 0) break;
            if (colours_[std::size_t(slots_[i])] == c) break;
        }
        if (slots_[i] >= 0) continue;
        if (colours_.size() == 256) {
            many_ = true;
            colours_.clear();
            return;
        }
        slots_[i] = std::int32_t(colours_.size());
        colours_.push_back(c);
    }
}

struct PngWriter::State {
    Sink& out;
    PngFormat format;
    Form form;
    z_stream z{};
    bool z_open = false;
    bool whole = false;  // the rows kept, deflated at the end
    bool failed = false;
    std::uint32_t rows = 0;
    std::size_t row_bytes = 0;  // of the PNG's rows
    std::vector<unsigned char> lines;  // whole: every line; else the one, a filter byte and the row
    std::vector<unsigned char> rgb;    // streamed filtered rows: this row
    std::vector<unsigned char> prior;  // ... and the row above
    std::vector<unsigned char> idat;

    State(Sink& o, const PngFormat& f) : out(o), format(f) {}

    void start();
    void convert_row(const unsigned char* row, unsigned char* to) const;
    void filter_whole(unsigned char* to);
    bool ranked() const;
    bool choose_ranked();
    void finish_whole();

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

void PngWriter::State::start() {
    if (!png_writable(format)) {
        failed = true;
        return;
    }
    row_bytes = (std::size_t(format.width) * form.bits_per_pixel() + 7) / 8;
    const std::uint64_t all = std::uint64_t(1 + row_bytes) * format.height;
    const std::size_t limit =
        format.level >= png_best_level ? std::min(format.whole_limit, png_best_whole_limit) : format.whole_limit;
    whole = all <= limit;
    if (whole) {
        lines.resize(static_cast<std::size_t>(all));
    } else {
        lines.resize(1 + row_bytes);
        if (form.filtered()) {
            rgb.resize(row_bytes);
            prior.assign(row_bytes, 0);
        }
        idat.resize(png_idat_size);
        // zlib's filtered strategy (libpng's choice for filtered rows) made
        // the real RGB pictures tried 12% larger, and took longer.
        if (deflateInit2(&z, zlib_level(format.level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        z_open = true;
        z.next_out = idat.data();
        z.avail_out = static_cast<uInt>(idat.size());
    }

    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(signature, 8);
    unsigned char ihdr[13];
    put_uint32(ihdr, format.width);
    put_uint32(ihdr + 4, format.height);
    ihdr[8] = static_cast<unsigned char>(form.depth);
    ihdr[9] = static_cast<unsigned char>(form.colour_type);
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filters
    ihdr[12] = 0;  // not interlaced
    write_chunk(out, "IHDR", ihdr, sizeof ihdr);
    if (!form.plte.empty()) write_chunk(out, "PLTE", form.plte.data(), form.plte.size());
    if (!form.trns.empty()) write_chunk(out, "tRNS", form.trns.data(), form.trns.size());
    if (format.x_pels_per_meter != 0 || format.y_pels_per_meter != 0) {
        unsigned char phys[9];
        put_uint32(phys, format.x_pels_per_meter);
        put_uint32(phys + 4, format.y_pels_per_meter);
        phys[8] = 1;  // the unit is the metre
        write_chunk(out, "pHYs", phys, sizeof phys);
    }
    const std::vector<unsigned char> note = depth_note(format, form);
    if (!note.empty()) write_chunk(out, "bmDP", note.data(), note.size());
}

// A row given as the PNG's row (n = row_bytes bytes at to).
void PngWriter::State::convert_row(const unsigned char* row, unsigned char* to) const {
    const std::size_t n = row_bytes;
    const std::uint32_t width = format.width;
    if (form.colour_type == 2) {
        for (std::size_t i = 0; i + 2 < n; i += 3) {
            to[i] = row[i + 2];
            to[i + 1] = row[i + 1];
            to[i + 2] = row[i];
        }
        return;
    }
    if (form.as_given) {
        std::memcpy(to, row, n);
        return;
    }
    const unsigned depth = unsigned(form.depth);
    auto value_at = [&](std::uint32_t x) -> unsigned {
        if (format.bits_per_pixel == 8) return form.index_value[row[x]];
        if (format.bits_per_pixel < 8) {
            const unsigned bits = unsigned(format.bits_per_pixel), per = 8 / bits;
            return form.index_value[(row[x / per] >> (8 - bits * (x % per + 1))) & ((1u << bits) - 1)];
        }
        const unsigned char* p = row + 3 * std::size_t(x);
        const int at = form.colours.find(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
        return at < 0 ? 0 : form.colour_value[std::size_t(at)];
    };
    if (depth == 8) {
        if (format.bits_per_pixel == 8) {
            for (std::uint32_t x = 0; x < width; ++x) to[x] = form.index_value[row[x]];
        } else {
            for (std::uint32_t x = 0; x < width; ++x) to[x] = static_cast<unsigned char>(value_at(x));
        }
        return;
    }
    std::memset(to, 0, n);
    const unsigned per = 8 / depth;
    for (std::uint32_t x = 0; x < width; ++x)
        to[x / per] |= static_cast<unsigned char>(value_at(x) << (8 - depth * (x % per + 1)));
}

// Each row under the filter of least sum into to (lines itself, or as many
// bytes apart), from the bottom row up (a row's filter reads the row above
// as given).
void PngWriter::State::filter_whole(unsigned char* to) {
    const std::size_t line = 1 + row_bytes, bpp = std::size_t(form.bits_per_pixel()) / 8;
    std::vector<unsigned char> zeros(row_bytes, 0), filtered(row_bytes);
    for (std::uint32_t y = format.height; y-- > 0;) {
        const unsigned char* l = lines.data() + std::size_t(y) * line;
        const unsigned char* prior = y == 0 ? zeros.data() : l - line + 1;
        const int filter = choose_filter(l + 1, prior, row_bytes, bpp);
        filter_row(filter, l + 1, prior, row_bytes, bpp, filtered.data());
        unsigned char* t = to + std::size_t(y) * line;
        std::memcpy(t + 1, filtered.data(), row_bytes);
        t[0] = static_cast<unsigned char>(filter);
    }
}

// Grey rows of 8 bits: the unfiltered and the filtered rows are ranked by
// a quick deflate (level 1, which ranked them as level 7 does on the real
// pictures tried), and the smaller is deflated once, two levels deeper than
// asked, in about the time the two deflates at the level asked took. On
// bytes of one sample a pixel libdeflate's 8 and 9 find what its 7 misses
// (a grey logo: 10,542 bytes at 7, 10,255 at 9); on RGB rows they do not
// (the same logo as RGB: 18,642 at 7, 18,649 at 9), so those take both
// candidates at the level asked, as the best level does everywhere.
bool PngWriter::State::ranked() const {
    return form.colour_type == 0 && form.depth == 8 && format.level > 0 && format.level < png_best_level;
}

bool PngWriter::State::choose_ranked() {
    constexpr int quick_level = 1;
    std::vector<unsigned char> filtered(lines.size()), quick;
    filter_whole(filtered.data());
    if (!deflate_once(lines.data(), lines.size(), quick_level, SIZE_MAX, quick)) return false;
    const std::size_t plain = quick.size();
    std::vector<unsigned char>().swap(quick);  // one candidate's stream at a time
    if (deflate_once(filtered.data(), filtered.size(), quick_level, plain - 1, quick)) lines.swap(filtered);
    return true;
}

// The kept rows deflated, unfiltered and filtered where filters may pay,
// the smaller into one IDAT chunk.
void PngWriter::State::finish_whole() {
    std::vector<unsigned char> best, other;
    int level = format.level;
    const bool both = form.filtered() && format.height > 0 && !ranked();
    if (ranked()) {
        if (!choose_ranked()) {
            failed = true;
            return;
        }
        level = std::min(level + 2, png_best_level - 1);
    }
    if (!deflate_whole(lines.data(), lines.size(), level, SIZE_MAX, best)) {
        failed = true;
        return;
    }
    if (both) {
        best.shrink_to_fit();  // the room for the worst case let go while the other is made
        filter_whole(lines.data());
        if (deflate_whole(lines.data(), lines.size(), level, best.size() - 1, other)) best.swap(other);
    }
    std::vector<unsigned char>().swap(lines);
    std::vector<unsigned char>().swap(other);
    write_chunk(out, "IDAT", best.data(), best.size());
}

PngWriter::PngWriter(Sink& out, const PngFormat& format) : state_(new State(out, format)) {
    if (png_writable(format)) state_->form = form_as_given(format);
    state_->start();
}

PngWriter::PngWriter(Sink& out, const PngFormat& format, const PngColours& colours)
    : state_(new State(out, format)) {
    if (png_writable(format)) state_->form = form_of(format, colours);
    state_->start();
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
    if (s.whole) {
        unsigned char* line = s.lines.data() + std::size_t(s.rows) * (1 + n);
        line[0] = filter_none;
        s.convert_row(row, line + 1);
        ++s.rows;
        return;
    }
    unsigned char* line = s.lines.data();
    if (!s.form.filtered()) {
        line[0] = filter_none;
        s.convert_row(row, line + 1);
    } else {
        s.convert_row(row, s.rgb.data());
        const std::size_t bpp = std::size_t(s.form.bits_per_pixel()) / 8;
        const int filter = choose_filter(s.rgb.data(), s.prior.data(), n, bpp);
        line[0] = static_cast<unsigned char>(filter);
        filter_row(filter, s.rgb.data(), s.prior.data(), n, bpp, line + 1);
        s.rgb.swap(s.prior);
    }
    s.deflate_bytes(line, n + 1, Z_NO_FLUSH);
    ++s.rows;
}

bool PngWriter::finish() {
    State& s = *state_;
    if (s.failed && !s.z_open) return false;
    if (s.whole) {
        if (s.rows == s.format.height) s.finish_whole();
        if (s.failed || s.rows != s.format.height) return false;
        write_chunk(s.out, "IEND", nullptr, 0);
        return true;
    }
    if (!s.z_open) return false;
    s.deflate_bytes(nullptr, 0, Z_FINISH);
    deflateEnd(&s.z);
    s.z_open = false;
    const std::size_t last = s.idat.size() - s.z.avail_out;
    if (last != 0) write_chunk(s.out, "IDAT", s.idat.data(), last);
    write_chunk(s.out, "IEND", nullptr, 0);
    return !s.failed && s.rows == s.format.height;
}

bool write_png(Sink& out, const PngFormat& format, const PngRowSource& row) {
    if (!png_writable(format)) return false;
    PngColours colours(format);
    for (std::uint32_t y = 0; y < format.height && !colours.settled(); ++y) {
        const unsigned char* r = row(y);
        if (!r) return false;
        colours.add_row(r);
    }
    PngWriter png(out, format, colours);
    for (std::uint32_t y = 0; y < format.height; ++y) {
        const unsigned char* r = row(y);
        if (!r) return false;
        png.write_row(r);
    }
    return png.finish();
}

}  // namespace webfmt
