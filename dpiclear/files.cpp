// One file named on the command line: its name, its kind, its clearing.

#include <cerrno>
#include <memory>

#include "dpiclear.h"
#include "helpfile.h"
#include "report.h"

namespace dpiclear {

namespace {

constexpr int bitmap_magic = 0x4D42;  // "BM"
// The remover reads a few bytes here and there: small reads.
constexpr std::size_t read_size = 4096;

}  // namespace

// The name comes back unchanged when extension_pos finds an extension: "photo" becomes
// "photo.bmp", while "photo.mrb" stays as it is.
std::string with_default_extension(const std::string& name) {
    return picfmt::extension_pos(name) == name.size() ? name + ".bmp" : name;
}

// The index must lie within arguments, but exact may be the shorter list: an index past its end
// counts as a name typed by the user, so a caller may fill arguments alone.
std::string path_of(const BackupRegistry& registry, std::uint32_t argument) {
    const char* name = registry.arguments[argument];
    return argument < registry.exact.size() && registry.exact[argument] ? name : with_default_extension(name);
}

Tally clear_file(std::uint32_t argument, bool backups_wanted, BackupRegistry& registry) {
    FileJob job;
    job.argument = argument;
    job.path = path_of(registry, argument);
    job.backups_wanted = backups_wanted;
    job.registry = &registry;
    // Update mode opens an existing file without emptying it, so a mistyped name creates nothing.
    job.file = picfmt::open_file(job.path, "r+b");
    if (!job.file) {
        picfmt::report_failure("Can not open %s%s\n", job.path.c_str(), picfmt::system_reason(errno).c_str());
        ++job.tally.skipped;
        return job.tally;
    }
    std::setvbuf(job.file, nullptr, _IONBF, 0);  // the stream below buffers; fields are written straight through
    auto in = std::make_unique<picfmt::InFile>(job.file);
    in->set_read_size(read_size);
    const int word = picfmt::read_word(*in);
    // The help file test comes last because it reads a second word, while a container needs the
    // stream right behind the first. If that second word is cut short, past_end rejects the file.
    if (word == bitmap_magic)
        clear_bmp_resolution(job, *in);
    else if (picfmt::is_container_magic(word))
        clear_picture_resolutions(job, *in);
    else if (word >= 0 && (std::uint32_t(word) | std::uint32_t(picfmt::read_word(*in) & 0xFFFF) << 16) ==
                              picfmt::help_file_magic && in->past_end() == 0)
        clear_help_file(job, *in);
    else {
        picfmt::report_failure("%s is no valid Windows .BMP, .MRB, or .SHG file\n", job.path.c_str());
        ++job.tally.skipped;
    }
    // Fields can still be pending here. They must go out before the close, and before the tally is
    // returned, since this write can change the counts.
    write_pending(job);
    if (std::fclose(job.file) != 0 && job.changed)
        picfmt::report_failure("Can not write to %s%s\n", job.path.c_str(), picfmt::system_reason(errno).c_str());
    return job.tally;
}

}  // namespace dpiclear
