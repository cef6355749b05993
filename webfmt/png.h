// PNG writer: a picture streamed row by row through deflate into a sink,
// lossless (palette pictures stay palette pictures of the same depth).
#pragma once

#include <cstdint>
#include <vector>

#include "sink.h"

namespace webfmt {

struct PngFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits_per_pixel = 8;              // 1, 4 or 8: palette; 24: RGB
    std::vector<unsigned char> palette;  // a .BMP colour table: B, G, R, 0 per entry (bits <= 8)
    std::uint32_t x_pels_per_meter = 0;  // pHYs; both 0: none written
    std::uint32_t y_pels_per_meter = 0;
};

class PngWriter {
public:
    PngWriter(Sink& out, const PngFormat& format);
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter();

    // One row, top row first, laid out as in a .BMP: indices packed from the
    // high bits for 1, 4 and 8 bits, B G R for 24; (width * bits + 7) / 8
    // bytes are read.
    void write_row(const unsigned char* row);
    // Ends the stream; false when not every row was given or deflate failed.
    bool finish();

private:
    struct State;
    State* state_;
};

}  // namespace webfmt
