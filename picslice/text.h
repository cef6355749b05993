// Strings of the picture files for web pages and JSON: they are
// Windows-1252 bytes; pages and JSON are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picslice {

// Appends the Windows-1252 bytes as UTF-8. The five bytes that code page
// leaves undefined (81, 8D, 8F, 90, 9D) become the characters of the same
// number, as web browsers read them.
void append_windows1252(std::string& out, const char* bytes, std::size_t n);

// A name from the command line as valid UTF-8: each piece that is no
// UTF-8 character (a stray byte, a character cut short, an overlong form,
// a surrogate, a number above U+10FFFF) becomes U+FFFD, as browsers and
// Python read them.
std::string valid_utf8(const std::string& bytes);

// Text made safe inside HTML elements and attribute values: & < > " '.
std::string escape_html(const std::string& utf8);
// Inside a JSON string: " \ and the control characters.
std::string escape_json(const std::string& utf8);

// Base64 (RFC 4648) of a stream of bytes, a piece at a time.
class Base64 {
public:
    void add(const unsigned char* bytes, std::size_t n, std::string& out);
    void finish(std::string& out);

private:
    unsigned char held_[3] = {};
    int count_ = 0;
};

}  // namespace picslice
