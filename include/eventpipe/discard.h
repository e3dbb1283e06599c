// An event stream writer that keeps nothing, for runs whose results are
// read elsewhere (a list file) or not at all.
#pragma once

#include <cstdint>

#include "eventpipe/eventpipe.h"

namespace eventpipe {

// Accepts calls in whatever order they come and reads no argument but the time given to SetTime,
// its sole state, which GetTime reports. Batches go through the inherited WriteValues, which loops
// over WriteValue and so answers true as well.
class DiscardStream : public IEventsStreamWrite {
public:
    // No count is kept, so Release never destroys the object; its lifetime rests with whoever
    // created it.
    uint32_t AddRef() override { return 1; }
    bool Release() override { return true; }
    bool BeginHeader() override { return true; }
    bool BeginEvents() override { return true; }
    bool DeclareSignal(int, const char*, int, int, int, const int64_t&) override { return true; }
    bool DeclareBus(int, int, const char*, int, int, int, const int64_t&) override { return true; }
    bool AddTimedAttribute(int, const int64_t&, const char*, const char*) override { return true; }
    bool SetSignalAttribute(int, const char*, const char*) override { return true; }
    bool RegisterSignalType(int, const char*) override { return true; }
    bool AdvanceTime(const int64_t&) override { return true; }
    bool SetTime(const int64_t& t) override {
        time_ = t;
        return true;
    }
    // Points at the member itself: a pointer obtained earlier shows the value of a later SetTime,
    // and dies with the object.
    const int64_t* GetTime() override { return &time_; }
    bool SetDelta(uint32_t) override { return true; }
    uint32_t GetDelta() override { return 0; }
    bool WriteValue(int, const void*) override { return true; }
    bool End() override { return true; }
    bool Reopen() override { return true; }
    bool Flush() override { return true; }
    const char* GetFileName() override { return ""; }

private:
    int64_t time_ = 0;
};

}  // namespace eventpipe
