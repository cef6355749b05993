// Buffered binary streams over C files, with the end-of-file rules of the
// picture formats: a byte read past the end is -1 (0xFF when stored), and
// every such byte is counted so that a caller can tell a damaged file from a
// whole one and stop a picture that reads on and on past the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace picfmt {

constexpr std::size_t stream_buffer_size = 64 * 1024;

class InFile {
public:
    // The whole file, standing at its start; its length where the caller
    // knows it already (else -1: asked of the file).
    explicit InFile(std::FILE* f, std::int64_t length = -1);
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    // From now on the stream is the length bytes of the file from start (a
    // container inside a help file): offsets count from start, and bytes
    // beyond the range read as past the end, as at the end of a file.
    // Buffered bytes stay usable; seek before reading.
    void set_range(std::uint64_t start, std::uint64_t length);
    // Length of the range (the whole file by default).
    std::uint64_t size() const { return range_end_ - range_start_; }
    // Offset in the range of the next byte.
    std::uint64_t tell() const { return buf_start_ + pos_ - range_start_; }
    // Bytes left before the end of the range.
    std::uint64_t remaining() const {
        const std::uint64_t at = buf_start_ + pos_;
        return at < range_end_ ? range_end_ - at : 0;
    }

    // Each refill reads at most this many bytes (at most the buffer's size):
    // small for callers that jump about and read a few bytes each time.
    void set_read_size(std::size_t n);

    // Next byte 0..255, or -1 past the end.
    int get() { return pos_ < lim_ ? buf_[pos_++] : get_slow(); }

    // n bytes; those past the end are 0xFF.
    void read(unsigned char* dst, std::size_t n);
    void skip(std::uint64_t n);

    // Direct access for the decoders: the bytes buffered now (refilled when
    // none are; none at the end), then how many were used.
    const unsigned char* peek(std::size_t& available) {
        if (pos_ == lim_) refill();
        available = lim_ - pos_;
        return buf_ + pos_;
    }
    void consume(std::size_t n) { pos_ += n; }

    // Seeking past the end is allowed; reads there are past the end.
    void seek(std::uint64_t offset);

    // The caller wrote these bytes to the file at offset (of the range): the
    // buffered copy takes them too, so nothing needs reading again.
    void patch(std::uint64_t offset, const unsigned char* bytes, std::size_t n);

    // Bytes read past the end since the last clear_past_end().
    std::uint64_t past_end() const { return past_end_; }
    void clear_past_end() { past_end_ = 0; }

    // The decoders stop early once past_end() exceeds this limit (by default
    // never), so that a damaged header cannot make them run for gigabytes.
    void set_past_end_limit(std::uint64_t limit) { limit_ = limit; }
    bool exhausted() const { return past_end_ > limit_; }

private:
    int get_slow();
    bool refill();
    void set_limit();

    std::FILE* file_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;          // bytes in the buffer
    std::size_t lim_ = 0;          // of them, those inside the range
    std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
    std::uint64_t file_size_ = 0;
    std::uint64_t range_start_ = 0;
    std::uint64_t range_end_ = 0;
    std::size_t read_size_ = stream_buffer_size;
    std::uint64_t past_end_ = 0;
    std::uint64_t limit_ = UINT64_MAX;
    unsigned char buf_[stream_buffer_size];
};

class OutFile {
public:
    // Takes over the file's buffering: writes reach the system in large
    // blocks, and a failing write (disk full) is seen within a block. A file
    // that outgrows one buffer moves into the second thread's larger block;
    // one that outgrows that too is written by the second thread, a block at
    // a time, while the caller fills the next block (one file at a time has
    // that thread; the others write in the caller's thread). What is left
    // at a flush the caller writes itself, as it waits for it anyway.
    explicit OutFile(std::FILE* f);
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    void put(unsigned char b) {
        if (len_ == cap_) spill();
        buf_[len_++] = b;
    }
    void write(const unsigned char* src, std::size_t n) {
        if (n <= cap_ - len_) {
            std::memcpy(buf_ + len_, src, n);
            len_ += n;
        } else {
            write_slow(src, n);
        }
    }
    void fill(unsigned char b, std::size_t n) {
        if (n <= cap_ - len_) {
            std::memset(buf_ + len_, b, n);
            len_ += n;
        } else {
            fill_slow(b, n);
        }
    }

    // Room for n bytes (n at most stream_buffer_size) and out_slack more that
    // may be scribbled on; commit says how many of them count.
    static constexpr std::size_t out_slack = 256;
    unsigned char* reserve(std::size_t n) {
        if (cap_ - len_ < n) spill();
        return buf_ + len_;
    }
    void commit(std::size_t n) { len_ += n; }
    // Bytes that fit before the buffer must be handed on (at least n after
    // reserve(n)).
    std::size_t room() const { return cap_ - len_; }

    // Length written so far, counting what is still buffered, up to the limit.
    std::uint64_t tell() const { return std::min(flushed_ + std::max(len_, high_), limit_); }
    // A seek within what is still buffered costs nothing: a small file's
    // headers are written again before any of it reaches the system.
    void seek(std::uint64_t offset);

    // Bytes beyond offset max_length are not written: the file ends there.
    void set_limit(std::uint64_t max_length) { limit_ = max_length; }
    // True once anything was offered beyond the limit.
    bool over_limit() const { return dropped_ || flushed_ + std::max(len_, high_) > limit_; }

    // While on, the second thread is not taken: for bytes copied as they
    // are, which it would only carry from one processor's cache to
    // another's. (A file that has it already keeps it.)
    void write_in_this_thread(bool on) { one_thread_ = on; }

    bool failed() const { return failed_; }
    // errno of the first failure, when the system gave one.
    int error() const { return error_; }
    // Everything written so far is in the file (the second thread's writes
    // included) when this returns.
    bool flush();
    // Flushes and closes the file; false if any write or the close failed.
    bool close();

private:
    // The buffer is full: its bytes go to the second thread when they can,
    // else to the file.
    void spill();
    // Takes the second thread, if it is free and this build has one.
    bool take_writer();
    void release_writer();
    // The buffer's n bytes to the second thread, once settle() has seen its
    // last block done; the other block is the buffer now.
    void hand_on(std::size_t n);
    // Waits for the second thread's block, and takes its outcome.
    void settle();
    // The buffer to the file from this thread, seeking back where a seek
    // left the position behind the end.
    void write_buffer();
    void write_slow(const unsigned char* src, std::size_t n);
    void fill_slow(unsigned char b, std::size_t n);
    // Writes n bytes at file offset flushed_, as far as the limit allows.
    void write_through(const unsigned char* src, std::size_t n);
    void fail();

    std::FILE* file_;
    unsigned char* buf_;          // own_, or a block of the second thread's
    std::size_t cap_ = stream_buffer_size;
    std::size_t len_ = 0;         // the write position in the buffer
    std::size_t high_ = 0;        // the buffer's end, when a seek went back
    std::uint64_t flushed_ = 0;   // file offset of buf_[0]
    bool failed_ = false;
    int error_ = 0;
    bool dropped_ = false;
    bool threaded_ = false;       // this file has the second thread
    bool one_thread_ = false;     // ... and does not take it now
    std::uint64_t limit_ = UINT64_MAX;
    unsigned char own_[stream_buffer_size + out_slack];
};

}  // namespace picfmt
