// End-to-end helpers: a fresh temporary directory per test, files in and
// out of it, and a run of one of the real programs there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "picwriter.h"

namespace e2e {

namespace fs = std::filesystem;
using picwriter::Bytes;

struct Result {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void write_file(const fs::path& p, const Bytes& data);
Bytes read_file(const fs::path& p);
std::string read_text(const fs::path& p);

// The program's path: PICSLICE_EXE / DPICLEAR_EXE / PICJOIN_EXE from the environment (for
// Windows binaries run through TOOL_RUNNER, such as wine), else the build's.
std::string tool_path(const std::string& tool);

// Runs tool with args (each quoted for the shell) in dir; prefix, if any, is
// shell text put before the command (such as "ulimit -n 32 &&").
Result run(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir,
           const std::string& prefix = "");

// True when the tools run through TOOL_RUNNER (Windows programs under Wine).
bool through_runner();

// Sorted names of the files in dir.
std::vector<std::string> list_dir(const fs::path& dir);

// The real files from help compilers: PICSLICE_REALWORLD, else
// ../shared/realworld beside the source tree.
fs::path realworld_dir();

// True when program is found on PATH.
bool have_program(const std::string& program);

}  // namespace e2e
