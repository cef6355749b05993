// Creating outputs: never in place of a file that must stay, always through
// a temporary file that takes the final name only once it is whole.

#include <algorithm>
#include <cerrno>
#include <iterator>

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
    for (const Run::Named& n : s.run->named) {
        if (id == n.id) {
            if (!n.name)
                picfmt::report_failure("Can not create '%s': it is standard output\n", name.c_str());
            else
                picfmt::report_failure("Can not create '%s': it is '%s', named on the command line\n",
                                       name.c_str(), n.name);
            return false;
        }
    }
    if (s.run->written_earlier(id)) {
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
    s.run->remember(id);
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

bool Run::written_earlier(const picfmt::FileId& id) const {
    const Identity key{id.device, id.number};
    return std::binary_search(written.begin(), written.end(), key) ||
           std::find(recent.begin(), recent.end(), key) != recent.end();
}

void Run::remember(const picfmt::FileId& id) {
    if (!id.valid) return;
    recent.push_back({id.device, id.number});
    if (recent.size() < recent_max) return;
    // Into the sorted list, which grows by exactly what it takes.
    std::vector<Identity> merged;
    merged.reserve(written.size() + recent.size());
    std::sort(recent.begin(), recent.end());
    std::merge(written.begin(), written.end(), recent.begin(), recent.end(), std::back_inserter(merged));
    written.swap(merged);
    recent.clear();
}

}  // namespace picslice
