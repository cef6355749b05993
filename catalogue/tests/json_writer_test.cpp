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

// Where picjoin finds the input a catalogue was split from: from the folder
// its paths are relative to.
TEST(CataloguePaths, FromTheOutputFolderToTheInput) {
    const struct {
        const char *root, *name, *path;
    } cases[] = {
        {"", "a.mrb", "a.mrb"},
        {"out", "a.mrb", "../a.mrb"},
        {"./out/", "./a.mrb", "../a.mrb"},
        {"out/site", "shelf/a.mrb", "../../shelf/a.mrb"},
        {"shelf/out", "shelf/a.mrb", "../a.mrb"},
        {"out", "../a.mrb", "../../a.mrb"},
        {"../out", "../a.mrb", "../a.mrb"},
        {"/tmp/out", "/tmp/in/a.mrb", "../in/a.mrb"},
        {"out/..", "a.mrb", ""},   // where "out/.." is, the names do not tell
        {"/tmp/out", "a.mrb", ""},
        {"out", "/tmp/a.mrb", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue::path_from(c.root, c.name), c.path) << c.root << " " << c.name;
}

}  // namespace
