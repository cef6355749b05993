// Inputs into picture records: Windows bitmaps (type 6 pictures), placeable
// metafiles (type 8) and containers (their records as they are).

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

using picfmt::report_failure;

constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
constexpr std::size_t placeable_size = 22;

// How to make a bitmap picjoin takes from any image, for the refusals.
#define PICJOIN_WAY_IN "; ImageMagick makes one: convert in.png -compress none BMP3:out.bmp"
constexpr unsigned metafile_units_per_inch = 2540;

std::uint32_t u16(const ByteVector& b, std::size_t at) { return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t u32(const ByteVector& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The whole of an open file, from its start.
bool read_whole(std::FILE* f, const std::string& name, ByteVector& bytes) {
    unsigned char chunk[64 * 1024];
    std::rewind(f);
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    if (failed) report_failure("Can not read from '%s'\n", name.c_str());
    return !failed;
}

const char* packing_name(int packing) {
    static const char* names[] = {"stored", "run-length", "LZ77", "LZ77 over run-length"};
    return names[packing & 3];
}

// The packing method and packed bytes of a picture's data.
int choose_packing(Packing packing, const ByteVector& plain, ByteVector& packed) {
    switch (packing) {
        case Packing::stored: packed = plain; return 0;
        case Packing::runlen: packed = picfmt::runlen_encode(plain); return 1;
        case Packing::lz77: packed = picfmt::lz77_encode(plain); return 2;
        case Packing::both: packed = picfmt::pack(3, plain); return 3;
        case Packing::smallest: break;
    }
    // The smallest of stored, run-length and LZ77; on a tie the simpler.
    int best = 0;
    packed = plain;
    for (int method : {1, 2}) {
        ByteVector candidate = picfmt::pack(method, plain);
        if (candidate.size() < packed.size()) {
            packed.swap(candidate);
            best = method;
        }
    }
    return best;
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

bool bitmap_record(const Input& input, const ByteVector& f, Packing packing, Record& r) {
    const char* name = input.name.c_str();
    if (f.size() < 14 + 4) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    const std::uint32_t info_size = u32(f, 14);
    if (info_size < 40) {
        report_failure("'%s' has the old %u-byte header; picjoin takes bitmaps with the 40-byte one" PICJOIN_WAY_IN "\n", name,
                       unsigned(info_size));
        return false;
    }
    if (f.size() < 14 + std::uint64_t(info_size)) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    const std::uint32_t pixel_offset = u32(f, 10);
    const std::int32_t width = std::int32_t(u32(f, 18)), height = std::int32_t(u32(f, 22));
    unsigned bits = u16(f, 28);
    const std::uint32_t compression = u32(f, 30), colors_used = u32(f, 46);
    const std::uint32_t x_ppm = u32(f, 38), y_ppm = u32(f, 42);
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
    std::uint32_t entries = colors_used != 0 ? colors_used : bits <= 8 ? 1u << bits : 0;
    const std::uint64_t table_at = 14 + std::uint64_t(info_size);
    if (table_at + 4ull * entries > f.size() || pixel_offset + row_size * rows > f.size()) {
        report_failure("'%s' is cut short\n", name);
        return false;
    }
    // Rows bottom-up, as pictures keep them.
    ByteVector plain;
    plain.reserve(static_cast<std::size_t>(row_size * rows));
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint64_t row = height < 0 ? rows - 1 - i : i;
        const auto from = f.begin() + static_cast<std::ptrdiff_t>(pixel_offset + row * row_size);
        plain.insert(plain.end(), from, from + static_cast<std::ptrdiff_t>(row_size));
    }

    BitmapRows pixels{bits, std::uint32_t(width), rows,
                      ByteVector(f.begin() + static_cast<std::ptrdiff_t>(table_at),
                                 f.begin() + static_cast<std::ptrdiff_t>(table_at + 4ull * entries)),
                      std::move(plain)};
    if (input.depth == Depth::fewest) store_in_fewest_bits(pixels);
    bits = pixels.bits;
    entries = static_cast<std::uint32_t>(pixels.table.size() / 4);
    plain.swap(pixels.plain);

    Resolution dpi = input.dpi;
    if (!dpi.given && !resolution_of_name(input.name, dpi))
        dpi = x_ppm == 0 || y_ppm == 0 ? Resolution{true, 0, 0} : Resolution{true, dpi_of(x_ppm), dpi_of(y_ppm)};

    ByteVector hotspots;
    if (!hotspots_for(input, std::uint32_t(width), rows, hotspots)) return false;
    ByteVector packed;
    const int method = choose_packing(packing, plain, packed);

    r.clear();
    r.push_back(picfmt::device_independent_bitmap);
    r.push_back(static_cast<unsigned char>(method));
    put_compressed_ulong(r, dpi.x);
    put_compressed_ulong(r, dpi.y);
    put_compressed_ushort(r, 1);  // planes
    put_compressed_ushort(r, bits);
    put_compressed_ulong(r, std::uint32_t(width));
    put_compressed_ulong(r, rows);
    put_compressed_ulong(r, entries);  // colours used and important: the table's entries
    put_compressed_ulong(r, entries);
    put_compressed_ulong(r, static_cast<std::uint32_t>(packed.size()));
    put_compressed_ulong(r, static_cast<std::uint32_t>(hotspots.size()));
    const std::uint32_t data_at = static_cast<std::uint32_t>(r.size() + 8 + 4ull * entries);
    put_dword(r, data_at);
    put_dword(r, hotspots.empty() ? 0 : static_cast<std::uint32_t>(data_at + packed.size()));
    r.insert(r.end(), pixels.table.begin(), pixels.table.end());
    r.insert(r.end(), packed.begin(), packed.end());
    r.insert(r.end(), hotspots.begin(), hotspots.end());
    const std::string resolution = dpi.x == 0 || dpi.y == 0 ? std::string("no resolution")
                                   : std::to_string(dpi.x) + "x" + std::to_string(dpi.y) + " dpi";
    picfmt::report_progress("Adding %d x %u x %u Bitmap '%s' (%s), %s...\n", int(width), unsigned(rows), bits, name,
                            resolution.c_str(), packing_name(method));
    return true;
}

bool metafile_record(const Input& input, const ByteVector& f, Packing packing, Record& r) {
    const char* name = input.name.c_str();
    if (input.dpi.given) {
        report_failure("'%s' is a metafile: --dpi is for bitmaps\n", name);
        return false;
    }
    if (f.size() < placeable_size) {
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
    const ByteVector plain(f.begin() + placeable_size, f.end());
    ByteVector hotspots;
    if (!hotspots_for(input, width, height, hotspots)) return false;
    ByteVector packed;
    const int method = choose_packing(packing, plain, packed);

    r.clear();
    r.push_back(picfmt::metafile);
    r.push_back(static_cast<unsigned char>(method));
    put_compressed_ushort(r, 8);  // mapping mode: anisotropic
    put_word(r, width);
    put_word(r, height);
    put_compressed_ulong(r, static_cast<std::uint32_t>(plain.size()));
    put_compressed_ulong(r, static_cast<std::uint32_t>(packed.size()));
    put_compressed_ulong(r, static_cast<std::uint32_t>(hotspots.size()));
    const std::uint32_t data_at = static_cast<std::uint32_t>(r.size() + 8);
    put_dword(r, data_at);
    put_dword(r, hotspots.empty() ? 0 : static_cast<std::uint32_t>(data_at + packed.size()));
    r.insert(r.end(), packed.begin(), packed.end());
    r.insert(r.end(), hotspots.begin(), hotspots.end());
    picfmt::report_progress("Adding Metafile '%s' (%u x %u units), %s...\n", name, width, height, packing_name(method));
    return true;
}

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
        Record r(static_cast<std::size_t>(end - offset));
        in.seek(offset);
        in.read(r.data(), r.size());
        records.push_back(std::move(r));
        picfmt::report_progress("Adding picture %d of '%s' as it is...\n", i, name);
    }
    return true;
}

}  // namespace

bool read_input(const Input& input, Packing packing, std::vector<Record>& records) {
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
    ByteVector bytes;
    const bool whole = read_whole(f, input.name, bytes);
    std::fclose(f);
    if (!whole) return false;
    bool ok;
    Record r;
    if (got >= 2 && word == 0x4D42)
        ok = bitmap_record(input, bytes, packing, r);
    else if (got == 4 && dword == placeable_key)
        ok = metafile_record(input, bytes, packing, r);
    else {
        report_failure("'%s' is no Windows bitmap, placeable metafile or picture container" PICJOIN_WAY_IN "\n", input.name.c_str());
        return false;
    }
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

ByteVector container_of(const std::vector<Record>& records) {
    ByteVector c;
    put_word(c, 0x706C);  // "lp", as the multi-resolution compiler writes
    put_word(c, static_cast<unsigned>(records.size()));
    std::uint64_t offset = 4 + 4 * records.size();
    for (const Record& r : records) {
        put_dword(c, static_cast<std::uint32_t>(offset));
        offset += r.size();
    }
    for (const Record& r : records) c.insert(c.end(), r.begin(), r.end());
    return c;
}

}  // namespace picjoin
