// The platform layer on POSIX systems (Linux, macOS, the BSDs).
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform_detail.h"

namespace picfmt {

bool is_path_separator(char c) { return c == '/'; }

static FileId id_of_stat(const struct stat& st) {
    FileId id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    id.valid = true;
    id.directory = S_ISDIR(st.st_mode);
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

bool detail::is_directory(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool private_file) {
    // O_EXCL: never an existing file, nor through a link planted there.
    static const std::string pid = std::to_string(getpid());
    static unsigned counter = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_path = path + ".tmp-" + pid + "-" + std::to_string(counter++);
        std::FILE* f = nullptr;
        if (!private_file) {
            f = std::fopen(temp_path.c_str(), "wbx");
        } else {
            const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0 && !(f = fdopen(fd, "wb"))) {
                const int saved = errno;
                close(fd);
                unlink(temp_path.c_str());
                errno = saved;
                return nullptr;
            }
        }
        if (f || errno != EEXIST) return f;
    }
    errno = EEXIST;
    return nullptr;
}

void copy_file_attributes(std::FILE* from, std::FILE* to) {
    struct stat st;
    if (fstat(fileno(from), &st) != 0) return;
    fchmod(fileno(to), st.st_mode & 07777);
    std::fflush(to);
#if defined(__APPLE__)
    const struct timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
#endif
    futimens(fileno(to), times);
}

bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

bool write_std_stream(std::FILE* f, const char* data, std::size_t n) { return std::fwrite(data, 1, n, f) == n; }

std::FILE* detail::open_system_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool write_file_at(std::FILE* f, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t k = pwrite(fileno(f), bytes, n, static_cast<off_t>(offset));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        bytes += k;
        n -= static_cast<std::size_t>(k);
        offset += static_cast<std::uint64_t>(k);
    }
    return true;
}

bool seek_file(std::FILE* f, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}
bool seek_file_end(std::FILE* f) { return fseeko(f, 0, SEEK_END) == 0; }
std::int64_t tell_file(std::FILE* f) { return static_cast<std::int64_t>(ftello(f)); }

void prepare_std_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {  // the lowest free descriptor, so fd itself
                dup2(null, fd);
                close(null);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    detail::buffer_messages();
}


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

// Folders: entries told apart with lstat, so that a link is never taken
// for the folder it names.
bool list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    errno = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry;
        entry.name = name;
        struct stat st;
        if (lstat((prefix + name).c_str(), &st) == 0) {
            entry.folder = S_ISDIR(st.st_mode);
            entry.file = S_ISREG(st.st_mode);
            if (S_ISLNK(st.st_mode) && stat((prefix + name).c_str(), &st) == 0) {
                entry.link_to_folder = S_ISDIR(st.st_mode);
                entry.file = S_ISREG(st.st_mode);
            }
        }
        entries.push_back(entry);
        errno = 0;
    }
    const int saved = errno;
    closedir(d);
    errno = saved;
    return saved == 0;
}

bool make_folders(const std::string& path) {
    for (std::size_t end = path.find_first_not_of('/');; ++end) {
        end = path.find('/', end);
        const std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        struct stat st;
        if (stat(part.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        if (end == std::string::npos || path.find_first_not_of('/', end) == std::string::npos) return true;
    }
}

char preferred_separator() { return '/'; }

bool is_terminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

}  // namespace picfmt
