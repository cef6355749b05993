/*
 * Builds, in memory, the internal files of a Windows Help file from a HelpSpec, so that tests have
 * input whose every byte is known. lay_out first turns the topics into links and fixes each link's
 * reference and each topic's offset; topic_file then writes the links with those references and
 * cuts the stream into blocks, and context_file maps context hashes to the same offsets. Link
 * sizes must therefore not change once lay_out has run. help_entries gathers the named files from
 * one shared layout, and built_help_file hands them, with the plan's extra files, to help_file.
 */
#include "helpwriter.h"

#include <algorithm>

namespace picwriter {

namespace {

// Written wherever a reference has no target: before the first link, after the last one, or in a
// block where no link starts.
constexpr std::uint32_t none = 0xFFFFFFFF;

// Overwrites four bytes in place, low byte first, unlike the put_ helpers, which append. The bytes
// at to at + 3 must already exist.
void set_dword(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Folds a context name into a base-43 number, letters counting alike in either case. "ab" gives 17
// * 43 + 18 = 749. The sum is unsigned so that long names wrap; the signed result matters to the
// sort in context_file.
std::int32_t hash_of(const std::string& context) {
    std::uint32_t h = 0;
    for (char ch : context) {
        const unsigned c = static_cast<unsigned char>(ch);
        unsigned x = 0;
        if (c >= 'A' && c <= 'Z') x = c - 'A' + 17;
        else if (c >= 'a' && c <= 'z') x = c - 'a' + 17;
        else if (c >= '1' && c <= '9') x = c - '0';
        else if (c == '0') x = 10;
        else if (c == '.') x = 12;
        else if (c == '_') x = 13;
        // Characters without a value are skipped altogether, not counted as zero digits, so "a-b"
        // hashes the same as "ab".
        if (x) h = h * 43 + x;
    }
    return static_cast<std::int32_t>(h);
}

// A B+ tree of one leaf page holding entries (each already laid out).
Bytes one_leaf_tree(const std::vector<Bytes>& entries, unsigned flags, const char* structure) {
    Bytes leaf;
    for (const Bytes& e : entries) leaf.insert(leaf.end(), e.begin(), e.end());
    // The page must hold the entries and its own 8-byte head, so 1017 bytes of entries already
    // need a 2048-byte page.
    unsigned page_size = 1024;
    while (page_size < leaf.size() + 8) page_size *= 2;
    Bytes tree;
    put_word(tree, 0x293B);
    put_word(tree, flags);
    put_word(tree, page_size);
    Bytes s = bytes(structure);
    s.resize(16, 0);
    tree = tree + s;
    put_word(tree, 0);
    put_word(tree, 0);       // page splits
    put_word(tree, 0);       // root page
    put_word(tree, 0xFFFF);
    put_word(tree, 1);       // total pages
    put_word(tree, 1);       // levels
    put_dword(tree, static_cast<std::uint32_t>(entries.size()));
    // The page's head starts here: free bytes, entry count, then the previous and next page, both
    // absent as there is only one.
    put_word(tree, static_cast<unsigned>(page_size - 8 - leaf.size()));
    put_word(tree, static_cast<unsigned>(entries.size()));
    put_word(tree, 0xFFFF);
    put_word(tree, 0xFFFF);
    tree = tree + leaf;
    // 38 is the length of the tree's header; padding to a full page makes the free-byte count
    // above true.
    tree.resize(38 + page_size, 0);
    return tree;
}

// Wraps data in the LZ77 format without compressing it: a zero flag byte marks the next eight
// items as literals. Ten bytes become twelve, with flags before bytes 0 and 8. The fixed growth
// lets lay_out know beforehand how much data fits a block.
Bytes lz77_literals(const Bytes& plain) {
    Bytes out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i % 8 == 0) out.push_back(0);
        out.push_back(plain[i]);
    }
    return out;
}

Bytes system_file(const HelpSpec& plan) {
    Bytes b;
    put_word(b, 0x036C);
    put_word(b, static_cast<unsigned>(plan.minor));
    put_word(b, 1);
    put_dword(b, 0x3F000000);  // generation date
    put_word(b, static_cast<unsigned>(plan.flags));
    if (plan.minor <= 16) return b + bytes(plan.title) + Bytes{0};  // 3.0: the title alone
    // Appends one record: type, length of the data without this 4-byte head, then the data.
    auto record = [&b](unsigned type, const Bytes& data) {
        put_word(b, type);
        put_word(b, static_cast<unsigned>(data.size()));
        b = b + data;
    };
    if (!plan.title.empty()) record(1, bytes(plan.title) + Bytes{0});
    if (!plan.copyright.empty()) record(2, bytes(plan.copyright) + Bytes{0});
    Bytes contents;
    put_dword(contents, 0);
    record(3, contents);
    for (const std::string& name : plan.windows) {
        Bytes window(90, 0);
        window[0] = 0x02;  // the name is given
        // Names are cut to eight characters; since the record starts zeroed, a shorter name ends
        // up padded with zeros.
        for (std::size_t i = 0; i < name.size() && i < 8; ++i) window[12 + i] = static_cast<unsigned char>(name[i]);
        record(6, window);
    }
    return b;
}

// ---- Titles' phrases ----------------------------------------------------------

struct PhraseCode {
    const HelpSpec& plan;

    // The phrase at text[i], if one starts there.
    int phrase_at(const std::string& text, std::size_t i) const {
        for (std::size_t k = 0; k < plan.phrases.size(); ++k)
            if (!plan.phrases[k].empty() && text.compare(i, plan.phrases[k].size(), plan.phrases[k]) == 0)
                return int(k);
        return -1;
    }

    // Packs a title together with its closing zero, in one of two encodings picked by phrase_form.
    // The result may be longer than the plain title; lay_out handles that case.
    Bytes compress(const std::string& title) const {
        const std::string text = title + std::string(1, '\0');
        Bytes out;
        if (plan.phrase_form == PhraseForm::phrases) {
            for (std::size_t i = 0; i < text.size();) {
                const int k = phrase_at(text, i);
                if (k < 0) {
                    out.push_back(static_cast<std::uint8_t>(text[i++]));
                    continue;
                }
                i += plan.phrases[std::size_t(k)].size();
                // A phrase takes two bytes, and the odd code also swallows one following space.
                // Phrase 3 followed by a space gives 0x107, stored as 01 07; without the space it
                // is 01 06.
                unsigned code = 0x100 + 2 * unsigned(k);
                if (i < text.size() && text[i] == ' ') {
                    ++code;
                    ++i;
                }
                out.push_back(static_cast<std::uint8_t>(code >> 8));
                out.push_back(static_cast<std::uint8_t>(code & 0xFF));
            }
            return out;
        }
        // In this second encoding the low bits of a code byte tell its kind: even for a phrase
        // below 128, then 01, 011, 0111 and 1111 endings for higher phrases, literals, spaces and
        // zeros. Plain characters collect here until another code interrupts them.
        std::string literal;
        // Writes the pending characters in runs of at most 32, each led by its length less one.
        // Five characters get the lead byte (4 << 3) | 3 = 0x23. It has to run before any other
        // code is written, or the text would come out in the wrong order.
        auto flush = [&]() {
            for (std::size_t at = 0; at < literal.size(); at += 32) {
                const std::size_t n = std::min<std::size_t>(32, literal.size() - at);
                out.push_back(static_cast<std::uint8_t>(((n - 1) << 3) | 3));
                out.insert(out.end(), literal.begin() + std::ptrdiff_t(at), literal.begin() + std::ptrdiff_t(at + n));
            }
            literal.clear();
        };
        for (std::size_t i = 0; i < text.size();) {
            const int k = phrase_at(text, i);
            if (k >= 0) {
                flush();
                if (k < 128) {
                    out.push_back(static_cast<std::uint8_t>(2 * k));
                } else {
                    // Higher phrases take two bytes: for phrase 400, 400 - 128 = 272 gives 5 (1 <<
                    // 2 | 1) and then 16.
                    out.push_back(static_cast<std::uint8_t>((((k - 128) / 256) << 2) | 1));
                    out.push_back(static_cast<std::uint8_t>((k - 128) % 256));
                }
                i += plan.phrases[std::size_t(k)].size();
            } else if (text[i] == ' ') {
                flush();
                std::size_t n = 0;
                while (i < text.size() && text[i] == ' ' && n < 16) ++i, ++n;
                // A run of up to 16 spaces fits one byte: three spaces give 0x27. Longer runs
                // continue with another code on the next pass.
                out.push_back(static_cast<std::uint8_t>(((n - 1) << 4) | 7));
            } else if (text[i] == '\0') {
                flush();
                out.push_back(0x0F);
                ++i;
            } else {
                literal += text[i++];
            }
        }
        // The closing zero has normally flushed already; a phrase or zero leaves nothing pending,
        // and an empty run writes nothing.
        flush();
        return out;
    }
};

// Writes the phrase table for PhraseForm::phrases: a short head, the offsets, then all phrase
// texts joined and packed.
Bytes phrases_file(const HelpSpec& plan) {
    Bytes b, plain;
    const std::size_t count = plan.phrases.size();
    put_word(b, static_cast<unsigned>(count));
    put_word(b, 0x0100);
    for (const std::string& p : plan.phrases) plain = plain + bytes(p);
    put_dword(b, static_cast<std::uint32_t>(plain.size()));
    // Offsets count from the start of the offset table, as if the text after it were expanded.
    // There is one more than there are phrases, so that the last phrase has an end too: "the" and
    // "of" give 6, 9 and 11.
    std::size_t at = 2 * count + 2;
    put_word(b, static_cast<unsigned>(at));
    for (const std::string& p : plan.phrases) put_word(b, static_cast<unsigned>(at += p.size()));
    return b + lz77_encode(plain);
}

// Stores only phrase lengths, as a bit stream, for the image that holds the joined texts. Image is
// the text as stored, plain_size its length before packing; the two are equal when it is not
// packed.
Bytes phrase_index(const HelpSpec& plan, const Bytes& image, std::size_t plain_size) {
    const unsigned bit_count = 4;
    std::vector<bool> bits;
    for (const std::string& p : plan.phrases) {
        // The length less one is coded, so every phrase needs at least one character. The part
        // above four bits is written as that many ones and a zero, then the low four bits follow,
        // lowest first. A 20-character phrase has n = 19 and gives 1, 0, 1, 1, 0, 0.
        const std::size_t n = p.size() - 1;
        for (std::size_t q = n >> bit_count; q > 0; --q) bits.push_back(true);
        bits.push_back(false);
        for (unsigned k = 0; k < bit_count; ++k) bits.push_back((n >> k) & 1);
    }
    Bytes b;
    put_dword(b, 1);  // magic
    put_dword(b, static_cast<std::uint32_t>(plan.phrases.size()));
    put_dword(b, 0);
    put_dword(b, static_cast<std::uint32_t>(plain_size));
    put_dword(b, static_cast<std::uint32_t>(image.size()));
    put_dword(b, 0);
    // Carries the number of low bits used above, so the two change together.
    put_word(b, 0x10 | bit_count);
    put_word(b, 0);
    // Packs the bits into dwords with the first bit lowest; the last dword is filled up with
    // zeros.
    for (std::size_t at = 0; at < bits.size(); at += 32) {
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 32 && at + k < bits.size(); ++k)
            if (bits[at + k]) w |= std::uint32_t(1) << k;
        put_dword(b, w);
    }
    return b;
}

// ---- |TOPIC -------------------------------------------------------------------

struct Link {
    unsigned type = 0;
    Bytes data1, data2;      // LinkData1; LinkData2 as stored
    std::uint32_t data2_size = 0;  // expanded
    std::uint32_t characters = 0;  // text length, for topic offsets
    std::size_t topic = 0;
};

void put_paragraph_head(Bytes& b) {
    put_dword(b, 0x00000080);  // the paragraph's 4 bytes
    put_word(b, 0);            // no attributes
}

// A paragraph's commands and strings.
void put_paragraph(const ParagraphSpec& p, Bytes& commands, Bytes& strings) {
    strings = strings + bytes(p.text) + Bytes{0};
    for (const TopicPictureSpec& pic : p.pictures) {
        put_byte(commands, pic.command);
        put_byte(commands, pic.hotspots ? 0x22 : 3);
        Bytes body;
        // The first word tells the two forms apart: 1 when the picture's stored bytes follow, 0
        // when pic.bm does. The size written next covers this body but not the hotspot count that
        // comes between them.
        put_word(body, pic.stored.empty() ? 0 : 1);
        if (pic.stored.empty()) put_word(body, pic.bm);
        else body = body + pic.stored;
        put_compressed_long(commands, static_cast<std::int32_t>(body.size()));
        if (pic.hotspots) put_compressed_ushort(commands, pic.hotspots);
        commands = commands + body;
        strings.push_back(0);
    }
    if (!p.jump.empty()) {
        put_byte(commands, 0xE3);
        put_dword(commands, static_cast<std::uint32_t>(hash_of(p.jump)));
        strings = strings + bytes(p.jump_text) + Bytes{0};
        // Closes the jump opened by 0xE3; the text between the two is what the jump covers.
        put_byte(commands, 0x89);
        strings.push_back(0);
    }
    put_byte(commands, 0x82);  // the paragraph's end, then the record's
    strings.push_back(0);
    put_byte(commands, 0xFF);
}

// A jump's command and its bytes.
void put_jump(const JumpSpec& j, Bytes& commands) {
    const std::uint32_t hash = j.hash >= 0 ? static_cast<std::uint32_t>(j.hash)
                                           : static_cast<std::uint32_t>(hash_of(j.context));
    put_byte(commands, j.command);
    // Commands below 0xEA carry just the hash, so any window or file in the spec is ignored for
    // them.
    if (j.command < 0xEA) {
        put_dword(commands, hash);
        return;
    }
    Bytes target;
    // The type byte must follow the same precedence as the fields below: window number, then
    // window name, then file. Window number 2 gives type 1, four hash bytes and one number byte,
    // so the length word is 6.
    put_byte(target, j.window_number >= 0 ? 1 : !j.window.empty() ? 6 : !j.file.empty() ? 4 : 0);
    put_dword(target, hash);
    if (j.window_number >= 0) put_byte(target, static_cast<unsigned>(j.window_number));
    else if (!j.window.empty()) target = target + bytes(j.window) + Bytes{0} + bytes(j.file) + Bytes{0};
    else if (!j.file.empty()) target = target + bytes(j.file) + Bytes{0};
    put_word(commands, static_cast<unsigned>(target.size()));
    commands = commands + target;
}

// A paragraph of jumps, each with its text.
void put_jumps(const std::vector<JumpSpec>& jumps, Bytes& commands, Bytes& strings) {
    strings = strings + bytes("See:") + Bytes{0};
    for (const JumpSpec& j : jumps) {
        put_jump(j, commands);
        strings = strings + bytes(j.context.empty() ? "there" : j.context) + Bytes{0};
        put_byte(commands, 0x89);
        strings.push_back(0);
    }
    put_byte(commands, 0x82);
    strings.push_back(0);
    put_byte(commands, 0xFF);
}

// Builds a text record from a paragraph or, when jumps is given, from the jumps in place of the
// paragraph's own text. The head goes before the commands, and the sizes before both.
Link text_link(const ParagraphSpec& p, std::size_t topic, bool old, const std::vector<JumpSpec>* jumps = nullptr) {
    Link l;
    l.topic = topic;
    l.type = p.table ? 0x23 : old ? 0x01 : 0x20;
    Bytes commands, strings;
    if (jumps) put_jumps(*jumps, commands, strings);
    else put_paragraph(p, commands, strings);
    Bytes head;
    if (p.table) {
        put_byte(head, 1);  // columns
        put_byte(head, 0);  // table type
        put_word(head, 32767);
        put_word(head, 0);
        put_word(head, 32767);
        put_word(head, 0);   // cell of column 0
        head = head + Bytes{0, 0, 0, 0, 0};
    }
    put_paragraph_head(head);
    if (old && !p.table) head.insert(head.begin(), {0, 0});  // 3.0: 6 bytes before the bits
    if (p.table) {
        commands = head + commands;
        put_word(commands, 0xFFFF);  // the table's end
    } else {
        commands = head + commands;
    }
    // Terminators count as characters: "Some text." gives 12, being ten letters and signs, its
    // zero and the empty string of the paragraph's end. These counts feed the topic offsets.
    l.characters = static_cast<std::uint32_t>(strings.size());
    put_compressed_long(l.data1, static_cast<std::int32_t>(strings.size()));
    put_compressed_ushort(l.data1, l.characters);
    l.data1 = l.data1 + commands;
    l.data2 = strings;
    l.data2_size = static_cast<std::uint32_t>(strings.size());
    return l;
}

// The shared plan of positions. refs runs parallel to links, while headers and offsets are indexed
// by topic.
struct Layout {
    std::vector<Link> links;
    std::vector<std::uint32_t> refs;     // of each link
    std::vector<std::size_t> headers;    // the link of each topic's header
    std::vector<std::uint32_t> offsets;  // each topic's offset
    std::size_t data = 0;                // expanded bytes a block holds
    bool lz77 = false;
    bool old = false;  // 3.0: references count the data bytes, NextBlock is relative
    std::size_t block = 0;
};

// Makes the links topic by topic, header first, then works out where each will stand. Later code
// relies on a topic's paragraphs directly following its header.
Layout lay_out(const HelpSpec& plan) {
    Layout l;
    l.old = plan.minor <= 16;
    l.lz77 = !l.old && (plan.flags == 4 || plan.flags == 8);
    // Flags 0 and 4 give 4 KB blocks and the rest 2 KB; a 3.0 file has 2 KB blocks whatever its
    // flags, and is not packed.
    l.block = !l.old && (plan.flags == 0 || plan.flags == 4) ? 4096 : 2048;
    // LZ77 blocks are literals, a flag byte before each 8: 3630 bytes fill
    // the 4084 of a 4 KB block exactly, 1809 the 2036 of a 2 KB one (the
    // viewers expand every stored byte of a block).
    l.data = l.lz77 ? (l.block == 4096 ? 3630 : 1809) : l.block - 12;
    const PhraseCode code{plan};
    for (std::size_t t = 0; t < plan.topics.size(); ++t) {
        const TopicSpec& topic = plan.topics[t];
        Link h;
        h.type = 2;
        h.topic = t;
        // Room for seven dwords that topic_file fills in; the size has to be right now because the
        // references depend on it.
        h.data1.resize(28, 0);
        h.data2_size = static_cast<std::uint32_t>(topic.title.size() + 1);
        h.data2 = plan.phrase_form == PhraseForm::none ? bytes(topic.title) + Bytes{0} : code.compress(topic.title);
        // A packed title is kept only if it is shorter, since equal sizes mean stored plain text.
        if (h.data2.size() >= h.data2_size) h.data2 = bytes(topic.title) + Bytes{0};
        l.headers.push_back(l.links.size());
        l.links.push_back(h);
        for (const ParagraphSpec& p : topic.paragraphs) l.links.push_back(text_link(p, t, l.old));
        if (!topic.jumps.empty()) l.links.push_back(text_link(ParagraphSpec(), t, l.old, &topic.jumps));
    }
    // References: each link at the next free place of the expanded data.
    std::size_t at = 0, block = SIZE_MAX;
    std::uint32_t characters = 0;
    for (std::size_t i = 0; i < l.links.size(); ++i) {
        const Link& k = l.links[i];
        const std::size_t b = at / l.data;
        // The newer form puts the block number in steps of 0x4000 and the place within the block
        // below it. With 4084 data bytes a block, a link at 5000 lies 916 into block 1 and gets 12
        // + 16384 + 916 = 17312; in the old form it is 5012.
        l.refs.push_back(static_cast<std::uint32_t>(l.old ? 12 + at : 12 + b * 0x4000 + at % l.data));
        // Characters are counted afresh in each block in which a link starts, and belong to the
        // block where their link begins.
        if (b != block) {
            block = b;
            characters = 0;
        }
        // A topic whose header follows 40 characters in block 1 gets 0x8000 + 40 = 32808.
        if (k.type == 2) l.offsets.push_back(static_cast<std::uint32_t>(b * 0x8000 + characters));
        else characters += k.characters;
        // 21 is the fixed head of a link: five dwords and the type byte. topic_file must advance
        // by the same sum.
        at += 21 + k.data1.size() + k.data2.size();
    }
    return l;
}

// Needs the layout made from this same plan, as it pairs topics with links by index.
Bytes topic_file(const HelpSpec& plan, const Layout& l) {
    Bytes stream;
    for (std::size_t i = 0; i < l.links.size(); ++i) {
        const Link& k = l.links[i];
        // Worked on as a copy, because the layout is const and shared with context_file.
        Bytes data1 = k.data1;
        if (k.type == 2) {
            const TopicSpec& topic = plan.topics[k.topic];
            const std::size_t h = l.headers[k.topic];
            const bool last = k.topic + 1 == plan.topics.size();
            set_dword(data1, 0, 0);  // the topic's size
            set_dword(data1, 4, k.topic ? l.refs[l.headers[k.topic - 1]] : none);  // browse back
            set_dword(data1, 8, last ? none : l.refs[l.headers[k.topic + 1]]);     // browse forward
            set_dword(data1, 12, static_cast<std::uint32_t>(k.topic));
            const std::size_t paragraphs = topic.paragraphs.size();
            // The first non_scrolling paragraphs after the header form the fixed region, the
            // others the scrolling one. With two fixed out of five, these refer to links h + 1 and
            // h + 3.
            set_dword(data1, 16, topic.non_scrolling ? l.refs[h + 1] : none);
            set_dword(data1, 20, paragraphs > topic.non_scrolling ? l.refs[h + 1 + topic.non_scrolling] : none);
            set_dword(data1, 24, last ? none : l.refs[l.headers[k.topic + 1]]);
        }
        put_dword(stream, static_cast<std::uint32_t>(21 + data1.size() + k.data2.size()));
        put_dword(stream, k.data2_size);
        put_dword(stream, i ? l.refs[i - 1] : none);
        // The old form stores the distance to the next link, with 0 for the end; the newer one
        // stores its reference.
        if (l.old) put_dword(stream, i + 1 < l.links.size() ? l.refs[i + 1] - l.refs[i] : 0);
        else put_dword(stream, i + 1 < l.links.size() ? l.refs[i + 1] : none);
        put_dword(stream, static_cast<std::uint32_t>(21 + data1.size()));
        put_byte(stream, k.type);
        stream.insert(stream.end(), data1.begin(), data1.end());
        stream.insert(stream.end(), k.data2.begin(), k.data2.end());
    }
    // Blocks: the 12-byte header (last link before the block, first link
    // in it, last topic header before it), then the block's data.
    Bytes f;
    // Links are cut wherever a block fills up, so one may straddle two blocks. A plan without
    // topics still gets one block, holding a header alone.
    const std::size_t blocks = stream.empty() ? 1 : (stream.size() + l.data - 1) / l.data;
    std::uint32_t last_link = none, last_header = none;
    std::size_t i = 0, at = 0;  // the next link, where it starts
    for (std::size_t b = 0; b < blocks; ++b) {
        // Saved before the scan below moves them on, since the header describes what came before
        // this block.
        const std::uint32_t before_link = last_link, before_header = last_header;
        std::uint32_t first_link = none;
        // Takes the links that start in this block. If a long link covers the whole block, none
        // start here and first_link stays none.
        for (; i < l.links.size() && at / l.data == b; ++i) {
            if (first_link == none) first_link = l.refs[i];
            last_link = l.refs[i];
            if (l.links[i].type == 2) last_header = l.refs[i];
            at += 21 + l.links[i].data1.size() + l.links[i].data2.size();
        }
        const std::size_t from = std::min(b * l.data, stream.size());
        const std::size_t to = std::min(from + l.data, stream.size());
        Bytes data(stream.begin() + std::ptrdiff_t(from), stream.begin() + std::ptrdiff_t(to));
        // Packing comes after the cut, so references keep counting expanded bytes.
        if (l.lz77) data = lz77_literals(data);
        Bytes block;
        put_dword(block, before_link);
        put_dword(block, first_link);
        put_dword(block, before_header);
        block = block + data;
        // Full-size blocks keep later ones at multiples of the block size; the last block ends
        // with its data.
        if (b + 1 < blocks) block.resize(l.block, 0);
        f.insert(f.end(), block.begin(), block.end());
    }
    return f;
}

Bytes context_file(const HelpSpec& plan, const Layout& l) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> pairs;
    for (std::size_t t = 0; t < plan.topics.size(); ++t)
        if (!plan.topics[t].context.empty()) pairs.emplace_back(hash_of(plan.topics[t].context), l.offsets[t]);
    // Orders keys as signed numbers, so hashes with the top bit set come first. Equal hashes are
    // kept, ordered by offset.
    std::sort(pairs.begin(), pairs.end());
    std::vector<Bytes> entries;
    for (const auto& p : pairs) {
        Bytes e;
        put_dword(e, static_cast<std::uint32_t>(p.first));
        put_dword(e, p.second);
        entries.push_back(e);
    }
    return one_leaf_tree(entries, 0x0002, "L4");
}

// Describes a single font: four header words, one 20-byte face name, and one 11-byte descriptor
// starting at 28.
Bytes font_file() {
    Bytes b;
    const unsigned face_size = 20;
    put_word(b, 1);                  // faces
    put_word(b, 1);                  // descriptors
    put_word(b, 8);                  // face names' offset
    put_word(b, 8 + face_size);      // descriptors' offset
    Bytes face = bytes("Arial");
    face.resize(face_size, 0);
    b = b + face;
    put_byte(b, 0);     // attributes
    // 20 half points make a 10-point font.
    put_byte(b, 20);    // half points
    put_byte(b, 0x02);  // family: swiss
    put_word(b, 0);     // face 0
    put_byte(b, 0);     // colour: black
    put_byte(b, 0);
    put_byte(b, 0);
    put_byte(b, 0xFF);  // background
    put_byte(b, 0xFF);
    put_byte(b, 0xFF);
    return b;
}

}  // namespace

// Values from -0x4000 to 0x3FFF take a word with its low bit clear, others a dword with it set, so
// a reader can tell the size from the first bit. 5 becomes 0x800A, and 0x4000 becomes 0x80008001.
// The 64-bit sum keeps large values from overflowing.
void put_compressed_long(Bytes& b, std::int32_t v) {
    const std::int64_t x = std::int64_t(v) + 0x4000;
    if (x >= 0 && x < 0x8000) put_word(b, static_cast<unsigned>(x << 1));
    else put_dword(b, static_cast<std::uint32_t>(((std::int64_t(v) + 0x40000000) << 1) | 1));
}

// The same scheme one size down: -64 to 63 fit a byte, and 5 becomes 0x8A. Beyond that a word is
// used, so 100 becomes 0x80C9; it has room for -0x4000 to 0x3FFF.
void put_compressed_short(Bytes& b, int v) {
    const int x = v + 0x40;
    if (x >= 0 && x < 0x80) put_byte(b, static_cast<unsigned>(x << 1));
    else put_word(b, static_cast<unsigned>(((v + 0x4000) << 1) | 1));
}

std::vector<HelpEntry> help_entries(const HelpSpec& plan) {
    // Made once so that the topic references and the context offsets come from the same positions.
    const Layout l = lay_out(plan);
    std::vector<HelpEntry> e;
    e.push_back({"|SYSTEM", system_file(plan)});
    e.push_back({"|TOPIC", topic_file(plan, l)});
    e.push_back({"|CONTEXT", context_file(plan, l)});
    e.push_back({"|FONT", font_file()});
    e.push_back({"|KWBTREE", one_leaf_tree({}, 0x0002, "z4")});
    e.push_back({"|KWDATA", {}});
    e.push_back({"|CTXOMAP", {0, 0}});
    if (plan.phrase_form == PhraseForm::phrases) {
        e.push_back({"|Phrases", phrases_file(plan)});
    } else if (plan.phrase_form != PhraseForm::none) {
        Bytes plain;
        for (const std::string& p : plan.phrases) plain = plain + bytes(p);
        // The image is built ahead of the index, which records both its stored and its expanded
        // size.
        const Bytes image = plan.phrase_form == PhraseForm::indexed_lz77 ? lz77_encode(plain) : plain;
        e.push_back({"|PhrIndex", phrase_index(plan, image, plain.size())});
        e.push_back({"|PhrImage", image});
    }
    return e;
}

HelpFile built_help_file(const HelpSpec& plan) {
    std::vector<HelpEntry> e = help_entries(plan);
    e.insert(e.end(), plan.files.begin(), plan.files.end());
    return help_file(e);
}

// Gives one offset per topic, including topics without a context. Layout depends on the plan
// alone, so these match the offsets in a file built from an equal plan.
std::vector<std::uint32_t> topic_offsets(const HelpSpec& plan) { return lay_out(plan).offsets; }

// A minimal topic stream with one header link and one text link, everything else left at the
// spec's defaults.
Bytes help_topic_file() {
    HelpSpec plan;
    TopicSpec topic;
    topic.title = "A topic";
    topic.paragraphs = {{"Some text.", {}, "", "", false}};
    plan.topics = {topic};
    return topic_file(plan, lay_out(plan));
}

// The minor version picks the form: up to 16 the title follows the head directly, above that it
// becomes a record, left out if empty.
Bytes help_system(int minor, const std::string& title) {
    HelpSpec plan;
    plan.minor = minor;
    plan.title = title;
    return system_file(plan);
}

}  // namespace picwriter
