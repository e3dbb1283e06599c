// Stimulators in the engine: a stimulator element stands in the time queues
// beside the drivers and carries one value of its stimulus at a time.  When
// it comes due it forces its scalar (the drivers' transactions are then
// ignored: the stimulator holds the signal), drives it beside the drivers
// of a resolved scalar, or deposits a value that the next driver
// transaction overwrites.  Deposits and the drivers that meet them are kept
// in the active-stimulator list, drained after the cycle's update passes.
// The stimulus itself (formula, clock, replay) is simulator control's: the
// engine asks the results output for each next event.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

// The element's own time (its words 13 and 14): the time of its first
// event while it is time-bound, then the time of the value it carries.
inline int64_t KP_StimulatorTime(const KP_Stimulator* e) {
    return int64_t(uint64_t(e->timeLo) | (uint64_t(e->timeHi) << 32));
}
inline void KP_SetStimulatorTime(KP_Stimulator* e, int64_t t) {
    e->timeLo = uint32_t(uint64_t(t));
    e->timeHi = uint32_t(uint64_t(t) >> 32);
}
inline KP_Stimulator* AsStimulator(KP_Driver* d) { return reinterpret_cast<KP_Stimulator*>(d); }
inline KP_Driver* AsQueueItem(KP_Stimulator* e) { return reinterpret_cast<KP_Driver*>(e); }

// Non-zero only for a stimulator element: 0x1 forcing, 0x4 time-bound,
// 0x8 to be refreshed (a deposit), 0x10 driving.
inline uint32_t KP_StimulatorKindBits(const KP_Driver* item) { return item->flags & kdrv::StimKindBits; }

// The stimulator element of a scalar, or null.
KP_Stimulator* KP_StimulatorOf(const KP_Info* s);
// A forcing stimulator takes a resolved scalar over: the scalar's flags are
// saved in the element, it leaves the marked resolved scalars and loses its
// resolved flags, so that it is updated directly while the stimulator
// holds it.  KP_RestoreSignalAfterStimulator gives it back.
void KP_PrepareSignalForStimulator(uint32_t scalar, KP_Stimulator* st);
void KP_RestoreSignalAfterStimulator(uint32_t scalar, KP_Stimulator* st);
// Puts the element at the head of the active-stimulator list unless it is
// listed, then marks why: a driver of its scalar came due (Active), or its
// own value came due (Rescan).
void KP_QueueActiveStimulator(KP_Stimulator* st);
void KP_QueueActiveStimulatorRescan(KP_Stimulator* st);
// Takes the element out of the list (a stimulator deleted between runs).
void KP_RemoveActiveStimulator(KP_Stimulator* st);
bool KP_HasActiveStimulators();
// The item's value equals its scalar's current value: its update only
// marks activity (driver flag 0x20000); else that mark is cleared.
void KP_UpdateStimulatorMatch(KP_Driver* item);
// Gives the element its one queued value, due at `t`, and queues it (wheel
// or far heap by the horizon).
void KP_QueueStimulatorValue(KP_Stimulator* st, int64_t t, uint64_t value);
// Asks the stimulus for its next change after now and queues the element
// for it; nothing when there is none.
void KP_ScheduleNextStimulatorEvent(KP_Stimulator* st);
// Drains the active-stimulator list (after the cycle's update passes).
void KP_ProcessActiveStimulators();
// True when the scalar's driver list counts one driver and no process owns it.
bool KP_HasSingleUnownedDriver(const KP_Info* s);

}  // namespace kpe
