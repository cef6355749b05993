// Speed and memory of the tools, measured as whole processes side by side
// with gzip, lz4 and cp on the same bytes (never run by the tests):
//   bench [MiB for the picture payload, default 64] [MiB for dpiclear, default 1024]
//   bench png [MiB]: the PNG figures alone;  bench files: the runs over many small files alone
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

#include <zlib.h>

#include "picfmt.h"
#include "picwriter.h"
#include "png.h"

using picwriter::operator+;

namespace {

namespace fs = std::filesystem;
using picwriter::Bytes;

constexpr int runs = 5;

struct Measure {
    double seconds = 0;      // median wall time
    long peak_kib = 0;       // largest resident set of the runs
    double cpu_seconds = 0;  // median processor time, user and system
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
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::fprintf(f, "%.9f %ld %.9f\n", t, long(usage.ru_maxrss), cpu);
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
    std::vector<double> cpu_times;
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
        double t = 0, cpu = 0;
        long kib = 0;
        std::FILE* f = std::fopen(runner[2].c_str(), "r");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !f || std::fscanf(f, "%lf %ld %lf", &t, &kib, &cpu) != 3) {
            std::fprintf(stderr, "bench: %s did not run\n", name.c_str());
            std::exit(1);
        }
        std::fclose(f);
        times.push_back(t);
        cpu_times.push_back(cpu);
        m.peak_kib = std::max(m.peak_kib, kib);
    }

    Measure result() {
        std::sort(times.begin(), times.end());
        m.seconds = times[times.size() / 2];
        std::sort(cpu_times.begin(), cpu_times.end());
        m.cpu_seconds = cpu_times[cpu_times.size() / 2];
        return m;
    }
};

Measure measure(const std::vector<std::string>& argv, const fs::path& dir,
                const std::string& out_path = "/dev/null", int times = runs) {
    Command c(argv, dir, out_path);
    for (int i = 0; i < times; ++i) c.run_once();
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
    ca.cpu_times.clear();
    cb.cpu_times.clear();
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

double processor_seconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The library alone: decode_stream in this process, from the file cache to
// /dev/null (no file system behind it): its median wall time, and its
// median processor time (LZ77 over run-length decodes in two threads).
struct DecodeTime {
    double seconds = 0;
    double cpu_seconds = 0;
};

DecodeTime decode_time(const fs::path& container, int packing) {
    std::vector<double> times, cpu_times;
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
        const double cpu_start = processor_seconds();
        const auto start = std::chrono::steady_clock::now();
        picfmt::decode_stream(packing, *in, h.CompressedSize, *out);
        out->close();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu_times.push_back(processor_seconds() - cpu_start);
        std::fclose(in_file);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    return {times[times.size() / 2], cpu_times[cpu_times.size() / 2]};
}

double decode_rate(const fs::path& container, int packing, std::size_t plain_size) {
    return mb(plain_size) / decode_time(container, packing).seconds;
}

// The writer's own time: the bytes, already in memory, written into a new
// file in an empty folder of dir in the output's 512 KiB blocks, as the
// writer thread writes them; the median processor time (of this process,
// which does nothing else meanwhile).
double writer_seconds(const fs::path& dir, const Bytes& bytes) {
    constexpr std::size_t block = 512 * 1024;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const fs::path folder = dir / ("writer" + std::to_string(i));
        fs::create_directories(folder);
        const double start = processor_seconds();
        std::FILE* f = std::fopen((folder / "out.bmp").c_str(), "wb");
        const int fd = fileno(f);
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            const std::size_t n = std::min(block, bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        std::fclose(f);
        times.push_back(processor_seconds() - start);
        fs::remove_all(folder);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// picjoin on the payload as an 8-bit .BMP, every packing, against lz4 -1,
// zstd -1, gzip -1 and cp on the same file: rate, size and peak memory.
Bytes payload_bmp(const Bytes& rows) {
    const std::uint32_t height = static_cast<std::uint32_t>(rows.size() / 1024);
    return picwriter::bmp_headers({std::uint32_t(54 + 1024 + rows.size()), 54 + 1024, 1024, height, 1, 8,
                                   std::uint32_t(rows.size()), 3792, 3792, 256, 0}) +
           Bytes(1024, 0x40) + rows;
}

std::uint64_t size_of(const fs::path& p) { return fs::exists(p) ? std::uint64_t(fs::file_size(p)) : 0; }

void packed_row(const char* what, const Measure& m, std::size_t plain, std::uint64_t packed) {
    std::printf("  %-48s %8.1f ms %9.1f MB/s  peak %6.2f MiB  %5.1f%%\n", what, m.seconds * 1e3, mb(plain) / m.seconds,
                m.peak_kib / 1024.0, 100.0 * double(packed) / double(plain));
}

void picjoin_pack_bench(const fs::path& dir, const Bytes& rows) {
    write_file(dir / "payload.bmp", payload_bmp(rows));
    const std::size_t plain = rows.size();
    std::printf("picjoin over the payload as an 8-bit .BMP (%zu MiB of pixels), with the compressors as peers:\n",
                plain >> 20);
    long peak = 0;

    // Stored: against cp, into an empty folder each run (nothing replaced),
    // and over the last run's output against cp to a temporary name and mv.
    const auto fresh = measure_pair({"sh", "-c", "rm -rf a && mkdir a && exec '" PICJOIN_BINARY "' --pack stored a/j.shg payload.bmp"},
                                    {"sh", "-c", "rm -rf b && mkdir b && exec cp payload.bmp b/"}, dir);
    row("picjoin --pack stored, into an empty folder", fresh.first, plain);
    row("cp of the .BMP, the same way, its runs in turn", fresh.second, plain);
    std::printf("  %-48s time %.2fx cp's (goal: within 1.2x)\n", "", fresh.first.seconds / fresh.second.seconds);
    const auto replacing = measure_pair({PICJOIN_BINARY, "--pack", "stored", "j.shg", "payload.bmp"},
                                        {"sh", "-c", "cp payload.bmp c.tmp && exec mv c.tmp c.out"}, dir);
    std::printf("  %-48s time %.2fx cp and mv's (%.1f against %.1f ms)\n", "the same over the last run's output",
                replacing.first.seconds / replacing.second.seconds, replacing.first.seconds * 1e3,
                replacing.second.seconds * 1e3);
    peak = std::max(peak, replacing.first.peak_kib);

    // The peers, each writing its file.
    struct Peer {
        const char* name;
        std::vector<std::string> argv;
        Measure m;
        std::uint64_t size = 0;
    };
    std::vector<Peer> peers = {{"lz4 -1", {"lz4", "-1", "-q", "-c", "payload.bmp"}, {}, 0},
                               {"zstd -1", {"zstd", "-1", "-q", "-c", "payload.bmp"}, {}, 0},
                               {"gzip -1", {"gzip", "-1", "-c", "payload.bmp"}, {}, 0}};
    for (Peer& p : peers) {
        if (!have(p.argv[0])) continue;
        p.m = measure(p.argv, dir, (dir / "peer.out").string());
        p.size = size_of(dir / "peer.out");
        packed_row(p.name, p.m, plain, p.size);
    }
    auto peer_rate = [&peers](const char* name, const Measure& m) {
        for (const Peer& p : peers)
            if (std::string(p.name) == name && p.m.seconds > 0)
                std::printf("  %-48s rate %.2fx %s's\n", "", p.m.seconds / m.seconds, name);
    };

    // Run-length against lz4 -1, run for run.
    const auto rle = measure_pair({PICJOIN_BINARY, "--pack", "rle", "j.shg", "payload.bmp"},
                                  {"lz4", "-1", "-q", "-c", "payload.bmp"}, dir, (dir / "peer.out").string());
    packed_row("picjoin --pack rle", rle.first, plain, size_of(dir / "j.shg"));
    std::printf("  %-48s rate %.2fx lz4 -1's, its runs in turn (goal: 1x or more)\n", "",
                rle.second.seconds / rle.first.seconds);
    peak = std::max(peak, rle.first.peak_kib);

    // The optimal parse, once (it is slow), for its rate and the size the
    // others are held against.
    Command best_run({PICJOIN_BINARY, "--pack", "lz77", "--best", "best.shg", "payload.bmp"}, dir, "/dev/null");
    best_run.run_once();
    best_run.run_once();
    const Measure best = best_run.result();
    const std::uint64_t optimal = size_of(dir / "best.shg");
    packed_row("picjoin --pack lz77 --best (the optimal parse)", best, plain, optimal);
    std::printf("  %-48s (goal: above 5 MB/s; median of 2 runs)\n", "");
    peak = std::max(peak, best.peak_kib);

    const Measure lz77 = measure({PICJOIN_BINARY, "--pack", "lz77", "j.shg", "payload.bmp"}, dir);
    const std::uint64_t lz77_size = size_of(dir / "j.shg");
    packed_row("picjoin --pack lz77", lz77, plain, lz77_size);
    std::printf("  %-48s size %.4fx the optimal parse's (goal: 1.01x or less)\n", "", double(lz77_size) / double(optimal));
    std::printf("  %-48s (goal: 150 MB/s, 2.27x gzip -1's 66 MB/s where it was measured)\n", "");
    peer_rate("zstd -1", lz77);
    peer_rate("gzip -1", lz77);
    peak = std::max(peak, lz77.peak_kib);

    const Measure both = measure({PICJOIN_BINARY, "--pack", "both", "j.shg", "payload.bmp"}, dir);
    packed_row("picjoin --pack both", both, plain, size_of(dir / "j.shg"));
    peak = std::max(peak, both.peak_kib);
    const Measure smallest = measure({PICJOIN_BINARY, "j.shg", "payload.bmp"}, dir);
    packed_row("picjoin (smallest: stored, rle, lz77 in one pass)", smallest, plain, size_of(dir / "j.shg"));
    peak = std::max(peak, smallest.peak_kib);
    std::printf("  %-48s %.2f MiB, the most of any packing above (goal: under 8 MiB)\n", "picjoin peak memory",
                peak / 1024.0);
    for (const char* f : {"payload.bmp", "j.shg", "best.shg", "peer.out", "c.out"}) fs::remove(dir / f);
    fs::remove_all(dir / "a");
    fs::remove_all(dir / "b");
}

Bytes read_picture(const fs::path& p) {
    Bytes b(static_cast<std::size_t>(fs::file_size(p)));
    std::ifstream f(p, std::ios::binary);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

// picjoin --pack lz77 against the optimal parse on a second picture-like
// payload: ../shared/bench/gen_payload.c's screens of tiles (flat areas,
// dithered gradients, text, noisy photographs), 1024 bytes a row.
void picjoin_tiled_payload_bench(const fs::path& dir, std::size_t mib) {
    const fs::path source = fs::path(SHARED_DIR) / "bench" / "gen_payload.c";
    const fs::path work = dir / "tiled";
    fs::create_directories(work);
    const std::string gen = (work / "gen_payload").string(), raw = (work / "tiled.raw").string();
    if (!fs::exists(source) || !have("cc") ||
        std::system(("cc -O2 -o '" + gen + "' '" + source.string() + "' && '" + gen + "' picture " +
                     std::to_string(mib << 20) + " '" + raw + "'").c_str()) != 0) {
        std::printf("picjoin over gen_payload's pictures: skipped (no %s, or no cc)\n", source.string().c_str());
        return;
    }
    const Bytes rows = read_picture(raw);
    write_file(work / "tiled.bmp", payload_bmp(rows));
    std::printf("picjoin over gen_payload's pictures as an 8-bit .BMP (%zu MiB of pixels):\n", rows.size() >> 20);
    Command best_run({PICJOIN_BINARY, "--pack", "lz77", "--best", "best.shg", "tiled.bmp"}, work, "/dev/null");
    best_run.run_once();
    best_run.run_once();
    const Measure best = best_run.result();
    const std::uint64_t optimal = size_of(work / "best.shg");
    packed_row("picjoin --pack lz77 --best (the optimal parse)", best, rows.size(), optimal);
    const Measure lz77 = measure({PICJOIN_BINARY, "--pack", "lz77", "j.shg", "tiled.bmp"}, work);
    const std::uint64_t lz77_size = size_of(work / "j.shg");
    packed_row("picjoin --pack lz77", lz77, rows.size(), lz77_size);
    std::printf("  %-48s size %.4fx the optimal parse's (goal: 1.01x or less), %.1f MB/s (goal: 150 MB/s)\n", "",
                double(lz77_size) / double(optimal), mb(rows.size()) / lz77.seconds);
    fs::remove_all(work);
}

// The name of a file in dir that starts with prefix and is not except, or
// empty.
std::string file_starting(const fs::path& dir, const std::string& prefix, const std::string& except) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != except && name.rfind(prefix, 0) == 0) return name;
    }
    return std::string();
}

// The edit loop: the screenshot as a help file's |bm0, split with its
// catalogue, its .BMP changed (a reserved header byte, so that the pixels
// stay) and its container rebuilt with --pack smallest, as it goes back
// into the help file.
void help_file_loop_bench(const fs::path& shot, const fs::path& loop, std::uint64_t compiler) {
    fs::create_directories(loop);
    write_file(loop / "shot.hlp", picwriter::help_file({{"|bm0", read_picture(shot)}}).bytes);
    if (std::system(("cd '" + loop.string() + "' && '" PICSLICE_BINARY "' --json shot.hlp > c.json 2>/dev/null").c_str()) != 0)
        return;
    const std::string picture = file_starting(loop, "shot-bm0.", "");
    if (picture.empty()) return;
    Bytes b = read_picture(loop / picture);
    if (b.size() > 6) b[6] ^= 1;
    write_file(loop / picture, b);
    if (std::system(("cd '" + loop.string() + "' && '" PICJOIN_BINARY "' --pack smallest --catalogue c.json >/dev/null 2>&1").c_str()) != 0)
        return;
    const std::string container = file_starting(loop, "shot-bm0.", picture);
    if (container.empty()) return;
    const std::uint64_t size = size_of(loop / container);
    std::printf("  %-48s %8llu bytes  %.2fx the compiler's (goal: the smaller of LZ77 and LZ77 over run-length)\n",
                "picjoin --pack smallest, into its help file", static_cast<unsigned long long>(size),
                double(size) / double(compiler));
}

// A help compiler's 8-bit screenshot split and joined again with the
// default packing, against the compiler's own container.
void screenshot_bench(const fs::path& dir) {
    const fs::path shot = fs::path(SHARED_DIR) / "realworld" / "eudorawin-mailsite-bm0.shg";
    if (!fs::exists(shot)) {
        std::printf("a compiler's screenshot: skipped, no %s\n", shot.string().c_str());
        return;
    }
    const fs::path work = dir / "shot";
    fs::create_directories(work);
    fs::copy_file(shot, work / "shot.shg");
    if (std::system(("cd '" + work.string() + "' && '" PICSLICE_BINARY "' shot.shg >/dev/null 2>&1").c_str()) != 0) {
        std::printf("a compiler's screenshot: picslice did not split it\n");
        return;
    }
    const std::string bmp = file_starting(work, "", "shot.shg");
    const std::uint64_t compiler = size_of(work / "shot.shg");
    std::printf("a compiler's 8-bit screenshot (%s, %llu bytes as the compiler packed it), split and joined again:\n",
                shot.filename().string().c_str(), static_cast<unsigned long long>(compiler));
    struct Way {
        const char* what;
        std::vector<std::string> options;
    };
    const Way ways[] = {{"picjoin (the default, smallest)", {}},
                        {"picjoin --best", {"--best"}},
                        {"picjoin --pack both (smallest where it is read)", {"--pack", "both"}},
                        {"picjoin --pack both --best", {"--pack", "both", "--best"}}};
    for (const Way& w : ways) {
        std::string command = "cd '" + work.string() + "' && '" PICJOIN_BINARY "'";
        for (const std::string& o : w.options) command += " " + o;
        command += " j.shg '" + bmp + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) continue;
        const std::uint64_t size = size_of(work / "j.shg");
        std::printf("  %-48s %8llu bytes  %.2fx the compiler's\n", w.what, static_cast<unsigned long long>(size),
                    double(size) / double(compiler));
    }
    help_file_loop_bench(work / "shot.shg", work / "loop", compiler);
    fs::remove_all(work);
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
    // Run for run against cp: the machine's speed drifts.
    const auto both =
        measure_pair({"sh", "-c", std::string("d=$(mktemp -d -p runs) && cd $d && exec ") + PICSLICE_BINARY + " ../../in/*"},
                     {"sh", "-c", "d=$(mktemp -d -p runs) && exec cp in/* $d/"}, work);
    const Measure& split = both.first;
    const Measure& cp = both.second;
    const Measure mk = measure({"sh", "-c", "d=$(mktemp -d -p runs)"}, work);
    const double split_time = split.seconds - mk.seconds, cp_time = cp.seconds - mk.seconds;
    std::printf("picslice over %d real pictures (the %zu winfile ones of ../shared/realworld, %.1f MB), one run:\n", files,
                pictures.size(), mb(static_cast<std::size_t>(bytes)));
    std::printf("  %-48s %8.1f ms  peak %6.2f MiB\n", "picslice ../../in/*", split_time * 1e3, split.peak_kib / 1024.0);
    std::printf("  %-48s %8.1f ms  (mktemp before each, %.1f ms, not counted)\n", "cp of the same files", cp_time * 1e3,
                mk.seconds * 1e3);
    std::printf("  %-48s time %.2fx cp's (goal: within 1.2x)\n", "", split_time / cp_time);
    fs::remove_all(work);
}

// 10,000 copies of every container of ../shared/realworld (its screenshots
// among its icons) split in one run into an empty folder, against cp
// writing the same outputs: the files one such run wrote, copied into an
// empty folder.
void real_containers_bench(const fs::path& dir) {
    const fs::path shared = fs::path(SHARED_DIR) / "realworld";
    std::vector<fs::path> containers;
    if (fs::is_directory(shared))
        for (const auto& e : fs::directory_iterator(shared))
            if (e.path().extension() == ".shg" || e.path().extension() == ".mrb") containers.push_back(e.path());
    std::sort(containers.begin(), containers.end());
    if (containers.empty()) {
        std::printf("10,000 real containers: skipped, no containers in %s\n", shared.string().c_str());
        return;
    }
    constexpr int files = 10000;
    const fs::path work = dir / "containers";
    fs::create_directories(work / "in");
    fs::create_directories(work / "out");
    fs::create_directories(work / "runs");
    for (int i = 0; i < files; ++i) {
        const fs::path& from = containers[static_cast<std::size_t>(i) % containers.size()];
        fs::copy_file(from, work / "in" / (std::to_string(i) + "-" + from.filename().string()));
    }
    if (std::system(("cd '" + (work / "out").string() + "' && '" PICSLICE_BINARY "' ../in/* >/dev/null 2>&1").c_str()) != 0) {
        std::printf("10,000 real containers: picslice did not split them\n");
        fs::remove_all(work);
        return;
    }
    std::uint64_t bytes = 0;
    std::size_t outputs = 0;
    for (const auto& e : fs::directory_iterator(work / "out")) {
        bytes += e.file_size();
        ++outputs;
    }
    const auto both =
        measure_pair({"sh", "-c", std::string("d=$(mktemp -d -p runs) && cd $d && exec ") + PICSLICE_BINARY + " ../../in/*"},
                     {"sh", "-c", "d=$(mktemp -d -p runs) && exec cp out/* $d/"}, work);
    const Measure mk = measure({"sh", "-c", "d=$(mktemp -d -p runs)"}, work);
    const double split_time = both.first.seconds - mk.seconds, cp_time = both.second.seconds - mk.seconds;
    std::printf("picslice over %d real containers (the %zu of ../shared/realworld, copied round), writing %zu files, %.1f MB:\n",
                files, containers.size(), outputs, mb(static_cast<std::size_t>(bytes)));
    std::printf("  %-48s %8.1f ms  processor %.1f ms  peak %6.2f MiB\n", "picslice ../../in/*", split_time * 1e3,
                (both.first.cpu_seconds - mk.cpu_seconds) * 1e3, both.first.peak_kib / 1024.0);
    std::printf("  %-48s %8.1f ms  processor %.1f ms  (mktemp before each, %.1f ms, not counted)\n",
                "cp of the outputs it writes", cp_time * 1e3, (both.second.cpu_seconds - mk.cpu_seconds) * 1e3,
                mk.seconds * 1e3);
    std::printf("  %-48s time %.2fx cp's (goal: within 1.2x)\n", "", split_time / cp_time);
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

// Whole runs over each packing of the payload, on the bench's folder and,
// where there is one, on tmpfs (/dev/shm): each run into an empty folder
// against cp of the decoded bytes into one, run for run; and the processor
// time of runs that replace their old output, over their wall time.
void whole_runs_bench(const fs::path& base, const char* what, const Bytes& rows) {
    const fs::path dir = base / "whole";
    fs::create_directories(dir / "runs");
    write_file(dir / "plain.raw", rows);
    std::printf("picslice whole runs %s, %zu MiB of pixels, against the machine's floor:\n", what, rows.size() >> 20);
    const Measure mk = measure({"sh", "-c", "d=$(mktemp -d -p runs)"}, dir);
    const double writer = writer_seconds(dir, rows);
    std::printf("  %-48s %8.1f ms processor time\n", "the writer's own time (writing the bytes alone)", writer * 1e3);
    const char* names[] = {"stored", "run-length", "LZ77", "LZ77 over run-length"};
    for (int packing = 0; packing < 4; ++packing) {
        const std::string file = "p" + std::to_string(packing) + ".shg";
        write_file(dir / file, container_of(packing, rows));
        const DecodeTime decoder = decode_time(dir / file, packing);
        const auto fresh = measure_pair(
            {"sh", "-c", "d=$(mktemp -d -p runs) && exec '" PICSLICE_BINARY "' -o $d " + file},
            {"sh", "-c", "d=$(mktemp -d -p runs) && exec cp plain.raw $d/"}, dir);
        const double split = fresh.first.seconds - mk.seconds, cp = fresh.second.seconds - mk.seconds;
        const double processor = fresh.first.cpu_seconds - mk.cpu_seconds;
        std::printf("  %s, into an empty folder:\n", names[packing]);
        const double floor_cpu = decoder.cpu_seconds + writer;
        std::printf("  %-48s %8.1f ms (processor %.1f ms), cp of the output %.1f ms, the writer %.1f ms\n",
                    "  floor: the decoder alone in memory", decoder.seconds * 1e3, decoder.cpu_seconds * 1e3, cp * 1e3,
                    writer * 1e3);
        std::printf("  %-48s %8.1f ms: %.2fx max(decoder alone, cp) (goal: within 1.15x); %.2fx cp's\n", "  wall time",
                    split * 1e3, split / std::max(decoder.seconds, cp), split / cp);
        std::printf("  %-48s %8.1f ms: %.2fx decoder alone + writer, %.1f ms (goal: within 1.15x)\n", "  processor time",
                    processor * 1e3, processor / floor_cpu, floor_cpu * 1e3);
        const Measure again = measure({PICSLICE_BINARY, file}, dir);
        std::printf("  %-48s %8.1f ms, processor %.1f ms: %.2fx decoder alone + writer\n", "  over its old output",
                    again.seconds * 1e3, again.cpu_seconds * 1e3, again.cpu_seconds / floor_cpu);
        fs::remove_all(dir / "runs");
        fs::create_directories(dir / "runs");
        fs::remove(dir / file);
        fs::remove(dir / ("p" + std::to_string(packing) + ".vga"));
    }
    std::printf("  (mktemp before each run, %.1f ms, processor %.1f ms, not counted)\n", mk.seconds * 1e3,
                mk.cpu_seconds * 1e3);
    fs::remove_all(dir);
}

// Start-up: the version, and a tiny file split, each against cp of a tiny
// file, run for run.
void start_up_bench(const fs::path& base) {
    const fs::path dir = base / "start";
    fs::create_directories(dir);
    write_file(dir / "tiny.shg", picwriter::small_container());
    write_file(dir / "tiny.txt", picwriter::bytes("x"));
    const auto version = measure_pair({PICSLICE_BINARY, "--version"}, {"cp", "tiny.txt", "tiny.out"}, dir);
    const auto tiny = measure_pair({PICSLICE_BINARY, "tiny.shg"}, {"cp", "tiny.txt", "tiny.out"}, dir);
    std::printf("start-up, against cp of a tiny file (%.2f ms):\n", version.second.seconds * 1e3);
    std::printf("  %-48s %8.2f ms   time %.2fx cp's (goal: at most 1x)\n", "picslice --version",
                version.first.seconds * 1e3, version.first.seconds / version.second.seconds);
    std::printf("  %-48s %8.2f ms   time %.2fx cp's (goal: at most 1x)\n", "picslice tiny.shg", tiny.first.seconds * 1e3,
                tiny.first.seconds / tiny.second.seconds);
    fs::remove_all(dir);
}

// One run over 100,000 small containers named on the command line: its
// peak memory.
void many_files_memory_bench(const fs::path& base) {
    constexpr int files = 100000;
    const fs::path dir = base / "hundred";
    fs::create_directories(dir / "out");
    const Bytes picture = picwriter::small_container();
    for (int i = 0; i < files; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.shg", i);
        write_file(dir / name, picture);
    }
    // The names as the shell's ?????.shg gives them, sorted, but no shell
    // in between: the --spawn helper execs picslice itself, as GNU time
    // does, so that the peak is picslice's own and not the shell's while
    // it expands the pattern.
    std::vector<std::string> argv = {PICSLICE_BINARY, "-o", "out"};
    argv.reserve(files + 3);
    for (int i = 0; i < files; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.shg", i);
        argv.push_back(name);
    }
    Command c(argv, dir, "/dev/null");
    c.run_once();
    const Measure m = c.result();
    std::printf("picslice over %d small files in one run:\n", files);
    std::printf("  %-48s %8.1f ms   peak %6.2f MiB (goal: under 8 MiB)\n", "picslice -o out ?????.shg", m.seconds * 1e3,
                m.peak_kib / 1024.0);
    fs::remove_all(dir);
}

// Bytes counted, not kept.
class CountingSink : public webfmt::Sink {
public:
    using Sink::write;
    void write(const unsigned char*, std::size_t n) override { bytes += n; }
    std::size_t bytes = 0;
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}

// The PNG writer alone, in this process, on a .BMP file's bytes (40-byte
// header, 1, 4, 8 or 24 bits): its size and median time at a level.
std::pair<std::size_t, double> png_of_bmp(const Bytes& bmp, int level, int repeat = runs) {
    webfmt::PngFormat f;
    f.width = le32(bmp, 18);
    f.height = le32(bmp, 22);
    f.bits_per_pixel = bmp[28];
    f.level = level;
    const std::uint32_t offset = le32(bmp, 10);
    if (f.bits_per_pixel <= 8) {
        const std::size_t entries = std::min<std::size_t>((offset - 54) / 4, std::size_t(1) << f.bits_per_pixel);
        f.palette.assign(bmp.begin() + 54, bmp.begin() + 54 + 4 * entries);
    }
    const std::size_t stride = (std::size_t(f.bits_per_pixel) * f.width + 31) / 32 * 4;
    std::vector<double> times;
    std::size_t size = 0;
    for (int i = 0; i < repeat; ++i) {
        CountingSink sink;
        const auto start = std::chrono::steady_clock::now();
        webfmt::PngWriter w(sink, f);
        for (std::uint32_t y = f.height; y-- > 0;) w.write_row(&bmp[offset + std::size_t(y) * stride]);
        w.finish();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        size = sink.bytes;
    }
    std::sort(times.begin(), times.end());
    return {size, times[times.size() / 2]};
}

// The PNG writer in this process over a .BMP file's bytes: as it writes for
// picslice (the colours counted first, then the smallest form) at a level,
// or, with earlier, as it wrote before: the rows as given, streamed through
// zlib at level 6. Its size and median time.
std::pair<std::size_t, double> png_writer_alone(const Bytes& bmp, int level, bool earlier) {
    webfmt::PngFormat f;
    f.width = le32(bmp, 18);
    f.height = le32(bmp, 22);
    f.bits_per_pixel = bmp[28];
    f.level = earlier ? 6 : level;
    const std::uint32_t offset = le32(bmp, 10);
    if (f.bits_per_pixel <= 8) {
        const std::size_t entries = std::min<std::size_t>((offset - 54) / 4, std::size_t(1) << f.bits_per_pixel);
        f.palette.assign(bmp.begin() + 54, bmp.begin() + 54 + 4 * entries);
    }
    if (earlier) f.whole_limit = 0;
    const std::size_t stride = (std::size_t(f.bits_per_pixel) * f.width + 31) / 32 * 4;
    std::vector<double> times;
    std::size_t size = 0;
    for (int i = 0; i < runs; ++i) {
        CountingSink sink;
        const auto start = std::chrono::steady_clock::now();
        if (earlier) {
            webfmt::PngWriter w(sink, f);
            for (std::uint32_t y = f.height; y-- > 0;) w.write_row(&bmp[offset + std::size_t(y) * stride]);
            w.finish();
        } else {
            webfmt::write_png(sink, f, [&](std::uint32_t y) { return &bmp[offset + std::size_t(f.height - 1 - y) * stride]; });
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        size = sink.bytes;
    }
    std::sort(times.begin(), times.end());
    return {size, times[times.size() / 2]};
}

std::uint64_t folder_bytes(const fs::path& d, const std::string& extension) {
    std::uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(d))
        if (e.path().extension() == extension) n += std::uint64_t(e.file_size());
    return n;
}

// The real pictures as PNG files: picslice --png against optipng -o2 over
// the same .BMP files, and --png-best against zopflipng -m over picslice's
// PNGs, each measured here (a tool that is missing is skipped); the writer
// alone against the earlier writer (as given, zlib level 6) over the same rows.
void png_tools_bench(const fs::path& dir) {
    const fs::path shared = fs::path(SHARED_DIR) / "realworld";
    if (!fs::is_directory(shared)) {
        std::printf("the real pictures as PNG files: skipped, no %s\n", shared.string().c_str());
        return;
    }
    const fs::path work = dir / "tools";
    for (const char* folder : {"b", "p", "q", "o", "z"}) fs::create_directories(work / folder);
    std::vector<std::string> inputs;
    for (const auto& e : fs::directory_iterator(shared))
        if (e.path().extension() == ".shg" || e.path().extension() == ".mrb") inputs.push_back(e.path().string());
    std::sort(inputs.begin(), inputs.end());
    auto args = [&inputs](std::vector<std::string> a) {
        a.insert(a.end(), inputs.begin(), inputs.end());
        return a;
    };
    measure(args({PICSLICE_BINARY, "-q", "-o", "b"}), work, "/dev/null", 1);
    const Measure png = measure(args({PICSLICE_BINARY, "-q", "--png", "-o", "p"}), work);
    const Measure best = measure(args({PICSLICE_BINARY, "-q", "--png-best", "-o", "q"}), work);
    std::vector<std::string> bmps;
    for (const auto& e : fs::directory_iterator(work / "b"))
        if (e.path().extension() != ".wmf") bmps.push_back(e.path().filename().string());
    std::sort(bmps.begin(), bmps.end());
    const std::uint64_t png_bytes = folder_bytes(work / "p", ".png"), best_bytes = folder_bytes(work / "q", ".png");
    std::printf("the real pictures of %s as PNG files (%zu pictures; %s deflates whole rows):\n",
                shared.string().c_str(), bmps.size(), webfmt::png_deflater());
    std::printf("  %-48s %8.1f ms  %8llu bytes\n", "picslice --png (level 7)", png.seconds * 1e3,
                static_cast<unsigned long long>(png_bytes));
    std::printf("  %-48s %8.1f ms  %8llu bytes\n", "picslice --png-best (level 12)", best.seconds * 1e3,
                static_cast<unsigned long long>(best_bytes));
    double before = 0, now = 0, now_best = 0;
    std::uint64_t before_bytes = 0;
    for (const std::string& b : bmps) {
        const Bytes bmp = read_picture(work / "b" / b);
        const auto [old_size, old_time] = png_writer_alone(bmp, 0, true);
        before += old_time;
        before_bytes += old_size;
        now += png_writer_alone(bmp, webfmt::png_default_level, false).second;
        now_best += png_writer_alone(bmp, webfmt::png_best_level, false).second;
    }
    std::printf("  %-48s %8.2f ms  %8llu bytes\n", "the earlier writer alone (as given, zlib 6)", before * 1e3,
                static_cast<unsigned long long>(before_bytes));
    std::printf("  %-48s %8.2f ms  time %.2fx the earlier's (goal: 1x or less), bytes %.3fx\n", "the writer alone, level 7",
                now * 1e3, now / before, double(png_bytes) / double(before_bytes));
    std::printf("  %-48s %8.2f ms  time %.2fx the earlier's\n", "the writer alone, level 12", now_best * 1e3, now_best / before);
    if (have("optipng")) {
        std::string loop = "for f in b/*; do case $f in *.wmf) ;; *) optipng -quiet -o2 -force -out o/${f#b/}.png $f ;; esac; done";
        const Measure opt = measure({"sh", "-c", loop}, work, "/dev/null", 3);
        const std::uint64_t opt_bytes = folder_bytes(work / "o", ".png");
        std::printf("  %-48s %8.1f ms  %8llu bytes; picslice --png %.3fx its bytes (goal: 0.97x or less)\n",
                    "optipng -o2, each .BMP", opt.seconds * 1e3, static_cast<unsigned long long>(opt_bytes),
                    double(png_bytes) / double(opt_bytes));
    } else {
        std::printf("  %-48s skipped: not installed\n", "optipng -o2");
    }
    if (have("zopflipng")) {
        std::string loop = "for f in p/*.png; do zopflipng -m -y $f z/${f#p/} >/dev/null 2>&1; done";
        const Measure zop = measure({"sh", "-c", loop}, work, "/dev/null", 1);
        const std::uint64_t zop_bytes = folder_bytes(work / "z", ".png");
        std::printf("  %-48s %8.1f ms  %8llu bytes; picslice --png-best %.3fx its bytes (goal: 1.06x or less)\n"
                    "  %-48s               in %.3fx its time (goal: under 0.1x)\n",
                    "zopflipng -m, each PNG of --png", zop.seconds * 1e3, static_cast<unsigned long long>(zop_bytes),
                    double(best_bytes) / double(zop_bytes), "", best.seconds / zop.seconds);
    } else {
        std::printf("  %-48s skipped: not installed\n", "zopflipng -m");
    }
    fs::remove_all(work);
}

// picslice --png against picslice writing the .BMP, and against ImageMagick's
// convert of that .BMP, on an 8-bit and a 24-bit picture of the payload's
// size; then the PNG writer's sizes and times at several levels, on those and
// on the real bitmaps of ../shared/realworld.
void png_bench(const fs::path& dir, const Bytes& rows) {
    const bool magick = have("convert");
    struct Picture {
        const char* name;
        unsigned bits;
        std::uint32_t width, height;  // height 0: as many rows as the payload fills
    };
    // ImageMagick's default resource limits stop it short of 64 megapixels.
    const Picture pictures[] = {{"8-bit", 8, 8192, 0}, {"8-bit", 8, 4096, 4096}, {"24-bit", 24, 4096, 0}};
    const int level = webfmt::png_default_level;
    std::vector<std::pair<std::string, Bytes>> bmps;
    for (const Picture& pic : pictures) {
        const std::size_t stride = pic.bits * pic.width / 8;
        picwriter::BitmapPicture p;
        p.packing = 2;
        p.bit_count = pic.bits;
        p.width = pic.width;
        const std::uint32_t fills = static_cast<std::uint32_t>(rows.size() / stride);
        p.height = pic.height != 0 ? std::min(pic.height, fills) : fills;
        if (pic.bits == 8)
            for (unsigned i = 0; i < 256; ++i) p.palette = p.palette + Bytes{std::uint8_t(i), std::uint8_t(i / 2), std::uint8_t(255 - i), 0};
        const Bytes pixels(rows.begin(), rows.begin() + std::ptrdiff_t(stride * p.height));
        p.packed = picwriter::pack(2, pixels);
        p.form = picwriter::Form::wide;
        const std::string stem = "png" + std::to_string(pic.bits);
        write_file(dir / (stem + ".shg"), picwriter::container({picwriter::bitmap_record(p)}));
        for (const char* folder : {"pb", "pp", "pa"}) fs::create_directories(dir / folder);
        const Measure bmp = measure({PICSLICE_BINARY, "-o", "pb", stem + ".shg"}, dir);
        // Runs of seconds each: the median of three.
        const Measure both = measure({PICSLICE_BINARY, "--png", "--bmp", "-o", "pa", stem + ".shg"}, dir, "/dev/null", 3);
        const fs::path bmp_file = dir / "pb" / (stem + ".vga"), png_file = dir / "pp" / (stem + ".vga.png");
        // zlib's share: the writer alone over the .BMP file (this bench as a
        // process of its own) at the level, less the writer storing the same
        // rows (level 0); the first taking turns with picslice --png, run for
        // run, as the machine's speed drifts.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const auto paired = measure_pair({PICSLICE_BINARY, "--png", "-o", "pp", stem + ".shg"},
                                         {self, "--png-writer", bmp_file.string(), std::to_string(level)}, dir);
        const Measure png = paired.first;
        const Measure stored_run = measure({self, "--png-writer", bmp_file.string(), "0"}, dir, "/dev/null", 3);
        const double stored = stored_run.seconds, deflate = paired.second.seconds - stored;
        std::printf("picslice --png over a %s picture of %u x %u (%.1f MB of rows, LZ77), level %d:\n", pic.name,
                    pic.width, p.height, mb(pixels.size()), level);
        row("picslice (the .BMP)", bmp, pixels.size());
        row("picslice --png", png, pixels.size());
        row("picslice --png --bmp", both, pixels.size());
        std::printf("  %-48s %8.1f ms   (the writer alone over the .BMP at level %d, its runs in turn, %.1f ms,\n"
                    "  %-48s               less the writer storing, level 0, %.1f ms)\n",
                    "zlib's deflate", deflate * 1e3, level, paired.second.seconds * 1e3, "", stored * 1e3);
        std::printf("  %-48s time %.2fx of 2 x .BMP + deflate (goal: 1x or less); %.1f ms besides deflate\n", "",
                    png.seconds / (2 * bmp.seconds + deflate), (png.seconds - deflate) * 1e3);
        std::printf("  %-48s .BMP %.1f MB, PNG %.2f MB\n", "", mb(static_cast<std::size_t>(fs::file_size(bmp_file))),
                    mb(static_cast<std::size_t>(fs::file_size(png_file))));
        if (magick) {
            fs::remove(dir / "im.png");
            const Measure convert = measure({"convert", "bmp:pb/" + stem + ".vga", "im.png"}, dir, "/dev/null", 3);
            if (fs::exists(dir / "im.png") && fs::file_size(dir / "im.png") > 1024) {
                row("convert x.bmp x.png (ImageMagick)", convert, pixels.size());
                std::printf("  %-48s time %.2fx picslice --png's, PNG %.2f MB\n", "", convert.seconds / png.seconds,
                            mb(static_cast<std::size_t>(fs::file_size(dir / "im.png"))));
            } else {
                std::printf("  %-48s failed (its resource limits)\n", "convert x.bmp x.png (ImageMagick)");
            }
        }
        if (pic.height == 0) bmps.emplace_back(std::string(pic.name) + " payload", read_picture(bmp_file));
        for (const char* folder : {"pb", "pp", "pa"}) fs::remove_all(dir / folder);
        fs::remove(dir / (stem + ".shg"));
        fs::remove(dir / "im.png");
    }
    // The real bitmaps, as picslice writes them.
    const fs::path shared = fs::path(SHARED_DIR) / "realworld";
    if (fs::is_directory(shared)) {
        fs::create_directories(dir / "real");
        std::vector<std::string> args = {PICSLICE_BINARY, "-o", "real"};
        for (const auto& e : fs::directory_iterator(shared))
            if (e.path().extension() == ".shg") args.push_back(e.path().string());
        measure(args, dir);
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir / "real"))
            if (e.path().extension() == ".bmp" || e.path().extension() == ".vga") found.push_back(e.path());
        std::sort(found.begin(), found.end());
        for (const fs::path& f : found) bmps.emplace_back(f.filename().string(), read_picture(f));
        fs::remove_all(dir / "real");
    }
    std::printf("the PNG writer alone, in process, rows as given, by level (%s's for rows deflated whole, zlib's\n"
                "  for those streamed, its 6 for 7 to 11 and 9 for 12; PNG size, median time):\n",
                webfmt::png_deflater());
    std::printf("  %-34s %10s", "picture", ".BMP");
    for (int l : {1, 6, 7, 9, 12}) std::printf("   level %-2d         ", l);
    std::printf("\n");
    for (const auto& [name, bmp] : bmps) {
        std::printf("  %-34s %10zu", name.c_str(), bmp.size());
        for (int l : {1, 6, 7, 9, 12}) {
            const auto [size, t] = png_of_bmp(bmp, l, bmp.size() > (16u << 20) ? 1 : runs);
            std::printf("   %9zu %7.2f ms", size, t * 1e3);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 5 && std::string(argv[1]) == "--spawn") return spawn_main(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--png-writer") {  // the PNG writer alone over a .BMP file
        png_of_bmp(read_picture(argv[2]), std::atoi(argv[3]), 1);
        return 0;
    }
    // "bench png [MiB]": the PNG figures alone; "bench files": the runs over
    // many small files alone.
    const bool png_only = argc > 1 && std::string(argv[1]) == "png";
    const bool files_only = argc > 1 && std::string(argv[1]) == "files";
    if (png_only || files_only) {
        --argc;
        ++argv;
    }
    const std::size_t payload_mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t clear_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    const fs::path dir = fs::temp_directory_path() / ("picslice-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bench_dir = dir;

    if (files_only) {
        real_pictures_bench(dir);
        real_containers_bench(dir);
        many_files_memory_bench(dir);
        fs::remove_all(dir);
        return 0;
    }
    std::printf("picture-like payload: %zu MiB of 8-bit rows, median of %d runs\n", payload_mib, runs);
    const Bytes rows = picwriter::picture_like(payload_mib << 20, 1);
    if (png_only) {
        png_tools_bench(dir);
        png_bench(dir, rows);
        fs::remove_all(dir);
        return 0;
    }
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
        if (packing == 0) {
            // Stored: into an empty folder each run against cp of the same
            // container (removing the last run's output counted on both
            // sides), and over the last run's output against the same safety
            // done with the system's tools: cp to a temporary name beside it,
            // then mv over the old file.
            const auto fresh = measure_pair({"sh", "-c", "rm -rf a && mkdir a && exec '" PICSLICE_BINARY "' -o a " + file},
                                            {"sh", "-c", "rm -rf b && mkdir b && exec cp " + file + " b/"}, dir);
            row((label + ", into an empty folder").c_str(), fresh.first, rows.size());
            row("cp of that container, the same way, in turn", fresh.second, c.size());
            std::printf("  %-48s time %.2fx cp's (goal: within 1.05x)\n", "", fresh.first.seconds / fresh.second.seconds);
            const auto both = measure_pair({"sh", "-c", "exec '" PICSLICE_BINARY "' " + file},
                                           {"sh", "-c", "cp " + file + " c.tmp && exec mv c.tmp c.out"}, dir);
            std::printf("  %-48s time %.2fx cp and mv's (%.1f against %.1f ms) (goal: within 1.05x)\n",
                        "the same over its old output", both.first.seconds / both.second.seconds, both.first.seconds * 1e3,
                        both.second.seconds * 1e3);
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
    const char* goals[] = {"", "   (goal: 4000 MB/s or more)", "   (goal: 1200 MB/s or more)", "   (goal: 1000 MB/s or more)"};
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

    whole_runs_bench(dir, "on the bench's folder", rows);
    if (fs::is_directory("/dev/shm")) {
        const fs::path shm = fs::path("/dev/shm") / dir.filename();
        fs::create_directories(shm);
        whole_runs_bench(shm, "on tmpfs (/dev/shm)", rows);
        fs::remove_all(shm);
    }
    start_up_bench(dir);
    picjoin_pack_bench(dir, rows);
    picjoin_tiled_payload_bench(dir, payload_mib);
    screenshot_bench(dir);
    help_file_bench(dir);
    help_directory_bench(dir);
    real_pictures_bench(dir);
    real_containers_bench(dir);
    many_bitmaps_bench(dir);
    many_files_memory_bench(dir);
    png_tools_bench(dir);
    png_bench(dir, rows);

    fs::remove_all(dir);
    return 0;
}
