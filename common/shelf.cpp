#include "shelf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform.h"
#include "report.h"

namespace picfmt {

namespace {

// The folder as typed, as a place below an output folder: its last part
// alone, as cp -r names the copy of a folder; no place at all for "." and
// ".." (whose files cp -r copies right into the target) or a root or drive,
// which would lead outside it.
std::string relative_place(const std::string& folder, char separator) {
    std::size_t end = folder.size();
    while (end > 0 && is_path_separator(folder[end - 1]) && folder[end - 1] != ':') --end;
    const std::size_t start = base_name_pos(folder.substr(0, end));
    const std::string last = folder.substr(start, end - start);
    if (last.empty() || last == "." || last == "..") return std::string();
    return last + separator;
}

// n is how many of the four bytes were there, so a shorter or empty file still counts as read.
bool read_start(const std::string& path, unsigned char* start, std::size_t& n) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    n = std::fread(start, 1, 4, f);
    std::fclose(f);
    return true;
}

void walk(const std::string& folder, const std::string& below, char separator, bool recursive, const ShelfFilter& take,
          std::vector<ShelfFile>& found) {
    std::vector<FolderEntry> entries;
    if (!list_folder(folder, entries)) {
        report_failure("Can not open the folder '%s'%s\n", folder.c_str(), system_reason(errno).c_str());
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    const std::string prefix = with_separator(folder, std::string(1, separator));
    for (const FolderEntry& e : entries) {
        const std::string path = prefix + e.name;
        if (e.folder && recursive) walk(path, below + e.name + separator, separator, recursive, take, found);
        if (!e.file) continue;  // a pipe or a device could hold the walk up for ever
        unsigned char start[4];
        std::size_t n = 0;
        const bool read = read_start(path, start, n);
        if (take(path, read ? start : nullptr, n)) found.push_back({path, below});
    }
}

}  // namespace

std::string with_separator(const std::string& path, const std::string& like) {
    if (!path.empty() && is_path_separator(path.back())) return path;
    char separator = preferred_separator();
    // The path's own first separator wins, then that of like, then the platform's: x with like p/q
    // becomes x/.
    for (const std::string* typed : {&path, &like}) {
        const std::size_t at = typed->find_first_of("/\\");
        if (at != std::string::npos && is_path_separator((*typed)[at])) {
            separator = (*typed)[at];
            break;
        }
    }
    return path + separator;
}

void walk_shelf(const std::string& folder, bool recursive, const ShelfFilter& take, std::vector<ShelfFile>& found) {
    const char separator = with_separator(folder, folder).back();
    walk(folder, relative_place(folder, separator), separator, recursive, take, found);
}

RunProgress::RunProgress(const char* program, std::size_t files)
    : program_(program), files_(files), terminal_(is_terminal(stderr)),
      start_(std::chrono::steady_clock::now()), shown_(start_) {}

void RunProgress::file_done() {
    ++done_;
    if (!terminal_ || done_ == files_) return;
    const auto now = std::chrono::steady_clock::now();
    // With files done at 0.5, 1.0, 1.05 and 1.1 seconds, a line appears at 1.0 and 1.1 only.
    if (now - start_ < std::chrono::seconds(1) || now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    show_status(std::string(program_) + ": " + grouped(done_) + " of " + grouped(files_) + " files");
}

}  // namespace picfmt
