// The splitter's whole walk over one input file. Its outputs stay bounded:
// at most output_factor times the input's size plus output_allowance.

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
    picslice::Run run;
    run.svg = true;  // metafiles drawn too, within the same bound
    picslice::split_file("in.mrb", run);
    if (fuzz::remove_outputs("in.mrb") > size * picslice::output_factor + picslice::output_allowance)
        fuzz::fail("output out of bounds");
    return 0;
}
