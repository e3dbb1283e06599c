// Ring benchmark: N inverting built-in processes, s(i+1) <= not s(i) after
// 1 ns, simulated for a fixed time by the engine and by ghdl (same ring in
// VHDL, ring.vhd), in the same run.  Prints events per second, wall times and
// the ratio.
//
//   engine_ring_bench [N simulated_ns] ...     (default: 1000 10000 100000 100)
//   engine_ring_bench --no-ghdl ...
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    double arenaMB = 0;  // the engine's tables and pools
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
    Result r{std::chrono::duration<double>(t1 - t0).count(), g_activations,
             double(ModelArena().Committed()) / (1 << 20)};
    ReleaseModel();
    return r;
}

// Runs a program; its peak resident memory (KB) goes to *maxRssKb.
int RunProgram(const std::vector<std::string>& args, const std::string& cwd, long* maxRssKb = nullptr) {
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
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (maxRssKb) *maxRssKb = ru.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct GhdlRun {
    double seconds = -1;
    long maxRssKb = 0;
};

GhdlRun TimeGhdl(const std::string& dir, uint32_t n, int64_t ns) {
    GhdlRun g;
    auto t0 = Clock::now();
    int rc = RunProgram(
        {"ghdl", "-r", "--std=08", "ring", "-gN=" + std::to_string(n), "--stop-time=" + std::to_string(ns) + "ns"}, dir,
        &g.maxRssKb);
    auto t1 = Clock::now();
    if (rc == 0) g.seconds = std::chrono::duration<double>(t1 - t0).count();
    return g;
}

// The engine run in a child process of its own, so that its peak memory is
// that of one model alone (the stand-in builder's tables included).
struct EngineRun {
    Result result{-1, 0, 0};
    long maxRssKb = 0;
};

EngineRun RunEngineApart(uint32_t n, int64_t ns) {
    EngineRun e;
    int fds[2];
    if (pipe(fds) != 0) return e;
    pid_t pid = fork();
    if (pid < 0) return e;
    if (pid == 0) {
        close(fds[0]);
        Result r = RunEngine(n, ns);
        ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r{};
    bool got = read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) e.result = r;
    e.maxRssKb = ru.ru_maxrss;
    return e;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    bool ghdl = true;
    int repeat = 3;
    std::vector<std::pair<uint32_t, int64_t>> runs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-ghdl") == 0) {
            ghdl = false;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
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
    std::printf(
        "Engine time: the simulation run alone (model building by the stand-in test builder excluded);\n"
        "ghdl net time: its run minus a run with a zero stop time (start-up and elaboration).\n"
        "Peak memory: whole processes (the engine's includes the stand-in builder's own data);\n"
        "arena: the engine's committed model arena (tables, transaction pool).\n"
        "Each line: %d paired runs, min and median.\n\n",
        repeat);
    std::printf("%9s %8s %12s %10s %14s %10s %10s %14s %9s %9s %9s %9s %9s\n", "N", "sim_ns", "events", "engine_s",
                "engine_ev/s", "ghdl_s", "ghdl_net_s", "ghdl_ev/s", "spd_min", "spd_med", "eng_MB", "arena_MB",
                "ghdl_MB");
    for (auto [n, ns] : runs) {
        std::vector<double> engineS, ghdlS, netS, speed;
        uint64_t events = 0;
        long engineKb = 0, ghdlKb = 0;
        double arenaMB = 0;
        for (int k = 0; k < repeat; ++k) {
            EngineRun e = RunEngineApart(n, ns);
            if (e.result.seconds < 0) {
                std::fprintf(stderr, "engine run failed\n");
                return 1;
            }
            events = e.result.events;
            engineS.push_back(e.result.seconds);
            engineKb = std::max(engineKb, e.maxRssKb);
            arenaMB = std::max(arenaMB, e.result.arenaMB);
            if (ghdl) {
                GhdlRun gt = TimeGhdl(dir, n, ns);
                GhdlRun g0 = TimeGhdl(dir, n, 0);
                if (gt.seconds < 0 || g0.seconds < 0) {
                    std::fprintf(stderr, "ghdl run failed\n");
                    return 1;
                }
                double net = gt.seconds - g0.seconds > 1e-6 ? gt.seconds - g0.seconds : gt.seconds;
                ghdlS.push_back(gt.seconds);
                netS.push_back(net);
                speed.push_back(net / e.result.seconds);
                ghdlKb = std::max(ghdlKb, gt.maxRssKb);
            }
        }
        double es = Median(engineS);
        if (ghdl) {
            std::printf("%9u %8lld %12llu %10.3f %14.0f %10.3f %10.3f %14.0f %9.2f %9.2f %9.1f %9.1f %9.1f\n", n,
                        (long long)ns, (unsigned long long)events, es, events / es, Median(ghdlS), Median(netS),
                        events / Median(netS), *std::min_element(speed.begin(), speed.end()), Median(speed),
                        engineKb / 1024.0, arenaMB, ghdlKb / 1024.0);
        } else {
            std::printf("%9u %8lld %12llu %10.3f %14.0f %10s %10s %14s %9s %9s %9.1f %9.1f\n", n, (long long)ns,
                        (unsigned long long)events, es, events / es, "-", "-", "-", "-", "-", engineKb / 1024.0,
                        arenaMB);
        }
    }
    if (ghdl) std::filesystem::remove_all(dir);
    return 0;
}
