// Compiled help files (.hlp): a header, a directory of named internal files
// (a B+ tree) and the files themselves. The picture containers of a help
// file are its internal files |bm0, |bm1, ... (bm0, bm1, ... from the oldest
// compiler). FORMAT.md beside this file gives the layout.
//
// The reader trusts no field: every offset, page number, link and count is
// checked against the file and the tree before it is used, a loop of pages
// is caught, and the first thing found wrong ends the walk with a phrase
// that says what it was. Memory stays fixed: one page and one batch of
// pictures; a directory of more pictures is walked once a batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream.h"

namespace picfmt {

constexpr std::uint32_t help_file_magic = 0x00035F3F;

// Pictures listed by one walk of the directory at most.
constexpr std::size_t help_pictures_batch = 4096;

struct HelpPicture {
    std::uint32_t number = 0;         // N of |bmN
    std::string name;                 // as stored: "|bm3" or "bm3"
    std::uint32_t header_offset = 0;  // file offset of its internal-file header

    // The order of splitting: by N, then by name.
    bool operator<(const HelpPicture& o) const { return number != o.number ? number < o.number : name < o.name; }
};

struct HelpDirectory {
    std::vector<HelpPicture> pictures;  // in the order of N
    std::string damage;                 // empty when the directory is whole
};

// True for the names of picture files: "|bm" or "bm", then decimal digits.
bool is_help_picture_name(const std::string& name, std::uint32_t& number);

// Reads the directory of the help file that in holds (whole, from its
// start) and lists its picture files in their order: the first
// help_pictures_batch of them, or of those after *after. Pictures found
// before any damage are kept. A list shorter than the batch is the last.
HelpDirectory read_help_directory(InFile& in, const HelpPicture* after = nullptr);

// Where an internal file's content lies in the help file.
struct InternalFile {
    std::uint64_t start = 0;   // file offset of the first content byte
    std::uint64_t length = 0;  // content bytes inside the file
    bool outside = false;      // its header is not inside the file
    bool cut = false;          // its content runs past the end of the file
};
InternalFile locate_internal_file(InFile& in, std::uint32_t header_offset);

}  // namespace picfmt
