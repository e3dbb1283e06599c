// The results sink of a simrun run: the event stream (when one was asked
// for), with the traced signals' names declared in its header, and the list
// file's rows.  A row holds the values a time point ended with, so it is
// written when the next time point begins and at the end of the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "namedstream.h"

class ListformOutput;

namespace simrun {

class RunSink : public eventpipe::IEventsStreamWrite {
public:
    // Takes over the writer's reference; null writes no event stream.
    explicit RunSink(eventpipe::IEventsStreamWrite* writer);
    ~RunSink() override;
    RunSink(const RunSink&) = delete;
    RunSink& operator=(const RunSink&) = delete;

    // Traces the signals (every signal when `paths` is empty) and writes the
    // stream's header.  False with the reason.
    bool Trace(const std::vector<std::string>& paths, std::string& error);
    // Rows go to `list` from now on (null: none).
    void SetListFile(ListformOutput* list);
    // Ends the event stream; false when it is incomplete.
    bool Close();
    // Why the event stream failed (empty while it has not); a failure stops
    // the run.
    const std::string& Failure() const { return failure_; }
    // The run was stopped at the end of this time, at an interrupt.
    bool Interrupted() const { return frozen_ && failure_.empty(); }
    int64_t Time() const { return time_; }

    uint32_t AddRef() override { return 1; }
    bool Release() override { return true; }
    bool BeginHeader() override { return true; }
    bool BeginEvents() override { return !stream_ || stream_->BeginEvents(); }
    bool DeclareSignal(int, const char*, int, int, int, const int64_t&) override { return false; }
    bool DeclareBus(int, int, const char*, int, int, int, const int64_t&) override { return false; }
    bool AddTimedAttribute(int, const int64_t&, const char*, const char*) override { return false; }
    bool SetSignalAttribute(int, const char*, const char*) override { return false; }
    bool RegisterSignalType(int id, const char* text) override;
    bool AdvanceTime(const int64_t&) override { return false; }
    bool SetTime(const int64_t& time) override;
    const int64_t* GetTime() override { return &time_; }
    bool SetDelta(uint32_t delta) override;
    uint32_t GetDelta() override { return delta_; }
    bool WriteValue(int id, const void* value) override {
        ++records_;
        return frozen_ || !stream_ || stream_->WriteValue(id, value);
    }
    bool WriteValues(const eventpipe::ValueRecord* records, size_t count) override {
        records_ += count;
        return frozen_ || !stream_ || stream_->WriteValues(records, count);
    }
    bool End() override;
    bool Reopen() override;
    bool Flush() override { return !stream_ || stream_->Flush(); }
    const char* GetFileName() override { return stream_ ? stream_->GetFileName() : ""; }

private:
    void PutRow();
    // The vector types (by the ids the stream's header gives the composites)
    // of the traced composites whose scalars make a vector of bits or logic
    // values: PATH(i) for i running by one from the left bound to the right.
    std::map<int, std::string> VectorTypes(const TracedSignals& traced, int scalarCount) const;

    // The kernel's type text of each traced scalar (null: none).
    const std::string* ScalarType(int id) const;
    static constexpr size_t kNoType = ~size_t(0);
    std::vector<size_t> scalarType_;  // by scalar: its text in typeTexts_, or kNoType
    std::map<int, size_t> sparseType_;  // the same for scalars beyond the table
    size_t typed_ = 0;                  // scalars given a type
    TypeTexts typeTexts_;  // without a stream (else the stream's)
    TypeTexts& Texts() { return stream_ ? stream_->Texts() : typeTexts_; }
    // Nothing more is written; the run is asked to stop.
    void Freeze();
    bool CheckStream();

    std::unique_ptr<NamedStream> stream_;
    eventpipe::IEventsStreamWrite* writer_ = nullptr;  // the file's writer, inside stream_
    std::string failure_;
    bool frozen_ = false;
    bool running_ = false;  // between the kernel's reopening and end of the stream
    std::chrono::steady_clock::time_point nextMark_{};
    uint64_t records_ = 0, marked_ = 0;  // values written, and when the last marker was
    ListformOutput* list_ = nullptr;
    int64_t time_ = 0;
    uint32_t delta_ = 0;
    bool rowDue_ = false;  // the current time point has no row yet
};

}  // namespace simrun
