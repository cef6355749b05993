// The metafile player: one pass over the records, a device context as GDI
// keeps it, and for every drawing record an SVG element in device pixels
// (the frame at 96 dots an inch, the viewBox of the document).

#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>

#include "svg_detail.h"
#include "wmf.h"

namespace webfmt {

namespace {

using detail::Palette;
using detail::Picture;

constexpr double pi = 3.14159265358979323846;

struct Point {
    double x = 0, y = 0;
};
// Device pixels, right and bottom outside: [l, r) x [t, b).
struct Rect {
    double l = 0, t = 0, r = 0, b = 0;
    // Tested as a negated "in order", so a box of no width, one with its edges crossed (what
    // intersect() gives for boxes apart) and one holding a NaN all count as empty.
    bool empty() const { return !(l < r && t < b); }
};

// Puts two corners in order. A mapping with y running up, or a record naming its corners the other
// way round, would otherwise give a box that counts as empty.
Rect normalised(Point a, Point b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}; }
// Boxes that do not meet come back with crossed edges: [0, 10) and [20, 30) give l = 20, r = 10.
// Callers must ask empty() before using the result.
Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

// A number for an attribute, two decimals at most: 12.50 becomes "12.5" and 3.00 becomes "3".
// Infinity and NaN have no form in SVG and become 0; the clamp to ten million either way also
// bounds the length, so the text fits its buffer.
std::string num(double v) {
    if (!std::isfinite(v)) v = 0;
    v = std::max(-1e7, std::min(1e7, v));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    // "%.2f" leaves a decimal point in the text, and the loop below stops there at the latest, so
    // zeros of the whole part stay: "100.00" becomes "100." and then "100".
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // A small negative such as -0.001 prints as "-0.00" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

// Takes 0xRRGGBB, not a COLORREF: colours from records go through rgb() first, which swaps red and
// blue. The text is seven characters and its terminator, just what the buffer holds.
std::string hex_color(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(rgb & 0xFFFFFF));
    return text;
}

// The 20 colours every palette of Windows starts with.
const std::uint32_t default_palette[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                           0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                           0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

enum { ps_solid = 0, ps_dash = 1, ps_dot = 2, ps_dash_dot = 3, ps_dash_dot_dot = 4, ps_null = 5 };
enum { bs_solid = 0, bs_null = 1, bs_hatched = 2, bs_pattern = 3, bs_dib_pattern = 5 };
enum { r2_black = 1, r2_not = 6, r2_nop = 11, r2_copy = 13, r2_white = 16 };
// The values run from 1 to 8 in this order. scales() indexes its table of units by them and tests
// the fixed-scale modes as the range lometric to twips, so the order must stay.
enum { mm_text = 1, mm_lometric, mm_himetric, mm_loenglish, mm_hienglish, mm_twips, mm_isotropic, mm_anisotropic };
// Centre (6) contains the bit of right (2), and baseline (24) the bit of bottom (8). So text()
// masks with the wider value and compares for equality; testing a single bit would mix them up.
enum { ta_updatecp = 1, ta_right = 2, ta_center = 6, ta_bottom = 8, ta_baseline = 24 };
enum { eto_opaque = 2, eto_clipped = 4 };
enum { transparent = 1, opaque = 2 };

struct Pen {
    int style = ps_solid;
    int width = 0;             // logical units; 0: one pixel
    std::uint32_t color = 0;   // COLORREF
};

struct Brush {
    int style = bs_solid;
    std::uint32_t color = 0xFFFFFF;
    int hatch = 0;
    // Empty unless create_pattern_brush() has written the pattern element; fill_paint() then falls
    // back to the colour.
    std::string pattern;  // id of the <pattern> of a bitmap brush
};

struct Font {
    // Logical units: negative for the em, positive for the whole cell, 0 for a default size.
    // text() tells them apart.
    int height = 0;
    // Tenths of a degree, counter-clockwise.
    int escapement = 0;
    int weight = 400;
    bool italic = false, underline = false, strike_out = false;
    int charset = 0;
    int pitch_and_family = 0;
    std::string face = "System";
};

// The clip region as rectangles that do not overlap; its <clipPath> is
// written the first time a drawing needs it.
struct Clip {
    // Device pixels, fixed when the region was selected or cut, so later changes of mapping do not
    // move the clip. The list must not change once id is set, as the written clipPath would no
    // longer match; changes of clip make a new Clip.
    std::vector<Rect> rects;
    std::string id;
};
// Bounds both the work of each clip change and the size of a clipPath. create_region() takes no
// further scan once it has this many, and exclude_clip() refuses a result with more.
constexpr std::size_t max_clip_rects = 256;

// The whole drawing state in values and shared pointers, so that saving it is a plain copy. What
// the pointers share is replaced, not edited, apart from the id a Clip gets when it is written.
struct Dc {
    int map_mode = mm_anisotropic;
    double window_x = 0, window_y = 0, window_w = 1, window_h = 1;
    double viewport_x = 0, viewport_y = 0, viewport_w = 1, viewport_h = 1;
    Pen pen;
    Brush brush;
    Font font;
    // Colours as 0xRRGGBB. It may be shared with the object table and saved contexts, so
    // set_palette_entries() puts a changed copy here and leaves theirs alone.
    std::shared_ptr<const Palette> palette;
    std::uint32_t text_color = 0, bk_color = 0xFFFFFF;
    int bk_mode = opaque, rop2 = r2_copy, fill_mode = 1, text_align = 0, stretch_mode = 1;
    double cp_x = 0, cp_y = 0;     // the current position, logical
    // Saved copies point to the same Clip, so a clipPath written before a restore is used again
    // after it. A Clip without rectangles is the opposite of no Clip: it hides everything.
    std::shared_ptr<Clip> clip;    // none: the whole frame
};

// A slot of the object table; kind says which one of the values below means anything. Selecting
// copies the value into the device context (a palette by its pointer), so an object may be deleted
// while it is in use.
struct Object {
    enum Kind { free, pen, brush, font, palette, region, other } kind = free;
    Pen pen_value;
    Brush brush_value;
    Font font_value;
    std::shared_ptr<const Palette> palette_value;
    // Kept logical because the mapping that counts is the one in force when the region is
    // selected, not when it is created.
    std::vector<Rect> region_value;  // logical
};

// The object table of NumberOfObjects slots. A new object takes the lowest
// free slot: the slots past the highest one used are all free and take no
// memory; the free ones below it wait in a heap, lowest on top.
class ObjectTable {
public:
    explicit ObjectTable(std::size_t slots = 0) : slots_(slots) {}
    std::size_t size() const { return slots_; }
    // The object in a slot below size(); a free one where none is.
    const Object& operator[](std::size_t slot) const { return slot < used_.size() ? used_[slot] : none_; }
    // False when no slot is free.
    bool add(const Object& o) {
        // Freed slots lie below used_.size(), so the top of the heap beats the next unused slot.
        // With slots 0 to 3 taken, then 2 and 1 removed, three new objects get 1, 2 and 4. Later
        // records name objects by these numbers, so the order is part of the format.
        if (!freed_.empty()) {
            used_[freed_.top()] = o;
            freed_.pop();
            return true;
        }
        if (used_.size() >= slots_) return false;
        used_.push_back(o);
        return true;
    }
    // A slot already free is left alone: pushing it twice would later give the same slot to two
    // objects.
    void remove(std::size_t slot) {
        if (slot >= used_.size() || used_[slot].kind == Object::free) return;
        used_[slot] = Object();
        freed_.push(slot);
    }

private:
    std::size_t slots_;
    std::deque<Object> used_;  // grows without moving what it holds
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> freed_;
    // What operator[] refers to for slots not used yet; its kind stays free.
    Object none_;
};

// Each saved context is a full copy of Dc with its strings, so a file made of save records would
// otherwise grow memory without limit.
constexpr std::size_t max_saved_dcs = 1024;

// Plays one metafile: play() writes the head and hands each record to record(), which changes the
// device context or the object table, or has a handler build an element. Clip paths, patterns and
// filters go straight to the output when first needed, so a handler must ask for them before it
// writes the element that refers to them. Output passes through a byte budget; once a piece does
// not fit, stopped_ ends the loop and play() still closes the document. Records that cannot be
// shown are counted by name. A Player plays once.
class Player {
public:
    // Until records say otherwise, the window is the frame's size and the viewport its size in
    // pixels, so the frame fills the viewBox. Window extents of 0 or less become 1 because
    // scales() divides by them. The pixel allowance is the smaller of the caller's limit and the
    // built-in one.
    Player(const SvgFrame& frame, Sink& out, SvgResult& result)
        : frame_(frame), out_(out), result_(result), pixels_left_(std::min(detail::max_drawing_pixels, frame.max_pixels)) {
        width_px_ = frame_pixels(frame.width);
        height_px_ = frame_pixels(frame.height);
        dc_.window_w = frame.width > 0 ? frame.width : 1;
        dc_.window_h = frame.height > 0 ? frame.height : 1;
        dc_.viewport_w = width_px_;
        dc_.viewport_h = height_px_;
        // A mode outside 1 to 8 leaves the anisotropic default, under which the extents set above
        // take effect.
        if (frame.mapping_mode >= mm_text && frame.mapping_mode <= mm_anisotropic) dc_.map_mode = frame.mapping_mode;
    }

    void play(const unsigned char* data, std::size_t size) {
        // The size shown may differ from the coordinates drawn in: it sets only width and height,
        // while the viewBox keeps the device pixels and preserveAspectRatio="none" lets the two
        // axes stretch apart.
        const double w = frame_.pixel_width > 0 ? frame_.pixel_width : width_px_;
        const double h = frame_.pixel_height > 0 ? frame_.pixel_height : height_px_;
        std::string head = frame_.document ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
        head += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                num(w) + "\" height=\"" + num(h) + "\" viewBox=\"0 0 " + std::to_string(width_px_) + " " +
                std::to_string(height_px_) + "\" preserveAspectRatio=\"none\">\n";
        if (!frame_.title.empty()) head += "<title>" + xml_text(frame_.title) + "</title>\n";
        // If the head alone is over the budget, nothing at all is written, so there is nothing to
        // close either.
        if (!emit(head)) return;
        WmfReader reader(data, size);
        objects_ = ObjectTable(std::size_t(reader.header().NumberOfObjects));
        WmfRecord r;
        while (!stopped_ && reader.next(r)) record(r);
        result_.ended_early = reader.ended_early();
        // Written past emit(), which refuses everything once stopped_ is set. The room for it was
        // held back by each earlier write, so the total stays within the budget. A text group
        // still open is closed first.
        const std::string end = (text_group_.empty() ? "" : group_end) + std::string(closing);
        out_.write(end);
        result_.bytes += end.size();
        for (const auto& s : skipped_) result_.skipped.push_back(s);
    }

private:
    // UTF-8 text with XML's special characters escaped and control
    // characters as spaces.
    static std::string xml_text(const std::string& text) {
        std::string out;
        // Only ASCII needs escaping; bytes from 0x80 up are parts of UTF-8 sequences and are
        // copied as they are.
        for (unsigned char ch : text) {
            if (ch < 0x80) {
                detail::append_xml_char(out, ch);
            } else {
                out += char(ch);
            }
        }
        return out;
    }

    static constexpr const char* closing = "</svg>\n";
    static constexpr const char* group_end = "</g>\n";

    // Writes the text unless it would take the document past its budget
    // (which keeps room for the end of an open text group and of the
    // document). Any element but text ends the open text group first.
    bool emit(const std::string& text, std::size_t after = 0) {
        // The group counts as open until its end tag is really written: if the budget refuses the
        // tag, text_group_ stays set and play() closes the group with the reserved bytes.
        if (!text_group_.empty()) {
            if (!write_within_budget(group_end, 0)) return false;
            text_group_.clear();
        }
        return write_within_budget(text, after);
    }
    // Writes only if the document can still be closed afterwards. With a budget of 1000, the 7
    // bytes of the svg end tag and, inside a text group, 5 of the group's are held back, so text
    // may bring the total to 988 there and to 993 elsewhere. The argument after holds back more
    // for a tag the text itself opens.
    bool write_within_budget(const std::string& text, std::size_t after) {
        if (stopped_) return false;
        const std::size_t open_group = text_group_.empty() ? 0 : std::strlen(group_end);
        if (result_.bytes + text.size() + after + open_group + std::strlen(closing) > frame_.max_bytes) {
            // Final: a later, smaller element is refused as well, so the output is the drawing up
            // to one point and not a picture with holes.
            stopped_ = result_.over_budget = true;
            return false;
        }
        out_.write(text);
        result_.bytes += text.size();
        return true;
    }
    // An element of its own paint that may stand inside an open text group
    // (the background of opaque text): it takes nothing from the group.
    bool emit_beside_text(const std::string& element) { return write_within_budget(element, 0); }
    // A text element inside the group of the attributes it shares with the
    // text before it: neighbouring text of one font and colour, the
    // common case of one record a character, states them once.
    bool emit_text(const std::string& group_attributes, const std::string& text) {
        // An open group with the same attributes is reused; otherwise emit() closes the old one
        // and opens the new.
        if (group_attributes != text_group_) {
            // text_group_ is not set yet at this moment, so the room for the new group's end tag
            // is passed explicitly. Without it the group could open with no bytes left to close
            // it.
            if (!emit("<g" + group_attributes + ">\n", std::strlen(group_end))) return false;
            text_group_ = group_attributes;
        }
        return write_within_budget(text, 0);
    }

    // Returns nothing, so handlers can leave with "return skip(r)". It only counts; records played
    // before it keep their effect.
    void skip(const WmfRecord& r) { ++skipped_[wmf_record_name(r.function)]; }
    // One counter serves all kinds, so ids are unique within the drawing; the frame's prefix tells
    // apart drawings that share a page.
    std::string new_id(const char* kind) { return frame_.id_prefix + "-" + kind + std::to_string(next_id_++); }

    // ---- coordinates

    void scales(double& sx, double& sy) const {
        // Logical units to the inch, indexed by map mode; the first two entries are fillers. For
        // mm_himetric 2540 units make 96 pixels.
        static const double per_inch[] = {0, 0, 254, 2540, 100, 1000, 1440};
        if (dc_.map_mode >= mm_lometric && dc_.map_mode <= mm_twips) {
            sx = 96.0 / per_inch[dc_.map_mode];
            // In these modes y grows upwards, while device pixels count downwards.
            sy = -sx;
        } else if (dc_.map_mode == mm_isotropic || dc_.map_mode == mm_anisotropic) {
            // The window extents cannot be 0 here: the constructor, set_extent() and
            // scale_extent() all keep 0 out.
            sx = dc_.viewport_w / dc_.window_w;
            sy = dc_.viewport_h / dc_.window_h;
            // One scale for both axes, the smaller, with each axis keeping its direction. A 100 x
            // 100 window on a 200 x 100 viewport has scales 2 and 1, and both become 1.
            if (dc_.map_mode == mm_isotropic) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
        } else {
            sx = sy = 1;
        }
    }
    // A logical point in device pixels, rounded as GDI rounds.
    Point device(double x, double y) const {
        double sx, sy;
        scales(sx, sy);
        // Window origin off, scale, viewport origin on: with window origin 100, extent 1000 and
        // viewport extent 500 at origin 0, x = 300 lands on pixel 100. Corners are rounded rather
        // than sizes, so shapes that share a logical edge share it in pixels too.
        return {std::round((x - dc_.window_x) * sx + dc_.viewport_x), std::round((y - dc_.window_y) * sy + dc_.viewport_y)};
    }
    // A length rather than a position: no origin, no sign and no rounding. It uses the horizontal
    // scale, device_height() the vertical one.
    double device_width(double w) const {
        double sx, sy;
        scales(sx, sy);
        return std::fabs(w * sx);
    }
    double device_height(double h) const {
        double sx, sy;
        scales(sx, sy);
        return std::fabs(h * sy);
    }
    Rect device_rect(int left, int top, int right, int bottom) const {
        return normalised(device(left, top), device(right, bottom));
    }

    // ---- colours and attributes

    std::uint32_t rgb(std::uint32_t colorref) const {
        // A high byte of 1 marks an index into the palette; other values are read as plain
        // colours. Without a selected palette the index goes to the 20 system colours, and an
        // index past the end gives black.
        if ((colorref >> 24) == 1) {
            const std::uint32_t index = colorref & 0xFFFF;
            if (dc_.palette) return index < dc_.palette->size() ? (*dc_.palette)[index] : 0;
            return index < 20 ? default_palette[index] : 0;
        }
        // A COLORREF has red in its lowest byte: 0x000080FF (red 255, green 128) becomes 0xFF8000.
        return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
    }
    // The colour a pen or brush draws under the current ROP2.
    std::string paint(std::uint32_t colorref) const {
        if (dc_.rop2 == r2_black) return "#000000";
        // For NOT, white together with the difference blending of blend() inverts what is
        // underneath: each channel becomes 255 minus itself. The pen's or brush's own colour plays
        // no part.
        if (dc_.rop2 == r2_white || dc_.rop2 == r2_not) return "#ffffff";
        return hex_color(rgb(colorref));
    }
    std::string blend() const { return dc_.rop2 == r2_not ? " style=\"mix-blend-mode:difference\"" : ""; }

    // The clip-path attribute, its <clipPath> written on first use; false
    // when the clip region is empty and nothing can be seen.
    bool clip_attribute(std::string& attribute) {
        // May write to the output and so close an open text group; callers therefore ask before
        // they write their own element. False tells them to draw nothing.
        attribute.clear();
        if (!dc_.clip) return true;
        Clip& c = *dc_.clip;
        if (c.rects.empty()) return false;
        if (c.id.empty()) {
            const std::string id = new_id("clip");
            std::string e = "<clipPath id=\"" + id + "\">";
            for (const Rect& r : c.rects)
                e += "<rect x=\"" + num(r.l) + "\" y=\"" + num(r.t) + "\" width=\"" + num(r.r - r.l) + "\" height=\"" +
                     num(r.b - r.t) + "\"/>";
            if (!emit(e + "</clipPath>\n")) return false;
            // Set only after the clipPath is out, so no element refers to one that was refused.
            c.id = id;
        }
        attribute = " clip-path=\"url(#" + c.id + ")\"";
        return true;
    }

    // An 8 x 8 pattern of a hatched brush, in the brush's colour over the
    // background colour where the background mode is opaque.
    std::string hatch_pattern(const Brush& b) {
        // The cache key is the hatch with the final ink and ground, such as "4#ff0000none", so a
        // change of background mode, palette or raster operation gets its own pattern, while
        // repeated fills share one.
        const std::string ink = paint(b.color);
        const std::string ground = dc_.bk_mode == opaque ? paint(dc_.bk_color) : "none";
        const std::string key = std::to_string(b.hatch) + ink + ground;
        auto found = hatches_.find(key);
        if (found != hatches_.end()) return found->second;
        std::string d;
        const int h = b.hatch;
        for (int i = 0; i < 8; ++i) {
            // One pixel as a closed unit square. Eight of them make a line along the tile's bottom
            // row, right column or a diagonal, and crosses take both of their lines.
            auto pixel = [&](int x, int y) { d += "M" + std::to_string(x) + " " + std::to_string(y) + "h1v1h-1z"; };
            if (h == 0 || h == 4) pixel(i, 7);         // horizontal, cross
            if (h == 1 || h == 4) pixel(7, i);         // vertical, cross
            if (h == 2 || h == 5) pixel(i, i);         // forward diagonal, diagonal cross
            if (h == 3 || h == 5) pixel(7 - i, i);     // backward diagonal, diagonal cross
        }
        const std::string id = new_id("hatch");
        std::string e = "<pattern id=\"" + id + "\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">";
        if (ground != "none") e += "<rect width=\"8\" height=\"8\" fill=\"" + ground + "\"/>";
        e += "<path d=\"" + d + "\" fill=\"" + ink + "\"/></pattern>\n";
        if (!emit(e)) return "none";
        hatches_[key] = "url(#" + id + ")";
        return hatches_[key];
    }

    // Can write a hatch pattern to the output, so it must run before the element using the result
    // is written. A hatch number outside 0 to 5 is filled with the plain brush colour.
    std::string fill_paint() {
        const Brush& b = dc_.brush;
        if (b.style == bs_null) return "none";
        if (b.style == bs_hatched && b.hatch >= 0 && b.hatch <= 5) return hatch_pattern(b);
        if ((b.style == bs_pattern || b.style == bs_dib_pattern) && !b.pattern.empty()) {
            // The bitmap shows only under a plain copy. Under black, white or NOT, paint() below
            // gives the colour the operation itself fixes.
            if (dc_.rop2 == r2_copy) return "url(#" + b.pattern + ")";
        }
        return paint(b.color);
    }

    bool has_pen() const { return dc_.pen.style != ps_null; }
    // Never under one pixel, so width 0 and widths that scale to a fraction still show.
    double pen_pixels() const { return std::max(1.0, device_width(dc_.pen.width)); }
    // Decides more than the width: thin pens take the dash pattern and run through pixel centres,
    // wide ones are solid with round caps and joins.
    bool thin_pen() const { return pen_pixels() < 1.5; }

    std::string stroke_attributes() const {
        if (!has_pen()) return " stroke=\"none\"";
        std::string a = " stroke=\"" + paint(dc_.pen.color) + "\"";
        const double w = pen_pixels();
        if (w != 1) a += " stroke-width=\"" + num(w) + "\"";
        static const char* const dashes[] = {nullptr, "18 6", "3 3", "9 6 3 6", "9 3 3 3 3 3"};
        // dashes has entries for styles 1 to 4 only; the range test below keeps the others from
        // reading it.
        const int style = dc_.pen.style & 0x0F;
        if (thin_pen() && style >= ps_dash && style <= ps_dash_dot_dot) {
            a += std::string(" stroke-dasharray=\"") + dashes[style] + "\"";
        } else if (!thin_pen()) {
            a += " stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        } else {
            a += " stroke-linejoin=\"miter\"";
        }
        return a;
    }

    // One element: the start of the tag given, then paint and clip.
    void draw(const std::string& element, bool filled, bool stroked) {
        // The common end of the figure, line and path records. The string given is an unclosed tag
        // with its geometry; nothing is written when neither fill nor outline would show.
        if (dc_.rop2 == r2_nop) return;
        filled = filled && dc_.brush.style != bs_null;
        stroked = stroked && has_pen();
        if (!filled && !stroked) return;
        std::string clip;
        if (!clip_attribute(clip)) return;
        std::string e = element;
        // Stated even when there is no fill, because SVG fills in black by default.
        e += " fill=\"" + (filled ? fill_paint() : std::string("none")) + "\"";
        // Fill mode 1 is GDI's alternate filling. The other, winding, is SVG's own default and
        // needs no attribute.
        if (filled && dc_.fill_mode == 1) e += " fill-rule=\"evenodd\"";
        e += stroked ? stroke_attributes() : std::string();
        // By now any clipPath and hatch pattern named in e has been written ahead of it.
        emit(e + clip + blend() + "/>\n");
    }

    // A stroke through pixel centres (GDI's thin lines cover the pixels
    // from the first point up to, not including, the last).
    std::string line_path(std::vector<Point> p, bool closed) {
        // Half a pixel moves whole coordinates to pixel centres; otherwise a one-pixel stroke
        // would straddle two rows and blur. Wide pens keep the coordinates as they are.
        if (thin_pen() || !has_pen()) {
            for (Point& q : p) {
                q.x += 0.5;
                q.y += 0.5;
            }
            // Both ends of an open line move back half a pixel along their own segments. From (10,
            // 5) to (20, 5) the stroke runs from 10 to 20 at y = 5.5, which covers pixels 10 to 19
            // and leaves out the last, as GDI does.
            if (!closed && p.size() >= 2) {
                auto unit = [](const Point& a, const Point& b) {
                    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
                    // Two equal points have no direction; the zero vector leaves them in place and
                    // avoids dividing by 0.
                    return len > 0 ? Point{dx / len, dy / len} : Point{};
                };
                // Both directions are taken before any point moves: in a two-point line they come
                // from the same segment, and moving one end first could alter the other's.
                const Point first = unit(p[0], p[1]), last = unit(p[p.size() - 2], p.back());
                p[0].x -= 0.5 * first.x;
                p[0].y -= 0.5 * first.y;
                p.back().x -= 0.5 * last.x;
                p.back().y -= 0.5 * last.y;
            }
        }
        std::string d;
        // Pairs after the first M are implied line-to commands, so no L is needed.
        for (std::size_t i = 0; i < p.size(); ++i) d += (i ? " " : "M") + num(p[i].x) + " " + num(p[i].y);
        if (closed) d += "Z";
        return d;
    }

    // The box a closed figure is drawn in: with a pen, its outline runs
    // through the centres of the border pixels; without one, GDI fills a
    // pixel less to the right and below.
    Rect figure_box(const Rect& r) const {
        // For edges 10 and 20 the outline runs from 10.5 to 19.5, so a one-pixel stroke covers
        // pixels 10 to 19; without a pen the fill goes from 10 to 19. A box one pixel wide has
        // equal edges afterwards and counts as empty.
        if (has_pen()) return {r.l + 0.5, r.t + 0.5, r.r - 0.5, r.b - 0.5};
        return {r.l, r.t, r.r - 1, r.b - 1};
    }

    // ---- drawing records

    void rectangle(const WmfRecord& r) {
        // Records store their arguments last first, so the words run bottom, right, top, left. The
        // other boxes read here follow the same order.
        const Rect b = figure_box(device_rect(r.word(3), r.word(2), r.word(1), r.word(0)));
        if (b.empty()) {
            // A box a pixel wide or high is its outline alone: a line.
            if (has_pen() && b.l <= b.r && b.t <= b.b)
                draw("<path d=\"M" + num(b.l) + " " + num(b.t) + "H" + num(b.r) + "V" + num(b.b) + "H" + num(b.l) + "Z\"",
                     false, true);
            return;
        }
        draw("<rect x=\"" + num(b.l) + "\" y=\"" + num(b.t) + "\" width=\"" + num(b.r - b.l) + "\" height=\"" +
                 num(b.b - b.t) + "\"",
             true, true);
    }

    void round_rect(const WmfRecord& r) {
        const Rect b = figure_box(device_rect(r.word(5), r.word(4), r.word(3), r.word(2)));
        if (b.empty()) return;
        // The record gives the full width and height of the corner ellipse, SVG wants radii. They
        // are held to half the box, where the corners meet.
        const double rx = std::min(device_width(r.word(1)) / 2, (b.r - b.l) / 2);
        const double ry = std::min(device_height(r.word(0)) / 2, (b.b - b.t) / 2);
        draw("<rect x=\"" + num(b.l) + "\" y=\"" + num(b.t) + "\" width=\"" + num(b.r - b.l) + "\" height=\"" +
                 num(b.b - b.t) + "\" rx=\"" + num(rx) + "\" ry=\"" + num(ry) + "\"",
             true, true);
    }

    void ellipse(const WmfRecord& r) {
        const Rect b = figure_box(device_rect(r.word(3), r.word(2), r.word(1), r.word(0)));
        if (b.empty()) return;
        draw("<ellipse cx=\"" + num((b.l + b.r) / 2) + "\" cy=\"" + num((b.t + b.b) / 2) + "\" rx=\"" +
                 num((b.r - b.l) / 2) + "\" ry=\"" + num((b.b - b.t) / 2) + "\"",
             true, true);
    }

    // Arc, Pie and Chord: the part of the ellipse in the box from the ray
    // through the start point to the ray through the end point,
    // counter-clockwise in logical space.
    void arc(const WmfRecord& r, int kind) {
        const Rect b = figure_box(device_rect(r.word(7), r.word(6), r.word(5), r.word(4)));
        if (b.empty()) return;
        // The end point comes first in the record. Neither point need lie on the ellipse; only its
        // direction from the centre matters.
        const Point start = device(r.word(3), r.word(2)), end = device(r.word(1), r.word(0));
        const double cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2, rx = (b.r - b.l) / 2, ry = (b.b - b.t) / 2;
        // Dividing by the radii gives the ellipse's own parameter, not the angle seen on screen,
        // so cos and sin below land where the ray crosses the ellipse. The half pixel matches the
        // box, which also runs through pixel centres.
        auto angle = [&](const Point& p) { return std::atan2((p.y + 0.5 - cy) / ry, (p.x + 0.5 - cx) / rx); };
        double sx, sy;
        scales(sx, sy);
        // On the screen (y down) counter-clockwise is the negative direction,
        // unless the mapping turns y over.
        const bool flipped = (sx < 0) != (sy < 0);
        const double a0 = angle(start), a1 = angle(end);
        // For a start at angle 0 (right) and an end at -pi/2 (top, as y runs down) the usual
        // direction gives pi/2, a quarter. The loop below lifts results of 0 or less by a full
        // turn, so equal rays mean the whole ellipse.
        double sweep = flipped ? a1 - a0 : a0 - a1;  // the angle travelled, positive
        while (sweep <= 0) sweep += 2 * pi;
        const Point p0{cx + rx * std::cos(a0), cy + ry * std::sin(a0)};
        const Point p1{cx + rx * std::cos(a1), cy + ry * std::sin(a1)};
        const std::string radii = num(rx) + " " + num(ry) + " 0 ";
        std::string d;
        // SVG draws nothing for an arc that ends where it starts, so a full turn goes by way of
        // the point opposite. The small tolerance catches sweeps that rounding left just short.
        if (sweep >= 2 * pi - 1e-9) {  // the whole ellipse: two halves
            const Point mid{cx - (p0.x - cx), cy - (p0.y - cy)};
            const std::string flag = flipped ? " 1 " : " 0 ";
            d = "M" + num(p0.x) + " " + num(p0.y) + "A" + radii + "0" + flag + num(mid.x) + " " + num(mid.y) + "A" +
                radii + "0" + flag + num(p0.x) + " " + num(p0.y);
        } else {
            // The first flag picks the longer arc when more than half a turn is travelled; the
            // second is 1 for growing angles, which is clockwise on the screen.
            d = "M" + num(p0.x) + " " + num(p0.y) + "A" + radii + (sweep > pi ? "1" : "0") + (flipped ? " 1 " : " 0 ") +
                num(p1.x) + " " + num(p1.y);
        }
        // A pie closes through the centre, a chord straight across; a plain arc stays open and is
        // not filled.
        if (kind == wmf_pie) d += "L" + num(cx) + " " + num(cy) + "Z";
        if (kind == wmf_chord) d += "Z";
        draw("<path d=\"" + d + "\"", kind != wmf_arc, true);
    }

    void line_to(const WmfRecord& r) {
        // The current position is kept logical and mapped only now, so a mapping changed since the
        // last move applies to it. It advances even when nothing is drawn, as with a null pen.
        const Point a = device(dc_.cp_x, dc_.cp_y), b = device(r.word(1), r.word(0));
        dc_.cp_x = r.word(1);
        dc_.cp_y = r.word(0);
        draw("<path d=\"" + line_path({a, b}, false) + "\"", false, true);
    }

    // Points of Polygon and Polyline: a count, then x, y pairs.
    bool read_points(const WmfRecord& r, std::size_t first_word, std::size_t count, std::vector<Point>& out) const {
        // The whole list is checked before a point is taken, so a false return leaves out
        // untouched.
        if (!r.has_words(first_word + 2 * count)) return false;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(device(r.word(first_word + 2 * i), r.word(first_word + 2 * i + 1)));
        return true;
    }

    void poly(const WmfRecord& r, bool closed) {
        std::vector<Point> p;
        const std::size_t count = r.uword(0);
        if (!r.has_words(1) || !read_points(r, 1, count, p)) return skip(r);
        if (p.size() < 2) return;
        if (closed) {
            // With a pen the points move to pixel centres for the stroke; without one the fill
            // keeps the pixel edges, as there is no outline to place.
            draw("<path d=\"" + (has_pen() ? line_path(p, true) : plain_path(p)) + "\"", true, true);
        } else {
            draw("<path d=\"" + line_path(p, false) + "\"", false, true);
        }
    }

    static std::string plain_path(const std::vector<Point>& p) {
        std::string d;
        for (std::size_t i = 0; i < p.size(); ++i) d += (i ? " " : "M") + num(p[i].x) + " " + num(p[i].y);
        return d + "Z";
    }

    void poly_polygon(const WmfRecord& r) {
        const std::size_t polygons = r.uword(0);
        if (!r.has_words(1 + polygons)) return skip(r);
        // All the counts come first, then all the points. Two polygons of 3 and 4 points have
        // counts in words 1 and 2, and points from words 3 and 9.
        std::size_t at = 1 + polygons;
        std::string d;
        for (std::size_t i = 0; i < polygons; ++i) {
            std::vector<Point> p;
            const std::size_t count = r.uword(1 + i);
            // A short record is dropped whole; nothing has been written yet.
            if (!read_points(r, at, count, p)) return skip(r);
            at += 2 * count;
            if (p.size() >= 2) d += has_pen() ? line_path(p, true) : plain_path(p);
        }
        // One path for all polygons, so that the fill rule works across them and an inner polygon
        // can be a hole.
        if (!d.empty()) draw("<path d=\"" + d + "\"", true, true);
    }

    void set_pixel(const WmfRecord& r) {
        if (dc_.rop2 == r2_nop) return;
        const Point p = device(r.word(3), r.word(2));
        std::string clip;
        if (!clip_attribute(clip)) return;
        emit("<rect x=\"" + num(p.x) + "\" y=\"" + num(p.y) + "\" width=\"1\" height=\"1\" fill=\"" + paint(r.dword(0)) +
             "\"" + clip + blend() + "/>\n");
    }

    // A rectangle of device pixels painted by a raster operation without a
    // source: false for the operations SVG has no form for.
    bool pattern_blit(unsigned rop, const Rect& box) {
        // True means dealt with, which includes painting nothing (an empty box, a null brush,
        // everything clipped), so callers count a record as skipped only for an operation with no
        // form here.
        std::string fill, style;
        switch (rop) {
        case 0x00: fill = "#000000"; break;                                         // BLACKNESS
        case 0xFF: fill = "#ffffff"; break;                                         // WHITENESS
        case 0xAA: return true;                                                     // the destination as it is
        case 0x55: fill = "#ffffff"; style = " style=\"mix-blend-mode:difference\""; break;  // DSTINVERT
        case 0xF0:                                                                  // PATCOPY
            if (dc_.brush.style == bs_null) return true;
            fill = fill_paint();
            break;
        default: return false;
        }
        if (box.empty()) return true;
        std::string clip;
        if (!clip_attribute(clip)) return true;
        emit("<rect x=\"" + num(box.l) + "\" y=\"" + num(box.t) + "\" width=\"" + num(box.r - box.l) + "\" height=\"" +
             num(box.b - box.t) + "\" fill=\"" + fill + "\"" + clip + style + "/>\n");
        return true;
    }

    void pat_blt(const WmfRecord& r) {
        const int x = r.word(5), y = r.word(4);
        // The far corner is mapped as a point of its own, so blits that adjoin in logical units
        // leave no gap in pixels. Negative widths and heights are put in order by normalised().
        const Rect box = normalised(device(x, y), device(x + r.word(3), y + r.word(2)));
        // The operation is the third byte of the raster code: 0x00F00021 gives 0xF0, PATCOPY.
        if (!pattern_blit(r.dword(0) >> 16 & 0xFF, box)) skip(r);
    }

    // ---- bitmaps

    // The source rectangle (in bitmap pixels, rows from the top) drawn into
    // the destination (logical): clipped to the bitmap, turned where either
    // rectangle is given the other way round. Only the pixels drawn are
    // decoded, and counted; false when they are more than the drawing has
    // left.
    bool draw_bitmap(const detail::Bitmap& bitmap, unsigned rop, double xs, double ys, double ws, double hs, double xd,
                     double yd, double wd, double hd) {
        // A negative source width is made positive and the turn moved to the destination: source
        // 10, width -10 onto 0, width 50 becomes source 0, width 10 onto 50, width -50. After this
        // only the destination carries the mirroring.
        if (ws < 0) {
            xs += ws;
            ws = -ws;
            xd += wd;
            wd = -wd;
        }
        if (hs < 0) {
            ys += hs;
            hs = -hs;
            yd += hd;
            hd = -hd;
        }
        // Both are divisors below.
        if (ws == 0 || hs == 0) return true;
        const double x0 = std::max(0.0, xs), y0 = std::max(0.0, ys);
        const double x1 = std::min<double>(bitmap.width, xs + ws), y1 = std::min<double>(bitmap.height, ys + hs);
        if (!(x0 < x1 && y0 < y1)) return true;
        // The destination shrinks in proportion to what the bitmap's edges cut off. For source
        // -10, width 20 onto 0, width 40, the first bitmap column lands at 20 and the left half
        // stays unpainted.
        const double dxl = xd + (x0 - xs) / ws * wd, dxr = xd + (x1 - xs) / ws * wd;
        const double dyt = yd + (y0 - ys) / hs * hd, dyb = yd + (y1 - ys) / hs * hd;
        const Point a = device(dxl, dyt), b = device(dxr, dyb);
        const Rect box = normalised(a, b);
        if (box.empty()) return true;
        std::string clip;
        if (!clip_attribute(clip)) return true;
        // Rounded outwards, so a pixel only partly inside the source rectangle is still decoded.
        const int ix = int(std::floor(x0)), iy = int(std::floor(y0));
        const int iw = int(std::ceil(x1)) - ix, ih = int(std::ceil(y1)) - iy;
        // Asked before decoding, so an oversized bitmap costs no memory. Bitmaps that cannot be
        // seen have returned above and use up none of the allowance.
        if (!take_pixels(detail::decoding_cost(bitmap, iy, iw, ih))) return false;
        Picture pic = detail::decode(bitmap, ix, iy, iw, ih);
        if (rop == 0x33) {  // NOTSRCCOPY
            for (std::uint32_t& c : pic.colors) c ^= 0xFFFFFF;
            // An indexed picture is inverted by its colour table alone; its pixels are indices and
            // must stay. Otherwise the samples themselves are turned, and absent_value with them.
            if (!pic.indexed) {
                for (unsigned char& v : pic.pixels) v = static_cast<unsigned char>(~v);
                pic.absent_value = 0xFF;
            }
        }
        const std::string uri = detail::png_data_uri(pic);
        if (uri.empty()) return true;
        std::string transform;
        // The image element takes only a positive box, so a mirrored one is drawn by a matrix that
        // maps the box onto itself: for 20 to 60, x becomes 80 - x.
        const bool turn_x = b.x < a.x, turn_y = b.y < a.y;
        if (turn_x || turn_y)
            transform = " transform=\"matrix(" + std::string(turn_x ? "-1" : "1") + " 0 0 " + (turn_y ? "-1" : "1") +
                        " " + num(turn_x ? box.l + box.r : 0) + " " + num(turn_y ? box.t + box.b : 0) + ")\"";
        // HALFTONE stretching smooths; the other modes take whole pixels.
        const char* rendering = dc_.stretch_mode == 4 ? "" : " style=\"image-rendering:pixelated\"";
        std::string e = "<image x=\"" + num(box.l) + "\" y=\"" + num(box.t) + "\" width=\"" + num(box.r - box.l) +
                        "\" height=\"" + num(box.b - box.t) + "\" preserveAspectRatio=\"none\"" + rendering +
                        transform + clip + " xlink:href=\"" + uri + "\"/>\n";
        emit(e);
        return true;
    }

    // Counts n pixels to be decoded against what the drawing has left.
    bool take_pixels(std::uint64_t n) {
        // Compared before subtracting, as the unsigned remainder would wrap round. A refused
        // bitmap takes nothing, so a smaller one later may still fit.
        if (n > pixels_left_) return false;
        pixels_left_ -= n;
        result_.pixels += n;
        return true;
    }

    // The blits: which words hold which rectangle, where the bitmap starts.
    void blit(const WmfRecord& r) {
        const unsigned f = r.function;
        // The high byte of the function number is the count of parameter words without a bitmap. A
        // record of just that size, 18 bytes for 0x0940, has no source and uses only the
        // destination.
        const bool sourceless = f != wmf_set_dibits_to_device && f != wmf_stretch_dib && r.size == 2 * (f >> 8);
        // SetDIBitsToDevice carries no raster code and is a plain copy, 0xCC.
        const unsigned rop = f == wmf_set_dibits_to_device ? 0xCC : r.dword(0) >> 16 & 0xFF;
        if (sourceless) {
            // Counted from the end, where x, y, width and height sit in this form for all these
            // functions, whatever comes before.
            const std::size_t n = r.size / 2;
            const int x = r.word(n - 1), y = r.word(n - 2);
            const Rect box = normalised(device(x, y), device(x + r.word(n - 3), y + r.word(n - 4)));
            if (!pattern_blit(rop, box)) skip(r);
            return;
        }
        // Only copying the source, as it is (0xCC) or inverted (0x33), needs the bitmap. Other
        // operations are tried on the destination alone, so a blit that just blackens works even
        // with a bitmap attached.
        if (rop != 0xCC && rop != 0x33) {
            int x = 0, y = 0, w = 0, h = 0;
            if (f == wmf_stretch_dib) x = r.word(10), y = r.word(9), w = r.word(8), h = r.word(7);
            if (f == wmf_dib_stretch_blt || f == wmf_stretch_blt) x = r.word(9), y = r.word(8), w = r.word(7), h = r.word(6);
            if (f == wmf_dib_bit_blt || f == wmf_bit_blt) x = r.word(7), y = r.word(6), w = r.word(5), h = r.word(4);
            if (!pattern_blit(rop, normalised(device(x, y), device(x + w, y + h)))) skip(r);
            return;
        }
        detail::Bitmap bitmap;
        // The byte where the bitmap starts, which is twice the number of words before it: 22 for
        // the 11 of StretchDIB.
        std::size_t at = 0;
        bool pal_colors = false;
        int xs = 0, ys = 0, ws = 0, hs = 0, xd = 0, yd = 0, wd = 0, hd = 0;
        switch (f) {
        case wmf_stretch_dib:
            pal_colors = r.uword(2) == 1;
            hs = r.word(3), ws = r.word(4), ys = r.word(5), xs = r.word(6);
            hd = r.word(7), wd = r.word(8), yd = r.word(9), xd = r.word(10);
            at = 22;
            break;
        case wmf_dib_stretch_blt:
        case wmf_stretch_blt:
            hs = r.word(2), ws = r.word(3), ys = r.word(4), xs = r.word(5);
            hd = r.word(6), wd = r.word(7), yd = r.word(8), xd = r.word(9);
            at = 20;
            break;
        case wmf_dib_bit_blt:
        case wmf_bit_blt:
            // These blits do not stretch, so one width and height serve both source and
            // destination.
            ys = r.word(2), xs = r.word(3), hs = hd = r.word(4), ws = wd = r.word(5), yd = r.word(6), xd = r.word(7);
            at = 16;
            break;
        case wmf_set_dibits_to_device:
            pal_colors = r.uword(0) == 1;
            ys = r.word(3), xs = r.word(4), hs = hd = r.word(5), ws = wd = r.word(6), yd = r.word(7), xd = r.word(8);
            at = 18;
            break;
        }
        // Must come before r.size - at below: both are unsigned and a short record would wrap to a
        // huge length.
        if (r.size < at) return skip(r);
        // The old device bitmaps have another layout from DIBs and are read with the text and
        // background colours of the device context.
        const bool device_bitmap = f == wmf_stretch_blt || f == wmf_bit_blt;
        const bool read = device_bitmap ? detail::read_bitmap16(r.params + at, r.size - at, rgb(dc_.text_color),
                                                                rgb(dc_.bk_color), bitmap)
                                        : detail::read_dib(r.params + at, r.size - at, pal_colors,
                                                           dc_.palette ? *dc_.palette : Palette(), bitmap);
        if (!read) return skip(r);
        // A DIB stored bottom row first counts its source rows from the bottom.
        if (!device_bitmap && bitmap.bottom_up) ys = bitmap.height - ys - hs;
        if (!draw_bitmap(bitmap, rop, xs, ys, ws, hs, xd, yd, wd, hd)) skip(r);
    }

    // ---- text

    // Bytes of text at a logical point, each placed by the dx array when
    // there is one.
    void text(int x, int y, const unsigned char* bytes, std::size_t count, const std::vector<int>* dx,
              int options, const Rect* rect) {
        // Done before the test for an empty string, since a record with no characters is a common
        // way to fill a rectangle. It may stand inside the open text group, so runs of such text
        // keep sharing one.
        if (options & eto_opaque && rect && !rect->empty()) {
            std::string clip;
            if (clip_attribute(clip))
                emit_beside_text("<rect x=\"" + num(rect->l) + "\" y=\"" + num(rect->t) + "\" width=\"" + num(rect->r - rect->l) +
                     "\" height=\"" + num(rect->b - rect->t) + "\" fill=\"" + hex_color(rgb(dc_.bk_color)) + "\"" + clip +
                     "/>\n");
        }
        if (count == 0) return;
        const Font& f = dc_.font;
        const detail::FontFace face = detail::font_face(f.face, f.pitch_and_family);
        // Ascent and descent as parts of the em, indexed by the kind of face, since no real font
        // is measured here.
        static const double ascents[] = {0.905, 0.891, 0.833}, descents[] = {0.212, 0.216, 0.300};
        // With the first pair, a cell height of 20 pixels gives an em of 20 / 1.117, about 17.9; a
        // height of -20 gives an em of 20.
        const double ascent = ascents[face.kind], descent = descents[face.kind];
        // A negative height is the characters' own (the em), a positive one
        // the cell's, which holds the ascent and descent.
        double em = f.height < 0 ? device_height(-f.height) : f.height > 0 ? device_height(f.height) / (ascent + descent) : 13;
        if (em < 0.01) return;
        const bool update_cp = dc_.text_align & ta_updatecp;
        const Point p = update_cp ? device(dc_.cp_x, dc_.cp_y) : device(x, y);
        double sx, sy;
        scales(sx, sy);
        std::vector<double> advance;
        double total = 0;
        if (dx) {
            for (std::size_t i = 0; i < count; ++i) {
                // Advances keep the sign of the scale, so under a mirrored mapping the text runs
                // to the left.
                advance.push_back((*dx)[i] * sx);
                total += advance.back();
            }
        } else {
            // Only an estimate, used to move the current position; the anchor attribute does the
            // alignment in this case.
            total = count * em * (face.kind == detail::FontFace::mono_face ? 0.6 : 0.5);  // the width is the browser's
        }
        const int horizontal = dc_.text_align & ta_center;
        const int vertical = dc_.text_align & ta_baseline;
        // SVG places text by its baseline, so the top adds the ascent and the bottom takes off the
        // descent.
        const double baseline = vertical == ta_baseline ? p.y : vertical == ta_bottom ? p.y - descent * em : p.y + ascent * em;
        double left = p.x;
        std::string anchor;
        if (dx) {
            // With given advances each character has its own x, and an anchor would apply to each
            // one separately; so the alignment is worked into the start.
            left -= horizontal == ta_center ? total / 2 : horizontal == ta_right ? total : 0;
        } else if (horizontal == ta_center) {
            anchor = " text-anchor=\"middle\"";
        } else if (horizontal == ta_right) {
            anchor = " text-anchor=\"end\"";
        }
        // Back from pixels to logical units, leftwards for right-aligned text. It stands before
        // the clip test because hidden text moves the position as well.
        if (update_cp) dc_.cp_x += sx != 0 ? (horizontal == ta_right ? -total : total) / sx : 0;

        std::string clip;
        if (!clip_attribute(clip)) return;
        // GDI places each character of a dx array at a whole pixel.
        std::string e = "<text x=\"" + num(dx ? std::round(left) : left);
        if (dx) {
            double at = left;
            // The running sum is rounded, not each advance, so errors do not add up: steps of 5.4
            // from 0 give 5, 11 and 16. The last advance starts no character and is left out.
            for (std::size_t i = 0; i + 1 < count; ++i) {
                at += advance[i];
                e += " " + num(std::round(at));
            }
        }
        e += "\" y=\"" + num(baseline) + "\"";
        // What neighbouring texts are likely to share goes on the group; positions, decorations,
        // rotation and filter stay on the text. emit_text() compares this string, so the order of
        // its parts must be the same for each text.
        std::string group = " font-family=\"" + face.stack + "\" font-size=\"" + num(em) + "\"";
        // Rounded to the nearest hundred from 100 to 900: 649 becomes 600 and 650 becomes 700.
        // Weight 0 means no preference and, like 400, is not stated.
        if (f.weight > 0 && f.weight != 400) group += " font-weight=\"" + std::to_string(std::min(900, std::max(100, (f.weight + 50) / 100 * 100))) + "\"";
        if (f.italic) group += " font-style=\"italic\"";
        group += anchor + " fill=\"" + hex_color(rgb(dc_.text_color)) + "\"";
        // Decorations stay on the text: SVG draws none set on a group.
        if (f.underline || f.strike_out)
            e += std::string(" text-decoration=\"") + (f.underline ? "underline" : "") +
                 (f.underline && f.strike_out ? " " : "") + (f.strike_out ? "line-through" : "") + "\"";
        if (f.escapement != 0)
            e += " transform=\"rotate(" + num(-f.escapement / 10.0) + " " + num(p.x) + " " + num(p.y) + ")\"";
        // Skipped where the record asked for its own opaque rectangle, which was filled above.
        // ground_filter() may write the filter and close the text group, so it has to run before
        // emit_text().
        if (dc_.bk_mode == opaque && !(options & eto_opaque)) e += " filter=\"url(#" + ground_filter() + ")\"";
        std::string characters;
        for (std::size_t i = 0; i < count; ++i)
            detail::append_xml_char(characters, detail::text_code_point(bytes[i], f.charset));
        e += ">" + keep_spaces(characters) + "</text>";
        std::string wrapped = e;
        if (options & eto_clipped && rect) {
            // This clip belongs to one text, so its clipPath travels in the same string and does
            // not close the text group.
            const std::string id = new_id("clip");
            wrapped = "<clipPath id=\"" + id + "\"><rect x=\"" + num(rect->l) + "\" y=\"" + num(rect->t) +
                      "\" width=\"" + num(std::max(0.0, rect->r - rect->l)) + "\" height=\"" +
                      num(std::max(0.0, rect->b - rect->t)) + "\"/></clipPath><g clip-path=\"url(#" + id + ")\">" + e +
                      "</g>";
        }
        // The clip sits on a group around the text, because on the text itself it would turn with
        // the rotation.
        if (!clip.empty()) wrapped = "<g" + clip + ">" + wrapped + "</g>";
        emit_text(group, wrapped + "\n");
    }

    // Text whose spaces SVG would strip or join (at either end, two or more
    // together) with each space a no-break space, which no font draws
    // otherwise: the characters keep their places, and the text needs no
    // xml:space, which browsers take from no group.
    static std::string keep_spaces(const std::string& characters) {
        // Needs at least one character, as front() and back() have no meaning on an empty string;
        // text() returns early when the count is 0.
        if (characters.front() != ' ' && characters.back() != ' ' && characters.find("  ") == std::string::npos)
            return characters;
        std::string kept;
        // The two bytes are U+00A0 in UTF-8. Going byte by byte is sound, since the byte of a
        // space does not occur inside a longer sequence.
        for (char ch : characters) kept += ch == ' ' ? std::string("\xC2\xA0") : std::string(1, ch);
        return kept;
    }

    // The filter that lays the background colour under a text's box (GDI's
    // opaque background mode).
    std::string ground_filter() {
        const std::string color = hex_color(rgb(dc_.bk_color));
        auto found = grounds_.find(color);
        if (found != grounds_.end()) return found->second;
        const std::string id = new_id("ground");
        // The filter's area is the text's own bounding box, from 0 to 1 on both axes: the flood
        // fills it and the text is laid on top.
        if (!emit("<filter id=\"" + id + "\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feFlood flood-color=\"" + color +
                  "\"/><feComposite in=\"SourceGraphic\"/></filter>\n"))
            return id;
        grounds_[color] = id;
        return id;
    }

    void text_out(const WmfRecord& r) {
        const std::size_t count = r.uword(0);
        // The string is padded to whole words, and y and x follow it: 5 characters take 3 words,
        // so y is in word 4 and x in word 5.
        const std::size_t string_words = (count + 1) / 2;
        if (!r.has_words(1 + string_words + 2)) return skip(r);
        const int y = r.word(1 + string_words), x = r.word(2 + string_words);
        text(x, y, r.params + 2, count, nullptr, 0, nullptr);
    }

    void ext_text_out(const WmfRecord& r) {
        const int y = r.word(0), x = r.word(1);
        const std::size_t count = r.uword(2);
        const int options = int(r.uword(3));
        if (!r.has_words(4)) return skip(r);
        std::size_t at = 4;
        Rect rect;
        const bool has_rect = options & (eto_opaque | eto_clipped);
        // The rectangle is in the record only when one of these options asks for it; otherwise the
        // string starts at word 4.
        if (has_rect) {
            if (!r.has_words(8)) return skip(r);
            rect = device_rect(r.word(4), r.word(5), r.word(6), r.word(7));
            at = 8;
        }
        const std::size_t string_words = (count + 1) / 2;
        if (!r.has_words(at + string_words)) return skip(r);
        const unsigned char* bytes = r.params + 2 * at;
        at += string_words;
        std::vector<int> dx;
        // The spacing array is optional and recognised by the record's length alone. An incomplete
        // one is ignored, and the text is laid out by the font.
        if (r.has_words(at + count)) {
            for (std::size_t i = 0; i < count; ++i) dx.push_back(r.word(at + i));
        }
        text(x, y, bytes, count, dx.empty() ? nullptr : &dx, options, has_rect ? &rect : nullptr);
    }

    // ---- objects

    // A new object takes the lowest free slot; with none free it is lost.
    void create(const WmfRecord& r, const Object& o) {
        if (!objects_.add(o)) skip(r);
    }

    void create_pen(const WmfRecord& r) {
        Object o;
        o.kind = Object::pen;
        // Only the line style is kept; the higher bits are dropped, so that the comparison with
        // ps_null works.
        o.pen_value.style = int(r.uword(0)) & 0x0F;
        // The width is stored as a point of two words. Only x counts, which puts the colour at
        // word 3.
        o.pen_value.width = std::abs(r.word(1));
        o.pen_value.color = r.dword(3);
        create(r, o);
    }

    void create_brush(const WmfRecord& r) {
        Object o;
        o.kind = Object::brush;
        o.brush_value.style = int(r.uword(0));
        o.brush_value.color = r.dword(1);
        o.brush_value.hatch = int(r.uword(3));
        if (o.brush_value.style != bs_solid && o.brush_value.style != bs_null && o.brush_value.style != bs_hatched) {
            ++skipped_["CreateBrushIndirect"];  // a pattern it names elsewhere: drawn in its colour
            // The brush is still created, since leaving its slot empty would shift the numbers of
            // the objects after it.
            o.brush_value.style = bs_solid;
        }
        create(r, o);
    }

    void create_pattern_brush(const WmfRecord& r) {
        Object o;
        o.kind = Object::brush;
        o.brush_value.style = bs_dib_pattern;
        detail::Bitmap bitmap;
        const bool pal_colors = r.uword(0) == bs_dib_pattern && r.uword(1) == 1;
        // The conditions run in this order so that a bitmap that is unreadable or too large is
        // turned away before it uses up the pixel allowance.
        if (r.size > 4 &&
            detail::read_dib(r.params + 4, r.size - 4, pal_colors, dc_.palette ? *dc_.palette : Palette(), bitmap) &&
            bitmap.width <= 256 && bitmap.height <= 256 &&
            take_pixels(detail::decoding_cost(bitmap, 0, bitmap.width, bitmap.height))) {
            const Picture pic = detail::decode(bitmap, 0, 0, bitmap.width, bitmap.height);
            const std::string uri = detail::png_data_uri(pic);
            const std::string id = new_id("pattern");
            // Written on creation, not on use, so that many fills with one brush share a single
            // copy of the bitmap.
            if (!uri.empty() && emit("<pattern id=\"" + id + "\" width=\"" + std::to_string(pic.width) + "\" height=\"" +
                                     std::to_string(pic.height) + "\" patternUnits=\"userSpaceOnUse\"><image width=\"" +
                                     std::to_string(pic.width) + "\" height=\"" + std::to_string(pic.height) +
                                     "\" style=\"image-rendering:pixelated\" xlink:href=\"" + uri + "\"/></pattern>\n"))
                o.brush_value.pattern = id;
        }
        // Reached for an unreadable, oversized or unwritten pattern alike. The brush still takes
        // its slot, so later records find their objects.
        if (o.brush_value.pattern.empty()) {
            skip(r);  // drawn as a grey
            o.brush_value.style = bs_solid;
            o.brush_value.color = 0x808080;
        }
        create(r, o);
    }

    void create_font(const WmfRecord& r) {
        Object o;
        o.kind = Object::font;
        Font& f = o.font_value;
        f.height = r.word(0);
        f.escapement = r.word(2);
        f.weight = r.word(4);
        // Words 0, 2 and 4 are the height, escapement and weight; single bytes follow from byte
        // 10. A shorter record keeps the defaults of Font for the rest.
        if (r.size >= 18) {
            f.italic = r.params[10] != 0;
            f.underline = r.params[11] != 0;
            f.strike_out = r.params[12] != 0;
            f.charset = r.params[13];
            f.pitch_and_family = r.params[17];
            f.face.clear();
            // The name has up to 32 bytes from byte 18 and ends at a zero, at the full 32 or where
            // the record ends.
            for (std::size_t i = 18; i < r.size && i < 18 + 32 && r.params[i] != 0; ++i) f.face += char(r.params[i]);
        }
        create(r, o);
    }

    void create_palette(const WmfRecord& r) {
        const std::size_t count = r.uword(1);
        if (!r.has_words(2 + 2 * count)) return skip(r);
        auto palette = std::make_shared<Palette>();
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* e = r.params + 4 + 4 * i;
            // Entries are four bytes, red, green, blue and flags, and are stored as 0xRRGGBB,
            // which is why rgb() returns them without swapping.
            palette->push_back(std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2]);
        }
        Object o;
        o.kind = Object::palette;
        o.palette_value = palette;
        create(r, o);
    }

    void set_palette_entries(const WmfRecord& r) {
        const std::size_t start = r.uword(0), count = r.uword(1);
        if (!dc_.palette || !r.has_words(2 + 2 * count)) return skip(r);
        // A changed copy, so that the palette object and saved contexts keep the old colours.
        auto palette = std::make_shared<Palette>(*dc_.palette);
        // Entries past the end of the palette are dropped; the palette does not grow.
        for (std::size_t i = 0; i < count && start + i < palette->size(); ++i) {
            const unsigned char* e = r.params + 4 + 4 * i;
            (*palette)[start + i] = std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
        }
        dc_.palette = palette;
    }

    // A region: its scans of rectangles (or its bounding box), logical.
    void create_region(const WmfRecord& r) {
        Object o;
        o.kind = Object::region;
        const std::size_t scans = r.uword(5);
        std::size_t at = 11;
        for (std::size_t s = 0; s < scans && o.region_value.size() < max_clip_rects; ++s) {
            const std::size_t xs = r.uword(at);
            // A scan is a count, top, bottom, that many x values and the count again: 4 values
            // take 8 words and give two rectangles. A scan that is cut off ends the reading, and
            // those before it are kept.
            if (!r.has_words(at + 3 + xs + 1)) break;
            const int top = r.word(at + 1), bottom = r.word(at + 2);
            for (std::size_t i = 0; i + 1 < xs; i += 2)
                o.region_value.push_back({double(r.word(at + 3 + i)), double(top), double(r.word(at + 4 + i)), double(bottom)});
            at += 3 + xs + 1;
        }
        // No usable scans: the bounding box in words 7 to 10 stands for the region.
        if (o.region_value.empty() && r.has_words(11))
            o.region_value.push_back({double(r.word(7)), double(r.word(8)), double(r.word(9)), double(r.word(10))});
        create(r, o);
    }

    void select_object(const WmfRecord& r) {
        const std::size_t slot = r.uword(0);
        if (slot >= objects_.size()) return skip(r);
        const Object& o = objects_[slot];
        switch (o.kind) {
        case Object::pen: dc_.pen = o.pen_value; break;
        case Object::brush: dc_.brush = o.brush_value; break;
        case Object::font: dc_.font = o.font_value; break;
        case Object::region: select_region(o); break;
        // Free slots and placeholders cannot be selected, and palettes have a select record of
        // their own.
        default: skip(r);
        }
    }

    void select_region(const Object& o) {
        auto clip = std::make_shared<Clip>();
        for (const Rect& q : o.region_value) {
            const Rect d = normalised(device(q.l, q.t), device(q.r, q.b));
            if (!d.empty()) clip->rects.push_back(d);
        }
        // Set even if no rectangle is left: an empty region hides all drawing, whereas a null clip
        // would show it all.
        dc_.clip = clip;
    }

    // ---- clipping

    std::vector<Rect> clip_rects() const {
        // No clip stands for the whole frame here, which gives the first cut something to work on.
        if (dc_.clip) return dc_.clip->rects;
        return {Rect{0, 0, double(width_px_), double(height_px_)}};
    }

    void intersect_clip(const WmfRecord& r) {
        const Rect c = device_rect(r.word(3), r.word(2), r.word(1), r.word(0));
        auto clip = std::make_shared<Clip>();
        // The pieces of rectangles that do not overlap do not overlap either, so the rule of Clip
        // holds. Nothing left means nothing is drawn.
        for (const Rect& q : clip_rects()) {
            const Rect i = intersect(q, c);
            if (!i.empty()) clip->rects.push_back(i);
        }
        dc_.clip = clip;
    }

    void exclude_clip(const WmfRecord& r) {
        const Rect c = device_rect(r.word(3), r.word(2), r.word(1), r.word(0));
        auto clip = std::make_shared<Clip>();
        for (const Rect& q : clip_rects()) {
            const Rect i = intersect(q, c);
            if (i.empty()) {
                clip->rects.push_back(q);
                continue;
            }
            // What is left of q around i: above, below, left, right.
            const Rect parts[] = {{q.l, q.t, q.r, i.t}, {q.l, i.b, q.r, q.b}, {q.l, i.t, i.l, i.b}, {i.r, i.t, q.r, i.b}};
            // With q from 0 to 100 and i from 40 to 60 both ways, above and below take the full
            // width, left and right only the rows 40 to 60, so no two parts overlap. Where i
            // touches an edge of q, that part is empty and left out.
            for (const Rect& p : parts)
                if (!p.empty()) clip->rects.push_back(p);
        }
        // The old clip stays in force, so what should have been cut out is drawn.
        if (clip->rects.size() > max_clip_rects) return skip(r);
        dc_.clip = clip;
    }

    // ---- the device context

    void restore_dc(int n) {
        // -1 the last saved, -2 the one before; a positive n the nth saved.
        std::size_t keep;
        // With three contexts saved, -1 gives index 2 and 1 gives index 0. Numbers outside the
        // stack, 0 included, change nothing.
        if (n < 0) {
            if (std::size_t(-n) > saved_.size()) return;
            keep = saved_.size() - std::size_t(-n);
        } else {
            if (n == 0 || std::size_t(n) > saved_.size()) return;
            keep = std::size_t(n) - 1;
        }
        // Copied before the resize, which destroys this entry along with those saved after it.
        dc_ = saved_[keep];
        saved_.resize(keep);
    }

    void set_extent(double& w, double& h, int x, int y) {
        // Both extents are refused together. It is this test that keeps the divisors in scales()
        // from being 0.
        if (x == 0 || y == 0) return;  // GDI refuses an empty extent
        // The modes of fixed scale do not use extents, so setting them there is ignored and has no
        // effect after a later change of mode.
        if (dc_.map_mode != mm_isotropic && dc_.map_mode != mm_anisotropic) return;
        w = x;
        h = y;
    }

    void scale_extent(const WmfRecord& r, double& w, double& h) {
        const int y_denom = r.word(0), y_num = r.word(1), x_denom = r.word(2), x_num = r.word(3);
        if (x_denom == 0 || y_denom == 0) return skip(r);
        // Truncated like the whole-number arithmetic of GDI: 1000 times 1 over 3 is 333. A result
        // of 0 is refused below for the sake of scales().
        const double nw = std::trunc(w * x_num / x_denom), nh = std::trunc(h * y_num / y_denom);
        if (nw == 0 || nh == 0) return;
        if (dc_.map_mode != mm_isotropic && dc_.map_mode != mm_anisotropic) return;
        w = nw;
        h = nh;
    }

    void record(const WmfRecord& r) {
        // Words hold the arguments of the GDI call in reverse, so y is in word 0 and x in word 1
        // throughout.
        switch (r.function) {
        case wmf_save_dc:
            if (saved_.size() >= max_saved_dcs) return skip(r);
            saved_.push_back(dc_);
            break;
        case wmf_restore_dc: restore_dc(r.word(0)); break;
        case wmf_set_map_mode: {
            const int mode = r.word(0);
            if (mode < mm_text || mode > mm_anisotropic) return skip(r);
            dc_.map_mode = mode;
            break;
        }
        case wmf_set_window_org: dc_.window_x = r.word(1), dc_.window_y = r.word(0); break;
        case wmf_set_window_ext: set_extent(dc_.window_w, dc_.window_h, r.word(1), r.word(0)); break;
        case wmf_set_viewport_org: dc_.viewport_x = r.word(1), dc_.viewport_y = r.word(0); break;
        case wmf_set_viewport_ext: set_extent(dc_.viewport_w, dc_.viewport_h, r.word(1), r.word(0)); break;
        case wmf_offset_window_org: dc_.window_x += r.word(1), dc_.window_y += r.word(0); break;
        case wmf_offset_viewport_org: dc_.viewport_x += r.word(1), dc_.viewport_y += r.word(0); break;
        case wmf_scale_window_ext: scale_extent(r, dc_.window_w, dc_.window_h); break;
        case wmf_scale_viewport_ext: scale_extent(r, dc_.viewport_w, dc_.viewport_h); break;
        case wmf_set_text_color: dc_.text_color = r.dword(0); break;
        case wmf_set_bk_color: dc_.bk_color = r.dword(0); break;
        case wmf_set_bk_mode: {
            const int mode = r.word(0);
            if (mode != transparent && mode != opaque) return skip(r);
            dc_.bk_mode = mode;
            break;
        }
        case wmf_set_text_align: dc_.text_align = int(r.uword(0)); break;
        case wmf_set_poly_fill_mode: dc_.fill_mode = r.word(0) == 2 ? 2 : 1; break;
        case wmf_set_stretch_blt_mode: dc_.stretch_mode = r.word(0); break;
        case wmf_set_rop2: {
            const int mode = r.word(0);
            // A refused mode leaves the earlier one in force, so later figures are still drawn.
            if (mode != r2_copy && mode != r2_not && mode != r2_black && mode != r2_white && mode != r2_nop) return skip(r);
            dc_.rop2 = mode;
            break;
        }
        case wmf_set_mapper_flags:
        case wmf_set_rel_abs:
        case wmf_realize_palette:
            break;  // nothing that shows
        case wmf_create_pen_indirect: create_pen(r); break;
        case wmf_create_brush_indirect: create_brush(r); break;
        case wmf_dib_create_pattern_brush: create_pattern_brush(r); break;
        case wmf_create_font_indirect: create_font(r); break;
        case wmf_create_palette: create_palette(r); break;
        case wmf_create_region: create_region(r); break;
        case wmf_create_pattern_brush:
        case wmf_create_bitmap:
        case wmf_create_bitmap_indirect: {
            Object o;
            // A placeholder: nothing can be drawn with it, but it must take its slot, or the
            // numbers in later select and delete records would point to the wrong objects. The
            // record is counted as skipped all the same.
            o.kind = Object::other;
            create(r, o);
            skip(r);
            break;
        }
        case wmf_select_object: select_object(r); break;
        case wmf_select_palette: {
            const std::size_t slot = r.uword(0);
            if (slot >= objects_.size() || objects_[slot].kind != Object::palette) return skip(r);
            dc_.palette = objects_[slot].palette_value;
            break;
        }
        case wmf_set_palette_entries: set_palette_entries(r); break;
        case wmf_delete_object: {
            const std::size_t slot = r.uword(0);
            // What the device context has selected is a copy and goes on drawing.
            objects_.remove(slot);
            break;
        }
        case wmf_select_clip_region: {
            const std::size_t slot = r.uword(0);
            // Only a region or a free slot has a meaning here; an object of another kind leaves
            // the clip as it is.
            if (slot < objects_.size() && objects_[slot].kind == Object::region) {
                select_region(objects_[slot]);
            } else if (slot < objects_.size() && objects_[slot].kind == Object::free) {
                dc_.clip.reset();  // no region: no clipping
            } else {
                skip(r);
            }
            break;
        }
        case wmf_intersect_clip_rect: intersect_clip(r); break;
        case wmf_exclude_clip_rect: exclude_clip(r); break;
        case wmf_move_to: dc_.cp_x = r.word(1), dc_.cp_y = r.word(0); break;
        case wmf_line_to: line_to(r); break;
        case wmf_polyline: poly(r, false); break;
        case wmf_polygon: poly(r, true); break;
        case wmf_poly_polygon: poly_polygon(r); break;
        case wmf_rectangle: rectangle(r); break;
        case wmf_round_rect: round_rect(r); break;
        case wmf_ellipse: ellipse(r); break;
        case wmf_arc:
        case wmf_pie:
        case wmf_chord: arc(r, int(r.function)); break;
        case wmf_set_pixel: set_pixel(r); break;
        case wmf_text_out: text_out(r); break;
        case wmf_ext_text_out: ext_text_out(r); break;
        case wmf_pat_blt: pat_blt(r); break;
        case wmf_stretch_dib:
        case wmf_dib_stretch_blt:
        case wmf_dib_bit_blt:
        case wmf_stretch_blt:
        case wmf_bit_blt:
        case wmf_set_dibits_to_device: blit(r); break;
        default: skip(r);
        }
    }

    // This and the next two refer to the caller's objects, which must outlive the player.
    const SvgFrame& frame_;
    Sink& out_;
    SvgResult& result_;
    int width_px_ = 1, height_px_ = 1;
    Dc dc_;
    std::vector<Dc> saved_;
    ObjectTable objects_;
    std::map<std::string, unsigned> skipped_;
    std::map<std::string, std::string> hatches_, grounds_;
    std::uint64_t pixels_left_;
    int next_id_ = 0;
    // Set by the first write over the budget and not cleared again.
    bool stopped_ = false;
    std::string text_group_;  // the attributes of the open text group, if one is open
};

}  // namespace

int frame_pixels(int units_2540) {
    // The frame is in 2540ths of an inch: 2540 units give 96 pixels.
    const long px = std::lround(units_2540 * 96.0 / 2540);
    // At least 1, so that scales and the viewBox are not 0, and at most 1048576, whatever size the
    // file claims.
    return int(std::max(1L, std::min(px, 1L << 20)));
}

// The result is filled in as the player goes, so it also describes a drawing cut short by the
// budget or by the end of the data.
SvgResult write_svg(const unsigned char* records, std::size_t size, const SvgFrame& frame, Sink& out) {
    SvgResult result;
    Player(frame, out, result).play(records, size);
    return result;
}

}  // namespace webfmt
