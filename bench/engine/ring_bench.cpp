// Ring benchmark: N inverting built-in processes, s(i+1) <= not s(i) after
// 1 ns, simulated for a fixed time by the engine and by ghdl (same ring in
// VHDL, ring.vhd), in the same run.  Each is timed `--repeat` times; the
// minimum and median are printed, and the ratio of the medians.  The ring
// qualifies for a specialised cycle variant; the one run is printed.  First
// peak memory: one engine run in a child process of its own (its model
// arena beside it) and one ghdl run.
//
//   engine_ring_bench [--repeat R] [--no-ghdl] [N simulated_ns] ...
//   (default: 1000 10000 100000 100)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/cli.h>

#include "ghdl_runner.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using benchsupport::Clock;

namespace {
uint64_t g_activations = 0;

// Data area: {input scalar, own driver}.
void Inverter() {
    const uint32_t* d = static_cast<const uint32_t*>(detail::CurrentDataArea());
    ++g_activations;
    KP_InertialOnDriver(engine.tables.drivers + d[1],
                        int32_t(engine.tables.curValues[engine.tables.infos[d[0]].valueIndex] ^ 1), 1000);
}

double RunEngine(uint32_t n, int64_t ns, uint64_t* events, double* arenaMB = nullptr) {
    // The builder numbers signals, processes and drivers consecutively from
    // the first of each: the bench keeps those three numbers, not a copy of
    // the model's lists.
    ModelBuilder b;
    const auto consecutive = [](uint32_t first, uint32_t i, uint32_t got) {
        if (got != first + i) throw std::logic_error("the model builder did not number consecutively");
    };
    const uint32_t sig = b.AddSignal("s0", 0);
    for (uint32_t i = 1; i < n; ++i) consecutive(sig, i, b.AddSignal("s" + std::to_string(i), 0));
    const uint32_t proc = b.AddProcess("inv0", Inverter, 2);
    for (uint32_t i = 1; i < n; ++i) consecutive(proc, i, b.AddProcess("inv" + std::to_string(i), Inverter, 2));
    uint32_t drv = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t d = b.AddDriver(sig + (i + 1) % n, int32_t(proc + i));
        if (i == 0) drv = d;
        consecutive(drv, i, d);
        b.Sensitive(sig + i, proc + i);
    }
    b.Build();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* d = b.DataArea(proc + i);
        d[0] = sig + i;
        d[1] = drv + i;
    }
    g_activations = 0;
    auto t0 = Clock::now();
    RunTo(ns * 1000);
    auto t1 = Clock::now();
    *events = g_activations;
    if (arenaMB) *arenaMB = double(ModelArena().Committed()) / (1 << 20);
    ReleaseModel();
    return std::chrono::duration<double>(t1 - t0).count();
}

// Peak memory (MB) of one engine run in a child process: the whole process
// (the stand-in builder's own data included) and the engine's model arena.
struct EngineMemory {
    double peakMB = -1, arenaMB = -1;
};

EngineMemory MeasureEngineMemory(uint32_t n, int64_t ns) {
    EngineMemory m;
    int fds[2];
    if (pipe(fds) != 0) return m;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return m;
    }
    if (pid == 0) {
        close(fds[0]);
        uint64_t events = 0;
        double arena = 0;
        RunEngine(n, ns, &events, &arena);
        ssize_t w = write(fds[1], &arena, sizeof arena);
        _exit(w == ssize_t(sizeof arena) ? 0 : 1);
    }
    close(fds[1]);
    double arena = -1;
    bool got = read(fds[0], &arena, sizeof arena) == ssize_t(sizeof arena);
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        m.arenaMB = arena;
        m.peakMB = double(ru.ru_maxrss) / 1024;
    }
    return m;
}
}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Runs a ring of N inverters for a simulated time in the engine and in ghdl.", "engine_ring_bench"};
    bool noGhdl = false;
    int repeat = 5;
    std::vector<uint32_t> pairs;
    app.add_flag("--no-ghdl", noGhdl, "run the engine alone");
    app.add_option("--repeat", repeat, "runs of each measurement (minimum and median are shown)")
        ->check(plat::InRange(1, 1000));
    app.add_option("N_NS", pairs, "ring sizes and simulated times in ns, in pairs (default: 1000 10000 100000 100)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    if (pairs.size() % 2 != 0) return plat::UsageError(app, "ring sizes and times come in pairs");
    bool ghdl = !noGhdl;
    std::vector<std::pair<uint32_t, int64_t>> runs;
    for (size_t i = 0; i < pairs.size(); i += 2) runs.push_back({pairs[i], int64_t(pairs[i + 1])});
    if (runs.empty()) runs = {{1000, 10000}, {100000, 100}};
    std::string dir =
        benchsupport::PrepareGhdlOrEngineAlone(std::string(HDL_SOURCE_ROOT) + "/bench/engine/ring.vhd", "ring", ghdl);
    // Memory first, while this process is small: a child started from it
    // (the engine's fork, ghdl's spawn) counts the parent's pages at its
    // start in its own peak.
    std::printf(
        "Peak memory, MB (engine: whole process, the stand-in builder's data included; arena: the engine's\n"
        "tables and pools):\n%9s %8s %10s %10s %10s\n",
        "N", "sim_ns", "engine", "arena", "ghdl");
    for (auto [n, ns] : runs) {
        EngineMemory m = MeasureEngineMemory(n, ns);
        long ghdlKb = -1;
        if (ghdl && benchsupport::RunProgram({"ghdl", "-r", "--std=08", "ring", "-gN=" + std::to_string(n),
                                              "--stop-time=" + std::to_string(ns) + "ns"},
                                             dir, &ghdlKb) != 0)
            ghdlKb = -1;
        std::printf("%9u %8lld %10.1f %10.1f %10.1f\n", n, (long long)ns, m.peakMB, m.arenaMB,
                    ghdlKb < 0 ? -1.0 : double(ghdlKb) / 1024);
    }
    std::printf("\n");
    std::printf("%9s %8s %12s %10s %10s %10s %10s %8s\n", "N", "sim_ns", "events", "eng_min", "eng_med", "ghdl_min",
                "ghdl_med", "ratio");
    for (auto [n, ns] : runs) {
        uint64_t events = 0;
        const auto r = benchsupport::Measure(repeat, ghdl ? dir : std::string(), "ring", {"N=" + std::to_string(n)}, ns,
                                             [&] { return RunEngine(n, ns, &events); });
        const auto& e = r.engine;
        if (ghdl) {
            const auto& gs = r.ghdl;
            std::printf("%9u %8lld %12llu %10.4f %10.4f %10.4f %10.4f %8.2f\n", n, (long long)ns,
                        (unsigned long long)events, e.min, e.median, gs.min, gs.median, gs.median / e.median);
        } else {
            std::printf("%9u %8lld %12llu %10.4f %10.4f\n", n, (long long)ns, (unsigned long long)events, e.min,
                        e.median);
        }
    }
    if (ghdl) std::filesystem::remove_all(dir);
    return 0;
}
