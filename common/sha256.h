// SHA-256 (FIPS 180-4), a piece at a time: the catalogue's fingerprint of
// each file it names, by which a file that was not edited is told apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picfmt {

class Sha256 {
public:
    Sha256();
    void add(const unsigned char* bytes, std::size_t n);
    // The digest in 64 lowercase hexadecimal digits; the object is spent.
    std::string hex();

private:
    void block(const unsigned char* p);
    std::uint32_t h_[8];
    unsigned char held_[64];
    std::size_t count_ = 0;
    std::uint64_t length_ = 0;
};

// The digest of a whole file, and its size; false when it cannot be read.
bool sha256_of_file(const std::string& name, std::string& hex, std::uint64_t& size);

}  // namespace picfmt
