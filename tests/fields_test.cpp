// Field readers and header records.

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "picfmt.h"
#include "picwriter.h"
#include "temp_stream.h"

namespace {

using picwriter::Bytes;
using picwriter::operator+;
using teststream::Input;

// One encoded field and the value it stands for. The value is 32 bits wide so that the long and
// the short reader can share the type.
struct FieldCase {
    const char* name;
    Bytes input;
    std::uint32_t value;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of FieldCase;
// failures then show the case's name.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class CompressedUlong : public testing::TestWithParam<FieldCase> {};
TEST_P(CompressedUlong, DecodesValueAndWidth) {
    // The extra 0xAB stands right after the field. Reading it next proves the reader took exactly
    // the field's bytes, which the value alone would not show.
    Input file(GetParam().input + Bytes{0xAB});
    EXPECT_EQ(picfmt::read_compressed_ulong(file.in()), GetParam().value);
    EXPECT_EQ(file.in().get(), 0xAB) << "reader took the wrong number of bytes";
}
// The lowest bit of the first byte gives the width, and the value is the rest shifted down by one.
// 0x0090 is even: two bytes, 0x90 / 2 = 72. 0x00000091 is odd: four bytes, again 72. The largest
// short form is 0xFFFE, giving 32767, and 0x00010001 gives 0x8000, the first value that needs four
// bytes.
INSTANTIATE_TEST_SUITE_P(Fields, CompressedUlong,
                         testing::Values(FieldCase{"two_bytes_72", {0x90, 0x00}, 72},
                                         FieldCase{"four_bytes_72", {0x91, 0x00, 0x00, 0x00}, 72},
                                         FieldCase{"four_byte_zero", {0x01, 0x00, 0x00, 0x00}, 0},
                                         FieldCase{"largest_short", {0xFE, 0xFF}, 32767},
                                         FieldCase{"high_word", {0x01, 0x00, 0x01, 0x00}, 0x8000}),
                         [](const auto& info) { return std::string(info.param.name); });

class CompressedUshort : public testing::TestWithParam<FieldCase> {};
// The same rule at half the widths: 0x10 is even, one byte, 8; 0x0011 is odd, two bytes, 8; 0x0259
// is 601, which shifts down to 300.
TEST_P(CompressedUshort, DecodesValueAndWidth) {
    Input file(GetParam().input + Bytes{0xAB});
    EXPECT_EQ(std::uint32_t(picfmt::read_compressed_ushort(file.in())), GetParam().value);
    EXPECT_EQ(file.in().get(), 0xAB);
}
INSTANTIATE_TEST_SUITE_P(Fields, CompressedUshort,
                         testing::Values(FieldCase{"one_byte_8", {0x10}, 8},
                                         FieldCase{"two_bytes_8", {0x11, 0x00}, 8},
                                         FieldCase{"two_bytes_300", {0x59, 0x02}, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second input tells the word order: its second word is 1, worth 0x10000. With the words
// swapped it would read as 1.
TEST(Fields, DwordIsLowWordFirst) {
    Input a(Bytes{0x08, 0x00, 0x00, 0x00});
    EXPECT_EQ(picfmt::read_dword(a.in()), 8u);
    Input b(Bytes{0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(picfmt::read_dword(b.in()), 0x10000u);
}

// The raw reader picks the width by the low bit but does not shift it out. The second value comes
// out right only if the first read stopped after two bytes.
TEST(Fields, RawCompressedUlongKeepsTheWidthFlag) {
    Input file(Bytes{0xC0, 0x00, 0xC1, 0x00, 0x00, 0x00});
    EXPECT_EQ(picfmt::read_compressed_ulong_raw(file.in()), 0xC0u);
    EXPECT_EQ(picfmt::read_compressed_ulong_raw(file.in()), 0xC1u);
}

// A word cut in half reads as -1 as a whole, not as its one good byte 0x12. The count goes up by
// one for each missing byte: one for the word, then four for the long, whose all-ones start
// selects the wide form.
TEST(Fields, EndOfFileReadsAsMinusOneAndIsCounted) {
    Input file(Bytes{0x12});
    EXPECT_EQ(picfmt::read_word(file.in()), -1);
    EXPECT_EQ(file.in().past_end(), 1u);
    EXPECT_EQ(picfmt::read_compressed_ulong_raw(file.in()), 0xFFFFFFFFu);
    EXPECT_EQ(file.in().past_end(), 5u);
    file.in().clear_past_end();
    EXPECT_EQ(file.in().past_end(), 0u);
    Input empty(Bytes{});
    EXPECT_EQ(picfmt::read_word(empty.in()), -1);
}

// Only the second byte may change case, 0x50 or 0x70 after 0x6C. The empty input matters too:
// read_word then gives -1, which must not pass as a magic.
TEST(Fields, MagicAcceptsBothLetterCasesOfTheSecondByteOnly) {
    struct {
        Bytes bytes;
        bool accepted;
    } cases[] = {{{0x6C, 0x50}, true},  {{0x6C, 0x70}, true}, {{0x4C, 0x50}, false},
                 {{0x4C, 0x70}, false}, {{0x42, 0x4D}, false}, {{}, false}};
    for (const auto& c : cases) {
        Input file(c.bytes);
        EXPECT_EQ(picfmt::is_container_magic(picfmt::read_word(file.in())), c.accepted)
            << testing::PrintToString(c.bytes);
    }
}

TEST(Fields, WriteWordIsLowByteFirst) {
    teststream::Output out;
    picfmt::write_word(out.out(), 0x506C);
    // Bits above the low sixteen are dropped: 0x12345 is written as 0x2345.
    picfmt::write_word(out.out(), 0x12345);
    EXPECT_EQ(out.bytes(), (Bytes{0x6C, 0x50, 0x45, 0x23}));
}

// The form changes only how wide the fields are stored, so the same values must come out of both
// records.
TEST(Records, BitmapHeaderInEitherFieldWidth) {
    for (auto form : {picwriter::Form::narrow, picwriter::Form::wide}) {
        picwriter::BitmapPicture p;
        p.xdpi = 120;
        p.ydpi = 72;
        p.planes = 1;
        p.bit_count = 4;
        p.width = 33;
        p.height = 7;
        p.colors_used = 16;
        p.colors_important = 3;
        p.packed = Bytes(5, 0x11);
        p.hotspots = picwriter::hotspot_block({picwriter::Hotspot{}});
        p.form = form;
        p.dpi_form = form;
        const Bytes record = picwriter::bitmap_record(p);
        Input file(record);
        // These two bytes come before the header and must be consumed first, as read_bitmap_header
        // starts at the resolution.
        EXPECT_EQ(file.in().get(), 6);
        EXPECT_EQ(file.in().get(), 0);
        const picfmt::BitmapHeader h = picfmt::read_bitmap_header(file.in());
        EXPECT_EQ(h.XDpi, 120u);
        EXPECT_EQ(h.YDpi, 72u);
        EXPECT_EQ(h.Planes, 1);
        EXPECT_EQ(h.BitCount, 4);
        EXPECT_EQ(h.Width, 33u);
        EXPECT_EQ(h.Height, 7u);
        EXPECT_EQ(h.ColorsUsed, 16u);
        EXPECT_EQ(h.ColorsImportant, 3u);
        EXPECT_EQ(h.CompressedSize, 5u);
        EXPECT_EQ(h.HotspotSize, p.hotspots.size());
        // The hotspot block closes the record, so its offset from the record's start is the
        // record's size less the block's own, in either form.
        EXPECT_EQ(h.HotspotOffset, record.size() - p.hotspots.size());
        EXPECT_EQ(file.in().get(), 0x11) << "stream must stand at the packed data";
    }
}

TEST(Records, MetafileHeader) {
    picwriter::MetafilePicture p;
    p.width = 640;
    p.height = 480;
    p.decompressed_size = 99;
    p.packed = Bytes{0x22, 0x33};
    Input file(picwriter::metafile_record(p));
    file.in().get();
    file.in().get();
    const picfmt::MetafileHeader h = picfmt::read_metafile_header(file.in());
    EXPECT_EQ(h.MappingMode, 8);
    EXPECT_EQ(h.Width, 640);
    EXPECT_EQ(h.Height, 480);
    EXPECT_EQ(h.DecompressedSize, 99u);
    EXPECT_EQ(h.CompressedSize, 2u);
    // No hotspots were given, and an offset of 0 says so.
    EXPECT_EQ(h.HotspotOffset, 0u);
    EXPECT_EQ(file.in().get(), 0x22);
}

TEST(Records, HotspotRecordKinds) {
    struct {
        unsigned kind;
        bool macro, jump;
    } cases[] = {{0xE3, false, true}, {0xE2, false, false}, {0xC8, true, false}, {0xC9, true, false}};
    for (const auto& c : cases) {
        // Low-byte-first words from the fourth byte on: left 10, top 20, width 100, height 50. The
        // four bytes not listed are zero. Kind 0xE2 is neither a macro nor a jump.
        unsigned char bytes[15] = {static_cast<unsigned char>(c.kind), 0, 0, 10, 0, 20, 0, 100, 0, 50, 0};
        const picfmt::HotspotRecord r = picfmt::parse_hotspot_record(bytes);
        EXPECT_EQ(r.is_macro(), c.macro) << c.kind;
        EXPECT_EQ(r.is_jump(), c.jump) << c.kind;
        EXPECT_EQ(r.left + r.width, 110u);
        EXPECT_EQ(r.top + r.height, 70u);
    }
}

// Seeking past the end is no lasting fault: a later seek back reads normally. A block read that
// runs out fills the rest with 0xFF, here three bytes after the last good one.
TEST(Streams, SeekPastTheEndReadsEndOfFile) {
    Input file(Bytes{1, 2, 3});
    file.in().seek(100);
    EXPECT_EQ(file.in().get(), -1);
    file.in().seek(1);
    EXPECT_EQ(file.in().get(), 2);
    unsigned char buf[4];
    file.in().read(buf, 4);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{3, 0xFF, 0xFF, 0xFF}));
}

// Reads of every size around the steps where the buffer is passed by,
// through a byte range, from inside a buffer and from a drained one, to
// past the range's end: the same bytes as a byte-at-a-time read.
TEST(Streams, ReadsOfAnySizeGiveTheRangesBytes) {
    std::mt19937 rng(9);
    Bytes data(300000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::size_t size : {1, 4095, 16383, 16384, 16385, 65535, 65536, 65537, 150000}) {
        Input file(data);
        // Positions now count from byte 1000 of the data. Seeking to 3 and taking one byte leaves
        // the next read at 1004.
        file.in().set_range(1000, 200000);
        file.in().seek(3);
        file.in().get();  // the buffer now holds the start of the range
        Bytes got;
        while (got.size() < 250000) {
            Bytes buf(size);
            file.in().read(buf.data(), size);
            got.insert(got.end(), buf.begin(), buf.end());
        }
        // Whole reads overshoot by differing amounts, 300000 bytes for reads of 150000, so each
        // result is cut to one length.
        got.resize(250000);
        Bytes expected(data.begin() + 1004, data.begin() + 201000);
        // 199996 bytes are left up to the range's end at 201000; the other 50004 must read as 0xFF
        // although the file goes on.
        expected.resize(250000, 0xFF);
        EXPECT_EQ(got, expected) << "reads of " << size;
    }
}

// Two large outputs at once, written in every way the decoders write: the
// first is written by the second thread, the other in this one. Both come
// out whole, the first with its header written again at the end.
TEST(Streams, LargeOutputsComeOutWhole) {
    teststream::Output a, b;
    Bytes expected_a, expected_b;
    std::mt19937 rng(3);
    for (int step = 0; step < 3000; ++step) {
        // Two steps in three go to a, and the steps alternate so that both outputs stay open and
        // growing together.
        const bool to_a = step % 3 != 0;
        picfmt::OutFile& out = to_a ? a.out() : b.out();
        Bytes& expected = to_a ? expected_a : expected_b;
        // About a third of the steps may reach 199999 bytes and the rest stay under 300, mixing
        // large blocks with small ones. n may be 0.
        const std::size_t n = rng() % 3 == 0 ? rng() % 200000 : rng() % 300;
        const unsigned char v = static_cast<unsigned char>(rng());
        switch (rng() % 4) {
        case 0:
            for (std::size_t i = 0; i < n; ++i) out.put(static_cast<unsigned char>(v + i));
            for (std::size_t i = 0; i < n; ++i) expected.push_back(static_cast<unsigned char>(v + i));
            break;
        case 1: {
            Bytes block(n + 1);
            for (auto& x : block) x = static_cast<unsigned char>(rng());
            out.write(block.data(), block.size());
            expected.insert(expected.end(), block.begin(), block.end());
            break;
        }
        case 2:
            out.fill(v, n);
            expected.insert(expected.end(), n, v);
            break;
        default: {
            const std::size_t k = std::min<std::size_t>(n, 127);
            unsigned char* dst = out.reserve(k);
            // A writer may spill up to out_slack bytes beyond what it reserved; commit(k) keeps
            // only the first k, so only those are expected.
            std::memset(dst, v, k + picfmt::OutFile::out_slack);
            out.commit(k);
            expected.insert(expected.end(), k, v);
        }
        }
    }
    ASSERT_GT(expected_a.size(), 1000000u);
    ASSERT_GT(expected_b.size(), 1000000u);
    a.out().seek(0);
    picfmt::write_dword(a.out(), 0x12345678);
    // Back to the end after the header is rewritten in place; the bytes after the first four must
    // be untouched.
    a.out().seek(expected_a.size());
    for (int i = 0; i < 4; ++i) expected_a[i] = static_cast<unsigned char>(0x12345678 >> (8 * i));
    EXPECT_EQ(a.bytes(), expected_a);
    EXPECT_EQ(b.bytes(), expected_b);
}

// A large output's failing write is seen, and the next large output is
// written whole.
TEST(Streams, AFailedWriteOfALargeOutputIsSeen) {
    // This device opens normally but fails every write with ENOSPC, as a full disk does.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full on this system";
    const Bytes block(100000, 9);
    {
        picfmt::OutFile out(full);
        for (int i = 0; i < 20; ++i) out.write(block.data(), block.size());
        // The failure must show before close, and close must report it again with the system's
        // error kept for the message.
        EXPECT_TRUE(out.failed());
        EXPECT_FALSE(out.close());
        EXPECT_EQ(out.error(), ENOSPC);
    }
    // A failure belongs to the output that met it and must not carry over to the next one.
    teststream::Output next;
    for (int i = 0; i < 20; ++i) next.out().write(block.data(), block.size());
    EXPECT_FALSE(next.out().failed());
    Bytes expected;
    for (int i = 0; i < 20; ++i) expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(next.bytes(), expected);
}

}  // namespace
