// Co-simulation: a region of the design simulated by an external simulator
// process, linked through a shared buffer and two named events (the direct
// kernel command "-f connectExternalSimulator -r REGION -s COMMAND").
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kpc {

// How long the kernel waits for each answer of an external simulator
// before it gives the link up (default 60 s).  A process that ends is
// noticed at once, whatever the time-out.
void SetCosimTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds CosimTimeout();

// A component marked for co-simulation, as the design reports it: its
// region path, the file its external model is in (may be empty), and the
// signals (relative to the region) that must hold '0' or '1' before the
// external simulator may start.
struct CBSComponent {
    std::string path;
    std::string topFile;
    std::vector<std::string> signals;
};

}  // namespace kpc
