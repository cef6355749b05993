// Shared by the fuzz targets: a private working directory, files in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picwriter.h"

namespace fuzz {

// Makes a fresh directory (in memory where the system has /dev/shm) and
// makes it the current directory.
void enter_work_dir();

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);
picwriter::Bytes read_file(const std::string& name);

// Total bytes of the files in the current directory other than keep, which
// are removed.
std::uint64_t remove_outputs(const std::string& keep);

[[noreturn]] void fail(const char* what);

}  // namespace fuzz
