// Hotspot listings, as picslice prints them, back into hotspot blocks:
//   'target' Jump Visible  'name' left,top,right,bottom
// The fields are read from the line's ends: the rectangle last, the name in
// the last quotes before it, the target in the first; either may hold
// quotes of its own.

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

struct Kind {
    const char* separator;  // between the target's closing quote and the name's opening one
    unsigned kind;
    unsigned attribute;
};

const Kind kinds[] = {
    {"' Jump Visible  '", 0xE7, 0},    {"' Jump Invisible '", 0xE7, 4},  {"' Pop-up Visible  '", 0xE6, 0},
    {"' Pop-up Invisible '", 0xE6, 4}, {"' Macro Visible  '", 0xC8, 0}, {"' Macro Invisible '", 0xC8, 4},
};

struct Hotspot {
    unsigned kind = 0, attribute = 0;
    unsigned left = 0, top = 0, right = 0, bottom = 0;
    std::string name, target;
};

bool parse_number(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 5) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= 0xFFFF;
}

bool parse_rectangle(const std::string& text, Hotspot& h) {
    unsigned v[4];
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = i < 3 ? text.find(',', from) : text.size();
        if (comma == std::string::npos || !parse_number(text.substr(from, comma - from), v[i])) return false;
        from = comma + 1;
    }
    h.left = v[0];
    h.top = v[1];
    h.right = v[2];
    h.bottom = v[3];
    return h.right >= h.left && h.bottom >= h.top && h.right - h.left <= 0xFFFF && h.bottom - h.top <= 0xFFFF;
}

bool parse_line(const std::string& line, Hotspot& h) {
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos || !parse_rectangle(line.substr(space + 1), h)) return false;
    const std::string head = line.substr(0, space);
    if (head.size() < 2 || head.front() != '\'' || head.back() != '\'') return false;
    // The first separator: the target ends at it, the name runs from it to
    // the quote before the rectangle.
    std::size_t best = std::string::npos;
    const Kind* kind = nullptr;
    for (const Kind& k : kinds) {
        const std::size_t at = head.find(k.separator, 1);
        if (at != std::string::npos && at < best && at + std::string(k.separator).size() <= head.size() - 1) {
            best = at;
            kind = &k;
        }
    }
    if (!kind) return false;
    const std::size_t name_from = best + std::string(kind->separator).size();
    h.kind = kind->kind;
    h.attribute = kind->attribute;
    h.target = head.substr(1, best - 1);
    h.name = head.substr(name_from, head.size() - 1 - name_from);
    return true;
}

bool read_text(const std::string& name, std::string& text) {
    if (name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::FILE* f = picfmt::open_file(name, "rb");
    if (!f) {
        picfmt::report_failure("Can not open the hotspot list '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
    return true;
}

}  // namespace

std::uint32_t topic_hash(const std::string& context) {
    std::uint32_t hash = 0;
    for (char ch : context) {
        unsigned v;
        if (ch >= 'A' && ch <= 'Z')
            v = unsigned(ch - 'A') + 17;
        else if (ch >= 'a' && ch <= 'z')
            v = unsigned(ch - 'a') + 17;
        else if (ch >= '1' && ch <= '9')
            v = unsigned(ch - '0');
        else if (ch == '0')
            v = 10;
        else if (ch == '.')
            v = 12;
        else if (ch == '_')
            v = 13;
        else
            continue;
        hash = hash * 43 + v;
    }
    return hash;
}

bool read_listing(const std::string& name, std::uint32_t width, std::uint32_t height, ByteVector& block) {
    std::string text;
    if (!read_text(name, text)) return false;
    std::vector<Hotspot> hotspots;
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        Hotspot h;
        if (!parse_line(line, h)) {
            picfmt::report_failure("Line %lu of the hotspot list '%s' is no hotspot: 'target' Jump Visible  'name' left,top,right,bottom\n",
                                   static_cast<unsigned long>(number), name.c_str());
            return false;
        }
        if (h.right > width || h.bottom > height)
            picfmt::report_progress("Hotspot %lu of '%s' (line %lu) reaches outside the picture (%ux%u)\n",
                                    static_cast<unsigned long>(hotspots.size()), name.c_str(),
                                    static_cast<unsigned long>(number), unsigned(width), unsigned(height));
        hotspots.push_back(std::move(h));
    }
    if (hotspots.size() > 0xFFFF) {
        picfmt::report_failure("The hotspot list '%s' has %lu hotspots; a picture holds at most 65535\n", name.c_str(),
                               static_cast<unsigned long>(hotspots.size()));
        return false;
    }
    block.clear();
    block.push_back(1);  // version
    put_word(block, unsigned(hotspots.size()));
    put_dword(block, 0);  // no macro data
    for (const Hotspot& h : hotspots) {
        block.push_back(static_cast<unsigned char>(h.kind));
        block.push_back(static_cast<unsigned char>(h.attribute));
        block.push_back(0);
        put_word(block, h.left);
        put_word(block, h.top);
        put_word(block, h.right - h.left);
        put_word(block, h.bottom - h.top);
        put_dword(block, h.kind == 0xC8 ? 0 : topic_hash(h.target));
    }
    for (const Hotspot& h : hotspots) {
        block.insert(block.end(), h.name.begin(), h.name.end());
        block.push_back(0);
        block.insert(block.end(), h.target.begin(), h.target.end());
        block.push_back(0);
    }
    return true;
}

}  // namespace picjoin
