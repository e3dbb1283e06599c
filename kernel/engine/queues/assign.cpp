// Signal assignment services: find the driver, apply the delay mechanism's
// preemption at the first element's time, place the new transaction, append
// the later elements and queue the driver.
#include <cstring>

#include "../engine.h"

namespace kpe {

namespace {
enum class Rule { Transport, Inertial4, Inertial8, Reject };

struct Opts {
    Rule rule;
    int64_t rejectTime = 0;
    bool builtin = false;  // B2b: drop on the same value, keep flag and null mark not consulted
};

enum Outcome { Placed, DroppedGoOn, DroppedEnd };

inline uint32_t SourcePosition() { return g.entryStackPointer ? *Ptr<uint32_t>(g.entryStackPointer) : 0; }

// Absolute time of a transaction `delay` after now.  A delay reaching past
// the last representable time (TIME'HIGH) lands on that time instead of
// wrapping round to a negative time, which would mature at once.
inline int64_t At(int64_t delay) { return delay > kNoTime - g.now ? kNoTime : g.now + delay; }

inline bool SameAsCurrent(const KP_Driver* d, uint32_t lo, uint32_t hi) { return d->curLo == lo && d->curHi == hi; }

void AppendElement(KP_Driver* d, int64_t t, uint32_t lo, uint32_t hi, bool isNull, uint32_t src) {
    KP_Transaction* e = KP_NewTransaction();
    new (e) KP_Transaction(uint32_t(uint64_t(t)), uint32_t(uint64_t(t) >> 32), lo, hi, isNull ? 1 : 0, src);
    uint32_t* link = &d->nextLink;
    while (*link) link = &Ptr<KP_Transaction>(*link)->link;
    *link = Word(e);
}

void WriteNext(KP_Driver* d, int64_t t, uint32_t lo, uint32_t hi, bool isNull, uint32_t src) {
    d->nextTime = t;
    d->nextLo = lo;
    d->nextHi = hi;
    d->nextFlags = isNull ? kNullTransaction : 0;
    d->nextLink = 0;
    d->nextSource = src;
}

void PlaceAt(KP_Driver* d, int64_t t, uint32_t lo, uint32_t hi, bool isNull, uint32_t src) {
    WriteNext(d, t, lo, hi, isNull, src);
    if (t - g.now < 1024)
        KP_WheelInsert(t, d);
    else
        KP_FarQueueInsert(t, d);
    d->flags |= kdrv::HasNext;
}

Outcome PathA(KP_Driver* d, int64_t t, uint32_t lo, uint32_t hi, bool isNull, uint32_t src) {
    bool same = SameAsCurrent(d, lo, hi) && (isNull == (KP_DriverIsNull(d) != 0));
    if (same) {
        if (!(d->flags & kdrv::KeepSame)) return DroppedGoOn;
        d->flags |= kdrv::Quiet;
    }
    PlaceAt(d, t, lo, hi, isNull, src);
    return Placed;
}

Outcome PlaceFirst(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, bool isNull, const Opts& o) {
    uint32_t src = SourcePosition();
    int64_t t = At(delay);
    if (!(d->flags & kdrv::HasNext)) return PathA(d, t, lo, hi, isNull, src);

    int64_t t0 = d->nextTime;
    d->flags &= ~uint32_t(kdrv::Quiet);
    int32_t v4 = int32_t(lo);
    int64_t v8 = int64_t(uint64_t(lo) | (uint64_t(hi) << 32));
    switch (o.rule) {
    case Rule::Transport: Transport(d, t); break;
    case Rule::Inertial4: Inertial4Bytes(d, &v4, isNull, t); break;
    case Rule::Inertial8: Inertial(d, &v8, isNull, t); break;
    case Rule::Reject: Reject(d, &v8, isNull, t, o.rejectTime); break;
    }
    if (d->flags & kdrv::HasNext) {  // B1
        if (d->nextLo == d->curLo && d->nextHi == d->curHi) d->flags |= kdrv::Quiet;
        AppendElement(d, t, lo, hi, isNull, src);
        if (d->nextTime != t0) KP_QueueByHorizon(d);
        return Placed;
    }
    if (d->flags & kdrv::Queued) {  // B2
        if (t == t0) {
            if (SameAsCurrent(d, lo, hi)) d->flags |= kdrv::Quiet;
            WriteNext(d, t, lo, hi, isNull, src);
            d->flags |= kdrv::HasNext;
            return Placed;
        }
        KP_UnlinkDriverFromTimeQueue(d);
        if (o.builtin) {
            if (SameAsCurrent(d, lo, hi)) return DroppedGoOn;
            PlaceAt(d, t, lo, hi, isNull, src);
            return Placed;
        }
        return PathA(d, t, lo, hi, isNull, src);
    }
    // B3
    if (SameAsCurrent(d, lo, hi)) return DroppedEnd;
    PlaceAt(d, t, lo, hi, isNull, src);
    return Placed;
}

// The element loop of the waveform forms.
void ScheduleElements(KP_Driver* d, uint32_t n, const WaveElement* e, const Opts& o) {
    uint32_t i = 0;
    for (; i < n; ++i) {
        Outcome r = PlaceFirst(d, e[i].delay, e[i].lo, e[i].hi, e[i].nullWord != 0, o);
        if (r == Placed) break;
        if (r == DroppedEnd) return;
    }
    uint32_t src = SourcePosition();
    for (++i; i < n; ++i) AppendElement(d, At(e[i].delay), e[i].lo, e[i].hi, e[i].nullWord != 0, src);
}

// A negative delay of a built-in service: error stop, then the fatal error.
void RefuseNegative(int64_t delay) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(33, nullptr);
        throw C_FatalError{"KERNEL"};
    }
}

// A negative delay of a process-code service: the error is reported, the
// process stops and the assignment is not made.
bool NegativeRefused(const WaveElement* e, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (e[i].delay < 0) {
            KP_RuntimeErrorAtSource(33, nullptr);
            return true;
        }
    return false;
}

inline uint32_t SignExt(int32_t v) { return v < 0 ? 0xFFFFFFFFu : 0u; }

KP_Driver* ProcessDriver(const KP_Info* s) {
    int32_t d = KP_LookupProcessDriver(s, g.currentProcess);
    if (d < 0) {
        KP_Notice("Process " + std::to_string(g.currentProcess) + " has no driver of scalar " +
                  std::to_string(InfoIndex(s)) + "; the assignment is skipped.");
        return nullptr;
    }
    return g.drivers + d;
}

KP_Driver* FirstDriver(const KP_Info* s) {
    if (!(s->flags & kinfo::HasDrivers) || (g.indexes[s->driverList] & 0xFFFF) == 0) {
        KP_Notice("Scalar " + std::to_string(InfoIndex(s)) + " has no driver; the assignment is skipped.");
        return nullptr;
    }
    return g.drivers + g.indexes[s->driverList + 1];
}
}  // namespace

// ----- services for built-in subprograms and processes -----
void KP_TransportOnDriver(KP_Driver* d, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    PlaceFirst(d, delay, uint32_t(value), SignExt(value), false, Opts{Rule::Transport, 0, true});
}

void KP_InertialOnDriver(KP_Driver* d, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    PlaceFirst(d, delay, uint32_t(value), SignExt(value), false, Opts{Rule::Inertial4, 0, true});
}

void KP_InertialOnDriver8Bytes(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi) {
    RefuseNegative(delay);
    PlaceFirst(d, delay, lo, hi, false, Opts{Rule::Inertial8, 0, true});
}

void KP_TwoStepOnDriver(KP_Driver* d, int64_t delay1, int32_t value1, int64_t delay2, int32_t value2) {
    WaveElement e[2] = {{delay1, 0, uint32_t(value1), SignExt(value1)}, {delay2, 0, uint32_t(value2), SignExt(value2)}};
    ScheduleElements(d, 2, e, Opts{Rule::Inertial4, 0, true});
}

void KP_TransportByProcess(KP_Info* s, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    if (KP_Driver* d = ProcessDriver(s)) KP_TransportOnDriver(d, value, delay);
}
void KP_TransportByProcessIndex(uint32_t scalar, int32_t value, int64_t delay) {
    KP_TransportByProcess(g.infos + scalar, value, delay);
}
void KP_TransportOnFirstDriver(KP_Info* s, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    if (KP_Driver* d = FirstDriver(s)) KP_TransportOnDriver(d, value, delay);
}
void KP_TransportOnFirstDriverIndex(uint32_t scalar, int32_t value, int64_t delay) {
    KP_TransportOnFirstDriver(g.infos + scalar, value, delay);
}
void KP_InertialByProcess(KP_Info* s, int32_t value, int64_t delay) {
    RefuseNegative(delay);
    if (KP_Driver* d = ProcessDriver(s)) KP_InertialOnDriver(d, value, delay);
}
void KP_InertialByProcessIndex(uint32_t scalar, int32_t value, int64_t delay) {
    KP_InertialByProcess(g.infos + scalar, value, delay);
}
void KP_InertialNow(KP_Info* s, int32_t value) { KP_InertialByProcess(s, value, 0); }

void KP_InertialNowArray(KP_Info* first, uint32_t n, const int32_t* values) {
    for (uint32_t i = 0; i < n; ++i) KP_InertialByProcess(first + i, values[i], 0);
}

namespace {
void CheckTwoStep(int64_t delay1, int64_t delay2) {
    if (delay2 <= delay1) {
        KP_RuntimeErrorAtSource(34, nullptr);
        throw C_FatalError{"KERNEL"};
    }
    if (delay1 < 0 || delay2 < 0) {
        KP_RuntimeErrorAtSource(33, nullptr);
        throw C_FatalError{"KERNEL"};
    }
}
}  // namespace

void KP_ScheduleTwoStep(KP_Info* s, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2) {
    CheckTwoStep(delay1, delay2);
    if (KP_Driver* d = ProcessDriver(s)) KP_TwoStepOnDriver(d, delay1, value1, delay2, value2);
}
void KP_ScheduleTwoStepIndex(uint32_t scalar, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2) {
    KP_ScheduleTwoStep(g.infos + scalar, value1, delay1, value2, delay2);
}

void KP_AppendTransaction(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, uint32_t nullWord, uint32_t source) {
    AppendElement(d, At(delay), lo, hi, nullWord != 0, source);
    KP_QueueByHorizon(d);
}

void KP_SetDriverNow(KP_Driver* d, uint32_t value) {
    if (d->curLo == value && d->curHi == 0) return;
    d->curLo = value;
    d->curHi = 0;
    KP_UpdateSignal(d, g.infos + d->info);
}

// ----- bodies of the process-code services -----
void KP_ScheduleScalarElement(KP_Driver* d, const WaveElement& e) {
    if (NegativeRefused(&e, 1)) return;
    ScheduleElements(d, 1, &e, Opts{Rule::Inertial8});
}
void KP_ScheduleInertialWaveform(KP_Driver* d, uint32_t n, const WaveElement* e) {
    if (NegativeRefused(e, n)) return;
    ScheduleElements(d, n, e, Opts{Rule::Inertial8});
}
void KP_ScheduleTransportWaveform(KP_Driver* d, uint32_t n, const WaveElement* e) {
    if (NegativeRefused(e, n)) return;
    ScheduleElements(d, n, e, Opts{Rule::Transport});
}
void KP_ScheduleRejectWaveform(KP_Driver* d, uint32_t n, const WaveElement* e, int64_t rejectTime) {
    if (NegativeRefused(e, n)) return;
    ScheduleElements(d, n, e, Opts{Rule::Reject, rejectTime});
}

void KP_AssignScalar4Fast(KP_Driver* d, int64_t delay, uint32_t value) {
    if (delay < 0) {
        KP_RuntimeErrorAtSource(33, nullptr);
        return;
    }
    uint32_t src = SourcePosition();
    int64_t t = At(delay);
    auto pathA = [&] {
        if (d->curLo == value) {
            if (!(d->flags & kdrv::KeepSame)) return;
            d->flags |= kdrv::Quiet;
        }
        d->nextTime = t;
        d->nextLo = value;
        d->nextFlags = 0;
        d->nextLink = 0;
        d->nextSource = src;
        d->flags |= kdrv::HasNext;
        if (delay < 1024)
            KP_WheelInsert(t, d);
        else
            KP_FarQueueInsert(t, d);
    };
    if (!(d->flags & kdrv::HasNext)) {
        pathA();
        return;
    }
    int64_t t0 = d->nextTime;
    d->flags &= ~uint32_t(kdrv::Quiet);
    int32_t v4 = int32_t(value);
    Inertial4Bytes(d, &v4, 0, t);
    if (d->flags & kdrv::HasNext) {
        if (d->nextLo == d->curLo) d->flags |= kdrv::Quiet;
        (void)t0;
        KP_AppendTransaction(d, delay, value, 0, 0, src);
        return;
    }
    if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
    pathA();
}

}  // namespace kpe

namespace kpe {

void KP_ScheduleWaveform(KP_Driver* d, uint32_t n, const CompositeElement* e, uint32_t offset, char kind,
                         int64_t rejectTime) {
    for (uint32_t i = 0; i < n; ++i)
        if (e[i].delay < 0) {
            KP_RuntimeErrorAtSource(33, nullptr);
            return;
        }
    bool oneWord = g.infos[d->info].flags & kinfo::OneWord;
    uint32_t src = SourcePosition();
    uint32_t lo = 0, hi = 0;  // a null element takes the last value read
    auto read = [&](const CompositeElement& el) {
        if (el.nullWord) return;
        const auto* b = static_cast<const unsigned char*>(el.value) + offset;
        std::memcpy(&lo, b, 4);
        hi = 0;
        if (!oneWord) std::memcpy(&hi, b + 4, 4);
    };
    uint32_t i = 0;
    for (; i < n; ++i) {
        read(e[i]);
        bool isNull = e[i].nullWord != 0;
        int64_t t = At(e[i].delay);
        if (!(d->flags & kdrv::HasNext)) {
            if (PathA(d, t, lo, hi, isNull, src) == Placed) break;
            continue;
        }
        int64_t t0 = d->nextTime;
        d->flags &= ~uint32_t(kdrv::Quiet);
        int64_t v8 = int64_t(uint64_t(lo) | (uint64_t(hi) << 32));
        switch (kind) {
        case 'I': Inertial(d, &v8, isNull, t); break;
        case 'T': Transport(d, t); break;
        case 'R': Reject(d, &v8, isNull, t, rejectTime); break;
        default: break;
        }
        (void)t0;
        if (d->flags & kdrv::HasNext) {  // B1: always requeued
            if (d->nextLo == d->curLo && d->nextHi == d->curHi) d->flags |= kdrv::Quiet;
            AppendElement(d, t, lo, hi, isNull, src);
            KP_QueueByHorizon(d);
            break;
        }
        if (d->flags & kdrv::Queued) {  // B2
            if (t == t0) {
                if (SameAsCurrent(d, lo, hi)) d->flags |= kdrv::Quiet;
                WriteNext(d, t, lo, hi, isNull, src);
                d->flags |= kdrv::HasNext;
                break;
            }
            KP_UnlinkDriverFromTimeQueue(d);
            if (PathA(d, t, lo, hi, isNull, src) == Placed) break;
            return;  // a drop here ends the service
        }
        if (SameAsCurrent(d, lo, hi)) return;  // B3
        PlaceAt(d, t, lo, hi, isNull, src);
        break;
    }
    for (++i; i < n; ++i) {
        read(e[i]);
        AppendElement(d, At(e[i].delay), lo, hi, e[i].nullWord != 0, src);
    }
}

uint32_t KP_ScheduleCompositeTarget(uint32_t target, uint32_t countWord, uint32_t n, const CompositeElement* e,
                                    uint32_t offset, char kind, int64_t rejectTime) {
    uint32_t count = countWord & 0x7FFFFFFF;
    bool infos = countWord & 0x80000000u;
    for (uint32_t k = 0; k < count; ++k) {
        KP_Driver* d;
        if (infos) {
            const KP_Info* s = Ptr<KP_Info>(target & ~1u) + k;
            d = ProcessDriver(s);
            if (!d) {
                offset += (s->flags & kinfo::OneWord) ? 4 : 8;
                continue;
            }
        } else {
            d = Ptr<KP_Driver>(target) + k;
        }
        KP_ScheduleWaveform(d, n, e, offset, kind, rejectTime);
        offset += (g.infos[d->info].flags & kinfo::OneWord) ? 4 : 8;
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
            best->group = -1;
        }
        for (; p < end; ++p) nullAfter(p, 0);
    }
}

}  // namespace kpe
