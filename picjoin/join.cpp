// Inputs into picture records: Windows bitmaps (type 6 pictures), placeable
// metafiles (type 8) and containers (their records as they are).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

using picfmt::report_failure;

constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
constexpr std::size_t placeable_size = 22;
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

bool bitmap_record(const Input& input, std::FILE* file, std::uint64_t file_size, const PackOptions& options,
                   Spool& spool, Record& r) {
    const char* name = input.name.c_str();
    const ByteVector f = read_start(file, header_bytes);
    if (file_size < 14 + 4) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    const std::uint32_t info_size = u32(f, 14);
    if (info_size < 40) {
        report_failure("'%s' has the old %u-byte header; picjoin takes bitmaps with the 40-byte one\n", name,
                       unsigned(info_size));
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
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        report_failure("'%s' has %u bits per pixel; picjoin takes 1, 4, 8 or 24\n", name, bits);
        return false;
    }
    if (compression != 0) {
        report_failure("'%s' is compressed (compression %u); picjoin takes uncompressed rows\n", name,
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

    Resolution dpi = input.dpi;
    if (!dpi.given && !resolution_of_name(input.name, dpi))
        dpi = x_ppm == 0 || y_ppm == 0 ? Resolution{true, 0, 0} : Resolution{true, dpi_of(x_ppm), dpi_of(y_ppm)};

    ByteVector hotspots;
    if (!hotspots_for(input, std::uint32_t(width), rows, hotspots)) return false;
    // Rows bottom-up, as pictures keep them: a bottom-up file's rows stored
    // are its bytes as they stand.
    const Rows source{file, &input.name, pixel_offset, row_size, rows, height < 0};
    DataRange direct;
    if (height > 0) direct = {input.name, pixel_offset, row_size * rows};
    if (options.packing == Packing::stored && too_large(name, row_size * rows, "stored")) return false;
    int method = 0;
    if (!pack_picture(options, row_size * rows, [&source](picfmt::PackSink& out) { return feed_rows(source, out); },
                      direct, spool, method, r.data) ||
        too_large(name, r.data.size, "packed"))
        return false;

    ByteVector& h = r.head;
    h.clear();
    h.push_back(picfmt::device_independent_bitmap);
    h.push_back(static_cast<unsigned char>(method));
    put_compressed_ulong(h, dpi.x);
    put_compressed_ulong(h, dpi.y);
    put_compressed_ushort(h, 1);  // planes
    put_compressed_ushort(h, bits);
    put_compressed_ulong(h, std::uint32_t(width));
    put_compressed_ulong(h, rows);
    put_compressed_ulong(h, entries);  // colours used and important: the table's entries
    put_compressed_ulong(h, entries);
    put_compressed_ulong(h, static_cast<std::uint32_t>(r.data.size));
    put_compressed_ulong(h, static_cast<std::uint32_t>(hotspots.size()));
    const std::uint32_t data_at = static_cast<std::uint32_t>(h.size() + 8 + 4ull * entries);
    put_dword(h, data_at);
    put_dword(h, hotspots.empty() ? 0 : static_cast<std::uint32_t>(data_at + r.data.size));
    h.insert(h.end(), table.begin(), table.end());
    r.tail = std::move(hotspots);
    picfmt::report_progress("Adding %d x %u x %u Bitmap '%s' (%ux%u dpi), %s...\n", int(width), unsigned(rows), bits,
                            name, unsigned(dpi.x), unsigned(dpi.y), packing_name(method));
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

    ByteVector& h = r.head;
    h.clear();
    h.push_back(picfmt::metafile);
    h.push_back(static_cast<unsigned char>(method));
    put_compressed_ushort(h, 8);  // mapping mode: anisotropic
    put_word(h, width);
    put_word(h, height);
    put_compressed_ulong(h, static_cast<std::uint32_t>(plain_size));
    put_compressed_ulong(h, static_cast<std::uint32_t>(r.data.size));
    put_compressed_ulong(h, static_cast<std::uint32_t>(hotspots.size()));
    const std::uint32_t data_at = static_cast<std::uint32_t>(h.size() + 8);
    put_dword(h, data_at);
    put_dword(h, hotspots.empty() ? 0 : static_cast<std::uint32_t>(data_at + r.data.size));
    r.tail = std::move(hotspots);
    picfmt::report_progress("Adding Metafile '%s' (%u x %u units), %s...\n", name, width, height, packing_name(method));
    return true;
}

constexpr std::uint64_t container_record_memory = 64 * 1024;

// The pictures of a container, each record as it is: from its type byte to
// the end of its data or of its hotspot block, whichever comes last.
bool container_records(const Input& input, std::FILE* file, std::vector<Record>& records) {
    const char* name = input.name.c_str();
    if (input.dpi.given || !input.hotspots.empty()) {
        report_failure("'%s' is a picture container: its pictures are taken as they are, without --dpi or --hotspots\n",
                       name);
        return false;
    }
    picfmt::InFile in(file);
    in.seek(2);
    const int count = picfmt::read_word(in);
    for (int i = 0; i < count; ++i) {
        in.clear_past_end();
        in.seek(4 + 4 * std::uint64_t(i));
        const std::uint32_t offset = picfmt::read_dword(in);
        in.seek(offset);
        const int type = in.get();
        const int packing = in.get();
        std::uint64_t data_end = 0, hotspot_end = 0;
        if (type == picfmt::device_independent_bitmap || type == picfmt::device_dependent_bitmap) {
            const picfmt::BitmapHeader h = picfmt::read_bitmap_header(in);
            const std::uint64_t entries = type == picfmt::device_dependent_bitmap ? 0
                                          : h.ColorsUsed != 0                   ? h.ColorsUsed
                                          : h.BitCount <= 8                     ? 1u << h.BitCount
                                                                                : 0;
            data_end = in.tell() + 4 * entries + h.CompressedSize;
            hotspot_end = h.HotspotOffset == 0 ? 0 : std::uint64_t(offset) + h.HotspotOffset + h.HotspotSize;
        } else if (type == picfmt::metafile) {
            const picfmt::MetafileHeader h = picfmt::read_metafile_header(in);
            data_end = in.tell() + h.CompressedSize;
            hotspot_end = h.HotspotOffset == 0 ? 0 : std::uint64_t(offset) + h.HotspotOffset + h.HotspotSize;
        } else {
            report_failure("Picture %d of '%s' has the unknown type %02x pack=%02x\n", i, name, unsigned(type) & 0xFF,
                           unsigned(packing) & 0xFF);
            return false;
        }
        const std::uint64_t end = std::max(data_end, hotspot_end);
        if (in.past_end() > 0 || end > in.size()) {
            report_failure("Picture %d of '%s' is cut short by the end of the file\n", i, name);
            return false;
        }
        // A large record is copied from the file when the container is
        // written, not held here.
        Record r;
        if (end - offset > container_record_memory) {
            r.data = {input.name, offset, end - offset};
        } else {
            r.head.resize(static_cast<std::size_t>(end - offset));
            in.seek(offset);
            in.read(r.head.data(), r.head.size());
        }
        records.push_back(std::move(r));
        picfmt::report_progress("Adding picture %d of '%s' as it is...\n", i, name);
    }
    return true;
}

}  // namespace

bool read_input(const Input& input, const PackOptions& options, Spool& spool, std::vector<Record>& records) {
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
        const bool ok = container_records(input, f, records);
        std::fclose(f);
        return ok;
    }
    const std::int64_t size = picfmt::seek_file_end(f) ? picfmt::tell_file(f) : -1;
    bool ok = false;
    Record r;
    if (size < 0 || std::ferror(f))
        report_failure("Can not read from '%s'\n", input.name.c_str());
    else if (got >= 2 && word == 0x4D42)
        ok = bitmap_record(input, f, std::uint64_t(size), options, spool, r);
    else if (got == 4 && dword == placeable_key)
        ok = metafile_record(input, f, std::uint64_t(size), options, spool, r);
    else
        report_failure("'%s' is no Windows bitmap, placeable metafile or picture container\n", input.name.c_str());
    std::fclose(f);
    if (ok) records.push_back(std::move(r));
    return ok;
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
