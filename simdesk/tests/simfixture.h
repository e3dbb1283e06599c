// The main job's counter for the simulator's tests: yosys maps
// examples/control/netlists/upcount.v onto the built-in cells, netxlate
// makes its library, and simrun runs it with the example's stimulators.
#pragma once

#include <filesystem>
#include <string>

#include "simdesk/session.h"

namespace simdesk::testing {

// DIR/lib: the counter's library.
void BuildCounter(const std::filesystem::path& dir);
// simrun's event stream of the counter run for `time`: its ports, or every
// signal (as the desktop's Simulate traces).
void RunSimrun(const std::filesystem::path& dir, const std::string& time, const std::filesystem::path& events,
               bool everySignal = false);
// The same design, stimulators and ports as a session's setup.
Setup CounterSetup(const std::filesystem::path& dir);
// The stimulators as the Simulate dialog takes them.
extern const char* const kCounterStimuli;

}  // namespace simdesk::testing
