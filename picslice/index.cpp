// The index page of a run's web pages, and the run's tally. The index
// learns each page's numbers from the walk, as the pages do, and links the
// pages and the first pictures' files by their names relative to itself;
// it names them so too, grouped by their folders below it, and never by a
// folder outside it.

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
constexpr unsigned tiny_preview = 32;  // a longer side shorter than this is shown larger

struct PageEntry {
    std::string input;  // its base name
    std::string title;  // the help file's own title, where one is known
    std::string page;   // its page's name as written
    std::uint64_t pictures = 0;
    std::uint64_t hotspots = 0;
    bool first_seen = false;
    std::string preview;  // the first picture's file a browser shows (PNG, .BMP, SVG), if written
    unsigned width = 0, height = 0;  // as its page shows it
    unsigned pixels_width = 0, pixels_height = 0;  // a bitmap's own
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

std::string link_to_index(const std::string& page_folder, const std::string& index_folder) {
    std::string below = page_folder;
    if (index_folder.empty()) {
        if (!below.empty() && picfmt::is_path_separator(below[0])) return "";  // an absolute folder
    } else {
        if (page_folder.compare(0, index_folder.size(), index_folder) != 0) return "";
        below = page_folder.substr(index_folder.size());
        if (!picfmt::is_path_separator(index_folder.back()) && !below.empty() && !picfmt::is_path_separator(below[0]))
            return "";  // a folder whose name begins with the index folder's
    }
    std::string link, part;
    for (char c : below + "/") {
        if (!picfmt::is_path_separator(c)) {
            part += c;
            continue;
        }
        if (part == ".." || (c == ':' && !part.empty())) return "";  // not below: a drive, or up
        if (!part.empty() && part != ".") link += "../";
        part.clear();
    }
    return link + "index.html";
}

namespace {

const char index_start[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
const char index_style[] =
    "</title>\n<style>\n"
    ":root{color-scheme:light dark;--text:#222;--page:#fafafa;--card:#fff;--line:#ccc;--muted:#555}\n"
    "@media (prefers-color-scheme:dark){:root{--text:#e4e4e4;--page:#16181b;--card:#202327;--line:#484c52;"
    "--muted:#a8adb3}}\n"
    "*{box-sizing:border-box}\n"
    "body{font-family:system-ui,sans-serif;line-height:1.4;margin:0 auto;padding:1em;max-width:80em;"
    "color:var(--text);background:var(--page)}\n"
    "h1{font-size:1.6em;margin:0 0 .2em;overflow-wrap:anywhere}\n"
    "h2{font-size:1.1em;margin:1.4em 0 .5em;overflow-wrap:anywhere}\n"
    ".summary{margin:0;color:var(--muted)}\n"
    "ul.pages{list-style:none;margin:0;padding:0;display:grid;"
    "grid-template-columns:repeat(auto-fill,minmax(min(100%,20em),1fr));gap:.75em}\n"
    ".pages>li{display:flex;gap:.75em;align-items:center;padding:.5em;border:1px solid var(--line);"
    "border-radius:6px;background:var(--card);min-width:0}\n"
    ".shown{flex:none;width:104px;height:104px;display:flex;align-items:center;justify-content:center;"
    "background:#fff;border-radius:3px;overflow:hidden}\n"
    ".pixelated{image-rendering:pixelated}\n"
    ".frame{font-size:small;color:#555;padding:2px;text-align:center;overflow-wrap:anywhere}\n"
    ".about{min-width:0;overflow-wrap:anywhere}\n"
    ".about a{font-weight:600}\n"
    ".file{display:block}\n"
    ".counts{display:block;font-size:.9em;color:var(--muted)}\n"
    "</style>\n</head>\n<body>\n<h1>";

// A folder's name without the '/' at its end.
std::string without_end(std::string folder) {
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

// "1 picture", "3 hotspots".
std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Index : public HtmlIndex {
public:
    explicit Index(std::string folder) : folder_(std::move(folder)) {}

    void begin_input(SplitState& s, const char* kind, const std::string&) override {
        current_ = nullptr;
        if (std::string(kind) == "not read") return;
        pages_.emplace_back();
        current_ = &pages_.back();
        const std::string argument = s.argument;
        current_->input = argument.substr(picfmt::base_name_pos(argument));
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
        // it on a 96 dpi screen, a metafile at 96 pixels to the inch. A
        // picture kept in a .Snn file is shown by its PNG or SVG file.
        if (p.header_read && p.bitmap) {
            const picfmt::BitmapHeader& h = p.bitmap_header;
            e.preview = !p.png_output.empty() ? p.png_output : p.bmp_written ? p.output : std::string();
            const bool resolution = h.XDpi != 0 && h.YDpi != 0;
            e.width = resolution ? unsigned(std::max(1.0, std::round(double(h.Width) * 96 / h.XDpi))) : h.Width;
            e.height = resolution ? unsigned(std::max(1.0, std::round(double(h.Height) * 96 / h.YDpi))) : h.Height;
            e.pixels_width = h.Width;
            e.pixels_height = h.Height;
        } else if (p.header_read && p.metafile) {
            e.metafile = true;
            e.preview = p.svg_output;
            e.width = unsigned(webfmt::frame_pixels(p.metafile_header.Width));
            e.height = unsigned(webfmt::frame_pixels(p.metafile_header.Height));
        }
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
        const std::string title = escape_html(valid_utf8(title_of()));
        put(index_start + title + index_style + title + "</h1>\n" + summary());
        std::vector<std::string> folder_of_page;
        for (const PageEntry& e : pages_) folder_of_page.push_back(folder_of(e));
        const std::vector<std::string> groups = in_first_order(folder_of_page);
        for (const std::string& folder : groups) {
            const bool headed = !folder.empty() || groups.size() > 1;
            if (headed)
                put("<section>\n<h2>" + (folder.empty() ? std::string("Here") : escape_html(valid_utf8(without_end(folder)))) +
                    "</h2>\n");
            put("<ul class=\"pages\">\n");
            for (std::size_t i = 0; i < pages_.size(); ++i)
                if (folder_of_page[i] == folder) put(entry(pages_[i]));
            put("</ul>\n");
            if (headed) put("</section>\n");
        }
        put("</body>\n</html>\n");
        finish_output(s, o, out);
    }

private:
    // The page's folder below the index, with '/' between its parts and at
    // its end ("shelf/a/"); "" for the index's own; the page's folder
    // outside the index's folder is not named.
    std::string folder_of(const PageEntry& e) const {
        const std::string relative = name_below(e.page);
        const std::size_t base = picfmt::base_name_pos(relative);
        if (relative.empty() && !e.page.empty()) return "other folders";
        std::string folder;
        for (std::size_t i = 0; i < base; ++i) folder += picfmt::is_path_separator(relative[i]) ? '/' : relative[i];
        return folder;
    }

    // A name below the index's folder; "" where it lies elsewhere.
    std::string name_below(const std::string& name) const {
        std::string relative = name;
        if (!folder_.empty()) {
            if (name.compare(0, folder_.size(), folder_) != 0) return "";
            relative = name.substr(folder_.size());
            if (!picfmt::is_path_separator(folder_.back())) {
                if (relative.empty() || !picfmt::is_path_separator(relative[0])) return "";
                relative.erase(0, 1);
            }
        }
        if (relative.empty() || picfmt::is_path_separator(relative[0]) || relative.find("..") != std::string::npos ||
            (relative.size() > 1 && relative[1] == ':'))
            return "";
        return relative;
    }

    // The folders of the pages, each once, in the order they first come.
    static std::vector<std::string> in_first_order(const std::vector<std::string>& folders) {
        std::vector<std::string> list;
        for (const std::string& f : folders)
            if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
        return list;
    }

    // The first folder all pages share below the index ("shelf"), else the
    // index's folder's own name, else a plain title.
    std::string title_of() const {
        std::string shared;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            const std::string f = folder_of(pages_[i]);
            const std::string first = f.substr(0, f.find('/'));
            if (i == 0) shared = first;
            if (first != shared || f.empty() || f == "other folders") shared.clear();
        }
        if (shared.empty() && !folder_.empty()) {
            std::string own = folder_;
            while (own.size() > 1 && picfmt::is_path_separator(own.back())) own.pop_back();
            own = own.substr(picfmt::base_name_pos(own));
            if (own != "." && own != ".." && !own.empty() && !picfmt::is_path_separator(own[0])) shared = own;
        }
        return shared.empty() ? "Help pictures" : shared + ": help pictures";
    }

    std::string summary() const {
        std::uint64_t pictures = 0, hotspots = 0;
        for (const PageEntry& e : pages_) {
            pictures += e.pictures;
            hotspots += e.hotspots;
        }
        return "<p class=\"summary\">" + counted(pictures, "picture", "pictures") + " of " +
               counted(pages_.size(), "file", "files") + ", " + counted(hotspots, "hotspot", "hotspots") + "</p>\n";
    }

    std::string entry(const PageEntry& e) const {
        const bool page = picfmt::file_id(e.page).valid;
        // A help file by its own title, its file name below it.
        const std::string file = escape_html(valid_utf8(e.input));
        const std::string name = e.title.empty() ? file : escape_html(valid_utf8(e.title));
        const std::string link = page ? escape_html(url_of_name(e.page, folder_)) : std::string();
        std::string about = page ? "<a href=\"" + link + "\">" + name + "</a>" : name;
        if (!e.title.empty()) about += "<span class=\"file\">" + file + "</span>";
        about += "<span class=\"counts\">" + counted(e.pictures, "picture", "pictures") + ", " +
                 counted(e.hotspots, "hotspot", "hotspots") + "</span>";
        return "<li><div class=\"shown\">" + preview(e) + "</div><div class=\"about\">" + about + "</div></li>\n";
    }

    std::string preview(const PageEntry& e) const {
        if (!e.preview.empty() && e.width > 0 && e.height > 0) {
            // The longer side at most preview_size, the shape kept; small pictures as they are.
            const unsigned longer = std::max(e.width, e.height);
            // Tiny ones a whole number of times larger, to be seen.
            const double scale = longer > preview_size ? double(preview_size) / longer
                                 : longer < tiny_preview ? double(tiny_preview / longer)
                                                         : 1.0;
            const unsigned w = std::max(1u, unsigned(e.width * scale + 0.5));
            const unsigned h = std::max(1u, unsigned(e.height * scale + 0.5));
            // Squares for pixels only where they are shown larger.
            const bool larger = !e.metafile && (w > e.pixels_width || h > e.pixels_height);
            return std::string("<img class=\"preview") + (larger ? " pixelated" : "") + "\" src=\"" +
                   escape_html(url_of_name(e.preview, folder_)) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
                   std::to_string(h) + "\" alt=\"first picture of " + escape_html(valid_utf8(e.input)) + "\">";
        }
        if (e.metafile) return "<span class=\"frame\">metafile</span>";
        if (!e.output.empty())  // a one-picture SHG, which browsers do not show
            return "<span class=\"frame\">" + escape_html(valid_utf8(e.output.substr(picfmt::base_name_pos(e.output)))) +
                   "</span>";
        return e.pictures == 0 ? "<span class=\"frame\">no pictures</span>" : "<span class=\"frame\">not written</span>";
    }

    std::string folder_;
    std::vector<PageEntry> pages_;
    PageEntry* current_ = nullptr;
};

}  // namespace

std::unique_ptr<HtmlIndex> make_html_index(const std::string& folder) { return std::make_unique<Index>(folder); }

}  // namespace picslice
