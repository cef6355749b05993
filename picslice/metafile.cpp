// Metafile pictures (type 8) as placeable Windows metafiles: a 22-byte
// placeable header made from the picture's size, then the decoded records.

#include "split.h"

namespace picslice {

namespace {

constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
constexpr int units_per_inch = 2540;

struct PlaceableHeader {
    int words[11] = {};  // key (2 words), handle, left, top, right, bottom, inch, reserved (2), checksum
};

PlaceableHeader make_placeable_header(const MetafileHeader& h) {
    PlaceableHeader p;
    p.words[0] = int(placeable_key & 0xFFFF);
    p.words[1] = int(placeable_key >> 16);
    p.words[5] = h.Width & 0xFFFF;
    p.words[6] = h.Height & 0xFFFF;
    p.words[7] = units_per_inch;
    for (int i = 0; i < 10; ++i) p.words[10] ^= p.words[i];
    return p;
}

}  // namespace

void extract_metafile(SplitState& s, const MetafileHeader& h, int packing, InFile& in) {
    const PlaceableHeader placeable = make_placeable_header(h);
    name_metafile(s, s.index);
    if (std::FILE* f = create_output(s)) {
        const std::string name = s.output_name();
        std::fprintf(stderr, "Extracting Metafile '%s'...\n", name.c_str());
        picfmt::OutFile out(f);
        for (int word : placeable.words) picfmt::write_word(out, word);
        picfmt::decode_stream(packing, in, h.CompressedSize, out);
        if (!out.close()) report_write_failure(name);
    }
    if (h.HotspotOffset != 0) {
        in.seek(std::uint64_t(s.offset) + h.HotspotOffset);
        list_hotspots(in);
    }
}

}  // namespace picslice
