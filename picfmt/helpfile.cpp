#include "helpfile.h"

#include <algorithm>
#include <cstdio>

#include "picfmt.h"

namespace picfmt {

namespace {

constexpr std::uint64_t internal_header_size = 9;  // reserved, used, flags
constexpr std::uint64_t tree_header_size = 38;
constexpr int tree_magic = 0x293B;
constexpr std::size_t leaf_header_size = 8;
constexpr std::size_t index_header_size = 6;
constexpr unsigned no_page = 0xFFFF;

std::string phrase(const char* format, unsigned a, unsigned b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

unsigned word_at(const std::vector<unsigned char>& page, std::size_t i) {
    return unsigned(page[i]) | (unsigned(page[i + 1]) << 8);
}

// The tree of the directory: where its pages are and which were visited.
struct Tree {
    std::uint64_t pages_start = 0;  // file offset of page 0
    std::uint64_t pages_end = 0;    // end of the directory's content inside the file
    unsigned page_size = 0;
    unsigned total_pages = 0;
    std::vector<bool> visited;
    std::vector<unsigned char> page;

    // Reads page k into page; a phrase when it cannot be used.
    std::string load(InFile& in, unsigned k) {
        if (k >= total_pages ||
            pages_start + (std::uint64_t(k) + 1) * page_size > pages_end)
            return phrase("page %u lies outside the directory", k);
        if (visited[k]) return phrase("page %u is reached twice (the pages run in a loop)", k);
        visited[k] = true;
        in.seek(pages_start + std::uint64_t(k) * page_size);
        in.read(page.data(), page_size);
        return {};
    }
};

// The batch being gathered: the first help_pictures_batch pictures after
// `after`, kept as a heap with the last of them on top.
struct Batch {
    const HelpPicture* after;
    std::vector<HelpPicture>& pictures;

    void offer(HelpPicture&& p) {
        if (after && !(*after < p)) return;
        if (pictures.size() == help_pictures_batch) {
            if (!(p < pictures.front())) return;
            std::pop_heap(pictures.begin(), pictures.end());
            pictures.pop_back();
        }
        pictures.push_back(std::move(p));
        std::push_heap(pictures.begin(), pictures.end());
    }
};

// The entries of one leaf page, in order.
std::string read_leaf(Tree& t, unsigned k, Batch& batch) {
    const int count = static_cast<std::int16_t>(word_at(t.page, 2));
    if (count < 0) return phrase("leaf page %u holds %u entries", k, unsigned(count) & 0xFFFF);
    std::size_t p = leaf_header_size;
    for (int i = 0; i < count; ++i) {
        const auto begin = t.page.begin() + static_cast<std::ptrdiff_t>(p);
        const auto zero = std::find(begin, t.page.end(), 0);
        if (zero == t.page.end()) return phrase("a name in leaf page %u has no zero byte", k);
        std::string name(begin, zero);
        p += name.size() + 1;
        if (p + 4 > t.page.size())
            return phrase("leaf page %u holds more entries than fit (%u)", k, unsigned(count));
        const std::uint32_t offset = std::uint32_t(word_at(t.page, p)) | std::uint32_t(word_at(t.page, p + 2)) << 16;
        p += 4;
        std::uint32_t number = 0;
        if (is_help_picture_name(name, number)) batch.offer({number, std::move(name), offset});
    }
    return {};
}

std::string walk_tree(InFile& in, Batch& batch) {
    const std::uint64_t file_size = in.size();
    in.seek(4);
    const std::uint32_t directory = read_dword(in);
    if (std::uint64_t(directory) + internal_header_size + tree_header_size > file_size)
        return phrase("its directory offset %u lies outside the file", directory);
    const InternalFile content = locate_internal_file(in, directory);

    in.seek(content.start);
    const int magic = read_word(in);
    read_word(in);  // flags
    Tree t;
    t.page_size = static_cast<unsigned>(read_word(in));
    in.skip(16 + 2 + 2);  // structure text, 0, page splits
    const unsigned root = static_cast<unsigned>(read_word(in));
    read_word(in);
    t.total_pages = static_cast<unsigned>(read_word(in));
    const unsigned levels = static_cast<unsigned>(read_word(in));
    if (magic != tree_magic) return phrase("its directory is no B+ tree (magic %04x)", unsigned(magic) & 0xFFFF);
    if (t.page_size < leaf_header_size + 1)
        return phrase("its directory pages are %u bytes long", t.page_size);
    if (levels == 0) return phrase("its directory has %u levels", levels);
    t.pages_start = content.start + tree_header_size;
    t.pages_end = std::min(content.start + content.length, file_size);
    t.visited.assign(t.total_pages, false);
    t.page.resize(t.page_size);

    // Down the first children to the first leaf.
    unsigned k = root;
    for (unsigned level = 1; level < levels; ++level) {
        std::string damage = t.load(in, k);
        if (!damage.empty()) return damage;
        if (t.page_size < index_header_size) return phrase("index page %u is too short", k);
        k = word_at(t.page, 4);
    }
    // Along the leaves.
    while (k != no_page) {
        std::string damage = t.load(in, k);
        if (damage.empty()) damage = read_leaf(t, k, batch);
        if (!damage.empty()) return damage;
        k = word_at(t.page, 6);
    }
    return {};
}

}  // namespace

bool is_help_picture_name(const std::string& name, std::uint32_t& number) {
    std::size_t i = name.compare(0, 3, "|bm") == 0 ? 3 : name.compare(0, 2, "bm") == 0 ? 2 : 0;
    if (i == 0 || i == name.size()) return false;
    std::uint64_t n = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + unsigned(name[i] - '0');
        if (n > UINT32_MAX) return false;
    }
    number = static_cast<std::uint32_t>(n);
    return true;
}

HelpDirectory read_help_directory(InFile& in, const HelpPicture* after) {
    HelpDirectory dir;
    Batch batch{after, dir.pictures};
    dir.damage = walk_tree(in, batch);
    std::sort_heap(dir.pictures.begin(), dir.pictures.end());
    return dir;
}

InternalFile locate_internal_file(InFile& in, std::uint32_t header_offset) {
    InternalFile f;
    const std::uint64_t size = in.size();
    if (std::uint64_t(header_offset) + internal_header_size > size) {
        f.outside = true;
        return f;
    }
    in.seek(std::uint64_t(header_offset) + 4);
    const std::uint32_t used = read_dword(in);
    f.start = std::uint64_t(header_offset) + internal_header_size;
    f.length = std::min<std::uint64_t>(used, size - f.start);
    f.cut = f.length < used;
    return f;
}

}  // namespace picfmt
