// A set of files known by their identity, each with a number the caller
// gives it (such as the index of an argument), or a set that keeps no such
// numbers. Eight bytes a file (four without the numbers) where the file
// numbers of a device lie within 2^32 of each other, as they do on the
// common file systems, twelve at most; and never a second copy of them: a
// run over a hundred thousand files remembers them all in under a MiB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform.h"

namespace picfmt {

class FileSet {
public:
    static constexpr std::uint32_t none = UINT32_MAX;
    enum Tags { tagged, untagged };

    // An untagged set keeps only whether a file is in it: find gives 0 for
    // each of its files.
    explicit FileSet(Tags tags = tagged) : tagged_(tags == tagged) {}

    // A file added twice keeps the tag it was first added with.
    void add(const FileId& id, std::uint32_t tag);
    // The tag of the file, or none.
    std::uint32_t find(const FileId& id) const;
    bool contains(const FileId& id) const { return find(id) != none; }

private:
    struct Entry {
        std::uint64_t number;
        std::uint32_t tag;
    };
    // Files sorted by number, and their tags beside them (none in an
    // untagged set). The numbers are kept as offsets from base while they
    // all lie within 2^32 of it, else as they are (in wide).
    struct Block {
        bool is_wide = false;
        std::uint64_t base = 0;
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint64_t> wide;
        std::vector<std::uint32_t> tags;

        std::size_t size() const { return is_wide ? wide.size() : offsets.size(); }
        std::uint64_t number(std::size_t k) const { return is_wide ? wide[k] : base + offsets[k]; }
        // The position of number in the block, or size().
        std::size_t position(std::uint64_t number) const;
    };
    // The files of one device (and high half of a 128-bit id): blocks that
    // are each sorted, filled up to block_max and then left as they are,
    // and the latest few, not yet sorted in.
    struct Device {
        std::uint64_t device, number_high;
        std::vector<Block> blocks;
        std::vector<Entry> recent;
    };
    static constexpr std::size_t recent_max = 256;
    static constexpr std::size_t block_max = 8192;
    void sort_in(Device& d) const;

    bool tagged_;
    std::vector<Device> devices_;  // the few met
};

}  // namespace picfmt
