/*
 * Turns the little-endian fields of picture containers into header and hotspot records, and writes
 * words and dwords back. The compressed forms choose their length by bit 0 of what is read first,
 * so a header has no fixed size and its fields can only be read in stored order. Bytes and words
 * missing at the end of the file count as all ones.
 */
#include "picfmt.h"

namespace picfmt {

// A word with only its first byte present also gives -1, so a real byte is never mixed with a
// missing one.
int read_word(InFile& in) {
    int lo = in.get();
    int hi = in.get();
    if (lo < 0 || hi < 0) return -1;
    return lo | (hi << 8);
}

// The readers below work on the 16 low bits of each word, so that a word read
// as -1 at the end of the file gives 0xFFFF: the same bits a C reader gets.
std::uint32_t read_dword(InFile& in) {
    std::uint32_t lo = static_cast<std::uint32_t>(read_word(in)) & 0xFFFF;
    std::uint32_t hi = static_cast<std::uint32_t>(read_word(in)) & 0xFFFF;
    return (hi << 16) | lo;
}

// Bit 0 chooses 7 or 15 value bits: 0x06 gives 3, while 0x05 0x02 gives 2 | (2 << 7) = 258.
int read_compressed_ushort(InFile& in) {
    unsigned b0 = static_cast<unsigned>(in.get()) & 0xFF;
    if ((b0 & 1) == 0) return static_cast<int>(b0 >> 1);
    unsigned b1 = static_cast<unsigned>(in.get()) & 0xFF;
    return static_cast<int>((b1 << 7) | (b0 >> 1));
}

// The length bit stays in place: words 0x0003 0x0001 give 0x00010003, which read_compressed_ulong
// halves to 0x8001.
std::uint32_t read_compressed_ulong_raw(InFile& in) {
    std::uint32_t w0 = static_cast<std::uint32_t>(read_word(in)) & 0xFFFF;
    if ((w0 & 1) == 0) return w0;
    std::uint32_t w1 = static_cast<std::uint32_t>(read_word(in)) & 0xFFFF;
    return w0 | (w1 << 16);
}

std::uint32_t read_compressed_ulong(InFile& in) { return read_compressed_ulong_raw(in) >> 1; }

void write_word(OutFile& out, int value) {
    out.put(static_cast<unsigned char>(value & 0xFF));
    out.put(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void write_dword(OutFile& out, std::uint32_t value) {
    write_word(out, static_cast<int>(value & 0xFFFF));
    write_word(out, static_cast<int>(value >> 16));
}

BitmapHeader read_bitmap_header(InFile& in) {
    BitmapHeader h;
    h.XDpi = read_compressed_ulong(in);
    h.YDpi = read_compressed_ulong(in);
    h.Planes = read_compressed_ushort(in);
    h.BitCount = read_compressed_ushort(in);
    h.Width = read_compressed_ulong(in);
    h.Height = read_compressed_ulong(in);
    h.ColorsUsed = read_compressed_ulong(in);
    h.ColorsImportant = read_compressed_ulong(in);
    h.CompressedSize = read_compressed_ulong(in);
    h.HotspotSize = read_compressed_ulong(in);
    // Plain dwords: four bytes each, whatever their value.
    h.CompressedOffset = read_dword(in);
    h.HotspotOffset = read_dword(in);
    return h;
}

MetafileHeader read_metafile_header(InFile& in) {
    MetafileHeader h;
    h.MappingMode = read_compressed_ushort(in);
    h.Width = read_word(in);
    h.Height = read_word(in);
    h.DecompressedSize = read_compressed_ulong(in);
    h.CompressedSize = read_compressed_ulong(in);
    h.HotspotSize = read_compressed_ulong(in);
    h.CompressedOffset = read_dword(in);
    h.HotspotOffset = read_dword(in);
    return h;
}

// Byte 2 and bytes 11 to 14 are not decoded.
HotspotRecord parse_hotspot_record(const unsigned char (&b)[hotspot_record_size]) {
    auto word_at = [&b](int i) { return unsigned(b[i]) | (unsigned(b[i + 1]) << 8); };
    HotspotRecord r;
    r.kind = b[0];
    r.attribute = b[1];
    r.left = word_at(3);
    r.top = word_at(5);
    r.width = word_at(7);
    r.height = word_at(9);
    return r;
}

}  // namespace picfmt
