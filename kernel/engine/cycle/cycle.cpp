// The run dispatcher and the simulation cycle.
//
// The seventeen cycle variants are one definition, Cycle<M, General>,
// instantiated per row of the variant table: a specialised row leaves out,
// at compile time, the steps of the features its mask lacks (postponed
// processes, the trace report of the fast path, built-in processes,
// co-simulation) and has no guard-list or post-cycle step; the general
// variant has every step.  So a row can only differ from the general
// variant where its mask says the design does not need the step.
#include "cycle.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "../context.h"
#include "../code/builtin.h"
#include "../code/builtinrun.h"
#include "../code/machine.h"
#include "kernel/enginemessages.h"
#include "../queues/activity.h"
#include "../signals/plainupdate.h"
#include "kernel/cosimhooks.h"
#include "kernel/stimulatorelements.h"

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

// Native process code runs on the execution layer (code/machine.h).
void ResumeNative(RunningProcess&) { KP_ResumeProcess(); }

// Built-in processes run here with the model's fields of their context set
// once (detail::SetBuiltinModelFields) by whoever resumes a list of
// processes: ResumeAll, the cycle's run and the initialisation pass.
template <bool kBuiltin>
inline void RunOne(RunningProcess& rp, KP_Process* p) {
    rp.current = KP_ProcessIndex(p);
    if (kBuiltin && (p->flags & kproc::Builtin))
        rp.status = detail::RunBuiltinProcess(engine, rp.current);
    else
        ResumeNative(rp);
}

// Takes `p` off `*list`.  A process that p woke while it ran (through an
// immediate update) was pushed in front of it, so p need not be the head.
inline void Unlink(KP_Process** list, KP_Process* p) {
    if (*list == p) {
        *list = Next(p);
    } else {
        KP_Process* q = *list;
        while (q && Next(q) != p) q = Next(q);
        if (q) q->link = p->link;
    }
    p->link = 0;
}

// Resumes `p`, the head of `*list`, and takes it off the list; false when
// the run stops here (a stopping status, which leaves p listed, or a step).
template <bool kBuiltin>
inline bool ResumeHead(KP_Process** list, KP_Process* p) {
    RunOne<kBuiltin>(engine.process, p);
    const uint32_t st = engine.process.status;
    if (st & pstatus::StopBit) {
        NoteBreakStatus(st);
        return false;
    }
    p->flags &= ~uint32_t(kproc::Listed);
    Unlink(list, p);
    return !engine.run.Stepping();
}

template <bool kBuiltin>
bool ResumeAll(KP_Process** list) {
    if (kBuiltin) detail::SetBuiltinModelFields(engine);
    while (*list)
        if (!ResumeHead<kBuiltin>(list, *list)) return false;
    return true;
}

// Co-simulation: components that are due connect, queued ones exchange.
inline bool RunPendingComponents() { return KP_RunCosimStep(); }

// A driver's new current value reaches its scalar, a plain one by the fast
// path of signals/plainupdate.h.  kTrace: the fast path reports traced
// changes; kStimuli: the general path has the stimulator interplay (the
// general variant).  False when the general path took it.
template <bool kTrace, bool kStimuli>
inline bool ApplyDriver(KP_Driver* d) {
    KP_Info* s = engine.tables.infos + d->info;
    if (IsPlainUpdate(d, s)) {
        UpdatePlainScalar<kTrace>(engine, s, d->info, d->curLo, engine.clock.now);
        return true;
    }
    if (kStimuli)
        KP_ApplyDueDriver(d, s);
    else
        KP_ApplyDueDriverNoStimuli(d, s);
    return false;
}

// One due driver.
template <bool kTrace, bool kStimuli>
inline void DueDriver(KP_Driver* d) {
    KP_RetireTransaction(d);
    // A stimulator element carries one value at a time and queues its next
    // one itself.
    if (!ApplyDriver<kTrace, kStimuli>(d) && !(kStimuli && KP_StimulatorKindBits(d))) KP_RescheduleDriver(d);
}

// The earliest time of each source of events: the wheel, the far heap and
// the timed waits (kNoTime where nothing is queued).  A wheel whose count
// says it holds transactions that no slot has is a scheduler assertion; the
// slots are the truth, so the count is cleared.
struct SourceTimes {
    int64_t wheel = kNoTime, heap = kNoTime, waits = kNoTime;
    bool haveWheel = false, haveHeap = false, haveWait = false;
    int64_t Earliest() const { return std::min(wheel, std::min(heap, waits)); }
};
inline SourceTimes NextSourceTimes(TimeQueues& q, const Activity& a, int64_t now) {
    SourceTimes s;
    if (q.wheelCount != 0) {
        if (q.FirstSlotTime(now, &s.wheel)) {
            s.haveWheel = true;
        } else {
            KP_SchedulerAssertion();
            s.wheel = kNoTime;
            q.wheelCount = 0;
        }
    }
    if (q.heapCount > 0) {
        s.heap = q.heap[1].time;
        s.haveHeap = true;
    }
    if (a.nextWakeTime != kNoTime) {
        s.waits = a.nextWakeTime;
        s.haveWait = true;
    }
    return s;
}

// One cycle variant.  M is its row's mask; General adds the steps no
// specialised row has (guard list, post-cycle updates, stimulators).
template <uint32_t M, bool General>
struct Cycle {
    static constexpr bool kPostponed = General || (M & feature::Postponed);
    static constexpr bool kTraced = General || (M & feature::Traced);
    static constexpr bool kBuiltin = General || (M & feature::Builtin);
    static constexpr bool kCosim = General || (M & feature::Cosim);

    // The co-simulation exchange; false (stopped) when it failed.
    static bool Exchange() {
        if constexpr (kCosim) {
            if (!RunPendingComponents()) {
                KP_SetStopped();
                return false;
            }
        }
        return true;
    }

    // The postponed phase: an interruption is remembered so that the next
    // run finishes the phase first.
    static bool PostponedPhase(RunControl& run, ReadyLists& ready) {
        if (!Exchange() || !ResumeAll<kBuiltin>(&ready.postponed)) {
            run.postponedInterrupted = true;
            return false;
        }
        run.postponedInterrupted = false;
        return true;
    }

    // Every due source at the current time, in order: wheel, heap, timed waits.
    static void ProcessDue(TimeQueues& q, int64_t now, bool wheelDue, bool heapDue, bool waitsDue) {
        if (wheelDue) {
            const uint32_t slot = WheelSlot(now);
            while (KP_Driver* d = q.TakeSlotHead(slot)) DueDriver<kTraced, General>(d);
        }
        if (heapDue) {
            while (q.HeapDueAt(now)) DueDriver<kTraced, General>(q.TakeHeapTop());
        }
        if (waitsDue) KP_WakeTimedOutProcesses();
    }

    static int Advance() {
        TimeQueues& q = engine.queues;
        RunClock& clock = engine.clock;
        ReadyLists& ready = engine.ready;
        for (;;) {
            const SourceTimes src = NextSourceTimes(q, engine.activity, clock.now);
            const bool haveWheel = src.haveWheel, haveHeap = src.haveHeap, haveWait = src.haveWait;
            const int64_t tw = src.wheel, th = src.heap, tt = src.waits;
            const bool commitDue = engine.updates.commit != nullptr;
            if (!haveWheel && !haveHeap && !haveWait && !commitDue) {
                if constexpr (kPostponed) {
                    if (!ready.postponed) return 0;
                    if (!PostponedPhase(engine.run, ready)) return 0;
                    continue;
                } else {
                    return 0;
                }
            }
            int64_t T = commitDue ? clock.now : tw;
            if (tw < T) T = tw;
            if (th < T) T = th;
            if (tt < T) T = tt;
            const bool wheelDue = haveWheel && tw == T, heapDue = haveHeap && th == T, waitsDue = haveWait && tt == T;
            if (T == clock.now) {
                engine.events.ClearFlags(engine.tables.eventFlags);
                ++clock.delta;
                if (clock.DeltaLimitReached()) return 0;
                KP_NotifyDelta(clock.delta);
                if (commitDue) std::exchange(engine.updates.commit, nullptr)();
                ProcessDue(q, clock.now, wheelDue, heapDue, waitsDue);
                return 1;
            }
            // Time moves on: the postponed processes run first.
            if constexpr (kPostponed) {
                if (ready.postponed) {
                    if (!PostponedPhase(engine.run, ready)) return 0;
                    continue;
                }
            }
            // Value breakpoints are checked once the time step is over (only
            // the general variant admits signal breakpoints).
            if constexpr (General) {
                if ((engine.run.featureMask & feature::SignalBreakpoints) && KP_NotifyTimeStepEnd()) return 0;
            }
            engine.events.ClearFlags(engine.tables.eventFlags);
            if (T > clock.stopTime) {
                // Stopping at the stop time; a run already there reports no
                // second time advance.
                if (clock.now != clock.stopTime) {
                    clock.delta = 0;
                    clock.now = clock.stopTime;
                    KP_NotifyTimeAdvance(clock.now);
                }
                return 0;
            }
            clock.now = T;
            clock.delta = 0;
            // Control's output hears of the new time before anything due is
            // taken: it may queue its stimulators' next events (for a later
            // time, never this one's due flags) and move the stop time to
            // now to end the run after this time step (a host's break).
            KP_NotifyTimeAdvance(clock.now);
            ProcessDue(q, clock.now, wheelDue, heapDue, waitsDue);
            return 1;
        }
    }

    static void Run() {
        ReadyLists& ready = engine.ready;
        if constexpr (kBuiltin) detail::SetBuiltinModelFields(engine);
        for (;;) {
            if constexpr (General) {
                if (ready.guard && (!Exchange() || !ResumeAll<true>(&ready.guard))) return;
            }
            if (!Exchange()) return;
            while (KP_Process* p = ready.run) {
                if constexpr (kPostponed) {
                    if (!(p->flags & kproc::NotPostponed)) {
                        // A postponed process moves to the postponed list.
                        ready.run = Next(p);
                        ReadyLists::Push(ready.postponed, p);
                        continue;
                    }
                }
                if (!ResumeHead<kBuiltin>(&ready.run, p)) return;
            }
            if (!Advance()) {
                // The run ends here whatever the pass reports.
                static_cast<void>(KP_UpdateDrivingValues());
                return;
            }
            if constexpr (General) {
                if (engine.updates.postCycleUpdate) {
                    if (!KP_UpdateDrivingValues() || !KP_UpdateEffectiveValues()) {
                        KP_SetStopped();
                        return;
                    }
                    if (KP_HasActiveStimulators()) KP_ProcessActiveStimulators();
                    // A deposit may have queued a conversion: the passes
                    // take it after the next cycle.
                    engine.updates.postCycleUpdate =
                        (engine.updates.driving.empty() && engine.updates.effective.empty()) ? 0 : 1;
                    KP_FlushPendingTransactions();
                }
            }
        }
    }
};

using General = Cycle<feature::VariantBits, true>;

struct VariantRow {
    uint32_t mask;
    CycleEntry entry;
};

// Rows 1 to 16: the base mask 0x176A00 with every subset of 0x800000
// (postponed), 0x400 (traced), 0x40 (built-in) and 0x2 (co-simulation).
#define KPE_SPECIAL_ROW(m) \
    { m, &Cycle<m, false>::Run }
const VariantRow kVariantTable[detail::kVariantRows] = {
    {feature::VariantBits, KP_RunCyclesGeneral},
    KPE_SPECIAL_ROW(0x176A00),
    KPE_SPECIAL_ROW(0x976A00),
    KPE_SPECIAL_ROW(0x176E00),
    KPE_SPECIAL_ROW(0x976E00),
    KPE_SPECIAL_ROW(0x176A40),
    KPE_SPECIAL_ROW(0x976A40),
    KPE_SPECIAL_ROW(0x176E40),
    KPE_SPECIAL_ROW(0x976E40),
    KPE_SPECIAL_ROW(0x176A02),
    KPE_SPECIAL_ROW(0x976A02),
    KPE_SPECIAL_ROW(0x176E02),
    KPE_SPECIAL_ROW(0x976E02),
    KPE_SPECIAL_ROW(0x176A42),
    KPE_SPECIAL_ROW(0x976A42),
    KPE_SPECIAL_ROW(0x176E42),
    KPE_SPECIAL_ROW(0x976E42),
};
#undef KPE_SPECIAL_ROW
}  // namespace

bool detail::ResumeLoop(KP_Process** list) { return ResumeAll<true>(list); }

int detail::ChosenVariantRow(uint32_t mask) {
    int best = -1;
    int bestExtra = 64;
    for (int r = 0; r < kVariantRows; ++r) {
        const uint32_t row = kVariantTable[r].mask;
        if ((row & mask) != mask) continue;
        const int extra = std::popcount(row & ~mask);
        if (extra == 0) return r;
        if (extra < bestExtra) {
            best = r;
            bestExtra = extra;
        }
    }
    return best;
}

uint32_t detail::VariantRowMask(int row) { return kVariantTable[row].mask; }

CycleEntry KP_ChooseCycleVariant(uint32_t mask) {
    const int r = detail::ChosenVariantRow(mask);
    KP_LogChosenKernel(kVariantTable[r].mask);
    return kVariantTable[r].entry;
}

void KP_ResetSimulationQueues() {
    const ModelTables& t = engine.tables;
    ReadyLists& ready = engine.ready;
    // The scalars leave the emptied queues with their marks, so that they
    // can be queued again.
    constexpr uint32_t kQueueMarks = kinfo::QueuedResolution | kinfo::QueuedDrivingConv | kinfo::QueuedEffective;
    engine.updates.driving.ForEach([](KP_Info* s) { s->flags &= ~kQueueMarks; });
    engine.updates.effective.ForEach([](KP_Info* s) { s->flags &= ~kQueueMarks; });
    engine.updates.Clear();
    // Every process runs in the initialisation pass, in index order.
    const uint32_t n = t.Count(KP_ObjectTotal::Processes);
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
        // The value of a 4-byte scalar is its low word.
        const bool lowOnly = engine.tables.infos[d->info].flags & kinfo::OneWord;
        while ((d->flags & kdrv::HasNext) && d->nextLo == d->curLo && (lowOnly || d->nextHi == d->curHi)) {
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

void KP_QueueDriverAtNextTime(KP_Driver* d) { detail::QueueByHorizon(d); }

void KP_RescheduleDriver(KP_Driver* d) {
    if (!(d->flags & kdrv::HasNext)) return;
    KP_DropUnchangedTransactions(d);
    if (!(d->flags & kdrv::HasNext)) return;
    KP_QueueDriverAtNextTime(d);
}

void KP_ProcessDueDriver(KP_Driver* d) { DueDriver<true, true>(d); }

void KP_RequestDeltaCommit(DeltaCommit commit) { engine.updates.commit = commit; }

void KP_CommitDriverValue(KP_Driver* d, uint32_t value) {
    SetDriverValue(d, value);
    static_cast<void>(ApplyDriver<true, true>(d));
}
void KP_ProcessDueDriverTraced(KP_Driver* d) { DueDriver<true, false>(d); }
void KP_ProcessDueDriverPlain(KP_Driver* d) { DueDriver<false, false>(d); }

int KP_AdvanceTimeGeneral() { return General::Advance(); }

void KP_RunCyclesGeneral() { General::Run(); }

namespace {
// The initialisation pass: every process runs once up to its first wait,
// the postponed ones after all others, in index order (they wait in the
// postponed list, whose phase the dispatcher runs next).  False when the
// pass was interrupted.
bool InitialisationPass(RunControl& run, ReadyLists& ready) {
    if (!RunPendingComponents()) {
        KP_SetStopped();
        return false;
    }
    KP_Process* last = ready.postponed;
    while (last && last->link) last = Next(last);
    detail::SetBuiltinModelFields(engine);
    while (KP_Process* p = ready.run) {
        if (!(p->flags & kproc::NotPostponed)) {
            ready.run = Next(p);
            p->link = 0;
            if (last)
                last->link = WordOf(p);
            else
                ready.postponed = p;
            last = p;
            run.postponedInterrupted = true;
            continue;
        }
        if (!ResumeHead<true>(&ready.run, p)) return false;
    }
    return true;
}
}  // namespace

void KP_ReportRunStop() {
    if (!engine.run.Stepping()) {
        KP_WriteMessageWithTime(msg::kStoppedAt, engine.clock.now);
        return;
    }
    if (engine.ready.Any()) return;
    const int64_t next = NextSourceTimes(engine.queues, engine.activity, engine.clock.now).Earliest();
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
    struct AtTheEnd {
        ~AtTheEnd() {
            if (BuiltinHooks.runEnded) BuiltinHooks.runEnded();
        }
    } atTheEnd;
    RunControl& run = engine.run;
    RunClock& clock = engine.clock;
    ReadyLists& ready = engine.ready;
    detail::LoadRunFloatingPointControl();
    // Time never runs backwards, whatever stop time the caller set.
    if (clock.stopTime < clock.now) clock.stopTime = clock.now;
    run.activeCommandWord = run.commandWord;
    KP_ClearBreakpointHit();
    KP_ClearFinished();
    KP_ClearMatchedSignalBreakpoints();
    // The initialisation pass, then an interrupted postponed phase, then
    // the cycle variant; a stop in one skips the rest.
    bool toEnd = run.firstRun && !InitialisationPass(run, ready);
    if (!toEnd) {
        run.firstRun = false;
        if (!ready.run && ready.postponed && run.postponedInterrupted) {
            if (!RunPendingComponents()) {
                KP_SetStopped();
                toEnd = true;
            } else {
                toEnd = !ResumeAll<true>(&ready.postponed);
            }
        }
    }
    if (!toEnd) {
        run.postponedInterrupted = false;
        const CycleEntry entry = KP_ChooseCycleVariant(KP_GetKernelFeatures() & feature::VariantBits);
        entry();
    }
    const TimeQueues& q = engine.queues;
    const bool nothingLeft = !ready.Any() && q.wheelCount == 0 && q.heapCount <= 0 &&
                             engine.activity.nextWakeTime == kNoTime && !engine.updates.commit;
    if (nothingLeft) {
        if (clock.stopTime != kNoTime && clock.stopTime >= clock.now) {
            if (clock.stopTime != clock.now) {
                clock.now = clock.stopTime;
                KP_NotifyTimeAdvance(clock.now);
            }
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
