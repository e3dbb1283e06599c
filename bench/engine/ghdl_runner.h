// Shared by the engine benchmarks: ghdl running the same design in a
// scratch folder, timed as a whole and with a zero stop time (its start-up
// and elaboration), and the minimum and median of repeated timings.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

using Clock = std::chrono::steady_clock;

// Runs a program in `cwd`; its peak resident memory (KB) goes to *maxRssKb.
inline int RunProgram(const std::vector<std::string>& args, const std::string& cwd, long* maxRssKb = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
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

// Scratch folders removed when a signal (interrupt, termination, hang-up,
// abort) ends the run; a run that ends normally removes its own.  Paths are
// kept in fixed storage so that the handler allocates nothing: it runs
// `rm -rf` in a child (fork, execve and waitpid may be called from a
// signal handler).
namespace detail {
constexpr int kScratchSlots = 8;
inline char g_scratch[kScratchSlots][256];

extern "C" inline void RemoveScratchOnSignal(int sig) {
    for (auto& path : g_scratch) {
        if (!path[0]) continue;
        pid_t pid = fork();
        if (pid == 0) {
            char rm[] = "rm", rf[] = "-rf", end[] = "--";
            char* args[] = {rm, rf, end, path, nullptr};
            execve("/bin/rm", args, environ);
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
}  // namespace detail

// Adds `dir` to the folders removed on a signal; false when it does not fit.
inline bool RemoveOnSignal(const std::string& dir) {
    static bool installed = false;
    if (!installed) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) std::signal(sig, detail::RemoveScratchOnSignal);
        installed = true;
    }
    for (auto& path : detail::g_scratch)
        if (!path[0] && dir.size() < sizeof path) {
            std::memcpy(path, dir.c_str(), dir.size() + 1);
            return true;
        }
    return false;
}

// A scratch folder with `vhd` analysed and `top` elaborated; empty when
// ghdl could not.
inline std::string PrepareGhdl(const std::string& vhd, const std::string& top) {
    char tmpl[] = "/tmp/engine_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    std::string dir = tmpl;
    RemoveOnSignal(dir);
    if (RunProgram({"ghdl", "-a", "--std=08", vhd}, dir) != 0 ||
        RunProgram({"ghdl", "-e", "--std=08", top}, dir) != 0) {
        std::filesystem::remove_all(dir);
        return {};
    }
    return dir;
}

// PrepareGhdl when `ghdl` is set; when ghdl cannot build the design, says so
// and clears `ghdl`: the benchmark runs the engine alone.
inline std::string PrepareGhdlOrEngineAlone(const std::string& vhd, const std::string& top, bool& ghdl) {
    if (!ghdl) return {};
    std::string dir = PrepareGhdl(vhd, top);
    if (dir.empty()) {
        std::fprintf(stderr, "ghdl could not build %s; running the engine alone\n", vhd.c_str());
        ghdl = false;
    }
    return dir;
}

// Seconds of one ghdl run; negative on failure.
// `runOptions` go after the stop time (e.g. a waveform file).
inline double TimeGhdl(const std::string& dir, const std::string& top, const std::vector<std::string>& generics,
                       int64_t ns, const std::vector<std::string>& runOptions = {}) {
    std::vector<std::string> args{"ghdl", "-r", "--std=08", top};
    for (auto& g : generics) args.push_back("-g" + g);
    args.push_back("--stop-time=" + std::to_string(ns) + "ns");
    for (auto& o : runOptions) args.push_back(o);
    auto t0 = Clock::now();
    int rc = RunProgram(args, dir);
    auto t1 = Clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

struct Stats {
    double min, median;
};
inline Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Stats{v.front(), v[v.size() / 2]};
}

// A configuration timed `repeat` times: the engine's run (`engine` returns
// its seconds) alternating with ghdl's net run of `top` (its run minus one
// with a zero stop time).
struct Measured {
    Stats engine, ghdl;
};
template <class EngineRun>
Measured Measure(int repeat, const std::string& dir, const std::string& top, const std::vector<std::string>& generics,
                 int64_t ns, EngineRun engine) {
    std::vector<double> eng, net;
    for (int k = 0; k < repeat; ++k) {
        eng.push_back(engine());
        if (!dir.empty()) {
            const double full = TimeGhdl(dir, top, generics, ns);
            const double start = TimeGhdl(dir, top, generics, 0);
            net.push_back(full - start > 1e-6 ? full - start : full);
        }
    }
    return Measured{Summarise(eng), net.empty() ? Stats{0, 0} : Summarise(net)};
}

// The benchmarks whose runs are two sizes and a simulated time, given to
// ghdl as generics `a` and `b`: ghdl prepared from `vhd`, each run measured
// and printed as a row (the sizes, the time, the count `engine` leaves in
// its second argument, engine and ghdl min / median, ratio of the
// medians).  `engine(run, &count)` returns its seconds.  Without ghdl (not
// wanted or not able to build `top`) the engine runs alone.
struct SizedRun {
    int64_t a, b, ns;
};
template <class EngineRun>
void RunSizedTable(const std::string& vhd, const std::string& top, bool ghdl, int repeat,
                   const std::vector<SizedRun>& runs, const std::string& a, const std::string& b,
                   const std::string& countName, EngineRun engine) {
    const std::string dir = PrepareGhdlOrEngineAlone(vhd, top, ghdl);
    std::printf("%8s %8s %7s %10s %10s %10s", a.c_str(), b.c_str(), "sim_ns", countName.c_str(), "eng_min", "eng_med");
    if (ghdl) std::printf(" %10s %10s %8s", "ghdl_min", "ghdl_med", "ratio");
    std::printf("\n");
    for (const SizedRun& run : runs) {
        uint64_t count = 0;
        const auto r = Measure(repeat, dir, top, {a + "=" + std::to_string(run.a), b + "=" + std::to_string(run.b)},
                               run.ns, [&] { return engine(run, &count); });
        std::printf("%8lld %8lld %7lld %10llu %10.4f %10.4f", (long long)run.a, (long long)run.b, (long long)run.ns,
                    (unsigned long long)count, r.engine.min, r.engine.median);
        if (ghdl) std::printf(" %10.4f %10.4f %8.2f", r.ghdl.min, r.ghdl.median, r.ghdl.median / r.engine.median);
        std::printf("\n");
        std::fflush(stdout);
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
}

}  // namespace benchsupport
