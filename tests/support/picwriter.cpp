/*
 * Serialises pictures, Windows bitmaps, metafiles and whole help files into byte vectors, low byte
 * first. Everything is appended in file order, so the order of the put calls is the layout, and
 * sizes and offsets come from how long a vector has grown. bitmap_record and metafile_record write
 * a header with offset fields that are patched once the data behind it is placed; container then
 * joins such records behind a table of offsets. help_file wraps ready contents as internal files
 * and appends a B+ tree that finds them by name. Nothing is kept between calls, so equal arguments
 * give equal bytes.
 */
#include "picwriter.h"

#include "encode.h"
#include "reference_decoder.h"

#include <algorithm>
#include <random>

namespace picwriter {

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The left side is taken by value, so a chain such as r + palette + packed leaves its named
// operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps the low 8 bits only; bmp_file relies on this when its pixel counter passes 255.
void put_byte(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
void put_word(Bytes& b, unsigned v) {
    put_byte(b, v & 0xFF);
    put_byte(b, (v >> 8) & 0xFF);
}
void put_dword(Bytes& b, std::uint32_t v) {
    put_word(b, v & 0xFFFF);
    put_word(b, v >> 16);
}

// The caller must make sure that at + 3 is still inside b.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The lowest bit of the first byte tells the width: clear for one byte, set for two. So 5 becomes
// 0A, and 0x80, the first value too large for seven bits, becomes 01 01. A forced narrow form
// drops the bits above the seventh, and the wide form holds 15 bits.
void put_compressed_ushort(Bytes& b, unsigned v, Form form) {
    if (form == Form::narrow || (form == Form::shortest && v < 0x80))
        put_byte(b, v << 1);
    else
        put_word(b, (v << 1) | 1);
}

// The same scheme one size up, a word or a dword: 96 becomes C0 00 and 0x8000 becomes 01 00 01 00.
// The wide form holds 31 bits.
void put_compressed_ulong(Bytes& b, std::uint32_t v, Form form) {
    if (form == Form::narrow || (form == Form::shortest && v < 0x8000))
        put_word(b, v << 1);
    else
        put_dword(b, (v << 1) | 1);
}

// Lays out a 7-byte head, 15 bytes for each hotspot, the macro data, then the name and target
// strings. No field points at the strings, so they must follow in the order of the hotspots.
// Without hotspots the head alone remains, which still counts as a block for patch_hotspot_offset.
// macro_size_high is written as given and can make the head claim more macro data than follows.
Bytes hotspot_block(const std::vector<Hotspot>& hotspots, const Bytes& macro_data,
                    std::uint16_t macro_size_high) {
    Bytes b;
    put_byte(b, 1);
    put_word(b, static_cast<unsigned>(hotspots.size()));
    put_word(b, static_cast<unsigned>(macro_data.size()));
    put_word(b, macro_size_high);
    for (const Hotspot& h : hotspots) {
        put_byte(b, h.kind);
        put_byte(b, h.attribute);
        put_byte(b, 0);
        put_word(b, h.left);
        put_word(b, h.top);
        put_word(b, h.width);
        put_word(b, h.height);
        put_dword(b, 0);
    }
    b.insert(b.end(), macro_data.begin(), macro_data.end());
    for (const Hotspot& h : hotspots) {
        b.insert(b.end(), h.name.begin(), h.name.end());
        put_byte(b, 0);
        b.insert(b.end(), h.target.begin(), h.target.end());
        put_byte(b, 0);
    }
    return b;
}

// The two dwords that end a picture header: CompressedOffset, HotspotOffset.
static void put_offsets(Bytes& record) {
    // Offsets count from the start of the record, and the 8 added are the two dwords about to be
    // written. This first value holds when the packed data follows at once, as in metafile_record;
    // bitmap_record replaces it.
    const std::uint32_t header_end = static_cast<std::uint32_t>(record.size() + 8);
    put_dword(record, header_end);
    put_dword(record, 0);  // patched when there are hotspots
}

// Must run after all other data is appended, because the record's present length becomes the
// offset of the hotspots. field is where the HotspotOffset dword lies; an empty block leaves it 0.
static void patch_hotspot_offset(Bytes& record, std::size_t field, const Bytes& hotspots) {
    if (hotspots.empty()) return;
    const std::uint32_t offset = static_cast<std::uint32_t>(record.size());
    for (int i = 0; i < 4; ++i) record[field + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    record.insert(record.end(), hotspots.begin(), hotspots.end());
}

Bytes bitmap_record(const BitmapPicture& p) {
    Bytes r;
    put_byte(r, p.type);
    put_byte(r, p.packing);
    put_compressed_ulong(r, p.xdpi, p.dpi_form);
    put_compressed_ulong(r, p.ydpi, p.dpi_form);
    put_compressed_ushort(r, p.planes, p.form);
    put_compressed_ushort(r, p.bit_count, p.form);
    put_compressed_ulong(r, p.width, p.form);
    put_compressed_ulong(r, p.height, p.form);
    put_compressed_ulong(r, p.colors_used, p.form);
    put_compressed_ulong(r, p.colors_important, p.form);
    // Only a negative value means the real length; an explicit 0 is written as 0 even when data
    // follows.
    auto given = [](std::int64_t v, std::size_t laid) {
        return static_cast<std::uint32_t>(v >= 0 ? static_cast<std::uint64_t>(v) : laid);
    };
    put_compressed_ulong(r, given(p.compressed_size, p.packed.size()), p.form);
    put_compressed_ulong(r, given(p.hotspot_size, p.hotspots.size()), p.form);
    put_offsets(r);
    // Taken before the palette is appended, while HotspotOffset is still the last dword;
    // CompressedOffset lies in the four bytes before it.
    const std::size_t hotspot_field = r.size() - 4;
    // CompressedOffset: the packed data, behind the colour table, as the
    // help compilers write it (or as given).
    const std::uint32_t data_at = static_cast<std::uint32_t>(
        p.compressed_offset >= 0 ? std::uint64_t(p.compressed_offset) : r.size() + p.palette.size());
    // For small_bitmap the header takes 28 bytes and the palette 8, so CompressedOffset is 36 and
    // the record ends at 40.
    for (int i = 0; i < 4; ++i) r[hotspot_field - 4 + i] = static_cast<std::uint8_t>(data_at >> (8 * i));
    r = r + p.palette + p.packed;
    patch_hotspot_offset(r, hotspot_field, p.hotspots);
    // Comes after the patch, which would otherwise overwrite the given value. The hotspots stay in
    // the record even when the header points elsewhere.
    if (p.hotspot_offset >= 0)
        for (int i = 0; i < 4; ++i)
            r[hotspot_field + i] = static_cast<std::uint8_t>(std::uint64_t(p.hotspot_offset) >> (8 * i));
    return r;
}

// Eight 1-bit pixels fill one byte, and the three zeros pad the row to four bytes. The palette is
// two entries of four bytes.
BitmapPicture small_bitmap(std::uint8_t pixel) {
    BitmapPicture p;
    p.bit_count = 1;
    p.width = 8;
    p.height = 1;
    p.palette = Bytes(8, 0);
    p.packed = {pixel, 0, 0, 0};
    return p;
}

Bytes small_container(std::uint8_t pixel) { return container({bitmap_record(small_bitmap(pixel))}); }

Bytes metafile_record(const MetafilePicture& p) {
    Bytes r;
    put_byte(r, 8);
    put_byte(r, p.packing);
    put_compressed_ushort(r, p.mapping_mode, p.form);
    put_word(r, p.width);
    put_word(r, p.height);
    std::int64_t plain_size = p.decompressed_size;
    if (plain_size < 0) {
        // A new decoder starts with a zeroed window, so the size depends on this picture's data
        // alone.
        reference::Decoder fresh;
        plain_size = static_cast<std::int64_t>(
            fresh.decode(p.packing, p.packed, 0, static_cast<std::int64_t>(p.packed.size())).size());
    }
    put_compressed_ulong(r, static_cast<std::uint32_t>(plain_size), p.form);
    put_compressed_ulong(r, static_cast<std::uint32_t>(p.packed.size()), p.form);
    put_compressed_ulong(r, static_cast<std::uint32_t>(p.hotspots.size()), p.form);
    put_offsets(r);
    const std::size_t hotspot_field = r.size() - 4;
    r = r + p.packed;
    patch_hotspot_offset(r, hotspot_field, p.hotspots);
    return r;
}

// Offsets count from the start of the container, and the first lies just behind the table: two
// records of 40 bytes get 12 and 52.
Bytes container(const std::vector<Bytes>& records, unsigned magic) {
    Bytes c;
    put_word(c, magic);
    put_word(c, static_cast<unsigned>(records.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 4 * records.size());
    for (const Bytes& r : records) {
        put_dword(c, offset);
        offset += static_cast<std::uint32_t>(r.size());
    }
    for (const Bytes& r : records) c.insert(c.end(), r.begin(), r.end());
    return c;
}

Bytes bmp_file(std::uint32_t x_pels, std::uint32_t y_pels, std::uint32_t info_size,
               std::size_t pixel_bytes) {
    Bytes b = bytes("BM");
    // The file header's 14 bytes, the info header and two 4-byte colours: 62 for an info_size of
    // 40.
    const std::uint32_t offset = 14 + info_size + 8;
    put_dword(b, static_cast<std::uint32_t>(offset + pixel_bytes));
    put_dword(b, 0);
    put_dword(b, offset);
    put_dword(b, info_size);
    if (info_size == 12) {  // core header: width, height, planes, bit count as words
        put_word(b, 1);
        put_word(b, 1);
        put_word(b, 1);
        put_word(b, 1);
    } else {
        put_dword(b, 1);
        put_dword(b, 1);
        put_word(b, 1);
        put_word(b, 1);
        put_dword(b, 0);
        put_dword(b, static_cast<std::uint32_t>(pixel_bytes));
        put_dword(b, x_pels);
        put_dword(b, y_pels);
        put_dword(b, 2);
        put_dword(b, 0);
        // Fills headers longer than 40 bytes with zeros. Apart from 12, info_size must be at least
        // 40, or this would cut off fields already written.
        b.resize(14 + info_size, 0);
    }
    b = b + Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    for (std::size_t i = 0; i < pixel_bytes; ++i) put_byte(b, 0x55 + i);
    return b;
}

Bytes bmp_headers(const BmpFields& f) {
    Bytes b = bytes("BM");
    put_dword(b, f.file_size);
    put_dword(b, 0);
    put_dword(b, f.pixel_offset);
    put_dword(b, 40);
    put_dword(b, f.width);
    put_dword(b, f.height);
    put_word(b, f.planes);
    put_word(b, f.bit_count);
    put_dword(b, 0);
    put_dword(b, f.image_size);
    put_dword(b, f.x_pels);
    put_dword(b, f.y_pels);
    put_dword(b, f.colors_used);
    put_dword(b, f.colors_important);
    return b;
}

// A metafile record: size in words, function, parameters.
static void put_metafile_record(Bytes& wmf, unsigned function, std::vector<unsigned> params) {
    // The 3 are the size itself, two words, and the function number; LineTo with two parameters is
    // 5 words.
    put_dword(wmf, static_cast<std::uint32_t>(3 + params.size()));
    put_word(wmf, function);
    for (unsigned p : params) put_word(wmf, p);
}

Bytes metafile_rectangle_and_line() {
    Bytes records;
    put_metafile_record(records, 0x020B, {0, 0});               // SetWindowOrg
    // Metafile parameters are stored last first, so the height comes before the width, and y
    // before x in the records below.
    put_metafile_record(records, 0x020C, {480, 640});           // SetWindowExt
    put_metafile_record(records, 0x041B, {400, 500, 100, 50});  // Rectangle: bottom, right, top, left
    put_metafile_record(records, 0x0214, {10, 10});             // MoveTo
    put_metafile_record(records, 0x0213, {470, 630});           // LineTo
    put_metafile_record(records, 0x0000, {});                   // end
    Bytes wmf;
    put_word(wmf, 1);       // in memory
    put_word(wmf, 9);       // header words
    put_word(wmf, 0x0300);  // version
    // The header's 18 bytes and the records, in words: 9 + 30 = 39 here.
    put_dword(wmf, static_cast<std::uint32_t>((18 + records.size()) / 2));
    put_word(wmf, 0);       // objects
    // Rectangle, with 3 + 4 words; a longer record added above would need a larger number here.
    put_dword(wmf, 7);      // largest record, words
    put_word(wmf, 0);
    return wmf + records;
}

Bytes runlen_encode(const Bytes& plain, RunlenReading reading) {
    if (reading == RunlenReading::expander) return picfmt::runlen_encode(plain);
    const std::size_t max_group = reading == RunlenReading::reader ? 128 : 127;
    Bytes out;
    std::size_t i = 0;
    while (i < plain.size()) {
        // A control byte of 1 to 127 repeats the next byte that often; one above 0x80 announces
        // that many literals less 0x80. AA AA AA BB CC becomes 03 AA 82 BB CC.
        std::size_t run = 1;
        while (i + run < plain.size() && plain[i + run] == plain[i] && run < max_group) ++run;
        // A pair stays among the literals, since a run of two would take two bytes as well.
        if (run >= 3) {
            put_byte(out, run == 128 ? 0x80 : run);
            put_byte(out, plain[i]);
            i += run;
            continue;
        }
        // Literals up to the next run of three.
        std::size_t n = 0;
        // At least one literal is always taken: three equal bytes at i would have gone out as a
        // run above. That keeps the outer loop moving.
        while (i + n < plain.size() && n < max_group) {
            if (i + n + 2 < plain.size() && plain[i + n] == plain[i + n + 1] &&
                plain[i + n] == plain[i + n + 2])
                break;
            ++n;
        }
        put_byte(out, n == 128 ? 0x00 : 0x80 + n);
        out.insert(out.end(), plain.begin() + i, plain.begin() + i + n);
        i += n;
    }
    return out;
}

Bytes lz77_encode(const Bytes& plain) { return picfmt::lz77_encode(plain); }

// Run-length comes first and LZ77 works on its output, so a decoder has to undo LZ77 first. With
// neither bit set the data is returned as it is.
Bytes pack(int packing, const Bytes& plain) {
    Bytes data = plain;
    if (packing & 1) data = runlen_encode(data);
    if (packing & 2) data = lz77_encode(data);
    return data;
}

Bytes picture_like(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    const std::size_t row = 320;
    while (out.size() < size) {
        const std::size_t row_start = out.size();
        // The first row has none above it to copy. In a copied row about one byte in 17 has its
        // lowest bit flipped, so that matches are long but not endless.
        if (row_start >= row && rng() % 3 == 0) {  // a row like the one above
            for (std::size_t i = 0; i < row && out.size() < size; ++i)
                out.push_back(out[row_start - row + i] ^ (rng() % 17 == 0 ? 1 : 0));
            continue;
        }
        while (out.size() < std::min(size, row_start + row)) {
            // One of 16 values, multiples of 16, repeated up to 24 times; about one byte in nine
            // is replaced by noise. Runs stop at the row's end or at size, whichever is first.
            std::uint8_t colour = static_cast<std::uint8_t>(rng() % 16 * 16);
            std::size_t run = 1 + rng() % 24;
            for (std::size_t i = 0; i < run && out.size() < std::min(size, row_start + row); ++i)
                out.push_back(rng() % 9 == 0 ? static_cast<std::uint8_t>(rng()) : colour);
        }
    }
    return out;
}

}  // namespace picwriter

namespace picwriter {

namespace {

void put_at_dword(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// head and entries together must fit in page_size, since resize would cut off what is beyond it.
Bytes page_of(const Bytes& head, const Bytes& entries, unsigned page_size) {
    Bytes page = head + entries;
    page.resize(page_size, 0);
    return page;
}

}  // namespace

HelpFile help_file(const std::vector<HelpEntry>& entries, unsigned levels, unsigned page_size,
                   std::size_t per_leaf) {
    HelpFile h;
    h.page_size = page_size;
    // Room for the file header, filled in at the end when the directory's offset and the file's
    // length are known.
    Bytes b(16, 0);
    for (const HelpEntry& e : entries) {
        h.file_offsets.push_back(b.size());
        // The first size includes this 9-byte header and the second does not: 100 bytes of content
        // give 109 and 100.
        put_dword(b, static_cast<std::uint32_t>(9 + e.content.size()));  // reserved
        put_dword(b, static_cast<std::uint32_t>(e.content.size()));      // used
        put_byte(b, 4);
        b.insert(b.end(), e.content.begin(), e.content.end());
    }
    // Indices are sorted, not the entries, so that file_offsets keeps the caller's order while the
    // tree gets its names ascending, as a search needs them.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return entries[x].name < entries[y].name; });
    auto leaf_entries = [&](std::size_t from, std::size_t to) {
        Bytes e;
        for (std::size_t i = from; i < to; ++i) {
            e.insert(e.end(), entries[order[i]].name.begin(), entries[order[i]].name.end());
            put_byte(e, 0);
            put_dword(e, static_cast<std::uint32_t>(h.file_offsets[order[i]]));
        }
        return e;
    };
    // used may be at most page_size - 8, the room behind this head, or the free-space word would
    // wrap. 0xFFFF stands for no neighbour.
    auto leaf_head = [&](std::size_t count, unsigned prev, unsigned next, std::size_t used) {
        Bytes head;
        put_word(head, static_cast<unsigned>(page_size - 8 - used));
        put_word(head, static_cast<unsigned>(count));
        put_word(head, prev);
        put_word(head, next);
        return head;
    };
    Bytes pages;
    unsigned total = 1;
    if (levels == 1) {
        const Bytes e = leaf_entries(0, order.size());
        pages = page_of(leaf_head(order.size(), 0xFFFF, 0xFFFF, e.size()), e, page_size);
    } else {
        // Five entries give leaves of 2 and 3 by default, and of 2, 2 and 1 when per_leaf is 2.
        std::vector<std::size_t> starts = {0};  // of each leaf's entries
        if (per_leaf == 0)
            starts.push_back(order.size() / 2);
        else
            for (std::size_t i = per_leaf; i < order.size(); i += per_leaf) starts.push_back(i);
        const unsigned leaves = static_cast<unsigned>(starts.size());
        Bytes index_head, index, leaf_pages;
        for (unsigned k = 0; k < leaves; ++k) {
            const std::size_t from = starts[k], to = k + 1 < leaves ? starts[k + 1] : order.size();
            const Bytes e = leaf_entries(from, to);
            // The root is page 0, so leaf k is page k + 1 and its neighbours are pages k and k +
            // 2. Three leaves get 0xFFFF, 1, 2 as previous and 2, 3, 0xFFFF as next.
            const Bytes leaf = page_of(leaf_head(to - from, k == 0 ? 0xFFFF : k, k + 1 == leaves ? 0xFFFF : k + 2,
                                                        e.size()),
                                              e, page_size);
            leaf_pages.insert(leaf_pages.end(), leaf.begin(), leaf.end());
            // The first leaf has no key, as the index head names it as first child. Each later
            // leaf is entered under its first name with its page number.
            if (k == 0) continue;
            index = index + bytes(entries[order[from]].name);
            put_byte(index, 0);
            put_word(index, k + 1);
        }
        put_word(index_head, static_cast<unsigned>(page_size - 6 - index.size()));
        put_word(index_head, leaves - 1);
        put_word(index_head, 1);  // first child
        pages = page_of(index_head, index, page_size) + leaf_pages;
        total = leaves + 1;
    }
    Bytes tree;
    put_word(tree, 0x293B);
    put_word(tree, 0x0402);
    put_word(tree, page_size);
    Bytes structure = bytes("z4");
    structure.resize(16, 0);
    tree = tree + structure;
    put_word(tree, 0);
    put_word(tree, 0);  // page splits
    put_word(tree, 0);  // root page
    put_word(tree, 0xFFFF);
    put_word(tree, total);
    put_word(tree, levels);
    put_dword(tree, static_cast<std::uint32_t>(entries.size()));
    tree = tree + pages;

    h.directory = b.size();
    put_dword(b, static_cast<std::uint32_t>(9 + tree.size()));
    put_dword(b, static_cast<std::uint32_t>(tree.size()));
    put_byte(b, 4);
    // The tree's header is 38 bytes, counting the structure string padded to 16; adding a field
    // above means changing this number.
    h.pages = b.size() + 38;
    b = b + tree;
    put_at_dword(b, 0, 0x00035F3F);
    put_at_dword(b, 4, static_cast<std::uint32_t>(h.directory));
    put_at_dword(b, 8, 0xFFFFFFFF);
    put_at_dword(b, 12, static_cast<std::uint32_t>(b.size()));
    h.bytes = b;
    return h;
}

}  // namespace picwriter
