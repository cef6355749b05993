#include "json_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform.h"
#include "text.h"

namespace catalogue {

std::string quoted(const std::string& utf8) { return "\"" + escape_json(utf8) + "\""; }
std::string quoted_name(const std::string& name) { return quoted(valid_utf8(name)); }
std::string quoted_or_null(const std::string& s) { return s.empty() ? "null" : quoted_name(s); }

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

std::uint64_t base64_size(std::uint64_t n) { return (n + 2) / 3 * 4; }

std::string relative_path(const std::string& root, const std::string& name) {
    // The folder as typed, and behind it the separator the input's name or
    // the system gave it.
    std::string rest = name;
    if (!root.empty() && name.compare(0, root.size(), root) == 0) {
        if (picfmt::base_name_pos(root) == root.size())
            rest = name.substr(root.size());
        else if (name.size() > root.size() && picfmt::base_name_pos(name.substr(0, root.size() + 1)) == root.size() + 1)
            rest = name.substr(root.size() + 1);
    }
    std::string path;
    while (!rest.empty()) {
        const std::size_t base = picfmt::base_name_pos(rest);
        const std::string part = rest.substr(base);
        if (!part.empty() && part != ".") path = part + (path.empty() ? "" : "/") + path;
        if (base == 0) break;
        rest.erase(base - 1);  // and its separator
        if (rest.empty()) path = "/" + path;  // from the root of the system: kept as it is
    }
    return path;
}

namespace {

std::vector<std::string> parts_of(const std::string& normal) {
    std::vector<std::string> parts;
    std::size_t from = normal.empty() || normal[0] != '/' ? 0 : 1;
    while (from < normal.size()) {
        const std::size_t end = std::min(normal.find('/', from), normal.size());
        parts.push_back(normal.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

bool absolute(const std::string& normal) {
    return (!normal.empty() && normal[0] == '/') || picfmt::base_name_pos(normal.substr(0, normal.find('/'))) != 0;
}

}  // namespace

std::string path_from(const std::string& root, const std::string& name) {
    const std::string from = relative_path("", root), to = relative_path("", name);
    if (absolute(from) != absolute(to)) return std::string();
    const std::vector<std::string> up = parts_of(from), down = parts_of(to);
    std::size_t common = 0;
    while (common < up.size() && common < down.size() && up[common] == down[common]) ++common;
    std::string path;
    for (std::size_t i = common; i < up.size(); ++i) {
        if (up[i] == "..") return std::string();
        path += "../";
    }
    for (std::size_t i = common; i < down.size(); ++i) path += down[i] + (i + 1 < down.size() ? "/" : "");
    return path;
}

std::string resolution_of(const picfmt::BitmapHeader& h) {
    if (h.XDpi == 0 || h.YDpi == 0) return "\"none\"";
    return "\"" + std::to_string(h.XDpi) + "x" + std::to_string(h.YDpi) + " dpi\"";
}

std::string run_length_field(int packing, const picfmt::BitmapHeader& h) {
    if (packing != (picfmt::packing_runlen | picfmt::packing_lz77) || h.XDpi != 0) return std::string();
    return ",\"run_length_size\":" + std::to_string(h.YDpi);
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
