// PNG inputs: a PNG becomes the uncompressed Windows bitmap it holds,
// written into a file beside the output, which then goes in as any bitmap
// does (depth, packing, resolution and hotspots by the bitmaps' rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace picjoin {

// True when head, the first n bytes of a file (at least 4), start like a PNG.
bool is_png(const unsigned char* head, std::size_t n);

// The name a PNG picslice wrote is read by for its resolution: the name
// without a final .png (sample.vga.png reads as sample.vga).
std::string png_picture_name(const std::string& name);

// The bitmap of one PNG, in a temporary file removed again with this.
class BitmapOfPng {
public:
    BitmapOfPng() = default;
    BitmapOfPng(const BitmapOfPng&) = delete;
    BitmapOfPng& operator=(const BitmapOfPng&) = delete;
    ~BitmapOfPng();

    // Reads the PNG png (named name, open for reading) and writes its
    // bitmap beside `beside` (the output): palettes of 1, 4 and 8 bits as
    // they are, of 2 bits in 4; grey of up to 8 bits as a palette of greys;
    // RGB, and grey or RGB with an alpha of 255 everywhere, in 24 bits; the
    // resolution of pHYs in metres, else none. Rows top-down, written a
    // piece at a time (the reader's scratch is a second file there). False after a
    // line saying why (a damaged PNG, 16 bits per channel, a pixel that is
    // not fully opaque, a file that can not be written).
    bool make(const std::string& name, std::FILE* png, const std::string& beside);

    // The bitmap, open for reading at its start, after make(); its size.
    std::FILE* file() const { return file_; }
    std::uint64_t size() const { return size_; }

private:
    std::string temp_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace picjoin
