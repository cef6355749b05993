// Runs stopped by a signal while writing a large file: the temporary file
// goes with the program, files from before stay as they were, and the
// program dies of the signal, as it would have without its temporaries.
// And names as long as the system takes: their temporary names fit too.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "picwriter.h"
#include "run.h"

namespace {

using picwriter::operator+;
using e2e::Bytes;
using e2e::TempDir;
namespace fs = std::filesystem;

// A container of one 8-bit picture of 4096 x rows pixels, run-length packed
// (runs of 127 bytes), so that a small input makes a large output.
Bytes runlen_container(std::uint32_t rows) {
    picwriter::BitmapPicture p;
    p.bit_count = 8;
    p.width = 4096;
    p.height = rows;
    p.palette = Bytes(1024, 0x20);
    p.packing = 1;
    const std::size_t runs = (std::size_t(4096) * rows + 126) / 127;
    for (std::size_t i = 0; i < runs; ++i) {
        p.packed.push_back(0x7F);
        p.packed.push_back(static_cast<std::uint8_t>(i));
    }
    p.form = picwriter::Form::wide;
    return picwriter::container({picwriter::bitmap_record(p)});
}

// The names in dir that are not among known.
std::vector<std::string> others(const fs::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    for (const std::string& name : e2e::list_dir(dir))
        if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    return found;
}

// True while the process pid has a file open in dir that is none of known:
// a temporary file, with a name there or none yet (where the system can
// tell, under /proc).
bool writes_there(pid_t pid, const fs::path& dir, const std::vector<std::string>& known) {
    if (!others(dir, known).empty()) return true;
    std::error_code ec;
    const std::string folder = fs::canonical(dir, ec).string() + "/";
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (ec || target.compare(0, folder.size(), folder) != 0) continue;
        const std::string name = target.substr(folder.size());
        if (std::find(known.begin(), known.end(), name) == known.end()) return true;
    }
    return false;
}

struct Stopped {
    bool temp_seen = false;  // a temporary file was there while the program was stopped
    int status = 0;          // as wait gives it
};

// Starts argv in dir, stops it once it writes a file there other than
// known, sends it signal_number and lets it go on.
Stopped stop_while_writing(const std::vector<std::string>& argv, const fs::path& dir,
                           const std::vector<std::string>& known, int signal_number) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    Stopped r;
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.status = status;
            return r;  // done before anything was seen
        }
        if (!writes_there(pid, dir, known)) continue;
        kill(pid, SIGSTOP);
        waitpid(pid, &status, WUNTRACED);
        r.temp_seen = writes_there(pid, dir, known);
        break;
    }
    kill(pid, signal_number);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    r.status = status;
    return r;
}

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

TEST(Interrupted, PicsliceRemovesItsTemporaryOutputOnEachStopSignal) {
    if (e2e::through_runner()) GTEST_SKIP() << "POSIX signals";
    for (int signal_number : stop_signals) {
        TempDir dir;
        // The output's name, from a small picture of the same kind.
        e2e::write_file(dir / "huge.shg", runlen_container(1));
        ASSERT_EQ(e2e::run("picslice", {"huge.shg"}, dir.path()).status, 0);
        const std::vector<std::string> names = e2e::list_dir(dir.path());
        ASSERT_EQ(names.size(), 2u);
        const std::string output = names[0] == "huge.shg" ? names[1] : names[0];
        e2e::write_file(dir / output, picwriter::bytes("the output of an earlier run"));
        const Bytes input = runlen_container(128 * 1024);  // 512 MiB of pixels
        e2e::write_file(dir / "huge.shg", input);

        const Stopped r =
            stop_while_writing({e2e::tool_path("picslice"), "huge.shg"}, dir.path(), names, signal_number);
        EXPECT_TRUE(r.temp_seen) << "the output was done before it could be stopped";
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal_number)
            << strsignal(signal_number) << ": status " << r.status;
        EXPECT_EQ(e2e::list_dir(dir.path()), names) << strsignal(signal_number);
        EXPECT_EQ(e2e::read_text(dir / output), "the output of an earlier run");
    }
}

TEST(Interrupted, DpiclearRemovesItsTemporaryBackup) {
    if (e2e::through_runner()) GTEST_SKIP() << "POSIX signals";
    TempDir dir;
    const Bytes header = picwriter::bmp_file(3780, 3780);
    e2e::write_file(dir / "big.bmp", header);
    fs::resize_file(dir / "big.bmp", std::uintmax_t(256) << 20);
    const Bytes original = e2e::read_file(dir / "big.bmp");
    e2e::write_file(dir / "big.bak", picwriter::bytes("the backup of an earlier run"));
    const std::vector<std::string> names = {"big.bak", "big.bmp"};

    const Stopped r = stop_while_writing({e2e::tool_path("dpiclear"), "big.bmp"}, dir.path(), names, SIGTERM);
    EXPECT_TRUE(r.temp_seen) << "the backup was done before it could be stopped";
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) << "status " << r.status;
    EXPECT_EQ(e2e::list_dir(dir.path()), names);
    EXPECT_EQ(e2e::read_text(dir / "big.bak"), "the backup of an earlier run");
    EXPECT_TRUE(e2e::read_file(dir / "big.bmp") == original);
}

TEST(Interrupted, PicjoinRemovesItsTemporaryOutput) {
    if (e2e::through_runner()) GTEST_SKIP() << "POSIX signals";
    TempDir dir;
    const std::uint32_t width = 4096, height = 64 * 1024;  // 256 MiB of pixels
    const std::uint32_t pixels = width * height;
    e2e::write_file(dir / "big.bmp", picwriter::bmp_headers({54 + 1024 + pixels, 54 + 1024, width, height, 1, 8,
                                                             pixels, 0, 0, 256, 0}) +
                                         Bytes(1024, 0x40));
    fs::resize_file(dir / "big.bmp", 54 + 1024 + std::uintmax_t(pixels));
    const Bytes earlier = picwriter::small_container();  // the output of an earlier run
    e2e::write_file(dir / "out.mrb", earlier);
    const std::vector<std::string> names = {"big.bmp", "out.mrb"};

    const Stopped r = stop_while_writing({e2e::tool_path("picjoin"), "--pack", "stored", "out.mrb", "big.bmp"},
                                         dir.path(), names, SIGINT);
    EXPECT_TRUE(r.temp_seen) << "the output was done before it could be stopped";
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT) << "status " << r.status;
    EXPECT_EQ(e2e::list_dir(dir.path()), names);
    EXPECT_EQ(e2e::read_file(dir / "out.mrb"), earlier);
}

// Under Wine, SIGINT reaches a Windows program as Ctrl+C: the console
// handler removes the temporary file before the program ends (Wine then
// reports status 0), and the old output stays.
TEST(Interrupted, OnWindowsCtrlCRemovesTheTemporaryOutput) {
    const char* runner = std::getenv("TOOL_RUNNER");
    if (!runner) GTEST_SKIP() << "Ctrl+C of a Windows program, through TOOL_RUNNER (wine)";
    TempDir dir;
    e2e::write_file(dir / "huge.shg", runlen_container(1));
    ASSERT_EQ(e2e::run("picslice", {"huge.shg"}, dir.path()).status, 0);
    const std::vector<std::string> names = e2e::list_dir(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string output = names[0] == "huge.shg" ? names[1] : names[0];
    e2e::write_file(dir / output, picwriter::bytes("the output of an earlier run"));
    e2e::write_file(dir / "huge.shg", runlen_container(128 * 1024));

    const Stopped r = stop_while_writing({runner, e2e::tool_path("picslice"), "huge.shg"}, dir.path(), names, SIGINT);
    EXPECT_TRUE(r.temp_seen) << "the output was done before it could be stopped";
    EXPECT_EQ(e2e::list_dir(dir.path()), names);
    EXPECT_EQ(e2e::read_text(dir / output), "the output of an earlier run");
}

// Names of 254 and 255 bytes, the most a component may have on the usual
// file systems: outputs, backups and containers with such names are
// written, through temporary names no longer than they are, new and over
// the files of an earlier run.
TEST(LongNames, OutputsAndBackupsWithNamesAtTheSystemsLimit) {
    TempDir dir;
    for (int run = 0; run < 2; ++run) {
    const std::string stem(250, 's');
    e2e::write_file(dir / (stem + ".shg"), picwriter::small_container());
    const e2e::Result split = e2e::run("picslice", {stem + ".shg"}, dir.path());
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(e2e::list_dir(dir.path()).size(), run == 0 ? 2u : 5u) << split.err;

    const std::string bitmap(248, 'b');  // its backup: 252 bytes
    e2e::write_file(dir / (bitmap + ".bmp"), picwriter::bmp_file(3780, 3780));
    const e2e::Result cleared = e2e::run("dpiclear", {bitmap + ".bmp"}, dir.path());
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(e2e::read_file(dir / (bitmap + ".bak")), picwriter::bmp_file(3780, 3780));

    const std::string joined = std::string(251, 'j') + ".mrb";  // 255 bytes
    const e2e::Result join = e2e::run("picjoin", {joined, bitmap + ".bak"}, dir.path());
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_TRUE(fs::exists(dir / joined)) << join.err;
    EXPECT_EQ(e2e::list_dir(dir.path()).size(), 5u);
    }
}

}  // namespace
