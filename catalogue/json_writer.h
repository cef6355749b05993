// The pieces the catalogue is written with: its strings and names, its
// numbers and the words it gives the format's fields. Each returns JSON
// text, UTF-8 whatever it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picfmt.h"

namespace catalogue {

// A JSON string of UTF-8 text.
std::string quoted(const std::string& utf8);
// A JSON string of a name of the system (any bytes), as valid UTF-8.
std::string quoted_name(const std::string& name);
// The same, or null for an empty one.
std::string quoted_or_null(const std::string& name);
// "key":"name", and, for a name that is no valid UTF-8 (a file name of
// the system, any bytes), "key_bytes" with its own bytes in base64.
std::string name_fields(const char* key, const std::string& name);
// A number, or null for one below 0.
std::string number_or_null(int v);
// Bytes as lower-case hexadecimal digits.
std::string hex_of(const unsigned char* p, std::size_t n);
// The length of n bytes in base64.
std::uint64_t base64_size(std::uint64_t n);

// A bitmap's resolution as its page gives it: a field of 0 is none (the
// compilers keep another number beside it), the stored numbers stay in
// xdpi and ydpi.
std::string resolution_of(const picfmt::BitmapHeader& h);
// The names of a picture's type and packing, null for numbers without one.
std::string type_name(int type);
std::string packing_name(int packing);

}  // namespace catalogue
