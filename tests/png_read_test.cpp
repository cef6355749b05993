// The PNG reader against PNGs made sample by sample (tests/support/pngmaker):
// every colour type and bit depth, interlaced or not, odd sides, every row
// filter, many IDAT chunks; and damaged files, each with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <zlib.h>
#include <string>
#include <vector>

#include "png_read.h"
#include "pngmaker.h"

namespace {

using pngmaker::Bytes;

// Serves a PNG from memory in whatever portions the reader asks for. It keeps a reference to the
// bytes, so the vector passed in must outlive the source.
class MemorySource : public webfmt::Source {
public:
    explicit MemorySource(const Bytes& b) : b_(b) {}
    // Near the end it hands over only what is left, and after that 0, which is how the reader
    // meets the end of a cut file. With 10 bytes left, a request for 16 gives 10 and the next
    // gives 0. The copy is skipped for 0 bytes because an empty vector's data() may be null.
    std::size_t read(unsigned char* to, std::size_t n) override {
        const std::size_t m = std::min(n, b_.size() - at_);
        if (m != 0) std::memcpy(to, b_.data() + at_, m);
        at_ += m;
        return m;
    }

private:
    const Bytes& b_;
    std::size_t at_ = 0;
};

// Bytes by offset; a read of bytes never written fails the test.
class MemoryScratch : public webfmt::Scratch {
public:
    // Writes may come in any order and may leave gaps. Writing 5 bytes at 10 into an empty scratch
    // makes both vectors 15 long, with bytes 0 to 9 zero but still marked unwritten, so a later
    // read of them is caught.
    bool write_at(std::uint64_t at, const unsigned char* data, std::size_t n) override {
        if (at + n > bytes.size()) {
            bytes.resize(at + n);
            written.resize(at + n);
        }
        std::memcpy(bytes.data() + at, data, n);
        std::fill(written.begin() + std::ptrdiff_t(at), written.begin() + std::ptrdiff_t(at + n), true);
        return true;
    }
    bool read_at(std::uint64_t at, unsigned char* to, std::size_t n) override {
        EXPECT_LE(at + n, bytes.size());
        // EXPECT_LE records the failure but lets the function go on, so this return is what keeps
        // the loop and the copy inside the vectors.
        if (at + n > bytes.size()) return false;
        for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(written[at + i]) << "byte " << at + i << " read unwritten";
        std::memcpy(to, bytes.data() + at, n);
        return true;
    }
    Bytes bytes;
    // One flag for each byte of bytes, and write_at resizes both together. Zeros from the resize
    // look like real data, so only these flags tell the two apart.
    std::vector<bool> written;
};

// Collects what the reader hands on, joining pieces back into whole rows so that they can be
// compared with the rows the maker packed.
class Rows : public webfmt::PngReceiver {
public:
    bool begin(const webfmt::PngInfo& i) override {
        info = i;
        began = true;
        return true;
    }
    bool row_piece(const unsigned char* bytes, std::size_t n, std::uint64_t at) override {
        EXPECT_LE(n, webfmt::png_piece_size);
        // Offset 0 is the only sign of a new row, so rows are stored in the order they arrive. The
        // check below then demands that each piece starts exactly where the row's last one
        // stopped, without gap, overlap or repeat.
        if (at == 0) rows.emplace_back();
        EXPECT_EQ(rows.back().size(), at);
        rows.back().insert(rows.back().end(), bytes, bytes + n);
        // Counts the rows that were completed to their exact length. Tests compare it with the
        // height, so a last piece that is short or too long shows up even apart from the pixel
        // comparison.
        if (at + n == info.row_bytes()) ++pieces_ended;
        return true;
    }
    std::size_t pieces_ended = 0;
    webfmt::PngInfo info;
    bool began = false;
    std::vector<Bytes> rows;
};

// Reads file; the damage, or "" when it read.
std::string read(const Bytes& file, Rows& rows, MemoryScratch& scratch) {
    MemorySource source(file);
    std::string damage;
    // A refusal without a reason becomes "stopped", since an empty string would look like success
    // to the callers.
    if (!webfmt::read_png(source, file.size(), scratch, rows, damage)) return damage.empty() ? "stopped" : damage;
    return "";
}

// For cases where only the damage text matters; rows and scratch start empty for each file and are
// dropped afterwards.
std::string read(const Bytes& file) {
    Rows rows;
    MemoryScratch scratch;
    return read(file, rows, scratch);
}

TEST(PngRead, EveryColourTypeDepthAndInterlacingGivesTheRowsMade) {
    struct Case {
        int colour, depth;
        unsigned entries;
    };
    // These are the 15 pairs of colour type and depth that PNG allows. entries is the palette
    // size, 0 where there is no palette; 3 entries at 2 bits and 200 at 8 bits cover palettes
    // smaller than the depth could index.
    const Case cases[] = {{3, 1, 2},  {3, 2, 3},  {3, 4, 16}, {3, 8, 200}, {0, 1, 0},  {0, 2, 0}, {0, 4, 0},
                          {0, 8, 0},  {0, 16, 0}, {2, 8, 0},  {2, 16, 0},  {4, 8, 0},  {4, 16, 0}, {6, 8, 0},
                          {6, 16, 0}};
    // Odd sides, and sides below the passes' first columns and rows.
    const std::pair<std::uint32_t, std::uint32_t> sides[] = {{1, 1}, {3, 2}, {5, 9}, {17, 13}, {33, 7}};
    // Seeds count up from a fixed start, so each image has its own and a failing one is the same
    // in the next run.
    unsigned seed = 1;
    for (const Case& c : cases)
        for (const auto& side : sides)
            for (bool interlaced : {false, true}) {
                const pngmaker::Image im = pngmaker::random_image(side.first, side.second, c.colour, c.depth,
                                                                  interlaced, seed++, c.entries);
                Rows rows;
                MemoryScratch scratch;
                // The assertion below leaves the whole test at the first image that does not read,
                // and this trace tells which one it was.
                SCOPED_TRACE("colour " + std::to_string(c.colour) + ", " + std::to_string(c.depth) + " bits, " +
                             std::to_string(side.first) + " x " + std::to_string(side.second) +
                             (interlaced ? ", interlaced" : ""));
                ASSERT_EQ(read(pngmaker::png(im), rows, scratch), "");
                EXPECT_EQ(rows.rows, pngmaker::packed_rows(im));
                EXPECT_EQ(rows.info.interlaced, interlaced);
                EXPECT_EQ(rows.info.palette, im.palette);
                // Interlaced images must pass through the scratch, even 1 x 1, while plain rows
                // this short must not touch it. This needs a scratch made afresh for each image.
                EXPECT_EQ(scratch.bytes.empty(), !interlaced);
                EXPECT_EQ(rows.pieces_ended, side.second);
            }
}

// Rows longer than a piece: the row above kept in the scratch, rows handed
// on and gathered from the passes in pieces.
TEST(PngRead, RowsLongerThanAPiece) {
    struct Case {
        std::uint32_t width;
        int colour, depth;
        unsigned entries;
    };
    // The widths give rows of 60033, 49156, 49154, 49160 and 49192 bytes. For example, 393230
    // pixels of 1 bit take 49153.75 bytes, rounded up to 49154, so the last byte is only partly
    // used.
    const Case cases[] = {{20011, 2, 8, 0}, {12289, 6, 8, 0}, {393230, 3, 1, 2}, {98319, 0, 4, 0}, {6149, 6, 16, 0}};
    unsigned seed = 100;
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            const pngmaker::Image im = pngmaker::random_image(c.width, 11, c.colour, c.depth, interlaced, seed++, c.entries);
            Rows rows;
            MemoryScratch scratch;
            SCOPED_TRACE(std::to_string(c.width) + " wide, colour " + std::to_string(c.colour) +
                         (interlaced ? ", interlaced" : ""));
            ASSERT_EQ(read(pngmaker::png(im), rows, scratch), "");
            // Guards the test itself: if the piece size were raised above these rows, they would
            // fit in one piece and the test would no longer cover what it is for.
            ASSERT_GT(rows.info.row_bytes(), webfmt::png_piece_size);
            EXPECT_EQ(rows.rows, pngmaker::packed_rows(im));
            EXPECT_EQ(rows.pieces_ended, 11u);
        }
}

TEST(PngRead, PaletteEntriesNoIndexReachesAreDropped) {
    pngmaker::Image im = pngmaker::random_image(5, 2, 3, 2, false, 9, 4);
    // Adds 12 entries of 3 bytes to the 4 asked for. An index of 2 bits reaches only 0 to 3, so
    // the reader must keep 4 x 3 = 12 bytes and drop the rest.
    for (int i = 0; i < 3 * 12; ++i) im.palette.push_back(std::uint8_t(i));
    Rows rows;
    MemoryScratch scratch;
    ASSERT_EQ(read(pngmaker::png(im), rows, scratch), "");
    EXPECT_EQ(rows.info.palette, Bytes(im.palette.begin(), im.palette.begin() + 12));
    EXPECT_EQ(rows.rows, pngmaker::packed_rows(im));
}

TEST(PngRead, ChunksBeforeThePixelsAreReported) {
    pngmaker::Image im = pngmaker::random_image(4, 3, 3, 4, false, 7, 5);
    // Three alpha values for five palette entries: the list is expected back as it is, not filled
    // up to the palette's length.
    im.trns = {255, 0, 128};
    im.phys = pngmaker::phys(3780, 1890);
    Rows rows;
    MemoryScratch scratch;
    ASSERT_EQ(read(pngmaker::png(im), rows, scratch), "");
    EXPECT_EQ(rows.info.alpha, im.trns);
    EXPECT_TRUE(rows.info.has_phys && rows.info.unit_is_metre);
    EXPECT_EQ(rows.info.x_pixels_per_unit, 3780u);
    EXPECT_EQ(rows.info.y_pixels_per_unit, 1890u);

    pngmaker::Image rgb = pngmaker::random_image(2, 2, 2, 8, false, 8);
    // For an RGB image tRNS is no alpha list but one colour, three samples of two bytes with the
    // high byte first. These bytes mean 1, 2, 3, so key[2] is 3.
    rgb.trns = {0, 1, 0, 2, 0, 3};
    rgb.phys = pngmaker::phys(1, 2, 0);
    Rows keyed;
    ASSERT_EQ(read(pngmaker::png(rgb), keyed, scratch), "");
    EXPECT_TRUE(keyed.info.has_key);
    EXPECT_EQ(keyed.info.key[2], 3);
    EXPECT_FALSE(keyed.info.unit_is_metre);
}

// A PNG's chunks with one changed.
Bytes changed(const pngmaker::Image& im, const std::function<void(std::vector<pngmaker::Chunk>&)>& change) {
    // Cases below change the IDAT after the first, so the pixel data must be spread over several
    // chunks. The change is made on the chunk list, before the file's bytes are put together.
    std::vector<pngmaker::Chunk> c = pngmaker::chunks(im, 40);
    change(c);
    return pngmaker::file_of(c);
}

// Gives the first chunk of that type, or the list's size when there is none. The callers use the
// result as an index without checking, so they may only ask for types the image has.
std::size_t find(const std::vector<pngmaker::Chunk>& c, const std::string& type) {
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].type == type) return i;
    return c.size();
}

TEST(PngRead, DamageIsNamed) {
    const pngmaker::Image im = pngmaker::random_image(30, 20, 2, 8, false, 3);
    // A file of one pixel, for headers that claim far more than its length could hold.
    const pngmaker::Image tiny = pngmaker::random_image(1, 1, 0, 8, false, 3);
    using Chunks = std::vector<pngmaker::Chunk>;
    struct Case {
        const char* what;
        Bytes file;
        std::string damage;
    };
    Bytes whole = pngmaker::png(im);
    // In IHDR, bytes 0 to 3 are the width, 4 to 7 the height, 8 the depth and 12 the interlace
    // method. A side of 2^31 is one more than PNG allows and is refused as a claim; 2^31 - 1 is
    // allowed, so it has to fail against the file's length instead. Cutting 12 bytes off the end
    // removes exactly IEND: length, type and CRC, with no data.
    const Case cases[] = {
        {"bad CRC in IDAT", changed(im, [](Chunks& c) { c[find(c, "IDAT") + 1].bad_crc = true; }),
         "is damaged: the CRC of its IDAT chunk is wrong"},
        {"bad CRC in IHDR", changed(im, [](Chunks& c) { c[0].bad_crc = true; }),
         "is damaged: the CRC of its IHDR chunk is wrong"},
        {"bad CRC in an unknown chunk", changed(im, [](Chunks& c) { c[find(c, "tEXt")].bad_crc = true; }),
         "is damaged: the CRC of its tEXt chunk is wrong"},
        {"file cut inside IDAT", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
         "is cut short"},
        {"IDAT chunks missing at the end",
         changed(im, [](Chunks& c) { c.erase(c.begin() + std::ptrdiff_t(find(c, "IDAT") + 2), c.end() - 1); }),
         "is damaged: its pixel data end before its last row"},
        {"2^31 x 2^31 on a tiny file",
         changed(tiny, [](Chunks& c) { c[0].data = {0x80, 0, 0, 0, 0x80, 0, 0, 0, 8, 0, 0, 0, 0}; }),
         "is damaged: it claims 2147483648 x 2147483648 pixels"},
        {"2^31 - 1 squared on a tiny file",
         changed(tiny, [](Chunks& c) { c[0].data = {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 16, 6, 0, 0, 1}; }),
         "is damaged: its 101 bytes can not hold the 2147483647 x 2147483647 pixels it claims"},
        {"a wide single row on a tiny file",
         changed(tiny, [](Chunks& c) { c[0].data = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 8, 2, 0, 0, 0}; }),
         "is damaged: its 101 bytes can not hold the 2147483647 x 1 pixels it claims"},
        {"no signature", Bytes(whole.begin() + 1, whole.end()), "is damaged: its PNG signature is not whole"},
        {"IHDR not first", changed(im, [](Chunks& c) { std::swap(c[0], c[1]); }),
         "is damaged: its first chunk is not IHDR"},
        {"depth and colour that PNG has not", changed(im, [](Chunks& c) { c[0].data[8] = 4; }),
         "is damaged: its IHDR gives colour type 2 with 4 bits"},
        {"interlace method 2", changed(im, [](Chunks& c) { c[0].data[12] = 2; }),
         "is damaged: its IHDR names an unknown compression, filter or interlace method"},
        {"unknown critical chunk", changed(im, [](Chunks& c) { c.insert(c.begin() + 1, {"ABCD", {1, 2}}); }),
         "has the critical chunk ABCD, which this reader does not know"},
        {"a palette PNG without PLTE",
         changed(pngmaker::random_image(3, 3, 3, 8, false, 1, 4), [](Chunks& c) { c.erase(c.begin() + 1); }),
         "is damaged: it has no palette"},
        {"pixel data that are no deflate stream",
         changed(im, [](Chunks& c) { c[find(c, "IDAT")].data[0] = 0xFF; }),
         "is damaged: its pixel data do not inflate (incorrect header check)"},
        {"no IDAT", changed(im, [](Chunks& c) {
             // Removes everything from the first IDAT up to, but not including, the last chunk.
             // IEND stays, so the file is complete in form and the missing IDAT is what gets
             // named.
             c.erase(c.begin() + std::ptrdiff_t(find(c, "IDAT")), c.end() - 1);
         }),
         "is damaged: it has no IDAT chunk"},
        {"cut before IEND", Bytes(whole.begin(), whole.end() - 12), "is cut short"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.file), c.damage) << c.what;
}

TEST(PngRead, AFilterThatPngHasNotIsDamage) {
    // One row, filter 5: made by hand, as the maker writes only real filters.
    const pngmaker::Image im = pngmaker::random_image(2, 1, 0, 8, false, 1);
    std::vector<pngmaker::Chunk> c = pngmaker::chunks(im);
    // The filter byte, then the two 8-bit grey samples of the 2 x 1 image. PNG's filters are 0 to
    // 4, so 5 is the first that does not exist.
    const Bytes raw{5, 1, 2};
    uLongf n = compressBound(3);
    Bytes z(n);
    compress2(z.data(), &n, raw.data(), 3, 9);
    // compress2 changes n from the buffer's size to the length it really used. Without this cut
    // the chunk would carry spare bytes after the stream.
    z.resize(n);
    c.erase(c.begin() + std::ptrdiff_t(find(c, "IDAT")), c.end() - 1);
    // end() is taken anew after the erase, and the new IDAT goes in before IEND, the only place
    // where the reader would still take it.
    c.insert(c.end() - 1, {"IDAT", z});
    EXPECT_EQ(read(pngmaker::file_of(c)), "is damaged: a row has the filter 5, which PNG has not");
}

TEST(PngRead, TheReceiverStopsTheReading) {
    // Only row_piece refuses; begin is inherited and agrees, so the reading gets as far as the
    // first pixels before it is stopped.
    struct No : Rows {
        bool row_piece(const unsigned char*, std::size_t, std::uint64_t) override { return false; }
    } no;
    MemoryScratch scratch;
    const Bytes file = pngmaker::png(pngmaker::random_image(3, 3, 2, 8, false, 1));
    MemorySource source(file);
    // Starts non-empty to show that read_png clears it: a stop by the receiver returns false with
    // no damage, which sets it apart from a bad file.
    std::string damage = "x";
    EXPECT_FALSE(webfmt::read_png(source, file.size(), scratch, no, damage));
    EXPECT_EQ(damage, "");
}

TEST(PngRead, SignatureStart) {
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Four bytes of the signature are enough to tell a PNG and three are too few, even when they
    // match.
    EXPECT_TRUE(webfmt::is_png(png, 4));
    EXPECT_TRUE(webfmt::is_png(png, 8));
    EXPECT_FALSE(webfmt::is_png(png, 3));
    const unsigned char bmp[] = {'B', 'M', 0, 0};
    EXPECT_FALSE(webfmt::is_png(bmp, 4));
}

}  // namespace
