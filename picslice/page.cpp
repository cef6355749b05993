// The web page of an input: <stem>.html beside its other outputs, one
// self-contained page (plain HTML and CSS, nothing fetched) with every
// picture in order. A bitmap is embedded as the very .BMP bytes picslice
// writes; a metafile, which browsers do not show, is a frame of its size.
// Hotspots become an image map, an overlay that shows each rectangle, and a
// table.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "split.h"
#include "text.h"

namespace picslice {

namespace {

constexpr double metafile_units_per_pixel = 2540.0 / 96;  // 2540 to the inch, 96 pixels to the inch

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

std::string html_of_name(const std::string& name) { return escape_html(valid_utf8(name)); }

// A string of the file, as HTML text.
std::string html_of_string(InFile& in, const StringSpan& span) {
    std::string utf8;
    read_string(in, span, [&utf8](const char* p, std::size_t n) { append_windows1252(utf8, p, n); });
    return escape_html(utf8);
}

long scaled(unsigned v, bool metafile) {
    return metafile ? long(v / metafile_units_per_pixel + 0.5) : long(v);
}

class HtmlPages : public Catalogue {
public:
    void begin_input(SplitState& s, const char* kind, const std::string&) override {
        if (std::string(kind) == "not read") return;
        const std::string name = s.run->output_dir + s.stem + ".html";
        out_.reset();
        if (!create_output(s, name, page_)) return;
        out_ = std::make_unique<picfmt::OutFile>(page_.file);
        budget_ = s.budget;
        maps_ = 0;
        const std::string title = html_of_name(s.argument);
        put(page_start + title + page_style + title + "</h1>\n");
    }

    void damage(SplitState&, const std::string& what) override {
        put("<p class=\"reason\">The directory is damaged: " + escape_html(what) +
            "; the pictures after it are missing.</p>\n");
    }

    void cut_short(SplitState&, int first, int last) override {
        put("<p class=\"reason\">Pictures " + std::to_string(first) + " to " + std::to_string(last) +
            " are cut short by the end of the file.</p>\n");
    }

    void picture(SplitState&, const PictureInfo& p, InFile& in) override {
        if (!out_) return;
        std::string head = "<section id=\"" + anchor(p) + "\">\n<h2>Picture " + std::to_string(p.index);
        if (!p.internal_file.empty()) head += " of " + escape_html(p.internal_file);
        put(head + "</h2>\n");
        const std::string map = "map" + std::to_string(++maps_);
        const bool hotspots = p.header_read && p.hotspot_offset() != 0;
        const std::uint64_t block = std::uint64_t(p.offset) + p.hotspot_offset();
        if (p.header_read && p.bitmap) {
            const BitmapHeader& h = p.bitmap_header;
            put("<div class=\"picture\" style=\"width:" + std::to_string(h.Width) + "px;height:" +
                std::to_string(h.Height) + "px\">");
            put("<img class=\"bitmap\" width=\"" + std::to_string(h.Width) + "\" height=\"" + std::to_string(h.Height) +
                "\" alt=\"picture " + std::to_string(p.index) + "\"" + (hotspots ? " usemap=\"#" + map + "\"" : "") +
                " src=\"data:image/bmp;base64,");
            embed_bmp(p, in);
            put("\">");
            if (hotspots) overlay(in, block, false);
            put("</div>\n<p>" + std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels, " +
                std::to_string(unsigned(h.Planes * h.BitCount)) + " bits per pixel, " + std::to_string(h.XDpi) + "x" +
                std::to_string(h.YDpi) + " dpi" + file_of(p) + "</p>\n");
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
        if (!p.reason.empty()) put("<p class=\"reason\">" + html_of_name(p.reason) + "</p>\n");
        if (hotspots) {
            image_map(in, block, map, p.metafile);
            table(in, block);
        }
        put("</section>\n");
    }

    void end_input(SplitState& s) override {
        if (!out_) return;
        put("</body>\n</html>\n");
        finish_output(s, page_, *out_);
        out_.reset();
    }

private:
    void put(const std::string& text) { out_->write(reinterpret_cast<const unsigned char*>(text.data()), text.size()); }

    static std::string anchor(const PictureInfo& p) {
        std::string a = "picture-" + std::to_string(p.index);
        if (!p.internal_file.empty()) a = p.internal_file.substr(p.internal_file[0] == '|' ? 1 : 0) + "-" + a;
        return a;
    }

    static std::string file_of(const PictureInfo& p) {
        return p.output.empty() ? "" : ", written as " + html_of_name(p.output);
    }

    void put_base64(std::FILE* f) {
        Base64 b64;
        std::string text;
        unsigned char chunk[48 * 1024];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0; text.clear()) {
            b64.add(chunk, n, text);
            put(text);
        }
        b64.finish(text);
        put(text);
    }

    // The .BMP bytes picslice writes for the picture: the file it wrote, or
    // the same bytes made again for the page (a picture kept in a .Snn file,
    // or one whose file could not be made), leaving the LZ77 window as the
    // other pictures see it.
    void embed_bmp(const PictureInfo& p, InFile& in) {
        if (p.bmp_written) {
            if (std::FILE* f = picfmt::open_file(p.output, "rb")) {
                put_base64(f);
                std::fclose(f);
                return;
            }
        }
        std::FILE* f = std::tmpfile();
        if (!f) return;
        unsigned char window[picfmt::lz77_window_size];
        picfmt::lz77_window_snapshot(window);
        picfmt::OutFile bmp(f);
        bmp.set_limit(std::min(bmp_file_size(p.bitmap_header, p.type), budget_));
        in.clear_past_end();
        in.seek(p.data);
        write_bmp(p.bitmap_header, p.type, p.packing, in, bmp);
        bmp.flush();
        picfmt::lz77_window_restore(window);
        budget_ -= std::min(budget_, bmp.tell());
        std::rewind(f);
        put_base64(f);
        bmp.close();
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
            const std::string target = html_of_string(in, h.target);
            if (r.is_macro())
                put("<area shape=\"rect\" coords=\"" + coords + "\" title=\"" + target + "\" alt=\"" + target + "\">\n");
            else
                put("<area shape=\"rect\" coords=\"" + coords + "\" href=\"#" + target + "\" title=\"" +
                    html_of_string(in, h.name) + "\" alt=\"" + target + "\">\n");
        }, count);
        put("</map>\n");
    }

    void table(InFile& in, std::uint64_t block) {
        put("<table>\n<tr><th>kind</th><th>visible</th><th>name</th><th>target</th><th>rectangle</th></tr>\n");
        int count = 0;
        for_each_hotspot(in, block, [&](const HotspotItem& h) {
            const picfmt::HotspotRecord& r = h.record;
            put(std::string("<tr><td>") + (r.is_macro() ? "Macro" : r.is_jump() ? "Jump" : "Pop-up") + "</td><td>" +
                (r.is_visible() ? "yes" : "no") + "</td><td>" + html_of_string(in, h.name) + "</td><td>" +
                html_of_string(in, h.target) + "</td><td>" + std::to_string(r.left) + "," + std::to_string(r.top) +
                "," + std::to_string(r.left + r.width) + "," + std::to_string(r.top + r.height) + "</td></tr>\n");
        }, count);
        put("</table>\n");
    }

    Output page_;
    std::unique_ptr<picfmt::OutFile> out_;
    std::uint64_t budget_ = 0;
    int maps_ = 0;
};

}  // namespace

std::unique_ptr<Catalogue> make_html_pages() { return std::make_unique<HtmlPages>(); }

}  // namespace picslice
