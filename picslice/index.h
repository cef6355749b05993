// What a run over many inputs tells at its end: the tally behind the
// summary line, and the index page of the inputs' web pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalogue.h"

namespace picslice {

struct Run;

// Pictures written and skipped (with the inputs that were not read).
class RunTally : public Catalogue {
public:
    void begin_input(SplitState& s, const char* kind, const std::string& reason) override;
    void damage(SplitState&, const std::string&) override {}
    void picture(SplitState& s, const PictureInfo& p, picfmt::InFile& in) override;
    void cut_short(SplitState& s, int first, int last) override;
    void end_input(SplitState&) override {}

    std::uint64_t written = 0;
    std::uint64_t skipped = 0;
};

// index.html in the output folder: every input's page, with its numbers of
// pictures and hotspots and a small preview of its first picture.
class HtmlIndex : public Catalogue {
public:
    virtual void write(Run& run) = 0;
};
// A name relative to folder ("" for the current one), as a URL path: bytes
// outside the unreserved ones percent-encoded, separators as '/'.
std::string url_of_name(const std::string& name, const std::string& folder);

// The link from a page in page_folder (empty, or a folder with its
// separator) to index.html in index_folder ("" for the current one):
// "index.html", "../../index.html"; empty where the page lies outside the
// index's folder.
std::string link_to_index(const std::string& page_folder, const std::string& index_folder);

// folder: the output folder as named, or "" for the current one.
std::unique_ptr<HtmlIndex> make_html_index(const std::string& folder);

}  // namespace picslice
