// The whole directory of a help file: every internal file by name, and where
// its entry stands, for tools that take internal files out or put new ones
// in. The entries come from helpfile.h's walk of the directory, which checks
// every offset, page, link, count and name and stops at the first fault
// with a phrase.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stream.h"

namespace picfmt {

struct DirectoryEntry {
    std::string name;                 // as stored: "|SYSTEM", "|bm3", ...
    std::uint32_t header_offset = 0;  // file offset of its internal-file header
    std::uint64_t entry_offset = 0;   // file offset of that dword in its leaf page
};

struct WholeDirectory {
    std::vector<DirectoryEntry> entries;  // in the directory's order
    std::uint32_t header_offset = 0;      // of the directory's own internal file
    std::string damage;                   // empty when the directory is whole
};

// Every entry of the directory of the help file that in holds (whole, from
// its start), or those whose names keep takes (a directory may name
// millions of files). Entries found before any damage are kept.
using EntryFilter = std::function<bool(const std::string& name)>;
WholeDirectory read_whole_directory(InFile& in, const EntryFilter& keep = nullptr);

// An internal file's header, field by field.
struct InternalHeader {
    std::uint32_t reserved = 0;  // bytes set aside, this header included
    std::uint32_t used = 0;      // content bytes
    int flags = 0;
};
constexpr std::uint32_t internal_header_bytes = 9;

// False when the header does not lie inside the file.
bool read_internal_header(InFile& in, std::uint32_t header_offset, InternalHeader& h);

// The entry named name, or null.
const DirectoryEntry* find_entry(const WholeDirectory& dir, const std::string& name);

}  // namespace picfmt
