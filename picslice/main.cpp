// picslice: splits MRB and SHG picture containers, and the picture
// containers inside compiled help files, into one file a picture.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "helpfile.h"
#include "index.h"
#include "options.h"
#include "shelf.h"
#include "split.h"

namespace picslice {
namespace {

#define PICSLICE_OWN_VERSION "1.5"

// What --help and a run without arguments both say after their usage
// lines: what the other inputs give, and the options.
#define PICSLICE_MORE_TEXT                                                                  \
    "A compiled help file (FILE.hlp) gives its pictures |bm0, |bm1... as FILE-bm0.*,\n"     \
    "FILE-bm1.* and so on. A folder gives every container and help file in it;\n"           \
    "their outputs go beside them, or with -o below DIR by the folder's own name.\n"        \
    "\n"                                                                                    \
    "options: -o DIR, --output-dir DIR  create the output files in DIR (made if missing)\n" \
    "         -r, --recursive           also the folders inside a folder\n"                 \
    "         --html                    also a web page FILE.html of each input, and\n"     \
    "                                   index.html of them all for more than one\n"         \
    "         --topic-url PATTERN       the page's hotspots link to PATTERN, %s the\n"      \
    "                                   target ('topics/%s.html'); else to #target\n"       \
    "         --json                    a JSON catalogue on stdout, for the listing\n"      \
    "         --json=FILE               ... into FILE instead (a relative one in DIR)\n"    \
    "         --hotspot-files           each listed picture's hotspots also in a file\n"    \
    "                                   of its own beside it (FILE.vga.hotspots)\n"         \
    "         --png                     bitmaps as FILE.vga.png... in place of .bmp files\n" \
    "         --png-best                the same, smaller and slower (deflate's best)\n"  \
    "         --bmp                     bitmaps as .bmp files too (the default alone)\n"    \
    "         --svg                     metafiles drawn as FILE.wmf.svg... in place of\n"   \
    "                                   .wmf files\n"                                       \
    "         --wmf                     metafiles as .wmf files too (the default alone)\n"  \
    "         -n, --no-clobber          keep files that exist already, unwritten\n"         \
    "         --containers              a help file's containers, unchanged, as\n"          \
    "                                   FILE-bmN.mrb (FILE-bmN.shg with hotspots)\n"        \
    "         -q, --quiet               only the lines that say something was not done\n"   \
    "         --help, -h, /?            this text;  --version  the version\n"               \
    "         --                        every later argument is a file name\n"              \
    "         (short options combine: -rq)\n"                                              \
    "\n"

// A run without arguments: the banner as it always was, then the rest.
const char usage_text[] =
    "PICSLICE - splits MRB into SHG/BMP/WMF and SHG into BMP/WMF files - Version " PICSLICE_OWN_VERSION "\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage: PICSLICE filename[.mrb] ...\n"
    "       PICSLICE filename.shg ...\n"
    "\n"
    "Output files are created in the current directory using resolution-dependent\n"
    "extensions *.EGA,*.VGA,*.CGA,*.854,*.MAC or *.BMP,*.WMF or *.Snn,*.nnn (where\n"
    "n is a digit from 0 to 9). Discarded hotspot info will be written to stdout.\n"
    "\n"
    "also:  PICSLICE [options] filename.hlp ...\n"
    "       PICSLICE [options] folder ...\n"
    "\n" PICSLICE_MORE_TEXT;

const char help_text[] =
    "PICSLICE - splits MRB into SHG/BMP/WMF and SHG into BMP/WMF files - Version " PICSLICE_OWN_VERSION "\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage: PICSLICE [options] filename[.mrb] ...\n"
    "       PICSLICE [options] filename.shg ...\n"
    "       PICSLICE [options] filename.hlp ...\n"
    "       PICSLICE [options] folder ...\n"
    "\n"
    "Output files are created in the current directory using resolution-dependent\n"
    "extensions *.ega,*.vga,*.cga,*.854,*.mac or *.bmp,*.wmf or *.Snn,*.nnn (where\n"
    "n is a digit from 0 to 9). Discarded hotspot info will be written to stdout.\n" PICSLICE_MORE_TEXT;

struct CommandLine {
    std::vector<const char*> operands;
    std::string output_dir;
    bool help = false;
    bool version = false;
    bool html = false;
    bool json = false;
    std::string json_file;  // --json=FILE, as typed; empty: standard output
    bool hotspot_files = false;
    bool recursive = false;
    bool quiet = false;
    bool png = false;
    bool png_best = false;
    bool bmp = false;
    bool svg = false;
    bool wmf = false;
    bool no_clobber = false;
    bool containers = false;
    std::string topic_url;
};

// The inputs a command line names: its files, and the files of its folders.
// A file named costs a pointer: a run over a hundred thousand names stays
// small.
struct Inputs {
    std::vector<const char*> paths;
    // Where each folder's files begin in paths, and their place below the
    // output folder; the files before the first, and between a folder's
    // files and the next, were named.
    struct Folder {
        std::size_t first = 0, end = 0;
        std::string place;
    };
    std::vector<Folder> folders;
    std::deque<std::string> found;  // the names of the files found in folders

    // The folder that input i was found in, or null for a file named.
    const Folder* folder_of(std::size_t i) const {
        const auto f = std::upper_bound(folders.begin(), folders.end(), i,
                                        [](std::size_t k, const Folder& x) { return k < x.first; });
        return f != folders.begin() && i < (f - 1)->end ? &*(f - 1) : nullptr;
    }
    bool found_in_folder(std::size_t i) const { return folder_of(i) != nullptr; }
};

// True for the files picslice itself writes: <stem>.Snn, a one-picture SHG
// of a split, and <stem>-bmN.mrb or <stem>-bmN.shg beside <stem>.hlp, a
// help file's container written by --containers (whose pictures the help
// file gives under the same names). Without the help file beside it such a
// name is a container like any other (help compilers' pictures are often
// named so once taken out).
bool is_own_output_name(const std::string& name) {
    const std::size_t dot = picfmt::extension_pos(name);
    const std::string extension = name.substr(dot);
    auto digits = [&name](std::size_t from, std::size_t to) {
        if (from >= to) return false;
        for (std::size_t i = from; i < to; ++i)
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
        return true;
    };
    if (extension.size() >= 4 && (extension[1] == 'S' || extension[1] == 's') && digits(dot + 2, name.size()))
        return true;  // .S04, and from picture 100 on .S100
    if (!picfmt::equal_ignoring_case(extension, ".mrb") && !picfmt::equal_ignoring_case(extension, ".shg")) return false;
    std::size_t number = dot;
    while (number > 0 && std::isdigit(static_cast<unsigned char>(name[number - 1]))) --number;
    if (!(number >= 4 && number < dot && picfmt::equal_ignoring_case(name.substr(number - 3, 3), "-bm") &&
          digits(number, dot)))
        return false;
    const std::string stem = name.substr(0, number - 3);
    for (const char* help : {".hlp", ".HLP"}) {
        const picfmt::FileId id = picfmt::file_id(stem + help);
        if (id.valid && !id.directory) return true;
    }
    return false;
}

// A container or a help file, but not one of picslice's own outputs: a
// second run over a folder that holds the first run's outputs does not
// split them again (over the outputs of their sources). A file that could
// not be read is taken by its name, and its open says why.
bool is_picture_input(const std::string& path, const unsigned char* b, std::size_t n) {
    if (is_own_output_name(path)) return false;
    if (!b) return true;
    if (n < 2) return false;
    if (picfmt::is_container_magic(b[0] | b[1] << 8)) return true;
    return n == 4 && (std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                      std::uint32_t(b[3]) << 24) == picfmt::help_file_magic;
}

// The pattern is outside input that goes into every page: refused unless
// it makes plain links.
picfmt::Option topic_url_option(const picfmt::CommandLineRules& rules, std::string& into) {
    picfmt::Option o = picfmt::value("--topic-url", "a pattern", into);
    o.take = [&rules, &into](const std::string& pattern) {
        const std::string fault = topic_url_fault(pattern);
        if (!fault.empty()) return picfmt::usage_failure(rules, fault);
        into = pattern;
        return true;
    };
    return o;
}

// --json, the catalogue on standard output, or --json=FILE, into FILE.
picfmt::Option json_option(CommandLine& c) {
    picfmt::Option o = picfmt::value("--json", "a file", c.json_file);
    o.value_optional = true;
    o.take = [&c](const std::string& file) {
        c.json = true;
        c.json_file = file;
        return true;
    };
    return o;
}

// False, after a line, when the command line cannot be used.
bool parse(int argc, char** argv, CommandLine& c) {
    picfmt::CommandLineRules rules;
    rules.program = "picslice";
    rules.no_stdin = "it seeks back and forth in its inputs";
    rules.options = {
        picfmt::value("-o --output-dir", "a folder", c.output_dir),
        picfmt::flag("-r --recursive", c.recursive),
        picfmt::flag("--html", c.html),
        topic_url_option(rules, c.topic_url),
        json_option(c),
        picfmt::flag("--hotspot-files", c.hotspot_files),
        picfmt::flag("-q --quiet", c.quiet),
        picfmt::flag("--png", c.png),
        picfmt::flag("--png-best", c.png_best),
        picfmt::flag("--bmp", c.bmp),
        picfmt::flag("--svg", c.svg),
        picfmt::flag("--wmf", c.wmf),
        picfmt::flag("-n --no-clobber", c.no_clobber),
        picfmt::flag("--containers", c.containers),
        picfmt::flag("--help -h /?", c.help),
        picfmt::flag("--version", c.version),
    };
    c.operands.reserve(std::size_t(argc));  // never grown by doubling, which holds the old copy and the new at once
    if (!picfmt::parse_command_line(argc, argv, rules, [&c](const char* a) {
            c.operands.push_back(a);
            return true;
        }))
        return false;
    if (!c.topic_url.empty() && !c.html)
        return picfmt::usage_failure(rules, "--topic-url links the hotspots of the web pages, given with --html");
    if (c.containers && (c.json || c.html))
        return picfmt::usage_failure(rules, "--containers writes the containers alone, without --json or --html");
    return true;
}

// The output folder exists when the run begins: made where it is missing.
bool prepare_output_dir(const std::string& dir) {
    if (picfmt::is_directory(dir) || picfmt::make_folders(dir)) return true;
    const int saved = errno;
    picfmt::report_failure("picslice: can not use '%s' as the output folder%s\n", dir.c_str(),
                           picfmt::system_reason(saved).c_str());
    return false;
}

// Each input goes into named too, tagged with its index: one look at each
// name tells a folder from a file and gives the file's identity. The
// operands become the paths themselves where no folder is among them.
void add_inputs(CommandLine& c, Inputs& in, picfmt::FileSet& named) {
    bool folders = false;  // met: from there on the paths are a list of their own
    for (std::size_t k = 0; k < c.operands.size(); ++k) {
        const char* a = c.operands[k];
        const picfmt::FileId id = picfmt::file_id(a);
        if (!id.valid || !id.directory) {
            const std::string path = input_path(a);
            const std::size_t index = folders ? in.paths.size() : k;
            named.add(path == a ? id : picfmt::file_id(path), static_cast<std::uint32_t>(index));
            if (folders) in.paths.push_back(a);
            continue;
        }
        if (!folders) {
            folders = true;
            in.paths.assign(c.operands.begin(), c.operands.begin() + std::ptrdiff_t(k));
        }
        std::vector<picfmt::ShelfFile> files;
        picfmt::walk_shelf(a, c.recursive, is_picture_input, files);
        for (picfmt::ShelfFile& f : files) {
            if (in.folders.empty() || in.folders.back().end != in.paths.size() || in.folders.back().place != f.below)
                in.folders.push_back({in.paths.size(), in.paths.size(), f.below});
            named.add(picfmt::file_id(f.path), static_cast<std::uint32_t>(in.paths.size()));
            in.found.push_back(std::move(f.path));
            in.paths.push_back(in.found.back().c_str());
            in.folders.back().end = in.paths.size();
        }
    }
    if (!folders) in.paths = std::move(c.operands);
    c.operands = std::vector<const char*>();
}

// Where the outputs of input i go: the output folder (or the current one),
// for a folder's file its place below it (or its own folder). Names join
// with the separator the input's name shows, else the system's.
bool output_folder_of(const Inputs& in, std::size_t i, const std::string& output_dir, std::string& folder) {
    const std::string path = in.paths[i];
    const Inputs::Folder* found = in.folder_of(i);
    if (output_dir.empty()) {
        folder = found ? path.substr(0, picfmt::base_name_pos(path)) : std::string();
        return true;
    }
    folder = picfmt::with_separator(output_dir, path);
    if (!found) return true;
    folder += found->place;
    if (picfmt::is_directory(folder) || picfmt::make_folders(folder)) return true;
    const int saved = errno;
    picfmt::report_failure("Can not create the folder '%s'%s; '%s' is skipped.\n", folder.c_str(),
                           picfmt::system_reason(saved).c_str(), path.c_str());
    return false;
}

// The catalogue of --json=FILE: written to a temporary file beside FILE,
// which takes its name once the document is whole. A relative FILE lies in
// the output folder.
struct CatalogueFile {
    std::string name, temp;
    std::FILE* file = nullptr;
};

std::string catalogue_name(const std::string& file, const std::string& output_dir) {
    const bool absolute = picfmt::is_path_separator(file[0]) || (file.size() > 1 && file[1] == ':' && picfmt::is_path_separator(':'));
    return absolute || output_dir.empty() ? file : picfmt::with_separator(output_dir, file) + file;
}

// False, after a line, when the file cannot be made, or would replace an
// input or standard output's file.
bool open_catalogue(CatalogueFile& c, const picfmt::FileSet& named) {
    const picfmt::FileId id = picfmt::file_id(c.name);
    if (named.contains(id)) {
        picfmt::report_failure("picslice: the catalogue '%s' would replace an input of this run, or standard output's file\n",
                               c.name.c_str());
        return false;
    }
    const std::size_t base = picfmt::base_name_pos(c.name);
    const std::string folder = c.name.substr(0, base);
    if (!folder.empty() && !picfmt::is_directory(folder) && !picfmt::make_folders(folder)) {
        const int saved = errno;
        picfmt::report_failure("Can not create the folder '%s'%s\n", folder.c_str(), picfmt::system_reason(saved).c_str());
        return false;
    }
    if (id.directory || !(c.file = picfmt::create_temp_beside(c.name, c.temp))) {
        const int saved = id.directory ? EISDIR : errno;
        picfmt::report_failure("Can not create '%s'%s\n", c.name.c_str(), picfmt::system_reason(saved).c_str());
        return false;
    }
    picfmt::send_output_to(c.file);
    return true;
}

// The document is whole: the file takes its name, or is removed after a line.
void close_catalogue(CatalogueFile& c) {
    picfmt::send_output_to(nullptr);
    const bool written = std::fflush(c.file) == 0 && !std::ferror(c.file);
    const int saved = errno;
    if (std::fclose(c.file) != 0 || !written) {
        picfmt::report_failure("Can not write to '%s'%s\n", c.name.c_str(), picfmt::system_reason(written ? errno : saved).c_str());
        picfmt::remove_file(c.temp);
        return;
    }
    if (!picfmt::replace_file(c.temp, c.name)) {
        picfmt::report_failure("Can not create '%s'%s\n", c.name.c_str(), picfmt::system_reason(errno).c_str());
        picfmt::remove_file(c.temp);
    }
}

}  // namespace

int split_all(int argc, char** argv);
int run(int argc, char** argv);

}  // namespace picslice

PICFMT_MAIN(picslice::run)

int picslice::split_all(int argc, char** argv) {
    picfmt::prepare_std_streams();
    if (argc < 2) {
        std::fputs(picslice::usage_text, stderr);
        return picfmt::exit_done;
    }
    picslice::CommandLine c;
    if (!picslice::parse(argc, argv, c)) return picfmt::exit_usage;
    if (c.help) {
        picfmt::write_output(picslice::help_text);
        return picfmt::finish_run("picslice");
    }
    if (c.version) {
        picfmt::write_output("picslice " PICSLICE_OWN_VERSION " (picslice " PICSLICE_VERSION ")\n");
        return picfmt::finish_run("picslice");
    }
    if (!c.output_dir.empty() && !picslice::prepare_output_dir(c.output_dir)) return picfmt::exit_usage;
    picfmt::set_quiet(c.quiet);

    picslice::Run run;
    // No output may replace an input, nor the file that standard output goes to.
    run.named.add(picfmt::file_id(stdout), picslice::Run::standard_output);
    picslice::Inputs in;
    picslice::add_inputs(c, in, run.named);
    run.inputs = &in.paths;
    run.found_in_folder = [&in](std::size_t i) { return in.found_in_folder(i); };
    picslice::CatalogueFile catalogue;
    if (!c.json_file.empty()) {
        catalogue.name = picslice::catalogue_name(c.json_file, c.output_dir);
        if (!picslice::open_catalogue(catalogue, run.named)) {
            picfmt::finish_run("picslice");
            return picfmt::exit_usage;
        }
    }
    run.png = c.png || c.png_best;
    run.png_level = c.png_best ? webfmt::png_best_level : webfmt::png_default_level;
    run.bmp = c.bmp || !run.png;
    run.svg = c.svg;
    run.wmf = c.wmf || !c.svg;
    run.no_clobber = c.no_clobber;
    run.topic_url = c.topic_url;
    run.page = c.html;
    run.hotspot_files = c.hotspot_files;
    run.output_root = c.output_dir;
    picslice::RunTally tally;
    {
        std::unique_ptr<picslice::Catalogue> json, html;
        std::unique_ptr<picslice::HtmlIndex> index;
        if (c.json) {
            run.json = true;
            json = picslice::make_json_catalogue();
            run.catalogues.push_back(json.get());
        }
        if (c.html) {
            html = picslice::make_html_pages();
            run.catalogues.push_back(html.get());
            if (in.paths.size() > 1) {
                index = picslice::make_html_index(c.output_dir);
                run.index = true;
                run.catalogues.push_back(index.get());
            }
        }
        run.catalogues.push_back(&tally);
        picfmt::RunProgress progress("picslice", in.paths.size());
        for (std::size_t i = 0; i < in.paths.size(); ++i) {
            run.names_as_found = in.found_in_folder(i);
            if (!picslice::output_folder_of(in, i, c.output_dir, run.output_dir))
                ++tally.skipped;
            else if (c.containers)
                picslice::write_containers(in.paths[i], run);
            else
                picslice::split_file(in.paths[i], run);
            progress.file_done();
        }
        if (index) index->write(run);
    }  // the JSON document ends here
    if (catalogue.file) picslice::close_catalogue(catalogue);
    if (in.paths.size() > 1)
        picfmt::report_progress("picslice: %s files, %s picture%s written, %s skipped\n",
                                picfmt::grouped(in.paths.size()).c_str(), picfmt::grouped(tally.written).c_str(),
                                tally.written == 1 ? "" : "s", picfmt::grouped(tally.skipped).c_str());
    return picfmt::finish_run("picslice");
}

// Memory is fixed but for the names of a run; should it run out all the
// same, the run says so in one line instead of ending without a word.
int picslice::run(int argc, char** argv) {
    try {
        return split_all(argc, argv);
    } catch (const std::bad_alloc&) {
        picfmt::report_failure("picslice: out of memory; the run stops here\n");
        return picfmt::finish_run("picslice");
    }
}
