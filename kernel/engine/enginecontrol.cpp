// What simulator control reaches of the engine (kernel/enginecontrol.h):
// each call reads or sets one part of the default engine.  Binding and
// restarting a model are in modellife.cpp.
#include "kernel/enginecontrol.h"

#include "arena.h"
#include "code/builtin.h"
#include "context.h"
#include "cycle/cycle.h"
#include "kernel/designqueries.h"
#include "queues/activity.h"
#include "queues/timequeue.h"
#include "runtime/images.h"
#include "runtime/positions.h"

namespace kpe {

// True from the creation of the cycle object on, even if no cycle has run yet.
bool ModelStarted() { return simCyclePtr != nullptr; }

void NotifyBuiltinsModelBound(std::string& note) {
    // The hook is optional; with none installed, `note` keeps the text the caller passed in.
    if (BuiltinHooks.modelBound) BuiltinHooks.modelBound(note);
}

const ModelTables& BoundTables() { return engine.tables; }
const kmaps::List* UncontList(const KP_Info* s) { return engine.maps.UncontList(s); }

int64_t CurrentTime() { return engine.clock.now; }
uint32_t CurrentDelta() { return engine.clock.delta; }
void SetCurrentTime(int64_t time) { engine.clock.now = time; }
int64_t TimeAfter(int64_t delay) { return engine.clock.After(delay); }
void SetStopTime(int64_t time) { engine.clock.stopTime = time; }
void SetDeltaLimit(uint32_t limit) { engine.clock.deltaLimit = limit; }

uint32_t RunStatus() { return engine.run.runStatus.load(); }
// Setting and clearing bits are single atomic read-modify-write steps, so bits changed by another
// thread in between are not lost; AssignRunStatus replaces the whole word and drops them.
void SetRunStatusBits(uint32_t bits) { engine.run.runStatus.fetch_or(bits); }
void ClearRunStatusBits(uint32_t bits) { engine.run.runStatus.fetch_and(~bits); }
void AssignRunStatus(uint32_t word) { engine.run.runStatus.store(word); }
void SetRunCommand(uint16_t command) { engine.run.commandWord = command; }
void SetRunFlags(uint16_t flags) { engine.run.runFlags = flags; }
void SetElaborating(bool on) { engine.run.elaborationFlag = on; }
void ResetFeatures() { engine.run.featureMask = feature::Initial; }
void AddFeatures(uint32_t bits) { engine.run.featureMask |= bits; }

std::optional<int64_t> ReadTimeValue(const std::string& text) { return PhysicalValue(TimeType(), text); }

void ReserveFarHeap(int32_t entries) {
    const int32_t capacity = engine.queues.HeapCapacity();
    // Heap entries are 1-based, so holding `entries` of them takes a capacity of at least entries
    // + 1. With capacity 300 and 300 entries wanted, the request is for 1 more. A failed growth is
    // ignored and leaves the old capacity.
    if (entries >= capacity) static_cast<void>(KP_GrowFarHeap(entries - capacity + 1));
}

uint32_t RunningProcessIndex() { return engine.process.current; }

StatementSite RunningStatement() {
    const uint32_t* esp = Ptr<uint32_t>(engine.process.entryStackPointer);
    if (!engine.process.entryStackPointer || !ModelArena().Contains(esp)) return {};
    // The stack word is used as a return address, which points past its call; one less lies inside
    // the call, so the lookup finds the calling statement and not the one after it.
    const PositionRecord* r = KP_FindPositionRecord(*esp - 1);
    if (!r) return {};
    return {Design().SourceName(r->file), r->line};
}

namespace {
// Removes the processes marked `mark` from a ready list, keeping the order
// of the rest.
void DropMarkedFromReadyList(KP_Process*& head, uint32_t mark) {
    KP_Process* kept = nullptr;
    KP_Process* tail = nullptr;
    for (KP_Process* p = head; p;) {
        // Read before the record is changed, since dropping it zeroes its link.
        KP_Process* next = Ptr<KP_Process>(p->link);
        if (p->flags & mark) {
            p->link = 0;
            p->flags &= ~uint32_t(kproc::Listed);
        } else {
            if (tail)
                tail->link = WordOf(p);
            else
                kept = p;
            tail = p;
        }
        p = next;
    }
    // The last kept record may still link to a dropped one: from A, B, C with B and C marked, A
    // would still lead to B.
    if (tail) tail->link = 0;
    head = kept;
}

void DropMarkedFromReadyLists(ReadyLists& ready, uint32_t mark) {
    DropMarkedFromReadyList(ready.run, mark);
    DropMarkedFromReadyList(ready.postponed, mark);
    DropMarkedFromReadyList(ready.guard, mark);
}

// The pending transactions of the marked processes' drivers leave the wheel
// and the far heap.
void UnqueueMarkedDrivers(const ModelTables& t, uint32_t mark) {
    for (uint32_t i = 0, n = t.Count(KP_ObjectTotal::Drivers); i < n; ++i) {
        KP_Driver* d = t.drivers + i;
        // The owner test must come before the next line, which uses the owner as a table index.
        if ((d->flags & kdrv::StimKindBits) || d->owner < 0) continue;
        if (!(t.processes[d->owner].flags & mark)) continue;
        if (d->flags & kdrv::Queued) KP_UnlinkDriverFromTimeQueue(d);
    }
}
}  // namespace

// The caller must have set `mark` on the processes beforehand: the queue and ready-list passes
// find them by it alone, so it is cleared only afterwards.
void WithdrawProcesses(std::span<const uint32_t> processes, uint32_t mark, uint32_t withdrawn) {
    const ModelTables& t = engine.tables;
    Activity& activity = engine.activity;
    UnqueueMarkedDrivers(t, mark);
    DropMarkedFromReadyLists(engine.ready, mark);
    for (uint32_t p : processes) {
        KP_Process* r = t.processes + p;
        r->flags &= ~mark;
        // Listed is set again although the process is now on no ready list, so a test of that flag
        // sees it as already listed.
        r->flags |= withdrawn | kproc::Listed;
        activity.RemoveFromPal(t.processes, p);
    }
    // Computed once after all removals, as a removed entry may have held the earliest wake time.
    activity.UpdateNextWakeTime();
}

void SetRunOutput(RunOutput* output) {
    // An installed trace batch belongs to the output that goes.
    WithdrawTraceBatch();
    engine.neighbours.output = output;
}

}  // namespace kpe
