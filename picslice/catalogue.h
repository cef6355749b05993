// What the walk finds, told input by input and picture by picture to the
// outputs that describe a run (the web page of each input, the JSON
// catalogue of the run), beside the files the writers make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picfmt.h"

namespace picslice {

struct SplitState;

// One picture as the walk read it, and what became of it.
struct PictureInfo {
    int index = 0;
    std::uint32_t offset = 0;   // of its record in the container
    std::string internal_file;  // of a help file: "|bm3"; else empty
    int type = -1;              // the stored bytes, -1 past the end
    int packing = -1;
    bool bitmap = false;
    bool metafile = false;
    picfmt::BitmapHeader bitmap_header;
    picfmt::MetafileHeader metafile_header;
    bool header_read = false;   // in full
    std::uint64_t data = 0;     // offset in the container behind the header
    std::string output;         // the file written for it, if any
    bool bmp_written = false;   // output is its .BMP file, written whole
    std::string png_output;     // its PNG file, if one was written
    std::string svg_output;     // a metafile's SVG file, if one was written
    // The records its SVG does not draw, by name, with their counts.
    std::vector<std::pair<std::string, unsigned>> skipped_records;
    std::string reason;         // why no output, or what went wrong with it

    std::uint32_t hotspot_offset() const {
        return bitmap ? bitmap_header.HotspotOffset : metafile ? metafile_header.HotspotOffset : 0;
    }
};

class Catalogue {
public:
    virtual ~Catalogue() = default;
    // An input file: kind is "container" or "help file"; for one that was
    // not read, "not read" and the reason.
    virtual void begin_input(SplitState& s, const char* kind, const std::string& reason) = 0;
    // A damaged help-file directory.
    virtual void damage(SplitState& s, const std::string& what) = 0;
    // A help file's topics were read (s.help), before its pictures.
    virtual void topics(SplitState&) {}
    // A picture, right after its writer; in reads its container.
    virtual void picture(SplitState& s, const PictureInfo& p, picfmt::InFile& in) = 0;
    // Pictures first to last of the current container are cut short.
    virtual void cut_short(SplitState& s, int first, int last) = 0;
    virtual void end_input(SplitState& s) = 0;
};

// The catalogues: the JSON document of the run, on standard output, and a
// web page for each input beside its other outputs.
std::unique_ptr<Catalogue> make_json_catalogue();
std::unique_ptr<Catalogue> make_html_pages();
// Why a --topic-url pattern can not link the page's hotspots (it needs one
// %s, where the target goes); empty when it can.
std::string topic_url_fault(const std::string& pattern);

}  // namespace picslice
