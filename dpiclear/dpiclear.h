// The resolution remover: clears resolution fields in place, after a backup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "picfmt.h"
#include "fileset.h"
#include "platform.h"

namespace dpiclear {

// The packing whose YDpi the help compilers fill with the run-length
// stage's length, not a resolution.
constexpr int lz77_over_runlength = picfmt::packing_runlen | picfmt::packing_lz77;

// A compressed resolution in its stored form: R / 2, R signed.
inline long resolution_of(std::uint32_t raw) { return long(std::int32_t(raw) / 2); }

// A zero of the same width: 00 00, or 01 00 00 00 with the width flag kept.
// Returns its length.
inline std::size_t put_zero(std::uint32_t raw, unsigned char* at) {
    const bool wide = (raw & 1) != 0;
    at[0] = wide ? 1 : 0;
    at[1] = at[2] = at[3] = 0;
    return wide ? 4 : 2;
}

// Backups written in this run: a later file never replaces one of them,
// nor a file named on the command line. Files are tagged with the index of
// their argument in arguments, which live as long as the run.
struct BackupRegistry {
    std::vector<const char*> arguments;
    std::vector<bool> exact;  // found in a folder: the name as it is, no extension added
    picfmt::FileSet written;  // each backup, tagged with its original's argument
    picfmt::FileSet named;    // the files named on the command line
};

// What became of a file's bitmaps, for the summary of a run: cleared
// counts a bitmap once its zeros are written; skipped counts each file and
// picture that a failure left unchanged (those already without a
// resolution, and those that hold none, are neither).
struct Tally {
    std::uint64_t cleared = 0;
    std::uint64_t skipped = 0;
};

// One file being cleared, open for update.
struct FileJob {
    std::FILE* file = nullptr;
    std::string path;  // rebuilt name, quoted by every message
    bool backups_wanted = true;
    bool backed_up = false;
    bool backup_refused = false;  // refused or failed: never tried again for this file
    bool changed = false;
    std::uint32_t argument = 0;  // index of the name among the registry's arguments
    BackupRegistry* registry = nullptr;
    // Cleared fields not written yet: those close together go to the file
    // in one write, with the bytes between them as they were read.
    std::uint64_t pending_offset = 0;
    std::vector<unsigned char> pending;
    std::uint64_t pending_bitmaps = 0;  // the bitmaps whose zeros are pending
    Tally tally;
};

// The name with the default extension .bmp where its last part has none.
std::string with_default_extension(const std::string& name);
// The file an argument names: a name found in a folder as it is.
std::string path_of(const BackupRegistry& registry, std::uint32_t argument);

// Clears the file that argument names (the default extension .bmp added
// where it has none); reports what it did on standard error.
Tally clear_file(std::uint32_t argument, bool backups_wanted, BackupRegistry& registry);

std::string backup_name(const std::string& path);

// Copies the whole file to its backup, through a temporary file that takes
// the backup's name once it is whole and closed, with the file's permission
// bits and modification time; the file's position is kept. False, after a
// message, when the backup was not made (an earlier backup then stays).
bool make_backup(std::FILE* file, const std::string& path, std::uint32_t argument,
                 BackupRegistry& registry);

// True when the file may be changed: no backup wanted, or one made now or
// earlier in this file.
bool ensure_backup(FileJob& job);

void clear_bmp_resolution(FileJob& job, picfmt::InFile& in);
// Writes the cleared fields not written yet; false after a message.
bool write_pending(FileJob& job);
// in stands right behind the magic word.
void clear_picture_resolutions(FileJob& job, picfmt::InFile& in);
// The picture containers of a help file, in place: in holds the whole file.
void clear_help_file(FileJob& job, picfmt::InFile& in);

}  // namespace dpiclear
