// The remover's clearing of one file, with backups: the file keeps its
// length, and a changed file has a backup equal to the original. (A second
// run may change a damaged file again: pictures whose records overlap can
// turn each other's cleared fields into new ones.)

#include "dpiclear.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = size > 0 && data[0] == 'B' ? "in.bmp" : "in.mrb";
    fuzz::write_file(name, data, size);
    const picwriter::Bytes original(data, data + size);
    {
        dpiclear::BackupRegistry registry;
        registry.arguments = {name.c_str()};
        dpiclear::clear_file(0, true, registry);
    }
    const picwriter::Bytes cleared = fuzz::read_file(name);
    if (cleared.size() != size) fuzz::fail("the file length changed");
    const picwriter::Bytes backup = fuzz::read_file("in.bak");
    if (cleared != original && backup != original) fuzz::fail("changed without a whole backup");
    {
        dpiclear::BackupRegistry registry;
        registry.arguments = {name.c_str()};
        dpiclear::clear_file(0, false, registry);
    }
    if (fuzz::read_file(name).size() != size) fuzz::fail("a second run changed the file length");
    fuzz::remove_outputs("");
    return 0;
}
