// The platform layer on Windows: wide (UTF-16) names, in the \\?\ form when long.
#include "platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602  // Windows 8: FILE_ID_INFO
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform_detail.h"

namespace picfmt {

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }


// Inside the program every name is UTF-8; the system gets UTF-16.
static std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

static std::string narrow(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

// A name for the wide file functions: a long one in the \\?\ form, which
// has no length limit (it wants a full path with backslashes).
static std::wstring system_path(const std::string& path) {
    std::wstring w = widen(path);
    constexpr std::size_t short_enough = 240;  // MAX_PATH, less room for an added extension
    if (w.size() < short_enough || w.compare(0, 4, L"\\\\?\\") == 0) return w;
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    full.resize(GetFullPathNameW(w.c_str(), n, &full[0], nullptr));
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The 128-bit file id where the file system has one (ReFS needs all of it),
// else the volume serial number and 64-bit file index.
static FileId id_of_handle(HANDLE h) {
    FileId id;
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return id;
    id.device = info.dwVolumeSerialNumber;
    id.number = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.valid = true;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A file on a disk has a length, as a regular file has on POSIX systems.
    if (!id.directory && GetFileType(h) == FILE_TYPE_DISK)
        id.length = static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    FILE_ID_INFO wide;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &wide, sizeof wide)) {
        id.device = wide.VolumeSerialNumber;
        std::uint64_t low = 0, high = 0;
        for (int i = 0; i < 8; ++i) {
            low |= std::uint64_t(wide.FileId.Identifier[i]) << (8 * i);
            high |= std::uint64_t(wide.FileId.Identifier[8 + i]) << (8 * i);
        }
        id.number = low;
        id.number_high = high;
    }
    return id;
}

FileId file_id(std::FILE* f) {
    return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
}

FileId file_id(const std::string& path) {
    HANDLE h = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileId id = id_of_handle(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return id;
}

bool detail::is_directory(std::FILE* f) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool seek_file(std::FILE* f, std::uint64_t offset) {
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}
bool seek_file_end(std::FILE* f) { return _fseeki64(f, 0, SEEK_END) == 0; }

std::int64_t file_length(std::FILE* f) {
    const __int64 position = _ftelli64(f);
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    const __int64 end = _ftelli64(f);
    _fseeki64(f, position < 0 ? 0 : position, SEEK_SET);
    return end;
}

std::size_t read_file_at(std::FILE* f, std::uint64_t offset, unsigned char* dst, std::size_t n) {
    if (_ftelli64(f) != static_cast<__int64>(offset) && _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(dst, 1, n, f);
}
std::int64_t tell_file(std::FILE* f) { return _ftelli64(f); }

void prepare_std_streams() {
    // A console program started without a stream has no handle for it.
    static const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::FILE* streams[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE h = GetStdHandle(ids[fd]);
        if (_fileno(streams[fd]) < 0 || h == nullptr || h == INVALID_HANDLE_VALUE)
            std::freopen("NUL", fd == 0 ? "rb" : "wb", streams[fd]);
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    detail::buffer_messages();
}

bool write_std_stream(std::FILE* f, const char* data, std::size_t n) {
    // A console shows UTF-8 only through its wide output; a file or pipe
    // gets the bytes.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return std::fwrite(data, 1, n, f) == n;
    std::fflush(f);
    const std::wstring w = widen(std::string(data, n));
    DWORD written = 0;
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
}

bool is_directory(const std::string& path) {
    const DWORD a = GetFileAttributesW(system_path(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_link(const std::string& path) {
    // A symbolic link or a junction; other reparse points (a cloud drive's
    // files, deduplicated ones) are the files they seem.
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(system_path(path).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Temporary files being written, for a console event that ends the
// program (Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown) to
// remove. The handler runs in a thread of its own, so the names are kept
// under a lock; the files are opened sharing deletion, so that the handler
// can delete them while they are open (they go once the process has ended).
namespace {

CRITICAL_SECTION temp_lock;
std::vector<std::wstring>* temp_files = nullptr;  // the live names, under temp_lock

BOOL WINAPI remove_temporaries(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Kept locked: the program makes no new temporary file, and renames
        // none, on its way out.
        EnterCriticalSection(&temp_lock);
        for (const std::wstring& name : *temp_files) DeleteFileW(name.c_str());
        temp_files->clear();
        return FALSE;  // on to the default handler, which ends the process
    default:
        return FALSE;
    }
}

void catch_console_events() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    InitializeCriticalSection(&temp_lock);
    temp_files = new std::vector<std::wstring>;
    SetConsoleCtrlHandler(remove_temporaries, TRUE);
}

// The name is no temporary file any more (renamed or removed).
void release_temp(const std::wstring& name) {
    if (!temp_files) return;
    EnterCriticalSection(&temp_lock);
    for (std::size_t i = 0; i < temp_files->size(); ++i)
        if ((*temp_files)[i] == name) {
            temp_files->erase(temp_files->begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    LeaveCriticalSection(&temp_lock);
}

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EACCES;
    }
}

}  // namespace

void hold_stop_signals(bool) {}

std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool private_file) {
    return detail::create_named_temp(path, temp_path, private_file);
}

std::FILE* detail::create_named_temp(const std::string& path, std::string& temp_path, bool) {
    static unsigned counter = 0;
    catch_console_events();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_path = detail::temp_name_beside(
            path, "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp", true);
        const std::wstring name = system_path(temp_path);
        // Listed before a console event can see the file, under the lock.
        EnterCriticalSection(&temp_lock);
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (h != INVALID_HANDLE_VALUE) temp_files->push_back(name);
        LeaveCriticalSection(&temp_lock);
        if (h == INVALID_HANDLE_VALUE) {
            errno = errno_of(error);
            if (errno == EEXIST) continue;
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) CloseHandle(h);
        std::FILE* f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (!f) {
            const int saved = errno;
            if (fd >= 0) _close(fd);
            remove_file(temp_path);
            errno = saved;
        }
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

void copy_file_attributes(std::FILE* from, std::FILE* to) {
    FILETIME written;
    HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(from)));
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(to)));
    std::fflush(to);
    if (GetFileTime(in, nullptr, nullptr, &written)) SetFileTime(out, nullptr, nullptr, &written);
}

// Windows keeps a file's permissions in access lists that a new file takes
// from its folder; nothing of the old file's is copied here.
void copy_file_permissions(std::FILE*, std::FILE*) {}

bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring name = system_path(from);
    if (MoveFileExW(name.c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        release_temp(name);
        return true;
    }
    errno = is_directory(to) ? EISDIR : GetLastError() == ERROR_DISK_FULL ? ENOSPC : EACCES;
    return false;
}

void remove_file(const std::string& path) {
    const std::wstring name = system_path(path);
    DeleteFileW(name.c_str());
    release_temp(name);
}

bool write_file_at(std::FILE* f, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
    const __int64 position = _ftelli64(f);
    const bool ok = _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0 && std::fwrite(bytes, 1, n, f) == n &&
                    std::fflush(f) == 0;
    _fseeki64(f, position, SEEK_SET);
    return ok;
}

std::FILE* detail::open_system_file(const std::string& path, const char* mode) {
    std::FILE* f = _wfopen(system_path(path).c_str(), widen(mode).c_str());
    if (!f && errno == EACCES && picfmt::is_directory(path)) errno = EISDIR;  // Windows says only "access denied"
    // A pattern that matched nothing stays as typed; its * and ? are invalid in a name.
    if (!f && errno == EINVAL && path.find_first_of("*?") != std::string::npos) errno = ENOENT;
    // A file to read is a file on a disk: a pipe, the console or another
    // device (CON, COM1) would hold a read up for ever.
    if (f && mode[0] == 'r' && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
        std::fclose(f);
        f = nullptr;
        errno = not_regular_file;
    }
    return f;
}

int run_with_wide_arguments(int argc, wchar_t** wargv, int (*program_main)(int, char**)) {
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    for (int i = 0; i < argc; ++i) arguments.push_back(narrow(wargv[i]));
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return program_main(argc, argv.data());
}


std::uint64_t system_copy(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t, std::uint64_t) { return 0; }

// Folders: a reparse point (a symbolic link or junction) to a folder is
// never taken for the folder it names.
bool list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
    const std::string prefix = path.empty() || is_path_separator(path.back()) ? path : path + "\\";
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(system_path(prefix + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT
                : GetLastError() == ERROR_DIRECTORY                                               ? ENOTDIR
                                                                                                  : EACCES;
        return false;
    }
    do {
        FolderEntry entry;
        entry.name = narrow(found.cFileName);
        if (entry.name == "." || entry.name == "..") continue;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.folder = folder && !link;
        entry.link_to_folder = folder && link;
        entry.file = !folder;
        entries.push_back(entry);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

bool make_folders(const std::string& path) {
    std::size_t end = 0;
    if (path.size() >= 2 && path[1] == ':') end = 2;  // the drive exists or not: no folder to make
    for (end = path.find_first_not_of("/\\", end);; ++end) {
        end = path.find_first_of("/\\", end);
        const std::string part = path.substr(0, end);
        if (!CreateDirectoryW(system_path(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
            return false;
        }
        if (!is_directory(part)) {
            errno = ENOTDIR;
            return false;
        }
        if (end == std::string::npos || path.find_first_not_of("/\\", end) == std::string::npos) return true;
    }
}

char preferred_separator() { return '\\'; }

bool is_terminal(std::FILE* f) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), &mode) != 0;
}

}  // namespace picfmt
