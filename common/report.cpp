/*
 * Writes the program's messages, status line and output, and settles its exit code. Messages and
 * status go to standard error; output goes to standard output unless send_output_to has named
 * another stream. Failed writes to the two standard streams are not returned to the caller but
 * noted in run_report. finish_run therefore belongs at the end, where it flushes both streams and
 * turns the notes into the exit code.
 */
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace picfmt {

namespace {

// The failed and lost flags are only ever raised, so one early failure still decides the exit
// code.
struct RunReport {
    bool failed = false;
    bool stderr_lost = false;
    bool stdout_lost = false;
    int stdout_errno = 0;
    bool quiet = false;
    bool status_shown = false;
};
RunReport run_report;

// Standard error is buffered, and flushed before anything goes to standard
// output and at the end, so that the two streams keep their order when they
// share a file or terminal.
void clear_status() {
    if (!run_report.status_shown) return;
    run_report.status_shown = false;
    static const char erase[] = "\r\033[K";
    if (!write_std_stream(stderr, erase, sizeof erase - 1)) run_report.stderr_lost = true;
}

void write_message(const char* format, std::va_list args) {
    clear_status();
    char line[1024];
    // The first vsnprintf uses up args, so a second pass over a long message needs its own copy.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    bool ok = n >= 0;
    // n leaves out the closing zero: 1023 bytes still fit in line, 1024 take the other branch.
    if (ok && std::size_t(n) < sizeof line) {
        ok = write_std_stream(stderr, line, std::size_t(n));
    } else if (ok) {  // a long name
        std::string text(std::size_t(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        ok = write_std_stream(stderr, text.data(), std::size_t(n));
    }
    va_end(again);
    if (!ok) run_report.stderr_lost = true;
}

void flush_messages() {
    if (std::fflush(stderr) != 0) run_report.stderr_lost = true;
}

}  // namespace

void report_progress(const char* format, ...) {
    if (run_report.quiet) return;
    std::va_list args;
    va_start(args, format);
    write_message(format, args);
    va_end(args);
}

void report_failure(const char* format, ...) {
    // Set before any writing, and quiet is not consulted, so a failure counts even if its message
    // is lost.
    run_report.failed = true;
    std::va_list args;
    va_start(args, format);
    write_message(format, args);
    va_end(args);
}

void set_quiet(bool quiet) { run_report.quiet = quiet; }

void show_status(const std::string& text) {
    clear_status();
    const std::string line = "\r" + text + "\033[K";
    if (!write_std_stream(stderr, line.data(), line.size())) run_report.stderr_lost = true;
    run_report.status_shown = true;
    // The text has no newline and would otherwise sit in the buffer unseen.
    flush_messages();
}

std::string grouped(unsigned long long n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one at i = 1 and
        // i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string system_reason(int saved_errno) {
    if (saved_errno == 0) return {};
    if (saved_errno == not_regular_file) return ": it is no regular file (a pipe, a socket or a device)";
    return std::string(": ") + std::strerror(saved_errno);
}

std::FILE* output_file = nullptr;

void send_output_to(std::FILE* f) { output_file = f; }

void write_output(const char* data, std::size_t n) {
    if (output_file) {
        if (n > 0) std::fwrite(data, 1, n, output_file);  // its errors stay in the stream, for its owner
        return;
    }
    clear_status();
    flush_messages();
    // After one failed write the rest is dropped, which also keeps the first errno for finish_run.
    if (run_report.stdout_lost || n == 0) return;
    if (!write_std_stream(stdout, data, n)) {
        run_report.stdout_lost = true;
        run_report.stdout_errno = errno;
    }
}

int finish_run(const char* program) {
    clear_status();
    flush_messages();
    // Buffered output may fail only here, so this check must precede the choice of exit code.
    if (!run_report.stdout_lost && std::fflush(stdout) != 0) {
        run_report.stdout_lost = true;
        run_report.stdout_errno = errno;
    }
    if (run_report.stdout_lost) {
        const std::string line = std::string(program) + ": could not write to standard output" +
                                 system_reason(run_report.stdout_errno) + "\n";
        write_std_stream(stderr, line.data(), line.size());
        std::fflush(stderr);
    }
    if (run_report.stdout_lost || run_report.stderr_lost) run_report.failed = true;
    return run_report.failed ? exit_not_done : exit_done;
}

}  // namespace picfmt
