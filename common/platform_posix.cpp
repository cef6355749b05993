// The platform layer on POSIX systems (Linux, macOS, the BSDs).
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_detail.h"

namespace picfmt {

bool is_path_separator(char c) { return c == '/'; }

static FileId id_of_stat(const struct stat& st) {
    FileId id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    id.valid = true;
    id.directory = S_ISDIR(st.st_mode);
    if (S_ISREG(st.st_mode)) id.length = static_cast<std::int64_t>(st.st_size);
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

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Temporary files being written, for the stop signals (SIGINT, SIGTERM,
// SIGHUP) to remove: a handler may only read what is already in memory, so
// each name sits in a buffer of its own, filled while the signals are held
// back, and a flag says whether the name is live. A run writes one output
// at a time; the other slots are for a caller that keeps a second one.
namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int temp_slots = 8;

struct TempSlot {
    char* name = nullptr;
    std::size_t capacity = 0;
    volatile std::sig_atomic_t live = 0;
};

TempSlot temp_files[temp_slots];
sigset_t held_before;

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : stop_signals) sigaddset(&set, s);
    return set;
}

extern "C" void remove_temporaries_and_stop(int signal_number) {
    for (const TempSlot& slot : temp_files)
        if (slot.live) unlink(slot.name);
    // The handler was reset on entry (SA_RESETHAND): the signal, held back
    // until this returns, then ends the process as it would have.
    raise(signal_number);
}

// Once, before the first temporary file: a signal the run was started to
// ignore (nohup) stays ignored.
void catch_stop_signals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_stop;
    action.sa_mask = stop_signal_set();
    action.sa_flags = SA_RESETHAND;
    for (int s : stop_signals) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    }
}

// A free slot holding name, or null when all are taken (the file is then
// not removed on a signal); called with the signals held.
TempSlot* take_slot(const std::string& name) {
    for (TempSlot& slot : temp_files) {
        if (slot.live) continue;
        if (slot.capacity <= name.size()) {
            const std::size_t capacity = std::max<std::size_t>(name.size() + 1, 512);
            char* bigger = static_cast<char*>(std::realloc(slot.name, capacity));
            if (!bigger) return nullptr;
            slot.name = bigger;
            slot.capacity = capacity;
        }
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        return &slot;
    }
    return nullptr;
}

// The name is no temporary file any more (renamed or removed).
void release_slot(const std::string& name) {
    for (TempSlot& slot : temp_files)
        if (slot.live && name == slot.name) slot.live = 0;
}

}  // namespace

void hold_stop_signals(bool hold) {
    if (hold) {
        const sigset_t set = stop_signal_set();
        pthread_sigmask(SIG_BLOCK, &set, &held_before);
    } else {
        pthread_sigmask(SIG_SETMASK, &held_before, nullptr);
    }
}

// EEXIST after many tries.
std::FILE* detail::create_named_temp(const std::string& path, std::string& temp_path, bool private_file) {
    catch_stop_signals();
    // O_EXCL: never an existing file, nor through a link planted there.
    static const std::string pid = std::to_string(getpid());
    static unsigned counter = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_path = detail::temp_name_beside(path, ".tmp-" + pid + "-" + std::to_string(counter++), false);
        // Held back from the open until the name is marked live: a signal
        // in between would leave the file, or remove someone else's.
        hold_stop_signals(true);
        TempSlot* slot = take_slot(temp_path);
        std::FILE* f = nullptr;
        int fd = -1;
        if (!private_file) {
            f = std::fopen(temp_path.c_str(), "wbx");  // one call: no descriptor to wrap
        } else {
            fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        const bool created = f || fd >= 0;
        if (created && slot) slot->live = 1;
        hold_stop_signals(false);
        if (!created) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (!f && !(f = fdopen(fd, "wb"))) {
            const int saved = errno;
            close(fd);
            remove_file(temp_path);
            errno = saved;
        }
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

// Linux: a file with no name at all until it is whole (O_TMPFILE), which
// then takes its name in one step (a link) where none is there yet, so that
// a new output costs the folder no more than a plain create; over an old
// file it takes a temporary name first and then the old one's place. An
// unnamed file goes with the process, whatever ends it. It is known by a
// name under /proc/self/fd, of a second descriptor kept until it is linked
// or dropped.
#if defined(__linux__) && defined(O_TMPFILE)
namespace {

const char unnamed_prefix[] = "/proc/self/fd/";

struct Unnamed {
    int fd;
    std::string path;
};
std::vector<Unnamed> unnamed_files;

std::vector<Unnamed>::iterator find_unnamed(const std::string& path) {
    if (path.compare(0, sizeof unnamed_prefix - 1, unnamed_prefix) != 0) return unnamed_files.end();
    return std::find_if(unnamed_files.begin(), unnamed_files.end(), [&](const Unnamed& u) { return u.path == path; });
}

void drop_unnamed(std::vector<Unnamed>::iterator u) {
    close(u->fd);
    unnamed_files.erase(u);
}

// Null where the system or the file system has no unnamed files (the
// caller then takes a named one, which also reports any other fault).
std::FILE* create_unnamed(const std::string& path, std::string& temp_path, bool private_file) {
    static const bool procfs = access(unnamed_prefix, X_OK) == 0;
    if (!procfs) return nullptr;
    const std::size_t base = base_name_pos(path);
    const std::string folder = base == 0 ? std::string(".") : path.substr(0, base);
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, private_file ? 0600 : 0666);
    if (fd < 0) return nullptr;
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* f = kept >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        close(fd);
        if (kept >= 0) close(kept);
        return nullptr;
    }
    temp_path = unnamed_prefix + std::to_string(kept);
    unnamed_files.push_back({kept, temp_path});
    return f;
}

// Links the unnamed file as name (false, errno set, where that fails):
// straight from its descriptor where the system lets this process do that,
// which spares the walk through /proc, else by its name there.
bool link_as(const Unnamed& u, const std::string& name) {
#if defined(AT_EMPTY_PATH)
    static bool from_descriptor = true;
    if (from_descriptor) {
        if (linkat(u.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno == EEXIST) return false;
        // Refused (no such right, or an older system), or a fault that the
        // link by name reports the same way.
        if (linkat(AT_FDCWD, u.path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
        from_descriptor = false;
        return true;
    }
#endif
    return linkat(AT_FDCWD, u.path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file the name to, replacing a file of that name.
bool link_unnamed(std::vector<Unnamed>::iterator u, const std::string& to) {
    if (link_as(*u, to)) {
        drop_unnamed(u);
        return true;
    }
    if (errno != EEXIST) return false;
    // ext4 writes out the data of a file that replaces another by rename
    // (lest a crash leave it empty), inside the rename and in a wait that a
    // kill ends before the rename is made: the file would stay under its
    // temporary name. Begun here, while it has no name, that writing leaves
    // the rename next to nothing to wait for.
    sync_file_range(u->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    static const std::string pid = std::to_string(getpid());
    static unsigned counter = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = detail::temp_name_beside(to, ".tmp-" + pid + "-l" + std::to_string(counter++), false);
        hold_stop_signals(true);  // live from the link on, as a named temporary file
        TempSlot* slot = take_slot(temp);
        const bool linked = link_as(*u, temp);
        if (linked && slot) slot->live = 1;
        hold_stop_signals(false);
        if (!linked) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (std::rename(temp.c_str(), to.c_str()) != 0) {
            const int saved = errno;
            remove_file(temp);
            errno = saved;
            return false;
        }
        release_slot(temp);
        drop_unnamed(u);
        return true;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool private_file) {
    catch_stop_signals();
    if (std::FILE* f = create_unnamed(path, temp_path, private_file)) return f;
    return detail::create_named_temp(path, temp_path, private_file);
}

bool replace_file(const std::string& from, const std::string& to) {
    const auto u = find_unnamed(from);
    if (u != unnamed_files.end()) return link_unnamed(u, to);
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    release_slot(from);  // after the rename: a signal in between removes no file
    return true;
}

void remove_file(const std::string& path) {
    const auto u = find_unnamed(path);
    if (u != unnamed_files.end()) {
        drop_unnamed(u);
        return;
    }
    unlink(path.c_str());
    release_slot(path);
}
#else
std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool private_file) {
    catch_stop_signals();
    return detail::create_named_temp(path, temp_path, private_file);
}

bool replace_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    release_slot(from);  // after the rename: a signal in between removes no file
    return true;
}

void remove_file(const std::string& path) {
    unlink(path.c_str());
    release_slot(path);
}
#endif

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

void copy_file_permissions(std::FILE* from, std::FILE* to) {
    struct stat st, now;
    if (fstat(fileno(from), &st) != 0) return;
    if (fchown(fileno(to), st.st_uid, st.st_gid) != 0) {
        // Only a privileged process gives a file away; any may give it to
        // a group it is a member of.
        const int group_given = fchown(fileno(to), static_cast<uid_t>(-1), st.st_gid);
        (void)group_given;
    }
    mode_t mode = st.st_mode & 07777;
    if (fstat(fileno(to), &now) == 0) {
        if (now.st_gid != st.st_gid) mode &= ~mode_t(02070);
        if (now.st_uid != st.st_uid) mode &= ~mode_t(04000);
    }
    fchmod(fileno(to), mode);
}

bool write_std_stream(std::FILE* f, const char* data, std::size_t n) { return std::fwrite(data, 1, n, f) == n; }

// A file to read (or update) is opened without waiting: a pipe or a device
// put where a file was would otherwise hold the open up for ever. What was
// opened must then be a regular file (or a folder, which the caller refuses
// with its own reason).
std::FILE* detail::open_system_file(const std::string& path, const char* mode) {
    if (mode[0] != 'r') return std::fopen(path.c_str(), mode);
    const bool update = std::strchr(mode, '+') != nullptr;
    const int fd = open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int fault = 0;
    if (fstat(fd, &st) != 0)
        fault = errno;
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        fault = not_regular_file;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        fault = errno;
    std::FILE* f = fault ? nullptr : fdopen(fd, update ? "r+b" : "rb");
    if (!f) {
        if (!fault) fault = errno;
        close(fd);
        errno = fault;
    }
    return f;
}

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

std::int64_t file_length(std::FILE* f) {
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
    // A device has its length only at its end.
    const off_t end = lseek(fileno(f), 0, SEEK_END);
    lseek(fileno(f), 0, SEEK_SET);
    return static_cast<std::int64_t>(end);
}

std::size_t read_file_at(std::FILE* f, std::uint64_t offset, unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n && offset <= static_cast<std::uint64_t>(INT64_MAX)) {
        const ssize_t k = pread(fileno(f), dst + done, n - done, static_cast<off_t>(offset));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
        offset += static_cast<std::uint64_t>(k);
    }
    return done;
}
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
            if (S_ISLNK(st.st_mode)) {
                if (stat((prefix + name).c_str(), &st) == 0) {
                    entry.link_to_folder = S_ISDIR(st.st_mode);
                    entry.file = S_ISREG(st.st_mode);
                } else {
                    // A link to where this user may not look is a file not
                    // read, not a name without a file (as a dangling link is).
                    entry.file = errno == EACCES;
                }
            }
        } else if (errno == EACCES) {
            // The folder lets its names be read but not its files be looked
            // at (no search permission): none of them can be taken.
            closedir(d);
            errno = EACCES;
            return false;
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
