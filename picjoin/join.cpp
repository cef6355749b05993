// Inputs into picture records: Windows bitmaps (type 6 pictures), placeable
// metafiles (type 8) and containers (their records as they are).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "png_input.h"
#include "report.h"

namespace picjoin {

namespace {

using picfmt::report_failure;

constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
constexpr std::size_t placeable_size = 22;

// How to make a bitmap picjoin takes from any image, for the refusals.
#define PICJOIN_WAY_IN "; ImageMagick makes one: convert in.bmp -compress none BMP3:out.bmp"
// For a picture of another kind: a PNG, which picjoin takes as it comes.
#define PICJOIN_PNG_WAY_IN "; ImageMagick makes a PNG of it: convert in.gif out.png"
constexpr unsigned metafile_units_per_inch = 2540;

std::uint32_t u16(const ByteVector& b, std::size_t at) { return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t u32(const ByteVector& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The first n bytes of an open file (fewer when it is shorter).
ByteVector read_start(std::FILE* f, std::size_t n) {
    ByteVector bytes(n);
    std::rewind(f);
    bytes.resize(std::fread(bytes.data(), 1, n, f));
    return bytes;
}

// Hands the bytes of an input file's rows on, bottom-up as pictures keep
// them; false, after a line, when they cannot be read.
struct Rows {
    std::FILE* file;
    const std::string* name;
    std::uint64_t at = 0, row_size = 0, rows = 1;
    bool top_down = false;
};

bool feed_rows(const Rows& r, picfmt::PackSink& out) {
    constexpr std::size_t block = 128 * 1024;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[block]);
    const std::uint64_t count = r.top_down ? r.rows : 1;
    const std::uint64_t length = r.top_down ? r.row_size : r.row_size * r.rows;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!picfmt::seek_file(r.file, r.at + (r.top_down ? (r.rows - 1 - i) * r.row_size : 0))) {
            report_failure("Can not read from '%s'\n", r.name->c_str());
            return false;
        }
        for (std::uint64_t left = length; left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block));
            if (std::fread(buf.get(), 1, want, r.file) != want) {
                report_failure("Can not read from '%s'\n", r.name->c_str());
                return false;
            }
            out.write(buf.get(), want);
            left -= want;
        }
    }
    return true;
}

const char* packing_name(int packing) {
    static const char* names[] = {"stored", "run-length", "LZ77", "LZ77 over run-length"};
    return names[packing & 3];
}

// The resolution picslice names a bitmap after, by the extension of its name.
bool resolution_of_name(const std::string& name, Resolution& r) {
    struct Named {
        const char* extension;
        std::uint32_t x, y;
    };
    static const Named named[] = {{".cga", 96, 48}, {".ega", 96, 72}, {".vga", 96, 96}, {".854", 120, 120}, {".mac", 72, 72}};
    const std::size_t dot = picfmt::extension_pos(name);
    const std::string extension = name.substr(dot);
    for (const Named& n : named) {
        if (picfmt::equal_ignoring_case(extension, n.extension)) {
            r = {true, n.x, n.y};
            return true;
        }
    }
    return false;
}

// picslice writes (dpi x 79 + 1) / 2 pixels per metre; back to the nearest
// dots per inch, so that every resolution comes back exact.
std::uint32_t dpi_of(std::uint32_t pels_per_meter) {
    return static_cast<std::uint32_t>((std::uint64_t(pels_per_meter) * 4 + 79) / 158);
}

bool hotspots_for(const Input& input, std::uint32_t width, std::uint32_t height, ByteVector& block) {
    return input.hotspots.empty() || read_listing(input.hotspots, width, height, block);
}

// A picture's sizes are compressed fields of 31 bits.
constexpr std::uint64_t picture_size_max = 0x7FFFFFFF;

bool too_large(const char* name, std::uint64_t size, const char* what) {
    if (size <= picture_size_max) return false;
    report_failure("'%s' is too large for a picture: %.0f bytes %s, where a picture holds at most %lu\n", name,
                   double(size), what, static_cast<unsigned long>(picture_size_max));
    return true;
}

// The first bytes of a bitmap or metafile input: enough for its headers.
constexpr std::size_t header_bytes = 54;

// The header fields of a bitmap record, as they will stand there.
struct BitmapFields {
    std::uint32_t xdpi = 0, ydpi = 0;
    unsigned planes = 1, bits = 0;
    std::uint32_t width = 0, height = 0, colors_used = 0, colors_important = 0;
};

// A bitmap packed LZ77 over run-length has no resolution: the help
// compilers write XDpi 0 and, in the field read as YDpi, the length of the
// run-length stream, by which the help viewers size a buffer.
void keep_runlen_stage(BitmapFields& fields, std::uint64_t runlen_stage) {
    fields.xdpi = 0;
    fields.ydpi = static_cast<std::uint32_t>(std::min<std::uint64_t>(runlen_stage, 0x7FFFFFFF));
}

// A type 6 record's bytes before its packed rows: header and colour table.
void put_bitmap_head(ByteVector& h, int method, const BitmapFields& b, const ByteVector& table,
                     std::uint64_t data_size, std::size_t hotspot_size) {
    h.clear();
    h.push_back(picfmt::device_independent_bitmap);
    h.push_back(static_cast<unsigned char>(method));
    put_compressed_ulong(h, b.xdpi);
    put_compressed_ulong(h, b.ydpi);
    put_compressed_ushort(h, b.planes);
    put_compressed_ushort(h, b.bits);
    put_compressed_ulong(h, b.width);
    put_compressed_ulong(h, b.height);
    put_compressed_ulong(h, b.colors_used);
    put_compressed_ulong(h, b.colors_important);
    put_compressed_ulong(h, static_cast<std::uint32_t>(data_size));
    put_compressed_ulong(h, static_cast<std::uint32_t>(hotspot_size));
    const std::uint32_t data_at = static_cast<std::uint32_t>(h.size() + 8 + table.size());
    put_dword(h, data_at);
    put_dword(h, hotspot_size == 0 ? 0 : static_cast<std::uint32_t>(data_at + data_size));
    h.insert(h.end(), table.begin(), table.end());
}

// A type 8 record's header, before its packed metafile records.
void put_metafile_head(ByteVector& h, int method, unsigned mapping_mode, unsigned width, unsigned height,
                       std::uint32_t plain_size, std::uint64_t data_size, std::size_t hotspot_size) {
    h.clear();
    h.push_back(picfmt::metafile);
    h.push_back(static_cast<unsigned char>(method));
    put_compressed_ushort(h, mapping_mode);
    put_word(h, width);
    put_word(h, height);
    put_compressed_ulong(h, plain_size);
    put_compressed_ulong(h, static_cast<std::uint32_t>(data_size));
    put_compressed_ulong(h, static_cast<std::uint32_t>(hotspot_size));
    const std::uint32_t data_at = static_cast<std::uint32_t>(h.size() + 8);
    put_dword(h, data_at);
    put_dword(h, hotspot_size == 0 ? 0 : static_cast<std::uint32_t>(data_at + data_size));
}

// 1234567 as "1,234,567".
std::string with_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// An edited picture that needs more bits per pixel than it had grows: the
// line says so, and how the edit keeps its depth. False when the rows can
// not be read.
bool say_more_bits(const Input& input, const BitmapRows& pixels) {
    std::uint64_t colours = 0;
    if (!count_colours(pixels, colours)) return false;
    const std::string& name = input.name;
    const unsigned had = input.had_bits;
    std::string way;
    if (input.depth == Depth::keep && colours <= (std::uint64_t(1) << had)) {
        way = "--depth auto stores them in " + std::to_string(had) + " bits or fewer";
    } else {
        const std::string most = std::to_string(1u << std::min(had, 8u));
        const bool png = picfmt::equal_ignoring_case(name.substr(picfmt::extension_pos(name)), ".png");
        way = "ImageMagick's -colors " + most + " makes it " + std::to_string(had) + " again: convert " + name +
              " -colors " + most + " " + (png ? "" : "BMP3:") + name;
    }
    picfmt::report_progress("Picture 0 of '%s' now needs %u bits per pixel (%s colour%s); it had %u, so its "
                            "container grows (%s)\n",
                            name.c_str(), pixels.bits, with_thousands(colours).c_str(), colours == 1 ? "" : "s", had,
                            way.c_str());
    return true;
}

// direct_file: the name the rows may be copied from when the container is
// written (the input's own), or null where the file is a temporary one.
bool bitmap_record(const Input& input, std::FILE* file, std::uint64_t file_size, const PackOptions& options,
                   const std::string* direct_file, Spool& spool, Record& r) {
    const char* name = input.name.c_str();
    const ByteVector f = read_start(file, header_bytes);
    if (file_size < 14 + 4 || f.size() < 14 + 4) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    const std::uint32_t info_size = u32(f, 14);
    if (info_size < 40) {
        report_failure("'%s' has the old %u-byte header; picjoin takes bitmaps with the 40-byte one" PICJOIN_WAY_IN "\n",
                       name, unsigned(info_size));
        return false;
    }
    if (file_size < 14 + std::uint64_t(info_size) || f.size() < header_bytes) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    const std::uint32_t pixel_offset = u32(f, 10);
    const std::int32_t width = std::int32_t(u32(f, 18)), height = std::int32_t(u32(f, 22));
    const unsigned bits = u16(f, 28);
    const std::uint32_t compression = u32(f, 30), colors_used = u32(f, 46);
    const std::uint32_t x_ppm = u32(f, 38), y_ppm = u32(f, 42);
    // The help compiler's transparent form: ColorsImportant 1 beside a
    // colour table, whose last colour the viewer draws as the window's
    // background. Such a picture keeps its table, and its depth, as they are.
    const bool transparent = u32(f, 50) == 1 && bits <= 8;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        report_failure("'%s' has %u bits per pixel; picjoin takes 1, 4, 8 or 24" PICJOIN_WAY_IN "\n", name, bits);
        return false;
    }
    if (compression != 0) {
        report_failure("'%s' is compressed (compression %u); picjoin takes uncompressed rows" PICJOIN_WAY_IN "\n", name,
                       unsigned(compression));
        return false;
    }
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        report_failure("'%s' is %d x %d pixels\n", name, int(width), int(height));
        return false;
    }
    const std::uint32_t rows = std::uint32_t(height < 0 ? -height : height);
    const std::uint64_t row_size = (std::uint64_t(bits) * std::uint32_t(width) + 31) / 32 * 4;
    const std::uint32_t entries = colors_used != 0 ? colors_used : bits <= 8 ? 1u << bits : 0;
    const std::uint64_t table_at = 14 + std::uint64_t(info_size);
    if (table_at + 4ull * entries > file_size || pixel_offset + row_size * rows > file_size) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    ByteVector table(static_cast<std::size_t>(4ull * entries));
    if (!picfmt::seek_file(file, table_at) || std::fread(table.data(), 1, table.size(), file) != table.size()) {
        report_failure("Can not read from '%s'\n", name);
        return false;
    }

    // Rows bottom-up, as pictures keep them.
    const Rows source{file, &input.name, pixel_offset, row_size, rows, height < 0};
    BitmapRows pixels{bits, std::uint32_t(width), rows, std::move(table),
                      [source](picfmt::PackSink& out) { return feed_rows(source, out); }};
    if (input.depth == Depth::fewest && !transparent && !store_in_fewest_bits(pixels)) return false;
    if (input.had_bits != 0 && pixels.bits > input.had_bits && !say_more_bits(input, pixels)) return false;
    const std::uint64_t plain_size = (std::uint64_t(pixels.bits) * std::uint32_t(width) + 31) / 32 * 4 * rows;

    Resolution dpi = input.dpi;
    if (!dpi.given && !resolution_of_name(input.name, dpi))
        dpi = x_ppm == 0 || y_ppm == 0 ? Resolution{true, 0, 0} : Resolution{true, dpi_of(x_ppm), dpi_of(y_ppm)};

    ByteVector hotspots;
    if (!hotspots_for(input, std::uint32_t(width), rows, hotspots)) return false;
    // A bottom-up file's rows stored, in the input's own bits, are its bytes
    // as they stand.
    DataRange direct;
    if (height > 0 && direct_file && pixels.bits == bits) direct = {*direct_file, pixel_offset, row_size * rows};
    if (options.packing == Packing::stored && too_large(name, plain_size, "stored")) return false;
    int method = 0;
    std::uint64_t runlen_stage = 0;
    if (!pack_picture(options, plain_size, pixels.feed, direct, spool, method, r.data, &runlen_stage) ||
        too_large(name, r.data.size, "packed"))
        return false;

    BitmapFields fields;
    fields.xdpi = dpi.x;
    fields.ydpi = dpi.y;
    if (method == 3) keep_runlen_stage(fields, runlen_stage);
    fields.bits = pixels.bits;
    fields.width = std::uint32_t(width);
    fields.height = rows;
    // Colours used and important: the table's entries (but for the
    // transparent form's 1).
    fields.colors_used = fields.colors_important = static_cast<std::uint32_t>(pixels.table.size() / 4);
    if (transparent) fields.colors_important = 1;
    put_bitmap_head(r.head, method, fields, pixels.table, r.data.size, hotspots.size());
    r.tail = std::move(hotspots);
    const std::string resolution = fields.xdpi == 0 || fields.ydpi == 0
                                       ? std::string("no resolution")
                                       : std::to_string(fields.xdpi) + "x" + std::to_string(fields.ydpi) + " dpi";
    picfmt::report_progress("Adding %d x %u x %u Bitmap '%s' (%s), %s...\n", int(width), unsigned(rows), pixels.bits,
                            name, resolution.c_str(), packing_name(method));
    return true;
}

bool metafile_record(const Input& input, std::FILE* file, std::uint64_t file_size, const PackOptions& options,
                     Spool& spool, Record& r) {
    const char* name = input.name.c_str();
    if (input.dpi.given) {
        report_failure("'%s' is a metafile: --dpi is for bitmaps\n", name);
        return false;
    }
    const ByteVector f = read_start(file, placeable_size);
    if (file_size < placeable_size || f.size() < placeable_size) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    const int left = std::int16_t(u16(f, 6)), top = std::int16_t(u16(f, 8));
    const int right = std::int16_t(u16(f, 10)), bottom = std::int16_t(u16(f, 12));
    const unsigned inch = u16(f, 14);
    if (inch == 0 || right < left || bottom < top) {
        report_failure("'%s' has no size (box %d,%d,%d,%d, %u units to the inch)\n", name, left, top, right, bottom, inch);
        return false;
    }
    // In 2540 units to the inch, rounded to the nearest: the unit picslice
    // writes back.
    auto units = [inch](int v) { return unsigned((std::uint64_t(v) * metafile_units_per_inch + inch / 2) / inch); };
    const unsigned width = units(right - left), height = units(bottom - top);
    if (width > 0xFFFF || height > 0xFFFF) {
        report_failure("'%s' is too large for a picture (%u x %u units)\n", name, width, height);
        return false;
    }
    const std::uint64_t plain_size = file_size - placeable_size;
    if (too_large(name, plain_size, "of records")) return false;
    ByteVector hotspots;
    if (!hotspots_for(input, width, height, hotspots)) return false;
    const Rows source{file, &input.name, placeable_size, plain_size, 1, false};
    int method = 0;
    if (!pack_picture(options, plain_size, [&source](picfmt::PackSink& out) { return feed_rows(source, out); },
                      DataRange{input.name, placeable_size, plain_size}, spool, method, r.data))
        return false;

    put_metafile_head(r.head, method, 8 /* anisotropic */, width, height, static_cast<std::uint32_t>(plain_size),
                      r.data.size, hotspots.size());
    r.tail = std::move(hotspots);
    picfmt::report_progress("Adding Metafile '%s' (%u x %u units), %s...\n", name, width, height, packing_name(method));
    return true;
}

// Where a picture's record lies in its container: from its type byte to the
// end of its data or of its hotspot block, whichever comes last.
struct Span {
    std::uint64_t offset = 0, end = 0;
    int type = 0, packing = 0;
    std::uint64_t data_at = 0;  // right behind the header
    picfmt::BitmapHeader bitmap;
    picfmt::MetafileHeader metafile;
};

// Rows decoded short by at most this much are completed with zeros, as the
// splitter does: real help compilers write pictures a little short.
constexpr std::uint64_t row_shortfall_limit = 65536;

// A picture's plain bytes, decoded into a file beside the output and
// removed again with this.
class Unpacked {
public:
    Unpacked() = default;
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    ~Unpacked() {
        if (back_) std::fclose(back_);
        if (!temp_.empty()) picfmt::remove_file(temp_);
    }

    // Decodes count bytes at `at` of LZ77 over run-length, at most limit
    // bytes of them, through the library's decoder; false after a line.
    bool decode(const std::string& output, picfmt::InFile& in, std::uint64_t at, std::uint32_t count,
                std::uint64_t limit) {
        std::FILE* f = picfmt::create_temp_beside(output, temp_);
        if (!f) {
            temp_.clear();
            report_failure("Can not create a file beside '%s' to unpack a picture in%s\n", output.c_str(),
                           picfmt::system_reason(errno).c_str());
            return false;
        }
        bool ok;
        int saved = 0;
        {
            picfmt::OutFile out(f);
            out.set_limit(limit);
            in.seek(at);
            picfmt::decode_stream(picfmt::packing_runlen | picfmt::packing_lz77, in, count, out);
            size_ = out.tell();
            ok = out.close();
            saved = out.error();
        }
        // The file was made for writing only: read back through a name of its own.
        if (ok && !(back_ = picfmt::open_file(temp_, "rb"))) {
            ok = false;
            saved = errno;
        }
        if (!ok)
            report_failure("Can not write to a file beside '%s' to unpack a picture in%s\n", output.c_str(),
                           picfmt::system_reason(saved).c_str());
        return ok;
    }
    std::uint64_t size() const { return size_; }
    // The bytes decoded, then zeros up to `total`; false after a line.
    bool feed(const std::string& output, std::uint64_t total, picfmt::PackSink& out) const {
        std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
        bool ok = picfmt::seek_file(back_, 0);
        for (std::uint64_t left = size_; ok && left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block_size));
            ok = std::fread(block.get(), 1, want, back_) == want;
            if (ok) out.write(block.get(), want);
            left -= want;
        }
        if (!ok) {
            report_failure("Can not read back a file beside '%s' to unpack a picture in\n", output.c_str());
            return false;
        }
        std::fill(block.get(), block.get() + block_size, 0);
        for (std::uint64_t left = total > size_ ? total - size_ : 0; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block_size));
            out.write(block.get(), n);
            left -= n;
        }
        return true;
    }

private:
    static constexpr std::size_t block_size = 128 * 1024;
    std::string temp_;
    std::FILE* back_ = nullptr;
    std::uint64_t size_ = 0;
};

// A picture packed LZ77 over run-length, which the help compilers garble:
// decoded and packed again as the options say. Every field but the
// packing, the sizes and the offsets stays as it was; the hotspot block too.
bool repacked_record(const Input& input, int index, const Span& s, picfmt::InFile& in, const PackOptions& options,
                     Spool& spool, Record& r) {
    const char* name = input.name.c_str();
    const std::string& output = spool.output();
    const bool bitmap = s.type == picfmt::device_independent_bitmap;
    const picfmt::BitmapHeader& b = s.bitmap;
    const std::uint64_t entries = !bitmap ? 0 : b.ColorsUsed != 0 ? b.ColorsUsed : b.BitCount <= 8 ? 1u << b.BitCount : 0;
    const std::uint64_t row = (std::uint64_t(b.BitCount) * b.Width + 31) / 32 * 4;
    // The sizes of a record are compressed fields of at most 31 bits.
    if (bitmap ? row != 0 && b.Height > 0x7FFFFFFF / row : s.metafile.DecompressedSize > 0x7FFFFFFF) {
        report_failure("Picture %d of '%s' is too large to be packed again\n", index, name);
        return false;
    }
    const std::uint64_t expected = bitmap ? row * b.Height : s.metafile.DecompressedSize;
    const std::uint32_t compressed = bitmap ? b.CompressedSize : s.metafile.CompressedSize;
    Unpacked plain;
    if (!plain.decode(output, in, s.data_at + 4 * entries, compressed, expected)) return false;
    if (plain.size() < expected && (!bitmap || expected - plain.size() > row_shortfall_limit)) {
        report_failure("Picture %d of '%s' is damaged: its data decode to %.0f of its %.0f bytes\n", index, name,
                       double(plain.size()), double(expected));
        return false;
    }
    const std::uint64_t plain_size = bitmap ? expected : plain.size();
    const std::uint32_t hotspot_offset = bitmap ? b.HotspotOffset : s.metafile.HotspotOffset;
    ByteVector hotspots(hotspot_offset == 0 ? 0 : bitmap ? b.HotspotSize : s.metafile.HotspotSize);
    if (!hotspots.empty()) {
        in.seek(s.offset + hotspot_offset);
        in.read(hotspots.data(), hotspots.size());
    }
    ByteVector table(static_cast<std::size_t>(4 * entries));
    if (!table.empty()) {
        in.seek(s.data_at);
        in.read(table.data(), table.size());
    }
    int method = 0;
    std::uint64_t runlen_stage = 0;
    if (!pack_picture(options, plain_size,
                      [&](picfmt::PackSink& out) { return plain.feed(output, plain_size, out); }, DataRange(), spool,
                      method, r.data, &runlen_stage))
        return false;
    if (bitmap) {
        BitmapFields fields;
        fields.xdpi = b.XDpi;
        fields.ydpi = b.YDpi;
        if (method == 3) keep_runlen_stage(fields, runlen_stage);
        fields.planes = unsigned(b.Planes);
        fields.bits = unsigned(b.BitCount);
        fields.width = b.Width;
        fields.height = b.Height;
        fields.colors_used = b.ColorsUsed;
        fields.colors_important = b.ColorsImportant;
        put_bitmap_head(r.head, method, fields, table, r.data.size, hotspots.size());
    } else {
        const picfmt::MetafileHeader& m = s.metafile;
        put_metafile_head(r.head, method, unsigned(m.MappingMode), unsigned(m.Width) & 0xFFFF,
                          unsigned(m.Height) & 0xFFFF, static_cast<std::uint32_t>(plain_size), r.data.size,
                          hotspots.size());
    }
    r.tail = std::move(hotspots);
    picfmt::report_progress(
        "Adding picture %d of '%s' packed again, %s: the help compilers do not read LZ77 over run-length...\n", index,
        name, packing_name(method));
    return true;
}

// Records larger than this are copied from the container when the output
// is written, not held in memory; nor are any once a container's held
// records come to the second bound.
constexpr std::uint64_t container_record_memory = 64 * 1024;
constexpr std::uint64_t container_records_memory = 1024 * 1024;

// The pictures of a container, each record as it is, but for bitmaps and
// metafiles packed LZ77 over run-length: those are packed again unless that
// packing is asked for. Where every record lies is known before any is
// copied: the entries may name one record many times (it is read once, and
// the container written names it as often), and records that overlap would
// be copied more than the file holds.
bool container_records(const Input& input, std::FILE* file, const PackOptions& options, Spool& spool,
                       std::vector<Picture>& pictures) {
    const char* name = input.name.c_str();
    if (input.dpi.given || !input.hotspots.empty()) {
        report_failure("'%s' is a picture container: its pictures are taken as they are, without --dpi or --hotspots\n",
                       name);
        return false;
    }
    picfmt::InFile in(file);
    in.seek(2);
    const int count = picfmt::read_word(in);
    std::vector<Span> spans;
    for (int i = 0; i < count; ++i) {
        in.clear_past_end();
        in.seek(4 + 4 * std::uint64_t(i));
        const std::uint32_t offset = picfmt::read_dword(in);
        in.seek(offset);
        Span span;
        span.offset = offset;
        const int type = span.type = in.get();
        const int method = span.packing = in.get();
        std::uint64_t data_end = 0, hotspot_end = 0;
        if (type == picfmt::device_independent_bitmap || type == picfmt::device_dependent_bitmap) {
            const picfmt::BitmapHeader h = span.bitmap = picfmt::read_bitmap_header(in);
            span.data_at = in.tell();
            const std::uint64_t entries = type == picfmt::device_dependent_bitmap ? 0
                                          : h.ColorsUsed != 0                   ? h.ColorsUsed
                                          : h.BitCount <= 8                     ? 1u << h.BitCount
                                                                                : 0;
            data_end = in.tell() + 4 * entries + h.CompressedSize;
            hotspot_end = h.HotspotOffset == 0 ? 0 : std::uint64_t(offset) + h.HotspotOffset + h.HotspotSize;
        } else if (type == picfmt::metafile) {
            const picfmt::MetafileHeader h = span.metafile = picfmt::read_metafile_header(in);
            span.data_at = in.tell();
            data_end = in.tell() + h.CompressedSize;
            hotspot_end = h.HotspotOffset == 0 ? 0 : std::uint64_t(offset) + h.HotspotOffset + h.HotspotSize;
        } else {
            report_failure("Picture %d of '%s' has the unknown type %02x pack=%02x\n", i, name, unsigned(type) & 0xFF,
                           unsigned(method) & 0xFF);
            return false;
        }
        const std::uint64_t end = std::max(data_end, hotspot_end);
        if (in.past_end() > 0 || end > in.size()) {
            report_failure("Picture %d of '%s' is cut short by the end of the file\n", i, name);
            return false;
        }
        span.end = end;
        spans.push_back(span);
    }
    std::vector<Span> distinct = spans;
    std::sort(distinct.begin(), distinct.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    distinct.erase(std::unique(distinct.begin(), distinct.end(),
                               [](const Span& a, const Span& b) { return a.offset == b.offset; }),
                   distinct.end());
    std::uint64_t total = 0;
    for (const Span& s : distinct) total += s.end - s.offset;
    if (total > in.size()) {
        report_failure("The pictures of '%s' overlap: their records take %.0f bytes of a file of %.0f\n", name,
                       double(total), double(in.size()));
        return false;
    }
    std::map<std::uint64_t, Picture> read;
    std::uint64_t held = 0;
    for (int i = 0; i < count; ++i) {
        const Span& s = spans[std::size_t(i)];
        Picture& p = read[s.offset];
        if (!p) {
            Record r;
            if (s.packing == (picfmt::packing_runlen | picfmt::packing_lz77) && options.packing != Packing::both &&
                (s.type == picfmt::device_independent_bitmap || s.type == picfmt::metafile)) {
                if (!repacked_record(input, i, s, in, options, spool, r)) return false;
            } else {
                // A large record is copied from the file when the container
                // is written, not held here.
                const std::uint64_t size = s.end - s.offset;
                if (size > container_record_memory || held + size > container_records_memory) {
                    r.data = {input.name, s.offset, size};
                } else {
                    held += size;
                    r.head.resize(static_cast<std::size_t>(s.end - s.offset));
                    in.seek(s.offset);
                    in.read(r.head.data(), r.head.size());
                }
                picfmt::report_progress("Adding picture %d of '%s' as it is...\n", i, name);
            }
            p = std::make_shared<const Record>(std::move(r));
        } else {
            picfmt::report_progress("Adding picture %d of '%s' as it is...\n", i, name);
        }
        pictures.push_back(p);
    }
    return true;
}

}  // namespace

bool read_input(const Input& input, const PackOptions& options, Spool& spool, std::vector<Picture>& pictures) {
    std::FILE* f = picfmt::open_file(input.name, "rb");
    if (!f) {
        report_failure("Can not open '%s'%s\n", input.name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    unsigned char head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    const std::uint32_t word = got >= 2 ? unsigned(head[0]) | unsigned(head[1]) << 8 : 0xFFFFFFFF;
    const std::uint32_t dword = got == 4 ? word | std::uint32_t(head[2]) << 16 | std::uint32_t(head[3]) << 24 : 0;
    if (got >= 2 && picfmt::is_container_magic(int(word))) {
        const bool ok = container_records(input, f, options, spool, pictures);
        std::fclose(f);
        return ok;
    }
    Record r;
    if (is_png(head, got)) {
        // In as the bitmap it holds; the name before .png, else pHYs, gives its resolution.
        Input as_bitmap = input;
        if (!as_bitmap.dpi.given) resolution_of_name(png_picture_name(input.name), as_bitmap.dpi);
        BitmapOfPng bitmap;
        const bool made = bitmap.make(input.name, f, spool.output());
        std::fclose(f);
        const bool ok = made && bitmap_record(as_bitmap, bitmap.file(), bitmap.size(), options, nullptr, spool, r);
        if (ok) pictures.push_back(std::make_shared<const Record>(std::move(r)));
        return ok;
    }
    const std::int64_t size = picfmt::seek_file_end(f) ? picfmt::tell_file(f) : -1;
    bool ok = false;
    if (size < 0 || std::ferror(f))
        report_failure("Can not read from '%s'\n", input.name.c_str());
    else if (got >= 2 && word == 0x4D42)
        ok = bitmap_record(input, f, std::uint64_t(size), options, &input.name, spool, r);
    else if (got == 4 && dword == placeable_key)
        ok = metafile_record(input, f, std::uint64_t(size), options, spool, r);
    else
        report_failure("'%s' is no Windows bitmap, PNG, placeable metafile or picture container" PICJOIN_PNG_WAY_IN "\n",
                       input.name.c_str());
    std::fclose(f);
    if (ok) pictures.push_back(std::make_shared<const Record>(std::move(r)));
    return ok;
}

std::uint64_t container_size(const std::vector<Picture>& pictures) {
    std::uint64_t size = 4 + 4 * std::uint64_t(pictures.size());
    std::set<const Record*> counted;
    for (const Picture& p : pictures)
        if (counted.insert(p.get()).second) size += p->size();
    return size;
}

void put_word(ByteVector& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put_dword(ByteVector& b, std::uint32_t v) {
    put_word(b, v & 0xFFFF);
    put_word(b, v >> 16);
}

void put_compressed_ushort(ByteVector& b, unsigned v) {
    if (v < 0x80)
        b.push_back(static_cast<unsigned char>(v << 1));
    else
        put_word(b, (v << 1) | 1);
}

void put_compressed_ulong(ByteVector& b, std::uint32_t v) {
    if (v < 0x8000)
        put_word(b, v << 1);
    else
        put_dword(b, (v << 1) | 1);
}

}  // namespace picjoin
