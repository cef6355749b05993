// Hotspot listings, as picslice prints them, back into hotspot blocks:
//   'target' Jump Visible  'name' left,top,right,bottom
// Strings stand in the line as they are, without escapes. The line is read
// from its end: the rectangle, then the name back to the last of the six
// kind-and-visibility separators (' Jump Visible  ' and the like) before
// it; the target is everything before that. So a target may hold anything
// but a line break, a name anything but a line break or a separator (the
// quote before it counted), and picslice lists no hotspot that breaks this.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

enum class Action { jump, popup, macro };

struct Kind {
    const char* separator;  // between the target's closing quote and the name's opening one
    Action action;
    bool visible;
};

const Kind kinds[] = {
    {"' Jump Visible  '", Action::jump, true},    {"' Jump Invisible '", Action::jump, false},
    {"' Pop-up Visible  '", Action::popup, true}, {"' Pop-up Invisible '", Action::popup, false},
    {"' Macro Visible  '", Action::macro, true},  {"' Macro Invisible '", Action::macro, false},
};

// The kind bytes of visible hotspots, as the hotspot editor writes them;
// the viewers draw a border from the kind byte, and an invisible hotspot's
// has this bit set (its attribute byte says the same).
constexpr unsigned kind_jump = 0xE3, kind_popup = 0xE2, kind_macro = 0xC8;
constexpr unsigned kind_jump_elsewhere = 0xEB, kind_popup_elsewhere = 0xEA;  // a window or another file
constexpr unsigned kind_invisible = 0x04;
constexpr unsigned attribute_invisible = 4;
// The flags of a jump's macro data item: what follows the topic's hash.
constexpr unsigned with_window = 2, with_file = 4;
// The help compiler reads no longer name or target.
constexpr std::size_t longest_string = 255;

struct Hotspot {
    Action action = Action::jump;
    bool visible = true;
    unsigned left = 0, top = 0, right = 0, bottom = 0;
    std::string name, target;
};

// A target "topic>window", "topic@file" or "topic@file>window".
struct Destination {
    std::string topic, window, file;
    bool window_given = false, file_given = false;
};

Destination destination_of(const std::string& target) {
    Destination d;
    std::size_t at = target.find_first_of(">@");
    d.topic = target.substr(0, at);
    while (at != std::string::npos) {
        const std::size_t next = target.find_first_of(">@", at + 1);
        const std::string part = target.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (target[at] == '>') {
            d.window = part;
            d.window_given = true;
        } else {
            d.file = part;
            d.file_given = true;
        }
        at = next;
    }
    return d;
}

// A hotspot's record, and its item in the macro data where it needs one.
void put_record(const Hotspot& h, ByteVector& records, ByteVector& macro_data) {
    unsigned kind = 0;
    std::uint32_t dword = 0;
    const std::uint32_t item_at = static_cast<std::uint32_t>(macro_data.size());
    if (h.action == Action::macro) {
        kind = kind_macro;
        dword = item_at;
        macro_data.insert(macro_data.end(), h.target.begin(), h.target.end());
        macro_data.push_back(0);
    } else {
        const Destination d = destination_of(h.target);
        if (d.window_given || d.file_given) {
            kind = h.action == Action::jump ? kind_jump_elsewhere : kind_popup_elsewhere;
            dword = item_at;
            macro_data.push_back(static_cast<unsigned char>((d.window_given ? with_window : 0) |
                                                            (d.file_given ? with_file : 0)));
            put_dword(macro_data, topic_hash(d.topic));
            if (d.window_given) {
                macro_data.insert(macro_data.end(), d.window.begin(), d.window.end());
                macro_data.push_back(0);
            }
            if (d.file_given) {
                macro_data.insert(macro_data.end(), d.file.begin(), d.file.end());
                macro_data.push_back(0);
            }
        } else {
            kind = h.action == Action::jump ? kind_jump : kind_popup;
            dword = topic_hash(h.target);
        }
    }
    records.push_back(static_cast<unsigned char>(h.visible ? kind : kind | kind_invisible));
    records.push_back(static_cast<unsigned char>(h.visible ? 0 : attribute_invisible));
    records.push_back(0);
    put_word(records, h.left);
    put_word(records, h.top);
    put_word(records, h.right - h.left);
    put_word(records, h.bottom - h.top);
    put_dword(records, dword);
}

bool parse_number(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

// picslice lists left, top, left + width and top + height of the record's
// words, the sums without 16-bit wrap-around: right and bottom reach up to
// 0xFFFF + 0xFFFF.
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
    return h.left <= 0xFFFF && h.top <= 0xFFFF && h.right >= h.left && h.bottom >= h.top &&
           h.right - h.left <= 0xFFFF && h.bottom - h.top <= 0xFFFF;
}

bool parse_line(const std::string& line, Hotspot& h) {
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos || !parse_rectangle(line.substr(space + 1), h)) return false;
    const std::string head = line.substr(0, space);
    if (head.size() < 2 || head.front() != '\'' || head.back() != '\'') return false;
    // The last separator that ends before the name's closing quote: the
    // target ends at it, the name runs from it to that quote.
    std::size_t best = 0;
    const Kind* kind = nullptr;
    for (const Kind& k : kinds) {
        const std::size_t length = std::strlen(k.separator);
        if (head.size() < 1 + length) continue;
        const std::size_t at = head.rfind(k.separator, head.size() - 1 - length);
        if (at != std::string::npos && at >= 1 && (!kind || at > best)) {
            best = at;
            kind = &k;
        }
    }
    if (!kind) return false;
    const std::size_t name_from = best + std::strlen(kind->separator);
    h.action = kind->action;
    h.visible = kind->visible;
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
    // A byte-order mark, as editors on Windows put before UTF-8 text.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t from = start; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.find('\0') != std::string::npos) {
            picfmt::report_failure("Line %lu of the hotspot list '%s' holds a zero byte, which would end a string of the hotspot\n",
                                   static_cast<unsigned long>(number), name.c_str());
            return false;
        }
        Hotspot h;
        if (!parse_line(line, h)) {
            picfmt::report_failure("Line %lu of the hotspot list '%s' is no hotspot: 'target' Jump Visible  'name' left,top,right,bottom\n",
                                   static_cast<unsigned long>(number), name.c_str());
            return false;
        }
        for (const std::string* field : {&h.name, &h.target}) {
            if (field->size() > longest_string) {
                picfmt::report_failure("Line %lu of the hotspot list '%s' has a %s of %lu bytes; the help compiler reads at most %lu\n",
                                       static_cast<unsigned long>(number), name.c_str(),
                                       field == &h.name ? "name" : "target", static_cast<unsigned long>(field->size()),
                                       static_cast<unsigned long>(longest_string));
                return false;
            }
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
    ByteVector records, macro_data;
    for (const Hotspot& h : hotspots) put_record(h, records, macro_data);
    // Readers take the size's low word alone.
    if (macro_data.size() > 0xFFFF) {
        picfmt::report_failure("The hotspot list '%s' needs %lu bytes of macro data; a picture holds at most 65535\n",
                               name.c_str(), static_cast<unsigned long>(macro_data.size()));
        return false;
    }
    block.clear();
    block.push_back(1);  // version
    put_word(block, unsigned(hotspots.size()));
    put_dword(block, static_cast<std::uint32_t>(macro_data.size()));
    block.insert(block.end(), records.begin(), records.end());
    block.insert(block.end(), macro_data.begin(), macro_data.end());
    for (const Hotspot& h : hotspots) {
        block.insert(block.end(), h.name.begin(), h.name.end());
        block.push_back(0);
        block.insert(block.end(), h.target.begin(), h.target.end());
        block.push_back(0);
    }
    return true;
}

}  // namespace picjoin
