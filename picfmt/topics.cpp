/*
 * Reads the topics of a Windows help file, with their titles, pictures and jumps, out of its
 * internal files. read_help_topics drives the work: |SYSTEM comes first, because its version and
 * flags decide how the rest is laid out, then the phrases, the |TOPIC links, |CONTEXT and |TOMAP.
 * Reader fills one HelpTopics while walk_topics moves from link to link, and resolve_jumps runs
 * last because it searches the finished tables. Damage is reported as text, empty when none was
 * found, and topics read before it stay in the result. The lookup functions answer later questions
 * from the same tables.
 */
#include "topics.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "helpfile.h"

namespace picfmt {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int system_magic = 0x036C;
constexpr int tree_magic = 0x293B;
// Page 0 of the |CONTEXT tree starts right after this many bytes.
constexpr std::size_t tree_header_bytes = 38;
// Five 32-bit fields and the type byte at offset 20; the link's own data follows.
constexpr std::size_t link_header_bytes = 21;
constexpr std::size_t block_header_bytes = 12;
// The offset part of a topic reference has 14 bits, so 16384 bytes are as many as a reference can
// reach within one block.
constexpr std::size_t expanded_block_limit = 16384;
constexpr std::size_t title_limit = 255;
constexpr unsigned no_page = 0xFFFF;
// LZ77 expands 17 bytes to at most 8 x 18.
constexpr std::size_t lz77_growth = 9;
// A window definition's name: bytes 12 to 20 of its |SYSTEM record.
constexpr std::size_t window_name_at = 12, window_name_end = 21;
// A jump to another window or file: its type byte and hash, before the names.
constexpr std::size_t far_jump_head = 5;

// Both arguments are passed whatever the format uses, so a format may hold at most two
// conversions, each of an unsigned long long kind (%llu, %llx). Text beyond 199 characters is cut.
std::string phrase(const char* format, unsigned long long a = 0, unsigned long long b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Low byte first, whatever the host's byte order. Neither this nor dword_at checks the range: the
// caller must know that the 2 or 4 bytes from i exist.
unsigned word_at(const Bytes& b, std::size_t i) { return unsigned(b[i]) | (unsigned(b[i + 1]) << 8); }
std::uint32_t dword_at(const Bytes& b, std::size_t i) {
    return std::uint32_t(word_at(b, i)) | (std::uint32_t(word_at(b, i + 2)) << 16);
}

// The content of the internal file named name, if the directory has it.
bool read_internal(InFile& in, const WholeDirectory& dir, const char* name, Bytes& content) {
    const DirectoryEntry* e = find_entry(dir, name);
    if (!e) return false;
    const InternalFile f = locate_internal_file(in, e->header_offset);
    content.clear();
    // A file the directory names but whose data lies outside still counts as present, with empty
    // content; the readers then report it as too short.
    if (f.outside) return true;
    content.resize(static_cast<std::size_t>(f.length));
    in.seek(f.start);
    in.read(content.data(), content.size());
    return true;
}

// A cursor over bytes [at, end): every read checks that it fits, and a
// read that does not sets short_read and gives 0.
struct Cursor {
    const Bytes& b;
    // at never passes end, and has() relies on that, since end - at is unsigned and would wrap.
    std::size_t at, end;
    bool short_read = false;

    bool has(std::size_t n) {
        if (end - at >= n) return true;
        // Moving to the end makes the following reads fail too, so loops that run while at < end
        // stop by themselves after a short read.
        short_read = true;
        at = end;
        return false;
    }
    unsigned byte() { return has(1) ? b[at++] : 0; }
    unsigned word() {
        if (!has(2)) return 0;
        at += 2;
        return word_at(b, at - 2);
    }
    std::uint32_t dword() {
        if (!has(4)) return 0;
        at += 4;
        return dword_at(b, at - 4);
    }
    void skip(std::size_t n) {
        if (has(n)) at += n;
    }
    // The lowest bit of the first byte tells the size: clear means one byte, set means two, and
    // the value is what remains above that bit. 0x0A gives 5; 0x0B 0x02 is 0x020B and gives 261.
    unsigned compressed_ushort() {
        if (!has(1)) return 0;
        if ((b[at] & 1) == 0) return b[at++] >> 1;
        return word() >> 1;
    }
    // Sized like compressed_ushort, but the stored value is shifted up by half its range to keep
    // it positive: one byte covers -64 to 63, so 0x80 gives 0, and two bytes cover -16384 to
    // 16383.
    int compressed_short() {
        if (!has(1)) return 0;
        if ((b[at] & 1) == 0) return int(b[at++] >> 1) - 0x40;
        return int(word() >> 1) - 0x4000;
    }
    std::uint32_t compressed_ulong() {
        if (!has(2)) return 0;
        if ((b[at] & 1) == 0) return word() >> 1;
        return dword() >> 1;
    }
    // Two or four bytes, again told apart by the lowest bit. The bytes 0x00 0x80 form 0x8000,
    // halved to 0x4000, which stands for 0.
    std::int64_t compressed_long() {
        if (!has(2)) return 0;
        if ((b[at] & 1) == 0) return std::int64_t(word() >> 1) - 0x4000;
        return std::int64_t(dword() >> 1) - 0x40000000;
    }
};

// ---- |SYSTEM ----------------------------------------------------------------

std::string zero_ended(const Bytes& b, std::size_t from, std::size_t end, std::size_t limit = title_limit) {
    // A record may claim an end beyond the data, so the end is clamped first; a start at or past
    // it gives an empty string. A missing zero is no error, as the string then runs to the end.
    end = std::min(end, b.size());
    if (from >= end) return {};
    const auto stop = std::find(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(end), 0);
    std::string s(b.begin() + std::ptrdiff_t(from), stop);
    if (s.size() > limit) s.resize(limit);
    return s;
}

struct SystemInfo {
    int minor = 0;
    int flags = 0;
};

// Returns the damage found, or an empty string. The fields met before a damaged record are already
// in t by then.
std::string read_system(const Bytes& sys, HelpTopics& t, SystemInfo& info) {
    if (sys.size() < 12) return phrase("its |SYSTEM is %llu bytes long", sys.size());
    if (int(word_at(sys, 0)) != system_magic) return phrase("its |SYSTEM starts with %04llx", word_at(sys, 0));
    info.minor = int(word_at(sys, 2));
    info.flags = int(word_at(sys, 10));
    t.minor = info.minor;
    // Up to minor version 16 the title stands directly after the 12-byte head and there are no
    // records to walk.
    if (info.minor <= 16) {
        t.title = zero_ended(sys, 12, sys.size());
        return {};
    }
    // Each record is a type word, a size word and size bytes. The size check below keeps p within
    // sys, so the unsigned subtraction in the loop condition cannot wrap; fewer than 4 bytes left
    // over are ignored.
    std::size_t p = 12;
    while (sys.size() - p >= 4) {
        const unsigned type = word_at(sys, p), size = word_at(sys, p + 2);
        p += 4;
        if (size > sys.size() - p) return phrase("a record of its |SYSTEM (type %llu) runs past its end", type);
        if (type == 1) t.title = zero_ended(sys, p, p + size);
        if (type == 2) t.copyright = zero_ended(sys, p, p + size);
        if (type == 3 && size >= 4) t.contents = dword_at(sys, p);
        if (type == 11 && size >= 1) t.charset = sys[p];
        // A definition too short to hold a name still adds an empty string, because far_jump picks
        // windows by their number here and a gap would shift all later ones.
        if (type == 6) t.windows.push_back(size > window_name_at ? zero_ended(sys, p + window_name_at, p + std::min<std::size_t>(size, window_name_end)) : std::string());
        p += size;
    }
    return {};
}

// ---- Phrases ----------------------------------------------------------------

struct Phrases {
    enum Kind { none, old_style, indexed } kind = none;
    Bytes bytes;
    std::vector<std::uint32_t> offsets;  // count + 1, each inside bytes, rising
};

// Reads a count, a table of count + 1 offsets and the phrase text, which is LZ77-packed after
// minor version 16. kind is set only once every offset has passed its check.
std::string read_old_phrases(const Bytes& f, int minor, Phrases& ph) {
    const std::size_t head = minor <= 16 ? 4 : 8;
    if (f.size() < head) return "its |Phrases is too short";
    const std::size_t count = word_at(f, 0);
    // The extra offset marks the end of the last phrase, so phrase i runs from offset i to offset
    // i + 1.
    const std::size_t table = head, data = head + 2 * (count + 1);
    if (data > f.size()) return phrase("its |Phrases holds %llu phrases, more than fit", count);
    if (minor <= 16) {
        ph.bytes.assign(f.begin() + std::ptrdiff_t(data), f.end());
    } else {
        const std::size_t expanded = dword_at(f, 4);
        const std::size_t bound = (f.size() - data) * lz77_growth + 16;
        lz77_expand(f.data() + data, f.data() + f.size(), std::min(expanded, bound), ph.bytes);
    }
    ph.offsets.resize(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
        const std::uint32_t o = word_at(f, table + 2 * i);
        // Stored offsets count from the start of the table, so the first text byte has offset 2 *
        // count + 2. With 2 phrases the table takes 6 bytes, and a stored 6 becomes 0. Offsets
        // must also not fall, since append_phrase subtracts neighbours as unsigned numbers.
        if (o < 2 * count + 2 || o - (2 * count + 2) > ph.bytes.size() ||
            (i > 0 && o - (2 * count + 2) < ph.offsets[i - 1]))
            return phrase("the offset of phrase %llu in its |Phrases lies outside them", i);
        ph.offsets[i] = std::uint32_t(o - (2 * count + 2));
    }
    ph.kind = Phrases::old_style;
    return {};
}

// The index holds phrase lengths as a bit stream, the image holds the text; adding up the lengths
// gives the same offsets table that read_old_phrases builds.
std::string read_indexed_phrases(const Bytes& index, const Bytes& image, Phrases& ph) {
    if (index.size() < 28) return "its |PhrIndex is too short";
    const std::uint64_t count = dword_at(index, 4);
    const std::uint32_t expanded = dword_at(index, 12), stored = dword_at(index, 16);
    const unsigned bit_count = word_at(index, 24) & 0x0F;
    // Each phrase takes at least one bit.
    if (count > (index.size() - 28) * 8) return phrase("its |PhrIndex names %llu phrases, more than it holds", count);
    std::size_t bit = 0;
    // Bits are taken from whole 32-bit words, lowest bit first, so up to 3 odd bytes at the end do
    // not count.
    const std::size_t bits = (index.size() - 28) / 4 * 32;
    auto next_bit = [&](bool& ok) {
        if (bit >= bits) {
            // Returning false here also ends the loop that counts set bits, so a cut-off index
            // cannot keep it running; ok tells this apart from a real 0 bit.
            ok = false;
            return false;
        }
        const std::size_t word = 28 + bit / 32 * 4;
        const bool set = (dword_at(index, word) >> (bit % 32)) & 1;
        ++bit;
        return set;
    };
    // Equal sizes mean that the image is stored plain; otherwise it is LZ77-packed.
    if (expanded != stored)
        lz77_expand(image.data(), image.data() + image.size(), std::min<std::size_t>(expanded, image.size() * lz77_growth + 16),
                    ph.bytes);
    else
        ph.bytes = image;
    ph.offsets.reserve(std::size_t(count) + 1);
    ph.offsets.push_back(0);
    std::uint64_t at = 0;
    bool ok = true;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A length is 1, plus 2^bit_count for each set bit up to the first clear one, plus
        // bit_count low bits, lowest first. With bit_count 2 the bits 1, 0, 1, 1 give 1 + 4 + 1 +
        // 2 = 8.
        std::uint64_t n = 1;
        while (next_bit(ok)) n += std::uint64_t(1) << bit_count;
        for (unsigned k = 0; k < bit_count && ok; ++k)
            if (next_bit(ok)) n += std::uint64_t(1) << k;
        if (!ok) return phrase("its |PhrIndex ends before the length of phrase %llu", i);
        at += n;
        if (at > ph.bytes.size()) return phrase("phrase %llu of its |PhrImage lies outside it", i);
        ph.offsets.push_back(std::uint32_t(at));
    }
    ph.kind = Phrases::indexed;
    return {};
}

// Adds phrase i to out, cut so that out stays within limit. The caller must make sure that out is
// not already longer than limit, or the subtraction wraps.
void append_phrase(const Phrases& ph, std::size_t i, Bytes& out, std::size_t limit) {
    // A number past the last phrase adds nothing; this also covers an empty offsets table.
    if (i + 1 >= ph.offsets.size()) return;
    const std::size_t n = std::min<std::size_t>(ph.offsets[i + 1] - ph.offsets[i], limit - out.size());
    out.insert(out.end(), ph.bytes.begin() + ph.offsets[i], ph.bytes.begin() + ph.offsets[i] + std::ptrdiff_t(n));
}

// The expanded form of a compressed string [p, end), at most limit bytes.
Bytes expand_string(const Phrases& ph, const unsigned char* p, const unsigned char* end, std::size_t limit) {
    Bytes out;
    if (ph.kind == Phrases::old_style) {
        // Bytes 0x01 to 0x0F start a two-byte code; 0 and everything from 0x10 up is plain text.
        while (p < end && out.size() < limit) {
            if (*p == 0 || *p >= 0x10) {
                out.push_back(*p++);
                continue;
            }
            if (end - p < 2) break;
            // The code less 256 holds the phrase number above its lowest bit, and that bit asks
            // for a space afterwards. 0x01 0x05 is 261, so it gives phrase 2 and a space.
            const unsigned code = 256u * p[0] + p[1];
            p += 2;
            append_phrase(ph, (code - 256) / 2, out, limit);
            if ((code & 1) && out.size() < limit) out.push_back(' ');
        }
    } else if (ph.kind == Phrases::indexed) {
        while (p < end && out.size() < limit) {
            const unsigned c = *p++;
            // The low bits of each byte choose its meaning. An even byte is a phrase from 0 to
            // 127, as 0x08 is phrase 4. Low bits 01 take a second byte for phrases from 128 on:
            // 0x05 0x10 is 128 + 256 + 16 = 400.
            if ((c & 1) == 0) {
                append_phrase(ph, c / 2, out, limit);
            } else if ((c & 3) == 1) {
                if (p == end) break;
                append_phrase(ph, 128 + 256 * (c >> 2) + *p++, out, limit);
            } else if ((c & 7) == 3) {
                // Low bits 011 announce plain bytes: 0x13 copies the next 3. The count is cut to
                // what the input still holds and what the output may take.
                const std::size_t n = std::min<std::size_t>({(c >> 3) + 1u, std::size_t(end - p), limit - out.size()});
                out.insert(out.end(), p, p + n);
                p += (c >> 3) + 1 <= std::size_t(end - p) ? (c >> 3) + 1 : std::size_t(end - p);
            } else {
                // Low bits 111 make a run whose length is the high half plus one: 0x27 is 3
                // spaces, 0x2F is 3 zeros.
                const std::size_t n = std::min<std::size_t>((c >> 4) + 1u, limit - out.size());
                out.insert(out.end(), n, (c & 0x0F) == 0x07 ? ' ' : 0);
            }
        }
    }
    return out;  // no phrases: the codes are no text
}

// ---- |TOPIC -------------------------------------------------------------------

struct TopicData {
    Bytes bytes;                      // every block's data, expanded, one after another
    std::vector<std::size_t> starts;  // where each block's data begins in bytes
    std::size_t block_data = 0;       // 3.0: the data bytes of a block
};

// Drops each block's 12-byte header and joins the data, so that a link running over a block's end
// lies in one piece. starts keeps the way back from a block number to a place in the joined bytes.
void expand_topic_blocks(const Bytes& f, const SystemInfo& info, TopicData& d) {
    const bool old = info.minor <= 16;
    // Block size and packing both follow from the flags after minor version 16: 0 is 4096 bytes
    // plain, 4 is 4096 packed, 8 is 2048 packed, and other values are 2048 plain.
    const std::size_t block = old ? 2048 : (info.flags == 0 || info.flags == 4) ? 4096 : 2048;
    const bool lz77 = !old && (info.flags == 4 || info.flags == 8);
    d.block_data = block - block_header_bytes;
    for (std::size_t at = 0; at < f.size(); at += block) {
        d.starts.push_back(d.bytes.size());
        const std::size_t from = std::min(at + block_header_bytes, f.size()), to = std::min(at + block, f.size());
        // Each call measures distances from where its own output begins, so a block cannot copy
        // from the one before it.
        if (lz77)
            lz77_expand(f.data() + from, f.data() + to, expanded_block_limit, d.bytes);
        else
            d.bytes.insert(d.bytes.end(), f.begin() + std::ptrdiff_t(from), f.begin() + std::ptrdiff_t(to));
    }
}

// Where the link a reference names lies in the expanded data; false when
// it names none.
bool locate_link(const TopicData& d, bool old, std::uint64_t ref, std::size_t& pos, std::size_t& block) {
    // References count the first block's header, so 12 is the first data byte and smaller values
    // name nothing.
    if (ref < block_header_bytes) return false;
    const std::uint64_t r = ref - block_header_bytes;
    // The old form counts stored data bytes, 2036 to a block: 2050 less 12 is 2038, which is block
    // 1, offset 2. The newer form puts the block number above 14 offset bits: 0x4010 less 12 is
    // 0x4004, block 1, offset 4.
    const std::uint64_t b = old ? r / d.block_data : r >> 14, offset = old ? r % d.block_data : r & 0x3FFF;
    if (b >= d.starts.size()) return false;
    block = std::size_t(b);
    pos = d.starts[block] + std::size_t(offset);
    return pos < d.bytes.size();
}

// Collects what the links hold into t. It is built from a braced list in read_help_topics, so the
// order of its fields, name_index included, must match that list.
struct Reader {
    HelpTopics& t;
    const Phrases& phrases;
    const TopicData& d;
    bool old = false;
    std::string damage;  // of paragraphs; the walk goes on
    // Counts the pictures stored within the current topic; topic_header sets it back to 0, and the
    // first picture gets place 1.
    std::uint32_t stored_in_topic = 0;

    void note(const std::string& what) {
        // Only the first problem is kept.
        if (damage.empty()) damage = what;
    }

    // A picture command's bytes from after its type byte; c is at the size.
    void picture(Cursor& c, unsigned command, unsigned type, std::size_t link) {
        const std::int64_t size = c.compressed_long();
        // This must be read before start is taken, or the picture's data would be looked for too
        // early and the commands after it would be misread.
        if (type == 0x22) c.compressed_ushort();  // hotspots: outside the size
        if (c.short_read) return;
        const std::size_t start = c.at;
        if (size < 0 || std::uint64_t(size) > c.end - start) {
            note(phrase("a picture in the topic link at %llu runs past its data", link));
            c.at = c.end;
            return;
        }
        if ((type == 3 || type == 0x22) && !t.topics.empty() && size >= 2) {
            TopicPicture pic;
            pic.placement = int(command - 0x86);
            // The picture's data begins with a word: 0 means that the number of a separate picture
            // follows, 1 that the picture itself does. With other values nothing is recorded, and
            // the bytes are passed over by their size.
            const unsigned kind = word_at(d.bytes, start);
            if (kind == 0 && size >= 4) {
                pic.bm = word_at(d.bytes, start + 2);
            } else if (kind == 1) {
                StoredPicture s;
                s.topic = std::uint32_t(t.topics.size() - 1);
                s.place = ++stored_in_topic;
                s.container.assign(d.bytes.begin() + std::ptrdiff_t(start + 2),
                                   d.bytes.begin() + std::ptrdiff_t(start + std::size_t(size)));
                pic.stored = std::uint32_t(t.stored.size());
                t.stored.push_back(std::move(s));
            }
            if (pic.bm != TopicPicture::none || pic.stored != TopicPicture::none)
                t.topics.back().pictures.push_back(pic);
        }
        c.at = start + std::size_t(size);
    }

    std::map<std::string, std::uint32_t> name_index;

    void add_jump(TopicJump j) {
        if (t.topics.empty()) return;
        // An even command opens a popup, an odd one jumps: 0xE2 is a popup, 0xE3 is not.
        j.popup = (j.command & 1) == 0;
        t.topics.back().jumps.push_back(j);
    }

    // The name's index in t.names, or none for an empty name or one past
    // the limit.
    std::uint32_t name(const std::string& n) {
        // Equal names share one index, found through name_index, so t.names holds each name once.
        // At the limit new names are refused while known ones are still found.
        if (n.empty()) return TopicJump::no_name;
        const auto it = name_index.find(n);
        if (it != name_index.end()) return it->second;
        if (t.names.size() >= HelpTopics::name_limit) return TopicJump::no_name;
        const std::uint32_t i = std::uint32_t(t.names.size());
        t.names.push_back(n);
        name_index.emplace(n, i);
        return i;
    }

    // A jump to another window or file, from after its command byte: a
    // length word, then that many bytes: the type byte, the hash, the names.
    void far_jump(Cursor& c, unsigned command, std::size_t link) {
        const std::size_t length = c.word();
        if (!c.has(length)) return;
        const std::size_t start = c.at, end = start + length;
        // The cursor moves past the whole jump before its content is looked at, so a jump that is
        // too short or of another type does not upset the commands after it.
        c.at = end;
        if (length < far_jump_head) {
            note(phrase("a jump in the topic link at %llu is %llu bytes long", link, length));
            return;
        }
        TopicJump j;
        j.command = std::uint8_t(command);
        j.type = d.bytes[start];
        j.hash = dword_at(d.bytes, start + 1);
        const std::size_t names = start + far_jump_head;
        std::string file;
        // The type decides what follows the hash: 1 a window number, 4 a file name, 6 a window
        // name and then a file name. A window number beyond those that |SYSTEM defined leaves the
        // window unset.
        if (j.type == 1 && names < end) {
            const unsigned window = d.bytes[names];
            if (window < t.windows.size()) j.window = name(t.windows[window]);
        } else if (j.type == 4) {
            file = zero_ended(d.bytes, names, end);
        } else if (j.type == 6) {
            j.window = name(zero_ended(d.bytes, names, end));
            // The zero is searched for again because zero_ended may have cut the window name, so
            // its length does not tell where the file name starts. Without a zero there is no file
            // name.
            const auto stop = std::find(d.bytes.begin() + std::ptrdiff_t(names), d.bytes.begin() + std::ptrdiff_t(end), 0);
            if (stop != d.bytes.begin() + std::ptrdiff_t(end))
                file = zero_ended(d.bytes, std::size_t(stop - d.bytes.begin()) + 1, end);
        }
        j.other_file = !file.empty();
        j.file = name(file);
        add_jump(j);
    }

    // The commands of one paragraph (or cell), to its 0xFF.
    void commands(Cursor& c, std::size_t link) {
        // Each command must be passed over by its exact length, since the next one is found only
        // by where this one ends. Running out of bytes before 0xFF also ends the loop.
        while (c.at < c.end) {
            const unsigned command = c.byte();
            switch (command) {
            case 0xFF: return;
            case 0x20: c.skip(4); break;
            case 0x21: case 0x80: c.skip(2); break;
            case 0x86: case 0x87: case 0x88: {
                const unsigned type = c.byte();
                picture(c, command, type, link);
                break;
            }
            // These carry a length word and then that many bytes, which are skipped unread.
            case 0xC8: case 0xCC: c.skip(c.word()); break;
            case 0xEA: case 0xEB: case 0xEE: case 0xEF: far_jump(c, command, link); break;
            case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE6: case 0xE7: {
                TopicJump j;
                j.command = std::uint8_t(command);
                j.hash = c.dword();
                if (!c.short_read) add_jump(j);
                break;
            }
            default: break;  // one byte: 0x81 ... 0x8C, and what the viewers pass over
            }
        }
    }

    // The paragraphs of a text or table link: LinkData1 from after the
    // topic size and text length.
    void paragraphs(Cursor& c, unsigned type, std::size_t link) {
        const bool table = type == 0x23;
        if (table) {
            const unsigned columns = c.byte();
            const unsigned kind = c.byte();
            // Only these two kinds have an extra word before the column list of 4 bytes per
            // column.
            if (kind == 0 || kind == 2) c.skip(2);
            c.skip(4 * std::size_t(columns));
        }
        while (c.at < c.end && !c.short_read) {
            if (table) {
                // In a table each cell begins with its column number, and 0xFFFF ends the row. A
                // short read gives 0 instead, so it does not pass for this end and is still noted
                // below.
                if (c.word() == 0xFFFF) return;
                c.skip(5);
            }
            c.skip(type == 0x01 ? 6 : 4);
            const unsigned bits = c.word();
            // Each set bit means that one more field follows, in the order of the bits. The values
            // are not needed, but their sizes vary, so they have to be read to find where the
            // commands start.
            if (bits & 0x0001) c.compressed_long();
            for (unsigned bit = 0x0002; bit <= 0x0040; bit <<= 1)
                if (bits & bit) c.compressed_short();
            if (bits & 0x0100) c.skip(3);
            if (bits & 0x0200) {
                const int tabs = c.compressed_short();
                // A tab stop with 0x4000 set is followed by a second number. The short_read test
                // keeps a damaged count from running on after the data has ended.
                for (int i = 0; i < tabs && !c.short_read; ++i)
                    if (c.compressed_ushort() & 0x4000) c.compressed_ushort();
            }
            commands(c, link);
        }
        if (c.short_read) note(phrase("a paragraph of the topic link at %llu runs past its data", link));
    }

    void topic_header(std::size_t pos, std::size_t link_size, std::uint32_t datalen1, std::uint32_t datalen2,
                      std::uint32_t offset) {
        HelpTopic topic;
        topic.offset = offset;
        // The number takes bytes 0x21 to 0x24 of the link, so the first part must be at least 0x25
        // bytes long to hold it.
        if (datalen1 >= 0x25) topic.number = dword_at(d.bytes, pos + 0x21);
        const unsigned char* text = d.bytes.data() + pos + datalen1;
        const unsigned char* text_end = d.bytes.data() + pos + link_size;
        // The title was compressed with phrases when fewer bytes are stored than datalen2
        // promises: 12 stored for a length of 20 are expanded, 20 for 20 are copied.
        const std::size_t stored = link_size - datalen1;
        const std::size_t limit = std::min<std::size_t>(datalen2, title_limit + 1);
        Bytes title = stored < datalen2 ? expand_string(phrases, text, text_end, limit)
                                        : Bytes(text, text + std::min(stored, limit));
        topic.title = zero_ended(title, 0, title.size());
        t.topics.push_back(std::move(topic));
        stored_in_topic = 0;
    }
};

// Follows the chain of links from the first data byte, handing topic headers and text to r.
// Returns damage that ends the walk; damage within paragraphs stays in r and does not stop it.
std::string walk_topics(const TopicData& d, bool old, Reader& r) {
    std::uint64_t ref = block_header_bytes;
    std::size_t last = 0, offset_block = SIZE_MAX;
    std::uint32_t characters = 0;
    bool first = true;
    for (;;) {
        std::size_t pos = 0, block = 0;
        // If even the first link is not there, |TOPIC simply has no topics; later on, a reference
        // to nowhere is damage.
        if (!locate_link(d, old, ref, pos, block))
            return first ? std::string() : phrase("a topic link names %llu, outside |TOPIC", ref);
        // Every link must lie after the one before, so a chain that loops cannot keep the walk
        // going.
        if (!first && pos <= last) return phrase("the topic links run backwards at %llu", ref);
        first = false;
        last = pos;
        if (d.bytes.size() - pos < link_header_bytes) return phrase("the topic link at %llu is cut short", ref);
        const std::uint32_t link_size = dword_at(d.bytes, pos), datalen2 = dword_at(d.bytes, pos + 4);
        const std::uint32_t next = dword_at(d.bytes, pos + 12), datalen1 = dword_at(d.bytes, pos + 16);
        const unsigned type = d.bytes[pos + 20];
        // These checks let topic_header and the cursor below work without their own: the first
        // part holds at least the link's head, and the whole link fits in the data.
        if (datalen1 < link_header_bytes || datalen1 > link_size || link_size > d.bytes.size() - pos)
            return phrase("the topic link at %llu runs past its data (%llu bytes)", ref, link_size);
        // Characters are counted from the first link that begins in a block, so the count restarts
        // when the block changes.
        if (block != offset_block) {
            offset_block = block;
            characters = 0;
        }
        if (type == 2) {
            // A topic's offset is its block times 0x8000 plus the characters of the text links
            // before it in that block. In block 2, after links of 300 and 45 characters, it is
            // 65536 + 345 = 65881. |CONTEXT offsets are compared with these.
            r.topic_header(pos, link_size, datalen1, datalen2, std::uint32_t(block * 0x8000 + characters));
        } else if (type == 0x20 || type == 0x23 || type == 0x01) {
            Cursor c{d.bytes, pos + link_header_bytes, pos + datalen1};
            c.compressed_long();
            characters += c.compressed_ushort();
            r.paragraphs(c, type, std::size_t(ref));
        }
        // Old links hold the distance to the next one, with 0 at the end; newer ones hold its full
        // reference, with 0xFFFFFFFF at the end.
        if (old) {
            if (next == 0) return {};
            ref += next;
        } else {
            if (next == 0xFFFFFFFF) return {};
            ref = next;
        }
    }
}

// ---- |CONTEXT -----------------------------------------------------------------

std::string read_context(const Bytes& f, std::vector<ContextEntry>& out) {
    if (f.size() < tree_header_bytes) return "its |CONTEXT is too short";
    if (int(word_at(f, 0)) != tree_magic) return "its |CONTEXT is no B+ tree";
    const std::size_t page_size = word_at(f, 4);
    const unsigned root = word_at(f, 26), total = word_at(f, 30), levels = word_at(f, 32);
    // At least 8 bytes are needed because the links to other pages are read from bytes 4 to 7 of a
    // page.
    if (page_size < 8 || levels == 0) return "its |CONTEXT has no pages";
    // Shared by the way down and the walk along the leaves, so a page that leads back to an
    // earlier one ends the reading.
    std::vector<bool> seen(total, false);
    auto page_at = [&](unsigned k, std::size_t& start) -> std::string {
        if (k >= total || tree_header_bytes + (std::uint64_t(k) + 1) * page_size > f.size())
            return phrase("page %llu of its |CONTEXT lies outside it", k);
        if (seen[k]) return phrase("page %llu of its |CONTEXT is reached twice", k);
        seen[k] = true;
        start = tree_header_bytes + std::size_t(k) * page_size;
        return {};
    };
    unsigned k = root;
    std::size_t start = 0;
    // Takes the first child on every level, which leads to the leftmost leaf. With levels 1 the
    // root is itself a leaf and the loop does not run.
    for (unsigned level = 1; level < levels; ++level) {
        std::string damage = page_at(k, start);
        if (!damage.empty()) return damage;
        k = word_at(f, start + 4);
    }
    while (k != no_page) {
        std::string damage = page_at(k, start);
        if (!damage.empty()) return damage;
        const int count = static_cast<std::int16_t>(word_at(f, start + 2));
        if (count < 0 || 8 + std::size_t(count) * 8 > page_size)
            return phrase("leaf page %llu of its |CONTEXT holds more entries than fit", k);
        for (int i = 0; i < count; ++i) {
            const std::size_t e = start + 8 + std::size_t(i) * 8;
            // Entries are appended in leaf order, and find_topic_by_hash searches them by halving,
            // so this order must be kept.
            out.push_back({static_cast<std::int32_t>(dword_at(f, e)), dword_at(f, e + 4)});
        }
        k = word_at(f, start + 6);
    }
    return {};
}

// Where each jump of each topic leads: a type the viewers read and no other
// file named, then its hash.
void resolve_jumps(HelpTopics& t) {
    // Needs the topics, |CONTEXT and |TOMAP to be complete. Jumps into other files or of other
    // types keep the in_file and topic they were made with.
    for (HelpTopic& topic : t.topics)
        for (TopicJump& j : topic.jumps) {
            const bool here = j.command < 0xEA || ((j.type == 0 || j.type == 1 || j.type == 4 || j.type == 6) && !j.other_file);
            if (!here) continue;
            const TopicTarget target = find_topic_by_hash(t, static_cast<std::int32_t>(j.hash));
            j.in_file = target.in_file;
            j.topic = target.topic;
        }
}

}  // namespace

// Appends at most limit bytes to out. Each flag byte covers the next 8 items, lowest bit first:
// clear is one plain byte, set is a two-byte copy. Input that ends early just ends the output.
void lz77_expand(const unsigned char* p, const unsigned char* end, std::size_t limit, Bytes& out) {
    const std::size_t base = out.size();
    const std::size_t stop = base + limit;
    while (p < end && out.size() < stop) {
        unsigned flags = *p++;
        for (int item = 0; item < 8 && p < end && out.size() < stop; ++item, flags >>= 1) {
            if (!(flags & 1)) {
                out.push_back(*p++);
                continue;
            }
            if (end - p < 2) return;
            const unsigned w = unsigned(p[0]) | (unsigned(p[1]) << 8);
            p += 2;
            // The low 12 bits are the distance less 1, the high 4 the length less 3. 0x2004 copies
            // 5 bytes from 5 back.
            const std::size_t distance = (w & 0x0FFF) + 1, length = (w >> 12) + 3;
            for (std::size_t i = 0; i < length && out.size() < stop; ++i) {
                const std::size_t at = out.size();
                // Copying byte by byte lets a copy overlap its own output: distance 1 repeats the
                // last byte. A distance reaching before base gives 0 rather than bytes that were
                // in out before the call.
                out.push_back(at - base >= distance ? out[at - distance] : 0);
            }
        }
    }
}

bool is_topics_file(const std::string& name) {
    for (const char* read : {"|SYSTEM", "|TOPIC", "|Phrases", "|PhrIndex", "|PhrImage", "|CONTEXT", "|TOMAP"})
        if (name == read) return true;
    return false;
}

HelpTopics read_help_topics(InFile& in, const WholeDirectory& dir) {
    HelpTopics t;
    Bytes system, topic;
    t.has_system = read_internal(in, dir, "|SYSTEM", system);
    const bool has_topic = read_internal(in, dir, "|TOPIC", topic);
    // Without |SYSTEM the version is unknown and nothing else can be read. That is damage only if
    // there are topics to read.
    if (!t.has_system) {
        if (has_topic) t.damage = "it has |TOPIC but no |SYSTEM";
        return t;
    }
    SystemInfo info;
    t.damage = read_system(system, t, info);
    if (!t.damage.empty()) return t;

    Phrases phrases;
    Bytes a, b;
    std::string damage;
    if (read_internal(in, dir, "|Phrases", a)) {
        damage = read_old_phrases(a, info.minor, phrases);
    } else if (read_internal(in, dir, "|PhrIndex", a)) {
        if (!read_internal(in, dir, "|PhrImage", b)) damage = "it has |PhrIndex but no |PhrImage";
        else damage = read_indexed_phrases(a, b, phrases);
    }
    a.clear();
    a.shrink_to_fit();
    b.clear();
    b.shrink_to_fit();
    // A half-read table is dropped as a whole. Titles that need phrases then come out empty, while
    // those stored in full are still read.
    if (!damage.empty()) phrases = Phrases();  // titles then stay as stored

    if (has_topic) {
        TopicData d;
        const bool old = info.minor <= 16;
        expand_topic_blocks(topic, info, d);
        topic.clear();
        topic.shrink_to_fit();
        Reader r{t, phrases, d, old, {}, 0, {}};
        std::string walk = walk_topics(d, old, r);
        // The first problem in reading order is the one reported; damage that ended the walk goes
        // before damage inside paragraphs.
        if (damage.empty()) damage = walk.empty() ? r.damage : walk;
    }

    if (read_internal(in, dir, "|CONTEXT", a)) {
        t.has_context = true;
        std::string context = read_context(a, t.context);
        if (damage.empty()) damage = context;
    }
    // The old form finds topics by number: entry i is the offset of topic number i. Up to 3 bytes
    // left at the end are ignored.
    if (info.minor <= 16 && read_internal(in, dir, "|TOMAP", a))
        for (std::size_t i = 0; i + 4 <= a.size(); i += 4) t.topic_map.push_back(dword_at(a, i));
    resolve_jumps(t);
    t.damage = damage;
    return t;
}

// Letters count 17 to 42 in either case, and characters without a value are passed over without a
// step, so "ab", "AB" and "a b" all give 17 * 43 + 18 = 749. The sum wraps at 32 bits and is then
// taken as signed, as the hashes in |CONTEXT are.
std::int32_t context_hash(const std::string& context) {
    std::uint32_t hash = 0;
    for (const char ch : context) {
        const unsigned c = static_cast<unsigned char>(ch);
        unsigned x = 0;
        if (c >= 'A' && c <= 'Z') x = c - 'A' + 17;
        if (c >= 'a' && c <= 'z') x = c - 'a' + 17;
        if (c >= '1' && c <= '9') x = c - '0';
        if (c == '0') x = 10;
        if (c == '.') x = 12;
        if (c == '_') x = 13;
        if (x) hash = hash * 43 + x;
    }
    return static_cast<std::int32_t>(hash);
}

std::uint32_t topic_at_offset(const HelpTopics& t, std::uint32_t offset) {
    // Stays so when offset lies before the first topic or there are no topics. With topics at 0,
    // 300 and 900, offset 500 gives topic 1.
    std::uint32_t found = no_topic;
    // Topics stand in file order, so their offsets rise; the last at or
    // before offset, found by halving (a damaged file's order is its own).
    std::size_t lo = 0, hi = t.topics.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (t.topics[mid].offset <= offset) {
            found = std::uint32_t(mid);
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return found;
}

TopicTarget find_topic(const HelpTopics& t, const std::string& target) {
    TopicTarget r;
    if (target.find('@') != std::string::npos) return r;  // another file
    // Whatever follows '>' is left out of the hash.
    const std::string context = target.substr(0, target.find('>'));
    // Up to minor version 16 find_topic_by_hash takes its argument as a topic number, so a hashed
    // name would pick an unrelated entry.
    if (t.minor <= 16 || t.topics.empty()) return r;
    return find_topic_by_hash(t, context_hash(context));
}

TopicTarget find_topic_by_hash(const HelpTopics& t, std::int32_t hash) {
    TopicTarget r;
    if (t.topics.empty()) return r;
    std::uint32_t offset = 0;
    // Hash 0 stands for the contents topic: the one |SYSTEM names, or else the first in the file.
    if (hash == 0) {
        if (t.contents != no_topic) offset = t.contents;
        else offset = t.topics.front().offset;
    } else if (t.minor <= 16) {
        // A negative number turns into a very large one here, so the single size test refuses it
        // as well.
        const std::uint32_t number = static_cast<std::uint32_t>(hash);
        if (number >= t.topic_map.size()) return r;
        offset = t.topic_map[number];
    } else {
        // The search needs the entries to rise by signed hash; comparing them as unsigned would
        // put the negative ones at the wrong end.
        const auto it = std::lower_bound(t.context.begin(), t.context.end(), hash,
                                         [](const ContextEntry& e, std::int32_t h) { return e.hash < h; });
        if (it == t.context.end() || it->hash != hash) return r;
        offset = it->offset;
    }
    r.topic = topic_at_offset(t, offset);
    // An offset before the first topic is found in the tables but leads to no topic, so in_file
    // stays false.
    r.in_file = r.topic != no_topic;
    return r;
}

}  // namespace picfmt
