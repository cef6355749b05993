// PNG writer: a picture's rows, laid out as in a .BMP, as a PNG file written
// into a sink, lossless.
//
// write_png() reads the rows twice: once to learn the colours they use, once
// to write them in the smallest form that holds exactly those colours: a
// palette of the colours used (no entry twice, none unused; indices past
// the .BMP's colour table are black, as .BMP readers show them), grey
// without a palette where every colour is grey, in the fewest bits that
// hold them; RGB of at most 256 colours as a palette. PngWriter alone writes
// the rows as they are given (palette pictures keep their palette and
// depth).
//
// The file is the signature, IHDR, PLTE (palette pictures), tRNS (a
// transparent colour), pHYs (when the picture has a resolution), the bmDP
// chunk (below), the IDAT chunks and IEND. Palette rows and grey rows of
// fewer than 8 bits go unfiltered, as filters only lengthen them; others
// take for each row the filter whose bytes have the least sum of absolute
// (signed) values, and, where the rows are deflated whole, no filter at all
// is tried beside that and the smaller kept (8-bit grey rows below the best
// level: the two ranked by a quick deflate, and the smaller deflated two
// levels deeper). Rows of up to png_whole_limit bytes (png_best_whole_limit
// at the best level) are deflated whole (libdeflate where the build has it,
// else zlib), into one IDAT chunk; longer ones stream through zlib a row at
// a time, into IDAT chunks of png_idat_size bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sink.h"

namespace webfmt {

// Levels 0 (stored) to 12 (libdeflate's smallest); zlib takes them up to 6
// as they are, 6 for 7 to 11 (about libdeflate's 7 in size), and 9 for 12. 7 is where libdeflate stops getting much smaller for the time it
// takes (the README has the figures); png_best_level is near what the
// slowest optimisers reach, at a fraction of their time.
constexpr int png_default_level = 7;
constexpr int png_best_level = 12;
constexpr int png_max_level = 12;
constexpr std::size_t png_idat_size = 16 * 1024;
// The filtered rows deflated whole, at most (twice over when no filter is
// tried too): more stream through zlib, in fixed memory.
constexpr std::size_t png_whole_limit = 3u << 20;
// At the best level libdeflate's compressor holds about 8 MiB of its own
// once its match cache fills, so rows are deflated whole up to this many
// bytes there, that the rows, its output and it stay under 16 MiB.
constexpr std::size_t png_best_whole_limit = 3u << 19;

// "libdeflate" or "zlib": what deflates whole rows in this build.
const char* png_deflater();

struct PngFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits_per_pixel = 8;              // of the rows given: 1, 2, 4 or 8: palette; 24: RGB
    std::vector<unsigned char> palette;  // a .BMP colour table: B, G, R, 0 per entry (bits <= 8)
    std::uint32_t x_pels_per_meter = 0;  // pHYs; both 0: none written
    std::uint32_t y_pels_per_meter = 0;
    int level = png_default_level;       // 0..png_max_level
    // The colour shown transparent (tRNS): for palette rows the index of its
    // entry, for 24 bits its value 0xRRGGBB; -1: none. write_png() keeps it
    // apart from opaque entries of the same colour.
    std::int64_t transparent = -1;
    // The picture's own bits per pixel and colour-table entries, written
    // into the private chunk bmDP (3 bytes: the bits, and the entries
    // big-endian) where a reader that keeps the PNG's depth, or takes the
    // fewest bits that index its palette, would give the picture another
    // depth than its own; 0: no chunk.
    int picture_bits = 0;
    std::uint32_t picture_entries = 0;
    // The PNG's rows deflated whole up to this many bytes, else streamed.
    std::size_t whole_limit = png_whole_limit;
};

// True when the format can be written as a valid PNG: sides of 1 to
// 2^31 - 1 pixels, one of the depths above, a level of 0 to 12, and for
// palette pictures 1 to 2^bits entries.
bool png_writable(const PngFormat& format);

// The most bytes a PNG of this format can take, whatever its pixels and
// however it is reduced (the deflate stream at its worst, stored blocks):
// room for it can be found before a byte is written.
std::uint64_t png_size_bound(const PngFormat& format);

// What the rows use, learnt in a pass over them before they are written.
class PngColours {
public:
    explicit PngColours(const PngFormat& format);
    // One row, as PngWriter::write_row takes it.
    void add_row(const unsigned char* row);
    // True once more rows can not change what is learnt (an RGB picture
    // of more than 256 colours).
    bool settled() const { return many_; }

    // Palette rows: which indices the pixels use (256 flags).
    const bool* used() const { return used_; }
    // RGB rows: the colours (0xRRGGBB), in the order first met, when there
    // are at most 256 of them.
    bool few() const { return !many_; }
    const std::vector<std::uint32_t>& colours() const { return colours_; }

private:
    int bits_;
    std::uint32_t width_;
    bool used_[256] = {};
    bool many_ = false;
    std::vector<std::uint32_t> colours_;
    std::vector<std::int32_t> slots_;  // an open-addressed set of colours_' places
    std::uint32_t last_ = 0;
    bool have_last_ = false;
};

class PngWriter {
public:
    // Writes the chunks before the pixels at once, the rows as given. A
    // format that is not png_writable writes nothing, and finish() says false.
    PngWriter(Sink& out, const PngFormat& format);
    // The same, in the smallest form that holds the colours found.
    PngWriter(Sink& out, const PngFormat& format, const PngColours& colours);
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter();

    // One row, top row first, laid out as in a .BMP: indices packed from the
    // high bits for 1, 2, 4 and 8 bits, B G R for 24; (width * bits + 7) / 8
    // bytes are read. Rows beyond the height are not written, and make
    // finish() say false.
    void write_row(const unsigned char* row);
    // Ends the stream; false when not every row was given or deflate failed.
    bool finish();

private:
    struct State;
    State* state_;
};

// The rows of a picture, top row first, as write_row takes them: row(y) is
// asked for y = 0, 1, ... in order, twice over (the first pass may end
// early); nullptr stops, and the PNG is not finished.
using PngRowSource = std::function<const unsigned char*(std::uint32_t y)>;

// The picture in the smallest form that holds its colours; false when a row
// was missing or deflate failed.
bool write_png(Sink& out, const PngFormat& format, const PngRowSource& row);

}  // namespace webfmt
