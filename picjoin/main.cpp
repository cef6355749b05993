// picjoin: builds an MRB/SHG picture container from Windows bitmaps,
// placeable metafiles, containers and picslice's hotspot listings: the way
// back from picslice.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "helpfile.h"
#include "into.h"
#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {
namespace {

const char usage_text[] =
    "PICJOIN - joins BMP, WMF and SHG files into an MRB/SHG file - Version " PICSLICE_VERSION "\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage: PICJOIN [--pack stored|rle|lz77|both|smallest] OUTPUT [--dpi X[xY]] [--hotspots FILE] INPUT ...\n"
    "       PICJOIN [options] -o OUTPUT INPUT ...\n"
    "       PICJOIN --into FILE.hlp --replace bmN CONTAINER ... [-o OUTPUT]\n"
    "\n"
    "Each INPUT is a Windows bitmap (1, 4, 8 or 24 bits, uncompressed), a placeable\n"
    "metafile, or an MRB/SHG file whose pictures are taken as they are. --dpi and\n"
    "--hotspots apply to the input after them: a resolution (--dpi 120 is 120x120,\n"
    "0 none; else from a .cga .ega .vga .854 .mac name, else from the bitmap), and\n"
    "a hotspot listing as picslice prints it (- for standard input). --pack\n"
    "chooses the packing of every picture; smallest (the default) keeps the\n"
    "smallest of stored, rle and lz77.\n"
    "\n"
    "An existing OUTPUT that is no MRB/SHG file, or an OUTPUT named .bmp, .wmf,\n"
    ".png or .svg, is left alone unless --force is given. --into writes the help\n"
    "file with its picture container |bmN replaced by CONTAINER (nothing else of it\n"
    "changes), after a backup FILE.bak; or, with -o, to OUTPUT.\n"
    "\n"
    "options: -o OUTPUT, --output=OUTPUT  the output;  --force  replace any file\n"
    "         --help, -h, /?  this text;  --version  the version\n"
    "         --              every later argument is a name\n"
    "\n";

struct CommandLine {
    std::string output;
    std::vector<Input> inputs;
    Packing packing = Packing::smallest;
    bool force = false;
    std::string into;  // the help file to put containers into
    std::vector<Replacement> replacements;
    bool help = false;
    bool version = false;
};

bool usage_error(const char* format, const char* what) {
    picfmt::report_failure(format, what);
    return false;
}

bool parse_dpi(const char* text, Resolution& r) {
    unsigned x = 0, y = 0;
    char rest = 0;
    const int n = std::sscanf(text, "%u%c%u", &x, &rest, &y);
    if (n == 1) y = x;
    else if (n != 3 || (rest != 'x' && rest != 'X')) return false;
    for (const char* p = text; *p; ++p)
        if (!(*p >= '0' && *p <= '9') && *p != 'x' && *p != 'X') return false;
    if (x > 0x7FFFFFFF || y > 0x7FFFFFFF) return false;
    r = {true, x, y};
    return true;
}

// True when -o (--output=) names the output: then every other name is an
// input.
bool output_option_given(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") return false;
        if (a == "-o" || a.compare(0, 9, "--output=") == 0) return true;
        if (a == "--pack" || a == "--dpi" || a == "--hotspots" || a == "--into") ++i;
        if (a == "--replace") i += 2;
    }
    return false;
}

// False, after a line, when the command line cannot be used.
bool parse(int argc, char** argv, CommandLine& c) {
    bool options = true, pack_given = false;
    bool output_given = output_option_given(argc, argv), output_option = false;
    Input next;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h" || a == "/?")) {
            c.help = true;
        } else if (options && a == "--version") {
            c.version = true;
        } else if (options && a == "--pack") {
            if (!has_value) return usage_error("picjoin: %s needs a packing; see 'picjoin --help'\n", "--pack");
            if (pack_given) return usage_error("picjoin: %s is given twice\n", "--pack");
            pack_given = true;
            const std::string p = argv[++i];
            if (p == "stored") c.packing = Packing::stored;
            else if (p == "rle") c.packing = Packing::runlen;
            else if (p == "lz77") c.packing = Packing::lz77;
            else if (p == "both") c.packing = Packing::both;
            else if (p == "smallest") c.packing = Packing::smallest;
            else return usage_error("picjoin: unknown packing '%s'; see 'picjoin --help'\n", argv[i]);
        } else if (options && a == "--dpi") {
            if (!has_value || !parse_dpi(argv[i + 1], next.dpi))
                return usage_error("picjoin: --dpi needs a resolution such as 96 or 96x48, not '%s'\n",
                                   has_value ? argv[i + 1] : "");
            ++i;
        } else if (options && a == "--hotspots") {
            if (!has_value) return usage_error("picjoin: %s needs a file; see 'picjoin --help'\n", "--hotspots");
            next.hotspots = argv[++i];
        } else if (options && (a == "-o" || a.compare(0, 9, "--output=") == 0)) {
            if (a == "-o" && !has_value) return usage_error("picjoin: %s needs a file; see 'picjoin --help'\n", "-o");
            if (output_option) return usage_error("picjoin: %s is given twice\n", "-o");
            output_option = true;
            c.output = a == "-o" ? argv[++i] : a.substr(9);
        } else if (options && a == "--force") {
            c.force = true;
        } else if (options && a == "--into") {
            if (!has_value) return usage_error("picjoin: %s needs a help file; see 'picjoin --help'\n", "--into");
            if (!c.into.empty()) return usage_error("picjoin: %s is given twice\n", "--into");
            c.into = argv[++i];
        } else if (options && a == "--replace") {
            if (i + 2 >= argc)
                return usage_error("picjoin: %s needs a picture bmN and a container; see 'picjoin --help'\n",
                                   "--replace");
            std::uint32_t number = 0;
            if (!picfmt::is_help_picture_name(argv[i + 1], number))
                return usage_error("picjoin: --replace names a picture as bmN, not '%s'\n", argv[i + 1]);
            c.replacements.push_back({argv[i + 1], argv[i + 2]});
            i += 2;
        } else if (options && a.compare(0, 2, "--") == 0) {
            return usage_error("picjoin: unknown option '%s'; see 'picjoin --help'\n", a.c_str());
        } else if (!output_given) {
            c.output = a;
            output_given = true;
        } else {
            next.name = a;
            c.inputs.push_back(next);
            next = Input();
        }
    }
    if (next.dpi.given || !next.hotspots.empty())
        return usage_error("picjoin: %s stand before the input they apply to, and no input follows\n",
                           "--dpi and --hotspots");
    if (c.into.empty() != c.replacements.empty())
        return usage_error("picjoin: %s go together; see 'picjoin --help'\n", "--into and --replace");
    if (!c.into.empty() && !c.inputs.empty())
        return usage_error("picjoin: --into takes containers through --replace, not '%s'\n",
                           c.inputs.front().name.c_str());
    if (!c.into.empty() && (pack_given || (!output_option && output_given)))
        return usage_error("picjoin: --into takes containers through --replace, not '%s'\n",
                           pack_given ? "--pack" : c.output.c_str());
    if (!c.help && !c.version && c.into.empty() && output_given && c.inputs.empty())
        return usage_error("picjoin: no input for '%s'; see 'picjoin --help'\n", c.output.c_str());
    return true;
}

// The container, through a temporary file that takes its name once whole.
bool write_output(const std::string& name, const ByteVector& bytes) {
    std::string temp;
    std::FILE* f = picfmt::create_temp_beside(name, temp);
    if (!f) {
        picfmt::report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        picfmt::report_failure("Can not write to '%s'%s\n", name.c_str(), picfmt::system_reason(written ? errno : saved).c_str());
        picfmt::remove_file(temp);
        return false;
    }
    if (!picfmt::replace_file(temp, name)) {
        picfmt::report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        picfmt::remove_file(temp);
        return false;
    }
    return true;
}

// False, after a line, when the output would replace a file that is no
// container, or would be a container under a picture's name; --force
// writes it all the same.
bool output_may_be_written(const std::string& name, bool force) {
    if (force) return true;
    const picfmt::FileId id = picfmt::file_id(name);
    if (id.valid && !id.directory) {
        unsigned char head[2] = {};
        std::FILE* f = picfmt::open_file(name, "rb");
        const bool container = f && std::fread(head, 1, 2, f) == 2 && picfmt::is_container_magic(head[0] | head[1] << 8);
        if (f) std::fclose(f);
        if (!container) {
            picfmt::report_failure("Can not replace '%s': it is no MRB/SHG file (--force replaces it)\n", name.c_str());
            return false;
        }
    }
    const std::string extension = name.substr(picfmt::extension_pos(name));
    for (const char* picture : {".bmp", ".wmf", ".png", ".svg"}) {
        if (picfmt::equal_ignoring_case(extension, picture)) {
            picfmt::report_failure("Can not create '%s': %s names a picture, not an MRB/SHG file (--force writes it)\n",
                                   name.c_str(), extension.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int join(int argc, char** argv);
int run(int argc, char** argv);

}  // namespace picjoin

PICFMT_MAIN(picjoin::run)

int picjoin::join(int argc, char** argv) {
    picfmt::prepare_std_streams();
    CommandLine c;
    if (!parse(argc, argv, c)) return picfmt::exit_usage;
    if (c.version) {
        picfmt::write_output("picjoin (picslice " PICSLICE_VERSION ")\n");
        return picfmt::finish_run("picjoin");
    }
    if (!c.into.empty()) {
        put_into(c.into, c.output, c.replacements, c.force);
        return picfmt::finish_run("picjoin");
    }
    if (c.help || c.output.empty()) {
        picfmt::write_output(usage_text);
        return picfmt::finish_run("picjoin");
    }
    // The output never replaces one of the files it is made from.
    const picfmt::FileId output = picfmt::file_id(c.output);
    for (const Input& input : c.inputs) {
        for (const std::string& name : {input.name, input.hotspots}) {
            if (!name.empty() && name != "-" && picfmt::file_id(name) == output) {
                picfmt::report_failure("Can not create '%s': it is '%s', an input\n", c.output.c_str(), name.c_str());
                return picfmt::finish_run("picjoin");
            }
        }
    }
    if (!output_may_be_written(c.output, c.force)) return picfmt::finish_run("picjoin");
    if (c.packing == Packing::both)
        picfmt::report_progress("LZ77 over run-length: the help compilers do not read pictures packed so\n");
    std::vector<Picture> pictures;
    for (const Input& input : c.inputs)
        if (!read_input(input, c.packing, c.output, pictures)) return picfmt::finish_run("picjoin");
    const std::uint64_t size = container_size(pictures);
    if (pictures.size() > 0xFFFF || size > 0xFFFFFFFFu) {
        picfmt::report_failure("'%s' would hold %lu pictures in %.0f bytes; a container holds at most 65535 in 4 GiB\n",
                               c.output.c_str(), static_cast<unsigned long>(pictures.size()), double(size));
        return picfmt::finish_run("picjoin");
    }
    if (write_output(c.output, container_of(pictures)))
        picfmt::report_progress("Wrote %lu picture%s to '%s'\n", static_cast<unsigned long>(pictures.size()),
                                pictures.size() == 1 ? "" : "s",
                                c.output.c_str());
    return picfmt::finish_run("picjoin");
}

// Memory runs out only before the output is created: the container is
// whole in memory before its file is made.
int picjoin::run(int argc, char** argv) {
    try {
        return join(argc, argv);
    } catch (const std::bad_alloc&) {
        picfmt::report_failure("picjoin: out of memory; nothing written\n");
        return picfmt::finish_run("picjoin");
    }
}
