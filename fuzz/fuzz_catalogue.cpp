// picjoin's catalogue reader over any bytes: the JSON reader ends, within
// its bounds, with a document or a reason; a document is then rebuilt from
// as picjoin --catalogue would (the files it names are those of the work
// directory), writing containers no larger than a bound of the input.

#include <cstring>
#include <string>

#include "catalogue.h"
#include "fuzz_support.h"
#include "json_reader.h"
#include "report.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    picfmt::set_quiet(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    catalogue::json::Value root;
    std::string error;
    const bool parsed = catalogue::json::parse(document, root, error);
    if (parsed != error.empty()) fuzz::fail("a document and a reason at once, or neither");
    if (!parsed) return 0;
    fuzz::write_file("catalogue.json", data, size);
    picjoin::CatalogueRun run;
    run.catalogue = "catalogue.json";
    picjoin::rebuild_from_catalogue(run);
    // Each container holds records made of the catalogue's bytes.
    if (fuzz::remove_outputs("catalogue.json") > 64 * std::uint64_t(size) + 65536) fuzz::fail("outputs past their bound");
    return 0;
}
