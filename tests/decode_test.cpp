// Decoders: the cases of the format one by one, the window across calls,
// round trips through the encoders, and the block decoder against the plain
// byte-at-a-time one on random and damaged streams.

#include <gtest/gtest.h>

#include <random>

#include "picfmt.h"
#include "picwriter.h"
#include "reference_decoder.h"
#include "temp_stream.h"

namespace {

using picwriter::Bytes;
using picwriter::operator+;
using picwriter::bytes;

Bytes decode(int packing, const Bytes& input, std::int64_t count) {
    teststream::Input in(input);
    teststream::Output out;
    picfmt::decode_stream(packing, in.in(), count, out.out());
    return out.bytes();
}

Bytes decode_all(int packing, const Bytes& input) {
    return decode(packing, input, static_cast<std::int64_t>(input.size()));
}

struct DecodeCase {
    const char* name;
    int packing;
    Bytes input;
    std::int64_t count;
    Bytes expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeStream : public testing::TestWithParam<DecodeCase> {};
TEST_P(DecodeStream, Decodes) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode(c.packing, c.input, c.count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeStream,
    testing::Values(
        DecodeCase{"stored", 0, bytes("hello"), 5, bytes("hello")},
        DecodeCase{"stored_past_end_writes_ff", 0, bytes("ab"), 4, Bytes{'a', 'b', 0xFF, 0xFF}},
        DecodeCase{"runlen_literals_and_run", 1, Bytes{0x83, 'A', 'B', 'C', 0x04, 'x'}, 6,
                   bytes("ABCxxxx")},
        DecodeCase{"runlen_00_is_ignored", 1, Bytes{0x00, 0x02, 'y'}, 3, bytes("yy")},
        DecodeCase{"runlen_80_is_ignored", 1, Bytes{0x80, 0x81, 'y'}, 3, bytes("y")},
        DecodeCase{"lz77_eight_literals_then_flag", 2,
                   Bytes{0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x00, '9'}, 11,
                   bytes("123456789")},
        DecodeCase{"lz77_reference_after_literal", 2, Bytes{0x02, 'a', 0x00, 0x00}, 4, bytes("aaaa")},
        DecodeCase{"lz77_one_byte_left_ends", 2, Bytes{0x02, 'a', 0x00, 0x00}, 3, bytes("a")},
        DecodeCase{"lz77_overlapping_reference", 2,
                   Bytes{0x80, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x02, 0x10}, 10,
                   bytes("abcdefgefge")},
        DecodeCase{"lz77_over_runlen", 3, Bytes{0x00, 0x03, 'z'}, 3, bytes("zzz")},
        DecodeCase{"lz77_literal_past_end_is_ff", 2, Bytes{0x00, 'q'}, 3, Bytes{'q', 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lz77Window, ReferenceBeforeStartReadsTheWindowSlots) {
    // Whatever earlier tests left: slot 4095 for a reference at distance 1.
    unsigned char window[picfmt::lz77_window_size];
    picfmt::lz77_window_snapshot(window);
    EXPECT_EQ(decode_all(2, Bytes{0x01, 0x00, 0x00}), Bytes(3, window[4095]));
}

TEST(Lz77Window, SecondCallSeesTheFirstCallsBytes) {
    Bytes first = Bytes{0x00} + bytes("ABCDEFGH") + Bytes{0x00} + bytes("IJ");
    ASSERT_EQ(decode_all(2, first), bytes("ABCDEFGHIJ"));
    // Distance field 4095, length 3: source position -4096, which is slot 0.
    EXPECT_EQ(decode_all(2, Bytes{0x01, 0xFF, 0x0F}), bytes("ABC"));
}

TEST(Lz77Window, CutReferenceWordRepeatsTheWindowAndLeavesItAlone) {
    decode_all(2, Bytes{0x00} + bytes("01234567"));
    unsigned char before[picfmt::lz77_window_size];
    picfmt::lz77_window_snapshot(before);
    // Flag with bit 0 set, then a word that the file cuts after one byte.
    const Bytes out = decode(2, Bytes{0x01, 0x12}, 3);
    EXPECT_EQ(out, Bytes(before, before + 18));
    unsigned char after[picfmt::lz77_window_size];
    picfmt::lz77_window_snapshot(after);
    EXPECT_TRUE(std::equal(before, before + 4096, after));
}

TEST(RunlenReader, ReadsAcrossCallsUntilReset) {
    struct {
        Bytes input;
        Bytes expected;
    } cases[] = {
        {Bytes{0x02, 'q', 0x81, 'r'}, bytes("qqr")},
        {Bytes{0x80, 'v'}, Bytes(128, 'v')},
        {Bytes{0x00} + Bytes(128, 'L'), Bytes(128, 'L')},
    };
    for (const auto& c : cases) {
        teststream::Input in(c.input);
        picfmt::runlen_reset();
        Bytes out;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            out.push_back(static_cast<std::uint8_t>(picfmt::runlen_read_byte(in.in())));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CopyBytes, WritesCountBytesEvenPastTheEnd) {
    teststream::Input in(bytes("xyz"));
    teststream::Output out;
    picfmt::copy_bytes(in.in(), 5, out.out());
    picfmt::copy_bytes(in.in(), 0, out.out());
    picfmt::copy_bytes(in.in(), -3, out.out());
    EXPECT_EQ(out.bytes(), (Bytes{'x', 'y', 'z', 0xFF, 0xFF}));
    EXPECT_EQ(in.in().past_end(), 2u);
}

// Large copies pass the streams' buffers by; both streams must come out
// where a byte-at-a-time copy would leave them.
TEST(CopyBytes, LargeCopiesKeepBothStreamsInStep) {
    std::mt19937 rng(7);
    Bytes data(1 << 20);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    teststream::Input in(data);
    teststream::Output out;
    out.out().write(data.data(), 5);  // a header, still buffered
    for (int i = 0; i < 3; ++i) in.in().get();

    picfmt::copy_bytes(in.in(), 300000, out.out());
    EXPECT_EQ(in.in().get(), data[300003]);
    const std::int64_t rest = static_cast<std::int64_t>(data.size()) - 300004;
    picfmt::copy_bytes(in.in(), rest + 100000, out.out());
    out.out().put('!');

    Bytes expected(data.begin(), data.begin() + 5);
    expected.insert(expected.end(), data.begin() + 3, data.begin() + 300003);
    expected.insert(expected.end(), data.begin() + 300004, data.end());
    expected.insert(expected.end(), 100000, 0xFF);
    expected.push_back('!');
    EXPECT_EQ(out.bytes(), expected);
    EXPECT_EQ(in.in().past_end(), 100000u);
    EXPECT_EQ(in.in().get(), -1);
}

// A large copy of a byte range (a container inside a help file) that the
// output's limit cuts: the bytes of the range up to the limit, then nothing.
TEST(CopyBytes, LargeCopyOfARangeStopsAtTheLimit) {
    std::mt19937 rng(8);
    Bytes data(600000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    teststream::Input in(data);
    in.in().set_range(1000, 500000);
    in.in().seek(10);
    teststream::Output out;
    out.out().write(data.data(), 7);
    out.out().set_limit(300007);

    picfmt::copy_bytes(in.in(), 400000, out.out());
    EXPECT_TRUE(out.out().over_limit());
    EXPECT_EQ(out.out().tell(), 300007u);
    Bytes expected(data.begin(), data.begin() + 7);
    expected.insert(expected.end(), data.begin() + 1010, data.begin() + 301010);
    EXPECT_EQ(out.bytes(), expected);
    // It stops within a block of the limit.
    const std::size_t at = 1000 + static_cast<std::size_t>(in.in().tell());
    EXPECT_GE(at, 301010u);
    EXPECT_LE(at, 401010u);

    teststream::Output rest;
    picfmt::copy_bytes(in.in(), 200000, rest.out());  // to the end of the range, then past it
    Bytes tail(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + 501000);
    tail.insert(tail.end(), 200000 - tail.size(), 0xFF);
    EXPECT_EQ(rest.bytes(), tail);
}

TEST(Decoders, StopOnceTheInputIsExhausted) {
    for (int packing : {2, 3}) {
        teststream::Input in(bytes("ab"));
        teststream::Output out;
        in.in().set_past_end_limit(1000);
        picfmt::decode_stream(packing, in.in(), 2000000000, out.out());
        EXPECT_TRUE(in.in().exhausted()) << "packing " << packing;
        EXPECT_LT(out.bytes().size(), 200000u) << "packing " << packing;
    }
}

class RoundTrip : public testing::TestWithParam<int> {};
TEST_P(RoundTrip, EveryPackingOnRandomAndPictureData) {
    std::mt19937 rng(GetParam());
    for (int trial = 0; trial < 20; ++trial) {
        Bytes plain = trial % 2 ? picwriter::picture_like(rng() % 200000, rng())
                                : Bytes(rng() % 5000);
        if (trial % 2 == 0)
            for (auto& b : plain) b = static_cast<std::uint8_t>(rng() % (trial % 4 ? 256 : 3));
        EXPECT_EQ(decode_all(GetParam(), picwriter::pack(GetParam(), plain)), plain)
            << "trial " << trial << " size " << plain.size();
    }
}
INSTANTIATE_TEST_SUITE_P(Packings, RoundTrip, testing::Values(0, 1, 2, 3));

TEST(RoundTrip, PullReaderFormWithControlBytes00And80) {
    std::mt19937 rng(7);
    Bytes plain = Bytes(300, 'r') + Bytes(128, 's');
    for (int i = 0; i < 400; ++i) plain.push_back(static_cast<std::uint8_t>(rng()));
    const Bytes packed = picwriter::runlen_encode(plain, picwriter::RunlenReading::reader);
    ASSERT_NE(std::find(packed.begin(), packed.end(), 0x80), packed.end());
    teststream::Input in(packed);
    picfmt::runlen_reset();
    Bytes out;
    for (std::size_t i = 0; i < plain.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(picfmt::runlen_read_byte(in.in())));
    EXPECT_EQ(out, plain);
}

// The block decoder against the byte-at-a-time rules: output, input taken
// and window contents agree on random streams, cut streams and long ones.
TEST(AgainstReference, RandomAndDamagedStreams) {
    reference::Decoder ref;
    picfmt::lz77_window_snapshot(ref.window);
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 400; ++trial) {
        const int packing = static_cast<int>(rng() % 4);
        Bytes input;
        switch (trial % 4) {
        case 0:  // noise
            input.resize(rng() % 3000);
            for (auto& b : input) b = static_cast<std::uint8_t>(rng());
            break;
        case 1:  // a real stream, cut somewhere
            input = picwriter::pack(packing, picwriter::picture_like(rng() % 20000, rng()));
            input.resize(input.size() * (rng() % 100) / 100);
            break;
        case 2:  // long: crosses the decoder's buffer many times
            input = picwriter::pack(packing, picwriter::picture_like(150000 + rng() % 150000, rng()));
            break;
        default:  // references everywhere, many overlapping
            for (int i = 0, n = static_cast<int>(rng() % 2000); i < n; ++i)
                input.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0xEF : rng()));
        }
        const std::int64_t count = static_cast<std::int64_t>(input.size()) + (rng() % 3 ? 0 : rng() % 50);
        const Bytes trailer = {0x5A};

        std::size_t consumed = 0;
        const Bytes expected = ref.decode(packing, input + trailer, 0, count, &consumed);

        teststream::Input in(input + trailer);
        teststream::Output out;
        picfmt::decode_stream(packing, in.in(), count, out.out());
        ASSERT_EQ(out.bytes(), expected) << "trial " << trial << " packing " << packing;
        const int next = in.in().get();
        ASSERT_EQ(next, consumed < input.size() + 1 ? (input + trailer)[consumed] : -1)
            << "trial " << trial << ": input taken differs";
        unsigned char window[picfmt::lz77_window_size];
        picfmt::lz77_window_snapshot(window);
        ASSERT_TRUE(std::equal(window, window + 4096, ref.window)) << "trial " << trial;
    }
}

// Megabytes of output: the LZ77 buffer wraps around dozens of times, each
// time with some output not handed on yet; LZ77 over run-length takes two
// threads. Whole, and cut short so that the input ends inside a group and
// is read on past its end.
TEST(AgainstReference, LongStreams) {
    reference::Decoder ref;
    picfmt::lz77_window_snapshot(ref.window);
    for (int packing : {2, 3}) {
        const Bytes whole = picwriter::pack(packing, picwriter::picture_like(3 << 20, std::uint32_t(packing)));
        for (const std::size_t cut : {whole.size(), whole.size() / 2 + 7}) {
            const Bytes input(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            const Bytes trailer = {0x5A};
            const std::int64_t count = static_cast<std::int64_t>(cut == whole.size() ? cut : cut + 1000);
            std::size_t consumed = 0;
            const Bytes expected = ref.decode(packing, input + trailer, 0, count, &consumed);
            teststream::Input in(input + trailer);
            teststream::Output out;
            picfmt::decode_stream(packing, in.in(), count, out.out());
            ASSERT_EQ(out.bytes().size(), expected.size()) << "packing " << packing << " cut " << cut;
            ASSERT_TRUE(out.bytes() == expected) << "packing " << packing << " cut " << cut;
            ASSERT_EQ(in.in().get(), consumed < input.size() + 1 ? (input + trailer)[consumed] : -1)
                << "packing " << packing << " cut " << cut << ": input taken differs";
            unsigned char window[picfmt::lz77_window_size];
            picfmt::lz77_window_snapshot(window);
            ASSERT_TRUE(std::equal(window, window + 4096, ref.window)) << "packing " << packing << " cut " << cut;
        }
    }
}

// A long stream stopped by the output limit: the output up to the limit is
// right, and the decoder stops within a block of it. Another picture is
// decoded right after it.
TEST(Decoders, LongStreamsStopAtTheOutputLimit) {
    for (int packing : {2, 3}) {
        const Bytes plain = picwriter::picture_like(2 << 20, 9);
        const Bytes input = picwriter::pack(packing, plain);
        teststream::Input in(input);
        teststream::Output out;
        out.out().set_limit(700001);
        picfmt::decode_stream(packing, in.in(), std::int64_t(input.size()), out.out());
        EXPECT_TRUE(out.out().over_limit());
        EXPECT_TRUE(out.bytes() == Bytes(plain.begin(), plain.begin() + 700001)) << "packing " << packing;
        EXPECT_LT(in.in().tell(), input.size()) << "packing " << packing;

        reference::Decoder ref;
        picfmt::lz77_window_snapshot(ref.window);
        const Bytes next = picwriter::pack(3, picwriter::picture_like(300000, 10));
        const Bytes expected = ref.decode(3, next, 0, std::int64_t(next.size()), nullptr);
        teststream::Input next_in(next);
        teststream::Output next_out;
        picfmt::decode_stream(3, next_in.in(), std::int64_t(next.size()), next_out.out());
        EXPECT_TRUE(next_out.bytes() == expected) << "packing " << packing;
    }
}

}  // namespace
