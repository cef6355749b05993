// A bitmap in the fewest bits per pixel that hold its colours exactly: a
// picture that an image editor wrote back in 24 bits (or with a wider index
// than its colour table needs) goes into the container in the depth it had.
// Both steps walk the rows as they are read, a piece at a time: one pass
// to learn the colours, one to convert them on the way to the encoders.

#include <algorithm>

#include "picjoin.h"

namespace picjoin {

namespace {

std::uint64_t row_size_of(unsigned bits, std::uint32_t width) { return (std::uint64_t(bits) * width + 31) / 32 * 4; }

unsigned bits_for(std::size_t colours) { return colours <= 2 ? 1 : colours <= 16 ? 4 : colours <= 256 ? 8 : 24; }

// Hands each pixel of rows that come in pieces of any size to a visitor:
// pixel(value), an index, or for 24 bits blue | green << 8 | red << 16;
// row_end() after each row's last byte (its padding skipped). Once the
// visitor is done() the rest is only read past.
template <class Visitor>
class PixelWalker : public picfmt::PackSink {
public:
    PixelWalker(unsigned bits, std::uint32_t width, Visitor& visitor)
        : bits_(bits), width_(width), row_size_(row_size_of(bits, width)), visitor_(visitor) {}

    void write(const unsigned char* data, std::size_t n) override {
        if (visitor_.done()) return;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned byte = data[i];
            if (x_ < width_) {
                if (bits_ == 24) {
                    colour_ |= std::uint32_t(byte) << (8 * carried_);
                    if (++carried_ == 3) {
                        visitor_.pixel(colour_);
                        ++x_;
                        colour_ = 0;
                        carried_ = 0;
                    }
                } else {
                    const unsigned per_byte = 8 / bits_, mask = (1u << bits_) - 1;
                    for (unsigned k = 0; k < per_byte && x_ < width_; ++k, ++x_)
                        visitor_.pixel((byte >> (8 - bits_ * (k + 1))) & mask);
                }
            }
            if (++at_ == row_size_) {
                at_ = 0;
                x_ = 0;
                visitor_.row_end();
            }
        }
    }

private:
    unsigned bits_;
    std::uint32_t width_;
    std::uint64_t row_size_;
    Visitor& visitor_;
    std::uint64_t at_ = 0;  // the byte of the row
    std::uint32_t x_ = 0;
    std::uint32_t colour_ = 0;
    unsigned carried_ = 0;
};

// Whether every index lies inside a colour table of `entries`.
struct IndexCheck {
    std::size_t entries;
    bool outside = false;
    void pixel(std::uint32_t index) {
        if (index >= entries) outside = true;
    }
    void row_end() {}
    bool done() const { return outside; }
};

// The colours a 24-bit picture uses, sorted; up to one more than 8 bits
// index.
struct ColourCount {
    std::vector<std::uint32_t> colours;
    std::uint32_t last = 0;
    bool any = false;
    void pixel(std::uint32_t c) {
        if ((any && c == last) || colours.size() > 256) return;
        any = true;
        last = c;
        const auto at = std::lower_bound(colours.begin(), colours.end(), c);
        if (at == colours.end() || *at != c) colours.insert(at, c);
    }
    void row_end() {}
    bool done() const { return colours.size() > 256; }
};

// Writes pixels as indices of `bits` into rows padded to 4 bytes, to out in
// blocks; a 24-bit colour becomes its place in the sorted colours.
class Converter {
public:
    Converter(unsigned bits, std::uint32_t width, const std::vector<std::uint32_t>* colours, picfmt::PackSink& out)
        : bits_(bits), per_byte_(8 / bits), row_size_(row_size_of(bits, width)), colours_(colours), out_(out) {
        block_.reserve(block_size);
    }

    void pixel(std::uint32_t value) {
        unsigned index = value;
        if (colours_) {
            if (!cached_ || value != last_) {
                last_ = value;
                last_index_ = unsigned(std::lower_bound(colours_->begin(), colours_->end(), value) - colours_->begin());
                cached_ = true;
            }
            index = last_index_;
        }
        byte_ |= index << (8 - bits_ * (k_ + 1));
        if (++k_ == per_byte_) put_byte();
    }
    bool done() const { return false; }
    void row_end() {
        if (k_ > 0) put_byte();
        while (in_row_ < row_size_) emit(0);
        in_row_ = 0;
    }
    void finish() {
        if (!block_.empty()) out_.write(block_.data(), block_.size());
        block_.clear();
    }

private:
    static constexpr std::size_t block_size = 64 * 1024;

    void put_byte() {
        emit(static_cast<unsigned char>(byte_));
        byte_ = 0;
        k_ = 0;
    }
    void emit(unsigned char b) {
        block_.push_back(b);
        ++in_row_;
        if (block_.size() == block_size) finish();
    }

    unsigned bits_, per_byte_;
    std::uint64_t row_size_;
    const std::vector<std::uint32_t>* colours_;
    picfmt::PackSink& out_;
    ByteVector block_;
    unsigned byte_ = 0, k_ = 0;
    std::uint64_t in_row_ = 0;
    std::uint32_t last_ = 0;
    unsigned last_index_ = 0;
    bool cached_ = false;
};

// The feed of the same rows in `bits`, converted as they are read.
std::function<bool(picfmt::PackSink&)> converted(const BitmapRows& b, unsigned bits,
                                                 std::shared_ptr<const std::vector<std::uint32_t>> colours) {
    return [feed = b.feed, from = b.bits, width = b.width, bits, colours](picfmt::PackSink& out) {
        Converter converter(bits, width, colours.get(), out);
        PixelWalker<Converter> walker(from, width, converter);
        const bool ok = feed(walker);
        converter.finish();
        return ok;
    };
}

// A picture with a colour table holds the colours of its table: the fewest
// bits that index them all, the table and every index kept.
bool index_in_fewest_bits(BitmapRows& b) {
    const std::size_t entries = b.table.size() / 4;
    const unsigned bits = bits_for(entries);
    if (bits >= b.bits) return true;
    IndexCheck check{entries};
    PixelWalker<IndexCheck> walker(b.bits, b.width, check);
    if (!b.feed(walker)) return false;
    if (check.outside) return true;  // outside the table: the picture stays as it is
    b.feed = converted(b, bits, nullptr);
    b.bits = bits;
    return true;
}

// A picture of 24 bits per pixel holds the colours its pixels use: in a
// table of them in ascending order where 8 bits or fewer index them.
bool tabulate_in_fewest_bits(BitmapRows& b) {
    ColourCount count;
    PixelWalker<ColourCount> walker(24, b.width, count);
    if (!b.feed(walker)) return false;
    const unsigned bits = bits_for(count.colours.size());
    if (bits >= 24) return true;
    ByteVector table;
    for (std::uint32_t c : count.colours)
        table.insert(table.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                   static_cast<unsigned char>(c >> 16), 0});
    b.feed = converted(b, bits, std::make_shared<const std::vector<std::uint32_t>>(std::move(count.colours)));
    b.bits = bits;
    b.table.swap(table);
    return true;
}

// Every colour the pixels use, counted once: 24-bit colours in a bit for
// each of them (2 MiB), indices by the table's colours they stand for.
struct ColourSet {
    explicit ColourSet(unsigned bits) : seen(bits == 24 ? (std::size_t(1) << 24) / 64 : 4) {}
    std::vector<std::uint64_t> seen;
    std::uint64_t count = 0;
    void pixel(std::uint32_t c) {
        std::uint64_t& word = seen[c / 64];
        const std::uint64_t bit = std::uint64_t(1) << (c % 64);
        if (!(word & bit)) {
            word |= bit;
            ++count;
        }
    }
    void row_end() {}
    bool done() const { return false; }
};

}  // namespace

bool count_colours(const BitmapRows& b, std::uint64_t& colours) {
    ColourSet used(b.bits);
    PixelWalker<ColourSet> walker(b.bits, b.width, used);
    if (!b.feed(walker)) return false;
    if (b.bits == 24) {
        colours = used.count;
        return true;
    }
    // The table's colours of the indices used, each once.
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t i = 0; i < 256; ++i) {
        if (!(used.seen[i / 64] >> (i % 64) & 1)) continue;
        const std::size_t at = std::size_t(4) * i;
        distinct.push_back(at + 3 < b.table.size() ? std::uint32_t(b.table[at]) | std::uint32_t(b.table[at + 1]) << 8 |
                                                         std::uint32_t(b.table[at + 2]) << 16
                                                   : 0);
    }
    std::sort(distinct.begin(), distinct.end());
    colours = std::uint64_t(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    return true;
}

bool store_in_fewest_bits(BitmapRows& b) {
    if (b.bits == 24) return tabulate_in_fewest_bits(b);
    if (b.bits == 4 || b.bits == 8) return index_in_fewest_bits(b);
    return true;
}

}  // namespace picjoin
