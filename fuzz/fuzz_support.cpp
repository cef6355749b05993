/*
 * Gives a fuzzing process a scratch directory of its own, named by process id and made current, so
 * that the relative names used by write_file and by the code under test land together. After an
 * input, remove_outputs adds up what appeared there and clears it, sparing the one file it is told
 * to keep. enter_work_dir has to run first, since remove_outputs empties whatever directory is
 * current.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace fs = std::filesystem;

void enter_work_dir() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("picslice-fuzz-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    static fs::path made;
    made = dir;
    // made is constructed before this handler is registered, so at exit the handler runs before
    // made is destroyed. The lambda captures nothing, as atexit takes a plain function pointer.
    std::atexit([] {
        std::error_code ec;
        fs::current_path(made.parent_path(), ec);
        fs::remove_all(made, ec);
    });
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

picwriter::Bytes read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return picwriter::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::uint64_t remove_outputs(const std::string& keep) {
    std::uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        if (e.path().filename() == keep) continue;
        std::error_code ec;
        if (e.is_regular_file(ec)) total += e.file_size(ec);
        if (e.is_directory(ec) && !e.is_symlink(ec))  // outputs in folders of their own count too
            for (const auto& inner : fs::recursive_directory_iterator(e.path(), ec))
                if (inner.is_regular_file(ec)) total += inner.file_size(ec);
        fs::remove_all(e.path(), ec);
    }
    return total;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz
