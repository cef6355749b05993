// picslice's catalogue back into containers. Each picture comes from the
// file the catalogue names for it: one that is still the file picslice
// wrote (its SHA-256 says so) is taken over as the catalogue keeps it, its
// packed bytes as they were; one that was edited is read and packed again.
// Every other field of the record (type, packing, resolutions, colour
// counts, hotspot block) and the container's magic and picture order come
// from the catalogue.
//
// The catalogue is input like any other: every value is checked before it
// is used, and the files it names must lie inside its own folder: a name
// that climbs out of it ("..", a root, a drive) would let a catalogue from
// elsewhere read any file of the system into a container.

#include "catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "json_reader.h"
#include "picfmt.h"
#include "platform.h"
#include "report.h"
#include "sha256.h"
#include "shelf.h"
#include "text.h"

namespace picjoin {

namespace {

using catalogue::from_base64;
using catalogue::to_windows1252;
namespace json = catalogue::json;
using json::Value;
using picfmt::report_failure;

// The largest values of the record's fields as their compressed forms hold them.
constexpr std::uint64_t max_short = 0x7FFF;
// The compressed forms keep the lowest bit to tell the short form from the long one, which leaves
// 15 bits of a word and 31 bits of a double word for the value. number_of refuses anything larger
// before it reaches assemble.
constexpr std::uint64_t max_long = 0x7FFFFFFF;

// What a message says of the catalogue and the picture it is about.
struct Where {
    std::string catalogue;
    std::string container;
    // Counted from 0, as the catalogue's number field is.
    std::uint64_t number = 0;
    bool in_help_file = false;  // the container stands in a help file, whose viewer reads it
    std::string picture() const {
        return "picture " + std::to_string(number) + " of '" + container + "' in '" + catalogue + "'";
    }
};

// Returns false so that a check can report and leave in one statement. The line goes through "%s"
// because it holds names and texts from the catalogue, in which a percent sign must not be taken
// as a format.
bool fail(const std::string& line) {
    report_failure("%s\n", line.c_str());
    return false;
}

// Reads a member that must be there: a missing one and one that is no whole number from 0 to max
// both end the run, with different words. Callers pass as max the largest value the stored field
// can hold, so the narrowing casts after it lose nothing.
bool number_of(const Value& o, const char* key, std::uint64_t max, std::uint64_t& out, const std::string& what) {
    const Value* v = o.find(key);
    if (v && json::whole_number(*v, max, out)) return true;
    return fail("The " + std::string(key) + " of " + what + " is " + (v ? "no whole number from 0 to " + std::to_string(max) : std::string("missing")) +
                "; nothing written");
}

// Gives nullptr both for a missing member and for one of another kind, so a caller that must tell
// them apart has to look itself. The pointer leads into the parsed tree and lasts only as long as
// that does.
const std::string* string_of(const Value& o, const char* key) {
    const Value* v = o.find(key);
    return v && v->kind == Value::string ? &v->text : nullptr;
}

// A name the catalogue gives relative to its folder, parts joined by '/':
// false for one that is absolute or climbs out of the folder.
bool inside_folder(const std::string& path) {
    if (path.empty() || path.size() > 4096) return false;
    std::size_t start = 0;
    for (;;) {
        // Each part between slashes is tested by itself: "a/b.bmp" gives "a" and "b.bmp". A
        // leading, trailing or doubled slash gives an empty part, which is how an absolute path
        // such as "/x" is refused.
        const std::size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The length 3 is needed: without it the string would end at its NUL, and a name with a
        // NUL inside would pass here but be cut short where it is opened as a C string. Backslash
        // and colon are refused on all systems, as Windows takes them for a separator and a drive.
        if (part.empty() || part == "." || part == ".." || part.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// A container's name: a plain file name of the output folder.
bool plain_name(const std::string& name) { return inside_folder(name) && name.find('/') == std::string::npos; }

// The fields of a picture record, and its parts.
struct RecordParts {
    // The type decides which of the two headers below counts; the other keeps its defaults and is
    // not written.
    int type = 0, packing = 0;
    picfmt::BitmapHeader bitmap;
    picfmt::MetafileHeader metafile;
    // The table holds 4 bytes for each colour, the packed bytes are kept in their packed form, and
    // the hotspots are a complete block as hotspot_block builds it, empty for none.
    ByteVector table, packed, hotspots;
    // The data offset the catalogue gives: where it names the colour
    // table's start rather than the packed bytes behind it (as some writers
    // have it), so does the record.
    std::uint64_t stored_offset = 0;
};

// Writes the record in its stored order: type, packing, header, the two sizes, the two offsets,
// then colour table, packed bytes and hotspot block. The sizes come from the vectors, not from the
// catalogue, so they fit the data even after an edit. RecordReader::parts reads the same order
// back; a change here needs one there.
ByteVector assemble(const RecordParts& p) {
    ByteVector r;
    r.push_back(static_cast<unsigned char>(p.type));
    r.push_back(static_cast<unsigned char>(p.packing));
    if (p.type == picfmt::metafile) {
        const picfmt::MetafileHeader& m = p.metafile;
        put_compressed_ushort(r, unsigned(m.MappingMode));
        put_word(r, unsigned(m.Width));
        put_word(r, unsigned(m.Height));
        put_compressed_ulong(r, m.DecompressedSize);
    } else {
        const picfmt::BitmapHeader& b = p.bitmap;
        put_compressed_ulong(r, b.XDpi);
        put_compressed_ulong(r, b.YDpi);
        put_compressed_ushort(r, unsigned(b.Planes));
        put_compressed_ushort(r, unsigned(b.BitCount));
        put_compressed_ulong(r, b.Width);
        put_compressed_ulong(r, b.Height);
        put_compressed_ulong(r, b.ColorsUsed);
        put_compressed_ulong(r, b.ColorsImportant);
    }
    put_compressed_ulong(r, static_cast<std::uint32_t>(p.packed.size()));
    put_compressed_ulong(r, static_cast<std::uint32_t>(p.hotspots.size()));
    // Offsets count from the record's start, and the 8 is for the two offset fields that are still
    // to be written. With 20 bytes in r so far and a table of 16 colours (64 bytes), the table
    // starts at 28 and the packed bytes at 92; 100 packed bytes put the hotspots at 192.
    const std::uint32_t data_at = static_cast<std::uint32_t>(r.size() + 8 + p.table.size());
    const std::uint32_t table_at = static_cast<std::uint32_t>(r.size() + 8);
    // The catalogue's offset is only compared, not copied: whatever else it says, the record gets
    // the offset computed here.
    put_dword(r, !p.table.empty() && p.stored_offset == table_at ? table_at : data_at);
    // An offset of 0 says that the record has no hotspot block.
    put_dword(r, p.hotspots.empty() ? 0 : static_cast<std::uint32_t>(data_at + p.packed.size()));
    r.insert(r.end(), p.table.begin(), p.table.end());
    r.insert(r.end(), p.packed.begin(), p.packed.end());
    r.insert(r.end(), p.hotspots.begin(), p.hotspots.end());
    return r;
}

// An input read as picjoin reads any, packed as asked, each record's bytes
// whole in memory (the catalogue's records are taken apart and assembled
// again); beside: the container to be written. False after a line.
bool read_records(const Input& input, const PackOptions& options, const std::string& beside,
                  std::vector<ByteVector>& records) {
    // The pictures may have their bytes in the spool, so it has to live until put_record has
    // copied the last of them into records.
    Spool spool(beside, 256 * 1024);
    std::vector<Picture> pictures;
    if (!read_input(input, options, spool, pictures)) return false;
    for (const Picture& p : pictures) {
        records.emplace_back();
        records.back().reserve(static_cast<std::size_t>(p->size()));
        // The sink writes into the newest element and is gone before the next emplace_back, which
        // may move the elements.
        picfmt::VectorSink sink(records.back());
        if (!put_record(beside, *p, spool, sink)) return false;
    }
    return true;
}

// Reads the record picjoin made of a picture file back into its parts.
class RecordReader {
public:
    // Keeps a reference, so the record must outlive the reader. The position only moves forward:
    // one reader serves for one call of parts.
    explicit RecordReader(const ByteVector& r) : r_(r) {}
    // Takes the record apart in the order assemble writes it. The hotspot size and offset are read
    // only to get past them, and p.hotspots and p.stored_offset stay untouched: packed_again sets
    // both from the catalogue.
    bool parts(RecordParts& p) {
        p.type = byte();
        p.packing = byte();
        std::uint32_t compressed, data_at;
        if (p.type == picfmt::metafile) {
            picfmt::MetafileHeader& m = p.metafile;
            m.MappingMode = int(cshort());
            m.Width = int(word());
            m.Height = int(word());
            m.DecompressedSize = clong();
            compressed = clong();
            clong();
            data_at = dword();
            dword();
            p.table.clear();
        } else {
            picfmt::BitmapHeader& b = p.bitmap;
            b.XDpi = clong();
            b.YDpi = clong();
            b.Planes = int(cshort());
            b.BitCount = int(cshort());
            b.Width = clong();
            b.Height = clong();
            b.ColorsUsed = clong();
            b.ColorsImportant = clong();
            compressed = clong();
            clong();
            data_at = dword();
            dword();
            if (ok_ && data_at == at_) {  // the table first, wherever the offset points
                // A count of 0 stands for the full palette of the depth: 256 entries, 1024 bytes,
                // at 8 bits per pixel, and none above 8. The 64-bit type keeps 4 * entries from
                // wrapping for a large ColorsUsed.
                const std::uint64_t entries = b.ColorsUsed != 0 ? b.ColorsUsed : b.BitCount <= 8 ? 1u << b.BitCount : 0;
                if (p.type != picfmt::device_independent_bitmap || 4 * entries > r_.size() - at_) return false;
                data_at = static_cast<std::uint32_t>(at_ + 4 * entries);
            }
            // What lies between the end of the header and the packed bytes is taken as the colour
            // table, empty where the two meet.
            if (ok_ && data_at >= at_ && data_at <= r_.size()) p.table.assign(r_.begin() + std::ptrdiff_t(at_), r_.begin() + std::ptrdiff_t(data_at));
        }
        // The order matters: only once data_at is known to lie within the record can the
        // subtraction not wrap round. This is also the one place where a read past the end, noted
        // in ok_, makes the metafile branch fail.
        if (!ok_ || data_at > r_.size() || compressed > r_.size() - data_at) return false;
        p.packed.assign(r_.begin() + std::ptrdiff_t(data_at), r_.begin() + std::ptrdiff_t(data_at + compressed));
        return true;
    }

private:
    // Past the end it gives 0 and clears ok_, which nothing sets again, so a whole header can be
    // read without a test after each field and judged once at the end.
    unsigned byte() {
        if (at_ >= r_.size()) {
            ok_ = false;
            return 0;
        }
        return r_[at_++];
    }
    std::uint32_t word() { return byte() | std::uint32_t(byte()) << 8; }
    std::uint32_t dword() { return word() | word() << 16; }
    // An even first byte is the value doubled, an odd one the low half of a doubled 16-bit value:
    // 0x10 gives 8, and 0x01 0x02 gives 0x0201 >> 1 = 256.
    std::uint32_t cshort() {
        const unsigned first = byte();
        return first & 1 ? (first | byte() << 8) >> 1 : first >> 1;
    }
    // The same scheme one size up: an even first word holds up to 32767 in two bytes (0x00C0 gives
    // 96), an odd one brings in a second word for a value of up to 31 bits.
    std::uint32_t clong() {
        const std::uint32_t first = word();
        return first & 1 ? (first | word() << 16) >> 1 : first >> 1;
    }
    const ByteVector& r_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The hotspot block the catalogue describes, or none.
bool hotspot_block(const Value& picture, const Where& where, ByteVector& block) {
    // An empty block means that the picture has none, and assemble then writes size and offset 0.
    // The block is built in separate pieces because the fixed-size records stand before the macro
    // data and all the strings, while the catalogue gives each hotspot's record and strings
    // together.
    block.clear();
    const Value* list = picture.find("hotspots");
    if (!list || list->kind != Value::array) return fail("The hotspots of " + where.picture() + " are no list; nothing written");
    // An empty list alone does not mean that there is no block: where hotspot_size is present, a
    // block with a count of 0 is built, and macro data and trailer are kept with it.
    if (!picture.find("hotspot_size") && list->items.empty()) return true;
    // The count is stored as a 16-bit word.
    if (list->items.size() > 0xFFFF) return fail(where.picture() + " has more than 65535 hotspots; nothing written");
    ByteVector macro, trailer;
    // Both members may be missing, which leaves the macro data or the trailer empty; only text
    // that is there and does not decode is an error.
    const std::string* m = string_of(picture, "macro_data");
    const std::string* t = string_of(picture, "hotspot_trailer");
    if ((m && !from_base64(*m, macro)) || (t && !from_base64(*t, trailer)) || macro.size() > 0xFFFF)
        return fail("The macro data of " + where.picture() + " is no base64 of at most 65535 bytes; nothing written");
    ByteVector records, strings;
    int n = 0;
    for (const Value& h : list->items) {
        const std::string what = "hotspot " + std::to_string(n++) + " of " + where.picture();
        if (h.kind != Value::object) return fail("The " + what + " is no object; nothing written");
        std::uint64_t kind = 0, attribute = 0, left = 0, top = 0, right = 0, bottom = 0;
        if (!number_of(h, "kind_byte", 255, kind, what) || !number_of(h, "attribute_byte", 255, attribute, what) ||
            !number_of(h, "left", 0xFFFF, left, what) || !number_of(h, "top", 0xFFFF, top, what) ||
            !number_of(h, "right", 0xFFFF, right, what) || !number_of(h, "bottom", 0xFFFF, bottom, what))
            return false;
        // The record stores width and height, so a right edge left of the left one would wrap
        // round in the unsigned subtraction below.
        if (right < left || bottom < top) return fail("The rectangle of " + what + " is upside down; nothing written");
        // The bytes start from the catalogue's raw record, or from zeros where it gives none. The
        // named fields then overwrite bytes 0, 1 and 3 to 10, so an edit of those fields in the
        // catalogue wins, while byte 2 and bytes 11 to 14 come through as the raw record has them.
        ByteVector raw(picfmt::hotspot_record_size, 0);
        if (const std::string* hex = string_of(h, "record")) {
            // With the length checked first, every pair taken below has its two digits. Only
            // lower-case digits are accepted.
            if (hex->size() != 2 * raw.size()) return fail("The record of " + what + " is no 15 bytes in hexadecimal; nothing written");
            for (std::size_t i = 0; i < raw.size(); ++i) {
                unsigned v = 0;
                // Each digit moves the one before it up by four bits: "2f" gives 2, then 2 * 16 +
                // 15 = 47.
                for (char c : hex->substr(2 * i, 2)) {
                    v <<= 4;
                    if (c >= '0' && c <= '9') v |= unsigned(c - '0');
                    else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
                    else return fail("The record of " + what + " is no 15 bytes in hexadecimal; nothing written");
                }
                raw[i] = static_cast<unsigned char>(v);
            }
        }
        raw[0] = static_cast<unsigned char>(kind);
        raw[1] = static_cast<unsigned char>(attribute);
        // Left and top are stored as they are, right and bottom as distances from them: left 10
        // and right 50 give 10 and a width of 40. Each goes in as two bytes, low byte first, so
        // 300 becomes 0x2C 0x01.
        const unsigned sizes[4] = {unsigned(left), unsigned(top), unsigned(right - left), unsigned(bottom - top)};
        for (int i = 0; i < 4; ++i) {
            raw[std::size_t(3 + 2 * i)] = static_cast<unsigned char>(sizes[i]);
            raw[std::size_t(4 + 2 * i)] = static_cast<unsigned char>(sizes[i] >> 8);
        }
        records.insert(records.end(), raw.begin(), raw.end());
        // Name then target, each ended by a zero byte, in the order of the records: nothing in the
        // block says where a hotspot's strings start except that order.
        for (const char* key : {"name", "target"}) {
            const std::string* text = string_of(h, key);
            std::string bytes;
            if (!text || !to_windows1252(*text, bytes))
                return fail("The " + std::string(key) + " of " + what +
                            " is missing or holds a character that Windows-1252 has not; nothing written");
            strings.insert(strings.end(), bytes.begin(), bytes.end());
            strings.push_back(0);
        }
    }
    // The head is the version, the count and the size of the macro data; the records, the macro
    // data, the strings and the trailer follow. The trailer has no length field here, so it has to
    // come last.
    block.push_back(picfmt::hotspot_version);
    put_word(block, unsigned(list->items.size()));
    put_dword(block, static_cast<std::uint32_t>(macro.size()));
    block.insert(block.end(), records.begin(), records.end());
    block.insert(block.end(), macro.begin(), macro.end());
    block.insert(block.end(), strings.begin(), strings.end());
    block.insert(block.end(), trailer.begin(), trailer.end());
    // The trailer has no limit of its own above, and the block's size must fit the 31 bits of a
    // compressed long.
    if (block.size() > max_long) return fail("The hotspots of " + where.picture() + " are too large; nothing written");
    return true;
}

bool is_bitmap_type(std::uint64_t type) {
    return type == picfmt::device_independent_bitmap || type == picfmt::device_dependent_bitmap;
}

// The header fields the catalogue gives a picture.
bool catalogue_fields(const Value& picture, const Where& where, RecordParts& p) {
    // Fills the header of the picture's type and stored_offset, and leaves table, packed bytes and
    // hotspots empty. Each limit is that of the field's stored form: 16-bit words go to 0xFFFF,
    // compressed shorts to 0x7FFF, compressed longs to 0x7FFFFFFF.
    const std::string what = where.picture();
    std::uint64_t type = 0, packing = 0;
    if (!number_of(picture, "type", 255, type, what) || !number_of(picture, "packing", 3, packing, what)) return false;
    p.type = int(type);
    p.packing = int(packing);
    if (type == picfmt::metafile) {
        std::uint64_t mode = 0, width = 0, height = 0, size = 0;
        if (!number_of(picture, "mapping_mode", max_short, mode, what) || !number_of(picture, "width", 0xFFFF, width, what) ||
            !number_of(picture, "height", 0xFFFF, height, what) ||
            !number_of(picture, "decompressed_size", max_long, size, what))
            return false;
        p.metafile.MappingMode = int(mode);
        p.metafile.Width = int(width);
        p.metafile.Height = int(height);
        p.metafile.DecompressedSize = std::uint32_t(size);
        return number_of(picture, "compressed_offset", max_long, p.stored_offset, what);
    }
    if (!is_bitmap_type(type))
        return fail("The type of " + what + " is " + std::to_string(type) + ", which picjoin does not make; nothing written");
    std::uint64_t v[8];
    // The order of the keys is tied to the indexes used below: 2 and 3 are the planes and the bits
    // per pixel, the two that are stored as compressed shorts and so get the smaller limit.
    const char* keys[8] = {"xdpi", "ydpi", "planes", "bits_per_pixel", "width", "height", "colors_used", "colors_important"};
    for (int i = 0; i < 8; ++i)
        if (!number_of(picture, keys[i], i == 2 || i == 3 ? max_short : max_long, v[i], what)) return false;
    picfmt::BitmapHeader& b = p.bitmap;
    b.XDpi = std::uint32_t(v[0]);
    b.YDpi = std::uint32_t(v[1]);
    b.Planes = int(v[2]);
    b.BitCount = int(v[3]);
    b.Width = std::uint32_t(v[4]);
    b.Height = std::uint32_t(v[5]);
    b.ColorsUsed = std::uint32_t(v[6]);
    b.ColorsImportant = std::uint32_t(v[7]);
    return number_of(picture, "compressed_offset", max_long, p.stored_offset, what);
}

// How many 4-byte colours stand before the packed bytes. Only device-independent bitmaps have a
// table: 4 bits per pixel with a count of 0 gives 16, 24 bits with a count of 0 gives none. The
// rule must stay the same as in RecordReader::parts, or table and packed bytes are split at
// different places.
std::uint64_t table_entries(const RecordParts& p) {
    if (p.type != picfmt::device_independent_bitmap) return 0;
    const picfmt::BitmapHeader& b = p.bitmap;
    return b.ColorsUsed != 0 ? b.ColorsUsed : b.BitCount <= 8 ? 1u << b.BitCount : 0;
}

// A file the catalogue names for a picture, and whether it is still the
// one picslice wrote.
struct NamedFile {
    std::string name;
    // A file is there only if its hash could be computed too, and as_written implies there.
    bool there = false, as_written = false;
};

// The default stands for 3, LZ77 over run-length: catalogue_fields lets no larger number through.
Packing packing_of(int stored) {
    switch (stored) {
        case 0: return Packing::stored;
        case 1: return Packing::runlen;
        case 2: return Packing::lz77;
        default: return Packing::both;
    }
}

// Goes by the first two bytes, low byte first, not by the file's name. A file that can not be
// opened or is shorter than two bytes counts as no container.
bool starts_as_container(const std::string& name) {
    unsigned char head[2] = {};
    std::FILE* f = picfmt::open_file(name, "rb");
    const bool container = f && std::fread(head, 1, 2, f) == 2 && picfmt::is_container_magic(head[0] | head[1] << 8);
    if (f) std::fclose(f);
    return container;
}

// Works in stages: plan_input sorts the pictures into plans_, prepare checks them and picks their
// files, may_write checks the output names, build makes the containers in memory, and only then is
// anything written. The stages share inputs_ and sources_, the files that must not be overwritten.
// An object serves for one go(), since the lists are not emptied.
class Rebuild {
public:
    explicit Rebuild(const CatalogueRun& run) : run_(run) {}

    // Every stage runs over all containers before the next begins, so a fault in the last picture
    // still ends the run before the first container is written, as the messages say. The plans
    // point into root, which therefore has to live until the end of this function.
    bool go() {
        std::string document;
        if (!read_catalogue(document)) return false;
        Value root;
        std::string error;
        if (!json::parse(document, root, error))
            return fail("'" + run_.catalogue + "' is no catalogue picjoin can read: " + error + "; nothing written");
        // Gives the text's memory back before the pictures' data are decoded; the parsed values
        // keep their own strings.
        document = std::string();
        const std::string* program = string_of(root, "program");
        const Value* inputs = root.find("inputs");
        if (!program || *program != "picslice" || !inputs || inputs->kind != Value::array)
            return fail("'" + run_.catalogue + "' is no catalogue of picslice --json; nothing written");
        // Keeps the separator at its end, or is empty for a catalogue named without a folder, so
        // that names are simply appended to it.
        folder_ = run_.catalogue.substr(0, picfmt::base_name_pos(run_.catalogue));
        if (run_.output_dir.empty()) {
            output_dir_ = folder_;
        } else {
            if (!picfmt::is_directory(run_.output_dir))
                return fail("Can not write into '" + run_.output_dir + "': it is no folder; nothing written");
            output_dir_ = picfmt::with_separator(run_.output_dir, run_.output_dir);
        }
        for (const Value& input : inputs->items)
            if (!plan_input(input)) return false;
        if (plans_.empty()) return fail("'" + run_.catalogue + "' describes no picture; nothing written");
        std::vector<std::vector<Prepared>> prepared(plans_.size());
        for (std::size_t i = 0; i < plans_.size(); ++i)
            if (!prepare(plans_[i], prepared[i])) return false;
        // Must follow the prepare loop: that is where choose_file enters the picture files in
        // inputs_, against which may_write compares each output.
        for (std::size_t i = 0; i < plans_.size(); ++i)
            if (!may_write(output_dir_ + plans_[i].name)) return false;
        std::vector<ByteVector> containers(plans_.size());
        for (std::size_t i = 0; i < plans_.size(); ++i)
            if (!build(plans_[i].name, plans_[i].magic, prepared[i], containers[i])) return false;
        // From here on a failure stops only its own container: the others are still written, and
        // the run as a whole returns false.
        bool all = true;
        for (std::size_t i = 0; i < plans_.size(); ++i) {
            const std::string name = output_dir_ + plans_[i].name;
            if (!write_container(name, containers[i])) {
                all = false;
                continue;
            }
            const std::size_t n = plans_[i].pictures.size();
            picfmt::report_progress("Wrote %lu picture%s to '%s'\n", static_cast<unsigned long>(n), n == 1 ? "" : "s",
                                    name.c_str());
        }
        return all;
    }

private:
    struct Plan {
        std::string name;
        std::uint64_t magic = 0;
        // One place for each picture the container is said to hold, null until plan_input finds
        // it; prepare reports those still null.
        std::vector<const Value*> pictures;  // by number
        bool in_help_file = false;
    };

    bool read_catalogue(std::string& document) {
        std::FILE* f = picfmt::open_file(run_.catalogue, "rb");
        if (!f)
            return fail("Can not open '" + run_.catalogue + "'" + picfmt::system_reason(errno) + "; nothing written");
        // Taken from the open file, so that may_write can recognise the catalogue under whatever
        // name an output would reach it.
        catalogue_id_ = picfmt::file_id(f);
        char chunk[64 * 1024];
        bool large = false;
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
            // Tested before the append, so the document does not grow past the limit however long
            // the input is.
            if (document.size() + n > json::max_document) {
                large = true;
                break;
            }
            document.append(chunk, n);
        }
        // Has to be asked before fclose, after which the stream may no longer be used.
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) return fail("Can not read from '" + run_.catalogue + "'; nothing written");
        if (large)
            return fail("'" + run_.catalogue + "' is larger than a catalogue may be (" +
                        std::to_string(json::max_document >> 20) + " MiB); nothing written");
        return true;
    }

    bool plan_input(const Value& input) {
        if (input.kind != Value::object) return fail("An input of '" + run_.catalogue + "' is no object; nothing written");
        const std::string* kind = string_of(input, "kind");
        // Such an input gave no pictures, so it adds nothing and is no error.
        if (kind && *kind == "not read") return true;
        // The file the input was split from, named as picslice was given it
        // (from where it ran, which is most often the catalogue's folder).
        if (const std::string* name = string_of(input, "name"))
            for (const std::string& path : {*name, folder_ + *name}) {
                // The name is tried both from the current folder and from the catalogue's.
                // Whatever exists under either is noted, and may_write replaces it only with
                // --force.
                const picfmt::FileId id = picfmt::file_id(path);
                if (id.valid && !id.directory) sources_.push_back({id, *name});
            }
        const Value* pictures = input.find("pictures");
        if (!pictures || pictures->kind != Value::array)
            return fail("An input of '" + run_.catalogue + "' has no list of pictures; nothing written");
        // Plans below this index belong to earlier inputs. A picture of this input may join a plan
        // made since, but not an older one: two inputs can not feed the same container.
        const std::size_t first_plan = plans_.size();
        const bool help_file = kind && *kind == "help file";
        for (const Value& p : pictures->items) {
            if (p.kind != Value::object) return fail("A picture of '" + run_.catalogue + "' is no object; nothing written");
            const std::string* name = string_of(p, "container");
            if (!name || p.find("container_bytes") || !plain_name(*name))
                return fail("A picture of '" + run_.catalogue + "' names its container " +
                            (name ? "'" + *name + "'" : std::string("not at all")) +
                            ", which is no plain file name; nothing written");
            const std::string what = "a picture of '" + *name + "' in '" + run_.catalogue + "'";
            std::uint64_t magic = 0, count = 0, number = 0;
            if (!number_of(p, "magic", 0xFFFF, magic, what) || !number_of(p, "container_pictures", 0xFFFF, count, what) ||
                !number_of(p, "number", 0xFFFF, number, what))
                return false;
            if (!picfmt::is_container_magic(int(magic)))
                return fail("The magic of " + what + " is no MRB/SHG magic; nothing written");
            // Names are compared without regard to case, because "A.mrb" and "a.mrb" are one file
            // on many systems and the second would overwrite the first.
            std::size_t at = 0;
            while (at < plans_.size() && !picfmt::equal_ignoring_case(plans_[at].name, *name)) ++at;
            if (at == plans_.size()) {
                // The first picture met sets magic, count and spelling of the name; later ones
                // have to agree. A count of 0 is refused just below, since no number is less than
                // it, so each plan has at least one picture.
                plans_.push_back(Plan{*name, magic, std::vector<const Value*>(std::size_t(count), nullptr), help_file});
            } else if (at < first_plan) {
                return fail("Two inputs of '" + run_.catalogue + "' give the container '" + *name + "'; nothing written");
            }
            Plan& plan = plans_[at];
            if (plan.magic != magic || plan.pictures.size() != count || number >= count)
                return fail("The pictures of '" + *name + "' in '" + run_.catalogue +
                            "' do not agree on their container's magic and size; nothing written");
            if (plan.pictures[std::size_t(number)])
                return fail("Picture " + std::to_string(number) + " of '" + *name + "' stands twice in '" +
                            run_.catalogue + "'; nothing written");
            plan.pictures[std::size_t(number)] = &p;
        }
        return true;
    }

    // A picture as the catalogue has it, checked before anything is read
    // or written.
    struct Prepared {
        Where where;
        RecordParts parts;
        // Kept apart from parts because only one of the three ways in build joins them there;
        // packed_again puts them into the parts it reads from the edited file.
        ByteVector hotspots;
        NamedFile file;
        bool from_data = false;  // the record is the catalogue's data and fields
    };

    // Checks the fields and hotspots of every picture, even one whose record will be taken whole
    // from a container file.
    bool prepare(const Plan& plan, std::vector<Prepared>& prepared) {
        for (std::size_t i = 0; i < plan.pictures.size(); ++i) {
            if (!plan.pictures[i])
                return fail("'" + run_.catalogue + "' holds no picture " + std::to_string(i) + " of '" + plan.name +
                            "' (the split did not write it); nothing written");
            prepared.emplace_back();
            Prepared& p = prepared.back();
            p.where = Where{run_.catalogue, plan.name, i, plan.in_help_file};
            const Value& picture = *plan.pictures[i];
            if (!catalogue_fields(picture, p.where, p.parts) || !hotspot_block(picture, p.where, p.hotspots) ||
                !choose_file(picture, p.where, p.file))
                return false;
            const std::string* data = string_of(picture, "data");
            // The catalogue's data stand in for the file only while the file's hash still matches;
            // without data the file itself is read and packed. A file that is itself a container
            // goes to whole_record instead.
            p.from_data = p.file.as_written && data && !starts_as_container(p.file.name);
            if (!p.from_data) continue;
            ByteVector bytes;
            if (!from_base64(*data, bytes))
                return fail("The data of " + p.where.picture() + " is no base64; nothing written");
            // The data hold the colour table and the packed bytes in one piece. With 16 colours
            // the first 64 bytes are the table, and of 1000 bytes 936 are left as packed.
            const std::uint64_t table = 4 * table_entries(p.parts);
            if (table > bytes.size() || bytes.size() - table > max_long)
                return fail("The data of " + p.where.picture() + " do not hold its colour table; nothing written");
            p.parts.table.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(table));
            p.parts.packed.assign(bytes.begin() + std::ptrdiff_t(table), bytes.end());
        }
        return true;
    }

    // Makes each record in one of three ways: from the catalogue's data, whole from a one-picture
    // container, or by packing the picture file again. The records are gathered by picture number,
    // which is their order in the container.
    bool build(const std::string& name, std::uint64_t magic, std::vector<Prepared>& prepared, ByteVector& container) {
        std::vector<Picture> pictures;
        for (Prepared& p : prepared) {
            ByteVector r;
            if (p.from_data) {
                p.parts.hotspots = p.hotspots;
                r = assemble(p.parts);
                picfmt::report_progress("Adding picture %lu of '%s' as it was...\n",
                                        static_cast<unsigned long>(p.where.number), name.c_str());
            } else if (starts_as_container(p.file.name)) {
                if (!whole_record(p.file, p.where, r)) return false;
            } else if (!packed_again(p.file, p.where, p.parts, p.hotspots, r)) {
                return false;
            }
            // Emptied picture by picture, so that the decoded data and the finished records are
            // not all held twice.
            p = Prepared();  // its data is in the record now
            pictures.push_back(std::make_shared<const Record>(Record{std::move(r), DataRange(), ByteVector()}));
        }
        if (container_size(pictures) > 0xFFFFFFFFu)
            return fail("'" + name + "' would be larger than 4 GiB; nothing written");
        Spool none(name, 0);  // every record's bytes are in memory
        picfmt::VectorSink sink(container);
        if (!put_container(name, pictures, none, sink)) return false;
        // The catalogue's magic replaces the one put_container wrote, low byte first. The two
        // bytes are there because a plan has at least one picture.
        container[0] = static_cast<unsigned char>(magic);
        container[1] = static_cast<unsigned char>(magic >> 8);
        return true;
    }

    // The files named for a picture, the first one edited (or else the
    // first one as written) chosen.
    bool choose_file(const Value& picture, const Where& where, NamedFile& chosen) {
        const Value* outputs = picture.find("outputs");
        if (!outputs || outputs->kind != Value::array || outputs->items.empty())
            return fail(where.picture() + " names no file; nothing written");
        std::vector<NamedFile> files;
        for (const Value& o : outputs->items) {
            const std::string* path = string_of(o, "path");
            if (!path || o.find("path_bytes"))
                return fail(where.picture() + " names a file that is no UTF-8 name; nothing written");
            if (!inside_folder(*path))
                return fail(where.picture() + " names '" + *path +
                            "', which is not inside the catalogue's folder; nothing written");
            NamedFile f;
            f.name = folder_ + *path;
            // Has to come before the hash, which opens the file and reads it.
            if (!regular_or_missing(f.name))
                return fail(where.picture() + " names '" + *path +
                            "', which is no regular file (a folder, pipe or device); nothing written");
            std::string sha;
            std::uint64_t size = 0;
            f.there = picfmt::file_id(f.name).valid && !picfmt::file_id(f.name).directory &&
                      picfmt::sha256_of_file(f.name, sha, size);
            const std::string* written = string_of(o, "sha256");
            // An output without a sha256 in the catalogue can not be shown to be unchanged and so
            // counts as edited.
            f.as_written = f.there && written && *written == sha;
            // Every file that is there is noted, not just the chosen one, so that no container can
            // be written over any of them.
            if (f.there) inputs_.push_back(picfmt::file_id(f.name));
            files.push_back(f);
        }
        // An edited file wins over its unchanged companions: if the first of two is as written and
        // the second was changed, the second is taken. Of two edited files the first in the
        // catalogue's order is used, and the other is passed over without a message.
        for (const NamedFile& f : files)
            if (f.there && !f.as_written) return chosen = f, true;
        for (const NamedFile& f : files)
            if (f.there) return chosen = f, true;
        return fail(where.picture() + ": its file '" + files.front().name + "' is not there; nothing written");
    }

    // A one-picture container picslice kept a picture in: its record as it is.
    bool whole_record(const NamedFile& file, const Where& where, ByteVector& r) {
        // The record keeps its own header and hotspots: the catalogue's fields are not applied to
        // it, so an edit of them has no effect on such a picture.
        Input in;
        in.name = file.name;
        std::vector<ByteVector> got;
        PackOptions options;
        options.packing = Packing::both;
        options.parse = run_.parse;
        if (!read_records(in, options, output_dir_ + where.container, got)) return false;
        if (got.size() != 1)
            return fail("'" + file.name + "' holds " + std::to_string(got.size()) + " pictures, not the one of " +
                        where.picture() + "; nothing written");
        r = std::move(got.front());
        return true;
    }

    // An edited picture file: read as picjoin reads any, then given the
    // catalogue's fields where the file leaves them as they were.
    bool packed_again(const NamedFile& file, const Where& where, RecordParts& wanted, const ByteVector& hotspots,
                      ByteVector& r) {
        Input in;
        in.name = file.name;
        in.depth = run_.depth;
        const bool bitmap = wanted.type != picfmt::metafile;
        // The catalogue's resolution, which the record takes below whatever
        // its size.
        if (bitmap) in.dpi = Resolution{true, std::min<std::uint32_t>(wanted.bitmap.XDpi, 0xFFFF), std::min<std::uint32_t>(wanted.bitmap.YDpi, 0xFFFF)};
        std::vector<ByteVector> got;
        PackOptions options;
        // A packing given for the run goes before the one the picture had.
        options.packing = run_.pack_given ? run_.packing : packing_of(wanted.packing);
        options.parse = run_.parse;
        // A container of a help file goes back into it (--into), where the
        // viewer reads LZ77 over run-length: smallest tries that too there.
        options.runlen_lz77_read = where.in_help_file;
        if (options.packing == Packing::both)
            picfmt::report_progress("Picture %lu of '%s' is packed LZ77 over run-length again, as it was: the help "
                                    "viewers read it, the help compilers do not (--pack lz77 packs it for them)\n",
                                    static_cast<unsigned long>(where.number), where.container.c_str());
        if (!read_records(in, options, output_dir_ + where.container, got)) return false;
        RecordParts made;
        // The count is tested first, as front() may not be called on an empty list.
        if (got.size() != 1 || !RecordReader(got.front()).parts(made))
            return fail("'" + file.name + "' gives no picture for " + where.picture() + "; nothing written");
        // Only a packing given for the run can be smallest, as packing_of does not return it. What
        // it chose is known only from the finished record, so this message comes after the
        // reading.
        if (options.packing == Packing::smallest && made.packing == 3)
            picfmt::report_progress("Picture %lu of '%s' is packed LZ77 over run-length, the smallest for the help "
                                    "file it goes into: the help viewers read it, the help compilers do not (--pack "
                                    "lz77 packs it for them)\n",
                                    static_cast<unsigned long>(where.number), where.container.c_str());
        // An edit may change a picture's size or depth but not its kind: the catalogue has no
        // fields of the other header to give it.
        if ((made.type == picfmt::metafile) != !bitmap)
            return fail("'" + file.name + "' is a " + (bitmap ? "metafile" : "bitmap") + ", but " + where.picture() +
                        " is a " + (bitmap ? "bitmap" : "metafile") + "; nothing written");
        if (bitmap) {
            picfmt::BitmapHeader& b = made.bitmap;
            b.XDpi = wanted.bitmap.XDpi;
            b.YDpi = wanted.bitmap.YDpi;
            // The colour counts stay as they were where the bits do: a table
            // the edit left shorter is filled up with entries no pixel uses.
            const std::uint64_t entries = table_entries(wanted);
            // A 16-colour table of 64 bytes that an editor saved with 2 colours (8 bytes) is
            // filled with zeros to 64 again. If the depth changed or the table grew, the file's
            // own table and counts stay. Table and ColorsUsed have to change together, since
            // readers find the packed bytes by that count.
            if (b.BitCount == wanted.bitmap.BitCount && made.table.size() <= 4 * entries &&
                wanted.type == picfmt::device_independent_bitmap) {
                made.table.resize(static_cast<std::size_t>(4 * entries), 0);
                b.ColorsUsed = wanted.bitmap.ColorsUsed;
                b.ColorsImportant = wanted.bitmap.ColorsImportant;
            }
        } else {
            // Width, height and unpacked size come from the edited file; only the mapping mode is
            // the catalogue's.
            made.metafile.MappingMode = wanted.metafile.MappingMode;
        }
        made.hotspots = hotspots;
        made.stored_offset = wanted.stored_offset;
        r = assemble(made);
        return true;
    }

    // False for a name that is there as something else than a regular file
    // (or a link to one): a named pipe would hold the reading up for ever.
    // The folders are listed once each.
    bool regular_or_missing(const std::string& name) {
        const std::size_t base = picfmt::base_name_pos(name);
        // A name without a folder is looked up in the current one.
        const std::string folder = base == 0 ? std::string(".") : name.substr(0, base);
        auto at = listed_.find(folder);
        if (at == listed_.end()) {
            std::vector<picfmt::FolderEntry> entries;
            std::map<std::string, bool> files;
            // A folder that can not be listed leaves an empty map, which is kept too; its names
            // are then judged by file_id alone.
            if (picfmt::list_folder(folder, entries))
                for (const picfmt::FolderEntry& e : entries) files[e.name] = e.file;
            at = listed_.emplace(folder, std::move(files)).first;
        }
        const auto entry = at->second.find(name.substr(base));
        if (entry != at->second.end()) return entry->second;
        const picfmt::FileId id = picfmt::file_id(name);  // a name the listing spells otherwise (a case)
        // A name that leads to nothing passes: for an output it is a new file, and for a picture
        // choose_file notes it as not there.
        return !id.valid || !id.directory;
    }

    bool may_write(const std::string& name) {
        if (!regular_or_missing(name))
            return fail("Can not create '" + name + "': it is no regular file (a folder, pipe or device); nothing written");
        const picfmt::FileId id = picfmt::file_id(name);
        // The catalogue and the picture files it names are refused even with --force. The test of
        // id.valid keeps an output that does not exist yet from matching an entry that has no
        // valid identity either.
        bool named = id.valid && id == catalogue_id_;
        for (const picfmt::FileId& input : inputs_) named = named || (id.valid && id == input);
        if (named) return fail("Can not create '" + name + "': it is a file the catalogue names; nothing written");
        for (const auto& source : sources_)
            if (!run_.force && id.valid && id == source.first)
                return fail("Can not replace '" + name + "': it is '" + source.second +
                            "', which the catalogue was split from (--force replaces it); nothing written");
        return output_may_be_written(name, run_.force);
    }

    // A reference: the caller's run has to outlive this object.
    const CatalogueRun& run_;
    std::string folder_, output_dir_;
    picfmt::FileId catalogue_id_;
    std::vector<Plan> plans_;
    std::vector<picfmt::FileId> inputs_;
    std::vector<std::pair<picfmt::FileId, std::string>> sources_;  // the inputs picslice split
    // Filled as folders are first asked for and not refreshed, so it shows a folder as it was
    // then.
    std::map<std::string, std::map<std::string, bool>> listed_;  // folder: its names, and whether each is a file
};

}  // namespace

// A new Rebuild for each call, so nothing is carried from one catalogue to the next.
bool rebuild_from_catalogue(const CatalogueRun& run) { return Rebuild(run).go(); }

}  // namespace picjoin
