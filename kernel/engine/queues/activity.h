// Process activation: the timed-wait list (PAL, processes waiting for a time
// in order of wake-up time), the drivers whose transactions wait to be
// queued after the post-cycle update, and the restart chain.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/model.h"
#include "platform/zeropages.h"
#include "kernel/enginecontrol.h"

namespace kpe {

// ActivityFlags bits.
namespace activityflag {
enum : uint16_t {
    Restarting = 0x0001,      // a restart chain was built (or the start-of-simulation pass runs)
    ActiveResolved = 0x0010,  // the active-resolved-scalar list is not empty
};
}

// The timed-wait list (PAL): one entry per process at most, in ascending
// order of wake-up time; among equal times in the order the insertion
// rules leave them (see AddProcessToPAL).  A sequence tree (treap): inserting
// at a position, removing a process's entry and counting the entries before
// a time are logarithmic, and the neighbours of an entry and the walk over
// the due entries cost amortised constant time.  Positions are 1-based, as
// in the list they replace.  A process gets its node the first time it is
// listed and keeps it: most processes of a netlist (its cells) never wait
// for a time, and they cost neither a node nor memory for their slot number
// (a page of slot numbers is written at its first listing).
class TimedWaitList {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Room for one entry per process; the list starts empty.
    void Reset(uint32_t processes);
    // Room for processes added to the model since (the list keeps its
    // entries).
    void Grow(uint32_t processes);
    void Release();
    uint32_t Capacity() const { return uint32_t(slotOf_.size()); }
    uint32_t Count() const { return root_ == kNone ? 0 : nodes_[root_].size; }
    bool Listed(uint32_t process) const {
        const uint32_t x = SlotOf(process);
        return x != kNone && nodes_[x].size != 0;
    }
    // Wait-record handle and wake-up time of a listed process's entry.
    uint32_t Entry(uint32_t process) const { return SlotOf(process) == kNone ? 0 : nodes_[SlotOf(process)].entry; }
    int64_t Time(uint32_t process) const { return SlotOf(process) == kNone ? 0 : nodes_[SlotOf(process)].time; }
    void Replace(uint32_t process, uint32_t entry, int64_t time);
    // Processes at position 1 and n, before and after a listed process
    // (kNone at either end).
    uint32_t First() const { return ProcessOf(first_); }
    uint32_t Last() const { return ProcessOf(last_); }
    uint32_t Prev(uint32_t process) const { return ProcessOf(PrevSlot(SlotOf(process))); }
    uint32_t Next(uint32_t process) const { return ProcessOf(NextSlot(SlotOf(process))); }
    uint32_t Position(uint32_t process) const;
    // Entries whose time is below `time` (*less) and not above it
    // (*notAbove).
    void CountAround(int64_t time, uint32_t* less, uint32_t* notAbove) const;
    void InsertAt(uint32_t position, uint32_t process, uint32_t entry, int64_t time);
    void Erase(uint32_t process);
    // Removes the first k entries.
    void EraseFirst(uint32_t k);
    // Wait-record handles in list order.
    std::vector<uint32_t> Entries() const;

private:
    // Nodes are numbered by slot; a slot's process is its node's `process`.
    struct Node {
        uint32_t left, right, parent;
        uint32_t size;  // of the subtree; 0 when the process is not listed
        uint32_t priority;
        uint32_t entry;
        int64_t time;
        uint32_t process;
    };
    // A process's node, kNone before its first listing.
    uint32_t SlotOf(uint32_t process) const { return slotOf_[process] - 1; }
    uint32_t ProcessOf(uint32_t x) const { return x == kNone ? kNone : nodes_[x].process; }
    uint32_t SizeOf(uint32_t x) const { return x == kNone ? 0 : nodes_[x].size; }
    void Pull(uint32_t x) { nodes_[x].size = 1 + SizeOf(nodes_[x].left) + SizeOf(nodes_[x].right); }
    void SetParent(uint32_t x, uint32_t parent) {
        if (x != kNone) nodes_[x].parent = parent;
    }
    uint32_t NextSlot(uint32_t x) const;
    uint32_t PrevSlot(uint32_t x) const;
    void Split(uint32_t t, uint32_t k, uint32_t& l, uint32_t& r);
    uint32_t Merge(uint32_t a, uint32_t b);
    void RotateUp(uint32_t x);
    void Unlist(uint32_t x);
    uint32_t Leftmost() const;

    // By process: its node + 1, 0 before its first listing (zero pages, so
    // that the processes that never wait for a time take no memory).
    plat::ZeroPagesArray<uint32_t> slotOf_;
    std::vector<Node> nodes_;
    uint32_t root_ = kNone;
    uint32_t first_ = kNone, last_ = kNone;  // slots
};

struct ReadyLists;

// `processes` below is the model's process table (ModelTables::processes),
// whose entries mark whether they are on the timed-wait list.
struct Activity {
    TimedWaitList pal;
    std::vector<uint32_t> pendingDrivers;  // arena addresses
    int64_t nextWakeTime = kNoTime;        // wake-up time of position 1
    uint32_t lastChain = 0;                // last process of the previous restart chain
    uint16_t flags = 0;
    bool exists = false;

    // Lists the waiting process of `wait` at its wake-up time.
    void AddToPal(KP_Process* processes, const KP_Wait* wait);
    // Takes the process's entry off the list, if it has one.
    void RemoveFromPal(KP_Process* processes, uint32_t process);
    [[nodiscard]] int64_t EarliestWakeTime() const;
    void UpdateNextWakeTime() { nextWakeTime = EarliestWakeTime(); }
    // Moves the processes whose wake-up time is `now` to the run list.
    void WakeDue(KP_Process* processes, int64_t now, ReadyLists& ready);
    // Chains the `count` processes for a restart; the last one.
    KP_Process* ChainForRestart(KP_Process* processes, uint32_t count);
    // The list sized for `processes` processes, the pending drivers emptied.
    void Open(uint32_t processes);
    void Close();
};

// On the default engine's activity.
void KP_WakeTimedOutProcesses();
void KP_UpdateNextWakeTime();
int64_t KP_GetEarliestWakeTime();
void KP_DropProcessWaits(uint32_t processIndex);
// Takes the process's entry off the timed-wait list, if it has one;
// NextWakeTime stays as it was.
void KP_RemoveFromPal(uint32_t process);
void KP_AddPendingDriver(KP_Driver* driver);
KP_Process* KP_ChainProcessesForRestart();

// Queries on scalars and drivers at the current time.
bool KP_IsSignalActive(const KP_Info* info);
bool KP_IsInfoActiveNow(const KP_Info* r);
const uint32_t* KP_GetDriverValueField(const KP_Driver* driver);
KP_Info* KP_GetSignalFirstInfo(const KP_Signal* signal);
uint32_t* KP_GetSignalFirstValueSlot(const KP_Signal* signal);

namespace detail {
void ResetRestartChain();
}

}  // namespace kpe

// The exported face of the activation list.  Its state is the default
// engine's (kpe::Activity); constructing the object creates the list, the
// far-event heap and the pending drivers, destroying it frees them.
class KP_Activity {
public:
    KP_Activity();
    ~KP_Activity();
    KP_Activity(const KP_Activity&) = delete;
    KP_Activity& operator=(const KP_Activity&) = delete;
    static void AddProcessToPAL(KP_Wait* wait);
    static void ActualizeSALposition(uint32_t* from, uint32_t* to, uint32_t bytes, int delta);
};

extern KP_Activity* actPtr;
