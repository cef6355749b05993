// One file named on the command line: its name, its kind, its clearing.

#include <memory>

#include "dpiclear.h"

namespace dpiclear {

namespace {

constexpr int bitmap_magic = 0x4D42;  // "BM"

}  // namespace

std::string with_default_extension(const std::string& name) {
    return picfmt::extension_pos(name) == name.size() ? name + ".bmp" : name;
}

void clear_file(const char* name, bool backups_wanted, BackupRegistry& registry) {
    FileJob job;
    job.argument = name;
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
    else if (picfmt::is_container_magic(word))
        clear_picture_resolutions(job, *in);
    else
        std::fprintf(stderr, "%s is no valid Windows .BMP, .MRB, or .SHG file\n", job.path.c_str());
    std::fclose(job.file);
}

}  // namespace dpiclear
