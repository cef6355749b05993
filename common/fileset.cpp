/*
 * Keeps a set of file identities, each with an optional tag, in little memory. Entries are grouped
 * by device and high number; add collects them in a short unsorted list, and sort_in merges a full
 * list into the group's last sorted block or starts a new one. A block stores 32-bit offsets from
 * its base until its numbers spread too far. Equal numbers are all kept, in the order they were
 * added, so find returns the tag of the first.
 */
#include "fileset.h"

#include <algorithm>

namespace picfmt {

// The index of the first entry equal to n, or size() when there is none.
std::size_t FileSet::Block::position(std::uint64_t n) const {
    if (is_wide) {
        const auto it = std::lower_bound(wide.begin(), wide.end(), n);
        return it != wide.end() && *it == n ? std::size_t(it - wide.begin()) : size();
    }
    // Without this check the subtraction would wrap, or the cast cut off high bits, and n could
    // match another number's offset.
    if (n < base || n - base > UINT32_MAX) return size();
    const std::uint32_t offset = static_cast<std::uint32_t>(n - base);
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
    return it != offsets.end() && *it == offset ? std::size_t(it - offsets.begin()) : size();
}

// Needs at least one recent entry, since it reads the front of the list.
void FileSet::sort_in(Device& d) const {
    // Stable, so that equal numbers stay in the order they were added.
    std::stable_sort(d.recent.begin(), d.recent.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    if (d.blocks.empty() || d.blocks.back().size() + d.recent.size() > block_max) {
        d.blocks.emplace_back();
        d.blocks.back().base = d.recent.front().number;
        d.blocks.back().offsets.reserve(block_max);
        if (tagged_) d.blocks.back().tags.reserve(block_max);
    }
    Block& block = d.blocks.back();
    std::size_t i = block.size(), j = d.recent.size();
    if (!block.is_wide) {
        // Both sides are sorted, so their first and last entries give the whole range.
        const std::uint64_t low = i > 0 ? std::min(block.number(0), d.recent.front().number) : d.recent.front().number;
        const std::uint64_t high = i > 0 ? std::max(block.number(i - 1), d.recent.back().number) : d.recent.back().number;
        if (high - low > UINT32_MAX) {
            // The numbers spread too far for offsets: the block keeps them whole.
            block.wide.reserve(block_max);
            for (std::size_t k = 0; k < i; ++k) block.wide.push_back(block.number(k));
            std::vector<std::uint32_t>().swap(block.offsets);
            block.is_wide = true;
        } else if (low < block.base) {
            // Offsets from the lowest number met.
            for (std::uint32_t& o : block.offsets) o = static_cast<std::uint32_t>(o + (block.base - low));
            block.base = low;
        }
    }
    // Merged from the back into the block itself: equal numbers keep the
    // block's entry first.
    const auto put = [&block](std::size_t k, std::uint64_t n) {
        if (block.is_wide)
            block.wide[k] = n;
        else
            block.offsets[k] = static_cast<std::uint32_t>(n - block.base);
    };
    if (block.is_wide)
        block.wide.resize(i + j);
    else
        block.offsets.resize(i + j);
    if (tagged_) block.tags.resize(i + j);
    // While j > 0 the slot k - 1 lies at or beyond i, so no block entry is overwritten before it
    // has moved. Block 10 30 with recent 20 30 fills from the back: the recent 30, the block's 30,
    // then 20. The loop ends there, as 10 is already in its place.
    for (std::size_t k = i + j; j > 0; --k) {
        if (i > 0 && d.recent[j - 1].number < block.number(i - 1)) {
            --i;
            put(k - 1, block.number(i));
            if (tagged_) block.tags[k - 1] = block.tags[i];
        } else {
            --j;
            put(k - 1, d.recent[j].number);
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
        // push_back may move the devices, so the iterator is taken anew.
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
        const std::size_t k = block.position(id.number);
        if (k < block.size()) return tagged_ ? block.tags[k] : 0;
    }
    for (const Entry& e : d->recent)
        if (e.number == id.number) return e.tag;
    return none;
}

}  // namespace picfmt
