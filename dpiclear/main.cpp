// dpiclear: removes resolution information from Windows bitmaps and from
// every bitmap of MRB and SHG picture containers.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dpiclear.h"
#include "report.h"

namespace dpiclear {
namespace {

const char usage_text[] =
    "DPICLEAR - removes resolution information from Windows bitmap files - Version 1.1\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage:\tDPICLEAR filename1[.BMP] filename2[.BMP] ...\n"
    "\n"
    "option: Normally DPICLEAR will create a .BAK file before it attempts to modify\n"
    "\tthe input file. Specify option /b if you don't want to backup files.\n"
    "\n"
    "This program removes the resolution information from Windows .BMP bitmaps, .MRB\n"
    "multi resolution bitmaps, and .SHG segmented hotspot graphics. This way WinHelp\n"
    "will not rescale the image and MRBC can be applied to specify a new resolution.\n"
    "\n";

const char options_text[] =
    "options: /b, -b (any case), --no-backup   no backups\n"
    "         --help, -h, /?  this text;  --version  the version\n"
    "         --              every later argument is a file name\n"
    "\n";

bool is_no_backup(const std::string& argument) {
    return picfmt::equal_ignoring_case(argument, "/b") || picfmt::equal_ignoring_case(argument, "-b") ||
           argument == "--no-backup";
}

struct CommandLine {
    std::vector<const char*> files;
    bool backups_wanted = true;
    bool help = false;
    bool version = false;
};

// False, after a line, when the command line cannot be used.
bool parse(int argc, char** argv, CommandLine& c) {
    bool options = true;
    c.files.reserve(static_cast<std::size_t>(argc));  // one block for any number of names
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options)
            c.files.push_back(argv[i]);
        else if (a == "--")
            options = false;
        else if (is_no_backup(a))
            c.backups_wanted = false;
        else if (a == "--help" || a == "-h" || a == "/?")
            c.help = true;
        else if (a == "--version")
            c.version = true;
        else if (a.compare(0, 2, "--") == 0) {
            picfmt::report_failure("dpiclear: unknown option '%s'; see 'dpiclear --help'\n", a.c_str());
            return false;
        } else
            c.files.push_back(argv[i]);
    }
    return true;
}

}  // namespace

int run(int argc, char** argv);

}  // namespace dpiclear

PICFMT_MAIN(dpiclear::run)

int dpiclear::run(int argc, char** argv) {
    picfmt::prepare_std_streams();
    dpiclear::CommandLine c;
    if (!dpiclear::parse(argc, argv, c)) return picfmt::exit_usage;
    if (c.version) {
        picfmt::write_output("dpiclear (picslice " PICSLICE_VERSION ")\n");
        return picfmt::finish_run("dpiclear");
    }
    if (c.help || c.files.empty()) {
        picfmt::write_output(dpiclear::usage_text);
        if (c.help) picfmt::write_output(dpiclear::options_text);
        return picfmt::finish_run("dpiclear");
    }
    dpiclear::BackupRegistry registry;
    registry.arguments = std::move(c.files);
    const std::uint32_t files = static_cast<std::uint32_t>(registry.arguments.size());
    if (c.backups_wanted)  // no backup replaces a file named on the command line
        for (std::uint32_t i = 0; i < files; ++i)
            registry.named.add(picfmt::file_id(dpiclear::with_default_extension(registry.arguments[i])), i);
    for (std::uint32_t i = 0; i < files; ++i) dpiclear::clear_file(i, c.backups_wanted, registry);
    return picfmt::finish_run("dpiclear");
}
