// Compiled help files (.hlp): a header, a directory of named internal files
// (a B+ tree) and the files themselves. The picture containers of a help
// file are its internal files |bm0, |bm1, ... (bm0, bm1, ... from the oldest
// compiler). FORMAT.md beside this file gives the layout.
//
// The reader trusts no field: every offset, page number, link and count is
// checked against the file and the tree before it is used, a loop of pages
// is caught, and the first thing found wrong ends the walk with a phrase
// that says what it was. The directory is walked once; what it keeps of
// each picture is 16 bytes, about what its entry takes in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stream.h"

namespace picfmt {

constexpr std::uint32_t help_file_magic = 0x00035F3F;

struct HelpPicture {
    static constexpr std::uint32_t none = UINT32_MAX;

    std::uint32_t number = 0;         // N of |bmN
    std::uint32_t header_offset = 0;  // file offset of its internal-file header
    // The index in the list of the first picture with the same internal
    // file (the same header offset), or none: a file that two names give is
    // one container, split once.
    std::uint32_t same_as = none;
    std::uint16_t digits = 0;  // of N as stored, leading zeros too
    bool bar = false;          // "|bm" rather than "bm"

    // As stored: "|bm3", "bm3", "|bm007".
    std::string name() const;
    // The order of splitting: by N, then by name.
    bool operator<(const HelpPicture& o) const;
};

struct HelpDirectory {
    std::vector<HelpPicture> pictures;  // in the order of N
    std::string damage;                 // empty when the directory is whole
};

// Walks the directory of the help file that in holds (whole, from its
// start) once, in its order, and gives each entry to each: its name as
// stored, the file offset of its internal-file header and the file offset
// of that dword in its leaf page. The directory's own header offset goes
// to directory. Returns the phrase of the first fault, empty when the
// directory is whole; the entries before it have been given.
using DirectoryVisitor =
    std::function<void(const std::string& name, std::uint32_t header_offset, std::uint64_t entry_offset)>;
std::string walk_directory(InFile& in, std::uint32_t& directory, const DirectoryVisitor& each);

// True for the names of picture files: "|bm" or "bm", then decimal digits.
bool is_help_picture_name(const std::string& name, std::uint32_t& number);

// Reads the directory of the help file that in holds (whole, from its
// start) in one walk and lists its picture files in their order. Pictures
// found before any damage are kept.
HelpDirectory read_help_directory(InFile& in);

// Where an internal file's content lies in the help file.
struct InternalFile {
    std::uint64_t start = 0;   // file offset of the first content byte
    std::uint64_t length = 0;  // content bytes inside the file
    bool outside = false;      // its header is not inside the file
    bool cut = false;          // its content runs past the end of the file
};
InternalFile locate_internal_file(InFile& in, std::uint32_t header_offset);

}  // namespace picfmt
