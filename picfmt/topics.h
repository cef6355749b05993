// What a help file says around its pictures: its title and copyright
// (|SYSTEM), its topics in file order with the pictures each one shows
// (|TOPIC, with titles expanded through |Phrases or |PhrIndex and
// |PhrImage), the jumps and pop-ups of each topic's text, and the way from a
// hotspot's or jump's target to its topic (|CONTEXT; |TOMAP in 3.0 files).
// FORMAT.md beside this file gives the layout.
//
// Nothing is trusted: every count, offset and length is checked against
// the bytes it lies in, topic links must move forward, and every output is
// bounded by its input (a title by 255 bytes). The first fault met ends what
// it belongs to with a phrase in damage; what was read before it is kept.
// Time and memory are linear in the internal files read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helpdir.h"
#include "stream.h"

namespace picfmt {

constexpr std::uint32_t no_topic = UINT32_MAX;

// A picture a topic shows: the help file's |bmN, or a container stored in
// the topic text itself (an index in HelpTopics::stored).
struct TopicPicture {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::uint32_t bm = none;      // N of |bmN
    std::uint32_t stored = none;  // else the stored picture
    int placement = 0;            // 0 as a character, 1 on the left, 2 on the right
};

// A picture container stored in a topic's text (the picture command's
// "stored here" form).
struct StoredPicture {
    std::uint32_t topic = 0;  // index in HelpTopics::topics
    std::uint32_t place = 0;  // 1 for the topic's first stored picture, 2 for the next, ...
    std::vector<unsigned char> container;
};

// A jump or pop-up in a topic's text (commands 0xE0 ... 0xEF; macros are
// not jumps), and the topic of this file it leads to. The windows and files
// it names are indexes in HelpTopics::names.
struct TopicJump {
    static constexpr std::uint32_t no_name = UINT32_MAX;
    std::uint8_t command = 0;     // 0xE0 ... 0xEF as stored
    std::uint8_t type = 0;        // 0xEA ...: the target type byte (0, 1, 4, 6)
    bool popup = false;           // else a jump
    bool other_file = false;      // it names a file: not this one
    bool in_file = false;         // false: another file's, a type the viewers pass over, a hash the file lacks
    std::uint32_t hash = 0;       // the target's context hash; 3.0 files: its topic number
    std::uint32_t topic = UINT32_MAX;  // index in HelpTopics::topics, where in_file
    std::uint32_t window = no_name;    // the window it opens in, by name
    std::uint32_t file = no_name;      // the other file it names
};

struct HelpTopic {
    std::uint32_t number = 0;  // as the topic header stores it
    std::uint32_t offset = 0;  // the topic's offset, which |CONTEXT and jumps name
    std::string title;         // in the help file's character set; empty where it has none
    std::vector<TopicPicture> pictures;  // in the order the topic shows them
    std::vector<TopicJump> jumps;        // in the order its text holds them
};

struct ContextEntry {
    std::int32_t hash = 0;
    std::uint32_t offset = 0;
};

struct HelpTopics {
    bool has_system = false;
    int minor = 0;              // |SYSTEM's minor version: 15, 21, 27, 33, ...
    std::string title;          // in the help file's character set
    std::string copyright;
    int charset = 0;            // 0: Windows-1252
    std::uint32_t contents = no_topic;  // the contents topic's offset, where |SYSTEM gives it
    std::vector<HelpTopic> topics;       // in file order
    std::vector<StoredPicture> stored;
    std::vector<ContextEntry> context;   // |CONTEXT's entries, in its order (by hash as signed)
    bool has_context = false;
    std::vector<std::uint32_t> topic_map;  // 3.0 files: |TOMAP, each topic number's offset
    std::vector<std::string> windows;     // |SYSTEM's window names, in order (a jump names one by number)
    // The window and file names jumps give, each once; at most name_limit of
    // them (a name past those is not kept).
    std::vector<std::string> names;
    static constexpr std::size_t name_limit = 65536;
    std::string damage;  // the first fault met; empty when all was whole
};

// Reads what dir's internal files say of the help file that in holds
// (whole, from its start). A file without |SYSTEM and |TOPIC has no topics
// and no damage.
HelpTopics read_help_topics(InFile& in, const WholeDirectory& dir);
// True for the names of the internal files read_help_topics reads: the
// directory it is given needs no others.
bool is_topics_file(const std::string& name);

// The hash of a context string, as the viewers compute it.
std::int32_t context_hash(const std::string& context);

// Where a jump's target leads.
struct TopicTarget {
    bool in_file = false;         // false: another file's topic, or a name this file lacks
    std::uint32_t topic = no_topic;  // index in topics
};
// The target of a hotspot or jump: "context", "context>window" or
// "context@file".
TopicTarget find_topic(const HelpTopics& t, const std::string& target);
// The topic a context hash leads to (3.0 files: a topic number, through
// |TOMAP); the hash 0 is the contents topic.
TopicTarget find_topic_by_hash(const HelpTopics& t, std::int32_t hash);
// The topic that holds the topic offset (the last one starting at or
// before it), or no_topic.
std::uint32_t topic_at_offset(const HelpTopics& t, std::uint32_t offset);

// LZ77 as pictures and topic blocks use it, from memory into out (appended),
// each call with an empty window, at most limit bytes.
void lz77_expand(const unsigned char* p, const unsigned char* end, std::size_t limit,
                 std::vector<unsigned char>& out);

}  // namespace picfmt
