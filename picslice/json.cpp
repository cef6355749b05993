// The JSON catalogue of a run, on standard output in place of the hotspot
// listing: each input, each picture, each hotspot. It is written as the walk
// goes, so that it costs no memory however large the run, and what it writes
// of an input counts against that input's outputs.

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "split.h"
#include "text.h"

namespace picslice {

namespace {

// A string of a picture file grows at most this many times in the
// catalogue: a control byte becomes \u00XX.
constexpr std::uint64_t string_growth = 6;
// A hotspot's object without its two strings, at most.
constexpr std::uint64_t hotspot_size = 128;

std::string quoted(const std::string& utf8) { return "\"" + escape_json(utf8) + "\""; }
std::string quoted_name(const std::string& name) { return quoted(valid_utf8(name)); }
std::string quoted_or_null(const std::string& s) { return s.empty() ? "null" : quoted_name(s); }

// "key":"name", and, for a name that is no valid UTF-8 (a file name of
// the system, any bytes), "key_bytes" with its own bytes in base64.
std::string name_fields(const char* key, const std::string& name) {
    std::string j = std::string("\"") + key + "\":" + quoted_name(name);
    if (valid_utf8(name) != name) {
        Base64 b64;
        std::string bytes;
        b64.add(reinterpret_cast<const unsigned char*>(name.data()), name.size(), bytes);
        b64.finish(bytes);
        j += std::string(",\"") + key + "_bytes\":\"" + bytes + "\"";
    }
    return j;
}

const char* kind_of(const picfmt::HotspotRecord& r) {
    return r.is_macro() ? "macro" : r.is_jump() ? "jump" : "popup";
}

std::string number_or_null(int v) { return v < 0 ? "null" : std::to_string(v); }

// A picture's object up to its hotspots.
std::string picture_head(const PictureInfo& p, bool first) {
    std::string j = std::string(first ? "" : ",") + "{\"number\":" + std::to_string(p.index) +
                    ",\"internal_file\":" + quoted_or_null(p.internal_file) + ",\"type\":" + number_or_null(p.type) +
                    ",\"packing\":" + number_or_null(p.packing) + ",\"kind\":\"" +
                    (p.bitmap ? "bitmap" : p.metafile ? "metafile" : "unknown") + "\"";
    if (p.bitmap && p.header_read) {
        const BitmapHeader& h = p.bitmap_header;
        j += ",\"width\":" + std::to_string(h.Width) + ",\"height\":" + std::to_string(h.Height) +
             ",\"bits_per_pixel\":" + std::to_string(h.BitCount) + ",\"planes\":" + std::to_string(h.Planes) +
             ",\"xdpi\":" + std::to_string(h.XDpi) + ",\"ydpi\":" + std::to_string(h.YDpi) +
             ",\"colors_used\":" + std::to_string(h.ColorsUsed);
    } else if (p.metafile && p.header_read) {
        const MetafileHeader& h = p.metafile_header;
        j += ",\"width\":" + std::to_string(h.Width) + ",\"height\":" + std::to_string(h.Height) +
             ",\"bits_per_pixel\":null,\"planes\":null,\"xdpi\":null,\"ydpi\":null,\"colors_used\":null";
    } else if (p.bitmap || p.metafile) {  // a header cut short tells nothing
        j += ",\"width\":null,\"height\":null,\"bits_per_pixel\":null,\"planes\":null,\"xdpi\":null,\"ydpi\":null,"
             "\"colors_used\":null";
    }
    j += ",";
    j += p.output.empty() ? std::string("\"output\":null") : name_fields("output", p.output);
    j += ",\"reason\":" + quoted_or_null(p.reason);
    if (!p.svg_output.empty()) {
        j += ",\"svg\":" + quoted_name(p.svg_output) + ",\"skipped_records\":{";
        for (std::size_t i = 0; i < p.skipped_records.size(); ++i)
            j += std::string(i ? "," : "") + quoted(p.skipped_records[i].first) + ":" +
                 std::to_string(p.skipped_records[i].second);
        j += "}";
    }
    j += ",\"hotspots\":[";
    return j;
}

class JsonCatalogue : public Catalogue {
public:
    JsonCatalogue() { picfmt::write_output("{\"program\":\"picslice\",\"version\":\"" PICSLICE_VERSION "\",\"inputs\":["); }
    ~JsonCatalogue() override { picfmt::write_output("]}\n"); }

    void begin_input(SplitState& s, const char* kind, const std::string& reason) override {
        emit(s, std::string(inputs_++ ? "," : "") + "{" + name_fields("name", s.argument) + ",\"kind\":\"" + kind +
                    "\",\"reason\":" + quoted_or_null(reason) + ",\"pictures\":[");
        pictures_ = 0;
        damage_.clear();
        cut_.clear();
    }

    void damage(SplitState&, const std::string& what) override { damage_ = what; }

    // Written at the end of the input, counted now.
    void cut_short(SplitState& s, int first, int last) override {
        Cut c{s.internal_file, first, last};
        const std::uint64_t size = cut_object(c).size() + 1;  // and its comma
        if (!budget_allows(s, size)) return;
        spend(s, size);
        cut_.push_back(std::move(c));
    }

    void picture(SplitState& s, const PictureInfo& p, InFile& in) override {
        const bool hotspots = p.header_read && p.hotspot_offset() != 0;
        const std::uint64_t block = std::uint64_t(p.offset) + p.hotspot_offset();
        std::uint64_t bound = 2;
        if (hotspots) {
            const HotspotTotals t = measure_hotspots(in, block);
            bound += t.count * hotspot_size + (t.names + t.targets) * string_growth;
        }
        std::string head = picture_head(p, pictures_ == 0);
        if (!budget_allows(s, head.size() + bound)) {
            // The input stops here: its last picture says why, without its
            // hotspots, where that fits.
            head = picture_head(p, pictures_ == 0);
            if (!last_word_fits(s, head.size() + 2)) return;
            ++pictures_;
            emit(s, head + "]}");
            return;
        }
        ++pictures_;
        emit(s, head);
        if (hotspots) {
            int count = 0, n = 0;
            for_each_hotspot(in, block, [&](const HotspotItem& h) {
                const picfmt::HotspotRecord& r = h.record;
                emit(s, std::string(n++ ? "," : "") + "{\"kind\":\"" + kind_of(r) + "\",\"visible\":" +
                            (r.is_visible() ? "true" : "false") + ",\"name\":");
                emit_file_string(s, in, h.name);
                emit(s, ",\"target\":");
                emit_file_string(s, in, h.target);
                emit(s, ",\"left\":" + std::to_string(r.left) + ",\"top\":" + std::to_string(r.top) +
                            ",\"right\":" + std::to_string(r.left + r.width) +
                            ",\"bottom\":" + std::to_string(r.top + r.height) + "}");
            }, count);
        }
        emit(s, "]}");
    }

    void end_input(SplitState& s) override {
        emit(s, "],\"damage\":" + quoted_or_null(damage_) + ",\"cut_short\":[");
        for (std::size_t i = 0; i < cut_.size(); ++i)
            picfmt::write_output((i ? "," : "") + cut_object(cut_[i]));  // counted when it came
        emit(s, "]}");
    }

private:
    struct Cut {
        std::string internal_file;
        int first, last;
    };

    // Written and counted against the input's outputs.
    static void emit(SplitState& s, const std::string& text) {
        picfmt::write_output(text);
        spend(s, text.size());
    }

    // A string of the file, Windows-1252 to UTF-8, a piece at a time.
    static void emit_file_string(SplitState& s, InFile& in, const StringSpan& span) {
        emit(s, "\"");
        read_string(in, span, [&s](const char* p, std::size_t n) {
            std::string utf8;
            append_windows1252(utf8, p, n);
            emit(s, escape_json(utf8));
        });
        emit(s, "\"");
    }

    static std::string cut_object(const Cut& c) {
        return "{\"internal_file\":" + quoted_or_null(c.internal_file) +
               ",\"first\":" + std::to_string(c.first) + ",\"last\":" + std::to_string(c.last) + "}";
    }

    int inputs_ = 0;
    int pictures_ = 0;
    std::string damage_;
    std::vector<Cut> cut_;
};

}  // namespace

std::unique_ptr<Catalogue> make_json_catalogue() { return std::make_unique<JsonCatalogue>(); }

}  // namespace picslice
