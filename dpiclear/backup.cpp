#include <algorithm>
#include <memory>

#include "dpiclear.h"

namespace dpiclear {

namespace {

constexpr std::size_t backup_chunk = 256 * 1024;

// A backup must not replace the file itself, nor a backup this run wrote for
// another file (pic.bmp, then pic.mrb): that would lose an original.
bool backup_permitted(FileJob& job, const std::string& name) {
    const picfmt::FileId backup = picfmt::file_id(name);
    if (backup == picfmt::file_id(job.file)) {
        std::fprintf(stderr, "Can not back up %s onto itself, left unchanged\n", job.path.c_str());
        return false;
    }
    for (const BackupRegistry::Entry& entry : job.registry->written) {
        if (entry.backup == backup) {
            std::fprintf(stderr, "Can not back up %s: %s already holds the backup of %s, left unchanged\n",
                         job.path.c_str(), name.c_str(), with_default_extension(entry.original).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

std::string backup_name(const std::string& path) {
    return path.substr(0, picfmt::extension_pos(path)) + ".bak";
}

bool make_backup(std::FILE* file, const std::string& path, const char* argument,
                 BackupRegistry& registry) {
    const std::string name = backup_name(path);
    std::FILE* backup = picfmt::open_file(name, "wb");
    if (!backup) {
        std::fprintf(stderr, "Can not create %s\n", name.c_str());
        return false;
    }
    std::setvbuf(backup, nullptr, _IONBF, 0);
    const std::int64_t position = picfmt::tell_file(file);
    picfmt::seek_file_end(file);
    const std::int64_t length = picfmt::tell_file(file);
    std::int64_t remaining = length;
    if (remaining > 0) {
        const std::uint64_t copied = picfmt::system_copy(file, 0, backup, 0, static_cast<std::uint64_t>(remaining));
        remaining -= static_cast<std::int64_t>(copied);
        picfmt::seek_file(backup, copied);
    }
    picfmt::seek_file(file, static_cast<std::uint64_t>(length > 0 ? length - remaining : 0));

    bool ok = true;
    auto chunk = std::make_unique<unsigned char[]>(backup_chunk);
    while (remaining > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, backup_chunk));
        std::size_t got = std::fread(chunk.get(), 1, want, file);
        if (got < want) {
            std::fprintf(stderr, "Can not read from %s\n", path.c_str());
            ok = false;
            break;
        }
        if (std::fwrite(chunk.get(), 1, got, backup) < got) {
            std::fprintf(stderr, "Can not write to %s\n", name.c_str());
            ok = false;
            break;
        }
        remaining -= static_cast<std::int64_t>(got);
    }
    const picfmt::FileId id = picfmt::file_id(backup);
    if (std::fclose(backup) != 0 && ok) {
        std::fprintf(stderr, "Can not write to %s\n", name.c_str());
        ok = false;
    }
    picfmt::seek_file(file, static_cast<std::uint64_t>(position < 0 ? 0 : position));
    if (ok) registry.written.push_back({id, argument});
    return ok;
}

bool ensure_backup(FileJob& job) {
    if (!job.backups_wanted || job.backed_up) return true;
    if (job.backup_refused) return false;
    if (!backup_permitted(job, backup_name(job.path))) {
        job.backup_refused = true;
        return false;
    }
    job.backed_up = make_backup(job.file, job.path, job.argument, *job.registry);
    return job.backed_up;
}

}  // namespace dpiclear
