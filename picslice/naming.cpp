/*
 * Chooses the extension of an output by replacing what follows position s.extension in s.path.
 * Fixed extensions are handed out once per file, as s.marks.used records, and later pictures get
 * one made from their index, so the names depend on the order of the calls.
 */
#include <cstdio>

#include "split.h"

namespace picslice {

namespace {

struct Resolution {
    std::uint32_t xdpi, ydpi;
    const char* extension;
    NameMark mark;
};

const Resolution resolutions[] = {
    {96, 48, ".cga", mark_cga},  {96, 72, ".ega", mark_ega},   {96, 96, ".vga", mark_vga},
    {120, 120, ".854", mark_854}, {72, 72, ".mac", mark_mac},
};

void set_extension(SplitState& s, const std::string& extension) {
    s.path.resize(s.extension);
    s.path += extension;
}

std::string numbered(const char* format, int index) {
    char text[32];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

// Hands out extension once per file; false when it is used up.
bool take(SplitState& s, NameMark mark, const char* extension) {
    if (s.marks.used[mark]) return false;
    s.marks.used[mark] = true;
    set_extension(s, extension);
    return true;
}

}  // namespace

// The numbered name is set first and stands when nothing below can be taken. Bitmaps 1, 2 and 3,
// all 96 by 96 dpi, get .vga, .bmp and .003 if no earlier picture took those.
void name_bitmap(SplitState& s, int index, std::uint32_t xdpi, std::uint32_t ydpi) {
    set_extension(s, numbered(".%03d", index));
    for (const Resolution& r : resolutions)
        if (r.xdpi == xdpi && r.ydpi == ydpi && take(s, r.mark, r.extension)) return;
    take(s, mark_bmp, ".bmp");
}

std::string png_name(const std::string& bmp_name) { return bmp_name + ".png"; }

void name_metafile(SplitState& s, int index) {
    if (!take(s, mark_wmf, ".wmf")) set_extension(s, numbered(".%03d", index));
}

void name_single_picture_shg(SplitState& s, int index) {
    set_extension(s, numbered(".S%02d", index));
}

}  // namespace picslice
