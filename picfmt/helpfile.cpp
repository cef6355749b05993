/*
 * Finds the pictures of a help file by walking its B+ tree directory leaf by leaf. walk_directory
 * reads the tree header, goes down to the first leaf and follows the links between leaves. Its
 * Tree holds a single page buffer, which load overwrites and read_leaf parses, so load has to come
 * first. read_help_directory hangs a visitor on that walk, keeps the picture names, sorts them and
 * links those that share an internal file. Faults travel up as phrases, an empty string meaning
 * none.
 */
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

// Low byte first. Nothing is checked here: the caller must know that i + 1 lies inside the page.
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

    std::uint64_t offset_of(unsigned k) const { return pages_start + std::uint64_t(k) * page_size; }

    // Reads page k into page; a phrase when it cannot be used.
    std::string load(InFile& in, unsigned k) {
        // The whole page must fit, hence k + 1: with 1024-byte pages, page 1 needs 2048 bytes
        // after pages_start. The test against total_pages also guards the index into visited
        // below.
        if (k >= total_pages ||
            pages_start + (std::uint64_t(k) + 1) * page_size > pages_end)
            return phrase("page %u lies outside the directory", k);
        if (visited[k]) return phrase("page %u is reached twice (the pages run in a loop)", k);
        // Each page loads at most once, so the walk ends after at most total_pages loads, whatever
        // the links say.
        visited[k] = true;
        in.seek(offset_of(k));
        in.read(page.data(), page_size);
        return {};
    }
};

// The entries of one leaf page, in order.
std::string read_leaf(Tree& t, unsigned k, std::string& name, const DirectoryVisitor& each) {
    // The count is signed: a stored 0xFFFF becomes -1 and is refused, and the phrase masks it back
    // to 65535.
    const int count = static_cast<std::int16_t>(word_at(t.page, 2));
    if (count < 0) return phrase("leaf page %u holds %u entries", k, unsigned(count) & 0xFFFF);
    std::size_t p = leaf_header_size;
    for (int i = 0; i < count; ++i) {
        // p never passes the page's end here: it starts at 8 in a page of at least 9 bytes, and
        // the check below keeps each later step inside.
        const auto begin = t.page.begin() + static_cast<std::ptrdiff_t>(p);
        const auto zero = std::find(begin, t.page.end(), 0);
        if (zero == t.page.end()) return phrase("a name in leaf page %u has no zero byte", k);
        name.assign(begin, zero);
        p += name.size() + 1;
        // The four offset bytes must fit behind the name: in a 1024-byte page, p = 1020 passes and
        // p = 1021 does not.
        if (p + 4 > t.page.size())
            return phrase("leaf page %u holds more entries than fit (%u)", k, unsigned(count));
        const std::uint32_t offset = std::uint32_t(word_at(t.page, p)) | std::uint32_t(word_at(t.page, p + 2)) << 16;
        // p still stands on the offset dword, so the third argument is that dword's place in the
        // file. name is a shared buffer that the next entry overwrites; a visitor must copy it to
        // keep it.
        each(name, offset, t.offset_of(k) + p);
        p += 4;
    }
    return {};
}

}  // namespace

std::string walk_directory(InFile& in, std::uint32_t& directory, const DirectoryVisitor& each) {
    const std::uint64_t file_size = in.size();
    in.seek(4);
    directory = read_dword(in);
    // Once this holds, the internal-file header and the tree header are both inside the file, so
    // locate_internal_file cannot report outside.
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
    // Nine bytes are the least that leave room for a name after the leaf header; they also keep
    // the words at 2, 4 and 6 inside the page.
    if (t.page_size < leaf_header_size + 1)
        return phrase("its directory pages are %u bytes long", t.page_size);
    if (levels == 0) return phrase("its directory has %u levels", levels);
    // Computed from the content's start, not the stream position: the reads above cover only 34 of
    // the header's 38 bytes.
    t.pages_start = content.start + tree_header_size;
    // When the content is shorter than the tree header, this falls below pages_start and load
    // refuses every page.
    t.pages_end = std::min(content.start + content.length, file_size);
    t.visited.assign(t.total_pages, false);
    t.page.resize(t.page_size);

    // Down the first children to the first leaf.
    unsigned k = root;
    // Loads levels - 1 index pages: with 3 levels two are loaded, with 1 the root is itself the
    // leaf. The leaf is left to the loop below, since loading it here too would count as a second
    // visit.
    for (unsigned level = 1; level < levels; ++level) {
        std::string damage = t.load(in, k);
        if (!damage.empty()) return damage;
        if (t.page_size < index_header_size) return phrase("index page %u is too short", k);
        k = word_at(t.page, 4);
    }
    // Along the leaves.
    std::string name;  // one buffer for every entry's name
    // no_page cannot hide a real page: total_pages is at most 65535, so the highest page number is
    // 65534.
    while (k != no_page) {
        std::string damage = t.load(in, k);
        if (damage.empty()) damage = read_leaf(t, k, name, each);
        if (!damage.empty()) return damage;
        // The link to the next leaf is read from the buffer, which still holds page k. load seeks
        // before it reads, so a visitor may move the stream.
        k = word_at(t.page, 6);
    }
    return {};
}

bool is_help_picture_name(const std::string& name, std::uint32_t& number) {
    std::size_t i = name.compare(0, 3, "|bm") == 0 ? 3 : name.compare(0, 2, "bm") == 0 ? 2 : 0;
    // Refuses names with neither prefix, and a bare prefix without digits.
    if (i == 0 || i == name.size()) return false;
    std::uint64_t n = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + unsigned(name[i] - '0');
        // Tested after every digit, so n cannot overflow its 64 bits however long the name:
        // 4294967295 is taken, 4294967296 is not. number is set only on success.
        if (n > UINT32_MAX) return false;
    }
    number = static_cast<std::uint32_t>(n);
    return true;
}

std::string HelpPicture::name() const {
    const std::string n = std::to_string(number);
    // Puts back the leading zeros that the number lost: 7 with 3 digits gets two zeros, "|bm007".
    return (bar ? "|bm" : "bm") + std::string(digits > n.size() ? digits - n.size() : 0, '0') + n;
}

bool HelpPicture::operator<(const HelpPicture& o) const {
    if (number != o.number) return number < o.number;
    if (bar != o.bar) return !bar;  // "bm" before "|bm"
    // The same N: more leading zeros sort first, but for N = 0 ("|bm0"
    // before "|bm00").
    if (digits != o.digits) return number == 0 ? digits < o.digits : digits > o.digits;
    return false;
}

HelpDirectory read_help_directory(InFile& in) {
    HelpDirectory dir;
    std::vector<HelpPicture>& pictures = dir.pictures;
    std::uint32_t directory = 0;
    dir.damage = walk_directory(in, directory, [&pictures](const std::string& name, std::uint32_t offset, std::uint64_t) {
        HelpPicture picture;
        if (!is_help_picture_name(name, picture.number)) return;
        picture.header_offset = offset;
        picture.bar = name[0] == '|';
        picture.digits = static_cast<std::uint16_t>(name.size() - (picture.bar ? 3 : 2));  // a name fits its page
        pictures.push_back(picture);
    });
    // Two entries of one name are told apart by their files, so that the
    // order never depends on the sort.
    std::sort(pictures.begin(), pictures.end(), [](const HelpPicture& a, const HelpPicture& b) {
        return a < b || (!(b < a) && a.header_offset < b.header_offset);
    });
    // Names that give one internal file: each after the first points to it.
    std::vector<std::uint32_t> by_offset(pictures.size());
    // Indices are sorted instead of the pictures, whose order must stay as it is because same_as
    // refers to it.
    for (std::uint32_t i = 0; i < by_offset.size(); ++i) by_offset[i] = i;
    std::sort(by_offset.begin(), by_offset.end(), [&pictures](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t x = pictures[a].header_offset, y = pictures[b].header_offset;
        // Equal offsets fall back to the index, so the earliest picture leads its group and
        // same_as points backwards.
        return x != y ? x < y : a < b;
    });
    for (std::size_t i = 1; i < by_offset.size(); ++i) {
        const HelpPicture& before = pictures[by_offset[i - 1]];
        // Copying the neighbour's same_as avoids chains: if pictures 0, 2 and 5 share an offset, 2
        // gets 0 from its neighbour's index and 5 gets 0 from picture 2.
        if (before.header_offset == pictures[by_offset[i]].header_offset)
            pictures[by_offset[i]].same_as = before.same_as == HelpPicture::none ? by_offset[i - 1] : before.same_as;
    }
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
    // The check above ensures start <= size, so the subtraction cannot wrap. In a 1000-byte file,
    // a header at 900 with used 200 gives start 909, length 91 and cut set.
    f.length = std::min<std::uint64_t>(used, size - f.start);
    f.cut = f.length < used;
    return f;
}

}  // namespace picfmt
