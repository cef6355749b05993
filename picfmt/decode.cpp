// The decoders of packed picture data, and all of their state.
//
// The LZ77 decoder works in a linear buffer instead of the 4096-byte ring:
// the first 4096 bytes hold the history (on entry, the window in slot order,
// which is exactly positions -4096..-1 of a call that starts at slot 0), and
// new output follows it. Literals and references then copy in blocks; when
// the buffer fills, its output is handed on and the last 4096 bytes move to
// the front. On return the last 4096 positions go back into their slots.

#include <algorithm>
#include <cstring>

#include "picfmt.h"

namespace picfmt {

namespace {

constexpr std::size_t copy_chunk = 256 * 1024;
constexpr std::size_t past_end_step = 4096;
constexpr std::size_t lz_chunk = 64 * 1024;
constexpr std::size_t lz_max_reference = 18;
constexpr std::size_t lz_max_group = 1 + 8 * 2;  // a flag byte and eight references
constexpr std::size_t lz_group_read = lz_max_group + 8;
constexpr std::size_t lz_slack = 8 * lz_max_reference;

struct DecoderState {
    unsigned char window[lz77_window_size];  // slot x & 0xFFF holds position x
    unsigned char expander;                  // run-length state inside decode_stream
    unsigned char reader_count;              // runlen_read_byte's count ...
    unsigned char reader_value;              // ... and the last byte it delivered
    unsigned char copy_buffer[copy_chunk];
    unsigned char lz_buffer[lz77_window_size + lz_chunk + lz_slack];
};

DecoderState state;  // zero at start-up

bool should_stop(const InFile& in, const OutFile& out) {
    return in.exhausted() || out.failed() || out.over_limit();
}

// 16 bytes at a time, rounding up: callers leave room for the overrun.
inline void copy_chunks(unsigned char* dst, const unsigned char* src, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) std::memcpy(dst + i, src + i, 16);
}
inline void fill_chunks(unsigned char* dst, unsigned char b, std::size_t n) {
    unsigned char v[16];
    std::memset(v, b, sizeof v);
    for (std::size_t i = 0; i < n; i += 16) std::memcpy(dst + i, v, 16);
}

// Run-length expander, over a block of bytes. A group writes at most 127
// bytes; while 143 or more input bytes are left, literal groups may read
// ahead in 16-byte chunks.
void expand(const unsigned char* p, std::size_t n, OutFile& out) {
    constexpr std::size_t group_max = 127;
    static_assert(OutFile::out_slack >= 16, "chunked writes need slack");
    unsigned char s = state.expander;
    while (n > 0) {
        if ((s & 0x7F) == 0) {
            s = *p++;  // a control byte, and usually its group right after
            if (--n == 0 || (s & 0x7F) == 0) continue;
        }
        unsigned char* dst = out.reserve(group_max);
        if (s & 0x80) {
            const std::size_t k = std::min<std::size_t>(s & 0x7F, n);
            if (n >= group_max + 16)
                copy_chunks(dst, p, k);
            else
                std::memcpy(dst, p, k);
            out.commit(k);
            p += k;
            n -= k;
            s = static_cast<unsigned char>(s - k);
        } else {
            fill_chunks(dst, *p++, s);
            out.commit(s);
            --n;
            s = 0;
        }
    }
    state.expander = s;
}

// Output layer of decode_stream.
void emit(bool runlen, const unsigned char* p, std::size_t n, OutFile& out) {
    if (runlen)
        expand(p, n, out);
    else
        out.write(p, n);
}

void plain_input(bool runlen, InFile& in, std::int64_t count, OutFile& out) {
    while (count > 0 && !should_stop(in, out)) {
        std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(count, copy_chunk));
        // Past the end of the input, small steps: the limit on bytes read
        // there then holds to within one of them.
        if (in.remaining() < k) k = static_cast<std::size_t>(std::min<std::uint64_t>(k, in.remaining() + past_end_step));
        in.read(state.copy_buffer, k);
        emit(runlen, state.copy_buffer, k, out);
        count -= static_cast<std::int64_t>(k);
    }
}

// Clear bits below the lowest set bit of a flag byte (8 for 0): the number
// of literals that come next.
struct TrailingZeros {
    unsigned char n[256];
    constexpr TrailingZeros() : n() {
        for (int v = 0; v < 256; ++v) {
            int k = 0;
            while (k < 8 && !(v >> k & 1)) ++k;
            n[v] = static_cast<unsigned char>(k);
        }
    }
    unsigned operator[](unsigned v) const { return n[v]; }
};
constexpr TrailingZeros trailing_zeros;

// One reference: n bytes from distance back. The buffer has slack behind
// its end, so a far reference may copy a fixed 18 bytes.
inline void copy_reference(unsigned char* dst, std::size_t distance, std::size_t length) {
    const unsigned char* src = dst - distance;
    if (distance >= lz_max_reference) {
        std::memcpy(dst, src, lz_max_reference);
    } else if (distance == 1) {
        std::memset(dst, *src, length);
    } else if (distance >= length) {
        std::memcpy(dst, src, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];  // repeats what it just wrote
    }
}

void lz77_input(bool runlen, InFile& in, std::int64_t count, OutFile& out) {
    unsigned char* const buf = state.lz_buffer;
    const std::size_t history = lz77_window_size;
    const std::size_t full = history + lz_chunk;
    std::memcpy(buf, state.window, history);
    std::size_t q = history;     // buffer index of the next position
    std::uint64_t produced = 0;  // positions written in this call

    std::int64_t remaining = count;
    while (remaining > 0 && !should_stop(in, out)) {
        std::size_t available = 0;
        const unsigned char* p = in.peek(available);
        if (available >= lz_group_read && remaining >= std::int64_t(lz_max_group)) {
            // Whole groups that cannot reach the end of the data or of the
            // buffered input: no checks inside. Literals read up to 8 bytes
            // ahead, within the buffered input.
            const unsigned char* const start = p;
            const unsigned char* const limit =
                p + std::min<std::int64_t>(std::int64_t(available) - (lz_group_read - lz_max_group), remaining) -
                lz_max_group;
            const std::size_t q_start = q;
            while (p <= limit && q < full) {
                // Bit 8 marks the end of the group; a run of clear bits is a
                // run of literals, copied 8 bytes at a time.
                unsigned flags = *p++ | 0x100u;
                while (flags != 1) {
                    if (flags & 1) {
                        const unsigned w = unsigned(p[0]) | (unsigned(p[1]) << 8);
                        p += 2;
                        const std::size_t length = ((w >> 12) & 0x0F) + 3;
                        copy_reference(buf + q, (w & 0x0FFF) + 1, length);
                        q += length;
                        flags >>= 1;
                    } else {
                        const unsigned literals = trailing_zeros[flags & 0xFF];
                        std::memcpy(buf + q, p, 8);
                        p += literals;
                        q += literals;
                        flags >>= literals;
                    }
                }
            }
            in.consume(std::size_t(p - start));
            remaining -= p - start;
            produced += q - q_start;
        } else {
            // One group, item by item, with the end-of-data rules.
            unsigned flags = static_cast<unsigned>(in.get());
            --remaining;
            for (int item = 0; item < 8 && remaining > 0; ++item, flags >>= 1) {
                if (flags & 1) {
                    if (remaining < 2) {
                        remaining = 0;  // a reference needs both bytes
                        break;
                    }
                    const int lo = in.get();
                    const int hi = in.get();
                    const unsigned w = (lo < 0 || hi < 0) ? 0xFFFFu : unsigned(lo | (hi << 8));
                    remaining -= 2;
                    const std::size_t length = ((w >> 12) & 0x0F) + 3;
                    copy_reference(buf + q, (w & 0x0FFF) + 1, length);
                    q += length;
                    produced += length;
                } else {
                    buf[q++] = static_cast<unsigned char>(in.get());
                    --remaining;
                    ++produced;
                }
            }
        }
        if (q >= full) {
            emit(runlen, buf + history, q - history, out);
            std::memmove(buf, buf + q - history, history);
            q = history;
        }
    }
    emit(runlen, buf + history, q - history, out);

    // Position produced - 4096 + i goes back to slot (produced + i) & 0xFFF.
    const unsigned char* last = buf + q - history;
    std::size_t start = static_cast<std::size_t>(produced & 0xFFF);
    std::memcpy(state.window + start, last, history - start);
    std::memcpy(state.window, last + (history - start), start);
}

}  // namespace

void copy_bytes(InFile& in, std::int64_t count, OutFile& out) {
    plain_input(false, in, count, out);
}

void decode_stream(int packing, InFile& in, std::int64_t count, OutFile& out) {
    bool runlen = (packing & packing_runlen) != 0;
    if (runlen) state.expander = 0;
    if (packing & packing_lz77)
        lz77_input(runlen, in, count, out);
    else
        plain_input(runlen, in, count, out);
}

void runlen_reset() {
    state.reader_count = 0;
    state.reader_value = 0;
}

int runlen_read_byte(InFile& in) {
    if ((state.reader_count & 0x7F) == 0) {
        state.reader_count = static_cast<unsigned char>(in.get());
        state.reader_value = static_cast<unsigned char>(in.get());
    } else if (state.reader_count & 0x80) {
        state.reader_value = static_cast<unsigned char>(in.get());
    }
    --state.reader_count;
    return state.reader_value;
}

void lz77_window_snapshot(unsigned char (&window)[lz77_window_size]) {
    std::memcpy(window, state.window, lz77_window_size);
}

void lz77_window_restore(const unsigned char (&window)[lz77_window_size]) {
    std::memcpy(state.window, window, lz77_window_size);
}

}  // namespace picfmt
