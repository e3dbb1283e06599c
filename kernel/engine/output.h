// Where the engine reports a run: time advances, delta numbers, value
// changes of traced scalars and the simulator log.  Simulator control gives
// the real results output; tests install a capturing one.
#pragma once

#include <cstdint>
#include <string>

struct KP_Driver;
struct KP_Info;
struct KP_Stimulator;

namespace kpe {

class RunOutput {
public:
    virtual ~RunOutput() = default;
    virtual void TimeAdvance(const int64_t* now) = 0;
    virtual void Delta(uint32_t delta) = 0;
    // `list`: null, or {count, KP_Info addresses...}.
    virtual void SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) = 0;
    virtual void Log(const std::string& line) = 0;
    // The time step at now is over and time is about to move on; true ends
    // the run here (a value breakpoint matched).
    virtual bool TimeStepEnds() { return false; }
    // A transaction reached a scalar with signal breakpoints (event: its
    // value changed).  `source` is the code address of the assignment
    // (kNoSource when unknown), `driver` null for a value from a conversion
    // or resolution, `process` -1 when no process caused it.
    virtual void SignalTransaction(uint32_t /*source*/, const KP_Driver* /*driver*/, uint32_t /*scalarIndex*/,
                                   int32_t /*process*/, bool /*event*/) {}
    // The next change of a stimulator element's stimulus after `after`: its
    // time and value in the scalar's representation (both words); false
    // when the stimulus has none.
    virtual bool NextStimulusEvent(const KP_Stimulator* /*element*/, int64_t /*after*/, int64_t* /*time*/,
                                   uint64_t* /*value*/) {
        return false;
    }
};

// The source position of a transaction that no statement made.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// On the default engine's output (nothing happens without one).
// The time advance comes before anything due at the new time is taken: it is
// where simulator control queues its stimulators' next events and may move
// the stop time to now (a host's break ends the run after this time step).
void KP_NotifyTimeAdvance(int64_t t);
void KP_NotifyDelta(uint32_t delta);
bool KP_NotifyTimeStepEnd();
void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list);
void WriteLog(const std::string& line);
// A transaction on a scalar that carries signal breakpoints, for the output
// to match (nothing happens without one).
void KP_NoteSignalEventForBreakpoints(uint32_t source, const KP_Driver* driver, const KP_Info* s, int32_t process,
                                      bool event);

}  // namespace kpe
