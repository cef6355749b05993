// Pictures packed as streams: the plain bytes go from the input file
// through the encoders into the spool, and the container is written from
// the spool and the inputs, so that memory does not grow with the
// pictures' size.

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "picfmt.h"
#include "picjoin.h"
#include "platform.h"
#include "report.h"

namespace picjoin {

namespace {

using picfmt::report_failure;

// Copies in large blocks: a stored picture copied in blocks of 128 KiB took
// a quarter longer than cp, in blocks of 512 KiB as long (and the system's
// own copy, at offsets that differ within a page, half as long again).
constexpr std::size_t copy_block = 512 * 1024;
// A candidate packing's bytes, kept in memory up to this, else in a file.
constexpr std::size_t candidate_memory = 64 * 1024;

// Bytes to several sinks.
class Fan : public picfmt::PackSink {
public:
    void add(picfmt::PackSink& s) { sinks_.push_back(&s); }
    void write(const unsigned char* data, std::size_t n) override {
        for (picfmt::PackSink* s : sinks_) s->write(data, n);
    }

private:
    std::vector<picfmt::PackSink*> sinks_;
};

// Bytes into an open file, the first failure kept.
class FileSink : public picfmt::PackSink {
public:
    explicit FileSink(std::FILE* f) : f_(f) {}
    void write(const unsigned char* data, std::size_t n) override {
        if (failed_ || n == 0) return;
        if (std::fwrite(data, 1, n, f_) != n) {
            failed_ = true;
            error_ = errno;
        }
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    std::FILE* f_;
    bool failed_ = false;
    int error_ = 0;
};

bool spool_failed(const std::string& output, const Spool& spool) {
    if (!spool.failed()) return false;
    report_failure("Can not write to a file beside '%s' for the packed pictures%s\n", output.c_str(),
                   picfmt::system_reason(spool.error()).c_str());
    return true;
}

// size bytes of an input file from offset on.
bool copy_range(const DataRange& range, picfmt::PackSink& out) {
    std::FILE* f = picfmt::open_file(range.file, "rb");
    bool ok = f && picfmt::seek_file(f, range.offset);
    if (ok) {
        std::unique_ptr<unsigned char[]> block(new unsigned char[copy_block]);
        for (std::uint64_t left = range.size; ok && left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, copy_block));
            ok = std::fread(block.get(), 1, want, f) == want;
            if (ok) out.write(block.get(), want);
            left -= want;
        }
    }
    if (f) std::fclose(f);
    if (!ok) report_failure("Can not read from '%s'\n", range.file.c_str());
    return ok;
}

}  // namespace

Spool::Spool(const std::string& output, std::size_t memory_max) : output_(output), memory_max_(memory_max) {}

Spool::~Spool() {
    if (back_) std::fclose(back_);
    if (file_) std::fclose(file_);
    if (!temp_.empty()) picfmt::remove_file(temp_);
}

void Spool::write(const unsigned char* data, std::size_t n) {
    if (failed_ || n == 0) return;
    size_ += n;
    if (!file_ && memory_.size() + n <= memory_max_) {
        memory_.insert(memory_.end(), data, data + n);
        return;
    }
    if (!file_) {
        file_ = picfmt::create_temp_beside(output_, temp_);
        if (!file_) {
            temp_.clear();
            failed_ = true;
            error_ = errno;
            return;
        }
        if (!memory_.empty() && std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size()) {
            failed_ = true;
            error_ = errno;
            return;
        }
        ByteVector().swap(memory_);
    }
    if (std::fwrite(data, 1, n, file_) != n) {
        failed_ = true;
        error_ = errno;
    }
}

bool Spool::copy(std::uint64_t offset, std::uint64_t size, picfmt::PackSink& out) {
    if (failed_ || offset + size > size_) return false;
    if (!file_) {
        out.write(memory_.data() + offset, static_cast<std::size_t>(size));
        return true;
    }
    if (std::fflush(file_) != 0) {
        failed_ = true;
        error_ = errno;
        return false;
    }
    if (!back_) {
        // The file was made for writing only: read back through a name of its own.
        if (!(back_ = picfmt::open_file(temp_, "rb"))) {
            failed_ = true;
            error_ = errno;
            return false;
        }
    }
    if (!picfmt::seek_file(back_, offset)) return false;
    std::unique_ptr<unsigned char[]> block(new unsigned char[copy_block]);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, copy_block));
        if (std::fread(block.get(), 1, want, back_) != want) {
            failed_ = true;
            error_ = errno;
            return false;
        }
        out.write(block.get(), want);
        left -= want;
    }
    return true;
}

namespace {

// Bytes on their way to another sink, counted.
class CountingSink : public picfmt::PackSink {
public:
    explicit CountingSink(picfmt::PackSink& out) : out_(out) {}
    void write(const unsigned char* data, std::size_t n) override {
        out_.write(data, n);
        count_ += n;
    }
    std::uint64_t count() const { return count_; }

private:
    picfmt::PackSink& out_;
    std::uint64_t count_ = 0;
};

}  // namespace

bool pack_picture(const PackOptions& options, std::uint64_t plain_size,
                  const std::function<bool(picfmt::PackSink&)>& feed, const DataRange& direct, Spool& spool,
                  int& method, DataRange& data, std::uint64_t* runlen_stage) {
    const bool has_direct = !direct.file.empty();
    data = DataRange();
    if (runlen_stage) *runlen_stage = 0;
    if (options.packing != Packing::smallest) {
        method = options.packing == Packing::stored ? 0
                 : options.packing == Packing::runlen ? 1
                 : options.packing == Packing::lz77   ? 2
                                                      : 3;
        if (method == 0 && has_direct) {
            data = direct;
            return true;
        }
        data.offset = spool.size();
        if (method == 3) {  // the two stages apart, the run-length stream counted between them
            std::unique_ptr<picfmt::Encoder> lz77 = picfmt::lz77_encoder(spool, options.parse);
            CountingSink stage(*lz77);
            std::unique_ptr<picfmt::Encoder> runlen = picfmt::runlen_encoder(stage);
            if (!feed(*runlen)) return false;
            runlen->finish();
            lz77->finish();
            if (runlen_stage) *runlen_stage = stage.count();
        } else {
            std::unique_ptr<picfmt::Encoder> e = picfmt::packing_encoder(method, spool, options.parse);
            if (!feed(*e)) return false;
            e->finish();
        }
        data.size = spool.size() - data.offset;
        return !spool_failed(spool.output(), spool);
    }

    // One pass through every candidate, each packing into a spool of its
    // own; the smallest goes on into the run's spool. LZ77 over run-length
    // takes a second pass, so that one LZ77 encoder's memory is in use at a
    // time.
    const std::string& output = spool.output();
    const bool both = options.runlen_lz77_read;
    Spool stored_bytes(output, candidate_memory), runlen_bytes(output, candidate_memory),
        lz77_bytes(output, candidate_memory), both_bytes(output, candidate_memory);
    {
        std::unique_ptr<picfmt::Encoder> runlen = picfmt::runlen_encoder(runlen_bytes);
        std::unique_ptr<picfmt::Encoder> lz77 = picfmt::lz77_encoder(lz77_bytes, options.parse);
        Fan fan;
        if (!has_direct) fan.add(stored_bytes);
        fan.add(*runlen);
        fan.add(*lz77);
        if (!feed(fan)) return false;
        runlen->finish();
        lz77->finish();
    }
    if (both) {
        std::unique_ptr<picfmt::Encoder> e = picfmt::packing_encoder(3, both_bytes, options.parse);
        if (!feed(*e)) return false;
        e->finish();
    }
    Spool* candidates[] = {&stored_bytes, &runlen_bytes, &lz77_bytes, &both_bytes};
    for (Spool* c : candidates)
        if (spool_failed(output, *c)) return false;
    // On a tie the simpler.
    method = 0;
    std::uint64_t smallest = plain_size;
    for (int m = 1; m <= (both ? 3 : 2); ++m) {
        if (candidates[m]->size() < smallest) {
            smallest = candidates[m]->size();
            method = m;
        }
    }
    if (method == 0 && has_direct) {
        data = direct;
        return true;
    }
    // The run-length candidate is the stream the LZ77 stage packed.
    if (method == 3 && runlen_stage) *runlen_stage = runlen_bytes.size();
    data.offset = spool.size();
    data.size = smallest;
    if (!candidates[method]->copy(0, smallest, spool)) {
        report_failure("Can not read back a file beside '%s' for the packed pictures%s\n", output.c_str(),
                       picfmt::system_reason(candidates[method]->error()).c_str());
        return false;
    }
    return !spool_failed(output, spool);
}

bool put_record(const std::string& name, const Record& r, Spool& spool, picfmt::PackSink& out) {
    out.write(r.head.data(), r.head.size());
    if (r.data.size > 0) {
        if (!r.data.file.empty()) {
            if (!copy_range(r.data, out)) return false;
        } else if (!spool.copy(r.data.offset, r.data.size, out)) {
            report_failure("Can not read back a file beside '%s' for the packed pictures%s\n", name.c_str(),
                           picfmt::system_reason(spool.error()).c_str());
            return false;
        }
    }
    out.write(r.tail.data(), r.tail.size());
    return true;
}

bool put_container(const std::string& name, const std::vector<Picture>& pictures, Spool& spool,
                   picfmt::PackSink& out) {
    ByteVector table;
    put_word(table, 0x706C);  // "lp", as the multi-resolution compiler writes
    put_word(table, static_cast<unsigned>(pictures.size()));
    // Each record once, where the first entry naming it stands.
    std::map<const Record*, std::uint32_t> placed;
    std::vector<const Record*> order;
    std::uint64_t offset = 4 + 4 * std::uint64_t(pictures.size());
    for (const Picture& p : pictures) {
        const auto at = placed.emplace(p.get(), static_cast<std::uint32_t>(offset));
        if (at.second) {
            order.push_back(p.get());
            offset += p->size();
        }
        put_dword(table, at.first->second);
    }
    out.write(table.data(), table.size());
    for (const Record* r : order)
        if (!put_record(name, *r, spool, out)) return false;
    return true;
}

bool write_container(const std::string& name, const std::vector<Picture>& pictures, Spool& spool) {
    std::string temp;
    std::FILE* f = picfmt::create_temp_beside(name, temp);
    if (!f) {
        report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        return false;
    }
    FileSink out(f);
    bool read = false;
    try {
        read = put_container(name, pictures, spool, out);
    } catch (...) {
        // Out of memory on the way: no half-written file is left beside it.
        std::fclose(f);
        picfmt::remove_file(temp);
        throw;
    }
    const bool closed = std::fclose(f) == 0;
    const int saved = errno;
    if (read && (out.failed() || !closed)) {
        report_failure("Can not write to '%s'%s\n", name.c_str(),
                       picfmt::system_reason(out.failed() ? out.error() : saved).c_str());
    }
    if (!read || out.failed() || !closed) {
        picfmt::remove_file(temp);
        return false;
    }
    if (!picfmt::replace_file(temp, name)) {
        report_failure("Can not create '%s'%s\n", name.c_str(), picfmt::system_reason(errno).c_str());
        picfmt::remove_file(temp);
        return false;
    }
    return true;
}

}  // namespace picjoin
