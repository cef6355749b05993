#include "encode.h"

#include <algorithm>

namespace picfmt {

namespace {

constexpr std::size_t group_max = 127;
constexpr std::size_t lz_window = 4096;
constexpr std::size_t lz_min = 3;
constexpr std::size_t lz_max = 18;
constexpr int chain_tries = 48;

}  // namespace

ByteVector runlen_encode(const ByteVector& plain) {
    ByteVector out;
    out.reserve(plain.size() + plain.size() / group_max + 1);
    std::size_t i = 0;
    while (i < plain.size()) {
        std::size_t run = 1;
        while (i + run < plain.size() && plain[i + run] == plain[i] && run < group_max) ++run;
        if (run >= 3) {
            out.push_back(static_cast<unsigned char>(run));
            out.push_back(plain[i]);
            i += run;
            continue;
        }
        // Literals up to the next run of three.
        std::size_t n = 0;
        while (i + n < plain.size() && n < group_max) {
            if (i + n + 2 < plain.size() && plain[i + n] == plain[i + n + 1] && plain[i + n] == plain[i + n + 2])
                break;
            ++n;
        }
        out.push_back(static_cast<unsigned char>(0x80 + n));
        out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(i),
                   plain.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return out;
}

ByteVector lz77_encode(const ByteVector& plain) {
    ByteVector out;
    out.reserve(plain.size() + plain.size() / 8 + 1);
    // Hash chains over the last 4096 positions: head holds the latest
    // position of each 3-byte hash, chain the one before it.
    std::vector<std::int64_t> head(1 << 16, -1);
    std::vector<std::int64_t> chain(lz_window, -1);
    auto hash = [&plain](std::size_t p) {
        return (unsigned(plain[p]) * 2654435761u ^ unsigned(plain[p + 1]) * 40503u ^ plain[p + 2]) & 0xFFFF;
    };
    auto insert = [&](std::size_t p) {
        if (p + lz_min > plain.size()) return;
        const unsigned h = hash(p);
        chain[p % lz_window] = head[h];
        head[h] = static_cast<std::int64_t>(p);
    };
    std::size_t flag_at = 0;
    int item = 8;
    std::size_t p = 0;
    while (p < plain.size()) {
        if (item == 8) {
            flag_at = out.size();
            out.push_back(0);
            item = 0;
        }
        std::size_t best_len = 0, best_dist = 0;
        if (p + lz_min <= plain.size()) {
            int tries = chain_tries;
            for (std::int64_t c = head[hash(p)]; c >= 0 && tries-- > 0; c = chain[std::size_t(c) % lz_window]) {
                const std::size_t dist = p - static_cast<std::size_t>(c);
                if (dist > lz_window) break;
                std::size_t len = 0;
                const std::size_t limit = std::min(lz_max, plain.size() - p);
                while (len < limit && plain[std::size_t(c) + len] == plain[p + len]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_dist = dist;
                    if (len == lz_max) break;
                }
            }
        }
        std::size_t advance = 1;
        if (best_len >= lz_min) {
            out[flag_at] = static_cast<unsigned char>(out[flag_at] | (1u << item));
            const unsigned w = unsigned((best_len - lz_min) << 12) | unsigned(best_dist - 1);
            out.push_back(static_cast<unsigned char>(w & 0xFF));
            out.push_back(static_cast<unsigned char>(w >> 8));
            advance = best_len;
        } else {
            out.push_back(plain[p]);
        }
        for (std::size_t k = 0; k < advance; ++k) insert(p + k);
        p += advance;
        ++item;
    }
    return out;
}

ByteVector pack(int packing, const ByteVector& plain) {
    ByteVector data = plain;
    if (packing & 1) data = runlen_encode(data);
    if (packing & 2) data = lz77_encode(data);
    return data;
}

}  // namespace picfmt
