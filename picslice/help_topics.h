// A help file's topics as the splitter's outputs use them: which topics
// show each picture, where a hotspot's target leads, and the titles in
// UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "topics.h"
#include <map>

namespace picslice {

struct HelpContext {
    picfmt::HelpTopics topics;
    // (N of |bmN, topic) for every topic that shows |bmN, in that order,
    // each pair once.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;
    std::string picture_prefix = "|bm";  // how the viewer names the pictures a topic shows

    // True when the file's topics were read: without them nothing is known
    // of where its pictures stand or where its hotspots lead.
    bool known() const { return !topics.topics.empty(); }
    // True when a hotspot's target can be looked up: 3.0 files have no
    // |CONTEXT to look it up in.
    bool targets_known() const { return known() && topics.minor > 16; }

    // Where the page puts each topic's anchor: (figure, topic) for the first
    // figure in page order that shows the topic, sorted. A figure is the
    // first picture of an internal file ("|bm3") or of a container stored
    // in topic text ("topic4-1").
    std::vector<std::pair<std::string, std::uint32_t>> anchors;
    std::vector<bool> anchored;  // by topic: the page has its anchor
    bool anchor_for(std::uint32_t topic) const { return topic < anchored.size() && anchored[topic]; }
    // The topics whose anchor the figure holds.
    std::vector<std::uint32_t> anchored_at(const std::string& figure) const;
    // Plans the anchors, given the figures the page will have, in order.
    void plan_anchors(const std::vector<std::string>& figures);

    // The topics that show the internal file named internal_file, in file order.
    std::vector<std::uint32_t> topics_showing(const std::string& internal_file) const;
    // A topic's title, or the help file's own, in UTF-8.
    std::string title(std::uint32_t topic) const;
    std::string file_title() const;
    std::string copyright() const;
};

// The topics of the help file that in holds (whole, from its start).
void read_help_context(picfmt::InFile& in, HelpContext& c);

// Context strings longer than this are looked up as names the file lacks.
constexpr std::size_t target_limit = 4096;

}  // namespace picslice
