// The reference design of examples/control/counter.vhd built by hand: clk
// and rst for stimulators, a four-bit counter (count) counting on the rising
// edge of clk unless rst is '1', its value as q(3 downto 0) and whether it
// is odd, computed by two built-in processes.
#pragma once

#include <cstdint>

#include "design.h"

namespace kpc::testing {

struct CounterDesign {
    uint32_t clk, rst, count, q, odd;       // signal objects
    uint32_t clkS, rstS, countS, qS, oddS;  // their first scalars
    uint32_t counter, outputs;              // processes
    void Build(DesignBuilder& d);
};
extern CounterDesign g_counter;

}  // namespace kpc::testing
