// A help file's topics as the splitter's outputs use them: which topics
// show each picture, where a hotspot's target leads, and the titles in
// UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "topics.h"

namespace picslice {

struct HelpContext {
    picfmt::HelpTopics topics;
    // (N of |bmN, topic) for every topic that shows |bmN, in that order,
    // each pair once.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;
    std::string picture_prefix = "|bm";  // how the viewer names the pictures a topic shows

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
