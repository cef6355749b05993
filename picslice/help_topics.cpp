/*
 * Reads a help file's topics once and answers lookups between topics and pictures from sorted pair
 * lists. read_help_context must fill the context first, as it sets the topics, the picture prefix
 * and the list behind topics_showing. plan_anchors then needs the page's figures before
 * anchored_at or anchor_for can find anything. Titles stay in the file's own bytes and are turned
 * into UTF-8 on each request.
 */
#include "help_topics.h"

#include <algorithm>

#include "helpdir.h"
#include "helpfile.h"
#include "text.h"

namespace picslice {

namespace {

std::string utf8_of(const std::string& bytes) {
    std::string out;
    catalogue::append_windows1252(out, bytes.data(), bytes.size());
    return out;
}

}  // namespace

void read_help_context(picfmt::InFile& in, HelpContext& c) {
    // Only the internal files the topics are read from: a directory may
    // name millions of pictures.
    const picfmt::WholeDirectory dir = picfmt::read_whole_directory(in, picfmt::is_topics_file);
    c.topics = picfmt::read_help_topics(in, dir);
    if (c.topics.has_system && c.topics.minor <= 16) c.picture_prefix = "bm";
    for (std::uint32_t t = 0; t < c.topics.topics.size(); ++t)
        for (const picfmt::TopicPicture& p : c.topics.topics[t].pictures)
            if (p.bm != picfmt::TopicPicture::none) c.shown.emplace_back(p.bm, t);
    // Sorting serves twice: it brings equal pairs together for unique, as when a topic shows one
    // picture twice, and it allows the binary search in topics_showing.
    std::sort(c.shown.begin(), c.shown.end());
    c.shown.erase(std::unique(c.shown.begin(), c.shown.end()), c.shown.end());
}

std::vector<std::uint32_t> HelpContext::topics_showing(const std::string& internal_file) const {
    std::vector<std::uint32_t> found;
    std::uint32_t n = 0;
    // The name must be exactly the prefix and the plain decimal number, so "|bm03" finds nothing
    // even though its number is 3.
    if (!picfmt::is_help_picture_name(internal_file, n) ||
        internal_file != picture_prefix + std::to_string(n))
        return found;
    // Topic 0 is the lowest possible, so the search lands on the first pair for n, and the pairs
    // for n follow one another.
    auto it = std::lower_bound(shown.begin(), shown.end(), std::make_pair(n, std::uint32_t(0)));
    for (; it != shown.end() && it->first == n; ++it) found.push_back(it->second);
    return found;
}

void HelpContext::plan_anchors(const std::vector<std::string>& figures) {
    std::map<std::string, std::size_t> rank;
    // emplace keeps the first position of a figure listed twice.
    for (std::size_t i = 0; i < figures.size(); ++i) rank.emplace(figures[i], i);
    anchors.clear();
    anchored.assign(topics.topics.size(), false);
    for (std::uint32_t t = 0; t < topics.topics.size(); ++t) {
        std::size_t best = SIZE_MAX;
        std::uint32_t stored = 0;
        // Takes the topic's earliest figure on the page, not its first picture. With figures
        // "topic4-1" and "|bm7", topic 4 showing |bm7 and then a stored picture is anchored at
        // "topic4-1", rank 0 against 1. The stored number counts only pictures without a |bm
        // number, from 1, and figures must be spelt the same way to match.
        for (const picfmt::TopicPicture& p : topics.topics[t].pictures) {
            const std::string name = p.bm != picfmt::TopicPicture::none
                                         ? picture_prefix + std::to_string(p.bm)
                                         : "topic" + std::to_string(t) + "-" + std::to_string(++stored);
            const auto it = rank.find(name);
            if (it != rank.end()) best = std::min(best, it->second);
        }
        // None of the topic's pictures is a figure of the page, so the topic gets no anchor.
        if (best == SIZE_MAX) continue;
        anchors.emplace_back(figures[best], t);
        anchored[t] = true;
    }
    // anchored_at searches this list by halves and relies on the order.
    std::sort(anchors.begin(), anchors.end());
}

std::vector<std::uint32_t> HelpContext::anchored_at(const std::string& figure) const {
    std::vector<std::uint32_t> found;
    auto it = std::lower_bound(anchors.begin(), anchors.end(), std::make_pair(figure, std::uint32_t(0)));
    for (; it != anchors.end() && it->first == figure; ++it) found.push_back(it->second);
    return found;
}

std::string HelpContext::title(std::uint32_t topic) const {
    // A topic number beyond the list gives an empty title.
    return topic < topics.topics.size() ? utf8_of(topics.topics[topic].title) : std::string();
}

std::string HelpContext::file_title() const { return utf8_of(topics.title); }
std::string HelpContext::copyright() const { return utf8_of(topics.copyright); }

}  // namespace picslice
