// STAND-IN: see counter.h.
#include "counter.h"

#include "kernel/enginecontrol.h"
#include "queues/assign.h"

namespace kpc::testing {

// The process bodies take no arguments, so they find their scalars through this object; Build must
// have filled it before they run.
CounterDesign g_counter;

namespace {
const kpe::ModelTables& T() { return kpe::BoundTables(); }
uint32_t Cur(uint32_t scalar) { return T().curValues[T().infos[scalar].valueIndex]; }
bool Event(uint32_t scalar) { return T().eventFlags[T().infos[scalar].valueIndex] & kevent::Event; }

constexpr uint32_t kZero = 2, kOne = 3;  // std_logic positions

void CounterBody() {
    const CounterDesign& c = g_counter;
    // An event that leaves clk at '1' is the rising edge. Reset is tested only inside, so it acts
    // synchronously.
    if (Event(c.clkS) && Cur(c.clkS) == kOne) {
        // Counting wraps within four bits: 15 + 1 gives 0.
        int32_t next = Cur(c.rstS) == kOne ? 0 : (int32_t(Cur(c.countS)) + 1) % 16;
        kpe::KP_InertialByProcess(T().infos + c.countS, next, 0);
    }
}

void OutputsBody() {
    const CounterDesign& c = g_counter;
    int32_t v = int32_t(Cur(c.countS));
    // The first scalar of q is its left element, bit 3, so bits go out highest first: 5 drives
    // '0', '1', '0', '1'.
    for (uint32_t i = 0; i < 4; ++i)
        kpe::KP_InertialByProcess(T().infos + c.qS + i, ((v >> (3 - i)) & 1) ? kOne : kZero, 0);
    // The remainder, 0 or 1, is directly the position of FALSE or TRUE.
    kpe::KP_InertialByProcess(T().infos + c.oddS, v % 2, 0);
}
}  // namespace

void CounterDesign::Build(DesignBuilder& d) {
    uint32_t sl = d.StdLogic();
    uint32_t range = d.Integer("integer", 0, 255);
    uint32_t vec = d.Array("std_logic_vector", sl, {{3, 0, false}});
    uint32_t boolean = d.Boolean();
    clk = d.Signal("top/clk", sl, kZero);
    rst = d.Signal("top/rst", sl, kOne);
    count = d.Signal("top/count", range, 0);
    q = d.Signal("top/q", vec, kZero);
    odd = d.Signal("top/odd", boolean, 0);
    clkS = d.FirstScalar(clk);
    rstS = d.FirstScalar(rst);
    countS = d.FirstScalar(count);
    qS = d.FirstScalar(q);
    oddS = d.FirstScalar(odd);
    counter = d.Process("top/counter", CounterBody);
    outputs = d.Process("top/outputs", OutputsBody);
    d.Driver(countS, int32_t(counter));
    for (uint32_t i = 0; i < 4; ++i) d.Driver(qS + i, int32_t(outputs));
    d.Driver(oddS, int32_t(outputs));
    // Only clk wakes the counter; rst needs no entry because it matters only at a clock edge.
    d.Sensitive(clkS, counter);
    d.Sensitive(countS, outputs);
}

}  // namespace kpc::testing
