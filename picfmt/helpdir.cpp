/*
 * Gathers the entries walk_directory hands out, filtered by name if asked, into a list that
 * find_entry searches; read_internal_header then follows an entry's offset.
 */
#include "helpdir.h"

#include "helpfile.h"
#include "picfmt.h"

namespace picfmt {

WholeDirectory read_whole_directory(InFile& in, const EntryFilter& keep) {
    WholeDirectory dir;
    dir.damage = walk_directory(in, dir.header_offset,
                                [&](const std::string& name, std::uint32_t header_offset, std::uint64_t entry_offset) {
                                    if (!keep || keep(name)) dir.entries.push_back({name, header_offset, entry_offset});
                                });
    return dir;
}

bool read_internal_header(InFile& in, std::uint32_t header_offset, InternalHeader& h) {
    // The sum is 64-bit: in 32 bits, offset 0xFFFFFFFF plus 9 would wrap to 8 and could pass.
    if (std::uint64_t(header_offset) + internal_header_bytes > in.size()) return false;
    in.seek(header_offset);
    h.reserved = read_dword(in);
    h.used = read_dword(in);
    h.flags = in.get();
    return true;
}

const DirectoryEntry* find_entry(const WholeDirectory& dir, const std::string& name) {
    // The first of several equal names wins; the pointer holds only while dir.entries is
    // unchanged.
    for (const DirectoryEntry& e : dir.entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace picfmt
