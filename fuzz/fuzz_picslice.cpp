// The splitter's whole walk over one input file. Its outputs stay bounded:
// a picture stops once it has read 65536 bytes past the end of the input,
// and no decoded byte costs more than 1143 output bytes for 2 input bytes
// (a LZ77 reference of 18 bytes holding nine run-length pairs of 127).

#include <cstdio>

#include "fuzz_support.h"
#include "split.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    std::freopen("/dev/null", "wb", stdout);  // the hotspot listing
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("in.mrb", data, size);
    picslice::split_file("in.mrb");
    const std::uint64_t pictures = size >= 4 ? data[2] | (data[3] << 8) : 0;
    const std::uint64_t per_picture = 8 + 1024 + 4 * (size + picslice::past_end_limit) +
                                      572 * (size + picslice::past_end_limit + 64);
    if (fuzz::remove_outputs("in.mrb") > pictures * per_picture) fuzz::fail("output out of bounds");
    return 0;
}
