// The directory reader of help files and the splitter's walk over them.
// The reader never loops and names only offsets inside the file's length;
// the outputs stay within the splitter's bound, and so do the web page and
// the JSON catalogue made beside them.

#include <cstdio>

#include "fuzz_support.h"
#include "helpfile.h"
#include "split.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    std::freopen("/dev/null", "wb", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("in.hlp", data, size);
    {
        std::FILE* f = std::fopen("in.hlp", "rb");
        picfmt::InFile in(f);
        const picfmt::HelpDirectory dir = picfmt::read_help_directory(in);
        for (const picfmt::HelpPicture& p : dir.pictures) {
            if (p.same_as != picfmt::HelpPicture::none && dir.pictures[p.same_as].header_offset != p.header_offset)
                fuzz::fail("a picture the same as another of its own file");
            const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
            if (!file.outside && file.start + file.length > size) fuzz::fail("internal file outside");
        }
        std::fclose(f);
    }
    // With the page and the catalogue, which count against the same bound.
    picslice::Run run;
    run.json = true;
    const auto json = picslice::make_json_catalogue();
    const auto html = picslice::make_html_pages();
    run.catalogues = {json.get(), html.get()};
    picslice::split_file("in.hlp", run);
    const std::uint64_t bound = size * picslice::output_factor + picslice::output_allowance;
    if (fuzz::remove_outputs("in.hlp") > bound) fuzz::fail("output out of bounds");
    return 0;
}
