// dpiclear: removes resolution information from Windows bitmaps, from
// every bitmap of MRB and SHG picture containers, and from the picture
// containers inside compiled help files.

#include <cstdio>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "dpiclear.h"
#include "helpfile.h"
#include "options.h"
#include "report.h"
#include "shelf.h"

namespace dpiclear {
namespace {

#define DPICLEAR_OWN_VERSION "1.1"

// What --help and a run without files both end with: the options.
#define DPICLEAR_OPTIONS_TEXT                                                  \
    "options: /b, -b (any case), --no-backup   no backups\n"                   \
    "         -r, --recursive   also the folders inside a folder\n"            \
    "         -q, --quiet       only the lines that say something was not done\n" \
    "         --help, -h, /?    this text;  --version  the version\n"          \
    "         --                every later argument is a file name\n"         \
    "         (short options combine: -rq)\n"                                 \
    "\n"

// A run without files: the usage text as it always was, then the rest.
const char usage_text[] =
    "DPICLEAR - removes resolution information from Windows bitmap files - Version " DPICLEAR_OWN_VERSION "\n"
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
    "\n"
    "also:\tDPICLEAR [options] filename.hlp ...\n"
    "\tDPICLEAR [options] folder ...\n"
    "\n"
    "The pictures of compiled .hlp help files are cleared too. A folder gives every\n"
    "bitmap, container and help file in it.\n"
    "\n" DPICLEAR_OPTIONS_TEXT;

const char help_text[] =
    "DPICLEAR - removes resolution information from Windows bitmap files - Version " DPICLEAR_OWN_VERSION "\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage:\tDPICLEAR [options] filename1[.bmp] filename2[.bmp] ...\n"
    "\tDPICLEAR [options] folder ...\n"
    "\n"
    "This program removes the resolution information from Windows .bmp bitmaps, .mrb\n"
    "multi resolution bitmaps, .shg segmented hotspot graphics and the pictures of\n"
    "compiled .hlp help files, in place. This way WinHelp will not rescale the image\n"
    "and MRBC can be applied to specify a new resolution. Normally DPICLEAR will\n"
    "create a .bak file before it modifies a file. A folder gives every bitmap,\n"
    "container and help file in it.\n"
    "\n" DPICLEAR_OPTIONS_TEXT;

// parse binds the option flags to these members, so the defaults here are what holds for an option
// that was not given.
struct CommandLine {
    std::vector<const char*> operands;
    bool no_backup = false;
    bool recursive = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// False, after a line, when the command line cannot be used.
bool parse(int argc, char** argv, CommandLine& c) {
    picfmt::CommandLineRules rules;
    rules.program = "dpiclear";
    rules.no_stdin = "it changes its files in place";
    rules.options = {
        picfmt::flag("/b -b --no-backup", c.no_backup, true),
        picfmt::flag("-r --recursive", c.recursive),
        picfmt::flag("-q --quiet", c.quiet),
        picfmt::flag("--help -h /?", c.help),
        picfmt::flag("--version", c.version),
    };
    return picfmt::parse_command_line(argc, argv, rules, [&c](const char* a) {
        c.operands.push_back(a);
        return true;
    });
}

// A bitmap, a container or a help file, but not a backup: a second run
// over a folder leaves the first run's backups as they are. A file that
// could not be read is taken by its name, and its open says why.
bool is_clearable(const std::string& name, const unsigned char* b, std::size_t n) {
    if (picfmt::equal_ignoring_case(name.substr(picfmt::extension_pos(name)), ".bak")) return false;
    if (!b) return true;
    if (n < 2) return false;
    const int word = b[0] | b[1] << 8;
    if (word == 0x4D42 || picfmt::is_container_magic(word)) return true;  // "BM", or a container
    return n == 4 && (std::uint32_t(word) | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24) ==
                         picfmt::help_file_magic;
}

}  // namespace

// Both functions are defined below with qualified names, which needs a declaration inside the
// namespace first; the main macro also names run before its definition.
int clear_all(int argc, char** argv);
int run(int argc, char** argv);

}  // namespace dpiclear

PICFMT_MAIN(dpiclear::run)

int dpiclear::clear_all(int argc, char** argv) {
    picfmt::prepare_std_streams();
    dpiclear::CommandLine c;
    if (!dpiclear::parse(argc, argv, c)) return picfmt::exit_usage;
    if (c.version) {
        picfmt::write_output("dpiclear " DPICLEAR_OWN_VERSION " (picslice " PICSLICE_VERSION ")\n");
        return picfmt::finish_run("dpiclear");
    }
    if (c.help) {
        picfmt::write_output(dpiclear::help_text);
        return picfmt::finish_run("dpiclear");
    }
    if (c.operands.empty()) {
        picfmt::write_output(dpiclear::usage_text);
        return picfmt::finish_run("dpiclear");
    }
    // Set before the folders are walked and the files cleared, so that it holds for their messages
    // too.
    picfmt::set_quiet(c.quiet);
    const bool backups_wanted = !c.no_backup;
    dpiclear::BackupRegistry registry;
    // A deque, because the registry keeps pointers into these strings: push_back on a deque leaves
    // earlier elements where they are, while a growing vector would move them and leave the
    // pointers dangling. It must live until the last file is cleared.
    std::deque<std::string> found;  // the names of the files found in folders
    registry.arguments.reserve(c.operands.size());
    registry.exact.reserve(c.operands.size());
    // Each folder is replaced, at its place in the order, by the files found in it, and exact
    // grows in step with arguments. For "a" and a folder holding x.bmp and y.mrb, arguments gets
    // a, x.bmp, y.mrb and exact gets false, true, true. An empty folder adds nothing.
    for (const char* a : c.operands) {
        // The name is tested as typed, before any extension is added, so a folder "icons" is not
        // taken for icons.bmp.
        if (!picfmt::is_directory(a)) {
            registry.arguments.push_back(a);
            registry.exact.push_back(false);
            continue;
        }
        std::vector<picfmt::ShelfFile> files;
        picfmt::walk_shelf(a, c.recursive, dpiclear::is_clearable, files);
        for (picfmt::ShelfFile& f : files) {
            found.push_back(std::move(f.path));
            registry.arguments.push_back(found.back().c_str());
            registry.exact.push_back(true);
        }
    }
    // Assigning a new vector gives the memory back, which clear() need not do; the names
    // themselves are still reached through the registry.
    c.operands = std::vector<const char*>();
    const std::uint32_t files = static_cast<std::uint32_t>(registry.arguments.size());
    // The set is filled for the whole run before the first file is cleared. With a.bmp and a.bak
    // both given, a.bak is already known when a.bmp needs its backup, whichever comes first. Files
    // found in folders are entered as well. Without backups nothing can be replaced, so the set
    // stays empty.
    if (backups_wanted)  // no backup replaces a file named on the command line
        for (std::uint32_t i = 0; i < files; ++i)
            registry.named.add(picfmt::file_id(dpiclear::path_of(registry, i)), i);
    picfmt::RunProgress progress("dpiclear", files);
    dpiclear::Tally tally;
    // The index is also the tag by which the registry knows the file, so this loop must run over
    // the same order as the set above.
    for (std::uint32_t i = 0; i < files; ++i) {
        const dpiclear::Tally t = dpiclear::clear_file(i, backups_wanted, registry);
        tally.cleared += t.cleared;
        tally.skipped += t.skipped;
        progress.file_done();
    }
    // The count is taken after folders are expanded, so one folder with several files gets a
    // summary, while a single file has only its own messages.
    if (files > 1)
        picfmt::report_progress("dpiclear: %s files, %s bitmap%s cleared, %s skipped\n",
                                picfmt::grouped(files).c_str(), picfmt::grouped(tally.cleared).c_str(),
                                tally.cleared == 1 ? "" : "s", picfmt::grouped(tally.skipped).c_str());
    return picfmt::finish_run("dpiclear");
}

// Memory is fixed but for the names of a run; should it run out all the
// same, the run says so in one line instead of ending without a word.
int dpiclear::run(int argc, char** argv) {
    try {
        return clear_all(argc, argv);
    } catch (const std::bad_alloc&) {
        // Files cleared before this point stay cleared. The exit status still comes from
        // finish_run, as at the end of a normal run.
        picfmt::report_failure("dpiclear: out of memory; the run stops here\n");
        return picfmt::finish_run("dpiclear");
    }
}
