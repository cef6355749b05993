// Metafile pictures (type 8) as placeable Windows metafiles: a 22-byte
// placeable header made from the picture's size, then the decoded records;
// and as SVG documents drawn from the same records.

#include <algorithm>
#include <cerrno>
#include <vector>

#include "split.h"
#include "svg.h"

namespace picslice {

namespace {

constexpr std::uint32_t placeable_key = 0x9AC6CDD7;
constexpr int units_per_inch = 2540;
constexpr std::uint64_t placeable_size = 22;

// Records beyond this many bytes are not drawn: the drawing ends there.
constexpr std::uint64_t svg_records_limit = 64u << 20;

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

// Writes the placeable header and the decoded records; returns the length
// written.
std::uint64_t write_wmf(const PlaceableHeader& placeable, const MetafileHeader& h, int packing, InFile& in,
                        picfmt::OutFile& out) {
    for (int word : placeable.words) picfmt::write_word(out, word);
    picfmt::decode_stream(packing, in, h.CompressedSize, out);
    return out.tell();
}

// The records of a .WMF file as this program wrote it (behind the
// placeable header), at most svg_records_limit of them.
bool read_records(const std::string& path, std::vector<unsigned char>& records) {
    std::FILE* f = picfmt::open_file(path, "rb");
    if (!f) return false;
    {
        InFile in(f);
        const std::uint64_t size = in.size() > placeable_size ? in.size() - placeable_size : 0;
        records.resize(std::size_t(std::min(size, svg_records_limit)));
        in.seek(placeable_size);
        in.read(records.data(), records.size());
    }
    std::fclose(f);
    return true;
}

// Draws the records into the SVG output o.
void write_svg(SplitState& s, const MetafileHeader& h, const std::vector<unsigned char>& records, Output& o) {
    picfmt::OutFile out(o.file);
    out.set_limit(output_limit(s, UINT64_MAX));
    webfmt::OutFileSink sink(out);
    webfmt::SvgFrame frame;
    frame.width = h.Width;
    frame.height = h.Height;
    frame.mapping_mode = h.MappingMode;
    frame.max_bytes = output_limit(s, UINT64_MAX);
    frame.max_pixels = output_limit(s, UINT64_MAX);  // its bitmaps' pixels count as bytes of the input's outputs
    const webfmt::SvgResult r = webfmt::write_svg(records.data(), records.size(), frame, sink);
    spend(s, r.pixels);
    note_limit(s, r.over_budget || out.over_limit(), UINT64_MAX, out.tell());
    const std::string wmf_output = s.picture.output;
    if (finish_output(s, o, out)) {
        s.picture.svg_output = o.name;
        s.picture.skipped_records = r.skipped;
    }
    s.picture.output = wmf_output;  // the page and catalogue name the .WMF first
}

bool create_svg(SplitState& s, const std::string& name, Output& o) {
    if (!create_output(s, name, o)) return false;
    picfmt::report_progress("Extracting Metafile '%s'...\n", o.name.c_str());
    return true;
}

}  // namespace

bool decode_metafile_records(const PictureInfo& p, InFile& in, std::uint64_t limit, std::vector<unsigned char>& records,
                             const std::string& beside) {
    records.clear();
    if (!p.metafile || !p.header_read) return false;
    std::FILE* f = std::tmpfile();
    std::string scratch;
    if (!f && !beside.empty()) f = picfmt::create_temp_beside(beside, scratch, true);
    if (!f) return false;
    unsigned char window[picfmt::lz77_window_size];
    picfmt::lz77_window_snapshot(window);
    bool done = false, flushed = false;
    {
        picfmt::OutFile out(f);
        out.set_limit(std::min({limit, std::uint64_t(p.metafile_header.DecompressedSize), svg_records_limit}));
        in.clear_past_end();
        in.seek(p.data);
        picfmt::decode_stream(p.packing, in, p.metafile_header.CompressedSize, out);
        flushed = out.flush();
        if (flushed) {
            records.resize(std::size_t(out.tell()));
            if (scratch.empty()) {
                std::rewind(f);
                done = std::fread(records.data(), 1, records.size(), f) == records.size();
            }
        }
        out.close();  // closes f
    }
    if (!scratch.empty()) {  // written only: read back through a stream of its own
        if (flushed && records.empty()) {
            done = true;
        } else if (std::FILE* back = flushed ? picfmt::open_file(scratch, "rb") : nullptr) {
            done = std::fread(records.data(), 1, records.size(), back) == records.size();
            std::fclose(back);
        }
        picfmt::remove_file(scratch);
    }
    picfmt::lz77_window_restore(window);
    if (!done) records.clear();
    return done;
}

void extract_kept_metafile_svg(SplitState& s, const MetafileHeader& h, InFile& in) {
    if (!s.run->svg || s.stopped) return;
    const std::string kept = s.picture.output;  // the .Snn file
    if (kept.empty()) return;
    const std::string svg_name = kept + ".svg";
    Output svg;
    if (!create_svg(s, svg_name, svg)) return;
    std::vector<unsigned char> records;
    if (decode_metafile_records(s.picture, in, svg_records_limit, records, svg_name)) {
        write_svg(s, h, records, svg);
    } else {
        picture_failure(s, "Can not write to '%s'%s\n", svg_name.c_str(), picfmt::system_reason(errno).c_str());
        std::fclose(svg.file);
        picfmt::remove_file(svg.temp);
    }
    s.picture.output = kept;  // the page and catalogue name the .Snn first
}

void extract_metafile(SplitState& s, const MetafileHeader& h, int packing, InFile& in) {
    const PlaceableHeader placeable = make_placeable_header(h);
    name_metafile(s, s.index);
    const std::string wmf_name = s.output_name();
    const std::string svg_name = wmf_name + ".svg";
    // The records end at DecompressedSize bytes.
    const std::uint64_t own_limit = placeable_size + std::uint64_t(h.DecompressedSize);
    Output o;
    if (s.run->wmf && create_output(s, o)) {
        picfmt::report_progress("Extracting Metafile '%s'...\n", o.name.c_str());
        picfmt::OutFile out(o.file);
        out.set_limit(output_limit(s, own_limit));
        const std::uint64_t length = write_wmf(placeable, h, packing, in, out);
        note_limit(s, out.over_limit(), own_limit, length);
        const bool written = finish_output(s, o, out);
        std::vector<unsigned char> records;
        Output svg;
        if (s.run->svg && written && !s.stopped && create_svg(s, svg_name, svg)) {
            if (read_records(wmf_name, records)) {
                write_svg(s, h, records, svg);
            } else {
                picture_failure(s, "Can not open '%s'%s\n", wmf_name.c_str(), picfmt::system_reason(errno).c_str());
                std::fclose(svg.file);
                picfmt::remove_file(svg.temp);
            }
        }
    } else if (s.run->svg) {
        // No .WMF to read the records back from: they are decoded into a
        // file of their own beside the SVG, which goes once the SVG is made.
        Output svg;
        if (create_svg(s, svg_name, svg)) {
            Output stage;
            stage.file = picfmt::create_temp_beside(svg_name, stage.temp, true);
            if (!stage.file) {
                picture_failure(s, "Can not create '%s'%s\n", svg_name.c_str(), picfmt::system_reason(errno).c_str());
                std::fclose(svg.file);
                picfmt::remove_file(svg.temp);
            } else {
                // A .WMF that was wanted but could not be made leaves the
                // LZ77 window as it was, so later pictures decode as in a
                // run without SVG files.
                unsigned char window[picfmt::lz77_window_size];
                if (s.run->wmf) picfmt::lz77_window_snapshot(window);
                picfmt::OutFile out(stage.file);
                out.set_limit(output_limit(s, own_limit));
                write_wmf(placeable, h, packing, in, out);
                if (s.run->wmf) picfmt::lz77_window_restore(window);
                const bool cut = out.over_limit() && s.budget < own_limit;
                const bool closed = out.close();
                std::vector<unsigned char> records;
                if (!closed) {
                    picture_failure(s, "Can not write to '%s'%s\n", svg_name.c_str(),
                                    picfmt::system_reason(out.error()).c_str());
                } else if (cut) {
                    note_limit(s, true, UINT64_MAX, 0);
                }
                if (closed && !cut && read_records(stage.temp, records)) {
                    write_svg(s, h, records, svg);
                } else {
                    std::fclose(svg.file);
                    picfmt::remove_file(svg.temp);
                }
                picfmt::remove_file(stage.temp);
            }
        }
    }
    if (h.HotspotOffset != 0) {
        in.seek(std::uint64_t(s.offset) + h.HotspotOffset);
        list_hotspots(s, in);
    }
}

}  // namespace picslice
