// The edit of a help file is planned whole before anything is written: the
// directory read and checked, every container checked, and the bytes to
// change listed as patches. The new file is the old one with the patches
// laid over it and the appended internal files behind it, the containers'
// bytes copied from their files a chunk at a time, written through a
// temporary file that takes its name once whole.

#include "into.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "helpdir.h"
#include "helpfile.h"
#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

using picfmt::report_failure;
using picfmt::system_reason;

constexpr std::size_t copy_chunk = 256 * 1024;

// Bytes of the new file: bytes given here, a container file's from its
// start (read when the file is written, so that memory stays the same
// whatever its size), or zeros.
struct Piece {
    enum Kind { given, container, zeros } kind = given;
    ByteVector bytes;        // given
    std::string file;        // container
    std::uint64_t length = 0;  // container, zeros
    std::uint64_t size() const { return kind == given ? bytes.size() : length; }
};

struct Patch {
    std::uint64_t offset;
    Piece piece;
};

struct Plan {
    std::vector<Patch> patches;   // over the old file's bytes
    std::vector<Piece> appended;  // behind them
    std::uint64_t end = 0;        // the new file's size
};

Piece given(ByteVector bytes) {
    Piece p;
    p.bytes = std::move(bytes);
    return p;
}

ByteVector dword_bytes(std::uint32_t v) {
    ByteVector b;
    put_dword(b, v);
    return b;
}

// The container file a piece's bytes are read from, open while pieces of
// it are wanted one after another.
class PieceReader {
public:
    PieceReader() = default;
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;
    ~PieceReader() {
        if (f_) std::fclose(f_);
    }

    // n bytes of the piece from offset at; false, after a line, when they
    // cannot be read (the file has changed since it was checked).
    bool read(const Piece& p, std::uint64_t at, unsigned char* dst, std::size_t n) {
        if (p.kind == Piece::given) {
            std::copy(p.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      p.bytes.begin() + static_cast<std::ptrdiff_t>(at + n), dst);
            return true;
        }
        if (p.kind == Piece::zeros) {
            std::fill(dst, dst + n, static_cast<unsigned char>(0));
            return true;
        }
        if (!f_ || name_ != p.file) {
            if (f_) std::fclose(f_);
            name_ = p.file;
            f_ = picfmt::open_file(name_, "rb");
        }
        if (!f_ || picfmt::read_file_at(f_, at, dst, n) != n) {
            // Short: the file is shorter now than when it was checked.
            report_failure("Can not read from '%s'%s\n", p.file.c_str(), system_reason(f_ ? 0 : errno).c_str());
            return false;
        }
        return true;
    }

private:
    std::string name_;
    std::FILE* f_ = nullptr;
};

// Checks the container as picjoin reads one, each picture whole, and
// gives its size; false after a line. Nothing of it is kept: its bytes
// are copied from the file when the help file is written.
bool check_container(const std::string& name, std::uint64_t& size) {
    std::FILE* f = picfmt::open_file(name, "rb");
    if (!f) {
        report_failure("Can not open '%s'%s\n", name.c_str(), system_reason(errno).c_str());
        return false;
    }
    // An internal file holds at most 4 GiB with its header: a larger file is
    // not read at all.
    const std::int64_t length = picfmt::file_length(f);
    unsigned char head[4] = {};
    const std::size_t got = picfmt::read_file_at(f, 0, head, sizeof head);
    std::fclose(f);
    if (length < 0) {
        report_failure("Can not read from '%s'\n", name.c_str());
        return false;
    }
    if (length > std::int64_t(0xFFFFFFFFu - picfmt::internal_header_bytes)) {
        report_failure("'%s' is too large for a help file's internal file (%.0f bytes)\n", name.c_str(),
                       double(length));
        return false;
    }
    if (got < 4 || !picfmt::is_container_magic(int(head[0] | head[1] << 8))) {
        report_failure("'%s' is no MRB/SHG container: --replace takes a container, as picjoin makes them\n",
                       name.c_str());
        return false;
    }
    if (head[2] == 0 && head[3] == 0) {
        report_failure("'%s' holds no pictures\n", name.c_str());
        return false;
    }
    size = static_cast<std::uint64_t>(length);
    // Every picture must be whole: the reader of containers says which is not.
    // A help file takes LZ77 over run-length as it is, so nothing is unpacked
    // and nothing is written beside the container.
    std::vector<Picture> pictures;
    Input input;
    input.name = name;
    PackOptions options;
    options.packing = Packing::both;
    Spool spool(name, 0);
    return read_input(input, options, spool, pictures);
}

// The bytes [start, end) of the file.
struct Span {
    std::uint64_t start, end;
};

// What the other internal files, the directory and the file header hold: a
// container written in place must not touch it, whatever the old one's
// reserved space claims.
std::vector<Span> taken_spans(picfmt::InFile& in, const picfmt::WholeDirectory& dir) {
    std::vector<Span> spans = {{0, 16}};
    auto add = [&](std::uint32_t offset) {
        picfmt::InternalHeader h;
        if (picfmt::read_internal_header(in, offset, h))
            spans.push_back({offset, std::uint64_t(offset) + picfmt::internal_header_bytes + h.used});
    };
    add(dir.header_offset);
    for (const picfmt::DirectoryEntry& e : dir.entries) add(e.header_offset);
    return spans;
}

// True when s meets anything taken but own itself (once: a second entry of
// the same internal file is another name that would change with it).
bool touches_other(const std::vector<Span>& taken, const Span& own, const Span& s) {
    bool own_seen = false;
    for (const Span& t : taken) {
        if (!own_seen && t.start == own.start && t.end == own.end) {
            own_seen = true;
            continue;
        }
        if (t.start < s.end && s.start < t.end) return true;
    }
    return false;
}

// The entry of picture (bmN or |bmN): |bmN, else bmN as the oldest compiler
// names them.
const picfmt::DirectoryEntry* picture_entry(const picfmt::WholeDirectory& dir, const std::string& picture) {
    std::uint32_t number = 0;
    if (!picfmt::is_help_picture_name(picture, number)) return nullptr;
    const std::string digits = std::to_string(number);
    if (const picfmt::DirectoryEntry* e = picfmt::find_entry(dir, "|bm" + digits)) return e;
    return picfmt::find_entry(dir, "bm" + digits);
}

bool plan_replacement(picfmt::InFile& in, const std::string& help, const picfmt::WholeDirectory& dir,
                      const std::vector<Span>& taken, const Replacement& r, std::vector<const picfmt::DirectoryEntry*>& done, Plan& plan) {
    const picfmt::DirectoryEntry* e = picture_entry(dir, r.picture);
    if (!e) {
        report_failure("'%s' has no picture %s, nothing written\n", help.c_str(), r.picture.c_str());
        return false;
    }
    if (std::find(done.begin(), done.end(), e) != done.end()) {
        report_failure("%s of '%s' is replaced twice, nothing written\n", e->name.c_str(), help.c_str());
        return false;
    }
    done.push_back(e);
    picfmt::InternalHeader old;
    if (!picfmt::read_internal_header(in, e->header_offset, old)) {
        report_failure("Internal file %s of '%s' lies outside the file, nothing written\n", e->name.c_str(),
                       help.c_str());
        return false;
    }
    const std::uint64_t content = std::uint64_t(e->header_offset) + picfmt::internal_header_bytes;
    if (content + old.used > in.size()) {
        report_failure("Internal file %s of '%s' runs past the end of the file, nothing written\n",
                       e->name.c_str(), help.c_str());
        return false;
    }
    Piece container;
    container.kind = Piece::container;
    container.file = r.container;
    if (!check_container(r.container, container.length)) return false;
    const std::uint64_t size = container.length;
    const std::uint64_t needed = picfmt::internal_header_bytes + size;
    const Span own = {e->header_offset, content + old.used};
    const Span written = {e->header_offset, content + std::max<std::uint64_t>(old.used, size)};
    if (needed <= old.reserved && std::uint64_t(e->header_offset) + old.reserved <= in.size() &&
        !touches_other(taken, own, written)) {
        // In the old one's place: its header says how much is used now, and
        // what is left of the old bytes is cleared.
        plan.patches.push_back({e->header_offset + 4, given(dword_bytes(static_cast<std::uint32_t>(size)))});
        plan.patches.push_back({content, std::move(container)});
        if (old.used > size) {
            Piece zeros;
            zeros.kind = Piece::zeros;
            zeros.length = old.used - size;
            plan.patches.push_back({content + size, std::move(zeros)});
        }
    } else {
        if (plan.end + needed > 0xFFFFFFFFu) {
            report_failure("'%s' would pass 4 GiB, the most a help file holds; nothing written\n", help.c_str());
            return false;
        }
        plan.patches.push_back({e->entry_offset, given(dword_bytes(static_cast<std::uint32_t>(plan.end)))});
        ByteVector header;
        put_dword(header, static_cast<std::uint32_t>(needed));
        put_dword(header, static_cast<std::uint32_t>(size));
        header.push_back(static_cast<unsigned char>(old.flags < 0 ? 4 : old.flags));
        plan.appended.push_back(given(std::move(header)));
        plan.appended.push_back(std::move(container));
        plan.end += needed;
    }
    return true;
}

// The old file's bytes with the patches laid over them, then the appended
// ones, a chunk at a time; false after a line.
bool write_planned(std::FILE* from, std::uint64_t size, const Plan& plan, const std::string& source, std::FILE* to,
                   const std::string& name) {
    auto chunk = std::make_unique<unsigned char[]>(copy_chunk);
    PieceReader pieces;
    auto put = [&](std::size_t n) {
        if (std::fwrite(chunk.get(), 1, n, to) == n) return true;
        report_failure("Can not write to '%s'%s\n", name.c_str(), system_reason(errno).c_str());
        return false;
    };
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, copy_chunk));
        if (picfmt::read_file_at(from, at, chunk.get(), want) != want) {
            report_failure("Can not read from '%s'%s\n", source.c_str(), system_reason(std::ferror(from) ? errno : 0).c_str());
            return false;
        }
        for (const Patch& p : plan.patches) {
            const std::uint64_t begin = std::max(at, p.offset), end = std::min(at + want, p.offset + p.piece.size());
            if (begin < end && !pieces.read(p.piece, begin - p.offset, chunk.get() + (begin - at),
                                            static_cast<std::size_t>(end - begin)))
                return false;
        }
        if (!put(want)) return false;
        at += want;
    }
    for (const Piece& p : plan.appended) {
        for (std::uint64_t at = 0; at < p.size();) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(p.size() - at, copy_chunk));
            if (!pieces.read(p, at, chunk.get(), want) || !put(want)) return false;
            at += want;
        }
    }
    return true;
}

// The new file, as a temporary file beside name; one written in place of
// the help file takes its owner and permissions (it is private until
// then). False after a line.
bool write_temp(std::FILE* from, std::uint64_t size, const Plan& plan, const std::string& source,
                const std::string& name, bool in_place, std::string& temp) {
    std::FILE* to = picfmt::create_temp_beside(name, temp, in_place);
    if (!to) {
        report_failure("Can not create '%s'%s\n", name.c_str(), system_reason(errno).c_str());
        return false;
    }
    bool ok = write_planned(from, size, plan, source, to, name);
    if (ok && in_place) picfmt::copy_file_permissions(from, to);
    if (std::fclose(to) != 0 && ok) {
        report_failure("Can not write to '%s'%s\n", name.c_str(), system_reason(errno).c_str());
        ok = false;
    }
    if (!ok) picfmt::remove_file(temp);
    return ok;
}

// The temporary file takes its name; false after a line.
bool give_name(const std::string& temp, const std::string& name) {
    if (picfmt::replace_file(temp, name)) return true;
    report_failure("Can not create '%s'%s\n", name.c_str(), system_reason(errno).c_str());
    picfmt::remove_file(temp);
    return false;
}

// False, after a line, when target may not be written: it is the help
// file or a container, or (an output) an existing file that is no help
// file, unless force says so; a picture forced over is backed up.
bool may_write(const std::string& target, const picfmt::FileId& help, const std::string& help_name,
               const std::vector<Replacement>& replacements, bool output, bool force, const char* what) {
    const picfmt::FileId id = picfmt::file_id(target);
    if (!id.valid) return true;
    if (id == help) {
        report_failure("Can not create %s'%s': it is '%s', the help file; nothing written\n", what, target.c_str(),
                       help_name.c_str());
        return false;
    }
    for (const Replacement& r : replacements) {
        if (picfmt::file_id(r.container) == id) {
            report_failure("Can not create %s'%s': it is '%s', an input; nothing written\n", what, target.c_str(),
                           r.container.c_str());
            return false;
        }
    }
    if (!output || id.directory || is_help_file(target)) return true;
    if (!force) {
        report_failure("Can not replace '%s': it is no help file (--force replaces it); nothing written\n",
                       target.c_str());
        return false;
    }
    return !holds_picture(target) || back_up(target, target + ".bak");
}

}  // namespace

bool put_into(const std::string& help, const std::string& output, const std::vector<Replacement>& replacements,
              bool force) {
    std::FILE* f = picfmt::open_file(help, "rb");
    if (!f) {
        report_failure("Can not open '%s'%s\n", help.c_str(), system_reason(errno).c_str());
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    const picfmt::FileId help_id = picfmt::file_id(f);
    auto in = std::make_unique<picfmt::InFile>(f);
    const std::uint64_t size = in->size();
    const std::uint32_t magic = picfmt::read_dword(*in);
    in->seek(12);
    const std::uint32_t stated = picfmt::read_dword(*in);
    if (magic != picfmt::help_file_magic || size < 16) {
        report_failure("'%s' is no help file\n", help.c_str());
        return false;
    }
    if (stated > size) {
        report_failure("'%s' is cut short: its header gives %llu bytes, the file holds %llu; nothing written\n",
                       help.c_str(), static_cast<unsigned long long>(stated), static_cast<unsigned long long>(size));
        return false;
    }
    const picfmt::WholeDirectory dir = picfmt::read_whole_directory(*in);
    if (!dir.damage.empty()) {
        report_failure("The directory of '%s' is damaged: %s; nothing written\n", help.c_str(), dir.damage.c_str());
        return false;
    }

    const bool in_place = output.empty();
    const std::string target = in_place ? help : output;
    const std::string backup = backup_name(help);
    if (!may_write(in_place ? backup : target, help_id, help, replacements, !in_place, force,
                   in_place ? "the backup " : ""))
        return false;

    Plan plan;
    plan.end = size;
    std::vector<const picfmt::DirectoryEntry*> done;
    const std::vector<Span> taken = taken_spans(*in, dir);
    for (const Replacement& r : replacements)
        if (!plan_replacement(*in, help, dir, taken, r, done, plan)) return false;
    if (!plan.appended.empty()) plan.patches.push_back({12, given(dword_bytes(static_cast<std::uint32_t>(plan.end)))});
    in.reset();

    // The backup whole and named before the new file takes the help file's
    // name, and the help file closed by then (Windows renames nothing over
    // an open file). The backup is the old file's bytes as they are; one
    // made before stays, as the original.
    bool earlier = false;
    if (in_place && !make_backup(f, help, backup, is_help_file, "it is there, and is no help file", earlier))
        return false;
    std::string temp;
    if (!write_temp(f, size, plan, help, target, in_place, temp)) return false;
    std::fclose(closer.release());
    if (!give_name(temp, target)) return false;
    for (std::size_t i = 0; i < replacements.size(); ++i)
        picfmt::report_progress("Put '%s' into '%s' as %s\n", replacements[i].container.c_str(), target.c_str(),
                                done[i]->name.c_str());
    if (in_place && earlier)
        picfmt::report_progress("Wrote '%s', kept the earlier backup '%s'\n", target.c_str(), backup.c_str());
    else if (in_place)
        picfmt::report_progress("Wrote '%s', the old one kept as '%s'\n", target.c_str(), backup.c_str());
    else
        picfmt::report_progress("Wrote '%s'\n", target.c_str());
    return true;
}

}  // namespace picjoin
