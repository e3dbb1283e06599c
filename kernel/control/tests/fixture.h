// What the tests of simulator control share: a results sink that records
// every call, the journal captured, and the reference design of
// examples/control/counter.vhd built by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "counter.h"
#include "design.h"
#include "eventpipe/eventpipe.h"
#include "journal/journal.h"
#include "kernel/control/simulator.h"

namespace kpc::testing {

// Records the kernel's calls as lines: "BeginEvents", "End", "Reopen",
// "Type <id> <text>", "Time <t>", "Delta <d>", "Value <id> <word>".
class RecordingSink : public eventpipe::IEventsStreamWrite {
public:
    uint32_t AddRef() override { return 1; }
    bool Release() override { return true; }
    bool BeginHeader() override { return Note("BeginHeader"); }
    bool BeginEvents() override { return Note("BeginEvents"); }
    bool DeclareSignal(int, const char*, int, int, int, const int64_t&) override { return false; }
    bool DeclareBus(int, int, const char*, int, int, int, const int64_t&) override { return false; }
    bool AddTimedAttribute(int, const int64_t&, const char*, const char*) override { return false; }
    bool SetSignalAttribute(int, const char*, const char*) override { return false; }
    bool RegisterSignalType(int id, const char* text) override;
    bool AdvanceTime(const int64_t&) override { return false; }
    bool SetTime(const int64_t& t) override;
    const int64_t* GetTime() override { return &time_; }
    bool SetDelta(uint32_t d) override;
    uint32_t GetDelta() override { return 0; }
    bool WriteValue(int id, const void* value) override;
    bool End() override { return Note("End"); }
    bool Reopen() override { return Note("Reopen"); }
    bool Flush() override { return true; }
    const char* GetFileName() override { return ""; }

    std::vector<std::string> Lines() const;
    void Clear();
    std::atomic<bool> refuseValues{false};

private:
    bool Note(const std::string& line);
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    int64_t time_ = 0;
};

class ControlTest : public ::testing::Test {
protected:
    ControlTest();
    ~ControlTest() override;
    // Constructs the simulator over `design` (threaded unless `sync`).
    std::unique_ptr<BSimul> Make(bool sync, eventpipe::IEventsStreamWrite* sink = nullptr);
    // Waits until the running bit is clear (bounded: fails the test after
    // a minute).
    void WaitIdle();
    // Sets the reference design's clock and reset stimulators.
    void Stimulate();
    bool LogHas(const std::string& text) const;

    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    DesignBuilder design;
    RecordingSink sink;
};

}  // namespace kpc::testing
