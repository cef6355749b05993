/*
 * Converts a PNG into an uncompressed Windows bitmap in a temporary file, so that it can be read
 * on like a bitmap input. BitmapOfPng::make runs the conversion: FileSource gives the PNG reader
 * its bytes, FileScratch holds what the reader must set aside, and BitmapWriter receives the
 * picture. Its begin must come first, since it writes the headers and sets the depth, tables and
 * buffer that row_piece relies on. Writes to the bitmap are not checked one by one; make looks at
 * the stream's error state once at the end.
 */
#include "png_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform.h"
#include "png_read.h"
#include "report.h"

namespace picjoin {

namespace {

using picfmt::report_failure;

// The file header and the info header; the colour table follows them, so its size added to this
// gives where the pixels start.
constexpr std::size_t bitmap_header_size = 14 + 40;

// Low byte first whatever the machine's own order: 0x4D42 goes out as 42 4D, the letters "BM".
void put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Reads on from where the file stands, so make rewinds it first. The file is not closed here. A
// short count may mean the end or an error; make tells them apart with ferror.
class FileSource : public webfmt::Source {
public:
    explicit FileSource(std::FILE* f) : f_(f) {}
    std::size_t read(unsigned char* to, std::size_t n) override { return std::fread(to, 1, n, f_); }

private:
    std::FILE* f_;
};

// What the PNG reader keeps aside (the row above of a wide picture, the
// passes of an interlaced one) in a file beside the output, made when first
// written; it says itself what went wrong.
class FileScratch : public webfmt::Scratch {
public:
    explicit FileScratch(const std::string& beside) : beside_(beside) {}
    // Closed before it is removed, since some platforms refuse to remove an open file.
    ~FileScratch() override {
        if (file_) std::fclose(file_);
        if (!temp_.empty()) picfmt::remove_file(temp_);
    }
    // Seeking before each write and read is also what lets one stream opened for both switch
    // between them, as C requires a positioning call there.
    bool write_at(std::uint64_t at, const unsigned char* data, std::size_t n) override {
        if (!open()) return false;
        if (!picfmt::seek_file(file_, at) || std::fwrite(data, 1, n, file_) != n)
            return failure("Can not write to a file beside '%s' to read a PNG in%s\n", errno);
        return true;
    }
    // A short read is a failure: the reader asks only for bytes it expects to have been written.
    bool read_at(std::uint64_t at, unsigned char* to, std::size_t n) override {
        if (!open()) return false;
        if (!picfmt::seek_file(file_, at) || std::fread(to, 1, n, file_) != n)
            return failure("Can not read from a file beside '%s' to read a PNG in%s\n", errno);
        return true;
    }

private:
    // Made for writing only: opened again for reading and writing.
    bool open() {
        if (file_) return true;
        if (!temp_.empty()) return false;  // failed before, and said so
        std::FILE* made = picfmt::create_temp_beside(beside_, temp_, true);
        if (!made) {
            // No file was made, so the destructor has none to remove, and a later call tries
            // again.
            temp_.clear();
            return failure("Can not create a file beside '%s' to read a PNG in%s\n", errno);
        }
        std::fclose(made);
        file_ = picfmt::open_file(temp_, "r+b");
        if (!file_) return failure("Can not create a file beside '%s' to read a PNG in%s\n", errno);
        return true;
    }
    // Drops the file but keeps temp_: open then sees a name without a file and fails quietly, so
    // the trouble is reported once, and the destructor still removes the file. The error comes as
    // an argument because closing could change errno.
    bool failure(const char* format, int error) {
        report_failure(format, beside_.c_str(), picfmt::system_reason(error).c_str());
        if (file_) std::fclose(file_);
        file_ = nullptr;
        return false;
    }

    std::string beside_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

// Each row of the PNG as a row of the bitmap, into its file.
class BitmapWriter : public webfmt::PngReceiver {
public:
    // out stays the caller's to close; make needs the result of that close.
    BitmapWriter(const std::string& name, std::FILE* out) : name_(name), out_(out) {}

    bool begin(const webfmt::PngInfo& info) override;
    bool row_piece(const unsigned char* bytes, std::size_t n, std::uint64_t at) override;

private:
    void take_picture_depth(const webfmt::PngInfo& info, std::vector<unsigned char>& table);
    // Returns false so that a converter can report and stop the reading in one statement;
    // past_palette does the same.
    bool not_opaque() {
        report_failure("'%s' has pixels that are not fully opaque, which help pictures can not show: flatten it "
                       "first, e.g. convert in.png -background white -flatten out.png\n",
                       name_.c_str());
        return false;
    }
    bool past_palette() {
        report_failure("'%s' is damaged: a pixel's index lies past its palette\n", name_.c_str());
        return false;
    }
    bool index_pixels(const unsigned char* bytes, std::uint32_t count);
    bool indexed_colour_pixels(const unsigned char* bytes, std::uint32_t count);
    bool colour_pixels(const unsigned char* bytes, std::uint32_t count);

    std::string name_;
    std::FILE* out_;
    webfmt::PngInfo info_;
    unsigned bits_ = 0;          // of the bitmap
    unsigned entries_ = 0;       // of its colour table
    std::vector<bool> opaque_;   // of each index
    // Filled only when indices are to become 24-bit colours; row_piece takes its being non-empty
    // as the sign for that.
    std::vector<unsigned char> colours_;  // of each index: B, G, R, 0
    std::uint64_t png_row_ = 0;  // bytes of a PNG row
    std::uint64_t padding_ = 0;  // bytes after a bitmap row's pixels, to a multiple of 4
    // Sized once in begin for the largest piece; the converters write into it without checking its
    // length.
    std::vector<unsigned char> out_piece_;
};

bool BitmapWriter::begin(const webfmt::PngInfo& info) {
    info_ = info;
    if (info.bit_depth == 16) {
        report_failure("'%s' has 16 bits per channel; picjoin takes 8: convert it first, e.g. convert in.png -depth "
                       "8 out.png\n",
                       name_.c_str());
        return false;
    }
    std::vector<unsigned char> table;
    if (info.colour == webfmt::png_palette || info.colour == webfmt::png_grey) {
        // Bitmaps have no usual depth of 2 bits, so such indices are widened to 4.
        bits_ = info.bit_depth == 2 ? 4 : unsigned(info.bit_depth);
        // A palette may have fewer entries than the depth allows, which is why each pixel's index
        // is checked later.
        entries_ = info.colour == webfmt::png_palette ? unsigned(info.palette.size() / 3) : 1u << info.bit_depth;
        opaque_.assign(entries_, true);
        for (unsigned i = 0; i < entries_; ++i) {
            unsigned char r, g, b;
            if (info.colour == webfmt::png_palette) {
                r = info.palette[3 * i];
                g = info.palette[3 * i + 1];
                b = info.palette[3 * i + 2];
                // The alpha list may be shorter than the palette; entries past its end are opaque.
                // A see-through entry is only marked here: the PNG is refused when a pixel uses
                // it.
                if (i < info.alpha.size() && info.alpha[i] != 255) opaque_[i] = false;
            } else {
                // Spreads the grey levels over 0 to 255: with 2 bits there are 4 entries, giving
                // 0, 85, 170 and 255.
                r = g = b = static_cast<unsigned char>(i * 255 / (entries_ - 1));
                if (info.has_key && info.key[0] == i) opaque_[i] = false;
            }
            table.push_back(b);
            table.push_back(g);
            table.push_back(r);
            table.push_back(0);
        }
    } else {
        bits_ = 24;
    }
    // Must come before the sizes below, as it can change both bits_ and the table they are worked
    // out from.
    take_picture_depth(info, table);
    // Rounded up to 4 bytes: 5 pixels of 24 bits are 120 bits, so the row takes 16 bytes, 15 of
    // pixels and 1 of padding.
    const std::uint64_t row_size = (std::uint64_t(bits_) * info.width + 31) / 32 * 4;
    png_row_ = info.row_bytes();
    padding_ = row_size - (std::uint64_t(bits_) * info.width + 7) / 8;
    // A piece of the PNG's pixels is at most this much of the bitmap's (2
    // bits becoming 4 double them, indices becoming 24 bits take up to 24
    // times as many; RGBA becoming RGB shrinks them).
    const unsigned grow = std::max(2u, bits_ / unsigned(info.bits_per_pixel()) + 1);
    // For 1-bit indices becoming 24-bit colours grow is 24 / 1 + 1 = 25, one more than the 24
    // needed, as the division may round down.
    out_piece_.assign(grow * webfmt::png_piece_size + 4, 0);
    const std::uint64_t pixels_at = bitmap_header_size + table.size();
    const std::uint64_t file_size = pixels_at + row_size * info.height;
    const bool metres = info.has_phys && info.unit_is_metre;

    std::vector<unsigned char> h;
    put16(h, 0x4D42);  // "BM"
    // The field has 32 bits; a larger file gets the highest value instead of a wrapped one.
    put32(h, file_size > 0xFFFFFFFF ? 0xFFFFFFFF : std::uint32_t(file_size));
    put32(h, 0);
    put32(h, std::uint32_t(pixels_at));
    put32(h, 40);
    put32(h, info.width);
    put32(h, std::uint32_t(-std::int64_t(info.height)));  // negative: top row first, as the PNG gives them
    put16(h, 1);
    put16(h, bits_);
    put32(h, 0);  // uncompressed
    // Zero is allowed here for uncompressed bitmaps, so it stands in for a size that does not fit.
    put32(h, row_size * info.height > 0xFFFFFFFF ? 0 : std::uint32_t(row_size * info.height));
    put32(h, metres ? info.x_pixels_per_unit : 0);
    put32(h, metres ? info.y_pixels_per_unit : 0);
    // With 24 bits no table is written, though entries_ may still count the palette in colours_.
    put32(h, bits_ == 24 ? 0 : entries_);
    put32(h, bits_ == 24 ? 0 : entries_);
    h.insert(h.end(), table.begin(), table.end());
    // A failed write shows in the stream's error state, which make checks.
    std::fwrite(h.data(), 1, h.size(), out_);
    return true;
}

// A PNG that picslice reduced (fewer bits, a palette of the colours used)
// goes back to the depth its note gives, and its colour table to the
// picture's size with entries no pixel uses, so that both depth rules take
// it as they took the picture: 24 bits from a palette or grey, or more bits
// and entries for the indices. A note that the pixels do not fit is none.
void BitmapWriter::take_picture_depth(const webfmt::PngInfo& info, std::vector<unsigned char>& table) {
    if (info.picture_bits == 0 || bits_ == 24) return;
    const unsigned bits = info.picture_bits == 2 ? 4 : info.picture_bits == 32 ? 24 : unsigned(info.picture_bits);
    if (bits == 24) {
        // Leaves table empty, so the bitmap gets no colour table, while entries_ and opaque_ stay
        // as they are for checking the indices.
        colours_.swap(table);
        bits_ = 24;
        return;
    }
    // Fewer bits than the indices have, or too few for the entries, would lose pixels: 200 entries
    // do not fit 4 bits, which hold 16.
    if (bits < bits_ || entries_ > (1u << bits)) return;
    bits_ = bits;
    // Never below the entries there are, nor raised by the note past what the depth can index: 5
    // entries with a note of 256 at 8 bits become 256.
    const unsigned entries = std::max(entries_, std::min(info.picture_entries, 1u << bits));
    table.resize(4 * std::size_t(entries), 0);
    // Kept as long as entries_, the only bound checked before opaque_ is indexed.
    opaque_.resize(entries, true);
    entries_ = entries;
}

// count indices of a palette or grey PNG as colours of 24 bits.
bool BitmapWriter::indexed_colour_pixels(const unsigned char* bytes, std::uint32_t count) {
    const unsigned depth = unsigned(info_.bit_depth), per_byte = 8 / depth, mask = (1u << depth) - 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The leftmost pixel is in the highest bits: at depth 2, pixel 5 is in byte 1, shifted
        // down by 8 - 2 * 2 = 4.
        const unsigned index = (bytes[i / per_byte] >> (8 - depth * (i % per_byte + 1))) & mask;
        if (index >= entries_) return past_palette();
        if (!opaque_[index]) return not_opaque();
        // The entry is already in the bitmap's order of blue, green, red; its fourth byte is left
        // out.
        std::memcpy(out_piece_.data() + 3 * std::size_t(i), &colours_[4 * std::size_t(index)], 3);
    }
    return true;
}

// count indices from a byte of the PNG's row, which starts a byte of the bitmap's too.
bool BitmapWriter::index_pixels(const unsigned char* bytes, std::uint32_t count) {
    const unsigned depth = unsigned(info_.bit_depth), per_byte = 8 / depth, mask = (1u << depth) - 1;
    const unsigned out_per_byte = 8 / bits_;
    // Indices are ORed in below, so what the previous piece left must go first.
    std::memset(out_piece_.data(), 0, (std::size_t(count) * bits_ + 7) / 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned index = (bytes[i / per_byte] >> (8 - depth * (i % per_byte + 1))) & mask;
        if (index >= entries_) return past_palette();
        if (!opaque_[index]) return not_opaque();
        // Going from 2 bits to 4, pixel 1 lands in the low half of byte 0, its shift being 8 - 4 *
        // 2 = 0.
        out_piece_[i / out_per_byte] |= static_cast<unsigned char>(index << (8 - bits_ * (i % out_per_byte + 1)));
    }
    return true;
}

bool BitmapWriter::colour_pixels(const unsigned char* bytes, std::uint32_t count) {
    const int channels = info_.channels();
    for (std::uint32_t x = 0; x < count; ++x) {
        const unsigned char* p = bytes + std::size_t(x) * channels;
        unsigned char r, g, b;
        if (info_.colour == webfmt::png_grey_alpha) {
            if (p[1] != 255) return not_opaque();
            r = g = b = p[0];
        } else {
            if (info_.colour == webfmt::png_rgba && p[3] != 255) return not_opaque();
            r = p[0];
            g = p[1];
            b = p[2];
            // An RGB PNG may name one colour as transparent; a pixel of exactly that colour counts
            // as not opaque.
            if (info_.has_key && info_.key[0] == r && info_.key[1] == g && info_.key[2] == b) return not_opaque();
        }
        unsigned char* q = out_piece_.data() + 3 * std::size_t(x);
        q[0] = b;
        q[1] = g;
        q[2] = r;
    }
    return true;
}

// Takes n bytes of a PNG row, starting at byte at; a wide row may come in several pieces, which
// follow each other in the file.
bool BitmapWriter::row_piece(const unsigned char* bytes, std::size_t n, std::uint64_t at) {
    const unsigned png_bits = unsigned(info_.bits_per_pixel());
    const std::uint64_t x0 = at * 8 / png_bits;
    // The row's last byte may hold unused bits: 10 pixels of 1 bit fill 2 bytes, which would count
    // as 16, so the last piece ends at the width.
    const std::uint64_t end = at + n == png_row_ ? info_.width : (at + n) * 8 / png_bits;
    const std::uint32_t count = static_cast<std::uint32_t>(end - x0);
    // colours_ is asked first, because bits_ is 24 in that case too while the PNG's bytes are
    // still indices.
    const bool taken = !colours_.empty() ? indexed_colour_pixels(bytes, count)
                       : bits_ == 24       ? colour_pixels(bytes, count)
                                           : index_pixels(bytes, count);
    if (!taken) return false;
    std::fwrite(out_piece_.data(), 1, (std::size_t(count) * bits_ + 7) / 8, out_);
    // Only the row's last piece is padded, with 0 to 3 bytes.
    if (at + n == png_row_) {
        static const unsigned char zeros[4] = {0, 0, 0, 0};
        std::fwrite(zeros, 1, static_cast<std::size_t>(padding_), out_);
    }
    return true;
}

}  // namespace

bool is_png(const unsigned char* head, std::size_t n) { return webfmt::is_png(head, n); }

// Takes off .png in any case, so house.PNG gives house; a name with another extension comes back
// whole.
std::string png_picture_name(const std::string& name) {
    const std::size_t dot = picfmt::extension_pos(name);
    if (picfmt::equal_ignoring_case(name.substr(dot), ".png")) return name.substr(0, dot);
    return name;
}

// temp_ is set even when make failed midway, so the temporary file goes in that case too.
BitmapOfPng::~BitmapOfPng() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) picfmt::remove_file(temp_);
}

// png must be open for reading and allow seeking; it is left open. On success file_ stands at the
// start of the finished bitmap and size_ holds its length.
bool BitmapOfPng::make(const std::string& name, std::FILE* png, const std::string& beside) {
    const std::int64_t size = picfmt::seek_file_end(png) ? picfmt::tell_file(png) : -1;
    if (size < 0 || !picfmt::seek_file(png, 0)) {
        report_failure("Can not read from '%s'\n", name.c_str());
        return false;
    }
    std::FILE* out = picfmt::create_temp_beside(beside, temp_, true);
    if (!out) {
        report_failure("Can not create a file beside '%s' to convert a PNG in%s\n", beside.c_str(),
                       picfmt::system_reason(errno).c_str());
        return false;
    }
    FileSource source(png);
    FileScratch scratch(beside);
    BitmapWriter writer(name, out);
    std::string damage;
    const bool read = webfmt::read_png(source, std::uint64_t(size), scratch, writer, damage);
    const bool written = !std::ferror(out);
    // Kept before fclose, which may change errno.
    const int saved = errno;
    // Closing writes out what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(out) == 0;
    // With no read error and no damage text, the writer or the scratch file has already reported
    // why it stopped, and a second line would be noise.
    if (!read) {
        if (std::ferror(png))
            report_failure("Can not read from '%s'\n", name.c_str());
        else if (!damage.empty())
            report_failure("'%s' %s\n", name.c_str(), damage.c_str());
        return false;
    }
    if (!written || !closed) {
        report_failure("Can not write to a file beside '%s' to convert a PNG in%s\n", beside.c_str(),
                       picfmt::system_reason(written ? errno : saved).c_str());
        return false;
    }
    file_ = picfmt::open_file(temp_, "rb");
    const std::int64_t bitmap_size = file_ && picfmt::seek_file_end(file_) ? picfmt::tell_file(file_) : -1;
    if (bitmap_size < 0 || !picfmt::seek_file(file_, 0)) {
        report_failure("Can not read from a file beside '%s' to convert a PNG in%s\n", beside.c_str(),
                       picfmt::system_reason(errno).c_str());
        return false;
    }
    size_ = std::uint64_t(bitmap_size);
    return true;
}

}  // namespace picjoin
