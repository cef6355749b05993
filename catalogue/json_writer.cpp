/*
 * Turns names, numbers and header fields into pieces of JSON text, with no state kept between
 * calls. A name goes through valid_utf8, then escape_json, then gets its quotes. A number below 0,
 * an empty name or an unknown type or packing becomes the bare word null; the fixed words carry
 * their quotes in the literal, which keeps them apart from it.
 */
#include "json_writer.h"

#include "text.h"

namespace catalogue {

std::string quoted(const std::string& utf8) { return "\"" + escape_json(utf8) + "\""; }
std::string quoted_name(const std::string& name) { return quoted(valid_utf8(name)); }
std::string quoted_or_null(const std::string& s) { return s.empty() ? "null" : quoted_name(s); }

// Replacing bad bytes loses them, so a name that valid_utf8 changes is also given whole in base64:
// the bytes 61 FF add "Yf8=". The key goes in unescaped and must need no escaping.
std::string name_fields(const char* key, const std::string& name) {
    std::string j = std::string("\"") + key + "\":" + quoted_name(name);
    if (valid_utf8(name) != name) {
        Base64 b64;
        std::string bytes;
        b64.add(reinterpret_cast<const unsigned char*>(name.data()), name.size(), bytes);
        b64.finish(bytes);
        j += std::string(",\"") + key + "_bytes\":\"" + bytes + "\"";
    }
    return j;
}

std::string number_or_null(int v) { return v < 0 ? "null" : std::to_string(v); }

std::string hex_of(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (std::size_t i = 0; i < n; ++i) {
        h += digits[p[i] >> 4];
        h += digits[p[i] & 15];
    }
    return h;
}

// A group of three bytes, even one only begun, takes four digits: 4 bytes give 6 / 3 * 4 = 8.
std::uint64_t base64_size(std::uint64_t n) { return (n + 2) / 3 * 4; }

std::string resolution_of(const picfmt::BitmapHeader& h) {
    if (h.XDpi == 0 || h.YDpi == 0) return "\"none\"";
    return "\"" + std::to_string(h.XDpi) + "x" + std::to_string(h.YDpi) + " dpi\"";
}

std::string type_name(int type) {
    switch (type) {
        case picfmt::device_dependent_bitmap: return "\"device-dependent bitmap\"";
        case picfmt::device_independent_bitmap: return "\"device-independent bitmap\"";
        case picfmt::metafile: return "\"metafile\"";
        default: return "null";
    }
}

std::string packing_name(int packing) {
    static const char* names[] = {"\"stored\"", "\"run-length\"", "\"LZ77\"", "\"LZ77 over run-length\""};
    return packing >= 0 && packing < 4 ? names[packing] : "null";
}

}  // namespace catalogue
