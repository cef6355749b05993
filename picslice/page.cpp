// The web page of an input: <stem>.html beside its other outputs, one
// self-contained page (plain HTML and CSS, nothing fetched) with every
// picture in order. A bitmap is embedded as the very .BMP bytes picslice
// writes; a metafile, which browsers do not show, is a frame of its size.
// Hotspots become an image map, an overlay that shows each rectangle, and a
// table.
//
// The page is written as the walk goes: strings of the file are streamed
// into it a piece at a time, and images go through a base64 sink straight
// onto the page, so memory stays small whatever the input. What it writes
// counts against the input's outputs; a picture whose section does not fit
// ends the page with a line saying so.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "sink.h"
#include "split.h"
#include "text.h"

namespace picslice {

namespace {

constexpr double metafile_units_per_pixel = 2540.0 / 96;  // 2540 to the inch, 96 pixels to the inch

// A string of a picture file grows at most this many times on the page
// (a quote becomes &quot;); a target is written three times, a name twice.
constexpr std::uint64_t string_growth = 6;
// The tags of one hotspot in the overlay, the map and the table, and those
// of a section around its texts, at most.
constexpr std::uint64_t hotspot_tags = 640;
constexpr std::uint64_t section_tags = 1024;

// A transparent 1 x 1 GIF, stretched over a metafile's frame to carry its map.
const char transparent_gif[] = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// Around the title, which appears twice.
const char page_start[] = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
const char page_style[] =
    "</title>\n<style>\n"
    "body{font-family:sans-serif;margin:1em 2em}\n"
    "section{margin:2em 0;border-top:1px solid #ccc;padding-top:1em}\n"
    ".picture{position:relative;display:inline-block;line-height:0}\n"
    ".picture img{display:block}\n"
    ".frame{background:repeating-linear-gradient(45deg,#f4f4f4 0 8px,#e8e8e8 8px 16px);outline:1px solid #999}\n"
    ".spot{position:absolute;box-sizing:border-box;pointer-events:none;border:2px solid #d00}\n"
    ".spot.invisible{border:2px dashed #06c}\n"
    "table{border-collapse:collapse;margin-top:.5em}\n"
    "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}\n"
    ".reason{color:#a00}\n"
    "</style>\n</head>\n<body>\n<h1>";
const char page_end[] = "</body>\n</html>\n";

std::string html_of_name(const std::string& name) { return escape_html(valid_utf8(name)); }

std::string reason_paragraph(const std::string& reason) {
    return "<p class=\"reason\">" + html_of_name(reason) + "</p>\n";
}

long scaled(unsigned v, bool metafile) {
    return metafile ? long(v / metafile_units_per_pixel + 0.5) : long(v);
}

std::uint64_t base64_length(std::uint64_t n) { return (n + 2) / 3 * 4; }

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

// The picture's .BMP bytes for the page, in a file: the one picslice wrote,
// or the same bytes made again in a scratch file.
struct ImageSource {
    std::FILE* file = nullptr;
    std::uint64_t length = 0;
    std::unique_ptr<picfmt::OutFile> made;  // the scratch file's stream, which closes it
    std::string scratch;  // the scratch file's name when it lies beside the page
    std::string failure;  // the line when there is none

    ~ImageSource() {
        if (made)
            made->close();
        else if (file)
            std::fclose(file);
        if (!scratch.empty()) picfmt::remove_file(scratch);
    }
};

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
        maps_ = 0;
        ended_ = false;
        const std::string title = html_of_name(s.argument);
        put(page_start + title + page_style + title + "</h1>\n");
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
        const bool hotspots = p.header_read && p.hotspot_offset() != 0;
        const std::uint64_t block = std::uint64_t(p.offset) + p.hotspot_offset();
        const bool image = p.header_read && p.bitmap;

        std::string head = "<section id=\"" + anchor(p) + "\">\n<h2>Picture " + std::to_string(p.index);
        if (!p.internal_file.empty()) head += " of " + escape_html(p.internal_file);
        head += "</h2>\n";
        ImageSource source;
        if (image) find_image(s, p, in, source);
        std::uint64_t bound = head.size() + section_tags + 3 * file_of(p).size() + reason_paragraph(p.reason).size() +
                              reason_paragraph(source.failure).size() + base64_length(source.length);
        if (hotspots) {
            const HotspotTotals t = measure_hotspots(in, block);
            bound += t.count * hotspot_tags + (3 * t.targets + 2 * t.names) * string_growth;
        }
        if (!budget_allows(s, bound)) {
            end_early(s);
            return;
        }

        put(head);
        const std::string map = "map" + std::to_string(++maps_);
        if (image) {
            const BitmapHeader& h = p.bitmap_header;
            put("<div class=\"picture\" style=\"width:" + std::to_string(h.Width) + "px;height:" +
                std::to_string(h.Height) + "px\">");
            if (source.file) {
                put("<img class=\"bitmap\" width=\"" + std::to_string(h.Width) + "\" height=\"" +
                    std::to_string(h.Height) + "\" alt=\"picture " + std::to_string(p.index) + "\"" +
                    (hotspots ? " usemap=\"#" + map + "\"" : "") + " src=\"data:image/bmp;base64,");
                embed(source);
                put("\">");
            }
            if (hotspots) overlay(in, block, false);
            put("</div>\n<p>" + std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels, " +
                std::to_string(unsigned(h.Planes * h.BitCount)) + " bits per pixel, " + std::to_string(h.XDpi) + "x" +
                std::to_string(h.YDpi) + " dpi" + file_of(p) + "</p>\n");
            if (!source.failure.empty()) put(reason_paragraph(source.failure));
        } else if (p.header_read && p.metafile) {
            const MetafileHeader& h = p.metafile_header;
            const std::string w = std::to_string(scaled(unsigned(h.Width), true)),
                              hh = std::to_string(scaled(unsigned(h.Height), true));
            put("<div class=\"picture frame\" style=\"width:" + w + "px;height:" + hh + "px\">");
            put("<img class=\"frame-map\" width=\"" + w + "\" height=\"" + hh + "\" alt=\"metafile " +
                std::to_string(p.index) + "\"" + (hotspots ? " usemap=\"#" + map + "\"" : "") +
                " src=\"data:image/gif;base64," + transparent_gif + "\">");
            if (hotspots) overlay(in, block, true);
            put("</div>\n<p>Metafile, " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
                " units (2540 to the inch), shown as a frame of its size" + file_of(p) + "</p>\n");
        }
        if (!p.reason.empty()) put(reason_paragraph(p.reason));
        if (hotspots) {
            image_map(in, block, map, p.metafile);
            table(in, block);
        }
        put("</section>\n");
    }

    void end_input(SplitState& s) override {
        if (!out_) return;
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

    static std::string anchor(const PictureInfo& p) {
        std::string a = "picture-" + std::to_string(p.index);
        if (!p.internal_file.empty()) a = p.internal_file.substr(p.internal_file[0] == '|' ? 1 : 0) + "-" + a;
        return a;
    }

    static std::string file_of(const PictureInfo& p) {
        return p.output.empty() ? "" : ", written as " + html_of_name(p.output);
    }

    // The file it wrote, or the same bytes made again for the page (a
    // picture kept in a .Snn file, or one whose file could not be made),
    // leaving the LZ77 window as the other pictures see it. The scratch
    // file is the system's temporary file, or one beside the page where
    // the system has none.
    void find_image(SplitState& s, const PictureInfo& p, InFile& in, ImageSource& source) {
        if (p.bmp_written) {
            if ((source.file = picfmt::open_file(p.output, "rb")) != nullptr) {
                const std::int64_t end = picfmt::seek_file_end(source.file) ? picfmt::tell_file(source.file) : -1;
                if (end >= 0 && picfmt::seek_file(source.file, 0)) {
                    source.length = std::uint64_t(end);
                    return;
                }
                std::fclose(source.file);
                source.file = nullptr;
            }
        }
        std::FILE* f = std::tmpfile();
        if (!f) f = picfmt::create_temp_beside(page_.name, source.scratch, true);
        if (!f) {
            const int saved = errno;
            source.scratch.clear();
            source.failure = "Can not show picture " + std::to_string(p.index) + " of '" + s.name + "' in '" +
                             page_.name + "'" + picfmt::system_reason(saved);
            picfmt::report_failure("%s\n", source.failure.c_str());
            return;
        }
        unsigned char window[picfmt::lz77_window_size];
        picfmt::lz77_window_snapshot(window);
        // No more than the page could take of it.
        const std::uint64_t full = bmp_file_size(p.bitmap_header, p.type), most = s.budget / 4 * 3 + 3;
        source.made = std::make_unique<picfmt::OutFile>(f);
        picfmt::OutFile& bmp = *source.made;
        bmp.set_limit(std::min(full, most));
        in.clear_past_end();
        in.seek(p.data);
        source.length = write_bmp(p.bitmap_header, p.type, p.packing, in, bmp);
        const bool flushed = bmp.flush();
        picfmt::lz77_window_restore(window);
        if (bmp.over_limit() && most < full) source.length = most + 1;  // more than the page can take
        // Read back through the same open file, which the stream closes; a
        // scratch file beside the page is opened again for reading.
        if (flushed && !source.scratch.empty()) {
            source.made->close();
            source.made.reset();
            f = picfmt::open_file(source.scratch, "rb");
        }
        if (!flushed || !f || !picfmt::seek_file(f, 0)) {
            const int saved = !flushed ? source.made->error() : errno;
            source.failure = "Can not show picture " + std::to_string(p.index) + " of '" + s.name + "' in '" +
                             page_.name + "'" + picfmt::system_reason(saved);
            picfmt::report_failure("%s\n", source.failure.c_str());
            source.length = 0;
            return;
        }
        source.file = f;
    }

    void embed(ImageSource& source) {
        Base64Sink b64(*this);
        unsigned char chunk[48 * 1024];
        for (std::uint64_t left = source.length; left > 0;) {
            const std::size_t n = std::fread(chunk, 1, std::size_t(std::min<std::uint64_t>(left, sizeof chunk)), source.file);
            if (n == 0) break;
            b64.write(chunk, n);
            left -= n;
        }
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

    void overlay(InFile& in, std::uint64_t block, bool metafile) {
        int count = 0;
        for_each_hotspot(in, block, [&](const HotspotItem& h) {
            const picfmt::HotspotRecord& r = h.record;
            const long left = scaled(r.left, metafile), top = scaled(r.top, metafile);
            const long right = scaled(r.left + r.width, metafile), bottom = scaled(r.top + r.height, metafile);
            put(std::string("<span class=\"spot ") + (r.is_visible() ? "visible" : "invisible") + "\" style=\"left:" +
                std::to_string(left) + "px;top:" + std::to_string(top) + "px;width:" + std::to_string(right - left) +
                "px;height:" + std::to_string(bottom - top) + "px\"></span>");
        }, count);
    }

    void image_map(InFile& in, std::uint64_t block, const std::string& map, bool metafile) {
        put("<map name=\"" + map + "\">\n");
        int count = 0;
        for_each_hotspot(in, block, [&](const HotspotItem& h) {
            const picfmt::HotspotRecord& r = h.record;
            const std::string coords = std::to_string(scaled(r.left, metafile)) + "," +
                                       std::to_string(scaled(r.top, metafile)) + "," +
                                       std::to_string(scaled(r.left + r.width, metafile)) + "," +
                                       std::to_string(scaled(r.top + r.height, metafile));
            // A macro runs in the help viewer: no link, its text as the title.
            put("<area shape=\"rect\" coords=\"" + coords + "\"");
            if (r.is_macro()) {
                put(" title=\"");
                put_string(in, h.target);
            } else {
                put(" href=\"#");
                put_string(in, h.target);
                put("\" title=\"");
                put_string(in, h.name);
            }
            put("\" alt=\"");
            put_string(in, h.target);
            put("\">\n");
        }, count);
        put("</map>\n");
    }

    void table(InFile& in, std::uint64_t block) {
        put("<table>\n<tr><th>kind</th><th>visible</th><th>name</th><th>target</th><th>rectangle</th></tr>\n");
        int count = 0;
        for_each_hotspot(in, block, [&](const HotspotItem& h) {
            const picfmt::HotspotRecord& r = h.record;
            put(std::string("<tr><td>") + (r.is_macro() ? "Macro" : r.is_jump() ? "Jump" : "Pop-up") + "</td><td>" +
                (r.is_visible() ? "yes" : "no") + "</td><td>");
            put_string(in, h.name);
            put("</td><td>");
            put_string(in, h.target);
            put("</td><td>" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                std::to_string(r.left + r.width) + "," + std::to_string(r.top + r.height) + "</td></tr>\n");
        }, count);
        put("</table>\n");
    }

    Output page_;
    std::unique_ptr<picfmt::OutFile> out_;
    SplitState* s_ = nullptr;
    std::uint64_t written_ = 0;  // bytes of the page so far
    int maps_ = 0;
    bool ended_ = false;  // the input passed its limit
};

}  // namespace

std::unique_ptr<Catalogue> make_html_pages() { return std::make_unique<HtmlPages>(); }

}  // namespace picslice
