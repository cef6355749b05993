// The metafile renderer on any bytes: the first four give the frame's width
// and height, the fifth picks a budget of bytes and one of pixels, the rest
// are the records. The SVG must stay within its budgets and end closed,
// whatever the records say.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "svg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    webfmt::SvgFrame frame;
    frame.width = data[0] | data[1] << 8;
    frame.height = data[2] | data[3] << 8;
    frame.max_bytes = data[4] & 1 ? 4096 + std::uint64_t(data[4]) * 64 : 64u << 20;
    frame.max_pixels = data[4] & 2 ? std::uint64_t(data[4]) * 256 : UINT64_MAX;
    webfmt::StringSink sink;
    const webfmt::SvgResult r = webfmt::write_svg(data + 5, size - 5, frame, sink);
    if (r.bytes != sink.bytes.size()) fuzz::fail("the SVG's length is not what was written");
    if (sink.bytes.size() > frame.max_bytes) fuzz::fail("the SVG passes its budget");
    if (r.pixels > frame.max_pixels) fuzz::fail("the bitmaps pass their budget of pixels");
    if (sink.bytes.size() < 7 || sink.bytes.compare(sink.bytes.size() - 7, 7, "</svg>\n") != 0)
        fuzz::fail("the SVG is not closed");
    if (sink.bytes.find("<script") != std::string::npos) fuzz::fail("the SVG has a script");
    return 0;
}
