// The splitter: one input file's state and the writers of its pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "picfmt.h"
#include "platform.h"

namespace picslice {

using picfmt::BitmapHeader;
using picfmt::InFile;
using picfmt::MetafileHeader;

// Extensions handed out at most once per input file.
enum NameMark { mark_cga, mark_ega, mark_vga, mark_854, mark_mac, mark_wmf, mark_bmp, mark_count };

struct NameMarks {
    bool used[mark_count] = {};
};

struct SplitState {
    std::string argument;       // as typed, for messages
    std::string path;           // the input name, later the output names
    std::size_t base = 0;       // start of the base name in path
    std::size_t extension = 0;  // extension point in path
    int count = 0;              // pictures in the file
    int index = 0;              // current picture, 0-based
    std::uint32_t offset = 0;   // file offset of the current picture record
    NameMarks marks;
    picfmt::FileId input_id;    // never overwritten by an output

    // The output name: the path from its base name, after naming.
    std::string output_name() const { return path.substr(base); }
};

// Once one picture's reading has gone this far past the end of the input,
// the picture stops.
constexpr std::uint64_t past_end_limit = 65536;

// Splits one input file; the argument as typed on the command line.
void split_file(const char* argument);

void name_bitmap(SplitState& s, int index, std::uint32_t xdpi, std::uint32_t ydpi);
void name_metafile(SplitState& s, int index);
void name_single_picture_shg(SplitState& s, int index);

// Creates the output file named by s; reports and returns null on failure.
std::FILE* create_output(const SplitState& s);
// Reports a failed write or close of an output.
void report_write_failure(const std::string& name);

void extract_bitmap(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in);
void extract_metafile(SplitState& s, const MetafileHeader& h, int packing, InFile& in);

void write_single_picture_shg(SplitState& s, std::uint32_t hotspot_offset,
                              std::uint32_t hotspot_size, InFile& in);
template <class Header>
void write_single_picture_shg(SplitState& s, const Header& h, InFile& in) {
    write_single_picture_shg(s, h.HotspotOffset, h.HotspotSize, in);
}

// Lists a hotspot block on standard output; in stands at its first byte.
void list_hotspots(InFile& in);

}  // namespace picslice
