// The path rules of this platform, as both programs use them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// A temporary file's name is never longer than its final name's last part,
// cut only between characters, in the same folder; short names keep all of
// theirs.
TEST(Platform, TemporaryNamesFitWhereTheirFinalNamesFit) {
    const std::string folder = testing::TempDir();
    std::string euros;
    for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";  // 255 bytes
    const std::string names[] = {euros, std::string(255, 'n'), std::string(250, 's') + ".vga", "a.bmp", "x"};
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        std::string temp;
        std::FILE* f = picfmt::create_temp_beside(path, temp, false);
        ASSERT_TRUE(f) << name.size() << " bytes: " << std::strerror(errno);
        std::fclose(f);
        picfmt::remove_file(temp);
        ASSERT_EQ(temp.compare(0, folder.size() + 1, folder + "/"), 0) << temp;
        const std::string component = temp.substr(folder.size() + 1);
        EXPECT_LE(component.size(), std::max<std::size_t>(name.size(), 32)) << component;
        EXPECT_EQ(component.find('/'), std::string::npos);
        std::size_t kept = 0;
        while (kept < component.size() && kept < name.size() && component[kept] == name[kept]) ++kept;
        if (name.size() < 16) {
            EXPECT_EQ(kept, name.size()) << component;
        }
        if (name == euros) {
            EXPECT_EQ(kept % 3, 0u) << "a character cut in two";
        }
        EXPECT_GT(kept, 0u);
    }
}

}  // namespace
