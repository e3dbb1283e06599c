// The run dispatcher and the general form of the simulation cycle.
#include <bit>

#include "../engine.h"

namespace kpe {

namespace {
inline KP_Process* Next(const KP_Process* p) { return Ptr<KP_Process>(p->link); }

void ClearEventFlags() {
    for (uint32_t i = 0; i < g.eventCount; ++i) g.eventFlags[g.eventList[i]] = 0;
    g.eventCount = 0;
}

// After a break status in the resume loop: the status bits it asks for.
void NoteBreakStatus(uint32_t st) {
    if (st == pstatus::Breakpoint)
        KP_SetBreakpointHit();
    else if (st == pstatus::ErrorStop)
        KP_SetStopped();
}

inline void RunOne(KP_Process* p) {
    g.currentProcess = KP_ProcessIndex(p);
    if (p->flags & kproc::Builtin) {
        g.processStatus = KP_RunBuiltinProcess(g.currentProcess);
    } else {
        // Native process code runs on the execution layer, which is not part
        // of this engine yet: such a process stops the run with an error.
        KP_Notice("Process " + std::to_string(g.currentProcess) +
                  " has compiled code, which this kernel cannot execute yet.");
        g.processStatus = pstatus::ErrorStop;
    }
}

struct VariantRow {
    uint32_t mask;
    CycleEntry entry;
};

// Rows 1 to 16 are the specialised forms.  They are the general form with
// steps left out for features the design does not use, so until they are
// built the general form runs in their place with the same results.
const VariantRow kVariantTable[17] = {
    {0x07FFFFFF, KP_RunCyclesGeneral}, {0x176A00, KP_RunCyclesGeneral}, {0x976A00, KP_RunCyclesGeneral},
    {0x176E00, KP_RunCyclesGeneral},   {0x976E00, KP_RunCyclesGeneral}, {0x176A40, KP_RunCyclesGeneral},
    {0x976A40, KP_RunCyclesGeneral},   {0x176E40, KP_RunCyclesGeneral}, {0x976E40, KP_RunCyclesGeneral},
    {0x176A02, KP_RunCyclesGeneral},   {0x976A02, KP_RunCyclesGeneral}, {0x176E02, KP_RunCyclesGeneral},
    {0x976E02, KP_RunCyclesGeneral},   {0x176A42, KP_RunCyclesGeneral}, {0x976A42, KP_RunCyclesGeneral},
    {0x176E42, KP_RunCyclesGeneral},   {0x976E42, KP_RunCyclesGeneral},
};

// Co-simulation exchanges: no co-simulated components in this engine yet.
inline bool RunPendingComponents() { return true; }
}  // namespace

bool KP_ResumeLoop(KP_Process** list) {
    while (*list) {
        KP_Process* p = *list;
        RunOne(p);
        if (g.processStatus & pstatus::StopBit) {
            NoteBreakStatus(g.processStatus);
            return false;
        }
        p->flags &= ~uint32_t(kproc::Listed);
        *list = Next(p);
        p->link = 0;
        if (g.commandWord & 1) return false;
    }
    return true;
}

int KP_ChosenVariantRow(uint32_t mask) {
    int best = -1;
    int bestExtra = 64;
    for (int r = 0; r < 17; ++r) {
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
    int r = KP_ChosenVariantRow(mask);
    KP_LogChosenKernel(kVariantTable[r].mask);
    return kVariantTable[r].entry;
}

void KP_ResetSimulationQueues() {
    KP_ClearDrivingQueue();
    uint32_t n = g.totals.w[KP_ObjectTotal::Processes];
    g.runList = n ? g.processes : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        g.processes[i].flags |= kproc::Listed;
        g.processes[i].link = i + 1 < n ? WordOf(&g.processes[i + 1]) : 0;
    }
    g.postponedList = nullptr;
    g.guardList = nullptr;
    g.firstRun = true;
    g.nextWakeTime = kNoTime;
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
        while ((d->flags & kdrv::HasNext) && (d->nextFlags & 0xFFFF)) KP_RetireTransaction(d);
    }
}

void KP_RescheduleDriver(KP_Driver* d) {
    if (!(d->flags & kdrv::HasNext)) return;
    KP_DropUnchangedTransactions(d);
    if (!(d->flags & kdrv::HasNext)) return;
    int64_t t = d->nextTime;
    if (t - g.now < 1024) {
        if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
        uint32_t slot = uint32_t(t) & 0x3FF;
        d->wheelLink = g.wheel[slot];
        g.wheel[slot] = WordOf(d);
        d->flags |= kdrv::InWheel;
        ++g.wheelCount;
    } else {
        KP_FarQueueInsert(t, d);
    }
}

void KP_ProcessDueDriver(KP_Driver* d) {
    KP_RetireTransaction(d);
    KP_Info* s = g.infos + d->info;
    constexpr uint32_t dBlock = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x10000 | 0x20000;
    constexpr uint32_t sBlock = 0x4 | 0x10 | 0x40 | 0x80 | 0x800 | 0x2000 | 0x4000 | 0x10000 | 0x80000 | 0x100000;
    if (!(d->flags & dBlock) && (s->flags & kinfo::OneWord) && !(s->flags & sBlock)) {
        uint32_t vi = s->valueIndex;
        g.lastValues[vi] = g.curValues[vi];
        g.lastEvent[vi] = g.now;
        g.curValues[vi] = d->curLo;
        if (s->flags & kinfo::Traced) StoreSignalChange(InfoIndex(s), g.now, nullptr);
        KP_ActivateSensitiveProcesses(s);
        KP_NoteEvent(vi);
        g.eventFlags[vi] = kevent::Event | kevent::Active;
        return;
    }
    KP_ApplyDueDriver(d, s);
    KP_RescheduleDriver(d);
}

namespace {
// Takes every due source at the current time, in order: wheel, heap, timed waits.
void ProcessDue(bool wheelDue, bool heapDue, bool waitsDue) {
    if (wheelDue) {
        uint32_t slot = uint32_t(g.now) & 0x3FF;
        while (g.wheel[slot]) {
            KP_Driver* d = Ptr<KP_Driver>(g.wheel[slot]);
            g.wheel[slot] = d->wheelLink;
            d->wheelLink = 0;
            --g.wheelCount;
            d->flags &= ~uint32_t(kdrv::InWheel);
            KP_ProcessDueDriver(d);
        }
    }
    if (heapDue) {
        while (g.heapCount > 0 && g.heap[1].time == g.now) {
            KP_Driver* d = Ptr<KP_Driver>(g.heap[1].record);
            g.heap[1] = g.heap[g.heapCount];
            --g.heapCount;
            d->flags &= ~uint32_t(kdrv::InHeap);
            FarHeapSiftDown();
            KP_ProcessDueDriver(d);
        }
    }
    if (waitsDue) KP_WakeTimedOutProcesses();
}

// Time of the first non-empty wheel slot from the current time on; false
// when the count says there are entries but no slot holds one.
bool WheelTime(int64_t* out) {
    uint32_t start = uint32_t(g.now) & 0x3FF;
    for (uint32_t k = 0; k < 1024; ++k) {
        if (g.wheel[(start + k) & 0x3FF]) {
            *out = g.now + k;
            return true;
        }
    }
    return false;
}
}  // namespace

int KP_AdvanceTimeGeneral() {
    for (;;) {
        bool haveWheel = false, haveHeap = false, haveWait = false;
        int64_t tw = kNoTime, th = kNoTime, tt = kNoTime;
        if (g.wheelCount != 0) {
            if (WheelTime(&tw))
                haveWheel = true;
            else {
                KP_SchedulerAssertion();
                g.wheelCount = 0;  // the slots are the truth: nothing is queued
            }
        }
        if (g.heapCount > 0) {
            th = g.heap[1].time;
            haveHeap = true;
        }
        if (g.nextWakeTime != kNoTime) {
            tt = g.nextWakeTime;
            haveWait = true;
        }
        if (!haveWheel && !haveHeap && !haveWait) {
            if (!g.postponedList) return 0;
            // Postponed phase, then look again.
            if (!RunPendingComponents()) {
                KP_SetStopped();
                g.postponedInterrupted = true;
                return 0;
            }
            if (!KP_ResumeLoop(&g.postponedList)) {
                g.postponedInterrupted = true;
                return 0;
            }
            g.postponedInterrupted = false;
            continue;
        }
        int64_t T = tw;
        if (th < T) T = th;
        if (tt < T) T = tt;
        bool wheelDue = haveWheel && tw == T, heapDue = haveHeap && th == T, waitsDue = haveWait && tt == T;
        if (T == g.now) {
            ClearEventFlags();
            ++g.delta;
            if (!(g.delta < g.deltaLimit)) return 0;
            KP_NotifyDelta(g.delta);
            ProcessDue(wheelDue, heapDue, waitsDue);
            return 1;
        }
        if (g.postponedList) {
            if (!RunPendingComponents()) {
                KP_SetStopped();
                g.postponedInterrupted = true;
                return 0;
            }
            if (!KP_ResumeLoop(&g.postponedList)) {
                g.postponedInterrupted = true;
                return 0;
            }
            g.postponedInterrupted = false;
            continue;
        }
        ClearEventFlags();
        if (T > g.stopTime) {
            if (g.now != g.stopTime) g.delta = 0;
            g.now = g.stopTime;
            KP_NotifyTimeAdvance(g.now);
            return 0;
        }
        g.now = T;
        g.delta = 0;
        KP_NotifyTimeAdvance(g.now);
        ProcessDue(wheelDue, heapDue, waitsDue);
        return 1;
    }
}

void KP_RunCyclesGeneral() {
    for (;;) {
        if (g.guardList) {
            if (!RunPendingComponents()) {
                KP_SetStopped();
                return;
            }
            if (!KP_ResumeLoop(&g.guardList)) return;
        }
        if (!RunPendingComponents()) {
            KP_SetStopped();
            return;
        }
        while (g.runList) {
            KP_Process* p = g.runList;
            if (!(p->flags & kproc::NotPostponed)) {
                g.runList = Next(p);
                p->link = WordOf(g.postponedList);
                g.postponedList = p;
                continue;
            }
            RunOne(p);
            if (g.processStatus & pstatus::StopBit) {
                NoteBreakStatus(g.processStatus);
                return;
            }
            p->flags &= ~uint32_t(kproc::Listed);
            g.runList = Next(p);
            p->link = 0;
            if (g.commandWord & 1) return;
        }
        if (!KP_AdvanceTimeGeneral()) {
            KP_UpdateDrivingValues();
            return;
        }
        if (g.postCycleUpdate) {
            if (!KP_UpdateDrivingValues()) {
                KP_SetStopped();
                return;
            }
            if (!KP_UpdateEffectiveValues()) {
                KP_SetStopped();
                return;
            }
            g.postCycleUpdate = 0;
            KP_FlushPendingTransactions();
        }
    }
}

void KP_ReportRunStop() {
    if (!(g.commandWord & 1)) {
        KP_WriteMessageWithTime(18, g.now);
        return;
    }
    if (g.runList || g.postponedList || g.guardList) return;
    int64_t next = kNoTime;
    if (g.wheelCount != 0) {
        int64_t tw;
        if (WheelTime(&tw))
            next = tw;
        else
            KP_SchedulerAssertion();
    }
    if (g.heapCount > 0 && g.heap[1].time < next) next = g.heap[1].time;
    if (g.nextWakeTime < next) next = g.nextWakeTime;
    if (next != g.now) KP_ReportNextStepTime(next);
}

void KP_LoadRunFloatingPointControl() {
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
    KP_LoadRunFloatingPointControl();
    g.activeCommandWord = g.commandWord;
    KP_ClearBreakpointHit();
    KP_ClearFinished();
    KP_ClearMatchedSignalBreakpoints();
    bool toEnd = false;
    if (g.firstRun) {
        if (!RunPendingComponents()) {
            KP_SetStopped();
            toEnd = true;
        } else if (!KP_ResumeLoop(&g.runList)) {
            toEnd = true;
        }
    }
    if (!toEnd) {
        g.firstRun = false;
        if (!g.runList && g.postponedList && g.postponedInterrupted) {
            if (!RunPendingComponents()) {
                KP_SetStopped();
                toEnd = true;
            } else if (!KP_ResumeLoop(&g.postponedList)) {
                toEnd = true;
            }
        }
    }
    if (!toEnd) {
        g.postponedInterrupted = false;
        CycleEntry entry = KP_ChooseCycleVariant(KP_GetKernelFeatures() & 0x07FFFFFF);
        entry();
    }
    bool nothingLeft = !g.runList && !g.postponedList && !g.guardList && g.wheelCount == 0 && g.heapCount <= 0 &&
                       g.nextWakeTime == kNoTime;
    if (nothingLeft) {
        if (g.stopTime != kNoTime && g.stopTime >= g.now) {
            g.now = g.stopTime;
            KP_NotifyTimeAdvance(g.now);
            KP_WriteMessageWithTime(18, g.now);
            g.delta = 0;
        }
        KP_WriteMessage(9);
        KP_SetFinished();
    } else {
        KP_ReportRunStop();
    }
    if (!(g.delta < g.deltaLimit)) KP_StopOnDeltaOverflow();
    return 1;
}

}  // namespace kpe
