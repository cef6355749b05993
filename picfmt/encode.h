// Encoders for the packings of picture data: the reverse of decode_stream.
// Each encodes one picture's bytes on their own: no reference reaches before
// the picture's start, so the output decodes the same whatever the LZ77
// window holds.
#pragma once

#include <cstdint>
#include <vector>

namespace picfmt {

using ByteVector = std::vector<unsigned char>;

// Run-length code as decode_stream's expander reads it: 0x80 + n (1..127)
// and n literals, or n (1..127) and the byte repeated n times.
ByteVector runlen_encode(const ByteVector& plain);

// LZ77 code: flag bytes of 8 items, literals and references of 3 to 18
// bytes from at most 4096 back.
ByteVector lz77_encode(const ByteVector& plain);

// The packed form for a packing method (bit 0 run-length, bit 1 LZ77; both:
// LZ77 over run-length).
ByteVector pack(int packing, const ByteVector& plain);

}  // namespace picfmt
