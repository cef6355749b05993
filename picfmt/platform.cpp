/*
 * Gives the rest of the program one set of functions for paths, file identity, seeking, temporary
 * files, standard streams and a helper thread, over either the Windows or the POSIX calls. Path
 * helpers work on plain strings; on Windows names stay UTF-8 until system_path widens them for a
 * system call. New content is meant to go through a temporary file made beside its target and then
 * moved over it. prepare_std_streams belongs before any other file is opened or any message
 * written. Worker runs one job at a time for one owner, who hands it over with start and collects
 * it with wait.
 */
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
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602  // Windows 8: FILE_ID_INFO
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#endif
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

// Threads from the standard library: everywhere but MinGW-w64's win32
// thread model before GCC 13, whose library has no std::thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define PICFMT_THREADS 0
#else
#define PICFMT_THREADS 1
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace picfmt {

// Messages are many and short: standard error gets a buffer (report.cpp
// flushes it before standard output is written and at the end).
static void buffer_messages() {
    // Static because the stream goes on using it until the program ends. The C library wants
    // setvbuf called before other operations on the stream, so this has to come before the first
    // message.
    static char buffer[16 * 1024];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

bool is_path_separator(char c) {
#ifdef _WIN32
    // The colon counts so that the base name of "C:name" is "name".
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// Returns the index behind the last separator: 2 for "a/b.txt", 0 without a separator, and
// path.size() when the path ends in one.
std::size_t base_name_pos(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_path_separator(path[i - 1])) return i;
    return 0;
}

std::size_t extension_pos(const std::string& path) {
    std::size_t dot = path.rfind('.');
    // A dot before the base name belongs to a directory: in "a.b/c" the dot is at 1 and the base
    // name at 4, so there is no extension and the result is the size, 5. A name such as ".profile"
    // counts as all extension.
    if (dot == std::string::npos || dot < base_name_pos(path)) return path.size();
    return dot;
}

// Compares byte by byte, so letters that UTF-8 stores in several bytes are not folded as
// characters. The casts are needed because tolower is undefined for negative char values other
// than EOF.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// An id that is not valid equals nothing, not even itself, so two failed lookups are never taken
// for one file.
bool operator==(const FileId& a, const FileId& b) {
    return a.valid && b.valid && a.device == b.device && a.number == b.number && a.number_high == b.number_high;
}

#ifdef _WIN32

// Inside the program every name is UTF-8; the system gets UTF-16.
static std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    // The first call only measures. The length is given explicitly, so no terminating zero is
    // counted or written.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

static std::string narrow(const wchar_t* w) {
    // With -1 as length the count includes the terminating zero: 1 means an empty string and 0 a
    // failure, and both give an empty result.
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
    // Asked with no buffer, the function returns the size with the terminating zero; the second
    // call returns the length without it, and resize cuts the string to that.
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    full.resize(GetFullPathNameW(w.c_str(), n, &full[0], nullptr));
    // A network path needs its own form: \\server\share becomes \\?\UNC\server\share.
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
    FILE_ID_INFO wide;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &wide, sizeof wide)) {
        // The volume number is replaced along with the file number, so that both come from the
        // same query and ids stay comparable.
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

// The handle still belongs to the stream and must not be closed here.
FileId file_id(std::FILE* f) {
    return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
}

FileId file_id(const std::string& path) {
    // Access 0 asks only for the file's attributes and all sharing is allowed, so other open
    // handles rarely stand in the way. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a
    // directory.
    HANDLE h = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

// The 64-bit calls are needed because long, which plain fseek takes, has 32 bits on Windows.
bool seek_file(std::FILE* f, std::uint64_t offset) {
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}
bool seek_file_end(std::FILE* f) { return _fseeki64(f, 0, SEEK_END) == 0; }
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
    // In text mode the C library would write each "\n" as "\r\n" and so change binary output.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    buffer_messages();
}

bool write_std_stream(std::FILE* f, const char* data, std::size_t n) {
    // A console shows UTF-8 only through its wide output; a file or pipe
    // gets the bytes.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    DWORD mode = 0;
    // GetConsoleMode fails for anything but a console, which sorts out files and pipes.
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return std::fwrite(data, 1, n, f) == n;
    // WriteConsoleW goes past the stream's buffer, so text still waiting there must go out first
    // to keep its order. Each call is converted on its own, so data should not end inside a UTF-8
    // character.
    std::fflush(f);
    const std::wstring w = widen(std::string(data, n));
    DWORD written = 0;
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
}

bool is_directory(const std::string& path) {
    const DWORD a = GetFileAttributesW(system_path(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The counter runs on across calls, so each attempt has a new name: "out.mrb" in process 1234
// first gives "out.mrb.1234-0.tmp". _O_EXCL makes an existing name fail with EEXIST, the one error
// that leads to another attempt. On success the caller has the stream to close and the file to
// move or remove.
std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool) {
    static unsigned counter = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_path = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = _wopen(system_path(temp_path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            std::FILE* f = _fdopen(fd, "wb");
            if (!f) {
                _close(fd);
                remove_file(temp_path);
            }
            return f;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

void copy_file_attributes(std::FILE* from, std::FILE* to) {
    FILETIME written;
    HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(from)));
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(to)));
    // Bytes still in the buffer would be written later and set a new write time over the copied
    // one.
    std::fflush(to);
    if (GetFileTime(in, nullptr, nullptr, &written)) SetFileTime(out, nullptr, nullptr, &written);
}

// MoveFileExW reports through GetLastError and not errno, so a failure is translated to leave
// errno set as rename does on POSIX.
bool replace_file(const std::string& from, const std::string& to) {
    if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    errno = is_directory(to) ? EISDIR : GetLastError() == ERROR_DISK_FULL ? ENOSPC : EACCES;
    return false;
}

void remove_file(const std::string& path) { DeleteFileW(system_path(path).c_str()); }

// Writes at offset and then returns the stream to where it was, whether or not the write worked.
// The flush hands the bytes to the system before the result is known, so a full disk shows up here
// and not at a later write.
bool write_file_at(std::FILE* f, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
    const __int64 position = _ftelli64(f);
    const bool ok = _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0 && std::fwrite(bytes, 1, n, f) == n &&
                    std::fflush(f) == 0;
    _fseeki64(f, position, SEEK_SET);
    return ok;
}

static std::FILE* open_system_file(const std::string& path, const char* mode) {
    std::FILE* f = _wfopen(system_path(path).c_str(), widen(mode).c_str());
    if (!f && errno == EACCES && is_directory(path)) errno = EISDIR;  // Windows says only "access denied"
    return f;
}

int run_with_wide_arguments(int argc, wchar_t** wargv, int (*program_main)(int, char**)) {
    // Static, so the strings and the pointers to them last as long as the program may use its
    // arguments.
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    for (int i = 0; i < argc; ++i) arguments.push_back(narrow(wargv[i]));
    // Pointers are taken only after the last push_back: growth of the vector moves the strings,
    // and short ones carry their characters with them. The null added below is the argv[argc] that
    // C programs expect.
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return program_main(argc, argv.data());
}

#else

// Device and inode together name a file; an inode number alone repeats from one file system to
// another.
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
    // stat follows symbolic links, so a link and its target give the same id.
    if (stat(path.c_str(), &st) != 0) return FileId();
    return id_of_stat(st);
}

static bool is_directory(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private file has mode 0600 from the moment it exists; any other gets the usual mode under the
// umask. Names that are taken are passed over, up to 100 attempts, and any other error ends the
// search at once with errno set.
std::FILE* create_temp_beside(const std::string& path, std::string& temp_path, bool private_file) {
    // O_EXCL: never an existing file, nor through a link planted there.
    static const std::string pid = std::to_string(getpid());
    static unsigned counter = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_path = path + ".tmp-" + pid + "-" + std::to_string(counter++);
        std::FILE* f = nullptr;
        if (!private_file) {
            // The x in the mode is the exclusive flag of C11, the counterpart of O_EXCL below.
            f = std::fopen(temp_path.c_str(), "wbx");
        } else {
            const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0 && !(f = fdopen(fd, "wb"))) {
                // close and unlink may change errno, and the caller should see why fdopen failed.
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
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    fchmod(fileno(to), st.st_mode & 07777);
    // Flushed before the times are set, since a later write of buffered bytes would renew the
    // modification time.
    std::fflush(to);
#if defined(__APPLE__)
    const struct timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
#endif
    futimens(fileno(to), times);
}

// rename replaces an existing target in one step but works only within one file system, which
// holds for a temporary file made beside its target.
bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

bool write_std_stream(std::FILE* f, const char* data, std::size_t n) { return std::fwrite(data, 1, n, f) == n; }

static std::FILE* open_system_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// pwrite leaves the file position alone but also goes past the stream's buffer: buffered bytes for
// the same range must be flushed before this call, or they will land on top later. A short write
// goes on with the rest, and a result of 0 counts as failure so that the loop cannot run forever.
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
    // A larger value would turn negative in the signed off_t.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}
bool seek_file_end(std::FILE* f) { return fseeko(f, 0, SEEK_END) == 0; }
std::int64_t tell_file(std::FILE* f) { return static_cast<std::int64_t>(ftello(f)); }

void prepare_std_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        // A closed standard descriptor would be given to the next file opened, and messages or
        // output would then end up in that file. Going upward from 0 makes fd the lowest free one
        // when open is called.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {  // the lowest free descriptor, so fd itself
                dup2(null, fd);
                close(null);
            }
        }
    }
    // With the signal ignored, writing to a pipe whose reader has gone fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    buffer_messages();
}

#endif

#if defined(__linux__)
// Returns how many bytes were copied, which may be fewer than length or none, so the caller has to
// copy the rest itself. The offsets are passed by pointer, so neither file's position moves.
// Stream buffers are not consulted: pending output must be flushed first.
std::uint64_t system_copy(std::FILE* from, std::uint64_t from_offset, std::FILE* to,
                          std::uint64_t to_offset, std::uint64_t length) {
    loff_t in_offset = static_cast<loff_t>(from_offset), out_offset = static_cast<loff_t>(to_offset);
    std::uint64_t done = 0;
    while (done < length) {
        // At most 1 GiB a call, which fits size_t and ssize_t even with 32 bits: 2.5 GiB goes in
        // steps of 1, 1 and 0.5.
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
        const ssize_t n = copy_file_range(fileno(from), &in_offset, fileno(to), &out_offset, chunk, 0);
        // 0 means the source has ended and a negative result that the system cannot or will not
        // copy; what was done before still counts.
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}
#else
// Reports that nothing was copied, which leaves all the work to the caller's own copying.
std::uint64_t system_copy(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t, std::uint64_t) { return 0; }
#endif

std::FILE* open_file(const std::string& path, const char* mode) {
    std::FILE* f = open_system_file(path, mode);
    // On POSIX systems fopen can open a directory for reading and only the reads fail, so it is
    // caught here. errno is set after fclose, which may change it.
    if (f && mode[0] == 'r' && is_directory(f)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

#if PICFMT_THREADS
// A job is handed over through the atomic flag busy. Each side first spins
// for a while (the other side is usually about to be ready), and only then
// sleeps on the condition variable, saying so under the mutex, so that the
// other side wakes it only when it sleeps: in a virtual machine a wake-up
// costs more than the job's wait.
struct Worker::Thread {
    std::mutex m;
    std::condition_variable cv;
    std::thread thread;
    std::atomic<bool> busy{false};  // a job is set and has not returned yet
    bool quit = false;              // these three under m
    bool worker_sleeps = false;
    bool owner_sleeps = false;
    // job and arg need no lock: the owner writes them only while busy is false, and its release
    // store to busy makes them visible to the worker's acquire load.
    void (*job)(void*) = nullptr;
    void* arg = nullptr;

    // Tests ready 2000 times, giving up the processor at every 16th (125 times in all), then once
    // more for the final answer.
    template <typename Ready>
    static bool spin(Ready ready) {
        for (int i = 0; i < 2000; ++i) {
            if (ready()) return true;
            if (i % 16 == 15) std::this_thread::yield();
        }
        return ready();
    }

    // quit is looked at only on the sleeping path and only when busy is false, so a job already
    // handed over is run before the thread ends.
    void run() {
        for (;;) {
            if (!spin([this] { return busy.load(std::memory_order_acquire); })) {
                std::unique_lock<std::mutex> lock(m);
                // Set under m before waiting, while start stores busy before it takes m. Whichever
                // side gets the lock first, either the worker sees busy or the owner sees
                // worker_sleeps, so no wake-up is lost.
                worker_sleeps = true;
                cv.wait(lock, [this] { return busy.load(std::memory_order_acquire) || quit; });
                worker_sleeps = false;
                if (!busy.load(std::memory_order_acquire)) return;
            }
            job(arg);
            // The job's results become visible to the owner with this release store. The worker
            // still uses m and cv afterwards, so Thread may be deleted only after the join.
            busy.store(false, std::memory_order_release);
            std::lock_guard<std::mutex> lock(m);
            if (owner_sleeps) cv.notify_all();
        }
    }

    // Mirrors the worker's wait: owner_sleeps is set under m, and the worker checks it under m
    // after clearing busy.
    void wait_idle() {
        if (spin([this] { return !busy.load(std::memory_order_acquire); })) return;
        std::unique_lock<std::mutex> lock(m);
        owner_sleeps = true;
        cv.wait(lock, [this] { return !busy.load(std::memory_order_acquire); });
        owner_sleeps = false;
    }
};

// The order matters: the last job finishes, quit is set under m so that a worker about to sleep
// cannot miss it, and the join comes before the delete.
Worker::~Worker() {
    if (!thread_) return;
    thread_->wait_idle();
    {
        std::lock_guard<std::mutex> lock(thread_->m);
        thread_->quit = true;
        thread_->cv.notify_all();
    }
    thread_->thread.join();
    delete thread_;
}

// Starts the thread at the first call. A failure is remembered in refused_, so later calls answer
// false without trying again. Thread lives on the heap because the running thread keeps a pointer
// to it.
bool Worker::available() {
    if (thread_ || refused_) return thread_ != nullptr;
    Thread* t = new (std::nothrow) Thread;
    if (t) {
        try {
            t->thread = std::thread([t] { t->run(); });
            thread_ = t;
        } catch (const std::system_error&) {
            delete t;
        }
    }
    refused_ = thread_ == nullptr;
    return thread_ != nullptr;
}

// Requires that available() returned true, since thread_ is used unchecked. It first waits for the
// previous job, so there is never more than one, and arg must stay valid until wait returns.
void Worker::start(void (*job)(void*), void* arg) {
    thread_->wait_idle();
    thread_->job = job;
    thread_->arg = arg;
    thread_->busy.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(thread_->m);
    if (thread_->worker_sleeps) thread_->cv.notify_all();
}

// After this the job has returned and its results can be read; without a thread there is nothing
// to wait for.
void Worker::wait() {
    if (thread_) thread_->wait_idle();
}

void yield_thread() { std::this_thread::yield(); }
#else
Worker::~Worker() = default;
// The constant false tells callers to do the work themselves; start here drops the job without
// running it.
bool Worker::available() { return false; }
void Worker::start(void (*)(void*), void*) {}
void Worker::wait() {}
void yield_thread() {}
#endif

}  // namespace picfmt
