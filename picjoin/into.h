// New picture containers into a compiled help file: internal file |bmN
// takes the new container, and nothing else of the help file changes.
#pragma once

#include <string>
#include <vector>

namespace picjoin {

struct Replacement {
    std::string picture;    // as typed: "bm3" or "|bm3"
    std::string container;  // the container's file name
};

// Writes the help file with each replacement made: to output, or (output
// empty) in place of the help file after a backup <name>.bak. A new
// container is written over the old one where it fits in the space the old
// one had, else behind the end of the file, with the directory's entry
// pointing at it. Nothing is written unless every replacement can be made;
// false after a line. force: an existing output that is no help file is
// replaced.
bool put_into(const std::string& help, const std::string& output, const std::vector<Replacement>& replacements,
              bool force);

}  // namespace picjoin
