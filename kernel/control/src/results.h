// The results adapter: the table of traced scalars and the calls to the
// results sink (an event-stream writer).  The kernel declares each traced
// scalar with its type-information text, announces time and delta, and
// hands over each value change of a traced scalar; it writes no results
// file itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "kernel/enginecontrol.h"
#include "kernel/runoutput.h"
#include "typerecords.h"

namespace kpc {

// Value classes of traced scalars (bits 30-31 of a traced entry).
namespace valueclass {
enum : uint32_t { Enumeration = 0x40000000, Integer = 0x80000000, Wide = 0xC0000000 };
}

// Hidden from the library's interface, so that the calls of every value
// change are direct and inlined within the library.
class [[gnu::visibility("hidden")]] SliceOutput {
public:
    SliceOutput(eventpipe::IEventsStreamWrite* sink, std::string resultsFile);
    ~SliceOutput();
    SliceOutput(const SliceOutput&) = delete;
    SliceOutput& operator=(const SliceOutput&) = delete;

    // From the simulation cycle: `list` is null or {count, KP_Info addresses}.
    // The changes of one-word values are gathered and handed to the sink
    // together (WriteValues) when the delta or the time changes, when the
    // run ends, before any other call to the sink, and when the batch is
    // full; each value is taken when it changes.
    void StoreSignalChange(uint32_t index, const uint32_t* list);
    void StoreScalarChange(uint32_t index);
    // A one-word scalar's change, its value given (what it holds now), from
    // the engine's output: the changes that follow it are stored into the
    // engine's trace batch without a call (kpe::StoreOneWordChange).
    void StoreOneWordChange(uint32_t index, uint32_t value) {
        if (index / 64 < oneWord_.size() && ((oneWord_[index / 64] >> (index % 64)) & 1) && timeAnnounced) {
            Gather(index, value);
            InstallBatch();
            return;
        }
        const uint8_t how = index < traced_.size() ? traced_[index] : kNotTraced;
        if (how == kNotTraced) return;
        if (how == kOneWord && timeAnnounced)
            Gather(index, value);
        else
            StoreOtherChange(index, &value);
    }
    void StoreCurrentValue(uint32_t index);
    // Hands the gathered changes to the sink.
    void FlushChanges() {
        if (kpe::traceBatch.next != BatchBegin()) WritePending();
    }
    // The time and the delta to the sink, after the changes before them.
    void SetTime(int64_t now);
    void SetDelta(uint32_t delta);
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
    [[gnu::noinline]] void WritePending();
    void StoreListChanges(const uint32_t* list);
    // A one-word change into the batch.  The batch is the engine's trace
    // batch while installed: its cursor is kpe::traceBatch.next, and the
    // engine may have filled it.
    void Gather(uint32_t index, uint32_t value) {
        if (kpe::traceBatch.next == BatchEnd()) WritePending();
        const eventpipe::ValueRecord record{int32_t(index), value};
        std::memcpy(kpe::traceBatch.next, &record, sizeof record);
        kpe::traceBatch.next += sizeof record;
    }
    unsigned char* BatchBegin() const { return reinterpret_cast<unsigned char*>(batch_.get()); }
    unsigned char* BatchEnd() const { return BatchBegin() + kBatch * sizeof(eventpipe::ValueRecord); }
    // The engine stores the one-word changes of the scalars in oneWord_
    // itself from now on (the engine's output is this adapter's and the
    // time is announced).  The table is made to cover every scalar of the
    // model first (the engine does not test an index against its end).
    void InstallBatch() {
        const size_t words = (size_t(tables_->Count(KP_ObjectTotal::Scalars)) + 63) / 64;
        if (oneWord_.size() < words) oneWord_.resize(words, 0);
        kpe::traceBatch.oneWord = oneWord_.data();
        kpe::traceBatch.end = BatchEnd();
    }
    // The changes that take more than a store into the batch; `given`: the
    // value the change handed over (null: read it from the tables).
    [[gnu::noinline]] void StoreOtherChange(uint32_t index, const uint32_t* given = nullptr);

    eventpipe::IEventsStreamWrite* sink_;
    std::string fileName_;
    int fd_ = -1;
    // Per scalar index: 0 when not traced, else how its value is written;
    // every value change looks its scalar up here.
    static constexpr uint8_t kNotTraced = 0, kOneWord = 1, kTwoWords = 2;
    std::vector<uint8_t> traced_;
    // The same by bits, for the scalars traced as one word: the changes of
    // a large netlist fall all over the scalars, and this table, an eighth
    // of the one above, stays in the cache.
    std::vector<uint64_t> oneWord_;
    size_t tracedCount_ = 0;
    // The engine's tables (the struct stays where it is; what it points to
    // is read at each change).
    const kpe::ModelTables* tables_;
    // The changes not yet handed to the sink: up to kpe::traceBatch.next.
    static constexpr size_t kBatch = 4096;
    std::unique_ptr<eventpipe::ValueRecord[]> batch_;
    // The type text of the last scalar traced, by its type's index.
    std::optional<uint32_t> lastType_;
    std::optional<std::string> lastText_;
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
    void OneWordChange(uint32_t scalarIndex, int64_t time, uint32_t value) override;
    bool TakesHandedValues() const override { return true; }
    void SignalTransaction(uint32_t source, const KP_Driver* driver, uint32_t scalarIndex, int32_t process,
                           bool event) override;
    bool TimeStepEnds() override;
    void Log(const std::string& line) override;
    bool NextStimulusEvent(const KP_Stimulator* element, int64_t after, int64_t* time, uint64_t* value) override;
};

// The value class of a scalar type.
uint32_t ValueClassOf(const TypeRef& t);

}  // namespace kpc
