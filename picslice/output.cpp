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
    const picfmt::FileId id = picfmt::file_id(name);
    if (!id.valid) return true;
    if (id.directory) {
        picture_failure(s, "Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(EISDIR).c_str());
        return false;
    }
    if (id == s.input_id) {
        picture_failure(s, "Can not create '%s': it is the input file\n", name.c_str());
        return false;
    }
    const std::uint32_t named = s.run->named.find(id);
    if (named == Run::standard_output) {
        picture_failure(s, "Can not create '%s': it is standard output\n", name.c_str());
        return false;
    }
    if (named != picfmt::FileSet::none) {
        picture_failure(s, "Can not create '%s': it is '%s', named on the command line\n", name.c_str(),
                        s.run->inputs[named]);
        return false;
    }
    if (s.run->written.contains(id)) {
        picture_failure(s, "Can not create '%s': it was written earlier in this run\n", name.c_str());
        return false;
    }
    if (s.run->no_clobber) {
        picture_failure(s, "Kept '%s', which exists already: not written\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

void picture_failure(SplitState& s, const char* format, ...) {
    std::va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string reason(n > 0 ? std::size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&reason[0], reason.size(), format, again);
    va_end(again);
    va_end(args);
    reason.resize(n > 0 ? std::size_t(n) : 0);
    picfmt::report_failure("%s", reason.c_str());
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    s.picture.reason = reason;
}

bool create_output(SplitState& s, Output& o) { return create_output(s, s.output_name(), o); }

bool create_output(SplitState& s, const std::string& name, Output& o) {
    o.name = name;
    if (!may_replace(s, o.name)) return false;
    o.file = picfmt::create_temp_beside(o.name, o.temp);
    if (!o.file) {
        picture_failure(s, "Can not create '%s'%s\n", o.name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    return true;
}

bool finish_output(SplitState& s, Output& o, picfmt::OutFile& out) {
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

std::uint64_t output_limit(const SplitState& s, std::uint64_t own_limit) {
    return std::min(own_limit, s.budget);
}

void note_limit(SplitState& s, bool over_limit, std::uint64_t own_limit, std::uint64_t written) {
    if (over_limit && s.budget < own_limit) {
        picture_failure(
            s,
            "Picture %d of '%s' passes the limit of what one input may write, output cut short; "
            "the remaining pictures are skipped.\n",
            s.index, s.name.c_str());
        s.stopped = true;
    }
    s.budget -= std::min(written, s.budget);
}

}  // namespace picslice
