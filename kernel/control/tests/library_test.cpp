// Designs read from library folders (LibraryElaboration), as simrun and the
// batch entry simulate them: here a built-in cell of simprim.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <testsupport/testsupport.h>

#include "fixture.h"
#include "journal/journal.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/control/frames.h"
#include "kernel/control/inspect.h"
#include "kernel/control/library.h"
#include "kernel/control/simulator.h"

using namespace kpc::testing;
using namespace simstatus;

namespace {

// Overwrites the stack below the caller's frame, where the simulator's
// constructor and initialisation had theirs.
[[gnu::noinline]] void ScribbleOnTheStack() {
    volatile unsigned char bytes[256 * 1024];
    for (auto& b : bytes) b = 0xFF;
}

class LibraryDesign : public ::testing::Test {
protected:
    // The gate network is on unless a test says otherwise.
    ~LibraryDesign() override {
        kpc::SetElaboration(nullptr);
        builtins::cellproc::SetGateNetwork(true);
        builtins::cellproc::SetGateNetworkCommit(builtins::cellproc::GateNetworkCommitNow());
        builtins::cellproc::SetGateNetworkSweep(builtins::cellproc::GateNetworkSweepNow());
        builtins::cellproc::SetGateNetworkPass(builtins::cellproc::GateNetworkPassNow());
        builtins::cellproc::SetGateNetworkScalarRuns(builtins::cellproc::kGateNetworkScalarRuns);
    }
    static std::string Simprim() { return (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string(); }
    // The model of the library's two-input AND gate, elaborated.
    void LoadAnd2() {
        std::string error;
        ASSERT_TRUE(design.Load({{"simprim", Simprim()}}, "simprim", "X_AND2", error)) << error;
        kpc::SetElaboration(&design);
    }
    std::string Value(const char* path) {
        std::string v;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(path, v), 1) << path;
        return v;
    }
    void Drive() {
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/I0", "0 0ns, 1 5ns", 0, 1), 1);
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/I1", "1 0ns", 0, 1), 1);
    }
    // The yosys example's ALU (four full adders of gates, an operand's
    // exclusive-ors, flip-flops), elaborated, and its stimuli: several of
    // its inner nets change in one delta, and more than once in a run.
    void LoadAlu() {
        std::string error;
        ASSERT_TRUE(
            design.Load({{"simprim", Simprim()}, {"work", testsupport::SourcePath("examples/yosys/alu/lib").string()}},
                        "work", "alu", error))
            << error;
        kpc::SetElaboration(&design);
    }
    void DriveAlu() {
        ASSERT_EQ(BSimul::SetStimulator("alu/clk", "0 0ns, 1 5ns -r 10ns", 0, 1), 1);
        ASSERT_EQ(BSimul::SetStimulator("alu/x", "0000 0ns, 1111 2ns, 0110 3ns, 1001 12ns, 0111 14ns, 1111 31ns", 0, 1),
                  1);
        ASSERT_EQ(BSimul::SetStimulator("alu/y", "0001 0ns, 0101 3ns, 1111 12ns, 0011 22ns", 0, 1), 1);
        ASSERT_EQ(BSimul::SetStimulator("alu/sub", "0 0ns, 1 13ns, 0 23ns, 1 31ns", 0, 1), 1);
    }
    // Runs `session(sim, network, seen)` on the loaded design with every
    // gate a process of its own, then with the network by each way of its
    // commit, of its sweep and of its windows' pass this processor has, and
    // once with its traced records' scalars read by rank (no runs kept);
    // each run's lines in `seen` must be those of the gates' own processes,
    // line by line.
    template <class Session>
    void ExpectTheNetworkAsTheGatesOwnProcesses(Session session) {
        using builtins::cellproc::GateNetworkCommit;
        using builtins::cellproc::GateNetworkPass;
        using builtins::cellproc::GateNetworkSweep;
        struct Way {
            GateNetworkCommit commit;
            GateNetworkSweep sweep;
            uint32_t scalarRuns = builtins::cellproc::kGateNetworkScalarRuns;
            GateNetworkPass pass = builtins::cellproc::GateNetworkPassNow();
        };
        const uint32_t runs = builtins::cellproc::kGateNetworkScalarRuns;
        const Way ways[] = {{GateNetworkCommit::Plain, GateNetworkSweep::Plain},
                            {GateNetworkCommit::Plain, GateNetworkSweep::Plain},
                            {GateNetworkCommit::ShiftInRegister, GateNetworkSweep::Plain},
                            {GateNetworkCommit::Plain, GateNetworkSweep::Avx512},
                            {GateNetworkCommit::ShiftInRegister, GateNetworkSweep::Avx512},
                            {GateNetworkCommit::ShiftInRegister, GateNetworkSweep::Plain, 0},
                            {GateNetworkCommit::Plain, GateNetworkSweep::Plain, runs, GateNetworkPass::Plain},
                            {GateNetworkCommit::Plain, GateNetworkSweep::Plain, runs, GateNetworkPass::Avx2},
                            {GateNetworkCommit::Plain, GateNetworkSweep::Plain, runs, GateNetworkPass::Avx512}};
        std::vector<std::string> seen[std::size(ways)];
        for (size_t network = 0; network < std::size(ways); ++network) {
            SCOPED_TRACE(network);
            if (!builtins::cellproc::SetGateNetworkCommit(ways[network].commit) ||
                !builtins::cellproc::SetGateNetworkSweep(ways[network].sweep) ||
                !builtins::cellproc::SetGateNetworkPass(ways[network].pass)) {
                seen[network] = seen[0];
                continue;
            }
            builtins::cellproc::SetGateNetwork(network != 0);
            builtins::cellproc::SetGateNetworkScalarRuns(ways[network].scalarRuns);
            BSimul sim("alu", "", "work", "alu", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", nullptr, 0,
                       10000);
            ASSERT_EQ(BSimul::GetStatus(), Ready);
            ASSERT_NO_FATAL_FAILURE(session(sim, network != 0, seen[network]));
        }
        ASSERT_GT(seen[0].size(), 100u);
        for (size_t network = 1; network < std::size(ways); ++network) {
            SCOPED_TRACE(network);
            ASSERT_EQ(seen[network].size(), seen[0].size());
            for (size_t i = 0; i < seen[0].size(); ++i)
                if (seen[network][i] != seen[0][i]) {
                    ADD_FAILURE() << "line " << i << ", the network's\n  " << seen[network][i]
                                  << "\nthe gates' own processes'\n  " << seen[0][i];
                    break;
                }
        }
    }

    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    RecordingSink sink;
    kpc::LibraryElaboration design;
};

// Elaboration writes its counts until the model is cleared and reads them
// again on a restart: they must outlive the call that elaborated.
TEST_F(LibraryDesign, RestartsAfterTheStackOfTheInitialisationWasReused) {
    ASSERT_NO_FATAL_FAILURE(LoadAnd2());
    {
        BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "",
                   nullptr, 0, 10000);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        Drive();
        ASSERT_EQ(sim.RunToTime(10000), 1);
        EXPECT_EQ(Value("X_AND2/O"), "1");
        ScribbleOnTheStack();
        ASSERT_EQ(sim.Restart(), 1);
        int delta = 0;
        EXPECT_EQ(BSimul::GetCurrentSimTime(delta), 0);
        EXPECT_EQ(Value("X_AND2/I0"), "U");
        Drive();
        ASSERT_EQ(sim.RunToTime(3000), 1);
        EXPECT_EQ(Value("X_AND2/O"), "0");
        ASSERT_EQ(sim.RunToTime(10000), 1);
        EXPECT_EQ(Value("X_AND2/O"), "1");
        ScribbleOnTheStack();
    }
}

// A gate of the gate network: its variables (O_zd, the glitch record) and
// its output's driver, which the network writes back when a run ends, read
// as with the gate's own process after every run, a restart included.
TEST_F(LibraryDesign, GateVariablesReadAsWithTheGatesOwnProcess) {
    ASSERT_NO_FATAL_FAILURE(LoadAnd2());
    std::vector<std::string> seen[2];
    for (int network = 0; network < 2; ++network) {
        builtins::cellproc::SetGateNetwork(network == 1);
        BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "",
                   nullptr, 0, 10000);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().gates, uint32_t(network));
        auto note = [&] {
            for (const char* v : {"X_AND2/VITALBehavior/O_zd", "X_AND2/VITALBehavior/O_GlitchData"}) {
                std::string text;
                EXPECT_EQ(BSimul::GetVariableValue(v, text), 1) << v;
                seen[network].push_back(text);
            }
            seen[network].push_back(Value("X_AND2/O"));
            const size_t before = log.Texts().size();
            EXPECT_TRUE(BSimul::DisplayDrivers("X_AND2/O"));
            const std::vector<std::string> report = log.Texts();
            seen[network].insert(seen[network].end(), report.begin() + std::min(before, report.size()), report.end());
        };
        Drive();
        for (int64_t t : {3000, 7000, 12000}) {
            ASSERT_EQ(sim.RunToTime(t), 1);
            note();
        }
        ASSERT_EQ(sim.Restart(), 1);
        note();
        Drive();
        ASSERT_EQ(sim.RunToTime(6000), 1);
        note();
    }
    EXPECT_EQ(seen[1], seen[0]);
    // Five notes: three runs, the restart, one run.
    const size_t perNote = seen[1].size() / 5;
    ASSERT_GE(perNote, 3u);
    EXPECT_NE(seen[1][1], seen[1][perNote + 1]) << "the glitch record changes with the output";
    EXPECT_NE(std::find(seen[1].begin(), seen[1].end(), " Process X_AND2/VITALBehavior\t = 1"), seen[1].end())
        << "the drivers report names the gate's process and its value";
}

// The gate's output, which nothing traces and no other process reads, is
// one the network keeps in its own arrays while it runs: a lookup and the
// drivers report after each run, a trace switched on between runs, a
// stimulator on the output, a restart and the runs after it see what the
// gate's own process gives.
TEST_F(LibraryDesign, AnOutputOnlyTheNetworkReadsReadsAsWithTheGatesOwnProcess) {
    ASSERT_NO_FATAL_FAILURE(LoadAnd2());
    std::vector<std::string> seen[2];
    for (int network = 0; network < 2; ++network) {
        SCOPED_TRACE(network);
        builtins::cellproc::SetGateNetwork(network == 1);
        BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "",
                   nullptr, 0, 10000);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().localOutputs, uint32_t(network));
        auto note = [&](const char* what) {
            seen[network].push_back(what);
            seen[network].push_back(Value("X_AND2/O"));
            const size_t before = log.Texts().size();
            EXPECT_TRUE(BSimul::DisplayDrivers("X_AND2/O"));
            const std::vector<std::string> report = log.Texts();
            seen[network].insert(seen[network].end(), report.begin() + std::min(before, report.size()), report.end());
        };
        auto run = [&](int64_t t) {
            ASSERT_EQ(sim.RunToTime(t), 1);
            while (BSimul::GetStatus() & Running) std::this_thread::yield();
        };
        Drive();
        ASSERT_NO_FATAL_FAILURE(run(3000));
        note("3 ns");
        ASSERT_NO_FATAL_FAILURE(run(7000));
        note("7 ns");
        std::string list;
        sink.Clear();
        ASSERT_EQ(BSimul::TraceSignal("X_AND2/O", list), 1);
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/I1", "0 9ns, 1 11ns", 0, 1), 1);
        ASSERT_NO_FATAL_FAILURE(run(13000));
        note("traced, 13 ns");
        const std::vector<std::string> traced = sink.Lines();
        seen[network].insert(seen[network].end(), traced.begin(), traced.end());
        ASSERT_EQ(BSimul::UntraceSignal("X_AND2/O", list), 1);
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/O", "0 14ns", 0, 1), 1);
        ASSERT_NO_FATAL_FAILURE(run(16000));
        note("stimulated, 16 ns");
        ASSERT_EQ(BSimul::DeleteStimulator("X_AND2/O"), 1);
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/I0", "0 17ns, 1 18ns", 0, 1), 1);
        ASSERT_NO_FATAL_FAILURE(run(20000));
        note("20 ns");
        ASSERT_EQ(sim.Restart(), 1);
        note("restarted");
        Drive();
        ASSERT_NO_FATAL_FAILURE(run(6000));
        note("6 ns again");
    }
    EXPECT_EQ(seen[1], seen[0]);
}

// A netlist (the yosys example's ALU: four full adders of gates, an
// operand's exclusive-ors, flip-flops) whose inner nets only the network's
// gates read: several of them change in one delta, and more than once in a
// run.  After every run each signal's value, last value, latest event and
// event flag read as with every gate a process of its own.
TEST_F(LibraryDesign, InnerNetsChangingTogetherReadAsWithTheGatesOwnProcesses) {
    ASSERT_NO_FATAL_FAILURE(LoadAlu());
    ExpectTheNetworkAsTheGatesOwnProcesses([this](BSimul& sim, bool network, std::vector<std::string>& seen) {
        if (network) {
            EXPECT_GE(builtins::cellproc::GateNetworkOfModel().localOutputs, 8u);
        }
        ASSERT_NO_FATAL_FAILURE(DriveAlu());
        for (int64_t t : {2500, 13000, 16000, 31000, 40000}) {
            ASSERT_EQ(sim.RunToTime(t), 1);
            while (BSimul::GetStatus() & Running) std::this_thread::yield();
            for (int s = 0; s < BSimul::GetSignalCount(); ++s) {
                std::string path;
                ASSERT_EQ(BSimul::GetSignalPath(s, path), 1);
                BSignalInfo info;
                ASSERT_TRUE(BSimul::GetAdditionalSignalInfo(path.c_str(), 0, info)) << path;
                const auto* bytes = static_cast<const uint8_t*>(info.value);
                const std::vector<uint8_t> value(bytes, bytes + info.size);
                seen.push_back(fmt::format("{} {}: {} {} {} {}", t, path, fmt::join(value, ","),
                                           fmt::join(info.lastValue, ","), info.lastEventTime, int(info.event)));
            }
        }
    });
}

// The processes of a netlist whose gates the network takes, beside the
// flip-flops that still run as processes of their own: the process list
// (paths and ready marks, in the initialisation and after runs), a gate's
// and a flip-flop's process found by path, their variables (found through
// their owning process) and their outputs' drivers report (which names the
// owning process) read as with every gate a process of its own, after
// runs, a restart and a run after it.
TEST_F(LibraryDesign, ProcessesOfTheTakenGatesReadAsTheGatesOwnProcesses) {
    ASSERT_NO_FATAL_FAILURE(LoadAlu());
    auto listed = [] {
        std::vector<std::string> out;
        BProcessIterator it("", 0);
        while (const BProcessInfo* i = it.Next()) out.push_back(fmt::format("{} {} {:x}", i->index, i->path, i->flags));
        return out;
    };
    // A gate (the adders' exclusive-or of an operand) and a flip-flop.
    const char* const gate = "alu/id00024";
    const char* const flipFlop = "alu/id00028";
    std::vector<std::string> seen[2];
    size_t processes[2] = {};
    for (int network = 0; network < 2; ++network) {
        SCOPED_TRACE(network);
        builtins::cellproc::SetGateNetwork(network == 1);
        BSimul sim("alu", "", "work", "alu", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", nullptr, 0,
                   10000);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        EXPECT_EQ(builtins::cellproc::GateNetworkOfModel().gates, network == 1 ? 24u : 0u);
        auto note = [&](const std::string& when) {
            seen[network].push_back(when);
            const std::vector<std::string> all = listed();
            seen[network].insert(seen[network].end(), all.begin(), all.end());
            for (const char* cell : {gate, flipFlop}) {
                const std::string process = std::string(cell) + "/VITALBehavior";
                XLocalInfoForProcess info;
                const bool found = BSimul::GetProcessLocalInfo(process.c_str(), info);
                seen[network].push_back(
                    fmt::format("{}: found {}, depth {}", process, found, found ? info.GetCallStackDepth() : -1));
                for (const char* variable : {"/VITALBehavior/O_zd", "/VITALBehavior/O_GlitchData"}) {
                    const std::string path = std::string(cell) + variable;
                    std::string text;
                    const int got = BSimul::GetVariableValue(path.c_str(), text);
                    seen[network].push_back(fmt::format("{}: {} {}", path, got, text));
                }
                const std::string out = std::string(cell) + "/O";
                const size_t before = log.Texts().size();
                EXPECT_TRUE(BSimul::DisplayDrivers(out.c_str())) << out;
                const std::vector<std::string> report = log.Texts();
                seen[network].insert(seen[network].end(), report.begin() + std::min(before, report.size()),
                                     report.end());
            }
        };
        auto run = [&](int64_t t) {
            ASSERT_EQ(sim.RunToTime(t), 1);
            while (BSimul::GetStatus() & Running) std::this_thread::yield();
        };
        processes[network] = listed().size();
        note("initialisation");
        ASSERT_NO_FATAL_FAILURE(DriveAlu());
        for (int64_t t : {2500, 16000, 40000}) {
            ASSERT_NO_FATAL_FAILURE(run(t));
            note(fmt::format("{} ps", t));
        }
        ASSERT_EQ(sim.Restart(), 1);
        note("restarted");
        ASSERT_NO_FATAL_FAILURE(DriveAlu());
        ASSERT_NO_FATAL_FAILURE(run(13000));
        note("13000 ps again");
    }
    // Every gate and flip-flop has its process listed either way.
    EXPECT_GT(processes[0], 24u);
    EXPECT_EQ(processes[1], processes[0]);
    EXPECT_EQ(seen[1], seen[0]);
    for (const std::string& process : {std::string(gate) + "/VITALBehavior", std::string(flipFlop) + "/VITALBehavior"})
        EXPECT_NE(
            std::find_if(seen[1].begin(), seen[1].end(),
                         [&](const std::string& line) { return line.find(" " + process + " ") != std::string::npos; }),
            seen[1].end())
            << process << " is listed";
}

// Every signal of a netlist traced (the network's commit then writes the
// changes' trace records as it meets them), then some of its nets untraced
// between runs, then traced again: the results sink sees the same calls
// as with every gate a process of its own (the values of a delta in any
// order), each way of the network's commit; a net untraced has no record
// while it is.
TEST_F(LibraryDesign, NetsUntracedAndTracedAgainBetweenRunsOfEverySignalTraced) {
    ASSERT_NO_FATAL_FAILURE(LoadAlu());
    ExpectTheNetworkAsTheGatesOwnProcesses([this](BSimul& sim, bool, std::vector<std::string>& seen) {
        sink.Clear();
        BSimul::TracedObjects all;
        ASSERT_EQ(BSimul::TraceEverySignal(all), 1);
        ASSERT_NO_FATAL_FAILURE(DriveAlu());
        // Every third signal by path, untraced and then traced again.
        std::vector<std::string> some;
        for (int s = 0; s < BSimul::GetSignalCount(); s += 3) {
            std::string path;
            ASSERT_EQ(BSimul::GetSignalPath(s, path), 1);
            some.push_back(path);
        }
        for (const int64_t t : {2500, 13000, 16000, 31000, 40000}) {
            ASSERT_EQ(sim.RunToTime(t), 1);
            while (BSimul::GetStatus() & Running) std::this_thread::yield();
            for (const std::string& path : some) {
                std::string list;
                std::vector<int> scalars;
                if (t == 13000) BSimul::UntraceSignal(path.c_str(), list);
                if (t == 31000) BSimul::TraceSignal(path.c_str(), scalars);
            }
        }
        // The values of a delta in order of scalar: the gates' own
        // processes make them in their order, the network in its own.
        seen = sink.Lines();
        for (auto from = seen.begin(); from != seen.end();) {
            auto to =
                std::find_if(from, seen.end(), [](const std::string& line) { return line.rfind("Value ", 0) != 0; });
            std::sort(from, to);
            from = to == seen.end() ? to : to + 1;
        }
    });
}

// Paths are looked up in a table the elaboration keeps: a second design
// from the same elaboration object, with as many signals, finds its own
// signals, not the first's.
TEST_F(LibraryDesign, PathsOfTheNextDesignAreItsOwn) {
    std::string error;
    const std::string simprim = Simprim();
    for (const char* unit : {"X_AND2", "X_OR2"}) {
        ASSERT_TRUE(design.Load({{"simprim", simprim}}, "simprim", unit, error)) << error;
        kpc::SetElaboration(&design);
        BSimul sim(unit, "", "simprim", unit, "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", nullptr, 0,
                   10000);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        const std::string own = std::string(unit) + "/I1", other = unit[2] == 'A' ? "X_OR2/I1" : "X_AND2/I1";
        std::string value;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(own.c_str(), value), 1) << own;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(other.c_str(), value), 0) << other;
    }
}

}  // namespace

namespace {

// A unit with types of its own: an enumeration, a record, a subtype the
// compiler named after its base, and the standard package's std_ulogic.
const char* kNamedTypes = R"((_unit VHDL 1.0 (named 0 1 (rtl 0 1))
	(_source(\named.vhd\))
	(_use (std(standard)) (ieee(std_logic_1164)))
	(_object
		(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))
		(_type (_external ~std_ulogic (ieee std_logic_1164 std_ulogic)))
		(_type (_external ~integer (std standard integer)))
		(_type (_internal state_t 0 2 (_enum idle running \Done\)))
		(_type (_internal pair_t 0 3 (_record (lo ~integer) (hi ~std_logic))))
		(_type (_internal ~std_logic_vector{3~_downto~0}~ 0 4 (_array ~std_logic ((_downto (i 3) (i 0))))))
		(_signal (_internal st state_t 0 5 (_architecture (_uni))))
		(_signal (_internal pr pair_t 0 6 (_architecture (_uni))))
		(_signal (_internal v ~std_logic_vector{3~_downto~0}~ 0 7 (_architecture (_uni))))
		(_signal (_internal u ~std_ulogic 0 8 (_architecture (_uni))))
	)
)
)";

// The design's own names of types, literals and fields reach the type
// texts of the results sink, the declarations and the value texts.
TEST_F(LibraryDesign, TheDesignsTypeNamesReachTheSinkAndTheDeclarations) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir.path() / "named.elb", kNamedTypes);
    testsupport::WriteFile(dir.path() / "named.mod", "named \"named.elb\" \"\"\n");
    std::string error;
    ASSERT_TRUE(design.Load({{"work", dir.path().string()}}, "work", "named", error)) << error;
    kpc::SetElaboration(&design);
    BSimul sim("named", "", "work", "named", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", nullptr, 0,
               10000);
    ASSERT_EQ(BSimul::GetStatus(), Ready);
    std::vector<std::string> declared;
    for (int s = 0; s < BSimul::GetSignalCount(); ++s) {
        std::string type, mode, path;
        ASSERT_EQ(BSimul::GetSignalDeclaration(s, type, mode), 1);
        ASSERT_EQ(BSimul::GetSignalPath(s, path), 1);
        declared.push_back(path + " " + type);
    }
    EXPECT_EQ(declared, (std::vector<std::string>{"named/st STATE_T", "named/pr PAIR_T",
                                                  "named/v STD_LOGIC_VECTOR(3 downto 0)", "named/u STD_ULOGIC"}));
    for (const char* path : {"named/st", "named/pr", "named/v", "named/u"}) {
        std::string list;
        ASSERT_EQ(BSimul::TraceSignal(path, list), 1) << path;
    }
    std::vector<std::string> types;
    for (const std::string& line : sink.Lines())
        if (line.rfind("Type ", 0) == 0) types.push_back(line.substr(line.find(' ', 5) + 1));
    const std::string sl = "e#9#STD_LOGICc9 UX01ZWLH-";
    EXPECT_EQ(types, (std::vector<std::string>{"e#7#STATE_Ts3 IDLE RUNNING \\Done\\ ",
                                               "i#7#INTEGERrict-2147483648 2147483647 ", sl, sl, sl, sl, sl,
                                               "e#10#STD_ULOGICc9 UX01ZWLH-"}));
    EXPECT_EQ(Value("named/st"), "IDLE");
}

}  // namespace

namespace {

// Signals whose names differ only in case (extended identifiers), which a
// lookup by path cannot tell apart, beside a plain one.
const char* kCaseTwins = R"((_unit VHDL 1.0 (twins 0 1 (rtl 0 1))
	(_source(\twins.vhd\))
	(_use (std(standard)) (ieee(std_logic_1164)))
	(_object
		(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))
		(_type (_internal ~std_logic_vector{1~_downto~0}~ 0 2 (_array ~std_logic ((_downto (i 1) (i 0))))))
		(_signal (_internal \Ab\ ~std_logic_vector{1~_downto~0}~ 0 3 (_architecture (_uni))))
		(_signal (_internal \aB\ ~std_logic_vector{1~_downto~0}~ 0 4 (_architecture (_uni))))
		(_signal (_internal plain ~std_logic 0 5 (_architecture (_uni))))
	)
)
)";

// A null array between two signals: neither way traces it.
const char* kNullArray = R"((_unit VHDL 1.0 (nulls 0 1 (rtl 0 1))
	(_source(\nulls.vhd\))
	(_use (std(standard)) (ieee(std_logic_1164)))
	(_object
		(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))
		(_type (_internal ~std_logic_vector{0~_downto~1}~ 0 2 (_array ~std_logic ((_downto (i 0) (i 1))))))
		(_signal (_internal a ~std_logic 0 3 (_architecture (_uni))))
		(_signal (_internal n ~std_logic_vector{0~_downto~1}~ 0 4 (_architecture (_uni))))
		(_signal (_internal b ~std_logic 0 5 (_architecture (_uni))))
	)
)
)";

// More signals than a lookup reads one by one, with case twins among them
// (the lookup then reads the instance's names, or its table of them).
std::string WideUnitText() {
    std::string t = R"((_unit VHDL 1.0 (wide 0 1 (rtl 0 1))
	(_source(\wide.vhd\))
	(_use (std(standard)) (ieee(std_logic_1164)))
	(_object
		(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))
)";
    int line = 2;
    auto add = [&](const std::string& name) {
        t += "\t\t(_signal (_internal " + name + " ~std_logic 0 " + std::to_string(line++) +
             " (_architecture (_uni))))\n";
    };
    for (int k = 0; k < 20; ++k) add("w" + std::to_string(k));
    add("\\Wx\\");
    add("\\wX\\");
    add("last");
    t += "\t)\n)\n";
    return t;
}

// What tracing every signal gives: each path with its scalars, whether it
// ended cleanly, and every call the sink received.
struct EveryTraced {
    std::vector<std::pair<std::string, std::vector<int>>> traced;
    bool ok = true;
    std::vector<std::string> calls;
};

// The calls with each end that a reopening follows at once left out with
// the reopening: what a stream keeps of them.
std::vector<std::string> WithoutEndsReopened(const std::vector<std::string>& calls) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "End" && i + 1 < calls.size() && calls[i + 1] == "Reopen") {
            ++i;
            continue;
        }
        kept.push_back(calls[i]);
    }
    return kept;
}

// Tracing every signal at once (by index) gives what tracing each by its
// path gives: the same scalars for the same paths, in the same order, the
// same calls to the results sink but for the end and reopening between one
// signal and the next (the sink is reopened once for all of them), and the
// same end at a signal that cannot be traced; so do paths made beforehand,
// on a thread of their own while the kernel starts.
TEST_F(LibraryDesign, TracingEverySignalByIndexGivesWhatTracingEachByPathGives) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir.path() / "named.elb", kNamedTypes);
    testsupport::WriteFile(dir.path() / "twins.elb", kCaseTwins);
    testsupport::WriteFile(dir.path() / "nulls.elb", kNullArray);
    testsupport::WriteFile(dir.path() / "wide.elb", WideUnitText());
    testsupport::WriteFile(dir.path() / "work.mod", "named \"named.elb\" \"\"\ntwins \"twins.elb\" \"\"\nnulls "
                                                    "\"nulls.elb\" \"\"\nwide \"wide.elb\" \"\"\n");
    const std::string simprim = Simprim();
    const struct {
        const char* library;
        const char* unit;
        bool ends;              // every signal can be traced
        const char* stimulus;   // a path and its formula, or none
    } designs[] = {
        {"work", "named", true, nullptr},
        {"work", "twins", true, nullptr},
        {"work", "nulls", false, nullptr},
        {"work", "wide", true, "wide/last=0 0ns, 1 100ps, 0 300ps"},
        {"simprim", "X_FF", true, "X_FF/I=0 0ns, 1 100ps, 0 300ps"},
        {"simprim", "X_AND2", true, "X_AND2/I0=0 0ns, 1 200ps, 0 400ps, 1 600ps"},
    };
    for (const auto& d : designs) {
        SCOPED_TRACE(d.unit);
        std::string error;
        ASSERT_TRUE(design.Load({{"work", dir.path().string()}, {"simprim", simprim}}, d.library, d.unit, error))
            << error;
        kpc::SetElaboration(&design);
        EveryTraced ways[3];
        for (int byIndex = 0; byIndex < 3; ++byIndex) {
            // The third way with the paths made beforehand, from the first
            // signal object on.
            BSimul::PrepareEverySignalPaths(byIndex == 2, 1);
            RecordingSink own;
            BSimul sim(d.unit, "", d.library, d.unit, "", "", 0, 0, 0, "", &own, BSimul::kNoThreadPriority, "", nullptr,
                       0, 10000);
            ASSERT_EQ(BSimul::GetStatus(), Ready);
            ASSERT_GT(BSimul::GetSignalCount(), 1);
            own.Clear();
            EveryTraced& w = ways[byIndex];
            if (byIndex) {
                BSimul::TracedObjects all;
                w.ok = BSimul::TraceEverySignal(all) == 1;
                for (size_t k = 0; k < all.Count(); ++k) {
                    const std::span<const int> scalars = all.Scalars(k);
                    w.traced.emplace_back(std::string(all.Path(k)), std::vector<int>(scalars.begin(), scalars.end()));
                }
            } else {
                for (int s = 0; s < BSimul::GetSignalCount() && w.ok; ++s) {
                    std::string path;
                    ASSERT_EQ(BSimul::GetSignalPath(s, path), 1);
                    std::vector<int> scalars;
                    w.ok = BSimul::TraceSignal(path.c_str(), scalars) == 1;
                    w.traced.emplace_back(path, scalars);
                }
            }
            // The values of the traced signals go the same way too.
            if (d.stimulus) {
                const std::string text = d.stimulus;
                const size_t eq = text.find('=');
                ASSERT_EQ(BSimul::SetStimulator(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 0, 1), 1);
            }
            ASSERT_EQ(sim.RunToTime(1000), 1);
            w.calls = own.Lines();
        }
        {
            // Paths made beforehand and never taken go with the simulator.
            RecordingSink own;
            BSimul sim(d.unit, "", d.library, d.unit, "", "", 0, 0, 0, "", &own, BSimul::kNoThreadPriority, "", nullptr,
                       0, 10000);
            EXPECT_EQ(BSimul::GetStatus(), Ready);
        }
        BSimul::PrepareEverySignalPaths(false);
        for (int byIndex = 1; byIndex < 3; ++byIndex) {
            EXPECT_EQ(ways[byIndex].traced, ways[0].traced) << byIndex;
            EXPECT_EQ(ways[byIndex].ok, ways[0].ok) << byIndex;
            EXPECT_EQ(WithoutEndsReopened(ways[byIndex].calls), WithoutEndsReopened(ways[0].calls)) << byIndex;
            // One reopening before the first signal's calls and one end after
            // the last one's (or after the signal that could not be traced):
            // every scalar's type is declared before the first end.
            const std::vector<std::string>& calls = ways[byIndex].calls;
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front(), "Reopen") << byIndex;
            const auto firstEnd = std::find(calls.begin(), calls.end(), "End");
            ASSERT_NE(firstEnd, calls.end()) << byIndex;
            EXPECT_EQ(std::find(calls.begin() + 1, firstEnd, "Reopen"), firstEnd) << byIndex;
            const auto isType = [](const std::string& c) { return c.rfind("Type ", 0) == 0; };
            EXPECT_EQ(std::find_if(firstEnd, calls.end(), isType), calls.end()) << byIndex;
        }
        EXPECT_EQ(ways[0].ok, d.ends);
        EXPECT_FALSE(ways[1].traced.empty());
        if (d.stimulus) {
            EXPECT_GT(std::count_if(ways[1].calls.begin(), ways[1].calls.end(),
                                    [](const std::string& c) { return c.rfind("Time ", 0) == 0; }),
                      2);
        }
    }
}

}  // namespace
