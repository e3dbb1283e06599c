// The run dispatcher and the general form of the simulation cycle.
#include "cycle.h"

#include <bit>

#include "../context.h"
#include "../code/machine.h"
#include "../messages.h"
#include "../queues/activity.h"

namespace kpe {

namespace {
inline KP_Process* Next(const KP_Process* p) { return Ptr<KP_Process>(p->link); }

// After a break status in the resume loop: the status bits it asks for.
void NoteBreakStatus(uint32_t st) {
    if (st == pstatus::Breakpoint)
        KP_SetBreakpointHit();
    else if (st == pstatus::ErrorStop)
        KP_SetStopped();
}

inline void RunOne(RunningProcess& rp, KP_Process* p) {
    rp.current = KP_ProcessIndex(p);
    if (p->flags & kproc::Builtin)
        rp.status = KP_RunBuiltinProcess(rp.current);
    else
        KP_ResumeProcess();
}

// Resumes `p`, the head of `*list`, and takes it off the list; false when
// the run stops here (a stopping status, which leaves p listed, or a step).
inline bool ResumeHead(KP_Process** list, KP_Process* p) {
    RunOne(engine.process, p);
    uint32_t st = engine.process.status;
    if (st & pstatus::StopBit) {
        NoteBreakStatus(st);
        return false;
    }
    p->flags &= ~uint32_t(kproc::Listed);
    *list = Next(p);
    p->link = 0;
    return !engine.run.Stepping();
}

struct VariantRow {
    uint32_t mask;
    CycleEntry entry;
};

// Rows 1 to 16 are the specialised forms.  They are the general form with
// steps left out for features the design does not use, so until they are
// built the general form runs in their place with the same results.
constexpr int kVariantRows = 17;
const VariantRow kVariantTable[kVariantRows] = {
    {feature::VariantBits, KP_RunCyclesGeneral},
    {0x176A00, KP_RunCyclesGeneral},
    {0x976A00, KP_RunCyclesGeneral},
    {0x176E00, KP_RunCyclesGeneral},
    {0x976E00, KP_RunCyclesGeneral},
    {0x176A40, KP_RunCyclesGeneral},
    {0x976A40, KP_RunCyclesGeneral},
    {0x176E40, KP_RunCyclesGeneral},
    {0x976E40, KP_RunCyclesGeneral},
    {0x176A02, KP_RunCyclesGeneral},
    {0x976A02, KP_RunCyclesGeneral},
    {0x176E02, KP_RunCyclesGeneral},
    {0x976E02, KP_RunCyclesGeneral},
    {0x176A42, KP_RunCyclesGeneral},
    {0x976A42, KP_RunCyclesGeneral},
    {0x176E42, KP_RunCyclesGeneral},
    {0x976E42, KP_RunCyclesGeneral},
};

// Co-simulation exchanges: no co-simulated components in this engine yet.
inline bool RunPendingComponents() { return true; }

// The co-simulation exchange, then the processes of `list`; false when the
// run stops (a failed exchange sets the stopped bit).
bool ExchangeAndResume(KP_Process** list) {
    if (!RunPendingComponents()) {
        KP_SetStopped();
        return false;
    }
    return detail::ResumeLoop(list);
}

// The postponed phase: the postponed processes run, and an interruption is
// remembered so that the next run finishes the phase first.
bool RunPostponedPhase(RunControl& run, ReadyLists& ready) {
    if (!ExchangeAndResume(&ready.postponed)) {
        run.postponedInterrupted = true;
        return false;
    }
    run.postponedInterrupted = false;
    return true;
}

// The fast update path of a due driver is for a plain one-word scalar: no
// driver flag and no scalar flag of these may be set.
constexpr uint32_t kSlowDriverFlags = kdrv::StimKindBits | kdrv::HasNext | kdrv::KeepSame | kdrv::Quiet;
constexpr uint32_t kSlowInfoFlags = kinfo::Stimulated | kinfo::Resolved | kinfo::ValueUpdate40 | kinfo::HasImplicits |
                                    kinfo::Breakpoints | kinfo::Follows | kinfo::Uncont | kinfo::CosimInput |
                                    kinfo::DrivingConv | kinfo::UpdatingConv;
}  // namespace

bool detail::ResumeLoop(KP_Process** list) {
    while (*list)
        if (!ResumeHead(list, *list)) return false;
    return true;
}

int detail::ChosenVariantRow(uint32_t mask) {
    int best = -1;
    int bestExtra = 64;
    for (int r = 0; r < kVariantRows; ++r) {
        uint32_t row = kVariantTable[r].mask;
        if ((row & mask) != mask) continue;
        int extra = std::popcount(row & ~mask);
        if (extra == 0) return r;
        if (extra < bestExtra) {
            best = r;
            bestExtra = extra;
        }
    }
    return best;
}

CycleEntry KP_ChooseCycleVariant(uint32_t mask) {
    int r = detail::ChosenVariantRow(mask);
    KP_LogChosenKernel(kVariantTable[r].mask);
    return kVariantTable[r].entry;
}

void KP_ResetSimulationQueues() {
    const ModelTables& t = engine.tables;
    ReadyLists& ready = engine.ready;
    KP_ClearDrivingQueue();
    // Every process runs in the initialisation pass, in index order.
    uint32_t n = t.Count(KP_ObjectTotal::Processes);
    ready.run = n ? t.processes : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        t.processes[i].flags |= kproc::Listed;
        t.processes[i].link = i + 1 < n ? WordOf(&t.processes[i + 1]) : 0;
    }
    ready.postponed = nullptr;
    ready.guard = nullptr;
    engine.run.firstRun = true;
    engine.activity.nextWakeTime = kNoTime;
}

void KP_DropUnchangedTransactions(KP_Driver* d) {
    if (!KP_DriverIsNull(d)) {
        while ((d->flags & kdrv::HasNext) && d->nextLo == d->curLo && d->nextHi == d->curHi) {
            if (d->flags & kdrv::KeepSame) {
                d->flags |= kdrv::Quiet;
                break;
            }
            KP_RetireTransaction(d);
        }
    } else {
        while ((d->flags & kdrv::HasNext) && (d->nextFlags & kTransactionFlagBits)) KP_RetireTransaction(d);
    }
}

void KP_RescheduleDriver(KP_Driver* d) {
    if (!(d->flags & kdrv::HasNext)) return;
    KP_DropUnchangedTransactions(d);
    if (!(d->flags & kdrv::HasNext)) return;
    detail::QueueByHorizon(d);
}

void KP_ProcessDueDriver(KP_Driver* d) {
    KP_RetireTransaction(d);
    const ModelTables& t = engine.tables;
    KP_Info* s = t.infos + d->info;
    if (!(d->flags & kSlowDriverFlags) && (s->flags & kinfo::OneWord) && !(s->flags & kSlowInfoFlags)) {
        // Fast path of a plain one-word scalar whose driver has nothing more
        // pending: the new value counts as an event without a comparison.
        uint32_t vi = s->valueIndex;
        int64_t now = engine.clock.now;
        t.lastValues[vi] = t.curValues[vi];
        t.lastEvent[vi] = now;
        t.curValues[vi] = d->curLo;
        if (s->flags & kinfo::Traced) StoreSignalChange(InfoIndex(s), now, nullptr);
        KP_ActivateSensitiveProcesses(s);
        KP_NoteEvent(vi);
        t.eventFlags[vi] = kevent::Event | kevent::Active;
        return;
    }
    KP_ApplyDueDriver(d, s);
    KP_RescheduleDriver(d);
}

namespace {
// Takes every due source at the current time, in order: wheel, heap, timed waits.
void ProcessDue(TimeQueues& q, int64_t now, bool wheelDue, bool heapDue, bool waitsDue) {
    if (wheelDue) {
        uint32_t slot = WheelSlot(now);
        while (KP_Driver* d = q.TakeSlotHead(slot)) KP_ProcessDueDriver(d);
    }
    if (heapDue) {
        while (q.HeapDueAt(now)) KP_ProcessDueDriver(q.TakeHeapTop());
    }
    if (waitsDue) KP_WakeTimedOutProcesses();
}
}  // namespace

int KP_AdvanceTimeGeneral() {
    TimeQueues& q = engine.queues;
    RunClock& clock = engine.clock;
    for (;;) {
        bool haveWheel = false, haveHeap = false, haveWait = false;
        int64_t tw = kNoTime, th = kNoTime, tt = kNoTime;
        if (q.wheelCount != 0) {
            if (q.FirstSlotTime(clock.now, &tw))
                haveWheel = true;
            else {
                KP_SchedulerAssertion();
                q.wheelCount = 0;  // the slots are the truth: nothing is queued
            }
        }
        if (q.heapCount > 0) {
            th = q.heap[1].time;
            haveHeap = true;
        }
        if (engine.activity.nextWakeTime != kNoTime) {
            tt = engine.activity.nextWakeTime;
            haveWait = true;
        }
        if (!haveWheel && !haveHeap && !haveWait) {
            if (!engine.ready.postponed) return 0;
            // Postponed phase, then look again.
            if (!RunPostponedPhase(engine.run, engine.ready)) return 0;
            continue;
        }
        int64_t T = tw;
        if (th < T) T = th;
        if (tt < T) T = tt;
        bool wheelDue = haveWheel && tw == T, heapDue = haveHeap && th == T, waitsDue = haveWait && tt == T;
        if (T == clock.now) {
            engine.events.ClearFlags(engine.tables.eventFlags);
            ++clock.delta;
            if (clock.DeltaLimitReached()) return 0;
            KP_NotifyDelta(clock.delta);
            ProcessDue(q, clock.now, wheelDue, heapDue, waitsDue);
            return 1;
        }
        // Time moves on: the postponed processes run first.
        if (engine.ready.postponed) {
            if (!RunPostponedPhase(engine.run, engine.ready)) return 0;
            continue;
        }
        engine.events.ClearFlags(engine.tables.eventFlags);
        if (T > clock.stopTime) {
            if (clock.now != clock.stopTime) clock.delta = 0;
            clock.now = clock.stopTime;
            KP_NotifyTimeAdvance(clock.now);
            return 0;
        }
        clock.now = T;
        clock.delta = 0;
        KP_NotifyTimeAdvance(clock.now);
        ProcessDue(q, clock.now, wheelDue, heapDue, waitsDue);
        return 1;
    }
}

void KP_RunCyclesGeneral() {
    ReadyLists& ready = engine.ready;
    for (;;) {
        if (ready.guard && !ExchangeAndResume(&ready.guard)) return;
        if (!RunPendingComponents()) {
            KP_SetStopped();
            return;
        }
        while (KP_Process* p = ready.run) {
            if (!(p->flags & kproc::NotPostponed)) {
                // A postponed process moves to the postponed list.
                ready.run = Next(p);
                ReadyLists::Push(ready.postponed, p);
                continue;
            }
            if (!ResumeHead(&ready.run, p)) return;
        }
        if (!KP_AdvanceTimeGeneral()) {
            // The run ends here whatever the pass reports.
            static_cast<void>(KP_UpdateDrivingValues());
            return;
        }
        if (engine.updates.postCycleUpdate) {
            if (!KP_UpdateDrivingValues() || !KP_UpdateEffectiveValues()) {
                KP_SetStopped();
                return;
            }
            engine.updates.postCycleUpdate = 0;
            KP_FlushPendingTransactions();
        }
    }
}

namespace {
// The time of the next event from the queues and the timed waits.
int64_t NextEventTime(const TimeQueues& q, const Activity& a, int64_t now) {
    int64_t next = kNoTime;
    if (q.wheelCount != 0) {
        int64_t tw;
        if (q.FirstSlotTime(now, &tw))
            next = tw;
        else
            KP_SchedulerAssertion();
    }
    if (q.heapCount > 0 && q.heap[1].time < next) next = q.heap[1].time;
    if (a.nextWakeTime < next) next = a.nextWakeTime;
    return next;
}
}  // namespace

void KP_ReportRunStop() {
    if (!engine.run.Stepping()) {
        KP_WriteMessageWithTime(msg::kStoppedAt, engine.clock.now);
        return;
    }
    if (engine.ready.Any()) return;
    int64_t next = NextEventTime(engine.queues, engine.activity, engine.clock.now);
    if (next != engine.clock.now) KP_ReportNextStepTime(next);
}

void detail::LoadRunFloatingPointControl() {
#if defined(__x86_64__) || defined(__i386__)
    // x87: all exceptions masked, 64-bit significand, round to nearest.
    // SSE, which carries double arithmetic here: the same masks and rounding.
    const uint16_t cw = 0x033F;
    const uint32_t mxcsr = 0x1F80;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

int KP_RunSimulation() {
    RunControl& run = engine.run;
    RunClock& clock = engine.clock;
    ReadyLists& ready = engine.ready;
    detail::LoadRunFloatingPointControl();
    run.activeCommandWord = run.commandWord;
    KP_ClearBreakpointHit();
    KP_ClearFinished();
    KP_ClearMatchedSignalBreakpoints();
    // The initialisation pass, then an interrupted postponed phase, then
    // the cycle variant; a stop in one skips the rest.
    bool toEnd = run.firstRun && !ExchangeAndResume(&ready.run);
    if (!toEnd) {
        run.firstRun = false;
        if (!ready.run && ready.postponed && run.postponedInterrupted) toEnd = !RunPostponedPhase(run, ready);
    }
    if (!toEnd) {
        run.postponedInterrupted = false;
        CycleEntry entry = KP_ChooseCycleVariant(KP_GetKernelFeatures() & feature::VariantBits);
        entry();
    }
    const TimeQueues& q = engine.queues;
    bool nothingLeft = !ready.Any() && q.wheelCount == 0 && q.heapCount <= 0 && engine.activity.nextWakeTime == kNoTime;
    if (nothingLeft) {
        if (clock.stopTime != kNoTime && clock.stopTime >= clock.now) {
            clock.now = clock.stopTime;
            KP_NotifyTimeAdvance(clock.now);
            KP_WriteMessageWithTime(msg::kStoppedAt, clock.now);
            clock.delta = 0;
        }
        KP_WriteMessage(msg::kNoMoreVectors);
        KP_SetFinished();
    } else {
        KP_ReportRunStop();
    }
    if (clock.DeltaLimitReached()) KP_StopOnDeltaOverflow();
    return 1;
}

}  // namespace kpe
