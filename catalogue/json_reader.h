// A JSON reader for catalogues, which come from anywhere: every value is
// checked as it is read, and a document may not nest deeper, hold more
// values or be larger than these bounds, whatever it says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {
namespace json {

constexpr int max_depth = 64;
constexpr std::uint64_t max_values = 4u << 20;
constexpr std::uint64_t max_document = 1ull << 30;

struct Value {
    enum Kind { null, boolean, number, string, array, object };
    Kind kind = null;
    bool truth = false;
    std::string text;                // a string in UTF-8, or a number as written
    std::vector<std::string> keys;   // of an object, in order
    std::vector<Value> items;        // of an array, or the values of an object's keys

    // The value of key in an object, or null when there is none.
    const Value* find(const std::string& key) const;
};

// Parses a whole document; false, with what is wrong and where (a byte's
// line and column), when it is no JSON or passes a bound.
bool parse(const std::string& document, Value& root, std::string& error);

// A number written as plain digits, at most max; false for any other.
bool whole_number(const Value& v, std::uint64_t max, std::uint64_t& out);

}  // namespace json
}  // namespace catalogue
