// The decoding rules one byte at a time, as plainly as they can be written:
// the yardstick for the library's block decoder.
#pragma once

#include <cstdint>

#include "picwriter.h"

namespace reference {

struct Decoder {
    std::uint8_t window[4096] = {};
    std::uint8_t expander = 0;

    // Decodes count bytes of input from position start (bytes past the end
    // read as -1). Returns the output; consumed receives the bytes taken.
    picwriter::Bytes decode(int packing, const picwriter::Bytes& input, std::size_t start,
                            std::int64_t count, std::size_t* consumed = nullptr);
};

}  // namespace reference
