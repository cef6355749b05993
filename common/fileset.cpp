#include "fileset.h"

#include <algorithm>

namespace picfmt {

void FileSet::sort_in(Device& d) const {
    std::stable_sort(d.recent.begin(), d.recent.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    if (d.blocks.empty() || d.blocks.back().numbers.size() + d.recent.size() > block_max) {
        d.blocks.emplace_back();
        d.blocks.back().numbers.reserve(block_max);
        if (tagged_) d.blocks.back().tags.reserve(block_max);
    }
    // Merged from the back into the block itself: equal numbers keep the
    // block's entry first.
    Block& block = d.blocks.back();
    std::size_t i = block.numbers.size(), j = d.recent.size();
    block.numbers.resize(i + j);
    if (tagged_) block.tags.resize(i + j);
    for (std::size_t k = i + j; j > 0; --k) {
        if (i > 0 && d.recent[j - 1].number < block.numbers[i - 1]) {
            --i;
            block.numbers[k - 1] = block.numbers[i];
            if (tagged_) block.tags[k - 1] = block.tags[i];
        } else {
            --j;
            block.numbers[k - 1] = d.recent[j].number;
            if (tagged_) block.tags[k - 1] = d.recent[j].tag;
        }
    }
    d.recent.clear();
}

void FileSet::add(const FileId& id, std::uint32_t tag) {
    if (!id.valid) return;
    auto d = std::find_if(devices_.begin(), devices_.end(), [&](const Device& x) {
        return x.device == id.device && x.number_high == id.number_high;
    });
    if (d == devices_.end()) {
        devices_.push_back(Device{id.device, id.number_high, {}, {}});
        d = devices_.end() - 1;
        d->recent.reserve(recent_max);
    }
    d->recent.push_back(Entry{id.number, tagged_ ? tag : 0});
    if (d->recent.size() >= recent_max) sort_in(*d);
}

std::uint32_t FileSet::find(const FileId& id) const {
    if (!id.valid) return none;
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const Device& x) {
        return x.device == id.device && x.number_high == id.number_high;
    });
    if (d == devices_.end()) return none;
    // The earliest first: the blocks in the order they were filled, then the latest.
    for (const Block& block : d->blocks) {
        const auto it = std::lower_bound(block.numbers.begin(), block.numbers.end(), id.number);
        if (it != block.numbers.end() && *it == id.number)
            return tagged_ ? block.tags[std::size_t(it - block.numbers.begin())] : 0;
    }
    for (const Entry& e : d->recent)
        if (e.number == id.number) return e.tag;
    return none;
}

}  // namespace picfmt
