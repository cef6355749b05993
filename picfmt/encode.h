// Encoders for the packings of picture data: the reverse of decode_stream.
// Each encodes one picture's bytes on their own: no reference reaches before
// the picture's start, so the output decodes the same whatever the LZ77
// window holds.
//
// The encoders take the plain bytes in pieces of any size and hand the
// packed bytes to a sink as they go, in fixed memory (the LZ77 window, a
// block of input and a block of output), so that a picture of any size can
// be packed on its way from one file to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace picfmt {

using ByteVector = std::vector<unsigned char>;

// Where packed bytes go. Encoders are sinks themselves, so that LZ77 over
// run-length is a run-length encoder writing into an LZ77 encoder.
class PackSink {
public:
    virtual ~PackSink() = default;
    virtual void write(const unsigned char* data, std::size_t n) = 0;
};

// Bytes appended to a vector.
class VectorSink : public PackSink {
public:
    explicit VectorSink(ByteVector& bytes) : bytes_(bytes) {}
    void write(const unsigned char* data, std::size_t n) override { bytes_.insert(bytes_.end(), data, data + n); }

private:
    ByteVector& bytes_;
};

// Bytes counted only: the size a packing would have.
class CountingSink : public PackSink {
public:
    void write(const unsigned char*, std::size_t n) override { count += n; }
    std::uint64_t count = 0;
};

// An encoder: write() the plain bytes in pieces, then finish() once; the
// packed bytes have all reached the sink when finish() returns.
class Encoder : public PackSink {
public:
    virtual void finish() = 0;
};

// Run-length code as decode_stream's expander reads it: 0x80 + n (1..127)
// and n literals, or n (1..127) and the byte repeated n times.
std::unique_ptr<Encoder> runlen_encoder(PackSink& out);

// How hard the LZ77 encoder looks for the smallest code.
enum class Parse {
    // The parse below over pieces of 64 KiB, several in worker threads at a
    // time, with no search inside long matches: within a percent of it on
    // pictures, many times faster.
    fast,
    // The smallest code there is: every position's exact longest match in
    // the window, and the parse of least cost over them (a literal 9 bits, a
    // reference 17, as the flag bits count).
    optimal,
};

// LZ77 code: flag bytes of 8 items, literals and references of 3 to 18
// bytes from at most 4096 back.
std::unique_ptr<Encoder> lz77_encoder(PackSink& out, Parse parse = Parse::fast);

// The encoder of a packing method (bit 0 run-length, bit 1 LZ77; both: LZ77
// over run-length; neither: the bytes as they are).
std::unique_ptr<Encoder> packing_encoder(int packing, PackSink& out, Parse parse = Parse::fast);

// Whole pictures in memory.
ByteVector runlen_encode(const ByteVector& plain);
ByteVector lz77_encode(const ByteVector& plain, Parse parse = Parse::fast);
ByteVector pack(int packing, const ByteVector& plain, Parse parse = Parse::fast);

}  // namespace picfmt
