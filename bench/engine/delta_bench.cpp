// Delta-chain benchmark: K chains of L zero-delay inverting built-in
// processes driven by a clock that toggles every nanosecond, so each clock
// event ripples down every chain in L delta cycles (K x L events per
// nanosecond), simulated for a fixed time by the engine and by ghdl (the
// same design in VHDL, delta.vhd) in the same run.  Each is timed
// `--repeat` times; the minimum and median are printed.  Engine time is the
// run alone: building the model (the stand-in builder's work until
// elaboration builds models) is excluded.
//
//   engine_delta_bench [--repeat R] [--no-ghdl] [K L simulated_ns] ...
//   (default: 100 100 500, 1000 10 500 and 10 1000 500)
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <platform/cli.h>

#include "sized_bench.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using benchsupport::Clock;

namespace {
// ghdl ends a run after 5,000 delta cycles at one time by default, with
// status 0: a longer chain would time a shorter ghdl run unseen.
constexpr int64_t kMaxChain = 4000;

uint64_t g_activations = 0;
uint32_t g_clk = 0;

void ClockGen() {
    KP_InertialOnDriver(engine.tables.drivers,
                        int32_t(engine.tables.curValues[engine.tables.infos[g_clk].valueIndex] ^ 1), 1000);
}

// Data area: {input scalar, own driver}.
void Inverter() {
    const uint32_t* d = static_cast<const uint32_t*>(detail::CurrentDataArea());
    ++g_activations;
    KP_InertialOnDriver(engine.tables.drivers + d[1],
                        int32_t(engine.tables.curValues[engine.tables.infos[d[0]].valueIndex] ^ 1), 0);
}

double RunEngine(uint32_t k, uint32_t l, int64_t ns, uint64_t* events) {
    ModelBuilder b;
    // The clock's driver is driver 0.
    g_clk = b.AddSignal("clk", 0);
    const uint32_t clock = b.AddProcess("clk", ClockGen);
    b.AddDriver(g_clk, int32_t(clock));
    b.Sensitive(g_clk, clock);
    std::vector<uint32_t> in, proc, drv;
    for (uint32_t j = 0; j < k; ++j) {
        uint32_t prev = g_clk;
        for (uint32_t i = 0; i < l; ++i) {
            // Settled: the chain alternates from 1 after the inverted clock.
            uint32_t s = b.AddSignal("s" + std::to_string(j * l + i), i % 2 == 0 ? 1 : 0);
            uint32_t p = b.AddProcess("inv", Inverter, 2);
            b.Sensitive(prev, p);
            in.push_back(prev);
            proc.push_back(p);
            drv.push_back(b.AddDriver(s, int32_t(p)));
            prev = s;
        }
    }
    b.Build(uint32_t(std::max<int64_t>(10000, 2 * int64_t(l))));
    for (size_t i = 0; i < proc.size(); ++i) {
        uint32_t* d = b.DataArea(proc[i]);
        d[0] = in[i];
        d[1] = drv[i];
    }
    g_activations = 0;
    auto t0 = Clock::now();
    RunTo(ns * 1000);
    auto t1 = Clock::now();
    *events = g_activations;
    ReleaseModel();
    return std::chrono::duration<double>(t1 - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Runs chains of zero-delay inverters (delta cycles) in the engine and in ghdl.",
                     "engine_delta_bench"};
    benchsupport::SizedBench bench{
        std::string(HDL_SOURCE_ROOT) + "/bench/engine/delta.vhd",
        "delta_chain",
        "K",
        "L",
        "events",
        "chains K, chain length L and simulated ns, in threes (default: 100 100 500 1000 10 500 10 1000 500)",
        {{100, 100, 500}, {1000, 10, 500}, {10, 1000, 500}},
        [](const benchsupport::SizedRun& r) -> std::string {
            if (r.a < 1 || r.b < 1 || r.b > kMaxChain || r.ns < 0 || r.a * r.b > (int64_t(1) << 26))
                return fmt::format(
                    "a run of {} chains of {} for {} ns: K and L must be at least 1, "
                    "L at most {} and K x L at most 2^26, the time not negative",
                    r.a, r.b, r.ns, kMaxChain);
            return {};
        }};
    return benchsupport::SizedBenchMain(app, argc, argv, bench, [](const benchsupport::SizedRun& r, uint64_t* n) {
        return RunEngine(uint32_t(r.a), uint32_t(r.b), r.ns, n);
    });
}
