/*
 * Unpacks a buffer in up to two stages: value 2 in packing turns on LZ77, whose output goes byte
 * by byte through put, where value 1 turns on run-length expansion. The window is not cleared
 * between calls, so later data can copy from what an earlier call left, while positions in it
 * start again at 0.
 */
#include "reference_decoder.h"

namespace reference {

picwriter::Bytes Decoder::decode(int packing, const picwriter::Bytes& input, std::size_t start,
                                 std::int64_t count, std::size_t* consumed) {
    picwriter::Bytes out;
    std::size_t pos = start;
    auto getc = [&]() -> int { return pos < input.size() ? input[pos++] : (++pos, -1); };
    const bool runlen = packing & 1;
    if (runlen) expander = 0;
    auto put = [&](std::uint8_t b) {
        if (!runlen) {
            out.push_back(b);
        } else if ((expander & 0x7F) == 0) {
            expander = b;
        } else if (expander & 0x80) {
            out.push_back(b);
            // Code 0x83 takes three literals and ends at 0x80, whose low seven bits are zero, so
            // the next byte is a new code.
            --expander;
        } else {
            for (int i = 0; i < expander; ++i) out.push_back(b);
            expander = 0;
        }
    };
    if (packing & 2) {
        int p = 0;
        int flags = 0, bits = 0;
        while (count > 0) {
            if (bits == 0) {
                flags = getc();
                --count;
                bits = 8;
                continue;
            }
            if (flags & 1) {
                if (count < 2) break;
                int lo = getc(), hi = getc();
                int w = (lo < 0 || hi < 0) ? -1 : lo | (hi << 8);
                count -= 2;
                // At p = 0 the word 0x1FFF gives s = -4096, which the mask turns into slot 0, and
                // n = 4.
                int s = p - (w & 0x0FFF) - 1;
                int n = ((w >> 12) & 0x0F) + 3;
                for (int i = 0; i < n; ++i) {
                    std::uint8_t b = window[s & 0xFFF];
                    window[p & 0xFFF] = b;
                    ++p;
                    ++s;
                    put(b);
                }
            } else {
                std::uint8_t b = static_cast<std::uint8_t>(getc());
                --count;
                window[p & 0xFFF] = b;
                ++p;
                put(b);
            }
            flags >>= 1;
            --bits;
        }
    } else {
        for (; count > 0; --count) put(static_cast<std::uint8_t>(getc()));
    }
    if (consumed) *consumed = pos - start;
    return out;
}

}  // namespace reference
