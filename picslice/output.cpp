#include <cstdio>

#include "split.h"

namespace picslice {

std::FILE* create_output(const SplitState& s) {
    std::string name = s.output_name();
    if (picfmt::file_id(name) == s.input_id) {
        std::fprintf(stderr, "Can not create '%s': it is the input file\n", name.c_str());
        return nullptr;
    }
    std::FILE* f = picfmt::open_file(name, "wb");
    if (!f) std::fprintf(stderr, "Can not create '%s'\n", name.c_str());
    return f;
}

void report_write_failure(const std::string& name) {
    std::fprintf(stderr, "Can not write to '%s'\n", name.c_str());
}

}  // namespace picslice
