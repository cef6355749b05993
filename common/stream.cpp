#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "worker.h"

namespace picfmt {

InFile::InFile(std::FILE* f, std::int64_t length) : file_(f) {
    // Knowing the length spares seeks and reads past the end, which damaged
    // picture tables ask for by the thousand, and the read that would find
    // the end of a small file.
    const std::int64_t size = length >= 0 ? length : file_length(file_);
    if (size > 0) file_size_ = static_cast<std::uint64_t>(size);
    range_end_ = file_size_;
}

void InFile::set_range(std::uint64_t start, std::uint64_t length) {
    range_start_ = std::min(start, file_size_);
    range_end_ = range_start_ + std::min(length, file_size_ - range_start_);
    set_limit();
}

void InFile::set_read_size(std::size_t n) { read_size_ = std::max<std::size_t>(1, std::min(n, stream_buffer_size)); }

void InFile::set_limit() {
    lim_ = buf_start_ >= range_end_
               ? 0
               : static_cast<std::size_t>(std::min<std::uint64_t>(len_, range_end_ - buf_start_));
    if (pos_ > lim_) {  // the position lies beyond the range: drop the buffer there
        buf_start_ += pos_;
        pos_ = len_ = lim_ = 0;
    }
}

bool InFile::refill() {
    const std::uint64_t at = buf_start_ + pos_;
    buf_start_ = at;
    pos_ = len_ = lim_ = 0;
    if (at >= range_end_) return false;
    len_ = read_file_at(file_, at, buf_, static_cast<std::size_t>(std::min<std::uint64_t>(read_size_, file_size_ - at)));
    if (len_ == 0) range_end_ = at;  // the file is shorter than it was
    set_limit();
    return lim_ > 0;
}

int InFile::get_slow() {
    if (refill()) return buf_[pos_++];
    ++past_end_;
    return -1;
}

// A read this large, with the buffer drained, goes to the system as it is:
// a copy through the buffer would cost more than the calls it saves.
constexpr std::size_t direct_read_min = 16 * 1024;

void InFile::read(unsigned char* dst, std::size_t n) {
    while (n > 0) {
        if (pos_ == lim_) {
            const std::uint64_t at = buf_start_ + pos_;
            if (at >= range_end_) {
                std::memset(dst, 0xFF, n);
                past_end_ += n;
                return;
            }
            if (n >= direct_read_min) {
                // Large reads bypass the buffer: a stored picture's bytes go
                // straight into the output's, whatever their offset.
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, range_end_ - at));
                const std::size_t got = read_file_at(file_, at, dst, want);
                buf_start_ = at + got;
                pos_ = len_ = lim_ = 0;
                if (got < want) range_end_ = buf_start_;
                dst += got;
                n -= got;
                continue;
            }
            if (!refill()) continue;  // at the end now
        }
        std::size_t k = std::min(n, lim_ - pos_);
        std::memcpy(dst, buf_ + pos_, k);
        pos_ += k;
        dst += k;
        n -= k;
    }
}

void InFile::skip(std::uint64_t n) {
    const std::uint64_t at = buf_start_ + pos_;
    const std::uint64_t end = std::max(at, range_end_);
    if (n > end - at) {
        past_end_ += n - (end - at);
        n = end - at;
    }
    seek(at + n - range_start_);
}

void InFile::seek(std::uint64_t offset) {
    const std::uint64_t at =
        offset > UINT64_MAX - range_start_ ? UINT64_MAX : range_start_ + offset;
    if (at >= buf_start_ && at - buf_start_ <= lim_) {
        pos_ = static_cast<std::size_t>(at - buf_start_);
        return;
    }
    buf_start_ = at;  // read from there when a byte is asked for
    pos_ = len_ = lim_ = 0;
}

void InFile::patch(std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
    const std::uint64_t at = range_start_ + offset;
    const std::uint64_t buf_end = buf_start_ + len_;
    const std::uint64_t from = std::max(at, buf_start_), to = std::min(at + n, buf_end);
    if (from < to) std::memcpy(buf_ + (from - buf_start_), bytes + (from - at), to - from);
}

namespace {

// Large outputs go to the system from a second thread: one block at a
// time, from one of these two blocks, while the file's owner fills the
// other. The blocks are large, so that the two threads meet seldom (each
// meeting may put one to sleep and wake it again); their pages are touched
// only by outputs that large.
constexpr std::size_t writer_block = 512 * 1024;

struct Background {
    Worker worker;
    const OutFile* owner = nullptr;  // the file that has the thread now
    // The block being written, and what came of it.
    std::FILE* file = nullptr;
    const unsigned char* data = nullptr;
    std::size_t n = 0;
    bool failed = false;
    int error = 0;
    unsigned char blocks[2][writer_block + OutFile::out_slack];
};

Background background;

void write_block(void*) {
    if (std::fwrite(background.data, 1, background.n, background.file) != background.n && !background.failed) {
        background.failed = true;
        background.error = errno;
    }
}

}  // namespace

bool OutFile::take_writer() {
    if (one_thread_ || background.owner || !background.worker.available()) return false;
    background.owner = this;
    background.failed = false;
    std::memcpy(background.blocks[0], buf_, len_);
    buf_ = background.blocks[0];
    cap_ = writer_block;
    threaded_ = true;
    return true;
}

void OutFile::hand_on(std::size_t n) {
    background.file = file_;
    background.data = buf_;
    background.n = n;
    background.worker.start(write_block, nullptr);
    buf_ = buf_ == background.blocks[0] ? background.blocks[1] : background.blocks[0];
}

void OutFile::settle() {
    if (!threaded_) return;
    background.worker.wait();
    if (background.failed && !failed_) {
        failed_ = true;
        error_ = background.error;
    }
    background.failed = false;
}

void OutFile::release_writer() { background.owner = nullptr; }

OutFile::OutFile(std::FILE* f) : file_(f), buf_(own_) { std::setvbuf(file_, nullptr, _IONBF, 0); }

OutFile::~OutFile() {
    if (file_) close();
}

void OutFile::fail() {
    if (!failed_) error_ = errno;
    failed_ = true;
}

void OutFile::write_through(const unsigned char* src, std::size_t n) {
    std::size_t k = n;
    if (flushed_ + n > limit_) {
        k = flushed_ < limit_ ? static_cast<std::size_t>(limit_ - flushed_) : 0;
        dropped_ = true;
    }
    if (k > 0 && !failed_ && std::fwrite(src, 1, k, file_) != k) fail();
    flushed_ += n;
}

void OutFile::spill() {
    // Only plain appends inside the limit go to the second thread: its
    // errors then come back with the next block. The first spill only moves
    // the bytes into its larger block: a file of a few hundred KiB is then
    // written once, at its end, with no hand-over (each costs a wake-up).
    const std::size_t end = std::max(len_, high_);
    if (!threaded_ && len_ == end && end > 0 && !failed_ && flushed_ + end <= limit_ && take_writer()) return;
    if (len_ == end && end > 0 && !failed_ && flushed_ + end <= limit_ && threaded_) {
        settle();
        hand_on(end);
        flushed_ += end;
        len_ = 0;
        return;
    }
    settle();
    write_buffer();
}

void OutFile::write_buffer() {
    const std::size_t end = std::max(len_, high_);
    if (end > 0) write_through(buf_, end);
    if (len_ < high_) {  // the position was behind the end: back to it
        flushed_ -= high_ - len_;
        if (!failed_ && !seek_file(file_, flushed_)) fail();
    }
    len_ = high_ = 0;
}

bool OutFile::flush() {
    // The caller waits for the bytes in any case: the last of them go from
    // its own thread, without a hand-over and a wake-up each way.
    settle();
    write_buffer();
    return !failed_;
}

void OutFile::write_slow(const unsigned char* src, std::size_t n) {
    if (!threaded_ && (len_ < high_ || !take_writer())) {
        // What is buffered goes first, as it is; whole buffers' worth then go
        // to the file straight from the caller, so that a caller who hands on
        // whole buffers is never copied.
        write_buffer();
        const std::size_t whole = n - n % stream_buffer_size;
        if (whole > 0) write_through(src, whole);
        std::memcpy(buf_, src + whole, n - whole);
        len_ = n - whole;
        return;
    }
    while (n > 0) {
        if (len_ == cap_) spill();
        const std::size_t k = std::min(n, cap_ - len_);
        std::memcpy(buf_ + len_, src, k);
        len_ += k;
        src += k;
        n -= k;
    }
}

void OutFile::fill_slow(unsigned char b, std::size_t n) {
    while (n > 0) {
        if (len_ == cap_) spill();
        std::size_t k = std::min(n, cap_ - len_);
        std::memset(buf_ + len_, b, k);
        len_ += k;
        n -= k;
    }
}

void OutFile::seek(std::uint64_t offset) {
    const std::size_t end = std::max(len_, high_);
    if (offset >= flushed_ && offset - flushed_ <= end) {
        high_ = end;
        len_ = static_cast<std::size_t>(offset - flushed_);
        return;
    }
    flush();
    if (!seek_file(file_, offset)) fail();
    flushed_ = offset;
}

bool OutFile::close() {
    high_ = std::max(len_, high_);  // the end is all that counts now
    len_ = high_;
    flush();
    if (threaded_) {
        release_writer();
        threaded_ = false;
        buf_ = own_;
        cap_ = stream_buffer_size;
    }
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
    return !failed_;
}

}  // namespace picfmt
