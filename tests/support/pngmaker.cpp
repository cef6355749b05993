/*
 * Turns an image given as samples into a PNG file. Each row, or each row of an interlacing pass,
 * is packed to bytes, filtered against the row before it and added to one stream, which zlib
 * compresses and chunks() cuts into IDAT pieces. file_of() then adds the signature, lengths and
 * CRCs, so a caller can alter the chunk list between the two steps. Sample rows must match the
 * stated width, height and colour type, as nothing checks them.
 */
#include "pngmaker.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace pngmaker {

namespace {

// High byte first, as PNG stores its integers; picwriter's put_dword has the opposite order.
void put_be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The first column and row of a pass, and the steps between its pixels.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Packs the samples of the pixels x0, x0 + dx, ... of one row.
Bytes pack(const Image& im, const std::vector<std::uint16_t>& row, std::uint32_t x0, std::uint32_t dx) {
    const int ch = channels(im.colour);
    Bytes out;
    unsigned acc = 0, used = 0;
    for (std::uint32_t x = x0; x < im.width; x += dx) {
        for (int c = 0; c < ch; ++c) {
            const unsigned v = row[std::size_t(x) * ch + c];
            if (im.depth == 16) {
                out.push_back(static_cast<std::uint8_t>(v >> 8));
                out.push_back(static_cast<std::uint8_t>(v));
            } else if (im.depth == 8) {
                out.push_back(static_cast<std::uint8_t>(v));
            } else {
                // Shifts samples in from the right, so the first ends in the highest bits. Depths
                // 1, 2 and 4 divide 8, so used meets 8 exactly and no sample straddles two bytes.
                acc = acc << im.depth | (v & ((1u << im.depth) - 1));
                used += unsigned(im.depth);
                if (used == 8) {
                    out.push_back(static_cast<std::uint8_t>(acc));
                    acc = used = 0;
                }
            }
        }
    }
    // Moves a partial byte's samples to the top: 1, 2, 3 at depth 2 give 0x1B, then 0x6C.
    if (used != 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - used)));
    return out;
}

// Picks the neighbour nearest to a + b - c. For 10, 20, 12 that is 18, so 20 is chosen. Ties go to
// a, then b; a decoder resolves them the same way, so the order must stay.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The filter byte and the filtered row.
Bytes filtered(int filter, const Bytes& row, const Bytes& prior, std::size_t bpp) {
    Bytes out{std::uint8_t(filter)};
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Neighbours come from the unfiltered rows, since a decoder has restored those bytes by
        // then. Left of the row they count as 0, and prior must be as long as row.
        const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        const int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
        // The difference wraps modulo 256: 5 less 250 is stored as 11.
        out.push_back(static_cast<std::uint8_t>(row[i] - predictor));
    }
    return out;
}

}  // namespace

// Palette images have one channel, the index, like grey ones.
int channels(int colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

// Whole rows without filter bytes, whether or not the image is interlaced.
std::vector<Bytes> packed_rows(const Image& image) {
    std::vector<Bytes> rows;
    for (const auto& r : image.samples) rows.push_back(pack(image, r, 0, 1));
    return rows;
}

// The order matters to PNG: IHDR first, the palette before tRNS, both before the image data. A
// tEXt chunk is put in as well. The idat_size must not be 0, or the loop that cuts the data would
// not advance.
std::vector<Chunk> chunks(const Image& im, std::size_t idat_size) {
    std::vector<Chunk> out;
    Bytes ihdr;
    put_be32(ihdr, im.width);
    put_be32(ihdr, im.height);
    ihdr.push_back(static_cast<std::uint8_t>(im.depth));
    ihdr.push_back(static_cast<std::uint8_t>(im.colour));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(im.interlaced ? 1 : 0);
    out.push_back({"IHDR", ihdr});
    if (!im.palette.empty()) out.push_back({"PLTE", im.palette});
    if (!im.trns.empty()) out.push_back({"tRNS", im.trns});
    if (!im.phys.empty()) out.push_back({"pHYs", im.phys});
    // The zero ends the keyword; it is added as a char because a zero inside the literal would end
    // the string there.
    out.push_back({"tEXt", picwriter::bytes(std::string("Comment") + char(0) + "made in a test")});

    const int bits = channels(im.colour) * im.depth;
    // The filters' distance to the left pixel in bytes, at least 1: 16-bit RGBA gives 8, a 4-bit
    // palette gives 1.
    const std::size_t bpp = bits >= 8 ? std::size_t(bits) / 8 : 1;
    Bytes raw;
    // Carries on across passes, so even small interlaced images meet several filters.
    int filter = 0;
    for (int p = 0; p < (im.interlaced ? 7 : 1); ++p) {
        const Pass s = im.interlaced ? adam7[p] : Pass{0, 0, 1, 1};
        // A pass without columns adds nothing, not even filter bytes. A 4-pixel-wide image skips
        // the second pass, which starts at column 4.
        if (im.width <= s.x0) continue;
        // Starts empty in each pass, so a pass's first row is filtered against zeros.
        Bytes prior;
        for (std::uint32_t y = s.y0; y < im.height; y += s.dy) {
            const Bytes row = pack(im, im.samples[y], s.x0, s.dx);
            if (prior.empty()) prior.assign(row.size(), 0);
            const Bytes line = filtered(filter, row, prior, bpp);
            filter = (filter + 1) % 5;
            raw.insert(raw.end(), line.begin(), line.end());
            prior = row;
        }
    }
    // The worst-case size, so the output fits; compress2 replaces n with the real length, to which
    // z is then trimmed.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(n);
    compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(n);
    // Cuts by length alone: 200 bytes at 97 give pieces of 97, 97 and 6.
    for (std::size_t at = 0; at < z.size(); at += idat_size)
        out.push_back({"IDAT", Bytes(z.begin() + std::ptrdiff_t(at),
                                     z.begin() + std::ptrdiff_t(std::min(z.size(), at + idat_size)))});
    out.push_back({"IEND", {}});
    return out;
}

Bytes file_of(const std::vector<Chunk>& chunks) {
    Bytes f{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& c : chunks) {
        // The length counts the data alone, while the CRC covers type and data.
        put_be32(f, static_cast<std::uint32_t>(c.data.size()));
        Bytes body = picwriter::bytes(c.type);
        body.insert(body.end(), c.data.begin(), c.data.end());
        f.insert(f.end(), body.begin(), body.end());
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        // One flipped bit is enough to make the CRC wrong.
        put_be32(f, c.bad_crc ? crc ^ 1 : crc);
    }
    return f;
}

Bytes png(const Image& image) { return file_of(chunks(image)); }

Bytes phys(std::uint32_t x, std::uint32_t y, int unit) {
    Bytes b;
    put_be32(b, x);
    put_be32(b, y);
    b.push_back(static_cast<std::uint8_t>(unit));
    return b;
}

// Colour type 3 needs entries above 0, as indices are drawn modulo it, and no more than the depth
// can index. The palette is drawn first, so another entries value changes the samples for the same
// seed.
Image random_image(std::uint32_t width, std::uint32_t height, int colour, int depth, bool interlaced,
                   unsigned seed, unsigned entries) {
    std::mt19937 rng(seed);
    Image im;
    im.width = width;
    im.height = height;
    im.colour = colour;
    im.depth = depth;
    im.interlaced = interlaced;
    const unsigned top = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    for (unsigned i = 0; i < entries * 3; ++i) im.palette.push_back(static_cast<std::uint8_t>(rng()));
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<std::uint16_t> row;
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels(colour); ++c) {
                // Alpha samples get the highest value, so these images are fully opaque.
                const bool alpha = (colour == 4 && c == 1) || (colour == 6 && c == 3);
                row.push_back(static_cast<std::uint16_t>(alpha ? top : colour == 3 ? rng() % entries : rng() % (top + 1)));
            }
        im.samples.push_back(row);
    }
    return im;
}

}  // namespace pngmaker
