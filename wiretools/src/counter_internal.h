// Counter stimulators: the shared state of one counter and the wire record
// that a CStimulus holds for one of its wires.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stimulus_form.h"
#include "wiretools/stimulus.h"

namespace wtools {

struct CCounterStimulusInfo::Data {
    int type = 0;
    int dir = 0;
    int radix = 0;
    std::string start;
    std::string increment;
    std::string period;
    bool reverse = false;
};

class CCounterRuntime {
public:
    bool Init(const std::string& formula, unsigned width, int charElements, bool wholeValue);
    int GetValue(int wire, int64_t t, std::string& value);
    int64_t GetNextEventTime(int wire, int64_t t);

    // One counting step from `current` (a current value of 0 is first
    // replaced for one-hot and one-cold counters, in place).
    uint64_t Step(uint64_t& current) const;
    uint64_t Output(uint64_t value) const;
    bool Advance();

    CCounterStimulusInfo info;
    int64_t windowEnd = -1;
    int64_t period = 0;
    int64_t increment = 0;
    uint64_t current = 0;
    std::vector<std::unique_ptr<CStimulus>> wires;
    unsigned width = 0;
    int charElements = 0;
    bool wholeValue = false;
    std::string lastWindowFormula;  // the formula of the current window
};

// Registered counters live until the library is unloaded; handles count up
// from 0 and are never reused.
int RegisterCounter(const std::string& formula, unsigned width, int charElements);
int RegisterCounterValue(const std::string& formula);
CCounterRuntime* FindCounter(int handle);

// One wire of a registered counter (or a whole counter value), the form of a
// "\counter" stimulator.
class CCounterWire final : public detail::StimulusForm {
public:
    int Create(const std::string& text, int64_t start);
    int GetValue(int64_t t, std::string& value) override;
    int64_t GetNextEventTime(int64_t t) override;
    int Handle() const { return handle_; }
    int Wire() const { return wire_; }

private:
    int handle_ = -1;
    int wire_ = -1;
};

}  // namespace wtools
