// The programs' messages on standard error, their listings on standard
// output, and the exit status that these add up to.
//
// Every write is checked. A stream that cannot be written (closed, full, a
// broken pipe) never stops the work; the run ends with status 1 and, where
// standard error still works, one line saying what was lost.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace picfmt {

enum ExitStatus { exit_done = 0, exit_not_done = 1, exit_usage = 2 };

// A line of progress: something done.
void report_progress(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A line saying something was not done: the run ends with status 1.
void report_failure(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// From here on, lines of progress are left out: only the lines that say
// something was not done remain (-q).
void set_quiet(bool quiet);

// A status line for a terminal (such as a run's progress), which the next
// one replaces: written at once, and cleared before the next message and at
// the end of the run.
void show_status(const std::string& text);

// A count with its thousands grouped: "11,000".
std::string grouped(unsigned long long n);

// ": " and the system's words for errno (as saved by the caller), or nothing
// when errno says nothing.
std::string system_reason(int saved_errno);

// Bytes of a listing on standard output (or the file given to
// send_output_to).
void write_output(const char* data, std::size_t n);
// From here on the listing goes to f, a file the caller opened, closes and
// checks (std::ferror); null sends it to standard output again.
void send_output_to(std::FILE* f);
inline void write_output(const std::string& text) { write_output(text.data(), text.size()); }

// Flushes standard output and returns the exit status of the run; program
// names the tool in the line about lost output.
int finish_run(const char* program);

}  // namespace picfmt
