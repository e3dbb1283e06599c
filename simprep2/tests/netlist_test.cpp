// Gate-level netlists of the built-in cells, made by yosys and netxlate -e,
// elaborated and run: the signal, driver and process counts of the model
// against an independent count of the EDIF netlist (data/netlists/
// netcount.py), then the engine runs the model through clock cycles with
// random input vectors, and iverilog, running the Verilog source on the same
// vectors, must end with the same outputs.  This program links the kernel
// library alone, as a simulator does.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "arena.h"
#include "context.h"
#include "cycle/cycle.h"
#include "fixture.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/builtins/engine_binding.h"
#include "kernel/words.h"
#include "modellife.h"
#include "queues/activity.h"
#include "queues/assign.h"
#include "queues/timequeue.h"
#include "queues/transactions.h"
#include "signals/resolution.h"
#include "code/builtin.h"
#include "kernel/enginemessages.h"
#include "simprep2/records.h"
#include "platform/text.h"
#include "simprep2/queries.h"
#include "simprep2/simprep2.h"

namespace {

namespace fs = std::filesystem;
using kpe::engine;

constexpr uint32_t kZero = 2, kOne = 3, kZ = 4;  // std_logic positions

// What the kernel's initialisation does with an elaborated model before a
// run: queues, the model's tables, the built-in cells' routines and the
// std_logic resolution, the first pass over resolved scalars.
class Engine {
public:
    bool Start(KP_MemoryStructure* ms, const KP_ObjectTotal& totals) {
        engine.tables.model = ms;
        engine.tables.totals = totals;
        kpe::KP_ClearTimeWheel();
        if (!kpe::KP_InitTransactionPool()) return false;
        engine.run.featureMask = kpe::feature::Initial;
        engine.run.elaborationFlag = false;
        engine.clock.deltaLimit = 10000;
        kpe::StartModel();
        builtins::cellproc::RegisterBuiltinProcesses();
        builtins::cellproc::InstallBuiltinProcesses();
        builtins::engine::InstallStdLogicResolution();
        for (uint32_t p = 0; p < totals.w[e2::tot::Processes]; ++p) kpe::KP_BindBuiltinProcess(p);
        uint32_t kf = E2_Get_kfFlags();
        engine.run.featureMask |= kpe::feature::Builtin;
        if (kf & 0x4) engine.run.featureMask |= kpe::feature::Resolved;
        engine.run.runStatus = 0;
        kpe::KP_ResetSimulationQueues();
        started_ = true;
        return kpe::KP_InitResolvedScalars();
    }
    ~Engine() {
        if (!started_) return;
        builtins::engine::RemoveStdLogicResolution();
        kpe::KP_FreeTransactionPool();
        kpe::KP_FreeArchitectureData();
        kpe::KP_ReleaseModel();
        kpe::detail::ResetRestartChain();
        kpe::Neighbours kept = engine.neighbours;
        engine = kpe::EngineContext{};
        engine.neighbours = kept;
    }
    // Runs to `time`; false when the run stopped on an error.
    bool RunTo(int64_t time) {
        engine.run.commandWord = kpe::command::RunToTime;
        engine.clock.stopTime = time;
        try {
            kpe::KP_RunSimulation();
        } catch (const kpe::C_FatalError&) {
            return false;
        }
        return engine.clock.now == time;
    }

private:
    bool started_ = false;
};

// The root's ports by name: their KP_Signal indexes.
std::map<std::string, uint32_t> RootPorts() {
    std::map<std::string, uint32_t> ports;
    ELB_Handle root = ELB_GetRoot();
    const int32_t* bases = ELB_GetBaseIdxFromHandle(root);
    int32_t n = 0;
    const ER_Signal* s = ELB_GetSignals(root, &n);
    if (!bases || !s) return ports;
    for (int32_t i = 0; i < n; ++i) {
        if (!(s[i].flags & (ELB_SIG_PORT_IN | ELB_SIG_OUT | ELB_SIG_INOUT | ELB_SIG_BUFFER))) continue;
        const char *path = nullptr, *name = nullptr;
        int32_t line = 0;
        ELB_GetCodePath(root, ELB_TOKEN_SIGNAL, &path, &line, &name, i);
        if (name) ports[name] = uint32_t(bases[1] + i);
    }
    return ports;
}

uint32_t ScalarsOf(const KP_MemoryStructure* ms, uint32_t signal) {
    const KP_Signal* signals = kpe::Ptr<const KP_Signal>(ms->w[e2::msw::Signals]);
    const e2::S_Type* types = kpe::Ptr<const e2::S_Type>(ms->w[e2::msw::Types]);
    return types[signals[signal].reserved].scalarCount;
}

struct Counts {
    uint32_t signals = 0, processes = 0, drivers = 0, wireDelays = 0;
};

Counts Independent(const fs::path& edf, const std::string& top) {
    auto r = testsupport::Run(
        {"python3", testsupport::SourcePath("simprep2/tests/data/netlists/netcount.py").string(), edf.string(), top});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Counts c;
    std::istringstream in(r.out);
    for (std::string key; in >> key;) {
        uint32_t v = 0;
        in >> v;
        if (key == "signals") c.signals = v;
        if (key == "processes") c.processes = v;
        if (key == "drivers") c.drivers = v;
        if (key == "wire_delays") c.wireDelays = v;
    }
    return c;
}

// The drivers the scalars' driver lists name (a driver slot nobody lists
// is not a source).
uint32_t ListedDrivers(const KP_MemoryStructure* ms, const KP_ObjectTotal& t) {
    const KP_Info* infos = kpe::Ptr<const KP_Info>(ms->w[e2::msw::Scalars]);
    const uint32_t* indexes = kpe::Ptr<const uint32_t>(ms->w[e2::msw::SigIndexes]);
    std::set<uint32_t> listed;
    for (uint32_t i = 0; i < t.w[e2::tot::Scalars]; ++i) {
        if (!(infos[i].flags & kinfo::HasDrivers)) continue;
        const uint32_t* l = indexes + infos[i].driverList;
        for (uint32_t k = 1; k <= (l[0] >> 16); ++k) listed.insert(l[k]);
    }
    return uint32_t(listed.size());
}

struct Design {
    std::string name;  // the case's name
    std::string top;
    std::vector<std::string> files;
    bool flatten = false;
};

// The second parameter: every wire-delay process kept (else the zero wire
// delays folded, the default).
class Netlists : public ::testing::TestWithParam<std::tuple<Design, bool>> {
protected:
    void TearDown() override { E2_SetFoldZeroWireDelays(true); }
};

TEST_P(Netlists, ElaborateWithTheNetlistsCountsAndRun) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("python3");
    const Design& d = std::get<0>(GetParam());
    const bool keep = std::get<1>(GetParam());
    E2_SetFoldZeroWireDelays(!keep);
    testsupport::ScratchDir dir;
    std::vector<std::string> argv{testsupport::SourcePath("examples/yosys/flow.sh").string()};
    if (d.flatten) argv.push_back("-flatten");
    argv.push_back(d.top);
    argv.push_back((dir / "out").string());
    for (const auto& f : d.files) {
        fs::path p = f.find('/') == std::string::npos ? testsupport::SourcePath("simprep2/tests/data/netlists/" + f)
                                                      : testsupport::SourcePath(f);
        argv.push_back(p.string());
    }
    setenv("NETXLATE", (std::string(HDL_BINARY_ROOT) + "/netxlate/netxlate").c_str(), 1);
    auto r = testsupport::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    Counts expected = Independent(dir / "out" / (d.top + ".edf"), d.top);

    testsupport::WriteFile(dir / "libs.lst", fmt::format("work = {}\n", (dir / "out" / "lib").string()));
    e2test::Elaboration e;
    std::string error;
    ASSERT_TRUE(e.Load(dir / "libs.lst", "work", d.top, &error)) << error;
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    EXPECT_EQ(e.Total(e2::tot::Signals), expected.signals);
    // Folded, a wire delay has no process, so it drives nothing (the
    // netlists give no wire delays).
    EXPECT_EQ(e.Total(e2::tot::Processes), keep ? expected.processes : expected.processes - expected.wireDelays);
    EXPECT_EQ(ListedDrivers(e.model(), e.totals()), keep ? expected.drivers : expected.drivers - expected.wireDelays);

    Engine run;
    ASSERT_TRUE(run.Start(e.model(), e.totals()));
    // Random vectors on the inputs, one every 10 ns; a port named clk
    // rises in the middle of each.  The same vectors drive the Verilog
    // source in iverilog, whose outputs at the end must be the model's.
    const KP_Info* infos = engine.tables.infos;
    auto ports = RootPorts();
    uint32_t seed = 12345;
    const KP_Signal* signals = kpe::Ptr<const KP_Signal>(e.model()->w[e2::msw::Signals]);
    constexpr int kCycles = 12;
    struct Port {
        std::string name;
        uint32_t signal, width;
        bool input;
        std::vector<std::string> values;  // per cycle, left element first
    };
    std::vector<Port> list;
    for (const auto& [name, sig] : ports)
        list.push_back(Port{name, sig, ScalarsOf(e.model(), sig), bool(signals[sig].flags & ELB_SIG_PORT_IN), {}});
    for (Port& p : list) {
        if (!p.input || p.name == "clk") continue;
        p.values.assign(kCycles, std::string(p.width, '0'));
        for (uint32_t k = 0; k < p.width; ++k)
            for (int c = 0; c < kCycles; ++c) {
                seed = seed * 1103515245u + 12345u;
                // Resets only in the first cycle, so that the state runs.
                bool reset = p.name.find("rst") != std::string::npos || p.name == "aclr";
                bool one = reset ? c == 0 : ((seed >> 16) & 1);
                if (p.name == "rst_n") one = c != 0;
                p.values[size_t(c)][k] = one ? '1' : '0';
            }
    }
    for (const Port& p : list) {
        if (!p.input) continue;
        for (uint32_t k = 0; k < p.width; ++k) {
            const KP_Info* s = infos + signals[p.signal].firstInfo + k;
            KP_Driver* drv = engine.tables.drivers + engine.tables.DriverList(s)[1];
            for (int c = 0; c < kCycles; ++c) {
                if (p.name == "clk") {
                    kpe::KP_TransportOnDriver(drv, kZero, int64_t(c) * 10000);
                    kpe::KP_TransportOnDriver(drv, kOne, int64_t(c) * 10000 + 5000);
                } else {
                    uint32_t v = p.values[size_t(c)][k] == '1' ? kOne : kZero;
                    kpe::KP_TransportOnDriver(drv, int32_t(v), int64_t(c) * 10000 + 1000);
                }
            }
        }
    }
    const int64_t end = int64_t(kCycles) * 10000 + 2000;
    ASSERT_TRUE(run.RunTo(end)) << std::hex << engine.run.runStatus;
    EXPECT_FALSE(engine.run.runStatus & kpe::status::Stopped) << std::hex << engine.run.runStatus;
    std::string model;
    for (const Port& p : list) {
        if (p.input) continue;
        model += p.name + "=";
        for (uint32_t k = 0; k < p.width; ++k) {
            uint32_t v = engine.tables.curValues[infos[signals[p.signal].firstInfo + k].valueIndex];
            model += v == kZero ? '0' : v == kOne ? '1' : v == kZ ? 'z' : 'x';
        }
        model += "\n";
    }

    // The testbench: the same events at the same times (ns).
    HDL_REQUIRE_TOOL("iverilog");
    std::string tb = "`timescale 1ns/1ps\nmodule tb;\n";
    std::string connect, display, args;
    for (const Port& p : list) {
        std::string range = p.width > 1 ? fmt::format("[{}:0] ", p.width - 1) : "";
        tb += fmt::format("  {} {}{};\n", p.input ? "reg" : "wire", range, p.name);
        connect += fmt::format("{}.{}({})", connect.empty() ? "" : ", ", p.name, p.name);
        if (!p.input) {
            display += p.name + "=%b\\n";
            args += ", " + p.name;
        }
    }
    tb += fmt::format("  {} dut({});\n  initial begin\n", d.top, connect);
    int64_t now = 0;
    auto at = [&](int64_t t) {
        if (t > now) tb += fmt::format("    #{};\n", t - now);
        now = t;
    };
    for (int c = 0; c < kCycles; ++c) {
        at(int64_t(c) * 10);
        for (const Port& p : list)
            if (p.name == "clk") tb += "    clk = 0;\n";
        at(int64_t(c) * 10 + 1);
        for (const Port& p : list)
            if (p.input && p.name != "clk")
                tb += fmt::format("    {} = {}'b{};\n", p.name, p.width, p.values[size_t(c)]);
        at(int64_t(c) * 10 + 5);
        for (const Port& p : list)
            if (p.name == "clk") tb += "    clk = 1;\n";
    }
    at(end / 1000);
    tb += fmt::format("    $write(\"{}\"{});\n    $finish;\n  end\nendmodule\n", display, args);
    testsupport::WriteFile(dir / "tb.v", tb);
    std::vector<std::string> iv{"iverilog", "-o", (dir / "tb.vvp").string(), (dir / "tb.v").string()};
    for (const auto& f : d.files)
        iv.push_back((f.find('/') == std::string::npos ? testsupport::SourcePath("simprep2/tests/data/netlists/" + f)
                                                       : testsupport::SourcePath(f))
                         .string());
    auto compiled = testsupport::Run(iv);
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
    auto simulated = testsupport::Run({"vvp", "-n", (dir / "tb.vvp").string()});
    ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
    std::string verilog;
    std::istringstream lines(simulated.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find('=') != std::string::npos) verilog += line + "\n";
    EXPECT_FALSE(model.empty());
    EXPECT_EQ(model, verilog);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Design, bool>>& i) {
    return std::get<0>(i.param).name + (std::get<1>(i.param) ? "_kept" : "");
}

// The netlist copies.v (cells instantiated by name) made into a library by
// yosys and netxlate -e, elaborated.
class CellCopies : public ::testing::Test {
protected:
    void TearDown() override { E2_SetShareCellValues(true); }
    bool Elaborate(e2test::Elaboration& e) {
        const ::testing::AssertionResult made = testsupport::NetlistLibrary(
            dir.path(), testsupport::SourcePath("simprep2/tests/data/netlists/copies.v"), "copies",
            fs::path(HDL_BINARY_ROOT) / "netxlate/netxlate");
        EXPECT_TRUE(made);
        testsupport::WriteFile(dir / "libs.lst", fmt::format("work = {}\n", (dir / "lib").string()));
        std::string error;
        EXPECT_TRUE(e.Load(dir / "libs.lst", "work", "copies", &error)) << error;
        return bool(made) && e.Run() == 1;
    }
    // The variable `name` of instance `instance`.
    static uint32_t Variable(const e2test::Elaboration& e, const std::string& instance, const std::string& name) {
        for (uint32_t v = 0; v < e.Total(e2::tot::Variables); ++v) {
            const char* path = E2_GetPath(int(v), 79);
            const char* ident = E2_GetIdent(int(v), 79);
            if (!path || !ident || !plat::EqualNoCase(ident, name)) continue;
            const std::string p = path;
            if (p.size() > instance.size() && plat::EqualNoCase(p.substr(p.size() - instance.size()), instance) &&
                !std::isalnum(static_cast<unsigned char>(p[p.size() - instance.size() - 1])))
                return v;
        }
        ADD_FAILURE() << "no variable " << name << " of " << instance;
        return 0;
    }
    static e2::KP_ConstVar& Record(const e2test::Elaboration& e, uint32_t v) {
        return kpe::Ptr<e2::KP_ConstVar>(e.model()->w[e2::msw::Variables])[v];
    }
    static uint32_t* Values(const e2test::Elaboration& e) {
        return kpe::Ptr<uint32_t>(e.model()->w[e2::msw::VarValues]);
    }
    testsupport::ScratchDir dir;
};

// The gates' later instances name one copy of their generics' words (the
// first later instance's); a writer gives an instance words of its own,
// copied, which change it alone; a restart names the shared words again.
// The flip-flops, whose routines read a block of words from a generic on,
// keep theirs; without sharing every instance has its own.
TEST_F(CellCopies, LaterGatesShareTheirGenericsUntilOneIsWritten) {
    HDL_REQUIRE_TOOL("yosys");
    for (const bool share : {true, false}) {
        SCOPED_TRACE(share ? "shared" : "not shared");
        E2_SetShareCellValues(share);
        e2test::Elaboration e;
        ASSERT_TRUE(Elaborate(e)) << e.Journal();
        std::vector<uint32_t> tpd, path, zd, xon;
        for (const char* b : {"b1", "b2", "b3", "b4", "b5"}) {
            tpd.push_back(Variable(e, b, "tpd_i_o"));
            path.push_back(Variable(e, b, "instancepath"));
            zd.push_back(Variable(e, b, "o_zd"));
        }
        for (const char* f : {"f1", "f2", "f3"}) xon.push_back(Variable(e, f, "xon"));
        for (size_t k = 2; k < 5; ++k) {
            EXPECT_EQ(Record(e, tpd[k]).value == Record(e, tpd[1]).value, share) << k;
            EXPECT_EQ(Record(e, path[k]).value == Record(e, path[1]).value, share) << k;
            EXPECT_NE(Record(e, zd[k]).value, Record(e, zd[1]).value) << "a process variable is its instance's own";
        }
        EXPECT_NE(Record(e, tpd[0]).value, Record(e, tpd[1]).value);
        EXPECT_NE(Record(e, xon[2]).value, Record(e, xon[1]).value) << "the flip-flop keeps its words";

        // A write to the third gate's delay.
        uint32_t* values = Values(e);
        const uint32_t before = Record(e, tpd[2]).value;
        const uint32_t words =
            kpe::Ptr<const e2::S_Type>(e.model()->w[e2::msw::Types])[Record(e, tpd[2]).type].valueWords;
        ASSERT_EQ(words, 4u) << "two times";
        std::vector<uint32_t> defaults(values + before, values + before + words);
        ASSERT_TRUE(E2_OwnVariableValues(tpd[2]));
        const uint32_t own = Record(e, tpd[2]).value;
        EXPECT_EQ(own != before, share);
        EXPECT_LE(own + words, e.Total(e2::tot::VarValues));
        EXPECT_EQ(std::vector<uint32_t>(values + own, values + own + words), defaults) << "copied";
        ASSERT_TRUE(E2_OwnVariableValues(tpd[2]));
        EXPECT_EQ(Record(e, tpd[2]).value, own) << "once its own, it stays";
        values[own] = 1234;
        for (size_t k : {1, 3, 4}) EXPECT_EQ(values[Record(e, tpd[k]).value], defaults[0]) << k;
        ASSERT_TRUE(E2_OwnVariableValues(tpd[1]));
        values[Record(e, tpd[1]).value] = 5678;
        for (size_t k : {3, 4}) EXPECT_EQ(values[Record(e, tpd[k]).value], defaults[0]) << k;
        EXPECT_EQ(values[Record(e, tpd[2]).value], 1234u);

        // A restart: the elaboration's values, the shared words named again.
        ASSERT_EQ(E2_SimInitValues(), 1);
        EXPECT_EQ(Record(e, tpd[2]).value, before);
        for (size_t k = 1; k < 5; ++k)
            EXPECT_EQ(std::vector<uint32_t>(values + Record(e, tpd[k]).value, values + Record(e, tpd[k]).value + words),
                      defaults)
                << k;
        ASSERT_TRUE(E2_OwnVariableValues(tpd[3]));
        EXPECT_EQ(Record(e, tpd[3]).value, share ? own : Record(e, tpd[3]).value) << "the room is free again";
        // The room holds every instance's words (a wildcard annotates them
        // all), the first later instance's too.
        for (uint32_t v = 0; v < e.Total(e2::tot::Variables); ++v) EXPECT_TRUE(E2_OwnVariableValues(v)) << v;
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(std::vector<uint32_t>(values + Record(e, tpd[k]).value, values + Record(e, tpd[k]).value + words),
                      defaults)
                << k;
        for (size_t k = 1; k < 5; ++k) EXPECT_NE(Record(e, path[k]).value, Record(e, path[1 + k % 4]).value) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flow, Netlists,
    ::testing::Combine(::testing::Values(Design{"netxlate_counter", "counter", {"examples/netxlate/src/counter.v"}},
                                         Design{"netxlate_adder", "adder", {"examples/netxlate/src/adder.v"}},
                                         Design{"netxlate_alu", "alu", {"examples/netxlate/src/alu.v"}, true},
                                         Design{"yosys_counter", "counter", {"examples/yosys/src/counter.v"}},
                                         Design{"yosys_alu", "alu", {"examples/yosys/src/alu.v"}},
                                         Design{"flat_buses", "crc", {"crc.v"}},
                                         Design{"hierarchy_buses", "pipe", {"pipe.v"}}),
                       ::testing::Bool()),
    CaseName);

}  // namespace
