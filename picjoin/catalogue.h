// Containers again from picslice's JSON catalogue and the files it names.
#pragma once

#include <string>

#include "picjoin.h"

namespace picjoin {

struct CatalogueRun {
    std::string catalogue;   // the file
    std::string output_dir;  // where the containers go; empty: beside the catalogue
    bool pack_given = false;  // packing then packs every picture packed again
    Packing packing = Packing::smallest;
    Depth depth = Depth::fewest;
    bool force = false;
};

// Rebuilds every container the catalogue describes. Nothing is written
// unless every one of them can be made; false after a line.
bool rebuild_from_catalogue(const CatalogueRun& run);

}  // namespace picjoin
