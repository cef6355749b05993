// PNG reader: a file's rows, top row first, unfiltered, handed in pieces to
// a receiver, in memory of a few pieces whatever the width and height.
//
// Every chunk's CRC is checked; IHDR is checked against the PNG's rules and
// its size against what the file's bytes can hold (deflate packs at most
// 1032 bytes into one) before any row is taken; the IDAT chunks are inflated
// as they are read. A row longer than a piece keeps the row above (which
// its filter reads) in a scratch store (a file beside the output, say);
// interlaced images come out in the same order, their seven passes kept
// there, each row gathered from them.
//
// Like the writer, this code knows no file names and no messages: it reads
// from a source, and says what is wrong with a file in a short phrase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace webfmt {

constexpr std::size_t png_signature_size = 8;

// True when head (n bytes, at least 4 of them) starts like a PNG.
bool is_png(const unsigned char* head, std::size_t n);

class Source {
public:
    virtual ~Source() = default;
    // Up to n bytes; fewer only at the end or on an error.
    virtual std::size_t read(unsigned char* to, std::size_t n) = 0;
};

// Bytes kept aside by offset: the row above where a row is longer than a
// piece, the passes of an interlaced image. Only bytes written are read.
class Scratch {
public:
    virtual ~Scratch() = default;
    virtual bool write_at(std::uint64_t at, const unsigned char* data, std::size_t n) = 0;
    virtual bool read_at(std::uint64_t at, unsigned char* to, std::size_t n) = 0;
};

// The most bytes of a row handed over at once: whole pixels at every depth.
constexpr std::size_t png_piece_size = 48 * 1024;

// Colour types of IHDR.
enum PngColour { png_grey = 0, png_rgb = 2, png_palette = 3, png_grey_alpha = 4, png_rgba = 6 };

// What the chunks before the pixels say.
struct PngInfo {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0;  // bits per sample (per index for palettes)
    int colour = 0;     // a PngColour
    bool interlaced = false;
    std::vector<unsigned char> palette;  // PLTE: R, G, B per entry
    std::vector<unsigned char> alpha;    // tRNS of a palette: an alpha per entry (entries past it are opaque)
    bool has_key = false;                // tRNS of grey or RGB: the samples of the one transparent colour
    std::uint16_t key[3] = {0, 0, 0};
    bool has_phys = false;  // pHYs
    std::uint32_t x_pixels_per_unit = 0, y_pixels_per_unit = 0;
    bool unit_is_metre = false;
    // bmDP, the picture's own bits per pixel and colour-table entries where
    // the writer reduced it to a form a reader would take elsewhere; 0: none.
    int picture_bits = 0;
    unsigned picture_entries = 0;

    int channels() const;
    int bits_per_pixel() const { return channels() * bit_depth; }
    std::uint64_t row_bytes() const { return (std::uint64_t(width) * bits_per_pixel() + 7) / 8; }
};

class PngReceiver {
public:
    virtual ~PngReceiver() = default;
    // Before the first row; false stops the reading.
    virtual bool begin(const PngInfo& info) = 0;
    // Each row, top first, in pieces of at most png_piece_size bytes, whole
    // pixels (whole bytes under 8 bits), as the PNG lays pixels out (samples
    // big-endian, indices packed from the high bits): n bytes from byte at
    // of the row; the row ends where at + n is row_bytes(). False stops.
    virtual bool row_piece(const unsigned char* bytes, std::size_t n, std::uint64_t at) = 0;
};

// Reads a whole PNG of size bytes (the source's whole length, for the
// bound) from in, its signature included. True when every row went to out
// and the file ended well; false with a phrase in damage (such as "the CRC
// of its IDAT chunk is wrong") when the file is no sound PNG, or with an
// empty damage when the receiver or the scratch said no.
bool read_png(Source& in, std::uint64_t size, Scratch& scratch, PngReceiver& out, std::string& damage);

}  // namespace webfmt
