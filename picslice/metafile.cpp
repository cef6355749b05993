// Metafile pictures (type 8) as placeable Windows metafiles: a 22-byte
// placeable header made from the picture's size, then the decoded records.

#include "split.h"

namespace picslice {

namespace {

constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
constexpr int units_per_inch = 2540;
constexpr std::uint64_t placeable_size = 22;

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
    Output o;
    if (create_output(s, o)) {
        picfmt::report_progress("Extracting Metafile '%s'...\n", o.name.c_str());
        // The records end at DecompressedSize bytes.
        const std::uint64_t own_limit = placeable_size + std::uint64_t(h.DecompressedSize);
        picfmt::OutFile out(o.file);
        out.set_limit(output_limit(s, own_limit));
        for (int word : placeable.words) picfmt::write_word(out, word);
        picfmt::decode_stream(packing, in, h.CompressedSize, out);
        note_limit(s, out.over_limit(), own_limit, out.tell());
        finish_output(s, o, out);
    }
    if (h.HotspotOffset != 0) {
        in.seek(std::uint64_t(s.offset) + h.HotspotOffset);
        list_hotspots(s, in);
    }
}

}  // namespace picslice
