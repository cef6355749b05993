// Writing containers: never over a file that is no container unless asked,
// never over a picture without a backup, always through a temporary file
// that takes the name once whole.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "helpfile.h"
#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

constexpr std::size_t backup_chunk = 256 * 1024;

// The first bytes of a file, up to n (none when it cannot be read).
ByteVector first_bytes(const std::string& name, std::size_t n) {
    ByteVector head(n);
    std::FILE* f = picfmt::open_file(name, "rb");
    head.resize(f ? std::fread(head.data(), 1, n, f) : 0);
    if (f) std::fclose(f);
    return head;
}

bool starts_with(const ByteVector& b, const char* text) {
    const std::size_t n = std::strlen(text);
    return b.size() >= n && std::equal(b.begin(), b.begin() + std::ptrdiff_t(n), text,
                                       [](unsigned char x, char t) { return x == static_cast<unsigned char>(t); });
}

// A Windows bitmap, a metafile (placeable or plain), a PNG or an SVG, by
// the bytes a file starts with.
bool picture_content(const ByteVector& head) {
    if (starts_with(head, "BM") || starts_with(head, "\x89PNG\r\n\x1a\n") || starts_with(head, "\xD7\xCD\xC6\x9A"))
        return true;
    // A plain metafile's header: in memory or on disk, 9 words long, of
    // Windows 3.0 or 2.0.
    if (head.size() >= 6 && (head[0] == 1 || head[0] == 2) && head[1] == 0 && head[2] == 9 && head[3] == 0 &&
        head[4] == 0 && (head[5] == 3 || head[5] == 1))
        return true;
    const std::string text(head.begin(), head.end());
    return text.find("<svg") != std::string::npos;
}

bool extension_is(const std::string& name, const std::string& extension) {
    return picfmt::equal_ignoring_case(name.substr(picfmt::extension_pos(name)), extension);
}

// The digits-only tail of an extension: .nnn (at least 3) or .Snn (at
// least 2), as picslice numbers its outputs.
bool numbered_extension(const std::string& extension) {
    if (extension.size() < 2 || extension[0] != '.') return false;
    std::size_t digits_from = 1, least = 3;
    if (extension[1] == 'S' || extension[1] == 's') digits_from = 2, least = 2;
    const std::size_t digits = extension.size() - digits_from;
    return digits >= least &&
           std::all_of(extension.begin() + std::ptrdiff_t(digits_from), extension.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Copies the whole of from to to; false after a line.
bool copy_whole(std::FILE* from, const std::string& source, std::FILE* to, const std::string& name) {
    const std::int64_t length = picfmt::file_length(from);
    std::uint64_t done = 0;
    if (length > 0) {
        done = picfmt::system_copy(from, 0, to, 0, static_cast<std::uint64_t>(length));
        if (!picfmt::seek_file(to, done)) done = 0;
    }
    auto chunk = std::make_unique<unsigned char[]>(backup_chunk);
    for (;;) {
        const std::size_t got = picfmt::read_file_at(from, done, chunk.get(), backup_chunk);
        if (got == 0) break;
        if (std::fwrite(chunk.get(), 1, got, to) != got) {
            picfmt::report_failure("Can not write to '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
            return false;
        }
        done += got;
    }
    if (length >= 0 && done < static_cast<std::uint64_t>(length)) {
        picfmt::report_failure("Can not read from '%s'%s\n", source.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    return true;
}

}  // namespace

// The container, through a temporary file that takes its name once whole.
bool write_container(const std::string& name, const ByteVector& bytes) {
    std::string temp;
    std::FILE* f = picfmt::create_temp_beside(name, temp);
    if (!f) {
        picfmt::report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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

bool has_picture_name(const std::string& name) {
    const std::string extension = name.substr(picfmt::extension_pos(name));
    for (const char* picture : {".cga", ".ega", ".vga", ".854", ".mac", ".bmp", ".wmf", ".png", ".svg"})
        if (picfmt::equal_ignoring_case(extension, picture)) return true;
    return numbered_extension(extension);
}

bool holds_picture(const std::string& name) {
    const picfmt::FileId id = picfmt::file_id(name);
    if (!id.valid || id.directory) return false;
    // A container's bytes may hold anything, "<svg" too.
    return has_picture_name(name) || (!is_container_file(name) && picture_content(first_bytes(name, 1024)));
}

bool is_container_file(const std::string& name) {
    const ByteVector head = first_bytes(name, 2);
    return head.size() == 2 && picfmt::is_container_magic(head[0] | head[1] << 8);
}

bool is_help_file(const std::string& name) {
    const ByteVector head = first_bytes(name, 4);
    return head.size() == 4 && (std::uint32_t(head[0]) | std::uint32_t(head[1]) << 8 | std::uint32_t(head[2]) << 16 |
                                std::uint32_t(head[3]) << 24) == picfmt::help_file_magic;
}

bool swapped_command_line(const std::string& output, const std::vector<Input>& inputs) {
    if (!holds_picture(output)) return false;
    for (const Input& input : inputs) {
        const picfmt::FileId id = picfmt::file_id(input.name);
        const bool container = id.valid ? !id.directory && is_container_file(input.name)
                                        : extension_is(input.name, ".mrb") || extension_is(input.name, ".shg");
        if (!container) continue;
        std::string line = "picjoin " + input.name + " " + output;
        for (const Input& other : inputs)
            if (&other != &input) line += " " + other.name;
        picfmt::report_failure("'%s' is a picture; the output comes first: %s\n", output.c_str(), line.c_str());
        return true;
    }
    return false;
}

std::string backup_name(const std::string& name) { return name.substr(0, picfmt::extension_pos(name)) + ".bak"; }

bool make_backup(std::FILE* from, const std::string& source, const std::string& backup,
                 bool (*earlier_kind)(const std::string&), const char* kind, bool& earlier) {
    earlier = false;
    const picfmt::FileId id = picfmt::file_id(backup);
    if (id.valid) {
        const char* why = id.directory                               ? "it is a folder"
                          : id == picfmt::file_id(from)              ? "it is that file itself"
                          : id.length < 0                            ? "it is no regular file"
                          : earlier_kind && !earlier_kind(backup)    ? kind
                                                                     : nullptr;
        if (why) {
            picfmt::report_failure("Can not back up '%s' as '%s': %s; nothing written\n", source.c_str(),
                                   backup.c_str(), why);
            return false;
        }
        earlier = true;  // the first backup stays, whatever came after it
        return true;
    }
    std::string temp;
    // Readable by its owner alone until it has the file's own permissions.
    std::FILE* to = picfmt::create_temp_beside(backup, temp, true);
    if (!to) {
        picfmt::report_failure("Can not create '%s'%s\n", backup.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    bool ok = copy_whole(from, source, to, backup);
    if (ok) picfmt::copy_file_attributes(from, to);
    if (std::fclose(to) != 0 && ok) {
        picfmt::report_failure("Can not write to '%s'%s\n", backup.c_str(), picfmt::system_reason(errno).c_str());
        ok = false;
    }
    if (ok && !picfmt::replace_file(temp, backup)) {
        picfmt::report_failure("Can not create '%s'%s\n", backup.c_str(), picfmt::system_reason(errno).c_str());
        ok = false;
    }
    if (!ok) picfmt::remove_file(temp);
    return ok;
}

bool back_up(const std::string& name, const std::string& backup) {
    std::FILE* f = picfmt::open_file(name, "rb");
    if (!f) {
        picfmt::report_failure("Can not open '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    bool earlier = false;
    const bool ok = make_backup(f, name, backup, nullptr, nullptr, earlier);
    std::fclose(f);
    if (ok && earlier)
        picfmt::report_progress("Replacing '%s', kept the earlier backup '%s'\n", name.c_str(), backup.c_str());
    else if (ok)
        picfmt::report_progress("Replacing '%s', the old one kept as '%s'\n", name.c_str(), backup.c_str());
    return ok;
}

// False, after a line, when the output would replace a file that is no
// container, or would be a container under a picture's name; --force
// writes it all the same, after a backup of a picture it replaces.
bool output_may_be_written(const std::string& name, bool force) {
    const picfmt::FileId id = picfmt::file_id(name);
    if (force) return !id.valid || id.directory || !holds_picture(name) || back_up(name, name + ".bak");
    if (id.valid && !id.directory && !is_container_file(name)) {
        picfmt::report_failure("Can not replace '%s': it is no MRB/SHG file (--force replaces it)\n", name.c_str());
        return false;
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
