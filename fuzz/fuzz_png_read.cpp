// The PNG reader over any bytes: it ends, with a scratch no larger than
// what the input can claim, reading only what it wrote there; when it says
// the file is sound it has given every row, each once, in pieces in order,
// of the size its header says.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "png_read.h"

namespace {

class Bytes : public webfmt::Source {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(unsigned char* to, std::size_t n) override {
        const std::size_t m = n < size_ - at_ ? n : size_ - at_;
        if (m != 0) std::memcpy(to, data_ + at_, m);
        at_ += m;
        return m;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

class Scratch : public webfmt::Scratch {
public:
    bool write_at(std::uint64_t at, const unsigned char* data, std::size_t n) override {
        if (at + n > limit_) fuzz::fail("a scratch beyond what the input can hold");
        if (at + n > bytes_.size()) {
            bytes_.resize(static_cast<std::size_t>(at + n));
            written_.resize(static_cast<std::size_t>(at + n));
        }
        std::memcpy(bytes_.data() + at, data, n);
        for (std::size_t i = 0; i < n; ++i) written_[at + i] = true;
        return true;
    }
    bool read_at(std::uint64_t at, unsigned char* to, std::size_t n) override {
        if (at > bytes_.size() || n > bytes_.size() - at) fuzz::fail("a scratch read past what was written");
        for (std::size_t i = 0; i < n; ++i)
            if (!written_[at + i]) fuzz::fail("a scratch byte read before it was written");
        std::memcpy(to, bytes_.data() + at, n);
        return true;
    }
    explicit Scratch(std::uint64_t limit) : limit_(limit) {}

private:
    std::vector<unsigned char> bytes_;
    std::vector<bool> written_;
    std::uint64_t limit_;
};

class Rows : public webfmt::PngReceiver {
public:
    bool begin(const webfmt::PngInfo& info) override {
        if (began_) fuzz::fail("begin twice");
        began_ = true;
        info_ = info;
        return true;
    }
    bool row_piece(const unsigned char* bytes, std::size_t n, std::uint64_t at) override {
        if (!began_) fuzz::fail("a piece before begin");
        if (n == 0 || n > webfmt::png_piece_size) fuzz::fail("a piece of no bytes or of too many");
        if (at != at_) fuzz::fail("a piece out of its place");
        if (at == 0 && ++rows_ > info_.height) fuzz::fail("more rows than the height");
        // Every byte of the piece is readable (the sanitizers see to it).
        unsigned sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
        sink_ ^= sum;
        at_ = at + n;
        if (at_ > info_.row_bytes()) fuzz::fail("a row longer than its width");
        if (at_ == info_.row_bytes()) at_ = 0;
        return true;
    }
    std::uint64_t rows() const { return rows_; }
    const webfmt::PngInfo& info() const { return info_; }

private:
    bool began_ = false;
    webfmt::PngInfo info_;
    std::uint64_t rows_ = 0, at_ = 0;
    unsigned sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes source(data, size);
    // The rows above and the passes take at most what the header check lets
    // the input claim.
    Scratch scratch(std::uint64_t(size) * 1032 * 2 + 64);
    Rows rows;
    std::string damage;
    const bool ok = webfmt::read_png(source, size, scratch, rows, damage);
    if (ok && rows.rows() != rows.info().height) fuzz::fail("a sound PNG short of its rows");
    if (!ok && damage.empty()) fuzz::fail("a failure without a reason");
    return 0;
}
