#include "encode.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "worker.h"

namespace picfmt {
namespace {

constexpr std::size_t group_max = 127;
constexpr std::size_t lz_window = 4096;
constexpr std::size_t lz_min = 3;
constexpr std::size_t lz_max = 18;
constexpr std::size_t out_block = 64 * 1024;

// Packed bytes gathered into blocks for the sink.
class Output {
public:
    explicit Output(PackSink& sink) : sink_(sink), buf_(out_block + 256) {}
    // Room for n bytes (at most 256).
    unsigned char* reserve(std::size_t n) {
        if (len_ + n > buf_.size()) flush();
        return buf_.data() + len_;
    }
    void commit(std::size_t n) { len_ += n; }
    void put(const unsigned char* data, std::size_t n) {
        if (len_ + n > buf_.size()) flush();
        if (n > buf_.size()) {
            sink_.write(data, n);
            return;
        }
        std::memcpy(buf_.data() + len_, data, n);
        len_ += n;
    }
    void full_check() {
        if (len_ >= out_block) flush();
    }
    void flush() {
        if (len_ > 0) sink_.write(buf_.data(), len_);
        len_ = 0;
    }

private:
    PackSink& sink_;
    ByteVector buf_;
    std::size_t len_ = 0;
};

inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline bool little_endian() {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The number of clear bits below the lowest set one of v (not 0).
#if defined(__GNUC__) || defined(__clang__)
inline unsigned lowest_set_bit(std::uint64_t v) { return static_cast<unsigned>(__builtin_ctzll(v)); }
#else
inline unsigned lowest_set_bit(std::uint64_t v) {
    unsigned n = 0;
    while (!(v & 0xFF)) {
        v >>= 8;
        n += 8;
    }
    while (!(v & 1)) {
        v >>= 1;
        ++n;
    }
    return n;
}
#endif

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// ---------------------------------------------------------------------------
// Run-length code.

// How many bytes from p (at most limit) equal b.
inline std::size_t run_length(const unsigned char* p, std::size_t limit, unsigned char b, bool words) {
    std::size_t n = 0;
    if (words) {
        const std::uint64_t pattern = ones * b;
        while (n + 8 <= limit) {
            const std::uint64_t x = load8(p + n) ^ pattern;
            if (x != 0) return n + lowest_set_bit(x) / 8;
            n += 8;
        }
    }
    while (n < limit && p[n] == b) ++n;
    return n;
}

// The first j in [from, to) where p[j], p[j + 1] and p[j + 2] are equal
// (p holds at least to + 2 bytes), or to.
inline std::size_t next_triple(const unsigned char* p, std::size_t from, std::size_t to, bool words) {
    std::size_t j = from;
    if (words) {
        while (j + 8 <= to) {
            const std::uint64_t a = load8(p + j);
            const std::uint64_t e = (a ^ load8(p + j + 1)) | (a ^ load8(p + j + 2));
            // A zero byte of e: the lowest one found this way is exact.
            const std::uint64_t zero = (e - ones) & ~e & highs;
            if (zero != 0) return j + lowest_set_bit(zero) / 8;
            j += 8;
        }
    }
    for (; j < to; ++j)
        if (p[j] == p[j + 1] && p[j] == p[j + 2]) return j;
    return to;
}

class RunlenEncoder : public Encoder {
public:
    explicit RunlenEncoder(PackSink& out) : out_(out), in_(block + carry_max + 16) {}

    void write(const unsigned char* data, std::size_t n) override {
        while (n > 0) {
            const std::size_t take = std::min(n, block + carry_max - len_);
            std::memcpy(in_.data() + len_, data, take);
            len_ += take;
            data += take;
            n -= take;
            if (len_ == block + carry_max) encode(false);
        }
    }

    void finish() override {
        encode(true);
        out_.flush();
    }

private:
    static constexpr std::size_t block = 64 * 1024;
    // What a block can leave undecided: a group not yet closed and the two
    // bytes that tell whether a run starts.
    static constexpr std::size_t carry_max = group_max + 2;

    // Writes the groups that the bytes so far decide (all of them at the
    // end) and keeps the rest for the next block.
    void encode(bool final) {
        const unsigned char* p = in_.data();
        const std::size_t n = len_;
        const bool words = little_endian();
        std::size_t i = 0;
        while (i < n) {
            const std::size_t run = run_length(p + i, std::min(group_max, n - i), p[i], words);
            if (!final && i + run == n && run < group_max) break;  // the run may go on
            if (run >= 3) {
                unsigned char* o = out_.reserve(2);
                o[0] = static_cast<unsigned char>(run);
                o[1] = p[i];
                out_.commit(2);
                i += run;
                continue;
            }
            // Literals up to the next run of three, which can start no later
            // than two bytes before the end.
            const std::size_t reach = std::min(i + group_max, n);
            const bool seen = reach + 2 <= n;
            const std::size_t scan_to = seen ? reach : n >= i + 2 ? n - 2 : i;
            std::size_t j = next_triple(p, i, scan_to, words);
            if (j == scan_to && !seen) {
                if (!final) break;  // the last bytes may start a run
                j = reach;
            }
            unsigned char* o = out_.reserve(1 + (j - i));
            o[0] = static_cast<unsigned char>(0x80 + (j - i));
            std::memcpy(o + 1, p + i, j - i);
            out_.commit(1 + (j - i));
            i = j;
        }
        std::memmove(in_.data(), p + i, n - i);
        len_ = n - i;
        out_.full_check();
    }

    Output out_;
    ByteVector in_;
    std::size_t len_ = 0;
};

// ---------------------------------------------------------------------------
// LZ77 code.

// Where a parse puts its items.
class ItemSink {
public:
    virtual ~ItemSink() = default;
    virtual void literal(unsigned char b) = 0;
    virtual void reference(std::size_t length, std::size_t distance) = 0;
};

// Items into flag groups: a flag byte, then up to 8 literals and references.
class ItemWriter : public ItemSink {
public:
    explicit ItemWriter(PackSink& sink) : out_(sink) {}
    void literal(unsigned char b) override {
        group_[size_++] = b;
        if (++items_ == 8) end_group();
    }
    void reference(std::size_t length, std::size_t distance) override {
        const unsigned w = unsigned((length - lz_min) << 12) | unsigned(distance - 1);
        group_[0] = static_cast<unsigned char>(group_[0] | (1u << items_));
        group_[size_++] = static_cast<unsigned char>(w & 0xFF);
        group_[size_++] = static_cast<unsigned char>(w >> 8);
        if (++items_ == 8) end_group();
    }
    // Items kept as their bytes (one a literal, two a reference) and one bit
    // each for their kind (set: a reference).
    void items(const unsigned char* bytes, const unsigned char* kinds, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (kinds[i / 8] >> (i % 8) & 1) {
                group_[0] = static_cast<unsigned char>(group_[0] | (1u << items_));
                group_[size_++] = *bytes++;
                group_[size_++] = *bytes++;
            } else {
                group_[size_++] = *bytes++;
            }
            if (++items_ == 8) end_group();
        }
    }
    void finish() {
        if (items_ > 0) end_group();
        out_.flush();
    }

private:
    void end_group() {
        out_.put(group_, size_);
        group_[0] = 0;
        size_ = 1;
        items_ = 0;
    }

    Output out_;
    unsigned char group_[17] = {};
    std::size_t size_ = 1;
    int items_ = 0;
};

// Items kept for an ItemWriter to take in order later. Room for the most
// there can be, of which only what is used is ever touched.
class ItemList : public ItemSink {
public:
    explicit ItemList(std::size_t most) : bytes_(new unsigned char[most + 2]), kinds_(new unsigned char[most / 8 + 2]()) {}
    void literal(unsigned char b) override {
        bytes_[size_++] = b;
        ++count_;
    }
    void reference(std::size_t length, std::size_t distance) override {
        const unsigned w = unsigned((length - lz_min) << 12) | unsigned(distance - 1);
        bytes_[size_++] = static_cast<unsigned char>(w & 0xFF);
        bytes_[size_++] = static_cast<unsigned char>(w >> 8);
        kinds_[count_ / 8] = static_cast<unsigned char>(kinds_[count_ / 8] | (1u << (count_ % 8)));
        ++count_;
    }
    void hand_to(ItemWriter& w) const { w.items(bytes_.get(), kinds_.get(), count_); }
    void clear() {
        std::fill(kinds_.get(), kinds_.get() + count_ / 8 + 1, 0);
        size_ = count_ = 0;
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::unique_ptr<unsigned char[]> kinds_;
    std::size_t size_ = 0, count_ = 0;
};

// Positions are indexes into the encoder's buffer; none is -1.
using Position = std::int32_t;
constexpr Position no_position = -1;
// Bytes readable beyond the buffer's data, for the matches' 8-byte compares.
constexpr std::size_t compare_slack = 32;

inline unsigned hash3(const unsigned char* p, unsigned bits) {
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - bits);
}

// How far a and b agree from len on, up to limit; 8 bytes may be read
// beyond limit.
inline std::size_t common_length(const unsigned char* a, const unsigned char* b, std::size_t len, std::size_t limit) {
    if (little_endian()) {
        while (len < limit) {
            const std::uint64_t x = load8(a + len) ^ load8(b + len);
            if (x != 0) return std::min(limit, len + lowest_set_bit(x) / 8);
            len += 8;
        }
        return limit;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

struct Match {
    std::size_t length = 0;  // 0: none of 3 bytes or more
    std::size_t distance = 0;
};

// Every earlier position of the window in binary trees, one for each hash
// of 3 bytes, sorted by the bytes that follow and newest at the root: the
// walk down from the root meets the longest match, and a node farther back
// than the window ends the walk, as everything under it is older still.
class TreeFinder {
public:
    TreeFinder() : head_(std::size_t(1) << hash_bits, no_position), son_(2 * cycle, no_position) {}

    void reset() {
        std::fill(head_.begin(), head_.end(), no_position);
        std::fill(son_.begin(), son_.end(), no_position);
    }

    Match find(const unsigned char* buf, Position pos, std::size_t limit) {
        Match best;
        if (limit < lz_min) return best;
        const unsigned char* cur = buf + pos;
        Position& head = head_[hash3(cur, hash_bits)];
        Position candidate = head;
        head = pos;
        // Where the next smaller and the next larger string go, and how many
        // bytes the new one shares with every string on either side.
        Position* smaller = &son_[2 * (std::size_t(pos) & (cycle - 1))];
        Position* larger = smaller + 1;
        std::size_t smaller_len = 0, larger_len = 0;
        for (;;) {
            if (candidate == no_position || std::size_t(pos - candidate) > lz_window) {
                *smaller = *larger = no_position;
                break;
            }
            Position* pair = &son_[2 * (std::size_t(candidate) & (cycle - 1))];
            const unsigned char* m = buf + candidate;
            const std::size_t len = common_length(m, cur, std::min(smaller_len, larger_len), limit);
            if (len > best.length) {
                best.length = len;
                best.distance = std::size_t(pos - candidate);
            }
            if (len == limit) {
                // The same bytes as far as any match can reach: the new
                // node takes the old one's place.
                *smaller = pair[0];
                *larger = pair[1];
                break;
            }
            // Without a branch: which way the walk turns is as good as random.
            const bool below = m[len] < cur[len];
            *(below ? smaller : larger) = candidate;
            Position* const next = below ? pair + 1 : pair;
            smaller = below ? next : smaller;
            larger = below ? larger : next;
            smaller_len = below ? len : smaller_len;
            larger_len = below ? larger_len : len;
            candidate = *next;
        }
        if (best.length < lz_min) best = Match();
        return best;
    }

    void shift(Position by) {
        for (Position& p : head_) p = p >= by ? p - by : no_position;
        for (Position& p : son_) p = p >= by ? p - by : no_position;
    }

private:
    static constexpr unsigned hash_bits = 12;
    static constexpr std::size_t cycle = 8192;  // more than the window's 4097 positions
    std::vector<Position> head_;
    std::vector<Position> son_;
};

// The parse: the least cost of reaching each position from the first one
// not yet written (a literal 9 bits, a reference 17), found forwards over
// every position's exact longest match (a reference may take any length up
// to it). The positions whose paths all pass through one earlier position
// have that position's path in common whatever follows: it is written then,
// and the costs start again from there, so memory stays within a block.
class Parser {
public:
    // capacity: bytes the buffer holds (the window included); pending: the
    // most positions the costs are kept for; follow: whether positions inside
    // a long match take the match's distance while it still reaches the
    // longest a reference can be and is no more than half the window back,
    // without a search (a few hundredths of a percent to two tenths larger
    // on pictures, 5-12% faster).
    Parser(ItemSink& items, std::size_t capacity, std::size_t pending, bool follow)
        : items_(items),
          follow_(follow),
          capacity_(capacity),
          force_at_(pending - lz_max - 2),
          buf_(capacity + compare_slack),
          cost_(pending + lz_max + 2),
          step_(pending + lz_max + 2),
          match_length_(pending + lz_max + 2),
          match_distance_(pending + lz_max + 2),
          mark_(pending + lz_max + 2, 0) {
        path_.reserve(pending + lz_max + 2);  // never grown in a worker thread
        start_costs();
    }

    // Streaming: bytes in pieces of any size, then finish().
    void write(const unsigned char* data, std::size_t n) {
        while (n > 0) {
            if (len_ == capacity_) slide();
            const std::size_t take = std::min(n, capacity_ - len_);
            std::memcpy(buf_.data() + len_, data, take);
            len_ += take;
            data += take;
            n -= take;
            if (len_ == capacity_) advance(false);
        }
    }
    void finish() {
        advance(true);
        commit(std::size_t(pos_ - base_));
    }

    // One piece in the buffer: its first `history` bytes are only the window
    // before it.
    unsigned char* buffer() { return buf_.data(); }
    void parse_piece(std::size_t history, std::size_t size) {
        len_ = size;
        while (pos_ < Position(history)) {
            finder_.find(buf_.data(), pos_, std::min(lz_max, len_ - std::size_t(pos_)));
            ++pos_;
        }
        base_ = pos_;
        finish();
    }
    void reset() {
        finder_.reset();
        len_ = 0;
        pos_ = base_ = 0;
        next_check_ = check_every;
        start_costs();
    }

private:
    static constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t literal_cost = 9, reference_cost = 17;
    static constexpr std::size_t check_every = 4096;
    // A shorter match taken this way may hide a longer one elsewhere; and a
    // position left out of the trees can be found only through the match's
    // source, while that is in the window. Followed from farther back (a
    // picture's dithered rows four apart), the code was 3-4% larger on
    // pictures; down to 12 bytes, 2.4% larger on dithered gradients.
    static constexpr std::size_t follow_length = lz_max;
    static constexpr std::size_t follow_distance = lz_window / 2;

    void start_costs() {
        cost_[0] = 0;
        for (std::size_t k = 1; k <= lz_max; ++k) cost_[k] = unreached;
    }

    // Runs the parse over every position that has its longest match's bytes
    // in the buffer (at the end: every position).
    void advance(bool final) {
        const Position limit = final ? Position(len_) : Position(len_ - lz_max);
        Match m;
        while (pos_ < limit) {
            const std::size_t k = std::size_t(pos_ - base_);
            const std::size_t reach = std::min(lz_max, len_ - std::size_t(pos_));
            std::size_t along = 0;
            if (follow_ && m.length >= follow_length && m.distance <= follow_distance && reach == lz_max &&
                (along = common_length(buf_.data() + pos_ - m.distance, buf_.data() + pos_, 0, lz_max)) >=
                    follow_length) {
                // The last match's distance still reaches far: taken as the
                // longest, and the position is left out of the trees (the
                // same bytes are there, m.distance further back).
                m.length = along;
            } else {
                m = finder_.find(buf_.data(), pos_, reach);
            }
            match_length_[k] = static_cast<unsigned char>(m.length);
            match_distance_[k] = static_cast<std::uint16_t>(m.distance);
            cost_[k + lz_max] = unreached;
            relax(k);
            ++pos_;
            if (k + 1 >= next_check_) settle(k + 1);
        }
    }

    // The reference's lengths without a branch each: which of them lower a
    // cost is as good as random.
    void relax(std::size_t k) {
        std::uint32_t* const cost = cost_.data() + k;
        unsigned char* const step = step_.data() + k;
        const std::uint32_t c = cost[0];
        if (c + literal_cost < cost[1]) {
            cost[1] = c + literal_cost;
            step[1] = 1;
        }
        const std::size_t longest = match_length_[k];
        const std::uint32_t r = c + reference_cost;
        for (std::size_t s = lz_min; s <= longest; ++s) {
            const bool lower = r < cost[s];
            cost[s] = lower ? r : cost[s];
            step[s] = lower ? static_cast<unsigned char>(s) : step[s];
        }
    }

    // Positions up to done (relative) have their least costs. Every path
    // beyond them passes through one of the last 18; where those paths meet,
    // what comes before is settled.
    void settle(std::size_t done) {
        const std::size_t first = done >= lz_max - 1 ? done - (lz_max - 1) : 0;
        ++generation_;
        for (std::size_t j = done; j > 0; j -= step_[j]) mark_[j] = generation_;
        mark_[0] = generation_;
        std::size_t meet = done;
        for (std::size_t f = first; f < done; ++f) {
            std::size_t j = f;
            while (mark_[j] != generation_) j -= step_[j];
            meet = std::min(meet, j);
        }
        if (meet > 0) {
            commit(meet);
        } else if (done >= force_at_) {
            // No meeting within a block (a long run of one byte, where equal
            // costs keep paths apart): the cheapest of the last positions is
            // taken, a few bits at most from the least.
            std::size_t cheapest = first;
            for (std::size_t f = first; f <= done; ++f)
                if (cost_[f] < cost_[cheapest]) cheapest = f;
            commit(cheapest);
            const std::size_t last = done - cheapest;  // relative to the new base
            for (std::size_t k = 1; k <= last + lz_max; ++k) cost_[k] = unreached;
            for (std::size_t k = 0; k < last; ++k) relax(k);
        }
        next_check_ = std::min(std::size_t(pos_ - base_) + check_every, force_at_);
    }

    // Writes the path to position upto (relative) and starts the costs again
    // there.
    void commit(std::size_t upto) {
        if (upto == 0) return;
        path_.clear();
        for (std::size_t j = upto; j > 0; j -= step_[j]) path_.push_back(step_[j]);
        std::size_t at = 0;
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            const std::size_t s = *it;
            if (s == 1)
                items_.literal(buf_[std::size_t(base_) + at]);
            else
                items_.reference(s, match_distance_[at]);
            at += s;
        }
        const std::size_t end = std::size_t(pos_ - base_) + lz_max;  // entries in use
        const std::uint32_t base_cost = cost_[upto];
        for (std::size_t k = upto; k <= end; ++k) {
            cost_[k - upto] = cost_[k] == unreached ? unreached : cost_[k] - base_cost;
            step_[k - upto] = step_[k];
            match_length_[k - upto] = match_length_[k];
            match_distance_[k - upto] = match_distance_[k];
        }
        base_ += Position(upto);
    }

    // Drops the bytes that neither the window nor the parse needs.
    void slide() {
        const Position keep = std::min(base_, pos_ - Position(lz_window));
        if (keep <= 0) return;
        std::memmove(buf_.data(), buf_.data() + keep, len_ - std::size_t(keep));
        len_ -= std::size_t(keep);
        pos_ -= keep;
        base_ -= keep;
        finder_.shift(keep);
    }

    ItemSink& items_;
    const bool follow_;
    const std::size_t capacity_;
    const std::size_t force_at_;
    TreeFinder finder_;
    ByteVector buf_;
    std::size_t len_ = 0;
    Position pos_ = 0;   // the next position to find a match for
    Position base_ = 0;  // the first position not written
    std::size_t next_check_ = check_every;
    std::vector<std::uint32_t> cost_;  // these four relative to base_
    std::vector<unsigned char> step_;  // the last item of the least-cost path to each position
    std::vector<unsigned char> match_length_;
    std::vector<std::uint16_t> match_distance_;
    std::vector<std::uint32_t> mark_;
    std::uint32_t generation_ = 0;
    std::vector<unsigned char> path_;
};

// The optimal parse of the whole picture, in one thread.
class OptimalEncoder : public Encoder {
public:
    explicit OptimalEncoder(PackSink& out)
        : items_(out), parser_(items_, lz_window + pending + 256 * 1024 + lz_max, pending, false) {}
    void write(const unsigned char* data, std::size_t n) override { parser_.write(data, n); }
    void finish() override {
        parser_.finish();
        items_.finish();
    }

private:
    static constexpr std::size_t pending = 64 * 1024;
    ItemWriter items_;
    Parser parser_;
};

// The same parse over pieces of the picture, each with the window before it
// and parsed on its own, several at a time in worker threads; the items go
// out in the pieces' order. A piece's parse ends at its end, which costs a
// few bits a piece against the parse of the whole.
class PieceEncoder : public Encoder {
public:
    explicit PieceEncoder(PackSink& out) : items_(out) {}
    ~PieceEncoder() override {
        for (auto& s : slots_)
            if (s && s->busy) s->worker.wait();
    }

    void write(const unsigned char* data, std::size_t n) override {
        while (n > 0) {
            Slot& s = slot(current_);
            const std::size_t take = std::min(n, s.history + piece - fill_);
            std::memcpy(s.parser.buffer() + fill_, data, take);
            fill_ += take;
            data += take;
            n -= take;
            if (fill_ == s.history + piece) {
                start(s, false);
                next_slot(s);
            }
        }
    }

    void finish() override {
        if (slots_[current_] && fill_ > slots_[current_]->history) start(*slots_[current_], true);
        for (std::size_t i = 1; i <= slots; ++i)
            if (slots_[(current_ + i) % slots]) drain(*slots_[(current_ + i) % slots]);
        items_.finish();
    }

private:
    static constexpr std::size_t slots = 12;
    static constexpr std::size_t piece = 64 * 1024;
    static constexpr std::size_t pending = 4 * 1024;

    struct Slot {
        Slot() : items(piece), parser(items, lz_window + piece, pending, true) {}
        Worker worker;
        ItemList items;
        Parser parser;
        std::size_t history = 0;
        std::size_t size = 0;
        bool busy = false;
    };

    // Made when first needed: a small picture takes one slot and no thread.
    Slot& slot(std::size_t i) {
        if (!slots_[i]) slots_[i] = std::make_unique<Slot>();
        return *slots_[i];
    }

    static void run(void* arg) {
        Slot& s = *static_cast<Slot*>(arg);
        s.parser.parse_piece(s.history, s.size);
    }

    // The piece being filled goes to its worker thread; the last one, when
    // it is the only one, is parsed here.
    void start(Slot& s, bool last) {
        s.size = fill_;
        s.busy = true;
        bool alone = last;
        for (auto& other : slots_)
            if (other && other->busy && other.get() != &s) alone = false;
        if (!alone && s.worker.available())
            s.worker.start(run, &s);
        else
            run(&s);
    }

    // Readies the next slot with the window the piece s leaves.
    void next_slot(Slot& s) {
        current_ = (current_ + 1) % slots;
        Slot& t = slot(current_);
        drain(t);
        t.parser.reset();
        t.items.clear();
        t.history = std::min(s.size, lz_window);
        std::memcpy(t.parser.buffer(), s.parser.buffer() + (s.size - t.history), t.history);
        fill_ = t.history;
    }

    void drain(Slot& s) {
        if (!s.busy) return;
        s.worker.wait();
        s.items.hand_to(items_);
        s.busy = false;
    }

    ItemWriter items_;
    std::unique_ptr<Slot> slots_[slots];
    std::size_t current_ = 0;
    std::size_t fill_ = 0;
};

class StoredEncoder : public Encoder {
public:
    explicit StoredEncoder(PackSink& out) : out_(out) {}
    void write(const unsigned char* data, std::size_t n) override { out_.write(data, n); }
    void finish() override {}

private:
    PackSink& out_;
};

// LZ77 over run-length: the run-length encoder writes into the LZ77 one.
class ChainedEncoder : public Encoder {
public:
    ChainedEncoder(PackSink& out, Parse parse) : second_(lz77_encoder(out, parse)), first_(runlen_encoder(*second_)) {}
    void write(const unsigned char* data, std::size_t n) override { first_->write(data, n); }
    void finish() override {
        first_->finish();
        second_->finish();
    }

private:
    std::unique_ptr<Encoder> second_;
    std::unique_ptr<Encoder> first_;
};

}  // namespace

std::unique_ptr<Encoder> runlen_encoder(PackSink& out) { return std::make_unique<RunlenEncoder>(out); }

std::unique_ptr<Encoder> lz77_encoder(PackSink& out, Parse parse) {
    if (parse == Parse::optimal) return std::make_unique<OptimalEncoder>(out);
    return std::make_unique<PieceEncoder>(out);
}

std::unique_ptr<Encoder> packing_encoder(int packing, PackSink& out, Parse parse) {
    switch (packing & 3) {
        case 1: return runlen_encoder(out);
        case 2: return lz77_encoder(out, parse);
        case 3: return std::make_unique<ChainedEncoder>(out, parse);
        default: return std::make_unique<StoredEncoder>(out);
    }
}

ByteVector pack(int packing, const ByteVector& plain, Parse parse) {
    ByteVector out;
    VectorSink sink(out);
    std::unique_ptr<Encoder> e = packing_encoder(packing, sink, parse);
    e->write(plain.data(), plain.size());
    e->finish();
    return out;
}

ByteVector runlen_encode(const ByteVector& plain) { return pack(1, plain); }

ByteVector lz77_encode(const ByteVector& plain, Parse parse) { return pack(2, plain, parse); }

}  // namespace picfmt
