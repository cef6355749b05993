// The JSON catalogue of a run, on standard output in place of the hotspot
// listing: each input, each picture, each hotspot. It is written as the walk
// goes, so that it costs no memory however large the run.

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "split.h"
#include "text.h"

namespace picslice {

namespace {

using picfmt::write_output;

std::string quoted(const std::string& utf8) { return "\"" + escape_json(utf8) + "\""; }
std::string quoted_name(const std::string& name) { return quoted(valid_utf8(name)); }
std::string quoted_or_null(const std::string& s) { return s.empty() ? "null" : quoted_name(s); }

// A string of the file, Windows-1252 to UTF-8, a piece at a time.
void write_file_string(InFile& in, const StringSpan& span) {
    write_output("\"");
    read_string(in, span, [](const char* p, std::size_t n) {
        std::string utf8;
        append_windows1252(utf8, p, n);
        write_output(escape_json(utf8));
    });
    write_output("\"");
}

const char* kind_of(const picfmt::HotspotRecord& r) {
    return r.is_macro() ? "macro" : r.is_jump() ? "jump" : "popup";
}

class JsonCatalogue : public Catalogue {
public:
    JsonCatalogue() { write_output("{\"program\":\"picslice\",\"version\":\"" PICSLICE_VERSION "\",\"inputs\":["); }
    ~JsonCatalogue() override { write_output("]}\n"); }

    void begin_input(SplitState& s, const char* kind, const std::string& reason) override {
        write_output(std::string(inputs_++ ? "," : "") + "{\"name\":" + quoted_name(s.argument) + ",\"kind\":\"" +
                     kind + "\",\"reason\":" + quoted_or_null(reason) + ",\"pictures\":[");
        pictures_ = 0;
        damage_.clear();
        cut_.clear();
    }

    void damage(SplitState&, const std::string& what) override { damage_ = what; }

    void cut_short(SplitState& s, int first, int last) override {
        cut_.push_back({s.internal_file, {first, last}});
    }

    void picture(SplitState&, const PictureInfo& p, InFile& in) override {
        std::string j = std::string(pictures_++ ? "," : "") + "{\"number\":" + std::to_string(p.index) +
                        ",\"internal_file\":" + quoted_or_null(p.internal_file) +
                        ",\"type\":" + number_or_null(p.type) + ",\"packing\":" + number_or_null(p.packing) +
                        ",\"kind\":\"" + (p.bitmap ? "bitmap" : p.metafile ? "metafile" : "unknown") + "\"";
        if (p.bitmap) {
            const BitmapHeader& h = p.bitmap_header;
            j += ",\"width\":" + std::to_string(h.Width) + ",\"height\":" + std::to_string(h.Height) +
                 ",\"bits_per_pixel\":" + std::to_string(h.BitCount) + ",\"planes\":" + std::to_string(h.Planes) +
                 ",\"xdpi\":" + std::to_string(h.XDpi) + ",\"ydpi\":" + std::to_string(h.YDpi) +
                 ",\"colors_used\":" + std::to_string(h.ColorsUsed);
        } else if (p.metafile) {
            const MetafileHeader& h = p.metafile_header;
            j += ",\"width\":" + std::to_string(h.Width) + ",\"height\":" + std::to_string(h.Height) +
                 ",\"bits_per_pixel\":null,\"planes\":null,\"xdpi\":null,\"ydpi\":null,\"colors_used\":null";
        }
        j += ",\"output\":" + quoted_or_null(p.output) + ",\"reason\":" + quoted_or_null(p.reason);
        if (!p.svg_output.empty()) {
            j += ",\"svg\":" + quoted_name(p.svg_output) + ",\"skipped_records\":{";
            for (std::size_t i = 0; i < p.skipped_records.size(); ++i)
                j += std::string(i ? "," : "") + quoted(p.skipped_records[i].first) + ":" +
                     std::to_string(p.skipped_records[i].second);
            j += "}";
        }
        j += ",\"hotspots\":[";
        write_output(j);
        if (p.header_read && p.hotspot_offset() != 0) {
            int count = 0, n = 0;
            for_each_hotspot(in, std::uint64_t(p.offset) + p.hotspot_offset(), [&](const HotspotItem& h) {
                const picfmt::HotspotRecord& r = h.record;
                write_output(std::string(n++ ? "," : "") + "{\"kind\":\"" + kind_of(r) + "\",\"visible\":" +
                             (r.is_visible() ? "true" : "false") + ",\"name\":");
                write_file_string(in, h.name);
                write_output(",\"target\":");
                write_file_string(in, h.target);
                write_output(",\"left\":" + std::to_string(r.left) + ",\"top\":" + std::to_string(r.top) +
                             ",\"right\":" + std::to_string(r.left + r.width) +
                             ",\"bottom\":" + std::to_string(r.top + r.height) + "}");
            }, count);
        }
        write_output("]}");
    }

    void end_input(SplitState&) override {
        std::string j = "],\"damage\":" + quoted_or_null(damage_) + ",\"cut_short\":[";
        for (std::size_t i = 0; i < cut_.size(); ++i)
            j += std::string(i ? "," : "") + "{\"internal_file\":" + quoted_or_null(cut_[i].first) +
                 ",\"first\":" + std::to_string(cut_[i].second.first) +
                 ",\"last\":" + std::to_string(cut_[i].second.second) + "}";
        write_output(j + "]}");
    }

private:
    static std::string number_or_null(int v) { return v < 0 ? "null" : std::to_string(v); }

    int inputs_ = 0;
    int pictures_ = 0;
    std::string damage_;
    std::vector<std::pair<std::string, std::pair<int, int>>> cut_;
};

}  // namespace

std::unique_ptr<Catalogue> make_json_catalogue() { return std::make_unique<JsonCatalogue>(); }

}  // namespace picslice
