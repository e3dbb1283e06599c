// Ring benchmark: N inverting built-in processes, s(i+1) <= not s(i) after
// 1 ns, simulated for a fixed time by the engine and by ghdl (same ring in
// VHDL, ring.vhd), in the same run.  Prints events per second, wall times and
// the ratio.
//
//   engine_ring_bench [N simulated_ns] ...     (default: 1000 10000 100000 100)
//   engine_ring_bench --no-ghdl ...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/standin.h"

extern char** environ;

using namespace kpe;
using namespace kpe::standin;
using Clock = std::chrono::steady_clock;

namespace {
uint64_t g_activations = 0;

// Data area: {input scalar, own driver}.
void Inverter() {
    const uint32_t* d = static_cast<const uint32_t*>(detail::CurrentDataArea());
    ++g_activations;
    KP_InertialOnDriver(engine.tables.drivers + d[1],
                        int32_t(engine.tables.curValues[engine.tables.infos[d[0]].valueIndex] ^ 1), 1000);
}

struct Result {
    double seconds;
    uint64_t events;
};

Result RunEngine(uint32_t n, int64_t ns) {
    ModelBuilder b;
    std::vector<uint32_t> sig(n), proc(n), drv(n);
    for (uint32_t i = 0; i < n; ++i) sig[i] = b.AddSignal("s" + std::to_string(i), 0);
    for (uint32_t i = 0; i < n; ++i) proc[i] = b.AddProcess("inv" + std::to_string(i), Inverter, 2);
    for (uint32_t i = 0; i < n; ++i) {
        drv[i] = b.AddDriver(sig[(i + 1) % n], int32_t(proc[i]));
        b.Sensitive(sig[i], proc[i]);
    }
    b.Build();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* d = b.DataArea(proc[i]);
        d[0] = sig[i];
        d[1] = drv[i];
    }
    g_activations = 0;
    auto t0 = Clock::now();
    RunTo(ns * 1000);
    auto t1 = Clock::now();
    Result r{std::chrono::duration<double>(t1 - t0).count(), g_activations};
    ReleaseModel();
    return r;
}

int RunProgram(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double TimeGhdl(const std::string& dir, uint32_t n, int64_t ns) {
    auto t0 = Clock::now();
    int rc = RunProgram(
        {"ghdl", "-r", "--std=08", "ring", "-gN=" + std::to_string(n), "--stop-time=" + std::to_string(ns) + "ns"},
        dir);
    auto t1 = Clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    bool ghdl = true;
    std::vector<std::pair<uint32_t, int64_t>> runs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-ghdl") == 0) {
            ghdl = false;
        } else if (i + 1 < argc) {
            runs.push_back({uint32_t(std::atol(argv[i])), std::atoll(argv[i + 1])});
            ++i;
        }
    }
    if (runs.empty()) runs = {{1000, 10000}, {100000, 100}};

    std::string dir;
    if (ghdl) {
        char tmpl[] = "/tmp/engine_ring_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
        std::string vhd = std::string(HDL_SOURCE_ROOT) + "/bench/engine/ring.vhd";
        if (RunProgram({"ghdl", "-a", "--std=08", vhd}, dir) != 0 ||
            RunProgram({"ghdl", "-e", "--std=08", "ring"}, dir) != 0) {
            std::fprintf(stderr, "ghdl could not build the ring; running the engine alone\n");
            ghdl = false;
        }
    }
    std::printf("%9s %8s %12s %10s %14s %10s %10s %14s %8s\n", "N", "sim_ns", "events", "engine_s", "engine_ev/s",
                "ghdl_s", "ghdl_net_s", "ghdl_ev/s", "speedup");
    for (auto [n, ns] : runs) {
        Result r = RunEngine(n, ns);
        double evs = r.events / r.seconds;
        if (ghdl) {
            double gt = TimeGhdl(dir, n, ns);
            double g0 = TimeGhdl(dir, n, 0);  // start-up and elaboration alone
            double net = gt - g0 > 1e-6 ? gt - g0 : gt;
            double gevs = r.events / net;
            std::printf("%9u %8lld %12llu %10.3f %14.0f %10.3f %10.3f %14.0f %8.2f\n", n, (long long)ns,
                        (unsigned long long)r.events, r.seconds, evs, gt, net, gevs, net / r.seconds);
        } else {
            std::printf("%9u %8lld %12llu %10.3f %14.0f\n", n, (long long)ns, (unsigned long long)r.events, r.seconds,
                        evs);
        }
    }
    if (ghdl) std::filesystem::remove_all(dir);
    return 0;
}
