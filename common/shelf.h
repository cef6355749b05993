// A folder on the command line is a shelf of files: each that a program
// takes (recognised by its content, whatever its name) is one input, in the
// order of their names, so that runs repeat. Sub-folders are walked when
// asked; a link to a folder never is (a loop cannot hold the walk).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picfmt {

struct ShelfFile {
    std::string path;   // to open: the folder as typed, then the names below it
    std::string below;  // its folder's place under an output folder: "shelf/a/", or "a/"
};

// Which files of a folder a program takes: given the file's path (the
// folder as walked, then the name in it) and the first bytes the file holds (up to 4). start is null for a file that
// could not be read: true then unless its name alone passes it over (the
// program's own open then says why it is not read).
using ShelfFilter = std::function<bool(const std::string& path, const unsigned char* start, std::size_t n)>;

// Adds the files of folder that take accepts, and with recursive those of
// its sub-folders, to found; a folder that cannot be read is reported in
// one line. The outputs of a folder's files go below an output folder by
// the folder's last part ("shelf/a/" for the folder /home/me/shelf), as
// cp -r copies it; "." and ".." (and a root) have their files right in it.
void walk_shelf(const std::string& folder, bool recursive, const ShelfFilter& take, std::vector<ShelfFile>& found);

// path with the separator a name typed by the user shows (path itself, or
// like), else the system's, added where it ends without one.
std::string with_separator(const std::string& path, const std::string& like);

// The progress of a run over many files: on a terminal, once the run has
// taken a second, a line that rewrites itself (files done of files found).
class RunProgress {
public:
    RunProgress(const char* program, std::size_t files);
    void file_done();

private:
    const char* program_;
    std::size_t files_;
    std::size_t done_ = 0;
    bool terminal_;
    std::chrono::steady_clock::time_point start_, shown_;
};

}  // namespace picfmt
