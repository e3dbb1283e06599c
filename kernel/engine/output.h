// Where the engine reports a run: time advances, delta numbers, value
// changes of traced scalars and the simulator log.  Simulator control gives
// the real results output; tests install a capturing one.
#pragma once

#include <cstdint>
#include <string>

namespace kpe {

class RunOutput {
public:
    virtual ~RunOutput() = default;
    virtual void TimeAdvance(const int64_t* now) = 0;
    virtual void Delta(uint32_t delta) = 0;
    // `list`: null, or {count, KP_Info addresses...}.
    virtual void SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) = 0;
    virtual void Log(const std::string& line) = 0;
};

// On the default engine's output (nothing happens without one).
void KP_NotifyTimeAdvance(int64_t t);
void KP_NotifyDelta(uint32_t delta);
void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list);
void WriteLog(const std::string& line);

}  // namespace kpe
