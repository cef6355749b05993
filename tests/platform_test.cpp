// The path rules of this platform, as both programs use them.

#include <gtest/gtest.h>

#include "platform.h"

namespace {

TEST(Platform, ExtensionIsTheLastComponentsPartFromItsLastDot) {
    struct {
        const char* path;
        std::size_t extension;
    } cases[] = {{"pic", 3}, {"pic.bmp", 3}, {"a.b.mrb", 3}, {"dir.x/pic", 9}, {"dir.x/pic.shg", 9},
                 {".logo", 0}, {"pic.", 3}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(picfmt::extension_pos(c.path), c.extension) << c.path;
}

TEST(Platform, BaseNameFollowsTheLastSeparator) {
    EXPECT_EQ(picfmt::base_name_pos("logo.mrb"), 0u);
    EXPECT_EQ(picfmt::base_name_pos("../pics/logo.mrb"), 8u);
#ifdef _WIN32
    EXPECT_EQ(picfmt::base_name_pos("..\\pics\\logo.mrb"), 8u);
    EXPECT_EQ(picfmt::base_name_pos("C:logo"), 2u);
#else
    EXPECT_EQ(picfmt::base_name_pos("..\\pics\\logo.mrb"), 0u) << "a backslash is a name character here";
#endif
}

TEST(Platform, CaseInsensitiveCompare) {
    EXPECT_TRUE(picfmt::equal_ignoring_case("/B", "/b"));
    EXPECT_TRUE(picfmt::equal_ignoring_case("-b", "-B"));
    EXPECT_FALSE(picfmt::equal_ignoring_case("/bb", "/b"));
    EXPECT_FALSE(picfmt::equal_ignoring_case("/c", "/b"));
}

}  // namespace
