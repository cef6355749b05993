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

// The name of a temporary file beside path: path's last component, cut
// short where needed, then tag. The component is never longer than path's
// own (nor than temp_name_least, for short names), so that a name the file
// system takes has a temporary name it takes too. Lengths count bytes, or
// UTF-16 units where the system counts those; a cut never splits a
// character.
constexpr std::size_t temp_name_least = 32;
std::string temp_name_beside(const std::string& path, const std::string& tag, bool utf16_units);
// A temporary file with such a name (create_temp_beside's where the system
// has no unnamed files), removed by the signals that stop a run.
std::FILE* create_named_temp(const std::string& path, std::string& temp_path, bool private_file);

}  // namespace detail
}  // namespace picfmt
