/*
 * Builds shell command lines for the programs under test, runs them and hands back exit status and
 * captured text. run() quotes its directory, tool path and arguments, sends the output to two
 * files in the system's temporary directory, then reads and removes them. Environment variables
 * can replace the program, the folder of real files and, through TOOL_RUNNER, how a program is
 * started.
 */
#include "run.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("picslice-test-" + std::to_string(rd()));
        // create_directory returns false for a directory that is already there, so a taken name
        // leads to another draw.
        if (fs::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const Bytes& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& p) {
    Bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

// Single quotes stop the shell from expanding anything; a quote inside closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string tool_path(const std::string& tool) {
    const std::string var = tool == "picslice" ? "PICSLICE_EXE" : tool == "picjoin" ? "PICJOIN_EXE" : "DPICLEAR_EXE";
    if (const char* v = std::getenv(var.c_str())) return v;
    return tool == "picslice" ? PICSLICE_BINARY : tool == "picjoin" ? PICJOIN_BINARY : DPICLEAR_BINARY;
}

fs::path realworld_dir() {
    if (const char* dir = std::getenv("PICSLICE_REALWORLD")) return dir;
    return fs::path(SHARED_DIR) / "realworld";
}

bool through_runner() { return std::getenv("TOOL_RUNNER") != nullptr; }

Result run(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir,
           const std::string& prefix) {
    static int counter = 0;
    // Process id and counter keep two runs from sharing files, and the names lie beside dir, not
    // in it, so its listing stays as the tool left it.
    const fs::path out = fs::temp_directory_path() / ("picslice-run-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(++counter));
    std::string command = "cd " + quote(dir.string()) + " && " + prefix + " ";
    // The runner goes in unquoted, so it may hold several words.
    if (const char* runner = std::getenv("TOOL_RUNNER")) command += std::string(runner) + " ";
    command += quote(tool_path(tool));
    for (const std::string& a : args) command += " " + quote(a);
    command += " >" + quote(out.string() + ".out") + " 2>" + quote(out.string() + ".err") + " </dev/null";
    Result r;
    // A Wine program that cannot reach its server stops before the tool's
    // own code runs; such a start is tried again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int rc = std::system(command.c_str());
        // -1 stands for a shell that did not exit normally.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = read_text(out.string() + ".out");
        r.err = read_text(out.string() + ".err");
        if (!through_runner() || r.err.rfind("wine client error", 0) != 0) break;
    }
    fs::remove(out.string() + ".out");
    fs::remove(out.string() + ".err");
    return r;
}

std::vector<std::string> list_dir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool have_program(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace e2e
