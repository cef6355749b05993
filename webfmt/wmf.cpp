/*
 * Walks a metafile held in the caller's memory and turns record function numbers into readable
 * names. The constructor decodes the header, then each successful next() hands out one record and
 * moves pos_ past it. Once done_ is set, by short data, a bad size or the end record, further
 * calls return false. Nothing is copied, so the buffer must outlive the reader and the records it
 * fills.
 */
#include "wmf.h"

#include <cstdio>

namespace webfmt {

namespace {

// Built byte by byte, so p needs no alignment and the host's byte order doesn't matter.
unsigned word_at(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
std::uint32_t dword_at(const unsigned char* p) { return word_at(p) | std::uint32_t(word_at(p + 2)) << 16; }

struct Name {
    unsigned function;
    const char* name;
};

const Name names[] = {
    {0x0000, "EOF"}, {0x001E, "SaveDC"}, {0x0035, "RealizePalette"}, {0x0037, "SetPaletteEntries"},
    {0x00F7, "CreatePalette"}, {0x0102, "SetBkMode"}, {0x0103, "SetMapMode"}, {0x0104, "SetROP2"},
    {0x0105, "SetRelAbs"}, {0x0106, "SetPolyFillMode"}, {0x0107, "SetStretchBltMode"},
    {0x0108, "SetTextCharExtra"}, {0x0127, "RestoreDC"}, {0x012A, "InvertRegion"}, {0x012B, "PaintRegion"},
    {0x012C, "SelectClipRegion"}, {0x012D, "SelectObject"}, {0x012E, "SetTextAlign"},
    {0x0139, "ResizePalette"}, {0x0142, "DibCreatePatternBrush"}, {0x0149, "SetLayout"},
    {0x01F0, "DeleteObject"}, {0x01F9, "CreatePatternBrush"}, {0x0201, "SetBkColor"},
    {0x0209, "SetTextColor"}, {0x020A, "SetTextJustification"}, {0x020B, "SetWindowOrg"},
    {0x020C, "SetWindowExt"}, {0x020D, "SetViewportOrg"}, {0x020E, "SetViewportExt"},
    {0x020F, "OffsetWindowOrg"}, {0x0211, "OffsetViewportOrg"}, {0x0213, "LineTo"}, {0x0214, "MoveTo"},
    {0x0220, "OffsetClipRgn"}, {0x0228, "FillRegion"}, {0x0231, "SetMapperFlags"},
    {0x0234, "SelectPalette"}, {0x02FA, "CreatePenIndirect"}, {0x02FB, "CreateFontIndirect"},
    {0x02FC, "CreateBrushIndirect"}, {0x02FD, "CreateBitmapIndirect"}, {0x0324, "Polygon"},
    {0x0325, "Polyline"}, {0x0410, "ScaleWindowExt"}, {0x0412, "ScaleViewportExt"},
    {0x0415, "ExcludeClipRect"}, {0x0416, "IntersectClipRect"}, {0x0418, "Ellipse"}, {0x0419, "FloodFill"},
    {0x041B, "Rectangle"}, {0x041F, "SetPixel"}, {0x0429, "FrameRegion"}, {0x0436, "AnimatePalette"},
    {0x0521, "TextOut"}, {0x0538, "PolyPolygon"}, {0x0548, "ExtFloodFill"}, {0x061C, "RoundRect"},
    {0x061D, "PatBlt"}, {0x0626, "Escape"}, {0x06FE, "CreateBitmap"}, {0x06FF, "CreateRegion"},
    {0x0817, "Arc"}, {0x081A, "Pie"}, {0x0830, "Chord"}, {0x0922, "BitBlt"}, {0x0940, "DIBBitBlt"},
    {0x0A32, "ExtTextOut"}, {0x0B23, "StretchBlt"}, {0x0B41, "DIBStretchBlt"},
    {0x0D33, "SetDIBitsToDevice"}, {0x0F43, "StretchDIB"},
};

}  // namespace

WmfReader::WmfReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {
    // header_ keeps its zero defaults here, and done_ keeps next() from computing size_ - pos_,
    // which would wrap with pos_ already at 18.
    if (size < wmf_header_size) {
        done_ = ended_early_ = true;
        return;
    }
    // Values are stored unchecked; the walk starts at byte 18 whatever HeaderSize says.
    header_.Type = int(word_at(data));
    header_.HeaderSize = int(word_at(data + 2));
    header_.Version = int(word_at(data + 4));
    header_.Size = dword_at(data + 6);
    header_.NumberOfObjects = int(word_at(data + 10));
    header_.MaxRecord = dword_at(data + 12);
}

bool WmfReader::next(WmfRecord& r) {
    if (done_) return false;
    if (size_ - pos_ < 6) {
        done_ = ended_early_ = true;
        return false;
    }
    // Doubled in 64 bits: in 32 bits a size of 0x80000003 words would wrap to 6 and pass the check
    // below.
    const std::uint64_t bytes = std::uint64_t(dword_at(data_ + pos_)) * 2;
    r.function = word_at(data_ + pos_ + 4);
    // An end record whose size overruns the data still counts as a normal end, but one below 6
    // bytes doesn't. r.function is already overwritten on this path, while params and size keep
    // their old values.
    if (bytes < 6 || bytes > size_ - pos_) {
        done_ = true;
        ended_early_ = r.function != wmf_eof || bytes < 6;
        return false;
    }
    if (r.function == wmf_eof) {
        done_ = true;
        return false;
    }
    r.params = data_ + pos_ + 6;
    // A size of 5 words gives 10 bytes, so 4 bytes of parameters.
    r.size = std::size_t(bytes) - 6;
    pos_ += std::size_t(bytes);
    return true;
}

std::string wmf_record_name(unsigned function) {
    // A linear scan, so the table's order is free.
    for (const Name& n : names)
        if (n.function == function) return n.name;
    char text[8];
    // The mask holds the text to four digits, 7 bytes with the terminator: 0x12345 gives "0x2345".
    std::snprintf(text, sizeof text, "0x%04X", function & 0xFFFF);
    return text;
}

}  // namespace webfmt
