// simrun --cosim: a netlist whose region u1 runs in another process.  With
// iverilog's vvp serving the region's Verilog (cosim.vpi) the list file is
// the one simrun writes for the whole netlist; with cosimpeer every failure
// of the other side ends the run with its message, without waiting longer
// than the time-out, and leaves no semaphore or shared memory behind.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "cosimlink/link.h"

namespace {

namespace fs = std::filesystem;

const char* const kStims[] = {"cotop/clk=0 0ns, 1 5ns -r 10ns", "cotop/a=0 0ns, 1 12ns, 0 37ns -r 60ns",
                              "cotop/b=1 0ns, 0 23ns, 1 51ns -r 70ns", "cotop/d=00 0ns, 01 14ns, 10 29ns, 11 44ns -r 80ns"};

// The design through yosys and netxlate into dir/lib.
void Flow(const fs::path& dir) {
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto r = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "cotop", dir.string(),
                               testsupport::SourcePath("host/cosimlink/tests/data/cotop.v").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::vector<std::string> Simrun(const fs::path& dir, const std::string& list, const std::string& time = "300ns") {
    std::vector<std::string> argv{SIMRUN_EXE, "--lib", (dir / "lib").string(), "--top", "cotop", "--time", time,
                                  "--list", (dir / list).string()};
    for (const char* s : kStims) {
        argv.push_back("--stim");
        argv.push_back(s);
    }
    return argv;
}

// The link names a run's log announces ("CBS command line:" and the line
// that ends with the buffer, its size and the two event names).
std::vector<std::string> AnnouncedNames(const std::string& log) {
    std::vector<std::string> names;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line != "CBS command line:" || !std::getline(in, line)) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() >= 4) names.insert(names.end(), {w[w.size() - 4], w[w.size() - 2], w[w.size() - 1]});
    }
    return names;
}

void ExpectNothingLeft(const std::string& log) {
    // A process that cannot be started is announced twice.
    std::vector<std::string> names = AnnouncedNames(log);
    ASSERT_GE(names.size(), 3u) << log;
    names.resize(3);
    EXPECT_EQ(names[0].rfind("buffer0.", 0), 0u);
    EXPECT_EQ(names[1].rfind("client_request0.", 0), 0u);
    EXPECT_EQ(names[2].rfind("server_response0.", 0), 0u);
    EXPECT_FALSE(cosimlink::SharedMemoryExists(names[0]));
    EXPECT_FALSE(cosimlink::SemaphoreExists(names[1]));
    EXPECT_FALSE(cosimlink::SemaphoreExists(names[2]));
}

TEST(Cosim, VerilogRegionInIverilogGivesTheWholeNetlistsListFile) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("iverilog");
    HDL_REQUIRE_TOOL("vvp");
    ASSERT_NE(std::string(COSIM_VPI_DIR), "") << "cosim.vpi was not built (iverilog's vpi_user.h missing)";
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Flow(dir.path()));
    // The region's module in a wrapper that serves it.
    testsupport::WriteFile(dir / "wrap.v",
                           "module wrap; reg clk, a, b; reg [1:0] d; wire y, q; wire [1:0] s;\n"
                           "  sub u(.clk(clk), .a(a), .b(b), .d(d), .y(y), .q(q), .s(s));\n"
                           "  initial $cosim_serve;\nendmodule\n");
    auto iv = testsupport::Run({"iverilog", "-o", (dir / "wrap.vvp").string(), "-s", "wrap",
                                testsupport::SourcePath("host/cosimlink/tests/data/cotop.v").string(),
                                (dir / "wrap.v").string()});
    ASSERT_EQ(iv.exitCode, 0) << iv.err;

    // Every gate a process of its own in both runs: the region's outputs
    // then change in the same delta as the gates' would.
    auto whole = Simrun(dir.path(), "whole.lst");
    whole.push_back("--keep-gate-processes");
    auto r = testsupport::Run(whole);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto co = Simrun(dir.path(), "co.lst");
    co.push_back("--cosim");
    co.push_back(fmt::format("cotop/u1=vvp -M {} -m cosim {}", COSIM_VPI_DIR, (dir / "wrap.vvp").string()));
    auto c = testsupport::Run(co);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_NE(c.err.find("Connection to external simulator succeeded"), std::string::npos) << c.err;
    const std::string expected = testsupport::ReadFile(dir / "whole.lst");
    EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 40);
    EXPECT_EQ(testsupport::ReadFile(dir / "co.lst"), expected);
    ExpectNothingLeft(c.err);

    // The same region marked in its unit for co-simulation: it connects
    // itself once clk and a hold '0' or '1', without --cosim.
    std::string unit = testsupport::ReadFile(dir / "lib/sub.elb");
    while (!unit.empty() && unit.back() != ')') unit.pop_back();
    ASSERT_FALSE(unit.empty());
    unit.pop_back();
    unit += fmt::format("\t(_cbs \\vvp -M {} -m cosim \\ \\{}\\ (clk a))\n)\n", COSIM_VPI_DIR,
                        (dir / "wrap.vvp").string());
    testsupport::WriteFile(dir / "lib/sub.elb", unit);
    auto cbs = Simrun(dir.path(), "cbs.lst");
    cbs.push_back("--keep-gate-processes");
    auto m = testsupport::Run(cbs);
    ASSERT_EQ(m.exitCode, 0) << m.err;
    EXPECT_NE(m.err.find("Elbfetch reports 1 components to be simulated with CBS"), std::string::npos) << m.err;
    EXPECT_NE(m.err.find("Connection to external simulator succeeded"), std::string::npos) << m.err;
    EXPECT_EQ(testsupport::ReadFile(dir / "cbs.lst"), expected);
    ExpectNothingLeft(m.err);
}

// The region's ports as the other side sees them, and its value requests.
TEST(Cosim, PeerSeesThePortsInOrderAndAsksForValues) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Flow(dir.path()));
    auto argv = Simrun(dir.path(), "co.lst", "30ns");
    argv.push_back("--cosim");
    argv.push_back(fmt::format("COTOP/U1={} --model copy --ask a --ask /clk --log {}", COSIMPEER_EXE,
                               (dir / "peer.log").string()));
    auto r = testsupport::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = testsupport::ReadFile(dir / "peer.log");
    // A vector gives one port per element, left to right; 'U' crosses as X.
    EXPECT_NE(log.find("port d(1) in STD_LOGIC\nport d(0) in STD_LOGIC\nport s(1) out STD_LOGIC\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("value a 3\nvalue /clk 3\n"), std::string::npos) << log;
    // One exchange at connection, then one per delta with a changed input;
    // terminate when the simulator goes.
    EXPECT_NE(log.find("simulate 3 3 3 3 3 -> 3 3 3 3\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 10), "terminate\n");
    ExpectNothingLeft(r.err);
}

struct Failure {
    const char* peer;     // cosimpeer options, or a command of its own ("!...")
    const char* message;  // in simrun's standard error
    bool connects;        // the failure comes during the run
};

TEST(Cosim, EveryFailureOfThePeerEndsTheRunWithItsMessage) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Flow(dir.path()));
    const Failure cases[] = {
        {"--die-at 3", "ended before it answered a simulate command (exit status 3)", true},
        {"--crash-at 2", "ended before it answered a simulate command (ended by signal 9)", true},
        {"--hang-at 2", "did not answer a simulate command within 2000 ms", true},
        {"--bad-code-at 2", "Cannot interpret value 7 of port 3. s(1), out, STD_LOGIC as STD_LOGIC", true},
        {"--init-error 5", "External simulator returned error 5 while initialization. External process not attached",
         false},
        {"--ask nosuch", "Cannot find signal cotop/u1/nosuch", false},
        {"!/nonexistent/simulator", "Cannot create process /nonexistent/simulator  buffer0.", false},
        {"!/bin/false", "ended before it answered initialisation (exit status 1)", false},
    };
    for (const Failure& f : cases) {
        SCOPED_TRACE(f.peer);
        auto argv = Simrun(dir.path(), "co.lst");
        // Only the peer that hangs waits for the time-out; the others end
        // the wait at once, however slowly a loaded machine starts them.
        const bool hangs = std::string(f.peer).find("hang") != std::string::npos;
        argv.insert(argv.end(), {"--cosim-timeout", hangs ? "2" : "60", "--cosim"});
        argv.push_back("cotop/u1=" + (f.peer[0] == '!' ? std::string(f.peer + 1)
                                                       : fmt::format("{} {}", COSIMPEER_EXE, f.peer)));
        auto r = testsupport::Run(argv);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
        if (f.connects) {
            EXPECT_NE(r.err.find("simrun: the simulation stopped on an error"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("Connection to external simulator failed"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("could not be connected"), std::string::npos) << r.err;
        }
        ExpectNothingLeft(r.err);
        EXPECT_FALSE(fs::exists(dir / "co.lst"));
    }
}

TEST(Cosim, RegionsThatCannotBeConnected) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Flow(dir.path()));
    const std::string peer = fmt::format("{} --model copy", COSIMPEER_EXE);
    struct Case {
        std::vector<std::string> cosim;
        const char* message;
    };
    const Case cases[] = {
        {{"cotop/u1=" + peer, "Cotop/U1=" + peer}, "The component Cotop/U1 is already being simulated by external simulator"},
        {{"cotop/nothere=" + peer}, "Cannot find componentcotop/nothere"},
    };
    for (const Case& c : cases) {
        auto argv = Simrun(dir.path(), "co.lst", "20ns");
        for (const std::string& s : c.cosim) argv.insert(argv.end(), {"--cosim", s});
        auto r = testsupport::Run(argv);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    auto bad = Simrun(dir.path(), "co.lst");
    bad.insert(bad.end(), {"--cosim", "cotop/u1"});
    auto r = testsupport::Run(bad);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is not REGION=COMMAND"), std::string::npos) << r.err;
}

}  // namespace
