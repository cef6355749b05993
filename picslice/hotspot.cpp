// Pictures with hotspots: kept whole in a one-picture SHG file, or, when the
// picture is extracted to a .BMP or .WMF file, listed on standard output.

#include <algorithm>
#include <cstring>
#include <memory>

#include "split.h"

namespace picslice {

namespace {

// Records read at a time: the listing holds no more than these, whatever
// the count says.
constexpr int record_batch = 1024;
// A listing line is handed on in pieces of about this size.
constexpr std::size_t line_piece = 64 * 1024;

const char* kind_word(const picfmt::HotspotRecord& r) {
    if (r.is_macro()) return "Macro ";
    if (r.is_jump()) return "Jump ";
    return "Pop-up ";
}

// A string of the block ends at its zero byte, whatever its length, or at
// the end of the file.
StringSpan scan_string(InFile& in) {
    StringSpan span;
    span.start = in.tell();
    while (in.remaining() > 0) {
        std::size_t available = 0;
        const unsigned char* p = in.peek(available);
        const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(p, 0, available));
        if (zero) {
            span.length += std::uint64_t(zero - p);
            in.consume(std::size_t(zero - p) + 1);
            break;
        }
        span.length += available;
        in.consume(available);
    }
    return span;
}

// Why a hotspot cannot be listed, or null: a line holds no line break, and
// picjoin finds the name after the last kind-and-visibility separator
// (' Jump Visible  ' and the like), so the name, with the quote before it,
// holds none.
const char* unlistable(InFile& in, const HotspotItem& h) {
    static const std::string separators[] = {
        "' Jump Visible  '", "' Jump Invisible '", "' Pop-up Visible  '", "' Pop-up Invisible '",
        "' Macro Visible  '", "' Macro Invisible '"};
    const char* why = nullptr;
    std::string tail = "'";  // what a separator may have begun before the next piece
    read_string(in, h.name, [&](const char* p, std::size_t n) {
        if (why) return;
        if (std::memchr(p, '\n', n)) why = "its name holds a line break";
        tail.append(p, n);
        for (const std::string& s : separators)
            if (!why && tail.find(s) != std::string::npos) why = "its name holds a kind and visibility in quotes";
        if (tail.size() > 32) tail.erase(0, tail.size() - 32);
    });
    read_string(in, h.target, [&](const char* p, std::size_t n) {
        if (!why && std::memchr(p, '\n', n)) why = "its target holds a line break";
    });
    return why;
}

// Appends the bytes of a string to the line, handing full pieces on.
template <class Put>
void append_span(InFile& in, const StringSpan& span, std::string& line, const Put& put) {
    read_string(in, span, [&line, &put](const char* p, std::size_t n) {
        line.append(p, n);
        if (line.size() >= line_piece) {
            put(line);
            line.clear();
        }
    });
}

}  // namespace

void write_single_picture_shg(SplitState& s, std::uint32_t hotspot_offset,
                              std::uint32_t hotspot_size, InFile& in) {
    name_single_picture_shg(s, s.index);
    Output o;
    if (!create_output(s, o)) return;
    picfmt::report_progress("Extracting Segmented Hotspot Graphic '%s'...\n", o.name.c_str());
    const std::uint64_t own_limit = 8 + std::uint64_t(hotspot_offset) + hotspot_size;
    picfmt::OutFile out(o.file);
    out.set_limit(output_limit(s, own_limit));
    picfmt::write_word(out, picfmt::container_magic);
    picfmt::write_word(out, 1);
    picfmt::write_word(out, 8);
    picfmt::write_word(out, 0);
    in.seek(s.offset);
    picfmt::copy_bytes(in, std::int64_t(hotspot_offset) + hotspot_size, out);
    note_limit(s, out.over_limit(), own_limit, out.tell());
    finish_output(s, o, out);
}

void write_single_picture_shg(SplitState& s, const BitmapHeader& h, InFile& in) {
    write_single_picture_shg(s, h.HotspotOffset, h.HotspotSize, in);
    extract_kept_bitmap_png(s, h, s.picture.type, s.picture.packing, in);
}

void write_single_picture_shg(SplitState& s, const MetafileHeader& h, InFile& in) {
    write_single_picture_shg(s, h.HotspotOffset, h.HotspotSize, in);
    extract_kept_metafile_svg(s, h, in);
}

void read_string(InFile& in, const StringSpan& span, const std::function<void(const char*, std::size_t)>& take) {
    char piece[4096];
    in.seek(span.start);
    for (std::uint64_t left = span.length; left > 0;) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof piece));
        in.read(reinterpret_cast<unsigned char*>(piece), k);
        take(piece, k);
        left -= k;
    }
}

int for_each_hotspot(InFile& in, std::uint64_t block, const std::function<void(const HotspotItem&)>& visit,
                     int& count) {
    count = 0;
    in.seek(block);
    if (in.get() != picfmt::hotspot_version) return 0;
    count = picfmt::read_word(in);
    if (count <= 0) {
        count = 0;
        return 0;
    }
    const std::uint32_t macro_size = std::uint32_t(picfmt::read_word(in)) & 0xFFFF;
    picfmt::read_word(in);  // high word of the macro data size: ignored
    const std::uint64_t records_at = block + 7;
    std::uint64_t strings_at = records_at + picfmt::hotspot_record_size * std::uint64_t(count) + macro_size;

    picfmt::HotspotRecord records[record_batch];
    for (int first = 0; first < count; first += record_batch) {
        const int n = std::min(record_batch, count - first);
        in.seek(records_at + picfmt::hotspot_record_size * std::uint64_t(first));
        int whole = 0;  // records held in full by the file
        for (; whole < n && in.remaining() >= picfmt::hotspot_record_size; ++whole) {
            unsigned char bytes[picfmt::hotspot_record_size];
            in.read(bytes, sizeof bytes);
            records[whole] = picfmt::parse_hotspot_record(bytes);
        }
        for (int i = 0; i < whole; ++i) {
            in.seek(strings_at);
            HotspotItem item;
            item.record = records[i];
            item.name = scan_string(in);
            item.target = scan_string(in);
            strings_at = in.tell();
            visit(item);
        }
        if (whole < n) return count - (first + whole);
    }
    return 0;
}

HotspotTotals measure_hotspots(InFile& in, std::uint64_t block) {
    HotspotTotals t;
    int count = 0;
    for_each_hotspot(in, block, [&t](const HotspotItem& h) {
        ++t.count;
        t.names += h.name.length;
        t.targets += h.target.length;
    }, count);
    return t;
}

void list_hotspots(SplitState& s, InFile& in) {
    const bool listed = !(s.run && s.run->json);  // the catalogue takes the listing's place
    // The picture's own listing, <output>.hotspots, beside its file.
    Output file;
    std::unique_ptr<picfmt::OutFile> own;
    const std::uint64_t block = in.tell();
    if (s.run && s.run->hotspot_files && !s.picture.output.empty() &&
        create_output(s, s.picture.output + ".hotspots", file)) {
        own = std::make_unique<picfmt::OutFile>(file.file);
        spend(s, output_block);
    }
    in.seek(block);
    const int copies = (listed ? 1 : 0) + (own ? 1 : 0);
    auto put = [&](const std::string& text) {
        if (listed) picfmt::write_output(text);
        if (own) own->write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    std::string line;
    int count = 0, number = 0;
    bool limited = false;
    const int cut = for_each_hotspot(in, block, [&](const HotspotItem& h) {
        if (copies == 0 || limited) return;
        if (const char* why = unlistable(in, h)) {
            picfmt::report_failure("Hotspot %d of picture %d of '%s' is not listed: %s (--json keeps it).\n",
                                   number++, s.index, s.name.c_str(), why);
            return;
        }
        ++number;
        const picfmt::HotspotRecord& r = h.record;
        const std::string middle = std::string("' ") + kind_word(r) + (r.is_visible() ? "Visible " : "Invisible") + " '";
        const std::string end = "' " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                std::to_string(r.left + r.width) + "," + std::to_string(r.top + r.height) + "\n";
        // The line counts against the input's outputs before it is written.
        const std::uint64_t length = (1 + h.target.length + middle.size() + h.name.length + end.size()) * copies;
        if (!budget_allows(s, length)) {
            limited = true;
            return;
        }
        spend(s, length);
        line = "'";
        append_span(in, h.target, line, put);
        line += middle;
        append_span(in, h.name, line, put);
        line += end;
        put(line);
    }, count);
    if (cut == 1)
        picfmt::report_failure("Hotspot %d of picture %d of '%s' is cut short by the end of the file, not listed.\n",
                               count - 1, s.index, s.name.c_str());
    else if (cut > 1)
        picfmt::report_failure(
            "Hotspots %d to %d of picture %d of '%s' are cut short by the end of the file, not listed.\n",
            count - cut, count - 1, s.index, s.name.c_str());
    if (own) {
        const std::string picture_output = s.picture.output;
        if (limited) {  // a listing cut short is no listing to join from
            own->close();
            picfmt::remove_file(file.temp);
        } else {
            finish_output(s, file, *own);
        }
        s.picture.output = picture_output;  // the catalogue and the page name the picture's file
    }
}

}  // namespace picslice
