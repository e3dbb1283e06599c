/*
 * Records what the kernel sends to a results sink as text lines under a mutex, and runs simulators
 * over a hand-built counter design. The fixture's constructor installs that design for
 * elaboration, so it must run before Make, and its destructor uninstalls it.
 */
#include "fixture.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"

namespace kpc::testing {

bool RecordingSink::Note(const std::string& line) {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
    return true;
}
bool RecordingSink::RegisterSignalType(int id, const char* text) { return Note(fmt::format("Type {} {}", id, text)); }
bool RecordingSink::SetTime(const int64_t& t) {
    time_ = t;
    return Note(fmt::format("Time {}", t));
}
bool RecordingSink::SetDelta(uint32_t d) { return Note(fmt::format("Delta {}", d)); }
bool RecordingSink::WriteValue(int id, const void* value) {
    // A refused value leaves no line behind; an accepted one is read as a single 32-bit word.
    if (refuseValues) return false;
    return Note(fmt::format("Value {} {}", id, *static_cast<const uint32_t*>(value)));
}
std::vector<std::string> RecordingSink::Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}
void RecordingSink::Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

ControlTest::ControlTest() {
    SetElaboration(&design);
    g_counter.Build(design);
}

ControlTest::~ControlTest() { SetElaboration(nullptr); }

std::unique_ptr<BSimul> ControlTest::Make(bool sync, eventpipe::IEventsStreamWrite* s) {
    return std::make_unique<BSimul>("top", "", "lib", "top", "", "sim", 0, 0, 0, "", s ? s : &sink,
                                    sync ? BSimul::kNoThreadPriority : 0, "PATH=.\n", nullptr, 0, 10000);
}

// A timeout returns from this function only, so the caller carries on unless it checks for a fatal
// failure.
void ControlTest::WaitIdle() {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (BSimul::GetStatus() & simstatus::Running) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the simulation did not end";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The clock rises at 5, 15 and 25 ns; reset falls at 22 ns, so the edge at 25 ns is the first
// without reset.
void ControlTest::Stimulate() {
    ASSERT_EQ(BSimul::SetStimulator("top/clk", "0 0ns, 1 5ns -r 10ns", 0, 1), 1);
    ASSERT_EQ(BSimul::SetStimulator("top/rst", "1 0ns, 0 22ns", 0, 1), 1);
}

bool ControlTest::LogHas(const std::string& text) const {
    for (const std::string& t : log.Texts())
        if (t.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace kpc::testing
