// SDF files loaded by the simulator object on a design of one built-in cell
// (X_AND2 of simprim): the selected delay reaches the cell's output, on the
// SDF thread and in the caller's, through a restart; the quiet flag; the
// region prefix; a reader library that is not there.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "fixture.h"
#include "journal/journal.h"
#include "kernel/control/library.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "sdf.h"
#include "typerecords.h"

#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

using namespace kpc::testing;
using namespace simstatus;

namespace {

// Fixture that installs a one-cell design, X_AND2 from the built simprim library, as the kernel's
// elaboration and writes an SDF file for it. The tests construct their own BSimul, since
// selection, region, quiet flag and thread priority go in through its constructor; the helpers
// then drive the inputs and read values, status and captured log. The installed design and reader
// path outlive one simulator, so the destructor resets both for the next test.
class SdfLoad : public ::testing::Test {
protected:
    void SetUp() override {
        kpc::SetSdfReaderPath(std::filesystem::path(HDL_BINARY_ROOT) / "kernel/libdelayread.so");
        std::string error;
        const std::string simprim = (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string();
        ASSERT_TRUE(design.Load({{"simprim", simprim}}, "simprim", "X_AND2", error)) << error;
        kpc::SetElaboration(&design);
        // The IOPATH gives O a rising delay of 1, 2 or 3 ns and a falling one of 4, 5 or 6 ns. The
        // NETDELAY is there to raise a warning: no VITAL generic answers it, so it adds nothing to
        // the count of generics read.
        testsupport::WriteFile(dir / "and.sdf",
                               "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n"
                               "(CELL (CELLTYPE \"X_AND2\") (INSTANCE)\n"
                               " (DELAY (ABSOLUTE (NETDELAY n (1)) (IOPATH I0 O (1:2:3) (4:5:6))))))\n");
        file = (dir / "and.sdf").string();
    }
    ~SdfLoad() override {
        // The destructor's body runs before the members are destroyed, so the elaboration pointer
        // is cleared while design still exists.
        kpc::SetElaboration(nullptr);
        kpc::SetSdfReaderPath({});
    }
    // A failed read is reported with its path but does not end the test; the caller then compares
    // whatever v holds.
    std::string Value(const char* path) {
        std::string v;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(path, v), 1) << path;
        return v;
    }
    // I0 rises at 5 ns with I1 high: O follows after the selected tr01.
    int64_t RiseOfO(BSimul& sim) {
        // The stimuli count from time 0, so the simulator must be new or just restarted when this
        // is called.
        EXPECT_EQ(BSimul::SetStimulator("X_AND2/I0", "0 0ns, 1 5ns", 0, 1), 1);
        EXPECT_EQ(BSimul::SetStimulator("X_AND2/I1", "1 0ns", 0, 1), 1);
        // O is sampled every 500 ps from the moment I0 rises, so the answer is the first sample at
        // which O is 1: a delay of 3 ns gives 8000, no delay gives 5000. A refused run, or no rise
        // by 10 ns, gives -1, which no test expects. Running must clear before O is read, or the
        // value could be one from before t.
        for (int64_t t = 5000; t <= 10000; t += 500) {
            if (sim.RunToTime(t) != 1) return -1;
            while (BSimul::GetStatus() & Running) std::this_thread::yield();
            if (Value("X_AND2/O") == "1") return t;
        }
        return -1;
    }
    // Searches every entry captured since the last Clear for a substring, so a message left from
    // an earlier simulator would also match.
    bool Logged(const std::string& text) {
        for (const auto& e : log.Entries())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }
    // With a thread priority the load can still be going on when the constructor returns. Status
    // and log are final only once Running has cleared.
    void WaitForLoad() {
        while (BSimul::GetStatus() & Running) std::this_thread::yield();
    }

    testsupport::ScratchDir dir;
    std::string file;
    journal::CaptureSink log;
    // Members are destroyed in reverse order, so scoped, which holds log's address, goes before
    // log does.
    journal::ScopedSink scoped{&log};
    RecordingSink sink;
    kpc::LibraryElaboration design;
};

TEST_F(SdfLoad, SelectedDelayReachesTheOutputAndSurvivesARestart) {
    // Runs each selection without a thread and then with one of priority 2; the results must not
    // depend on which thread loads the file.
    for (int32_t priority : {BSimul::kNoThreadPriority, 2}) {
        // Selection 0 takes the last value of a min:typ:max triple, 1 the middle and 2 the first.
        // For (1:2:3) ns and an input rising at 5000 ps, O rises at 5000 + 3000 = 8000, then at
        // 7000 and 6000.
        for (auto [selection, rise] : {std::pair{0, 8000}, {1, 7000}, {2, 6000}}) {
            SCOPED_TRACE(testing::Message() << "priority " << priority << " selection " << selection);
            // The log is shared by all six rounds; without this the messages of an earlier round
            // would satisfy the checks below.
            log.Clear();
            SDFDATA r;
            r.selection = selection;
            r.file = file.c_str();
            r.region = "/X_AND2";
            BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, priority, "", &r, 1, 10000);
            WaitForLoad();
            // Masking both bits checks two things at once: Ready is set and Stopped is not.
            ASSERT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready);
            EXPECT_TRUE(Logged("1 generic(s) read from " + file));
            EXPECT_TRUE(Logged("1 generics found while 1 generics read"));
            EXPECT_TRUE(Logged("Kernel process initialization done."));
            EXPECT_TRUE(Logged("NETDELAY has no VITAL generic")) << "quiet 0 shows warnings";
            EXPECT_EQ(RiseOfO(sim), rise);
            // The restart takes time back to 0, so RiseOfO can set the same stimuli again; an
            // equal result shows that the delay is still in force.
            ASSERT_EQ(sim.Restart(), 1);
            EXPECT_EQ(RiseOfO(sim), rise) << "after the restart";
        }
    }
}

TEST_F(SdfLoad, QuietHidesWarningsAndARegionWithoutSeparatorStartsAtTheTop) {
    SDFDATA r;
    r.selection = 1;
    r.quiet = 1;
    r.file = file.c_str();
    r.region = "X_AND2";  // no leading separator: the top
    // Without a thread the load is done when the constructor returns, so the log can be checked
    // with no wait.
    BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", &r, 1,
               10000);
    EXPECT_FALSE(Logged("NETDELAY has no VITAL generic"));
    // Started at the top instead of in X_AND2, the annotation does not find the cell's generic.
    // quiet hides the NETDELAY warning but not this message.
    EXPECT_TRUE(Logged("Generic tpd_i0_o not found"));
    EXPECT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready) << "one generic not found is no failure";
    // With nothing annotated the cell has no delay, so O rises with I0 at 5 ns.
    EXPECT_EQ(RiseOfO(sim), 5000);
}

TEST_F(SdfLoad, AMissingReaderStopsTheSimulator) {
    // Replaces the path given by SetUp with one in the scratch directory, where only and.sdf was
    // written.
    kpc::SetSdfReaderPath(dir / "libdelayread.so");
    SDFDATA r;
    r.file = file.c_str();
    r.region = "/X_AND2";
    BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, 2, "", &r, 1, 10000);
    WaitForLoad();
    EXPECT_TRUE(BSimul::GetStatus() & Stopped);
    EXPECT_TRUE(Logged("libdelayread.so not loaded"));
    EXPECT_EQ(sim.RunToTime(1000), 0) << "a simulator whose SDF load failed does not run";
}

// A negative limit starts the negative-constraint correction on its
// instance, here the region's own cell (an empty INSTANCE): the cell has no
// internal delays to correct, so the limit stays as written, with a warning.
TEST_F(SdfLoad, ANegativeLimitOnTheRegionsOwnCellIsKept) {
    const std::string ff = (dir / "ff.sdf").string();
    // Selection 1 takes the middle limit, -2 ns, which the last check reads back as -2000 ps.
    testsupport::WriteFile(ff, "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n"
                               "(CELL (CELLTYPE \"X_FF\") (INSTANCE)\n"
                               " (TIMINGCHECK (HOLD (posedge I) (posedge CLK) (-1:-2:-3)))))\n");
    // A second design, used in place of the fixture's X_AND2. It is declared before sim, so it is
    // destroyed after it.
    kpc::LibraryElaboration ffDesign;
    std::string error;
    const std::string simprim = (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string();
    ASSERT_TRUE(ffDesign.Load({{"simprim", simprim}}, "simprim", "X_FF", error)) << error;
    kpc::SetElaboration(&ffDesign);
    SDFDATA r;
    r.selection = 1;
    r.file = ff.c_str();
    r.region = "/X_FF";
    BSimul sim("X_FF", "", "simprim", "X_FF", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", &r, 1,
               10000);
    EXPECT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready);
    EXPECT_FALSE(Logged("cannot be corrected"));
    EXPECT_TRUE(Logged("There is no SignalDelay block in component X_FF"));
    // The generic's name is put together from the check, its two signals and their edges: HOLD
    // (posedge I) (posedge CLK) becomes thold_i_clk_posedge_posedge. A negative index means not
    // found, so it must be ruled out before the cast below.
    const int32_t hold = kpc::KP_FindVariableIndex("x_ff/thold_i_clk_posedge_posedge");
    ASSERT_GE(hold, 0);
    int64_t v;
    // The limit is a 64-bit count of picoseconds; copying its 8 bytes reads it without assuming
    // anything about the storage's type or alignment.
    std::memcpy(&v, kpc::VariableStorage(uint32_t(hold)), 8);
    EXPECT_EQ(v, -2000);
}

// Five X_BUF of one netlist (simprep2's copies.v), whose later instances
// share their generics' words until one is written: the instances SDF
// annotates rise after their own delays, the others at once, before and
// after a restart (which brings back the elaboration's values and
// annotates again; the second time another instance's wire delay).
TEST(SdfCopies, EachInstanceKeepsItsOwnDelayThroughARestart) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_TRUE(testsupport::NetlistLibrary(dir.path(), testsupport::SourcePath("simprep2/tests/data/netlists/copies.v"),
                                            "copies", NETXLATE_EXE));
    // Only b3 and b2 get delays, and in the reverse of their numbering. If instances still shared
    // the words being written, one's delay would also show at another's output.
    testsupport::WriteFile(dir / "c.sdf",
                           "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n"
                           "(CELL (CELLTYPE \"X_BUF\") (INSTANCE b3) (DELAY (ABSOLUTE (IOPATH I O (2) (2)))))\n"
                           "(CELL (CELLTYPE \"X_BUF\") (INSTANCE b2) (DELAY (ABSOLUTE (IOPATH I O (5) (5))))))\n");
    const std::string file = (dir / "c.sdf").string();

    kpc::SetSdfReaderPath(std::filesystem::path(HDL_BINARY_ROOT) / "kernel/libdelayread.so");
    kpc::LibraryElaboration design;
    std::string error;
    ASSERT_TRUE(design.Load({{"work", (dir / "lib").string()},
                             {"simprim", (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string()}},
                            "work", "copies", error))
        << error;
    kpc::SetElaboration(&design);
    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    RecordingSink sink;
    {
        SDFDATA r;
        r.selection = 1;
        r.file = file.c_str();
        r.region = "/copies";
        BSimul sim("copies", "", "work", "copies", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", &r, 1,
                   10000);
        ASSERT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready);
        // a rises at 5 ns: each output's time of rising, in ps.
        auto rises = [&] {
            // Like RiseOfO this needs a simulator at time 0, but it runs on to 12 ns instead of
            // stopping at the first rise, as all five outputs are timed in one run.
            EXPECT_EQ(BSimul::SetStimulator("copies/a", "0 0ns, 1 5ns", 0, 1), 1);
            std::vector<int64_t> at(5, -1);
            for (int64_t t = 500; t <= 12000; t += 500) {
                EXPECT_EQ(sim.RunToTime(t), 1);
                for (int k = 0; k < 5; ++k) {
                    std::string v;
                    EXPECT_EQ(BSimul::GetCurrentSignalValue(fmt::format("copies/y{}", k + 1).c_str(), v), 1);
                    // Only the first sample at 1 is kept; an output that never rises stays at -1
                    // and fails the comparison.
                    if (v == "1" && at[size_t(k)] < 0) at[size_t(k)] = t;
                }
            }
            return at;
        };
        // y2 follows b2's 5 ns (5000 + 5000) and y3 b3's 2 ns (5000 + 2000); the other three rise
        // with a.
        const std::vector<int64_t> want{5000, 10000, 7000, 5000, 5000};
        EXPECT_EQ(rises(), want);
        ASSERT_EQ(sim.Restart(), 1);
        EXPECT_EQ(rises(), want) << "after the restart";
        // The file annotates another instance at the next restart: the ones
        // annotated before are back at the elaboration's values.
        testsupport::WriteFile(dir / "c.sdf",
                               "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n"
                               "(CELL (CELLTYPE \"X_BUF\") (INSTANCE b5) (DELAY (ABSOLUTE (PORT I (3) (3))))))\n");
        // The restart reads the file again from the same path, so the new text counts: b5's 3 ns
        // on its input moves y5 to 8000, while y2 and y3 fall back to 5000.
        ASSERT_EQ(sim.Restart(), 1);
        EXPECT_EQ(rises(), (std::vector<int64_t>{5000, 5000, 5000, 5000, 8000})) << "after the second restart";
    }
    // The block above has ended, so the simulator is gone before its design is taken away.
    kpc::SetElaboration(nullptr);
    kpc::SetSdfReaderPath({});
}

// Timing checks: X_FF with its checks on (as a netlist's generic map would
// set them) and SDF setup and hold limits, against ghdl running the cell's
// VITAL model with the same SDF file: every violation (kind, state, time)
// and every change of the output, for min, typ and max.
TEST(SdfTimingChecks, ViolationsWhenGhdlsAre) {
    HDL_REQUIRE_TOOL("ghdl");
    HDL_REQUIRE_TOOL("python3");
    testsupport::ScratchDir dir;
    const std::string why = testsupport::PrepareGhdlVitalLibrary(dir.path());
    ASSERT_TRUE(why.empty()) << why;
    auto cells = testsupport::Run({"python3", testsupport::SourcePath("bench/simprep2/cells_vhdl.py").string(), "--vital",
                                   testsupport::SourcePath("examples/yosys/simprim_cells.v").string()});
    ASSERT_EQ(cells.exitCode, 0) << cells.err;
    testsupport::WriteFile(dir / "cells.vhd", cells.out);
    // The unit is 100 ps: a typ setup limit of 25 is 2.5 ns, and the typ rising delay of 15 is 1.5
    // ns.
    testsupport::WriteFile(dir / "ff.sdf",
                           "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 100 ps)\n"
                           "(CELL (CELLTYPE \"X_FF\") (INSTANCE)\n"
                           " (DELAY (ABSOLUTE (IOPATH CLK O (10:15:20) (12:17:22))))\n"
                           " (TIMINGCHECK (SETUP (posedge I) (posedge CLK) (15:25:35))\n"
                           "  (HOLD (posedge I) (posedge CLK) (5:10:15))\n"
                           "  (SETUP (negedge I) (posedge CLK) (12:22:32))\n"
                           "  (HOLD (negedge I) (posedge CLK) (8:13:18)))))\n");
    // I changes 0.9 to 3.4 ns before or after the clock's rising edges.
    const std::string clk = "0 0ns, 1 10ns -r 20ns", i = "0 0ns, 1 27ns, 0 51ns, 1 68500ps, 0 91200ps, 1 110900ps";
    // The testbench repeats the stimuli above as waits, 27 + 24 + 17.5 + 22.7 + 19.7 ns, so the
    // two must be changed together. It prints output changes as "O <value> <ps>", leaving out time
    // 0.
    testsupport::WriteFile(
        dir / "tb.vhd",
        "library ieee; use ieee.std_logic_1164.all; use std.textio.all; use work.simprim_cells.all;\n"
        "entity tb is end;\narchitecture t of tb is\n  signal clk, i, o : std_logic;\nbegin\n"
        "  dut : X_FF generic map (TimingChecksOn => TRUE) port map (O => o, I => i, CLK => clk);\n"
        "  process begin clk <= '0'; wait for 10 ns; loop clk <= '1'; wait for 10 ns; clk <= '0'; wait for 10 ns; "
        "end loop; end process;\n"
        "  process begin i <= '0'; wait for 27 ns; i <= '1'; wait for 24 ns; i <= '0'; wait for 17500 ps; i <= '1';"
        " wait for 22700 ps; i <= '0'; wait for 19700 ps; i <= '1'; wait; end process;\n"
        "  process (o) variable ln : line; begin if now > 0 fs then write(ln, \"O \" & std_logic'image(o)(2) & \" \""
        " & integer'image(now / 1 ps)); writeline(output, ln); end if; end process;\nend;\n");

    kpc::SetSdfReaderPath(std::filesystem::path(HDL_BINARY_ROOT) / "kernel/libdelayread.so");
    kpc::LibraryElaboration design;
    std::string error;
    ASSERT_TRUE(design.Load({{"simprim", (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string()}},
                            "simprim", "X_FF", error))
        << error;
    kpc::SetElaboration(&design);
    const std::string file = (dir / "ff.sdf").string();
    // ghdl names the corner while the simulator takes a number, so the pairs must match: min is 2,
    // typ 1 and max 0.
    for (auto [corner, selection] : {std::pair{"min", 2}, {"typ", 1}, {"max", 0}}) {
        SCOPED_TRACE(corner);
        auto g = testsupport::RunGhdl(dir.path(), {"cells.vhd", "tb.vhd"}, "tb", {"--ieee=none", "-Pieee"},
                                      {fmt::format("--sdf={}=/dut={}", corner, file), "--stop-time=130ns"});
        ASSERT_TRUE(g.ok) << g.step << "\n" << g.log;
        // Sets, because the kernel's violations are gathered only after its output changes; order
        // and repeats do not count.
        std::set<std::string> ghdl;
        std::istringstream in(g.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VIOLATION ", 0) == 0 || line.rfind("O ", 0) == 0) ghdl.insert(line);

        journal::CaptureSink log;
        journal::ScopedSink scoped{&log};
        RecordingSink sink;
        std::set<std::string> ours;
        {
            SDFDATA r;
            r.selection = selection;
            r.file = file.c_str();
            r.region = "/X_FF";
            BSimul sim("X_FF", "", "simprim", "X_FF", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", &r,
                       1, 10000);
            ASSERT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready);
            // The testbench turns the checks on in its generic map; here the generic is written in
            // place, after the load and before the first run.
            const int32_t on = kpc::KP_FindVariableIndex("x_ff/timingcheckson");
            ASSERT_GE(on, 0);
            *kpc::VariableStorage(uint32_t(on)) = 1;
            ASSERT_EQ(BSimul::SetStimulator("X_FF/CLK", clk.c_str(), 0, 1), 1);
            ASSERT_EQ(BSimul::SetStimulator("X_FF/I", i.c_str(), 0, 1), 1);
            // Empty until the first sample, which only sets the value to compare with and is not
            // counted as a change.
            std::string last;
            // Steps of 100 ps date each change exactly: with typ delays, O following the edge at
            // 30 ns is seen at 31500. The end matches ghdl's stop time of 130 ns.
            for (int64_t t = 100; t <= 130000; t += 100) {
                ASSERT_EQ(sim.RunToTime(t), 1);
                std::string v;
                ASSERT_EQ(BSimul::GetCurrentSignalValue("X_FF/O", v), 1);
                // Output changes fall on whole 100 ps here.
                if (v != last && !last.empty()) ours.insert(fmt::format("O {} {}", v, t));
                last = v;
            }
        }
        // "<SETUP|HOLD> <High|Low> VIOLATION ON I WITH RESPECT TO CLK; ... At : <time> <ns|ps>"
        auto violation = [](const std::string& text) -> std::optional<std::string> {
            const std::string marker = " VIOLATION ON I WITH RESPECT TO CLK;";
            const size_t at = text.find(marker);
            if (at == std::string::npos) return std::nullopt;
            std::istringstream head(text.substr(0, at));
            std::vector<std::string> words;
            for (std::string w; head >> w;) words.push_back(w);
            if (words.size() < 2) return std::nullopt;
            // The two words before the marker are the kind and the level; whatever the message has
            // in front of them is ignored.
            const std::string kind = words[words.size() - 2], level = words.back();
            if ((kind != "SETUP" && kind != "HOLD") || (level != "High" && level != "Low")) return std::nullopt;
            const size_t when = text.find("At : ", at);
            if (when == std::string::npos) return std::nullopt;
            std::istringstream rest(text.substr(when + 5));
            double value = 0;
            std::string unit;
            if (!(rest >> value >> unit) || (unit != "ns" && unit != "ps")) return std::nullopt;
            // Gives the form ghdl's lines have. Adding 0.5 before the cut to an integer rounds, so
            // a time in ns that is not exact in binary still gives the whole picosecond.
            return fmt::format("VIOLATION {} {} {}", kind, level, int64_t(value * (unit == "ns" ? 1000 : 1) + 0.5));
        };
        for (const auto& e : log.Entries())
            if (auto v = violation(e.text)) ours.insert(*v);
        EXPECT_EQ(ours, ghdl);
        // Two sets without violations would also be equal, so ghdl's own are counted to show that
        // typ and max really put the checks to work.
        int violations = 0;
        for (const auto& l : ghdl) violations += l.rfind("VIOLATION", 0) == 0;
        // The min limits are below every distance of I from an edge.
        if (selection == 2)
            EXPECT_EQ(violations, 0);
        else
            EXPECT_GE(violations, 2) << "the stimuli should violate the limits";
    }
    kpc::SetElaboration(nullptr);
    kpc::SetSdfReaderPath({});
}

}  // namespace
