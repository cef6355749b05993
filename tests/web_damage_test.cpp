// picslice --html and --json on hostile inputs and in awkward places: a page
// that cannot be made, inputs whose table entries share one record, long
// strings, names that are no UTF-8, headers cut short, no temporary folder.
// Whatever happens: one line for what was not done, the run goes on, and
// everything written for an input stays within its bound.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "picwriter.h"
#include "run.h"

namespace {

using e2e::read_file;
using e2e::read_text;
using e2e::run;
using e2e::TempDir;
using e2e::write_file;
using picwriter::BitmapPicture;
using picwriter::Bytes;
using picwriter::Hotspot;
using picwriter::operator+;

std::string python() { return e2e::fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a shell command; its status, and what it wrote.
int shell(const std::string& command, std::string& out) {
    const std::string log =
        (e2e::fs::temp_directory_path() / ("picslice-shell-" + std::to_string(::getpid()))).string();
    const int rc = std::system((command + " >'" + log + "' 2>&1").c_str());
    out = read_text(log);
    e2e::fs::remove(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A container whose table says five pictures and holds one, whose record
// (at offset 0, the container's own first bytes) is of no known type.
Bytes cut_table() { return {0x6C, 0x50, 5, 0, 0, 0, 0, 0}; }

const char cut_lines[] = "unknown type 6c pack=50 skipped.\n";

struct Unmade {
    const char* name;
    std::vector<std::string> args;
    void (*prepare)(const TempDir&);
    const char* line;     // the page's line
    const char* damage;   // what the page would have said
    std::string prefix;   // shell text before the command
};
void PrintTo(const Unmade& u, std::ostream* os) { *os << u.name; }

class PageNotMade : public testing::TestWithParam<Unmade> {};

// The page cannot be made, and then the input has more to tell it (a cut
// table, a damaged directory): one line, and the run goes on to the next
// input, whose page is made.
TEST_P(PageNotMade, OneLineAndTheRunGoesOn) {
    const Unmade& u = GetParam();
    if (!u.prefix.empty() && e2e::through_runner()) GTEST_SKIP() << "standard output is the runner's";
    TempDir dir;
    write_file(dir / "good.mrb", picwriter::small_container(3));
    u.prepare(dir);
    std::vector<std::string> args = {"--html"};
    args.insert(args.end(), u.args.begin(), u.args.end());
    args.push_back("good.mrb");
    const e2e::Result r = run("picslice", args, dir.path(), u.prefix);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(u.line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(u.damage), std::string::npos) << r.err;
    EXPECT_TRUE(e2e::fs::exists(dir / "good.vga")) << r.err;
    EXPECT_NE(read_text(dir / "good.html").find("</html>"), std::string::npos);
}

picwriter::HelpFile damaged_help_file() {
    picwriter::HelpFile h =
        picwriter::help_file({{"|bm0", picwriter::small_container(1)}, {"|bm1", picwriter::small_container(2)}}, 2);
    const std::size_t second_leaf = h.pages + 2 * h.page_size;
    h.bytes[second_leaf + 6] = 1;  // back to the first leaf: a loop
    h.bytes[second_leaf + 7] = 0;
    return h;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageNotMade,
    testing::Values(
        Unmade{"same_name_as_an_earlier_page",
               {"a/x.mrb", "b/x.mrb"},
               [](const TempDir& d) {
                   e2e::fs::create_directory(d / "a");
                   e2e::fs::create_directory(d / "b");
                   write_file(d / "a" / "x.mrb", picwriter::small_container(1));
                   write_file(d / "b" / "x.mrb", cut_table());
               },
               "Can not create 'x.html': it was written earlier in this run\n",
               "Pictures 1 to 4 of 'b/x.mrb' are cut short by the end of the file, skipped.\n",
               ""},
        Unmade{"page_is_standard_output",
               {"x.mrb"},
               [](const TempDir& d) { write_file(d / "x.mrb", cut_table()); },
               "Can not create 'x.html': it is standard output\n",
               "Pictures 1 to 4 of 'x.mrb' are cut short by the end of the file, skipped.\n",
               "sh -c '\"$0\" \"$@\" >x.html'"},
        Unmade{"page_is_a_folder",
               {"cut.mrb"},
               [](const TempDir& d) {
                   write_file(d / "cut.mrb", cut_table());
                   e2e::fs::create_directory(d / "cut.html");
               },
               "Can not create 'cut.html': Is a directory\n", cut_lines, ""},
        Unmade{"page_is_the_input",
               {"x.html"},
               [](const TempDir& d) { write_file(d / "x.html", cut_table()); },
               "Can not create 'x.html': it is the input file\n",
               "Pictures 1 to 4 of 'x.html' are cut short by the end of the file, skipped.\n", ""},
        Unmade{"damaged_help_file_and_a_folder",
               {"dmg.hlp"},
               [](const TempDir& d) {
                   write_file(d / "dmg.hlp", damaged_help_file().bytes);
                   e2e::fs::create_directory(d / "dmg.html");
               },
               "Can not create 'dmg.html': Is a directory\n",
               "The directory of 'dmg.hlp' is damaged: page 1 is reached twice", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything a run writes for an input: its files and what it wrote to
// standard output; each file counted as at least the 4 KiB it takes of a
// disk. Its lines on standard error stay within the same bound.
struct Written {
    std::uint64_t bytes = 0, blocks = 0;
};
Written written(const TempDir& dir, const std::string& input, const e2e::Result& r) {
    Written w;
    for (const std::string& name : e2e::list_dir(dir.path())) {
        if (name == input) continue;
        const std::uint64_t size = e2e::fs::file_size(dir / name);
        w.bytes += size;
        w.blocks += std::max<std::uint64_t>(size, 4096);
    }
    w.bytes += r.out.size();
    w.blocks += r.out.size();
    return w;
}

std::uint64_t bound_of(std::size_t size) { return 1024 * std::uint64_t(size) + (16u << 20); }

// Strings that grow on the page (a quote is &quot;) and in the catalogue (a
// control byte is \u0001).
Hotspot growing_hotspot() { return {0xE3, 0, 1, 1, 4, 1, std::string(2000, '\x01'), std::string(2000, '"')}; }

// 2000 table entries naming one record with hotspots: each is a picture of
// its own, kept as a .Snn file, and each brings the block's strings again.
Bytes entries_sharing_one_block() {
    BitmapPicture p = picwriter::small_bitmap();
    p.hotspots = picwriter::hotspot_block({growing_hotspot()});
    const Bytes record = picwriter::bitmap_record(p);
    constexpr unsigned count = 2000;
    Bytes file = {0x6C, 0x50};
    picwriter::put_word(file, count);
    for (unsigned i = 0; i < count; ++i) picwriter::put_dword(file, 4 + 4 * count);
    return file + record;
}

// One picture whose LZ77 over run-length data reads on past the end until
// it reaches the input's limit, with hotspots to list after it.
Bytes bomb_with_hotspots() {
    BitmapPicture p;
    p.packing = 3;
    p.xdpi = p.ydpi = 0;
    p.bit_count = 8;
    p.width = p.height = 65536;
    p.colors_used = 1;
    p.palette = Bytes(4, 0);
    Bytes runs;
    for (int i = 0; i < 2048; ++i) runs = runs + Bytes{0x7F, 0x00};
    p.packed = picwriter::lz77_encode(runs);
    p.compressed_size = 0x7FFFFFFF;
    p.hotspots = picwriter::hotspot_block({{0xE3, 0, 1, 1, 4, 1, "name", "target"}});
    return picwriter::container({picwriter::bitmap_record(p)});
}

// Names of a help file that all give one container of 3000 tiny pictures.
Bytes names_sharing_one_container() {
    const Bytes record = picwriter::bitmap_record(picwriter::small_bitmap());
    constexpr unsigned count = 3000;
    Bytes container = {0x6C, 0x50};
    picwriter::put_word(container, count);
    for (unsigned i = 0; i < count; ++i) picwriter::put_dword(container, 4 + 4 * count);
    container = container + record;
    std::vector<picwriter::HelpEntry> entries = {{"|bm0", container}};
    for (int i = 1; i < 5; ++i) entries.push_back({"|bm" + std::to_string(i), picwriter::bytes("x")});
    picwriter::HelpFile h = picwriter::help_file(entries);
    // Every name's offset becomes that of |bm0.
    const std::size_t to = h.file_offsets[0];
    for (std::size_t i = h.pages + 8; i + 8 < h.pages + h.page_size; ++i) {
        if (h.bytes[i] == '|' && h.bytes[i + 1] == 'b' && h.bytes[i + 2] == 'm' && h.bytes[i + 4] == 0) {
            for (int k = 0; k < 4; ++k) h.bytes[i + 5 + k] = std::uint8_t(to >> (8 * k));
        }
    }
    return h.bytes;
}

// 1024 names of a help file whose containers overlap: each starts 4 bytes
// after the one before, inside the first one's picture table, and that table
// is made of container headers (the magic, a count of 1024), so that each
// container is one of 1024 pictures again, every one cut short: a line each.
Bytes overlapping_containers() {
    constexpr unsigned count = 1024;
    Bytes table;
    for (unsigned i = 0; i < count + 4; ++i) picwriter::put_dword(table, 0x0400506C);
    std::vector<picwriter::HelpEntry> entries;
    for (unsigned i = 0; i < count; ++i) entries.push_back({"|bm" + std::to_string(i), i == 0 ? table : Bytes()});
    picwriter::HelpFile h = picwriter::help_file(entries, 2, 4096, 300);
    const std::size_t first = h.file_offsets[0];
    for (std::size_t i = h.pages; i + 9 < h.bytes.size(); ++i) {
        if (h.bytes[i] != '|' || h.bytes[i + 1] != 'b' || h.bytes[i + 2] != 'm') continue;
        std::size_t end = i + 3, n = 0;
        while (h.bytes[end] >= '0' && h.bytes[end] <= '9') n = n * 10 + unsigned(h.bytes[end++] - '0');
        if (h.bytes[end] != 0) continue;
        for (int k = 0; k < 4; ++k) h.bytes[end + 1 + std::size_t(k)] = std::uint8_t((first + 4 * n) >> (8 * k));
    }
    return h.bytes;
}

struct Bounded {
    const char* name;
    Bytes (*make)();
    const char* input;
};
void PrintTo(const Bounded& b, std::ostream* os) { *os << b.name; }

class InputBound : public testing::TestWithParam<Bounded> {};

TEST_P(InputBound, EverythingAnInputWritesStaysInIt) {
    const Bytes file = GetParam().make();
    const std::uint64_t bound = bound_of(file.size());
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--html"}, {"--json"}, {"--html", "--json"}}) {
        TempDir dir;
        write_file(dir / GetParam().input, file);
        std::vector<std::string> args = options;
        args.push_back(GetParam().input);
        const e2e::Result r = run("picslice", args, dir.path());
        const Written w = written(dir, GetParam().input, r);
        const std::string what = options.empty() ? "plain" : options.back();
        EXPECT_LE(w.bytes, bound) << what;
        EXPECT_LE(w.blocks, bound) << what;
        EXPECT_LE(r.err.size(), bound) << what;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": " << r.status;
        for (const std::string& name : e2e::list_dir(dir.path())) {
            if (name.find(".html") != std::string::npos) {
                EXPECT_NE(read_text(dir / name).find("</body>\n</html>\n"), std::string::npos) << what;
            }
        }
        if (std::find(options.begin(), options.end(), "--json") != options.end()) {
            write_file(dir / "catalogue.json", picwriter::bytes(r.out));
            std::string out;
            EXPECT_EQ(shell(python() + " -c 'import json, sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' '" +
                                (dir / "catalogue.json").string() + "'",
                            out),
                      0)
                << what << ": " << out.substr(0, 300);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputBound,
                         testing::Values(Bounded{"entries_sharing_one_block", entries_sharing_one_block, "many.mrb"},
                                         Bounded{"bomb_with_hotspots", bomb_with_hotspots, "bomb.shg"},
                                         Bounded{"names_sharing_one_container", names_sharing_one_container,
                                                 "names.hlp"},
                                         Bounded{"overlapping_containers", overlapping_containers, "over.hlp"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The page, the catalogue and the listing stream long strings: a picture
// whose one hotspot has two 8 MiB strings costs them little memory.
TEST(Page, LongStringsInLittleMemory) {
    if (e2e::through_runner()) GTEST_SKIP() << "measures the native programs";
    TempDir dir;
    BitmapPicture hot = picwriter::small_bitmap();
    hot.hotspots = picwriter::hotspot_block({{0xE3, 0, 1, 1, 4, 1, std::string(8 << 20, 'n'), std::string(8 << 20, '&')}});
    write_file(dir / "long.mrb", picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap()),
                                                       picwriter::bitmap_record(hot)}));
    write_file(dir / "long.shg", picwriter::container({picwriter::bitmap_record(hot)}));
    for (const char* input : {"long.mrb", "long.shg"}) {
        for (const std::vector<std::string>& options :
             std::vector<std::vector<std::string>>{{"--html"}, {"--html", "--json"}}) {
            std::vector<std::string> args = options;
            args.push_back(input);
            const e2e::Result r = run("picslice", args, dir.path(), "'" PEAK_RSS_BINARY "' peak.txt");
            EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
            const long kib = std::stol(read_text(dir / "peak.txt"));
            std::printf("peak KiB with %s %s: %ld\n", options.back().c_str(), input, kib);
#ifndef PICSLICE_SANITIZED  // the sanitizers' quarantine keeps freed memory
            EXPECT_LT(kib, 8192) << input << " " << options.back();
#endif
        }
    }
    const std::string page = read_text(dir / "long.html");
    EXPECT_NE(page.find("<td>" + std::string(8 << 20, 'n') + "</td>"), std::string::npos);
    std::string amps;
    for (int i = 0; i < (8 << 20); ++i) amps += "&amp;";
    EXPECT_NE(page.find("<td>" + amps + "</td>"), std::string::npos);
}

// File names that are no UTF-8 (overlong forms, surrogates, numbers above
// U+10FFFF, bytes that lead nothing) come out as U+FFFD in the catalogue
// and the page, with their own bytes beside them in the catalogue; a
// metafile whose header is cut short has no size.
TEST(Catalogue, ValidUtf8AndTheSchemaForAnyInput) {
    if (e2e::through_runner()) GTEST_SKIP() << "file names of any bytes are the native system's";
    TempDir dir;
    const std::vector<std::string> names = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                            "a\xE2\x82", "\xC3\xA9t\xC3\xA9"};
    std::vector<std::string> args = {"--json", "--html"};
    for (const std::string& n : names) {
        write_file(dir / (n + ".mrb"), picwriter::small_container());
        args.push_back(n + ".mrb");
    }
    picwriter::MetafilePicture m;
    m.packed = picwriter::metafile_rectangle_and_line();
    Bytes cut = picwriter::container({picwriter::metafile_record(m)});
    cut.resize(8 + 2 + 1);  // type, packing and one byte of the mapping mode
    write_file(dir / "cut.shg", cut);
    args.push_back("cut.shg");
    const e2e::Result r = run("picslice", args, dir.path());
    write_file(dir / "catalogue.json", picwriter::bytes(r.out));
    write_file(dir / "check.py",
               picwriter::bytes("import base64, json, os, sys\n"
                                "catalogue = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                                "try:\n"
                                "    import jsonschema\n"
                                "    jsonschema.validate(catalogue, json.load(open(sys.argv[1])),\n"
                                "                        cls=jsonschema.Draft202012Validator)\n"
                                "except ImportError:\n"
                                "    print('no jsonschema')\n"
                                "folder = sys.argv[3].encode()\n"
                                "for i in catalogue['inputs']:\n"
                                "    name = base64.b64decode(i['name_bytes']) if 'name_bytes' in i else i['name'].encode()\n"
                                "    assert name.decode('utf-8', 'replace') == i['name'], (name, i['name'])\n"
                                "    assert os.path.exists(os.path.join(folder, name)), name\n"
                                "    for p in i['pictures']:\n"
                                "        if p['output'] is None: continue\n"
                                "        o = base64.b64decode(p['output_bytes']) if 'output_bytes' in p else p['output'].encode()\n"
                                "        assert o.decode('utf-8', 'replace') == p['output'], (o, p['output'])\n"
                                "        assert os.path.exists(os.path.join(folder, o)), o\n"
                                "for f in os.listdir(folder):\n"
                                "    if f.endswith(b'.html'): open(os.path.join(folder, f), 'rb').read().decode('utf-8')\n"
                                "print(len(catalogue['inputs']), 'inputs')\n"));
    std::string out;
    const int rc = shell(python() + " '" + (dir / "check.py").string() + "' '" SOURCE_DIR
                                    "/catalogue/catalogue.schema.json' '" +
                             (dir / "catalogue.json").string() + "' '" + dir.path().string() + "'",
                         out);
    EXPECT_EQ(rc, 0) << out;
    if (out.find("no jsonschema") != std::string::npos) std::printf("python3-jsonschema is not installed\n");
    EXPECT_NE(out.find("7 inputs"), std::string::npos) << out;
    EXPECT_NE(r.out.find("{\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD.mrb\",\"name_bytes\":\"wK8ubXJi\""), std::string::npos)
        << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("{\"name\":\"\xC3\xA9t\xC3\xA9.mrb\",\"kind\""), std::string::npos);
    EXPECT_NE(r.out.find("\"kind\":\"metafile\",\"width\":null,\"height\":null,"), std::string::npos) << r.out;
}

// Without a temporary folder of the system the page is the same: the bitmap
// it makes again is made beside it, and that file is gone afterwards.
TEST(Page, NoTemporaryFolder) {
#ifndef NO_TMPFILE_LIBRARY
    GTEST_SKIP() << "needs a preloaded library (Linux)";
#else
    if (e2e::through_runner()) GTEST_SKIP() << "preloads into the native programs";
    BitmapPicture kept = picwriter::small_bitmap(5);
    kept.hotspots = picwriter::hotspot_block({{0xE3, 0, 1, 0, 2, 1, "n", "t"}});
    const Bytes file = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap()),
                                             picwriter::bitmap_record(kept)});
    TempDir plain, without;
    write_file(plain / "k.mrb", file);
    write_file(without / "k.mrb", file);
    const e2e::Result a = run("picslice", {"--html", "k.mrb"}, plain.path());
    const e2e::Result b = run("picslice", {"--html", "k.mrb"}, without.path(),
                              "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" NO_TMPFILE_LIBRARY "'");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(e2e::list_dir(plain.path()), e2e::list_dir(without.path()));
    const std::string page = read_text(without / "k.html");
    EXPECT_EQ(page, read_text(plain / "k.html"));
    // Picture 1, made again from its data, as a PNG.
    const std::size_t at = page.find("alt=\"Picture 1\" src=\"data:image/png;base64,iVBORw0KGgo");
    ASSERT_NE(at, std::string::npos) << page;
#endif
}

// The same for a metafile kept in a .Snn file: its records are decoded again
// beside the page, and it is drawn as in a run with a temporary folder.
TEST(Page, NoTemporaryFolderForADrawing) {
#ifndef NO_TMPFILE_LIBRARY
    GTEST_SKIP() << "needs a preloaded library (Linux)";
#else
    if (e2e::through_runner()) GTEST_SKIP() << "preloads into the native programs";
    picwriter::MetafilePicture drawing;
    drawing.packed = picwriter::metafile_rectangle_and_line();
    drawing.hotspots = picwriter::hotspot_block({{0xE3, 0, 10, 10, 100, 100, "n", "t"}});
    const Bytes file = picwriter::container({picwriter::bitmap_record(picwriter::small_bitmap()),
                                             picwriter::metafile_record(drawing)});
    TempDir plain, without;
    write_file(plain / "k.mrb", file);
    write_file(without / "k.mrb", file);
    const e2e::Result a = run("picslice", {"--html", "k.mrb"}, plain.path());
    const e2e::Result b = run("picslice", {"--html", "k.mrb"}, without.path(),
                              "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" NO_TMPFILE_LIBRARY "'");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(e2e::list_dir(plain.path()), e2e::list_dir(without.path()));
    const std::string page = read_text(without / "k.html");
    EXPECT_EQ(page, read_text(plain / "k.html"));
    EXPECT_NE(page.find("<svg "), std::string::npos) << page;
#endif
}

// Nowhere to make a picture again for the page (no temporary folder, no
// descriptor for a scratch file: its .BMP was not written, a folder has its
// name): one line, the page says so in its place, status 1.
TEST(Page, NowhereToMakeAPictureAgain) {
#if !defined(NO_TMPFILE_LIBRARY) || defined(PICSLICE_SANITIZED)
    GTEST_SKIP() << "needs a preloaded library (Linux), and the sanitizers need descriptors of their own";
#else
    if (e2e::through_runner()) GTEST_SKIP() << "preloads into the native programs";
    TempDir dir;
    write_file(dir / "k.shg", picwriter::small_container());
    e2e::fs::create_directory(dir / "k.vga");
    // Descriptors for standard input, output and error, the input and the
    // page, and no more (none left open by whatever started the test).
    const e2e::Result r = run("picslice", {"--html", "k.shg"}, dir.path(),
                              "LD_PRELOAD='" NO_TMPFILE_LIBRARY
                              "' sh -c 'exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n 5 && exec \"$0\" \"$@\"'");
    EXPECT_EQ(r.status, 1);
    const char line[] = "Can not show picture 0 of 'k.shg' in 'k.html': Too many open files";
    EXPECT_EQ(r.err, "Can not create 'k.vga': Is a directory\n" + std::string(line) + "\n");
    const std::string page = read_text(dir / "k.html");
    EXPECT_EQ(page.find("data:image/bmp"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"reason\">Can not show picture 0 of &#39;k.shg&#39; in &#39;k.html&#39;: Too many"),
              std::string::npos);
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"k.html", "k.shg", "k.vga"}));
#endif
}

}  // namespace
