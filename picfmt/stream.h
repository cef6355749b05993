// Buffered binary streams over C files, with the end-of-file rules of the
// picture formats: a byte read past the end is -1 (0xFF when stored), and
// every such byte is counted so that a caller can tell a damaged file from a
// whole one and stop a picture that reads on and on past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace picfmt {

constexpr std::size_t stream_buffer_size = 64 * 1024;

class InFile {
public:
    // The file stands at its start.
    explicit InFile(std::FILE* f);
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    // Next byte 0..255, or -1 past the end of the file.
    int get() { return pos_ < len_ ? buf_[pos_++] : get_slow(); }

    // n bytes; those past the end of the file are 0xFF.
    void read(unsigned char* dst, std::size_t n);
    void skip(std::uint64_t n);

    // Direct access for the decoders: the bytes buffered now (refilled when
    // none are; none at the end of the file), then how many were used.
    const unsigned char* peek(std::size_t& available) {
        if (pos_ == len_) refill();
        available = len_ - pos_;
        return buf_ + pos_;
    }
    void consume(std::size_t n) { pos_ += n; }

    // Seeking past the end is allowed; reads there are past the end.
    void seek(std::uint64_t offset);

    // Drops the buffer, so that the next read sees what was written to the
    // file meanwhile, and puts the file back at the stream's position.
    void invalidate() { seek_outside_buffer(buf_start_ + pos_); }

    // Bytes read past the end of the file since the last clear_past_end().
    std::uint64_t past_end() const { return past_end_; }
    void clear_past_end() { past_end_ = 0; }

    // The decoders stop early once past_end() exceeds this limit (by default
    // never), so that a damaged header cannot make them run for gigabytes.
    void set_past_end_limit(std::uint64_t limit) { limit_ = limit; }
    bool exhausted() const { return past_end_ > limit_; }

private:
    int get_slow();
    void seek_outside_buffer(std::uint64_t offset);
    bool refill();

    std::FILE* file_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
    std::uint64_t size_ = UINT64_MAX;  // length of the file, when known
    bool at_end_ = false;
    std::uint64_t past_end_ = 0;
    std::uint64_t limit_ = UINT64_MAX;
    unsigned char buf_[stream_buffer_size];
};

class OutFile {
public:
    // Takes over the file's buffering: writes reach the system in large
    // blocks, and a failing write (disk full) is seen at once.
    explicit OutFile(std::FILE* f);
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    void put(unsigned char b) {
        if (len_ == stream_buffer_size) flush();
        buf_[len_++] = b;
    }
    void write(const unsigned char* src, std::size_t n) {
        if (n <= stream_buffer_size - len_) {
            std::memcpy(buf_ + len_, src, n);
            len_ += n;
        } else {
            write_slow(src, n);
        }
    }
    void fill(unsigned char b, std::size_t n) {
        if (n <= stream_buffer_size - len_) {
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
        if (stream_buffer_size - len_ < n) flush();
        return buf_ + len_;
    }
    void commit(std::size_t n) { len_ += n; }

    // Length written so far, counting what is still buffered.
    std::uint64_t tell() const { return flushed_ + len_; }
    void seek(std::uint64_t offset);

    bool failed() const { return failed_; }
    bool flush();
    // Flushes and closes the file; false if any write or the close failed.
    bool close();

private:
    void write_slow(const unsigned char* src, std::size_t n);
    void fill_slow(unsigned char b, std::size_t n);

    std::FILE* file_;
    std::size_t len_ = 0;
    std::uint64_t flushed_ = 0;  // file offset of buf_[0]
    bool failed_ = false;
    unsigned char buf_[stream_buffer_size + out_slack];
};

}  // namespace picfmt
