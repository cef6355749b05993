// A compiled help file: the bitmaps of its picture containers are cleared
// in place, as in a container of their own, each field in its stored width
// so that no byte of the help file moves. The help compilers keep another
// number in the resolution fields of the pictures they pack LZ77 over
// run-length, and of those whose XDpi they set to 0: those are left alone.

#include <cerrno>
#include <string>

#include "dpiclear.h"
#include "helpfile.h"
#include "report.h"

namespace dpiclear {

namespace {

using picfmt::InFile;

// Picture k of the container that in's range holds, at start in the file.
void clear_help_picture(FileJob& job, InFile& in, std::uint64_t start, const std::string& name, int k,
                        std::uint32_t offset) {
    in.clear_past_end();
    in.seek(offset);
    const int type = in.get();
    if (type != picfmt::device_dependent_bitmap && type != picfmt::device_independent_bitmap) return;
    const int packing = in.get();
    const std::uint32_t raw_x = picfmt::read_compressed_ulong_raw(in);
    const std::uint32_t raw_y = picfmt::read_compressed_ulong_raw(in);
    if (in.past_end() > 0) {
        picfmt::report_failure("Picture %d of %s is cut short, left unchanged\n", k, name.c_str());
        ++job.tally.skipped;
        return;
    }
    const long x = resolution_of(raw_x), y = resolution_of(raw_y);
    if (x == 0 && y == 0) {
        picfmt::report_progress("Resolution was already removed from bitmap %u of %s\n", unsigned(k), name.c_str());
        return;
    }
    if (packing == lz77_over_runlength || x == 0) {
        picfmt::report_progress("Bitmap %u of %s holds no resolution (%s), left unchanged\n", unsigned(k),
                                name.c_str(), x == 0 ? "XDpi 0" : "packed LZ77 over run-length");
        return;
    }
    if (!ensure_backup(job)) {
        ++job.tally.skipped;
        return;
    }
    unsigned char zeros[8];
    std::size_t n = put_zero(raw_x, zeros);
    n += put_zero(raw_y, zeros + n);
    errno = 0;
    const bool ok = picfmt::write_file_at(job.file, start + offset + 2, zeros, n);
    in.patch(std::uint64_t(offset) + 2, zeros, n);
    job.changed = true;
    if (!ok) {
        picfmt::report_failure("Can not write to %s%s\n", job.path.c_str(), picfmt::system_reason(errno).c_str());
        ++job.tally.skipped;
        return;
    }
    ++job.tally.cleared;
    picfmt::report_progress("Resolution %lux%lu removed from bitmap %u of %s\n", (unsigned long)std::uint32_t(x),
                            (unsigned long)std::uint32_t(y), unsigned(k), name.c_str());
}

void clear_help_container(FileJob& job, InFile& in, const picfmt::HelpPicture& p) {
    const std::string name = job.path + "[" + p.name() + "]";
    in.set_range(0, UINT64_MAX);
    const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
    if (file.outside) {
        picfmt::report_failure("Internal file %s of %s lies outside the file, left unchanged\n", p.name().c_str(),
                               job.path.c_str());
        ++job.tally.skipped;
        return;
    }
    in.set_range(file.start, file.length);
    in.clear_past_end();
    in.seek(0);
    if (!picfmt::is_container_magic(picfmt::read_word(in))) {
        picfmt::report_failure("%s is no valid .MRB or .SHG file, left unchanged\n", name.c_str());
        ++job.tally.skipped;
        return;
    }
    const int count = picfmt::read_word(in);
    for (int k = 0; k < count; ++k) {
        in.clear_past_end();
        in.seek(4 + 4 * std::uint64_t(k));
        const std::uint32_t offset = picfmt::read_dword(in);
        if (in.past_end() > 0) {
            if (k == count - 1)
                picfmt::report_failure("Picture %d of %s is cut short, left unchanged\n", k, name.c_str());
            else
                picfmt::report_failure("Pictures %d to %d of %s are cut short, left unchanged\n", k, count - 1,
                                       name.c_str());
            job.tally.skipped += std::uint64_t(count - k);
            return;
        }
        clear_help_picture(job, in, file.start, name, k, offset);
    }
}

}  // namespace

void clear_help_file(FileJob& job, InFile& in) {
    in.set_range(0, UINT64_MAX);
    const picfmt::HelpDirectory dir = picfmt::read_help_directory(in);
    if (!dir.damage.empty()) {
        picfmt::report_failure("The directory of %s is damaged: %s; the pictures after it are left unchanged\n",
                               job.path.c_str(), dir.damage.c_str());
        ++job.tally.skipped;  // the rest of the file, once: how many pictures it holds is not known
    } else if (dir.pictures.empty())
        picfmt::report_progress("%s holds no pictures\n", job.path.c_str());
    // A file that two names give is cleared once.
    for (const picfmt::HelpPicture& p : dir.pictures)
        if (p.same_as == picfmt::HelpPicture::none) clear_help_container(job, in, p);
}

}  // namespace dpiclear
