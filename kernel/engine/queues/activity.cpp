// Process activation: the timed-wait list (PAL), pending drivers, the
// restart chain and a few queries on scalars and drivers.
#include "activity.h"

#include <cstring>

#include "../arena.h"
#include "../context.h"
#include "kernel/managers.h"

namespace kpe {

// ---------------------------------------------------------------------------
// TimedWaitList
// ---------------------------------------------------------------------------
namespace {
// A fixed mix of the process index: the tree's shape depends on nothing
// but the operations, so runs repeat exactly.
uint32_t PriorityOf(uint32_t process) {
    uint64_t z = uint64_t(process) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t(z ^ (z >> 31));
}
}  // namespace

void TimedWaitList::Reset(uint32_t processes) {
    // Fresh zero pages: only those of processes that wait for a time are
    // ever written (and so resident).
    slotOf_.Release();
    if (processes) slotOf_.Resize(processes);
    nodes_.clear();
    root_ = first_ = last_ = kNone;
}

void TimedWaitList::Grow(uint32_t processes) {
    slotOf_.Resize(processes);
}

void TimedWaitList::Release() {
    slotOf_.Release();
    std::vector<Node>().swap(nodes_);
    root_ = first_ = last_ = kNone;
}

void TimedWaitList::Replace(uint32_t process, uint32_t entry, int64_t time) {
    Node& n = nodes_[SlotOf(process)];
    n.entry = entry;
    n.time = time;
}

uint32_t TimedWaitList::Leftmost() const {
    uint32_t x = root_;
    if (x == kNone) return kNone;
    while (nodes_[x].left != kNone) x = nodes_[x].left;
    return x;
}

uint32_t TimedWaitList::NextSlot(uint32_t x) const {
    if (nodes_[x].right != kNone) {
        x = nodes_[x].right;
        while (nodes_[x].left != kNone) x = nodes_[x].left;
        return x;
    }
    uint32_t p = nodes_[x].parent;
    while (p != kNone && nodes_[p].right == x) {
        x = p;
        p = nodes_[p].parent;
    }
    return p;
}

uint32_t TimedWaitList::PrevSlot(uint32_t x) const {
    if (nodes_[x].left != kNone) {
        x = nodes_[x].left;
        while (nodes_[x].right != kNone) x = nodes_[x].right;
        return x;
    }
    uint32_t p = nodes_[x].parent;
    while (p != kNone && nodes_[p].left == x) {
        x = p;
        p = nodes_[p].parent;
    }
    return p;
}

uint32_t TimedWaitList::Position(uint32_t process) const {
    uint32_t x = SlotOf(process);
    uint32_t pos = SizeOf(nodes_[x].left) + 1;
    for (uint32_t p = nodes_[x].parent; p != kNone; x = p, p = nodes_[p].parent)
        if (nodes_[p].right == x) pos += SizeOf(nodes_[p].left) + 1;
    return pos;
}

void TimedWaitList::CountAround(int64_t time, uint32_t* less, uint32_t* notAbove) const {
    uint32_t c = 0, x = root_;
    // One path while the nodes are before or after the run of `time`.
    while (x != kNone && nodes_[x].time != time) {
        const Node& n = nodes_[x];
        if (n.time < time) {
            c += SizeOf(n.left) + 1;
            x = n.right;
        } else {
            x = n.left;
        }
    }
    if (x == kNone) {
        *less = *notAbove = c;
        return;
    }
    // Then the run's start on the left, its end on the right.
    uint32_t lo = c, hi = c + SizeOf(nodes_[x].left) + 1;
    for (uint32_t y = nodes_[x].left; y != kNone;) {
        const Node& n = nodes_[y];
        if (n.time < time) {
            lo += SizeOf(n.left) + 1;
            y = n.right;
        } else {
            y = n.left;
        }
    }
    for (uint32_t y = nodes_[x].right; y != kNone;) {
        const Node& n = nodes_[y];
        if (n.time <= time) {
            hi += SizeOf(n.left) + 1;
            y = n.right;
        } else {
            y = n.left;
        }
    }
    *less = lo;
    *notAbove = hi;
}

void TimedWaitList::Split(uint32_t t, uint32_t k, uint32_t& l, uint32_t& r) {
    if (t == kNone) {
        l = r = kNone;
        return;
    }
    uint32_t ls = SizeOf(nodes_[t].left);
    if (k <= ls) {
        uint32_t sub = nodes_[t].left;
        Split(sub, k, l, nodes_[t].left);
        SetParent(nodes_[t].left, t);
        r = t;
    } else {
        uint32_t sub = nodes_[t].right;
        Split(sub, k - ls - 1, nodes_[t].right, r);
        SetParent(nodes_[t].right, t);
        l = t;
    }
    Pull(t);
    nodes_[t].parent = kNone;
}

uint32_t TimedWaitList::Merge(uint32_t a, uint32_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (nodes_[a].priority > nodes_[b].priority) {
        uint32_t m = Merge(nodes_[a].right, b);
        nodes_[a].right = m;
        nodes_[m].parent = a;
        Pull(a);
        return a;
    }
    uint32_t m = Merge(a, nodes_[b].left);
    nodes_[b].left = m;
    nodes_[m].parent = b;
    Pull(b);
    return b;
}

void TimedWaitList::RotateUp(uint32_t x) {
    uint32_t p = nodes_[x].parent, g = nodes_[p].parent;
    if (nodes_[p].left == x) {
        nodes_[p].left = nodes_[x].right;
        SetParent(nodes_[p].left, p);
        nodes_[x].right = p;
    } else {
        nodes_[p].right = nodes_[x].left;
        SetParent(nodes_[p].right, p);
        nodes_[x].left = p;
    }
    nodes_[p].parent = x;
    nodes_[x].parent = g;
    if (g == kNone)
        root_ = x;
    else if (nodes_[g].left == p)
        nodes_[g].left = x;
    else
        nodes_[g].right = x;
    Pull(p);
    Pull(x);
}

void TimedWaitList::InsertAt(uint32_t position, uint32_t process, uint32_t entry, int64_t time) {
    uint32_t x = SlotOf(process);
    if (x == kNone) {
        x = uint32_t(nodes_.size());
        slotOf_[process] = x + 1;
        nodes_.push_back(Node{kNone, kNone, kNone, 0, PriorityOf(process), 0, 0, process});
    }
    Node& n = nodes_[x];
    n.entry = entry;
    n.time = time;
    n.left = n.right = n.parent = kNone;
    n.size = 1;
    const uint32_t count = Count();
    if (position == 1) first_ = x;
    if (position == count + 1) last_ = x;
    if (root_ == kNone) {
        root_ = x;
        return;
    }
    // Down to the leaf place of the position, then up by rotations while x
    // outranks its parent (expected fewer than two).
    uint32_t k = position - 1, t = root_;
    for (;;) {
        ++nodes_[t].size;
        uint32_t ls = SizeOf(nodes_[t].left);
        if (k <= ls) {
            if (nodes_[t].left == kNone) {
                nodes_[t].left = x;
                break;
            }
            t = nodes_[t].left;
        } else {
            k -= ls + 1;
            if (nodes_[t].right == kNone) {
                nodes_[t].right = x;
                break;
            }
            t = nodes_[t].right;
        }
    }
    nodes_[x].parent = t;
    while (nodes_[x].parent != kNone && nodes_[nodes_[x].parent].priority < nodes_[x].priority) RotateUp(x);
}

void TimedWaitList::Unlist(uint32_t x) {
    Node& n = nodes_[x];
    n.left = n.right = n.parent = kNone;
    n.size = 0;
}

void TimedWaitList::Erase(uint32_t process) {
    const uint32_t x = SlotOf(process);
    if (x == first_) first_ = NextSlot(x);
    if (x == last_) last_ = PrevSlot(x);
    uint32_t m = Merge(nodes_[x].left, nodes_[x].right);
    uint32_t parent = nodes_[x].parent;
    SetParent(m, parent);
    if (parent == kNone)
        root_ = m;
    else if (nodes_[parent].left == x)
        nodes_[parent].left = m;
    else
        nodes_[parent].right = m;
    for (uint32_t a = parent; a != kNone; a = nodes_[a].parent) --nodes_[a].size;
    Unlist(x);
}

void TimedWaitList::EraseFirst(uint32_t k) {
    if (k == 0) return;
    uint32_t l, r;
    Split(root_, k, l, r);
    root_ = r;
    first_ = Leftmost();
    if (root_ == kNone) last_ = kNone;
    // Unlist the split-off part, walking it without recursion.
    while (l != kNone) {
        uint32_t x = l;
        if (nodes_[x].left != kNone) {
            // Rotate the left child up so the walk stays on one spine.
            uint32_t y = nodes_[x].left;
            nodes_[x].left = nodes_[y].right;
            nodes_[y].right = x;
            l = y;
            continue;
        }
        l = nodes_[x].right;
        Unlist(x);
    }
}

std::vector<uint32_t> TimedWaitList::Entries() const {
    std::vector<uint32_t> v;
    v.reserve(Count());
    for (uint32_t x = first_; x != kNone; x = NextSlot(x)) v.push_back(nodes_[x].entry);
    return v;
}

// ---------------------------------------------------------------------------
// The timed-wait list of the default engine
// ---------------------------------------------------------------------------
namespace {

constexpr uint32_t kNone = TimedWaitList::kNone;

// Where the insertion search of a sorted array of n entries (1-based) puts
// a new time t, given the run of entries equal to t at positions [a, b]
// (b = a - 1 when there is none), when time(1) < t < time(n).  A binary
// search that stops at the first probe equal to t and goes in front of it;
// otherwise in front of the first later entry.  The probes depend on the
// positions alone, so the search runs on them.
uint32_t SearchPosition(uint32_t n, uint32_t a, uint32_t b) {
    uint32_t lo = 1, hi = n;
    for (;;) {
        uint32_t gap = hi - lo - 1;
        if (gap >= 3) {
            uint32_t mid = lo + (gap + 1) / 2;
            if (mid < a)
                lo = mid;  // time(mid) < t
            else if (mid > b)
                hi = mid;  // time(mid) > t
            else
                return mid;
            continue;
        }
        if (gap == 0) return hi;
        if (lo + 1 >= a) return lo + 1;  // t <= time(lo + 1)
        if (gap == 1) return hi;
        return lo + 2 >= a ? lo + 2 : hi;
    }
}

}  // namespace

void Activity::AddToPal(KP_Process* processes, const KP_Wait* wait) {
    TimedWaitList& L = pal;
    const uint32_t e = wait->self;
    const int64_t t0 = wait->WakeTime();
    const uint32_t x = wait->process;
    KP_Process* P = processes + x;
    if (x >= L.Capacity()) L.Grow(x + 1);
    if (L.Listed(x)) {
        // A new time that keeps the order replaces the entry in place.
        uint32_t before = L.Prev(x), after = L.Next(x);
        bool leftOk = before == kNone || t0 >= L.Time(before);
        bool rightOk = after == kNone || t0 <= L.Time(after);
        if (leftOk && rightOk) {
            L.Replace(x, e, t0);
            return;
        }
        L.Erase(x);
    }
    // A new entry goes in front of the entries with the same time when that
    // time is the earliest, behind them when it is the latest, and in front
    // of the equal entry the search meets otherwise; callers see the
    // wake-up order that follows.
    const uint32_t n = L.Count();
    uint32_t q;
    if (n == 0 || t0 <= L.Time(L.First())) {
        q = 1;
    } else if (t0 >= L.Time(L.Last())) {
        q = n + 1;
    } else {
        uint32_t less, notAbove;
        L.CountAround(t0, &less, &notAbove);
        q = SearchPosition(n, less + 1, notAbove);
    }
    L.InsertAt(q, x, e, t0);
    P->palPosition = 1;
}

void Activity::RemoveFromPal(KP_Process* processes, uint32_t process) {
    if (!pal.Listed(process)) return;
    pal.Erase(process);
    processes[process].palPosition = 0;
}

int64_t Activity::EarliestWakeTime() const {
    const uint32_t f = pal.First();
    return f == kNone ? kNoTime : pal.Time(f);
}

void Activity::WakeDue(KP_Process* processes, int64_t now, ReadyLists& ready) {
    TimedWaitList& L = pal;
    uint32_t k = 0;
    for (uint32_t x = L.First(); x != kNone && L.Time(x) == now; x = L.Next(x)) {
        KP_Process* P = processes + x;
        if (!(P->flags & kproc::Listed)) {
            P->flags &= ~uint32_t(kproc::TimedOutMark);
            P->flags |= kproc::Listed;
            ReadyLists::Push(ready.run, P);
        }
        P->palPosition = 0;
        ++k;
    }
    L.EraseFirst(k);
    UpdateNextWakeTime();
}

KP_Process* Activity::ChainForRestart(KP_Process* processes, uint32_t count) {
    // The chain links by index, not by address, during the restart pass.
    uint32_t L = lastChain;
    for (uint32_t i = 0; i < count; ++i) {
        processes[L].link = i;
        L = i;
    }
    lastChain = L;
    processes[L].flags |= kproc::LastOfChain;
    flags |= activityflag::Restarting;
    return processes + L;
}

void Activity::Open(uint32_t processes) {
    pal.Reset(processes);
    pendingDrivers.clear();
    pendingDrivers.reserve(1000);
    flags = 0;
    lastChain = 0;
    exists = true;
}

void Activity::Close() {
    pal.Release();
    pendingDrivers.clear();
    exists = false;
}

void KP_RemoveFromPal(uint32_t process) { engine.activity.RemoveFromPal(engine.tables.processes, process); }

int64_t KP_GetEarliestWakeTime() { return engine.activity.EarliestWakeTime(); }

void KP_UpdateNextWakeTime() { engine.activity.UpdateNextWakeTime(); }

void KP_WakeTimedOutProcesses() { engine.activity.WakeDue(engine.tables.processes, engine.clock.now, engine.ready); }

void KP_DropProcessWaits(uint32_t processIndex) {
    if (engine.tables.processes[processIndex].flags & kproc::DynamicWait) KP_CancelWait(processIndex);
    KP_UpdateNextWakeTime();
}

void KP_AddPendingDriver(KP_Driver* driver) { engine.activity.pendingDrivers.push_back(Word(driver)); }

KP_Process* KP_ChainProcessesForRestart() {
    const ModelTables& t = engine.tables;
    return engine.activity.ChainForRestart(t.processes, t.Count(KP_ObjectTotal::Processes));
}

bool KP_IsInfoActiveNow(const KP_Info* r) {
    const ModelTables& t = engine.tables;
    int64_t now = engine.clock.now;
    if (r->flags & kinfo::Stimulated) {
        const KP_Stimulator* st = KP_OMStimulator::GiveElement(r->stimOrFollow);
        if (!(st->flags & kdrv::StimTimeBound)) {
            if ((st->flags & kdrv::Queued) && st->nextTime == now) return true;
            return t.eventFlags[r->valueIndex] != 0;
        }
    }
    if (!(r->flags & kinfo::HasDrivers)) return false;
    const uint32_t* list = t.DriverList(r);
    uint32_t m = list[0] & kDriverListLength;
    if (m == 0) return false;
    for (uint32_t i = 1; i <= m; ++i) {
        const KP_Driver& d = t.drivers[list[i]];
        if ((d.flags & kdrv::Queued) && d.nextTime == now) return true;
    }
    return t.eventFlags[r->valueIndex] != 0;
}

bool KP_IsSignalActive(const KP_Info* info) {
    const KP_Info* infos = engine.tables.infos;
    const KP_Info* r = infos + info->stimOrFollow;
    for (;;) {
        if (KP_IsInfoActiveNow(r)) return true;
        if (!(r->flags & kinfo::Follows)) return false;
        r = infos + r->stimOrFollow;
    }
}

const uint32_t* KP_GetEffectiveDriverValue(const KP_Driver* d, bool* valid) {
    *valid = true;
    if ((d->flags & kdrv::HasNext) && d->nextTime <= engine.clock.now) return &d->nextLo;
    return &d->curLo;
}

const uint32_t* KP_GetDriverValueField(const KP_Driver* d) { return &d->curLo; }

KP_Info* KP_GetSignalFirstInfo(const KP_Signal* s) { return engine.tables.infos + s->firstInfo; }

uint32_t* KP_GetSignalFirstValueSlot(const KP_Signal* s) {
    return engine.tables.curValues + engine.tables.infos[s->firstInfo].valueIndex;
}

void detail::ResetRestartChain() { engine.activity.lastChain = 0; }

}  // namespace kpe

KP_Activity::KP_Activity() {
    kpe::engine.activity.Open(kpe::engine.tables.Count(KP_ObjectTotal::Processes));
    kpe::KP_AllocFarHeap();
}

KP_Activity::~KP_Activity() {
    kpe::engine.activity.Close();
    kpe::KP_FreeFarHeap();
}

void KP_Activity::AddProcessToPAL(KP_Wait* wait) { kpe::engine.activity.AddToPal(kpe::engine.tables.processes, wait); }

void KP_Activity::ActualizeSALposition(uint32_t* from, uint32_t* to, uint32_t bytes, int) {
    std::memmove(to, from, bytes);
}
