// The PNG reader over any bytes: it ends, in memory of a few rows and a
// scratch no larger than its rows, and when it says the file is sound it has
// given every row, each once, of the size its header says.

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
    bool append(const unsigned char* data, std::size_t n) override {
        if (reading_) fuzz::fail("a pass written after the rows were gathered");
        bytes_.insert(bytes_.end(), data, data + n);
        return true;
    }
    bool read_at(std::uint64_t at, unsigned char* to, std::size_t n) override {
        reading_ = true;
        if (at > bytes_.size() || n > bytes_.size() - at) fuzz::fail("a pass row read past what was written");
        std::memcpy(to, bytes_.data() + at, n);
        return true;
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
    bool reading_ = false;
};

class Rows : public webfmt::PngReceiver {
public:
    bool begin(const webfmt::PngInfo& info) override {
        if (began_) fuzz::fail("begin twice");
        began_ = true;
        info_ = info;
        return true;
    }
    bool row(const unsigned char* pixels) override {
        if (!began_) fuzz::fail("a row before begin");
        if (++rows_ > info_.height) fuzz::fail("more rows than the height");
        // Every byte of the row is readable (the sanitizers see to it).
        unsigned sum = 0;
        for (std::uint64_t i = 0; i < info_.row_bytes(); ++i) sum += pixels[i];
        sink_ ^= sum;
        return true;
    }
    std::uint64_t rows() const { return rows_; }
    const webfmt::PngInfo& info() const { return info_; }

private:
    bool began_ = false;
    webfmt::PngInfo info_;
    std::uint64_t rows_ = 0;
    unsigned sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes source(data, size);
    Scratch scratch;
    Rows rows;
    std::string damage;
    const bool ok = webfmt::read_png(source, size, scratch, rows, damage);
    if (ok && rows.rows() != rows.info().height) fuzz::fail("a sound PNG short of its rows");
    if (!ok && damage.empty()) fuzz::fail("a failure without a reason");
    if (scratch.size() > std::uint64_t(size) * 1032) fuzz::fail("a scratch beyond what the input can hold");
    return 0;
}
