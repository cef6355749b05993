// A JSON reader for catalogues, which come from anywhere: every value is
// checked as it is read, and a document may not nest deeper, hold more
// values or be larger than these bounds, whatever it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace catalogue {
namespace json {

constexpr int max_depth = 64;
// A catalogue is a few dozen values a picture and a dozen a hotspot: this
// many (thousands of pictures) keep what a document is read into under
// 64 MiB, whatever its values (48 bytes each, twice that while their list
// is open, and a string's characters beyond the 15 kept in place).
constexpr std::uint64_t max_values = 1u << 18;
constexpr std::uint64_t max_document = 1ull << 30;

struct Value;

// The values of an array or an object, in order; as many as were read.
class Items {
public:
    const Value* begin() const { return values_.get(); }
    const Value* end() const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Value& operator[](std::size_t i) const;

private:
    friend class Parser;
    std::unique_ptr<Value[]> values_;
    std::uint32_t count_ = 0;
};

struct Value {
    enum Kind : unsigned char { null, boolean, number, string, array, object };
    Kind kind = null;
    bool truth = false;
    // A string in UTF-8, or a number as written; of an object, its keys,
    // each behind its length (4 bytes, least significant first).
    std::string text;
    Items items;  // of an array, or the values of an object's keys

    // The value of key in an object, or null when there is none.
    const Value* find(const std::string& key) const;
};

inline const Value* Items::end() const { return values_.get() + count_; }
inline const Value& Items::operator[](std::size_t i) const { return values_[i]; }

// Parses a whole document; false, with what is wrong and where (a byte's
// line and column), when it is no JSON or passes a bound.
bool parse(const std::string& document, Value& root, std::string& error);

// A number written as plain digits, at most max; false for any other.
bool whole_number(const Value& v, std::uint64_t max, std::uint64_t& out);

}  // namespace json
}  // namespace catalogue
