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

#include "ghdl_runner.h"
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
    CLI::App app{"Runs a resolved std_logic bus in the engine and in ghdl.", "engine_bus_bench"};
    bool noGhdl = false;
    int repeat = 5;
    std::vector<int64_t> triples;
    app.add_flag("--no-ghdl", noGhdl, "run the engine alone");
    app.add_option("--repeat", repeat, "runs of each measurement (minimum and median are shown)")
        ->check(CLI::Range(1, 1000));
    app.add_option("RUNS", triples,
                   "drivers N, signals M and simulated ns, in threes (default: 4 1000 1000 16 100 2000)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    if (triples.size() % 3 != 0) return plat::UsageError(app, "the numbers of a run come in threes");
    std::vector<benchsupport::SizedRun> runs;
    for (size_t i = 0; i < triples.size(); i += 3) runs.push_back({triples[i], triples[i + 1], triples[i + 2]});
    if (runs.empty()) runs = {{4, 1000, 1000}, {16, 100, 2000}};
    benchsupport::RunSizedTable(
        std::string(HDL_SOURCE_ROOT) + "/bench/engine/bus.vhd", "bus_bench", !noGhdl, repeat, runs, "N", "M", "events",
        [](const benchsupport::SizedRun& r, uint64_t* n) { return RunEngine(uint32_t(r.a), uint32_t(r.b), r.ns, n); });
    return 0;
}
