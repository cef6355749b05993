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

// A bitmap as its record stores it, its header read: the size, the colours
// and where its rows are; nothing decoded yet.
struct Bitmap {
    int width = 0;
    int height = 0;
    bool indexed = true;
    bool bottom_up = false;  // rows stored bottom first (a DIB's usual order)
    bool device = false;     // a BITMAP16 (rows top first, whole rows only)
    unsigned bits = 0;
    unsigned compression = 0;
    std::uint32_t masks[3] = {};
    std::vector<std::uint32_t> colors;  // indexed bitmaps
    const unsigned char* rows = nullptr;
    std::size_t rows_size = 0;
    std::size_t stride = 0;  // bytes a stored row
    bool run_length() const;  // BI_RLE8 or BI_RLE4
};

// A rectangle of a bitmap decoded to one byte a pixel (an index into colors)
// or, for 16, 24 and 32 bits, three bytes (R, G, B); rows top first. Only
// the rows the record holds take memory: the others, wholly absent, read
// as absent_value.
struct Picture {
    int width = 0;
    int height = 0;
    bool indexed = true;
    std::vector<std::uint32_t> colors;
    int first_row = 0;  // of the rows held in pixels
    int held_rows = 0;
    std::vector<unsigned char> pixels;
    unsigned char absent_value = 0;
    // Row r (top first) of width * (indexed ? 1 : 3) bytes; nullptr for an absent row.
    const unsigned char* row(int r) const {
        if (r < first_row || r >= first_row + held_rows) return nullptr;
        return pixels.data() + std::size_t(r - first_row) * std::size_t(width) * (indexed ? 1 : 3);
    }
};

// Largest bitmap drawn (width times height), and the most pixels the
// bitmaps of one drawing may decode together: the codes of a few bytes can
// ask for millions.
constexpr std::uint64_t max_bitmap_pixels = 1u << 24;
constexpr std::uint64_t max_drawing_pixels = 4 * max_bitmap_pixels;

// The header of a DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table,
// bits) of n bytes; with pal_colors its colour table holds indexes into
// palette. False when it is not a bitmap this can draw, or it has more than
// max_bitmap_pixels.
bool read_dib(const unsigned char* p, std::size_t n, bool pal_colors, const Palette& palette, Bitmap& out);

// A device-dependent bitmap of Windows 1.0 to 3.0 (BITMAP16: type, width,
// height, bytes a row, planes, bits a pixel, then the rows top first); a
// one-bit bitmap draws its 0 bits in foreground and its 1 bits in background.
bool read_bitmap16(const unsigned char* p, std::size_t n, std::uint32_t foreground, std::uint32_t background,
                   Bitmap& out);

// The pixels decoding the rectangle of w x h pixels from row y (top first)
// takes: its own, and for run-length codes, which are read from the bottom
// row up, every pixel of the rows up to its top.
std::uint64_t decoding_cost(const Bitmap& bitmap, int y, int w, int h);

// The w x h pixels from column x, row y (top first) of the bitmap, a
// rectangle inside it. Pixels the record lacks are 0.
Picture decode(const Bitmap& bitmap, int x, int y, int w, int h);

// The picture as a data: URI of a PNG file; empty when the PNG writer fails.
std::string png_data_uri(const Picture& picture);

}  // namespace detail
}  // namespace webfmt
