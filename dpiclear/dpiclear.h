// The resolution remover: clears resolution fields in place, after a backup.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "picfmt.h"
#include "platform.h"

namespace dpiclear {

// Backups written in this run: a later file never replaces one of them.
// Each entry names the original by its argument, which lives as long as
// the run, so a run over thousands of files stays small.
struct BackupRegistry {
    struct Entry {
        picfmt::FileId backup;
        const char* original;  // as named on the command line
    };
    std::vector<Entry> written;
};

// One file being cleared, open for update.
struct FileJob {
    std::FILE* file = nullptr;
    std::string path;  // rebuilt name, quoted by every message
    bool backups_wanted = true;
    bool backed_up = false;
    bool backup_refused = false;
    const char* argument = nullptr;  // the name as given, for the registry
    BackupRegistry* registry = nullptr;
};

// The name with the default extension .bmp where its last part has none.
std::string with_default_extension(const std::string& name);

// Clears the file named on the command line (the default extension .bmp
// added where it has none); reports what it did on standard error.
// name must outlive the registry.
void clear_file(const char* name, bool backups_wanted, BackupRegistry& registry);

std::string backup_name(const std::string& path);

// Copies the whole file to its backup; the file's position is kept. False,
// after a message, when the backup was not written whole and closed.
bool make_backup(std::FILE* file, const std::string& path, const char* argument,
                 BackupRegistry& registry);

// True when the file may be changed: no backup wanted, or one made now or
// earlier in this file.
bool ensure_backup(FileJob& job);

void clear_bmp_resolution(FileJob& job, picfmt::InFile& in);
// in stands right behind the magic word.
void clear_picture_resolutions(FileJob& job, picfmt::InFile& in);

}  // namespace dpiclear
