// Windows metafile records, as a help file stores them (the bytes a .WMF
// holds after its 22-byte placeable header): an 18-byte header, then
// records of
//   size      dword  the record's length in 16-bit words, these 6 bytes included
//   function  word   low byte the call, high byte its usual count of parameter words
//   params    size * 2 - 6 bytes, little-endian words, in reverse order of the
//             call's arguments (MoveTo(x, y) is stored y, x)
// up to the end record (size 3, function 0). Nothing here knows files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webfmt {

constexpr std::size_t wmf_header_size = 18;

struct WmfHeader {
    int Type = 0;                  // 1 in memory, 2 on disk
    int HeaderSize = 0;            // in words: 9
    int Version = 0;               // 0x0300 or 0x0100
    std::uint32_t Size = 0;        // of the whole metafile, in words
    int NumberOfObjects = 0;       // slots of the object table
    std::uint32_t MaxRecord = 0;   // words
};

struct WmfRecord {
    unsigned function = 0;
    const unsigned char* params = nullptr;
    std::size_t size = 0;  // bytes of params

    // Parameter word i (0 is the first stored), 0 beyond the record.
    int word(std::size_t i) const {
        return 2 * i + 1 < size ? std::int16_t(params[2 * i] | params[2 * i + 1] << 8) : 0;
    }
    unsigned uword(std::size_t i) const { return unsigned(word(i)) & 0xFFFF; }
    std::uint32_t dword(std::size_t i) const { return uword(i) | std::uint32_t(uword(i + 1)) << 16; }
    bool has_words(std::size_t n) const { return size >= 2 * n; }
};

// Walks the records of a metafile held in memory. Reading never leaves the
// buffer: a record whose size runs past the data, or is smaller than a
// record can be, ends the walk (ended_early() then says so).
class WmfReader {
public:
    WmfReader(const unsigned char* data, std::size_t size);
    const WmfHeader& header() const { return header_; }
    // The next record; false at the end record or where the records stop.
    bool next(WmfRecord& r);
    bool ended_early() const { return ended_early_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = wmf_header_size;
    WmfHeader header_;
    bool done_ = false;
    bool ended_early_ = false;
};

// The record's name without its "META_" ("ExtTextOut"), or "0xNNNN" for a
// function this list does not know.
std::string wmf_record_name(unsigned function);

// Record functions.
enum WmfFunction : unsigned {
    wmf_eof = 0x0000,
    wmf_realize_palette = 0x0035,
    wmf_set_palette_entries = 0x0037,
    wmf_set_bk_mode = 0x0102,
    wmf_set_map_mode = 0x0103,
    wmf_set_rop2 = 0x0104,
    wmf_set_rel_abs = 0x0105,
    wmf_set_poly_fill_mode = 0x0106,
    wmf_set_stretch_blt_mode = 0x0107,
    wmf_set_text_char_extra = 0x0108,
    wmf_restore_dc = 0x0127,
    wmf_invert_region = 0x012A,
    wmf_paint_region = 0x012B,
    wmf_select_clip_region = 0x012C,
    wmf_select_object = 0x012D,
    wmf_set_text_align = 0x012E,
    wmf_resize_palette = 0x0139,
    wmf_dib_create_pattern_brush = 0x0142,
    wmf_set_layout = 0x0149,
    wmf_delete_object = 0x01F0,
    wmf_create_pattern_brush = 0x01F9,
    wmf_set_bk_color = 0x0201,
    wmf_set_text_color = 0x0209,
    wmf_set_text_justification = 0x020A,
    wmf_set_window_org = 0x020B,
    wmf_set_window_ext = 0x020C,
    wmf_set_viewport_org = 0x020D,
    wmf_set_viewport_ext = 0x020E,
    wmf_offset_window_org = 0x020F,
    wmf_offset_viewport_org = 0x0211,
    wmf_line_to = 0x0213,
    wmf_move_to = 0x0214,
    wmf_offset_clip_region = 0x0220,
    wmf_fill_region = 0x0228,
    wmf_set_mapper_flags = 0x0231,
    wmf_select_palette = 0x0234,
    wmf_create_pen_indirect = 0x02FA,
    wmf_create_font_indirect = 0x02FB,
    wmf_create_brush_indirect = 0x02FC,
    wmf_create_bitmap_indirect = 0x02FD,
    wmf_polygon = 0x0324,
    wmf_polyline = 0x0325,
    wmf_scale_window_ext = 0x0410,
    wmf_scale_viewport_ext = 0x0412,
    wmf_exclude_clip_rect = 0x0415,
    wmf_intersect_clip_rect = 0x0416,
    wmf_ellipse = 0x0418,
    wmf_flood_fill = 0x0419,
    wmf_rectangle = 0x041B,
    wmf_set_pixel = 0x041F,
    wmf_frame_region = 0x0429,
    wmf_animate_palette = 0x0436,
    wmf_text_out = 0x0521,
    wmf_poly_polygon = 0x0538,
    wmf_ext_flood_fill = 0x0548,
    wmf_round_rect = 0x061C,
    wmf_pat_blt = 0x061D,
    wmf_escape = 0x0626,
    wmf_create_region = 0x06FF,
    wmf_create_bitmap = 0x06FE,
    wmf_arc = 0x0817,
    wmf_pie = 0x081A,
    wmf_chord = 0x0830,
    wmf_bit_blt = 0x0922,
    wmf_dib_bit_blt = 0x0940,
    wmf_ext_text_out = 0x0A32,
    wmf_stretch_blt = 0x0B23,
    wmf_dib_stretch_blt = 0x0B41,
    wmf_set_dibits_to_device = 0x0D33,
    wmf_stretch_dib = 0x0F43,
    wmf_save_dc = 0x001E,
    wmf_create_palette = 0x00F7,
};

}  // namespace webfmt
