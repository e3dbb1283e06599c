// The text event-stream writer.
#include <fcntl.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "blockwriter.h"
#include "eventpipe/eventpipe.h"
#include "platform/densetable.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "streamerror.h"
#include "tokens.h"
#include "tracecore/typeinfo.h"

namespace eventpipe {

namespace {

using tracecore::KTypeInfo;

// A name token cannot hold a line end: the format has no escape for it, and
// a reader would take the rest for another line.
bool Writable(const char* text) { return !text || !std::strpbrk(text, "\r\n"); }

// The end of a std_logic record, the blank before the letter, the letter and
// the line end, by code (the last one for codes outside the type), stored as
// one word.
constexpr uint32_t Tail(char letter) {
    return uint32_t(' ') | (uint32_t(uint8_t(letter)) << 8) | (uint32_t('\r') << 16) | (uint32_t('\n') << 24);
}
// Whether a type's text is `wanted` (std_logic's or std_ulogic's), whose
// first `nameEnd` characters end with the name: the name in any case (a VHDL
// name; the kernel writes it in capitals), the literals exactly.
bool IsLogicType(const char* text, std::string_view wanted, size_t nameEnd) {
    if (std::strlen(text) != wanted.size()) return false;
    for (size_t k = 0; k < wanted.size(); ++k) {
        char c = text[k];
        if (k < nameEnd && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != wanted[k]) return false;
    }
    return true;
}
bool IsStdLogicType(const char* text) { return IsLogicType(text, kStdLogicType, std::strlen("e#9#std_logic")); }
// std_ulogic: its values' records are std_logic's while they are the type's
// (a code outside it is refused, where std_logic's is written as '?').
bool IsStdULogicType(const char* text) {
    return IsLogicType(text, "e#10#std_ulogicc9 UX01ZWLH-", std::strlen("e#10#std_ulogic"));
}

constexpr uint32_t kTails[10] = {Tail('U'), Tail('X'), Tail('0'), Tail('1'), Tail('Z'),
                                 Tail('W'), Tail('L'), Tail('H'), Tail('-'), Tail('?')};

// The way batches are formatted (see SetValueFormat), first the fastest.
ValueFormat& FormatWay() {
    static ValueFormat way = ValueFormatNow();
    return way;
}

// Whether writers format a netlist's batches on a thread of their own (see
// SetFormatThread).
std::atomic<bool>& ThreadWay() {
    static std::atomic<bool> way{FormatThreadNow()};
    return way;
}

// The batches formatting threads have written.
std::atomic<uint64_t> threadBatches{0};

// Whether bytes already written can be rewritten where they stand: not on a
// pipe, FIFO, socket or terminal, nor in a file open for appending (where
// pwrite appends).
bool Rewritable(int fd) {
    if (::lseek(fd, 0, SEEK_CUR) < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && !(flags & O_APPEND);
}

// The declarations' first words.
constexpr detail::ShortWord kSignalWord = detail::MakeShortWord("$SIGNAL ");
constexpr detail::ShortWord kBusWord = detail::MakeShortWord("$BUS ");

class KEventsStreamWrite final : public IEventsStreamWrite {
public:
    enum State { kNew = 0, kHeader = 1, kEvents = 2, kEnded = 3, kFailed = 4 };

    explicit KEventsStreamWrite(const char* path) : path_(path) { line_.reserve(100); }

    bool Open() {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            detail::SetError(path_ + ": cannot create the stream file: " + std::strerror(errno));
            return false;
        }
        Start();
        return true;
    }

    // Writes through a copy of a descriptor the caller opened, from its
    // current offset.
    bool OpenDescriptor(int fd) {
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            detail::SetError(path_ + ": cannot write the stream: " + std::strerror(errno));
            return false;
        }
        Start();
        return true;
    }

    uint32_t AddRef() override { return ++refs_; }

    bool Release() override {
        if (--refs_ > 0) return true;
        StopFormatter();
        bool result = Close();
        if (!result && blocks_) detail::SetError(path_ + ": " + Reason());  // not after a failed open
        delete this;
        return result;
    }

    bool BeginHeader() override {
        Settle();
        if (state_ != kNew || !Healthy()) return Fail();
        if (!WriteLine("$WAVE")) return false;
        state_ = kHeader;
        return true;
    }

    bool BeginEvents() override {
        Settle();
        if (state_ == kNew) {
            if (!WriteLine("$WAVE") || !WriteLine("$EVENTS")) return false;
            state_ = kEvents;
            UpdateFastPath();
            return true;
        }
        if (state_ != kHeader) return Fail();
        if (!WriteLine("$EVENTS")) return false;
        for (size_t i = 0; i < types_.size(); ++i)
            if (!WriteTypeRecord(int(i))) return false;
        for (int id : order_)
            if (!WriteBinding(id, Lookup(id)->typeIndex)) return false;
        state_ = kEvents;
        UpdateFastPath();
        return true;
    }

    bool DeclareSignal(int id, const char* name, int parent, int index, int mode, const int64_t& maxTime) override {
        return Declare(kSignalWord, id, nullptr, name, parent, index, mode, maxTime);
    }

    bool DeclareBus(int id, int count, const char* name, int parent, int index, int mode,
                    const int64_t& maxTime) override {
        return Declare(kBusWord, id, &count, name, parent, index, mode, maxTime);
    }

    bool AddTimedAttribute(int id, const int64_t& time, const char* key, const char* value) override {
        Settle();
        if (state_ != kHeader || !key || !value) return Fail();
        if (!Writable(key) || !Writable(value)) return false;
        auto it = pending_.begin();
        while (it != pending_.end() && it->time < time) ++it;
        pending_.insert(it, Pending{id, time, key, value});
        return true;
    }

    bool SetSignalAttribute(int id, const char* key, const char* value) override {
        Settle();
        if (state_ != kHeader || !key) return Fail();
        if (!value || !*value) return true;
        if (!Writable(key) || !Writable(value)) return false;
        // A header attribute line starts with the id's digits: the line of a
        // negative id would make the whole header unreadable.
        if (id < 0) return false;
        line_.clear();
        line_ += std::to_string(id);
        line_ += ' ';
        detail::AppendNameToken(line_, key);
        line_ += '=';
        detail::AppendNameToken(line_, value);
        return FinishLine();
    }

    bool RegisterSignalType(int id, const char* text) override {
        Settle();
        if (state_ == kFailed) return false;
        if (!text) return Fail();
        // A text equal to one registered before is writable: only a new one
        // is searched for line ends.
        if (const Signal* found = Lookup(id)) {
            if (std::strcmp(types_[size_t(found->typeIndex)]->GetTypeInfoString().c_str(), text) == 0) return true;
            return Writable(text) ? Fail() : false;
        }
        // Signals come in runs of one type: the last type is tried first.
        int index = lastType_;
        if (index < 0 || std::strcmp(types_[size_t(index)]->GetTypeInfoString().c_str(), text) != 0) {
            if (!Writable(text)) return false;
            auto known = typeIndex_.find(text);
            if (known == typeIndex_.end()) {
                types_.push_back(std::make_unique<KTypeInfo>(text));
                index = int(types_.size()) - 1;
                typeIndex_.emplace(text, index);
                if (IsStdLogicType(text)) stdLogicIndex_ = index;
                if (IsStdULogicType(text)) stdULogicIndex_ = index;
                if (state_ == kEvents && !WriteTypeRecord(index)) return false;
            } else {
                index = known->second;
            }
            lastType_ = index;
        }
        Signal* stored;
        if (DenseId(id)) {
            if (dense_.size() <= size_t(id)) dense_.resize(size_t(id) + 1);
            stored = &dense_[size_t(id)];
        } else {
            stored = &signals_[id];
        }
        stored->typeIndex = index;
        order_.push_back(id);
        if (state_ == kEvents && !WriteBinding(id, *stored, index)) return false;
        return true;
    }

    bool AdvanceTime(const int64_t& amount) override {
        if (handing_ && amount >= 0) {
            if (amount == 0) return true;
            int64_t next;
            if (__builtin_add_overflow(callTime_, amount, &next)) {
                Settle();
                return Fail();
            }
            callTime_ = next;
            callDelta_ = 0;
            return HandingHealthy();
        }
        Settle();
        if (amount < 0) return Fail();
        if (amount == 0) return true;
        int64_t next;
        if (__builtin_add_overflow(time_, amount, &next)) return Fail();
        time_ = next;
        delta_ = lastDelta_ = 0;
        UpdateFastPath();
        return Healthy();
    }

    bool SetTime(const int64_t& time) override {
        // While batches are handed over, the time and delta are noted for
        // the batches after them (see Handed) and checked against the last
        // ones noted, which are the writer's once every batch is written.
        if (handing_ && time >= callTime_) {
            if (time > callTime_) {
                callTime_ = time;
                callDelta_ = 0;
            }
            return HandingHealthy();
        }
        Settle();
        if (time < time_) return Fail();
        if (time > time_) {
            time_ = time;
            delta_ = lastDelta_ = 0;
            UpdateFastPath();
        }
        return Healthy();
    }

    const int64_t* GetTime() override {
        Settle();
        return &time_;
    }

    bool SetDelta(uint32_t delta) override {
        // Readers take delta numbers up to 2^31-1: a larger one would make
        // the file unreadable, so it is refused and the stream goes on.
        if (delta > 0x7FFFFFFFu) return false;
        if (handing_ && delta >= callDelta_) {
            callDelta_ = delta;
            return HandingHealthy();
        }
        Settle();
        if (delta < delta_) return Fail();
        delta_ = delta;
        UpdateFastPath();
        return Healthy();
    }

    uint32_t GetDelta() override { return handing_ ? callDelta_ : delta_; }

    bool WriteValue(int id, const void* value) override {
        // The common case first: a std_logic value of a small id at the time
        // and delta of the last record, with room in the block.  One compare
        // stands for the state, the time, the delta and the room (see
        // UpdateFastPath); the record is two fixed-size stores.
        Settle();
        if (size_t(unsigned(id)) < fast_.size() && value) {
            const uint64_t prefix = fast_[size_t(id)];
            uint32_t code;
            std::memcpy(&code, value, 4);
            // A code outside the type takes the general path (std_ulogic's
            // is refused).
            if (prefix != 0 && code < 9 && reinterpret_cast<uintptr_t>(cur_) <= fastLimit_ && !blocks_->Failed()) {
                cur_ = PutPlainStdLogic(cur_, prefix, code);
                return true;
            }
        }
        return WriteValueInGeneral(id, value);
    }

    bool WriteValues(const ValueRecord* records, size_t count) override {
        // While batches are handed to the formatting thread, each one that
        // takes the fast path whole is handed over too, so that the bytes
        // keep their order; any other goes after them on this thread.
        if (handing_ || (count != 0 && MayHand())) {
            if (fastHeld_ == fastTop_ && LargestPlainId(records, count) < fastTop_ && !HandingFailed()) {
                if (!handing_) BeginHanding();
                if (handing_) {
                    Hand(records, count);
                    return true;
                }
            }
            Settle();
        }
        return WriteValuesHere(records, count);
    }

private:
    bool WriteValuesHere(const ValueRecord* records, size_t count) {
        // A batch that begins a delta (the most) gets its delta's line here
        // when its first record is a std_logic value of an id with its
        // prefix: the line the general path would write before that record
        // (its binding is written, the time is the last one written), without
        // the lookup of the record's signal.
        if (count != 0 && fastLimit_ == 0) OpenDeltaFor(records[0]);

        // The loop of WriteValue, with the prefixes of the records ahead
        // fetched while this one is written (a large design's changes fall
        // on ids all over the table, which misses the cache: the fetch must
        // start a few dozen records ahead to be back in time), and the
        // block's position kept in a register until a record takes the
        // general path.  The block's room and the block writer's health are
        // checked once for a run of records: as many as the room holds at
        // the longest fast record each (a failure of the block writer meets
        // the records of the block it fails in, which it never writes, or
        // the next call).
        //
        // One pass over the batch first, a vector at a time, finds its
        // largest id when every value is a code of the type: below the ids
        // that all have their prefix (a netlist's batches, always), its
        // records take no test each; below the table's end, only the
        // prefix's.
        bool ok = true;
        size_t dense = fast_.size();
        const uint64_t* fast = fast_.data();
        char* at = cur_;
        uintptr_t limit = fastLimit_;
        // A record by the general path, which may begin a block, a time or a
        // delta, or write a binding (which adds to the table).
        const auto general = [&](const ValueRecord& r) {
            cur_ = at;
            const uint64_t word = r.value;
            ok = WriteValueInGeneral(r.id, &word) && ok;
            at = cur_;
            limit = fastLimit_;
            dense = fast_.size();
            fast = fast_.data();
        };
#if defined(__x86_64__)
        // Where AVX-512 formats them, a netlist's batch is written eight
        // records a step at once, each step checking its records: the pass
        // then reads only what the steps left (none, as a rule: a batch
        // that the block's room ends, or that holds another record).  A
        // batch that begins a time or a delta (the most) has its first
        // record written by the general path first, as the loop below
        // would, which opens the fast path.
        const bool wideFirst = fastHeld_ == fastTop_ && FormatWay() == ValueFormat::Avx512;
        if (wideFirst && count > kWideRecords && reinterpret_cast<uintptr_t>(at) > limit) {
            general(*records);
            ++records;
            --count;
        }
        if (wideFirst && count >= kWideRecords && reinterpret_cast<uintptr_t>(at) <= limit && !blocks_->Failed()) {
            size_t steps = WideSteps(count, size_t(limit - reinterpret_cast<uintptr_t>(at)));
            at = PutPlainStdLogicAvx512(at, records, steps, uint32_t(fastTop_));
            records += steps * kWideRecords;
            count -= steps * kWideRecords;
        }
#endif
        const uint32_t largest = LargestPlainId(records, count);
        const Known known = largest < (fastHeld_ == fastTop_ ? fastTop_ : 0) ? Known::kFast
                            : largest < dense                                ? Known::kInTable
                                                                             : Known::kNothing;
        // The first records' prefixes; of a batch the steps of eight take
        // (which read none), only those of the last few, which the loop of
        // single records takes after them.
#if defined(__x86_64__)
        const ValueFormat way = known == Known::kFast ? FormatWay() : ValueFormat::Plain;
        const bool wide = way == ValueFormat::Avx512 && count >= kWideRecords;
        const bool narrow = way == ValueFormat::Avx2 && count >= kNarrowRecords;
        const size_t vector = wide ? kWideRecords : narrow ? kNarrowRecords : 0;
#else
        constexpr size_t vector = 0;
#endif
        for (size_t k = vector ? count - count % vector : 0; k < count && (vector || k < kAhead); ++k)
            Fetch(fast, records[k].id);
        size_t i = 0;
        while (i < count) {
            const uintptr_t pos = reinterpret_cast<uintptr_t>(at);
            if (pos <= limit && !blocks_->Failed()) {
                const size_t stop = std::min(count, i + (limit - pos) / kLongestFast + 1);
                const size_t fetching = count > kAhead ? std::min(stop, count - kAhead) : 0;
                if (known == Known::kFast) {
#if defined(__x86_64__)
                    // Eight records a step where the processor has the
                    // byte compress, as long as the room holds the steps'
                    // longest records and the last one's 64-byte store.
                    if (wide && stop - i >= kWideRecords) {
                        size_t steps = WideSteps(stop - i, size_t(limit - pos));
                        at = PutPlainStdLogicAvx512(at, records + i, steps, uint32_t(fastTop_));
                        i += steps * kWideRecords;
                    }
                    // Four a step with AVX2 (where that is the way), on
                    // the same terms: the room holds the steps' longest
                    // records and the last one's 16-byte store.
                    if (narrow && stop - i >= kNarrowRecords) {
                        const size_t room = size_t(limit - pos);
                        const size_t steps = std::min((stop - i) / kNarrowRecords,
                                                      room >= kNarrowSlack ? (room - kNarrowSlack) / kNarrowStep : 0);
                        at = PutPlainStdLogicAvx2(at, records + i, steps);
                        i += steps * kNarrowRecords;
                    }
#endif
                    // Every record takes the fast path: the records with
                    // one to fetch ahead by a negative index up to zero
                    // from their last, four a turn once the index is a
                    // multiple of four, then the last few.
                    if (i < fetching) {
                        const ValueRecord* const fetchEnd = records + fetching;
                        ptrdiff_t j = ptrdiff_t(i) - ptrdiff_t(fetching);
                        auto one = [&](ptrdiff_t k) __attribute__((always_inline)) {
                            Fetch(fast, fetchEnd[k + ptrdiff_t(kAhead)].id);
                            at = PutPlainStdLogic(at, fast, fetchEnd[k]);
                        };
                        for (; j & 3; ++j) one(j);
                        for (; j != 0; j += 4) {
                            one(j);
                            one(j + 1);
                            one(j + 2);
                            one(j + 3);
                        }
                        i = fetching;
                    }
                    for (; i < stop; ++i) at = PutPlainStdLogic(at, fast, records[i]);
                } else {
                    // The records from i up to `stop` or the first that
                    // takes the general path; `kInTable`: the batch's ids
                    // lie in the table and its values are the type's.
                    auto run = [&]<bool kInTable>() {
                        // Whether record i took the fast path.
                        auto put = [&](const ValueRecord& r) {
                            if (!kInTable && size_t(uint32_t(r.id)) >= dense) return false;
                            const uint64_t prefix = fast[size_t(uint32_t(r.id))];
                            if (prefix == 0) return false;
                            // A code outside the type takes the general path
                            // (std_ulogic's is refused).
                            if (!kInTable && r.value > 8) [[unlikely]]
                                return false;
                            at = PutPlainStdLogic(at, prefix, r.value);
                            return true;
                        };
                        // The records with one to fetch ahead, then the last
                        // few.  The first loop runs by a negative index up to
                        // zero from its last record, two records a turn (one
                        // first when their number is odd): the index's step
                        // sets the loop's test.
                        if (i < fetching) {
                            const ValueRecord* const fetchEnd = records + fetching;
                            ptrdiff_t j = ptrdiff_t(i) - ptrdiff_t(fetching);
                            auto one = [&](ptrdiff_t k) {
                                Fetch(fast, fetchEnd[k + ptrdiff_t(kAhead)].id);
                                return put(fetchEnd[k]);
                            };
                            bool going = true;
                            if (j & 1) {
                                going = one(j);
                                if (going) ++j;
                            }
                            if (going) {
                                while (j != 0) {
                                    if (!one(j)) break;
                                    if (!one(j + 1)) {
                                        ++j;
                                        break;
                                    }
                                    j += 2;
                                }
                            }
                            i = size_t(ptrdiff_t(fetching) + j);
                        }
                        if (i >= fetching)
                            for (; i < stop; ++i)
                                if (!put(records[i])) break;
                    };
                    if (known == Known::kInTable)
                        run.template operator()<true>();
                    else
                        run.template operator()<false>();
                }
                if (i == count) break;
                if (i == stop) continue;  // the room or the health checked again
            }
            general(records[i]);
            ++i;
        }
        cur_ = at;
        return ok;
    }

private:
    // A registered signal (typeIndex -1: none).  Its records start with its
    // id and a blank.
    struct Signal {
        int typeIndex = -1;
        bool bindingWritten = false;
    };

    // The record of a std_logic value; the block has room for it.  `prefix`
    // holds the id's digits (at most seven) in its low bytes and their count
    // in its top byte: the eight bytes are stored whole and the tail, four
    // bytes from the blank on, over the count and what follows the digits.
    // What the prefix leaves past the record's end lies beyond the block's
    // cursor, where the next record or line is written.
    static char* PutStdLogic(char* at, uint64_t prefix, uint32_t code) {
        // A code outside the type takes the last tail: a test and a jump
        // never taken, where a clamp by a conditional move would load the
        // bound into a register first, at every record (the empty statement
        // keeps the compiler from making the jump a conditional move).
        if (code > 9) [[unlikely]] {
            asm volatile("");
            return PutRecord(at, prefix, TailOf(9));
        }
        return PutRecord(at, prefix, TailOf(code));
    }

    // PutStdLogic of a code known to be one of the type's (below 10).
    static char* PutPlainStdLogic(char* at, uint64_t prefix, uint32_t code) {
        return PutRecord(at, prefix, TailOf(code));
    }
    // The same of a record whose id has its prefix in `fast`.  The tail is
    // fetched first: its index then goes straight into the load's address,
    // where a later use of the value widens it by a move of its own.
    static char* PutPlainStdLogic(char* at, const uint64_t* fast, const ValueRecord& r) {
        const uint32_t tail = TailOf(r.value);
        return PutRecord(at, fast[size_t(uint32_t(r.id))], tail);
    }
    // The tail of a value's record (kTails) as a word.
    [[gnu::always_inline]] static uint32_t TailOf(uint32_t code) {
        uint32_t tail;
        std::memcpy(&tail, &kTails[size_t(code)], 4);
        return tail;
    }
    // The record of prefix and tail: the prefix's eight bytes stored whole
    // (fixed sizes: no calls), the tail over its count and what follows the
    // digits.
    [[gnu::always_inline]] static char* PutRecord(char* at, uint64_t prefix, uint32_t tail) {
        std::memcpy(at, &prefix, 8);
        char* const next = at + (prefix >> 56) + 4;
        std::memcpy(next - 4, &tail, 4);
        return next;
    }

    // What WriteValues knows of a batch's records (see LargestPlainId).
    enum class Known { kNothing, kInTable, kFast };

    // The largest id of the records (read unsigned: a negative one is past
    // any table) when every value is a code of the type (below 9), else
    // UINT32_MAX; UINT32_MAX too, not known, where the processor has no AVX2.
    static uint32_t LargestPlainId(const ValueRecord* records, size_t count) {
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) return LargestPlainIdAvx2(records, count);
#endif
        static_cast<void>(records);
        static_cast<void>(count);
        return UINT32_MAX;
    }
#if defined(__x86_64__)
    // The largest id and value, four records a vector, sixteen a turn.
    __attribute__((target("avx2"))) static uint32_t LargestPlainIdAvx2(const ValueRecord* records, size_t count) {
        static_assert(sizeof(ValueRecord) == 8 && offsetof(ValueRecord, value) == 4);
        __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
        const auto* words = reinterpret_cast<const __m256i*>(records);
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            a = _mm256_max_epu32(a, _mm256_loadu_si256(words + i / 4));
            b = _mm256_max_epu32(b, _mm256_loadu_si256(words + i / 4 + 1));
            c = _mm256_max_epu32(c, _mm256_loadu_si256(words + i / 4 + 2));
            d = _mm256_max_epu32(d, _mm256_loadu_si256(words + i / 4 + 3));
        }
        for (; i + 4 <= count; i += 4) a = _mm256_max_epu32(a, _mm256_loadu_si256(words + i / 4));
        a = _mm256_max_epu32(_mm256_max_epu32(a, b), _mm256_max_epu32(c, d));
        // The four ids' and values' lanes folded into the lowest pair.
        __m128i m = _mm_max_epu32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        m = _mm_max_epu32(m, _mm_unpackhi_epi64(m, m));
        uint32_t ids = uint32_t(_mm_cvtsi128_si32(m)), codes = uint32_t(_mm_extract_epi32(m, 1));
        for (; i < count; ++i) {
            ids = std::max(ids, uint32_t(records[i].id));
            codes = std::max(codes, records[i].value);
        }
        return codes < 9 ? ids : UINT32_MAX;
    }
#endif

#if defined(__x86_64__)
    // The records of `steps` runs of eight, every one a std_logic code of an
    // id below `top`, which all have their prefix (as Known::kFast), written
    // from `at` as PutPlainStdLogic writes them one by one; returns the end.
    // A run with another record stops the steps before it: `steps` is set to
    // those taken.  Such an id's prefix is its digits (see WriteBinding), so
    // the step makes them from the ids rather than read the table (whose
    // places, megabytes of them in a large design, the records meet all
    // over): each id's eight decimal digits (a leading zero at least: the
    // ids lie below 2^20) are the quotient and remainder by 10000, each
    // split by 100 and again by 10, a byte a digit in the order they are
    // written.  Each record is made in a 16-byte lane, its eight digits and
    // then its tail, and the lanes of four records are packed by a byte
    // compress that keeps the digits from the first that is not zero (the
    // last always) and the tail's four bytes; the 64 bytes are stored and
    // the next four records overwrite what is not the records' own.  A
    // step advances the block by at most kWideStep and stores up to
    // kWideSlack past the room fastLimit_ leaves (kLongestFast and
    // kShortRecord, 11 and 16, are declared below).
    static constexpr size_t kWideRecords = 8;
    static constexpr size_t kWideStep = kWideRecords * 11;
    static constexpr size_t kWideSlack = 4 * 11 + 64 - 16;
    // The steps of eight that `n` records take where the block has `room`
    // bytes before fastLimit_: as many as the room holds at the longest
    // fast record each, and their longest records and the last one's
    // 64-byte store.
    static size_t WideSteps(size_t n, size_t room) {
        return std::min(std::min(n, room / kLongestFast + 1) / kWideRecords,
                        room >= kWideSlack ? (room - kWideSlack) / kWideStep : 0);
    }
    // (GCC 12 takes the undefined vectors of its own intrinsics' unmasked
    // forms for values used before they are set.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi2"))) static char* PutPlainStdLogicAvx512(
        char* at, const ValueRecord* records, size_t& steps, uint32_t top) {
        static_assert(sizeof(ValueRecord) == 8 && offsetof(ValueRecord, value) == 4);
        static_assert(kDenseIds <= 10000000, "eight digits, the first always zero");
        alignas(64) static constexpr uint64_t kTailWords[16] = {
            kTails[0], kTails[1], kTails[2], kTails[3], kTails[4], kTails[5], kTails[6], kTails[7], kTails[8], kTails[9]};
        const __m512i tailsLow = _mm512_load_si512(kTailWords);
        const __m512i tailsHigh = _mm512_load_si512(kTailWords + 8);
        // x / 10000 for any 32-bit x: (x * 0xD1B71759) >> 45; x / 100 for x
        // below 10000: (x * 5243) >> 19; x / 10 for x below 100:
        // (x * 103) >> 10.
        const __m512i by10000 = _mm512_set1_epi64(0xD1B71759);
        const __m512i tenThousand = _mm512_set1_epi64(10000);
        const __m512i by100 = _mm512_set1_epi32(5243);
        __m512i hundred = _mm512_set1_epi32(100);
        const __m512i by10 = _mm512_set1_epi16(103);
        __m512i ten = _mm512_set1_epi16(10);
        // One multiply each, where the compiler would make five and three
        // shifts and adds.
        asm("" : "+v"(hundred), "+v"(ten));
        const __m512i zeros = _mm512_set1_epi8('0');
        // The lanes of records 0-3 and 4-7: each record's digits, then its
        // tail; the tail's four bytes of each lane kept.
        const __m512i firstLanes = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
        const __m512i secondLanes = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
        constexpr uint64_t kDigitBytes = 0x00FF00FF00FF00FFull, kTailBytes = 0x0F000F000F000F00ull;
        constexpr uint64_t kOnes = 0x0101010101010101ull, kLastDigits = 0x8080808080808080ull;
        // Every id below `top` and every code below 9, or the step is not
        // taken.
        const __m512i plain = _mm512_set1_epi64(int64_t(uint64_t(top) | uint64_t(9) << 32));
        const auto* words = reinterpret_cast<const __m512i*>(records);  // eight records a vector
        // One step: its eight records written from `at`.
        const auto step = [&](const __m512i eight)
            __attribute__((always_inline, target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi2"))) {
            // Each id's quotient by 10000 in its word's low half, the
            // remainder in its high half (which shifts the value out).
            const __m512i high4 = _mm512_srli_epi64(_mm512_mul_epu32(eight, by10000), 45);
            const __m512i low4 = _mm512_sub_epi64(eight, _mm512_mul_epu32(high4, tenThousand));
            const __m512i fours = _mm512_or_si512(high4, _mm512_slli_epi64(low4, 32));
            // Each half's quotient by 100 in its low 16 bits, the remainder
            // in its high ones; then each of those by 10, a byte each.
            const __m512i high2 = _mm512_srli_epi16(_mm512_mulhi_epu16(fours, by100), 3);
            const __m512i twos = _mm512_or_si512(
                high2, _mm512_slli_epi32(_mm512_sub_epi32(fours, _mm512_mullo_epi16(high2, hundred)), 16));
            const __m512i high1 = _mm512_srli_epi16(_mm512_mullo_epi16(twos, by10), 10);
            const __m512i digits =
                _mm512_or_si512(high1, _mm512_slli_epi16(_mm512_sub_epi16(twos, _mm512_mullo_epi16(high1, ten)), 8));
            // The digits kept, eight bits a record: from the first that is
            // not zero (or the last) on.
            const uint64_t shown = _mm512_test_epi8_mask(digits, digits) | kLastDigits;
            const uint64_t keep = ~((shown - kOnes) & ~shown);
            const __m512i text = _mm512_or_si512(digits, zeros);
            const __m512i tails = _mm512_permutex2var_epi64(tailsLow, _mm512_srli_epi64(eight, 32), tailsHigh);
            const uint64_t keepFirst = _pdep_u64(keep, kDigitBytes) | kTailBytes;
            const uint64_t keepSecond = _pdep_u64(keep >> 32, kDigitBytes) | kTailBytes;
            const __m512i first =
                _mm512_maskz_compress_epi8(keepFirst, _mm512_permutex2var_epi64(text, firstLanes, tails));
            const __m512i second =
                _mm512_maskz_compress_epi8(keepSecond, _mm512_permutex2var_epi64(text, secondLanes, tails));
            _mm512_storeu_si512(at, first);
            at += _mm_popcnt_u64(keepFirst);
            _mm512_storeu_si512(at, second);
            at += _mm_popcnt_u64(keepSecond);
        };
        // Four steps at a time, their records checked first: without a
        // branch between them, the processor works on the four steps' long
        // chains of multiplies at once, where a test and its branch at each
        // step held the next one back (about a seventh of the time of a
        // step).  The steps left, and the four in which a record is not
        // plain, one at a time.
        size_t s = 0;
        for (; s + 4 <= steps; s += 4) {
            const __m512i e0 = _mm512_loadu_si512(words + s), e1 = _mm512_loadu_si512(words + s + 1);
            const __m512i e2 = _mm512_loadu_si512(words + s + 2), e3 = _mm512_loadu_si512(words + s + 3);
            if (_mm512_cmpge_epu32_mask(e0, plain) | _mm512_cmpge_epu32_mask(e1, plain) |
                _mm512_cmpge_epu32_mask(e2, plain) | _mm512_cmpge_epu32_mask(e3, plain)) [[unlikely]]
                break;
            step(e0);
            step(e1);
            step(e2);
            step(e3);
        }
        for (; s < steps; ++s) {
            const __m512i eight = _mm512_loadu_si512(words + s);
            if (_mm512_cmpge_epu32_mask(eight, plain)) [[unlikely]] {
                steps = s;
                break;
            }
            step(eight);
        }
        return at;
    }
#pragma GCC diagnostic pop

    // The same, four records a step, with AVX2: each id's eight digits made
    // as PutPlainStdLogicAvx512 makes them (the division by 100 by the high
    // halves of 16-bit products, the quotients and remainders being below
    // 10000), each tail by a byte shuffle of the letters by the code.  Each
    // record's digits and tail make a 16-byte lane, moved to the first digit
    // shown by a shuffle whose control is read at that digit's place in
    // kShift, and stored whole: the next record overwrites what follows the
    // record.  A step advances the block by at most kNarrowStep and stores
    // up to kNarrowSlack past the room fastLimit_ leaves.
    static constexpr size_t kNarrowRecords = 4;
    static constexpr size_t kNarrowStep = kNarrowRecords * 11;
    static constexpr size_t kNarrowSlack = 3 * 11 + 16 - 16;
    __attribute__((target("avx2,bmi,bmi2"))) static char* PutPlainStdLogicAvx2(char* at, const ValueRecord* records,
                                                                               size_t steps) {
        static_assert(sizeof(ValueRecord) == 8 && offsetof(ValueRecord, value) == 4);
        static_assert(kDenseIds <= 10000000, "eight digits, the first always zero");
        static_assert(kDenseIds <= (1 << 24), "an id's top byte is zero");
        // The tail's bytes by a shuffle of this table: the letters by code
        // (0-8), then the blank and the line's end at 12, 13 and 14.
        const __m256i letters =
            _mm256_setr_epi8('U', 'X', '0', '1', 'Z', 'W', 'L', 'H', '-', 0, 0, 0, ' ', '\r', '\n', 0, 'U', 'X', '0',
                             '1', 'Z', 'W', 'L', 'H', '-', 0, 0, 0, ' ', '\r', '\n', 0);
        // Each record's word shifted right by 24 holds its code in byte 1
        // (the id's top byte is zero); the other bytes index the blank and
        // the line's end, and the top half nothing.
        const __m256i tailPlaces = _mm256_set1_epi64x(int64_t(0x808080800E0D000Cull));
        alignas(32) static constexpr uint8_t kShift[32] = {
            0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
        const __m256i by10000 = _mm256_set1_epi64x(0xD1B71759);
        const __m256i tenThousand = _mm256_set1_epi64x(10000);
        const __m256i by100 = _mm256_set1_epi32(5243);
        const __m256i hundred = _mm256_set1_epi32(100);
        const __m256i by10 = _mm256_set1_epi16(103);
        __m256i ten = _mm256_set1_epi16(10);
        // One multiply, where the compiler would make three shifts and adds.
        asm("" : "+x"(ten));
        const __m256i zeros = _mm256_set1_epi8('0');
        const __m256i none = _mm256_setzero_si256();
        const auto* words = reinterpret_cast<const __m256i*>(records);  // four records a vector
        for (size_t s = 0; s < steps; ++s) {
            const __m256i four = _mm256_loadu_si256(words + s);
            const __m256i high4 = _mm256_srli_epi64(_mm256_mul_epu32(four, by10000), 45);
            const __m256i low4 = _mm256_sub_epi64(four, _mm256_mul_epu32(high4, tenThousand));
            const __m256i fours = _mm256_or_si256(high4, _mm256_slli_epi64(low4, 32));
            const __m256i high2 = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, by100), 3);
            const __m256i twos = _mm256_or_si256(
                high2, _mm256_slli_epi32(_mm256_sub_epi32(fours, _mm256_mullo_epi16(high2, hundred)), 16));
            const __m256i high1 = _mm256_srli_epi16(_mm256_mullo_epi16(twos, by10), 10);
            const __m256i digits =
                _mm256_or_si256(high1, _mm256_slli_epi16(_mm256_sub_epi16(twos, _mm256_mullo_epi16(high1, ten)), 8));
            // The digits shown, eight bits a record: from the first that is
            // not zero (or the last) on.
            const uint32_t shown = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(digits, none))) | 0x80808080u;
            const __m256i text = _mm256_or_si256(digits, zeros);
            const __m256i tails =
                _mm256_shuffle_epi8(letters, _mm256_or_si256(_mm256_srli_epi64(four, 24), tailPlaces));
            // Records 0 and 2, then 1 and 3, each beside its tail.
            const __m256i even = _mm256_unpacklo_epi64(text, tails);
            const __m256i odd = _mm256_unpackhi_epi64(text, tails);
            at = PutLane(at, _mm256_castsi256_si128(even), _tzcnt_u32(shown), kShift);
            at = PutLane(at, _mm256_castsi256_si128(odd), _tzcnt_u32(shown >> 8), kShift);
            at = PutLane(at, _mm256_extracti128_si256(even, 1), _tzcnt_u32(shown >> 16), kShift);
            at = PutLane(at, _mm256_extracti128_si256(odd, 1), _tzcnt_u32(shown >> 24), kShift);
        }
        return at;
    }

    // A record's lane (its eight digits, then its tail) stored from its
    // first digit shown, `lead` digits in: the shuffle's control is read
    // from `shift` (the bytes 0 to 15, then sixteen that clear a byte).
    __attribute__((target("avx2"), always_inline)) static char* PutLane(char* at, __m128i lane, uint32_t lead,
                                                                        const uint8_t* shift) {
        const __m128i control = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shift + lead));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(lane, control));
        return at + 12 - lead;
    }

public:
    // Whether the processor has what PutPlainStdLogicAvx2 takes.
    static bool NarrowFormat() {
        static const bool narrow =
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
        return narrow;
    }
    // Whether the processor has what PutPlainStdLogicAvx512 takes.
    static bool WideFormat() {
        static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
                                 __builtin_cpu_supports("bmi2");
        return wide;
    }

private:
#endif

    // Starts fetching the prefix of `id` (see WriteValues).  A prefetch
    // never faults, so the address is not checked against the table: an id
    // past its end (which the record's own test then sends to the general
    // path) only fetches a line for nothing.
    static void Fetch(const uint64_t* fast, int id) {
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(fast) + size_t(uint32_t(id)) * 8));
    }
    void PutStdLogic(uint64_t prefix, uint32_t code) { cur_ = PutStdLogic(cur_, prefix, code); }

    // The delta's line ("D" and the delta) straight into the block, the fast
    // path then open, where only the delta keeps it closed and `first` is
    // the record WriteValueInGeneral would write it for: a std_logic code of
    // an id with its prefix (which has its binding).  Anything else is left
    // to the general path.
    void OpenDeltaFor(const ValueRecord& first) {
        constexpr size_t kDeltaRoom = 2 + 10 + 2;  // "D ", a delta below 2^31, the line's end
        if (state_ != kEvents || time_ > lastTime_ || delta_ <= lastDelta_ || !end_) return;
        if (size_t(end_ - cur_) < kDeltaRoom + kShortRecord || blocks_->Failed()) return;
        // Where every id below the top has its prefix (a netlist's run),
        // the table's place (a miss in a large design) is not read.
        const size_t id = size_t(uint32_t(first.id));
        const bool prefixed = fastHeld_ == fastTop_ ? id < fastTop_ : id < fast_.size() && fast_[id] != 0;
        if (!prefixed || first.value >= 9) return;
        cur_[0] = 'D';
        cur_[1] = ' ';
        char* at = PutNumber(cur_ + 2, delta_);
        at[0] = '\r';
        at[1] = '\n';
        cur_ = at + 2;
        lastDelta_ = delta_;
        UpdateFastPath();
    }

    // Whether the block writer is sound; a failed write is reported by the
    // next call after it.
    bool Healthy() {
        if (blocks_ && blocks_->Failed()) return Fail();
        return state_ != kFailed;
    }

    // The fast path of WriteValue is open while records go to the current
    // time and delta and the block has room for one more short record.
    void UpdateFastPath() {
        bool open = state_ == kEvents && time_ <= lastTime_ && delta_ <= lastDelta_ && end_;
        fastLimit_ = open ? reinterpret_cast<uintptr_t>(end_ - kShortRecord) : 0;
    }

    [[gnu::noinline]] bool WriteValueInGeneral(int id, const void* value) {
        if (state_ != kEvents || !value || !Healthy()) return Fail();
        Signal* found = Lookup(id);
        if (!found) return Fail();
        // A value record names its signal by digits only: a negative id
        // would be read back as another signal.
        if (id < 0) return false;
        const Signal& sig = *found;
        // A signal registered while the writer was new gets its records
        // before its first value, so that readers know its type.
        if (!sig.bindingWritten && !WriteBinding(id, sig.typeIndex)) return false;
        if (time_ > lastTime_) {
            if (!WritePendingUpTo(time_)) return false;
            if (time_ > lastTime_ && !WriteTimeRecord(time_)) return false;
        }
        if (delta_ > lastDelta_) {
            line_.clear();
            line_ += "D ";
            line_ += std::to_string(delta_);
            if (!FinishLine()) return false;
            lastDelta_ = delta_;
        }
        UpdateFastPath();
        if (sig.typeIndex == stdLogicIndex_) {
            uint32_t code;
            std::memcpy(&code, value, 4);
            if (size_t(id) < fast_.size() && fast_[size_t(id)] != 0) {
                if (size_t(end_ - cur_) < kShortRecord && !NextBlock()) return false;
                PutStdLogic(fast_[size_t(id)], code);
                return true;
            }
            line_.clear();
            AppendNumber(id);
            line_ += ' ';
            line_ += code < 9 ? tracecore::kStdLogicLetters[code] : '?';
            return FinishLine();
        }
        line_.clear();
        AppendNumber(id);
        line_ += ' ';
        const KTypeInfo& type = *types_[size_t(sig.typeIndex)];
        const auto* bytes = static_cast<const unsigned char*>(value);
        switch (type.GetKind()) {
        case KTypeInfo::Enumeration: {
            uint32_t pos = 0;
            for (int i = type.GetScalarSize() - 1; i >= 0; --i) pos = (pos << 8) | bytes[i];
            char text[512];
            // A position the type does not have is refused: its text could
            // not be read back.
            if (pos >= uint32_t(type.GetNbOfValues()) || !type.GetValueString(text, sizeof text, bytes, 0, 0))
                return false;
            if (type.IsStdLogicConversionAllowed())
                line_ += text[0];
            else if (type.IsCharValue(int(pos))) {
                line_ += '\'';
                line_ += text;
                line_ += '\'';
            } else {
                detail::AppendNameToken(line_, text);
            }
            break;
        }
        case KTypeInfo::Integer: {
            int32_t v;
            std::memcpy(&v, value, 4);
            line_ += std::to_string(v);
            break;
        }
        case KTypeInfo::Real: {
            double v;
            std::memcpy(&v, value, 8);
            if (std::isnan(v)) {
                line_ += "NaN";
            } else {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%g", v);
                line_ += buf;
            }
            break;
        }
        case KTypeInfo::Time:
        case KTypeInfo::Physical: {
            int64_t v;
            std::memcpy(&v, value, 8);
            line_ += std::to_string(v);
            break;
        }
        default: return Fail();
        }
        return FinishLine();
    }

public:
    bool End() override {
        Settle();
        return EndHere();
    }

private:
    // End, Reopen and Flush on the thread that holds the writer (see
    // Settle).
    bool EndHere() {
        if (state_ != kEvents) return Fail();
        // Timed attributes still queued (later than the last value, or in a
        // stream without values) are written before the marker.
        if (!WritePendingUpTo(INT64_MAX)) return false;
        if (lastTime_ > time_) {
            time_ = lastTime_;
            delta_ = lastDelta_ = 0;
        }
        state_ = kEnded;
        UpdateFastPath();
        // A marker that can never be struck out would end the stream for
        // its reader here: such a stream gets its one marker at the close.
        if (!rewritable_) return FlushHere();
        int64_t markerPos = base_ + written_ + int64_t(cur_ - buf_);
        if (!WriteLine("$ENDWAVE")) return false;
        if (lastMarker_ == 0) {
            lastMarker_ = markerPos;
            return FlushHere();
        }
        // The new end marker is on the disk before the old one is struck out.
        if (!FlushHere()) return false;
        uncommitted_ = true;
        if (plat::WriteDescriptorAt(fd_, ";", 1, lastMarker_) != 1) {
            ioError_ = errno ? errno : EIO;
            return Fail();
        }
        if (!FlushHere()) return false;
        lastMarker_ = markerPos;
        return true;
    }

public:
    // Room for `count` more signals taken at once: in the table by id for
    // the ids below count (as far as the table goes) and in the order of
    // registration.  Ids registered one by one then fill that room, where
    // the tables would grow and be copied again and again.
    void ExpectSignals(size_t count) {
        Settle();
        if (state_ == kFailed) return;
        const size_t dense = std::min(count, size_t(kDenseIds));
        dense_.reserve(dense);
        fast_.reserve(dense);
        order_.reserve(order_.size() + count);
    }

    // Declarations of `count` signals to come in the header: a declaration
    // takes two dozen bytes at the least (its words, numbers and name), so
    // where so many fill the rest of the block, its pages are taken in one
    // call.
    void ExpectDeclarations(size_t count) {
        Settle();
        if (state_ != kHeader || fd_ < 0 || !cur_) return;
        constexpr size_t kLeastBytes = 24;
        const size_t room = size_t(end_ - cur_);
        if (count >= room / kLeastBytes) plat::PopulateWritten(cur_, room);
    }

    // End and Reopen, with the writing of the block that holds the marker,
    // its commit and the striking out of the previous marker left to the
    // block writer's thread, in the order of the blocks: the caller goes on
    // filling the next block at once.  A failure of those shows at the next
    // call, as a failed block does.  Streams still in their first block,
    // streams that get no provisional marker, and timed attributes still
    // queued take End and Reopen themselves.
    bool EndAndContinue() {
        // While batches are handed over, the marker follows them on the
        // formatting thread, woken for it, so that a reader following the
        // stream sees it soon.
        if (handing_ && rewritable_ && !HandingFailed()) {
            HandMarker();
            return true;
        }
        Settle();
        return EndAndContinueHere();
    }

    bool EndAndContinueHere() {
        if (state_ != kEvents || !rewritable_ || !pending_.empty() || !blocks_->Threaded())
            return EndHere() && ReopenHere();
        if (!Healthy()) return false;
        if (lastTime_ > time_) {
            time_ = lastTime_;
            delta_ = lastDelta_ = 0;
        }
        const int64_t markerPos = base_ + written_ + int64_t(cur_ - buf_);
        if (!WriteLine("$ENDWAVE")) return false;
        // The marker's line ends the block handed over.
        const size_t used = size_t(cur_ - buf_);
        SetBlock(blocks_->PutMarked(buf_, used, lastMarker_ == 0 ? -1 : lastMarker_));
        written_ += int64_t(used);
        uncommitted_ = false;
        lastMarker_ = markerPos;
        return Healthy();
    }

    bool Reopen() override {
        Settle();
        return ReopenHere();
    }
    bool ReopenHere() {
        if (state_ == kEnded) state_ = kEvents;
        UpdateFastPath();
        return true;
    }

    bool Flush() override {
        Settle();
        return FlushHere();
    }
    bool FlushHere() {
        if (fd_ < 0) return false;
        if (!WriteOut() || !Commit()) return Fail();
        return true;
    }

    const char* GetFileName() override { return path_.c_str(); }

    // Whether the writer failed, and why.
    bool Failed(std::string* reason) {
        if (handing_) {
            if (!HandingFailed()) return false;
            Settle();
        }
        if (state_ != kFailed && !(blocks_ && blocks_->Failed())) return false;
        if (reason) *reason = Reason();
        return true;
    }

    std::string Reason() const {
        int err = ioError_ ? ioError_ : blocks_ ? blocks_->ErrorNumber() : 0;
        if (err) return std::strerror(err);
        return state_ == kNew || state_ == kHeader ? "the stream has no events part" : "a call came out of order";
    }

protected:
    ~KEventsStreamWrite() override { StopFormatter(); }

private:
    struct Pending {
        int id;
        int64_t time;
        std::string key, value;
    };

    // True only for a complete file: a writer that failed answers false.
    bool Close() {
        switch (state_) {
        case kEvents:
            if (!EndHere()) return false;
            [[fallthrough]];
        case kEnded:
            if (!rewritable_ && !WriteLine("$ENDWAVE")) return false;
            return CloseFile();
        case kNew:
        case kHeader: CloseFile(); return false;
        default: return false;
        }
    }

    void Start() {
        rewritable_ = Rewritable(fd_);
        const off_t at = rewritable_ ? ::lseek(fd_, 0, SEEK_CUR) : 0;
        base_ = at < 0 ? 0 : int64_t(at);
        blocks_ = std::make_unique<detail::KBlockWriter>(fd_);
        SetBlock(blocks_->First());
    }

    bool CloseFile() {
        if (fd_ < 0) return false;
        bool ok = WriteOut();
        ok = Commit() && ok;
        ok = CloseDescriptor() && ok;
        return ok;
    }

    // Ends the block writer's thread before the file it writes is closed.
    bool CloseDescriptor() {
        blocks_->Stop();
        bool ok = ::close(fd_) == 0;
        if (!ok && !ioError_) ioError_ = errno;
        fd_ = -1;
        end_ = nullptr;
        UpdateFastPath();
        return ok;
    }

    // Commits written data to the disk; files that cannot be synchronised
    // (pipes, terminals) count as committed.  A file with nothing written
    // since its last commit is not synchronised again: that costs a disk
    // cache flush at every close after End.
    bool Commit() {
        if (!uncommitted_) return true;
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
            ioError_ = errno;
            return false;
        }
        uncommitted_ = false;
        return true;
    }

    // Writes every block handed over and the current one to the file.
    // Blocks hold whole records only, so the file ends at the end of a
    // record once this returns.
    bool WriteOut() {
        size_t used = size_t(cur_ - buf_);
        uncommitted_ = uncommitted_ || used > 0;
        if (!blocks_->WriteNow(buf_, used)) return false;
        written_ += int64_t(used);
        cur_ = buf_;
        return true;
    }

    // Hands the current block over to be written and continues in an empty
    // one.
    bool NextBlock() {
        size_t used = size_t(cur_ - buf_);
        uncommitted_ = true;
        SetBlock(blocks_->Put(buf_, used));
        written_ += int64_t(used);
        return Healthy();
    }

    void SetBlock(char* block) {
        buf_ = cur_ = block;
        end_ = block + detail::KBlockWriter::kBlockSize;
        UpdateFastPath();
    }

    bool Fail() {
        if (state_ != kFailed) {
            state_ = kFailed;
            if (fd_ >= 0) {
                // Keeps what was written before the failure; after a failed
                // write nothing more goes out.
                WriteOut();
                CloseDescriptor();
            }
            UpdateFastPath();
        }
        return false;
    }

    bool Declare(const detail::ShortWord& keyword, int id, const int* count, const char* name, int parent, int index,
                 int mode, const int64_t& maxTime) {
        Settle();
        if (state_ != kHeader || mode < 0 || mode > 7) return Fail();
        // The record is put together in place: at most its words, the
        // digits of its numbers, and the name with a backslash before each
        // character.  When that much fits in the block, straight into it
        // (where WriteRaw would copy it); else aside and copied.
        const std::string_view text = name ? name : "";
        const size_t most = 2 * text.size() + 160;
        const bool inBlock = fd_ >= 0 && most <= size_t(end_ - cur_);
        if (inBlock) {
            if (!Healthy()) return Fail();
        } else {
            line_.resize(most);
        }
        char* const start = inBlock ? cur_ : line_.data();
        char* at = start;
        at = detail::PutShortWord(at, keyword);
        at = PutNumber(at, id);
        *at++ = ' ';
        if (count) {
            at = PutNumber(at, *count);
            *at++ = ' ';
        }
        at = detail::PutNameToken(at, text);
        if (!at) {
            // A line end in the name: nothing of the record is kept.
            line_.clear();
            return false;
        }
        *at++ = ' ';
        at = PutNumber(at, parent);
        *at++ = ' ';
        at = PutNumber(at, index);
        *at++ = ' ';
        at = detail::PutShortWord(at, detail::kModeShortWords[mode]);
        *at++ = ' ';
        at = PutNumber(at, maxTime);
        *at++ = '\r';
        *at++ = '\n';
        if (inBlock) {
            cur_ = at;
            return true;
        }
        const bool ok = WriteRaw(start, size_t(at - start));
        line_.clear();
        return ok;
    }

    // The decimal digits of a number (at most 20 characters) at `at`;
    // answers their end.
    static char* PutNumber(char* at, int64_t number) {
        // -1 to 9 (the parents, indexes and ends of most declarations) by
        // a test.
        if (uint64_t(number) + 1 <= 10) {
            if (number < 0) {
                at[0] = '-';
                at[1] = '1';
                return at + 2;
            }
            *at = char('0' + number);
            return at + 1;
        }
        return std::to_chars(at, at + 20, number).ptr;
    }
    // The same onto the line.
    void AppendNumber(int64_t number) {
        char digits[20];
        line_.append(digits, size_t(PutNumber(digits, number) - digits));
    }

    bool WriteTypeRecord(int index) {
        if (typeWritten_.size() <= size_t(index)) typeWritten_.resize(size_t(index) + 1, false);
        typeWritten_[size_t(index)] = true;
        line_.clear();
        line_ += "I ";
        line_ += std::to_string(index);
        line_ += ' ';
        detail::AppendNameToken(line_, types_[size_t(index)]->GetTypeInfoString());
        return FinishLine();
    }

    bool WriteBinding(int id, int index) { return WriteBinding(id, *Lookup(id), index); }

    bool WriteBinding(int id, Signal& sig, int index) {
        // A type registered while the writer was new has no record yet.
        if (size_t(index) >= typeWritten_.size() || !typeWritten_[size_t(index)])
            if (!WriteTypeRecord(index)) return false;
        sig.bindingWritten = true;
        // The id's digits, once for the record and the prefix of its
        // std_logic values.
        char digits[16] = {};
        const size_t count = size_t(std::to_chars(digits, digits + sizeof digits, id).ptr - digits);
        if ((index == stdLogicIndex_ || index == stdULogicIndex_) && id >= 0 && size_t(id) < dense_.size() &&
            &sig == &dense_[size_t(id)]) {
            plat::HoldPlace(fast_, size_t(id), uint64_t(0));
            // The digits and their count (a small id has at most seven
            // digits; see PutStdLogic).
            uint64_t prefix = 0;
            std::memcpy(&prefix, digits, 8);
            if (fast_[size_t(id)] == 0) ++fastHeld_;
            fast_[size_t(id)] = prefix | uint64_t(count) << 56;
            fastTop_ = std::max(fastTop_, size_t(id) + 1);
        }
        // The record goes straight into the block when it fits (else aside
        // and copied): "S", the id, the type's number.
        char aside[kBindingRoom];
        const bool inBlock = fd_ >= 0 && kBindingRoom <= size_t(end_ - cur_);
        if (inBlock && !Healthy()) return Fail();
        char* const start = inBlock ? cur_ : aside;
        start[0] = 'S';
        start[1] = ' ';
        std::memcpy(start + 2, digits, sizeof digits);
        char* at = start + 2 + count;
        *at++ = ' ';
        at = PutNumber(at, index);
        *at++ = '\r';
        *at++ = '\n';
        if (inBlock) {
            cur_ = at;
            return true;
        }
        return WriteRaw(aside, size_t(at - aside));
    }

    bool WriteTimeRecord(int64_t time) {
        line_.clear();
        line_ += "T ";
        line_ += std::to_string(time - lastTime_);
        if (!FinishLine()) return false;
        lastTime_ = time;
        return true;
    }

    // Writes the queued timed attributes whose time is not later than limit.
    bool WritePendingUpTo(int64_t limit) {
        while (!pending_.empty() && pending_.front().time <= limit) {
            const Pending& p = pending_.front();
            if (p.time > lastTime_ && !WriteTimeRecord(p.time)) return false;
            line_.clear();
            line_ += "P ";
            line_ += std::to_string(p.id);
            line_ += ' ';
            detail::AppendNameToken(line_, p.key);
            line_ += '=';
            detail::AppendNameToken(line_, p.value);
            if (!FinishLine()) return false;
            pending_.pop_front();
        }
        return true;
    }

    bool WriteLine(const char* text) {
        line_.assign(text);
        return FinishLine();
    }

    // Adds one whole record to the block, handing the block over first
    // when the record does not fit; a record larger than a block is written
    // by itself.
    bool WriteRaw(const char* data, size_t size) {
        if (fd_ < 0 || !Healthy()) return Fail();
        if (size > size_t(end_ - cur_)) {
            if (size > detail::KBlockWriter::kBlockSize) {
                uncommitted_ = true;
                if (!WriteOut() || !blocks_->WriteNow(data, size)) return Fail();
                written_ += int64_t(size);
                return true;
            }
            if (!NextBlock()) return false;
        }
        std::memcpy(cur_, data, size);
        cur_ += size;
        return true;
    }

    Signal* Lookup(int id) {
        if (id >= 0 && size_t(id) < dense_.size() && dense_[size_t(id)].typeIndex >= 0) return &dense_[size_t(id)];
        if (signals_.empty()) return nullptr;
        auto it = signals_.find(id);
        return it == signals_.end() ? nullptr : &it->second;
    }

    // Whether a new signal's id goes into the table by id: a small id that
    // leaves the table mostly filled.  Ids far beyond the signals registered
    // (one traced signal of a large design) are hashed instead of making a
    // table of the design's size.
    bool DenseId(int id) const {
        return id >= 0 && id < kDenseIds && plat::InDenseTable(size_t(id), dense_.size(), order_.size());
    }

    bool FinishLine() {
        line_ += "\r\n";
        bool ok = WriteRaw(line_.data(), line_.size());
        line_.clear();
        return ok;
    }

    // The formatting thread.  Once the stream has outgrown its first block
    // (its blocks then go to the block writer's thread), a batch whose
    // records all take the fast path (std_logic codes of ids that all have
    // their prefix, the netlist's kind) is copied into a ring with the time
    // and delta it was given at, and a thread of the writer's own formats it
    // into the blocks while the caller goes on.  From then on the writer's
    // state (the block, the times and deltas written) is that thread's:
    // SetTime, SetDelta and AdvanceTime note the time and delta for the
    // batches after them, and every other call first waits until every
    // batch handed over is written (Settle), then finds the writer as the
    // calls would have left it on the caller's thread.  The bytes are the
    // same either way.  A failure met by the thread shows at a later call.
    struct Handed {
        int64_t time;
        uint32_t delta;
        uint32_t count;  // records; none for a marker
        uint64_t start;  // the first record's place in the ring, counted from its start on
        bool marker;     // EndAndContinue
    };
    // The ring holds 4 MiB of records; a batch larger than a sixteenth of
    // it is handed over in parts (the same bytes: its records follow one
    // another at one time and delta either way).  The thread, asleep once
    // it has written everything, is woken when a megabyte of records has
    // been handed over since its last wake (a wake is a system call on the
    // caller's thread), at a marker and whenever the caller waits for it.
    static constexpr size_t kRing = size_t(1) << 19;  // records
    static constexpr size_t kPiece = kRing / 16;
    static constexpr size_t kHandedSlots = 1024;
    static constexpr size_t kWakeRecords = size_t(1) << 17;
    static constexpr int kSpins = 2000;  // the caller's, before it sleeps

    bool MayHand() const {
        return ThreadWay().load(std::memory_order_relaxed) && !noFormatter_ && state_ == kEvents && pending_.empty() &&
               blocks_ && blocks_->Threaded() && fastTop_ != 0 && fastHeld_ == fastTop_ && !blocks_->Failed();
    }
    bool HandingFailed() const { return formatFailed_.load(std::memory_order_relaxed) || blocks_->Failed(); }
    bool HandingHealthy() {
        if (!HandingFailed()) return true;
        Settle();
        return Healthy();
    }
    void BeginHanding() {
        if (!ring_) {
            ring_ = std::make_unique_for_overwrite<ValueRecord[]>(kRing);
            handed_ = std::make_unique_for_overwrite<Handed[]>(kHandedSlots);
        }
        callTime_ = time_;
        callDelta_ = delta_;
        handing_ = true;
        if (formatter_.joinable()) return;
        try {
            formatter_ = std::thread([this] { FormatHanded(); });
        } catch (const std::system_error&) {
            // No thread to be had: the batches are formatted here.
            handing_ = false;
            noFormatter_ = true;
        }
    }
    // Copies the records into the ring, a part at a time, and hands each
    // part over with the time and delta noted.
    void Hand(const ValueRecord* records, size_t count) {
        while (count != 0) {
            const size_t n = std::min(count, kPiece);
            uint64_t at = ringEnd_;
            if (at % kRing + n > kRing) at += kRing - at % kRing;
            const auto room = [&] {
                return at + n - freed_.load(std::memory_order_acquire) <= kRing &&
                       handedCount_ - taken_.load(std::memory_order_acquire) < kHandedSlots;
            };
            if (!room()) WaitForFormatter(room);
            std::memcpy(ring_.get() + at % kRing, records, n * sizeof(ValueRecord));
            handed_[handedCount_ % kHandedSlots] = Handed{callTime_, callDelta_, uint32_t(n), at, false};
            ringEnd_ = at + n;
            queued_.store(++handedCount_, std::memory_order_seq_cst);
            if (ringEnd_ - wokenAt_ >= kWakeRecords || handedCount_ - wokenCount_ >= kHandedSlots / 2) {
                wokenAt_ = ringEnd_;
                wokenCount_ = handedCount_;
                WakeFormatter();
            }
            records += n;
            count -= n;
        }
    }
    // Hands over an end marker (EndAndContinue) and wakes the thread for it.
    void HandMarker() {
        const auto room = [&] { return handedCount_ - taken_.load(std::memory_order_acquire) < kHandedSlots; };
        if (!room()) WaitForFormatter(room);
        handed_[handedCount_ % kHandedSlots] = Handed{callTime_, callDelta_, 0, ringEnd_, true};
        queued_.store(++handedCount_, std::memory_order_seq_cst);
        wokenAt_ = ringEnd_;
        wokenCount_ = handedCount_;
        WakeFormatter();
    }
    // Wakes the thread where it sleeps.  Each side says it sleeps before it
    // checks for work one last time, and the other rings only then: the
    // ring and the checks are sequentially consistent, so no wake is lost.
    void WakeFormatter() {
        if (formatterAsleep_.load(std::memory_order_seq_cst)) Ring(formatterBell_);
    }
    static void Ring(std::atomic<uint32_t>& bell) {
        bell.fetch_add(1, std::memory_order_seq_cst);
        bell.notify_one();
    }
    // Waits on the caller's side until `ready` holds (room in the ring or
    // every batch written): the thread woken, a short spin, then asleep
    // until the thread rings after a batch.
    template <class Ready>
    void WaitForFormatter(const Ready& ready) {
        WakeFormatter();
        for (int i = 0; i < kSpins; ++i) {
            if (ready()) return;
            Pause();
        }
        for (;;) {
            const uint32_t bell = callerBell_.load(std::memory_order_seq_cst);
            callerAsleep_.store(true, std::memory_order_seq_cst);
            if (ready()) break;
            callerBell_.wait(bell, std::memory_order_seq_cst);
        }
        callerAsleep_.store(false, std::memory_order_relaxed);
    }
    static void Pause() {
#if defined(__x86_64__)
        _mm_pause();
#endif
    }
    // Waits until every batch handed over is written; the writer is then
    // the caller's, its time and delta the last ones noted.
    void Settle() {
        if (!handing_) return;
        const auto done = [&] { return taken_.load(std::memory_order_acquire) == handedCount_; };
        if (!done()) WaitForFormatter(done);
        handing_ = false;
        wokenAt_ = ringEnd_;
        wokenCount_ = handedCount_;
        TakeTimeAndDelta(callTime_, callDelta_);
    }
    // A time and delta noted while batches were handed over, taken as
    // SetTime and then SetDelta would have taken them (both checked when
    // noted): a later time begins at delta 0, none of it written yet.
    void TakeTimeAndDelta(int64_t time, uint32_t delta) {
        if (time > time_) {
            time_ = time;
            delta_ = lastDelta_ = 0;
        }
        delta_ = delta;
        UpdateFastPath();
    }
    void StopFormatter() {
        Settle();
        if (!formatter_.joinable()) return;
        stopping_.store(true, std::memory_order_seq_cst);
        Ring(formatterBell_);
        formatter_.join();
    }
    // The formatting thread's loop.
    void FormatHanded() {
        uint64_t taken = taken_.load(std::memory_order_relaxed);
        for (;;) {
            // Nothing left: asleep at once, until the caller has handed
            // over enough to be worth a wake, or waits (a thread that spins
            // here takes the processor's time from the caller's, in a VM
            // especially).
            if (queued_.load(std::memory_order_acquire) == taken) {
                const uint32_t bell = formatterBell_.load(std::memory_order_seq_cst);
                formatterAsleep_.store(true, std::memory_order_seq_cst);
                if (queued_.load(std::memory_order_seq_cst) == taken) {
                    if (stopping_.load(std::memory_order_seq_cst)) return;
                    formatterBell_.wait(bell, std::memory_order_seq_cst);
                }
                formatterAsleep_.store(false, std::memory_order_relaxed);
                continue;
            }
            const Handed h = handed_[taken % kHandedSlots];
            TakeTimeAndDelta(h.time, h.delta);
            const bool ok = h.marker ? EndAndContinueHere() : WriteValuesHere(ring_.get() + h.start % kRing, h.count);
            if (!ok || state_ == kFailed) formatFailed_.store(true, std::memory_order_relaxed);
            freed_.store(h.start + h.count, std::memory_order_release);
            threadBatches.fetch_add(1, std::memory_order_relaxed);
            taken_.store(++taken, std::memory_order_seq_cst);
            if (callerAsleep_.load(std::memory_order_seq_cst)) Ring(callerBell_);
        }
    }

    std::unique_ptr<ValueRecord[]> ring_;
    std::unique_ptr<Handed[]> handed_;
    std::atomic<uint64_t> queued_{0}, taken_{0}, freed_{0};
    std::atomic<uint32_t> formatterBell_{0}, callerBell_{0};
    std::atomic<bool> formatterAsleep_{false}, callerAsleep_{false};
    std::atomic<bool> stopping_{false}, formatFailed_{false};
    std::thread formatter_;
    // The caller's: batches may be waiting; what was handed and when the
    // thread was last woken; the time and delta noted.
    bool handing_ = false;
    bool noFormatter_ = false;  // the thread could not be started
    uint64_t ringEnd_ = 0, handedCount_ = 0, wokenAt_ = 0, wokenCount_ = 0;
    int64_t callTime_ = 0;
    uint32_t callDelta_ = 0;

    uint32_t refs_ = 1;
    State state_ = kNew;
    std::string path_;
    // Records are gathered in blocks of the writer's own and written whole;
    // `written_` bytes went to the file (or to be written) before the
    // current block.
    static constexpr size_t kShortRecord = 16;  // room for a std_logic record written in place
    // The most a std_logic record of a small id advances the block by: seven
    // digits and the tail's four (see PutStdLogic).
    static constexpr size_t kLongestFast = 11;
    // How many records ahead WriteValues fetches a record's prefix: a
    // record's place in the table is read from memory (a large design's
    // changes fall on ids all over it), and a few dozen records are what the
    // line takes to arrive.
    static constexpr size_t kAhead = 32;
#if defined(__x86_64__)
    static_assert(kWideStep == kWideRecords * kLongestFast && kWideSlack + kShortRecord == 4 * kLongestFast + 64);
    static_assert(kNarrowStep == kNarrowRecords * kLongestFast && kNarrowSlack + kShortRecord == 3 * kLongestFast + 16);
#endif
    // Room for a binding record: its letter, blanks and line end, and two
    // numbers (the id's digits are copied as a whole word of 16).
    static constexpr size_t kBindingRoom = 48;
    int fd_ = -1;
    std::unique_ptr<detail::KBlockWriter> blocks_;
    char* buf_ = nullptr;
    char* cur_ = nullptr;
    char* end_ = nullptr;
    uintptr_t fastLimit_ = 0;       // cur_ may go up to here on the fast path; 0 while it is closed
    // By id, for small ids: the start of a std_logic or std_ulogic record
    // (see PutStdLogic); 0: the id takes the general path.  `fastHeld_`
    // places are set, the highest below `fastTop_`: when they are as many,
    // every id below it has its place (a netlist's signals, all of them
    // traced) and a batch known to lie below it takes no test a record.
    std::vector<uint64_t> fast_;
    size_t fastHeld_ = 0, fastTop_ = 0;
    int64_t written_ = 0;
    int64_t base_ = 0;         // the file offset the stream starts at
    bool rewritable_ = true;   // end markers can be struck out (see Rewritable)
    bool uncommitted_ = true;  // the new file itself, then bytes since the last commit
    std::string line_;
    int64_t time_ = 0, lastTime_ = 0;
    uint32_t delta_ = 0, lastDelta_ = 0;
    std::vector<std::unique_ptr<KTypeInfo>> types_;
    std::map<std::string, int> typeIndex_;
    int lastType_ = -1;  // the type of the last signal registered
    int stdLogicIndex_ = -1;
    int stdULogicIndex_ = -1;
    // The signals by id: small ids in a table by id (see DenseId), the
    // others hashed.
    static constexpr int kDenseIds = 1 << 20;
    static_assert(kDenseIds <= 10000000, "a std_logic record's prefix holds at most seven digits");
    std::vector<Signal> dense_;
    std::unordered_map<int, Signal> signals_;
    std::vector<int> order_;  // ids in registration order
    std::vector<bool> typeWritten_;
    std::list<Pending> pending_;
    int64_t lastMarker_ = 0;
    int ioError_ = 0;  // errno of a failed commit, rewrite or close
};

}  // namespace

IEventsStreamWrite* CreateStreamWrite(const char* path) {
    detail::SetError({});
    if (!path) {
        detail::SetError("no stream file name given");
        return nullptr;
    }
    auto* w = new KEventsStreamWrite(path);
    if (!w->Open()) {
        w->Release();
        return nullptr;
    }
    return w;
}

bool WriteFailed(IEventsStreamWrite* writer, std::string* reason) {
    auto* own = dynamic_cast<KEventsStreamWrite*>(writer);
    return own && own->Failed(reason);
}

bool ExpectSignals(IEventsStreamWrite* writer, size_t count) {
    auto* own = dynamic_cast<KEventsStreamWrite*>(writer);
    if (own) own->ExpectSignals(count);
    return own != nullptr;
}

bool ExpectDeclarations(IEventsStreamWrite* writer, size_t count) {
    auto* own = dynamic_cast<KEventsStreamWrite*>(writer);
    if (own) own->ExpectDeclarations(count);
    return own != nullptr;
}

bool EndAndContinue(IEventsStreamWrite* writer) {
    if (auto* own = dynamic_cast<KEventsStreamWrite*>(writer)) return own->EndAndContinue();
    return writer->End() && writer->Reopen();
}

bool FormatThreadNow() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
    return CPU_COUNT(&set) >= 3;
}

bool SetFormatThread(bool on) { return ThreadWay().exchange(on); }

uint64_t BatchesFormattedOnThreads() { return threadBatches.load(std::memory_order_relaxed); }

bool ValueFormatAvailable(ValueFormat way) {
#if defined(__x86_64__)
    if (way == ValueFormat::Avx512) return KEventsStreamWrite::WideFormat();
    if (way == ValueFormat::Avx2) return KEventsStreamWrite::NarrowFormat();
#endif
    return way == ValueFormat::Plain;
}

ValueFormat ValueFormatNow() {
    if (ValueFormatAvailable(ValueFormat::Avx512)) return ValueFormat::Avx512;
#if defined(__x86_64__)
    // The first Zen processors (and Zen+) run each 256-bit operation as two
    // 128-bit halves: there the AVX2 way costs more than the plain one.
    static const bool halves = __builtin_cpu_is("znver1");
    if (!halves && ValueFormatAvailable(ValueFormat::Avx2)) return ValueFormat::Avx2;
#endif
    return ValueFormat::Plain;
}

bool SetValueFormat(ValueFormat way) {
    if (!ValueFormatAvailable(way)) return false;
    FormatWay() = way;
    return true;
}

IEventsStreamWrite* CreateStreamWrite(int fd, const char* name) {
    detail::SetError({});
    auto* w = new KEventsStreamWrite(name ? name : "");
    if (!w->OpenDescriptor(fd)) {
        w->Release();
        return nullptr;
    }
    return w;
}

}  // namespace eventpipe
