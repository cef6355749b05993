// What the platform files share inside the platform layer, and nobody else.
#pragma once

#include <cstdio>
#include <string>

namespace picfmt {
namespace detail {

// fopen in binary mode through the system's own name functions.
std::FILE* open_system_file(const std::string& path, const char* mode);
bool is_directory(std::FILE* f);
// Messages are many and short: standard error gets a buffer (report.cpp
// flushes it before standard output is written and at the end).
void buffer_messages();

}  // namespace detail
}  // namespace picfmt
