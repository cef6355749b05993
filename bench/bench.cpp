// Speed and memory of the tools, measured as whole processes side by side
// with gzip, lz4 and cp on the same bytes (never run by the tests):
//   bench [MiB for the picture payload, default 64] [MiB for dpiclear, default 1024]
// Prints the median wall time of several runs, the output rate, the ratio
// against the reference tool, each tool's peak memory, and each figure that
// has a goal beside its goal.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picfmt.h"
#include "picwriter.h"

using picwriter::operator+;

namespace {

namespace fs = std::filesystem;
using picwriter::Bytes;

constexpr int runs = 5;

struct Measure {
    double seconds = 0;  // median wall time
    long peak_kib = 0;   // largest resident set of the runs
};

// Runs argv in dir once, standard output to out_path, and records its wall
// time and peak resident set. This runs in a small process of its own (the
// bench started again with --spawn): a child's peak memory counts what it
// inherited at fork, and the bench itself holds the payload.
int spawn_main(int argc, char** argv) {
    const char* result_path = argv[2];
    const char* out_path = argv[3];
    const char* dir = argv[4];
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir) != 0) _exit(127);
        if (!std::freopen(out_path, "wb", stdout)) _exit(127);
        if (!std::freopen("/dev/null", "wb", stderr)) _exit(127);
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return 1;
    std::FILE* f = std::fopen(result_path, "w");
    std::fprintf(f, "%.9f %ld\n", t, long(usage.ru_maxrss));
    std::fclose(f);
    (void)argc;
    return 0;
}

fs::path bench_dir;

// A command as the bench starts it again with --spawn.
struct Command {
    std::string name;
    std::vector<std::string> runner;
    std::vector<char*> args;
    std::vector<double> times;
    Measure m;

    Command(const std::vector<std::string>& argv, const fs::path& dir, const std::string& out_path)
        : name(argv[0]),
          runner{"/proc/self/exe", "--spawn", (bench_dir / "result.txt").string(), out_path, dir.string()} {
        runner.insert(runner.end(), argv.begin(), argv.end());
        for (const std::string& a : runner) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
    }

    void run_once() {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            execv("/proc/self/exe", args.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        double t = 0;
        long kib = 0;
        std::FILE* f = std::fopen(runner[2].c_str(), "r");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !f || std::fscanf(f, "%lf %ld", &t, &kib) != 2) {
            std::fprintf(stderr, "bench: %s did not run\n", name.c_str());
            std::exit(1);
        }
        std::fclose(f);
        times.push_back(t);
        m.peak_kib = std::max(m.peak_kib, kib);
    }

    Measure result() {
        std::sort(times.begin(), times.end());
        m.seconds = times[times.size() / 2];
        return m;
    }
};

Measure measure(const std::vector<std::string>& argv, const fs::path& dir,
                const std::string& out_path = "/dev/null") {
    Command c(argv, dir, out_path);
    for (int i = 0; i < runs; ++i) c.run_once();
    return c.result();
}

// Two commands, their runs taking turns, so that both meet the same state
// of the machine (a file cache still writing out the input just made, say).
std::pair<Measure, Measure> measure_pair(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                         const fs::path& dir, const std::string& b_out = "/dev/null") {
    Command ca(a, dir, "/dev/null"), cb(b, dir, b_out);
    ca.run_once();  // a first run of each, not counted: both outputs then exist, as in every later run
    cb.run_once();
    ca.times.clear();
    cb.times.clear();
    for (int i = 0; i < runs; ++i) {
        ca.run_once();
        cb.run_once();
    }
    return {ca.result(), cb.result()};
}

void write_file(const fs::path& p, const Bytes& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// One 8-bit picture of the payload's rows, packed with the given method;
// pictures hold at most 1 GiB of pixels and the packed size fits its field.
Bytes container_of(int packing, const Bytes& rows) {
    picwriter::BitmapPicture p;
    p.type = 6;
    p.packing = packing;
    p.xdpi = p.ydpi = 96;
    p.bit_count = 8;
    p.width = 1024;
    p.height = static_cast<std::uint32_t>(rows.size() / 1024);
    p.palette = Bytes(1024, 0x40);
    p.packed = picwriter::pack(packing, rows);
    p.form = picwriter::Form::wide;
    return picwriter::container({picwriter::bitmap_record(p)});
}

double mb(std::size_t bytes) { return double(bytes) / 1e6; }

void row(const char* what, const Measure& m, std::size_t bytes) {
    std::printf("  %-48s %8.1f ms %9.1f MB/s  peak %6.2f MiB\n", what, m.seconds * 1e3, mb(bytes) / m.seconds,
                m.peak_kib / 1024.0);
}

// The rate against a reference tool's on the same bytes (its time over ours).
void against(const char* name, const Measure& reference, const Measure& m, const char* goal = "") {
    std::printf("  %-48s rate %.2fx %s's%s\n", "", reference.seconds / m.seconds, name, goal);
}

// The library alone: decode_stream in this process, to /dev/null.
double decode_rate(const fs::path& container, int packing, std::size_t plain_size) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::FILE* in_file = std::fopen(container.c_str(), "rb");
        std::FILE* out_file = std::fopen("/dev/null", "wb");
        auto in = std::make_unique<picfmt::InFile>(in_file);
        auto out = std::make_unique<picfmt::OutFile>(out_file);
        in->seek(4);
        in->seek(picfmt::read_dword(*in));
        in->get();
        in->get();
        const picfmt::BitmapHeader h = picfmt::read_bitmap_header(*in);
        in->skip(1024);
        const auto start = std::chrono::steady_clock::now();
        picfmt::decode_stream(packing, *in, h.CompressedSize, *out);
        out->close();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fclose(in_file);
    }
    std::sort(times.begin(), times.end());
    return mb(plain_size) / times[times.size() / 2];
}

// picjoin --pack smallest on the payload as an 8-bit .BMP: it packs the
// rows both ways and keeps the smaller.
void picjoin_bench(const fs::path& dir, const Bytes& rows) {
    const std::uint32_t height = static_cast<std::uint32_t>(rows.size() / 1024);
    const Bytes bmp = picwriter::bmp_headers({std::uint32_t(54 + 1024 + rows.size()), 54 + 1024, 1024, height, 1, 8,
                                              std::uint32_t(rows.size()), 3792, 3792, 256, 0}) +
                      Bytes(1024, 0x40) + rows;
    write_file(dir / "payload.bmp", bmp);
    const Measure join = measure({PICJOIN_BINARY, "joined.shg", "payload.bmp"}, dir);
    const double packed = double(fs::file_size(dir / "joined.shg"));
    std::printf("picjoin --pack smallest over the payload as a .BMP:\n");
    std::printf("  %-48s %8.1f ms %9.1f MB/s  peak %6.2f MiB   packed to %.1f%% of the pixels\n", "picjoin joined.shg payload.bmp",
                join.seconds * 1e3, mb(rows.size()) / join.seconds, join.peak_kib / 1024.0, 100.0 * packed / double(rows.size()));
    fs::remove(dir / "payload.bmp");
    fs::remove(dir / "joined.shg");
}

// A help file of 10,000 small pictures, split in one run, against cp of the
// same output bytes from 10,000 files into 10,000 files.
void help_file_bench(const fs::path& dir) {
    constexpr int pictures = 10000;
    std::vector<picwriter::HelpEntry> entries;
    for (int i = 0; i < pictures; ++i) {
        picwriter::BitmapPicture p;
        p.bit_count = 4;
        p.width = p.height = 32;
        p.palette = Bytes(64, 0x20);
        p.packing = i % 3 == 0 ? 0 : 2;
        p.packed = picwriter::pack(p.packing, picwriter::picture_like(512, std::uint32_t(i)));
        entries.push_back({"|bm" + std::to_string(i), picwriter::container({picwriter::bitmap_record(p)})});
    }
    const fs::path work = dir / "help";
    fs::create_directories(work / "runs");
    write_file(work / "many.hlp", picwriter::help_file(entries, 2, 4096, 300).bytes);
    // Each run writes into a fresh folder, as each cp does.
    const Measure split =
        measure({"sh", "-c", std::string("d=$(mktemp -d -p runs) && cd $d && ") + PICSLICE_BINARY + " ../../many.hlp"}, work);
    std::size_t bytes = 0;
    for (const auto& d : fs::directory_iterator(work / "runs")) {
        if (bytes == 0)
            for (const auto& e : fs::directory_iterator(d.path())) bytes += static_cast<std::size_t>(e.file_size());
        if (!fs::exists(work / "source")) fs::rename(d.path(), work / "source");
    }
    const Measure cp = measure({"sh", "-c", "d=$(mktemp -d -p runs) && cp -r source/. $d/"}, work);
    const Measure mk = measure({"sh", "-c", "d=$(mktemp -d -p runs)"}, work);
    std::printf("picslice over a help file of %d pictures (%.1f MB), writing %d files:\n", pictures,
                mb(static_cast<std::size_t>(fs::file_size(work / "many.hlp"))), pictures);
    const double split_time = split.seconds - mk.seconds, cp_time = cp.seconds - mk.seconds;
    std::printf("  %-48s %8.1f ms  peak %6.2f MiB\n", "picslice many.hlp", split_time * 1e3, split.peak_kib / 1024.0);
    std::printf("  %-48s %8.1f ms  (mktemp before each, %.1f ms, not counted)\n", "cp -r of the same files",
                cp_time * 1e3, mk.seconds * 1e3);
    std::printf("  %-48s time %.2fx cp's (goal: within 1.2x), %.1f MB written\n", "", split_time / cp_time, mb(bytes));
    fs::remove_all(work);
}

// Help-file directories of millions of names (internal files that are no
// containers: a line each), walked once; and 2000 names of one container of
// 65,535 pictures of no known type, split once.
void help_directory_bench(const fs::path& dir) {
    const fs::path work = dir / "names";
    fs::create_directories(work);
    std::printf("picslice over help files of many names:\n");
    for (int names : {1000000, 2000000, 4000000}) {
        std::vector<picwriter::HelpEntry> entries;
        entries.reserve(std::size_t(names));
        for (int i = 0; i < names; ++i) entries.push_back({"|bm" + std::to_string(i), Bytes()});
        write_file(work / "names.hlp", picwriter::help_file(entries, 2, 65000, 4000).bytes);
        const Measure m = measure({PICSLICE_BINARY, "names.hlp"}, work);
        std::printf("  %-48s %8.1f ms  peak %6.2f MiB  (goal: linear in the names)\n",
                    ("a directory of " + std::to_string(names) + " names").c_str(), m.seconds * 1e3,
                    m.peak_kib / 1024.0);
    }
    Bytes container = {0x6C, 0x50, 0xFF, 0xFF};  // the record at offset 0: type 6c
    for (int i = 0; i < 65535; ++i) picwriter::put_dword(container, 0);
    std::vector<picwriter::HelpEntry> entries = {{"|bm0", container}};
    for (int i = 1; i < 2000; ++i) entries.push_back({"|bm" + std::to_string(i), Bytes()});
    picwriter::HelpFile h = picwriter::help_file(entries, 2, 4096, 300);
    const std::size_t to = h.file_offsets[0];
    for (std::size_t i = h.pages; i + 9 < h.bytes.size(); ++i) {  // every name at |bm0's file
        if (h.bytes[i] != '|' || h.bytes[i + 1] != 'b' || h.bytes[i + 2] != 'm') continue;
        std::size_t end = i + 3;
        while (end < h.bytes.size() && h.bytes[end] >= '0' && h.bytes[end] <= '9') ++end;
        if (end + 4 >= h.bytes.size() || h.bytes[end] != 0) continue;
        for (int k = 0; k < 4; ++k) h.bytes[end + 1 + std::size_t(k)] = std::uint8_t(to >> (8 * k));
    }
    write_file(work / "shared.hlp", h.bytes);
    const Measure shared = measure({PICSLICE_BINARY, "shared.hlp"}, work);
    std::printf("  %-48s %8.1f ms  peak %6.2f MiB\n", "2000 names of one container of 65,535 pictures",
                shared.seconds * 1e3, shared.peak_kib / 1024.0);
    fs::remove_all(work);
}

// 10,000 small real pictures (the eleven winfile-bmN.shg of
// ../shared/realworld, copied round) split in one run, against cp of the
// same 10,000 files. Each run writes into a fresh folder, as each cp does.
void real_pictures_bench(const fs::path& dir) {
    const fs::path shared = fs::path(SHARED_DIR) / "realworld";
    std::vector<fs::path> pictures;
    if (fs::is_directory(shared))
        for (const auto& e : fs::directory_iterator(shared))
            if (e.path().filename().string().rfind("winfile-bm", 0) == 0) pictures.push_back(e.path());
    std::sort(pictures.begin(), pictures.end());
    if (pictures.empty()) {
        std::printf("10,000 real pictures: skipped, no pictures in %s\n", shared.string().c_str());
        return;
    }
    constexpr int files = 10000;
    const fs::path work = dir / "real";
    fs::create_directories(work / "in");
    fs::create_directories(work / "runs");
    std::uint64_t bytes = 0;
    for (int i = 0; i < files; ++i) {
        const fs::path& from = pictures[static_cast<std::size_t>(i) % pictures.size()];
        fs::copy_file(from, work / "in" / (std::to_string(i) + "-" + from.filename().string()));
        bytes += fs::file_size(from);
    }
    const Measure split =
        measure({"sh", "-c", std::string("d=$(mktemp -d -p runs) && cd $d && ") + PICSLICE_BINARY + " ../../in/*"}, work);
    const Measure cp = measure({"sh", "-c", "d=$(mktemp -d -p runs) && cp in/* $d/"}, work);
    const Measure mk = measure({"sh", "-c", "d=$(mktemp -d -p runs)"}, work);
    const double split_time = split.seconds - mk.seconds, cp_time = cp.seconds - mk.seconds;
    std::printf("picslice over %d real pictures (the %zu winfile ones of ../shared/realworld, %.1f MB), one run:\n", files,
                pictures.size(), mb(static_cast<std::size_t>(bytes)));
    std::printf("  %-48s %8.1f ms  peak %6.2f MiB\n", "picslice ../../in/*", split_time * 1e3, split.peak_kib / 1024.0);
    std::printf("  %-48s %8.1f ms  (mktemp before each, %.1f ms, not counted)\n", "cp of the same files", cp_time * 1e3,
                mk.seconds * 1e3);
    std::printf("  %-48s time %.2fx cp's\n", "", split_time / cp_time);
    fs::remove_all(work);
}

// A container of 65,535 small bitmaps: dpiclear reads each picture's fields
// without reading its buffers again.
void many_bitmaps_bench(const fs::path& dir) {
    std::vector<Bytes> records(65535, picwriter::bitmap_record(picwriter::small_bitmap()));
    write_file(dir / "many.mrb", picwriter::container(records));
    const std::string restore = "cp many.mrb work.mrb && ";
    const Measure copy = measure({"sh", "-c", restore + "true"}, dir);
    const Measure clear = measure({"sh", "-c", restore + DPICLEAR_BINARY " /b work.mrb"}, dir);
    const Measure again = measure({DPICLEAR_BINARY, "/b", "work.mrb"}, dir);
    std::printf("dpiclear /b over 65,535 bitmaps (%.1f MB):\n", mb(static_cast<std::size_t>(fs::file_size(dir / "many.mrb"))));
    std::printf("  %-48s %8.2f ms   (goal: under 50 ms; the cp before it, %.2f ms, not counted)\n",
                "clearing all of them", (clear.seconds - copy.seconds) * 1e3, copy.seconds * 1e3);
    std::printf("  %-48s %8.2f ms   (goal: under 50 ms)  peak %6.2f MiB\n", "nothing left to clear",
                again.seconds * 1e3, again.peak_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 5 && std::string(argv[1]) == "--spawn") return spawn_main(argc, argv);
    const std::size_t payload_mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t clear_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    const fs::path dir = fs::temp_directory_path() / ("picslice-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bench_dir = dir;

    std::printf("picture-like payload: %zu MiB of 8-bit rows, median of %d runs\n", payload_mib, runs);
    const Bytes rows = picwriter::picture_like(payload_mib << 20, 1);
    write_file(dir / "plain.raw", rows);
    if (std::system(("gzip -6 -c '" + (dir / "plain.raw").string() + "' > '" + (dir / "plain.gz").string() + "'").c_str()) != 0)
        return 1;
    const bool lz4 = have("lz4") &&
        std::system(("lz4 -q -c '" + (dir / "plain.raw").string() + "' > '" + (dir / "plain.lz4").string() + "'").c_str()) == 0;

    const Measure gzip = measure({"gzip", "-dc", "plain.gz"}, dir, (dir / "gzip.out").string());
    const Measure cp = measure({"cp", "plain.raw", "cp.out"}, dir);
    Measure lz4_time;
    std::printf("reference tools, writing %zu MiB into a file:\n", payload_mib);
    row("gzip -dc", gzip, rows.size());
    if (lz4) {
        lz4_time = measure({"lz4", "-dc", "plain.lz4"}, dir, (dir / "lz4.out").string());
        row("lz4 -dc", lz4_time, rows.size());
        against("gzip", gzip, lz4_time);
    }
    row("cp", cp, rows.size());

    std::printf("picslice over one container, writing the .BMP:\n");
    const char* names[] = {"stored", "run-length", "LZ77", "LZ77 over run-length"};
    for (int packing = 0; packing < 4; ++packing) {
        const std::string file = "p" + std::to_string(packing) + ".shg";
        const Bytes c = container_of(packing, rows);
        write_file(dir / file, c);
        const std::string label = std::string("picslice, ") + names[packing] + " (" +
                                  std::to_string(c.size() >> 20) + " MiB packed)";
        if (packing == 0) {  // stored: against cp of the same container, run for run
            const auto both = measure_pair({PICSLICE_BINARY, file}, {"cp", file, "cp.out"}, dir);
            row(label.c_str(), both.first, rows.size());
            row("cp of that container, its runs in turn", both.second, c.size());
            std::printf("  %-48s time %.2fx cp's (goal: within 1.05x)\n", "", both.first.seconds / both.second.seconds);
            // For the record: each run writes a new name, so no old output is
            // replaced; removing the last run's output is counted on both sides.
            const auto fresh = measure_pair({"sh", "-c", "rm -rf a && mkdir a && exec '" PICSLICE_BINARY "' -o a " + file},
                                            {"sh", "-c", "rm -rf b && mkdir b && exec cp " + file + " b/"}, dir);
            std::printf("  %-48s time %.2fx cp's (%.1f against %.1f ms)\n", "the same, each run into an empty folder",
                        fresh.first.seconds / fresh.second.seconds, fresh.first.seconds * 1e3, fresh.second.seconds * 1e3);
            continue;
        }
        if (!lz4) {
            const Measure m = measure({PICSLICE_BINARY, file}, dir);
            row(label.c_str(), m, rows.size());
            against("gzip", gzip, m);
            continue;
        }
        // Against lz4, run for run: the machine's speed drifts.
        const auto both = measure_pair({PICSLICE_BINARY, file}, {"lz4", "-dc", "plain.lz4"}, dir,
                                       (dir / "lz4.out").string());
        row(label.c_str(), both.first, rows.size());
        std::printf("  %-48s rate %.2fx lz4's, its runs in turn (%.1f ms) (goal: 1x or more)\n", "",
                    both.second.seconds / both.first.seconds, both.second.seconds * 1e3);
        against("gzip", gzip, both.first);
    }
    std::printf("decode_stream alone, in process, to /dev/null:\n");
    const char* goals[] = {"", "", "   (goal: 1200 MB/s or more)", "   (goal: 1000 MB/s or more)"};
    for (int packing = 0; packing < 4; ++packing)
        std::printf("  %-48s %9.1f MB/s%s\n", names[packing],
                    decode_rate(dir / ("p" + std::to_string(packing) + ".shg"), packing, rows.size()), goals[packing]);
    for (int packing = 0; packing < 4; ++packing) fs::remove(dir / ("p" + std::to_string(packing) + ".shg"));

    std::printf("dpiclear on a %zu MiB container:\n", clear_mib);
    {
        const Bytes small = container_of(0, Bytes(1024, 1));
        const Bytes filler = picwriter::picture_like(1 << 20, 2);
        std::ofstream f(dir / "big.mrb", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(small.data()), static_cast<std::streamsize>(small.size()));
        for (std::size_t i = 0; i < clear_mib; ++i)
            f.write(reinterpret_cast<const char*>(filler.data()), static_cast<std::streamsize>(filler.size()));
    }
    const std::size_t big = static_cast<std::size_t>(fs::file_size(dir / "big.mrb"));
    // Each run first puts the 96 dpi back (C0 00 C0 00 at offset 10, the
    // XDpi and YDpi of picture 0), so that every run has a bitmap to clear;
    // cp gets the same dd in front of it.
    const std::string restore =
        "printf '\\300\\000\\300\\000' | dd of=big.mrb bs=1 seek=10 conv=notrunc status=none && ";
    const Measure cp_big = measure({"sh", "-c", restore + "cp big.mrb big.copy"}, dir);
    const Measure clear_backup = measure({"sh", "-c", restore + DPICLEAR_BINARY " big.mrb"}, dir);
    const Measure clear_fast = measure({"sh", "-c", restore + DPICLEAR_BINARY " /b big.mrb"}, dir);
    const Measure restore_only = measure({"sh", "-c", restore + "true"}, dir);
    const Measure clear_alone = measure({DPICLEAR_BINARY, "/b", "big.mrb"}, dir);
    row("dd, then cp", cp_big, big);
    std::printf("  %-48s %8.1f ms   time %.2fx cp's (goal: within 1.2x)\n", "dd, then dpiclear with its backup",
                clear_backup.seconds * 1e3, clear_backup.seconds / cp_big.seconds);
    std::printf("  %-48s %8.2f ms   of which dd %.2f ms (goal: under 10 ms)  peak %6.2f MiB\n",
                "dd, then dpiclear /b", clear_fast.seconds * 1e3, restore_only.seconds * 1e3,
                clear_fast.peak_kib / 1024.0);
    std::printf("  %-48s %8.2f ms   (nothing left to clear)\n", "dpiclear /b alone", clear_alone.seconds * 1e3);

    picjoin_bench(dir, rows);
    help_file_bench(dir);
    help_directory_bench(dir);
    real_pictures_bench(dir);
    many_bitmaps_bench(dir);

    fs::remove_all(dir);
    return 0;
}
