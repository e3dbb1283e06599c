// Where the engine reports a run: time advances, delta numbers, value
// changes of traced scalars and the simulator log.  Simulator control gives
// the real results output (kpe::SetRunOutput); tests install a capturing one.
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
    // The change of a one-word scalar to `value`, its value now: the same
    // as SignalChange(scalarIndex, time, nullptr), from a caller that has the
    // value at hand, so that the output need not read it again.
    virtual void OneWordChange(uint32_t scalarIndex, int64_t time, uint32_t /*value*/) {
        SignalChange(scalarIndex, time, nullptr);
    }
    // Whether the output takes a one-word change's value from OneWordChange
    // alone, never reading the value tables then: the gate network then
    // keeps a traced output that only its gates read to itself during a run
    // (the tables show its value when the run ends).
    virtual bool TakesHandedValues() const { return false; }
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

// Where the changes of one-word traced scalars go without a call: the results
// output installs a batch of 8-byte records (the scalar's index, then its
// value) and its table of the scalars it takes there, while the engine's
// output is its own and the time is announced; `end` null: none installed.
// The output reads the batch up to `next` before any other call it makes to
// its sink; the engine stores only while `next` is below `end`.  While the
// batch is installed its table has a bit for every scalar of the bound
// model, so that a change's index needs no test against the table's end.
struct TraceBatch {
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
    const uint64_t* oneWord = nullptr;  // by scalar index, a bit
};
// Only the kernel's own parts store into it: hidden, it is reached without
// the global offset table on every change.
[[gnu::visibility("hidden")]] extern TraceBatch traceBatch;
// Moved on whenever a bit of the batch's table is set or cleared or another
// table takes its place (never set back), so that what a caller found in
// the table holds while this stays the same (a table moved by its growth
// keeps its bits).
[[gnu::visibility("hidden")]] extern uint64_t traceTableChanges;

// Takes the batch out of use: every change takes the output's call until the
// output installs it again.
inline void WithdrawTraceBatch() { traceBatch.end = nullptr; }

// The source position of a transaction that no statement made.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

}  // namespace kpe
