// Signal assignment services: find the driver, apply the delay mechanism's
// preemption at the first element's time, place the new transaction, append
// the later elements and queue the driver.
#include "assign.h"

#include <cstring>
#include <utility>

#include "../arena.h"
#include "../context.h"
#include "kernel/enginemessages.h"
#include "../signals/update.h"
#include "timequeue.h"
#include "transactions.h"

namespace kpe {

namespace {
enum class Rule { None, Transport, Inertial4, Inertial8, Reject };

// What becomes of an element when the preemption removed the driver's next
// transaction while the driver stayed queued, at a time other than its own
// (path B2b).
enum class AfterUnlink {
    DropSame,   // same value (both words; keep flag and null mark not consulted): dropped
    PathA,      // as path A: same value dropped unless the keep flag
    PathAEnds,  // as path A, and a drop ends the service
};

// How one member of the assignment family differs from the shared
// placement.  Every difference is part of the member's contract.
struct Member {
    Rule rule;
    AfterUnlink afterUnlink = AfterUnlink::PathA;
    // B1 requeues the driver even when its next time did not change (it
    // moves to the head of its slot, or is reinserted into the heap).
    bool requeueAlways = false;
    // The fast 4-byte form: low value words compared only, the next
    // transaction's high word left as it was, no reuse of the queue place
    // (B2 and B3 unlink and go through path A), and the horizon decided by
    // the delay rather than by the absolute time.
    bool fastForm = false;
};

constexpr Member kBuiltinTransport{Rule::Transport, AfterUnlink::DropSame};
constexpr Member kBuiltinInertial4{Rule::Inertial4, AfterUnlink::DropSame};
constexpr Member kBuiltinInertial8{Rule::Inertial8, AfterUnlink::DropSame};
constexpr Member kCodeInertial{Rule::Inertial8};
constexpr Member kCodeTransport{Rule::Transport};
constexpr Member kCodeReject{Rule::Reject};
constexpr Member kFast{Rule::Inertial4, AfterUnlink::PathA, true, true};

Member CompositeMember(char kind) {
    Rule r = kind == 'I' ? Rule::Inertial8 : kind == 'T' ? Rule::Transport : kind == 'R' ? Rule::Reject : Rule::None;
    return Member{r, AfterUnlink::PathAEnds, true};
}

enum Outcome { Placed, DroppedGoOn, DroppedEnd };

// One element being placed.
struct Element {
    int64_t delay;
    int64_t t;  // absolute time
    uint32_t lo, hi;
    bool isNull;
    uint32_t source;
};

inline uint32_t SourcePosition() {
    uint32_t sp = engine.process.entryStackPointer;
    return sp ? *Ptr<uint32_t>(sp) : 0;
}

// The value of a 4-byte scalar is its low word: services differ in what
// they leave in the high word (sign extension, zero, the old word), so
// comparisons of such values read the low word only.
inline bool LowWordOnly(const KP_Driver* d) { return engine.tables.infos[d->info].flags & kinfo::OneWord; }

// `fastForm`: the fast 4-byte form, which compares low words whatever the
// scalar; the scalar's width is looked up only when the low words agree.
inline bool SameValue(const KP_Driver* d, uint32_t lo, uint32_t hi, uint32_t otherLo, uint32_t otherHi, bool fastForm) {
    return lo == otherLo && (fastForm || hi == otherHi || LowWordOnly(d));
}
inline bool SameAsCurrent(const KP_Driver* d, const Element& e, bool fastForm) {
    return SameValue(d, d->curLo, d->curHi, e.lo, e.hi, fastForm);
}

void AppendElement(KP_Driver* d, int64_t t, uint32_t lo, uint32_t hi, bool isNull, uint32_t src) {
    KP_Transaction* e = engine.pool.New();
    new (e) KP_Transaction(uint32_t(uint64_t(t)), uint32_t(uint64_t(t) >> 32), lo, hi, isNull ? 1 : 0, src);
    uint32_t* link = &d->nextLink;
    while (*link) link = &Ptr<KP_Transaction>(*link)->link;
    *link = Word(e);
}

inline void WriteNext(KP_Driver* d, const Element& e, bool keepHigh) {
    d->nextTime = e.t;
    d->nextLo = e.lo;
    if (!keepHigh) d->nextHi = e.hi;
    d->nextFlags = e.isNull ? kNullTransaction : 0;
    d->nextLink = 0;
    d->nextSource = e.source;
}

// Places the element as the driver's next transaction and queues the driver.
[[gnu::always_inline]] inline void PlaceAt(KP_Driver* d, const Element& e, const Member& m) {
    WriteNext(d, e, m.fastForm);
    bool wheel = m.fastForm ? e.delay < kWheelSlots : e.t - engine.clock.now < kWheelSlots;
    // A driver in neither queue goes to the head of its slot here: that is
    // all KP_WheelInsert does for it.
    if (wheel && !(d->flags & kdrv::Queued))
        engine.queues.LinkAtSlotHead(e.t, d);
    else if (wheel)
        KP_WheelInsert(e.t, d);
    else
        KP_FarQueueInsert(e.t, d);
    d->flags |= kdrv::HasNext;
}

// Path A: the driver has no next transaction.  The current value again is
// dropped unless the driver keeps such transactions (then marked quiet).
[[gnu::always_inline]] inline bool PathAInline(KP_Driver* d, const Element& e, const Member& m) {
    bool same = SameAsCurrent(d, e, m.fastForm) && (m.fastForm || e.isNull == (KP_DriverIsNull(d) != 0));
    if (same) {
        if (!(d->flags & kdrv::KeepSame)) return false;
        d->flags |= kdrv::Quiet;
    }
    PlaceAt(d, e, m);
    return true;
}
bool PathA(KP_Driver* d, const Element& e, const Member& m) { return PathAInline(d, e, m); }

void Preempt(KP_Driver* d, const Element& e, Rule rule, int64_t rejectTime) {
    int32_t v4 = int32_t(e.lo);
    int64_t v8 = int64_t(uint64_t(e.lo) | (uint64_t(e.hi) << 32));
    unsigned char null = e.isNull ? 1 : 0;
    switch (rule) {
    case Rule::None: break;
    case Rule::Transport: Transport(d, e.t); break;
    case Rule::Inertial4: Inertial4Bytes(d, &v4, null, e.t); break;
    case Rule::Inertial8: Inertial(d, &v8, null, e.t); break;
    case Rule::Reject: Reject(d, &v8, null, e.t, rejectTime); break;
    }
}

// The shared placement of the first element.
Outcome Place(KP_Driver* d, const Element& e, const Member& m, int64_t rejectTime) {
    if (!(d->flags & kdrv::HasNext)) return PathA(d, e, m) ? Placed : DroppedGoOn;

    int64_t t0 = d->nextTime;
    d->flags &= ~uint32_t(kdrv::Quiet);
    Preempt(d, e, m.rule, rejectTime);
    if (d->flags & kdrv::HasNext) {  // B1: a next transaction remains
        if (SameValue(d, d->nextLo, d->nextHi, d->curLo, d->curHi, m.fastForm)) d->flags |= kdrv::Quiet;
        AppendElement(d, e.t, e.lo, e.hi, e.isNull, e.source);
        if (m.requeueAlways || d->nextTime != t0) detail::QueueByHorizon(d);
        return Placed;
    }
    if (m.fastForm) {
        if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
        return PathA(d, e, m) ? Placed : DroppedEnd;
    }
    if (d->flags & kdrv::Queued) {  // B2: nothing remains, still queued
        if (e.t == t0) {            // B2a: the driver keeps its queue place
            if (SameAsCurrent(d, e, m.fastForm)) d->flags |= kdrv::Quiet;
            WriteNext(d, e, false);
            d->flags |= kdrv::HasNext;
            return Placed;
        }
        KP_UnlinkDriverFromTimeQueue(d);  // B2b
        switch (m.afterUnlink) {
        case AfterUnlink::DropSame:
            if (SameAsCurrent(d, e, m.fastForm)) return DroppedGoOn;
            PlaceAt(d, e, m);
            return Placed;
        case AfterUnlink::PathA: return PathA(d, e, m) ? Placed : DroppedGoOn;
        case AfterUnlink::PathAEnds: return PathA(d, e, m) ? Placed : DroppedEnd;
        }
    }
    // B3: in neither queue; the null mark and the keep flag are not consulted.
    if (SameAsCurrent(d, e, m.fastForm)) return DroppedEnd;
    PlaceAt(d, e, m);
    return Placed;
}

// The element loop of the waveform forms: the first element that is not
// dropped is placed, the later ones are appended without preemption.
// `valueOf(element)` gives {low, high}; it is called once per element, in
// order.
template <class E, class ValueOf>
void ScheduleElements(KP_Driver* d, uint32_t n, const E* e, const Member& m, int64_t rejectTime, ValueOf valueOf) {
    uint32_t src = SourcePosition();
    const RunClock& clock = engine.clock;
    uint32_t i = 0;
    for (; i < n; ++i) {
        auto [lo, hi] = valueOf(e[i]);
        Element el{e[i].delay, clock.After(e[i].delay), lo, hi, e[i].nullWord != 0, src};
        Outcome r = Place(d, el, m, rejectTime);
        if (r == Placed) break;
        if (r == DroppedEnd) return;
    }
    for (++i; i < n; ++i) {
        auto [lo, hi] = valueOf(e[i]);
        AppendElement(d, clock.After(e[i].delay), lo, hi, e[i].nullWord != 0, src);
    }
}

void ScheduleWave(KP_Driver* d, uint32_t n, const WaveElement* e, const Member& m, int64_t rejectTime = 0) {
    ScheduleElements(d, n, e, m, rejectTime, [](const WaveElement& w) { return std::pair{w.lo, w.hi}; });
}

// The one element of a built-in service (the element loop with n = 1).  A
// driver without a next transaction (most of a cell's outputs when they
// change) takes Place's first case here, in line.
// The element is made in each branch, so that the first one keeps it in
// registers.
[[gnu::always_inline]] inline void PlaceOne(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, const Member& m) {
    const int64_t t = engine.clock.After(delay);
    const uint32_t source = SourcePosition();
    if (!(d->flags & kdrv::HasNext)) [[likely]] {
        PathAInline(d, Element{delay, t, lo, hi, false, source}, m);
    } else {
        const Element e{delay, t, lo, hi, false, source};
        Place(d, e, m, 0);
    }
}

// A negative delay of a built-in service: error stop, then the fatal error.
[[gnu::cold, gnu::noinline]] void NegativeDelayStop() {
    KP_RuntimeErrorAtSource(msg::kNegativeWaveformTime, nullptr);
    throw C_FatalError{"KERNEL"};
}
inline void RefuseNegative(int64_t delay) {
    if (delay < 0) [[unlikely]]
        NegativeDelayStop();
}

// A negative delay of a process-code service: the error is reported, the
// process stops and the assignment is not made.
template <class E>
bool NegativeRefused(const E* e, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (e[i].delay < 0) {
            KP_RuntimeErrorAtSource(msg::kNegativeWaveformTime, nullptr);
            return true;
        }
    return false;
}

inline uint32_t SignExt(int32_t v) { return v < 0 ? 0xFFFFFFFFu : 0u; }

KP_Driver* ProcessDriver(const KP_Info* s) {
    const ModelTables& t = engine.tables;
    uint32_t process = engine.process.current;
    int32_t d = detail::LookupProcessDriver(t, s, process);
    if (d < 0) {
        Notice("Process " + std::to_string(process) + " has no driver of scalar " + std::to_string(t.InfoIndex(s)) +
               "; the assignment is skipped.");
        return nullptr;
    }
    return t.drivers + d;
}

KP_Driver* FirstDriver(const KP_Info* s) {
    const ModelTables& t = engine.tables;
    if (!(s->flags & kinfo::HasDrivers) || (t.DriverList(s)[0] & kDriverListLength) == 0) {
        Notice("Scalar " + std::to_string(t.InfoIndex(s)) + " has no driver; the assignment is skipped.");
        return nullptr;
    }
    return t.drivers + t.DriverList(s)[1];
}

KP_Info* Scalar(uint32_t index) { return engine.tables.infos + index; }
}  // namespace

// ----- services for built-in subprograms and processes -----
void KP_TransportOnDriver(KP_Driver* d, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    PlaceOne(d, delay, uint32_t(value), SignExt(value), kBuiltinTransport);
}

void KP_InertialOnDriver(KP_Driver* d, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    PlaceOne(d, delay, uint32_t(value), SignExt(value), kBuiltinInertial4);
}

void KP_InertialOnDriver8Bytes(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi) {
    RefuseNegative(delay);
    PlaceOne(d, delay, lo, hi, kBuiltinInertial8);
}

void KP_TwoStepOnDriver(KP_Driver* d, int64_t delay1, int32_t value1, int64_t delay2, int32_t value2) {
    WaveElement e[2] = {{delay1, 0, uint32_t(value1), SignExt(value1)}, {delay2, 0, uint32_t(value2), SignExt(value2)}};
    ScheduleWave(d, 2, e, kBuiltinInertial4);
}

void KP_TransportByProcess(KP_Info* s, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    if (KP_Driver* d = ProcessDriver(s)) KP_TransportOnDriver(d, value, delay);
}
void KP_TransportByProcessIndex(uint32_t scalar, int32_t value, int64_t delay) {
    KP_TransportByProcess(Scalar(scalar), value, delay);
}
void KP_TransportOnFirstDriver(KP_Info* s, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    if (KP_Driver* d = FirstDriver(s)) KP_TransportOnDriver(d, value, delay);
}
void KP_TransportOnFirstDriverIndex(uint32_t scalar, int32_t value, int64_t delay) {
    KP_TransportOnFirstDriver(Scalar(scalar), value, delay);
}
void KP_InertialByProcess(KP_Info* s, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    if (KP_Driver* d = ProcessDriver(s)) KP_InertialOnDriver(d, value, delay);
}
void KP_InertialByProcessIndex(uint32_t scalar, int32_t value, int64_t delay) {
    KP_InertialByProcess(Scalar(scalar), value, delay);
}
void KP_InertialNow(KP_Info* s, int32_t value) { KP_InertialByProcess(s, value, 0); }

void KP_InertialNowArray(KP_Info* first, uint32_t n, const int32_t* values) {
    for (uint32_t i = 0; i < n; ++i) KP_InertialByProcess(first + i, values[i], 0);
}

namespace {
void CheckTwoStep(int64_t delay1, int64_t delay2) {
    if (delay2 <= delay1) {
        KP_RuntimeErrorAtSource(msg::kWaveformTimeOrder, nullptr);
        throw C_FatalError{"KERNEL"};
    }
    if (delay1 < 0 || delay2 < 0) {
        KP_RuntimeErrorAtSource(msg::kNegativeWaveformTime, nullptr);
        throw C_FatalError{"KERNEL"};
    }
}
}  // namespace

void KP_ScheduleTwoStep(KP_Info* s, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2) {
    CheckTwoStep(delay1, delay2);
    if (KP_Driver* d = ProcessDriver(s)) KP_TwoStepOnDriver(d, delay1, value1, delay2, value2);
}
void KP_ScheduleTwoStepIndex(uint32_t scalar, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2) {
    KP_ScheduleTwoStep(Scalar(scalar), value1, delay1, value2, delay2);
}

namespace {
// The inline slot of a driver without a pending transaction.
void FillInline(KP_Driver* d, int64_t t, uint32_t lo, uint32_t hi, uint32_t flags, uint32_t source) {
    d->nextTime = t;
    d->nextLo = lo;
    d->nextHi = hi;
    d->nextFlags = flags & kTransactionFlagBits;
    d->nextLink = 0;
    d->nextSource = source;
    d->flags |= kdrv::HasNext;
}
}  // namespace

void KP_AppendTransaction(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, uint32_t nullWord, uint32_t source) {
    const int64_t t = engine.clock.After(delay);
    if (d->flags & kdrv::HasNext)
        AppendElement(d, t, lo, hi, nullWord != 0, source);
    else
        FillInline(d, t, lo, hi, nullWord ? kNullTransaction : 0, source);
    detail::QueueByHorizon(d);
}

void KP_AppendTransactionUnqueued(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, uint32_t flags,
                                  uint32_t source) {
    const int64_t t = engine.clock.After(delay);
    if (d->flags & kdrv::HasNext)
        AppendElement(d, t, lo, hi, flags != 0, source);
    else
        FillInline(d, t, lo, hi, flags, source);
}

void KP_SetDriverNow(KP_Driver* d, uint32_t value) {
    // A 4-byte value: only the low word counts.
    if (d->curLo == value) return;
    d->curLo = value;
    d->curHi = 0;
    KP_UpdateSignal(d, Scalar(d->info));
}

// ----- bodies of the process-code services -----
void KP_ScheduleScalarElement(KP_Driver* d, const WaveElement& e) {
    if (NegativeRefused(&e, 1)) return;
    ScheduleWave(d, 1, &e, kCodeInertial);
}
void KP_ScheduleInertialWaveform(KP_Driver* d, uint32_t n, const WaveElement* e) {
    if (NegativeRefused(e, n)) return;
    ScheduleWave(d, n, e, kCodeInertial);
}
void KP_ScheduleTransportWaveform(KP_Driver* d, uint32_t n, const WaveElement* e) {
    if (NegativeRefused(e, n)) return;
    ScheduleWave(d, n, e, kCodeTransport);
}
void KP_ScheduleRejectWaveform(KP_Driver* d, uint32_t n, const WaveElement* e, int64_t rejectTime) {
    if (NegativeRefused(e, n)) return;
    ScheduleWave(d, n, e, kCodeReject, rejectTime);
}

void KP_AssignScalar4Fast(KP_Driver* d, int64_t delay, uint32_t value) {
    WaveElement e{delay, 0, value, 0};
    if (NegativeRefused(&e, 1)) return;
    ScheduleWave(d, 1, &e, kFast);
}

void KP_ScheduleWaveform(KP_Driver* d, uint32_t n, const CompositeElement* e, uint32_t offset, char kind,
                         int64_t rejectTime) {
    if (NegativeRefused(e, n)) return;
    bool oneWord = engine.tables.infos[d->info].flags & kinfo::OneWord;
    // A null element takes the last value read (0 before any).
    uint32_t lo = 0, hi = 0;
    auto read = [&](const CompositeElement& el) {
        if (!el.nullWord) {
            const auto* b = static_cast<const unsigned char*>(el.value) + offset;
            std::memcpy(&lo, b, 4);
            hi = 0;
            if (!oneWord) std::memcpy(&hi, b + 4, 4);
        }
        return std::pair<uint32_t, uint32_t>{lo, hi};
    };
    ScheduleElements(d, n, e, CompositeMember(kind), rejectTime, read);
}

uint32_t detail::ScheduleCompositeTarget(uint32_t target, uint32_t countWord, uint32_t n, const CompositeElement* e,
                                         uint32_t offset, char kind, int64_t rejectTime) {
    constexpr uint32_t kInfoTarget = 0x80000000u;  // countWord: the target names KP_Info records
    uint32_t count = countWord & ~kInfoTarget;
    bool infos = countWord & kInfoTarget;
    const KP_Info* table = engine.tables.infos;
    auto width = [](const KP_Info* s) { return (s->flags & kinfo::OneWord) ? 4u : 8u; };
    for (uint32_t k = 0; k < count; ++k) {
        KP_Driver* d;
        if (infos) {
            // Bit 0 of the address is not part of it.
            const KP_Info* s = Ptr<KP_Info>(target & ~1u) + k;
            d = ProcessDriver(s);
            if (!d) {
                offset += width(s);
                continue;
            }
        } else {
            d = Ptr<KP_Driver>(target) + k;
        }
        KP_ScheduleWaveform(d, n, e, offset, kind, rejectTime);
        offset += width(table + d->info);
    }
    return offset;
}

void KP_DisconnectDrivers(uint32_t groupCount, const DriverGroup* groups, uint32_t m, DisconnectRecord* records) {
    uint32_t zero[2] = {0, 0};
    auto nullAfter = [&](KP_Driver* d, int64_t delay) {
        CompositeElement el{delay, 1, zero};
        KP_ScheduleWaveform(d, 1, &el, 0, 'I', 0);
    };
    for (uint32_t j = 0; j < groupCount; ++j) {
        KP_Driver* p = groups[j].first;
        KP_Driver* end = groups[j].first + groups[j].count;
        for (;;) {
            DisconnectRecord* best = nullptr;
            for (uint32_t r = 0; r < m; ++r)
                if (records[r].group == int32_t(j) && (!best || records[r].first < best->first)) best = &records[r];
            if (!best) break;
            for (; p < best->first && p < end; ++p) nullAfter(p, 0);
            KP_Driver* stop = best->first + best->count;
            if (stop > end) stop = end;
            for (KP_Driver* q = best->first; q < stop; ++q) nullAfter(q, best->delay);
            if (stop > p) p = stop;
            // The record is used up: its group index is overwritten in the
            // caller's argument area.
            best->group = -1;
        }
        for (; p < end; ++p) nullAfter(p, 0);
    }
}

}  // namespace kpe
