// picslice: splits MRB and SHG picture containers, and the picture
// containers inside compiled help files, into one file a picture.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "split.h"

namespace picslice {
namespace {

const char usage_text[] =
    "PICSLICE - splits MRB into SHG/BMP/WMF and SHG into BMP/WMF files - Version 1.5\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage: PICSLICE filename[.mrb] ...\n"
    "       PICSLICE filename.shg ...\n"
    "\n"
    "Output files are created in the current directory using resolution-dependent\n"
    "extensions *.EGA,*.VGA,*.CGA,*.854,*.MAC or *.BMP,*.WMF or *.Snn,*.nnn (where\n"
    "n is a digit from 0 to 9). Discarded hotspot info will be written to stdout.\n"
    "\n";

const char options_text[] =
    "A compiled help file (FILE.hlp) gives its pictures |bm0, |bm1... as FILE-bm0.*,\n"
    "FILE-bm1.* and so on.\n"
    "\n"
    "options: -o DIR, --output-dir=DIR  create the output files in DIR\n"
    "         --html                    also a web page FILE.html of each input\n"
    "         --json                    a JSON catalogue on stdout, for the listing\n"
    "         --svg                     metafiles drawn as SVG files FILE.wmf.svg\n"
    "         --wmf                     metafiles as .WMF files (the default; both\n"
    "                                   with --svg)\n"
    "         -n, --no-clobber          keep files that exist already, unwritten\n"
    "         --containers              a help file's containers, unchanged, as\n"
    "                                   FILE-bmN.mrb (FILE-bmN.shg with hotspots)\n"
    "         --help, -h, /?            this text;  --version  the version\n"
    "         --                        every later argument is a file name\n"
    "\n";

struct CommandLine {
    std::vector<const char*> files;
    std::string output_dir;
    bool help = false;
    bool version = false;
    bool html = false;
    bool json = false;
    bool png = false;
    bool bmp = false;
    bool svg = false;
    bool wmf = false;
    bool no_clobber = false;
    bool containers = false;
};

// False, after a line, when the command line cannot be used.
bool parse(int argc, char** argv, CommandLine& c) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!options) {
            c.files.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            options = false;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "/?") == 0) {
            c.help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            c.version = true;
        } else if (std::strcmp(a, "--html") == 0) {
            c.html = true;
        } else if (std::strcmp(a, "--json") == 0) {
            c.json = true;
        } else if (std::strcmp(a, "--png") == 0) {
            c.png = true;
        } else if (std::strcmp(a, "--bmp") == 0) {
            c.bmp = true;
        } else if (std::strcmp(a, "--svg") == 0) {
            c.svg = true;
        } else if (std::strcmp(a, "--wmf") == 0) {
            c.wmf = true;
        } else if (std::strcmp(a, "-n") == 0 || std::strcmp(a, "--no-clobber") == 0) {
            c.no_clobber = true;
        } else if (std::strcmp(a, "--containers") == 0) {
            c.containers = true;
        } else if (std::strcmp(a, "-o") == 0) {
            if (i + 1 == argc) {
                picfmt::report_failure("picslice: option -o needs a folder; see 'picslice --help'\n");
                return false;
            }
            c.output_dir = argv[++i];
        } else if (std::strncmp(a, "--output-dir=", 13) == 0) {
            c.output_dir = a + 13;
        } else if (std::strncmp(a, "--", 2) == 0) {
            picfmt::report_failure("picslice: unknown option '%s'; see 'picslice --help'\n", a);
            return false;
        } else {
            c.files.push_back(a);
        }
    }
    if (c.containers && (c.json || c.html)) {
        picfmt::report_failure("picslice: --containers writes the containers alone, without --json or --html\n");
        return false;
    }
    if (c.output_dir.empty()) return true;
    if (!picfmt::is_directory(c.output_dir)) {
        const int saved = errno;
        picfmt::report_failure("picslice: can not use '%s' as the output folder%s\n", c.output_dir.c_str(),
                               picfmt::system_reason(saved != 0 && saved != ENOENT ? saved : ENOTDIR).c_str());
        return false;
    }
    if (!picfmt::is_path_separator(c.output_dir.back())) c.output_dir += '/';
    return true;
}

}  // namespace

int run(int argc, char** argv);

}  // namespace picslice

PICFMT_MAIN(picslice::run)

int picslice::run(int argc, char** argv) {
    picfmt::prepare_std_streams();
    if (argc < 2) {
        std::fputs(picslice::usage_text, stderr);
        return picfmt::exit_done;
    }
    picslice::CommandLine c;
    if (!picslice::parse(argc, argv, c)) return picfmt::exit_usage;
    if (c.help) {
        picfmt::write_output(picslice::usage_text);
        picfmt::write_output(picslice::options_text);
        return picfmt::finish_run("picslice");
    }
    if (c.version) {
        picfmt::write_output("picslice " PICSLICE_VERSION "\n");
        return picfmt::finish_run("picslice");
    }

    picslice::Run run;
    run.output_dir = c.output_dir;
    run.png = c.png;
    run.bmp = c.bmp || !c.png;
    run.svg = c.svg;
    run.wmf = c.wmf || !c.svg;
    run.no_clobber = c.no_clobber;
    // No output may replace a file named on the command line, nor the file
    // that standard output goes to.
    run.inputs = c.files;
    run.named.add(picfmt::file_id(stdout), picslice::Run::standard_output);
    for (std::size_t i = 0; i < c.files.size(); ++i)
        run.named.add(picfmt::file_id(picslice::input_path(c.files[i])), static_cast<std::uint32_t>(i));
    {
        std::unique_ptr<picslice::Catalogue> json, html;
        if (c.json) {
            run.json = true;
            json = picslice::make_json_catalogue();
            run.catalogues.push_back(json.get());
        }
        if (c.html) {
            html = picslice::make_html_pages();
            run.catalogues.push_back(html.get());
        }
        for (const char* file : c.files) {
            if (c.containers)
                picslice::write_containers(file, run);
            else
                picslice::split_file(file, run);
        }
    }  // the JSON document ends here
    return picfmt::finish_run("picslice");
}
