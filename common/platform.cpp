// The parts of the platform layer that are the same on every system.
#include "platform.h"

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

}  // namespace picfmt
