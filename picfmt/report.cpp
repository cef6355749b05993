/*
 * Sends messages to standard error and data to standard output, and gathers in one shared record
 * whether anything went wrong. A failure only sets flags there, so the work can go on. finish_run
 * has to come last: it flushes both streams and turns the flags into the exit code.
 */
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace picfmt {

namespace {

struct RunReport {
    bool failed = false;
    bool stderr_lost = false;
    bool stdout_lost = false;
    int stdout_errno = 0;
};
RunReport run_report;

// Standard error is buffered, and flushed before anything goes to standard
// output and at the end, so that the two streams keep their order when they
// share a file or terminal.
void write_message(const char* format, std::va_list args) {
    if (std::vfprintf(stderr, format, args) < 0) run_report.stderr_lost = true;
}

void flush_messages() {
    if (std::fflush(stderr) != 0) run_report.stderr_lost = true;
}

}  // namespace

void report_progress(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_message(format, args);
    va_end(args);
}

void report_failure(const char* format, ...) {
    run_report.failed = true;
    std::va_list args;
    va_start(args, format);
    write_message(format, args);
    va_end(args);
}

void mark_failed() { run_report.failed = true; }

std::string system_reason(int saved_errno) {
    // Zero means that no reason is known, and the message then ends without a colon.
    if (saved_errno == 0) return {};
    return std::string(": ") + std::strerror(saved_errno);
}

void write_output(const char* data, std::size_t n) {
    flush_messages();
    if (run_report.stdout_lost || n == 0) return;
    if (std::fwrite(data, 1, n, stdout) != n) {
        run_report.stdout_lost = true;
        // Saved at once, as later calls may overwrite errno before finish_run prints the reason.
        run_report.stdout_errno = errno;
    }
}

int finish_run(const char* program) {
    flush_messages();
    // Output still buffered can fail here although each fwrite before it succeeded.
    if (!run_report.stdout_lost && std::fflush(stdout) != 0) {
        run_report.stdout_lost = true;
        run_report.stdout_errno = errno;
    }
    if (run_report.stdout_lost) {
        std::fprintf(stderr, "%s: could not write to standard output%s\n", program,
                     system_reason(run_report.stdout_errno).c_str());
        std::fflush(stderr);
    }
    if (run_report.stdout_lost || run_report.stderr_lost) run_report.failed = true;
    return run_report.failed ? exit_not_done : exit_done;
}

}  // namespace picfmt
