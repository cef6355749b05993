#include "fileset.h"

#include <algorithm>
#include <iterator>

namespace picfmt {

bool FileSet::key_of(const FileId& id, Entry& key) const {
    const auto d = std::find(devices_.begin(), devices_.end(), Device{id.device, id.number_high});
    if (d == devices_.end()) return false;
    key.number = id.number;
    key.device = static_cast<std::uint32_t>(d - devices_.begin());
    return true;
}

void FileSet::add(const FileId& id, std::uint32_t tag) {
    if (!id.valid) return;
    const Device device{id.device, id.number_high};
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) devices_.push_back(device);
    Entry e{};
    key_of(id, e);
    e.tag = tag;
    recent_.push_back(e);
    if (recent_.size() >= recent_max) merge();
}

void FileSet::merge() {
    // The sorted list grows by exactly what it takes.
    std::vector<Entry> merged;
    merged.reserve(sorted_.size() + recent_.size());
    std::stable_sort(recent_.begin(), recent_.end());
    std::merge(sorted_.begin(), sorted_.end(), recent_.begin(), recent_.end(), std::back_inserter(merged));
    sorted_.swap(merged);
    recent_.clear();
}

std::uint32_t FileSet::find(const FileId& id) const {
    Entry key{};
    if (!id.valid || !key_of(id, key)) return none;
    for (const Entry& e : recent_)
        if (e.number == key.number && e.device == key.device) return e.tag;
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key);
    if (it != sorted_.end() && it->number == key.number && it->device == key.device) return it->tag;
    return none;
}

}  // namespace picfmt
