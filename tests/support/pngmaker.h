// Test-support PNG maker: any colour type, bit depth and interlacing, every
// row filter in turn, the IDAT data over several chunks, so that a test
// states its PNG as samples. The chunks can be changed before they are
// joined (a CRC spoilt, a chunk cut).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picwriter.h"

namespace pngmaker {

using picwriter::Bytes;

struct Image {
    std::uint32_t width = 0, height = 0;
    int depth = 8;    // bits per sample
    int colour = 2;   // IHDR's colour type
    bool interlaced = false;
    // Row by row, top first: width * channels samples each (indices for
    // palettes).
    std::vector<std::vector<std::uint16_t>> samples;
    Bytes palette;  // R, G, B per entry: PLTE when not empty
    Bytes trns;     // tRNS when not empty
    Bytes phys;     // pHYs when not empty (9 bytes)
};

int channels(int colour);

// The image's rows as the PNG lays out its pixels: samples big-endian,
// values under a byte packed from the high bits, the rest of a last byte 0.
std::vector<Bytes> packed_rows(const Image& image);

struct Chunk {
    std::string type;
    Bytes data;
    bool bad_crc = false;
};

// The chunks of the image: IHDR, PLTE, tRNS, pHYs, IDAT (idat_size bytes
// each), IEND.
std::vector<Chunk> chunks(const Image& image, std::size_t idat_size = 97);
// The signature and the chunks, each with its length and CRC.
Bytes file_of(const std::vector<Chunk>& chunks);
Bytes png(const Image& image);

// A pHYs chunk's data: x and y pixels per unit, unit 1 the metre.
Bytes phys(std::uint32_t x, std::uint32_t y, int unit = 1);

// Random samples of the image's size and type (indices below entries for
// palettes); its palette, when entries, random too.
Image random_image(std::uint32_t width, std::uint32_t height, int colour, int depth, bool interlaced,
                   unsigned seed, unsigned entries = 0);

}  // namespace pngmaker
