// The README's shell blocks, every one, in the order a reader meets them,
// typed into one shell in a fresh clone of the sources: a block that leaves
// the reader in another folder, or needs a file that no earlier block made,
// fails here as it would fail the reader.
//
// The builds the blocks ask for are this build's programs (linked where the
// blocks look for them), and a few lines are not run: installing as root,
// the Windows programs' build, the manual's viewer, Wine's help viewer (the
// edit test runs that one and looks at what it draws) and the test command
// itself.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;

struct Block {
    int line = 0;  // of its opening fence
    std::vector<std::string> lines;
};

std::vector<Block> sh_blocks(const fs::path& readme) {
    std::ifstream in(readme);
    std::vector<Block> blocks;
    std::string line;
    bool inside = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!inside && line == "```sh") {
            inside = true;
            blocks.push_back({number, {}});
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            blocks.back().lines.push_back(line);
        }
    }
    return blocks;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Shell functions that stand in for what the test does not run.
std::string prelude(const fs::path& bin) {
    return "set -e\n"
           "export PATH=" + quoted(bin.string()) + ":\"$PATH\"\n"
           "builds=" + quoted(bin.string()) + "\n"
           "cmake() {\n"
           "  case \" $* \" in\n"
           "    *' --install '*|*build-win*) echo \"(not run: cmake $*)\" ;;\n"
           "    *' --build '*|*' -B '*)\n"
           "      for p in picslice dpiclear picjoin; do mkdir -p build/$p; ln -sf \"$builds/$p\" build/$p/$p; done ;;\n"
           "    *) command cmake \"$@\" ;;\n"
           "  esac\n"
           "}\n"
           "sudo() { echo \"(not run: sudo $*)\"; }\n"
           "man() { echo \"(not run: man $*)\"; }\n"
           "ctest() { echo \"(not run: ctest $*)\"; }\n"
           "wine() { echo \"(not run: wine $*)\"; }\n";
}

int bash(const fs::path& script, const fs::path& log) {
    const int rc = std::system(("bash " + quoted(script.string()) + " >" + quoted(log.string()) + " 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Readme, EveryBlockRunsInOrderFromAFreshClone) {
    if (e2e::through_runner()) GTEST_SKIP() << "runs the README's POSIX shell blocks";
    for (const char* program : {"git", "bash", "convert"})
        if (!e2e::have_program(program)) GTEST_SKIP() << program << " is not installed";
    if (!fs::exists(fs::path(SOURCE_DIR) / ".git")) GTEST_SKIP() << SOURCE_DIR << " is no git checkout to clone";
    TempDir dir;
    const fs::path clone = dir / "picslice";
    ASSERT_EQ(std::system(("git clone -q " + quoted(SOURCE_DIR) + " " + quoted(clone.string())).c_str()), 0);

    // This build's programs, under the names the blocks call them by.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"picslice", "dpiclear", "picjoin"})
        fs::create_symlink(fs::absolute(e2e::tool_path(tool)), bin / tool);

    const std::vector<Block> blocks = sh_blocks(clone / "README.md");
    ASSERT_GE(blocks.size(), 5u) << "the README has lost its blocks";
    std::string script = prelude(bin) + "cd " + quoted(clone.string()) + "\n";
    for (const Block& block : blocks) {
        script += "echo '== README.md line " + std::to_string(block.line) + "'\n";
        for (const std::string& line : block.lines) script += line + "\n";
    }
    script += "echo '== all blocks ran'\n";
    {
        std::ofstream out(dir / "blocks.sh");
        out << script;
    }
    const int status = bash(dir / "blocks.sh", dir / "blocks.log");
    const std::string log = e2e::read_text(dir / "blocks.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("== all blocks ran"), std::string::npos) << log;
}

}  // namespace
