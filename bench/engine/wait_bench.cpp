// Wait benchmark: N built-in processes each waiting on one signal with a
// timeout (`wait on tick for T`).  `tick` changes every P ns; process i
// waits for T = 1 + (i mod 2P) ns, so those with T < P ns time out (some
// several times) before the next event and the others are woken by the
// event, which cancels their pending timeout.  Simulated for a fixed time
// by the engine and by ghdl (the same design in VHDL, waits.vhd) in the
// same run.  Each is timed `--repeat` times; the minimum and median are
// printed.  Engine time is the run alone: building the model (the stand-in
// builder's work until elaboration builds models) is excluded.
//
//   engine_wait_bench [--repeat R] [--no-ghdl] [N P simulated_ns] ...
//   (default: 100 10 10000, 1000 10 1000 and 10000 10 50: about 200,000
//   wake-ups each, so the cost of one wake-up shows against N)
#include <string>
#include <vector>

#include <fmt/format.h>
#include <platform/cli.h>

#include "sized_bench.h"
#include "queues/waits.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using benchsupport::Clock;

namespace {
uint64_t g_wakes = 0;
uint32_t g_tick = 0;
int64_t g_period = 0;  // ps

void Ticker() {
    KP_InertialOnDriver(engine.tables.drivers,
                        int32_t(engine.tables.curValues[engine.tables.infos[g_tick].valueIndex] ^ 1), g_period);
}

// Data area: {timeout in ps}.  Runs once at initialisation, then at each
// wake-up (event or timeout), and waits again.
void Waiter() {
    const uint32_t* d = static_cast<const uint32_t*>(detail::CurrentDataArea());
    ++g_wakes;
    ScalarRun on{engine.tables.infos + g_tick, 1};
    detail::WaitOnScalarsFor(int64_t(d[0]), &on, 1);
}

double RunEngine(uint32_t n, uint32_t p, int64_t ns, uint64_t* wakes) {
    ModelBuilder b;
    g_period = int64_t(p) * 1000;
    // The ticker's driver is driver 0.
    g_tick = b.AddSignal("tick", 0);
    const uint32_t ticker = b.AddProcess("ticker", Ticker);
    b.AddDriver(g_tick, int32_t(ticker));
    b.Sensitive(g_tick, ticker);
    std::vector<uint32_t> proc(n);
    for (uint32_t i = 0; i < n; ++i) proc[i] = b.AddProcess("w" + std::to_string(i), Waiter, 1);
    b.Build();
    for (uint32_t i = 0; i < n; ++i) b.DataArea(proc[i])[0] = (1 + i % (2 * p)) * 1000;
    g_wakes = 0;
    auto t0 = Clock::now();
    RunTo(ns * 1000);
    auto t1 = Clock::now();
    *wakes = g_wakes;
    ReleaseModel();
    return std::chrono::duration<double>(t1 - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Runs processes waiting on a signal with a timeout in the engine and in ghdl.",
                     "engine_wait_bench"};
    benchsupport::SizedBench bench{
        std::string(HDL_SOURCE_ROOT) + "/bench/engine/waits.vhd",
        "waits",
        "N",
        "P",
        "wakes",
        "processes N, event period P (ns) and simulated ns, in threes (default: 100 10 10000 1000 10 1000 10000 10 "
        "50)",
        {{100, 10, 10000}, {1000, 10, 1000}, {10000, 10, 50}},
        [](const benchsupport::SizedRun& r) -> std::string {
            if (r.a < 1 || r.a > (int64_t(1) << 26) || r.b < 1 || r.b > 1000000 || r.ns < 0)
                return fmt::format(
                    "a run of {} processes, period {} ns, for {} ns: N from 1 to "
                    "2^26, P from 1 to 1,000,000, the time not negative",
                    r.a, r.b, r.ns);
            return {};
        }};
    return benchsupport::SizedBenchMain(app, argc, argv, bench, [](const benchsupport::SizedRun& r, uint64_t* n) {
        return RunEngine(uint32_t(r.a), uint32_t(r.b), r.ns, n);
    });
}
