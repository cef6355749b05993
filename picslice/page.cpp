// The web page of an input: <stem>.html beside its other outputs, showing
// every picture in order as a card of a gallery. A bitmap is shown at the
// size the help viewer gives it on a 96 dpi screen; a metafile is drawn
// where the page can draw it, else a frame of its size. Where the run
// writes the picture as a PNG or SVG file, the page shows that file, by its
// name relative to the page; else the page holds the picture itself (a
// PNG in base64, an inline SVG), and is then self-contained. Hotspots are
// links laid over the picture in percentages of its size, so that they stay
// on their rectangles as the picture scales with the window, and a table
// below it. A page of many pictures ends with a list of them, which the
// page shows at its top; each page links back to the run's index.
//
// The page is written as the walk goes: strings of the file are streamed
// into it a piece at a time, and images go through a base64 sink straight
// onto the page, so memory stays small whatever the input. What it writes
// counts against the input's outputs; a picture whose card does not fit
// ends the page with a line saying so.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "help_topics.h"
#include "index.h"
#include "sink.h"
#include "split.h"
#include "svg.h"
#include "text.h"

namespace picslice {

using catalogue::append_windows1252;
using catalogue::Base64;
using catalogue::escape_html;
using catalogue::valid_utf8;

namespace {

constexpr double screen_dpi = 96;
// Pictures with a side shorter than this are shown enlarged too, where the
// enlargement still fits a screen (a strip a few pixels high but as wide as
// a window is shown as it is).
constexpr long small_side = 64;
constexpr long enlargement = 4;
constexpr long enlarged_side = 1024;
// Pictures wider or taller than this, as shown, make a card as wide as
// they are.
constexpr long large_side = 240;
// Between the views of a picture, and around a card's views (its padding
// and border), in CSS pixels.
constexpr long long views_gap = 12;
constexpr long long card_edges = 26;

// A string of a picture file grows at most this many times in the page's
// text (a quote becomes &quot;), and in a link (a byte of 80-9F becomes
// three of UTF-8, each %XX).
constexpr std::uint64_t text_growth = 6;
constexpr std::uint64_t link_growth = 9;
// The tags of one hotspot on one view of its picture and in the table, and
// those of a card around its texts, at most.
constexpr std::uint64_t spot_tags = 256;
constexpr std::uint64_t row_tags = 256;
constexpr std::uint64_t card_tags = 2048;
// The names of the records a drawing leaves out, and their counts, at most.
constexpr std::uint64_t skipped_text = 2048;
// A page of more pictures than this lists them at its top; the list names
// at most contents_limit of them.
constexpr std::size_t contents_from = 8;
constexpr std::size_t contents_limit = 4096;
// The targets of hotspots that get an anchor of their own on the page (the
// first row of the table that names each), at most, and the longest.
constexpr std::size_t anchored_targets_limit = 1024;
constexpr std::uint64_t anchored_target_length = 256;
// Empty cards at the end of the gallery, so that the last row's cards keep
// the width of the others.
constexpr int gallery_fillers = 6;
// A metafile's records beyond this many bytes are not drawn (as in its SVG
// file).
constexpr std::uint64_t drawn_records_limit = 64u << 20;
constexpr std::uint64_t placeable_header_size = 22;
// A topic's title on the page, at most: 255 bytes, each escaped.
constexpr std::uint64_t topic_title_bound = 64 + 255 * 6;

const char page_start[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
// The list of pictures comes last in the page, but is shown at its top.
const char page_style[] =
    "</title>\n<style>\n"
    ":root{color-scheme:light dark;--text:#222;--page:#fafafa;--card:#fff;--line:#ccc;--muted:#555;--alert:#a00}\n"
    "@media (prefers-color-scheme:dark){:root{--text:#e4e4e4;--page:#16181b;--card:#202327;--line:#484c52;"
    "--muted:#a8adb3;--alert:#ff8a80}}\n"
    "*{box-sizing:border-box}\n"
    "body{font-family:system-ui,sans-serif;line-height:1.4;margin:0 auto;padding:1em;max-width:90em;"
    "overflow-wrap:break-word;color:var(--text);background:var(--page);display:flex;flex-direction:column}\n"
    "header{order:-2}\n"
    ".up{margin:0 0 .3em;font-size:.9em}\n"
    "h1{font-size:1.6em;margin:0 0 .6em}\n"
    "nav.contents{order:-1;margin:0 0 1em;font-size:.9em}\n"
    "nav.contents h2{font-size:1em;margin:0 0 .3em}\n"
    "nav.contents ol{margin:0;padding:0;list-style:none;display:flex;flex-wrap:wrap;gap:.2em 1em}\n"
    ".gallery{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}\n"
    ".gallery>p{flex:1 1 100%;margin:0}\n"
    ".card{flex:1 1 16em;margin:0;padding:.75em;border:1px solid var(--line);border-radius:6px;"
    "background:var(--card);min-width:0;max-width:100%}\n"
    ".card.wide{flex:0 1 auto}\n"
    ".card.spots{min-width:min(100%,25em)}\n"
    ".fill{flex:1 1 16em;height:0;margin:-.5em 0;visibility:hidden}\n"
    ".views{display:flex;flex-wrap:wrap;gap:.75em;align-items:flex-start}\n"
    ".picture{position:relative;flex:none;max-width:100%;overflow:hidden;background:#fff}\n"
    ".picture>img,.picture>svg{display:block;width:100%;height:100%}\n"
    ".pixelated{image-rendering:pixelated}\n"
    ".frame{background:repeating-linear-gradient(45deg,#f4f4f4 0 8px,#e8e8e8 8px 16px);outline:1px solid #999}\n"
    ".spot{position:absolute;border:2px solid #d00}\n"
    ".spot.invisible{border-style:dashed;border-color:#06c}\n"
    "a.spot:hover,a.spot:focus{background:rgba(255,220,0,.35)}\n"
    "figcaption{margin-top:.5em;font-weight:600}\n"
    ".details{margin:.2em 0 0;font-size:.9em;color:var(--muted)}\n"
    ".details [title]{text-decoration:underline dotted;cursor:help}\n"
    "details.details summary{cursor:pointer}\n"
    "table{border-collapse:collapse;margin-top:.6em;font-size:.85em;width:100%}\n"
    "td,th{border:1px solid var(--line);padding:2px 4px;text-align:left;vertical-align:top}\n"
    "td:nth-child(1),td:nth-child(2),td:nth-child(5){white-space:nowrap}\n"
    "td:target{background:rgba(255,220,0,.35)}\n"
    ".hotspots{overflow-x:auto}\n"
    "@media (max-width:30em){body{padding:.5em}.card{padding:.5em}.card.wide{flex-grow:1}table{font-size:.8em}"
    "td,th{padding:2px 3px}}\n"
    ".reason{color:var(--alert)}\n"
    "</style>\n</head>\n<body>\n<header>\n";
const char gallery_start[] = "</h1>\n</header>\n<main class=\"gallery\">\n";
const char gallery_end[] = "</main>\n";
const char page_end[] = "</body>\n</html>\n";

std::string html_of_name(const std::string& name) { return escape_html(valid_utf8(name)); }

// Every quoted name that begins with prefix begins with replacement instead.
std::string replace_quoted(std::string text, const std::string& prefix, const std::string& replacement) {
    if (prefix.empty()) return text;
    const std::string from = "'" + prefix, to = "'" + replacement;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::uint64_t base64_length(std::uint64_t n) { return (n + 2) / 3 * 4; }

// A side of a picture as the help viewer shows it on a 96 dpi screen:
// pixels made for dpi dots an inch; as it is where there is no resolution.
long long shown_side(std::uint32_t pixels, std::uint32_t dpi, bool resolution) {
    if (!resolution) return pixels;
    return std::max(1LL, std::llround(double(pixels) * screen_dpi / dpi));
}

// A share of a side as a CSS percentage.
std::string percent(double part, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", 100 * part / whole);
    std::string p = text;
    while (p.back() == '0') p.pop_back();
    if (p.back() == '.') p.pop_back();
    return p + "%";
}

// Bytes as %XX but for the unreserved ones of URLs, which stand as they are.
void append_url_escaped(std::string& out, const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += char(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
}

// Bytes as base64 text into another sink.
class Base64Sink : public webfmt::Sink {
public:
    explicit Base64Sink(webfmt::Sink& text) : text_(text) {}
    using Sink::write;
    void write(const unsigned char* data, std::size_t n) override {
        piece_.clear();
        b64_.add(data, n, piece_);
        text_.write(piece_);
    }
    void finish() {
        piece_.clear();
        b64_.finish(piece_);
        text_.write(piece_);
    }

private:
    webfmt::Sink& text_;
    Base64 b64_;
    std::string piece_;
};

// A drawing into another sink, its <svg> element given a role and a name
// for readers that do not see it.
class LabelledSvgSink : public webfmt::Sink {
public:
    LabelledSvgSink(webfmt::Sink& page, std::string label) : page_(page), label_(std::move(label)) {}
    using Sink::write;
    void write(const unsigned char* data, std::size_t n) override {
        static const char tag[] = "<svg";
        const std::size_t tag_length = sizeof tag - 1;
        if (!labelled_ && n >= tag_length && std::equal(tag, tag + tag_length, reinterpret_cast<const char*>(data))) {
            page_.write(reinterpret_cast<const unsigned char*>(tag), tag_length);
            page_.write(" role=\"img\" aria-label=\"" + label_ + "\"");
            data += tag_length;
            n -= tag_length;
        }
        labelled_ = true;
        page_.write(data, n);
    }

private:
    webfmt::Sink& page_;
    std::string label_;  // as HTML
    bool labelled_ = false;
};

// Where a bitmap's PNG for the page is made from: a .BMP file (the one
// picslice wrote, or the same bytes made again in a scratch file), made
// into a PNG on the way; or the picture's own file that the page shows.
struct ImageSource {
    std::FILE* file = nullptr;
    std::uint64_t length = 0; // the PNG's bytes, at most
    std::unique_ptr<picfmt::OutFile> made;  // the scratch file's stream, which closes it
    std::string scratch;  // the scratch file's name when it lies beside the page
    std::string failure;  // the line when there is none
    std::string refusal;  // why the picture can be no PNG
    bool drawn = false;   // a metafile whose records the page draws, or whose SVG file it shows
    std::string link;     // the picture's PNG or SVG file, relative to the page, when the page shows it

    ~ImageSource() {
        if (made)
            made->close();
        else if (file)
            std::fclose(file);
        if (!scratch.empty()) picfmt::remove_file(scratch);
    }
};

// How a picture is shown: its own size (pixels, or a metafile's units) and
// the size on the page, in CSS pixels.
struct View {
    double width = 0, height = 0;  // the picture's own units
    long long shown_width = 0, shown_height = 0;
    bool enlarged = false;  // also shown at enlargement times that size
};

View view_of(const PictureInfo& p) {
    View v;
    if (p.bitmap) {
        const BitmapHeader& h = p.bitmap_header;
        const bool resolution = h.XDpi != 0 && h.YDpi != 0;
        v.width = h.Width;
        v.height = h.Height;
        v.shown_width = shown_side(h.Width, h.XDpi, resolution);
        v.shown_height = shown_side(h.Height, h.YDpi, resolution);
    } else {
        const MetafileHeader& h = p.metafile_header;
        v.width = std::max(h.Width, 0);
        v.height = std::max(h.Height, 0);
        v.shown_width = webfmt::frame_pixels(h.Width);
        v.shown_height = webfmt::frame_pixels(h.Height);
    }
    v.enlarged = v.width > 0 && v.height > 0 && (v.shown_width < small_side || v.shown_height < small_side) &&
                 std::max(v.shown_width, v.shown_height) * enlargement <= enlarged_side;
    return v;
}

// What a card shows of a picture, and where its hotspots are.
struct Card {
    bool shown = false;     // a bitmap or metafile whose header was read
    bool hotspots = false;
    std::uint64_t block = 0;  // the hotspot block
    View view;
    int views = 1;
};

Card card_of(const PictureInfo& p) {
    Card c;
    c.shown = p.header_read && (p.bitmap || p.metafile);
    c.hotspots = p.header_read && p.hotspot_offset() != 0;
    c.block = std::uint64_t(p.offset) + p.hotspot_offset();
    if (c.shown) c.view = view_of(p);
    c.views = c.view.enlarged ? 2 : 1;
    return c;
}

class HtmlPages : public Catalogue, private webfmt::Sink {
public:
    void begin_input(SplitState& s, const char* kind, const std::string&) override {
        out_.reset();
        if (std::string(kind) == "not read") return;
        const std::string name = s.run->output_dir + s.stem + ".html";
        if (!create_output(s, name, page_)) return;  // said in a line; the run goes on
        out_ = std::make_unique<picfmt::OutFile>(page_.file);
        s_ = &s;
        written_ = 0;
        spend(s, output_block);  // what the file takes of the disk, whatever its length
        ended_ = false;
        drawings_ = 0;
        contents_.clear();
        contents_more_ = 0;
        reserved_ = 0;
        anchored_.clear();
        split_topic_url(s.run->topic_url);
        // The input's own name: the folders it was typed with are the
        // user's, not the page's.
        argument_ = s.argument;
        base_name_ = argument_.substr(picfmt::base_name_pos(argument_));
        output_dir_ = s.run->output_dir;
        const std::string title = page_title(s);
        put(page_start + title + page_style + link_up(*s.run) + "<h1>" + title + gallery_start);
    }

    void damage(SplitState& s, const std::string& what) override {
        paragraph(s, "The directory is damaged: " + what + "; the pictures after it are missing.");
    }

    void cut_short(SplitState& s, int first, int last) override {
        paragraph(s, "Pictures " + std::to_string(first) + " to " + std::to_string(last) +
                         " are cut short by the end of the file.");
    }

    void picture(SplitState& s, const PictureInfo& p, InFile& in) override {
        if (!out_ || ended_) return;
        const Card c = card_of(p);
        ImageSource source;
        std::vector<unsigned char> records;
        if (c.shown) find_source(s, p, in, source, records);
        const std::string caption = caption_of(p) + shown_in(s, p), details = c.shown ? details_of(p, c.view, source) : "",
                          files = files_of(p), entry = contents_entry(p), anchors = topic_anchors(s, p),
                          alt = alt_of(s, p, c.view), topics = topic_list(s, p);
        std::uint64_t bound = card_tags + anchor(p).size() + caption.size() + topics.size() + details.size() + files.size() +
                              anchors.size() + c.views * (alt.size() + 9) +
                              reason_paragraph(p.reason).size() + reason_paragraph(source.failure).size() +
                              c.views * (base64_length(source.length) + source.link.size() + text_growth * caption.size()) +
                              ((records.empty() && p.skipped_records.empty()) ? 0 : skipped_text);
        HotspotTotals t;
        if (c.hotspots) {
            t = measure_hotspots(in, c.block);
            bound += t.count * (c.views * (spot_tags + url_prefix_.size() + url_suffix_.size()) + row_tags) +
                     t.targets * (c.views * (link_growth + text_growth) + 2 * text_growth) +
                     t.names * (c.views + 1) * text_growth;
            if (s.help && s.help->known()) bound += t.count * (c.views * 2 + 1) * topic_title_bound;
        }
        // The list of pictures at the end of the page keeps the room of
        // each entry from the card on.
        if (!budget_allows(s, bound + reserved_ + entry.size())) {
            end_early(s);
            return;
        }

        // What a drawing may take: what is left once the rest of the card
        // has its room.
        const std::uint64_t room =
            s.budget > closing_reserve + bound + reserved_ ? s.budget - closing_reserve - bound - reserved_ : 0;
        put(card_start(p, c, t.count != 0) + anchors);
        const webfmt::SvgResult drawn = c.shown ? views(p, c, source, records, in, room, alt) : webfmt::SvgResult();
        put("<figcaption>" + caption + "</figcaption>\n" + topics);
        if (!details.empty()) put("<p class=\"details\">" + details + "</p>\n");
        const auto& skipped = source.link.empty() ? drawn.skipped : p.skipped_records;
        if (!skipped.empty()) put("<p class=\"details\">" + skipped_of(skipped) + "</p>\n");
        if (!files.empty()) put("<p class=\"details\">" + files + "</p>\n");
        if (!source.failure.empty()) put(reason_paragraph(source.failure));
        if (!p.reason.empty()) put(reason_paragraph(p.reason));
        if (c.hotspots) table(in, c.block);
        put("</figure>\n");
        add_contents_entry(entry);
        if (drawn.over_budget) {  // the drawing took what the input had left
            limit_reached(s);
            end_early(s);
        }
    }

    void end_input(SplitState& s) override {
        if (!out_) return;
        std::string fillers;
        for (int i = 0; i < gallery_fillers; ++i) fillers += "<i class=\"fill\"></i>";
        put(fillers + "\n" + gallery_end);
        contents();
        put(page_end);
        finish_output(s, page_, *out_);
        out_.reset();
        s_ = nullptr;
    }

private:
    // The page's text: written, and counted against the input's outputs
    // beyond the block the page was counted for when it was made.
    void write(const unsigned char* data, std::size_t n) override {
        out_->write(data, n);
        const std::uint64_t before = written_;
        written_ += n;
        if (written_ > output_block) spend(*s_, written_ - std::max(before, output_block));
    }
    void put(const std::string& text) { Sink::write(text); }

    // The link back to the run's index, where there is one and the page
    // lies in its folder or below.
    static std::string link_up(const Run& run) {
        if (!run.index) return "";
        const std::string link = link_to_index(run.output_dir, run.output_root);
        if (link.empty()) return "";
        return "<p class=\"up\"><a href=\"" + escape_html(link) + "\">All pictures</a></p>\n";
    }

    // What the card shows: the picture's PNG or SVG file, where the run
    // wrote one, by its name relative to the page (which lies in the same
    // folder); else the picture itself.
    void find_source(SplitState& s, const PictureInfo& p, InFile& in, ImageSource& source,
                     std::vector<unsigned char>& records) {
        const std::string& file = p.bitmap ? p.png_output : p.svg_output;
        if (!file.empty()) {
            source.link = escape_html(url_of_name(file.substr(picfmt::base_name_pos(file)), std::string()));
            source.drawn = p.metafile;
            return;
        }
        if (p.bitmap) find_image(s, p, in, source);
        if (p.metafile) find_records(s, p, in, records, source);
    }

    // The views of a picture: at its size, and enlarged where it is small;
    // its hotspots over each.
    webfmt::SvgResult views(const PictureInfo& p, const Card& c, ImageSource& source,
                            const std::vector<unsigned char>& records, InFile& in, std::uint64_t room,
                            const std::string& alt_text) {
        webfmt::SvgResult drawn;
        const View& v = c.view;
        put("<div class=\"views\">");
        for (int i = 0; i < c.views; ++i) {
            const long long scale = i == 0 ? 1 : enlargement;
            const long long w = v.shown_width * scale, h = v.shown_height * scale;
            const std::string size = "width:" + std::to_string(w) + "px;aspect-ratio:" + std::to_string(w) + "/" +
                                     std::to_string(h);
            const std::string alt = alt_text + (i == 0 ? "" : " enlarged");
            if (!source.link.empty() || (p.bitmap && source.file)) {
                put("<div class=\"picture\" style=\"" + size + "\">");
                // Pixels are drawn as squares only where the picture is
                // shown larger than they are; a picture made for a finer
                // screen is scaled down smoothly.
                const bool larger = w > v.width || h > v.height;
                put("<img" + std::string(p.bitmap && larger ? " class=\"pixelated\"" : "") + " width=\"" +
                    std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" alt=\"" + alt + "\" src=\"");
                if (!source.link.empty()) {
                    put(source.link);
                } else {
                    put("data:image/png;base64,");
                    embed(p, source);
                }
                put("\">");
            } else if (p.metafile && !records.empty()) {
                put("<div class=\"picture\" style=\"" + size + "\">");
                drawn = draw(p, records, w, h, room / c.views, alt);
            } else {
                put("<div class=\"picture frame\" style=\"" + size + "\">");
            }
            if (c.hotspots && v.width > 0 && v.height > 0) spots(in, c.block, v);
            put("</div>");
        }
        put("</div>\n");
        return drawn;
    }

    // A card with hotspots or a large picture is as wide as its views (its
    // table at least a width that reads well); the smaller cards share the
    // rest of its row.
    static std::string card_start(const PictureInfo& p, const Card& c, bool table) {
        const View& v = c.view;
        const bool wide = table || v.shown_width > large_side || v.shown_height > large_side;
        std::string start = "<figure class=\"card" + std::string(wide ? " wide" : "") + (table ? " spots" : "") + "\"";
        if (wide && c.shown) {
            const long long views = v.shown_width * (c.views == 2 ? 1 + enlargement : 1) + (c.views == 2 ? views_gap : 0);
            start += " style=\"width:" + std::to_string(views + card_edges) + "px\"";
        }
        return start + " id=\"" + anchor(p) + "\">\n";
    }

    // The picture's line in the list of the page's pictures.
    static std::string contents_entry(const PictureInfo& p) {
        return "<li><a href=\"#" + anchor(p) + "\">" + name_of(p) + "</a></li>";
    }

    void add_contents_entry(const std::string& entry) {
        if (contents_.size() >= contents_limit) {
            ++contents_more_;
            return;
        }
        contents_.push_back(entry);
        reserved_ += entry.size();
    }

    // The list of the page's pictures, where it has many.
    void contents() {
        const std::size_t pictures = contents_.size() + contents_more_;
        if (pictures > contents_from) {
            put("<nav class=\"contents\" aria-label=\"Pictures\">\n<h2>" + std::to_string(pictures) +
                " pictures</h2>\n<ol>");
            for (const std::string& entry : contents_) put(entry);
            put("</ol>\n");
            if (contents_more_ != 0) put("<p>and " + std::to_string(contents_more_) + " more</p>\n");
            put("</nav>\n");
        }
        contents_.clear();
        reserved_ = 0;
    }

    // A line about the input as the page says it: its names without the
    // folders of the command line (the page and its outputs share one).
    std::string reason_paragraph(const std::string& reason) const {
        const std::string local = replace_quoted(replace_quoted(reason, argument_, base_name_), output_dir_, "");
        return "<p class=\"reason\">" + html_of_name(local) + "</p>\n";
    }

    // A line of its own, where it fits; else the page ends here.
    void paragraph(SplitState& s, const std::string& text) {
        if (!out_ || ended_) return;
        const std::string p = reason_paragraph(text);
        if (!budget_allows(s, p.size())) {
            end_early(s);
            return;
        }
        put(p);
    }

    // The input passed its limit: the page says so, where that fits, and
    // takes no more.
    void end_early(SplitState& s) {
        ended_ = true;
        const std::string p = reason_paragraph(s.picture.reason);
        if (last_word_fits(s, p.size())) put(p);
    }

    // The link of a hotspot is the pattern around its target; by default
    // the target as a fragment.
    void split_topic_url(const std::string& pattern) {
        const std::size_t at = pattern.find("%s");
        if (at == std::string::npos) {
            url_prefix_ = "#";
            url_suffix_.clear();
            return;
        }
        url_prefix_ = html_of_name(pattern.substr(0, at));
        url_suffix_ = html_of_name(pattern.substr(at + 2));
    }

    static std::string anchor(const PictureInfo& p) {
        std::string a = "picture-" + std::to_string(p.index);
        if (!p.internal_file.empty()) a = p.internal_file.substr(p.internal_file[0] == '|' ? 1 : 0) + "-" + a;
        return html_of_name(a);
    }

    // "Picture 3", or "|bm2 picture 3" in a help file.
    static std::string name_of(const PictureInfo& p) {
        if (p.internal_file.empty()) return "Picture " + std::to_string(p.index);
        return html_of_name(p.internal_file) + " picture " + std::to_string(p.index);
    }

    static std::string caption_of(const PictureInfo& p) {
        std::string c = name_of(p);
        if (p.header_read && p.bitmap)
            c += ", " + std::to_string(p.bitmap_header.Width) + " x " + std::to_string(p.bitmap_header.Height);
        else if (p.header_read && p.metafile)
            c += ", metafile " + std::to_string(p.metafile_header.Width) + " x " +
                 std::to_string(p.metafile_header.Height);
        return c;
    }

    static std::string details_of(const PictureInfo& p, const View& v, const ImageSource& source) {
        const std::string shown = std::to_string(v.shown_width) + " x " + std::to_string(v.shown_height);
        if (p.metafile)
            return "Units of 2540 to the inch; " + std::string(source.drawn ? "drawn at " : "shown as a frame of ") +
                   shown + " pixels at 96 dpi";
        const BitmapHeader& h = p.bitmap_header;
        const unsigned bits = unsigned(h.Planes * h.BitCount);
        std::string d = std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " per pixel, ";
        if (h.XDpi == 0 || h.YDpi == 0)
            d += "no resolution";
        else
            d += std::to_string(h.XDpi) + "x" + std::to_string(h.YDpi) + " dpi";
        if (v.shown_width != h.Width || v.shown_height != h.Height) d += ", shown " + shown + " at 96 dpi";
        if (!source.refusal.empty()) d += "; not shown: it has " + html_of_name(source.refusal) + ", which no PNG holds";
        return d;
    }

    // The files written for the picture, as links relative to the page,
    // which lies in the same folder.
    static std::string files_of(const PictureInfo& p) {
        std::string links;
        for (const std::string* name : {&p.output, &p.png_output, &p.svg_output}) {
            if (name->empty() || (name != &p.output && *name == p.output)) continue;
            const std::string base = name->substr(picfmt::base_name_pos(*name));
            links += (links.empty() ? "" : ", ") + std::string("<a href=\"") +
                     escape_html(url_of_name(base, std::string())) + "\">" + html_of_name(base) + "</a>";
        }
        return links.empty() ? links : "Written as " + links;
    }

    // The PNG the page holds: made from the .BMP picslice wrote; else from the same bytes made again in a scratch file (a
    // picture kept in a .Snn file, or one whose file could not be made),
    // leaving the LZ77 window as the other pictures see it. The scratch
    // file is the system's temporary file, or one beside the page where the
    // system has none.
    void find_image(SplitState& s, const PictureInfo& p, InFile& in, ImageSource& source) {
        const BitmapHeader& h = p.bitmap_header;
        source.refusal = png_refusal(h);
        if (!source.refusal.empty()) return;
        source.length = png_size_bound(h, p.type);
        if (p.bmp_written && (source.file = picfmt::open_file(p.output, "rb")) != nullptr) {
            std::setvbuf(source.file, nullptr, _IONBF, 0);  // read through the reader's own buffer
            return;
        }
        std::FILE* f = std::tmpfile();
        if (!f) f = picfmt::create_temp_beside(page_.name, source.scratch, true);
        if (!f) {
            cannot_show(s, p, source, errno);
            return;
        }
        unsigned char window[picfmt::lz77_window_size];
        picfmt::lz77_window_snapshot(window);
        // No more than the page could take of it.
        const std::uint64_t full = bmp_file_size(h, p.type), most = s.budget / 4 * 3 + 3;
        source.made = std::make_unique<picfmt::OutFile>(f);
        picfmt::OutFile& bmp = *source.made;
        bmp.set_limit(std::min(full, most));
        in.clear_past_end();
        in.seek(p.data);
        write_bmp(h, p.type, p.packing, in, bmp);
        const bool flushed = bmp.flush();
        picfmt::lz77_window_restore(window);
        if (bmp.over_limit() && most < full) source.length = std::max(source.length, most + 1);  // more than the page can take
        // Read back through the same open file, which the stream closes; a
        // scratch file beside the page is opened again for reading.
        if (flushed && !source.scratch.empty()) {
            source.made->close();
            source.made.reset();
            f = picfmt::open_file(source.scratch, "rb");
        }
        if (!flushed || !f || !picfmt::seek_file(f, 0)) {
            cannot_show(s, p, source, !flushed ? source.made->error() : errno);
            return;
        }
        source.file = f;
    }

    // A metafile's records: from the .WMF file picslice wrote (behind its
    // placeable header), else decoded again from the picture's data.
    void find_records(SplitState& s, const PictureInfo& p, InFile& in, std::vector<unsigned char>& records,
                      ImageSource& source) {
        const std::size_t dot = picfmt::extension_pos(p.output);
        const bool wmf = !p.output.empty() && picfmt::equal_ignoring_case(p.output.substr(dot), ".wmf");
        std::FILE* f = wmf ? picfmt::open_file(p.output, "rb") : nullptr;
        if (f) {
            {
                InFile file(f);
                const std::uint64_t n = file.size() > placeable_header_size ? file.size() - placeable_header_size : 0;
                records.resize(std::size_t(std::min(n, drawn_records_limit)));
                file.seek(placeable_header_size);
                file.read(records.data(), records.size());
            }
            std::fclose(f);
        } else if (!decode_metafile_records(p, in, drawn_records_limit, records, page_.name)) {
            cannot_show(s, p, source, errno);
        }
        source.drawn = !records.empty();
    }

    // The drawing of a metafile's records at w x h pixels, in at most most
    // bytes.
    webfmt::SvgResult draw(const PictureInfo& p, const std::vector<unsigned char>& records, long long w, long long h,
                           std::uint64_t most, const std::string& label) {
        webfmt::SvgFrame frame;
        frame.width = p.metafile_header.Width;
        frame.height = p.metafile_header.Height;
        frame.mapping_mode = p.metafile_header.MappingMode;
        frame.pixel_width = double(w);
        frame.pixel_height = double(h);
        frame.document = false;
        frame.id_prefix = "d" + std::to_string(++drawings_) + "-";
        frame.max_bytes = most;
        frame.max_pixels = output_limit(*s_, UINT64_MAX);  // its bitmaps' pixels count as bytes of the input's outputs
        LabelledSvgSink labelled(*this, label);
        const webfmt::SvgResult drawn = webfmt::write_svg(records.data(), records.size(), frame, labelled);
        spend(*s_, drawn.pixels);
        return drawn;
    }

    // How many records a drawing left out, in words; the first few names,
    // with their counts, in its tooltip (the catalogue has them all).
    static std::string skipped_of(const std::vector<std::pair<std::string, unsigned>>& skipped) {
        constexpr std::size_t named = 16;
        std::uint64_t records = 0;
        std::string names;
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            records += skipped[i].second;
            if (i < named)
                names += (i == 0 ? "" : ", ") + html_of_name(skipped[i].first.substr(0, 48)) + " (" +
                         std::to_string(skipped[i].second) + ")";
        }
        if (skipped.size() > named) names += " and " + std::to_string(skipped.size() - named) + " more";
        return "<span title=\"" + names + "\">" + std::to_string(records) + (records == 1 ? " record" : " records") +
               " not drawn</span>";
    }

    void cannot_show(SplitState& s, const PictureInfo& p, ImageSource& source, int error) {
        source.failure = "Can not show picture " + std::to_string(p.index) + " of '" + s.name + "' in '" +
                         page_.name + "'" + picfmt::system_reason(error);
        picfmt::report_failure("%s\n", source.failure.c_str());
        source.length = 0;
    }

    void embed(const PictureInfo& p, ImageSource& source) {
        Base64Sink b64(*this);
        // Deflate's memory is all it can run out of here.
        write_png_of_bmp(p.bitmap_header, p.type, source.file, b64, [] { return false; });
        b64.finish();
    }

    // A string of the file, as HTML text, a piece at a time.
    void put_string(InFile& in, const StringSpan& span) {
        std::string utf8;
        read_string(in, span, [&](const char* p, std::size_t n) {
            utf8.clear();
            append_windows1252(utf8, p, n);
            put(escape_html(utf8));
        });
    }

    // A target of the file in its link, URL-escaped (which leaves nothing
    // HTML would read), a piece at a time.
    void put_link(InFile& in, const StringSpan& target) {
        put(url_prefix_);
        std::string utf8, escaped;
        read_string(in, target, [&](const char* p, std::size_t n) {
            utf8.clear();
            escaped.clear();
            append_windows1252(utf8, p, n);
            append_url_escaped(escaped, utf8);
            put(escaped);
        });
        put(url_suffix_);
    }

    // Each hotspot over the picture: a link to its target (a macro, which
    // runs in the help viewer, has none: its text is the title).
    void spots(InFile& in, std::uint64_t block, const View& v) {
        int count = 0;
        for_each_hotspot(in, block, [&](const HotspotItem& h) {
            const picfmt::HotspotRecord& r = h.record;
            const std::string box = "\" style=\"left:" + percent(r.left, v.width) + ";top:" + percent(r.top, v.height) +
                                    ";width:" + percent(r.width, v.width) + ";height:" +
                                    percent(r.height, v.height) + "\">";
            const char* kind = r.is_visible() ? "spot visible" : "spot invisible";
            if (r.is_macro()) {
                put(std::string("<span class=\"") + kind + " macro\" title=\"");
                put_string(in, h.target);
                put(box + "</span>");
            } else if (s_->help && s_->help->targets_known()) {
                help_spot(in, h, kind, box);
            } else {
                put(std::string("<a class=\"") + kind + "\" href=\"");
                put_link(in, h.target);
                put("\" title=\"");
                put_string(in, h.name);
                put(box + "</a>");
            }
        }, count);
    }

    // A hotspot's link to #target on the page leads to the first row of
    // the tables that names the target: its cell has the target as id.
    std::string target_anchor(InFile& in, const HotspotItem& h) {
        if (url_prefix_ != "#" || h.record.is_macro() || h.target.length == 0 ||
            h.target.length > anchored_target_length || anchored_.size() >= anchored_targets_limit)
            return "";
        std::string utf8;
        read_string(in, h.target, [&](const char* p, std::size_t n) { append_windows1252(utf8, p, n); });
        // The page's own ids are left to the cards and the list.
        if (utf8.find("picture-") != std::string::npos || !anchored_.insert(utf8).second) return "";
        return " id=\"" + escape_html(utf8) + "\"";
    }

    void table(InFile& in, std::uint64_t block) {
        put("<div class=\"hotspots\"><table>\n"
            "<tr><th>kind</th><th>visible</th><th>name</th><th>target</th><th>rectangle</th></tr>\n");
        int count = 0;
        for_each_hotspot(in, block, [&](const HotspotItem& h) {
            const picfmt::HotspotRecord& r = h.record;
            put(std::string("<tr><td>") + (r.is_macro() ? "Macro" : r.is_jump() ? "Jump" : "Pop-up") + "</td><td>" +
                (r.is_visible() ? "yes" : "no") + "</td><td>");
            put_string(in, h.name);
            put("</td><td" + target_anchor(in, h) + ">");
            put_string(in, h.target);
            if (s_->help && s_->help->targets_known() && !r.is_macro()) put(target_note(in, h));
            put("</td><td>" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                std::to_string(r.left + r.width) + "," + std::to_string(r.top + r.height) + "</td></tr>\n");
        }, count);
        put("</table></div>\n");
    }

    // ---- What the help file says around its pictures ----

    // The page's title and heading: the help file's own title, its file
    // name beside it; else the file name.
    std::string page_title(const SplitState& s) const {
        const std::string file = html_of_name(base_name_);
        if (!s.help || s.help->topics.title.empty()) return file;
        return escape_html(valid_utf8(s.help->file_title())) + " (" + file + ")";
    }

    // A topic as the page names it: its title, else its number.
    static std::string topic_name(const HelpContext& help, std::uint32_t t) {
        const std::string title = help.title(t);
        if (!title.empty()) return escape_html(valid_utf8(title));
        return "untitled topic " + std::to_string(help.topics.topics[t].number);
    }

    // The topics that show the picture, in file order.
    static std::vector<std::uint32_t> topics_of(const SplitState& s, const PictureInfo& p) {
        if (!s.help) return {};
        if (s.stored_topic != SplitState::no_topic) return {s.stored_topic};
        return s.help->topics_showing(p.internal_file);
    }

    // The topics a caption names; past them it counts the rest, which the
    // list below the caption names.
    static constexpr std::size_t caption_topics = 5;

    // The topics in turn, as a sentence ("A, B and C").
    static std::string topic_names(const HelpContext& help, const std::vector<std::uint32_t>& topics) {
        std::string c;
        for (std::size_t i = 0; i < topics.size(); ++i)
            c += (i == 0 ? "" : i + 1 == topics.size() ? " and " : ", ") + topic_name(help, topics[i]);
        return c;
    }

    // The caption's end: where the help file shows the picture. A picture
    // in many topics names the first titled ones and counts the others.
    static std::string shown_in(const SplitState& s, const PictureInfo& p) {
        if (!s.help || !s.help->known()) return "";
        const std::vector<std::uint32_t> topics = topics_of(s, p);
        if (topics.empty()) return "; shown in no topic";
        if (topics.size() <= caption_topics) return "; shown in " + topic_names(*s.help, topics);
        std::vector<std::uint32_t> named;
        for (std::uint32_t t : topics)
            if (named.size() + 1 < caption_topics && !s.help->title(t).empty()) named.push_back(t);
        for (std::uint32_t t : topics)
            if (named.size() + 1 < caption_topics && s.help->title(t).empty()) named.push_back(t);
        std::string c = "; shown in ";
        for (std::uint32_t t : named) c += topic_name(*s.help, t) + ", ";
        return c.substr(0, c.size() - 2) + " and " + std::to_string(topics.size() - named.size()) + " more topics";
    }

    // Below the caption of a picture in many topics: all of them.
    static std::string topic_list(const SplitState& s, const PictureInfo& p) {
        if (!s.help || !s.help->known()) return "";
        const std::vector<std::uint32_t> topics = topics_of(s, p);
        if (topics.size() <= caption_topics) return "";
        return "<details class=\"details\"><summary>All " + std::to_string(topics.size()) + " topics</summary>" +
               topic_names(*s.help, topics) + "</details>\n";
    }

    // The picture's alternative text: the topic it belongs to and its size.
    // A drawing's size is the one it is drawn at.
    static std::string alt_of(const SplitState& s, const PictureInfo& p, const View& v) {
        if (!s.help || !s.help->known()) return name_of(p);
        const std::vector<std::uint32_t> topics = topics_of(s, p);
        std::string a = topics.empty() ? name_of(p) : "Picture in " + topic_name(*s.help, topics.front());
        if (p.header_read && p.bitmap)
            a += ", " + std::to_string(p.bitmap_header.Width) + " x " + std::to_string(p.bitmap_header.Height) +
                 " pixels";
        else if (p.header_read && p.metafile && v.shown_width > 0 && v.shown_height > 0)
            a += ", a drawing of " + std::to_string(v.shown_width) + " x " + std::to_string(v.shown_height) + " pixels";
        return a;
    }

    // The anchors of the topics whose first picture on the page this is.
    static std::string topic_anchors(const SplitState& s, const PictureInfo& p) {
        if (!s.help || p.index != 0) return "";
        const std::string figure = s.stored_topic != SplitState::no_topic
                                       ? "topic" + std::to_string(s.stored_topic) + "-" + std::to_string(s.stored_place)
                                       : p.internal_file;
        std::string a;
        for (std::uint32_t t : s.help->anchored_at(figure))
            a += "<span class=\"topic\" id=\"topic-" + std::to_string(t) + "\"></span>";
        return a;
    }

    // Where a hotspot's target leads in the help file.
    picfmt::TopicTarget target_of(InFile& in, const HotspotItem& h) const {
        if (h.target.length > target_limit) return {};
        std::string target;
        read_string(in, h.target, [&target](const char* p, std::size_t n) { target.append(p, n); });
        return picfmt::find_topic(s_->help->topics, target);
    }

    // A jump or pop-up of a help file's picture: named after its target
    // topic; a link to that topic's pictures on the page (or to the
    // --topic-url pattern), else no link but where it leads.
    void help_spot(InFile& in, const HotspotItem& h, const char* kind, const std::string& box) {
        const picfmt::TopicTarget t = target_of(in, h);
        const std::string name = t.in_file ? topic_name(*s_->help, t.topic) : std::string();
        const std::string leads = h.record.is_jump() ? "Jumps to " : "Pops up ";
        if (!s_->run->topic_url.empty() || (t.in_file && s_->help->anchor_for(t.topic))) {
            put(std::string("<a class=\"") + kind + "\" href=\"");
            if (!s_->run->topic_url.empty()) put_link(in, h.target);
            else put("#topic-" + std::to_string(t.topic));
            put("\" title=\"");
            if (t.in_file) put(name);
            else put_string(in, h.name);
            put(box + "</a>");
            return;
        }
        put(std::string("<span class=\"") + kind + "\" title=\"");
        if (t.in_file) {
            put(leads.substr(0, leads.size() - 1) + ": " + name);
        } else {
            put(leads + "a topic not in this file: ");
            put_string(in, h.target);
        }
        put(box + "</span>");
    }

    // Beside a target in the hotspot table: its topic, or that the file
    // has none by that name.
    std::string target_note(InFile& in, const HotspotItem& h) const {
        const picfmt::TopicTarget t = target_of(in, h);
        return std::string("<span class=\"note\"> (") + (t.in_file ? topic_name(*s_->help, t.topic) : "not in this file") +
               ")</span>";
    }

    Output page_;
    std::unique_ptr<picfmt::OutFile> out_;
    SplitState* s_ = nullptr;
    std::uint64_t written_ = 0;  // bytes of the page so far
    bool ended_ = false;  // the input passed its limit
    int drawings_ = 0;    // on the page so far, each with ids of its own
    std::vector<std::string> contents_;  // the page's pictures, for its list of them
    std::size_t contents_more_ = 0;      // beyond contents_limit
    std::uint64_t reserved_ = 0;         // the bytes of that list
    std::set<std::string> anchored_;     // targets with an anchor on the page
    std::string url_prefix_ = "#", url_suffix_;  // around a target in its link, as HTML
    std::string argument_, base_name_;  // the input as typed, and its base name
    std::string output_dir_;
};

}  // namespace

std::string topic_url_fault(const std::string& pattern) {
    std::size_t places = 0;
    for (std::size_t at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s", at + 2)) ++places;
    if (places != 1)
        return "--topic-url needs one %s where the topic goes, not " + std::to_string(places) + ": '" + pattern + "'";
    for (unsigned char c : pattern)
        if (c <= ' ' || c == 0x7F) return "--topic-url takes no spaces or control characters (write %20 for a space)";
    // Links lead to pages: a scheme that runs or holds something else (a
    // script in javascript:, a document in data:) is refused. The target
    // can form no scheme, as its ':' is escaped, but the pattern's own text
    // around it can.
    const std::size_t end = pattern.find_first_of(":/?#");
    if (end != std::string::npos && pattern[end] == ':') {
        const std::string scheme = pattern.substr(0, end);
        if (scheme.find("%s") != std::string::npos)
            return "--topic-url can not have %s in the scheme of its address";
        if (!picfmt::equal_ignoring_case(scheme, "http") && !picfmt::equal_ignoring_case(scheme, "https"))
            return "--topic-url links to http:, https: or a relative address, not '" + scheme + ":'";
    }
    return "";
}

std::unique_ptr<Catalogue> make_html_pages() { return std::make_unique<HtmlPages>(); }

}  // namespace picslice
