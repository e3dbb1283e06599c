// The elaborated design's signals as simrun's options name them: the
// listing of --list-signals, the check behind a --stim that the kernel
// refused, and the signals that get a column in the list file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace simrun {

// One line per signal object: path, port mode or "signal", type.
void ListSignals(std::FILE* out);

// Why the kernel refused the stimulator: the path names no signal (with the
// path meant, when the case or the top unit's name was all that was wrong),
// or the formula does not fit the signal's type.
std::string StimulatorError(const std::string& path, const std::string& formula, const std::string& top);

// The signal objects of the list file's columns.  `all`: every one.
// Otherwise those the traced paths name (an element such as "top/q(3)"
// gives its whole signal), in the order first named; without traced paths
// those declared in the top unit itself (its ports and its own signals),
// not the ones inside its instances.  False with the reason when a traced
// path names no signal.
bool ListColumns(const std::vector<std::string>& traced, bool all, std::vector<uint32_t>& objects,
                 std::string& error);

}  // namespace simrun
