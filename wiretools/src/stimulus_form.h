// The forms of stimulator that answer for themselves: a CStimulus built from
// a "/custom" or "\counter" formula hands its questions to one of these; the
// value list of every other formula is its own.
#pragma once

#include <cstdint>
#include <string>

namespace wtools {

class CCustomStimulus;

namespace detail {

class StimulusForm {
public:
    virtual ~StimulusForm() = default;
    // As CStimulus::GetValue and GetNextEventTime.
    virtual int GetValue(int64_t t, std::string& value) = 0;
    virtual int64_t GetNextEventTime(int64_t t) = 0;
    // The replayed stimulator of the custom form; null for the others.
    virtual CCustomStimulus* Custom() { return nullptr; }
};

}  // namespace detail
}  // namespace wtools
