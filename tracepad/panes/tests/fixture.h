// A small waveform document with every kind of signal the panes draw.
#pragma once

#include <memory>
#include <string>

#include "tracepad/doc.h"

namespace panetest {

constexpr int64_t kNs = 1000;

// Writes the stream: top/clk (10 ns period), top/lv (every std_logic value
// in turn, 'U' 'X' '0' '1' 'Z' 'W' 'L' 'H' '-', 10 ns each), top/count(3
// downto 0) (a bus counting on the clock, 'X' before the first edge),
// top/n (an integer), until 100 ns.
void WriteStream(const std::string& path);

// The document opened from that stream with its rows shown; n is drawn as
// an analog line.
std::unique_ptr<tpad::KDoc> OpenDocument(const std::string& dir);

int Id(tpad::KDoc& doc, const std::string& name);

}  // namespace panetest
