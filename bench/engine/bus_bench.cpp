// Resolved-bus benchmark: M std_logic signals of N drivers each (built-in
// processes stepping through '0', '1', 'Z', 'L' at every event of a clock
// that toggles every 500 ps),
// resolved by the built-in std_logic resolution, simulated for a fixed time
// by the engine and by ghdl (the same design in VHDL, bus.vhd) in the same
// run.  Each is timed `--repeat` times; the minimum and median are printed.
//
//   engine_bus_bench [--repeat R] [--no-ghdl] [N M simulated_ns] ...
//   (default: 4 1000 1000 and 16 100 2000)
#include <string>
#include <vector>

#include <platform/cli.h>

#include "sized_bench.h"
#include "kernel/builtins/engine_binding.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using benchsupport::Clock;

namespace {
uint64_t g_activations = 0;
const uint32_t kValues[4] = {2, 3, 4, 6};  // '0', '1', 'Z', 'L'

uint32_t g_clk = 0;

void ClockGen() {
    KP_InertialOnDriver(engine.tables.drivers,
                        int32_t(engine.tables.curValues[engine.tables.infos[g_clk].valueIndex] ^ 1), 500);
}

// Data area: {own driver, step}.
void Driver() {
    uint32_t* d = static_cast<uint32_t*>(detail::CurrentDataArea());
    ++g_activations;
    KP_InertialOnDriver(engine.tables.drivers + d[0], int32_t(kValues[d[1]++ % 4]), 0);
}

double RunEngine(uint32_t n, uint32_t m, int64_t ns, uint64_t* events) {
    ModelBuilder b;
    std::vector<uint32_t> proc, drv;
    // The clock's driver is driver 0.
    g_clk = b.AddSignal("clk", 0);
    const uint32_t clock = b.AddProcess("clk", ClockGen);
    b.AddDriver(g_clk, int32_t(clock));
    b.Sensitive(g_clk, clock);
    for (uint32_t j = 0; j < m; ++j) {
        uint32_t s = b.AddSignal("b" + std::to_string(j), 4);
        b.SetResolved(s, true);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t p = b.AddProcess("d", Driver, 2);
            proc.push_back(p);
            drv.push_back(b.AddDriver(s, int32_t(p)));
            b.Sensitive(g_clk, p);
        }
    }
    builtins::engine::InstallStdLogicResolution();
    b.Build();
    for (size_t k = 0; k < proc.size(); ++k) {
        uint32_t* d = b.DataArea(proc[k]);
        d[0] = drv[k];
        d[1] = uint32_t(k % n);
    }
    g_activations = 0;
    auto t0 = Clock::now();
    RunTo(ns * 1000);
    auto t1 = Clock::now();
    *events = g_activations;
    builtins::engine::RemoveStdLogicResolution();
    detail::SetScalarResolver(nullptr);
    ReleaseModel();
    return std::chrono::duration<double>(t1 - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Runs a resolved std_logic bus in the engine and in ghdl.", "engine_bus_bench"};
    benchsupport::SizedBench bench{
        std::string(HDL_SOURCE_ROOT) + "/bench/engine/bus.vhd",
        "bus_bench",
        "N",
        "M",
        "events",
        "drivers N, signals M and simulated ns, in threes (default: 4 1000 1000 16 100 2000)",
        {{4, 1000, 1000}, {16, 100, 2000}},
        {}};
    return benchsupport::SizedBenchMain(app, argc, argv, bench, [](const benchsupport::SizedRun& r, uint64_t* n) {
        return RunEngine(uint32_t(r.a), uint32_t(r.b), r.ns, n);
    });
}
