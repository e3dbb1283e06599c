// simrun's --sdf option: [min|typ|max:][REGION=]FILE.
#pragma once

#include <string>
#include <vector>

#include "kernel/control/simulator.h"

namespace simrun {

struct SdfRequest {
    int32_t selection = 1;  // SDFDATA's: 0 max, 1 typ, 2 min
    std::string region;     // "/top/u1": the instance the file annotates
    std::string file;
};

// Parses one --sdf value; `top` is the top unit, the region of a file given
// without one.  False with the reason in `error`.
bool ParseSdfOption(const std::string& text, const std::string& top, SdfRequest& out, std::string& error);

// The requests as the simulator takes them (pointing into `requests`).
std::vector<SDFDATA> SdfData(const std::vector<SdfRequest>& requests);

}  // namespace simrun
