// The splitter: one input file's state and the writers of its pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "picfmt.h"
#include "catalogue.h"
#include "fileset.h"
#include "platform.h"
#include "report.h"
#include "png.h"

namespace webfmt {
class Sink;
}

namespace picslice {

using picfmt::BitmapHeader;
using picfmt::InFile;
using picfmt::MetafileHeader;

// Extensions handed out at most once per container.
enum NameMark { mark_cga, mark_ega, mark_vga, mark_854, mark_mac, mark_wmf, mark_bmp, mark_count };

struct NameMarks {
    bool used[mark_count] = {};
};

// What the whole run shares: where outputs go, and the files that no output
// may replace.
struct Run {
    std::string output_dir;  // empty, or a folder with its separator
    const std::vector<const char*>* inputs = nullptr;  // as named on the command line (not copied)
    // The inputs (tagged with their index in inputs) and standard output
    // (tagged standard_output).
    picfmt::FileSet named;
    static constexpr std::uint32_t standard_output = picfmt::FileSet::none - 1;
    picfmt::FileSet written{picfmt::FileSet::untagged};  // every output of this run so far
    bool json = false;        // the JSON catalogue takes the place of the hotspot listing
    bool page = false;        // a web page of each input, <stem>.html in its output folder
    bool hotspot_files = false;  // each listed picture's hotspots in <output>.hotspots too
    std::string output_root;  // the folder named by -o, as typed; else empty
    bool index = false;       // index.html is written in output_root (or the current folder)
    bool bmp = true;          // bitmaps as .BMP files
    bool png = false;         // bitmaps as PNG files, named after the .BMP with ".png" added
    int png_level = webfmt::png_default_level;  // their deflate level (webfmt::png_best_level: --png-best)
    bool wmf = true;          // metafiles as placeable .WMF files
    bool svg = false;         // metafiles drawn as SVG files, named after the .WMF with ".svg" added
    bool no_clobber = false;  // an existing file is kept, its output not written
    std::string topic_url;    // the page's links of hotspots: a pattern, %s the target; empty: "#%s"
    std::vector<Catalogue*> catalogues;
    bool names_as_found = false;  // the input was found in a folder: its name is exact (no ".mrb" added)
    // Whether input i (of inputs) was found in a folder, not named itself.
    std::function<bool(std::size_t i)> found_in_folder = [](std::size_t) { return false; };
};

struct HelpContext;

struct SplitState {
    const char* argument = "";  // as typed on the command line
    std::string name;           // the input as messages quote it
    std::string path;           // the input name, later the output names
    std::size_t base = 0;       // start of the base name in path
    std::size_t extension = 0;  // extension point in path
    int count = 0;              // pictures in the container
    int index = 0;              // current picture, 0-based
    std::uint32_t offset = 0;   // offset of the current picture record in the container
    NameMarks marks;
    picfmt::FileId input_id;    // never overwritten by an output
    Run* run = nullptr;
    std::string stem;           // of the input's name, for its page
    std::string internal_file;  // the help file's container being split, if any
    int magic = -1;             // of the container being split
    std::string container;      // its name, as picslice --containers writes it
    PictureInfo picture;        // the current picture
    // Bytes the outputs of this input file may still take (its files, its
    // page, its part of the catalogue, its listing); once spent, the file's
    // remaining pictures are skipped.
    std::uint64_t budget = 0;
    bool stopped = false;
    // A help file's topics, where the input is one.
    HelpContext* help = nullptr;
    // The topic whose text holds the container being split, if it does.
    static constexpr std::uint32_t no_topic = UINT32_MAX;
    std::uint32_t stored_topic = no_topic;
    std::uint32_t stored_place = 0;  // its place among that topic's stored pictures, from 1

    // The output name as it is opened and quoted: the path from its base name.
    std::string output_name() const { return (run ? run->output_dir : std::string()) + path.substr(base); }
};

// Once one picture's reading has gone this far past the end of the input,
// the picture stops.
constexpr std::uint64_t past_end_limit = 65536;

// Outputs of one input file take at most this many times its size, plus
// output_allowance: far more than any packing expands to. Every byte written
// for the input counts, wherever it goes, and each file at least
// output_block (what it takes of the disk), however small.
constexpr std::uint64_t output_factor = 1024;
constexpr std::uint64_t output_allowance = 16u << 20;
constexpr std::uint64_t output_block = 4096;
// Kept back from what the pictures may take, for the last word of an input
// stopped at its limit (its last picture in the catalogue, a line on the
// page) and, of that, ending_reserve for the endings of the page and the
// catalogue, which are then still whole.
constexpr std::uint64_t closing_reserve = 16384;
constexpr std::uint64_t ending_reserve = 2048;

// True when n more bytes fit in the input's budget; else the line that the
// input passes its limit (once), and the walk stops.
bool budget_allows(SplitState& s, std::uint64_t n);
// True when the last word of a stopped input, n bytes, fits.
bool last_word_fits(const SplitState& s, std::uint64_t n);
// Counts n bytes written against the budget.
void spend(SplitState& s, std::uint64_t n);
// The line that the outputs of the input reached their limit, once; the
// remaining pictures are skipped.
void limit_reached(SplitState& s);

// A bitmap decoded a little short of its full rows is completed with zero
// bytes, up to this many.
constexpr std::uint64_t row_shortfall_limit = 65536;

// True when a picture of the container that in holds (standing anywhere)
// has a hotspot block.
bool has_hotspots(InFile& in);

// Splits one input file; the argument as typed on the command line.
void split_file(const char* argument, Run& run);
// Writes each picture container of a help file, unchanged, as a file.
void write_containers(const char* argument, Run& run);
// The input file an argument names: ".mrb" added where its base name has no '.'.
std::string input_path(const char* argument);
// The state of a run over the input an argument names: its names, before
// the input is opened.
SplitState input_state(const char* argument, Run& run);
// What a line that path (from argument) cannot be opened adds: where the
// name with ".mrb" added is missing but a help file or an SHG of the name
// as typed is there, " (winfile.hlp is there)"; else nothing.
std::string missing_input_hint(const char* argument, const std::string& path, int error);
// The line (without its end) for an input that is no container (nor help
// file): "'x.mrb' is no MRB/SHG bitmap", and for a name that says it is a
// help file "'x.hlp' is no picture container or help file".
std::string not_an_input(const char* argument);

void name_bitmap(SplitState& s, int index, std::uint32_t xdpi, std::uint32_t ydpi);
// A bitmap's PNG is named after its .BMP: "sample.vga.png", "sample.002.png".
std::string png_name(const std::string& bmp_name);
void name_metafile(SplitState& s, int index);
void name_single_picture_shg(SplitState& s, int index);

// An output being written: a temporary file beside its final name, which it
// takes once complete.
struct Output {
    std::FILE* file = nullptr;
    std::string name;  // the final name
    std::string temp;
};

// Creates the output named by s (or name); reports and returns false on
// failure, or when the output would replace a file that must stay.
bool create_output(SplitState& s, Output& o);
bool create_output(SplitState& s, const std::string& name, Output& o);
// Closes the output and gives it its name; false, after a line, when a
// write failed (the temporary file is then removed).
bool finish_output(SplitState& s, Output& o, picfmt::OutFile& out);
// The length limit for an output whose own size allows own_limit bytes;
// note_limit then says whether the output, written bytes long, ran into the
// input's budget, and counts it.
std::uint64_t output_limit(const SplitState& s, std::uint64_t own_limit);
void note_limit(SplitState& s, bool over_limit, std::uint64_t own_limit, std::uint64_t written);
// A line saying what went wrong with the current picture; it is also the
// reason the catalogues give. Like input_failure's lines, it counts against
// the input's outputs.
void picture_failure(SplitState& s, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// A line saying what went wrong with the input (a container of a help
// file, its table).
void input_failure(SplitState& s, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The .BMP file of a bitmap picture (in behind its header): its full size,
// and the writer, which returns the length written.
std::uint64_t bmp_file_size(const BitmapHeader& h, int type);
std::uint64_t write_bmp(const BitmapHeader& h, int type, int packing, InFile& in, picfmt::OutFile& out);
// Why the bitmap can be no PNG ("3 planes"); empty when it can.
std::string png_refusal(const BitmapHeader& h);
// The most bytes the bitmap's PNG can take.
std::uint64_t png_size_bound(const BitmapHeader& h, int type);
// The PNG of a .BMP file that write_bmp wrote (missing rows read as zeros)
// into out, a row at a time until stop says enough, at the deflate level
// given; false when it is not whole.
bool write_png_of_bmp(const BitmapHeader& h, int type, std::FILE* bmp, webfmt::Sink& out,
                      const std::function<bool()>& stop, int level = webfmt::png_default_level);

void extract_bitmap(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in);
void extract_metafile(SplitState& s, const MetafileHeader& h, int packing, InFile& in);
// The PNG (with --png) or SVG (with --svg) of a picture just kept in a
// one-picture SHG file, named after it ("sample.S04.png"): decoded again
// from the picture's data, leaving the LZ77 window as the later pictures
// see it.
void extract_kept_bitmap_png(SplitState& s, const BitmapHeader& h, int type, int packing, InFile& in);
void extract_kept_metafile_svg(SplitState& s, const MetafileHeader& h, InFile& in);
// The records of a metafile picture (what its .WMF holds behind the
// placeable header), decoded again for a page, at most limit bytes of them,
// leaving the LZ77 window as the other pictures see it; webfmt::write_svg
// draws them. False when they could not be decoded. The scratch file is the
// system's temporary file, else one beside the file beside names, if any.
bool decode_metafile_records(const PictureInfo& p, InFile& in, std::uint64_t limit, std::vector<unsigned char>& records,
                             const std::string& beside = std::string());

void write_single_picture_shg(SplitState& s, std::uint32_t hotspot_offset,
                              std::uint32_t hotspot_size, InFile& in);
// The picture's SHG file, and its PNG or SVG file where those are wanted.
void write_single_picture_shg(SplitState& s, const BitmapHeader& h, InFile& in);
void write_single_picture_shg(SplitState& s, const MetafileHeader& h, InFile& in);

// Lists a hotspot block on standard output (and, with --hotspot-files, in
// <output>.hotspots); in stands at its first byte.
void list_hotspots(SplitState& s, InFile& in);

// A string of a hotspot block: where it is in the container, without its
// zero byte.
struct StringSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};
struct HotspotItem {
    picfmt::HotspotRecord record;
    StringSpan name, target;
};
// Calls visit for each hotspot of the block at block whose record the file
// holds in full (visit may read from in); returns how many of count
// records were cut short by the end of the file.
int for_each_hotspot(InFile& in, std::uint64_t block, const std::function<void(const HotspotItem&)>& visit,
                     int& count);
// How many hotspots of a block the file holds in full, and the bytes of
// their names and targets: what the page and the catalogue write of the
// block is bounded by these before any of it is written.
struct HotspotTotals {
    std::uint64_t count = 0, names = 0, targets = 0;
};
HotspotTotals measure_hotspots(InFile& in, std::uint64_t block);
// The bytes of a string, a piece at a time.
void read_string(InFile& in, const StringSpan& span, const std::function<void(const char*, std::size_t)>& take);

}  // namespace picslice
