// The run clock: simulation time, the delta count and where a run stops
// (the globals that KP_SimulationCycle's constructor sets).
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

struct RunClock {
    int64_t now = 0;     // current simulation time (ps)
    uint32_t delta = 0;  // delta cycles at `now`
    uint32_t deltaLimit = 10000;
    int64_t stopTime = kNoTime;  // kNoTime: no stop time
    // A time the stimulator and implicit-signal services keep.
    int64_t pendingTime = 0;

    // Absolute time `delay` after now.  A delay reaching past the last
    // representable time (TIME'HIGH) lands on that time instead of wrapping
    // round to a negative time, which would mature at once.
    int64_t After(int64_t delay) const { return delay > kNoTime - now ? kNoTime : now + delay; }
    bool DeltaLimitReached() const { return !(delta < deltaLimit); }
    // Back to time zero with no stop time, for a restart; the delta limit
    // stays.
    void Restart() {
        now = 0;
        delta = 0;
        stopTime = kNoTime;
        pendingTime = 0;
    }
};

}  // namespace kpe
