// Test-support builder of whole help files: |SYSTEM, |TOPIC (3.1 or 4.0,
// blocks stored or LZ77), |CONTEXT, titles compressed with |Phrases or with
// |PhrIndex and |PhrImage, and the files the viewers look for besides
// (|FONT, |KWBTREE, |KWDATA, |CTXOMAP), around the pictures given. What it
// lays out is what picfmt's topic reader and Wine's viewer read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picwriter.h"

namespace picwriter {

// A picture a paragraph shows.
struct TopicPictureSpec {
    unsigned bm = 0;        // |bmN, unless stored is given
    Bytes stored;           // a container stored in the topic text itself
    unsigned command = 0x86;  // 0x86 as a character, 0x87 on the left, 0x88 on the right
    unsigned hotspots = 0;  // picture type 0x22 with this many hotspots; 0: type 3
};

struct ParagraphSpec {
    std::string text;
    std::vector<TopicPictureSpec> pictures;  // after the text
    std::string jump;   // a jump to this context string, after the pictures ("" none)
    std::string jump_text = "more";
    bool table = false;  // the paragraph is the one cell of a one-column table
};

// A jump or pop-up of a topic's text. 0xE0 ... 0xE7 take the hash alone;
// 0xEA, 0xEB, 0xEE, 0xEF also the target type (0 with neither window nor
// file, 1 with window_number, 4 with file alone, 6 with window, then file).
struct JumpSpec {
    std::string context;      // its hash is written, unless hash is given
    std::int64_t hash = -1;   // 3.0 files: a topic number
    unsigned command = 0xE3;
    std::string file, window;
    int window_number = -1;
};

struct TopicSpec {
    std::string title;    // empty: a topic without a title
    std::string context;  // its context string in |CONTEXT; empty: none
    std::vector<ParagraphSpec> paragraphs;
    std::size_t non_scrolling = 0;  // the first paragraphs in the non-scrolling region
    std::vector<JumpSpec> jumps;    // in a paragraph of their own after the others
};

enum class PhraseForm { none, phrases, indexed, indexed_lz77 };

struct HelpSpec {
    int minor = 21;  // 21: 3.1; 27, 33: 4.0
    int flags = 4;   // 0: 4 KB blocks stored; 4: 4 KB LZ77; 8: 2 KB LZ77
    std::string title = "A help file";
    std::string copyright;
    std::vector<TopicSpec> topics;
    PhraseForm phrase_form = PhraseForm::none;
    std::vector<std::string> phrases;  // the titles' words found in them are compressed
    std::vector<HelpEntry> files;      // |bm0, ... and any others
    std::vector<std::string> windows;  // window definitions in |SYSTEM, by name
};

// The internal files of the help file, without the pictures and others of
// plan.files.
std::vector<HelpEntry> help_entries(const HelpSpec& plan);
// The whole help file.
HelpFile built_help_file(const HelpSpec& plan);

// A sound |SYSTEM of that version with that title (and no topics behind it).
Bytes help_system(int minor = 21, const std::string& title = "A help file");
// A sound |TOPIC of one topic, "A topic", showing nothing.
Bytes help_topic_file();

// The topic offsets the help file gives its topics, in order.
std::vector<std::uint32_t> topic_offsets(const HelpSpec& plan);

void put_compressed_long(Bytes& b, std::int32_t v);
void put_compressed_short(Bytes& b, int v);

}  // namespace picwriter
