/*
 * Reads a JSON text into a tree of Value objects, then lets callers look up members by key and
 * turn number text into integers. One recursive descent moves a single position through the
 * document: the function for a value picks the one for its kind, and lists call back into it for
 * their items. Any failure records a reason and returns false up through all callers, and the
 * position where reading stopped then gives the line and column of the message. An object's keys
 * are packed into its own text, in the same order as its items, and duplicate checks and lookups
 * both walk that packing.
 */
#include "json_reader.h"

#include <deque>
#include <unordered_set>

#include "text.h"

namespace catalogue {
namespace json {

namespace {

// Appends the key's length as four bytes, lowest first, then its bytes. "id" becomes 2, 0, 0, 0,
// 'i', 'd'; a length of 300 is stored as 44, 1, 0, 0. No separator is needed, so a key may hold
// any byte. key_length must read the same layout.
void put_key(std::string& keys, const std::string& key) {
    const std::size_t n = key.size();
    for (int i = 0; i < 4; ++i) keys += char(n >> (8 * i) & 0xFF);
    keys += key;
}

// The length of the key at at of an object's keys.
std::size_t key_length(const std::string& keys, std::size_t at) {
    std::size_t n = 0;
    // The cast to unsigned char matters where char is signed: a length byte of 0x80 or more would
    // otherwise extend its sign and set all higher bits of n.
    for (int k = 0; k < 4; ++k) n |= std::size_t(static_cast<unsigned char>(keys[at + std::size_t(k)])) << (8 * k);
    return n;
}

}  // namespace

// Each value is read into the list of its array or object, which is kept on
// one stack of values while it is open and then moved into an array of its
// own, as long as it is: no list holds more room than its values.
class Parser {
public:
    explicit Parser(const std::string& d) : d_(d) {}

    bool document(Value& root, std::string& error) {
        if (d_.size() > max_document) {
            error = "it is larger than " + std::to_string(max_document >> 20) + " MiB";
            return false;
        }
        // A byte-order mark, as some editors save UTF-8.
        if (d_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
        space();
        if (!value(root, 1)) return fail(error);
        space();
        if (at_ != d_.size()) {
            why_ = "something follows the document";
            return fail(error);
        }
        return true;
    }

private:
    bool fail(std::string& error) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at_ && i < d_.size(); ++i) {
            if (d_[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(d_[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        error = why_ + " at line " + std::to_string(line) + ", column " + std::to_string(column);
        return false;
    }

    // Returns false so that a caller can write return stop(...). It must be called while at_ still
    // stands where the error should be reported.
    bool stop(const char* why) {
        why_ = why;
        return false;
    }

    void space() {
        while (at_ < d_.size() && (d_[at_] == ' ' || d_[at_] == '\t' || d_[at_] == '\n' || d_[at_] == '\r')) ++at_;
    }

    bool word(const char* w) {
        const std::string s = w;
        // compare cuts its range at the end of the document, so a word cut short, such as "tru",
        // simply differs.
        if (d_.compare(at_, s.size(), s) != 0) return stop("an unknown word");
        at_ += s.size();
        return true;
    }

    // v must be a fresh Value: strings and keys are appended to its text, and the case for false
    // leaves truth as it finds it. The root has depth 1, and the depth limit also bounds the
    // recursion of object and array.
    bool value(Value& v, int depth) {
        if (depth > max_depth) return stop("values nest deeper than 64");
        if (++values_ > max_values) return stop("more than 262,144 values");
        if (at_ >= d_.size()) return stop("the document ends before a value");
        switch (d_[at_]) {
            case '{': return object(v, depth);
            case '[': return array(v, depth);
            case '"': v.kind = Value::string; return string(v.text);
            case 't': v.kind = Value::boolean; v.truth = true; return word("true");
            case 'f': v.kind = Value::boolean; return word("false");
            case 'n': v.kind = Value::null; return word("null");
            default: v.kind = Value::number; return number(v.text);
        }
    }

    bool object(Value& v, int depth) {
        v.kind = Value::object;
        ++at_;
        space();
        if (at_ < d_.size() && d_[at_] == '}') {
            ++at_;
            return true;
        }
        // Items from this index on belong to this object. Nested lists remove their own items
        // before they return, so open_.size() - first is the number of members read so far.
        const std::size_t first = open_.size();
        std::unordered_set<std::string> seen;
        for (;;) {
            space();
            if (at_ >= d_.size() || d_[at_] != '"') return stop("a key is no string");
            std::string key;
            if (!string(key)) return false;
            if (!new_key(v.text, open_.size() - first, seen, key)) return stop("a key is given twice");
            put_key(v.text, key);
            space();
            if (at_ >= d_.size() || d_[at_] != ':') return stop("no ':' after a key");
            ++at_;
            space();
            open_.emplace_back();
            if (!value(open_.back(), depth + 1)) return false;
            // After a comma the loop demands another key, so {"a":1,} fails at the closing brace.
            if (taken(',')) continue;
            if (taken('}')) return close(v, first);
            return stop("no ',' or '}' after a value of an object");
        }
    }

    bool array(Value& v, int depth) {
        v.kind = Value::array;
        ++at_;
        space();
        if (at_ < d_.size() && d_[at_] == ']') {
            ++at_;
            return true;
        }
        const std::size_t first = open_.size();
        for (;;) {
            space();
            open_.emplace_back();
            if (!value(open_.back(), depth + 1)) return false;
            // A comma must be followed by a value: in [1,] the bracket reaches number, which
            // reports that there is no value.
            if (taken(',')) continue;
            if (taken(']')) return close(v, first);
            return stop("no ',' or ']' after a value of an array");
        }
    }

    // False for a key the object has already, of the count it has. The
    // first few are looked for one by one, the others in a set: one look
    // each, however many.
    static bool new_key(const std::string& keys, std::size_t count, std::unordered_set<std::string>& seen,
                        const std::string& key) {
        constexpr std::size_t few = 16;
        if (count < few) {
            for (std::size_t at = 0; at < keys.size(); at += 4 + key_length(keys, at))
                if (key_length(keys, at) == key.size() && keys.compare(at + 4, key.size(), key) == 0) return false;
            // With 0 to 14 keys present the scan alone decides and the set stays empty. At 15 the
            // scan is done a last time and those 15 keys go into the set, followed by the new one.
            // From 16 on the set is complete, provided every key of the object has passed through
            // here.
            if (count + 1 < few) return true;
            for (std::size_t at = 0; at < keys.size(); at += 4 + key_length(keys, at))
                seen.insert(keys.substr(at + 4, key_length(keys, at)));
        }
        return seen.insert(key).second;
    }

    // The values from first on the stack become v's items.
    // The list's values from first on, moved into an array of their own.
    bool close(Value& v, std::size_t first) {
        // n is at least 1, as empty lists return before they get here.
        const std::size_t n = open_.size() - first;
        v.items.values_.reset(new Value[n]);
        v.items.count_ = static_cast<std::uint32_t>(n);
        for (std::size_t i = 0; i < n; ++i) v.items.values_[i] = std::move(open_[first + i]);
        // Drops the moved-from items, which puts the enclosing list's latest item back on top. v
        // lies below first or is the root, so it survives.
        open_.resize(first);
        v.text.shrink_to_fit();
        return true;
    }

    // After space, the character c, which is then read.
    bool taken(char c) {
        space();
        if (at_ >= d_.size() || d_[at_] != c) return false;
        ++at_;
        return true;
    }

    // Checks the form of a number and keeps its text as written, without converting it, so no
    // precision is lost here. Any character that starts no other kind of value also ends up here
    // and fails for want of digits.
    bool number(std::string& text) {
        const std::size_t start = at_;
        auto digits = [this]() {
            const std::size_t from = at_;
            while (at_ < d_.size() && d_[at_] >= '0' && d_[at_] <= '9') ++at_;
            return at_ - from;
        };
        if (at_ < d_.size() && d_[at_] == '-') ++at_;
        const std::size_t first = at_;
        const std::size_t whole = digits();
        if (whole == 0) return stop("no value");
        // A lone 0 passes, as do -0 and 0.5, while 01 has two whole digits and is refused.
        if (whole > 1 && d_[first] == '0') return stop("a number starts with 0");
        if (at_ < d_.size() && d_[at_] == '.') {
            ++at_;
            if (digits() == 0) return stop("a number ends in '.'");
        }
        if (at_ < d_.size() && (d_[at_] == 'e' || d_[at_] == 'E')) {
            ++at_;
            if (at_ < d_.size() && (d_[at_] == '+' || d_[at_] == '-')) ++at_;
            if (digits() == 0) return stop("a number's exponent has no digits");
        }
        text = d_.substr(start, at_ - start);
        return true;
    }

    bool hex4(std::uint32_t& c) {
        // at_ never passes the end of the document, so this unsigned difference cannot wrap.
        if (d_.size() - at_ < 4) return stop("a \\u escape is cut short");
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = d_[at_++];
            c <<= 4;
            if (h >= '0' && h <= '9') c |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') c |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') c |= unsigned(h - 'A' + 10);
            else return stop("a \\u escape holds no hexadecimal digits");
        }
        return true;
    }

    // One UTF-8 character as it stands in the document, checked.
    bool utf8_character(std::string& out) {
        const unsigned char b = static_cast<unsigned char>(d_[at_]);
        // n is the number of continuation bytes that must follow. Lead bytes 0xC0 and 0xC1 could
        // only start overlong forms, and those above 0xF4 lie past the last code point, so they
        // give -1, as do stray continuation bytes.
        int n = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
        if (n < 0 || d_.size() - at_ <= std::size_t(n)) return stop("a string holds no UTF-8");
        // The mask keeps the lead byte's payload: 5, 4 or 3 bits for n of 1, 2 or 3. E2 82 AC
        // starts with 2, becomes 0x82 and ends as 0x20AC.
        std::uint32_t c = b & (0x3F >> n);
        for (int i = 1; i <= n; ++i) {
            const unsigned char t = static_cast<unsigned char>(d_[at_ + i]);
            if ((t & 0xC0) != 0x80) return stop("a string holds no UTF-8");
            c = c << 6 | (t & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, surrogates and values above 0x10FFFF.
        // Two-byte forms need no test, since a lead byte of 0xC2 or more already gives at least
        // 0x80.
        if ((n == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return stop("a string holds no UTF-8");
        out.append(d_, at_, std::size_t(n) + 1);
        at_ += std::size_t(n) + 1;
        return true;
    }

    // Expects at_ on the opening quote and appends the decoded text to out without clearing it. On
    // success at_ stands just after the closing quote.
    bool string(std::string& out) {
        ++at_;  // the quote
        for (;;) {
            if (at_ >= d_.size()) return stop("a string is not closed");
            const unsigned char c = static_cast<unsigned char>(d_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return stop("a string holds a control character");
            if (c >= 0x80) {
                if (!utf8_character(out)) return false;
                continue;
            }
            if (c != '\\') {
                out += char(c);
                ++at_;
                continue;
            }
            if (++at_ >= d_.size()) return stop("a string is not closed");
            const char e = d_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t u = 0;
                    if (!hex4(u)) return false;
                    if (u >= 0xDC00 && u < 0xE000) return stop("a \\u escape is half a character");
                    if (u >= 0xD800 && u < 0xDC00) {
                        std::uint32_t low = 0;
                        if (d_.compare(at_, 2, "\\u") != 0) return stop("a \\u escape is half a character");
                        at_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low >= 0xE000) return stop("a \\u escape is half a character");
                        // Each half of the pair carries ten bits. D83D and DE00 give 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, u);
                    break;
                }
                default: return stop("a string holds an unknown escape");
            }
        }
    }

    const std::string& d_;
    // It has to be a deque: object and array hold a reference to an item in here while they add
    // more behind it. Growth at the end of a deque leaves such references valid, where a vector
    // could move its items.
    std::deque<Value> open_;  // the values of the lists still open
    std::size_t at_ = 0;
    std::uint64_t values_ = 0;
    std::string why_;
};

// Walks the packed keys and the items side by side, so the cost grows with the number of members.
// After "id" the next length starts at offset 6. The result points into this value's own items and
// is null for a missing key or a value that is no object.
const Value* Value::find(const std::string& key) const {
    if (kind != object) return nullptr;
    std::size_t at = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t n = key_length(text, at);
        at += 4;
        if (n == key.size() && text.compare(at, n, key) == 0) return &items[i];
        at += n;
    }
    return nullptr;
}

bool parse(const std::string& document, Value& root, std::string& error) {
    // Clears what an earlier parse left, as reading appends. After a failure root may hold part of
    // the document.
    root = Value();
    return Parser(document).document(root, error);
}

bool whole_number(const Value& v, std::uint64_t max, std::uint64_t& out) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, which fits in 64 bits, so the loop
    // below cannot overflow.
    if (v.kind != Value::number || v.text.empty() || v.text.size() > 19) return false;
    std::uint64_t n = 0;
    for (char c : v.text) {
        // Also turns away signs, fractions and exponents, so -1, 1.0 and 1e3 are all refused. out
        // is written only on success.
        if (c < '0' || c > '9') return false;
        n = n * 10 + unsigned(c - '0');
    }
    if (n > max) return false;
    out = n;
    return true;
}

}  // namespace json
}  // namespace catalogue
