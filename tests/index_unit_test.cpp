// The way from a page back to the run's index: up as many folders as the
// page lies below it, and none at all from a folder outside it.

#include <gtest/gtest.h>

#include <string>

#include "index.h"

namespace {

TEST(LinkToIndex, UpToTheIndexFolder) {
    const struct {
        const char* page_folder;
        const char* index_folder;
        const char* link;
    } cases[] = {
        {"", "", "index.html"},
        {"site/", "site", "index.html"},
        {"site/", "site/", "index.html"},
        {"site/shelf/a/", "site", "../../index.html"},
        {"site/shelf/a/", "site/", "../../index.html"},
        {"site//shelf/./a/", "site", "../../index.html"},
        {"shelf/a/", "", "../../index.html"},
        // Outside the index's folder: no link.
        {"other/", "site", ""},
        {"sites/", "site", ""},
        {"/home/me/shelf/", "", ""},
        {"site/../elsewhere/", "site", ""},
        {"../shelf/", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picslice::link_to_index(c.page_folder, c.index_folder), c.link)
            << "'" << c.page_folder << "' to '" << c.index_folder << "'";
}

}  // namespace
