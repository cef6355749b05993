/*
 * Converts text between Windows-1252, UTF-8, HTML, JSON and base64, mostly by appending to a
 * string as the input is walked once. The way out runs from code page bytes through append_utf8 to
 * an escape function, and to_windows1252 goes back from UTF-8. Names of unknown bytes need
 * valid_utf8 first, because the escape functions pass bytes from 80 up unchanged. Base64 is the
 * one piece with state: it holds up to two bytes between calls of add, until finish writes them.
 */
#include "text.h"

#include "codepage.h"

namespace catalogue {

// The lead byte tells the length and takes the top bits, and each byte after it takes six more. E9
// needs two: C0 | 3 is C3 and 80 | 29 is A9. The range of c is not checked here.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void append_windows1252(std::string& out, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) append_utf8(out, webfmt::windows1252_code_point(static_cast<unsigned char>(bytes[i])));
}

// The text must already be valid UTF-8: the lead byte alone decides the length, and the bytes
// after it are only masked. When the result is false, out still holds the characters converted
// before the one refused.
bool to_windows1252(const std::string& utf8, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        std::uint32_t c;
        std::size_t n;
        if (b < 0x80) c = b, n = 1;
        else if (b < 0xE0) c = b & 0x1F, n = 2;
        else if (b < 0xF0) c = b & 0x0F, n = 3;
        else c = b & 0x07, n = 4;
        // Checked before the loop below reads ahead, so that a character cut short at the end does
        // not run past the string.
        if (utf8.size() - i < n) return false;
        for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (c == 0) return false;
        // In these two ranges the code page and Unicode share their numbers, so the character is
        // its own byte.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        // 80 to 9F: the byte whose character it is, the five unassigned
        // ones standing for themselves.
        int found = -1;
        // The same table as on the way out, searched backwards, so both ways agree: U+20AC is
        // found at 80, while U+0080 is found nowhere and refused.
        for (unsigned k = 0x80; k < 0xA0; ++k)
            if (webfmt::windows1252_code_point(static_cast<unsigned char>(k)) == c) found = int(k);
        if (found < 0) return false;
        out += char(found);
    }
    return true;
}

std::string valid_utf8(const std::string& bytes) {
    const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        // Continuation bytes after the lead, and the range of the first:
        // narrower after E0 and F0 (no overlong forms), ED (no surrogates)
        // and F4 (nothing above U+10FFFF).
        std::size_t follow = 0;
        unsigned low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            follow = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            follow = 2;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            follow = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        std::size_t k = 1;
        // Stops at the first byte that cannot continue the character, and leaves it to be read
        // afresh. E2 82 78 ends with k = 2: one replacement for E2 82, then 78 passes as x. With
        // follow at 0 the loop does not run and k stays 1, so the outer loop still advances.
        for (; k <= follow && i + k < bytes.size(); ++k) {
            const unsigned c = static_cast<unsigned char>(bytes[i + k]);
            if (c < low || c > high) break;
            // The narrowed range holds for the first continuation byte only.
            low = 0x80;
            high = 0xBF;
        }
        if (follow > 0 && k == follow + 1)
            out.append(bytes, i, k);
        else
            out += replacement;  // the longest start of a character there, or the one byte
        i += k;
    }
    return out;
}

// Going byte by byte is enough, as these five characters are ASCII and their bytes never occur
// inside a longer UTF-8 character. Text already escaped is escaped again: its & becomes &amp; once
// more.
std::string escape_html(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string escape_json(const std::string& utf8) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Only full groups of three are written, so the split into pieces does not show in the result; 61
// 6E 79 gives "YW55". Between calls count_ is 0 to 2.
void Base64::add(const unsigned char* bytes, std::size_t n, std::string& out) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < n; ++i) {
        held_[count_++] = bytes[i];
        if (count_ < 3) continue;
        const std::uint32_t v = std::uint32_t(held_[0]) << 16 | std::uint32_t(held_[1]) << 8 | held_[2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
        count_ = 0;
    }
}

// Call it once, after the last add: sooner, it would put padding in the middle. One byte left
// gives two digits and "==", two give three digits and "=", as "ab" gives "YWI=". The object can
// then start another stream.
void Base64::finish(std::string& out) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (count_ == 0) return;
    const std::uint32_t v = std::uint32_t(held_[0]) << 16 | (count_ > 1 ? std::uint32_t(held_[1]) << 8 : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += count_ > 1 ? digits[(v >> 6) & 63] : '=';
    out += '=';
    count_ = 0;
}

// A wrong length leaves out as it was; a bad character further on leaves it with the groups
// decoded so far.
bool from_base64(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 4 != 0) return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + std::size_t(k)];
            int d;
            if (c >= 'A' && c <= 'Z') d = c - 'A';
            else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
            else if (c >= '0' && c <= '9') d = c - '0' + 52;
            else if (c == '+') d = 62;
            else if (c == '/') d = 63;
            else if (c == '=' && i + 4 == text.size() && k >= 2) d = -1;
            else return false;
            // Once padding has begun, a digit after it is refused, as in "YW=I".
            if (d < 0) ++pad;
            else if (pad) return false;
            v = v << 6 | std::uint32_t(d < 0 ? 0 : d);
        }
        // Padding shifted in zero bits, and each = takes one byte off the three: "YWI=" has pad =
        // 1 and gives two bytes.
        out.push_back(static_cast<unsigned char>(v >> 16));
        if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
        if (pad < 1) out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

}  // namespace catalogue
