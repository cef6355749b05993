/*
 * Moves bytes between C files and fixed buffers. An InFile stands at buf_start_ + pos_, with len_
 * the end of the valid bytes, and takes its slow paths when the buffer is used up. An OutFile
 * stands at flushed_ + len_, and its failed_ stays set once a write, seek or close has failed.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace picfmt {

InFile::InFile(std::FILE* f) : file_(f) {
    // Knowing the length spares seeks and reads past the end, which damaged
    // picture tables ask for by the thousand.
    if (seek_file_end(file_)) {
        const std::int64_t size = tell_file(file_);
        if (size >= 0) size_ = static_cast<std::uint64_t>(size);
    }
    seek_file(file_, 0);
}

bool InFile::refill() {
    if (at_end_) return false;
    // The old buffer's length moves the start on: after a full first buffer it goes from 0 to
    // 65536.
    buf_start_ += len_;
    pos_ = 0;
    len_ = std::fread(buf_, 1, stream_buffer_size, file_);
    if (len_ == 0) at_end_ = true;
    return len_ != 0;
}

int InFile::get_slow() {
    if (refill()) return buf_[pos_++];
    ++past_end_;
    return -1;
}

void InFile::read(unsigned char* dst, std::size_t n) {
    while (n > 0) {
        if (pos_ == len_) {
            if (n >= stream_buffer_size && !at_end_) {
                // Large reads bypass the buffer.
                buf_start_ += len_;
                pos_ = len_ = 0;
                std::size_t got = std::fread(dst, 1, n, file_);
                buf_start_ += got;
                dst += got;
                n -= got;
                // A short read means the end or an error; the next round then finds refill() false
                // and fills the rest with 0xFF.
                if (n > 0) at_end_ = true;
                continue;
            }
            if (!refill()) {
                std::memset(dst, 0xFF, n);
                past_end_ += n;
                return;
            }
        }
        std::size_t k = std::min(n, len_ - pos_);
        std::memcpy(dst, buf_ + pos_, k);
        pos_ += k;
        dst += k;
        n -= k;
    }
}

void InFile::skip(std::uint64_t n) {
    while (n > 0) {
        if (pos_ == len_ && !refill()) {
            past_end_ += n;
            return;
        }
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
        pos_ += k;
        n -= k;
    }
}

void InFile::seek(std::uint64_t offset) {
    // An offset just at the buffer's end still counts as inside, and the next read refills from
    // there. Once the end was met, the slow way is taken, which works out at_end_ anew.
    if (!at_end_ && offset >= buf_start_ && offset - buf_start_ <= len_) {
        pos_ = static_cast<std::size_t>(offset - buf_start_);
        return;
    }
    seek_outside_buffer(offset);
}

void InFile::seek_outside_buffer(std::uint64_t offset) {
    pos_ = len_ = 0;
    buf_start_ = offset;
    at_end_ = offset >= size_ || !seek_file(file_, offset);
}

OutFile::OutFile(std::FILE* f) : file_(f) { std::setvbuf(file_, nullptr, _IONBF, 0); }

OutFile::~OutFile() {
    if (file_) close();
}

bool OutFile::flush() {
    if (len_ > 0 && !failed_) {
        if (std::fwrite(buf_, 1, len_, file_) != len_) failed_ = true;
    }
    // The position moves on even after a failed write, so that tell() keeps counting; only failed_
    // shows the loss.
    flushed_ += len_;
    len_ = 0;
    return !failed_;
}

void OutFile::write_slow(const unsigned char* src, std::size_t n) {
    // Top the buffer up and hand it on; whole buffers' worth then go to the
    // file directly, so that writes keep starting at multiples of the
    // buffer's size.
    if (len_ > 0) {
        // write() comes here only when n exceeds the free room, so k is less than n. With 65000
        // bytes buffered and n = 1000, 536 fill the buffer and 464 stay for later.
        const std::size_t k = stream_buffer_size - len_;
        std::memcpy(buf_ + len_, src, k);
        len_ += k;
        src += k;
        n -= k;
        flush();
    }
    const std::size_t whole = n - n % stream_buffer_size;
    if (whole > 0) {
        if (!failed_ && std::fwrite(src, 1, whole, file_) != whole) failed_ = true;
        flushed_ += whole;
    }
    std::memcpy(buf_, src + whole, n - whole);
    len_ = n - whole;
}

void OutFile::fill_slow(unsigned char b, std::size_t n) {
    while (n > 0) {
        if (len_ == stream_buffer_size) flush();
        std::size_t k = std::min(n, stream_buffer_size - len_);
        std::memset(buf_ + len_, b, k);
        len_ += k;
        n -= k;
    }
}

void OutFile::seek(std::uint64_t offset) {
    flush();
    if (!seek_file(file_, offset)) failed_ = true;
    flushed_ = offset;
}

bool OutFile::close() {
    flush();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace picfmt
