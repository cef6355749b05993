/*
 * Remembers file identities in small unsorted batches that are merged into larger sorted blocks,
 * kept apart by device. An added entry goes to its device's recent list, and the 256th there sends
 * the whole list into the last block. Duplicates are stored too; lookup hides them by searching in
 * order of arrival and stopping at the first match.
 */
#include "fileset.h"

#include <algorithm>

namespace picfmt {

namespace {

bool before(std::uint64_t a, std::uint64_t b) { return a < b; }

}  // namespace

void FileSet::sort_in(Device& d) {
    // Stable, so that equal numbers stay in the order they were added.
    std::stable_sort(d.recent.begin(), d.recent.end(),
                     [](const Entry& a, const Entry& b) { return before(a.number(), b.number()); });
    // 8192 is 32 batches of 256, so a block is exactly full before the next one starts.
    if (d.blocks.empty() || d.blocks.back().size() + d.recent.size() > block_max) {
        d.blocks.emplace_back();
        d.blocks.back().reserve(block_max);
    }
    // Merged from the back into the block itself: equal numbers keep the
    // block's entry first.
    std::vector<Entry>& block = d.blocks.back();
    std::size_t i = block.size(), j = d.recent.size();
    block.resize(i + j);
    // Ends once recent is used up, as the block entries left are already in place: 2 5 merged with
    // 3 5 writes 5, 5, 3 and never touches 2.
    for (std::size_t k = block.size(); j > 0; --k) {
        if (i > 0 && before(d.recent[j - 1].number(), block[i - 1].number()))
            block[k - 1] = block[--i];
        else
            block[k - 1] = d.recent[--j];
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
        // push_back may have moved the devices, so the iterator is taken anew.
        d = devices_.end() - 1;
        d->recent.reserve(recent_max);
    }
    d->recent.push_back(Entry{static_cast<std::uint32_t>(id.number), static_cast<std::uint32_t>(id.number >> 32), tag});
    if (d->recent.size() >= recent_max) sort_in(*d);
}

std::uint32_t FileSet::find(const FileId& id) const {
    if (!id.valid) return none;
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const Device& x) {
        return x.device == id.device && x.number_high == id.number_high;
    });
    if (d == devices_.end()) return none;
    // The earliest first: the blocks in the order they were filled, then the latest.
    for (const std::vector<Entry>& block : d->blocks) {
        const auto it = std::lower_bound(block.begin(), block.end(), id.number,
                                         [](const Entry& e, std::uint64_t n) { return before(e.number(), n); });
        if (it != block.end() && it->number() == id.number) return it->tag;
    }
    for (const Entry& e : d->recent)
        if (e.number() == id.number) return e.tag;
    return none;
}

}  // namespace picfmt
