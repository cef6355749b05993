// The web page of one input, its pictures as PNG and drawings, beside the
// outputs of a run with every form: it stays within the input's bound.

#include <cstdio>
#include <memory>

#include "catalogue.h"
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
    run.png = true;
    run.bmp = size % 2 == 0;  // the page's PNGs from the PNG files, or from the .BMP files
    run.svg = size % 3 == 0;
    run.topic_url = "topics/%s.html";
    const std::unique_ptr<picslice::Catalogue> page = picslice::make_html_pages();
    run.catalogues.push_back(page.get());
    picslice::split_file("in.mrb", run);
    if (fuzz::remove_outputs("in.mrb") > size * picslice::output_factor + picslice::output_allowance)
        fuzz::fail("output out of bounds");
    return 0;
}
