// The parts of the platform layer that are the same on every system.
#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform_detail.h"

namespace picfmt {

void detail::buffer_messages() {
    static char buffer[16 * 1024];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

std::size_t base_name_pos(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_path_separator(path[i - 1])) return i;
    return 0;
}

std::size_t extension_pos(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < base_name_pos(path)) return path.size();
    return dot;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// How many units of the system's names a UTF-8 byte adds: continuation
// bytes none, a four-byte character's lead two where names are UTF-16.
static std::size_t name_units(unsigned char byte, bool utf16_units) {
    if ((byte & 0xC0) == 0x80) return utf16_units ? 0 : 1;
    return utf16_units && byte >= 0xF0 ? 2 : 1;
}

std::string detail::temp_name_beside(const std::string& path, const std::string& tag, bool utf16_units) {
    const std::size_t base = base_name_pos(path);
    std::size_t length = 0;
    for (std::size_t i = base; i < path.size(); ++i) length += name_units(static_cast<unsigned char>(path[i]), utf16_units);
    const std::size_t room = std::max(length, temp_name_least) - std::min(tag.size(), temp_name_least);
    std::size_t end = base, used = 0;
    while (end < path.size()) {
        // A whole character, its lead byte and the continuation bytes after it.
        std::size_t next = end + 1, units = name_units(static_cast<unsigned char>(path[end]), utf16_units);
        while (next < path.size() && (static_cast<unsigned char>(path[next]) & 0xC0) == 0x80) {
            units += name_units(static_cast<unsigned char>(path[next]), utf16_units);
            ++next;
        }
        if (used + units > room) break;
        used += units;
        end = next;
    }
    return path.substr(0, end) + tag;
}

bool operator==(const FileId& a, const FileId& b) {
    return a.valid && b.valid && a.device == b.device && a.number == b.number && a.number_high == b.number_high;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    std::FILE* f = detail::open_system_file(path, mode);
    if (f && mode[0] == 'r' && detail::is_directory(f)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

std::FILE* open_input(const std::string& path, FileId& id) {
    std::FILE* f = detail::open_system_file(path, "rb");
    id = f ? file_id(f) : FileId();
    if (f && id.directory) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

}  // namespace picfmt
