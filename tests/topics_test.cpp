// The topic reader: title, copyright, topics with their titles and
// pictures, the way from a context string to its topic, against help files
// built here in the forms the compilers write, against a real one, and
// against damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helpwriter.h"
#include "temp_stream.h"
#include "topics.h"

namespace {

using picwriter::Bytes;
using picwriter::HelpSpec;
using picwriter::ParagraphSpec;
using picwriter::PhraseForm;
using picwriter::TopicPictureSpec;
using picwriter::TopicSpec;

// Through the directory's entries of the topics' own files, as picslice
// reads them: a file the reader needs and the list lacks fails every test.
picfmt::HelpTopics read_topics(const Bytes& file) {
    // Two steps share one input: the directory is read first with is_topics_file as its filter,
    // then the topics are read with that directory at hand. The winfile test at the end makes the
    // same two calls without the filter.
    teststream::Input input(file);
    const picfmt::WholeDirectory dir = picfmt::read_whole_directory(input.in(), picfmt::is_topics_file);
    return picfmt::read_help_topics(input.in(), dir);
}

// Numbers come back in the order the reader found the pictures, repeats included, so a comparison
// checks order and count as well as membership.
std::vector<unsigned> bm_numbers(const picfmt::HelpTopic& t) {
    std::vector<unsigned> n;
    for (const picfmt::TopicPicture& p : t.pictures) n.push_back(p.bm);
    return n;
}

// The command byte says how the picture sits in the text. The default 0x86 is the picture as a
// character; 0x87 and 0x88 are expected back as placement 1 and 2 in expect_three_topics.
TopicPictureSpec bm(unsigned n, unsigned command = 0x86) {
    TopicPictureSpec p;
    p.bm = n;
    p.command = command;
    return p;
}

// Three topics: pictures as a character, on the left and right, in a
// table and in the non-scrolling region, one picture in two topics, a
// topic without a title, jumps to a topic of the file and to one it lacks.
HelpSpec three_topics() {
    // Many tests below change one thing in this spec and index into its topics and paragraphs by
    // number, so a change of order or count here has to be carried through to them.
    HelpSpec s;
    s.title = "Sample Help";
    s.copyright = "(c) Sample authors";
    // Both words occur in the titles below, so a phrase form has something to shorten: "First
    // Sample Topic" uses both and "Second Topic" uses one.
    s.phrases = {"Sample", "Topic"};
    TopicSpec a;
    a.title = "First Sample Topic";
    a.context = "first_topic";
    a.non_scrolling = 1;
    // The fields are the text, its pictures, the context its own jump leads to, the jump's text,
    // and whether the paragraph is a table. Picture 0 stands twice in the second paragraph, once
    // as a character and once with command 0x88, so the topic is expected to give 1, 0, 2, 0.
    a.paragraphs = {{"Heading", {bm(1)}, "", "", false},
                    {"Text", {bm(0), bm(2, 0x87), bm(0, 0x88)}, "second_topic", "next", false}};
    TopicSpec b;
    b.title = "Second Topic";
    b.context = "second_topic";
    b.paragraphs = {{"In a table", {bm(2)}, "missing_topic", "gone", true}, {"After the table", {}, "", "", false}};
    TopicSpec c;
    c.context = "untitled";
    c.paragraphs = {{"No title here", {}, "", "", false}};
    s.topics = {a, b, c};
    return s;
}

// The spec has to be the very one the file was built from: the expected offsets are worked out
// from it, while titles, pictures and contexts are fixed here. A test may therefore change form or
// add jumps, but not the topics' titles, pictures or contexts.
void expect_three_topics(const picfmt::HelpTopics& t, const HelpSpec& s) {
    EXPECT_EQ(t.damage, "");
    EXPECT_EQ(t.title, "Sample Help");
    EXPECT_EQ(t.copyright, "(c) Sample authors");
    // Ends this helper on a wrong count, before the loop and the fixed indexes below read topics
    // that are not there.
    ASSERT_EQ(t.topics.size(), 3u);
    const std::vector<std::uint32_t> offsets = picwriter::topic_offsets(s);
    // A topic without a title is still listed and numbered; its title is the empty string.
    const char* titles[] = {"First Sample Topic", "Second Topic", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.topics[i].number, i);
        EXPECT_EQ(t.topics[i].offset, offsets[i]);
        EXPECT_EQ(t.topics[i].title, titles[i]);
    }
    EXPECT_EQ(bm_numbers(t.topics[0]), (std::vector<unsigned>{1, 0, 2, 0}));
    // Entries 2 and 3 are bm(2, 0x87) and bm(0, 0x88) of the second paragraph; entry 0 is the
    // heading's picture.
    EXPECT_EQ(t.topics[0].pictures[2].placement, 1);
    EXPECT_EQ(t.topics[0].pictures[3].placement, 2);
    EXPECT_EQ(bm_numbers(t.topics[1]), (std::vector<unsigned>{2}));
    EXPECT_TRUE(t.topics[2].pictures.empty());
    const picfmt::TopicTarget second = picfmt::find_topic(t, "second_topic");
    EXPECT_TRUE(second.in_file);
    EXPECT_EQ(second.topic, 1u);
    EXPECT_EQ(picfmt::find_topic(t, "Untitled>main").topic, 2u);  // case does not count; a window is this file's
    // The two misses differ: the first context is nowhere in the file, while the second does exist
    // here but is asked for in another file, so the local topic must not be given.
    EXPECT_FALSE(picfmt::find_topic(t, "missing_topic").in_file);
    EXPECT_FALSE(picfmt::find_topic(t, "second_topic@other.hlp").in_file);
}

// One way of writing the same help file. The name is what SCOPED_TRACE prints on a failure, which
// is how a failing row is found.
struct Form {
    const char* name;
    // As the table's names tell, minor 21 is a 3.1 file and 27 or 33 a 4.0 one; flags 0 means
    // stored 4 KB blocks, 4 means LZ77 in 4 KB blocks and 8 means LZ77 in 2 KB blocks.
    int minor, flags;
    PhraseForm phrases;
};

// Every form the compilers write: 3.1 and 4.0, blocks of 4 KB stored, 4 KB
// and 2 KB LZ77, titles as they are and with each kind of phrases.
const Form forms[] = {
    {"3.1, stored 4 KB blocks", 21, 0, PhraseForm::none},
    {"3.1, LZ77 4 KB blocks", 21, 4, PhraseForm::none},
    {"3.1, LZ77 2 KB blocks, |Phrases", 21, 8, PhraseForm::phrases},
    {"3.1, stored blocks, |Phrases", 21, 0, PhraseForm::phrases},
    {"4.0 (27), LZ77 4 KB blocks", 27, 4, PhraseForm::none},
    {"4.0 (33), LZ77 4 KB, |PhrIndex", 33, 4, PhraseForm::indexed},
    {"4.0 (33), LZ77 2 KB, |PhrIndex, LZ77 |PhrImage", 33, 8, PhraseForm::indexed_lz77},
};

// The form is set on the spec before the file is built, and the same spec then goes to the check,
// so the offsets compared belong to the form under test.
TEST(Topics, EveryFormGivesTheSameTopics) {
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        HelpSpec s = three_topics();
        s.minor = f.minor;
        s.flags = f.flags;
        s.phrase_form = f.phrases;
        expect_three_topics(read_topics(picwriter::built_help_file(s).bytes), s);
    }
}

TEST(Topics, PhrasesMakeTitlesShorterThanTheyRead) {
    for (PhraseForm form : {PhraseForm::phrases, PhraseForm::indexed}) {
        HelpSpec s = three_topics();
        s.phrase_form = form;
        // The phrase form and the minor version go together as in the forms table: |Phrases with
        // 21, |PhrIndex with 33.
        s.minor = form == PhraseForm::phrases ? 21 : 33;
        // The size comparison shows that the phrases were really put to use. Without it the title
        // check could pass on text that was never shortened, and the expansion would go untested.
        const std::vector<picwriter::HelpEntry> plain = picwriter::help_entries(three_topics());
        const std::vector<picwriter::HelpEntry> packed = picwriter::help_entries(s);
        EXPECT_LT(packed[1].content.size(), plain[1].content.size());  // |TOPIC
        EXPECT_EQ(read_topics(picwriter::built_help_file(s).bytes).topics[0].title, "First Sample Topic");
    }
}

// Enough topics that their links run over many blocks, and across the
// ends of blocks; the offsets count from each block.
TEST(Topics, LinksRunAcrossBlocks) {
    // The same flags as in the forms table: stored blocks, LZ77 in 4 KB blocks and LZ77 in 2 KB
    // blocks.
    for (int flags : {0, 4, 8}) {
        SCOPED_TRACE(flags);
        HelpSpec s;
        s.flags = flags;
        for (unsigned i = 0; i < 300; ++i) {
            TopicSpec t;
            t.title = "Topic number " + std::to_string(i);
            t.context = "topic_" + std::to_string(i);
            // Text lengths run from 0 to 49 and start over, so the links differ in size and fall
            // at varying distances from the block ends. Topics 0, 50, 100 and so on have an empty
            // paragraph text.
            t.paragraphs = {{std::string(i % 50, 'x'), {bm(i % 7)}, "", "", false}};
            s.topics.push_back(t);
        }
        const picfmt::HelpTopics t = read_topics(picwriter::built_help_file(s).bytes);
        EXPECT_EQ(t.damage, "");
        ASSERT_EQ(t.topics.size(), 300u);
        const std::vector<std::uint32_t> offsets = picwriter::topic_offsets(s);
        // A topic offset is the block's number times 0x8000 plus the place within the block. More
        // than 3 * 0x8000 = 0x18000 puts the last topic in the fourth block or later, which proves
        // that the spec is large enough to cross blocks.
        EXPECT_GT(offsets.back(), 0x8000u * 3);
        for (unsigned i = 0; i < 300; ++i) {
            EXPECT_EQ(t.topics[i].title, "Topic number " + std::to_string(i));
            EXPECT_EQ(t.topics[i].offset, offsets[i]);
            EXPECT_EQ(bm_numbers(t.topics[i]), std::vector<unsigned>{i % 7});
            // Looks each topic up by its context string, so the offsets held for the contexts must
            // agree with the topics' own in later blocks as well.
            EXPECT_EQ(picfmt::find_topic(t, "topic_" + std::to_string(i)).topic, i);
        }
    }
}

TEST(Topics, APictureStoredInTheTopicTextIsKept) {
    HelpSpec s = three_topics();
    TopicPictureSpec stored;
    stored.stored = picwriter::small_container(3);
    // These go into the second paragraph, after the table that shows |bm2, so the topic's pictures
    // become 2, the first stored one, 4 and the second stored one.
    s.topics[1].paragraphs[1].pictures = {stored, bm(4), stored};
    const picfmt::HelpTopics t = read_topics(picwriter::built_help_file(s).bytes);
    EXPECT_EQ(t.damage, "");
    // The same container is stored twice and kept twice: stored pictures are not merged by
    // content.
    ASSERT_EQ(t.stored.size(), 2u);
    EXPECT_EQ(t.stored[0].topic, 1u);
    // The place counts the stored pictures of the topic from 1 and passes over the numbered ones:
    // the second stored picture has place 2 although it is the fourth picture of the topic.
    EXPECT_EQ(t.stored[0].place, 1u);
    EXPECT_EQ(t.stored[1].place, 2u);
    EXPECT_EQ(t.stored[0].container, picwriter::small_container(3));
    ASSERT_EQ(t.topics[1].pictures.size(), 4u);
    // A stored picture's entry in the topic holds its index in t.stored, which runs over the file
    // and starts at 0, unlike the place.
    EXPECT_EQ(t.topics[1].pictures[1].stored, 0u);
    EXPECT_EQ(t.topics[1].pictures[2].bm, 4u);
    EXPECT_EQ(t.topics[1].pictures[3].stored, 1u);
}

TEST(Topics, HotspotPicturesCountTheirHotspotsOutsideTheSize) {
    HelpSpec s = three_topics();
    TopicPictureSpec p = bm(5);
    // The reader has to step over both bytes of the count to find what follows. Picture 6 stands
    // right behind as the witness: a wrong step would lose or garble it.
    p.hotspots = 200;  // two bytes
    s.topics[2].paragraphs[0].pictures = {p, bm(6)};
    const picfmt::HelpTopics t = read_topics(picwriter::built_help_file(s).bytes);
    EXPECT_EQ(t.damage, "");
    EXPECT_EQ(bm_numbers(t.topics[2]), (std::vector<unsigned>{5, 6}));
}

// The hash is a signed 32-bit number that wraps. "CFO6_T2" gives 0xBDFD28B1, which reads as
// -1107482447, so a wider or unsigned type would not compare equal.
TEST(Topics, ContextHashIsTheViewers) {
    // Strings whose hashes winfile.hlp's |CONTEXT holds, and that Wine's
    // viewer opened the topics of with -i.
    EXPECT_EQ(picfmt::context_hash("CFO6_T2"), -1107482447);
    EXPECT_EQ(picfmt::context_hash("AOA_ZKB"), 410515915);
    // Lower case counts as upper case, and the space and the exclamation mark add nothing to the
    // hash.
    EXPECT_EQ(picfmt::context_hash("cfo6 t2!"), picfmt::context_hash("CFO6T2"));
    // Zero is also what a jump to the contents carries, which is why an empty context leads to the
    // first topic in the jump and winfile tests.
    EXPECT_EQ(picfmt::context_hash(""), 0);
    // Each character multiplies the sum by 43 and adds its own value: "0" is 10, not 0, "." is 12
    // and "_" is 13. That gives 10, then 442, then 19019.
    EXPECT_EQ(picfmt::context_hash("0._"), (10 * 43 + 12) * 43 + 13);
}

// 3.0 files: the title alone in |SYSTEM, 2 KB blocks stored, references
// counting the data bytes, NextBlock relative, text links of type 1.
TEST(Topics, OldFilesHaveTheirTopicsToo) {
    HelpSpec s = three_topics();
    s.minor = 15;
    // Makes the table an ordinary paragraph, since the text links of these files are of type 1.
    s.topics[1].paragraphs[0].table = false;
    // Forty topics with 100 bytes of text each come to 4000 bytes of text alone, more than a 2 KB
    // block holds. With the three from the sample there are 43, so "More 39" is topic 42.
    for (unsigned i = 0; i < 40; ++i) {  // over several blocks
        TopicSpec t;
        t.title = "More " + std::to_string(i);
        t.paragraphs = {{std::string(100, 'y'), {bm(i)}, "", "", false}};
        s.topics.push_back(t);
    }
    const picfmt::HelpTopics t = read_topics(picwriter::built_help_file(s).bytes);
    EXPECT_EQ(t.damage, "");
    EXPECT_EQ(t.minor, 15);
    EXPECT_EQ(t.title, "Sample Help");
    ASSERT_EQ(t.topics.size(), 43u);
    EXPECT_EQ(t.topics[0].title, "First Sample Topic");
    EXPECT_EQ(bm_numbers(t.topics[0]), (std::vector<unsigned>{1, 0, 2, 0}));
    EXPECT_EQ(t.topics[42].title, "More 39");
    EXPECT_EQ(bm_numbers(t.topics[42]), std::vector<unsigned>{39});
    EXPECT_FALSE(picfmt::find_topic(t, "second_topic").in_file);  // no |CONTEXT lookup in 3.0 files
}

// ---- Jumps and pop-ups in topic text ------------------------------------------

picwriter::JumpSpec jump(const std::string& context, unsigned command = 0xE3) {
    // In the commands used in these tests the low bit tells the two kinds apart: odd ones (0xE1,
    // 0xE3, 0xE7, 0xEB, 0xEF) jump, even ones (0xE0, 0xE2, 0xEA, 0xEE) pop up.
    picwriter::JumpSpec j;
    j.context = context;
    j.command = command;
    return j;
}

// Every kind of jump the compilers write, in the first topic's text.
HelpSpec with_jumps() {
    HelpSpec s = three_topics();
    // A window number counts from 0 in this list, so number 1 below is "aside". The jump that
    // gives "aside" by name must end at the same window.
    s.windows = {"main", "aside"};
    picwriter::JumpSpec other = jump("second_topic", 0xEB);
    other.file = "other.hlp";
    picwriter::JumpSpec numbered = jump("untitled", 0xEB);
    numbered.window_number = 1;
    picwriter::JumpSpec named = jump("second_topic", 0xEA);
    named.window = "aside";
    picwriter::JumpSpec elsewhere = jump("first_topic", 0xEF);
    elsewhere.window = "main";
    elsewhere.file = "other.hlp";
    picwriter::JumpSpec contents = jump("", 0xE2);
    // The order is the one wanted_jumps lists from its second row on. Its first row is the jump
    // that the "Text" paragraph brings itself, which makes ten rows for these nine.
    s.topics[0].jumps = {jump("second_topic"), jump("first_topic", 0xE2), other, jump("missing_topic", 0xE7),
                         numbered, named, elsewhere, contents, jump("untitled", 0xEE)};
    return s;
}

// What a jump must come out as. An empty file or window means the jump names none.
struct WantedJump {
    bool popup;
    std::uint32_t topic;  // no_topic: not in this file
    const char* file;
    const char* window;
};

const WantedJump wanted_jumps[] = {
    {false, 1, "", ""},                       // the paragraph's own, before the others
    {false, 1, "", ""},                       // 0xE3 to a topic of the file
    {true, 0, "", ""},                        // 0xE2 a pop-up
    {false, picfmt::no_topic, "other.hlp", ""},  // 0xEB to another file: its hash is not looked up here
    {false, picfmt::no_topic, "", ""},        // 0xE7 to a context the file lacks
    {false, 2, "", "aside"},                  // 0xEB in window 1 of |SYSTEM
    {true, 1, "", "aside"},                   // 0xEA in a window by name
    {false, picfmt::no_topic, "other.hlp", "main"},
    {true, 0, "", ""},                        // the hash 0: the contents
    {true, 2, "", ""},                        // 0xEE, type 0: this file
};

// Jumps keep their file and window as indexes into t.names. An index outside the table stands for
// no name and gives the empty string, which is what the wanted rows hold.
std::string name_of(const picfmt::HelpTopics& t, std::uint32_t name) {
    return name < t.names.size() ? t.names[name] : std::string();
}

void expect_jumps(const picfmt::HelpTopics& t, const picfmt::HelpTopic& topic) {
    // A wrong count ends the helper here, so the loop never indexes past the wanted rows.
    ASSERT_EQ(topic.jumps.size(), sizeof wanted_jumps / sizeof wanted_jumps[0]);
    for (std::size_t i = 0; i < topic.jumps.size(); ++i) {
        SCOPED_TRACE(i);
        const picfmt::TopicJump& j = topic.jumps[i];
        const WantedJump& w = wanted_jumps[i];
        EXPECT_EQ(j.popup, w.popup);
        // The flag and the topic number have to agree: a jump that is not in this file carries
        // no_topic, never a stale number.
        EXPECT_EQ(j.in_file, w.topic != picfmt::no_topic);
        EXPECT_EQ(j.topic, w.topic);
        EXPECT_EQ(name_of(t, j.file), w.file);
        EXPECT_EQ(name_of(t, j.window), w.window);
    }
}

TEST(Topics, JumpsInTopicTextLeadToTheTopicsTheyName) {
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        HelpSpec s = with_jumps();
        s.minor = f.minor;
        s.flags = f.flags;
        s.phrase_form = f.phrases;
        const picfmt::HelpTopics t = read_topics(picwriter::built_help_file(s).bytes);
        expect_three_topics(t, s);  // the jumps cost nothing of the rest
        expect_jumps(t, t.topics[0]);
        // Nine jumps name "other.hlp" twice and "aside" twice, once by number and once by name.
        // Each is kept one time, in the order first met.
        EXPECT_EQ(t.names, (std::vector<std::string>{"other.hlp", "aside", "main"}));  // each once
        // The paragraphs' own jumps: to the second topic, to a context it lacks.
        ASSERT_EQ(t.topics[1].jumps.size(), 1u);
        EXPECT_FALSE(t.topics[1].jumps[0].in_file);
        EXPECT_TRUE(t.topics[2].jumps.empty());
    }
}

// 3.0 files: the jump's dword is a topic number, |TOMAP its offset.
TEST(Topics, OldFilesJumpThroughTheirTopicMap) {
    HelpSpec s = three_topics();
    s.minor = 15;
    s.topics[1].paragraphs[0].table = false;
    // No context is set on these three: their hash field carries the topic number that the map
    // turns into an offset.
    picwriter::JumpSpec to_second, popup_third, past_map;
    to_second.command = 0xE1;
    to_second.hash = 1;
    popup_third.command = 0xE0;
    popup_third.hash = 2;
    past_map.command = 0xE1;
    past_map.hash = 3;
    s.topics[0].jumps = {to_second, popup_third, past_map};
    // Taken after the jumps are added to the spec, so that the map describes the file as it is
    // built.
    const std::vector<std::uint32_t> offsets = picwriter::topic_offsets(s);
    Bytes map;
    // One dword for each topic, in topic order: numbers 0 to 2 are in the map, and 3, which
    // past_map uses, is the first one beyond it.
    for (std::uint32_t o : offsets) picwriter::put_dword(map, o);
    std::vector<picwriter::HelpEntry> e = picwriter::help_entries(s);
    e.push_back({"|TOMAP", map});
    const picfmt::HelpTopics t = read_topics(picwriter::help_file(e).bytes);
    EXPECT_EQ(t.damage, "");
    ASSERT_EQ(t.topics.size(), 3u);
    const std::vector<picfmt::TopicJump>& j = t.topics[0].jumps;
    ASSERT_EQ(j.size(), 4u);
    EXPECT_FALSE(j[0].in_file);  // the paragraph's own, a hash: no topic number of the map
    EXPECT_FALSE(j[1].popup);
    EXPECT_EQ(j[1].topic, 1u);
    EXPECT_TRUE(j[2].popup);
    EXPECT_EQ(j[2].topic, 2u);
    EXPECT_FALSE(j[3].in_file);  // past the map's end
    // Without |TOMAP no number leads anywhere.
    const picfmt::HelpTopics bare = read_topics(picwriter::built_help_file(s).bytes);
    // The jumps are still read and counted without the map; what is lost is where they lead.
    ASSERT_EQ(bare.topics.size(), 3u);
    ASSERT_EQ(bare.topics[0].jumps.size(), 4u);
    EXPECT_FALSE(bare.topics[0].jumps[1].in_file);
}

// A jump's length word that leaves no room for its type and hash, or runs
// past its paragraph, is damage; the topics read before it stay.
TEST(Topics, AJumpOfTheWrongLengthIsDamage) {
    // The test writes a file with one jump to another file, finds that jump's bytes in it and
    // overwrites its length.
    HelpSpec s = three_topics();
    s.flags = 0;  // stored blocks: the bytes as written
    picwriter::JumpSpec other = jump("second_topic", 0xEB);
    other.file = "x.hlp";
    s.topics[0].jumps = {other};
    const Bytes whole = picwriter::built_help_file(s).bytes;
    const std::int32_t hash = picfmt::context_hash("second_topic");
    // The command, its length as a word, the type 4 and the hash, low byte first. The length
    // counts what follows it: 1 byte of type, 4 of hash and 6 for "x.hlp" with its ending zero,
    // which is 11.
    const Bytes command = {0xEB, 11, 0, 4, static_cast<unsigned char>(hash), static_cast<unsigned char>(hash >> 8),
                           static_cast<unsigned char>(hash >> 16), static_cast<unsigned char>(hash >> 24)};
    const auto at = std::search(whole.begin(), whole.end(), command.begin(), command.end());
    ASSERT_NE(at, whole.end());
    // A length of 2 is less than the 5 bytes of type and hash; 0xFFF0 is 65520 bytes, far past the
    // paragraph.
    for (unsigned length : {2u, 0xFFF0u}) {
        SCOPED_TRACE(length);
        Bytes damaged = whole;
        const std::size_t i = std::size_t(at - whole.begin());
        damaged[i + 1] = static_cast<unsigned char>(length);
        damaged[i + 2] = static_cast<unsigned char>(length >> 8);
        const picfmt::HelpTopics t = read_topics(damaged);
        // The wording is left open because the two lengths are wrong in different ways.
        EXPECT_NE(t.damage, "");
        ASSERT_EQ(t.topics.size(), 3u);
        EXPECT_EQ(t.topics[0].jumps.size(), 1u);  // the paragraph's own, before the damage
        // The bad jump costs the topic none of its pictures, and the two topics after it are read
        // as well.
        EXPECT_EQ(bm_numbers(t.topics[0]), (std::vector<unsigned>{1, 0, 2, 0}));
    }
}

// Lacking the topics' files is a normal state, told by has_system and an empty list. Damage is for
// files that are there but cannot be read.
TEST(Topics, AFileWithoutTopicsHasNoneAndNoDamage) {
    const picfmt::HelpTopics t = read_topics(picwriter::help_file({{"|bm0", picwriter::small_container()}}).bytes);
    EXPECT_FALSE(t.has_system);
    EXPECT_TRUE(t.topics.empty());
    EXPECT_EQ(t.damage, "");
}

TEST(Topics, OldFilesTakeTheirTitleFromSystem) {
    // The header written by hand: the magic 0x036C, the minor and major version, a dword and the
    // flags, 12 bytes in all. In a file this old the title follows at once and ends with a zero
    // byte, with no typed records.
    Bytes system;
    picwriter::put_word(system, 0x036C);
    picwriter::put_word(system, 15);
    picwriter::put_word(system, 1);
    picwriter::put_dword(system, 0);
    picwriter::put_word(system, 0);
    system = picwriter::operator+(picwriter::operator+(system, picwriter::bytes("Old Help")), Bytes{0});
    const picfmt::HelpTopics t = read_topics(picwriter::help_file({{"|SYSTEM", system}}).bytes);
    EXPECT_EQ(t.minor, 15);
    EXPECT_EQ(t.title, "Old Help");
    EXPECT_EQ(t.damage, "");
}

// ---- Damage: each a line, never a loop, never a read outside ------------------

void set_dword(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Swaps the content of the entry of that name and leaves the rest as built. A name that matches
// none changes nothing, so the result would be an undamaged file.
std::vector<picwriter::HelpEntry> entries_with(const HelpSpec& s, const std::string& name, const Bytes& content) {
    std::vector<picwriter::HelpEntry> e = picwriter::help_entries(s);
    for (picwriter::HelpEntry& x : e)
        if (x.name == name) x.content = content;
    return e;
}

TEST(Topics, DamageIsALineAndKeepsWhatCameBefore) {
    HelpSpec s = three_topics();
    s.flags = 0;  // stored blocks: the links' bytes stand where the test puts them
    // The entries come in a fixed order that the indexes here rely on: 0 is |SYSTEM, 1 is |TOPIC
    // and 2 is |CONTEXT.
    const Bytes topic = picwriter::help_entries(s)[1].content;
    const Bytes system = picwriter::help_entries(s)[0].content;
    struct Case {
        const char* name;
        // The internal file that is replaced by the damaged content.
        std::string entry;
        Bytes content;
        std::size_t topics;  // read before the damage
        // The start of the expected message; the comparison stops at its length, so some rows
        // leave out the figures at the end.
        const char* damage;
    };
    std::vector<Case> cases;
    {
        Bytes b = topic;
        // The first 12 is the block's header, so the first link starts there; the second is the
        // place of the next-link field within the link. Topic 0 is read from this link before its
        // next is followed, hence one topic.
        set_dword(b, 12 + 12, 12);  // the first link's next is itself
        cases.push_back({"a link naming itself", "|TOPIC", b, 1, "the topic links run backwards at 12"});
    }
    {
        Bytes b = topic;
        // 0x7FFFFFF0 is the 2147483632 of the message. Here too the first link itself is whole, so
        // its topic stays.
        set_dword(b, 12 + 12, 0x7FFFFFF0);
        cases.push_back({"a link naming a block the file lacks", "|TOPIC", b, 1, "a topic link names 2147483632, outside |TOPIC"});
    }
    {
        Bytes b = topic;
        // The link's first dword is its size, and 0xFFFFFF00 is 4294967040. The very first link is
        // refused, so no topic is read.
        set_dword(b, 12, 0xFFFFFF00);
        cases.push_back({"a link longer than the data", "|TOPIC", b, 0, "the topic link at 12 runs past its data (4294967040 bytes)"});
    }
    {
        Bytes b = topic;
        // The field at 16 gives the length of the header and first data together. The header alone
        // takes 21 bytes, so 3 cannot be right.
        set_dword(b, 12 + 16, 3);
        cases.push_back({"LinkData1 inside the header", "|TOPIC", b, 0, "the topic link at 12 runs past its data"});
    }
    {
        Bytes b = system;
        // The magic 0x036C is stored low byte first; clearing that byte leaves 0x0300, the number
        // in the message.
        b[0] = 0;
        cases.push_back({"|SYSTEM's magic", "|SYSTEM", b, 0, "its |SYSTEM starts with 0300"});
    }
    {
        Bytes b = system;
        // The header takes 12 bytes and the record's type word 2 more, which puts the low byte of
        // its size at 14.
        b[14] = 0xFF;  // the first record's size
        cases.push_back({"a |SYSTEM record past the end", "|SYSTEM", b, 0, "a record of its |SYSTEM (type 1) runs past its end"});
    }
    cases.push_back({"no |SYSTEM bytes", "|SYSTEM", Bytes{}, 0, "its |SYSTEM is 0 bytes long"});
    {
        Bytes b = picwriter::help_entries(s)[2].content;
        // The B-tree's header is 38 bytes long and its first page follows. The topics are read
        // apart from |CONTEXT, so all three stay in this case and the next.
        b[38 + 2] = 0xFF;  // the leaf's count
        cases.push_back({"|CONTEXT's count", "|CONTEXT", b, 3, "leaf page 0 of its |CONTEXT holds more entries than fit"});
    }
    {
        Bytes b = picwriter::help_entries(s)[2].content;
        // The next-page word is at 6 within the leaf. Zero names page 0, the leaf itself, and the
        // reader has to notice that instead of going round.
        b[38 + 6] = 0;  // the leaf's next is itself
        b[38 + 7] = 0;
        cases.push_back({"|CONTEXT's leaves in a loop", "|CONTEXT", b, 3, "page 0 of its |CONTEXT is reached twice"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const picfmt::HelpTopics t = read_topics(picwriter::help_file(entries_with(s, c.entry, c.content)).bytes);
        EXPECT_EQ(t.damage.substr(0, std::string(c.damage).size()), c.damage);
        EXPECT_EQ(t.topics.size(), c.topics);
    }
}

TEST(Topics, DamagedPhrasesLeaveTitlesAsStored) {
    HelpSpec s = three_topics();
    s.phrase_form = PhraseForm::phrases;
    std::vector<picwriter::HelpEntry> e = picwriter::help_entries(s);
    // With this phrase form the |Phrases file is the last entry; its first word is the number of
    // phrases.
    Bytes& phrases = e.back().content;
    phrases[0] = 0xFF;  // 255 phrases, more than fit
    phrases[1] = 0;
    const picfmt::HelpTopics t = read_topics(picwriter::help_file(e).bytes);
    EXPECT_EQ(t.damage, "its |Phrases holds 255 phrases, more than fit");
    ASSERT_EQ(t.topics.size(), 3u);
    // Both titles hold phrase codes that cannot be expanded now. They come out empty instead of
    // half decoded, and the topics are listed all the same.
    EXPECT_EQ(t.topics[0].title, "");  // its codes are no text
    EXPECT_EQ(t.topics[1].title, "");
}

TEST(Topics, APictureLongerThanItsParagraphIsDamage) {
    HelpSpec s = three_topics();
    TopicPictureSpec p = bm(1);
    // With the kind word of 2 bytes in front, these 40 bytes make the size of 42 that the loop
    // below replaces.
    p.stored = Bytes(40, 0x11);
    s.topics[2].paragraphs[0].pictures = {p};
    s.flags = 0;
    std::vector<picwriter::HelpEntry> e = picwriter::help_entries(s);
    Bytes& topic = e[1].content;
    // The stored picture's size: a compressed long of 42 just before its kind word 1.
    for (std::size_t i = 12; i + 4 < topic.size(); ++i)
        if (topic[i] == 0x86 && topic[i + 1] == 3) {
            // The two-byte form of a compressed long has a clear lowest bit and holds twice the
            // value plus 0x8000. 0xFEFE keeps that form and reads as 0x7F7F - 0x4000 = 16255
            // bytes, more than the paragraph has.
            topic[i + 2] = 0xFE;
            topic[i + 3] = 0xFE;
        }
    const picfmt::HelpTopics t = read_topics(picwriter::help_file(e).bytes);
    EXPECT_NE(t.damage.find("a picture in the topic link at"), std::string::npos) << t.damage;
    EXPECT_EQ(t.topics.size(), 3u);
    // A picture that runs past its paragraph is dropped whole; no shortened container is kept.
    EXPECT_TRUE(t.stored.empty());
}

TEST(Topics, TitlesAreBounded) {
    HelpSpec s = three_topics();
    s.topics[0].title = std::string(5000, 'T');
    s.phrase_form = PhraseForm::phrases;
    // One phrase stands for 3000 characters, so a few stored bytes grow into a long title. The
    // limit of 255 therefore has to hold for the expanded text, not for the stored one.
    s.phrases = {std::string(3000, 'T')};
    const picfmt::HelpTopics t = read_topics(picwriter::built_help_file(s).bytes);
    EXPECT_EQ(t.topics[0].title, std::string(255, 'T'));
}

TEST(Topics, LZ77FromMemoryStopsAtItsLimitAndAtTheEnd) {
    const Bytes plain = picwriter::picture_like(20000, 7);
    const Bytes packed = picwriter::lz77_encode(plain);
    std::vector<unsigned char> out;
    // The limit of 100000 is above the 20000 bytes of the data, so here the end of the input stops
    // the expansion; in the next call the limit of 1000 does.
    picfmt::lz77_expand(packed.data(), packed.data() + packed.size(), 100000, out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), plain);
    out.clear();
    picfmt::lz77_expand(packed.data(), packed.data() + packed.size(), 1000, out);
    EXPECT_EQ(out.size(), 1000u);
    // A reference before the start reads the empty window's zeros.
    const Bytes before = {0x01, 0x05, 0x00};
    out.clear();
    // The flag byte 0x01 marks the first item as a reference. Its word 0x0005 means a length of 0
    // + 3 and a distance of 5 + 1, six bytes back when nothing has been written yet, so three
    // zeros come out.
    picfmt::lz77_expand(before.data(), before.data() + before.size(), 100, out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(3, 0));
}

// ---- A real one ----------------------------------------------------------------

std::string realworld(const char* name) {
    // The environment variable names the folder; when it is not set, the folder built into the
    // test by SHARED_DIR is used.
    const char* dir = std::getenv("PICSLICE_REALWORLD");
    return std::string(dir ? dir : SHARED_DIR "/realworld") + "/" + name;
}

// The topics of winfile.hlp as Wine's viewer lists them
// (WINEDEBUG=trace+winhelp wine winhlp32 winfile.hlp: "Added page[N]:
// title=... << OFFSET >>"), in its order.
struct WineTopic {
    // The block's number times 0x8000 plus the place within it, as the reader gives it: 0x0000842c
    // is 0x42c in block 1, and 0x0005087b is 0x87b in block 10.
    std::uint32_t offset;
    const char* title;
};
// The position in this table is the topic's number, which the indexes in the test below rely on.
// Titles alone would not do: 54 and 55 are both "Properties", and many are empty.
const WineTopic winfile_topics[] = {
    {0x00000000, "Contents for File Manager Help"},
    {0x00000335, "Changing Display Options"},
    {0x0000041f, "Managing Floppy Disks"},
    {0x00000514, "Moving Around in File Manager"},
    {0x00000639, "Displaying and Changing File Properties"},
    {0x000007ac, "Working with Files and Directories"},
    {0x000009e9, "What Is File Manager?"},
    {0x00000fad, "Changing Drives and Directories"},
    {0x0000111b, "Changing Directories"},
    {0x0000137a, "Changing Drives"},
    {0x00008000, "Displaying Subdirectories in the Directory Tree"},
    {0x0000842c, "Searching for Files"},
    {0x00008732, "Creating Directories"},
    {0x00008908, "Moving Files and Directories"},
    {0x00008e55, "Copying Files and Directories"},
    {0x0000939c, "Renaming Files and Directories"},
    {0x00009569, "Deleting Files and Directories"},
    {0x0000990b, "Selecting Files"},
    {0x00009b42, "Using the Select Files Command"},
    {0x0001032d, "Using a Mouse to Select Files"},
    {0x00010626, "Using the Keyboard to Select Files"},
    {0x00010c07, "Printing Files"},
    {0x00010f28, "Starting Applications"},
    {0x000112ea, "Arranging Windows and Icons"},
    {0x000115cd, "Sorting Files"},
    {0x00018050, "Displaying File Information"},
    {0x0001844d, "Formatting a Floppy Disk"},
    {0x00018764, "Copying a Floppy Disk"},
    {0x00018b21, "Labeling a Disk"},
    {0x00018d0d, ""},
    {0x00018d6a, "Connecting to and Disconnecting from a Network Drive"},
    {0x00019424, "Turning Off Confirmation Messages"},
    {0x000196b4, "Changing the Font"},
    {0x00019894, "Turning Off the Status Bar"},
    {0x00020134, "Opening Another Directory Window"},
    {0x00020498, "Changing File Properties"},
    {0x000206bc, "Associating Files with Applications"},
    {0x00020975, "Changing Views"},
    {0x00020b4a, "Displaying a Group of Files"},
    {0x00020d27, "Switching Between Directory Windows"},
    {0x00020ee1, "Inserting a File into Another File"},
    {0x000214b8, "Updating a Directory Window"},
    {0x00021613, "Naming Files and Directories"},
    {0x00028378, "File Menu Commands"},
    {0x000287fa, "Disk Menu Commands"},
    {0x00028b1c, "Tree Menu Commands"},
    {0x00028d26, "View Menu Commands"},
    {0x0003020d, "Options Menu Commands"},
    {0x00030494, "Window Menu Commands"},
    {0x0003073a, "Open"},
    {0x000307cb, "Move"},
    {0x00030ace, "Copy"},
    {0x00030bf2, "Delete"},
    {0x00030ddd, "Rename"},
    {0x000310cb, "Properties"},
    {0x000311f8, "Properties"},
    {0x00038148, "Run"},
    {0x0003836f, "Print"},
    {0x00038570, "Associate"},
    {0x000387e4, "Browse"},
    {0x000388f5, "Create Directory"},
    {0x00038a82, "Search"},
    {0x00038bed, "Select Files"},
    {0x00038eab, "Exit"},
    {0x00038f75, "Copy Disk"},
    {0x00039124, "Label Disk"},
    {0x00040081, "Format Disk"},
    {0x00040164, ""},
    {0x00040188, "Network Connections"},
    {0x00040396, "Previous Network Connections"},
    {0x000404cd, "Connect Network Drive"},
    {0x00040514, "Disconnect Network Drive"},
    {0x00040563, "Select Drive"},
    {0x0004069b, "Expand One Level"},
    {0x00040800, "Expand Branch"},
    {0x00040966, "Expand All"},
    {0x00040a58, "Collapse Branch"},
    {0x00040bac, "Indicate Expandable Branches"},
    {0x00040d92, "Tree and Directory"},
    {0x00040e4d, "Tree Only"},
    {0x00040f0e, "Directory Only"},
    {0x00040fd3, "Split"},
    {0x00048000, "Name"},
    {0x00048088, "All File Details"},
    {0x000481bf, "Partial Details"},
    {0x00048323, "Sort by Name"},
    {0x00048400, "Sort by Type"},
    {0x000484e3, "Sort by Size"},
    {0x00048592, "Sort by Date"},
    {0x0004866d, "By File Type"},
    {0x000487b6, "Confirmation"},
    {0x000488f1, "Font"},
    {0x00048a12, "Status Bar"},
    {0x00048ada, "Minimize on Use"},
    {0x00048b35, "Save Settings on Exit"},
    {0x00048c3e, "Security Menu Commands"},
    {0x00048d24, "New Window"},
    {0x00048e07, "Cascade"},
    {0x000500cc, "Tile"},
    {0x00050216, "Arrange Icons"},
    {0x000502b4, "Refresh"},
    {0x000503a2, "Names of Open Windows"},
    {0x00050494, "Contents"},
    {0x000504dd, "Search"},
    {0x0005057a, "How to Use Help"},
    {0x000505ab, "About"},
    {0x00050608, "Control Menu"},
    {0x0005087b, ""},
    {0x0005096c, ""},
    {0x00050ae5, ""},
    {0x00050bfd, ""},
    {0x00050c58, ""},
    {0x00050d38, ""},
    {0x00058000, ""},
    {0x00058168, ""},
    {0x0005821c, ""},
    {0x000583b9, ""},
    {0x00058484, ""},
    {0x000585db, ""},
    {0x00058650, ""},
    {0x00058776, ""},
    {0x0005881a, ""},
    {0x000588e8, ""},
    {0x00058973, ""},
    {0x00058a04, ""},
    {0x00058a53, ""},
    {0x00058b17, ""},
    {0x00058ba8, ""},
    {0x00058bc4, ""},
    {0x00058d1b, ""},
    {0x00058e3d, ""},
    {0x00058f15, ""},
    {0x00058f57, ""},
    {0x0005901f, ""},
    {0x00060047, ""},
    {0x000600cb, ""},
    {0x00060156, ""},
    {0x000601e7, ""},
    {0x000602de, ""},
    {0x00060420, ""},
    {0x00060492, ""},
    {0x00060507, ""},
    {0x000605d9, ""},
    {0x000606d3, ""},
    {0x00060770, ""},
    {0x0006080f, ""},
    {0x000608aa, ""},
    {0x00060950, ""},
    {0x00060a41, ""},
    {0x00060a99, ""},
    {0x00060b12, "IDH_MBLAST_7005"},
    {0x00060b68, "IDH_DLGFIRST_8000"},
    {0x00060bc2, "IDH_MB_FORMATCURERR_7001"},
    {0x00060c23, "IDH_SELALL_5112"},
    {0x00060c7b, "IDH_DESELALL_5113"},
    {0x00060cd5, "IDH_UNDO_5114"},
    {0x00068000, "IDH_UNDELETE_5117"},
    {0x0006805a, "IDH_DISK_5001"},
    {0x000680b0, "IDH_TREE_5002"},
    {0x00068106, "IDH_VIEW_5003"},
    {0x0006815c, "IDH_REPLACE_5410"},
    {0x000681b5, "IDH_OPTIONS_5004"},
    {0x0006820e, "IDH_LOWERCASE_5502"},
    {0x00068269, "IDH_EXPANDTREE_5506"},
    {0x000682c5, "IDH_EXTENSIONS_5005"},
    {0x00068321, "IDH_WINDOW_5010"},
    {0x00068379, "IDH_HELP_5011"},
    {0x000683cf, "IDH_HELPCOMMANDS_5032"},
    {0x0006842d, "IDH_HELPPROCS_5033"},
    {0x00068489, ""},
};

TEST(Topics, WinfileHasTheTopicsWinesViewerLists) {
    std::FILE* f = std::fopen(realworld("winfile.hlp").c_str(), "rb");
    // The file may be absent, and then the test is skipped, not failed.
    if (!f) GTEST_SKIP() << "no winfile.hlp in the real files' folder (PICSLICE_REALWORLD names it)";
    picfmt::InFile in(f);
    const picfmt::WholeDirectory dir = picfmt::read_whole_directory(in);
    const picfmt::HelpTopics t = picfmt::read_help_topics(in, dir);
    // The file can be closed here because the checks below, find_topic among them, work on what
    // has been read into t.
    std::fclose(f);
    EXPECT_EQ(t.damage, "");
    EXPECT_EQ(t.title, "File Manager Help");
    EXPECT_EQ(t.minor, 21);
    const std::size_t count = sizeof winfile_topics / sizeof winfile_topics[0];
    // Guards the loop, which indexes both lists by the same number, and the fixed indexes after
    // it.
    ASSERT_EQ(t.topics.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(t.topics[i].offset, winfile_topics[i].offset) << i;
        EXPECT_EQ(t.topics[i].title, winfile_topics[i].title) << i;
    }
    // The pictures Wine's viewer loads ("Loading picture #N") showing these
    // topics, opened with -i and a context string of each one's hash.
    EXPECT_EQ(bm_numbers(t.topics[1]), (std::vector<unsigned>{0, 0, 0, 0}));
    // Topic 6 shows each of its five pictures once, while topic 55 below shows picture 7 four
    // times in a row and must report it four times.
    EXPECT_EQ(bm_numbers(t.topics[6]), (std::vector<unsigned>{1, 2, 3, 4, 5}));
    EXPECT_EQ(bm_numbers(t.topics[8]), (std::vector<unsigned>{6}));
    EXPECT_EQ(bm_numbers(t.topics[55]), (std::vector<unsigned>{8, 9, 10, 7, 7, 7, 7}));
    EXPECT_EQ(picfmt::find_topic(t, "CFO6_T2").topic, 6u);
    EXPECT_EQ(picfmt::find_topic(t, "AEQ8ENG").topic, 55u);
    EXPECT_EQ(picfmt::find_topic(t, "").topic, 0u);  // the contents
}

}  // namespace
