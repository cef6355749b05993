// The directory reader of help files, their topics and the splitter's walk
// over them. The readers never loop and name only offsets inside the file's
// length, the topics only pictures and offsets they found;
// the outputs stay within the splitter's bound, and so do the web page and
// the JSON catalogue made beside them.

#include <cstdio>

#include "fuzz_support.h"
#include "helpdir.h"
#include "helpfile.h"
#include "split.h"
#include "topics.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    std::freopen("/dev/null", "wb", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("in.hlp", data, size);
    {
        std::FILE* f = std::fopen("in.hlp", "rb");
        picfmt::InFile in(f);
        const picfmt::HelpDirectory dir = picfmt::read_help_directory(in);
        for (const picfmt::HelpPicture& p : dir.pictures) {
            if (p.same_as != picfmt::HelpPicture::none && dir.pictures[p.same_as].header_offset != p.header_offset)
                fuzz::fail("a picture the same as another of its own file");
            const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
            if (!file.outside && file.start + file.length > size) fuzz::fail("internal file outside");
        }
        in.set_range(0, UINT64_MAX);
        const picfmt::WholeDirectory whole = picfmt::read_whole_directory(in);
        const picfmt::HelpTopics t = picfmt::read_help_topics(in, whole);
        std::uint64_t titles = 0, placed = 0, stored = 0;
        for (const picfmt::HelpTopic& topic : t.topics) {
            if (topic.title.size() > 255) fuzz::fail("a title past its bound");
            titles += topic.title.size();
            for (const picfmt::TopicJump& j : topic.jumps) {
                ++placed;
                if (j.in_file != (j.topic < t.topics.size())) fuzz::fail("a jump to a topic outside the topics");
                for (std::uint32_t name : {j.window, j.file})
                    if (name != picfmt::TopicJump::no_name && name >= t.names.size())
                        fuzz::fail("a jump's name outside the names");
            }
            for (const picfmt::TopicPicture& p : topic.pictures) {
                ++placed;
                if ((p.bm == picfmt::TopicPicture::none) == (p.stored == picfmt::TopicPicture::none))
                    fuzz::fail("a picture both or neither |bmN and stored");
                if (p.stored != picfmt::TopicPicture::none && p.stored >= t.stored.size())
                    fuzz::fail("a stored picture the topics do not hold");
            }
        }
        for (const picfmt::StoredPicture& p : t.stored) {
            if (p.topic >= t.topics.size()) fuzz::fail("a stored picture of no topic");
            stored += p.container.size();
        }
        // Everything read comes from the file's bytes: a topic link takes at
        // least 21 of them, an LZ77 block expands at most 16 KiB for each
        // 2 KiB stored.
        const std::uint64_t expanded = 8 * std::uint64_t(size) + 16384;
        if (t.topics.size() > expanded / 21 || placed > expanded || stored > expanded)
            fuzz::fail("topics beyond what the file can hold");
        if (titles > 256 * t.topics.size()) fuzz::fail("titles past their bound");
        for (const char* target : {"", "a", "topic_1", "x@y.hlp", "z>w"}) {
            const picfmt::TopicTarget r = picfmt::find_topic(t, target);
            if (r.in_file != (r.topic != picfmt::no_topic) || (r.in_file && r.topic >= t.topics.size()))
                fuzz::fail("a target outside the topics");
        }
        std::fclose(f);
    }
    // With the page and the catalogue, which count against the same bound.
    picslice::Run run;
    run.json = true;
    const auto json = picslice::make_json_catalogue();
    const auto html = picslice::make_html_pages();
    run.catalogues = {json.get(), html.get()};
    picslice::split_file("in.hlp", run);
    const std::uint64_t bound = size * picslice::output_factor + picslice::output_allowance;
    if (fuzz::remove_outputs("in.hlp") > bound) fuzz::fail("output out of bounds");
    return 0;
}
