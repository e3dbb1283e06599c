// The results adapter: the table of traced scalars and the calls to the
// results sink (an event-stream writer).  The kernel declares each traced
// scalar with its type-information text, announces time and delta, and
// hands over each value change of a traced scalar; it writes no results
// file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runoutput.h"
#include "typerecords.h"

namespace eventpipe {
class IEventsStreamWrite;
}

namespace kpc {

// Value classes of traced scalars (bits 30-31 of a traced entry).
namespace valueclass {
enum : uint32_t { Enumeration = 0x40000000, Integer = 0x80000000, Wide = 0xC0000000 };
}

class SliceOutput {
public:
    SliceOutput(eventpipe::IEventsStreamWrite* sink, std::string resultsFile);
    ~SliceOutput();
    SliceOutput(const SliceOutput&) = delete;
    SliceOutput& operator=(const SliceOutput&) = delete;

    // From the simulation cycle: `list` is null or {count, KP_Info addresses}.
    void StoreSignalChange(uint32_t index, const uint32_t* list);
    void StoreScalarChange(uint32_t index);
    void StoreCurrentValue(uint32_t index);
    // 1 when newly traced (declared to the sink), 0 when traced already or
    // when its type has no text.
    int AddTracedScalar(uint32_t index, uint32_t valueClass, const TypeRef& type);
    int RemoveTracedScalar(uint32_t index);
    bool Traced(uint32_t index) const { return index < traced_.size() && traced_[index] != 0; }
    size_t TracedCount() const { return tracedCount_; }

    // The results file: created empty, truncated and closed; never written.
    int OpenResultsFile();
    void TruncateResultsFile();
    void CloseResultsFile();

    eventpipe::IEventsStreamWrite* Sink() const { return sink_; }
    bool timeAnnounced = false;

private:
    void Refused();

    eventpipe::IEventsStreamWrite* sink_;
    std::string fileName_;
    int fd_ = -1;
    // Per scalar index: 0 when not traced, else its value class with
    // kTracedMark set; every value change looks its scalar up here.
    static constexpr uint32_t kTracedMark = 1;
    std::vector<uint32_t> traced_;
    size_t tracedCount_ = 0;
};

// Clears the flag that keeps the "cannot flush" message to one per
// simulator.
void KP_ResetFlushError();

// The engine's results output while a simulator exists: time, delta and
// value changes to the adapter, log lines to the simulator log; at each
// time advance it also publishes the time for progress lines, applies a
// break request and feeds the stimulators.
class KernelOutput : public kpe::RunOutput {
public:
    void TimeAdvance(const int64_t* now) override;
    void Delta(uint32_t delta) override;
    void SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) override;
    void SignalTransaction(uint32_t source, const KP_Driver* driver, uint32_t scalarIndex, int32_t process,
                           bool event) override;
    bool TimeStepEnds() override;
    void Log(const std::string& line) override;
    bool NextStimulusEvent(const KP_Stimulator* element, int64_t after, int64_t* time, uint64_t* value) override;
};

// The value class of a scalar type.
uint32_t ValueClassOf(const TypeRef& t);

}  // namespace kpc
