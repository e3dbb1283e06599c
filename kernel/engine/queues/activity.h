// Process activation: the timed-wait list (PAL, processes waiting for a time
// in order of wake-up time), the drivers whose transactions wait to be
// queued after the post-cycle update, and the restart chain.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/model.h"

namespace kpe {

// ActivityFlags bits.
namespace activityflag {
enum : uint16_t {
    Restarting = 0x0001,      // a restart chain was built (or the start-of-simulation pass runs)
    ActiveResolved = 0x0010,  // the active-resolved-scalar list is not empty
};
}

struct Activity {
    // The timed-wait list as words: word 0 the capacity, word 1 the entry
    // count plus 1, the wait-record handles from word 2 (position p, 1-based,
    // at word p + 1).  KP_Activity::ActualizeSALposition and the process
    // records' position words follow this layout.
    std::vector<uint32_t> pal;
    std::vector<uint32_t> pendingDrivers;  // arena addresses
    int64_t nextWakeTime = kNoTime;        // wake-up time of position 1
    uint32_t lastChain = 0;                // last process of the previous restart chain
    uint16_t flags = 0;
    bool exists = false;

    uint32_t Entries() const { return pal[1] - 1; }
};

// On the default engine's activity.
void KP_WakeTimedOutProcesses();
void KP_UpdateNextWakeTime();
int64_t KP_GetEarliestWakeTime();
void KP_DropProcessWaits(uint32_t processIndex);
void KP_AddPendingDriver(KP_Driver* driver);
KP_Process* KP_ChainProcessesForRestart();
void KP_MoveActivationEntries(uint32_t* from, uint32_t* to, uint32_t bytes, int delta);

// Queries on scalars and drivers at the current time.
bool KP_IsSignalActive(const KP_Info* info);
bool KP_IsInfoActiveNow(const KP_Info* r);
const uint32_t* KP_GetEffectiveDriverValue(const KP_Driver* driver, bool* valid);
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
