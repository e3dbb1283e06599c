// Process code on the kernel: a loop-heavy code unit (interpreted
// instructions per second) and the ring of N inverters written as code
// units, against the same ring of built-in processes and against ghdl
// (bench/engine/ring.vhd), in the same run.  A timed command, not a test.
//
//   x86_ring_bench [N simulated_ns] ...     (default: 1000 10000 100000 100)
//   x86_ring_bench --no-ghdl --no-loop ...

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ghdl_runner.h"
#include "platform/cli.h"
#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/linker.h"
#include "code/machine.h"
#include "code/startup.h"
#include "codemodel.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using Clock = std::chrono::steady_clock;

namespace {

// 10 instructions a round: loads, stores, flags; ECX rounds.
const char* kLoop = R"(
;$xi 64
;unit
  MOV ECX, DWORD PTR (xi_0)[EBX]
  MOV ESI, 1
again:
  MOV EAX, DWORD PTR (xi_0)[EBX][ESI*4]
  ADD EAX, EDX
  XOR EDX, EAX
  MOV DWORD PTR (xi_0)[EBX][ESI*4], EAX
  INC ESI
  AND ESI, 15
  SHL EDX, 1
  ADC EDX, 0
  DEC ECX
  JNZ again
  RET
)";

// One inverter: s(i+1) <= not s(i) after 1 ns.  Level 1 of each process's
// context starts at its own signal, so handle index 0 is s(i) and index 1
// s(i+1) (for the last process the entry past the table, which resolves to
// signal 0: the ring closes).
const std::string kInverter = R"(
;$i_0x4300000_0 4
;unit
;$i_0x4300001_16 4
top:
)" + codetest::ToggleStatements("i_0x4300000_0", "i_0x4300001_16", 1000, 0, 1) + R"(  CALL c_0xB4D5_0
  JMP top
)";

uint64_t g_activations = 0;

// The built-in ring of bench/engine: data area {input scalar, own driver}.
void Inverter() {
    const uint32_t* d = static_cast<const uint32_t*>(detail::CurrentDataArea());
    ++g_activations;
    KP_InertialOnDriver(engine.tables.drivers + d[1],
                        int32_t(engine.tables.curValues[engine.tables.infos[d[0]].valueIndex] ^ 1), 1000);
}

struct Result {
    double seconds = 0;
    uint64_t events = 0;
};

// Every process in a block instance of its own.
class OwnInstances : public DesignQueries {
public:
    OwnInstances() : previous_(SetDesignQueries(this)) {}
    ~OwnInstances() override { SetDesignQueries(previous_); }
    const void* ProcessInstance(uint32_t p) override { return reinterpret_cast<const void*>(uintptr_t(p) + 1); }

private:
    DesignQueries* previous_;
};

Result RunRing(uint32_t n, int64_t ns, bool asCode) {
    OwnInstances instances;
    ModelBuilder b;
    std::vector<uint32_t> sig(n), proc(n), drv(n);
    for (uint32_t i = 0; i < n; ++i) sig[i] = b.AddSignal("s" + std::to_string(i), 0);
    for (uint32_t i = 0; i < n; ++i)
        proc[i] =
            asCode ? b.AddCodeProcess("inv" + std::to_string(i)) : b.AddProcess("inv" + std::to_string(i), Inverter, 2);
    for (uint32_t i = 0; i < n; ++i) {
        drv[i] = b.AddDriver(sig[(i + 1) % n], int32_t(proc[i]));
        b.Sensitive(sig[i], proc[i]);
    }
    b.Build();
    if (asCode) {
        codetest::AsmUnits u = codetest::AssembleUnits(kInverter);
        if (!u.ok()) {
            std::fprintf(stderr, "%s", u.errors.c_str());
            std::exit(1);
        }
        codetest::InstallCode(u, std::vector<uint32_t>(n, 0));
        // Level 1 of process i: the tables from signal i on.
        const KP_MemoryStructure* m = engine.tables.model;
        for (uint32_t i = 0; i < n; ++i) {
            auto* bases = ArenaNew<uint32_t>(4);
            bases[0] = m->w[KP_MemoryStructure::Signals] + 12 * i;
            bases[1] = m->w[KP_MemoryStructure::Variables];
            bases[2] = m->w[KP_MemoryStructure::Files];
            bases[3] = m->w[KP_MemoryStructure::Types];
            auto* levels = ArenaNew<uint32_t>(2);
            levels[0] = Ptr<uint32_t>(engine.tables.machStates[i].w[0])[0];
            levels[1] = Word(bases);
            engine.tables.machStates[i].w[0] = Word(levels);
        }
        if (KP_LinkAllProcessCode() != 1) {
            std::fprintf(stderr, "linking the ring failed\n");
            std::exit(1);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t* d = b.DataArea(proc[i]);
            d[0] = sig[i];
            d[1] = drv[i];
        }
    }
    g_activations = 0;
    auto t0 = Clock::now();
    RunTo(ns * 1000);
    auto t1 = Clock::now();
    Result r;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    // N events a nanosecond (the built-in version also counts its N + N ns
    // activations, which agree).
    r.events = uint64_t(n) * uint64_t(ns);
    if (engine.run.runStatus & status::Stopped) std::fprintf(stderr, "the ring stopped with an error\n");
    ReleaseModel();
    return r;
}

// Interpreted instructions per second of the loop unit, run as a
// subprogram of the kernel's machine.
double LoopRate(uint32_t rounds, double* seconds) {
    ModelBuilder b;
    b.Build();
    codetest::AsmUnits u = codetest::AssembleUnits(kLoop);
    codetest::InstallCode(u, {});
    CodeUnit unit = FindUnit(engine.tables.macroTable, engine.tables.Count(KP_ObjectTotal::Macros), u.headers[0]);
    auto* data = ArenaNew<uint32_t>(16);
    FixupResolver(unit, WordOf(data), 64, nullptr);
    data[0] = rounds;
    ResumeBlock rb{WordOf(unit.code), 0, 0, 0, WordOf(data)};
    auto t0 = Clock::now();
    CodeMachine::CallResult r = Machine().Call(WordOf(unit.code), nullptr, 0, WordOf(data), &rb);
    auto t1 = Clock::now();
    *seconds = std::chrono::duration<double>(t1 - t0).count();
    ReleaseModel();
    if (!r.returned) return 0;
    return (double(rounds) * 10 + 3) / *seconds;
}

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Runs the inverter ring as code units and as built-in processes, against ghdl.", "x86_ring_bench"};
    bool noGhdl = false, noLoop = false;
    std::vector<uint32_t> pairs;
    app.add_flag("--no-ghdl", noGhdl, "run the kernel alone");
    app.add_flag("--no-loop", noLoop, "skip the loop unit's instruction rate");
    app.add_option("N_NS", pairs, "ring sizes and simulated times in ns, in pairs (default: 1000 10000 100000 100)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    if (pairs.size() % 2 != 0) return plat::UsageError(app, "ring sizes and times come in pairs");
    bool ghdl = !noGhdl, loop = !noLoop;
    std::vector<std::pair<uint32_t, int64_t>> runs;
    for (size_t i = 0; i < pairs.size(); i += 2) runs.push_back({pairs[i], int64_t(pairs[i + 1])});
    if (runs.empty()) runs = {{1000, 10000}, {100000, 100}};
    InstallServiceGates();
    InstallBuiltinGates();

    if (loop) {
        double loopSeconds = 0;
        double rate = LoopRate(20000000, &loopSeconds);
        std::printf("loop unit: %.0f instructions/s (%.3f s for 200 M instructions)\n\n", rate, loopSeconds);
    }

    std::string dir;
    if (ghdl) {
        dir = benchsupport::PrepareGhdl(std::string(HDL_SOURCE_ROOT) + "/bench/engine/ring.vhd", "ring");
        if (dir.empty()) {
            std::fprintf(stderr, "ghdl could not build the ring; running the kernel alone\n");
            ghdl = false;
        }
    }
    std::printf("%8s %7s %11s %9s %12s %9s %12s %8s %9s %12s %9s\n", "N", "sim_ns", "events", "code_s", "code_ev/s",
                "builtin_s", "builtin_ev/s", "code/bi", "ghdl_net", "ghdl_ev/s", "code/ghdl");
    for (auto [n, ns] : runs) {
        Result code = RunRing(n, ns, true);
        Result bi = RunRing(n, ns, false);
        double gnet = -1;
        if (ghdl) {
            const std::vector<std::string> generics{"N=" + std::to_string(n)};
            double gt = benchsupport::TimeGhdl(dir, "ring", generics, ns);
            double g0 = benchsupport::TimeGhdl(dir, "ring", generics, 0);  // start-up and elaboration alone
            gnet = gt - g0 > 1e-6 ? gt - g0 : gt;
        }
        std::printf("%8u %7lld %11llu %9.3f %12.0f %9.3f %12.0f %8.2f", n, (long long)ns,
                    (unsigned long long)code.events, code.seconds, code.events / code.seconds, bi.seconds,
                    bi.events / bi.seconds, code.seconds / bi.seconds);
        if (gnet > 0)
            std::printf(" %9.3f %12.0f %9.2f\n", gnet, code.events / gnet, code.seconds / gnet);
        else
            std::printf("\n");
    }
    if (ghdl) std::filesystem::remove_all(dir);
    return 0;
}
