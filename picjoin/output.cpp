// Writing containers: never over a file that is no container unless asked,
// always through a temporary file that takes the name once whole.

#include <cerrno>
#include <cstdio>

#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

// The container, through a temporary file that takes its name once whole.
bool write_container(const std::string& name, const ByteVector& bytes) {
    std::string temp;
    std::FILE* f = picfmt::create_temp_beside(name, temp);
    if (!f) {
        picfmt::report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        picfmt::report_failure("Can not write to '%s'%s\n", name.c_str(), picfmt::system_reason(written ? errno : saved).c_str());
        picfmt::remove_file(temp);
        return false;
    }
    if (!picfmt::replace_file(temp, name)) {
        picfmt::report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        picfmt::remove_file(temp);
        return false;
    }
    return true;
}

// False, after a line, when the output would replace a file that is no
// container, or would be a container under a picture's name; --force
// writes it all the same.
bool output_may_be_written(const std::string& name, bool force) {
    if (force) return true;
    const picfmt::FileId id = picfmt::file_id(name);
    if (id.valid && !id.directory) {
        unsigned char head[2] = {};
        std::FILE* f = picfmt::open_file(name, "rb");
        const bool container = f && std::fread(head, 1, 2, f) == 2 && picfmt::is_container_magic(head[0] | head[1] << 8);
        if (f) std::fclose(f);
        if (!container) {
            picfmt::report_failure("Can not replace '%s': it is no MRB/SHG file (--force replaces it)\n", name.c_str());
            return false;
        }
    }
    const std::string extension = name.substr(picfmt::extension_pos(name));
    for (const char* picture : {".bmp", ".wmf", ".png", ".svg"}) {
        if (picfmt::equal_ignoring_case(extension, picture)) {
            picfmt::report_failure("Can not create '%s': %s names a picture, not an MRB/SHG file (--force writes it)\n",
                                   name.c_str(), extension.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace picjoin
