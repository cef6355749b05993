/*
 * Copies a file to a sibling with the extension .bak before its first change. A caller asks just
 * before it writes; the name is checked first, then the copy is built in a temporary file and
 * moved into place once complete. The registry shared by the run's files links each finished
 * backup to the argument it came from, and later checks read it to keep one backup from replacing
 * another.
 */
#include <algorithm>
#include <cerrno>
#include <memory>

#include "dpiclear.h"
#include "report.h"

namespace dpiclear {

namespace {

using picfmt::report_failure;
using picfmt::system_reason;

constexpr std::size_t backup_chunk = 256 * 1024;

// A backup must not replace the file itself, a file named on the command
// line, nor a backup this run wrote for another file (pic.bmp, then
// pic.mrb): that would lose an original.
bool backup_permitted(FileJob& job, const std::string& name) {
    const picfmt::FileId backup = picfmt::file_id(name);
    // No valid identity at that name leaves nothing to compare, so the backup may go ahead.
    if (!backup.valid) return true;
    if (backup == picfmt::file_id(job.file)) {
        report_failure("Can not back up %s onto itself, left unchanged\n", job.path.c_str());
        return false;
    }
    // Compares file identities, not spellings; the value found is an index into
    // registry->arguments, which gives the message its name.
    const std::uint32_t original = job.registry->written.find(backup);
    if (original != picfmt::FileSet::none) {
        report_failure("Can not back up %s: %s already holds the backup of %s, left unchanged\n", job.path.c_str(),
                       name.c_str(), with_default_extension(job.registry->arguments[original]).c_str());
        return false;
    }
    const std::uint32_t named = job.registry->named.find(backup);
    if (named != picfmt::FileSet::none) {
        report_failure("Can not back up %s: its backup %s is %s, named on the command line, left unchanged\n",
                       job.path.c_str(), name.c_str(), job.registry->arguments[named]);
        return false;
    }
    return true;
}

// Copies the whole of file to backup; false after a message.
bool copy_whole(std::FILE* file, const std::string& path, std::FILE* backup, const std::string& name) {
    picfmt::seek_file_end(file);
    const std::int64_t length = picfmt::tell_file(file);
    std::int64_t remaining = length;
    if (remaining > 0) {
        const std::uint64_t copied = picfmt::system_copy(file, 0, backup, 0, static_cast<std::uint64_t>(remaining));
        remaining -= static_cast<std::int64_t>(copied);
        picfmt::seek_file(backup, copied);
    }
    // Both files now stand just behind what the system copied, and the loop moves the rest: with
    // 600000 of 1000000 bytes done, it starts at 600000 and reads 262144, then 137856.
    picfmt::seek_file(file, static_cast<std::uint64_t>(length > 0 ? length - remaining : 0));
    auto chunk = std::make_unique<unsigned char[]>(backup_chunk);
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, backup_chunk));
        const std::size_t got = std::fread(chunk.get(), 1, want, file);
        if (got < want) {
            // A short read without a stream error sets no errno, so 0 is passed instead of a stale
            // value.
            report_failure("Can not read from %s%s\n", path.c_str(), system_reason(std::ferror(file) ? errno : 0).c_str());
            return false;
        }
        if (std::fwrite(chunk.get(), 1, got, backup) < got) {
            report_failure("Can not write to %s%s\n", name.c_str(), system_reason(errno).c_str());
            return false;
        }
        remaining -= static_cast<std::int64_t>(got);
    }
    return true;
}

}  // namespace

// pic.bmp and pic.mrb both give pic.bak, hence the checks in backup_permitted.
std::string backup_name(const std::string& path) {
    return path.substr(0, picfmt::extension_pos(path)) + ".bak";
}

bool make_backup(std::FILE* file, const std::string& path, std::uint32_t argument,
                 BackupRegistry& registry) {
    const std::string name = backup_name(path);
    std::string temp;
    // Private until it has the file's own permissions.
    std::FILE* backup = picfmt::create_temp_beside(name, temp, true);
    if (!backup) {
        report_failure("Can not create %s%s\n", name.c_str(), system_reason(errno).c_str());
        return false;
    }
    std::setvbuf(backup, nullptr, _IONBF, 0);
    const std::int64_t position = picfmt::tell_file(file);
    bool ok = copy_whole(file, path, backup, name);
    picfmt::seek_file(file, static_cast<std::uint64_t>(position < 0 ? 0 : position));
    if (ok) picfmt::copy_file_attributes(file, backup);
    // Taken while the handle is open; registered only after the move succeeds.
    const picfmt::FileId id = picfmt::file_id(backup);
    // The close comes first in the test so that it happens even after a failed copy, whose message
    // is already out.
    if (std::fclose(backup) != 0 && ok) {
        report_failure("Can not write to %s%s\n", name.c_str(), system_reason(errno).c_str());
        ok = false;
    }
    // An earlier backup stays untouched until the new one is fully written and closed.
    if (ok && !picfmt::replace_file(temp, name)) {
        report_failure("Can not create %s%s\n", name.c_str(), system_reason(errno).c_str());
        ok = false;
    }
    if (!ok) {
        picfmt::remove_file(temp);
        return false;
    }
    registry.written.add(id, argument);
    return true;
}

bool ensure_backup(FileJob& job) {
    if (!job.backups_wanted || job.backed_up) return true;
    if (job.backup_refused) return false;
    // Later calls for the same file then return false without repeating the message; after a
    // success, backed_up answers first.
    job.backup_refused = true;  // one attempt per file, whatever comes of it
    if (!backup_permitted(job, backup_name(job.path))) return false;
    job.backed_up = make_backup(job.file, job.path, job.argument, *job.registry);
    return job.backed_up;
}

}  // namespace dpiclear
