// The joiner's readers over one input: a bitmap, a placeable metafile or a
// container, with a hotspot listing after it. The first byte picks the
// packing and whether a listing follows: the bytes after the first
// "\n--hotspots--\n" are the listing. Whatever it is given, the joiner ends
// with a container whose table names records it holds, within a bound of
// its input's size.

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "picjoin.h"

namespace {

const char marker[] = "\n--hotspots--\n";

std::uint32_t u32(const picjoin::ByteVector& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const picjoin::Packing packings[] = {picjoin::Packing::smallest, picjoin::Packing::stored,
                                                picjoin::Packing::runlen, picjoin::Packing::lz77,
                                                picjoin::Packing::both};
    const picjoin::Packing packing = packings[(data[0] & 7) % 5];
    const std::uint8_t* const begin = data + 1;
    const std::uint8_t* const end = data + size;
    const std::uint8_t* const split =
        std::search(begin, end, marker, marker + std::strlen(marker));
    picjoin::Input input;
    input.name = "in.bin";
    fuzz::write_file(input.name, begin, std::size_t(split - begin));
    if (split != end && (data[0] & 8)) {
        const std::uint8_t* const listing = split + std::strlen(marker);
        fuzz::write_file("hot.txt", listing, std::size_t(end - listing));
        input.hotspots = "hot.txt";
    }
    std::vector<picjoin::Picture> pictures;
    bool read = false;
    {
        picjoin::PackOptions options;
        options.packing = packing;
        picjoin::Spool spool("out.shg", 64 * 1024);
        read = picjoin::read_input(input, options, spool, pictures);
        if (read) {
            const std::uint64_t total = picjoin::container_size(pictures);
            if (total > 1024 * std::uint64_t(size) + (1u << 20)) fuzz::fail("container out of bounds");
            picjoin::ByteVector c;
            picfmt::VectorSink sink(c);
            if (!picjoin::put_container("out.shg", pictures, spool, sink)) fuzz::fail("records not read back");
            if (c.size() != total) fuzz::fail("container size");
            if (c.size() < 4 || std::size_t(c[2] | c[3] << 8) != pictures.size()) fuzz::fail("picture count");
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const picjoin::Record& r = *pictures[i];
                const std::uint32_t at = u32(c, 4 + 4 * i);
                if (at + r.size() > c.size() || !std::equal(r.head.begin(), r.head.end(), c.begin() + at) ||
                    !std::equal(r.tail.begin(), r.tail.end(), c.begin() + at + (r.size() - r.tail.size())))
                    fuzz::fail("a table entry names another record");
            }
        }
    }
    // Nothing but the input and the listing stays: no scratch file is left.
    if (fuzz::remove_outputs(input.name) > std::uint64_t(size)) fuzz::fail("files left behind");
    return 0;
}
