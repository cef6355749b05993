// The decoders of packed picture data, and all of their state.
//
// The LZ77 decoder works in a linear buffer instead of the 4096-byte ring:
// the first 4096 bytes hold the history (on entry, the window in slot order,
// which is exactly positions -4096..-1 of a call that starts at slot 0), and
// new output follows it. Literals and references then copy in blocks. The
// output is handed on in whole steps; when there is no room for another,
// the last 4096 bytes (and any output not handed on yet) move to the front.
// On return the last 4096 positions go back into their slots. LZ77 over
// run-length on a large picture runs as two stages in two threads, each
// stage's block beginning with the 4096 positions before it.

#include <algorithm>
#include <cstring>
#include <memory>

#include "picfmt.h"
#include "platform.h"
#include "worker.h"

namespace picfmt {

namespace {

constexpr std::size_t past_end_step = 4096;
constexpr std::size_t lz_chunk = 64 * 1024;
// Long runs of stored bytes go through a block of their own: a megabyte a
// read and a write costs the system a third less than the output's buffer.
constexpr std::size_t stored_block = 1024 * 1024;
// Output for the run-length expander is handed on in smaller steps, while
// it is still in the first-level cache.
constexpr std::size_t lz_runlen_step = 8 * 1024;
constexpr std::size_t lz_max_reference = 18;
constexpr std::size_t lz_max_group = 1 + 8 * 2;  // a flag byte and eight references
constexpr std::size_t lz_group_read = lz_max_group + 8;  // literals are read 8 at a time
constexpr std::size_t lz_slack = 8 * lz_max_reference + 24;  // and the 24 bytes a reference writes

struct DecoderState {
    unsigned char window[lz77_window_size];  // slot x & 0xFFF holds position x
    unsigned char expander;                  // run-length state inside decode_stream
    unsigned char reader_count;              // runlen_read_byte's count ...
    unsigned char reader_value;              // ... and the last byte it delivered
    unsigned char past_end_bytes[past_end_step];  // what the input gives there
    unsigned char lz_buffer[lz77_window_size + lz_chunk + lz_slack];
};

DecoderState state;  // zero at start-up

bool should_stop(const InFile& in, const OutFile& out) {
    return in.exhausted() || out.failed() || out.over_limit();
}

inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(unsigned char* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
// One 16-byte move; source and destination may overlap.
inline void move16(unsigned char* dst, const unsigned char* src) {
    unsigned char v[16];
    std::memcpy(v, src, 16);
    std::memcpy(dst, v, 16);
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

// Run-length groups: a control byte, then its count (low 7 bits) of bytes
// to copy (high bit set) or one byte to repeat that many times. A group
// writes at most 127 bytes.
constexpr std::size_t runlen_group_max = 127;

// Whole groups, as long as each may read 144 bytes of input and write 143
// bytes of output: the first 16 bytes of a group in one move, the rest,
// rarely there, in 16-byte chunks. (In pictures, copied and repeated groups
// mostly take turns, which a branch predicts better than masks would do.)
// Returns the input used up.
std::size_t expand_groups(const unsigned char* p, std::size_t n, unsigned char*& out, unsigned char* out_end) {
    constexpr std::size_t read_max = 1 + runlen_group_max + 16;
    const unsigned char* const start = p;
    if (n < read_max) return 0;
    const unsigned char* const last = p + (n - read_max);
    unsigned char* dst = out;
    while (p <= last && dst + runlen_group_max <= out_end) {
        const unsigned s = p[0];
        const std::size_t count = s & 0x7F;
        if (s & 0x80) {
            std::memcpy(dst, p + 1, 16);
            if (count > 16) copy_chunks(dst + 16, p + 17, count - 16);
            p += 1 + count;
        } else if (count != 0) {
            std::memset(dst, p[1], 16);
            if (count > 16) fill_chunks(dst + 16, p[1], count - 16);
            p += 2;
        } else {
            p += 1;
        }
        dst += count;
    }
    out = dst;
    return std::size_t(p - start);
}

// Run-length expander, over a block of bytes; a group may end in a later
// block (state.expander holds what is left of it).
void expand(const unsigned char* p, std::size_t n, OutFile& out) {
    static_assert(OutFile::out_slack >= 16, "chunked writes need slack");
    unsigned char s = state.expander;
    while (n > 0) {
        if ((s & 0x7F) == 0) {
            unsigned char* dst = out.reserve(runlen_group_max);
            unsigned char* const begin = dst;
            const std::size_t used = expand_groups(p, n, dst, begin + out.room());
            out.commit(std::size_t(dst - begin));
            p += used;
            n -= used;
            if (n == 0) break;
            s = *p++;  // a control byte, and usually its group right after
            if (--n == 0 || (s & 0x7F) == 0) continue;
        }
        unsigned char* dst = out.reserve(runlen_group_max);
        if (s & 0x80) {
            const std::size_t k = std::min<std::size_t>(s & 0x7F, n);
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

// Stored bytes are read straight into the output's buffer (a long picture's
// into a block of their own, which goes to the file as it is); run-length
// groups are expanded from the input's buffer.
void plain_input(bool runlen, InFile& in, std::int64_t count, OutFile& out) {
    out.write_in_this_thread(!runlen);  // stored: a read and a write a block, no work to share
    std::unique_ptr<unsigned char[]> block;
    if (!runlen && count >= std::int64_t(2 * stored_block)) block.reset(new unsigned char[stored_block]);
    while (count > 0 && !should_stop(in, out)) {
        std::size_t k = 0;
        if (runlen) {
            const unsigned char* const p = in.peek(k);
            if (k > 0) {
                k = static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t(k)));
                expand(p, k, out);
                in.consume(k);
                count -= static_cast<std::int64_t>(k);
                continue;
            }
        }
        // Past the end of the input, small steps: the limit on bytes read
        // there then holds to within one of them.
        unsigned char* const dst = runlen ? state.past_end_bytes : block ? block.get() : out.reserve(1);
        k = static_cast<std::size_t>(
            std::min<std::int64_t>(count, std::int64_t(runlen ? past_end_step : block ? stored_block : out.room())));
        if (in.remaining() < k) k = static_cast<std::size_t>(std::min<std::uint64_t>(k, in.remaining() + past_end_step));
        in.read(dst, k);
        if (runlen)
            expand(dst, k, out);
        else if (block)
            out.write(dst, k);
        else
            out.commit(k);
        count -= static_cast<std::int64_t>(k);
    }
    out.write_in_this_thread(false);
}

// One reference: length bytes from distance back. The buffer has slack
// behind its end, so a far reference may write a fixed 18 bytes, and a run
// of one byte or a repeat of 8 or more 24.
inline void copy_reference(unsigned char* dst, std::size_t distance, std::size_t length) {
    const unsigned char* src = dst - distance;
    if (distance >= lz_max_reference) {
        std::memcpy(dst, src, lz_max_reference);
    } else if (distance == 1) {
        const std::uint64_t run = std::uint64_t(*src) * 0x0101010101010101u;
        store8(dst, run);
        store8(dst + 8, run);
        store8(dst + 16, run);
    } else if (distance >= 8) {
        // Each 8 bytes read were written before they are read.
        store8(dst, load8(src));
        store8(dst + 8, load8(src + 8));
        store8(dst + 16, load8(src + 16));
    } else if (distance >= length) {
        std::memcpy(dst, src, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];  // repeats what it just wrote
    }
}

// The number of clear bits below the lowest set one, for 1..0x1FF (a flag
// byte with the group's end marked in bit 8).
#if defined(__GNUC__) || defined(__clang__)
inline unsigned lowest_set_bit(unsigned v) { return static_cast<unsigned>(__builtin_ctz(v)); }
#else
struct LowestSetBit {
    unsigned char n[0x200];
    constexpr LowestSetBit() : n() {
        for (unsigned v = 1; v < 0x200; ++v) {
            unsigned k = 0;
            while (!(v >> k & 1)) ++k;
            n[v] = static_cast<unsigned char>(k);
        }
    }
};
constexpr LowestSetBit lowest_set_bits;
inline unsigned lowest_set_bit(unsigned v) { return lowest_set_bits.n[v]; }
#endif

// Whole groups of eight items, none of which may reach the end of the
// packed data or of the buffered input. A group is runs of literals, each
// ended by a reference or by the group's end (bit 8, set here): a run of up
// to 8 literals is one 8-byte copy. A reference copies 24 bytes, 16 and then
// 8, which is right for any distance of 16 or more and for any reference no
// longer than its distance; the others, short repeats, copy byte by byte.
void lz77_groups(const unsigned char*& in, const unsigned char* last, unsigned char* buf, std::size_t& at,
                 std::size_t end) {
    const unsigned char* p = in;
    std::size_t q = at;
    while (p <= last && q < end) {
        unsigned flags = *p++ | 0x100u;
        for (;;) {
            const unsigned literals = lowest_set_bit(flags);
            store8(buf + q, load8(p));
            p += literals;
            q += literals;
            flags >>= literals;
            if (flags == 1) break;
            const std::size_t w = std::size_t(p[0]) | (std::size_t(p[1]) << 8);
            p += 2;
            const std::size_t distance = (w & 0x0FFF) + 1;
            const std::size_t length = (w >> 12) + 3;
            unsigned char* const dst = buf + q;
            const unsigned char* const src = dst - distance;
            if ((distance < length) & (distance < 16)) {
                copy_reference(dst, distance, length);
            } else {
                move16(dst, src);
                store8(dst + 16, load8(src + 16));
            }
            q += length;
            flags >>= 1;
        }
    }
    in = p;
    at = q;
}

// Decodes from the input into buf at q (positions before it are history):
// whole groups while they cannot reach the end of the data or of the
// buffered input, until q reaches end; else one group, item by item, with
// the end-of-data rules.
void lz77_step(InFile& in, std::int64_t& remaining, unsigned char* buf, std::size_t& q, std::size_t end) {
    std::size_t available = 0;
    const unsigned char* p = in.peek(available);
    if (available >= lz_group_read && remaining >= std::int64_t(lz_max_group)) {
        const unsigned char* const start = p;
        const unsigned char* const last =
            p + std::min<std::int64_t>(std::int64_t(available) - (lz_group_read - lz_max_group), remaining) -
            lz_max_group;
        lz77_groups(p, last, buf, q, end);
        in.consume(std::size_t(p - start));
        remaining -= p - start;
        return;
    }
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
        } else {
            buf[q++] = static_cast<unsigned char>(in.get());
            --remaining;
        }
    }
}

// The window after a call: position produced - 4096 + i goes back to slot
// (produced + i) & 0xFFF; last points at the last 4096 positions.
void keep_window(const unsigned char* last, std::uint64_t produced) {
    const std::size_t history = lz77_window_size;
    const std::size_t start = static_cast<std::size_t>(produced & 0xFFF);
    std::memcpy(state.window + start, last, history - start);
    std::memcpy(state.window, last + (history - start), start);
}

void lz77_input(bool runlen, InFile& in, std::int64_t count, OutFile& out) {
    unsigned char* const buf = state.lz_buffer;
    const std::size_t history = lz77_window_size;
    const std::size_t full = history + lz_chunk;
    std::memcpy(buf, state.window, history);
    std::size_t q = history;     // buffer index of the next position
    std::size_t handed = q;      // of the positions before it, those handed on
    const std::size_t step = runlen ? lz_runlen_step : lz_chunk;
    std::uint64_t produced = 0;  // positions written in this call

    std::int64_t remaining = count;
    while (remaining > 0 && !should_stop(in, out)) {
        const std::size_t q_start = q;
        lz77_step(in, remaining, buf, q, handed + step);
        produced += q - q_start;
        if (q - handed >= step) {
            // Whole steps: 64 KiB ones (LZ77 alone) go to the file uncopied.
            const std::size_t n = q - handed - (q - handed) % step;
            emit(runlen, buf + handed, n, out);
            handed += n;
        }
        if (handed + step > full) {
            // No room for another step: the window, and what is not handed
            // on yet, to the front.
            const std::size_t from = std::min(handed, q - history);
            std::memmove(buf, buf + from, q - from);
            q -= from;
            handed -= from;
        }
    }
    emit(runlen, buf + handed, q - handed, out);
    keep_window(buf + q - history, produced);
}

// LZ77 over run-length, for large pictures, in two threads: a helper
// decodes LZ77 into one half while this thread expands the other. Each
// half starts with the last 4096 positions before it. Each half is one job
// of the helper's, so that neither thread spins while the other works; the
// helper alone touches the input during a job, this thread alone the
// output, and it starts no further job once the output has failed or is
// full.
constexpr std::int64_t lz_pipeline_least = 1024 * 1024;  // packed bytes
constexpr std::size_t lz_half = 256 * 1024;

struct Half {
    unsigned char bytes[lz77_window_size + lz_half + lz_slack];
    std::size_t n = 0;  // positions after the history
};

struct Pipeline {
    Worker helper;
    Half halves[2];
    // The job's state: the half it fills, and what is left of the input.
    int next = 0;
    InFile* in = nullptr;
    std::int64_t remaining = 0;
    std::uint64_t produced = 0;
    const unsigned char* tail = nullptr;  // the last 4096 positions
    bool last = false;                    // the input is done with
};

Pipeline pipeline;

// The helper's job: the next half.
void decode_half(void*) {
    Pipeline& p = pipeline;
    Half& half = p.halves[p.next];
    const std::size_t history = lz77_window_size;
    std::memcpy(half.bytes, p.tail, history);
    std::size_t q = history;
    while (q < history + lz_half && p.remaining > 0 && !p.in->exhausted())
        lz77_step(*p.in, p.remaining, half.bytes, q, history + lz_half);
    half.n = q - history;
    p.produced += half.n;
    p.tail = half.bytes + q - history;
    p.last = p.remaining <= 0 || p.in->exhausted();
}

// False when there is no helper to be had: the caller decodes alone.
bool lz77_runlen_pipelined(InFile& in, std::int64_t count, OutFile& out) {
    if (count < lz_pipeline_least || should_stop(in, out) || !pipeline.helper.available()) return false;
    Pipeline& p = pipeline;
    p.in = &in;
    p.remaining = count;
    p.produced = 0;
    p.tail = state.window;
    p.next = 0;
    p.helper.start(decode_half, nullptr);
    p.helper.wait();
    for (;;) {
        const Half& ready = p.halves[p.next];
        const bool last = p.last;
        if (!last) {
            p.next ^= 1;
            p.helper.start(decode_half, nullptr);
        }
        expand(ready.bytes + lz77_window_size, ready.n, out);
        p.helper.wait();  // done with the input: it is this thread's again
        if (last) break;
        if (out.failed() || out.over_limit()) {
            p.last = true;
            break;
        }
    }
    if (p.last) keep_window(p.tail, p.produced);
    return true;
}

}  // namespace

void copy_bytes(InFile& in, std::int64_t count, OutFile& out) {
    plain_input(false, in, count, out);
}

void decode_stream(int packing, InFile& in, std::int64_t count, OutFile& out) {
    bool runlen = (packing & packing_runlen) != 0;
    if (runlen) state.expander = 0;
    if (!(packing & packing_lz77))
        plain_input(runlen, in, count, out);
    else if (!(runlen && lz77_runlen_pipelined(in, count, out)))
        lz77_input(runlen, in, count, out);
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
