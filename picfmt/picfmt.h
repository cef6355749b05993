// picfmt: the MRB/SHG picture container format (see FORMAT.md beside this
// file): field readers, the bitmap, metafile and hotspot records, and the
// decoders of packed picture data.
//
// The readers never fail: a field read past the end of the file decodes from
// -1 bytes and words (0xFF bytes), and the stream counts those bytes
// (InFile::past_end) for callers that want to know. The decoders never read
// or write outside their own buffers, whatever the input holds.
#pragma once

#include <cstdint>

#include "stream.h"

namespace picfmt {

// ---- Field readers -------------------------------------------------------

int read_word(InFile& in);  // 0..65535, or -1 when the file ends first
std::uint32_t read_dword(InFile& in);
int read_compressed_ushort(InFile& in);
std::uint32_t read_compressed_ulong(InFile& in);
// The stored form: bit 0 set means a 4-byte field; the value is raw / 2.
std::uint32_t read_compressed_ulong_raw(InFile& in);

void write_word(OutFile& out, int value);
void write_dword(OutFile& out, std::uint32_t value);

constexpr int container_magic = 0x506C;
// "lP" or "lp": bit 13 is the letter case of the second byte.
inline bool is_container_magic(int word) {
    return word >= 0 && (word & 0xDFFF) == container_magic;
}

enum PictureType : int {
    device_dependent_bitmap = 5,
    device_independent_bitmap = 6,
    metafile = 8,
};

enum PackingBits : int {
    packing_runlen = 1,
    packing_lz77 = 2,
};

// ---- Records ---------------------------------------------------------------

struct BitmapHeader {
    std::uint32_t XDpi = 0;
    std::uint32_t YDpi = 0;
    int Planes = 0;
    int BitCount = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t ColorsUsed = 0;
    std::uint32_t ColorsImportant = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t HotspotSize = 0;
    std::uint32_t CompressedOffset = 0;
    std::uint32_t HotspotOffset = 0;
};

struct MetafileHeader {
    int MappingMode = 0;
    int Width = 0;
    int Height = 0;
    std::uint32_t DecompressedSize = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t HotspotSize = 0;
    std::uint32_t CompressedOffset = 0;
    std::uint32_t HotspotOffset = 0;
};

// Both leave the stream right behind the last field.
BitmapHeader read_bitmap_header(InFile& in);
MetafileHeader read_metafile_header(InFile& in);

constexpr int hotspot_version = 1;
constexpr std::size_t hotspot_record_size = 15;

struct HotspotRecord {
    unsigned kind = 0;
    unsigned attribute = 0;
    unsigned left = 0;
    unsigned top = 0;
    unsigned width = 0;
    unsigned height = 0;

    bool is_macro() const { return (kind & 0xF0) == 0xC0; }
    bool is_jump() const { return !is_macro() && (kind & 1) != 0; }
    bool is_visible() const { return attribute == 0; }
};

HotspotRecord parse_hotspot_record(const unsigned char (&bytes)[hotspot_record_size]);

// ---- Decoders ----------------------------------------------------------------
// Their state (LZ77 window and buffers, run-length counters) lives for the
// whole process; they are for one thread at a time (a large picture packed
// with LZ77 over run-length is decoded with a helper thread of their own).
// The LZ77 window is never cleared: each decode starts at slot 0 and sees
// what earlier decodes left. Each decoder stops early when
// in.exhausted(), out.failed() or out.over_limit() (within one block of
// their work: what it decoded beyond the limit is not written, and the window
// then holds the block's end); otherwise it follows the byte-at-a-time rules
// exactly.

constexpr std::size_t lz77_window_size = 4096;

// Copies count bytes; those past the end of the input are written as 0xFF.
void copy_bytes(InFile& in, std::int64_t count, OutFile& out);

// Decodes the count packed bytes of one picture (bit 0 of packing: run-length,
// bit 1: LZ77).
void decode_stream(int packing, InFile& in, std::int64_t count, OutFile& out);

void runlen_reset();
int runlen_read_byte(InFile& in);

// A copy of the LZ77 window (for tests that check a decoder against another,
// and for a decode that must leave the window as it was), and its return.
void lz77_window_snapshot(unsigned char (&window)[lz77_window_size]);
void lz77_window_restore(const unsigned char (&window)[lz77_window_size]);

}  // namespace picfmt
