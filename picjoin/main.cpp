// picjoin: builds an MRB/SHG picture container from Windows bitmaps,
// placeable metafiles, containers and picslice's hotspot listings: the way
// back from picslice.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "helpfile.h"
#include "into.h"
#include "options.h"
#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

// picjoin's own version; PICSLICE_VERSION is the package's.
#define PICJOIN_OWN_VERSION "1.0"

namespace picjoin {
namespace {

// Shown by join for --help, and also when the command line leaves no output name and chose neither
// --catalogue nor --into, so a bare "picjoin" prints it. The adjacent literals are one string,
// with the version macro spliced into the first line.
const char usage_text[] =
    "PICJOIN - joins BMP, PNG, WMF and SHG files into an MRB/SHG file - Version " PICJOIN_OWN_VERSION "\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage: PICJOIN [--pack stored|rle|lz77|both|smallest] [--best] [--depth auto|keep]\n"
    "               [-q] OUTPUT [--dpi X[xY]] [--hotspots FILE] INPUT ...\n"
    "       PICJOIN [options] -o OUTPUT INPUT ...\n"
    "       PICJOIN --into FILE.hlp --replace bmN CONTAINER ... [-o OUTPUT]\n"
    "       PICJOIN [--pack ...] [--depth ...] --catalogue CATALOGUE [-o FOLDER]\n"
    "\n"
    "Each INPUT is a Windows bitmap (1, 4, 8 or 24 bits, uncompressed), a PNG (as\n"
    "the bitmap it holds; 8 bits per channel at most, every pixel opaque), a placeable\n"
    "metafile, or an MRB/SHG file whose pictures are taken as they are. --dpi and\n"
    "--hotspots apply to the input after them: a resolution (--dpi 120 is 120x120,\n"
    "0 none, at most 65535; else from a .cga .ega .vga .854 .mac name, else from the\n"
    "bitmap), and a hotspot list as picslice prints it (- for standard input).\n"
    "--pack chooses the packing of every picture; smallest (the default) keeps the\n"
    "smallest of stored, rle and lz77; --best finds the smallest LZ77 code there is,\n"
    "slowly. --depth auto (the default) stores each bitmap in the fewest of 1, 4, 8\n"
    "or 24 bits per pixel that hold its colours exactly; keep stores the bits of the\n"
    "input.\n"
    "\n"
    "An existing OUTPUT that is no MRB/SHG file, or an OUTPUT named .bmp, .wmf,\n"
    ".png or .svg, is left alone unless --force is given; a picture it replaces is\n"
    "kept as OUTPUT.bak first. --into writes the help file with its picture\n"
    "container |bmN replaced by CONTAINER (nothing else of it changes), after a\n"
    "backup FILE.bak; or, with -o, to OUTPUT. An existing backup is never replaced:\n"
    "the first one stays. --catalogue rebuilds every container of picslice's --json\n"
    "catalogue from the files it names (beside it), in FOLDER or beside it; pictures\n"
    "whose files were edited are packed again.\n"
    "\n"
    "options: -o OUTPUT, --output=OUTPUT  the output;  -f, --force  replace any file\n"
    "         -q, --quiet     only the lines that say something was not done\n"
    "         --help, -h, /?  this text;  --version  the version\n"
    "         --              every later argument is a name\n"
    "\n";

// What parse hands to join. An empty catalogue or into means that mode was not chosen; parse
// refuses the two together, so join can test them one after the other and otherwise builds a
// container from inputs.
struct CommandLine {
    std::string output;
    std::vector<Input> inputs;
    PackOptions pack;
    // One setting for the whole run: parse copies it into every Input at its end, and a catalogue
    // run takes it from here.
    Depth depth = Depth::fewest;
    bool force = false;
    bool output_first = false;  // the output is the first name, not -o's
    std::string catalogue;  // picslice's catalogue to rebuild containers from
    std::string into;  // the help file to put containers into
    std::vector<Replacement> replacements;
    // Filled in only for a catalogue run, which needs to know whether a packing was asked for and
    // not just which one is set. Elsewhere it stays false even when --pack was used.
    bool pack_given = false;
    bool help = false;
    bool version = false;
    bool quiet = false;
};

// The largest value the resolution fields of a picture hold as picjoin
// writes them.
constexpr unsigned long max_dpi = 65535;

// Reads "120" as 120 by 120 and "96x48" as 96 by 48. Text that is empty, starts or ends with the
// x, or has a second x is refused, and r is then left as it was.
bool parse_dpi(const std::string& text, Resolution& r) {
    unsigned long v[2] = {0, 0};
    int n = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            v[n] = v[n] * 10 + unsigned(c - '0');
            // Tested after every digit, so a value is at most 65535 when the next digit comes and
            // can reach 655359 at the most before it is refused. However many digits are typed,
            // the sum never wraps round to a small number that would pass.
            if (v[n] > max_dpi) return false;
            ++digits;
        } else if ((c == 'x' || c == 'X') && n == 0 && digits > 0) {
            n = 1;
            // Counting starts again for the second number, so that the check after the loop
            // refuses "96x" as well as an empty text.
            digits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    // Marked as given even for 0, so that a resolution of 0 asked for differs from no --dpi at
    // all.
    r = {true, std::uint32_t(v[0]), std::uint32_t(n == 1 ? v[1] : v[0])};
    return true;
}

// False, after a line, when the command line cannot be used.
bool parse(int argc, char** argv, CommandLine& c) {
    bool pack_given = false, best = false;
    // Found by a first pass over the arguments, because -o may stand after the names: in "a.bmp
    // b.bmp -o c.mrb" a.bmp must already count as an input when it is met.
    bool output_given = false;  // -o names the output: then every name is an input
    bool positional_output = false, output_option = false;
    std::string replaced;  // a --replace's picture, waiting for its container
    bool replace_pending = false;
    // Collects --dpi and --hotspots until a name arrives to take them.
    Input next;
    picfmt::CommandLineRules rules;
    rules.program = "picjoin";
    rules.no_stdin = "it opens its inputs by name; --hotspots - reads a hotspot list from there";
    // The actions below hold references to this function's locals, so the table and any copy of it
    // must not outlive the call. An action that returns false ends the parse.
    rules.options = {
        {"--pack", "a packing", [&](const std::string& p) {
             if (pack_given) return picfmt::usage_failure(rules, "--pack is given twice");
             pack_given = true;
             if (p == "stored") c.pack.packing = Packing::stored;
             else if (p == "rle") c.pack.packing = Packing::runlen;
             else if (p == "lz77") c.pack.packing = Packing::lz77;
             else if (p == "both") c.pack.packing = Packing::both;
             else if (p == "smallest") c.pack.packing = Packing::smallest;
             else return picfmt::usage_failure(rules, "unknown packing '" + p + "'");
             return true;
         }},
        {"--dpi", "a resolution", [&](const std::string& v) {
             return parse_dpi(v, next.dpi) ||
                    picfmt::usage_failure(rules, "--dpi needs a resolution such as 96 or 96x48, at most " +
                                                     std::to_string(max_dpi) + ", not '" + v + "'");
         }},
        {"--best", nullptr, [&](const std::string&) {
             if (best) return picfmt::usage_failure(rules, "--best is given twice");
             // Only noted here and applied after the parse, so it does not matter whether --best
             // stands before or after --pack.
             best = true;
             return true;
         }},
        picfmt::value("--hotspots", "a hotspot list", next.hotspots),
        {"--depth", "auto or keep", [&](const std::string& v) {
             // Unlike --pack, this may be repeated; the last value holds.
             if (v == "auto") c.depth = Depth::fewest;
             else if (v == "keep") c.depth = Depth::keep;
             else return picfmt::usage_failure(rules, "--depth is auto or keep, not '" + v + "'");
             return true;
         }},
        {"-o --output", "a file", [&](const std::string& v) {
             if (output_option) return picfmt::usage_failure(rules, "-o is given twice");
             output_option = true;
             c.output = v;
             return true;
         }},
        picfmt::flag("-f --force", c.force),
        {"--catalogue", "a catalogue", [&](const std::string& v) {
             if (!c.catalogue.empty()) return picfmt::usage_failure(rules, "--catalogue is given twice");
             c.catalogue = v;
             return true;
         }},
        {"--into", "a help file", [&](const std::string& v) {
             if (!c.into.empty()) return picfmt::usage_failure(rules, "--into is given twice");
             c.into = v;
             return true;
         }},
        {"--replace", "a picture bmN and a container", [&](const std::string& v) {
             std::uint32_t number = 0;
             // The number is wanted only for the check; the name is kept as typed and passed on in
             // the replacement.
             if (!picfmt::is_help_picture_name(v, number))
                 return picfmt::usage_failure(rules, "--replace names a picture as bmN, not '" + v + "'");
             replaced = v;
             // The option takes one value, the picture. Its container is the next plain name,
             // which the name handler below picks up.
             replace_pending = true;
             return true;
         }},
        picfmt::flag("-q --quiet", c.quiet),
        picfmt::flag("--help -h /?", c.help),
        picfmt::flag("--version", c.version),
    };
    // Whether -o stands anywhere decides what the first name is: asked of the
    // table itself, so that every option's value is passed over as the
    // parse passes it over. A command line it cannot walk is said once, here.
    picfmt::CommandLineRules scan = rules;
    for (picfmt::Option& o : scan.options) {
        // Must match the names in the table above to the letter: if they differ, the first pass
        // never sees -o and the first input would be taken for the output.
        const bool output = std::string(o.names) == "-o --output";
        // Every action of the copy is replaced, so the first pass changes nothing in c or next.
        // The flag is captured by value because it differs for each option and is gone when the
        // loop turn ends.
        o.take = [&output_given, output](const std::string&) {
            output_given = output_given || output;
            return true;
        };
    }
    if (!picfmt::parse_command_line(argc, argv, scan, [](const char*) { return true; })) return false;
    // The second pass runs the real actions in the order of the arguments, which is what ties
    // --dpi, --hotspots and --replace to the name after them.
    const bool usable = picfmt::parse_command_line(argc, argv, rules, [&](const char* a) {
        // Asked before the output: in "--into a.hlp --replace bm3 new.shg" there is no -o, and
        // new.shg would otherwise become the output.
        if (replace_pending) {
            c.replacements.push_back({replaced, a});
            replace_pending = false;
        } else if (!output_given && !positional_output) {
            c.output = a;
            positional_output = true;
        } else {
            next.name = a;
            c.inputs.push_back(next);
            // A fresh Input, so that settings do not carry over: in "out.mrb --dpi 96 a.bmp b.bmp"
            // only a.bmp gets 96.
            next = Input();
        }
        return true;
    });
    if (!usable) return false;
    c.output_first = positional_output;
    if (best) c.pack.parse = picfmt::Parse::optimal;
    if (replace_pending)
        return picfmt::usage_failure(rules, "--replace needs a picture bmN and a container");
    // Done after the parse, so --depth holds for inputs named before it too, where --dpi reaches
    // only the one after it.
    for (Input& input : c.inputs) input.depth = c.depth;
    // Settings still in next were never taken by a name; dropping them silently would leave the
    // user with a picture that lacks them.
    if (next.dpi.given || !next.hotspots.empty())
        return picfmt::usage_failure(rules,
                                     "--dpi and --hotspots stand before the input they apply to, and no input follows");
    // An output from -o is let through, as the folder for the rebuilt containers; a plain name is
    // not.
    if (!c.catalogue.empty() && (!c.into.empty() || !c.inputs.empty() || positional_output))
        return picfmt::usage_failure(rules, "--catalogue names every picture itself, not '" +
                                                (!c.into.empty() ? std::string("--into") : positional_output ? c.output : c.inputs.front().name) + "'");
    if (!c.catalogue.empty()) c.pack_given = pack_given;
    // Equal emptiness means one was given without the other.
    if (c.into.empty() != c.replacements.empty())
        return picfmt::usage_failure(rules, "--into and --replace go together");
    if (!c.into.empty() && !c.inputs.empty())
        return picfmt::usage_failure(rules, "--into takes containers through --replace, not '" + c.inputs.front().name + "'");
    if (!c.into.empty() && (pack_given || positional_output))
        return picfmt::usage_failure(rules, "--into takes containers through --replace, not '" +
                                                (pack_given ? std::string("--pack") : c.output) + "'");
    // No output at all is let through, since join answers that with the usage text; --help and
    // --version need no inputs either.
    if (!c.help && !c.version && c.into.empty() && c.catalogue.empty() && (output_option || positional_output) && c.inputs.empty())
        return picfmt::usage_failure(rules, "no input for '" + c.output + "'");
    return true;
}

}  // namespace

// The whole run in order: parse, then the modes that return early (version, catalogue, into,
// usage), then the checks on the output, then reading, measuring and writing. Nothing is read or
// packed before the output has passed its checks.
int join(int argc, char** argv);
int run(int argc, char** argv);

}  // namespace picjoin

PICFMT_MAIN(picjoin::run)

int picjoin::join(int argc, char** argv) {
    picfmt::prepare_std_streams();
    CommandLine c;
    // The one exit that does not go through finish_run; parse has already said what is wrong.
    if (!parse(argc, argv, c)) return picfmt::exit_usage;
    picfmt::set_quiet(c.quiet);
    if (c.version) {
        picfmt::write_output("picjoin " PICJOIN_OWN_VERSION " (picslice " PICSLICE_VERSION ")\n");
        return picfmt::finish_run("picjoin");
    }
    if (!c.catalogue.empty()) {
        CatalogueRun run;
        run.catalogue = c.catalogue;
        // Empty without -o, which leaves the containers beside the catalogue.
        run.output_dir = c.output;
        run.pack_given = c.pack_given;
        run.packing = c.pack.packing;
        run.parse = c.pack.parse;
        run.depth = c.depth;
        run.force = c.force;
        rebuild_from_catalogue(run);
        return picfmt::finish_run("picjoin");
    }
    if (!c.into.empty()) {
        put_into(c.into, c.output, c.replacements, c.force);
        return picfmt::finish_run("picjoin");
    }
    // Without -o the first plain name becomes the output, so an empty output here means that none
    // was named.
    if (c.help || c.output.empty()) {
        picfmt::write_output(usage_text);
        return picfmt::finish_run("picjoin");
    }
    // The output never replaces one of the files it is made from.
    const picfmt::FileId output = picfmt::file_id(c.output);
    for (const Input& input : c.inputs) {
        // The hotspot list is guarded like the picture, since it too would be lost if the output
        // took its place.
        for (const std::string& name : {input.name, input.hotspots}) {
            // An empty name is an input without a hotspot list, and "-" is standard input; neither
            // is a file to compare.
            if (!name.empty() && name != "-" && picfmt::file_id(name) == output) {
                picfmt::report_failure("Can not create '%s': it is '%s', an input\n", c.output.c_str(), name.c_str());
                return picfmt::finish_run("picjoin");
            }
        }
    }
    // A picture named first and a container after it: the order the other
    // way round was meant, and --force would lose the picture.
    if (c.output_first && !c.force && swapped_command_line(c.output, c.inputs)) return picfmt::finish_run("picjoin");
    // Asked before any input is read, so a refusal does not come after a long packing run.
    if (!output_may_be_written(c.output, c.force)) return picfmt::finish_run("picjoin");
    if (c.pack.packing == Packing::both)
        picfmt::report_progress("LZ77 over run-length: the help compilers do not read pictures packed so\n");
    // The packed pictures wait beside the output; up to 256 KiB of them in
    // memory.
    Spool spool(c.output, 256 * 1024);
    // May grow by more than one for an input, as a container brings all its pictures. Their order
    // is that of the inputs.
    std::vector<Picture> pictures;
    for (const Input& input : c.inputs)
        if (!read_input(input, c.pack, spool, pictures)) return picfmt::finish_run("picjoin");
    // Kept in 64 bits, so that a total past 4294967295 is seen by the check below instead of
    // wrapping to a small size.
    const std::uint64_t size = container_size(pictures);
    if (pictures.size() > 0xFFFF || size > 0xFFFFFFFFu) {
        picfmt::report_failure("'%s' would hold %lu pictures in %.0f bytes; a container holds at most 65535 in 4 GiB\n",
                               c.output.c_str(), static_cast<unsigned long>(pictures.size()), double(size));
        return picfmt::finish_run("picjoin");
    }
    // The only step that writes the output, reached once every input was read and the limits hold;
    // an input that fails earlier leaves an existing output as it was.
    if (write_container(c.output, pictures, spool))
        picfmt::report_progress("Wrote %lu picture%s to '%s'\n", static_cast<unsigned long>(pictures.size()),
                                pictures.size() == 1 ? "" : "s",
                                c.output.c_str());
    return picfmt::finish_run("picjoin");
}

// Memory that runs out leaves no file: the spool and a half-written output
// are removed on the way out.
int picjoin::run(int argc, char** argv) {
    // Encloses all of join, so its spool, pictures and buffers are already destroyed when the
    // handler runs, and the report has memory to work with again. Other kinds of exception are not
    // caught here.
    try {
        return join(argc, argv);
    } catch (const std::bad_alloc&) {
        picfmt::report_failure("picjoin: out of memory; nothing written\n");
        return picfmt::finish_run("picjoin");
    }
}
