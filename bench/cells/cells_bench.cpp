// Gate-level designs of the kernel's built-in cells, clocked for a fixed
// time by the engine, by iverilog (gate primitives, the same delays) and by
// ghdl (VHDL cell models made like the cells: one wire-delay process per
// input, one behaviour process), in the same run.  Prints events per second
// and the ratios.
//
//   cells_bench [--no-iverilog] [--no-ghdl] [--gates N] [--stages N] [--ns T]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/cli.h"
#include "kernel/builtins/vital.h"
#include "platform/process.h"
#include "testing/netlist.h"

using namespace kpe;
using namespace kpe::standin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t ns = 1000;

struct Design {
    std::string name;
    Netlist net;
    int64_t stop = 0;
};

// `gates` random cells over 64 clocked inputs: each cell takes its inputs
// from the inputs or from cells before it (no loops), rise and fall delays
// of 100 to 400 ps.
Design RandomNetwork(uint32_t gates, int64_t stop) {
    Design d{"random network", {}, stop};
    Netlist& n = d.net;
    std::mt19937 rng(19);
    std::vector<uint32_t> pool;
    for (int i = 0; i < 64; ++i) {
        uint32_t in = n.Net("in" + std::to_string(i));
        n.Clock(in, (5 + 3 * (i % 7)) * ns + 100 * i, i % 2 ? logic::H1 : logic::L0);
        pool.push_back(in);
    }
    const char* types[] = {"X_AND2", "X_OR2", "X_XOR2", "X_INV", "X_AND3", "X_OR3", "X_XOR2", "X_BUF", "X_AND4"};
    for (uint32_t g = 0; g < gates; ++g) {
        const std::string type = types[rng() % std::size(types)];
        const uint32_t inputs = type == "X_INV" || type == "X_BUF" ? 1 : type.back() - '0';
        std::vector<uint32_t> in;
        for (uint32_t k = 0; k < inputs; ++k) {
            // Mostly recent nets, so that changes travel some way.
            size_t back = std::min<size_t>(pool.size(), 1 + rng() % 200);
            in.push_back(pool[pool.size() - back + rng() % back]);
        }
        uint32_t out = n.Net("g" + std::to_string(g));
        Delay01 delay{int64_t(100 + rng() % 301), int64_t(100 + rng() % 301)};
        n.Cell(type, out, in, delay);
        pool.push_back(out);
    }
    return d;
}

// A shift register of `stages` X_FF on a 10 ns clock, started as 0101...
// (even stages reset, odd ones set) with the first stage taking its own
// inverse: every stage toggles in every cycle.
Design ShiftRegister(uint32_t stages, int64_t stop) {
    Design d{"shift register", {}, stop};
    Netlist& n = d.net;
    uint32_t clk = n.Net("clk"), one = n.Net("one"), zero = n.Net("zero"), init = n.Net("init");
    n.Clock(clk, 5 * ns);
    n.Drive(one, {{0, logic::H1}});
    n.Drive(zero, {{0, logic::L0}});
    n.Drive(init, {{0, logic::H1}, {2 * ns, logic::L0}});
    std::vector<uint32_t> q;
    for (uint32_t i = 0; i < stages; ++i) q.push_back(n.Net("q" + std::to_string(i)));
    uint32_t d0 = n.Net("d0");
    const Delay01 tpd{100, 100};
    n.Cell("X_INV", d0, {q[0]}, tpd);
    for (uint32_t i = 0; i < stages; ++i) {
        const uint32_t rst = i % 2 ? zero : init, set = i % 2 ? init : zero;
        n.Cell("X_FF", q[i], {i ? q[i - 1] : d0, clk, one, rst, set}, tpd);
    }
    return d;
}

// Counts value changes, for the number of events of a run.
class Counter : public RunOutput {
public:
    void TimeAdvance(const int64_t*) override {}
    void Delta(uint32_t) override {}
    void SignalChange(uint32_t, int64_t, const uint32_t*) override { ++changes; }
    void Log(const std::string&) override {}
    uint64_t changes = 0;
};

class Quiet : public journal::Sink {
public:
    void Write(const journal::Entry&) override {}
};

struct EngineRun {
    double seconds = 0;
    uint64_t events = 0;
};

EngineRun RunEngine(const Design& d) {
    EngineRun r;
    for (bool counting : {true, false}) {
        ModelBuilder b;
        CellBuilder cb(b);
        d.net.Build(b, cb, counting);
        cb.Build();
        Counter count;
        if (counting) engine.neighbours.output = &count;
        auto t0 = Clock::now();
        RunTo(d.stop);
        auto t1 = Clock::now();
        engine.neighbours.output = nullptr;
        if (counting)
            r.events = count.changes;
        else
            r.seconds = std::chrono::duration<double>(t1 - t0).count();
        ReleaseModel();
    }
    return r;
}

int RunProgram(const std::vector<std::string>& args, const std::string& cwd) {
    plat::SpawnOptions o;
    o.searchPath = true;
    o.workingDirectory = cwd;
    const int null = open("/dev/null", O_WRONLY);
    o.stdoutFd = null;
    o.stderrFd = null;
    std::optional<pid_t> pid = plat::Spawn(args[0], args, o);
    close(null);
    return pid ? plat::WaitProcess(*pid) : -1;
}

double Timed(const std::vector<std::string>& args, const std::string& cwd) {
    auto t0 = Clock::now();
    int rc = RunProgram(args, cwd);
    auto t1 = Clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

void Write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// The simulation time of a tool's run: the whole run less the same run
// stopped at time 0 (loading and elaboration).
struct ToolRun {
    double seconds = -1;  // net
    double total = -1;
};

ToolRun RunIverilog(const Design& d, const std::string& dir) {
    Write(dir + "/full.v", d.net.Verilog({}, {}, d.stop));
    Write(dir + "/zero.v", d.net.Verilog({}, {}, 0));
    if (RunProgram({"iverilog", "-o", "full.vvp", "full.v"}, dir) != 0 ||
        RunProgram({"iverilog", "-o", "zero.vvp", "zero.v"}, dir) != 0)
        return {};
    double full = Timed({"vvp", "-n", "full.vvp"}, dir), zero = Timed({"vvp", "-n", "zero.vvp"}, dir);
    if (full < 0 || zero < 0) return {};
    return {full - zero > 1e-6 ? full - zero : full, full};
}

ToolRun RunGhdl(const Design& d, const std::string& dir) {
    Write(dir + "/tb.vhd", d.net.Vhdl({}, {}, d.stop, true));
    if (RunProgram({"ghdl", "-a", "--std=08", "tb.vhd"}, dir) != 0 || RunProgram({"ghdl", "-e", "--std=08", "tb"}, dir))
        return {};
    double full = Timed({"ghdl", "-r", "--std=08", "tb", "--stop-time=" + std::to_string(d.stop) + "ps"}, dir);
    double zero = Timed({"ghdl", "-r", "--std=08", "tb", "--stop-time=0ps"}, dir);
    if (full < 0 || zero < 0) return {};
    return {full - zero > 1e-6 ? full - zero : full, full};
}

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Runs gate-level designs of built-in cells in the engine, iverilog and ghdl.", "cells_bench"};
    bool noIverilog = false, noGhdl = false, keep = false;
    uint32_t gates = 10000, stages = 1000;
    int64_t simNs = 2000;
    app.add_flag("--no-iverilog", noIverilog, "do not run iverilog");
    app.add_flag("--no-ghdl", noGhdl, "do not run ghdl");
    app.add_option("--gates", gates, "cells of the random network")->check(plat::InRange(1u, 10000000u));
    app.add_option("--stages", stages, "stages of the shift register")->check(plat::InRange(1u, 10000000u));
    app.add_option("--ns", simNs, "simulated time in ns")->check(plat::InRange(int64_t(1), int64_t(1000000000)));
    app.add_flag("--keep", keep, "keep the generated designs");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    const bool iverilog = !noIverilog, ghdl = !noGhdl;
    Quiet quiet;
    journal::ScopedSink scoped(&quiet);
    // Glitch detection off, as Verilog gates and plain VHDL models have
    // none: the same inertial delays everywhere.
    builtins::vital::SetVitalGlitchMessages(false);

    char tmpl[] = "/tmp/cells_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    std::printf("%-15s %7s %7s %10s %9s %12s %9s %12s %7s %9s %12s %7s\n", "design", "cells", "sim_ns", "events",
                "engine_s", "engine_ev/s", "ivl_s", "ivl_ev/s", "x_ivl", "ghdl_s", "ghdl_ev/s", "x_ghdl");
    int k = 0;
    for (const Design& d : {RandomNetwork(gates, simNs * ns), ShiftRegister(stages, simNs * ns)}) {
        const std::string sub = dir + "/design" + std::to_string(k++);
        std::filesystem::create_directories(sub);
        EngineRun e = RunEngine(d);
        ToolRun v = iverilog ? RunIverilog(d, sub) : ToolRun{};
        ToolRun g = ghdl ? RunGhdl(d, sub) : ToolRun{};
        auto rate = [&](double s) { return s > 0 ? double(e.events) / s : 0.0; };
        auto ratio = [&](double s) { return s > 0 ? s / e.seconds : 0.0; };
        std::printf("%-15s %7u %7lld %10llu %9.3f %12.0f %9.3f %12.0f %7.1f %9.3f %12.0f %7.1f\n", d.name.c_str(),
                    d.net.Cells(), (long long)simNs, (unsigned long long)e.events, e.seconds, rate(e.seconds),
                    v.seconds, rate(v.seconds), ratio(v.seconds), g.seconds, rate(g.seconds), ratio(g.seconds));
        std::fflush(stdout);
    }
    if (keep)
        std::printf("designs kept in %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return 0;
}
