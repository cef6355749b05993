// The few things that differ between Windows and POSIX systems: the entry
// point and its arguments, opening files, 64-bit seeks, path separators,
// case-insensitive compare and file identity. Nothing else in the project
// needs an #ifdef: one source file for each system (platform_posix.cpp,
// platform_windows.cpp) holds what differs, and worker.h the one thread.
//
// Every name inside the programs is UTF-8. On Windows this file hands names
// to the wide (UTF-16) functions, in the \\?\ form when they are long, so
// that any name opens the file it names and paths have no length limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace picfmt {

// The program's entry point: PICFMT_MAIN(run) calls int run(int, char**)
// with the arguments in UTF-8. On Windows it is wmain, and the C run-time
// has expanded wildcards (* and ?) in the wide arguments, as Windows console
// programs do; a pattern that matches nothing stays as typed.
#ifdef _WIN32
int run_with_wide_arguments(int argc, wchar_t** argv, int (*program_main)(int, char**));
#define PICFMT_MAIN(program_main)                                              \
    extern "C" {                                                               \
    int _dowildcard = -1; /* MinGW-w64's run-time: expand wildcards */         \
    }                                                                          \
    int wmain(int argc, wchar_t** argv) {                                      \
        return picfmt::run_with_wide_arguments(argc, argv, program_main);      \
    }
#else
#define PICFMT_MAIN(program_main) \
    int main(int argc, char** argv) { return program_main(argc, argv); }
#endif

// True for the characters that end a directory part of a path: '/' everywhere,
// also '\\' and the drive colon on Windows.
bool is_path_separator(char c);

// Position just after the last path separator of `path` (0 when there is none).
std::size_t base_name_pos(const std::string& path);

// Position of the extension of the last path component (its last '.'), or
// the length of the path when that component has none.
std::size_t extension_pos(const std::string& path);

// ASCII case-insensitive equality.
bool equal_ignoring_case(const std::string& a, const std::string& b);

// fopen in binary mode; "rb" and "r+b" refuse directories, and anything else
// that is no regular file (a pipe, a socket, a device), which they open
// without waiting for it (a pipe would hold the run up for ever): errno is
// then not_regular_file.
std::FILE* open_file(const std::string& path, const char* mode);
// The errno of a name that is there, but as no regular file; system_reason
// has words for it.
constexpr int not_regular_file = 0x7E0001;

bool seek_file(std::FILE* f, std::uint64_t offset);
// The length of an open file (-1 when it has none): of a regular file from
// its attributes, without moving its position.
std::int64_t file_length(std::FILE* f);
// Up to n bytes of f from offset, fewer at its end or on an error; the
// stream's own buffer and position are not used (a stream read this way
// alone is best unbuffered). POSIX systems read with one call and no seek.
std::size_t read_file_at(std::FILE* f, std::uint64_t offset, unsigned char* dst, std::size_t n);
bool seek_file_end(std::FILE* f);
std::int64_t tell_file(std::FILE* f);

// Copies length bytes of from, starting at from_offset, to to at to_offset,
// inside the system where it can (Linux's copy_file_range), sparing two
// copies through this process. Neither file's own position moves. Returns
// how many bytes it copied; the caller copies the rest (all of them on other
// systems, or after an error) itself, and reports any error.
std::uint64_t system_copy(std::FILE* from, std::uint64_t from_offset, std::FILE* to,
                          std::uint64_t to_offset, std::uint64_t length);

// Identity of an existing file (device and file number), to tell whether two
// names, or a name and an open file, are the same file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::uint64_t number_high = 0;  // Windows' 128-bit file ids
    bool valid = false;
    bool directory = false;
    std::int64_t length = -1;  // of a regular file, where the same look tells it; not part of the identity
};
bool operator==(const FileId& a, const FileId& b);

FileId file_id(std::FILE* f);
FileId file_id(const std::string& path);
// open_file(path, "rb") that also gives the identity of the file it opened,
// from the same look that refuses a directory.
std::FILE* open_input(const std::string& path, FileId& id);

// Before anything else: standard input, output and error that are closed
// are opened on the null device (so that no file opened later lands there),
// a broken pipe is an error of the write instead of the end of the process,
// and standard output and error carry bytes unchanged (no CR/LF translation).
void prepare_std_streams();

// Writes to standard output or error: the bytes as they are, but on a
// Windows console the UTF-8 text through its wide output, so that every
// name reads right. False when not all were written.
bool write_std_stream(std::FILE* f, const char* data, std::size_t n);

// True for an existing directory.
bool is_directory(const std::string& path);
// True for a symbolic link (on Windows also a junction), whatever it points
// at, or whether that is there.
bool is_link(const std::string& path);

// A new, empty file beside path (same folder) for writing in binary mode,
// with the permissions of a new file, or readable only by its owner when
// private_file; its name, never longer than path's last component (or a
// short name), goes to temp_path. Null (errno set) when it cannot be
// created. Until replace_file or remove_file takes that name, a signal or
// console event that ends the program removes the file first.
std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool private_file = false);

// Holds back the signals that stop a run (Ctrl+C, a kill, a closed
// terminal) in this thread, or lets them in again as before. Threads
// started meanwhile never take them: the thread that creates temporary
// files is then the one that removes them on such a signal (the others do
// not tread on its names while it does). Nothing happens where no such
// signals exist.
void hold_stop_signals(bool hold);

// Gives to the permission bits and the modification time of from.
void copy_file_attributes(std::FILE* from, std::FILE* to);
// Gives to the owner, group and permission bits of from, as far as the
// system lets this process: where to keeps another group (or owner), the
// permissions from gave that group (or owner) are not given to it.
// Nothing happens where files have no such bits.
void copy_file_permissions(std::FILE* from, std::FILE* to);

// Writes n bytes at offset of a file opened for update without buffering,
// straight to the system, leaving the file's position where it was; false,
// errno set, when not all were written.
bool write_file_at(std::FILE* f, std::uint64_t offset, const unsigned char* bytes, std::size_t n);

// Puts from in place of to (replacing it); false, errno set, on failure.
bool replace_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);

// Folders as shelves of files.
struct FolderEntry {
    std::string name;     // in the folder, UTF-8
    bool folder = false;  // a folder itself, not a link to one
    bool link_to_folder = false;
    bool file = false;    // a regular file or a link to one (no pipe, socket or device)
};
// The entries of a folder but "." and "..", in the system's order; false,
// errno set, when it cannot be read.
bool list_folder(const std::string& path, std::vector<FolderEntry>& entries);
// Creates the folder and any missing parents; false, errno set, when one
// cannot be made (or a part is no folder).
bool make_folders(const std::string& path);
// The separator a system's own names use: '/', or '\\' on Windows.
char preferred_separator();
// True when the stream is a terminal (a console).
bool is_terminal(std::FILE* f);

}  // namespace picfmt
