// Test-support writer: builds MRB/SHG containers field by field, Windows
// bitmaps, hotspot blocks, and the run-length and LZ77 codes, so that each
// test states its fixture as data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picwriter {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& text);  // the characters of text, no terminator
Bytes operator+(Bytes a, const Bytes& b);

void put_byte(Bytes& b, unsigned v);
void put_word(Bytes& b, unsigned v);
void put_dword(Bytes& b, std::uint32_t v);
// The little-endian dword at at, as put_dword wrote it.
std::uint32_t le32(const Bytes& b, std::size_t at);

// Width of a compressed field: the shortest that holds the value, or forced.
enum class Form { shortest, narrow, wide };
void put_compressed_ushort(Bytes& b, unsigned v, Form form = Form::shortest);
void put_compressed_ulong(Bytes& b, std::uint32_t v, Form form = Form::shortest);

struct Hotspot {
    std::uint8_t kind = 0xE3;  // jump
    std::uint8_t attribute = 0;
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::string name, target;
};
Bytes hotspot_block(const std::vector<Hotspot>& hotspots, const Bytes& macro_data = {},
                    std::uint16_t macro_size_high = 0);

struct BitmapPicture {
    int type = 6;
    int packing = 0;
    std::uint32_t xdpi = 96, ydpi = 96;
    unsigned planes = 1, bit_count = 1;
    std::uint32_t width = 8, height = 1;
    std::uint32_t colors_used = 0, colors_important = 0;
    Bytes palette;   // type 6: 4 bytes an entry
    Bytes packed;    // packed pixel data; its length is CompressedSize
    Bytes hotspots;  // hotspot block; empty: HotspotOffset 0
    // Header values that disagree with the data, for damaged files; -1: as laid.
    std::int64_t compressed_size = -1, hotspot_size = -1, hotspot_offset = -1;
    // CompressedOffset; -1: where the packed data is, behind the colour table.
    std::int64_t compressed_offset = -1;
    Form dpi_form = Form::shortest;
    Form form = Form::shortest;  // every other compressed field
};
Bytes bitmap_record(const BitmapPicture& p);

// The smallest ordinary picture: 8 x 1 pixels, 1 bit, 96 x 96 dpi, stored,
// two colours; its row is pixel, 0, 0, 0.
BitmapPicture small_bitmap(std::uint8_t pixel = 1);
// A container of that one picture.
Bytes small_container(std::uint8_t pixel = 1);

struct MetafilePicture {
    int packing = 0;
    unsigned mapping_mode = 8;
    std::uint16_t width = 640, height = 480;
    std::int64_t decompressed_size = -1;  // -1: what packed decodes to
    Bytes packed;
    Bytes hotspots;
    Form form = Form::shortest;
};
Bytes metafile_record(const MetafilePicture& p);

// Header, picture table and the records one after another.
Bytes container(const std::vector<Bytes>& records, unsigned magic = 0x506C);

// A Windows bitmap with the given pixels-per-metre fields.
Bytes bmp_file(std::uint32_t x_pels, std::uint32_t y_pels, std::uint32_t info_size = 40,
               std::size_t pixel_bytes = 4);

// The 54 header bytes of a Windows bitmap, every field as given.
struct BmpFields {
    std::uint32_t file_size = 0, pixel_offset = 0;
    std::uint32_t width = 0, height = 0;
    unsigned planes = 1, bit_count = 1;
    std::uint32_t image_size = 0, x_pels = 0, y_pels = 0;
    std::uint32_t colors_used = 0, colors_important = 0;
};
Bytes bmp_headers(const BmpFields& f);

// The records of a small Windows metafile (no placeable header): a 640 x 480
// window with a rectangle and a line.
Bytes metafile_rectangle_and_line();

// Run-length code. The expander inside decode_stream and the pull reader
// agree on every control byte but 0x00 and 0x80; the reader form uses those
// for 128 literals and runs of 128.
enum class RunlenReading { expander, reader };
Bytes runlen_encode(const Bytes& plain, RunlenReading reading = RunlenReading::expander);

// LZ77 code that refers only to bytes of the same data, so that it decodes
// the same whatever the window holds.
Bytes lz77_encode(const Bytes& plain);

// The packed form for a packing method (bit 0 run-length, bit 1 LZ77).
Bytes pack(int packing, const Bytes& plain);

// The rows of a picture-like image: runs, repeats and some noise.
Bytes picture_like(std::size_t size, std::uint32_t seed);

}  // namespace picwriter

namespace picwriter {

// Compiled help files: internal files behind a 16-byte header, then the
// directory (a B+ tree of names) as the last internal file.
struct HelpEntry {
    std::string name;  // "|bm0", "|SYSTEM", ...
    Bytes content;
};
struct HelpFile {
    Bytes bytes;
    std::size_t directory = 0;  // file offset of the directory's internal-file header
    std::size_t pages = 0;      // file offset of its page 0
    unsigned page_size = 0;
    std::vector<std::size_t> file_offsets;  // of each entry's internal-file header, in the order given
};
// levels 1: one leaf page (page 0) holds every entry; levels 2: an index
// page (page 0, the root) over leaves of per_leaf entries each (pages 1,
// 2, ...; by default two leaves, the first holding half).
HelpFile help_file(const std::vector<HelpEntry>& entries, unsigned levels = 1, unsigned page_size = 1024,
                   std::size_t per_leaf = 0);

}  // namespace picwriter
