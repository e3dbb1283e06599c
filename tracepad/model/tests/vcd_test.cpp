// VCD export, checked against ghdl's and iverilog's dumps of the same design
// and read by an independent reader (vcdread.py) and by gtkwave's tools.
#include <gtest/gtest.h>

#include <sstream>

#include "eventpipe/eventpipe.h"
#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/vcd.h"
#include "doctexts.h"

using namespace tpad;

namespace {

// Stream times count picoseconds, the same unit as the export's 1ps timescale, so 15 ns appears as
// #15000.
constexpr int64_t kNs = 1000;

// tests/vcd/counter.vhd and counter.v, simulated by hand into an event
// stream as the kernel would write it (the edge's assignments one delta later).
void WriteCounterStream(const std::string& path) {
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    ASSERT_TRUE(w);
    // The last change is written at 95 ns, so the closing #100000 in the export can only come from
    // this declared end.
    const int64_t end = 100 * kNs;
    w->BeginHeader();
    w->DeclareSignal(1, "top/clk", -1, 0, 6, end);
    w->DeclareSignal(2, "top/rst", -1, 0, 6, end);
    w->DeclareBus(3, 4, "top/count(3 downto 0)", -1, 0, 6, end);
    // Elements name the bus, id 3, as parent and run from the left: id 4 is bit 3 and id 7 is bit
    // 0. The writing loop below relies on this order.
    for (int i = 0; i < 4; ++i) w->DeclareSignal(4 + i, ("(" + std::to_string(3 - i) + ")").c_str(), 3, i, 6, end);
    w->DeclareSignal(8, "top/n", -1, 0, 6, end);
    w->BeginEvents();
    w->RegisterSignalType(1, kSL);
    w->RegisterSignalType(2, kSL);
    w->RegisterSignalType(3, kVec4);
    for (int i = 0; i < 4; ++i) w->RegisterSignalType(4 + i, kSL);
    w->RegisterSignalType(8, kInt);
    auto sl = [&](int id, bool one) {
        uint32_t code = one ? 3 : 2;
        ASSERT_TRUE(w->WriteValue(id, &code));
    };
    bool clk = false, rst = true;
    int count = 0;
    int32_t n = 0;
    // Every scalar and bus element gets a value at time 0, so later only changes need writing.
    w->SetTime(0);
    sl(1, clk);
    sl(2, rst);
    for (int i = 0; i < 4; ++i) sl(4 + i, false);
    w->WriteValue(8, &n);
    for (int64_t t = 1; t < 100; ++t) {
        // Reset falls at 12 ns, between clock edges, so the rising edge at 5 ns still sees it and
        // the one at 15 ns is the first to count.
        if (t == 12) {
            w->SetTime(t * kNs);
            rst = false;
            sl(2, rst);
        }
        // The clock toggles every 5 ns from low, which puts rising edges at 5, 15, 25 and so on up
        // to 95 ns.
        if (t % 5 != 0) continue;
        w->SetTime(t * kNs);
        clk = !clk;
        sl(1, clk);
        if (!clk) continue;
        int next = rst ? 0 : (count + 1) % 16;
        int32_t nextN = rst ? 0 : n + 3;
        // The clock edge stays in the delta before, and the values it causes follow in delta 1 of
        // the same time.
        w->SetDelta(1);
        for (int i = 0; i < 4; ++i) {
            int bit = 3 - i;
            // Only bits that differ are written. Going from 1 to 2 changes bits 1 and 0, which are
            // ids 6 and 7.
            if (((next >> bit) & 1) != ((count >> bit) & 1)) sl(4 + i, (next >> bit) & 1);
        }
        if (nextN != n) w->WriteValue(8, &nextN);
        count = next;
        n = nextN;
    }
    // The stream must be closed before a test opens the path.
    ASSERT_TRUE(w->Release());
}

std::string Read(const std::filesystem::path& vcd) {
    // The reader turns a dump into lines of name, time and value, so dumps can be compared
    // whatever identifiers or header they use. Its last argument is the end of the run, 100 ns in
    // picoseconds.
    testsupport::CommandResult r = testsupport::Run(
        {"python3", testsupport::SourcePath("tracepad/model/tests/vcdread.py").string(), vcd.string(), "100000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace

TEST(Vcd, HeaderAndValuesFollowTheStandard) {
    testsupport::ScratchDir dir;
    WriteCounterStream((dir / "counter.evs").string());
    KDoc doc;
    std::string err;
    ASSERT_TRUE(doc.OnOpenDocument((dir / "counter.evs").string(), &err)) << err;
    std::ostringstream out;
    ASSERT_TRUE(WriteVcd(doc, out, &err)) << err;
    std::string vcd = out.str();
    EXPECT_NE(vcd.find("$timescale\n  1ps\n$end\n"), std::string::npos);
    EXPECT_NE(vcd.find("$scope module top $end\n"), std::string::npos);
    // The bus is one variable: count has the identifier # and n the next one, $, so the four
    // elements take none in between.
    EXPECT_NE(vcd.find("$var wire 4 # count [3:0] $end\n"), std::string::npos) << vcd;
    EXPECT_NE(vcd.find("$var integer 32 $ n $end\n"), std::string::npos) << vcd;
    // At the first counting edge clk rises, count becomes 1 and n becomes 3, binary 11. VCD has no
    // deltas, so all three share one timestamp, although the stream holds the last two a delta
    // later.
    EXPECT_NE(vcd.find("#15000\n1!\nb0001 #\nb11 $\n"), std::string::npos) << vcd;
    EXPECT_NE(vcd.find("#100000\n"), std::string::npos);
}

TEST(Vcd, MatchesGhdlAndIverilogDumpsOfTheSameDesign) {
    HDL_REQUIRE_TOOL("python3");
    HDL_REQUIRE_TOOL("ghdl");
    HDL_REQUIRE_TOOL("iverilog");
    HDL_REQUIRE_TOOL("vvp");
    testsupport::ScratchDir dir;
    WriteCounterStream((dir / "counter.evs").string());
    KDoc doc;
    std::string err;
    ASSERT_TRUE(doc.OnOpenDocument((dir / "counter.evs").string(), &err)) << err;
    ASSERT_TRUE(ExportVcd(doc, (dir / "ours.vcd").string(), &err)) << err;

    // The sources are copied so that both simulators run inside the scratch directory and leave
    // their output there.
    std::filesystem::copy(testsupport::SourcePath("tracepad/model/tests/vcd/counter.vhd"), dir / "counter.vhd");
    std::filesystem::copy(testsupport::SourcePath("tracepad/model/tests/vcd/counter.v"), dir / "counter.v");
    // The stop time matches the end declared in the stream; a longer run would add clock edges
    // that ours does not have.
    testsupport::GhdlResult g =
        testsupport::RunGhdl(dir.path(), {"counter.vhd"}, "top", {}, {"--vcd=ghdl.vcd", "--stop-time=100ns"});
    ASSERT_TRUE(g.ok) << g.step << "\n" << g.log;
    testsupport::CommandResult iv = testsupport::Run({"iverilog", "-o", "counter.vvp", "counter.v"}, dir.path());
    ASSERT_EQ(iv.exitCode, 0) << iv.err;
    testsupport::CommandResult run = testsupport::Run({"vvp", "counter.vvp"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::string ours = Read(dir / "ours.vcd");
    // Fixed lines are checked before the dumps are compared, so listings that agree only because
    // they are empty cannot pass. The nine counting edges from 15 to 95 ns add 3 each, hence 27.
    EXPECT_NE(ours.find("count 15000 0001\n"), std::string::npos) << ours;
    EXPECT_NE(ours.find("n 95000 27\n"), std::string::npos) << ours;
    EXPECT_EQ(ours, Read(dir / "ghdl.vcd"));
    EXPECT_EQ(ours, Read(dir / "iverilog.vcd"));
}

TEST(Vcd, GtkwaveReadsTheExport) {
    HDL_REQUIRE_TOOL("python3");
    HDL_REQUIRE_TOOL("vcd2fst");
    HDL_REQUIRE_TOOL("fst2vcd");
    testsupport::ScratchDir dir;
    WriteCounterStream((dir / "counter.evs").string());
    KDoc doc;
    std::string err;
    ASSERT_TRUE(doc.OnOpenDocument((dir / "counter.evs").string(), &err)) << err;
    ASSERT_TRUE(ExportVcd(doc, (dir / "ours.vcd").string(), &err)) << err;
    // The export is converted to FST and back, so a declaration or value gtkwave's converter
    // misreads would show up as a difference.
    testsupport::CommandResult a =
        testsupport::Run({"vcd2fst", (dir / "ours.vcd").string(), (dir / "ours.fst").string()});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    testsupport::CommandResult b = testsupport::Run({"fst2vcd", (dir / "ours.fst").string()});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // fst2vcd prints its VCD to standard output, and the reader needs a file.
    testsupport::WriteFile(dir / "back.vcd", b.out);
    EXPECT_EQ(Read(dir / "ours.vcd"), Read(dir / "back.vcd"));
}
