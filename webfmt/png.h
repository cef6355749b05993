// PNG writer: a picture streamed row by row through deflate into a sink,
// lossless (palette pictures stay palette pictures of the same depth).
//
// The file is the signature, IHDR, PLTE (palette pictures), tRNS (a palette
// picture with a transparent index), pHYs (when the
// picture has a resolution), IDAT chunks of at most png_idat_size bytes as
// deflate fills them, and IEND. Palette rows go unfiltered, as filters only
// lengthen indexed rows; each RGB row takes the filter whose bytes have the
// least sum of absolute (signed) values, the choice of the common writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sink.h"

namespace webfmt {

// zlib's own default: near level 9's size on these pictures at a fraction
// of its time (the README has the figures).
constexpr int png_default_level = 6;
constexpr std::size_t png_idat_size = 16 * 1024;

struct PngFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits_per_pixel = 8;              // 1, 2, 4 or 8: palette; 24: RGB
    std::vector<unsigned char> palette;  // a .BMP colour table: B, G, R, 0 per entry (bits <= 8)
    int transparent = -1;                // a palette index drawn as the background (tRNS); -1: none
    std::uint32_t x_pels_per_meter = 0;  // pHYs; both 0: none written
    std::uint32_t y_pels_per_meter = 0;
    int level = png_default_level;       // zlib's 0..9
};

// True when the format can be written as a valid PNG: sides of 1 to
// 2^31 - 1 pixels, one of the depths above, and for palette pictures 1 to
// 2^bits entries.
bool png_writable(const PngFormat& format);

// The most bytes a PNG of this format can take, whatever its pixels (the
// deflate stream at its worst, stored blocks): room for it can be found
// before a byte is written.
std::uint64_t png_size_bound(const PngFormat& format);

class PngWriter {
public:
    // Writes the chunks before the pixels at once. A format that is not
    // png_writable writes nothing, and finish() says false.
    PngWriter(Sink& out, const PngFormat& format);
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

}  // namespace webfmt
