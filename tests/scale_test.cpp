// One run over 10,000 files: no descriptor stays open from one file to the
// next (the run works under a limit of 32), and memory stays what it is for
// ten files, but for the lists of files that no output or backup may replace
// (the files named, the outputs and backups written: 16 bytes each). One
// picture of 65,535 hotspots, or a help file of 10,000 pictures, stays under
// 4 MiB.

#include <gtest/gtest.h>

#include <algorithm>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::Bytes;

constexpr int many = 10000;

Bytes picture(int i) {
    picwriter::BitmapPicture p;
    p.packing = i % 4;
    p.bit_count = 8;
    p.width = 64;
    p.height = 16;
    p.colors_used = 4;
    p.palette = Bytes(16, 0x20);
    p.packed = picwriter::pack(p.packing, picwriter::picture_like(64 * 16, i));
    return picwriter::container({picwriter::bitmap_record(p)});
}

std::vector<std::string> names(int n, const char* ext) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("f" + std::to_string(i) + ext);
    return v;
}

// The least peak of some runs: the system counts a process's resident pages
// in batches, so one run's peak can read a few hundred KiB high.
long peak_kib(const TempDir& dir, const std::string& tool, const std::vector<std::string>& args, int runs = 1) {
    long least = 0;
    for (int i = 0; i < runs; ++i) {
        const e2e::Result r = run(tool, args, dir.path(), "ulimit -n 32 && '" PEAK_RSS_BINARY "' peak.txt");
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
        const long kib = std::stol(e2e::read_text(dir / "peak.txt"));
        least = i == 0 ? kib : std::min(least, kib);
    }
    return least;
}

TEST(Scale, TenThousandFilesInOneRun) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native programs";
    TempDir dir;
    for (int i = 0; i < many; ++i) write_file(dir / ("f" + std::to_string(i) + ".shg"), picture(i));

    // Runs that can be repeated as they are (the same outputs written again,
    // the same fields found cleared) take the least of three.
    const long few = peak_kib(dir, "picslice", names(10, ".shg"), 3);
    const long all = peak_kib(dir, "picslice", names(many, ".shg"), 3);
    for (int i = 0; i < many; i += 997)
        EXPECT_EQ(read_file(dir / ("f" + std::to_string(i) + ".vga")).size(), 54u + 16 + 64 * 16) << i;
    EXPECT_TRUE(e2e::fs::exists(dir / ("f" + std::to_string(many - 1) + ".vga")));

    std::vector<std::string> no_backups = names(many, ".vga");
    no_backups.push_back("/b");
    const long fast_few = peak_kib(dir, "dpiclear", {"/b", "f0.vga"}, 3);
    const long fast_all = peak_kib(dir, "dpiclear", no_backups, 3);
    const long clear_few = peak_kib(dir, "dpiclear", names(10, ".shg"));
    const long clear_all = peak_kib(dir, "dpiclear", names(many, ".shg"));
    // The last file packed otherwise than LZ77 over run-length (whose YDpi
    // is no resolution, and is left alone).
    EXPECT_TRUE(e2e::fs::exists(dir / ("f" + std::to_string(many - 2) + ".bak")));
    std::printf("peak KiB: picslice %ld/%ld, dpiclear /b %ld/%ld, dpiclear %ld/%ld (few/%d files)\n", few, all,
                fast_few, fast_all, clear_few, clear_all, many);
#ifndef PICSLICE_SANITIZED  // the sanitizers' quarantine keeps freed memory
    // Each file named and each output written is remembered, so that no
    // output replaces one of them: a few dozen bytes each.
    EXPECT_LT(all - few, 512 + many * 80 / 1024) << "picslice: " << few << " KiB for 10 files, " << all << " for " << many;
    EXPECT_LT(fast_all - fast_few, 512)
        << "dpiclear /b: " << fast_few << " KiB for 1 file, " << fast_all << " for " << many;
    EXPECT_LT(clear_all - clear_few, 512 + many * 48 / 1024)
        << "dpiclear: " << clear_few << " KiB for 10 files, " << clear_all << " for " << many;
#else
    (void)few, (void)all, (void)fast_few, (void)fast_all, (void)clear_few, (void)clear_all;
#endif
}

TEST(Scale, LargeInputsInLittleMemory) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native programs";
    TempDir dir;
    picwriter::BitmapPicture hot = picwriter::small_bitmap();
    std::vector<picwriter::Hotspot> hotspots(65535, picwriter::Hotspot{0xE3, 1, 1, 2, 3, 4, "a name", "a_topic"});
    hotspots[100].target = std::string(100000, 'm');  // a long macro
    hot.hotspots = picwriter::hotspot_block(hotspots);
    write_file(dir / "hot.shg", picwriter::container({picwriter::bitmap_record(hot)}));
    std::vector<picwriter::HelpEntry> entries;
    for (int i = 0; i < many; ++i) entries.push_back({"|bm" + std::to_string(i), picture(i)});
    write_file(dir / "many.hlp", picwriter::help_file(entries, 2, 4096, 300).bytes);

    const long hot_kib = peak_kib(dir, "picslice", {"hot.shg"}, 3);
    const long help_kib = peak_kib(dir, "picslice", {"many.hlp"}, 3);
    EXPECT_TRUE(e2e::fs::exists(dir / ("many-bm" + std::to_string(many - 1) + ".vga")));
    std::printf("peak KiB: 65,535 hotspots %ld, help file of %d pictures %ld\n", hot_kib, many, help_kib);
#ifndef PICSLICE_SANITIZED
    EXPECT_LT(hot_kib, 4096);
    EXPECT_LT(help_kib, 4096);
#endif
}

}  // namespace
