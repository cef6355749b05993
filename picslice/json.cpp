// The JSON catalogue of a run, on standard output in place of the hotspot
// listing: each input, each picture, each hotspot. It is written as the walk
// goes, so that it costs no memory however large the run, and what it writes
// of an input counts against that input's outputs.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "help_topics.h"
#include "json_writer.h"
#include "sha256.h"
#include "split.h"
#include "text.h"

namespace picslice {

namespace {

using namespace catalogue;

// A string of a picture file grows at most this many times in the
// catalogue: a control byte becomes \u00XX.
constexpr std::uint64_t string_growth = 6;
// A hotspot's object without its two strings, at most.
constexpr std::uint64_t hotspot_size = 256;
// An output's object without its path, at most.
constexpr std::uint64_t output_size = 160;
// A topic's reference ({"number","title"}) at most: a title of 255 bytes.
constexpr std::uint64_t title_bound = 64 + 255 * string_growth;
// The fields of a picture that rebuild it, beside its data, at most.
constexpr std::uint64_t rebuild_size = 512;
// Bytes of a picture's data read at a time into its base64 form.
constexpr std::size_t data_piece = 48 * 1024;

const char* kind_of(const picfmt::HotspotRecord& r) {
    return r.is_macro() ? "macro" : r.is_jump() ? "jump" : "popup";
}

std::string catalogue_path(const SplitState& s, const std::string& name) {
    return relative_path(s.run->output_root, name);
}

// Where a picture's data lies in its container (its colour table and its
// packed bytes), when the file holds it whole.
struct DataSpan {
    bool whole = false;
    std::uint64_t start = 0, length = 0;
};

DataSpan data_of(const PictureInfo& p, const InFile& in) {
    DataSpan d;
    if (!p.header_read) return d;
    if (p.bitmap) {
        const BitmapHeader& h = p.bitmap_header;
        const std::uint64_t entries = p.type == picfmt::device_dependent_bitmap ? 0
                                      : h.ColorsUsed != 0                       ? h.ColorsUsed
                                      : h.BitCount <= 8                         ? 1u << h.BitCount
                                                                                : 0;
        d.length = 4 * entries + h.CompressedSize;
    } else if (p.metafile) {
        d.length = p.metafile_header.CompressedSize;
    } else {
        return d;
    }
    d.start = p.data;
    d.whole = d.start <= in.size() && d.length <= in.size() - d.start;
    return d;
}

// A picture's object up to its hotspots.
std::string picture_head(const SplitState& s, const PictureInfo& p, bool first) {
    std::string j = std::string(first ? "" : ",") + "{\"number\":" + std::to_string(p.index) +
                    ",\"internal_file\":" + quoted_or_null(p.internal_file) + ",\"type\":" + number_or_null(p.type) +
                    ",\"type_name\":" + type_name(p.type) + ",\"packing\":" + number_or_null(p.packing) +
                    ",\"packing_name\":" + packing_name(p.packing) + ",\"kind\":\"" +
                    (p.bitmap ? "bitmap" : p.metafile ? "metafile" : "unknown") + "\"";
    if (p.bitmap && p.header_read) {
        const BitmapHeader& h = p.bitmap_header;
        j += ",\"width\":" + std::to_string(h.Width) + ",\"height\":" + std::to_string(h.Height) +
             ",\"bits_per_pixel\":" + std::to_string(h.BitCount) + ",\"planes\":" + std::to_string(h.Planes) +
             ",\"xdpi\":" + std::to_string(h.XDpi) + ",\"ydpi\":" + std::to_string(h.YDpi) +
             ",\"resolution\":" + resolution_of(h) + run_length_field(p.packing, h) +
             ",\"colors_used\":" + std::to_string(h.ColorsUsed) +
             ",\"colors_important\":" + std::to_string(h.ColorsImportant) +
             ",\"compressed_offset\":" + std::to_string(h.CompressedOffset);
    } else if (p.metafile && p.header_read) {
        const MetafileHeader& h = p.metafile_header;
        j += ",\"width\":" + std::to_string(h.Width) + ",\"height\":" + std::to_string(h.Height) +
             ",\"bits_per_pixel\":null,\"planes\":null,\"xdpi\":null,\"ydpi\":null,\"colors_used\":null" +
             ",\"mapping_mode\":" + std::to_string(h.MappingMode) +
             ",\"decompressed_size\":" + std::to_string(h.DecompressedSize) +
             ",\"compressed_offset\":" + std::to_string(h.CompressedOffset);
    } else if (p.bitmap || p.metafile) {  // a header cut short tells nothing
        j += ",\"width\":null,\"height\":null,\"bits_per_pixel\":null,\"planes\":null,\"xdpi\":null,\"ydpi\":null,"
             "\"colors_used\":null";
        j += p.bitmap ? ",\"resolution\":null,\"colors_important\":null,\"compressed_offset\":null"
                      : ",\"mapping_mode\":null,\"decompressed_size\":null,\"compressed_offset\":null";
    }
    j += ",\"magic\":" + std::to_string(s.magic) + ",\"container_pictures\":" + std::to_string(s.count) + "," +
         name_fields("container", s.container) + ",";
    j += p.output.empty() ? std::string("\"output\":null") : name_fields("output", p.output);
    j += ",\"reason\":" + quoted_or_null(p.reason);
    if (!p.svg_output.empty()) {
        j += ",\"svg\":" + quoted_name(p.svg_output) + ",\"skipped_records\":{";
        for (std::size_t i = 0; i < p.skipped_records.size(); ++i)
            j += std::string(i ? "," : "") + quoted(p.skipped_records[i].first) + ":" +
                 std::to_string(p.skipped_records[i].second);
        j += "}";
    }
    j += ",\"outputs\":[";
    int n = 0;
    for (const std::string* name : {&p.output, &p.png_output, &p.svg_output}) {
        if (name->empty() || (name != &p.output && *name == p.output)) continue;
        std::string sha;
        std::uint64_t size = 0;
        const bool read = picfmt::sha256_of_file(*name, sha, size);
        j += std::string(n++ ? "," : "") + "{" + name_fields("path", catalogue_path(s, *name)) +
             ",\"size\":" + (read ? std::to_string(size) : "null") +
             ",\"sha256\":" + (read ? "\"" + sha + "\"" : "null") + "}";
    }
    j += "]";
    return j;
}

// The part of a picture's object its data and hotspots need, at most.
std::uint64_t picture_bound(const PictureInfo& p) {
    std::uint64_t skipped = 0;
    for (const auto& r : p.skipped_records) skipped += (r.first.size() + 24) * string_growth;
    return 2 + 2 * (p.output.size() + p.png_output.size() + 2 * p.svg_output.size()) * string_growth + 3 * output_size +
           rebuild_size + skipped;
}

// A hotspot block beside its records and strings: its macro data, and
// what it holds behind its last string (as far as its stated size goes).
struct HotspotLayout {
    bool read = false;
    std::uint64_t size = 0;
    std::uint64_t macro_start = 0, macro_size = 0;
    std::uint64_t trailer_start = 0, trailer_size = 0;
};

HotspotLayout layout_of(InFile& in, std::uint64_t block, const PictureInfo& p) {
    HotspotLayout l;
    l.size = p.bitmap ? p.bitmap_header.HotspotSize : p.metafile_header.HotspotSize;
    in.clear_past_end();
    in.seek(block);
    if (in.get() != picfmt::hotspot_version) return l;
    const int count = picfmt::read_word(in);
    l.macro_size = std::uint32_t(picfmt::read_word(in)) & 0xFFFF;
    picfmt::read_word(in);
    if (count < 0 || in.past_end() != 0) return l;
    l.macro_start = block + 7 + picfmt::hotspot_record_size * std::uint64_t(count);
    std::uint64_t strings_end = l.macro_start + l.macro_size;
    int n = 0;
    const int cut = for_each_hotspot(in, block, [&](const HotspotItem& h) {
        strings_end = h.target.start + h.target.length + 1;
    }, n);
    if (cut != 0 || strings_end > in.size() || l.macro_start + l.macro_size > in.size()) return l;
    l.read = true;
    l.trailer_start = strings_end;
    const std::uint64_t block_end = std::min<std::uint64_t>(block + l.size, in.size());
    l.trailer_size = block_end > strings_end ? block_end - strings_end : 0;
    return l;
}

// The topics of a help file that show the picture being split: those
// whose text holds it, or that show its |bmN.
std::vector<std::uint32_t> topics_of_picture(const SplitState& s, const PictureInfo& p) {
    if (s.stored_topic != SplitState::no_topic) return {s.stored_topic};
    return s.help->topics_showing(p.internal_file);
}

std::string topic_reference(const HelpContext& help, std::uint32_t topic) {
    return "{\"number\":" + std::to_string(help.topics.topics[topic].number) +
           ",\"title\":" + quoted(help.title(topic)) + "}";
}

// A picture's "topics": the number and title of each topic that shows it;
// null outside help files.
std::string picture_topics(const SplitState& s, const PictureInfo& p) {
    if (!s.help || !s.help->known()) return ",\"topics\":null";
    std::string j = ",\"topics\":[";
    const std::vector<std::uint32_t> topics = topics_of_picture(s, p);
    for (std::size_t i = 0; i < topics.size(); ++i) j += (i ? "," : "") + topic_reference(*s.help, topics[i]);
    return j + "]";
}

// Where a hotspot leads in its help file: "target_topic" and
// "target_in_file" (null for a macro, or outside help files).
std::string hotspot_target(const SplitState& s, InFile& in, const HotspotItem& h) {
    if (!s.help || !s.help->targets_known() || h.record.is_macro()) return ",\"target_topic\":null,\"target_in_file\":null";
    if (h.target.length > target_limit) return ",\"target_topic\":null,\"target_in_file\":false";
    std::string target;
    read_string(in, h.target, [&target](const char* p, std::size_t n) { target.append(p, n); });
    const picfmt::TopicTarget t = picfmt::find_topic(s.help->topics, target);
    if (!t.in_file) return ",\"target_topic\":null,\"target_in_file\":false";
    return ",\"target_topic\":" + topic_reference(*s.help, t.topic) + ",\"target_in_file\":true";
}

// A topic's object in its help file's "topics".
std::string topic_object(const HelpContext& help, std::uint32_t t) {
    const picfmt::HelpTopic& topic = help.topics.topics[t];
    std::string j = "{\"number\":" + std::to_string(topic.number) + ",\"offset\":" + std::to_string(topic.offset) +
                    ",\"title\":" + quoted(help.title(t)) + ",\"pictures\":[";
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < topic.pictures.size(); ++i) {
        const picfmt::TopicPicture& p = topic.pictures[i];
        const std::string name = p.bm != picfmt::TopicPicture::none
                                     ? help.picture_prefix + std::to_string(p.bm)
                                     : "topic" + std::to_string(t) + "-" + std::to_string(++stored);
        j += (i ? "," : "") + quoted(name);
    }
    return j + "]";
}

// A name a topic's jump gives (a window, a file), in UTF-8, or null.
std::string jump_name(const HelpContext& help, std::uint32_t name) {
    if (name >= help.topics.names.size()) return "null";
    const std::string& bytes = help.topics.names[name];
    std::string utf8;
    append_windows1252(utf8, bytes.data(), bytes.size());
    return quoted(utf8);
}

// A jump or pop-up of a topic's text: where it leads.
std::string jump_object(const HelpContext& help, const picfmt::TopicJump& j) {
    return std::string("{\"kind\":\"") + (j.popup ? "popup" : "jump") + "\",\"target_topic\":" +
           (j.in_file ? topic_reference(help, j.topic) : std::string("null")) +
           ",\"target_in_file\":" + (j.in_file ? "true" : "false") + ",\"file\":" + jump_name(help, j.file) +
           ",\"window\":" + jump_name(help, j.window) + "}";
}

class JsonCatalogue : public Catalogue {
public:
    JsonCatalogue() { picfmt::write_output("{\"program\":\"picslice\",\"version\":\"" PICSLICE_VERSION "\",\"inputs\":["); }
    ~JsonCatalogue() override { picfmt::write_output("]}\n"); }

    void begin_input(SplitState& s, const char* kind, const std::string& reason) override {
        const bool page = s.run->page && std::string(kind) != "not read";
        // The input from the folder the catalogue's paths start at, where
        // picjoin looks for it (a rebuild never replaces it unasked).
        const std::string source = catalogue::path_from(s.run->output_root, s.path);
        emit(s, std::string(inputs_++ ? "," : "") + "{" + name_fields("name", s.argument) + "," +
                    (source.empty() ? std::string("\"source\":null") : name_fields("source", source)) + ",\"kind\":\"" + kind +
                    "\",\"reason\":" + quoted_or_null(reason) + ",\"page\":" +
                    (page ? "{" + name_fields("path", catalogue_path(s, s.run->output_dir + s.stem + ".html")) + "}"
                          : std::string("null")) +
                    ",\"pictures\":[");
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
        // A picture kept whole in a one-picture SHG file is rebuilt from
        // that file; any other takes its data from the catalogue as long as
        // its file is the one written.
        const bool kept_whole = hotspots && s.count > 1;
        const DataSpan data = kept_whole ? DataSpan() : data_of(p, in);
        std::uint64_t bound = picture_bound(p) + (data.whole ? base64_size(data.length) : 0);
        HotspotLayout layout;
        if (hotspots) {
            const HotspotTotals t = measure_hotspots(in, block);
            layout = layout_of(in, block, p);
            bound += t.count * (hotspot_size + title_bound) + (t.names + t.targets) * string_growth +
                     base64_size(layout.macro_size) + base64_size(layout.trailer_size);
        }
        std::string head = picture_head(s, p, pictures_ == 0) + picture_topics(s, p);
        if (!budget_allows(s, head.size() + bound)) {
            // The input stops here: its last picture says why, without its
            // data and hotspots, where that fits.
            if (!last_word_fits(s, head.size() + 16)) return;
            ++pictures_;
            emit(s, head + ",\"hotspots\":[]}");
            return;
        }
        ++pictures_;
        emit(s, head + ",\"data\":");
        if (data.whole)
            emit_base64(s, in, data.start, data.length);
        else
            emit(s, "null");
        if (hotspots && layout.read) {
            emit(s, ",\"hotspot_size\":" + std::to_string(layout.size) + ",\"macro_data\":");
            emit_base64(s, in, layout.macro_start, layout.macro_size);
            emit(s, ",\"hotspot_trailer\":");
            emit_base64(s, in, layout.trailer_start, layout.trailer_size);
        }
        emit(s, ",\"hotspots\":[");
        if (hotspots) {
            int count = 0, n = 0;
            for_each_hotspot(in, block, [&](const HotspotItem& h) {
                const picfmt::HotspotRecord& r = h.record;
                unsigned char raw[picfmt::hotspot_record_size];
                in.seek(block + 7 + picfmt::hotspot_record_size * std::uint64_t(n));
                in.read(raw, sizeof raw);
                emit(s, std::string(n++ ? "," : "") + "{\"kind\":\"" + kind_of(r) + "\",\"visible\":" +
                            (r.is_visible() ? "true" : "false") + ",\"kind_byte\":" + std::to_string(r.kind) +
                            ",\"attribute_byte\":" + std::to_string(r.attribute) + ",\"record\":\"" +
                            hex_of(raw, sizeof raw) + "\",\"name\":");
                emit_file_string(s, in, h.name);
                emit(s, ",\"target\":");
                emit_file_string(s, in, h.target);
                emit(s, hotspot_target(s, in, h));
                emit(s, ",\"left\":" + std::to_string(r.left) + ",\"top\":" + std::to_string(r.top) +
                            ",\"right\":" + std::to_string(r.left + r.width) +
                            ",\"bottom\":" + std::to_string(r.top + r.height) + "}");
            }, count);
        }
        emit(s, "]}");
    }

    void end_input(SplitState& s) override {
        emit(s, "]");
        if (s.help) emit_topics(s, *s.help);
        emit(s, ",\"damage\":" + quoted_or_null(damage_) + ",\"cut_short\":[");
        for (std::size_t i = 0; i < cut_.size(); ++i)
            picfmt::write_output((i ? "," : "") + cut_object(cut_[i]));  // counted when it came
        emit(s, "]}");
    }

private:
    // A help file's title, copyright and topics, as far as the input's
    // outputs may still grow.
    static void emit_topics(SplitState& s, const HelpContext& help) {
        const picfmt::HelpTopics& t = help.topics;
        emit(s, ",\"title\":" + (t.has_system ? quoted(help.file_title()) : std::string("null")) +
                    ",\"copyright\":" + (t.has_system ? quoted(help.copyright()) : std::string("null")) +
                    ",\"topics_damage\":" + quoted_or_null(t.damage) + ",\"topics\":[");
        bool room = true;
        for (std::uint32_t i = 0; i < t.topics.size() && room; ++i) {
            const std::string topic = std::string(i ? "," : "") + topic_object(help, i) + ",\"jumps\":[";
            if (!budget_allows(s, topic.size() + ending_reserve)) break;
            emit(s, topic);
            // A jump at a time: a topic's text may hold many.
            const std::vector<picfmt::TopicJump>& jumps = t.topics[i].jumps;
            for (std::size_t k = 0; k < jumps.size(); ++k) {
                const std::string jump = std::string(k ? "," : "") + jump_object(help, jumps[k]);
                if (!budget_allows(s, jump.size() + ending_reserve)) {
                    room = false;
                    break;
                }
                emit(s, jump);
            }
            emit(s, "]}");
        }
        emit(s, "]");
    }

    struct Cut {
        std::string internal_file;
        int first, last;
    };

    // Written and counted against the input's outputs.
    static void emit(SplitState& s, const std::string& text) {
        picfmt::write_output(text);
        spend(s, text.size());
    }

    // Bytes of the file in base64, a piece at a time.
    static void emit_base64(SplitState& s, InFile& in, std::uint64_t start, std::uint64_t length) {
        Base64 b64;
        std::string text = "\"";
        std::vector<unsigned char> piece(std::min<std::uint64_t>(length, data_piece));
        in.seek(start);
        for (std::uint64_t left = length; left > 0;) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            in.read(piece.data(), k);
            b64.add(piece.data(), k, text);
            emit(s, text);
            text.clear();
            left -= k;
        }
        b64.finish(text);
        emit(s, text + "\"");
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
