// A bitmap in the fewest bits per pixel that hold its colours exactly: a
// picture that an image editor wrote back in 24 bits (or with a wider index
// than its colour table needs) goes into the container in the depth it had.

#include <algorithm>

#include "picjoin.h"

namespace picjoin {

namespace {

std::uint64_t row_size_of(unsigned bits, std::uint32_t width) { return (std::uint64_t(bits) * width + 31) / 32 * 4; }

// Pixel x of a 24-bit row: blue, green, red in the low three bytes.
std::uint32_t colour_at(const unsigned char* row, std::uint32_t x) {
    return std::uint32_t(row[3 * x]) | std::uint32_t(row[3 * x + 1]) << 8 | std::uint32_t(row[3 * x + 2]) << 16;
}

// Pixel x of a row of bits per pixel (1, 4 or 8), x from 0.
unsigned index_at(const unsigned char* row, std::uint32_t x, unsigned bits) {
    const unsigned per_byte = 8 / bits;
    return (row[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1);
}

unsigned bits_for(std::size_t colours) { return colours <= 2 ? 1 : colours <= 16 ? 4 : colours <= 256 ? 8 : 24; }

// Sets pixel x of a zeroed row of bits per pixel.
void put_index(unsigned char* row, std::uint32_t x, unsigned bits, unsigned index) {
    const unsigned per_byte = 8 / bits;
    row[x / per_byte] |= static_cast<unsigned char>(index << (8 - bits * (x % per_byte + 1)));
}

// A picture with a colour table holds the colours of its table: the fewest
// bits that index them all, the table and every index kept.
void index_in_fewest_bits(BitmapRows& b) {
    const std::size_t entries = b.table.size() / 4;
    const unsigned bits = bits_for(entries);
    if (bits >= b.bits) return;
    const std::uint64_t row_size = row_size_of(b.bits, b.width), new_row_size = row_size_of(bits, b.width);
    ByteVector plain(static_cast<std::size_t>(new_row_size * b.rows), 0);
    for (std::uint32_t y = 0; y < b.rows; ++y) {
        const unsigned char* row = b.plain.data() + y * row_size;
        for (std::uint32_t x = 0; x < b.width; ++x) {
            const unsigned index = index_at(row, x, b.bits);
            if (index >= entries) return;  // outside the table: the picture stays as it is
            put_index(plain.data() + y * new_row_size, x, bits, index);
        }
    }
    b.bits = bits;
    b.plain.swap(plain);
}

// A picture of 24 bits per pixel holds the colours its pixels use: in a
// table of them in ascending order where 8 bits or fewer index them.
void tabulate_in_fewest_bits(BitmapRows& b) {
    const std::uint64_t row_size = row_size_of(24, b.width);
    std::vector<std::uint32_t> colours;  // sorted; up to one more than 8 bits index
    for (std::uint32_t y = 0; y < b.rows && colours.size() <= 256; ++y) {
        const unsigned char* row = b.plain.data() + y * row_size;
        for (std::uint32_t x = 0; x < b.width; ++x) {
            const std::uint32_t c = colour_at(row, x);
            const auto at = std::lower_bound(colours.begin(), colours.end(), c);
            if (at != colours.end() && *at == c) continue;
            colours.insert(at, c);
            if (colours.size() > 256) break;
        }
    }
    const unsigned bits = bits_for(colours.size());
    if (bits >= 24) return;
    ByteVector table;
    for (std::uint32_t c : colours)
        table.insert(table.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                   static_cast<unsigned char>(c >> 16), 0});
    const std::uint64_t new_row_size = row_size_of(bits, b.width);
    ByteVector plain(static_cast<std::size_t>(new_row_size * b.rows), 0);
    for (std::uint32_t y = 0; y < b.rows; ++y) {
        const unsigned char* row = b.plain.data() + y * row_size;
        for (std::uint32_t x = 0; x < b.width; ++x) {
            const std::uint32_t c = colour_at(row, x);
            const auto index = std::lower_bound(colours.begin(), colours.end(), c) - colours.begin();
            put_index(plain.data() + y * new_row_size, x, bits, unsigned(index));
        }
    }
    b.bits = bits;
    b.table.swap(table);
    b.plain.swap(plain);
}

}  // namespace

void store_in_fewest_bits(BitmapRows& b) {
    if (b.bits == 24)
        tabulate_in_fewest_bits(b);
    else if (b.bits == 4 || b.bits == 8)
        index_in_fewest_bits(b);
}

}  // namespace picjoin
