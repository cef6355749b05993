// The encoders against the plain reference decoder: decode(encode(x)) == x
// for any bytes x, every packing and both parses, whatever the LZ77 window
// holds.

#include "encode.h"
#include "fuzz_support.h"
#include "reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int packing = data[0] & 3;
    const picwriter::Bytes plain(data + 1, data + size);
    const picfmt::Parse parse = data[0] & 4 ? picfmt::Parse::optimal : picfmt::Parse::fast;
    const picwriter::Bytes packed = picfmt::pack(packing, plain, parse);
    reference::Decoder d;
    for (std::size_t i = 0; i < sizeof d.window; ++i) d.window[i] = static_cast<std::uint8_t>(i * 7 + size);
    if (d.decode(packing, packed, 0, static_cast<std::int64_t>(packed.size())) != plain) fuzz::fail("encode/decode");
    return 0;
}
