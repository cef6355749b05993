// A set of files known by their identity, each with a number the caller
// gives it (such as the index of an argument). Sixteen bytes a file: a run
// over ten thousand files remembers them all in a few hundred KiB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform.h"

namespace picfmt {

class FileSet {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    void add(const FileId& id, std::uint32_t tag);
    // The tag of the file, or none.
    std::uint32_t find(const FileId& id) const;
    bool contains(const FileId& id) const { return find(id) != none; }

private:
    struct Entry {
        std::uint64_t number;
        std::uint32_t device;  // index into devices_: a device and the high half of a 128-bit id
        std::uint32_t tag;
        bool operator<(const Entry& o) const {
            return number != o.number ? number < o.number : device < o.device;
        }
    };
    struct Device {
        std::uint64_t device, number_high;
        bool operator==(const Device& o) const { return device == o.device && number_high == o.number_high; }
    };
    bool key_of(const FileId& id, Entry& key) const;
    void merge();

    std::vector<Device> devices_;  // the few met
    std::vector<Entry> sorted_;
    std::vector<Entry> recent_;           // the latest few, not yet sorted in
    static constexpr std::size_t recent_max = 256;
};

}  // namespace picfmt
