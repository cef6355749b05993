// Output names: resolution extensions, .bmp and .wmf once per file, then
// numbers.

#include <gtest/gtest.h>

#include "split.h"

namespace {

enum Kind { bitmap, metafile, shg };

// The resolution matters to bitmaps alone. The index becomes the number in the name when no
// extension is left to give.
struct Picture {
    Kind kind;
    std::uint32_t xdpi, ydpi;
    int index;
};

// The name also becomes the test's name, so it may hold letters, digits and underscores. Expected
// has one output name per picture, in order.
struct NamingCase {
    const char* name;
    std::vector<Picture> pictures;
    std::vector<std::string> expected;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class Naming : public testing::TestWithParam<NamingCase> {};

TEST_P(Naming, HandsOutExtensions) {
    // One state serves all pictures of a case, since it has to remember the extensions already
    // given. Base 6 is where "logo" starts after "dir.x/", and extension 10 is the last dot, not
    // the one in the folder's name.
    picslice::SplitState s;
    s.path = "dir.x/logo.mrb";
    s.base = 6;
    s.extension = 10;
    std::vector<std::string> names;
    for (const Picture& p : GetParam().pictures) {
        if (p.kind == bitmap) picslice::name_bitmap(s, p.index, p.xdpi, p.ydpi);
        if (p.kind == metafile) picslice::name_metafile(s, p.index);
        if (p.kind == shg) picslice::name_single_picture_shg(s, p.index);
        names.push_back(s.output_name());
    }
    EXPECT_EQ(names, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Naming,
    testing::Values(
        NamingCase{"three_vga", {{bitmap, 96, 96, 0}, {bitmap, 96, 96, 1}, {bitmap, 96, 96, 2}},
                   {"logo.vga", "logo.bmp", "logo.002"}},
        NamingCase{"every_resolution",
                   {{bitmap, 96, 48, 0}, {bitmap, 96, 72, 1}, {bitmap, 96, 96, 2},
                    {bitmap, 120, 120, 3}, {bitmap, 72, 72, 4}},
                   {"logo.cga", "logo.ega", "logo.vga", "logo.854", "logo.mac"}},
        NamingCase{"unknown_resolutions",
                   {{bitmap, 300, 300, 0}, {bitmap, 96, 120, 1}, {bitmap, 120, 96, 4}},
                   {"logo.bmp", "logo.001", "logo.004"}},
        NamingCase{"metafiles", {{metafile, 0, 0, 0}, {metafile, 0, 0, 5}}, {"logo.wmf", "logo.005"}},
        NamingCase{"mixed", {{bitmap, 96, 96, 0}, {metafile, 0, 0, 1}, {metafile, 0, 0, 2}},
                   {"logo.vga", "logo.wmf", "logo.002"}},
        NamingCase{"shg_numbers_are_never_cut",
                   {{shg, 0, 0, 3}, {shg, 0, 0, 100}, {bitmap, 1, 1, 1}, {bitmap, 1, 1, 1234}},
                   {"logo.S03", "logo.S100", "logo.bmp", "logo.1234"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
