// Pictures with hotspots: kept whole in a one-picture SHG file, or, when the
// picture is extracted to a .BMP or .WMF file, listed on standard output.

#include <vector>

#include "split.h"

namespace picslice {

namespace {

constexpr std::size_t name_limit = 80;
constexpr std::size_t target_limit = 128;

// Up to and including a zero byte, at most limit bytes; the zero is not kept.
// Past the end of the file every byte reads as 0xFF.
std::string read_limited_string(InFile& in, std::size_t limit) {
    std::string text;
    while (text.size() < limit) {
        int c = in.get();
        if (c == 0) break;
        text.push_back(static_cast<char>(c & 0xFF));
    }
    return text;
}

const char* kind_word(const picfmt::HotspotRecord& r) {
    if (r.is_macro()) return "Macro ";
    if (r.is_jump()) return "Jump ";
    return "Pop-up ";
}

}  // namespace

void write_single_picture_shg(SplitState& s, std::uint32_t hotspot_offset,
                              std::uint32_t hotspot_size, InFile& in) {
    name_single_picture_shg(s, s.index);
    std::FILE* f = create_output(s);
    if (!f) return;
    const std::string name = s.output_name();
    std::fprintf(stderr, "Extracting Segmented Hotspot Graphic '%s'...\n", name.c_str());
    picfmt::OutFile out(f);
    picfmt::write_word(out, picfmt::container_magic);
    picfmt::write_word(out, 1);
    picfmt::write_word(out, 8);
    picfmt::write_word(out, 0);
    in.seek(s.offset);
    picfmt::copy_bytes(in, std::int64_t(hotspot_offset) + hotspot_size, out);
    if (!out.close()) report_write_failure(name);
}

void list_hotspots(InFile& in) {
    if (in.get() != picfmt::hotspot_version) return;
    const int count = picfmt::read_word(in);
    if (count <= 0) return;
    std::vector<picfmt::HotspotRecord> records;
    records.reserve(static_cast<std::size_t>(count));  // at most 65535
    const std::uint32_t macro_size = std::uint32_t(picfmt::read_word(in)) & 0xFFFF;
    picfmt::read_word(in);  // high word of the macro data size: ignored
    for (int i = 0; i < count; ++i) {
        unsigned char bytes[picfmt::hotspot_record_size];
        in.read(bytes, sizeof bytes);
        records.push_back(picfmt::parse_hotspot_record(bytes));
    }
    in.skip(macro_size);

    std::string line;
    for (const picfmt::HotspotRecord& r : records) {
        if (in.exhausted()) break;
        const std::string name = read_limited_string(in, name_limit);
        const std::string target = read_limited_string(in, target_limit);
        line = "'" + target + "' " + kind_word(r) + (r.is_visible() ? "Visible " : "Invisible") +
               " '" + name + "' ";
        line += std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                std::to_string(r.left + r.width) + "," + std::to_string(r.top + r.height) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

}  // namespace picslice
