// The index page of a run's web pages, and the run's tally. The index
// learns each page's numbers from the walk, as the pages do, and links the
// pages and the first pictures' files by their names relative to itself.

#include <algorithm>
#include <cmath>
#include <vector>

#include "index.h"

#include "help_topics.h"
#include "shelf.h"
#include "split.h"
#include "svg.h"
#include "text.h"

namespace picslice {

using catalogue::escape_html;
using catalogue::valid_utf8;

void RunTally::begin_input(SplitState&, const char* kind, const std::string&) {
    if (std::string(kind) == "not read") ++skipped;
}

void RunTally::picture(SplitState&, const PictureInfo& p, picfmt::InFile&) {
    // Written in any of its forms: .BMP or .WMF, PNG, SVG.
    if (p.output.empty() && p.png_output.empty() && p.svg_output.empty())
        ++skipped;
    else
        ++written;
}

void RunTally::cut_short(SplitState&, int first, int last) { skipped += std::uint64_t(last - first + 1); }

namespace {

constexpr unsigned preview_size = 96;  // pixels, the longer side at most

struct PageEntry {
    std::string input;  // as named
    std::string page;   // its page's name as written
    std::string title;  // a help file's own title, in UTF-8
    std::uint64_t pictures = 0;
    std::uint64_t hotspots = 0;
    bool first_seen = false;
    std::string preview;  // the first picture's file a browser shows (PNG, .BMP, SVG), if written
    unsigned width = 0, height = 0;
    bool metafile = false;
    std::string output;   // the first picture's file of another form
};

// The hotspot records a block holds in full, from its header alone.
std::uint64_t hotspots_in(picfmt::InFile& in, std::uint64_t block) {
    in.clear_past_end();
    in.seek(block);
    if (in.get() != picfmt::hotspot_version) return 0;
    const int count = picfmt::read_word(in);
    if (count <= 0 || in.past_end() > 0) return 0;
    const std::uint64_t held = in.remaining() < 4 ? 0 : (in.remaining() - 4) / picfmt::hotspot_record_size;
    return std::min<std::uint64_t>(std::uint64_t(count), held);
}

}  // namespace

std::string url_of_name(const std::string& name, const std::string& folder) {
    std::string relative = name;
    if (!folder.empty() && name.compare(0, folder.size(), folder) == 0) {
        if (picfmt::is_path_separator(folder.back()))
            relative = name.substr(folder.size());
        else if (name.size() > folder.size() && picfmt::is_path_separator(name[folder.size()]))
            relative = name.substr(folder.size() + 1);
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string url;
    for (unsigned char c : relative) {
        if (picfmt::is_path_separator(char(c)) && c != ':')
            url += '/';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~')
            url += char(c);
        else
            url += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return url;
}

namespace {

const char index_start[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Pictures</title>\n<style>\n"
    "body{font-family:sans-serif;margin:1em 2em}\n"
    "table{border-collapse:collapse}\n"
    "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left;vertical-align:middle}\n"
    "td.count{text-align:right}\n"
    ".preview{image-rendering:pixelated}\n"
    ".frame{display:inline-block;background:#eee;outline:1px solid #999;font-size:small;padding:2px}\n"
    "</style>\n</head>\n<body>\n<h1>Pictures</h1>\n"
    "<table>\n<tr><th>page</th><th>pictures</th><th>hotspots</th><th>first picture</th></tr>\n";

class Index : public HtmlIndex {
public:
    explicit Index(std::string folder) : folder_(std::move(folder)) {}

    void begin_input(SplitState& s, const char* kind, const std::string&) override {
        current_ = nullptr;
        if (std::string(kind) == "not read") return;
        pages_.emplace_back();
        current_ = &pages_.back();
        current_->input = s.argument;
        current_->page = s.run->output_dir + s.stem + ".html";
    }
    void damage(SplitState&, const std::string&) override {}
    void topics(SplitState& s) override {
        if (current_ && s.help) current_->title = s.help->file_title();
    }
    void cut_short(SplitState&, int, int) override {}
    void end_input(SplitState&) override { current_ = nullptr; }

    void picture(SplitState&, const PictureInfo& p, picfmt::InFile& in) override {
        if (!current_) return;
        PageEntry& e = *current_;
        ++e.pictures;
        if (p.header_read && p.hotspot_offset() != 0)
            e.hotspots += hotspots_in(in, std::uint64_t(p.offset) + p.hotspot_offset());
        if (e.first_seen) return;
        e.first_seen = true;
        e.output = p.output;
        // At the size its page shows it: a bitmap as the help viewer shows
        // it on a 96 dpi screen, a metafile at 96 pixels to the inch.
        if (p.header_read && p.bitmap) {
            const picfmt::BitmapHeader& h = p.bitmap_header;
            e.preview = !p.png_output.empty() ? p.png_output : p.bmp_written ? p.output : std::string();
            const bool resolution = h.XDpi != 0 && h.YDpi != 0;
            e.width = resolution ? unsigned(std::max(1.0, std::round(double(h.Width) * 96 / h.XDpi))) : h.Width;
            e.height = resolution ? unsigned(std::max(1.0, std::round(double(h.Height) * 96 / h.YDpi))) : h.Height;
        } else if (p.header_read && p.metafile) {
            e.metafile = true;
            e.preview = p.svg_output;
            e.width = unsigned(webfmt::frame_pixels(p.metafile_header.Width));
            e.height = unsigned(webfmt::frame_pixels(p.metafile_header.Height));
        }
    }

    // An input as the index names it: a help file by its title, its file
    // name beside it.
    static std::string named(const PageEntry& e) {
        const std::string file = escape_html(valid_utf8(e.input));
        return e.title.empty() ? file : escape_html(valid_utf8(e.title)) + " (" + file + ")";
    }

    void write(Run& run) override {
        SplitState s;
        s.run = &run;
        s.budget = UINT64_MAX;  // a line a page: bounded by the inputs themselves
        Output o;
        const std::string index = folder_.empty() ? "index.html" : picfmt::with_separator(folder_, folder_) + "index.html";
        if (!create_output(s, index, o)) return;
        picfmt::OutFile out(o.file);
        auto put = [&out](const std::string& text) {
            out.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        };
        put(index_start);
        for (const PageEntry& e : pages_) {
            const bool page = picfmt::file_id(e.page).valid;
            const std::string name = named(e);
            put("<tr><td>" + (page ? "<a href=\"" + escape_html(url_of_name(e.page, folder_)) + "\">" + name + "</a>" : name) +
                "</td><td class=\"count\">" + std::to_string(e.pictures) + "</td><td class=\"count\">" +
                std::to_string(e.hotspots) + "</td><td>" + preview(e) + "</td></tr>\n");
        }
        put("</table>\n</body>\n</html>\n");
        finish_output(s, o, out);
    }

private:
    std::string preview(const PageEntry& e) const {
        if (!e.preview.empty() && e.width > 0 && e.height > 0) {
            // The longer side at most preview_size, the shape kept; small pictures as they are.
            const unsigned longer = std::max(e.width, e.height);
            const double scale = longer > preview_size ? double(preview_size) / longer : 1.0;
            const unsigned w = std::max(1u, unsigned(e.width * scale + 0.5));
            const unsigned h = std::max(1u, unsigned(e.height * scale + 0.5));
            return "<img class=\"preview\" src=\"" + escape_html(url_of_name(e.preview, folder_)) + "\" width=\"" +
                   std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" alt=\"first picture of " +
                   escape_html(valid_utf8(e.input)) + "\">";
        }
        if (e.metafile) return "<span class=\"frame\">metafile</span>";
        if (!e.output.empty())  // a one-picture SHG, which browsers do not show
            return "<span class=\"frame\">" + escape_html(valid_utf8(e.output.substr(picfmt::base_name_pos(e.output)))) +
                   "</span>";
        return e.pictures == 0 ? "" : "<span class=\"frame\">not written</span>";
    }

    std::string folder_;
    std::vector<PageEntry> pages_;
    PageEntry* current_ = nullptr;
};

}  // namespace

std::unique_ptr<HtmlIndex> make_html_index(const std::string& folder) { return std::make_unique<Index>(folder); }

}  // namespace picslice
