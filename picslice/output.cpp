// Creating outputs: never in place of a file that must stay, always through
// a temporary file that takes the final name only once it is whole.

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "split.h"

namespace picslice {

namespace {

// False, after a line, when the name is a file that this output must not
// replace: the input, a file named on the command line or standard output,
// or an output written earlier in this run.
bool may_replace(SplitState& s, const std::string& name) {
    // Files are compared by identity, not by name, so another spelling of a path or a second link
    // to the same file is caught too.
    const picfmt::FileId id = picfmt::file_id(name);
    // No valid id means no existing file was identified under that name, so there is nothing to
    // protect; create_output still reports a failure of its own.
    if (!id.valid) return true;
    if (id.directory) {
        picture_failure(s, "Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(EISDIR).c_str());
        return false;
    }
    if (id == s.input_id) {
        picture_failure(s, "Can not create '%s': it is the input file\n", name.c_str());
        return false;
    }
    // The result is an index into the run's inputs or one of two special values. standard_output
    // has to be ruled out before the test against none, or it would be used as an index.
    const std::uint32_t named = s.run->named.find(id);
    if (named == Run::standard_output) {
        picture_failure(s, "Can not create '%s': it is standard output\n", name.c_str());
        return false;
    }
    if (named != picfmt::FileSet::none) {
        picture_failure(s, "Can not create '%s': it is '%s', %s\n", name.c_str(), (*s.run->inputs)[named],
                        s.run->found_in_folder(named) ? "an input of this run found in a folder"
                                                      : "named on the command line");
        return false;
    }
    if (s.run->written.contains(id)) {
        picture_failure(s, "Can not create '%s': it was written earlier in this run\n", name.c_str());
        return false;
    }
    // This comes last, so that the more specific reasons above are the ones reported.
    if (s.run->no_clobber) {
        picture_failure(s, "Kept '%s', which exists already: not written\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Formats in two passes: the first only measures, the second fills. For "abc" n is 3, the buffer
// gets 4 characters for the closing NUL, and the resize drops it again. An empty result or a
// formatting error gives an empty line.
std::string format_line(const char* format, std::va_list args) {
    // The measuring pass uses up args, so the second pass needs its own copy.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string line(n > 0 ? std::size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&line[0], line.size(), format, again);
    va_end(again);
    line.resize(n > 0 ? std::size_t(n) : 0);
    return line;
}

// The lines of an input count against it too: containers of a help file
// that overlap give the same pictures again and again, a line each.
void report_against_budget(SplitState& s, const std::string& line) {
    picfmt::report_failure("%s", line.c_str());
    spend(s, line.size());
}

}  // namespace

void picture_failure(SplitState& s, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string reason = format_line(format, args);
    va_end(args);
    // Charged before the budget test below, as this line itself may be what uses up the budget.
    report_against_budget(s, reason);
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    s.picture.reason = reason;
    if (s.budget <= closing_reserve) limit_reached(s);
}

// Unlike picture_failure, this leaves s.picture.reason alone, unless the line brings the input to
// its limit.
void input_failure(SplitState& s, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = format_line(format, args);
    va_end(args);
    report_against_budget(s, line);
    if (s.budget <= closing_reserve) limit_reached(s);
}

bool create_output(SplitState& s, Output& o) { return create_output(s, s.output_name(), o); }

bool create_output(SplitState& s, const std::string& name, Output& o) {
    o.name = name;
    // The name is checked first, as a refused budget_allows stops the whole input. Nothing is
    // spent here: the callers charge for the output.
    if (!may_replace(s, o.name) || !budget_allows(s, output_block)) return false;
    o.file = picfmt::create_temp_beside(o.name, o.temp);
    if (!o.file) {
        picture_failure(s, "Can not create '%s'%s\n", o.name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    return true;
}

bool finish_output(SplitState& s, Output& o, picfmt::OutFile& out) {
    // The id is taken while the file is still open, and recorded only once the file has its final
    // name, so that may_replace refuses a later output there.
    const picfmt::FileId id = picfmt::file_id(o.file);
    if (!out.close()) {
        picture_failure(s, "Can not write to '%s'%s\n", o.name.c_str(), picfmt::system_reason(out.error()).c_str());
        picfmt::remove_file(o.temp);
        return false;
    }
    if (!picfmt::replace_file(o.temp, o.name)) {
        picture_failure(s, "Can not create '%s'%s\n", o.name.c_str(), picfmt::system_reason(errno).c_str());
        picfmt::remove_file(o.temp);
        return false;
    }
    s.run->written.add(id, 0);
    s.picture.output = o.name;
    return true;
}

namespace {

std::uint64_t available(const SplitState& s) { return s.budget > closing_reserve ? s.budget - closing_reserve : 0; }

}  // namespace

bool budget_allows(SplitState& s, std::uint64_t n) {
    if (n <= available(s)) return true;
    limit_reached(s);
    return false;
}

bool last_word_fits(const SplitState& s, std::uint64_t n) { return n + ending_reserve <= s.budget; }

void spend(SplitState& s, std::uint64_t n) { s.budget -= std::min(n, s.budget); }

// stopped is set before the line is reported: picture_failure calls back here when the budget is
// low, and that second call must return at once. The limit's line also replaces the picture's
// reason.
void limit_reached(SplitState& s) {
    if (s.stopped) return;
    s.stopped = true;
    picture_failure(s,
                    "Picture %d of '%s' passes the limit of what one input may write, output cut short; "
                    "the remaining pictures are skipped.\n",
                    s.index, s.name.c_str());
}

std::uint64_t output_limit(const SplitState& s, std::uint64_t own_limit) {
    return std::min(own_limit, available(s));
}

void note_limit(SplitState& s, bool over_limit, std::uint64_t own_limit, std::uint64_t written) {
    // Blames the input only if its budget was the tighter bound: with 100 bytes available and an
    // own limit of 64, the cut is the output's own. This must precede spend, which lowers what is
    // available.
    if (over_limit && available(s) < own_limit) limit_reached(s);
    spend(s, std::max(written, output_block));
}

}  // namespace picslice
