// Pieces of the metafile renderer that have files of their own: text and
// fonts (wmf_text.cpp), device-independent bitmaps (svg_dib.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace webfmt {
namespace detail {

// The Unicode code point of a byte of text in a font of this character set.
unsigned text_code_point(unsigned char byte, int charset);
bool is_symbol_charset(int charset);

struct FontFace {
    enum Kind { sans_face, serif_face, mono_face };
    std::string stack;  // a CSS font-family list
    Kind kind = sans_face;
};
FontFace font_face(const std::string& face, int pitch_and_family);

// The character as UTF-8, escaped for XML text and attribute values.
void append_xml_char(std::string& out, unsigned cp);

// Colours are 0x00RRGGBB.
using Palette = std::vector<std::uint32_t>;

// A bitmap decoded to one byte a pixel (an index into colors) or, for 16, 24
// and 32 bits, three bytes (R, G, B); rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    bool indexed = true;
    bool bottom_up = false;  // as the DIB stored its rows
    std::vector<std::uint32_t> colors;
    std::vector<unsigned char> pixels;
};

// Largest bitmap drawn (width times height), and the most pixels the
// bitmaps of one drawing may take together: the codes of a few bytes can
// ask for millions.
constexpr std::uint64_t max_bitmap_pixels = 1u << 24;
constexpr std::uint64_t max_drawing_pixels = 4 * max_bitmap_pixels;

// A DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table, bits) of n
// bytes; with pal_colors its colour table holds indexes into palette.
// False when the header or the bits are not a bitmap this can draw, or it
// has more than max_pixels (at most max_bitmap_pixels).
bool read_dib(const unsigned char* p, std::size_t n, bool pal_colors, const Palette& palette, std::uint64_t max_pixels,
              Picture& out);

// A device-dependent bitmap of Windows 1.0 to 3.0 (BITMAP16: type, width,
// height, bytes a row, planes, bits a pixel, then the rows top first); a
// one-bit bitmap draws its 0 bits in foreground and its 1 bits in background.
bool read_bitmap16(const unsigned char* p, std::size_t n, std::uint32_t foreground, std::uint32_t background,
                   std::uint64_t max_pixels, Picture& out);

// The part of the picture from column x, row y (top first), w by h, as a
// data: URI of a PNG file; empty when the PNG writer fails.
std::string png_data_uri(const Picture& picture, int x, int y, int w, int h);

}  // namespace detail
}  // namespace webfmt
