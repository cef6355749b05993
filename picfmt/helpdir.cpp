#include "helpdir.h"

#include <algorithm>
#include <cstdio>

#include "helpfile.h"
#include "picfmt.h"

namespace picfmt {

namespace {

constexpr std::uint64_t tree_header_bytes = 38;
constexpr int tree_magic = 0x293B;
constexpr std::size_t leaf_header_bytes = 8;
constexpr unsigned no_page = 0xFFFF;

std::string phrase(const char* format, unsigned a) {
    char text[160];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

unsigned word_at(const std::vector<unsigned char>& page, std::size_t i) {
    return unsigned(page[i]) | (unsigned(page[i + 1]) << 8);
}

struct Pages {
    std::uint64_t start = 0;  // file offset of page 0
    std::uint64_t end = 0;    // end of the directory's content inside the file
    unsigned size = 0;
    unsigned total = 0;
    std::vector<bool> visited;
    std::vector<unsigned char> page;

    std::uint64_t offset_of(unsigned k) const { return start + std::uint64_t(k) * size; }

    std::string load(InFile& in, unsigned k) {
        if (k >= total || offset_of(k) + size > end) return phrase("page %u lies outside the directory", k);
        if (visited[k]) return phrase("page %u is reached twice (the pages run in a loop)", k);
        visited[k] = true;
        in.seek(offset_of(k));
        in.read(page.data(), size);
        return {};
    }
};

std::string read_leaf(Pages& t, unsigned k, const EntryFilter& keep, WholeDirectory& dir) {
    const int count = static_cast<std::int16_t>(word_at(t.page, 2));
    if (count < 0) return phrase("leaf page %u holds a negative number of entries", k);
    std::size_t p = leaf_header_bytes;
    for (int i = 0; i < count; ++i) {
        const auto begin = t.page.begin() + static_cast<std::ptrdiff_t>(p);
        const auto zero = std::find(begin, t.page.end(), 0);
        if (zero == t.page.end()) return phrase("a name in leaf page %u has no zero byte", k);
        DirectoryEntry e;
        e.name.assign(begin, zero);
        p += e.name.size() + 1;
        if (p + 4 > t.page.size()) return phrase("leaf page %u holds more entries than fit", k);
        e.header_offset = std::uint32_t(word_at(t.page, p)) | std::uint32_t(word_at(t.page, p + 2)) << 16;
        e.entry_offset = t.offset_of(k) + p;
        p += 4;
        if (!keep || keep(e.name)) dir.entries.push_back(std::move(e));
    }
    return {};
}

std::string walk(InFile& in, const EntryFilter& keep, WholeDirectory& dir) {
    const std::uint64_t file_size = in.size();
    in.seek(4);
    dir.header_offset = read_dword(in);
    if (std::uint64_t(dir.header_offset) + internal_header_bytes + tree_header_bytes > file_size)
        return phrase("its directory offset %u lies outside the file", dir.header_offset);
    const InternalFile content = locate_internal_file(in, dir.header_offset);
    in.seek(content.start);
    const int magic = read_word(in);
    read_word(in);  // flags
    Pages t;
    t.size = static_cast<unsigned>(read_word(in));
    in.skip(16 + 2 + 2);  // structure text, 0, page splits
    const unsigned root = static_cast<unsigned>(read_word(in));
    read_word(in);
    t.total = static_cast<unsigned>(read_word(in));
    const unsigned levels = static_cast<unsigned>(read_word(in));
    if (magic != tree_magic) return phrase("its directory is no B+ tree (magic %04x)", unsigned(magic) & 0xFFFF);
    if (t.size < leaf_header_bytes + 1) return phrase("its directory pages are %u bytes long", t.size);
    if (levels == 0) return phrase("its directory has %u levels", levels);
    t.start = content.start + tree_header_bytes;
    t.end = std::min(content.start + content.length, file_size);
    t.visited.assign(t.total, false);
    t.page.resize(t.size);

    unsigned k = root;
    for (unsigned level = 1; level < levels; ++level) {
        std::string damage = t.load(in, k);
        if (!damage.empty()) return damage;
        k = word_at(t.page, 4);
    }
    while (k != no_page) {
        std::string damage = t.load(in, k);
        if (damage.empty()) damage = read_leaf(t, k, keep, dir);
        if (!damage.empty()) return damage;
        k = word_at(t.page, 6);
    }
    return {};
}

}  // namespace

WholeDirectory read_whole_directory(InFile& in, const EntryFilter& keep) {
    WholeDirectory dir;
    dir.damage = walk(in, keep, dir);
    return dir;
}

bool read_internal_header(InFile& in, std::uint32_t header_offset, InternalHeader& h) {
    if (std::uint64_t(header_offset) + internal_header_bytes > in.size()) return false;
    in.seek(header_offset);
    h.reserved = read_dword(in);
    h.used = read_dword(in);
    h.flags = in.get();
    return true;
}

const DirectoryEntry* find_entry(const WholeDirectory& dir, const std::string& name) {
    for (const DirectoryEntry& e : dir.entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace picfmt
