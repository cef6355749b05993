// dpiclear: removes resolution information from Windows bitmaps and from
// every bitmap of MRB and SHG picture containers.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

constexpr int bitmap_magic = 0x4D42;  // "BM"

bool is_option(const std::string& argument) {
    return picfmt::equal_ignoring_case(argument, "/b") || picfmt::equal_ignoring_case(argument, "-b");
}

std::string with_default_extension(const std::string& name) {
    return picfmt::extension_pos(name) == name.size() ? name + ".bmp" : name;
}

void clear_file(const std::string& name, bool backups_wanted, BackupRegistry& registry) {
    FileJob job;
    job.path = with_default_extension(name);
    job.backups_wanted = backups_wanted;
    job.registry = &registry;
    job.file = picfmt::open_file(job.path, "r+b");
    if (!job.file) {
        std::fprintf(stderr, "Can not open %s\n", job.path.c_str());
        return;
    }
    auto in = std::make_unique<picfmt::InFile>(job.file);
    const int word = picfmt::read_word(*in);
    if (word == bitmap_magic)
        clear_bmp_resolution(job, *in);
    else if (word == 0x506C || word == 0x706C)
        clear_picture_resolutions(job, *in);
    else
        std::fprintf(stderr, "%s is no valid Windows .BMP, .MRB, or .SHG file\n", job.path.c_str());
    std::fclose(job.file);
}

}  // namespace
}  // namespace dpiclear

int main(int argc, char** argv) {
    picfmt::set_binary_std_streams();
    std::vector<std::string> files;
    bool backups_wanted = true;
    for (int i = 1; i < argc; ++i) {
        if (dpiclear::is_option(argv[i]))
            backups_wanted = false;
        else
            files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fputs(dpiclear::usage_text, stdout);
        std::fflush(stdout);
        return 0;
    }
    dpiclear::BackupRegistry registry;
    for (const std::string& name : files) dpiclear::clear_file(name, backups_wanted, registry);
    return 0;
}
