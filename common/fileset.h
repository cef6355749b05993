// A set of files known by their identity, each with a number the caller
// gives it (such as the index of an argument). Twelve bytes a file, and
// never a second copy of them: a run over a hundred thousand files
// remembers them all in little more than a MiB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform.h"

namespace picfmt {

class FileSet {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // A file added twice keeps the tag it was first added with.
    void add(const FileId& id, std::uint32_t tag);
    // The tag of the file, or none.
    std::uint32_t find(const FileId& id) const;
    bool contains(const FileId& id) const { return find(id) != none; }

private:
    // A file number in two halves, so that an entry takes twelve bytes.
    struct Entry {
        std::uint32_t low, high;
        std::uint32_t tag;
        std::uint64_t number() const { return std::uint64_t(high) << 32 | low; }
    };
    // The files of one device (and high half of a 128-bit id): blocks that
    // are each sorted, filled up to block_max and then left as they are,
    // and the latest few, not yet sorted in.
    struct Device {
        std::uint64_t device, number_high;
        std::vector<std::vector<Entry>> blocks;
        std::vector<Entry> recent;
    };
    static constexpr std::size_t recent_max = 256;
    static constexpr std::size_t block_max = 8192;
    static void sort_in(Device& d);

    std::vector<Device> devices_;  // the few met
};

}  // namespace picfmt
