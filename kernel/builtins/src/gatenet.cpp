// The gate network: the built-in AND, OR and XOR gates, buffers and
// inverters whose every path delay is zero, evaluated by one process instead
// of one process each.
//
// Event-driven, each such gate runs in the delta after one of its inputs
// changed and its output changes one delta later, and every step is a
// wake-up, a reach into the gate's instance and a transaction.  The network
// takes the gates whose outputs are plain one-driver scalars, orders them by
// level (a gate's level is one more than the greatest level among the gates
// driving its inputs; gates on a combinational loop, or between two, stay
// processes of their own) and replaces their processes by one: it runs in
// every delta in which a net that one of its gates reads had an event,
// evaluates the gates behind those nets on a packed copy of the values, and
// gives each gate whose value changed the zero-delay assignment its routine
// would make, through the engine's delta commit; the routine's variables
// (O_zd, the glitch record) are written when the run ends.
//
// Exact (the default), it evaluates only the gates whose inputs had an
// event in this delta, so every output changes in the delta its own process
// would change it: flip-flops see the races and zero-width pulses the
// separate processes make.  Levelised, it also follows each new value
// through the higher levels in the same sweep, lowest level first, so a
// value crosses any depth of logic in one delta: fewer deltas, but paths of
// different depths reach their readers in the same delta, and a pulse that
// lasts a delta is never made.  The nets stay signals of the model: traces,
// list files, lookups, other processes and stimulators see them as before;
// a change the network did not make (a stimulator on one of its nets) is
// taken over from the event it makes.
#include <fmt/format.h>
#include <platform/heap.h>
#include <platform/unwritten.h>
#include <platform/zeropages.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "code/builtin.h"
#include "context.h"
#include "gatenet.h"
#include "cycle/cycle.h"
#include "signals/plainupdate.h"
#include "output.h"
#include "kernel/cosimhooks.h"
#include "queues/assign.h"
#include "kernel/builtins/cell_layout.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/builtins/markwalk.h"
#include "kernel/builtins/std_logic.h"
#include "kernel/builtins/vital_delay.h"
#include "tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace builtins::cellproc {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// A packed value: the nine std_ulogic codes, and kBad for a word outside
// them, which every gate reads as making its output 'X'.
constexpr uint8_t kBad = 9;
constexpr uint32_t kCodes = 10;

enum Kind : uint8_t { kAnd, kOr, kXor, kBuffer, kInverter, kKinds };
constexpr uint8_t kFirstUnary = kBuffer;

// One table for every kind: the output by the first input's value, the
// gate's operation and the second input's value, at
// a * kOpSpan + op + b, where a gate's operation (its `op`) is its kind
// times kRow.  A gate's inputs and its operation make the place with one
// shift and two adds, and no branch on the kind.  A unary gate's rows
// ignore the second index (its input again), so that every gate is looked
// up alike.
constexpr uint32_t kRow = 16;
constexpr uint32_t kOpSlots = 8;
constexpr uint32_t kOpSpan = kOpSlots * kRow;
static_assert(kKinds <= kOpSlots && kOpSpan <= 0x80);
// In a gate's op: it has more than two inputs (the rest are folded in one
// at a time, the value so far as the first input).
constexpr uint8_t kMoreInputs = 0x80;
struct PackedTables {
    uint8_t entries[kRow][kOpSlots][kRow];
};

constexpr uint8_t OpOf(uint8_t kind, uint32_t inputs) {
    return uint8_t(kind * kRow | (inputs > 2 ? kMoreInputs : 0));
}

const PackedTables& Tables() {
    static const PackedTables t = [] {
        PackedTables p{};
        const ieee::Table2* bin[kFirstUnary] = {&ieee::and_table, &ieee::or_table, &ieee::xor_table};
        const ieee::Table1* un[kKinds - kFirstUnary] = {&ieee::cvt_to_x01, &ieee::not_table};
        for (uint32_t k = 0; k < kFirstUnary; ++k)
            for (uint32_t a = 0; a < kCodes; ++a)
                for (uint32_t b = 0; b < kCodes; ++b)
                    p.entries[a][k][b] = uint8_t(a < 9 && b < 9 ? (*bin[k])[a][b] : sl::X);
        for (uint32_t k = 0; k < kKinds - kFirstUnary; ++k)
            for (uint32_t a = 0; a < kCodes; ++a)
                for (uint32_t b = 0; b < kCodes; ++b)
                    p.entries[a][kFirstUnary + k][b] = uint8_t(a < 9 ? (*un[k])[a] : sl::X);
        return p;
    }();
    return t;
}

inline uint8_t Packed(Word w) { return w < 9 ? uint8_t(w) : kBad; }

// An allocator of blocks of Pages::kFromBytes or more in mappings of their
// own (Pages::Map, given back by Pages::Unmap), smaller ones from the heap.
template <class T, class Pages>
struct PagesAllocator {
    using value_type = T;
    PagesAllocator() = default;
    template <class U>
    PagesAllocator(const PagesAllocator<U, Pages>&) {}
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < Pages::kFromBytes) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        void* p = Pages::Map(bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < Pages::kFromBytes)
            ::operator delete(p, std::align_val_t(alignof(T)));
        else
            Pages::Unmap(p, bytes);
    }
    template <class U>
    bool operator==(const PagesAllocator<U, Pages>&) const {
        return true;
    }
};

// The records the sweep and the commit reach all over (a few megabytes at
// 100,000 gates): in huge pages where the system allows them, so that their
// sparse reads are not address translation misses as well, but for the part
// after the last whole huge page, which is of small pages (a huge page there
// would be resident whole, up to 2 MB for a few records).  Smaller tables
// come from the heap.
struct HugePages {
    static constexpr size_t kFromBytes = plat::kHugePageBytes / 2;
    static void* Map(size_t bytes) { return plat::MapFilledHugePages(bytes); }
    static void Unmap(void* p, size_t bytes) { plat::UnmapHugePages(p, bytes); }
};
template <class T>
using PagedVector = std::vector<T, PagesAllocator<T, HugePages>>;

// A list whose entries are all written after it grows (resize leaves them
// as the memory holds them): a list that grows and shrinks with each use
// does not fill its room with zeros at every growth, only to overwrite them.
template <class T>
using UnwrittenVector = std::vector<T, plat::UnwrittenAllocator<T>>;

// An allocator of blocks that begin on a cache line, for the tables whose
// vector loads or stores read or write 64 bytes at multiples of 64 bytes
// from their start: each load or store then one line, not two.
template <class T>
struct LineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kLine{64};
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kLine)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kLine); }
    template <class U>
    bool operator==(const LineAllocator<U>&) const {
        return true;
    }
};
template <class T>
using UnwrittenLineVector = std::vector<T, plat::UnwrittenAllocator<T, LineAllocator<T>>>;

// The preparation's temporary tables: a block of 64 KiB or more in pages of
// its own, which go back to the system when it is freed.  From the heap, a
// freed temporary's pages would stay resident under the tables made after it
// (the heap gives back its top alone, and only when it is settled), so that
// the network's start would take as much as its temporaries and its tables
// together at their highest (several megabytes at 100,000 gates) rather than
// its tables alone.
struct OwnPages {
    static constexpr size_t kFromBytes = size_t(64) << 10;
    static void* Map(size_t bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    static void Unmap(void* p, size_t bytes) { munmap(p, bytes); }
};
template <class T>
using Scratch = std::vector<T, PagesAllocator<T, OwnPages>>;
// A temporary table whose records start zero: fresh pages of its own, zero
// as they come, with no fill (the pages only read stay the system's zero
// page), given back when it goes.
template <class T>
using ZeroScratch = plat::ZeroPagesArray<T>;
// A ZeroScratch table of `n` records whose records are read before they are
// written (counts, levels, marks): its pages are taken for writing first,
// in one call (or, where the system cannot, by writing one word a page), so
// that a page's first read does not map the system's zero page only for the
// write that follows to fault a second time.
template <class T>
ZeroScratch<T> WrittenZeroScratch(size_t n) {
    ZeroScratch<T> a(n);
    if (plat::PopulateWritten(a.data(), n * sizeof(T))) return a;
    constexpr size_t kPage = 4096;  // the smallest page: a larger one is written more than once
    auto* bytes = reinterpret_cast<volatile unsigned char*>(a.data());
    for (size_t at = 0; at < n * sizeof(T); at += kPage) bytes[at] = 0;
    return a;
}
// A temporary mark a record, a bit each, from the heap: a table of a byte a
// record would be pages of its own (some twenty-five at 100,000 gates),
// which go back to the system a page at a time.
class ScratchBits {
public:
    explicit ScratchBits(size_t n) : words_((n + 63) / 64, 0) {}
    bool operator[](size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
    void Set(size_t i, bool on = true) { words_[i / 64] |= uint64_t(on) << (i % 64); }
    size_t size() const { return words_.size() * 64; }
    void Release() { std::vector<uint64_t>().swap(words_); }

private:
    std::vector<uint64_t> words_;
};
// A temporary list written in order into room of its own (ZeroScratch: the
// pages no record reaches cost nothing, so the room may be a bound far
// above what is written): a record added is a store and a count, where a
// vector's push_back is a call of its own.  The room grows (doubling) only
// where no bound was known.
template <class T>
class ScratchList {
public:
    ScratchList() = default;
    explicit ScratchList(size_t room) { Reserve(room); }
    void Reserve(size_t room) { room_.Resize(room); }
    void push_back(T v) {
        if (count_ == room_.size()) [[unlikely]]
            Reserve(std::max<size_t>(2 * room_.size(), 1024));
        room_[count_++] = v;
    }
    // Records written through data() up to `count` (within the room).
    void SetSize(size_t count) { count_ = count; }
    void resize(size_t count) {
        Reserve(count);
        count_ = count;
    }
    void Release() {
        room_.Release();
        count_ = 0;
    }
    void swap(ScratchList& o) noexcept {
        std::swap(room_, o.room_);
        std::swap(count_, o.count_);
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* data() { return room_.data(); }
    const T* data() const { return room_.data(); }
    T& operator[](size_t i) { return room_[i]; }
    const T& operator[](size_t i) const { return room_[i]; }
    const T* begin() const { return room_.data(); }
    const T* end() const { return room_.data() + count_; }

private:
    ZeroScratch<T> room_;
    size_t count_ = 0;
};

// A gate and its output, by rank (its output's place in the order of the
// outputs' value slots; also the number of its output's net), in one record
// of 32 bytes, half a cache line: the sweep reads the gate's part, and the
// commit of a changed output then finds the output's part on the line the
// sweep has just read (the sweep and the commit of a delta reach the same
// records).  The inputs after the first two are in Network::inputs from
// Network::moreOfGate.
struct alignas(32) Gate {
    // Its readers do not fit its byte marks: `readers` holds their range in
    // Network::fanout.
    static constexpr uint8_t kReadersListed = 0x04;
    // Its third byte mark marks readers (its readers lie in three bytes):
    // the commit's common change sets two marks, and one with the third
    // takes the rarer path.
    static constexpr uint8_t kThirdMark = 0x08;
    // Its variables (O_zd, the glitch record) do not show its last change
    // yet: written back when the run ends.
    static constexpr uint8_t kUnsynced = 0x20;
    static constexpr uint8_t kLocalStale = 0x40;  // its bit in localStale is set
    static constexpr uint8_t kWakesHost = 0x80;   // its static sensitivity list holds the network's process
    // `last` when the value before the change is the one the value tables
    // show (the output's first change in the period).
    static constexpr uint8_t kLastInTables = 0xFF;
    uint32_t in0, in1;  // in1: in0 again for a buffer or an inverter
    // Its kind as the evaluation's table takes it, kMoreInputs when it has
    // more than two inputs (OpOf).
    uint8_t op;
    uint8_t inputs;
    // The value its output was last given (by the sweep: the value a due
    // commit takes).
    uint8_t scheduled;
    // kReadersListed, kThirdMark, kUnsynced, kLocalStale and kWakesHost.
    uint8_t fan;
    // The period (Network::plainRun) in which its output was last seen plain
    // (the engine's fast update path, no readers but its static ones) in its
    // driver's record and its scalar's, kTracedOutput when its scalar was
    // traced then, kLocalOutput when only the network's gates could read it
    // then.  Those flags change between runs (commands), by the engine's path
    // that the commit then takes, or by a dynamic wait taking the scalar's
    // ring into use, which starts a new period.
    uint16_t plainRun;
    // The value its driver has: while the rank's bit in driverStale is set,
    // the driver's own record does not show it yet.
    uint8_t driven;
    // A local output's value before its last change (see localStale), or
    // kLastInTables.
    uint8_t last;
    // When its last change was committed (Network::stampTimes), a local
    // output's or one the engine's path took (a plain commit's time is its
    // output's last event).
    uint32_t stamp;
    // The gates reading its output's net, as the byte marks of their bits
    // in Network::dirty (markwalk.h: readers in one byte share a mark, the
    // unused marks mark nothing); readers in more bytes than that, and the
    // first two hold their range in Network::fanout (kReadersListed).
    uint32_t readers[kByteMarks];
};
static_assert(sizeof(Gate) == 32);

// A record's scheduled value, `fan` and `plainRun` as one word (they lie
// side by side), so that the commit tells its common change by one test.
static_assert(offsetof(Gate, fan) == offsetof(Gate, scheduled) + 1 &&
              offsetof(Gate, plainRun) == offsetof(Gate, scheduled) + 2);
struct CommitFields {
    uint8_t scheduled;
    uint8_t fan;
    uint16_t plainRun;
};
static_assert(sizeof(CommitFields) == 4);
constexpr uint32_t CommitWord(uint8_t scheduled, uint8_t fan, uint16_t plainRun) {
    return std::bit_cast<uint32_t>(CommitFields{scheduled, fan, plainRun});
}
inline uint32_t CommitWordOf(const Gate& k) {
    uint32_t w;
    std::memcpy(&w, &k.scheduled, sizeof w);
    return w;
}

// The sweeps' gate written out (see the sweeps): the new value of the gate
// at %[at] in %[a], from its inputs' values in %[value] and the table, its
// op added to the second input's value as a byte straight from the record
// (the sum fits a byte, the value was widened with zeros).  Each sweep
// goes on from there with its own test of the value against the scheduled
// one; GATE_RECORD_OPERANDS are the record's field offsets the text names.
static_assert(std::has_single_bit(kOpSpan));
static_assert(kCodes - 1 + (kKinds - 1) * kRow <= 0xFF);
static_assert(sizeof(Gate::in0) == 4 && sizeof(Gate::in1) == 4 && sizeof(Gate::op) == 1 &&
              sizeof(Gate::scheduled) == 1);
#define GATE_VALUE_ASM                              \
    "movl %c[in0](%[rec],%[at],8), %k[a]\n\t"      \
    "movl %c[in1](%[rec],%[at],8), %k[b]\n\t"      \
    "movzbl (%[value],%[a]), %k[a]\n\t"            \
    "movzbl (%[value],%[b]), %k[b]\n\t"            \
    "addb %c[op](%[rec],%[at],8), %b[b]\n\t"       \
    "shll %[span], %k[a]\n\t"                      \
    "addl %k[b], %k[a]\n\t"                        \
    "movzbl (%[table],%[a]), %k[a]\n\t"
#define GATE_RECORD_OPERANDS                                                                  \
    [in0] "n"(offsetof(Gate, in0)), [in1] "n"(offsetof(Gate, in1)), [op] "n"(offsetof(Gate, op)), \
        [sched] "n"(offsetof(Gate, scheduled)), [span] "n"(std::countr_zero(kOpSpan))

// The tables a network was built on.  Binding the same model again (as
// evaluation does) keeps them; another model has others.
struct TablesOf {
    const KP_MemoryStructure* model = nullptr;
    const KP_Process* processes = nullptr;
    const KP_Driver* drivers = nullptr;
    const uint32_t* curValues = nullptr;

    static TablesOf Now() {
        const kpe::ModelTables& t = kpe::engine.tables;
        return {t.model, t.processes, t.drivers, t.curValues};
    }
    bool operator==(const TablesOf&) const = default;
};

struct Network {
    TablesOf tables;        // what it was built on; no model: none
    uint32_t host = kNone;  // the process that runs it
    uint32_t levels = 0;
    bool levelised = false;
    PagedVector<Gate> gates;  // by rank
    // The ranks in level order (a gate's level is above its drivers'): the
    // order of the first run's sweep and of the levelised sweeps.
    std::vector<uint32_t> levelOrder;
    std::vector<uint32_t> levelPlace;  // levelised: by rank, its place in levelOrder
    std::vector<uint64_t> levelDirty;  // levelised: by place in levelOrder, to be evaluated
    std::vector<uint32_t> inputs;
    // By rank: its third and later inputs from here in `inputs`; empty when
    // no gate has more than two (none is read then).
    std::vector<uint32_t> moreOfGate;
    // By rank: its output driver's word of the model's arena, its links as
    // the network keeps them (4 bytes a gate).  The rest of detail::GateLinks
    // (its instance's signals and variables, O_zd, the glitch record) is
    // found from the driver's owner where it is needed: at the first sweep
    // and when the run ends (detail::GateLinksOfDrivers).
    std::vector<uint32_t> outOf;
    // From the preparation to the first sweep, each record's `stamp` (which
    // no record needs before a commit) holds its instance's word: the first
    // sweep, which reads the record anyway, reaches the gate's variables
    // from there, without the steps from its driver to its owner's frame
    // (each a cache miss of its own, the gates far apart in level order).
    bool stampsAreInstances = false;
    // By rank: its output's value slot and static sensitivity list
    // (position, kNone for none), for the outputs others read.
    struct RankPlace {
        uint32_t slot;
        uint32_t sens;
    };
    std::vector<RankPlace> placeOfRank;
    static constexpr uint16_t kTracedOutput = 0x8000;
    static constexpr uint16_t kLocalOutput = 0x4000;
    static constexpr uint16_t kPeriodMarks = kTracedOutput | kLocalOutput;
    // The times of the commits whose changes a record's stamp names, one a
    // time (the deltas of one time share it): cleared when no record names
    // one, renumbered when it holds stampLimit.
    static constexpr uint32_t kStamps = 1024;
    std::vector<int64_t> stampTimes;
    size_t stampLimit = kStamps;
    uint16_t plainRun = 1;             // the period now: a run, or its part since a ring came into use
    uint32_t ringsSeen = 0;            // kpe::ringsTakenIntoUse when the period began
    std::vector<uint32_t> infoOfRank;  // by rank: its output's scalar (index)
    // Outputs only the network's gates read (see LocalCandidates), by rank:
    // the candidates, and of each the scalars that share its value slot,
    // whose flags each period looks at again.
    std::vector<uint64_t> localCandidate;
    std::vector<uint32_t> sharersBegin;  // by rank, one more
    std::vector<uint32_t> sharers;
    // A local output's changes are kept in its record, not in the model's
    // value tables: its value before its last change (`last`), its value
    // (`driven`) and the time (`stamp`); here the ranks whose slots
    // in the value tables lag behind, written when the run ends (or the
    // period does).
    std::vector<uint64_t> localStale;
    // The outputs the last commit changed (the first lastCommitCount of
    // `committed`, of which the local ones count), and the event list's
    // clearings then: while those are the same, that delta's event flags
    // are still set, and the local outputs' events are noted with them when
    // the run ends.
    uint32_t lastCommitCount = 0;
    uint32_t lastCommitClears = 0;
    // By rank: the plain outputs whose drivers' records lag behind `driven`,
    // written when the run ends or before the engine's path takes them.
    std::vector<uint64_t> driverStale;
    // Whether a commit came since the last write-back: a record may be
    // marked kUnsynced.
    bool anyUnsynced = false;
    std::vector<uint8_t> value;      // by net: its value as the network has it
    std::vector<uint32_t> fanBegin;  // by net, one more: its readers in `fanout`
    std::vector<uint32_t> fanout;
    std::vector<uint32_t> netOfSlot;  // by value slot: its net, kNone for none
    // By rank: to be evaluated.
    std::vector<uint64_t> dirty;
    size_t dirtyWords = 0;  // the words of `dirty`
    // As long as `dirty`, never read: the marks of the commits of an open
    // window's deltas, which no sweep is to take.  The host's runs in those
    // deltas stand for sweeps that would find no change, and a close that
    // leads to a sweep marks the readers of the changes of the bit it closes
    // at (those of the last commit among them) in `dirty` itself; so `dirty`
    // stays clear from the window's opening to its close, with no clearing
    // of it at each delta.
    std::vector<uint64_t> windowMarks;
    // Of one commit, the changes it puts aside (room for every gate), and
    // the changed ranks in order (room for twice every gate and kFetchAhead
    // more, kept between activations; the pages an activation does not
    // reach are never touched).  The distance the sweep and the commit
    // fetch records ahead: on a network whose records outgrow the
    // processor's caches a record comes from memory, and 32 records ahead
    // of the sweep's and the commit's few instructions a record was too
    // near for it to arrive.
    static constexpr size_t kFetchAhead = 64;
    static_assert(kFetchAhead >= kMarkWalkSpare);
    std::unique_ptr<uint32_t[]> aside, committed;
    // The gates whose value changed since the last commit, which it takes
    // (the first pendingCount; the exact sweep lists them in rank order, the
    // commit's; room for twice every gate and kFetchAhead more).  The exact
    // sweep takes its marked gates into the list past them, in rank order,
    // and keeps the changed ones in place as it goes.  Unsorted,
    // the list is in another order or may name a gate twice (a levelised
    // sweep, or a sweep before the last one's commit came).
    std::unique_ptr<uint32_t[]> pending;
    uint32_t pendingCount = 0;
    // Of the last commit, the changes put aside for their trace records
    // alone and the others put aside (see CommitNetworkWith).
    uint32_t recordsLast = 0, othersLast = 0;
    // Whether the trace batch's table takes every output's scalar, as found
    // in table `takenTable` at kpe::traceTableChanges `takenAt`: the commit
    // writing records in place then looks up none.
    bool allTaken = false;
    const uint64_t* takenTable = nullptr;
    uint64_t takenAt = 0;
    // Found with allTaken: the outputs' scalars as runs of ranks whose
    // scalar is the rank plus a constant (each run's first rank and its
    // constant, ranks ascending), when there are at most gScalarRuns (a
    // netlist's outputs are declared in rank order, as a rule: a few
    // runs); else none, and the scalars are read from infoOfRank.
    struct ScalarRun {
        uint32_t first, offset;
    };
    std::vector<ScalarRun> scalarRuns;
    bool pendingUnsorted = false;
    // The events the last commit made at the start of the delta it ran in,
    // every one of a net whose readers it marked itself: the first
    // `ownEvents` of that delta's event list, which the network's run need
    // not read again.
    int64_t ownNow = -1;
    uint32_t ownDelta = 0;
    uint32_t ownEvents = 0;
    // Exact, while every value is '0' or '1': the deltas of a time step
    // computed 64 at a time (see Window below).
    struct Window {
        // The tables, made at the first time a window is tried.
        bool built = false;
        bool usable = false;  // the network fits them
        // Whether a gate's value or scheduled value may disagree with its
        // inputs outside the marked gates (the first run's pass, a change
        // the network did not make, the engine's path): looked at again
        // before a window opens.
        bool maybeInconsistent = true;
        // The time at which a window was last refused for a gate that did
        // not agree, a value neither '0' nor '1' or an output on the
        // engine's path: not tried again before the next time (each try is
        // a pass over every gate).
        int64_t refusedAt = -1;
        // The period (Network::plainRun) in which the windows' changes were
        // mostly outputs others see (every signal traced, as a rule): each
        // of those goes through the commit either way, so the pass over
        // every gate only adds to the sweeps' work, and no window is tried
        // again in that period.  Judged on the period's windows together
        // once their changes are one in 64 gates or more: a few windows of
        // a handful of changes (an input reaching a traced net alone) say
        // nothing of the period's others.
        uint16_t visiblePeriod = 0;
        uint16_t seenPeriod = 0;  // the period the counts below are of
        uint64_t visibleSeen = 0, localSeen = 0;
        bool open = false;
        uint64_t opened = 0;  // windows opened
        // The host ran in the delta last committed.
        bool swept = false;
        int64_t time = 0;
        uint32_t baseDelta = 0;  // the delta of bit 0
        uint32_t last = 0;       // the last bit in which some gate changes
        uint32_t committed = 0;  // the last bit committed
        uint32_t through = 0;    // the local outputs' records show the bits up to this one
        // By place: a gate's inputs' places in `history` (the operation's
        // bits in the first one's top four: kAndTerm, kXorTerm, kInvert,
        // kFold), and of a gate of more inputs, the rest from moreAt[place]
        // in `more`.
        struct Inputs {
            uint32_t a, b;
        };
        std::vector<Inputs> gates;
        std::vector<uint32_t> moreAt, more;
        // By step of four places (bit s: places 4s to 4s + 3), the steps
        // the AVX2 pass takes a gate at a time: a gate of more than two
        // inputs, or one reading a place of its own step or of the step
        // before.
        std::vector<uint64_t> slowSteps;
        // By place (a gate's place in levelOrder) and then by net past the
        // gates: bit j is the net's value in delta baseDelta + j.
        std::vector<uint64_t> history;
        std::vector<uint32_t> placeOfRank;
        // By rank, the gates whose history changes (scratch of a window's
        // opening, which lists their places in Network::pending first): a
        // map (a word for 64 ranks), then kToggledMaps - 1 maps as long,
        // which the opening sets in turn with the first.
        static constexpr size_t kToggledMaps = 4;
        std::vector<uint64_t> toggledRanks;
        // Whether `history` shows every net's value now, in bit historyBit
        // (a net no gate drives in every bit): no sweep changed a value
        // since the last window.
        bool historyValid = false;
        uint32_t historyBit = 0;
        // By word of 64 places, as the last pass left the gates' histories
        // (where passWords is set: the AVX2 pass hands them over): the
        // places whose history changes, and the changes of the word's
        // places or-ed together.  The closes read them in place of the
        // histories.
        std::vector<uint64_t> changedWords, anyWords;
        bool passWords = false;
        // By place, the outputs found only the gates' and untraced in the
        // period localsPeriod (Network::plainRun): the pass lists the
        // changed ones apart from the others.
        std::vector<uint64_t> localPlaces;
        uint16_t localsPeriod = 0;
        // The places of the changed outputs only the gates read, untraced,
        // in place order (their histories' order) but for those first found
        // local in the window, which follow: their records are written when
        // the window is closed before the sweeps or read, noted for
        // WriteLazyLocals when others follow.  Sized for the opening's
        // worst case without writing it (the opening writes each entry).
        // Their count; whether the list is made (from the pass's words the
        // opening only counts them: ListLocals makes the list where it is
        // read, in place order).
        UnwrittenVector<uint32_t> locals;
        size_t localCount = 0;
        bool localsListed = true;
        // By place, the local outputs whose records do not show their
        // changes of closed windows yet (lazyPlaces), and of those the ones
        // whose value before their last change is not the one the value
        // tables show (lazyAgain): the records are written at once
        // (WriteLazyLocals) before anything reads them.  Each one's stamp of
        // its last change: for a word of 64 places, those whose last change
        // was in the last close that noted a change among them
        // (lazyRecent[2 * word]) have that close's stamp
        // (lazyRecentStamp[2 * word]), those whose last change was in the
        // close before it that noted some (lazyRecent[2 * word + 1]) that
        // one's; the others' stamps are in lazyStamp, written when a later
        // close takes their word's older recent ones over.  A place changing
        // in close after close, or in every other close (as most of a
        // clocked design's do), has no stamp written, and a close's notes
        // are its words' bits, not its places.
        std::vector<uint64_t> lazyPlaces, lazyAgain, lazyRecent;
        std::vector<uint32_t> lazyRecentStamp;
        std::vector<uint32_t> lazyStamp;
        bool anyLazy = false;
        // Of those, the ranks of the ones a closing found changing in its
        // last bit and in the bit due after it, in rank order.
        std::vector<uint32_t> localsAtLast, localsAtDue;
        // The others' changes by bit, in rank order: bucket j is
        // ranks[begin[j], begin[j + 1]).
        std::vector<uint32_t> bucketBegin, visible;
        UnwrittenVector<uint32_t> bucketRanks;
        // Scratch of the opening: the visible changes' toggles by matrices
        // of 64 changes in rank order, transposed (see BucketVisible).
        UnwrittenVector<uint64_t> visibleBits;
        // Traced outputs.  A local output that is traced (the engine's
        // output takes the values handed to it, and its batch takes the
        // scalar as one word) is taken as a local one by the windows, its
        // place set in tracedPlaces as well (for the period localsPeriod);
        // the makings of the trace records of a window's traced changes,
        // theirs and those of the traced outputs others see, are then taken
        // at the opening (their scalars and histories in rank order, below),
        // and the window's commit of a bit writes that bit's records into
        // the trace batch from them, in rank order (as the network's commit
        // would store them).  The others' records are left out of the
        // network's commit meanwhile: their kTracedOutput is taken off their
        // records (`quiet`, of period quietPeriod) until the window closes.
        std::vector<uint64_t> tracedPlaces;
        std::vector<uint64_t> tracedRanks;  // the same, by rank
        std::vector<uint32_t> tracedList;   // the same, listed
        bool anyTracedLocal = false;       // some bit of tracedPlaces is set
        bool records = false;         // this window's records' makings are taken
        bool recordsOneWord = false;  // every one the batch's one-word scalar's
        uint16_t quietPeriod = 0;
        std::vector<uint32_t> quiet;
        // By rank, the traced changed outputs (scratch of the opening), and
        // their places listed in rank order.
        std::vector<uint64_t> recordRanks;
        UnwrittenVector<uint32_t> recordList;
        // The records' makings, by matrices of 64 of those changes in rank
        // order: their scalars (recordScalars, 64 a matrix, the last one's
        // filled with zeros), and their histories transposed, bit j's of
        // matrix q in recordRows[j * recordStride + q] (bit i: the value of
        // the matrix's change i in bit j), for the bits up to recordLast;
        // the matrices are a multiple of eight, those past the changes'
        // rows zero.  A bit's records are written from its row and the row
        // before (the changes in it) at its commit.
        UnwrittenLineVector<uint32_t> recordScalars;
        UnwrittenLineVector<uint64_t> recordRows;
        uint32_t recordStride = 0;
        uint32_t recordMatrices = 0;
        uint32_t recordLast = 0;
        // The matrices that change in a bit (scratch of its commit).
        UnwrittenVector<uint32_t> recordLive;
    } window;
};

Network& TheNetwork() {
    static Network n;
    return n;
}

GateNetworkMode gMode = GateNetworkMode::Exact;
bool gWindows = true;
GateNetworkPass gPass = GateNetworkPassNow();
GateNetworkRecords gRecords = GateNetworkRecordsNow();
GateNetworkSweep gSweep = GateNetworkSweepNow();
GateNetworkNotes gNotes = GateNetworkNotesNow();
GateNetworkSummary gSummary;

// Shifts the `count` words from `words` right by `shift`, several at a
// time (two vectors a step).
template <class Vector>
__attribute__((always_inline)) inline void ShiftRightBy(uint32_t* words, size_t count, uint32_t shift) {
    constexpr size_t kWords = sizeof(Vector) / sizeof(uint32_t);
    size_t i = 0;
    for (; i + 2 * kWords <= count; i += 2 * kWords) {
        Vector a, b;
        std::memcpy(&a, words + i, sizeof a);
        std::memcpy(&b, words + i + kWords, sizeof b);
        a >>= shift;
        b >>= shift;
        std::memcpy(words + i, &a, sizeof a);
        std::memcpy(words + i + kWords, &b, sizeof b);
    }
    for (; i < count; ++i) words[i] >>= shift;
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void ShiftRightAvx2(uint32_t* words, size_t count, uint32_t shift) {
    using Eight = uint32_t __attribute__((vector_size(32)));
    ShiftRightBy<Eight>(words, count, shift);
}
#endif
// The same, sixteen words a step where the processor has AVX2.
void ShiftRight(uint32_t* words, size_t count, uint32_t shift) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return ShiftRightAvx2(words, count, shift);
#endif
    using Four = uint32_t __attribute__((vector_size(16)));
    ShiftRightBy<Four>(words, count, shift);
}

#if defined(__x86_64__)
// Of the sixteen places at `places` (times four), those whose byte in
// `flags` is set, made ranks and stored at `pending` from place `listed` on
// by one store of sixteen; `listed` moved on by their number.
__attribute__((target("avx512f,avx512bw,avx512vl,popcnt"), always_inline)) inline size_t ListSixteen(
    const uint32_t* places, const uint8_t* flags, uint32_t* pending, size_t listed) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(flags));
    const __mmask16 taken = _mm_test_epi8_mask(bytes, bytes);
    // The masked shift with every lane taken: the unmasked form's undefined
    // source draws this compiler's warning.
    _mm512_storeu_si512(pending + listed,
                        _mm512_maskz_srli_epi32(0xFFFF, _mm512_maskz_compress_epi32(taken, _mm512_loadu_si512(places)),
                                                kMarkPlaceShift));
    return listed + size_t(std::popcount(uint32_t(taken)));
}

// The exact sweep of a network of gates of two inputs at most, its marked
// gates taken times four (TakeScaledMarks) from `order` (`count` of them,
// kFetchAhead more fetched for nothing past them), with AVX-512: the
// changed ones listed as ranks at `pending` from place `listed` on, which
// is returned moved on by their number.  Each gate is evaluated as the
// sweep's written-out loop does it, but its count is not moved on: whether
// it changed is set as a byte of its own (one instruction), and sixteen
// gates at a time the changed ones' places are compressed out of one vector
// of the sixteen read from `order`, made ranks by one shift and stored whole
// at the count, which moves on by their number.  The gates' chain of counts
// (a conditional move of the count and the count plus one a gate, each
// gate's store of its number at the count waiting on the gate before) is
// gone, and so are two instructions a gate and the later pass that made the
// changes ranks.  The store of sixteen reaches no further than the last
// place it was read from: the count is never past the gate it reads.
__attribute__((target("avx512f,avx512bw,avx512vl,popcnt"))) size_t SweepScaledTwoInputsAvx512(
    Gate* gates, const uint8_t* value, const uint8_t* table, const uint32_t* order, size_t count, uint32_t* pending,
    size_t listed) {
    static_assert(sizeof(Gate) == size_t(8) << kMarkPlaceShift);
    static_assert(sizeof(*value) == 1);
    auto* const records = reinterpret_cast<uint64_t*>(gates);
    alignas(16) uint8_t changed[2][16];
    // Gate `i` of the list; whether it changed in `flag` (0 or 1).
    auto sweepOne = [&](size_t i, uint8_t& flag) __attribute__((always_inline)) {
        __builtin_prefetch(records + order[i + Network::kFetchAhead]);
        uint64_t a, b;
        asm(GATE_VALUE_ASM
            "cmpb %b[a], %c[sched](%[rec],%[at],8)\n\t"
            "setne %[flag]\n\t"
            "movb %b[a], %c[sched](%[rec],%[at],8)"
            : [a] "=&r"(a), [b] "=&r"(b), [flag] "=m"(flag)
            : [rec] "r"(records), [at] "r"(uint64_t(order[i])), [value] "r"(value), [table] "r"(table),
              GATE_RECORD_OPERANDS
            : "cc", "memory");
    };
    // Each sixteen are listed after the next sixteen are evaluated: read
    // right after they were written, their sixteen bytes would wait for the
    // stores to reach the cache (a load over several stores in flight takes
    // none of them).  Listed late, the store of sixteen still reaches no
    // further than their own places: the count is not past the first.
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8_t* const flags = changed[(i / 16) & 1];
#pragma GCC unroll 16
        for (size_t k = 0; k < 16; ++k) sweepOne(i + k, flags[k]);
        if (i) listed = ListSixteen(order + i - 16, changed[((i / 16) & 1) ^ 1], pending, listed);
    }
    if (i) listed = ListSixteen(order + i - 16, changed[((i / 16) & 1) ^ 1], pending, listed);
    for (; i < count; ++i) {
        sweepOne(i, changed[0][0]);
        pending[listed] = order[i] >> kMarkPlaceShift;
        listed += changed[0][0];
    }
    return listed;
}
#endif

// Marks the gates fanout[begin, end) to be evaluated (begin <= end).
// The list is walked by a negative index up to its end, so that the index's
// step is the loop's test, and a reader's word is taken by a shift whose
// count the compiler cannot see through, so that a shift of three operands
// needs no copy of the reader: six instructions a reader, where a plain loop
// takes eight.
[[gnu::always_inline]] inline void MarkListed(const uint32_t* fanout, uint32_t begin, uint32_t end, uint64_t* dirty) {
    const uint32_t* const last = fanout + end;
    uint32_t wordShift = 6;
    asm("" : "+r"(wordShift));
    for (ptrdiff_t at = ptrdiff_t(begin) - ptrdiff_t(end); at != 0; ++at) {
        const uint32_t reader = last[at];
        dirty[reader >> wordShift] |= uint64_t(1) << (reader % 64);
    }
}

// Marks the gates reading `net` to be evaluated (on the arrays themselves:
// the sweep holds them in locals).
inline void MarkReaders(const uint32_t* fanBegin, const uint32_t* fanout, uint64_t* dirty, uint32_t net) {
    MarkListed(fanout, fanBegin[net], fanBegin[net + 1], dirty);
}

// Marks the gates reading output `k`'s net, from its record: its byte
// marks, every one of them (no test of how many it uses: the unused ones
// mark nothing), or its readers' list.
[[gnu::always_inline]] inline void MarkRankReaders(const Gate& k, const uint32_t* fanout, uint64_t* dirty) {
    if (!(k.fan & Gate::kReadersListed)) {
        static_assert(kByteMarks == 3);
        SetByteMark(dirty, k.readers[0]);
        SetByteMark(dirty, k.readers[1]);
        SetByteMark(dirty, k.readers[2]);
    } else {
        MarkListed(fanout, k.readers[0], k.readers[1], dirty);
    }
}

// A new period (a run, or a ring taken into use): every output is to be
// seen plain again before the commit passes its records over.
void NextPlainRun(Network& n) {
    n.ringsSeen = kpe::ringsTakenIntoUse;
    if (++n.plainRun != Network::kLocalOutput) return;
    // The numbers come round again: nothing may take a period of long ago
    // for the new one of its number (an output then only the gates' may be
    // traced now).
    for (Gate& k : n.gates) k.plainRun = 0;
    n.window.localsPeriod = n.window.visiblePeriod = n.window.seenPeriod = 0;
    n.plainRun = 1;
}

// The stamps that records still need (a local output's whose slots lag
// behind, or the time the engine's path took a change whose gate's
// variables lag behind) numbered again from 0, the others' times dropped;
// room for as many again.
void RenumberStamps(Network& n) {
    std::vector<uint32_t> to(n.stampTimes.size(), kNone);
    std::vector<int64_t> kept;
    for (uint32_t r = 0; r < n.gates.size(); ++r) {
        Gate& k = n.gates[r];
        const bool plain = (n.driverStale[r / 64] >> (r % 64)) & 1;
        if (!(k.fan & Gate::kLocalStale) && !((k.fan & Gate::kUnsynced) && !plain)) continue;
        if (to[k.stamp] == kNone) {
            to[k.stamp] = uint32_t(kept.size());
            kept.push_back(n.stampTimes[k.stamp]);
        }
        k.stamp = to[k.stamp];
    }
    Network::Window& w = n.window;
    const auto keep = [&](uint32_t& s) {
        if (to[s] == kNone) {
            to[s] = uint32_t(kept.size());
            kept.push_back(n.stampTimes[s]);
        }
        s = to[s];
    };
    if (w.anyLazy)
        for (size_t word = 0; word < w.lazyPlaces.size(); ++word) {
            // A recent one's stamp is its word's; its lazyStamp is stale.
            const uint64_t* recent = w.lazyRecent.data() + 2 * word;
            if (recent[0] != 0) keep(w.lazyRecentStamp[2 * word]);
            if (recent[1] != 0) keep(w.lazyRecentStamp[2 * word + 1]);
            for (uint64_t bits = w.lazyPlaces[word] & ~(recent[0] | recent[1]); bits; bits &= bits - 1)
                keep(w.lazyStamp[word * 64 + uint32_t(std::countr_zero(bits))]);
        }
    n.stampTimes.swap(kept);
    n.stampLimit = std::max<size_t>(Network::kStamps, 2 * n.stampTimes.size());
}

// Forgets every stamp: no record needs one.
void ClearStamps(Network& n) {
    n.stampTimes.clear();
    n.stampLimit = Network::kStamps;
}

// The value tables of every local output that changed since the last
// time: its value, last value and the time of its last event (every change
// of a plain output is an event and makes it active).
void WriteLazyLocals(Network& n);
void SyncLocalValues(Network& n) {
    WriteLazyLocals(n);
    const kpe::ModelTables& t = kpe::engine.tables;
    for (size_t w = 0; w < n.localStale.size(); ++w) {
        for (uint64_t bits = n.localStale[w]; bits; bits &= bits - 1) {
            const uint32_t r = uint32_t(w * 64 + uint32_t(std::countr_zero(bits)));
            Gate& k = n.gates[r];
            k.fan &= uint8_t(~Gate::kLocalStale);
            const uint32_t slot = n.placeOfRank[r].slot;
            const int64_t at = n.stampTimes[k.stamp];
            if (k.last != Gate::kLastInTables) t.lastValues[slot] = k.last;
            else t.lastValues[slot] = t.curValues[slot];
            t.curValues[slot] = k.driven;
            t.lastEvent[slot] = at;
            t.lastActive[slot] = at;
        }
        n.localStale[w] = 0;
    }
}

// The events of the local outputs the last commit changed, when that
// delta's event flags are still set (the run stopped in it).
void NoteLastLocalEvents(Network& n) {
    kpe::EngineContext& e = kpe::engine;
    if (e.events.clears == n.lastCommitClears)
        for (uint32_t i = 0; i < n.lastCommitCount; ++i) {
            const uint32_t r = n.committed[i];
            if (n.gates[r].plainRun & Network::kLocalOutput) kpe::NotePlainEvent(e, n.placeOfRank[r].slot);
        }
    n.lastCommitCount = 0;
}

// Whether only the network's gates can read output `r` in this period: a
// candidate, and every scalar sharing its value slot without a flag but
// its one word, its drivers, its static sensitivity list (which holds the
// network's process alone) and the marks of a resolved type (which only a
// resolved scalar's update reads): not stimulated, forced, watched by a
// breakpoint, waited on dynamically, read by an implicit signal, a
// conversion or a co-simulated component, nor traced, but for the output's
// own scalar when `tracedOwn` is kinfo::Traced (the engine's output takes
// the changes the commit hands it without reading the tables).
constexpr uint32_t kResolvedTypeMark = 0x20;  // elaboration's: its type has a resolution function
constexpr uint32_t kLocalScalarFlags =
    kinfo::OneWord | kinfo::HasDrivers | kinfo::StaticSens | kinfo::BuiltinResolution | kResolvedTypeMark;
bool LocalNow(const Network& n, const kpe::ModelTables& t, uint32_t r, uint32_t tracedOwn) {
    if (!((n.localCandidate[r / 64] >> (r % 64)) & 1)) return false;
    for (uint32_t i = n.sharersBegin[r]; i < n.sharersBegin[r + 1]; ++i) {
        const KP_Info& s = t.infos[n.sharers[i]];
        const uint32_t own = n.sharers[i] == n.infoOfRank[r] ? tracedOwn : 0;
        if ((s.flags & ~(kLocalScalarFlags | own)) || s.cosim != 0) return false;
    }
    return true;
}

// The commit's value of every driver whose record lags behind it.
void SyncDrivers(Network& n) {
    for (size_t w = 0; w < n.driverStale.size(); ++w) {
        for (uint64_t bits = n.driverStale[w]; bits; bits &= bits - 1) {
            const uint32_t r = uint32_t(w * 64 + uint32_t(std::countr_zero(bits)));
            kpe::SetDriverValue(kpe::Ptr<KP_Driver>(n.outOf[r]), n.gates[r].driven);
        }
        n.driverStale[w] = 0;
    }
}

// The links of `count` gates by rank (detail::kGateLinksBatch at most),
// found together: each is a chain of reads far apart (the driver, its
// owner's frame, the instance, its variables), and those of a batch's gates
// overlap (detail::GateLinksOfDrivers).  `fromStamps`: their records'
// stamps hold their instances (Network::stampsAreInstances), where the
// chain starts.
void LinksOfRanks(const Network& n, const uint32_t* ranks, bool fromStamps, size_t count, detail::GateLinks* links) {
    KP_Driver* drivers[detail::kGateLinksBatch];
    uint8_t inputs[detail::kGateLinksBatch];
    uint32_t instances[detail::kGateLinksBatch];
    for (size_t j = 0; j < count; ++j) {
        const Gate& k = n.gates[ranks[j]];
        drivers[j] = kpe::Ptr<KP_Driver>(n.outOf[ranks[j]]);
        inputs[j] = k.inputs;
        instances[j] = k.stamp;
    }
    if (fromStamps)
        detail::GateLinksOfInstances(instances, drivers, inputs, count, links);
    else
        detail::GateLinksOfDrivers(drivers, inputs, count, links);
}

// The gates whose variables WriteBack writes, a batch at a time (their
// links found together: detail::GateLinksOfDrivers), each gate's record read
// once as it is added.
struct WriteBackBatch {
    KP_Driver* drivers[detail::kGateLinksBatch];
    uint8_t inputs[detail::kGateLinksBatch];
    uint8_t values[detail::kGateLinksBatch];
    int64_t times[detail::kGateLinksBatch];  // of each one's last change
    size_t count = 0;
    detail::GateLinks links[detail::kGateLinksBatch];

    // Rank r's gate, its last change made at `time`.
    void Add(const Network& n, uint32_t r, const Gate& k, int64_t time) {
        drivers[count] = kpe::Ptr<KP_Driver>(n.outOf[r]);
        inputs[count] = k.inputs;
        values[count] = k.scheduled;
        times[count] = time;
        if (++count == detail::kGateLinksBatch) Write();
    }
    void Write() {
        detail::GateLinksOfDrivers(drivers, inputs, count, links);
        for (size_t j = 0; j < count; ++j) {
            Word* const glitch = links[j].glitch;
            const Word v = values[j];
            *links[j].zd = v;
            vital::StoreTime(glitch + vital::glitch::SchedTime, times[j]);
            vital::StoreTime(glitch + vital::glitch::GlitchTime, times[j]);
            glitch[vital::glitch::SchedValue] = v;
            glitch[vital::glitch::LastValue] = v;
        }
        count = 0;
    }
};

void CloseForRunEnd(Network& n);

// Writes the last change of every gate changed since the last time into its
// variables: O_zd and the glitch record as the gate's routine leaves them
// when every delay is zero (scheduled and glitch time the time of the
// change, scheduled and last value the value), and its driver's value into
// the driver's record.  What the engine's slow path may have changed on the
// drivers meanwhile is looked at again in the next run.
void WriteBack(Network& n) {
    const kpe::ModelTables& t = kpe::engine.tables;
    WriteBackBatch batch;
    const int64_t now = kpe::engine.clock.now;
    if (n.window.open) CloseForRunEnd(n);
    NoteLastLocalEvents(n);
    SyncLocalValues(n);
    const size_t words = n.driverStale.size();
    std::vector<uint64_t> dueBits(words, 0);
    for (uint32_t i = 0; i < n.pendingCount; ++i) dueBits[n.pending[i] / 64] |= uint64_t(1) << (n.pending[i] % 64);
    for (size_t w = 0; w < words; ++w) {
        // Changes whose commit is still due are the gates' last ones too,
        // made now: time does not move on before a due commit.  A plain
        // commit (its driver's record still to be written) made its
        // output's last event; the engine's path kept its time apart.
        const uint64_t due = dueBits[w], plain = n.driverStale[w];
        uint64_t bits = due;
        Gate* const word = n.gates.data() + w * 64;
        if (n.anyUnsynced) {
            const uint32_t inWord = uint32_t(std::min<size_t>(64, n.gates.size() - w * 64));
            for (uint32_t b = 0; b < inWord; ++b) {
                bits |= uint64_t((word[b].fan & Gate::kUnsynced) != 0) << b;
                word[b].fan &= uint8_t(~Gate::kUnsynced);
            }
        }
        for (; bits; bits &= bits - 1) {
            const uint32_t b = uint32_t(std::countr_zero(bits));
            const uint32_t r = uint32_t(w * 64 + b);
            const Gate& k = word[b];
            batch.Add(n, r, k,
                      (due >> b) & 1     ? now
                      : (plain >> b) & 1 ? t.lastEvent[n.placeOfRank[r].slot]
                                         : n.stampTimes[k.stamp]);
        }
    }
    batch.Write();
    n.anyUnsynced = false;
    SyncDrivers(n);
    ClearStamps(n);
    NextPlainRun(n);
}

// The most runs of Network::scalarRuns kept (SetGateNetworkScalarRuns).
uint32_t gScalarRuns = kGateNetworkScalarRuns;
// The runs of Network::scalarRuns, or none when there are more than
// gScalarRuns.
std::vector<Network::ScalarRun> ScalarRunsOf(const std::vector<uint32_t>& infoOfRank) {
    std::vector<Network::ScalarRun> runs;
    for (uint32_t r = 0; r < infoOfRank.size(); ++r) {
        const uint32_t offset = infoOfRank[r] - r;
        if (!runs.empty() && runs.back().offset == offset) continue;
        if (runs.size() >= gScalarRuns) return {};
        runs.push_back({r, offset});
    }
    return runs;
}

// A trace record of scalar `info` with a zero value, in the trace batch's
// form.
inline void PrefillRecord(uint64_t* slot, uint32_t info) {
    const uint32_t record[2] = {info, 0};
    std::memcpy(slot, record, sizeof record);
}
// Of ranks [from, to) in one run of scalars (the rank plus `offset`), four
// records a step (SSE2) where the processor has them.
[[gnu::always_inline]] inline void PrefillRun(const uint32_t* from, const uint32_t* to, uint32_t offset,
                                              uint64_t* slots) {
#if defined(__x86_64__)
    // The record's scalar in its low half, the value's zero above.
    const __m128i add = _mm_set1_epi32(int(offset));
    const __m128i zero = _mm_setzero_si128();
    for (; size_t(to - from) >= 4; from += 4, slots += 4) {
        const __m128i scalars = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), add);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slots), _mm_unpacklo_epi32(scalars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slots + 2), _mm_unpackhi_epi32(scalars, zero));
    }
#endif
    for (; from != to; ++from, ++slots) PrefillRecord(slots, *from + offset);
}
#if defined(__x86_64__)
// The same, eight records a step.
__attribute__((target("avx2"))) void PrefillRunAvx2(const uint32_t* from, const uint32_t* to, uint32_t offset,
                                                    uint64_t* slots) {
    const __m256i add = _mm256_set1_epi32(int(offset));
    for (; size_t(to - from) >= 8; from += 8, slots += 8) {
        const __m256i scalars = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), add);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots), _mm256_cvtepu32_epi64(_mm256_castsi256_si128(scalars)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + 4),
                            _mm256_cvtepu32_epi64(_mm256_extracti128_si256(scalars, 1)));
    }
    for (; from != to; ++from, ++slots) PrefillRecord(slots, *from + offset);
}
#endif
// Each run's part of ranks [from, to) by `run` (one of the above).
template <class Run>
[[gnu::always_inline]] inline void PrefillRuns(const Network& n, const uint32_t* from, const uint32_t* to,
                                               uint64_t* slots, Run run) {
    const Network::ScalarRun* const runs = n.scalarRuns.data();
    const size_t count = n.scalarRuns.size();
    // The list is in rank order: each run's part of it is found by a search.
    size_t j = size_t(std::upper_bound(runs, runs + count, *from,
                                       [](uint32_t rank, const Network::ScalarRun& r) { return rank < r.first; }) -
                      runs) -
               1;
    while (from != to) {
        const uint32_t* const end = j + 1 == count ? to : std::lower_bound(from, to, runs[j + 1].first);
        run(from, end, runs[j].offset, slots);
        slots += end - from;
        from = end;
        ++j;
    }
}
// The trace records of the outputs of ranks [from, to) (ascending) in the
// trace batch's form, each with a zero value, into `slots` in turn: the
// commit writing records in place when the batch takes every output's
// scalar then writes each traced change's value alone.  By the scalars'
// runs where they were found (several records a step), else from the
// table.
void PrefillRecords(const Network& n, const uint32_t* from, const uint32_t* to, uint64_t* slots) {
    if (from == to) return;
    if (!n.scalarRuns.empty()) {
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) return PrefillRuns(n, from, to, slots, PrefillRunAvx2);
#endif
        return PrefillRuns(n, from, to, slots, PrefillRun);
    }
    const uint32_t* const infoOfRank = n.infoOfRank.data();
    for (; from != to; ++from, ++slots) PrefillRecord(slots, infoOfRank[*from]);
}

// The zero-delay assignments of the gates whose value changed, made at the
// start of the next delta (the engine's delta commit) instead of as one
// transaction each: with every delay zero the gate's driver has nothing
// pending, so the transaction would only be made and taken again.  They go
// by their outputs' value slots, so that the walk over the signal tables
// runs forward through memory; the drivers, in no such order, are fetched
// ahead.
//
// A plain output (the engine's fast update path: one word, nothing pending,
// no stimulator, conversion or breakpoint) whose only readers are its
// static ones (no dynamic wait or co-simulation reader) is updated here by
// the engine's own inline steps of its due-driver path
// (signals/plainupdate.h): the driver's value (kept in the gate's record
// until the run ends), the scalar's values and time stamps, its trace, the
// wake-up of its readers, its event.  The gates
// reading it are marked here too, so the network's run skips the events the
// commit made.  Any other output takes the engine's path, and the run then
// reads every event.
//
// kShiftInRegister: the common change's byte marks take their byte's place
// by a shift whose count is in a register, so that a processor with a
// shift of three operands (BMI2's shrx) reads the mark once and keeps it for
// its bits, with no copy (three instructions a mark instead of four).
template <bool kShiftInRegister>
__attribute__((always_inline)) inline void CommitNetworkWith() {
    Network& n = TheNetwork();
    if (!(n.tables == TablesOf::Now())) return;
    kpe::EngineContext& e = kpe::engine;
    const kpe::ModelTables& t = e.tables;
    kpe::EventList& events = e.events;
    const int64_t now = e.clock.now;
    Gate* gates = n.gates.data();
    const uint32_t* outOf = n.outOf.data();  // a rank's output driver
    uint64_t* driverStale = n.driverStale.data();
    if (n.ringsSeen != kpe::ringsTakenIntoUse) {
        // Every output is looked at again: the tables first show what the
        // local ones hold (the last delta's flags are cleared already).
        SyncLocalValues(n);
        NextPlainRun(n);
    }
    const uint16_t plainRun = n.plainRun;
    if (n.stampTimes.empty() || n.stampTimes.back() != now) {
        if (n.stampTimes.size() >= n.stampLimit) RenumberStamps(n);
        n.stampTimes.push_back(now);
    }
    const uint32_t stamp = uint32_t(n.stampTimes.size() - 1);
    n.lastCommitCount = 0;
    n.lastCommitClears = events.clears;
    uint64_t* localStale = n.localStale.data();
    const Network::RankPlace* placeOfRank = n.placeOfRank.data();
    KP_Process* host = t.processes + n.host;
    const uint32_t* infoOfRank = n.infoOfRank.data();
    uint8_t* value = n.value.data();
    uint64_t* dirty = n.window.open ? n.windowMarks.data() : n.dirty.data();
    bool allPlain = events.count == 0;
    const uint32_t tracedOwn =
        e.neighbours.output && e.neighbours.output->TakesHandedValues() ? uint32_t(kinfo::Traced) : 0;
    // The changed ranks in order, as the sweep listed them: the changes of
    // a delta are sparse, and their records, which the sweep has just read,
    // are fetched a fixed distance ahead where they are not in the cache any
    // more.  (The value tables of the outputs that cannot be local are not
    // fetched first: a pass over every change for them cost each change
    // nine instructions.)
    std::swap(n.pending, n.committed);
    uint32_t* ranks = n.committed.get();
    size_t count = n.pendingCount;
    n.pendingCount = 0;
    if (n.pendingUnsorted) {
        std::sort(ranks, ranks + count);
        count = size_t(std::unique(ranks, ranks + count) - ranks);
        n.pendingUnsorted = false;
    }
    n.anyUnsynced = true;
    n.lastCommitCount = uint32_t(count);
    // The list ends in ranks fetched for nothing, so that the loop fetches
    // ahead without a test.
    std::fill_n(ranks + count, Network::kFetchAhead, 0u);
    // A local output's mark, traced or not (kTracedOutput set in both).
    const uint16_t localMark = uint16_t(plainRun | Network::kLocalOutput | Network::kTracedOutput);
    const uint32_t* fanout = n.fanout.data();
    bool hostSeen = false;  // the host is listed (a commit never takes it off)
    // A rank's bit in the bitmaps by rank (on the rarer paths only: a
    // change's own mark is in its record).
    auto bitOf = [](uint32_t rank) { return uint64_t(1) << (rank % 64); };
    // One change; once the host is listed, the steps that would list it
    // are left out (hostKnown); recordWritten: a traced output's trace
    // record is in its place already (written in place by the loop below).
    auto commitOne = [&](uint32_t r, auto hostKnown, auto recordWritten) __attribute__((always_inline)) {
        Gate& k = gates[r];
        const Word v = k.scheduled;
        bool local = (k.plainRun | Network::kTracedOutput) == localMark;
        if (!local) [[unlikely]] {
            // The driver's record and the scalar's are read once a period:
            // the driver's value is kept here meanwhile (only the engine's
            // paths below read it during a run).
            if ((k.plainRun & ~Network::kPeriodMarks) != plainRun) {
                const KP_Info* s = t.infos + infoOfRank[r];
                k.plainRun = 0;
                if (kpe::IsPlainStaticScalar(s) && kpe::IsPlainDriver(kpe::Ptr<KP_Driver>(outOf[r])))
                    k.plainRun = uint16_t(plainRun | ((s->flags & kinfo::Traced) ? Network::kTracedOutput : 0) |
                                          (LocalNow(n, t, r, tracedOwn) ? Network::kLocalOutput : 0));
            }
            if (!k.plainRun) {
                allPlain = false;
                n.window.maybeInconsistent = true;
                k.fan |= Gate::kUnsynced;
                k.stamp = stamp;
                KP_Driver* d = kpe::Ptr<KP_Driver>(outOf[r]);
                if (driverStale[r / 64] & bitOf(r)) {
                    driverStale[r / 64] &= ~bitOf(r);
                    kpe::SetDriverValue(d, k.driven);
                }
                if (d->flags & kdrv::HasNext)
                    kpe::KP_InertialOnDriver(d, int32_t(v), 0);  // not the network's alone: as the routine would
                else
                    kpe::KP_CommitDriverValue(d, v);
                return;
            }
            local = (k.plainRun | Network::kTracedOutput) == localMark;
        }
        if (local) {
            // Only the gates read it: the change stays here until
            // something else could look.  Its sensitivity list holds the
            // network's process alone, woken as ActivateStaticReaders
            // would.  Its bits in localStale and driverStale, once set,
            // stay set for the period.
            // kUnsynced comes with kLocalStale, at the output's first change
            // in the period: the slots are written before the variables,
            // so a record marked stale is marked unsynced too.
            if (k.fan & Gate::kLocalStale) {
                k.last = k.driven;
            } else {
                k.last = Gate::kLastInTables;
                k.fan |= Gate::kLocalStale | Gate::kUnsynced;
                localStale[r / 64] |= bitOf(r);
                driverStale[r / 64] |= bitOf(r);
            }
            k.driven = uint8_t(v);
            k.stamp = stamp;
            if (!decltype(recordWritten)::value && (k.plainRun & Network::kTracedOutput))
                kpe::StoreOneWordChange(infoOfRank[r], now, v);
            if constexpr (!decltype(hostKnown)::value) {
                if (!hostSeen && (k.fan & Gate::kWakesHost)) {
                    if (!(host->flags & (kproc::Listed | kproc::DynamicWait))) {
                        host->flags |= kproc::Listed;
                        kpe::ReadyLists::Push((host->flags & kproc::Guard) ? e.ready.guard : e.ready.run, host);
                    }
                    hostSeen = true;
                }
            }
        } else {
            k.fan |= Gate::kUnsynced;
            k.driven = uint8_t(v);
            driverStale[r / 64] |= bitOf(r);
            // The engine's steps of UpdatePlainScalar, from what is kept here.
            const Network::RankPlace& place = placeOfRank[r];
            kpe::TakePlainValue(t, place.slot, v, now);
            if (!decltype(recordWritten)::value && (k.plainRun & Network::kTracedOutput))
                kpe::StoreOneWordChange(infoOfRank[r], now, v);
            if (place.sens != kNone) kpe::ActivateStaticReaders(e, place.sens);
            kpe::NotePlainEvent(e, place.slot);
        }
        // Its net's number is its rank.
        if (value[r] != v) {
            value[r] = uint8_t(v);
            MarkRankReaders(k, fanout, dirty);
        }
    };
    for (size_t i = 0; i < Network::kFetchAhead; ++i) __builtin_prefetch(gates + ranks[i]);
    // Here (until the host is listed) a listed readers' list (about one
    // change in eighty) is not fetched ahead: the test would cost every
    // change more than the list's miss costs the few.  The loop of the
    // common changes below fetches it for the changes it puts aside.
    size_t i = 0;
    for (; i < count && !hostSeen; ++i) {
        __builtin_prefetch(gates + ranks[i + Network::kFetchAhead]);
        commitOne(ranks[i], std::false_type{}, std::false_type{});
    }
    // Once the host is listed, the common change (about nineteen in twenty:
    // a local output not traced, already stale in the period, its readers
    // in its byte marks) takes commitOne's steps for it in a loop of its
    // own, which holds what it needs in registers; it is told by one test
    // of the record's scheduled value, marks and period together.  Its
    // steps (the record's fields, the net's value, its readers' marks) are
    // the same in any order, so that loop runs down the list, from the
    // records the sweep read last: on a large network a delta's records do
    // not all stay in the cache from the sweep to its commit, and walking
    // up the list as the sweep did, each record fetched would put out of the
    // cache one the loop is still to reach.  Any other change (whose steps,
    // the events, traces and wake-ups, go in rank order) is put aside, and
    // they go through commitOne afterwards, up the list.
    const uint32_t commonMask = CommitWord(0, Gate::kLocalStale | Gate::kReadersListed, 0xFFFF);
    const uint32_t commonWord = CommitWord(0, Gate::kLocalStale, uint16_t(plainRun | Network::kLocalOutput));
    // The common change of the loops below whose third mark marks nothing
    // (about 29 in 30 at 100k): two marks set, not three.
    const uint32_t twoMarksMask = commonMask | CommitWord(0, Gate::kThirdMark, 0);
    // A traced output's change that is common but for its trace (every one
    // when every signal is traced) takes the common steps in that loop too,
    // and is put aside for its record alone, marked by the rank's top bit
    // (ranks are below it on any network that has room for it; else no
    // change is told so and each goes through commitOne, and no records are
    // written in place).  In the loop writing records in place when every
    // output's scalar is taken, the same bit marks a change put aside whose
    // record that loop wrote.
    constexpr uint32_t kRecordOnly = uint32_t(1) << 31;
    const uint32_t tracedOnly = n.gates.size() <= kRecordOnly ? CommitWord(0, 0, Network::kTracedOutput) : 0;
    const uint32_t commonTraced = commonWord ^ tracedOnly;
    uint32_t markShift = kByteMarkShift;
    // A record's byte offset is its rank shifted by this (a record is 32
    // bytes): with the count in a register too, one shift of three operands
    // makes the offset and leaves the rank for its net's address.
    constexpr uint32_t kRecordShift = 5;
    static_assert(sizeof(Gate) == uint32_t(1) << kRecordShift);
    uint32_t recordShift = kRecordShift;
    if constexpr (kShiftInRegister) asm("" : "+r"(markShift), "+r"(recordShift));  // not constants to the compiler
    // Room for every gate (a commit's changes are distinct ranks).
    uint32_t* const aside = n.aside.get();
    uint32_t* asideEnd = aside;
    // Records written in place (below): the lowest slot written, the
    // lowest mark and the batch's table.
    uint64_t* written = nullptr;
    const uint64_t* lastMark = nullptr;
    const uint64_t* oneWord = nullptr;
    // Writing records in place when the batch's table takes every output's
    // scalar (every signal traced, as a rule): no record's scalar is looked
    // up in it, and every change of the loop has a slot of its own, by its
    // place in the list (at `slotBase` plus twice the place's address), in
    // which the record's scalar and a zero value were written before the
    // loop (PrefillRecords): the loop's traced change writes its value's
    // byte alone, and any other change its mark.
    struct EveryScalarTaken : std::true_type {};
    // The byte of a record's value that holds it (the others are zero).
    constexpr size_t kValueByte = std::endian::native == std::endian::little ? 4 : 7;
    // A change whose word (against a traced output's common change) is
    // clear here stores exactly one trace record in its turn: a traced
    // output's, local or not, its marks of the period.
    const uint32_t kOneRecordMask = ~CommitWord(0xFF, 0xFF, Network::kLocalOutput);
    // Exact, the common change's net value is its record's `driven` (see
    // below), so the net's value is written and not read.  Levelised, the
    // sweep has written the net's value already: it is read, and a net
    // that already has the change marks no reader.
    auto commitCommon = [&](const uint32_t* at, uintptr_t slotBase, auto fetch, auto exact, auto inPlace)
                            __attribute__((always_inline)) {
        constexpr bool kEverySlot = std::is_same_v<decltype(inPlace), EveryScalarTaken>;
        // The change's slot (EveryScalarTaken).
        auto slot = [&]() __attribute__((always_inline)) {
            return reinterpret_cast<uint64_t*>(slotBase + 2 * reinterpret_cast<uintptr_t>(at));
        };
        // The loop writing records in place has no register to spare for
        // the shift's count.
        const uint32_t shift = decltype(inPlace)::value ? kRecordShift : recordShift;
        // The record of the change `kFetchAhead` places on is fetched, the
        // record only: fetching its net's value as well (two instructions a
        // change) gained nothing measurable at 100k or 400k.  Its offset is
        // made in 32 bits, so that one shift reads the rank from the list
        // itself (BMI2's shlx takes its operand from memory), or, writing
        // records in place with no register for the count, one multiply; a
        // network of 2^27 gates or more (4 GB of records) would fetch a
        // wrong line, which costs only the fetch.
        if constexpr (decltype(fetch)::value) {
            uint64_t ahead;  // 32 bits made, the upper ones cleared
#if defined(__x86_64__)
            if constexpr (decltype(inPlace)::value)
                asm("imull %[size], %[rank], %k[ahead]"
                    : [ahead] "=r"(ahead)
                    : [rank] "m"(at[-ptrdiff_t(Network::kFetchAhead)]), [size] "n"(sizeof(Gate)));
            else
#endif
                ahead = uint32_t(at[-ptrdiff_t(Network::kFetchAhead)] << shift);
            __builtin_prefetch(reinterpret_cast<const char*>(gates) + ahead);
        }
        const uint32_t r = *at;
        // Each field of the record is reached at the table plus the record's
        // offset, in the access's own addressing: the offset passes through
        // an empty `asm` before each, so that the compiler, which would add
        // the table to it once for the record's seven reads and writes (one
        // register in an address is its preference), has no sum to share.
        uintptr_t offset;
#if defined(__x86_64__)
        // Writing records in place, the offset by one multiply into a
        // register of its own (a shift by a constant would copy the rank
        // first).
        if constexpr (decltype(inPlace)::value)
            asm("imulq %[size], %[rank], %[offset]"
                : [offset] "=r"(offset)
                : [rank] "r"(uintptr_t(r)), [size] "n"(sizeof(Gate)));
        else
#endif
            offset = uintptr_t(r) << shift;
        auto record = [&]() __attribute__((always_inline)) -> Gate& {
            asm("" : "+r"(offset));
            return *reinterpret_cast<Gate*>(reinterpret_cast<char*>(gates) + offset);
        };
        // The record's word against the common change's: its low byte, the
        // scheduled value, is kept as it is (the common word's is 0), so one
        // read gives the test and the value.  Writing records in place, the
        // word is taken against a traced output's common change.
        const uint32_t word = CommitWordOf(record()) ^ (decltype(inPlace)::value ? commonTraced : commonWord);
        static_assert(CommitWord(0xFF, 0, 0) == 0xFF);  // the scheduled value is the low byte
        // allMarks false: the record's third mark marks nothing (kThirdMark
        // is clear) and is not set.
        auto steps = [&](auto allMarks) __attribute__((always_inline)) -> uint8_t {
            uint8_t& net = value[r];  // its net's number is its rank
            const uint8_t v = uint8_t(word);
#if defined(__x86_64__)
            // `driven` and `last` side by side, swapped in place by one
            // rotate of their two bytes (`last` takes the value before the
            // change), and `driven` then written: two instructions where a
            // read and two byte stores take three.
            static_assert(offsetof(Gate, last) == offsetof(Gate, driven) + 1);
            using TwoBytes [[gnu::may_alias]] = uint16_t;
            asm("rolw $8, %[pair]" : [pair] "+m"(*reinterpret_cast<TwoBytes*>(&record().driven)));
            record().driven = v;
#else
            const uint8_t was = record().driven;
            record().last = was;
            record().driven = v;
#endif
            record().stamp = stamp;
            // A local output's net and its record's `driven` are written
            // together, by its commits alone, while it is stale in the period
            // (which the common change is, traced or not): its first commit in
            // the period (commitOne) sets both, and neither an event (a local
            // output makes none before the period ends), a trace record (it
            // reads `driven`) nor an exact sweep writes the net.  A new
            // period, a restart and the run's end clear the staleness first.
            // So exact, the net changes unless a second sweep before this
            // commit took the gate back to its value; its readers are marked
            // without a test: in that rare case a reader swept again reads
            // the inputs of its last sweep and keeps its scheduled value,
            // which changes nothing.
            if (decltype(exact)::value || net != v) {
                net = v;
                static_assert(kByteMarks == 3);
                SetByteMark(dirty, record().readers[0], markShift);
                SetByteMark(dirty, record().readers[1], markShift);
                if constexpr (decltype(allMarks)::value) SetByteMark(dirty, record().readers[2], markShift);
            }
            return v;
        };
        // A change the loop leaves to its turn after it, up the list (a
        // mark left in its place among the records written in place).
        auto putAside = [&]() __attribute__((always_inline)) {
            // A listed readers' list is fetched now, for the change's turn
            // after this loop (here it costs the common change nothing).
            if (const Gate& k = record(); k.fan & Gate::kReadersListed) __builtin_prefetch(fanout + k.readers[0]);
            if constexpr (kEverySlot) {
                uint64_t* const mark = slot();
                *mark = reinterpret_cast<uintptr_t>(lastMark);
                lastMark = mark;
            } else if constexpr (decltype(inPlace)::value) {
                *--written = reinterpret_cast<uintptr_t>(lastMark);
                lastMark = written;
            }
            // The rank read again here, so that the common steps need not
            // keep a copy of it.
            asm volatile("" ::: "memory");
            *asideEnd++ = *at;
        };
        if constexpr (decltype(inPlace)::value) {
            // Writing records in place, nearly every change is a traced
            // output's common but for its trace: told by one test of the
            // mask, its steps and its record come first, in line, and the
            // loop's other changes branch off (an untraced common change
            // differs from the word in its traced mark alone).
            // A traced output's change after its steps: its record.
            auto traced = [&](const uint8_t v) __attribute__((always_inline)) {
                if constexpr (kEverySlot) {
                    // The value's low byte; its scalar and the value's
                    // other bytes are in the slot already.
                    reinterpret_cast<unsigned char*>(slot())[kValueByte] = v;
                    return;
                }
                const uint32_t info = infoOfRank[*at];
                if ((oneWord[info / 64] >> (info % 64)) & 1) [[likely]] {
                    // The batch's record (the scalar, and the value above
                    // it) by two stores of its halves: no copy of the value
                    // widened and shifted into one word.  Merged into one
                    // (the compiler's choice), the halves would be put
                    // together first.
                    if constexpr (std::endian::native == std::endian::little) {
                        const uint32_t high = v;
                        std::memcpy(--written, &info, sizeof info);
                        asm("" ::"m"(*written));
                        std::memcpy(reinterpret_cast<char*>(written) + sizeof info, &high, sizeof high);
                    } else {
                        *--written = uint64_t(info) | uint64_t(v) << 32;
                    }
                    return;
                }
                *--written = reinterpret_cast<uintptr_t>(lastMark);
                lastMark = written;
                // The rank read again here too, so that the traced change
                // need not keep a copy of it.
                asm volatile("" ::: "memory");
                *asideEnd++ = *at | kRecordOnly;
            };
            if ((word & twoMarksMask) == 0) [[likely]] {
                traced(steps(std::false_type{}));
                return;
            }
            uint32_t differs = word;
            asm("" : "+r"(differs));
            differs &= commonMask;
            if (differs == 0) {
                traced(steps(std::true_type{}));
                return;
            }
            if constexpr (kEverySlot) {
                // A traced output's change whose marks are of the period
                // stores its one trace record in its turn (commitOne): that
                // record is written in its slot here, and its turn does the
                // rest.  Any other change (an untraced one among them) is
                // put aside with a mark.
                if ((word & kOneRecordMask) == 0) {
                    if (const Gate& k = record(); k.fan & Gate::kReadersListed)
                        __builtin_prefetch(fanout + k.readers[0]);
                    reinterpret_cast<unsigned char*>(slot())[kValueByte] = uint8_t(word);
                    asm volatile("" ::: "memory");
                    *asideEnd++ = *at | kRecordOnly;
                } else {
                    putAside();
                }
                return;
            }
            if (differs != tracedOnly) [[unlikely]] {
                putAside();
                return;
            }
            steps(std::true_type{});
            return;
        }
        // What differs from the common change's word (the test of the
        // common change, and in more compares one with its third mark or a
        // traced output's).  The common change's test takes no copy of the
        // word: the rarer changes mask a copy of their own.
        if ((word & twoMarksMask) != 0) [[unlikely]] {
            uint32_t differs = word;
            asm("" : "+r"(differs));
            differs &= commonMask;
            if (differs == 0) {
                steps(std::true_type{});
                return;
            }
            if (differs == tracedOnly) {
                steps(std::true_type{});
                ++n.recordsLast;
                *asideEnd++ = *at | kRecordOnly;
                return;
            }
            putAside();
            return;
        }
        steps(std::false_type{});
    };
    // Down a part of the list by one pointer, fetched ahead down to the
    // list's first kFetchAhead, the rest without.  Eight changes a turn of
    // the loop (the odd ones first), so that the pointer's step, its test
    // and the branch are shared.
    constexpr size_t kTurn = 8;
    auto down = [&](const uint32_t* base, size_t length, uintptr_t slotBase, auto fetch, auto exact, auto inPlace)
                    __attribute__((always_inline)) {
                        const uint32_t* at = base + length;
                        for (size_t odd = length % kTurn; odd != 0; --odd)
                            commitCommon(--at, slotBase, fetch, exact, inPlace);
                        while (at != base) {
                            [&]<size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
                                (commitCommon(at - 1 - k, slotBase, fetch, exact, inPlace), ...);
                            }(std::make_index_sequence<kTurn>{});
                            at -= kTurn;
                        }
                    };
    // Places [from, to) of the list (from >= i).
    auto downPart = [&](size_t from, size_t to, auto inPlace, uintptr_t slotBase) __attribute__((always_inline)) {
        const size_t fetched = std::min(std::max(std::max(i, Network::kFetchAhead), from), to);
        if (!n.levelised) {
            down(ranks + fetched, to - fetched, slotBase, std::true_type{}, std::true_type{}, inPlace);
            down(ranks + from, fetched - from, slotBase, std::false_type{}, std::true_type{}, inPlace);
        } else {
            down(ranks + fetched, to - fetched, slotBase, std::true_type{}, std::false_type{}, inPlace);
            down(ranks + from, fetched - from, slotBase, std::false_type{}, std::false_type{}, inPlace);
        }
    };
    // A change put aside, in its turn up the list.
    auto takeAside = [&](uint32_t r) __attribute__((always_inline)) {
        if (r & kRecordOnly) {
            const uint32_t rank = r & ~kRecordOnly;
            kpe::StoreOneWordChange(infoOfRank[rank], now, gates[rank].driven);
        } else {
            commitOne(r, std::true_type{}, std::false_type{});
        }
    };
    // When most changes the last commit put aside were a traced output's
    // for its record alone, or the batch's table is known to take every
    // output's scalar (every signal traced: then the small commits that end
    // a time step, of few changes or none, do not send the next time step's
    // large first ones the other way), this commit writes the
    // records the batch takes as the loop meets them, each in the batch's
    // form, down the free room of the list's buffer past its tail fetched
    // for nothing; any other change put aside leaves a mark in its place
    // there (the address of the mark above it: a chain from the lowest).  Up
    // the list, the records between two marks then go into the batch by one
    // copy, and each marked change takes its turn between them, so the
    // stream is the same.  Whether the batch takes a scalar is read from its
    // table as it stands now (only the output's calls change it, and none
    // comes during the loop).
    uint64_t* const room = reinterpret_cast<uint64_t*>(
        (reinterpret_cast<uintptr_t>(ranks + count + Network::kFetchAhead) + 7) & ~uintptr_t(7));
    uint64_t* const top = room + (count - i);
    oneWord = kpe::traceBatch.oneWord;
    const bool everyTaken = n.allTaken && n.takenTable == oneWord && n.takenAt == kpe::traceTableChanges;
    const bool inPlace = tracedOnly != 0 && (n.recordsLast > n.othersLast || everyTaken) && oneWord &&
                         kpe::traceBatch.end != nullptr &&
                         reinterpret_cast<uintptr_t>(top) <=
                             reinterpret_cast<uintptr_t>(ranks + 2 * n.gates.size() + Network::kFetchAhead);
    if (inPlace) {
        written = top;
        lastMark = top;
        if (n.takenTable != oneWord || n.takenAt != kpe::traceTableChanges) {
            bool all = true;
            for (const uint32_t info : n.infoOfRank) all &= (oneWord[info / 64] >> (info % 64)) & 1;
            n.allTaken = all;
            n.scalarRuns = all ? ScalarRunsOf(n.infoOfRank) : std::vector<Network::ScalarRun>();
            n.takenTable = oneWord;
            n.takenAt = kpe::traceTableChanges;
        }
        // Taking every output's scalar, the first places' records (as many
        // as the batch has room for) are written in the batch itself, from
        // its cursor on, the others in the room: place p (from i) has the
        // slot p - i places above the cursor or above `room`.
        uint64_t* batchLow = nullptr;
        size_t inBatch = 0;
        if (n.allTaken) {
            kpe::TraceBatch& b = kpe::traceBatch;
            const uintptr_t next = reinterpret_cast<uintptr_t>(b.next);
            const uintptr_t end = reinterpret_cast<uintptr_t>(b.end);
            batchLow = reinterpret_cast<uint64_t*>(b.next);
            inBatch = std::min(count - i, end > next ? size_t(end - next) / 8 : 0);
            auto slotBaseOf = [&](const uint64_t* low) {
                return reinterpret_cast<uintptr_t>(low) - 8 * i - 2 * reinterpret_cast<uintptr_t>(ranks);
            };
            // Up the list, so that the records written last are the loop's
            // first.
            PrefillRecords(n, ranks + i, ranks + i + inBatch, batchLow);
            PrefillRecords(n, ranks + i + inBatch, ranks + count, room + inBatch);
            // The room's places, then the batch's (one copy of the loop).
            const struct {
                size_t from, to;
                uintptr_t slotBase;
            } parts[2] = {{i + inBatch, count, slotBaseOf(room)}, {i, i + inBatch, slotBaseOf(batchLow)}};
            for (const auto& part : parts) downPart(part.from, part.to, EveryScalarTaken{}, part.slotBase);
            written = room;
        } else {
            downPart(i, count, std::true_type{}, 0);
        }
        n.othersLast = uint32_t(asideEnd - aside);
        n.recordsLast = uint32_t(top - written) - n.othersLast;
        // The records from `from` up to `to`, into the batch while it has
        // room; when it is full (or withdrawn) the call hands it on and
        // takes the next record.
        auto copyRecords = [&](const uint64_t* from, const uint64_t* to) {
            while (from != to) {
                kpe::TraceBatch& b = kpe::traceBatch;
                const uintptr_t next = reinterpret_cast<uintptr_t>(b.next);
                const uintptr_t end = reinterpret_cast<uintptr_t>(b.end);
                const size_t take = std::min(size_t(to - from), end > next ? size_t(end - next) / 8 : 0);
                if (take != 0) {
                    std::memcpy(b.next, from, take * 8);
                    b.next += take * 8;
                    from += take;
                }
                if (from != to) {
                    kpe::StoreOneWordChangeByCall(uint32_t(*from), now, uint32_t(*from >> 32));
                    ++from;
                }
            }
        };
        if (!n.allTaken) {
            // Up the list: the records between two marks by one copy, each
            // marked change in its turn.
            const uint64_t* from = written;
            for (const uint64_t* mark = lastMark; mark != top;) {
                copyRecords(from, mark);
                from = mark + 1;
                mark = reinterpret_cast<const uint64_t*>(*mark);
                takeAside(*--asideEnd);
            }
            copyRecords(from, top);
        } else {
            // Up the list, each change put aside in its turn.  One whose
            // record the loop wrote (kRecordOnly) takes its other steps,
            // which store nothing in the batch.  The first marked one, up to
            // which the records in the batch's places are handed by moving
            // the cursor on over them, takes its turn at its mark's place
            // there; the batch's places above it are moved first into the
            // room's places for them (at `room` plus their distance from the
            // batch's first), where a link into them then leads.  From
            // there on the records between two marks go into the batch by
            // one copy.
            uint64_t* const batchHigh = batchLow + inBatch;
            const uint64_t* moved = nullptr;
            const uint64_t* movedEnd = nullptr;
            auto within = [](const uint64_t* p, const uint64_t* low, const uint64_t* high) {
                return !std::less<>()(p, low) && std::less<>()(p, high);
            };
            bool inRoom = inBatch == 0;  // the batch's places are handed
            const uint64_t* from = room;
            const uint64_t* mark = lastMark;
            while (asideEnd != aside) {
                const uint32_t r = *--asideEnd;
                if (r & kRecordOnly) {
                    commitOne(r & ~kRecordOnly, std::true_type{}, std::true_type{});
                    continue;
                }
                if (within(mark, moved, movedEnd)) mark = room + (mark - moved);
                const uint64_t* const above = reinterpret_cast<const uint64_t*>(*mark);
                if (!inRoom) {
                    inRoom = true;
                    if (within(mark, batchLow, batchHigh)) {
                        const size_t place = size_t(mark + 1 - batchLow);
                        std::memcpy(room + place, mark + 1, (inBatch - place) * 8);
                        moved = batchLow;
                        movedEnd = batchHigh;
                        kpe::traceBatch.next = reinterpret_cast<unsigned char*>(const_cast<uint64_t*>(mark));
                        from = room + place;
                    } else {
                        kpe::traceBatch.next = reinterpret_cast<unsigned char*>(batchHigh);
                        copyRecords(room + inBatch, mark);
                        from = mark + 1;
                    }
                } else {
                    copyRecords(from, mark);
                    from = mark + 1;
                }
                commitOne(r, std::true_type{}, std::false_type{});
                mark = above;
            }
            if (!inRoom) {
                kpe::traceBatch.next = reinterpret_cast<unsigned char*>(batchHigh);
                from = room + inBatch;
            }
            copyRecords(from, top);
        }
    } else if (i != count) {
        n.recordsLast = 0;
        downPart(i, count, std::false_type{}, 0);
        n.othersLast = uint32_t(asideEnd - aside) - n.recordsLast;
        // Up the list: the records and the other changes' steps in rank
        // order.
        while (asideEnd != aside) takeAside(*--asideEnd);
    }
    n.ownNow = now;
    n.ownDelta = e.clock.delta;
    n.ownEvents = allPlain ? events.count : 0;
}

void CommitNetworkPlain() { CommitNetworkWith<false>(); }
#if defined(__x86_64__)
__attribute__((target("bmi2"))) void CommitNetworkBmi2() { CommitNetworkWith<true>(); }
#endif

// The commit the sweep asks for: by the way chosen (SetGateNetworkCommit),
// the fastest the processor has unless a test chose.
kpe::DeltaCommit ChosenCommit(GateNetworkCommit way) {
#if defined(__x86_64__)
    if (way == GateNetworkCommit::ShiftInRegister) return &CommitNetworkBmi2;
#endif
    static_cast<void>(way);
    return &CommitNetworkPlain;
}
kpe::DeltaCommit gCommit = ChosenCommit(GateNetworkCommitNow());

// The window: the deltas of a time step 64 at a time.
//
// Exact, a gate whose input changed in delta k is evaluated in delta k and
// its output changes in delta k + 1; a gate none of whose inputs changed
// keeps the value its inputs give.  So over one time step every gate's
// value in delta k + 1 is its operation on its inputs' values in delta k,
// for every delta from the activation on, once every gate agrees with its
// inputs (nothing is pending).  While every value is '0' or '1', a net's
// values in 64 deltas are the bits of one word (its history: bit j is its
// value in delta base + j), and one pass over the gates in level order
// makes each gate's history from its inputs' by one bitwise operation:
// bit 0 is the value at the activation, bits 1 to 63 the operation on the
// inputs' bits 0 to 62.  The pass stands for every sweep of those deltas.
//
// What others see is still committed delta by delta: each delta's commit
// (the window's, asking for the next one while some gate changes later)
// hands the outputs that others read or that are traced to the network's
// commit, in rank order, as that delta's sweep would have listed them; an
// output only the gates read, untraced, changes nothing outside its record,
// which is written as the sequence of its commits would have left it when
// something could read it: a window followed by others only notes the time
// of each one's last change (WriteLazyLocals writes them all before the
// sweeps, a new period, a query or the run's end read them).  A change the network did
// not make (a flip-flop's output, a stimulator) in an open window closes it
// in that delta as the sweeps would have left the network, and the
// network's run goes on from there (a new window, as a rule).  A window
// whose last bit still changes is followed by the next, from that delta.
constexpr uint32_t kWindowBits = 64;
// A gate's operation in a window, on two histories x and y: the and term
// (x & y), the exclusive or term (x ^ y), both (x | y), the result
// inverted; kFold: more inputs, folded in one at a time.
constexpr uint32_t kAndTerm = 1, kXorTerm = 2, kInvert = 4, kFold = 8;
constexpr uint32_t kOpShift = 28;
constexpr uint32_t kPlaceMask = (uint32_t(1) << kOpShift) - 1;

inline uint64_t BitAt(uint64_t history, uint32_t j) { return (history >> j) & 1; }
inline uint8_t CodeOfBit(uint64_t bit) { return uint8_t(sl::O + bit); }
// The bits in which a history's value changes (bit 0 is the value before).
inline uint64_t Toggles(uint64_t history) { return (history ^ (history << 1)) & ~uint64_t(1); }
// Bits 0 to j.
inline uint64_t BitsUpTo(uint32_t j) { return j + 1 >= kWindowBits ? ~uint64_t(0) : (uint64_t(2) << j) - 1; }

void WindowCommit();

// The window's tables: by place in level order, each gate's inputs' places
// (a gate's output's place is its own, a net no gate drives is placed at its
// own number, past the gates).
void BuildWindow(Network& n) {
    Network::Window& w = n.window;
    w.built = true;
    const uint32_t gates = uint32_t(n.gates.size());
    const size_t nets = n.value.size();
    if (nets > kPlaceMask || n.levelOrder.size() != gates) return;
    w.placeOfRank.resize(gates);
    for (uint32_t p = 0; p < gates; ++p) w.placeOfRank[n.levelOrder[p]] = p;
    auto placeOfNet = [&](uint32_t net) { return net < gates ? w.placeOfRank[net] : net; };
    w.gates.resize(gates);
    for (uint32_t p = 0; p < gates; ++p) {
        const uint32_t r = n.levelOrder[p];
        const Gate& k = n.gates[r];
        const uint32_t kind = uint32_t(k.op & ~kMoreInputs) / kRow;
        uint32_t ops = kind == kOr        ? kAndTerm | kXorTerm
                       : kind == kXor     ? kXorTerm
                       : kind == kInverter ? kAndTerm | kInvert
                                          : kAndTerm;  // and, buffer (its second input is its first)
        if (k.inputs > 2) {
            ops |= kFold;
            if (w.moreAt.empty()) w.moreAt.assign(gates, 0);
            w.moreAt[p] = uint32_t(w.more.size());
            w.more.push_back(uint32_t(k.inputs - 2));
            for (uint32_t j = 2; j < k.inputs; ++j) w.more.push_back(placeOfNet(n.inputs[n.moreOfGate[r] + j - 2]));
        }
        w.gates[p] = {placeOfNet(k.in0) | ops << kOpShift, placeOfNet(k.in1)};
    }
    w.slowSteps.assign((size_t(gates) / 4 + 63) / 64 + 1, 0);
    for (uint32_t p = 0; p < gates; ++p) {
        // The step before's first place, taken modulo 2^32 (places are
        // below 2^28): an input at or after it and within eight places.
        const uint32_t before = (p & ~uint32_t(3)) - 4;
        const uint32_t a = w.gates[p].a & kPlaceMask, b = w.gates[p].b;
        if (((w.gates[p].a >> kOpShift) & kFold) || a - before <= 7 || b - before <= 7)
            w.slowSteps[p / 256] |= uint64_t(1) << (p / 4 % 64);
    }
    w.history.assign(nets, 0);
    w.toggledRanks.assign(Network::Window::kToggledMaps * ((size_t(gates) + 63) / 64), 0);
    w.localPlaces.assign((size_t(gates) + 63) / 64, 0);
    w.changedWords.assign((size_t(gates) + 63) / 64, 0);
    w.anyWords.assign((size_t(gates) + 63) / 64, 0);
    w.lazyPlaces.assign((size_t(gates) + 63) / 64, 0);
    w.lazyAgain.assign((size_t(gates) + 63) / 64, 0);
    w.lazyRecent.assign(2 * ((size_t(gates) + 63) / 64), 0);
    w.lazyRecentStamp.assign(2 * ((size_t(gates) + 63) / 64), 0);
    w.lazyStamp.assign(gates, 0);
    w.bucketBegin.assign(kWindowBits + 1, 0);
    w.tracedPlaces.assign((size_t(gates) + 63) / 64, 0);
    w.tracedRanks.assign((size_t(gates) + 63) / 64, 0);
    w.recordRanks.assign((size_t(gates) + 63) / 64, 0);
    w.usable = true;
}

// Gate g's value from its inputs' values now.
uint8_t EvaluateNow(const Network& n, uint32_t g) {
    const uint8_t* table = &Tables().entries[0][0][0];
    const Gate& gate = n.gates[g];
    const uint8_t* value = n.value.data();
    const uint32_t op = gate.op;
    if (op & kMoreInputs) {
        const uint32_t kindOp = op & ~uint32_t(kMoreInputs);
        uint8_t v = table[value[gate.in0] * kOpSpan + kindOp + value[gate.in1]];
        for (uint32_t j = 2; j < gate.inputs; ++j)
            v = table[v * kOpSpan + kindOp + value[n.inputs[n.moreOfGate[g] + j - 2]]];
        return v;
    }
    return table[value[gate.in0] * kOpSpan + op + value[gate.in1]];
}

// Whether every gate agrees with its inputs as a window needs: its net's
// value is its scheduled value, which is its inputs' value unless it is
// marked to be evaluated.
bool GatesAgree(Network& n) {
    WriteLazyLocals(n);
    for (uint32_t r = 0; r < n.gates.size(); ++r) {
        const Gate& k = n.gates[r];
        if (n.value[r] != k.scheduled) return false;
        if ((n.dirty[r / 64] >> (r % 64)) & 1) continue;
        if (EvaluateNow(n, r) != k.scheduled) return false;
    }
    return true;
}

// Every net's history from its value now (bit 0; a net no gate drives keeps
// it in every bit); false when some value is neither '0' nor '1'.
bool LoadHistory(Network& n) {
    WriteLazyLocals(n);
    Network::Window& w = n.window;
    const uint8_t* value = n.value.data();
    const uint32_t* order = n.levelOrder.data();
    uint64_t* h = w.history.data();
    const size_t gates = n.gates.size(), nets = n.value.size();
    uint32_t bad = 0;
    for (size_t p = 0; p < gates; ++p) {
        const uint8_t v = value[order[p]];
        bad |= uint32_t(v | 1) ^ sl::I;
        h[p] = v & 1;
    }
    for (size_t x = gates; x < nets; ++x) {
        const uint8_t v = value[x];
        bad |= uint32_t(v | 1) ^ sl::I;
        h[x] = 0 - uint64_t(v & 1);
    }
    w.historyValid = bad == 0;
    w.historyBit = 0;
    w.passWords = false;
    return bad == 0;
}

// A window operation's terms as words of all ones or all zeros, by its
// four bits: the gate-at-a-time pass reads them where it uses them, in
// place of making them from the bits (some eight instructions a gate).
struct OpMasks {
    uint64_t andTerm, xorTerm, invert;
};
constexpr std::array<OpMasks, 16> kOpMasks = [] {
    std::array<OpMasks, 16> masks{};
    for (uint32_t ops = 0; ops < 16; ++ops)
        masks[ops] = {0 - uint64_t(ops & kAndTerm), 0 - uint64_t((ops & kXorTerm) >> 1),
                      0 - uint64_t((ops & kInvert) >> 2)};
    return masks;
}();

// A gate of more inputs than two: its operation on the histories of its
// first two inputs, a and b, and those of the others folded in one at a
// time.  Out of the pass's loop: with it inside, the loop held the masks
// in registers for it and the two-input gates lost theirs.
__attribute__((noinline)) uint64_t FoldGate(const Network::Window& w, const uint64_t* h, size_t p, uint64_t a,
                                            uint64_t b, const OpMasks& mask) {
    uint64_t f = ((a & b) & mask.andTerm) ^ ((a ^ b) & mask.xorTerm);
    const uint32_t* m = w.more.data() + w.moreAt[p];
    for (uint32_t j = 1; j <= m[0]; ++j) {
        const uint64_t c = h[m[j]];
        f = ((f & c) & mask.andTerm) ^ ((f ^ c) & mask.xorTerm);
    }
    return f ^ mask.invert;
}

// Gate p's history from its inputs' (`shift`: the bit of its own that
// shows its value now), listed nowhere; the bits in which it changes.
__attribute__((always_inline)) inline uint64_t GateAlone(const Network::Window& w, uint64_t* h, size_t p,
                                                         uint32_t shift) {
    const Network::Window::Inputs* g = w.gates.data();
    const uint32_t first = g[p].a;
    const uint32_t ops = first >> kOpShift;
    const uint64_t a = h[first & kPlaceMask], b = h[g[p].b];
    const OpMasks& mask = kOpMasks[ops];
    const uint64_t f = (ops & kFold) ? FoldGate(w, h, p, a, b, mask)
                                     : ((a & b) & mask.andTerm) ^ ((a ^ b) & mask.xorTerm) ^ mask.invert;
    const uint64_t v = (f << 1) | ((h[p] >> shift) & 1);
    h[p] = v;
    return Toggles(v);
}

// Gate p's history from its inputs' (`shift`: the bit of its own that
// shows its value now), its place listed at out[count] (kept when it
// changes), or with kSplit at local[localCount] when it is one of the
// period's local outputs (Window::localPlaces); the bits in which it
// changes.
template <bool kSplit>
__attribute__((always_inline)) inline uint64_t PassGate(const Network::Window& w, uint64_t* h, size_t p, uint32_t shift,
                                                        uint32_t* out, size_t& count, uint32_t* local,
                                                        size_t& localCount) {
    const uint64_t t = GateAlone(w, h, p, shift);
    out[count] = uint32_t(p);
    if constexpr (kSplit) {
        const size_t isLocal = (w.localPlaces[p / 64] >> (p % 64)) & 1;
        local[localCount] = uint32_t(p);
        count += size_t(t != 0) & (isLocal ^ 1);
        localCount += size_t(t != 0) & isLocal;
    } else {
        count += t != 0;
    }
    return t;
}

// The pass a gate at a time: see WindowPass (every changed gate's place in
// `out`: a second list would cost the pass more than its listing saves).
uint64_t WindowPassPlain(const Network::Window& w, uint64_t* h, uint32_t shift, uint32_t* out, size_t& toggledCount) {
    const Network::Window::Inputs* g = w.gates.data();
    // The count in a register: a history's store may be its word, by type.
    size_t count = 0;
    const size_t gates = w.gates.size();
    uint64_t any = 0;
    // The inputs' histories are read all over the table: fetched a fixed
    // distance ahead (the gates' own table is read in order).
    constexpr size_t kAhead = 24;
    for (size_t p = 0; p < std::min(gates, kAhead); ++p) {
        __builtin_prefetch(h + (g[p].a & kPlaceMask));
        __builtin_prefetch(h + g[p].b);
    }
    // The last kAhead gates apart, so that the loop does not test for them.
    size_t p = 0;
    for (const size_t fetched = gates > kAhead ? gates - kAhead : 0; p < fetched; ++p) {
        __builtin_prefetch(h + (g[p + kAhead].a & kPlaceMask));
        __builtin_prefetch(h + g[p + kAhead].b);
        any |= PassGate<false>(w, h, p, shift, out, count, nullptr, count);
    }
    for (; p < gates; ++p) any |= PassGate<false>(w, h, p, shift, out, count, nullptr, count);
    toggledCount = count;
    return any;
}

#if defined(__x86_64__)
// The pass eight gates at a time: their inputs' histories gathered, the
// operation chosen lane by lane by masks, the eight histories stored at
// once and the changed ones' places compressed into the list.  Eight gates
// of which one reads another of them (level order puts a gate after its
// inputs, so only across a level's end) or one has more than two inputs
// go a gate at a time, and so do the last ones: the same histories, read
// and written in the same order as the plain pass does.
//
// The inputs' histories are read all over the table: each eight's are
// gathered two steps ahead, so that the gather's wait for its lines
// overlaps the two steps before it (a gather holds up the instructions
// after it until its lines come, where fetches ahead a gate at a time
// would cost some 45 instructions a step).  An eight one of whose inputs
// is among the eight places before it, written after its gathers were
// made, gathers them again.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,popcnt"))) uint64_t WindowPassAvx512(
    const Network::Window& w, uint64_t* h, uint32_t shift, uint32_t* out, size_t& toggledCount, uint32_t* local,
    size_t& localTotal) {
    size_t count = 0, localCount = 0;  // as the plain pass's
    // Eight places' bits of the period's local outputs: a byte (the steps
    // start at multiples of eight).
    const uint8_t* localBytes = reinterpret_cast<const uint8_t*>(w.localPlaces.data());
    const Network::Window::Inputs* g = w.gates.data();
    const size_t gates = w.gates.size();
    const __m256i placeMask = _mm256_set1_epi32(int(kPlaceMask));
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i fold = _mm256_set1_epi32(int(kFold));
    const __m512i one = _mm512_set1_epi64(1);
    const __m128i by = _mm_cvtsi32_si128(int(shift));
    // The masked forms with every lane taken: the same instructions,
    // without the unmasked forms' undefined sources this compiler warns of.
    constexpr __mmask8 kAll = 0xFF;
    const __m512i zero = _mm512_setzero_si512();
    __m512i anyLanes = zero;
    uint64_t any = 0;
    // The eights gathered ahead of the one in hand (sixteen places).
    constexpr size_t kAhead = 16;
    const auto gatherAt = [&](size_t q, __m512i& x, __m512i& y)
                              __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512dq,popcnt"))) {
        const __m512i pairs = _mm512_loadu_si512(g + q);
        const __m256i a = _mm256_and_si256(_mm512_maskz_cvtepi64_epi32(kAll, pairs), placeMask);
        const __m256i b = _mm512_maskz_cvtepi64_epi32(kAll, _mm512_maskz_srli_epi64(kAll, pairs, 32));
        x = _mm512_mask_i32gather_epi64(zero, kAll, a, h, 8);
        y = _mm512_mask_i32gather_epi64(zero, kAll, b, h, 8);
    };
    // Eight gates from place `at` on, their inputs' histories gathered
    // in x and y; then the gathers of the eight kAhead places on, into x
    // and y.
    const auto step = [&](size_t at, __m512i& x, __m512i& y)
                          __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512dq,popcnt"))) {
        // a and b of eight gates: the low and high words of eight words.
        const __m512i pairs = _mm512_loadu_si512(g + at);
        const __m256i first = _mm512_maskz_cvtepi64_epi32(kAll, pairs);
        const __m256i b = _mm512_maskz_cvtepi64_epi32(kAll, _mm512_maskz_srli_epi64(kAll, pairs, 32));
        const __m256i a = _mm256_and_si256(first, placeMask);
        const __m256i ops = _mm256_srli_epi32(first, int(kOpShift));
        const __m256i base = _mm256_set1_epi32(int(at));
        const __mmask8 inside = _mm256_cmplt_epu32_mask(_mm256_sub_epi32(a, base), eight) |
                                _mm256_cmplt_epu32_mask(_mm256_sub_epi32(b, base), eight) |
                                _mm256_test_epi32_mask(ops, fold);
        if (inside) [[unlikely]] {
            for (size_t q = at; q < at + 8; ++q) any |= PassGate<true>(w, h, q, shift, out, count, local, localCount);
        } else {
            // Inputs among the eight places before (at - 8 taken modulo
            // 2^32: places are below 2^28), written since the gathers.
            const __m256i before = _mm256_set1_epi32(int(uint32_t(at) - 8));
            const __mmask8 stale = _mm256_cmplt_epu32_mask(_mm256_sub_epi32(a, before), eight) |
                                   _mm256_cmplt_epu32_mask(_mm256_sub_epi32(b, before), eight);
            if (stale) [[unlikely]] {
                x = _mm512_mask_i32gather_epi64(zero, kAll, a, h, 8);
                y = _mm512_mask_i32gather_epi64(zero, kAll, b, h, 8);
            }
            const __mmask8 andTerm = _mm256_test_epi32_mask(ops, _mm256_set1_epi32(int(kAndTerm)));
            const __mmask8 xorTerm = _mm256_test_epi32_mask(ops, _mm256_set1_epi32(int(kXorTerm)));
            const __mmask8 invert = _mm256_test_epi32_mask(ops, _mm256_set1_epi32(int(kInvert)));
            __m512i f = _mm512_maskz_and_epi64(andTerm, x, y);
            f = _mm512_mask_xor_epi64(f, xorTerm, f, _mm512_xor_epi64(x, y));
            f = _mm512_mask_xor_epi64(f, invert, f, _mm512_set1_epi64(-1));
            const __m512i now =
                _mm512_and_epi64(_mm512_maskz_srl_epi64(kAll, _mm512_loadu_si512(h + at), by), one);
            const __m512i v = _mm512_or_epi64(_mm512_maskz_slli_epi64(kAll, f, 1), now);
            _mm512_storeu_si512(h + at, v);
            const __m512i t =
                _mm512_maskz_andnot_epi64(kAll, one, _mm512_xor_epi64(v, _mm512_maskz_slli_epi64(kAll, v, 1)));
            anyLanes = _mm512_or_epi64(anyLanes, t);
            const __mmask8 changed = _mm512_test_epi64_mask(t, t);
            const __mmask8 isLocal = __mmask8(localBytes[at / 8]);
            const __mmask8 others = changed & __mmask8(~isLocal);
            const __mmask8 locals = changed & isLocal;
            // Eight places stored whole in each list (both have room past
            // every gate's place), the counts moved on by the changed ones.
            const __m256i places = _mm256_add_epi32(base, lanes);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + count),
                                _mm256_maskz_compress_epi32(others, places));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(local + localCount),
                                _mm256_maskz_compress_epi32(locals, places));
            count += size_t(std::popcount(uint32_t(others)));
            localCount += size_t(std::popcount(uint32_t(locals)));
        }
        if (at + kAhead + 8 <= gates) gatherAt(at + kAhead, x, y);
    };
    // Two eights in turn, each with its own registers.
    __m512i x0 = zero, y0 = zero, x1 = zero, y1 = zero;
    if (gates >= 8) gatherAt(0, x0, y0);
    if (gates >= 16) gatherAt(8, x1, y1);
    size_t p = 0;
    for (; p + 16 <= gates; p += 16) {
        step(p, x0, y0);
        step(p + 8, x1, y1);
    }
    if (p + 8 <= gates) {
        step(p, x0, y0);
        p += 8;
    }
    for (; p < gates; ++p) any |= PassGate<true>(w, h, p, shift, out, count, local, localCount);
    toggledCount = count;
    localTotal = localCount;
    alignas(64) uint64_t eachLane[8];
    _mm512_store_si512(eachLane, anyLanes);
    for (const uint64_t lane : eachLane) any |= lane;
    return any;
}

// The pass four gates at a time with AVX2 (for processors without AVX-512;
// no gathers, slow on some of them): the eight inputs' histories loaded one
// at a time, the operations chosen lane by lane by masks made from the ops'
// bits, the four histories stored at once.  Four gates of which one reads
// another or one has more than two inputs go a gate at a time, and so do
// the last ones: the same histories, read and written in the same order as
// the plain pass does (those steps are found once, with the window's
// tables: Window::slowSteps).  No fetches ahead of the inputs' histories:
// their loads of the gates' words further on cost the steps more than the
// fetches saved.
//
// The changed places are not listed: each word of 64 places' changed ones
// and their changes or-ed together go into changedWords and anyWords (see
// Window::changedWords), four bits a step gathered in a register.  A list
// costs a step a chain of some fifteen cycles from its compare (the
// mask's move out of the vector, a table's shuffle, the store) on top of
// the loads' and the operations', and the steps waiting on it fill the
// processor's queues; the opening finds the few others than the local
// outputs from the words, and the local outputs' list is made only where
// it is read.
//
// A step's loads (its gates' words, their inputs' histories and its own)
// are made a step ahead, before the step in hand stores its histories, so
// that the next step's loads are under way while this one's operations
// wait on its own.  A step one of whose gates reads a place of the step
// before (written after the loads were made) goes a gate at a time, as one
// that reads a place of its own step does.
__attribute__((target("avx2,popcnt"))) uint64_t WindowPassAvx2(const Network::Window& w, uint64_t* h, uint32_t shift,
                                                               uint64_t* changedWords, uint64_t* anyWords) {
    const Network::Window::Inputs* g = w.gates.data();
    const size_t gates = w.gates.size();
    const uint64_t* slowSteps = w.slowSteps.data();
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m128i by = _mm_cvtsi32_si128(int(shift));
    uint64_t any = 0;
    // The word in hand: its places that do not change, its changes (the
    // steps' by lanes, the gates' gone one at a time apart).
    uint64_t sameWord = 0, anyOfGates = 0;
    __m256i anyLanes = zero;
    // The word's end: `places` of its 64 are gates.
    const auto endWord = [&](size_t word, uint64_t places) __attribute__((always_inline, target("avx2,popcnt"))) {
        const __m128i two = _mm_or_si128(_mm256_castsi256_si128(anyLanes), _mm256_extracti128_si256(anyLanes, 1));
        const uint64_t changes =
            uint64_t(_mm_cvtsi128_si64(_mm_or_si128(two, _mm_unpackhi_epi64(two, two)))) | anyOfGates;
        changedWords[word] = ~sameWord & places;
        anyWords[word] = changes;
        any |= changes;
        sameWord = anyOfGates = 0;
        anyLanes = zero;
    };
    // Gate q gone by itself.
    const auto gate = [&](size_t q) __attribute__((always_inline, target("avx2,popcnt"))) {
        const uint64_t t = GateAlone(w, h, q, shift);
        anyOfGates |= t;
        sameWord |= uint64_t(t == 0) << (q % 64);
    };
    // Places x's and y's histories, the low and high words of a vector.
    const auto history = [&](uint32_t x, uint32_t y) __attribute__((always_inline, target("avx2,popcnt"))) {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + x));
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(h + y)));
    };
    // What a step of four gates from place p loads: their words, their
    // inputs' histories and their own.
    struct Loaded {
        __m256i pairs, x, y, own;
    };
    const auto load = [&](size_t p) __attribute__((always_inline, target("avx2,popcnt"))) {
        Loaded l;
        l.pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + p));
        l.x = _mm256_inserti128_si256(_mm256_castsi128_si256(history(g[p].a & kPlaceMask, g[p + 1].a & kPlaceMask)),
                                      history(g[p + 2].a & kPlaceMask, g[p + 3].a & kPlaceMask), 1);
        l.y = _mm256_inserti128_si256(_mm256_castsi128_si256(history(g[p].b, g[p + 1].b)),
                                      history(g[p + 2].b, g[p + 3].b), 1);
        l.own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + p));
        return l;
    };
    // Four gates from place p on, from what was loaded for them; `slow`:
    // the step goes a gate at a time (Window::slowSteps).
    const auto step = [&](size_t p, const Loaded& l, bool slow) __attribute__((always_inline, target("avx2,popcnt"))) {
        if (slow) [[unlikely]] {
            for (size_t q = p; q < p + 4; ++q) gate(q);
            return;
        }
        // Each gate's operation chosen by its ops' bits, each moved to the
        // top of its lane for a blend: the and (kAndTerm alone), the or
        // (kAndTerm and kXorTerm), the exclusive or (kXorTerm alone), an
        // inverter (kAndTerm and kInvert, its inputs the same), the ops a
        // gate of two inputs has (see BuildWindow).
        const __m256d isAnd = _mm256_castsi256_pd(_mm256_slli_epi64(l.pairs, 63 - kOpShift));
        const __m256d isXor = _mm256_castsi256_pd(_mm256_slli_epi64(l.pairs, 62 - kOpShift));
        const __m256d isInvert = _mm256_castsi256_pd(_mm256_slli_epi64(l.pairs, 61 - kOpShift));
        const __m256d both = _mm256_castsi256_pd(_mm256_and_si256(l.x, l.y));
        const __m256d either = _mm256_castsi256_pd(_mm256_or_si256(l.x, l.y));
        const __m256d differ = _mm256_castsi256_pd(_mm256_xor_si256(l.x, l.y));
        const __m256d plain = _mm256_blendv_pd(both, _mm256_blendv_pd(differ, either, isAnd), isXor);
        const __m256i f =
            _mm256_castpd_si256(_mm256_blendv_pd(plain, _mm256_xor_pd(plain, _mm256_castsi256_pd(ones)), isInvert));
        const __m256i now = _mm256_and_si256(_mm256_srl_epi64(l.own, by), one);
        const __m256i v = _mm256_or_si256(_mm256_slli_epi64(f, 1), now);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + p), v);
        const __m256i t = _mm256_andnot_si256(one, _mm256_xor_si256(v, _mm256_slli_epi64(v, 1)));
        anyLanes = _mm256_or_si256(anyLanes, t);
        const uint64_t same = uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(t, zero))));
        sameWord |= same << (p % 64);
    };
    constexpr uint64_t kAll = ~uint64_t(0);
    const auto slowAt = [&](size_t p) { return ((slowSteps[p / 256] >> (p / 4 % 64)) & 1) != 0; };
    size_t p = 0;
    if (gates >= 4) {
        Loaded l = load(0);
        // Whole words whose every step has a next one to load, their
        // sixteen steps' bits of slowSteps taken at once.
        for (; p + 68 <= gates;) {
            uint64_t slow = slowSteps[p / 256] >> (p / 4 % 64);
            for (const size_t end = p + 64; p < end; p += 4, slow >>= 1) {
                const Loaded next = load(p + 4);
                step(p, l, slow & 1);
                l = next;
            }
            endWord(p / 64 - 1, kAll);
        }
        for (; p + 8 <= gates; p += 4) {
            const Loaded next = load(p + 4);
            step(p, l, slowAt(p));
            l = next;
            if (p % 64 == 60) endWord(p / 64, kAll);
        }
        step(p, l, slowAt(p));
        if (p % 64 == 60) endWord(p / 64, kAll);
        p += 4;
    }
    for (; p < gates; ++p) gate(p);
    if (gates % 64 != 0) endWord(gates / 64, (uint64_t(1) << (gates % 64)) - 1);
    return any;
}
#endif

// Every gate's history from its inputs', in level order: the places whose
// history changes go into Network::pending (nothing is pending while a
// window opens), those of the period's local outputs apart from the others
// (from LocalsFromPass(n), `split` set) where the pass runs several gates at
// a time, or (`passWords` set) into the window's words of changed places
// alone; the bits in which some gate changes.
uint32_t* LocalsFromPass(Network& n) { return n.pending.get() + n.window.gates.size() + 8; }

uint64_t WindowPass(Network& n, size_t& toggledCount, size_t& localCount, bool& split) {
    Network::Window& w = n.window;
    // Bit 0 is the bit that shows the values now.
    const uint32_t shift = w.historyBit;
    w.historyBit = 0;
    toggledCount = 0;
    localCount = 0;
    split = false;
    w.passWords = false;
#if defined(__x86_64__)
    if (gPass == GateNetworkPass::Avx512) {
        split = true;
        return WindowPassAvx512(w, w.history.data(), shift, n.pending.get(), toggledCount, LocalsFromPass(n),
                                localCount);
    }
    if (gPass == GateNetworkPass::Avx2) {
        w.passWords = true;
        return WindowPassAvx2(w, w.history.data(), shift, w.changedWords.data(), w.anyWords.data());
    }
#endif
    return WindowPassPlain(w, w.history.data(), shift, n.pending.get(), toggledCount);
}

// The time's stamp (see Network::stampTimes), as a commit takes it.
uint32_t StampNow(Network& n) {
    const int64_t now = kpe::engine.clock.now;
    if (n.stampTimes.empty() || n.stampTimes.back() != now) {
        if (n.stampTimes.size() >= n.stampLimit) RenumberStamps(n);
        n.stampTimes.push_back(now);
    }
    return uint32_t(n.stampTimes.size() - 1);
}

// Output r's way in this period, as the commit finds it at its first change
// in the period (Gate::plainRun).
void ClassifyOutput(Network& n, const kpe::ModelTables& t, uint32_t r, uint32_t tracedOwn) {
    Gate& k = n.gates[r];
    if ((k.plainRun & ~Network::kPeriodMarks) == n.plainRun) return;
    const KP_Info* s = t.infos + n.infoOfRank[r];
    k.plainRun = 0;
    if (kpe::IsPlainStaticScalar(s) && kpe::IsPlainDriver(kpe::Ptr<KP_Driver>(n.outOf[r])))
        k.plainRun = uint16_t(n.plainRun | ((s->flags & kinfo::Traced) ? Network::kTracedOutput : 0) |
                              (LocalNow(n, t, r, tracedOwn) ? Network::kLocalOutput : 0));
}

// Lists the host to run in this delta, as a commit waking it would.
void WakeHost(const Network& n) {
    kpe::EngineContext& e = kpe::engine;
    KP_Process* host = e.tables.processes + n.host;
    if (!(host->flags & (kproc::Listed | kproc::DynamicWait))) {
        host->flags |= kproc::Listed;
        kpe::ReadyLists::Push((host->flags & kproc::Guard) ? e.ready.guard : e.ready.run, host);
    }
}

// The 64 x 64 bit matrix `x` transposed into `y`: bit i of y[j] is bit j
// of x[i].  Blocks of half the width swapped in turn.
void TransposePlain(const uint64_t* x, uint64_t* y) {
    std::copy_n(x, 64, y);
    uint64_t m = 0x00000000FFFFFFFFull;
    for (uint32_t width = 32; width != 0; width >>= 1, m ^= m << width)
        for (uint32_t k = 0; k < 64; k = (k + width + 1) & ~width) {
            const uint64_t t = ((y[k] >> width) ^ y[k + width]) & m;
            y[k] ^= t << width;
            y[k + width] ^= t;
        }
}
#if defined(__x86_64__)
// The 8 x 8 words of vectors z transposed into y: word i of y[m] is word m
// of z[i].  Words by pairs, fours and eights of vectors.
__attribute__((target("avx512f"), always_inline)) inline void TransposeWordsAvx512(const __m512i* z, __m512i* y) {
    const __m512i pairLow = _mm512_setr_epi64(0, 8, 2, 10, 4, 12, 6, 14);
    const __m512i pairHigh = _mm512_setr_epi64(1, 9, 3, 11, 5, 13, 7, 15);
    const __m512i fourLow = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i fourHigh = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i eightLow = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i eightHigh = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    __m512i a[8], b[8];
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
        a[2 * k] = _mm512_permutex2var_epi64(z[2 * k], pairLow, z[2 * k + 1]);
        a[2 * k + 1] = _mm512_permutex2var_epi64(z[2 * k], pairHigh, z[2 * k + 1]);
    }
#pragma GCC unroll 2
    for (uint32_t k = 0; k < 2; ++k)
#pragma GCC unroll 2
        for (uint32_t o = 0; o < 2; ++o) {
            b[4 * k + o] = _mm512_permutex2var_epi64(a[4 * k + o], fourLow, a[4 * k + 2 + o]);
            b[4 * k + 2 + o] = _mm512_permutex2var_epi64(a[4 * k + o], fourHigh, a[4 * k + 2 + o]);
        }
#pragma GCC unroll 4
    for (uint32_t o = 0; o < 4; ++o) {
        y[o] = _mm512_permutex2var_epi64(b[o], eightLow, b[4 + o]);
        y[o + 4] = _mm512_permutex2var_epi64(b[o], eightHigh, b[4 + o]);
    }
}

// The 64 x 64 transpose on eight vectors of eight rows: each vector's
// bytes put in 8 x 8 bit matrices of eight rows' same byte (the rows in
// reverse, as the affine instruction takes its matrix), each matrix
// transposed by one affine transform of the unit bytes, the vectors' words
// then transposed 8 x 8 among them, and each word's bytes 8 x 8 within it.
constexpr std::array<uint8_t, 64> kRowsInMatrices = [] {
    std::array<uint8_t, 64> a{};
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t r = 0; r < 8; ++r) a[8 * c + 7 - r] = uint8_t(8 * r + c);
    return a;
}();
constexpr std::array<uint8_t, 64> kBytesTransposed = [] {
    std::array<uint8_t, 64> a{};
    for (uint32_t t = 0; t < 8; ++t)
        for (uint32_t r = 0; r < 8; ++r) a[8 * t + r] = uint8_t(8 * r + t);
    return a;
}();
__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) void TransposeAvx512(const uint64_t* x, uint64_t* y) {
    const __m512i rows = _mm512_loadu_si512(kRowsInMatrices.data());
    const __m512i bytes = _mm512_loadu_si512(kBytesTransposed.data());
    const __m512i units = _mm512_set1_epi64(int64_t(0x8040201008040201ull));
    // The masked forms with every lane taken (see WindowPassAvx512).
    constexpr __mmask64 kAll = ~__mmask64(0);
    __m512i z[8], a[8];
    for (uint32_t r = 0; r < 8; ++r)
        z[r] = _mm512_gf2p8affine_epi64_epi8(
            units, _mm512_maskz_permutexvar_epi8(kAll, rows, _mm512_loadu_si512(x + 8 * r)), 0);
    TransposeWordsAvx512(z, a);
    for (uint32_t o = 0; o < 8; ++o) _mm512_storeu_si512(y + 8 * o, _mm512_maskz_permutexvar_epi8(kAll, bytes, a[o]));
}

// The same on sixteen vectors of four rows (row 4k + l in word l of vector
// k): the blocks of 32, 16, 8 and 4 rows swapped between vectors; then the
// words of each four vectors transposed 4 x 4 among them, so that the
// blocks of 2 rows and of 1 lie in other vectors as well, swapped so, and
// the words put back.
template <uint32_t kWidth>
__attribute__((target("avx2"), always_inline)) inline void SwapBlocks(__m256i& a, __m256i& b, uint64_t mask) {
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(a, kWidth), b),
                                       _mm256_set1_epi64x(int64_t(mask)));
    a = _mm256_xor_si256(a, _mm256_slli_epi64(t, kWidth));
    b = _mm256_xor_si256(b, t);
}
__attribute__((target("avx2"), always_inline)) inline void TransposeWords(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi64(r[0], r[1]), t1 = _mm256_unpackhi_epi64(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi64(r[2], r[3]), t3 = _mm256_unpackhi_epi64(r[2], r[3]);
    r[0] = _mm256_inserti128_si256(t0, _mm256_castsi256_si128(t2), 1);
    r[1] = _mm256_inserti128_si256(t1, _mm256_castsi256_si128(t3), 1);
    r[2] = _mm256_inserti128_si256(t2, _mm256_extracti128_si256(t0, 1), 0);
    r[3] = _mm256_inserti128_si256(t3, _mm256_extracti128_si256(t1, 1), 0);
}
__attribute__((target("avx2"))) void TransposeAvx2(const uint64_t* x, uint64_t* y) {
    __m256i r[16];
    for (uint32_t k = 0; k < 16; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 4 * k));
    for (uint32_t k = 0; k < 8; ++k) SwapBlocks<32>(r[k], r[k + 8], 0x00000000FFFFFFFFull);
    for (uint32_t k = 0; k < 16; k = (k + 5) & ~4u) SwapBlocks<16>(r[k], r[k + 4], 0x0000FFFF0000FFFFull);
    for (uint32_t k = 0; k < 16; k = (k + 3) & ~2u) SwapBlocks<8>(r[k], r[k + 2], 0x00FF00FF00FF00FFull);
    for (uint32_t k = 0; k < 16; k += 2) SwapBlocks<4>(r[k], r[k + 1], 0x0F0F0F0F0F0F0F0Full);
    // Now row 16g + 4l + c in word l of vector 4g + c.
    for (uint32_t g = 0; g < 4; ++g) TransposeWords(r + 4 * g);
    for (uint32_t g = 0; g < 16; g += 4) {
        SwapBlocks<2>(r[g], r[g + 2], 0x3333333333333333ull);
        SwapBlocks<2>(r[g + 1], r[g + 3], 0x3333333333333333ull);
        SwapBlocks<1>(r[g], r[g + 1], 0x5555555555555555ull);
        SwapBlocks<1>(r[g + 2], r[g + 3], 0x5555555555555555ull);
    }
    for (uint32_t g = 0; g < 4; ++g) TransposeWords(r + 4 * g);
    for (uint32_t k = 0; k < 16; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 4 * k), r[k]);
}
#endif
// By the way chosen (SetGateNetworkRecords).
void Transpose(const uint64_t* x, uint64_t* y) {
#if defined(__x86_64__)
    if (gRecords == GateNetworkRecords::Avx512) {
        static const bool vector = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                                   __builtin_cpu_supports("gfni");
        if (vector) return TransposeAvx512(x, y);
    } else if (gRecords == GateNetworkRecords::Avx2)
        return TransposeAvx2(x, y);
#endif
    TransposePlain(x, y);
}

// The matrices of a group of eight (see PutRecordMatrix) transposed so
// far, and the group's first matrix.
struct RecordGroup {
    alignas(64) uint64_t bits[8][kWindowBits];
    size_t first = 0;
    uint32_t count = 0;
};

#if defined(__x86_64__)
// The group's rows put (see PutRecordGroup) eight at a time: the eight
// matrices' words of eight bits transposed 8 x 8, each bit's eight words
// then one store of a line (the rows' table begins on a line, its stride
// and the group's first matrix are multiples of eight).
__attribute__((target("avx512f"))) void PutRecordGroupAvx512(Network::Window& w, const RecordGroup& g) {
    uint64_t* rows = w.recordRows.data() + g.first;
    const size_t stride = w.recordStride;
    const uint32_t bits = w.recordLast + 1;
    for (uint32_t j = 0; j < bits; j += 8) {
        __m512i z[8], y[8];
#pragma GCC unroll 8
        for (uint32_t m = 0; m < 8; ++m) z[m] = _mm512_load_si512(g.bits[m] + j);
        TransposeWordsAvx512(z, y);
        uint64_t* at = rows + j * stride;
        if (bits - j >= 8) {
#pragma GCC unroll 8
            for (uint32_t i = 0; i < 8; ++i) _mm512_store_si512(at + i * stride, y[i]);
        } else {
            for (uint32_t i = 0; i < bits - j; ++i) _mm512_store_si512(at + i * stride, y[i]);
        }
    }
}
#endif

// The group's matrices put into the rows of bits 0 to recordLast, those
// past its last one (at the walk's end) zero, so that every row's eight
// words from the group's first matrix on are written at once.
void PutRecordGroup(Network::Window& w, RecordGroup& g) {
    const uint32_t bits = w.recordLast + 1;
    for (uint32_t m = g.count; m < 8; ++m) std::fill_n(g.bits[m], (bits + 7) / 8 * 8, 0);
    bool vector = false;
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    vector = gRecords == GateNetworkRecords::Avx512 && avx512;
    if (vector) PutRecordGroupAvx512(w, g);
#endif
    if (!vector) {
        uint64_t* rows = w.recordRows.data() + g.first;
        const size_t stride = w.recordStride;
        for (uint32_t j = 0; j < bits; ++j)
            for (uint32_t m = 0; m < 8; ++m) rows[j * stride + m] = g.bits[m][j];
    }
    g.first += 8;
    g.count = 0;
}

// The makings of the trace records of the window's traced changes (see
// Window::tracedPlaces), at its opening: the traced local outputs' and the
// traced others' (in `visible`, whose records the network's commit leaves
// out until the window closes), taken in rank order, 64 at a time, each 64's
// histories transposed into a matrix's rows (bit j's values of its 64
// changes in one word).  The commit of bit j writes the records from them.
// The matrices are held by eights (RecordGroup), each bit's row of eight
// written at once: a matrix's rows lie a stride apart, each on a line of
// its own, and eight stores to a line one at a time, at eight matrices'
// turns, cost more than one store of the line.
void PutRecordMatrix(Network::Window& w, RecordGroup& g, const uint64_t* histories) {
    Transpose(histories, g.bits[g.count]);
    if (++g.count == 8) PutRecordGroup(w, g);
}

// The changes marked by rank in `marks` (cleared), taken in rank order: their
// scalars, and their places listed, their histories then read by the list;
// their count.
size_t RecordsListed(Network& n, uint64_t* marks) {
    Network::Window& w = n.window;
    if (w.recordList.capacity() < n.gates.size()) w.recordList.reserve(n.gates.size());
    w.recordList.resize(n.gates.size());
    uint32_t* const list = w.recordList.data();
    const uint32_t* placeOfRank = w.placeOfRank.data();
    const uint32_t* infoOfRank = n.infoOfRank.data();
    uint32_t* const scalars = w.recordScalars.data();
    size_t count = 0;
    for (size_t word = 0; word < w.recordRanks.size(); ++word) {
        uint64_t bits = marks[word];
        if (bits == 0) continue;
        marks[word] = 0;
        for (; bits; bits &= bits - 1) {
            const size_t r = word * 64 + size_t(std::countr_zero(bits));
            list[count] = placeOfRank[r];
            scalars[count++] = infoOfRank[r];
        }
    }
    const uint64_t* h = w.history.data();
    constexpr size_t kRows = 64;
    constexpr size_t kAhead = 48;
    alignas(64) uint64_t histories[kRows];
    RecordGroup group;
    for (size_t q = 0; q * kRows < count; ++q) {
        const uint32_t* places = list + q * kRows;
        const size_t m = std::min(kRows, count - q * kRows);
        // The histories are read all over their table: fetched ahead.
        for (size_t i = 0; i < m; ++i) {
            if (q * kRows + i + kAhead < count) __builtin_prefetch(h + places[i + kAhead]);
            histories[i] = h[places[i]];
        }
        std::fill(histories + m, histories + kRows, 0);
        std::fill(scalars + q * kRows + m, scalars + (q + 1) * kRows, 0);
        PutRecordMatrix(w, group, histories);
    }
    if (group.count != 0) PutRecordGroup(w, group);
    return count;
}

#if defined(__x86_64__)
// The same by a walk over every rank, eight at a time, for the ones set in
// Window::tracedRanks (the period's traced locals, the window's traced
// others set there for the walk): their histories read by their places,
// the changed ones' and their scalars compressed in rank order.  For
// windows that change a good part of the traced outputs (every signal
// traced): no list to make, and no history read but by the walk.
//
// The eight histories of a step are eight loads put into one vector: a
// gather of eight (the way this walk first took) costs more on Zen 5 than
// the loads and the inserts, and its wait on its lines does not overlap
// the next steps' as the loads' do.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,popcnt"))) size_t RecordsScanned(Network& n) {
    Network::Window& w = n.window;
    const size_t gates = n.gates.size();
    const uint8_t* traced = reinterpret_cast<const uint8_t*>(w.tracedRanks.data());
    const uint32_t* placeOfRank = w.placeOfRank.data();
    const uint32_t* infoOfRank = n.infoOfRank.data();
    const uint64_t* h = w.history.data();
    uint32_t* const scalars = w.recordScalars.data();
    constexpr size_t kRows = 64;
    // The changes' histories taken, not yet in a matrix: fewer than 64,
    // then those of up to 64 ranks more, and the eight a step's store
    // writes past them.
    alignas(64) uint64_t held[2 * kRows + 8];
    size_t heldCount = 0, count = 0;
    RecordGroup group;
    // The matrices of the histories held, while 64 are held.  Between the
    // steps of 64 ranks, not in them: a call in the steps' loop leaves the
    // loop its vector registers to keep across it, or to spill.
    const auto put = [&] {
        for (; heldCount >= kRows; heldCount -= kRows) {
            PutRecordMatrix(w, group, held);
            std::copy(held + kRows, held + heldCount, held);
        }
    };
    // Eight ranks from r on: every lane's place is a gate's, so the lanes
    // not traced are read and dropped.  A history changes where it differs
    // from itself shifted by one, bit 0 aside.
    // The masked forms with every lane taken (see WindowPassAvx512).
    constexpr __mmask8 kAll = 0xFF;
    const auto step = [&](size_t r, __mmask8 mask)
                          __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512dq,popcnt"))) {
        const uint32_t* at = placeOfRank + r;
        const __m512i x = _mm512_maskz_mov_epi64(
            mask, _mm512_set_epi64(int64_t(h[at[7]]), int64_t(h[at[6]]), int64_t(h[at[5]]), int64_t(h[at[4]]),
                                   int64_t(h[at[3]]), int64_t(h[at[2]]), int64_t(h[at[1]]), int64_t(h[at[0]])));
        const __m512i t =
            _mm512_maskz_srli_epi64(kAll, _mm512_xor_epi64(x, _mm512_maskz_slli_epi64(kAll, x, 1)), 1);
        const __mmask8 changed = _mm512_test_epi64_mask(t, t);
        _mm512_storeu_si512(held + heldCount, _mm512_maskz_compress_epi64(changed, x));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(scalars + count),
            _mm256_maskz_compress_epi32(changed, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(infoOfRank + r))));
        const size_t k = size_t(std::popcount(uint32_t(changed)));
        heldCount += k;
        count += k;
    };
    size_t r = 0;
    for (; r + kRows <= gates; r += kRows) {
        const uint64_t word = w.tracedRanks[r / kRows];
        if (word == 0) continue;
        for (uint32_t k = 0; k < 8; ++k)
            if (const __mmask8 mask = __mmask8(word >> (8 * k))) step(r + 8 * k, mask);
        put();
    }
    for (; r + 8 <= gates; r += 8)
        if (const __mmask8 mask = traced[r / 8]) step(r, mask);
    for (; r < gates; ++r) {
        if (!((traced[r / 8] >> (r % 8)) & 1)) continue;
        const uint64_t x = h[placeOfRank[r]];
        if (Toggles(x) == 0) continue;
        held[heldCount++] = x;
        scalars[count++] = infoOfRank[r];
    }
    put();
    if (heldCount != 0) {
        std::fill(held + heldCount, held + kRows, 0);
        std::fill(scalars + count, scalars + (count + kRows - 1) / kRows * kRows, 0);
        PutRecordMatrix(w, group, held);
    }
    if (group.count != 0) PutRecordGroup(w, group);
    return count;
}
#endif

// The window's list of changed local outputs (Window::locals) where the
// opening only counted them: from the pass's words, the changed places of
// the period's local outputs in place order.
void ListLocals(Network& n) {
    Network::Window& w = n.window;
    if (w.localsListed) return;
    w.localsListed = true;
    if (w.locals.capacity() < n.gates.size()) w.locals.reserve(n.gates.size());
    w.locals.resize(w.localCount);
    uint32_t* out = w.locals.data();
    const uint64_t* changedWords = w.changedWords.data();
    const uint64_t* localPlaces = w.localPlaces.data();
    for (size_t word = 0; word < w.changedWords.size(); ++word)
        for (uint64_t bits = changedWords[word] & localPlaces[word]; bits; bits &= bits - 1)
            *out++ = uint32_t(word * 64 + size_t(std::countr_zero(bits)));
}

// The makings of the window's records (see PutRecordMatrix), its traced
// others' records taken out of the network's commit; `last`: the window's
// last bit.
[[gnu::noinline]] void TakeRecords(Network& n, uint32_t last) {
    Network::Window& w = n.window;
    const size_t gates = n.gates.size();
    // A walk over every rank where the period's traced locals and the
    // window's changed locals are each a sixteenth of the gates or more.
    bool scan = false;
#if defined(__x86_64__)
    scan = gPass == GateNetworkPass::Avx512 && w.tracedList.size() >= gates / 16 && w.localCount >= gates / 16;
#endif
    const uint64_t* tracedPlaces = w.tracedPlaces.data();
    uint64_t* marks = scan ? w.tracedRanks.data() : w.recordRanks.data();
    const uint32_t* rankOf = n.levelOrder.data();
    bool oneWord = true;
    const uint64_t* h = w.history.data();
    // Without the walk, the changed ones marked: from the period's list
    // where it is the shorter (the traced outputs a few), else from the
    // window's locals.
    if (!scan && w.tracedList.size() < w.localCount) {
        for (const uint32_t p : w.tracedList)
            if (Toggles(h[p])) {
                const uint32_t r = rankOf[p];
                marks[r / 64] |= uint64_t(1) << (r % 64);
            }
    } else if (!scan) {
        // The ranks are read in place order about a line apart, at gaps
        // too uneven for the processor to fetch them ahead: fetched by the
        // list, kAhead places on.
        ListLocals(n);
        constexpr size_t kAhead = 32;
        const uint32_t* locals = w.locals.data();
        const size_t localCount = w.locals.size();
        for (size_t i = 0; i < localCount; ++i) {
            if (i + kAhead < localCount) __builtin_prefetch(rankOf + locals[i + kAhead]);
            const uint32_t p = locals[i];
            if ((tracedPlaces[p / 64] >> (p % 64)) & 1) {
                const uint32_t r = rankOf[p];
                marks[r / 64] |= uint64_t(1) << (r % 64);
            }
        }
    }
    const uint64_t* batchWords = kpe::traceBatch.oneWord;
    const uint32_t* infoOfRank = n.infoOfRank.data();
    w.quiet.clear();
    w.quietPeriod = n.plainRun;
    for (const uint32_t r : w.visible) {
        Gate& k = n.gates[r];
        if (!(k.plainRun & Network::kTracedOutput)) continue;
        k.plainRun &= uint16_t(~Network::kTracedOutput);
        w.quiet.push_back(r);
        marks[r / 64] |= uint64_t(1) << (r % 64);
        const uint32_t s = infoOfRank[r];
        oneWord = oneWord && batchWords && ((batchWords[s / 64] >> (s % 64)) & 1);
    }
    w.recordsOneWord = oneWord;
    w.records = true;
    // Room for the most: every gate, every bit (taken at once, the pages
    // touched only as far as the windows reach), and the scalars' eight past
    // the last one.
    constexpr size_t kRows = 64;
    const size_t stride = ((gates + kRows - 1) / kRows + 7) / 8 * 8;
    w.recordStride = uint32_t(stride);
    w.recordLast = last;
    if (w.recordScalars.capacity() < stride * kRows + 8) w.recordScalars.reserve(stride * kRows + 8);
    w.recordScalars.resize(stride * kRows + 8);
    if (w.recordRows.capacity() < stride * kWindowBits) w.recordRows.reserve(stride * kWindowBits);
    w.recordRows.resize(stride * (size_t(last) + 1));
    size_t count = 0;
#if defined(__x86_64__)
    if (scan) {
        count = RecordsScanned(n);
        // The others' marks taken off again: tracedRanks holds the locals.
        for (const uint32_t r : w.quiet) marks[r / 64] &= ~(uint64_t(1) << (r % 64));
    }
#endif
    if (!scan) count = RecordsListed(n, marks);
    // The matrices a multiple of eight, the added ones' rows zero (as the
    // last group puts them).
    w.recordMatrices = uint32_t(((count + kRows - 1) / kRows + 7) / 8 * 8);
}

// Room for the list of a bit's changed matrices (every matrix and the
// eight a vector store may write past the last), as the vector stores of
// the records fill it.
uint32_t* LiveMatrixList(Network::Window& w) {
    const size_t room = size_t(w.recordStride) + 8;
    if (w.recordLive.capacity() < room) w.recordLive.reserve(room);
    w.recordLive.resize(room);
    return w.recordLive.data();
}

// Bit j's trace records (see TakeRecords) of matrices [from, to), a record
// at a time: into the batch where it has room and the scalar is its
// one-word one's, else by the engine's call, as the network's commit stores
// them.
void StoreRecordsPlain(const Network::Window& w, uint32_t j, size_t from, size_t to) {
    const int64_t now = kpe::engine.clock.now;
    const size_t stride = w.recordStride;
    const uint64_t* rows = w.recordRows.data() + size_t(j) * stride;
    const uint64_t* before = rows - stride;
    const uint32_t* scalars = w.recordScalars.data();
    for (size_t q = from; q < to; ++q) {
        const uint64_t values = rows[q];
        for (uint64_t set = values ^ before[q]; set; set &= set - 1) {
            const uint32_t i = uint32_t(std::countr_zero(set));
            kpe::StoreOneWordChange(scalars[q * 64 + i], now, CodeOfBit((values >> i) & 1));
        }
    }
}

#if defined(__x86_64__)
// Bit j's records of the listed matrices live[from] on (see
// StoreRecordsAvx512) into the batch, sixteen at a time, up to the first
// whose records in whole sixteens the batch has no room for; its place in
// the list (`lives` when every one was stored).  No call inside, so that the
// loop keeps its constants in registers.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) size_t
StoreMatricesAvx512(const Network::Window& w, uint32_t j, const uint32_t* live, size_t from, size_t lives) {
    const size_t stride = w.recordStride;
    const uint64_t* rows = w.recordRows.data() + size_t(j) * stride;
    const uint64_t* before = rows - stride;
    kpe::TraceBatch& batch = kpe::traceBatch;
    const uint32_t* scalars = w.recordScalars.data();
    const __m512i places =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Byte 4l of a word of sixteen: the place of the change whose scalar
    // lane l takes (the others taken as zeros): records 0-7 in the lanes
    // the low unpack reads (two of each four), 8-15 in the others.
    const __m512i spread = _mm512_set_epi32(15, 14, 7, 6, 13, 12, 5, 4, 11, 10, 3, 2, 9, 8, 1, 0);
    constexpr __mmask64 kLowBytes = 0x1111111111111111ull;
    const __m512i sixteen = _mm512_set1_epi32(16);
    const __m512i low = _mm512_set1_epi64(int64_t(uint64_t(sl::O) << 32));
    const __m512i high = _mm512_set1_epi64(int64_t(uint64_t(sl::I) << 32));
    const __m512i upperHalf = _mm512_set1_epi32(32);
    const __m512i zero = _mm512_setzero_si512();
    constexpr __mmask16 kAll16 = 0xFFFF;
    unsigned char* next = batch.next;
    const uintptr_t end = reinterpret_cast<uintptr_t>(batch.end);
    size_t l = from;
    for (; l < lives; ++l) {
        const size_t q = live[l];
        const uint64_t values = rows[q];
        const uint64_t set = values ^ before[q];
        const size_t count = size_t(std::popcount(set));
        // The sixteens the matrix's records take, stored whole.
        if (reinterpret_cast<uintptr_t>(next) + ((count + 15) & ~size_t(15)) * sizeof(uint64_t) > end) [[unlikely]]
            break;
        // The changed ones' places, their values in the same order.
        const __m512i at = _mm512_maskz_compress_epi8(set, places);
        uint64_t bits = _pext_u64(values, set);
        const uint32_t* s = scalars + q * 64;
        const __m512i s0 = _mm512_loadu_si512(s), s1 = _mm512_loadu_si512(s + 16);
        const __m512i s2 = _mm512_loadu_si512(s + 32), s3 = _mm512_loadu_si512(s + 48);
        __m512i by = spread;
        unsigned char* out = next;
        size_t k = 0;
        do {
            const __m512i i = _mm512_maskz_permutexvar_epi8(kLowBytes, by, at);
            const __m512i first = _mm512_permutex2var_epi32(s0, i, s1);
            const __m512i second = _mm512_permutex2var_epi32(s2, i, s3);
            const __m512i both = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(i, upperHalf), first, second);
            // Each scalar widened to its record's word in order (the
            // masked forms with every lane taken: see WindowPassAvx512).
            const __m512i a = _mm512_maskz_unpacklo_epi32(kAll16, both, zero);
            const __m512i b = _mm512_maskz_unpackhi_epi32(kAll16, both, zero);
            _mm512_storeu_si512(out, _mm512_or_si512(a, _mm512_mask_blend_epi64(__mmask8(bits), low, high)));
            _mm512_storeu_si512(out + 64, _mm512_or_si512(b, _mm512_mask_blend_epi64(__mmask8(bits >> 8), low, high)));
            by = _mm512_add_epi32(by, sixteen);
            bits >>= 16;
            out += 128;
            k += 16;
        } while (k < count);
        next += 8 * count;
    }
    batch.next = next;
    return l;
}
#endif

#if defined(__x86_64__)
// The same for every matrix, those that change in bit j listed first (eight
// at a time), then each written where the batch has room for its records
// in whole sixteens and every scalar is the batch's (else a record at a
// time, the batch handed on as it fills): the changed ones' places in the
// matrix compressed into a list, their scalars taken from the matrix's 64
// by permutes and their values from the row's bits, sixteen records at
// once.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) void StoreRecordsAvx512(
    Network::Window& w, uint32_t j) {
    const size_t matrices = w.recordMatrices;
    const size_t stride = w.recordStride;
    const uint64_t* rows = w.recordRows.data() + size_t(j) * stride;
    const uint64_t* before = rows - stride;
    uint32_t* const live = LiveMatrixList(w);
    size_t lives = 0;
    {
        __m256i at = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i eight = _mm256_set1_epi32(8);
        for (size_t q = 0; q < matrices; q += 8, at = _mm256_add_epi32(at, eight)) {
            const __m512i set = _mm512_xor_si512(_mm512_loadu_si512(rows + q), _mm512_loadu_si512(before + q));
            const __mmask8 changed = _mm512_test_epi64_mask(set, set);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(live + lives), _mm256_maskz_compress_epi32(changed, at));
            lives += size_t(std::popcount(uint32_t(changed)));
        }
    }
    if (!w.recordsOneWord) {
        for (size_t i = 0; i < lives; ++i) StoreRecordsPlain(w, j, live[i], live[i] + 1);
        return;
    }
    for (size_t l = StoreMatricesAvx512(w, j, live, 0, lives); l < lives;) {
        StoreRecordsPlain(w, j, live[l], live[l] + 1);
        l = StoreMatricesAvx512(w, j, live, l + 1, lives);
    }
}
#endif

#if defined(__x86_64__)
// For each mask of four matrices' equal rows, the others' places among
// the four, in order.
constexpr std::array<std::array<uint32_t, 4>, 16> kChangedOfFour = [] {
    std::array<std::array<uint32_t, 4>, 16> a{};
    for (uint32_t same = 0; same < 16; ++same) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (!((same >> i) & 1)) a[same][k++] = i;
    }
    return a;
}();
// The same as StoreRecordsAvx512 with AVX2: the matrices that change in
// bit j listed four at a time (their numbers by a table of the compares'
// mask), then each written where the batch has room for 64 records and
// every scalar is the batch's (else a record at a time, the batch handed
// on as it fills): its first sixteen records without a branch (those past
// its changes written past the batch's cursor, where the next ones
// overwrite them), the rest one by one.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) void StoreRecordsAvx2(Network::Window& w, uint32_t j) {
    const size_t matrices = w.recordMatrices;
    const size_t stride = w.recordStride;
    const uint64_t* rows = w.recordRows.data() + size_t(j) * stride;
    const uint64_t* before = rows - stride;
    uint32_t* const live = LiveMatrixList(w);
    size_t lives = 0;
    for (size_t q = 0; q < matrices; q += 4) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + q));
        const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + q));
        const uint32_t same = uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(now, was))));
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kChangedOfFour[same].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(live + lives), _mm_add_epi32(at, _mm_set1_epi32(int32_t(q))));
        lives += 4 - size_t(std::popcount(same));
    }
    if (!w.recordsOneWord) {
        for (size_t i = 0; i < lives; ++i) StoreRecordsPlain(w, j, live[i], live[i] + 1);
        return;
    }
    kpe::TraceBatch& batch = kpe::traceBatch;
    const uint32_t* scalars = w.recordScalars.data();
    // A record's two words as one: the scalar, '0' above it, plus the
    // value's bit in the upper word's lowest ('1' is '0' plus one).
    static_assert(sl::I == sl::O + 1);
    constexpr uint64_t kLow = uint64_t(sl::O) << 32;
    constexpr size_t kMost = 64 * sizeof(uint64_t);
    constexpr size_t kFirst = 16;
    unsigned char* next = batch.next;
    for (size_t l = 0; l < lives; ++l) {
        const size_t q = live[l];
        const uint64_t values = rows[q];
        uint64_t set = values ^ before[q];
        if (reinterpret_cast<uintptr_t>(next) + kMost > reinterpret_cast<uintptr_t>(batch.end)) [[unlikely]] {
            batch.next = next;
            StoreRecordsPlain(w, j, q, q + 1);
            next = batch.next;
            continue;
        }
        // With no change left, the place found is 64: the next matrix's
        // first scalar (or one of the eight past the last), the value's
        // bit the row's lowest.
        const uint32_t* s = scalars + q * 64;
        const auto put = [&](unsigned char* at) __attribute__((always_inline)) {
            const uint32_t i = uint32_t(std::countr_zero(set));
            const uint64_t record = (uint64_t(s[i]) | kLow) + (((values >> (i & 63)) & 1) << 32);
            std::memcpy(at, &record, sizeof record);
            set &= set - 1;
        };
        const size_t count = size_t(std::popcount(set));
#pragma GCC unroll 16
        for (size_t k = 0; k < kFirst; ++k) put(next + 8 * k);
        for (unsigned char* at = next + 8 * kFirst; set; at += 8) put(at);
        next += 8 * count;
    }
    batch.next = next;
}
#endif

// The commit of bit j's trace records (TakeRecords), into the trace
// batch as the network's commit would have stored them, by the way chosen
// (SetGateNetworkRecords).
void StoreRecords(Network& n, uint32_t j) {
    Network::Window& w = n.window;
    if (j == 0 || j > w.recordLast || w.recordMatrices == 0) return;
#if defined(__x86_64__)
    if (gRecords == GateNetworkRecords::Avx512) {
        static const bool vector = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                                   __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
        if (vector) return StoreRecordsAvx512(w, j);
    } else if (gRecords == GateNetworkRecords::Avx2)
        return StoreRecordsAvx2(w, j);
#endif
    StoreRecordsPlain(w, j, 0, w.recordMatrices);
}

// The window's records taken (it closes): the others' traces go through
// the network's commit again.
void EndRecords(Network& n) {
    Network::Window& w = n.window;
    if (!w.records) return;
    w.records = false;
    for (const uint32_t r : w.quiet) {
        Gate& k = n.gates[r];
        if ((k.plainRun & ~Network::kPeriodMarks) == w.quietPeriod) k.plainRun |= Network::kTracedOutput;
    }
    w.quiet.clear();
}

#if defined(__x86_64__)
// The pass's changed places (Window::changedWords, with the AVX2 pass: the
// processor counts bits) that are not of the period's local outputs,
// listed in place order at `out` (room for every gate and four more); their
// count, and in `locals` that of the local outputs' ones.  Each word's
// first four are written whatever their count (the ones past it written
// over by the next word's), so that a word takes no branch unless it
// holds more than four: most words hold none or one, in no order a branch
// would foresee.
__attribute__((target("popcnt"))) size_t ListOthers(Network& n, uint32_t* out, size_t& locals) {
    const Network::Window& w = n.window;
    const uint64_t* changedWords = w.changedWords.data();
    const uint64_t* localPlaces = w.localPlaces.data();
    uint32_t* const first = out;
    size_t localBits = 0;
    for (size_t word = 0; word < w.changedWords.size(); ++word) {
        const uint64_t changed = changedWords[word], local = localPlaces[word];
        localBits += size_t(std::popcount(changed & local));
        uint64_t bits = changed & ~local;
        const size_t count = size_t(std::popcount(bits));
        const uint32_t base = uint32_t(word * 64);
        for (size_t k = 0; k < 4; ++k, bits &= bits - 1) out[k] = base + uint32_t(std::countr_zero(bits));
        if (count > 4) [[unlikely]]
            for (uint32_t* at = out + 4; bits; bits &= bits - 1) *at++ = base + uint32_t(std::countr_zero(bits));
        out += count;
    }
    locals = localBits;
    return size_t(out - first);
}

__attribute__((target("popcnt"))) uint32_t RowBitsPopcnt(const uint64_t* row, size_t count, size_t stride) {
    uint32_t bits = 0;
    for (size_t q = 0; q < count; ++q) bits += uint32_t(std::popcount(row[q * stride]));
    return bits;
}
#endif
// The bits set in `count` words from `row` on, `stride` words apart.
uint32_t RowBits(const uint64_t* row, size_t count, size_t stride) {
#if defined(__x86_64__)
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt) return RowBitsPopcnt(row, count, stride);
#endif
    uint32_t bits = 0;
    for (size_t q = 0; q < count; ++q) bits += uint32_t(std::popcount(row[q * stride]));
    return bits;
}

// The window's visible changes (Window::visible, in rank order) by the bits
// they change in, up to bit `last`: bucket j, ranks [begin[j], begin[j + 1])
// of bucketRanks, the ones changing in bit j in rank order.  Their toggles
// are taken 64 at a time (each history read once, the loads independent of
// one another) and transposed into a matrix whose row j holds the 64
// changes' bit j: a bucket's count is its rows' bits, and its ranks are
// read off its rows in turn, with no count or place kept by bit in memory
// (each would wait on the store of the one before where changes of the
// same bit follow one another, as a level's do).
void BucketVisible(Network& n, uint32_t last) {
    Network::Window& w = n.window;
    const size_t count = w.visible.size();
    const size_t matrices = (count + 63) / 64;
    // Room for every gate, taken at once (the pages touched only as far as
    // the windows reach).
    const size_t most = (n.gates.size() + 63) / 64 * 64;
    if (w.visibleBits.capacity() < most) w.visibleBits.reserve(most);
    w.visibleBits.resize(matrices * 64);
    uint64_t* const rows = w.visibleBits.data();
    const uint32_t* const visible = w.visible.data();
    const uint32_t* const placeOfRank = w.placeOfRank.data();
    const uint64_t* const h = w.history.data();
    alignas(64) uint64_t toggles[64];
    for (size_t q = 0; q < matrices; ++q) {
        const size_t m = std::min<size_t>(64, count - 64 * q);
        for (size_t i = 0; i < m; ++i) toggles[i] = Toggles(h[placeOfRank[visible[64 * q + i]]]);
        std::fill(toggles + m, toggles + 64, 0);
        Transpose(toggles, rows + 64 * q);
    }
    uint32_t* const begin = w.bucketBegin.data();
    begin[0] = 0;
    for (uint32_t j = 0; j < kWindowBits; ++j)
        begin[j + 1] = begin[j] + (j <= last ? RowBits(rows + j, matrices, 64) : 0);
    w.bucketRanks.resize(begin[kWindowBits]);
    uint32_t* out = w.bucketRanks.data();
    for (uint32_t j = 0; j <= last; ++j)
        for (size_t q = 0; q < matrices; ++q)
            for (uint64_t bits = rows[64 * q + j]; bits; bits &= bits - 1)
                *out++ = visible[64 * q + size_t(std::countr_zero(bits))];
}

// Opens a window from the histories' bit 0 (every net's value now, every
// gate agreeing with its inputs but the marked ones): the pass, and each
// bit's changes that others see.  False, with nothing changed but the
// histories, when some output changing takes the engine's path (its value
// does not reach its readers in the delta of its commit).  `fromHost`: the
// host is running in this delta.
bool OpenFromHistory(Network& n, bool fromHost) {
    Network::Window& w = n.window;
    kpe::EngineContext& e = kpe::engine;
    const kpe::ModelTables& t = e.tables;
    uint64_t* localPlaces = w.localPlaces.data();
    if (w.localsPeriod != n.plainRun) {
        std::fill(w.localPlaces.begin(), w.localPlaces.end(), 0);
        if (w.anyTracedLocal) {
            std::fill(w.tracedPlaces.begin(), w.tracedPlaces.end(), 0);
            std::fill(w.tracedRanks.begin(), w.tracedRanks.end(), 0);
        }
        w.tracedList.clear();
        w.anyTracedLocal = false;
        w.localsPeriod = n.plainRun;
    }
    size_t count = 0, localCount = 0;
    bool split = false;
    const uint64_t any = WindowPass(n, count, localCount, split);
    if (any == 0) {
        // No gate changes: what the sweep of the marked gates finds.
        std::fill_n(n.dirty.begin(), n.dirtyWords, 0);
        return true;
    }
    // The changed gates found local already in the period, listed by place
    // as the pass found them, in place order (those found local in this
    // window follow them); the others marked by rank, to be classified.
    // The lists are written through pointers held in registers: an end kept
    // in the vector would make each entry wait on the store of the one
    // before (a store of the loop may be that word, by type).  The local
    // outputs' list has room for every gate, taken at once as one block
    // whose pages are touched only as far as the lists reach (grown a window
    // at a time, the blocks left behind would raise the peak).  From the
    // pass's words (passWords) the local outputs are only counted, their
    // list made where it is read (ListLocals).
    const bool listed = !w.passWords;
#if defined(__x86_64__)
    // From the words, the others are listed as the AVX2 pass used to list
    // them, apart from the local outputs (counted).
    if (!listed) {
        count = ListOthers(n, n.pending.get(), localCount);
        split = true;
    }
#endif
    uint32_t* localsBegin = nullptr;
    uint32_t* locals = nullptr;
    if (listed) {
        if (w.locals.capacity() < n.gates.size()) w.locals.reserve(n.gates.size());
        w.locals.resize(localCount + count);
        localsBegin = w.locals.data();
        std::copy_n(LocalsFromPass(n), localCount, localsBegin);
        locals = localsBegin + localCount;
    }
    // The others' ranks are set in four maps in turn, or-ed together as
    // they are read: the changes of a level lie close in rank, and in one
    // map each one's word would wait on the store of the one before.
    constexpr size_t kMaps = Network::Window::kToggledMaps;
    static_assert(kMaps == 4);
    const size_t words = w.toggledRanks.size() / kMaps;
    uint64_t* const t0 = w.toggledRanks.data();
    uint64_t* const t1 = t0 + words;
    uint64_t* const t2 = t1 + words;
    uint64_t* const t3 = t2 + words;
    {
        const uint32_t* changed = n.pending.get();
        const uint32_t* rankOf = n.levelOrder.data();
        const auto take = [&](uint64_t* toggled, uint32_t p) {
            if (!split && ((localPlaces[p / 64] >> (p % 64)) & 1)) {
                *locals++ = p;  // listed: the plain pass's
                return;
            }
            const uint32_t r = rankOf[p];
            toggled[r / 64] |= uint64_t(1) << (r % 64);
        };
        size_t i = 0;
        for (; i + kMaps <= count; i += kMaps) {
            take(t0, changed[i]);
            take(t1, changed[i + 1]);
            take(t2, changed[i + 2]);
            take(t3, changed[i + 3]);
        }
        for (; i < count; ++i) take(t0, changed[i]);
    }
    const uint32_t tracedOwn =
        e.neighbours.output && e.neighbours.output->TakesHandedValues() ? uint32_t(kinfo::Traced) : 0;
    const uint16_t localUntraced = uint16_t(n.plainRun | Network::kLocalOutput);
    // A traced local output is taken as a local one where the batch takes
    // its scalar as one word (see Window::tracedPlaces).
    const uint16_t localTraced = uint16_t(localUntraced | Network::kTracedOutput);
    const uint64_t* oneWord = tracedOwn ? kpe::traceBatch.oneWord : nullptr;
    uint64_t* tracedPlaces = w.tracedPlaces.data();
    uint64_t* tracedRanks = w.tracedRanks.data();
    const uint32_t* infoOfRank = n.infoOfRank.data();
    // The visible ones (a few in a hundred) first in Network::pending, whose
    // places were read above.
    uint32_t* const visibleBegin = n.pending.get();
    uint32_t* visible = visibleBegin;
    bool engine = false;
    const uint32_t* placeOfRank = w.placeOfRank.data();
    for (size_t word = 0; word < words; ++word) {
        uint64_t bits = t0[word] | t1[word] | t2[word] | t3[word];
        if (bits == 0) continue;
        t0[word] = t1[word] = t2[word] = t3[word] = 0;
        const uint32_t base = uint32_t(word * 64);
        for (; bits; bits &= bits - 1) {
            const uint32_t b = uint32_t(std::countr_zero(bits));
            const uint32_t r = base + b;
            ClassifyOutput(n, t, r, tracedOwn);
            const uint16_t way = n.gates[r].plainRun;
            if (way == localUntraced) {
                const uint32_t p = placeOfRank[r];
                localPlaces[p / 64] |= uint64_t(1) << (p % 64);
                if (listed) *locals++ = p;
                ++localCount;
                continue;
            }
            if (way == localTraced && oneWord && ((oneWord[infoOfRank[r] / 64] >> (infoOfRank[r] % 64)) & 1)) {
                const uint32_t p = placeOfRank[r];
                localPlaces[p / 64] |= uint64_t(1) << (p % 64);
                tracedPlaces[p / 64] |= uint64_t(1) << (p % 64);
                tracedRanks[r / 64] |= uint64_t(1) << (r % 64);
                w.tracedList.push_back(p);
                w.anyTracedLocal = true;
                if (listed) *locals++ = p;
                ++localCount;
                continue;
            }
            engine |= way == 0;
            *visible++ = r;
        }
    }
    if (listed) {
        w.locals.resize(size_t(locals - localsBegin));
        localCount = w.locals.size();
    }
    w.localCount = localCount;
    w.localsListed = listed;
    w.visible.assign(visibleBegin, visible);
    if (engine) {
        w.refusedAt = e.clock.now;
        return false;
    }
    if (w.anyTracedLocal) TakeRecords(n, uint32_t(63 - std::countl_zero(any)));
    if (w.seenPeriod != n.plainRun) {
        w.seenPeriod = n.plainRun;
        w.visibleSeen = w.localSeen = 0;
    }
    w.visibleSeen += w.visible.size();
    w.localSeen += w.localCount;
    if (w.visibleSeen > w.localSeen && w.visibleSeen + w.localSeen >= n.gates.size() / 64)
        w.visiblePeriod = n.plainRun;
    BucketVisible(n, uint32_t(63 - std::countl_zero(any)));
    w.open = true;
    ++w.opened;
    w.time = e.clock.now;
    w.baseDelta = e.clock.delta;
    w.committed = 0;
    w.through = 0;
    w.swept = fromHost;
    w.last = uint32_t(63 - std::countl_zero(any));
    std::fill_n(n.dirty.begin(), n.dirtyWords, 0);
    kpe::KP_RequestDeltaCommit(&WindowCommit);
    if (!fromHost) WakeHost(n);
    return true;
}

// Opens a window at the host's run (exact, nothing pending), when every
// value is '0' or '1' and every gate agrees with its inputs; true when the
// window stands for this delta's sweep (it may have found no change).
bool TryOpenWindow(Network& n) {
    Network::Window& w = n.window;
    if (!w.built) BuildWindow(n);
    if (!w.usable || n.ringsSeen != kpe::ringsTakenIntoUse || w.refusedAt == kpe::engine.clock.now ||
        w.visiblePeriod == n.plainRun)
        return false;
    if (w.maybeInconsistent) {
        if (!GatesAgree(n)) {
            w.refusedAt = kpe::engine.clock.now;
            return false;
        }
        w.maybeInconsistent = false;
    }
    if (!w.historyValid && !LoadHistory(n)) {
        // Some value is neither '0' nor '1' (the run's start, as a rule):
        // not read again before the next time.
        w.refusedAt = kpe::engine.clock.now;
        return false;
    }
    return OpenFromHistory(n, true);
}

// A local output's record, value `v` and stamp `stamp`, as its commits in
// the period would have left it: its value before its last change (two-
// valued, the other one) unless that change was its first in the period
// (`again` false), whose value before is the one the value tables show.
inline void WriteLocalRecord(Network& n, uint32_t r, uint64_t v, bool again, uint32_t stamp) {
    Gate& k = n.gates[r];
    if (k.fan & Gate::kLocalStale) {
        k.last = CodeOfBit(v ^ 1);
    } else {
        const uint64_t bit = uint64_t(1) << (r % 64);
        k.last = again ? CodeOfBit(v ^ 1) : Gate::kLastInTables;
        k.fan |= Gate::kLocalStale | Gate::kUnsynced;
        n.localStale[r / 64] |= bit;
        n.driverStale[r / 64] |= bit;
    }
    k.driven = CodeOfBit(v);
    k.stamp = stamp;
    n.value[r] = CodeOfBit(v);
    n.anyUnsynced = true;
}

// The bits a window's close after its commit of bit j takes up (those after
// the bits an earlier close took), the close's lists of local outputs
// cleared.
uint64_t CloseRange(Network::Window& w, uint32_t j) {
    const uint64_t range = BitsUpTo(j) & ~BitsUpTo(w.through);
    w.through = std::max(w.through, j);
    w.localsAtLast.clear();
    w.localsAtDue.clear();
    return range;
}

// The records of the local outputs that closed windows left to be written
// (Window::lazyPlaces), as their closes' MaterializeLocals would have left
// them: each one's value is its history's bit that shows the values now.
void WriteLazyLocals(Network& n) {
    Network::Window& w = n.window;
    if (!w.anyLazy) return;
    w.anyLazy = false;
    const uint32_t now = w.open ? 0 : w.historyBit;
    const uint64_t* h = w.history.data();
    const uint32_t* rankOf = n.levelOrder.data();
    for (size_t word = 0; word < w.lazyPlaces.size(); ++word) {
        const uint64_t* recent = w.lazyRecent.data() + 2 * word;
        const uint32_t* recentStamp = w.lazyRecentStamp.data() + 2 * word;
        const uint64_t again = w.lazyAgain[word];
        for (uint64_t bits = w.lazyPlaces[word]; bits; bits &= bits - 1) {
            const uint32_t b = uint32_t(std::countr_zero(bits));
            const uint32_t p = uint32_t(word * 64 + b);
            const uint32_t r = rankOf[p];
            const uint32_t s = BitAt(recent[0], b)   ? recentStamp[0]
                               : BitAt(recent[1], b) ? recentStamp[1]
                                                     : w.lazyStamp[p];
            const uint64_t v = BitAt(h[p], now);
            WriteLocalRecord(n, r, v, BitAt(again, b) != 0, s);
            n.gates[r].scheduled = CodeOfBit(v);
        }
        w.lazyPlaces[word] = w.lazyAgain[word] = w.lazyRecent[2 * word] = w.lazyRecent[2 * word + 1] = 0;
    }
}

// Forgets the records WriteLazyLocals would write (the model's variables
// and tables were set again).
void DropLazyLocals(Network& n) {
    Network::Window& w = n.window;
    std::fill(w.lazyPlaces.begin(), w.lazyPlaces.end(), 0);
    std::fill(w.lazyAgain.begin(), w.lazyAgain.end(), 0);
    std::fill(w.lazyRecent.begin(), w.lazyRecent.end(), 0);
    w.anyLazy = false;
}

// Of the close that notes the local outputs' changes in `range` lazily
// (stamp `stamp`), those of word `word`'s places (`changed`, each with a
// change in the range): their notes' bits set and their stamp the word's
// recent one.  The value before a place's last change is the
// other one where it was noted before or changes more than once in the
// range (its history read only at its first note: rare once the run is
// under way, the notes written only when something reads the records).
// The word's recent places move on by a close: this one's changes first,
// the last one's that do not change again second, and the second's that
// do not change again given their stamp.
[[gnu::always_inline]] inline void NoteLazyWord(Network::Window& w, size_t word, uint64_t changed, uint64_t range,
                                                uint32_t stamp) {
    const uint64_t before = w.lazyPlaces[word];
    uint64_t again = changed & before;
    for (uint64_t first = changed & ~before; first; first &= first - 1) [[unlikely]] {
        const uint32_t b = uint32_t(std::countr_zero(first));
        const uint64_t m = Toggles(w.history[word * 64 + b]) & range;
        if (m & (m - 1)) again |= uint64_t(1) << b;
    }
    w.lazyAgain[word] |= again;
    w.lazyPlaces[word] = before | changed;
    uint64_t* const recent = w.lazyRecent.data() + 2 * word;
    uint32_t* const recentStamp = w.lazyRecentStamp.data() + 2 * word;
    uint32_t* const stamps = w.lazyStamp.data() + word * 64;
    for (uint64_t left = recent[1] & ~changed; left; left &= left - 1) stamps[std::countr_zero(left)] = recentStamp[1];
    recent[1] = recent[0] & ~changed;
    recentStamp[1] = recentStamp[0];
    recent[0] = changed;
    recentStamp[0] = stamp;
}

#if defined(__x86_64__)
// Of a word's 64 places, whose histories are at `h`, those whose history
// changes (bit i: the word's place i), four at a time; in `any`, the
// changes of all 64 or-ed together.
__attribute__((target("avx2"))) inline uint64_t ChangedOfWordAvx2(const uint64_t* h, uint64_t& any) {
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i anyLanes = zero;
    uint64_t flat = 0;
#pragma GCC unroll 16
    for (uint32_t k = 0; k < 16; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + 4 * k));
        const __m256i t = _mm256_andnot_si256(one, _mm256_xor_si256(x, _mm256_slli_epi64(x, 1)));
        anyLanes = _mm256_or_si256(anyLanes, t);
        flat |= uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(t, zero)))) << (4 * k);
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), anyLanes);
    any = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    return ~flat;
}

// The lazy notes of a close whose range holds every change of the window
// (see NoteLocalsLazily), by a walk over the period's local outputs' words:
// each word's changed places found from their histories, 64 at a time with
// AVX2, in place of a walk over the close's list; those changing in bit j
// listed in localsAtLast.  For windows that change a good part of the
// local outputs: the histories are read in order, four to a load, and no
// place is visited by itself.
__attribute__((target("avx2"))) bool NoteLocalWordsAvx2(Network& n, uint32_t j, uint64_t range, uint32_t stamp) {
    Network::Window& w = n.window;
    const uint64_t* h = w.history.data();
    const uint64_t* localPlaces = w.localPlaces.data();
    const size_t gates = w.gates.size();
    const size_t whole = gates / 64;
    bool noted = false;
    const auto take = [&](size_t word, uint64_t changed, uint64_t any) __attribute__((always_inline)) {
        if (changed == 0) return;
        noted = true;
        if (BitAt(any, j)) [[unlikely]]
            for (uint64_t bits = changed; bits; bits &= bits - 1) {
                const size_t p = word * 64 + size_t(std::countr_zero(bits));
                if (BitAt(Toggles(h[p]), j)) w.localsAtLast.push_back(n.levelOrder[p]);
            }
        NoteLazyWord(w, word, changed, range, stamp);
    };
    if (w.passWords) {
        // The pass's words: no history read.
        const uint64_t* changedWords = w.changedWords.data();
        const uint64_t* anyWords = w.anyWords.data();
        for (size_t word = 0; word < w.localPlaces.size(); ++word) {
            const uint64_t local = localPlaces[word];
            if (local == 0) continue;
            take(word, changedWords[word] & local, anyWords[word]);
        }
        return noted;
    }
    for (size_t word = 0; word < whole; ++word) {
        const uint64_t local = localPlaces[word];
        if (local == 0) continue;
        uint64_t any;
        const uint64_t changed = ChangedOfWordAvx2(h + word * 64, any) & local;
        take(word, changed, any);
    }
    if (whole * 64 < gates) {
        uint64_t changed = 0, any = 0;
        for (size_t p = whole * 64; p < gates; ++p) {
            const uint64_t tg = Toggles(h[p]);
            any |= tg;
            changed |= uint64_t(tg != 0) << (p % 64);
        }
        take(whole, changed & localPlaces[whole], any);
    }
    return noted;
}
#endif

// A window's close after its commit of bit j, the window followed by
// others: the local outputs' changes up to j noted for WriteLazyLocals, and
// those of bit j listed in localsAtLast.  The locals, their histories and
// their notes are all by place: read and written in the memory's order.
void NoteLocalsLazily(Network& n, uint32_t j) {
    Network::Window& w = n.window;
    const uint64_t range = CloseRange(w, j);
    if (w.localCount == 0) return;
    const uint32_t stamp = StampNow(n);
    const uint64_t* h = w.history.data();
#if defined(__x86_64__)
    // The list holds every place of the period's local outputs whose
    // history changes (the pass's, and those the opening found local): where
    // the range holds every change of the window and the list is long, or
    // the pass's words are there (a word's changed places at one load), the
    // words of local outputs are walked instead.
    const uint64_t window = BitsUpTo(w.last) & ~uint64_t(1);
    if (gNotes == GateNetworkNotes::Words && (range & window) == window &&
        (w.passWords || w.localCount >= w.gates.size() / 8)) {
        if (NoteLocalWordsAvx2(n, j, range, stamp)) w.anyLazy = true;
        std::sort(w.localsAtLast.begin(), w.localsAtLast.end());
        return;
    }
#endif
    ListLocals(n);
    const uint32_t* locals = w.locals.data();
    const size_t count = w.locals.size();
    // The places' changes of a word gathered (`changed`) and noted when the
    // places move to another word.
    size_t word = size_t(locals[0]) / 64;
    uint64_t changed = 0;
    bool noted = false;
    auto note = [&](uint32_t p) __attribute__((always_inline)) {
        const uint64_t tg = Toggles(h[p]);
        // A local output changing in bit j itself: one at most a close as a
        // rule.
        if (BitAt(tg, j)) [[unlikely]]
            w.localsAtLast.push_back(n.levelOrder[p]);
        if (tg & range) [[likely]] {
            if (p / 64 != word) [[unlikely]] {
                if (changed) NoteLazyWord(w, word, changed, range, stamp);
                noted |= changed != 0;
                word = p / 64;
                changed = 0;
            }
            changed |= uint64_t(1) << (p % 64);
        }
    };
    // The histories fetched kAhead places ahead, up to the list's last
    // kAhead, which follow with no fetch (and no test of the list's end for
    // one).
    constexpr size_t kAhead = 16;
    const uint32_t* const end = locals + count;
    const uint32_t* at = locals;
    if (count > kAhead)
        for (const uint32_t* const fetched = end - kAhead; at != fetched; ++at) {
            __builtin_prefetch(h + at[kAhead]);
            note(*at);
        }
    for (; at != end; ++at) note(*at);
    if (changed) NoteLazyWord(w, word, changed, range, stamp);
    noted |= changed != 0;
    if (noted) w.anyLazy = true;
    std::sort(w.localsAtLast.begin(), w.localsAtLast.end());
}

// The records of the local outputs (Window::locals) as the commits of bits
// up to j would have left them, each one's scheduled value its value at bit
// `sched` (j, or j + 1 when that bit's changes are due).
void MaterializeLocals(Network& n, uint32_t j, uint32_t sched) {
    Network::Window& w = n.window;
    WriteLazyLocals(n);
    const uint64_t range = CloseRange(w, j);
    if (w.localCount == 0) return;
    ListLocals(n);
    const uint32_t stamp = StampNow(n);
    const uint64_t* h = w.history.data();
    const uint32_t* locals = w.locals.data();
    const uint32_t* rankOf = n.levelOrder.data();
    const size_t count = w.locals.size();
    // The histories are read in order, the records by rank all over their
    // table: fetched a fixed distance ahead.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < std::min(count, kAhead); ++i) __builtin_prefetch(&n.gates[rankOf[locals[i]]]);
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(&n.gates[rankOf[locals[i + kAhead]]]);
        const uint32_t p = locals[i];
        const uint32_t r = rankOf[p];
        const uint64_t history = h[p];
        const uint64_t tg = Toggles(history);
        if (BitAt(tg, j)) w.localsAtLast.push_back(r);
        if (sched != j && BitAt(tg, sched)) w.localsAtDue.push_back(r);
        if (const uint64_t m = tg & range) {
            WriteLocalRecord(n, r, BitAt(history, j), std::popcount(m) != 1, stamp);
            n.gates[r].scheduled = CodeOfBit(BitAt(history, sched));
        } else if (sched != j && BitAt(tg, sched)) {
            n.gates[r].scheduled = CodeOfBit(BitAt(history, sched));
        }
    }
    std::sort(w.localsAtLast.begin(), w.localsAtLast.end());
    std::sort(w.localsAtDue.begin(), w.localsAtDue.end());
}

// The ranks changing at bit j (j >= 1), the visible ones' and the local
// ones (`locals`, as MaterializeLocals listed them), in rank order into
// `out`; their count.
size_t ChangesAt(const Network& n, uint32_t j, const std::vector<uint32_t>& locals, uint32_t* out) {
    const Network::Window& w = n.window;
    const uint32_t* a = w.bucketRanks.data() + w.bucketBegin[j];
    const uint32_t* const aEnd = w.bucketRanks.data() + w.bucketBegin[j + 1];
    uint32_t* o = out;
    for (const uint32_t r : locals) {
        while (a != aEnd && *a < r) *o++ = *a++;
        *o++ = r;
    }
    while (a != aEnd) *o++ = *a++;
    return size_t(o - out);
}

// Closes the window after the commit of bit j, before the host's run in
// that delta: every gate's value and scheduled value are its bit j, the
// commit's changes are listed as its own (NoteLastLocalEvents), and with
// `marks` their readers are marked for the sweep to come, which asks for
// the commit when it finds changes (the window's own, if due, is withdrawn).
void CloseBeforeSweep(Network& n, uint32_t j, bool marks) {
    Network::Window& w = n.window;
    if (marks)
        MaterializeLocals(n, j, j);
    else
        NoteLocalsLazily(n, j);
    w.historyValid = true;
    w.historyBit = j;
    if (j > 0) {
        const size_t count = ChangesAt(n, j, w.localsAtLast, n.pending.get());
        std::swap(n.pending, n.committed);
        n.lastCommitCount = uint32_t(count);
        if (marks)
            for (size_t i = 0; i < count; ++i) MarkRankReaders(n.gates[n.committed[i]], n.fanout.data(), n.dirty.data());
    }
    w.open = false;
    EndRecords(n);
    if (marks && kpe::engine.updates.commit == &WindowCommit) kpe::engine.updates.commit = nullptr;
}

// Closes the window before the commit of bit j (j >= 1): the network as
// the sweep of the delta before left it, bit j's changes due.
void CloseForCommit(Network& n, uint32_t j) {
    Network::Window& w = n.window;
    MaterializeLocals(n, j - 1, j);
    w.historyValid = false;
    const size_t count = ChangesAt(n, j, w.localsAtDue, n.pending.get());
    const uint64_t* h = w.history.data();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = n.pending[i];
        n.gates[r].scheduled = CodeOfBit(BitAt(h[w.placeOfRank[r]], j));
    }
    n.pendingCount = uint32_t(count);
    n.pendingUnsorted = false;
    w.open = false;
    EndRecords(n);
}

// Closes an open window where the run stopped: after the host's run in the
// delta last committed, that delta's changes are the last commit's and the
// next bit's are due; before it, as CloseBeforeSweep.
void CloseForRunEnd(Network& n) {
    Network::Window& w = n.window;
    const uint32_t j = w.committed;
    if (!w.swept || j >= w.last) {
        CloseBeforeSweep(n, j, true);
        return;
    }
    CloseForCommit(n, j + 1);
    // CloseForCommit's MaterializeLocals listed the local ones of bit j.
    if (j > 0) {
        const size_t count = ChangesAt(n, j, w.localsAtLast, n.aside.get());
        std::copy_n(n.aside.get(), count, n.committed.get());
        n.lastCommitCount = uint32_t(count);
    }
    kpe::KP_RequestDeltaCommit(gCommit);
}

// The commit of a delta while a window is open: bit j's changes that others
// see go through the network's commit; the next delta's commit is asked for
// while some gate changes later.  Once no gate changes after this bit, the
// window closes; when its last bit changes, the next window opens from it.
void WindowCommit() {
    Network& n = TheNetwork();
    if (!(n.tables == TablesOf::Now())) return;
    Network::Window& w = n.window;
    if (!w.open) return gCommit();
    kpe::EngineContext& e = kpe::engine;
    const uint32_t j = e.clock.delta - w.baseDelta;
    if (n.ringsSeen != kpe::ringsTakenIntoUse) {
        // A new period: the commit looks at every output again.
        CloseForCommit(n, j);
        return gCommit();
    }
    const uint32_t b = w.bucketBegin[j], end = w.bucketBegin[j + 1];
    if (b != end) {
        const uint64_t* h = w.history.data();
        uint32_t* pending = n.pending.get();
        for (uint32_t i = b; i < end; ++i) {
            const uint32_t r = w.bucketRanks[i];
            pending[i - b] = r;
            n.gates[r].scheduled = CodeOfBit(BitAt(h[w.placeOfRank[r]], j));
        }
        n.pendingCount = end - b;
        n.pendingUnsorted = false;
        gCommit();
    } else {
        StampNow(n);
        n.lastCommitCount = 0;
        n.lastCommitClears = e.events.clears;
        n.ownNow = e.clock.now;
        n.ownDelta = e.clock.delta;
        n.ownEvents = e.events.count;
    }
    if (w.records) StoreRecords(n, j);
    w.committed = j;
    w.swept = false;
    if (j < w.last) {
        kpe::KP_RequestDeltaCommit(&WindowCommit);
        WakeHost(n);
        return;
    }
    if (j + 1 < kWindowBits) {
        CloseBeforeSweep(n, j, false);
        return;
    }
    // The last bit changed: the next window starts from it.
    CloseBeforeSweep(n, j, false);
    if (w.visiblePeriod == n.plainRun || !OpenFromHistory(n, false)) {
        for (uint32_t i = 0; i < n.lastCommitCount; ++i)
            MarkRankReaders(n.gates[n.committed[i]], n.fanout.data(), n.dirty.data());
        WakeHost(n);
    }
}

// The host's run in a delta of an open window: the events of others than
// the window's commit (the first `first` are its own).  True when none
// changes a net: the window stands for this delta's sweep.  Else the window
// closes as this delta's commit left the network, and the run goes on as
// the sweeps' would.
bool WindowHostStep(Network& n, uint32_t first) {
    Network::Window& w = n.window;
    const kpe::EngineContext& e = kpe::engine;
    const kpe::ModelTables& t = e.tables;
    const uint32_t j = e.clock.delta - w.baseDelta;
    if (e.clock.now != w.time || e.clock.delta < w.baseDelta || j != w.committed) {
        CloseBeforeSweep(n, w.committed, true);
        return false;
    }
    const kpe::EventList& events = e.events;
    const uint32_t slots = uint32_t(n.netOfSlot.size());
    const uint32_t gates = uint32_t(n.gates.size());
    bool changed = false;
    for (uint32_t i = first; i < events.count && !changed; ++i) {
        const uint32_t slot = events.slots[i];
        if (slot >= slots) continue;
        const uint32_t net = n.netOfSlot[slot];
        if (net == kNone) continue;
        changed = Packed(t.curValues[slot]) != n.value[net];
        // A gate's output whose value is not the window's: a change the
        // network did not make.
        if (changed && net < gates) n.window.maybeInconsistent = true;
    }
    if (!changed) {
        // No mark to take off: the window's commits mark in windowMarks.
        w.swept = true;
        return true;
    }
    CloseBeforeSweep(n, j, true);
    return false;
}

// The process that runs the network.  In the initialisation pass (time 0,
// delta 0: the first run and every run after a restart) it takes every
// net's value from the model and runs every gate's routine, as every gate
// process would; afterwards it starts from the nets that had an event in
// this delta.  A gate whose value changed gets the routine's assignment:
// with every delay zero nothing is pending on its output, so the routine's
// glitch scheduler would assign the value inertially after 0 fs, which the
// delta commit does; the variables it would write are written when the run
// ends.
void NetworkProcess() {
    Network& n = TheNetwork();
    const kpe::EngineContext& e = kpe::engine;
    const kpe::ModelTables& t = e.tables;
    if (!(n.tables == TablesOf::Now()) || n.gates.empty()) return;
    const bool initial = e.clock.now == 0 && e.clock.delta == 0;
    if (initial) {
        // The model's variables and drivers were set again (a restart):
        // nothing of an earlier run is to be written back.
        n.pendingCount = 0;
        n.pendingUnsorted = false;
        std::fill(n.driverStale.begin(), n.driverStale.end(), 0);
        std::fill(n.localStale.begin(), n.localStale.end(), 0);
        for (Gate& k : n.gates) k.fan &= uint8_t(~(Gate::kLocalStale | Gate::kUnsynced));
        n.anyUnsynced = false;
        ClearStamps(n);
        n.lastCommitCount = 0;
        NextPlainRun(n);
        n.ownNow = -1;
        n.window.open = false;
        EndRecords(n);
        DropLazyLocals(n);
        n.window.maybeInconsistent = true;
        n.window.historyValid = false;
        n.window.refusedAt = -1;
        // A net's value slot is the one netOfSlot names it for.
        for (uint32_t slot = 0; slot < n.netOfSlot.size(); ++slot)
            if (const uint32_t net = n.netOfSlot[slot]; net != kNone) n.value[net] = Packed(t.curValues[slot]);
        // Every gate is evaluated.
        std::fill_n(n.dirty.begin(), n.dirtyWords, 0);
    } else {
        const kpe::EventList& events = e.events;
        const uint32_t slots = uint32_t(n.netOfSlot.size());
        // The events of this delta's commit were followed by the commit.
        // The note is taken once: a run in a later delta, or after a
        // restart at the same time and delta, reads every event.
        const uint32_t first = n.ownNow == e.clock.now && n.ownDelta == e.clock.delta ? n.ownEvents : 0;
        n.ownNow = -1;
        if (n.window.open && WindowHostStep(n, first)) return;
        for (uint32_t i = first; i < events.count; ++i) {
            const uint32_t slot = events.slots[i];
            // A slot that was only active keeps its value: the comparison
            // below passes it over.
            if (slot >= slots) continue;
            const uint32_t net = n.netOfSlot[slot];
            if (net == kNone) continue;
            const uint8_t v = Packed(t.curValues[slot]);
            if (v == n.value[net]) continue;
            n.value[net] = v;
            // A gate's output changed by others than the commit.
            if (net < n.gates.size()) {
                n.window.maybeInconsistent = true;
                n.window.historyValid = false;
            } else if (n.window.historyValid) {
                if ((v | 1) == sl::I)
                    n.window.history[net] = 0 - uint64_t(v & 1);
                else
                    n.window.historyValid = false;
            }
            MarkReaders(n.fanBegin.data(), n.fanout.data(), n.dirty.data(), net);
        }
        if (gWindows && !n.levelised && n.pendingCount == 0 && TryOpenWindow(n)) return;
    }
    // The sweep reads and writes the records.
    WriteLazyLocals(n);
    const PackedTables& tables = Tables();
    const bool levelised = n.levelised;
    // The sweep in locals: the byte arrays it writes could alias the
    // vectors' own words, which would be read again at every step.
    Gate* gates = n.gates.data();
    const uint32_t* inputs = n.inputs.data();
    const uint32_t* fanBegin = n.fanBegin.data();
    const uint32_t* fanout = n.fanout.data();
    const uint32_t* moreOfGate = n.moreOfGate.data();
    uint8_t* value = n.value.data();
    uint64_t* dirty = n.dirty.data();
    // A commit still to come takes this sweep's changes with those listed.
    if (n.pendingCount) {
        std::sort(n.pending.get(), n.pending.get() + n.pendingCount);
        n.pendingCount = uint32_t(std::unique(n.pending.get(), n.pending.get() + n.pendingCount) - n.pending.get());
        n.pendingUnsorted = true;
    }
    n.pendingUnsorted |= levelised;
    uint32_t* pending = n.pending.get();
    size_t pendingCount = n.pendingCount;
    const uint8_t* table = &tables.entries[0][0][0];
    // Gate g, its record `gate`.
    auto evaluate = [&](uint32_t g, const Gate& gate) {
        const uint32_t op = gate.op;
        if (op & kMoreInputs) [[unlikely]] {
            const uint32_t kindOp = op & ~uint32_t(kMoreInputs);
            uint8_t v = table[value[gate.in0] * kOpSpan + kindOp + value[gate.in1]];
            for (uint32_t j = 2; j < gate.inputs; ++j)
                v = table[v * kOpSpan + kindOp + value[inputs[moreOfGate[g] + j - 2]]];
            return v;
        }
        return table[value[gate.in0] * kOpSpan + op + value[gate.in1]];
    };
    // A network of gates of two inputs at most (a netlist's, as a rule):
    // no test of the gate's op for more.  The table and the values held by
    // copy: read through the function's variables, they may be read again
    // after the loop's byte stores (a byte may alias them).
    auto evaluateTwo = [table, value](const Gate& gate) {
        return table[value[gate.in0] * kOpSpan + gate.op + value[gate.in1]];
    };
    auto note = [&](uint32_t g, uint8_t v) {
        gates[g].scheduled = v;
        pending[pendingCount++] = g;
    };
    const size_t dirtyWords = n.dirtyWords;
    static const MarkWalk markWalk = MarkWalkNow();
    if (!initial && !levelised) {
        // Exact, no gate is marked during the sweep: the marked gates are
        // taken off the bitmap first, in order, into the list of changes
        // past the ones it holds, and as they are sparse (each record a miss
        // of its own) their records are fetched a fixed distance ahead of
        // the evaluation (the list ends in gates fetched for nothing, so
        // that the loop fetches without a test).  The loop writes each gate
        // back at the count of changes, which is never past the gate it
        // reads: the changed ones close up in place, in the same order, and
        // the marks still to come (those fetched ahead too) are not
        // overwritten.  The list has room for them: after the sort above it
        // names every gate once at most, and the marks are as many at most,
        // the walk's spare places and the gates fetched for nothing within
        // kFetchAhead past them.  The bitmap is taken with no branch on a
        // word's number of marks where the processor can (see markwalk.h).
        // The marks are taken times four where they can be (as a rule): a
        // record of 32 bytes is then at the table's address plus that times
        // eight, which the loads' addressing takes with no shift or add of
        // the loop's.  The list of changes takes them so too, made ranks
        // after the loop by one pass over the changes alone (a shift of
        // several at a time).
        static_assert(sizeof(Gate) == size_t(8) << kMarkPlaceShift);
        const bool scaled = n.gates.size() <= kMarkScaledPlaces;
        uint32_t* const order = pending + pendingCount;
        const size_t count = scaled ? TakeScaledMarks(markWalk, dirty, dirtyWords, order, 0)
                                    : TakeMarks(markWalk, dirty, dirtyWords, order, 0);
        std::fill_n(order + count, Network::kFetchAhead, 0u);
        auto* const records = reinterpret_cast<uint64_t*>(gates);
        auto recordAt = [&](uint32_t at, auto byScaled) __attribute__((always_inline)) -> Gate& {
            if constexpr (decltype(byScaled)::value)
                return *reinterpret_cast<Gate*>(records + at);
            else
                return gates[at];
        };
        // The first records fetched before the loop, no more than there are
        // gates (the loop fetches the rest).
        const size_t ahead = std::min(count, Network::kFetchAhead);
        if (scaled)
            for (size_t i = 0; i < ahead; ++i) __builtin_prefetch(records + order[i]);
        else
            for (size_t i = 0; i < ahead; ++i) __builtin_prefetch(gates + order[i]);
        // The gate's value is written and its number listed whether it
        // changed or not (about a third do not): no branch on it.  Sixteen
        // gates a turn of the loop, so that the loop's own steps (an index
        // moved on, its test and branch) are shared; the last few one by one.
        // The count of changes in a local of the loop's own, so that it stays
        // in a register whatever the compiler makes of the calls.
        auto sweep = [&](auto wide, auto byScaled) {
            size_t listed = pendingCount;
            auto sweepOne = [&](size_t i) __attribute__((always_inline)) {
                __builtin_prefetch(&recordAt(order[i + Network::kFetchAhead], byScaled));
                const uint32_t at = order[i];
                pending[listed] = at;
#if defined(__x86_64__)
                if constexpr (!decltype(wide)::value && decltype(byScaled)::value) {
                    // Written out, so that each of the record's fields is
                    // read (and the scheduled value compared and written) at
                    // the table's address plus the number times eight in the
                    // load's own addressing: the compiler makes the record's
                    // address first, one instruction a gate more (see
                    // GATE_VALUE_ASM).  The count is moved on by a
                    // conditional move of the count plus one (the compiler's
                    // set, widen and add take one more).
                    static_assert(sizeof(*value) == 1);
                    uint64_t a, b, next;
                    asm(GATE_VALUE_ASM
                        "leaq 1(%[listed]), %[next]\n\t"
                        "cmpb %b[a], %c[sched](%[rec],%[at],8)\n\t"
                        "cmovneq %[next], %[listed]\n\t"
                        "movb %b[a], %c[sched](%[rec],%[at],8)"
                        : [listed] "+r"(listed), [a] "=&r"(a), [b] "=&r"(b), [next] "=&r"(next)
                        : [rec] "r"(records), [at] "r"(uint64_t(at)), [value] "r"(value), [table] "r"(table),
                          GATE_RECORD_OPERANDS
                        : "cc", "memory");
                    return;
                }
#endif
#undef GATE_VALUE_ASM
#undef GATE_RECORD_OPERANDS
                Gate& gate = recordAt(at, byScaled);
                uint8_t v;
                if constexpr (decltype(wide)::value)
                    v = evaluate(decltype(byScaled)::value ? at >> kMarkPlaceShift : at, gate);
                else
                    v = evaluateTwo(gate);
#if defined(__x86_64__)
                // The count moved on by a conditional move of the count plus
                // one: three instructions, where the compiler's own form (a
                // flag set, widened and added) takes four.
                const size_t next = listed + 1;
                asm("cmpb %[v], %[old]\n\tcmovne %[next], %[listed]"
                    : [listed] "+r"(listed)
                    : [v] "q"(v), [old] "m"(gate.scheduled), [next] "r"(next)
                    : "cc");
#else
                listed += v != gate.scheduled;
#endif
                gate.scheduled = v;
            };
            size_t i = 0;
            for (; i + 16 <= count; i += 16) {
#pragma GCC unroll 16
                for (size_t k = 0; k < 16; ++k) sweepOne(i + k);
            }
            for (; i < count; ++i) sweepOne(i);
            pendingCount = listed;
        };
        if (!scaled) [[unlikely]] {
            if (n.inputs.empty())
                sweep(std::false_type{}, std::false_type{});
            else
                sweep(std::true_type{}, std::false_type{});
        } else {
            const size_t listed = pendingCount;
#if defined(__x86_64__)
            if (n.inputs.empty() && gSweep == GateNetworkSweep::Avx512) {
                pendingCount = SweepScaledTwoInputsAvx512(gates, value, table, order, count, pending, pendingCount);
            } else
#endif
            {
                if (n.inputs.empty())
                    sweep(std::false_type{}, std::true_type{});
                else
                    sweep(std::true_type{}, std::true_type{});
                ShiftRight(pending + listed, pendingCount - listed, kMarkPlaceShift);
            }
        }
    } else if (initial) {
        // In level order, every gate once, as every gate's process runs in
        // the initialisation pass.  Levelised, a new value reaches its
        // readers (on higher levels, evaluated after it) in this sweep.
        // The gates' links are found a batch at a time (LinksOfRanks), from
        // their instances in the records' stamps after the preparation.
        const uint32_t* levelOrder = n.levelOrder.data();
        const size_t count = n.levelOrder.size();
        const bool fromStamps = n.stampsAreInstances;
        detail::GateLinks links[detail::kGateLinksBatch];
        for (size_t at = 0; at < count; at += detail::kGateLinksBatch) {
            const size_t batch = std::min(detail::kGateLinksBatch, count - at);
            LinksOfRanks(n, levelOrder + at, fromStamps, batch, links);
            for (size_t j = 0; j < batch; ++j) {
                const uint32_t g = levelOrder[at + j];
                const uint8_t v = evaluate(g, gates[g]);
                detail::ScheduleZeroDelayGate(links[j], v);
                gates[g].scheduled = Packed(links[j].glitch[vital::glitch::SchedValue]);
                gates[g].stamp = 0;
                if (levelised) value[g] = v;
            }
        }
        n.stampsAreInstances = false;
    } else {
        // Levelised: the marks by level place, so that one forward sweep
        // evaluates every gate after the gates that drive it and follows
        // each new value through the higher levels.
        const uint32_t* levelOrder = n.levelOrder.data();
        const uint32_t* levelPlace = n.levelPlace.data();
        uint64_t* levelDirty = n.levelDirty.data();
        auto markPlace = [levelPlace, levelDirty](uint32_t g) {
            levelDirty[levelPlace[g] / 64] |= uint64_t(1) << (levelPlace[g] % 64);
        };
        for (size_t w = 0; w < dirtyWords; ++w) {
            uint64_t bits = dirty[w];
            if (!bits) continue;
            dirty[w] = 0;
            for (; bits; bits &= bits - 1) markPlace(uint32_t(w * 64 + uint32_t(std::countr_zero(bits))));
        }
        for (size_t w = 0; w < dirtyWords; ++w) {
            // Readers marked meanwhile in this word lie after the gate taken.
            while (const uint64_t bits = levelDirty[w]) {
                const uint32_t b = uint32_t(std::countr_zero(bits));
                levelDirty[w] = bits & (bits - 1);
                const uint32_t g = levelOrder[w * 64 + b];
                const uint8_t v = evaluate(g, gates[g]);
                if (v == gates[g].scheduled) continue;
                note(g, v);
                // A gate's output net is its rank.
                if (value[g] != v) {
                    value[g] = v;
                    for (uint32_t k = fanBegin[g], end = fanBegin[g + 1]; k < end; ++k) markPlace(fanout[k]);
                }
            }
        }
    }
    const bool anyChanged = pendingCount != n.pendingCount;
    n.pendingCount = uint32_t(pendingCount);
    if (anyChanged) {
        n.window.historyValid = false;
        kpe::KP_RequestDeltaCommit(gCommit);
    }
}

// An absorbed gate process: the network evaluates its gate.
void AbsorbedGate() {}

// Output scalars the network can drive: one word, one driver, its value
// that driver's (no resolution, conversion or stimulator).  A scalar whose
// value others share (a port of the top unit) is one: the others are nets
// of their own to the network, whose events it follows.
constexpr uint32_t kRefusedOutput = kinfo::Stimulated | kinfo::Resolved | kinfo::ValueUpdate40 | kinfo::Follows |
                                    kinfo::CosimInput | kinfo::DrivingConv | kinfo::UpdatingConv;

// A gate the network can take.  Its output driver is kept beside it, in a
// table of its own (by candidate), which becomes the network's in place.
struct Candidate {
    uint32_t instance;  // its ObjectBase's word (the process is its output driver's owner)
    uint8_t kind;
    uint8_t inputs;
    uint32_t firstInput;  // into the input slots
    uint32_t outSlot;
};

// The network's kind of a cell's behaviour; kKinds for a cell that is no
// gate of the network's.
constexpr uint8_t KindOf(Behaviour b) {
    switch (b) {
    case Behaviour::And: return kAnd;
    case Behaviour::Or: return kOr;
    case Behaviour::Xor: return kXor;
    case Behaviour::Buffer: return kBuffer;
    case Behaviour::Inverter: return kInverter;
    default: return kKinds;
    }
}

// The gate of built-in process p, when it is one the network can take, and
// its links.  A process the binding found sound is not checked again.
bool CandidateOf(const kpe::ModelTables& t, const std::vector<CellShape>& shapes, const detail::FoundEntries* found,
                 uint32_t p, ScratchList<uint32_t>& inputSlots, Candidate& c, detail::GateLinks& links) {
    uint32_t entry = found && p < found->size() ? (*found)[p] : kpe::kNoBuiltinEntry;
    const bool sound = entry != kpe::kNoBuiltinEntry;
    if (!sound) entry = kpe::KP_BuiltinEntryOf(p);
    if (entry == kpe::kNoBuiltinEntry || entry / 100 >= shapes.size()) return false;
    const CellShape* shape = &shapes[entry / 100];
    if (entry % 100 != shape->Inputs()) return false;
    const uint32_t n = shape->Inputs();
    c.kind = KindOf(shape->behaviour);
    if (c.kind == kKinds) return false;
    if ((c.kind < kFirstUnary && n < 2) || (c.kind >= kFirstUnary && n != 1) || n > 255) return false;
    if (!sound && !CellProcessProblem(p, entry).empty()) return false;
    if (!detail::ZeroDelayGateLinks(p, n, links)) return false;
    const KP_Info& out = t.infos[links.out->info];
    if (!(out.flags & kinfo::OneWord) || (out.flags & kRefusedOutput) || !(out.flags & kinfo::HasDrivers) ||
        (t.DriverList(&out)[0] & kDriverListLength) != 1 || links.out->info != links.signals[0].firstInfo)
        return false;
    c.instance = links.instance;
    c.inputs = uint8_t(n);
    c.outSlot = out.valueIndex;
    c.firstInput = uint32_t(inputSlots.size());
    // The gate reads its delayed inputs (the ports themselves when their
    // wire delays were folded).
    for (uint32_t j = 0; j < n; ++j) inputSlots.push_back(t.infos[links.signals[n + 1 + j].firstInfo].valueIndex);
    return true;
}

// The gates reading each candidate's output (by candidate, CSR) and the
// number of candidates driving each candidate's inputs.
struct Readers {
    ZeroScratch<uint32_t> begin, list, drivers;
};
Readers ReadersOf(const Scratch<Candidate>& cand, const ScratchList<uint32_t>& inputSlots,
                  const std::vector<uint32_t>& driverOf) {
    const uint32_t nc = uint32_t(cand.size());
    Readers r;
    r.begin = WrittenZeroScratch<uint32_t>(size_t(nc) + 1);
    r.drivers = WrittenZeroScratch<uint32_t>(nc);
    auto driverOfInput = [&](const Candidate& c, uint32_t j) {
        const uint32_t slot = inputSlots[c.firstInput + j];
        return slot < driverOf.size() ? driverOf[slot] : kNone;
    };
    for (uint32_t c = 0; c < nc; ++c)
        for (uint32_t j = 0; j < cand[c].inputs; ++j)
            if (const uint32_t d = driverOfInput(cand[c], j); d != kNone) {
                ++r.drivers[c];
                ++r.begin[d + 1];
            }
    for (uint32_t c = 0; c < nc; ++c) r.begin[c + 1] += r.begin[c];
    r.list.Resize(r.begin[nc]);
    Scratch<uint32_t> at(r.begin.data(), r.begin.data() + nc);
    for (uint32_t c = 0; c < nc; ++c)
        for (uint32_t j = 0; j < cand[c].inputs; ++j)
            if (const uint32_t d = driverOfInput(cand[c], j); d != kNone) r.list[at[d]++] = c;
    return r;
}

// Places every candidate whose drivers are all placed (Kahn's order), with
// its level; false when some are never placed: they lie on a loop or
// behind one.
bool Place(const Scratch<Candidate>& cand, const ScratchList<uint32_t>& inputSlots,
           const std::vector<uint32_t>& driverOf, ZeroScratch<uint32_t>& level, ScratchList<uint32_t>& order) {
    const uint32_t nc = uint32_t(cand.size());
    Readers r = ReadersOf(cand, inputSlots, driverOf);
    // Each candidate is placed once at most: room for all of them.
    order.Reserve(nc);
    uint32_t* const placed = order.data();
    uint32_t* end = placed;
    for (uint32_t c = 0; c < nc; ++c)
        if (r.drivers[c] == 0) *end++ = c;
    for (const uint32_t* next = placed; next != end; ++next) {
        const uint32_t c = *next;
        for (uint32_t k = r.begin[c]; k < r.begin[c + 1]; ++k) {
            const uint32_t x = r.list[k];
            level[x] = std::max(level[x], level[c] + 1);
            if (--r.drivers[x] == 0) *end++ = x;
        }
    }
    order.SetSize(size_t(end - placed));
    return order.size() == nc;
}

// Calls f(c) for every candidate c in `placed` (of `candidates`), in the
// candidates' own order when it holds all of them (as a rule): where the
// order does not matter, the tables by candidate are then read in turn
// instead of far apart.
template <class F>
void EachPlaced(const ScratchList<uint32_t>& placed, uint32_t candidates, F&& f) {
    if (placed.size() == candidates) {
        for (uint32_t c = 0; c < candidates; ++c) f(c);
    } else {
        for (uint32_t c : placed) f(c);
    }
}

// Of the candidates Place left unplaced, those on a loop (or between two):
// the others, behind the loops only, are peeled off from the far end.
Scratch<uint8_t> OnLoops(const Scratch<Candidate>& cand, const ScratchList<uint32_t>& inputSlots,
                         const std::vector<uint32_t>& driverOf, const ScratchList<uint32_t>& placed) {
    const uint32_t nc = uint32_t(cand.size());
    Scratch<uint8_t> left(nc, 1);
    for (uint32_t c : placed) left[c] = 0;
    Readers r = ReadersOf(cand, inputSlots, driverOf);
    ZeroScratch<uint32_t> readersLeft = WrittenZeroScratch<uint32_t>(nc);
    Scratch<uint32_t> peel;
    for (uint32_t c = 0; c < nc; ++c) {
        if (!left[c]) continue;
        for (uint32_t k = r.begin[c]; k < r.begin[c + 1]; ++k) readersLeft[c] += left[r.list[k]];
        if (readersLeft[c] == 0) peel.push_back(c);
    }
    while (!peel.empty()) {
        const uint32_t c = peel.back();
        peel.pop_back();
        left[c] = 0;
        for (uint32_t j = 0; j < cand[c].inputs; ++j) {
            const uint32_t slot = inputSlots[cand[c].firstInput + j];
            const uint32_t d = slot < driverOf.size() ? driverOf[slot] : kNone;
            // One reader edge per input: a gate reading a net twice counts twice.
            if (d != kNone && left[d] && --readersLeft[d] == 0) peel.push_back(d);
        }
    }
    return left;
}

// Replaces the absorbed processes in every static sensitivity list by the
// host, once per list.
void RewriteSensitivity(const kpe::ModelTables& t, const ScratchBits& absorbed, uint32_t host) {
    const uint32_t indexWords = t.Count(KP_ObjectTotal::SigIndexes);
    ZeroScratch<uint8_t> seen = WrittenZeroScratch<uint8_t>(indexWords ? indexWords : 1);
    for (uint32_t i = 0, n = t.Count(KP_ObjectTotal::Scalars); i < n; ++i) {
        const KP_Info& s = t.infos[i];
        if (!(s.flags & kinfo::StaticSens) || s.sensList >= seen.size() || seen[s.sensList]) continue;
        seen[s.sensList] = 1;
        uint32_t* list = t.indexes + s.sensList;
        uint32_t kept = 0;
        bool hostListed = false, removed = false;
        for (uint32_t k = 1; k <= list[0]; ++k) {
            uint32_t p = list[k];
            if (p < absorbed.size() && absorbed[p]) {
                removed = true;
                if (hostListed) continue;
                p = host;
            }
            hostListed |= p == host;
            list[++kept] = p;
        }
        if (removed) list[0] = kept;
    }
}

// The outputs only the network's gates can read, by rank (Network::
// localCandidate), and the scalars sharing each one's value slot.  The
// model does not list who reads a signal: process code reads any signal of
// its scope by its value slot, without waiting on it, and says so nowhere.
// So this holds only where every reader is known:
// - every process of the model is a built-in cell routine the binding found
//   sound (none runs code of its own).  Such a routine reads the signals of
//   its own instance and nothing else: the main routine all of them (the
//   output, the inputs, the delayed inputs), the wire delay of input k its
//   port (none when elaboration folded the delay: its delayed input is its
//   port, and its routine copies nothing);
// - no scalar of the model follows another (a follower reads the event flags
//   of the scalar it follows), has a conversion or is read by a co-simulated
//   component;
// - of those, the routines the network did not take read none of the
//   output's scalars, and every scalar sharing its value slot has a static
//   sensitivity list holding the network's process alone (or none).
// What changes between runs (a trace, a stimulator, a breakpoint, a forcing)
// and a dynamic wait is looked at by LocalNow once a period.
void LocalCandidates(Network& n, const kpe::ModelTables& t, const ScratchBits& absorbed) {
    const uint32_t gates = uint32_t(n.gates.size());
    n.localCandidate.assign((gates + 63) / 64, 0);
    n.sharersBegin.assign(size_t(gates) + 1, 0);
    n.sharers.clear();
    n.localStale.assign((gates + 63) / 64, 0);
    n.lastCommitCount = 0;
    const detail::FoundEntries* found = detail::EntriesFoundSound();
    const std::vector<uint64_t>* folded = detail::FoldedWireDelaysFound();
    const uint32_t processes = t.Count(KP_ObjectTotal::Processes), slots = t.Count(KP_ObjectTotal::SigValues),
                   scalars = t.Count(KP_ObjectTotal::Scalars);
    if (!found || found->size() < processes || !folded || folded->size() < (size_t(processes) + 63) / 64) return;
    // The slots that a routine the network did not take reads.
    ScratchBits readOutside(slots);
    const std::vector<CellShape>& shapes = CellShapes();
    // A process found sound is a built-in one (the binding checks no other):
    // its entry alone says so, without its record.  Every process is to be
    // one, of a shape known (kNoBuiltinEntry lies above every entry): four
    // entries a step, no branch.
    const uint64_t entryLimit = uint64_t(shapes.size()) * 100;
    if (!found->AllBelow(processes, entryLimit)) return;
    // A folded wire delay (most of a netlist's processes) reads nothing, and
    // its instance is not reached: the others are taken from the folded
    // marks' words, a word at a time.
    for (uint32_t w = 0; w < (processes + 63) / 64; ++w) {
        uint64_t others = ~(*folded)[w];
        if (processes - w * 64 < 64) others &= (uint64_t(1) << (processes - w * 64)) - 1;
        for (; others; others &= others - 1) {
            const uint32_t p = w * 64 + uint32_t(std::countr_zero(others));
            if (absorbed[p]) continue;
            const uint32_t entry = (*found)[p];
            const CellShape& shape = shapes[entry / 100];
            const uint32_t inputs = shape.Inputs(), k = entry % 100;
            const uint32_t* frame = kpe::Ptr<const uint32_t>(t.machStates[p].w[mstate::Frame]);
            const ObjectBase* b = kpe::Ptr<const ObjectBase>(frame[kFrameInstanceWord]);
            const KP_Signal* signals = kpe::Ptr<const KP_Signal>(b->signalsBase);
            auto mark = [&](uint32_t j) { readOutside.Set(t.infos[signals[j].firstInfo].valueIndex); };
            if (k < inputs) {
                // Not folded: its delayed input is another signal than its port.
                mark(1 + k);
            } else {
                for (uint32_t j = 0; j < shape.Signals(); ++j) mark(j);
            }
        }
    }
    // A gate's output net is its rank: the slot's rank, when nothing outside
    // the network reads it.
    auto rankOfSlot = [&](uint32_t slot) {
        const uint32_t r = n.netOfSlot[slot];
        return r < gates && !readOutside[slot] ? r : kNone;
    };
    // The scalars of each slot (CSR by rank); a slot whose scalar's list
    // holds another process is no candidate.  The same pass over the scalars
    // looks for one that others read without waiting on it (a follower's, a
    // conversion's, a co-simulated component's): then there is none.
    constexpr uint32_t kSharedReads = kinfo::Follows | kinfo::CosimInput | kinfo::DrivingConv | kinfo::UpdatingConv |
                                      kinfo::QueuedDrivingConv;
    bool sharedReads = false;
    ScratchBits refused(gates);
    for (uint32_t i = 0; i < scalars; ++i) {
        const KP_Info& s = t.infos[i];
        sharedReads |= (s.flags & kSharedReads) != 0 || s.cosim != 0;
        const uint32_t r = s.valueIndex < slots ? rankOfSlot(s.valueIndex) : kNone;
        if (r == kNone) continue;
        ++n.sharersBegin[r + 1];
        if (!(s.flags & kinfo::StaticSens)) continue;
        const uint32_t* list = t.indexes + s.sensList;
        for (uint32_t j = 1; j <= list[0]; ++j) refused.Set(r, list[j] != n.host);
    }
    if (sharedReads) {
        n.sharersBegin.assign(size_t(gates) + 1, 0);
        return;
    }
    for (uint32_t r = 0; r < gates; ++r) n.sharersBegin[r + 1] += n.sharersBegin[r];
    n.sharers.resize(n.sharersBegin[gates]);
    Scratch<uint32_t> at(n.sharersBegin.begin(), n.sharersBegin.end() - 1);
    for (uint32_t i = 0; i < scalars; ++i) {
        const uint32_t slot = t.infos[i].valueIndex;
        const uint32_t r = slot < slots ? rankOfSlot(slot) : kNone;
        if (r != kNone) n.sharers[at[r]++] = i;
    }
    for (uint32_t r = 0; r < gates; ++r) {
        if (rankOfSlot(n.placeOfRank[r].slot) != r || refused[r]) continue;
        n.localCandidate[r / 64] |= uint64_t(1) << (r % 64);
        // Its static readers are the network's process or none: an empty
        // list wakes nobody.
        Network::RankPlace& place = n.placeOfRank[r];
        if (place.sens != kNone && t.indexes[place.sens] == 0) {
            place.sens = kNone;
            n.gates[r].fan &= uint8_t(~Gate::kWakesHost);
        }
    }
}

}  // namespace

void SetGateNetworkMode(GateNetworkMode mode) { gMode = mode; }
GateNetworkMode GateNetworkModeNow() { return gMode; }
void SetGateNetwork(bool on) { gMode = on ? GateNetworkMode::Exact : GateNetworkMode::Off; }
bool GateNetworkCommitAvailable(GateNetworkCommit way) {
#if defined(__x86_64__)
    if (way == GateNetworkCommit::ShiftInRegister) {
        __builtin_cpu_init();  // may run before the constructors (the commit chosen at start-up)
        return __builtin_cpu_supports("bmi2");
    }
#endif
    return way == GateNetworkCommit::Plain;
}
GateNetworkCommit GateNetworkCommitNow() {
    return GateNetworkCommitAvailable(GateNetworkCommit::ShiftInRegister) ? GateNetworkCommit::ShiftInRegister
                                                                         : GateNetworkCommit::Plain;
}
bool SetGateNetworkCommit(GateNetworkCommit way) {
    if (!GateNetworkCommitAvailable(way)) return false;
    gCommit = ChosenCommit(way);
    return true;
}
void SetGateNetworkScalarRuns(uint32_t most) {
    gScalarRuns = most;
    // Found again from the table at the next commit.
    TheNetwork().takenTable = nullptr;
}

void SyncGateNetworkValues() {
    Network& n = TheNetwork();
    if (!(n.tables == TablesOf::Now())) return;
    if (n.window.open) MaterializeLocals(n, n.window.committed, n.window.committed);
    SyncLocalValues(n);
}
void SetGateNetworkWindows(bool on) { gWindows = on; }
bool GateNetworkPassAvailable(GateNetworkPass way) {
#if defined(__x86_64__)
    if (way == GateNetworkPass::Avx512) {
        __builtin_cpu_init();  // may run before the constructors (the pass chosen at start-up)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("popcnt");
    }
    if (way == GateNetworkPass::Avx2) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }
#endif
    return way == GateNetworkPass::Plain;
}
GateNetworkPass GateNetworkPassNow() {
    for (const GateNetworkPass way : {GateNetworkPass::Avx512, GateNetworkPass::Avx2})
        if (GateNetworkPassAvailable(way)) return way;
    return GateNetworkPass::Plain;
}
bool SetGateNetworkPass(GateNetworkPass way) {
    if (!GateNetworkPassAvailable(way)) return false;
    gPass = way;
    return true;
}
bool GateNetworkRecordsAvailable(GateNetworkRecords way) {
#if defined(__x86_64__)
    __builtin_cpu_init();  // may run before the constructors (the way chosen at start-up)
    if (way == GateNetworkRecords::Avx512)
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
               ((__builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")) ||
                __builtin_cpu_supports("gfni"));
    if (way == GateNetworkRecords::Avx2)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
#endif
    return way == GateNetworkRecords::Plain;
}
GateNetworkRecords GateNetworkRecordsNow() {
    if (GateNetworkRecordsAvailable(GateNetworkRecords::Avx512)) return GateNetworkRecords::Avx512;
    if (GateNetworkRecordsAvailable(GateNetworkRecords::Avx2)) return GateNetworkRecords::Avx2;
    return GateNetworkRecords::Plain;
}
bool SetGateNetworkRecords(GateNetworkRecords way) {
    if (!GateNetworkRecordsAvailable(way)) return false;
    gRecords = way;
    return true;
}
void TransposeGateNetworkBits(const uint64_t* rows, uint64_t* columns) { Transpose(rows, columns); }
bool GateNetworkSweepAvailable(GateNetworkSweep way) {
#if defined(__x86_64__)
    if (way == GateNetworkSweep::Avx512) {
        __builtin_cpu_init();  // may run before the constructors (the sweep chosen at start-up)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
    }
#endif
    return way == GateNetworkSweep::Plain;
}
GateNetworkSweep GateNetworkSweepNow() {
    return GateNetworkSweepAvailable(GateNetworkSweep::Avx512) ? GateNetworkSweep::Avx512 : GateNetworkSweep::Plain;
}
bool SetGateNetworkSweep(GateNetworkSweep way) {
    if (!GateNetworkSweepAvailable(way)) return false;
    gSweep = way;
    return true;
}
bool GateNetworkNotesAvailable(GateNetworkNotes way) {
#if defined(__x86_64__)
    if (way == GateNetworkNotes::Words) {
        __builtin_cpu_init();  // may run before the constructors (the way chosen at start-up)
        return __builtin_cpu_supports("avx2");
    }
#endif
    return way == GateNetworkNotes::List;
}
GateNetworkNotes GateNetworkNotesNow() {
    return GateNetworkNotesAvailable(GateNetworkNotes::Words) ? GateNetworkNotes::Words : GateNetworkNotes::List;
}
bool SetGateNetworkNotes(GateNetworkNotes way) {
    if (!GateNetworkNotesAvailable(way)) return false;
    gNotes = way;
    return true;
}
bool GateNetworkWindowsEnabled() { return gWindows; }
uint64_t GateNetworkWindowsOpened() { return TheNetwork().window.opened; }

void WriteBackGateNetwork() {
    Network& n = TheNetwork();
    if (n.tables == TablesOf::Now())
        WriteBack(n);
    else {
        for (Gate& k : n.gates) k.fan &= uint8_t(~(Gate::kUnsynced | Gate::kLocalStale));
        n.anyUnsynced = false;
        n.driverStale.clear();
        n.localStale.clear();
        ClearStamps(n);
        n.lastCommitCount = 0;
        n.window.open = false;
        EndRecords(n);
        DropLazyLocals(n);
    }
}
bool GateNetworkEnabled() { return gMode != GateNetworkMode::Off; }
GateNetworkSummary GateNetworkOfModel() { return gSummary; }

void detail::ForgetGateNetwork() {
    TheNetwork() = Network{};
    gSummary = {};
}

void PrepareGateNetwork(std::string& note) {
    Network& n = TheNetwork();
    n = Network{};
    gSummary = {};
    const kpe::ModelTables& t = kpe::engine.tables;
    if (gMode == GateNetworkMode::Off || !t.model || !t.processes || !t.machStates || !t.indexes) return;
    const uint32_t processes = t.Count(KP_ObjectTotal::Processes), slots = t.Count(KP_ObjectTotal::SigValues);

    Scratch<Candidate> cand;
    std::vector<uint32_t> candOut;  // by candidate: its output driver
    ScratchList<uint32_t> inputSlots;
    std::vector<uint32_t> driverOf(slots, kNone);  // candidate driving a slot
    const std::vector<CellShape>& shapes = CellShapes();
    const detail::FoundEntries* found = detail::EntriesFoundSound();
    // Room for the gates the binding found sound: the candidates and their
    // drivers are the largest blocks of the kernel's start, and grown by
    // doubling they would take up to twice their size while they grow.
    if (found) {
        const detail::SoundGates sound = detail::GatesFoundSound();
        cand.reserve(sound.gates);
        candOut.reserve(sound.gates);
        inputSlots.Reserve(sound.inputs);
    }
    // By entry plus one (shape * 100 + inputs + 1; 0 for none), whether it
    // is a gate routine: most built-in processes found sound (the wire
    // delays, the flip-flops) are passed over by this one look-up, without
    // reading their links.  A bit each, on the stack: no block of the heap
    // is taken (and left resident) for it.
    std::bitset<size_t(kpe::kBuiltinProcessCount) + 1> gateOfEntry;
    for (uint32_t s = 0; s < shapes.size(); ++s)
        if (const uint32_t entry = s * 100 + shapes[s].Inputs();
            KindOf(shapes[s].behaviour) != kKinds && entry < kpe::kBuiltinProcessCount)
            gateOfEntry[entry + 1] = true;
    const uint32_t foundCount = found ? uint32_t(found->size()) : 0;
    uint32_t gateProcesses = 0;
    for (uint32_t p = 0; p < processes; ++p) {
        // A process found sound is a built-in one: its record is read only
        // for the others.
        static_assert(kpe::kNoBuiltinEntry + 1 == 0);
        const uint32_t entryOn = p < foundCount ? (*found)[p] + 1 : 0;
        if (entryOn != 0) {
            if (entryOn >= gateOfEntry.size() || !gateOfEntry[entryOn]) continue;
        } else if (!(t.processes[p].flags & kproc::Builtin))
            continue;
        Candidate c{};
        detail::GateLinks links;
        const size_t inputsBefore = inputSlots.size();
        if (!CandidateOf(t, shapes, found, p, inputSlots, c, links)) {
            if (inputSlots.size() != inputsBefore) inputSlots.resize(inputsBefore);
            continue;
        }
        ++gateProcesses;
        if (c.outSlot >= slots || driverOf[c.outSlot] != kNone) {
            inputSlots.resize(inputsBefore);
            continue;
        }
        driverOf[c.outSlot] = uint32_t(cand.size());
        cand.push_back(c);
        candOut.push_back(kpe::WordOf(links.out));
    }
    if (cand.empty()) return;

    // Levels.  The gates on a loop are left out and their outputs read as
    // nets from outside.
    const uint32_t nc = uint32_t(cand.size());
    ZeroScratch<uint32_t> level = WrittenZeroScratch<uint32_t>(nc);
    ScratchList<uint32_t> order;
    if (!Place(cand, inputSlots, driverOf, level, order)) {
        Scratch<uint8_t> looped = OnLoops(cand, inputSlots, driverOf, order);
        for (uint32_t c = 0; c < nc; ++c)
            if (looped[c]) driverOf[cand[c].outSlot] = kNone;
        Scratch<Candidate> rest;
        std::vector<uint32_t> restOut;
        for (uint32_t c = 0; c < nc; ++c)
            if (!looped[c]) {
                driverOf[cand[c].outSlot] = uint32_t(rest.size());
                rest.push_back(cand[c]);
                restOut.push_back(candOut[c]);
            }
        cand.swap(rest);
        candOut.swap(restOut);
        level = WrittenZeroScratch<uint32_t>(cand.size());
        Place(cand, inputSlots, driverOf, level, order);
    }
    if (order.empty()) return;

    // The network: gates by rank, the order of their outputs' value slots;
    // nets numbered by value slot, the gates' outputs first and then the
    // nets only read, so that the events of a delta (which the commit makes
    // in slot order) reach their nets' values and readers walking forward,
    // and a gate's output net is its rank.  The rank order is also the order
    // in which the commit hands a delta's changes on (the trace's records,
    // the events, the readers' wake-ups), so it must stay the slot order
    // for every output: any output may be traced.  A rank order for locality
    // (by level, readers beside their drivers) would put a delta's marked
    // gates on fewer lines, but it reorders the changes within a delta in an
    // every-signal trace.
    // A slot's net is an output's (a placed candidate's output), a read
    // one's (a placed candidate's input and no output) or none.
    ScratchBits readSlot(slots), outputSlot(slots);
    // The marks do not depend on the order the candidates are taken in: in
    // their own, through their records and input slots in turn.
    EachPlaced(order, uint32_t(cand.size()), [&](uint32_t c) {
        const Candidate& k = cand[c];
        for (uint32_t j = 0; j < k.inputs; ++j) readSlot.Set(inputSlots[k.firstInput + j]);
    });
    EachPlaced(order, uint32_t(cand.size()), [&](uint32_t c) { outputSlot.Set(cand[c].outSlot); });
    // The slots' nets are written over their candidates (an output slot's
    // candidate is read first): the two tables, by slot both, are not
    // alive at once.
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (!readSlot[slot] && !outputSlot[slot]) driverOf[slot] = kNone;
    ScratchList<uint32_t> byRank(order.size());  // the candidates in rank order
    uint32_t* ranked = byRank.data();
    uint32_t nets = 0;
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (outputSlot[slot]) {
            *ranked++ = driverOf[slot];
            driverOf[slot] = nets++;
        }
    byRank.SetSize(size_t(ranked - byRank.data()));
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (readSlot[slot] && !outputSlot[slot]) driverOf[slot] = nets++;
    readSlot.Release();
    outputSlot.Release();
    n.netOfSlot = std::move(driverOf);
    auto netOf = [&](uint32_t slot) { return n.netOfSlot[slot]; };
    ScratchBits absorbed(processes);
    const uint32_t gates = uint32_t(byRank.size());
    // The level order, by rank: lowest level first, and within a level in
    // rank order (a counting sort of the ranks by their candidates'
    // levels).  The gates of a level do not read one another, so their
    // order is free; in rank order, what walks the gates by rank and reads
    // their histories by place (the walk for a window's records of every
    // traced output, the list of its records, the close's scheduled bits)
    // reads each level's in turn, a line for eight gates, where the order
    // the levels were found in (Place) scattered a level's ranks over all
    // its places.
    n.levelOrder.resize(gates);
    {
        uint32_t top = 0;
        for (uint32_t r = 0; r < gates; ++r) top = std::max(top, level[byRank[r]]);
        Scratch<uint32_t> at(size_t(top) + 2, 0);
        for (uint32_t r = 0; r < gates; ++r) ++at[level[byRank[r]] + 1];
        for (uint32_t l = 0; l <= top; ++l) at[l + 1] += at[l];
        for (uint32_t r = 0; r < gates; ++r) n.levelOrder[at[level[byRank[r]]]++] = r;
    }
    // The gates' drivers in rank order, made from the candidates' in place
    // when every candidate is a gate, so that the two are not both alive:
    // gathered in rank order into the room of `order` (read for the last
    // time above, as long as the gates), the candidates' read nearly in
    // turn (the rank order is their outputs' slots', close to theirs), and
    // copied back.
    if (byRank.size() == candOut.size()) {
        uint32_t* const gathered = order.data();
        for (uint32_t r = 0; r < gates; ++r) gathered[r] = candOut[byRank[r]];
        std::copy_n(gathered, gates, candOut.data());
        n.outOf = std::move(candOut);
    } else {
        n.outOf.reserve(gates);
        for (uint32_t c : byRank) n.outOf.push_back(candOut[c]);
    }
    std::vector<uint32_t>().swap(candOut);
    n.gates.resize(gates);
    n.moreOfGate.reserve(gates);
    for (uint32_t r = 0; r < gates; ++r) {
        const uint32_t c = byRank[r];
        const Candidate& k = cand[c];
        Gate& g = n.gates[r];
        g = Gate{};
        g.op = OpOf(k.kind, k.inputs);
        g.inputs = k.inputs;
        g.stamp = k.instance;
        g.in0 = netOf(inputSlots[k.firstInput]);
        g.in1 = k.inputs > 1 ? netOf(inputSlots[k.firstInput + 1]) : g.in0;
        n.moreOfGate.push_back(uint32_t(n.inputs.size()));
        for (uint32_t j = 2; j < k.inputs; ++j) n.inputs.push_back(netOf(inputSlots[k.firstInput + j]));
        n.levels = std::max(n.levels, level[c] + 1);
    }
    // A netlist's gates have two inputs at most, as a rule: then no gate
    // has a place in `inputs`, and the table of places goes.
    if (n.inputs.empty()) std::vector<uint32_t>().swap(n.moreOfGate);
    // The candidates are all read: what follows takes room of its own.
    Scratch<Candidate>().swap(cand);
    inputSlots.Release();
    level.Release();
    order.Release();
    byRank.Release();
    n.fanBegin.assign(nets + 1, 0);
    auto inputOf = [&](uint32_t g, uint32_t j) {
        return j == 0 ? n.gates[g].in0 : j == 1 ? n.gates[g].in1 : n.inputs[n.moreOfGate[g] + j - 2];
    };
    for (uint32_t g = 0; g < gates; ++g)
        for (uint32_t j = 0; j < n.gates[g].inputs; ++j) ++n.fanBegin[inputOf(g, j) + 1];
    for (uint32_t i = 0; i < nets; ++i) n.fanBegin[i + 1] += n.fanBegin[i];
    n.fanout.resize(n.fanBegin[nets]);
    {
        Scratch<uint32_t> at(n.fanBegin.begin(), n.fanBegin.end() - 1);
        for (uint32_t g = 0; g < gates; ++g)
            for (uint32_t j = 0; j < n.gates[g].inputs; ++j) n.fanout[at[inputOf(g, j)]++] = g;
    }
    n.value.assign(nets, sl::U);
    n.placeOfRank.resize(gates);
    n.infoOfRank.resize(gates);
    for (uint32_t r = 0; r < gates; ++r) {
        const KP_Driver* d = kpe::Ptr<const KP_Driver>(n.outOf[r]);
        // The gate's process is its driver's owner.
        const uint32_t process = uint32_t(d->owner);
        absorbed.Set(process);
        n.host = std::min(n.host, process);
        const KP_Info& s = t.infos[d->info];
        const uint32_t sens = (s.flags & kinfo::StaticSens) ? s.sensList : kNone;
        n.placeOfRank[r] = {s.valueIndex, sens};
        Gate& k = n.gates[r];
        k.scheduled = kBad;
        k.fan = uint8_t(sens != kNone ? Gate::kWakesHost : 0);
        k.plainRun = 0;
        k.driven = kBad;
        k.last = Gate::kLastInTables;
        // Its output's net is its rank.  Its unused marks mark nothing in
        // its own byte of the bitmap, not in one byte that every change
        // would write in turn.
        const uint32_t readers = n.fanBegin[r + 1] - n.fanBegin[r];
        if (!ByteMarksOf(n.fanout.data() + n.fanBegin[r], readers, r, k.readers)) {
            k.fan |= Gate::kReadersListed;
            k.readers[0] = n.fanBegin[r];
            k.readers[1] = n.fanBegin[r + 1];
        } else if (k.readers[2] & 0xFF) {
            k.fan |= Gate::kThirdMark;
        }
        n.infoOfRank[r] = d->info;
    }
    n.driverStale.assign((gates + 63) / 64, 0);
    n.dirtyWords = (gates + 63) / 64;
    n.dirty.assign(n.dirtyWords, 0);
    n.windowMarks.assign(n.dirtyWords, 0);
    n.aside.reset(new uint32_t[gates]);
    n.committed.reset(new uint32_t[2 * size_t(gates) + Network::kFetchAhead]);
    n.pending.reset(new uint32_t[2 * size_t(gates) + Network::kFetchAhead]);
    n.pendingCount = 0;
    n.levelised = gMode == GateNetworkMode::Levelised;
    if (n.levelised) {
        n.levelPlace.resize(gates);
        for (uint32_t i = 0; i < gates; ++i) n.levelPlace[n.levelOrder[i]] = i;
        n.levelDirty.assign(n.dirtyWords, 0);
    }
    n.stampsAreInstances = true;
    n.takenTable = nullptr;
    n.tables = TablesOf::Now();

    RewriteSensitivity(t, absorbed, n.host);
    LocalCandidates(n, t, absorbed);
    // Every gate's process is absorbed, the host's among them.  The list is
    // made here, after the passes above, so that it is not alive beside
    // their scratch at the preparation's high point.
    ScratchList<uint32_t> others(gates);
    uint32_t* other = others.data();
    for (uint32_t p = 0; p < processes; ++p)
        if (absorbed[p] && p != n.host) *other++ = p;
    others.SetSize(size_t(other - others.data()));
    kpe::KP_RebindBuiltinProcesses(&n.host, 1, &NetworkProcess);
    kpe::KP_RebindBuiltinProcesses(others.data(), others.size(), &AbsorbedGate);

    uint32_t local = 0;
    for (uint64_t w : n.localCandidate) local += uint32_t(std::popcount(w));
    gSummary = {gates, gateProcesses, n.levels, n.host, local};
    note = fmt::format("Gate network: {} of {} zero-delay gate processes, {} levels.", gates, gateProcesses, n.levels);
}

}  // namespace builtins::cellproc
