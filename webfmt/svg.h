// Metafile pictures drawn as SVG: the records of a Windows metafile (the
// bytes a .WMF holds after its placeable header) played into one
// self-contained SVG document or <svg> element: no script, nothing fetched,
// bitmaps as PNG files in data: URIs. The records and how each is drawn are
// listed in svg.md beside this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sink.h"

namespace webfmt {

struct SvgFrame {
    // The picture's frame in 2540ths of an inch (the Width and Height of
    // its header, the placeable header's right and bottom); the drawing's
    // logical units until its records set a window of their own.
    int width = 0;
    int height = 0;
    // The mapping mode the records start in (the MappingMode of the
    // picture's header): MM_ANISOTROPIC (8) and MM_ISOTROPIC (7) map the
    // window to the frame; the other modes draw at their own scale.
    int mapping_mode = 8;
    // Size of the <svg> in pixels; 0: the frame at 96 dots an inch.
    double pixel_width = 0;
    double pixel_height = 0;
    // A document of its own (XML declaration, namespaces) or an element
    // inside a page.
    bool document = true;
    // Starts the ids of clip paths, patterns and filters: unique per
    // picture on a page that holds several.
    std::string id_prefix = "m";
    // The picture's accessible name (UTF-8), its <title>, the first element
    // of the <svg>; none when empty.
    std::string title;
    // At most this many bytes are written: the drawing stops before the
    // element that would pass it and the document is closed within it.
    std::uint64_t max_bytes = UINT64_MAX;
    // At most this many bitmap pixels are decoded (the source rectangles of
    // the blits, the pattern brushes), besides the bound of one drawing: a
    // caller drawing many pictures of one input gives each what the input
    // has left. A bitmap that would pass it is skipped.
    std::uint64_t max_pixels = UINT64_MAX;
};

struct SvgResult {
    std::uint64_t bytes = 0;      // written to the sink
    bool ended_early = false;     // a record ran past the data (or no header)
    bool over_budget = false;     // max_bytes stopped the drawing
    std::uint64_t pixels = 0;     // bitmap pixels decoded
    // Records that were not drawn, by name ("Escape"), with their counts,
    // in the order of the names.
    std::vector<std::pair<std::string, unsigned>> skipped;
};

// The frame at 96 dots an inch, at least 1 pixel.
int frame_pixels(int units_2540);

SvgResult write_svg(const unsigned char* records, std::size_t size, const SvgFrame& frame, Sink& out);

}  // namespace webfmt
