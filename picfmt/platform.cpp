#include "platform.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace picfmt {

bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::size_t base_name_pos(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_path_separator(path[i - 1])) return i;
    return 0;
}

std::size_t extension_pos(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < base_name_pos(path)) return path.size();
    return dot;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool operator==(const FileId& a, const FileId& b) {
    return a.valid && b.valid && a.device == b.device && a.number == b.number;
}

#ifdef _WIN32

static FileId id_of_handle(HANDLE h) {
    FileId id;
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
        id.device = info.dwVolumeSerialNumber;
        id.number = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.valid = true;
    }
    return id;
}

FileId file_id(std::FILE* f) {
    return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
}

FileId file_id(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileId id = id_of_handle(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return id;
}

static bool is_directory(std::FILE* f) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool seek_file(std::FILE* f, std::uint64_t offset) {
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}
bool seek_file_end(std::FILE* f) { return _fseeki64(f, 0, SEEK_END) == 0; }
std::int64_t tell_file(std::FILE* f) { return _ftelli64(f); }

void set_binary_std_streams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

#else

static FileId id_of_stat(const struct stat& st) {
    FileId id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    id.valid = true;
    return id;
}

FileId file_id(std::FILE* f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return FileId();
    return id_of_stat(st);
}

FileId file_id(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FileId();
    return id_of_stat(st);
}

static bool is_directory(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

bool seek_file(std::FILE* f, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}
bool seek_file_end(std::FILE* f) { return fseeko(f, 0, SEEK_END) == 0; }
std::int64_t tell_file(std::FILE* f) { return static_cast<std::int64_t>(ftello(f)); }

void set_binary_std_streams() {}

#endif

#if defined(__linux__)
std::uint64_t system_copy(std::FILE* from, std::uint64_t from_offset, std::FILE* to,
                          std::uint64_t to_offset, std::uint64_t length) {
    loff_t in_offset = static_cast<loff_t>(from_offset), out_offset = static_cast<loff_t>(to_offset);
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
        const ssize_t n = copy_file_range(fileno(from), &in_offset, fileno(to), &out_offset, chunk, 0);
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}
#else
std::uint64_t system_copy(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t, std::uint64_t) { return 0; }
#endif

std::FILE* open_file(const std::string& path, const char* mode) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f && mode[0] == 'r' && is_directory(f)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace picfmt
