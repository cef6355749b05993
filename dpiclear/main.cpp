// dpiclear: removes resolution information from Windows bitmaps and from
// every bitmap of MRB and SHG picture containers.

#include <cstdio>
#include <string>

#include "dpiclear.h"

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

bool is_option(const std::string& argument) {
    return picfmt::equal_ignoring_case(argument, "/b") || picfmt::equal_ignoring_case(argument, "-b");
}

}  // namespace
}  // namespace dpiclear

int main(int argc, char** argv) {
    picfmt::prepare_std_streams();
    bool backups_wanted = true;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (dpiclear::is_option(argv[i]))
            backups_wanted = false;
        else
            ++files;
    }
    if (files == 0) {
        std::fputs(dpiclear::usage_text, stdout);
        std::fflush(stdout);
        return 0;
    }
    dpiclear::BackupRegistry registry;
    for (int i = 1; i < argc; ++i)
        if (!dpiclear::is_option(argv[i])) dpiclear::clear_file(argv[i], backups_wanted, registry);
    return 0;
}
