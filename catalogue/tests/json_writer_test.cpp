// The catalogue's writing pieces: its paths in their normal form.

#include <gtest/gtest.h>

#include "json_writer.h"

namespace {

TEST(CataloguePaths, RelativeToTheOutputFolderInTheNormalForm) {
    const struct {
        const char *root, *name, *path;
    } cases[] = {
        {"", "x.vga", "x.vga"},
        {"", "./x.vga", "x.vga"},
        {"", "./in/./a/x.vga", "in/a/x.vga"},
        {"", "in//a/x.vga", "in/a/x.vga"},
        {"out", "out/in/a/x.vga", "in/a/x.vga"},
        {"out/", "out/x.vga", "x.vga"},
        {"./out", "./out/./x.vga", "x.vga"},
        {"out", "outer/x.vga", "outer/x.vga"},
        {"", "/abs/x.vga", "/abs/x.vga"},
        {"", "../x.vga", "../x.vga"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue::relative_path(c.root, c.name), c.path) << c.root << " " << c.name;
}

}  // namespace
