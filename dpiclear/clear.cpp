// Clearing in place: every rewritten field keeps its width, so no byte moves
// and the file keeps its length. Only fields read in full are written.

#include <algorithm>
#include <cerrno>

#include "dpiclear.h"
#include "report.h"

namespace dpiclear {

namespace {

using picfmt::InFile;
using picfmt::report_failure;
using picfmt::report_progress;

// Picture offsets read at a time, apart from the pictures they lead to.
constexpr int table_batch = 1024;

constexpr std::uint64_t bmp_resolution_offset = 38;  // 14-byte file header + 24
constexpr std::uint64_t bmp_info_size_offset = 14;
constexpr std::uint32_t bmp_info_min_size = 40;

// Fields this close behind the pending ones join them (the bytes between
// are read again, from the buffer that has just read them), up to a write
// of this size: a container of small bitmaps is cleared in a few writes
// instead of one for each bitmap.
constexpr std::uint64_t pending_gap = 4096;
constexpr std::size_t pending_most = 64 * 1024;

bool write_at(FileJob& job, InFile& in, std::uint64_t offset, const unsigned char* bytes,
              std::size_t n) {
    job.changed = true;
    const std::uint64_t end = job.pending_offset + job.pending.size();
    if (!job.pending.empty() && offset >= end && offset - end <= pending_gap &&
        job.pending.size() + (offset - end) + n <= pending_most) {
        const std::size_t gap = static_cast<std::size_t>(offset - end);
        const std::size_t at = job.pending.size();
        job.pending.resize(at + gap);
        in.seek(end);
        in.read(job.pending.data() + at, gap);
    } else {
        if (!write_pending(job)) return false;
        job.pending_offset = offset;
    }
    job.pending.insert(job.pending.end(), bytes, bytes + n);
    ++job.pending_bitmaps;
    in.patch(offset, bytes, n);
    return true;
}

std::uint32_t read_le32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// Pixels per metre back to dots per inch, in the signed 32-bit arithmetic of
// the format's tools: x * 2 / 79.
long dpi_of(std::uint32_t pels_per_meter) {
    return long(std::int32_t(pels_per_meter * 2u) / 79);
}

}  // namespace

bool write_pending(FileJob& job) {
    if (job.pending.empty()) return true;
    errno = 0;
    const bool ok = picfmt::write_file_at(job.file, job.pending_offset, job.pending.data(), job.pending.size());
    job.pending.clear();
    (ok ? job.tally.cleared : job.tally.skipped) += job.pending_bitmaps;
    job.pending_bitmaps = 0;
    if (!ok) report_failure("Can not write to %s%s\n", job.path.c_str(), picfmt::system_reason(errno).c_str());
    return ok;
}

void clear_bmp_resolution(FileJob& job, InFile& in) {
    const char* path = job.path.c_str();
    in.clear_past_end();
    in.seek(bmp_info_size_offset);
    const std::uint32_t info_size = picfmt::read_dword(in);
    unsigned char fields[8];
    in.seek(bmp_resolution_offset);
    in.read(fields, sizeof fields);
    if (in.past_end() > 0) {
        report_failure("%s is cut short, left unchanged\n", path);
        ++job.tally.skipped;
        return;
    }
    if (info_size < bmp_info_min_size) {
        report_failure("%s has no resolution fields (header size %lu), left unchanged\n", path,
                     static_cast<unsigned long>(info_size));
        ++job.tally.skipped;
        return;
    }
    const std::uint32_t x = read_le32(fields);
    const std::uint32_t y = read_le32(fields + 4);
    if (x == 0 && y == 0) {
        report_progress("Resolution was already removed from %s\n", path);
        return;
    }
    const unsigned char zeros[8] = {};
    if (!ensure_backup(job) || !write_at(job, in, bmp_resolution_offset, zeros, sizeof zeros)) {
        ++job.tally.skipped;
        return;
    }
    report_progress("Resolution %lux%lu (%ldx%ld dpi) removed from %s\n", (unsigned long)x,
                 (unsigned long)y, dpi_of(x), dpi_of(y), path);
}

namespace {

// One picture of a container, its record at offset.
void clear_picture(FileJob& job, InFile& in, int k, std::uint32_t offset) {
    const char* path = job.path.c_str();
    // A record before the end of the pending fields may share bytes with
    // them: it reads them from the file, written first.
    if (offset < job.pending_offset + job.pending.size()) write_pending(job);
    in.clear_past_end();
    in.seek(offset);
    const int type = in.get();
    const bool bitmap =
        type == picfmt::device_dependent_bitmap || type == picfmt::device_independent_bitmap;
    std::uint32_t raw_x = 0, raw_y = 0;
    int packing = 0;
    if (bitmap) {
        packing = in.get();
        raw_x = picfmt::read_compressed_ulong_raw(in);
        raw_y = picfmt::read_compressed_ulong_raw(in);
    }
    if (in.past_end() > 0) {
        report_failure("Picture %d of %s is cut short, left unchanged\n", k, path);
        ++job.tally.skipped;
        return;
    }
    if (!bitmap) return;
    const long x = resolution_of(raw_x);
    const long y = resolution_of(raw_y);
    if (x == 0 && y == 0) {
        report_progress("Resolution was already removed from bitmap %u of %s\n", unsigned(k), path);
        return;
    }
    // The help compilers, and picjoin, keep the length of the run-length
    // stage in YDpi of a picture packed LZ77 over run-length, and the
    // viewers size a buffer by it: a container split out of a help file
    // goes back in with those fields as they were.
    if (packing == lz77_over_runlength) {
        report_progress("Bitmap %u of %s holds no resolution (packed LZ77 over run-length), left unchanged\n",
                        unsigned(k), path);
        return;
    }
    unsigned char zeros[8];
    std::size_t n = put_zero(raw_x, zeros);
    n += put_zero(raw_y, zeros + n);
    if (!ensure_backup(job) || !write_at(job, in, std::uint64_t(offset) + 2, zeros, n)) {
        ++job.tally.skipped;
        return;
    }
    report_progress("Resolution %lux%lu removed from bitmap %u of %s\n", (unsigned long)std::uint32_t(x),
                    (unsigned long)std::uint32_t(y), unsigned(k), path);
}

}  // namespace

void clear_picture_resolutions(FileJob& job, InFile& in) {
    const int count = picfmt::read_word(in);
    std::uint32_t offsets[table_batch];
    for (int first = 0; first < count; first += table_batch) {
        const int n = std::min(table_batch, count - first);
        write_pending(job);  // a damaged table may lie under cleared fields
        in.seek(4 + 4 * std::uint64_t(first));
        int whole = 0;  // entries held in full by the file
        for (; whole < n && in.remaining() >= 4; ++whole) offsets[whole] = picfmt::read_dword(in);
        for (int i = 0; i < whole; ++i) clear_picture(job, in, first + i, offsets[i]);
        if (whole < n) {
            // The table ends with the file: so does every later entry.
            const int k = first + whole;
            if (k == count - 1)
                report_failure("Picture %d of %s is cut short, left unchanged\n", k, job.path.c_str());
            else
                report_failure("Pictures %d to %d of %s are cut short, left unchanged\n", k, count - 1,
                               job.path.c_str());
            job.tally.skipped += std::uint64_t(count - k);
            return;
        }
    }
}

}  // namespace dpiclear
