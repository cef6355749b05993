// Creating outputs: never in place of a file that must stay, always through
// a temporary file that takes the final name only once it is whole.

#include <algorithm>
#include <cerrno>

#include "split.h"

namespace picslice {

namespace {

// False, after a line, when the name is a file that this output must not
// replace: the input, a file named on the command line or standard output,
// or an output written earlier in this run.
bool may_replace(const SplitState& s, const std::string& name) {
    const picfmt::FileId id = picfmt::file_id(name);
    if (!id.valid) return true;
    if (id.directory) {
        picfmt::report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(EISDIR).c_str());
        return false;
    }
    if (id == s.input_id) {
        picfmt::report_failure("Can not create '%s': it is the input file\n", name.c_str());
        return false;
    }
    const std::uint32_t named = s.run->named.find(id);
    if (named == Run::standard_output) {
        picfmt::report_failure("Can not create '%s': it is standard output\n", name.c_str());
        return false;
    }
    if (named != picfmt::FileSet::none) {
        picfmt::report_failure("Can not create '%s': it is '%s', named on the command line\n", name.c_str(),
                               s.run->inputs[named]);
        return false;
    }
    if (s.run->written.contains(id)) {
        picfmt::report_failure("Can not create '%s': it was written earlier in this run\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool create_output(const SplitState& s, Output& o) {
    o.name = s.output_name();
    if (!may_replace(s, o.name)) return false;
    o.file = picfmt::create_temp_beside(o.name, o.temp);
    if (!o.file) {
        picfmt::report_failure("Can not create '%s'%s\n", o.name.c_str(),
                               picfmt::system_reason(errno).c_str());
        return false;
    }
    return true;
}

void finish_output(SplitState& s, Output& o, picfmt::OutFile& out) {
    const picfmt::FileId id = picfmt::file_id(o.file);
    if (!out.close()) {
        picfmt::report_failure("Can not write to '%s'%s\n", o.name.c_str(),
                               picfmt::system_reason(out.error()).c_str());
        picfmt::remove_file(o.temp);
        return;
    }
    if (!picfmt::replace_file(o.temp, o.name)) {
        picfmt::report_failure("Can not create '%s'%s\n", o.name.c_str(),
                               picfmt::system_reason(errno).c_str());
        picfmt::remove_file(o.temp);
        return;
    }
    s.run->written.add(id, 0);
}

std::uint64_t output_limit(const SplitState& s, std::uint64_t own_limit) {
    return std::min(own_limit, s.budget);
}

void note_limit(SplitState& s, const picfmt::OutFile& out, std::uint64_t own_limit) {
    const std::uint64_t written = out.tell();
    if (out.over_limit() && s.budget < own_limit) {
        picfmt::report_failure(
            "Picture %d of '%s' passes the limit of what one input may write, output cut short; "
            "the remaining pictures are skipped.\n",
            s.index, s.name.c_str());
        s.stopped = true;
    }
    s.budget -= std::min(written, s.budget);
}

}  // namespace picslice
