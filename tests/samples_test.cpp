// The shipped samples are laid out as the help compilers lay out pictures:
// a bitmap's CompressedOffset names its packed data, behind the colour
// table, so that a viewer that seeks there decodes what picslice decodes
// reading on after the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "helpfile.h"
#include "picfmt.h"
#include "temp_stream.h"

namespace {

// One bitmap decoded from two starting points, with the two offsets that should agree. The test
// holds when the fields match in pairs.
struct Decoded {
    // Counted from the start of the picture's record, as CompressedOffset is, once bitmaps_of has
    // finished with it.
    std::uint64_t after_table = 0;
    std::uint32_t compressed_offset = 0;
    picwriter::Bytes read_after_table, read_at_offset;
};

// The run-length state is reset first, so that a decode never carries on from the one before it.
// The stream's position is moved, so callers must take what they need from tell() beforehand.
picwriter::Bytes decode_at(picfmt::InFile& in, std::uint64_t at, int packing, std::uint32_t size) {
    picfmt::runlen_reset();
    teststream::Output out;
    in.seek(at);
    picfmt::decode_stream(packing, in, size, out.out());
    return out.bytes();
}

// Every bitmap of the container that in holds (as its range).
std::vector<Decoded> bitmaps_of(picfmt::InFile& in) {
    std::vector<Decoded> found;
    in.seek(2);
    const int count = picfmt::read_word(in);
    for (int i = 0; i < count; ++i) {
        // The record offsets are dwords from byte 4 on: that of picture 3 is at 4 + 4 * 3 = 16.
        in.seek(4 + 4 * std::uint64_t(i));
        const std::uint32_t record = picfmt::read_dword(in);
        in.seek(record);
        const int type = in.get(), packing = in.get();
        // Other picture types are passed over, so an index into the result counts bitmaps and not
        // the container's pictures.
        if (type != picfmt::device_independent_bitmap && type != picfmt::device_dependent_bitmap) continue;
        const picfmt::BitmapHeader h = picfmt::read_bitmap_header(in);
        const std::uint32_t full = h.BitCount <= 8 ? 1u << h.BitCount : 0;
        // A ColorsUsed of 0 means a full table: 256 entries at 8 bits, none at 24.
        const std::uint32_t entries = type == picfmt::device_dependent_bitmap ? 0 : h.ColorsUsed ? h.ColorsUsed : full;
        Decoded d;
        d.after_table = in.tell() + 4 * std::uint64_t(entries);
        d.compressed_offset = h.CompressedOffset;
        d.read_after_table = decode_at(in, d.after_table, packing, h.CompressedSize);
        d.read_at_offset = decode_at(in, record + std::uint64_t(h.CompressedOffset), packing, h.CompressedSize);
        // The decode above needed the position in the stream; the comparison with CompressedOffset
        // needs it relative to the record.
        d.after_table -= record;
        found.push_back(d);
    }
    return found;
}

void check(const std::vector<Decoded>& found, const std::string& name) {
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(name + " picture " + std::to_string(i));
        EXPECT_EQ(found[i].compressed_offset, found[i].after_table);
        EXPECT_EQ(found[i].read_at_offset, found[i].read_after_table);
        // Two decodes that both gave nothing would be equal, so equality alone is not enough.
        EXPECT_FALSE(found[i].read_at_offset.empty());
    }
}

TEST(Samples, BitmapsDecodeTheSameAtCompressedOffsetAsAfterTheTable) {
    std::size_t bitmaps = 0;
    for (const char* name : {"sample.mrb", "hotspots.shg"}) {
        std::FILE* f = std::fopen((std::string(SOURCE_DIR "/examples/") + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        picfmt::InFile in(f);
        const std::vector<Decoded> found = bitmaps_of(in);
        check(found, name);
        bitmaps += found.size();
        std::fclose(f);
    }
    std::FILE* f = std::fopen(SOURCE_DIR "/examples/manual.hlp", "rb");
    ASSERT_NE(f, nullptr);
    picfmt::InFile in(f);
    const picfmt::HelpDirectory dir = picfmt::read_help_directory(in);
    EXPECT_EQ(dir.pictures.size(), 3u);
    for (const picfmt::HelpPicture& p : dir.pictures) {
        // The pass before narrowed the range to one picture, and the next is located by its offset
        // in the whole help file.
        in.set_range(0, UINT64_MAX);
        const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
        in.set_range(file.start, file.length);
        const std::vector<Decoded> found = bitmaps_of(in);
        check(found, "manual.hlp " + p.name());
        bitmaps += found.size();
    }
    std::fclose(f);
    // A container in which no bitmap was found passes check without one comparison; the total
    // catches that.
    EXPECT_EQ(bitmaps, 7u);  // four in sample.mrb, one in hotspots.shg, two in manual.hlp
}

}  // namespace
