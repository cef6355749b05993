// The encoders against the decoders: every packing decodes back to the
// bytes it was given, whatever the LZ77 window held before; the optimal
// parse against one found the slow way; and the topic hash of hotspot
// records.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "encode.h"
#include "picfmt.h"
#include "picjoin.h"
#include "picwriter.h"
#include "reference_decoder.h"
#include "temp_stream.h"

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

const picfmt::Parse parses[] = {picfmt::Parse::fast, picfmt::Parse::optimal};

// Sizes around the encoders' blocks: a piece of 64 KiB, a block of 256 KiB
// with the window and the parse's 64 KiB before it.
std::vector<Bytes> long_samples() {
    std::vector<Bytes> v;
    for (std::size_t size : {65535u, 65536u, 65537u, 70000u, 300000u, 700000u})
        v.push_back(picwriter::picture_like(size, static_cast<std::uint32_t>(size)));
    v.push_back(Bytes(200000, 0x33));  // one run, where the parse's paths never meet
    Bytes steps(150000);
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<std::uint8_t>(i / 5000);
    v.push_back(steps);
    return v;
}

picfmt::ByteVector pack_in_pieces(int packing, const Bytes& plain, picfmt::Parse parse, std::size_t piece) {
    picfmt::ByteVector out;
    picfmt::VectorSink sink(out);
    std::unique_ptr<picfmt::Encoder> e = picfmt::packing_encoder(packing, sink, parse);
    for (std::size_t at = 0; at < plain.size(); at += piece) e->write(plain.data() + at, std::min(piece, plain.size() - at));
    e->finish();
    return out;
}

TEST(Encoders, DecodeBackThroughDecodeStream) {
    std::vector<Bytes> all = samples();
    for (const Bytes& b : long_samples()) all.push_back(b);
    for (int packing = 0; packing < 4; ++packing) {
        for (picfmt::Parse parse : parses) {
            for (const Bytes& plain : all) {
                const Bytes packed = picfmt::pack(packing, plain, parse);
                teststream::Input in(packed);
                teststream::Output out;
                picfmt::decode_stream(packing, in.in(), std::int64_t(packed.size()), out.out());
                EXPECT_TRUE(out.bytes() == plain) << "packing " << packing << ", parse " << int(parse) << ", "
                                                  << plain.size() << " bytes";
            }
        }
    }
}

TEST(Encoders, PiecesOfAnySizeGiveTheSameBytes) {
    const Bytes plain = picwriter::picture_like(150000, 9);
    for (int packing = 1; packing < 4; ++packing) {
        for (picfmt::Parse parse : parses) {
            const picfmt::ByteVector whole = picfmt::pack(packing, plain, parse);
            for (std::size_t piece : {1u, 7u, 130u, 4099u, 65536u})
                EXPECT_TRUE(pack_in_pieces(packing, plain, parse, piece) == whole)
                    << "packing " << packing << ", parse " << int(parse) << ", pieces of " << piece;
        }
    }
}

TEST(Encoders, RunLengthGroups) {
    struct Case {
        Bytes plain, packed;
    };
    const Bytes a127(127, 'a');
    const Case cases[] = {
        {{}, {}},
        {{'a'}, {0x81, 'a'}},
        {{'a', 'a'}, {0x82, 'a', 'a'}},
        {{'a', 'a', 'a'}, {0x03, 'a'}},
        {{'x', 'a', 'a', 'a', 'y'}, {0x81, 'x', 0x03, 'a', 0x81, 'y'}},
        {a127, {0x7F, 'a'}},
        {picwriter::operator+(a127, {'a'}), {0x7F, 'a', 0x81, 'a'}},
        {picwriter::operator+(a127, {'a', 'a', 'a'}), {0x7F, 'a', 0x03, 'a'}},
    };
    for (const Case& c : cases) EXPECT_EQ(picfmt::runlen_encode(c.plain), c.packed) << c.plain.size() << " bytes";
    // 127 literals fill a group; the next byte opens another.
    Bytes mixed(130);
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<std::uint8_t>(i);
    const Bytes packed = picfmt::runlen_encode(mixed);
    ASSERT_EQ(packed.size(), 132u);
    EXPECT_EQ(packed[0], 0xFF);
    EXPECT_EQ(packed[128], 0x83);
}

// The least cost of a parse, found the slow way: every distance of the
// window tried at every position for its longest match, then every item
// from every position. 9 bits a literal, 17 a reference.
std::uint64_t least_cost(const Bytes& plain) {
    const std::size_t n = plain.size();
    std::vector<std::size_t> longest(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t d = 1; d <= 4096 && d <= i; ++d) {
            std::size_t len = 0;
            while (len < 18 && i + len < n && plain[i + len - d] == plain[i + len]) ++len;
            longest[i] = std::max(longest[i], len);
        }
    }
    std::vector<std::uint64_t> cost(n + 1, UINT64_MAX);
    cost[n] = 0;
    for (std::size_t i = n; i-- > 0;) {
        cost[i] = 9 + cost[i + 1];
        for (std::size_t len = 3; len <= longest[i]; ++len) cost[i] = std::min(cost[i], 17 + cost[i + len]);
    }
    return cost[0];
}

TEST(Encoders, OptimalParseIsTheLeastThereIs) {
    std::mt19937 rng(11);
    std::vector<Bytes> inputs;
    for (unsigned alphabet : {2u, 3u, 5u, 16u}) {
        for (std::size_t size : {1u, 2u, 3u, 4u, 19u, 40u, 300u, 2000u, 6000u}) {
            Bytes b(size);
            for (auto& x : b) x = static_cast<std::uint8_t>(rng() % alphabet);
            inputs.push_back(b);
        }
    }
    inputs.push_back(picwriter::picture_like(9000, 4));
    inputs.push_back(Bytes(1000, 0));
    for (const Bytes& plain : inputs) {
        const picfmt::ByteVector best = picfmt::lz77_encode(plain, picfmt::Parse::optimal);
        // Items of 9 and 17 bits fill flag bytes, literals and words exactly.
        EXPECT_EQ(best.size(), (least_cost(plain) + 7) / 8) << plain.size() << " bytes";
        EXPECT_LE(best.size(), picfmt::lz77_encode(plain).size()) << plain.size() << " bytes";
    }
}

TEST(Encoders, FastWithinAPercentOfTheLeast) {
    const Bytes rows = picwriter::picture_like(1 << 20, 1);
    const double fast = double(picfmt::lz77_encode(rows).size());
    const double least = double(picfmt::lz77_encode(rows, picfmt::Parse::optimal).size());
    EXPECT_LE(fast, 1.01 * least);
}

// A picture of tiles as screens have them: flat ones, dithered gradients
// (whose rows repeat four rows, 4096 bytes, back), text of 8 x 12 glyphs
// and noisy photographs. A match followed from that far back leaves its
// positions out of reach of the rows below.
Bytes tiled_picture(std::uint32_t seed) {
    static const std::uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    constexpr std::size_t width = 1024, height = 512;
    std::mt19937 rng(seed);
    std::uint8_t glyphs[64][12];
    for (auto& g : glyphs)
        for (std::size_t r = 0; r < 12; ++r) g[r] = r < 2 || r > 9 ? 0 : static_cast<std::uint8_t>(rng());
    Bytes rows(width * height, static_cast<std::uint8_t>(rng()));
    for (std::size_t ty = 0; ty < height; ty += 64)
        for (std::size_t tx = 0; tx < width; tx += 128) {
            const unsigned kind = rng() % 4, base = rng() % 192, levels = 2 + rng() % 30;
            const std::uint8_t fg = static_cast<std::uint8_t>(rng()), bg = static_cast<std::uint8_t>(rng());
            for (std::size_t y = ty; y < ty + 64; ++y) {
                int v = int(base + rng() % 16);
                for (std::size_t x = 0; x < 128; ++x) {
                    std::uint8_t& b = rows[y * width + tx + x];
                    if (kind == 0) b = fg;
                    if (kind == 1) b = static_cast<std::uint8_t>(base + (x * levels * 16 / 128 + bayer[y & 3][x & 3]) / 16);
                    if (kind == 2) {
                        v = std::clamp(v + int(rng() % 7) - 3, int(base), int(base) + 47);
                        b = static_cast<std::uint8_t>(v);
                    }
                    if (kind == 3) b = bg;
                }
            }
            if (kind != 3) continue;
            for (std::size_t line = ty; line + 12 <= ty + 64; line += 14)
                for (std::size_t x = tx; x + 8 <= tx + 128; x += 8) {
                    const auto& g = glyphs[rng() % 64];
                    for (std::size_t r = 0; r < 12; ++r)
                        for (std::size_t bit = 0; bit < 8; ++bit)
                            if (g[r] >> bit & 1) rows[(line + r) * width + x + bit] = fg;
                }
        }
    return rows;
}

TEST(Encoders, FastWithinAPercentOfTheLeastOnTiledPictures) {
    const Bytes rows = tiled_picture(11);
    const double fast = double(picfmt::lz77_encode(rows).size());
    const double least = double(picfmt::lz77_encode(rows, picfmt::Parse::optimal).size());
    EXPECT_LE(fast, 1.01 * least);
}

TEST(Encoders, OptimalOverALongRun) {
    // A literal, then references of 18: the parse keeps to that although
    // its paths never meet within a block.
    const Bytes run(200000, 0x33);
    const std::uint64_t references = (run.size() - 1 + 17) / 18;
    EXPECT_EQ(picfmt::lz77_encode(run, picfmt::Parse::optimal).size(), (9 + 17 * references + 7) / 8);
}

TEST(Encoders, PackWhatRepeats) {
    const Bytes flat(65536, 0x11);
    EXPECT_LT(picfmt::runlen_encode(flat).size(), 1100u);  // 2 bytes for each 127
    EXPECT_LT(picfmt::lz77_encode(flat).size(), 8000u);    // 18 bytes for 2, and the flags
    const Bytes rows = picwriter::picture_like(1 << 16, 5);
    EXPECT_LT(picfmt::lz77_encode(rows).size(), rows.size() / 2);
}

// smallest tries LZ77 over run-length only for readers that unpack it:
// screenshots' long runs of one colour pack smallest that way.
TEST(Packing, SmallestOverRunLengthOnlyWhereItIsRead) {
    Bytes shot;
    for (int row = 0; row < 200; ++row)
        for (int run = 0; run < 4; ++run) shot.insert(shot.end(), 150 + run * 10 + row % 3, std::uint8_t(run));
    const auto feed = [&shot](picfmt::PackSink& out) {
        out.write(shot.data(), shot.size());
        return true;
    };
    for (bool read : {false, true}) {
        picjoin::Spool spool("unused", 1 << 20);
        picjoin::PackOptions options;
        options.runlen_lz77_read = read;
        int method = -1;
        picjoin::DataRange data;
        ASSERT_TRUE(picjoin::pack_picture(options, shot.size(), feed, {}, spool, method, data));
        EXPECT_EQ(method, read ? 3 : 1);
        Bytes packed;
        picfmt::VectorSink sink(packed);
        ASSERT_TRUE(spool.copy(data.offset, data.size, sink));
        EXPECT_EQ(packed, picfmt::pack(method, shot));
    }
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
