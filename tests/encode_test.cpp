// The encoders against the decoders: every packing decodes back to the
// bytes it was given, whatever the LZ77 window held before; and the topic
// hash of hotspot records.

#include <gtest/gtest.h>

#include <random>

#include "encode.h"
#include "picjoin.h"
#include "picwriter.h"
#include "reference_decoder.h"

namespace {

using picwriter::Bytes;

std::vector<Bytes> samples() {
    std::mt19937 rng(7);
    std::vector<Bytes> v = {{}, {1}, {1, 1}, {1, 1, 1}, Bytes(127, 9), Bytes(128, 9), Bytes(129, 9), Bytes(70000, 0)};
    for (std::size_t size : {3u, 17u, 255u, 4095u, 4096u, 4097u, 20000u}) {
        Bytes noise(size);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        v.push_back(noise);
        v.push_back(picwriter::picture_like(size, static_cast<std::uint32_t>(size)));
    }
    // A repeat just inside and just past the reach of a reference.
    Bytes far = picwriter::picture_like(5000, 3);
    std::copy(far.begin(), far.begin() + 40, far.begin() + 4096);
    v.push_back(far);
    return v;
}

TEST(Encoders, DecodeBackWhateverTheWindowHolds) {
    for (int packing = 0; packing < 4; ++packing) {
        for (const Bytes& plain : samples()) {
            const Bytes packed = picfmt::pack(packing, plain);
            reference::Decoder fresh, used;
            std::fill(std::begin(used.window), std::end(used.window), 0xA5);
            EXPECT_EQ(fresh.decode(packing, packed, 0, std::int64_t(packed.size())), plain)
                << "packing " << packing << ", " << plain.size() << " bytes";
            EXPECT_EQ(used.decode(packing, packed, 0, std::int64_t(packed.size())), plain)
                << "packing " << packing << ", " << plain.size() << " bytes, a used window";
        }
    }
}

TEST(Encoders, PackWhatRepeats) {
    const Bytes flat(65536, 0x11);
    EXPECT_LT(picfmt::runlen_encode(flat).size(), 1100u);  // 2 bytes for each 127
    EXPECT_LT(picfmt::lz77_encode(flat).size(), 8000u);    // 18 bytes for 2, and the flags
    const Bytes rows = picwriter::picture_like(1 << 16, 5);
    EXPECT_LT(picfmt::lz77_encode(rows).size(), rows.size() / 2);
}

TEST(TopicHash, AsHelpViewersCountIt) {
    struct Case {
        const char* context;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"A", 17},
        {"a", 17},
        {"z", 42},
        {"a1", 17 * 43 + 1},
        {"0", 10},
        {".x_", (12u * 43 + 40) * 43 + 13},
        {"a b-c!", (17u * 43 + 18) * 43 + 19},  // anything else is skipped
        {"zzzzzzz", 0},
    };
    for (const Case& c : cases) {
        if (std::string(c.context) == "zzzzzzz") {
            std::uint32_t h = 0;
            for (int i = 0; i < 7; ++i) h = h * 43 + 42;  // wraps in 32 bits
            EXPECT_EQ(picjoin::topic_hash(c.context), h);
        } else {
            EXPECT_EQ(picjoin::topic_hash(c.context), c.hash) << c.context;
        }
    }
}

}  // namespace
