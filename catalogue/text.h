// Strings of the picture files for web pages and the catalogue: they are
// Windows-1252 bytes; pages and JSON are UTF-8. The way there (picslice) and
// the way back (picjoin) side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

// Appends a character (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, std::uint32_t c);

// Appends the Windows-1252 bytes as UTF-8. The five bytes that code page
// leaves undefined (81, 8D, 8F, 90, 9D) become the characters of the same
// number, as web browsers read them.
void append_windows1252(std::string& out, const char* bytes, std::size_t n);

// A name from the command line as valid UTF-8: each piece that is no
// UTF-8 character (a stray byte, a character cut short, an overlong form,
// a surrogate, a number above U+10FFFF) becomes U+FFFD, as browsers and
// Python read them.
std::string valid_utf8(const std::string& bytes);

// UTF-8 back into the Windows-1252 bytes of a hotspot's strings; false for
// a character that code page does not hold, or a zero byte.
bool to_windows1252(const std::string& utf8, std::string& out);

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

// RFC 4648 base64, strictly: no other characters, padding only at the end.
// False for any other text.
bool from_base64(const std::string& text, std::vector<unsigned char>& out);

}  // namespace catalogue
