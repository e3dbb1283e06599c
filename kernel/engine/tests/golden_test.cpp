// The reference design of examples/engine/clock_counter.vhd, built by hand
// from built-in processes, run to 100 ns and compared with a golden trace of
// the results interface; the golden trace itself is checked against ghdl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "testing/standin.h"
#include "testsupport/testsupport.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
// Process bodies and model builders share the signal numbers held in file-scope variables like
// these, so a model must be built before its bodies run. Trace text and ghdl's VCD are both
// brought into one form, a Changes map keyed by time and name, which Normalise reduces to a list
// of strings that can be compared directly. Engine state is global, so a run attaches its output
// capture, advances the clock, detaches the capture, and the model is released before another is
// built.
uint32_t clk, nclk, cnt, bus, hits, tmo;

int32_t Val(uint32_t s) { return int32_t(engine.tables.curValues[engine.tables.infos[s].valueIndex]); }
bool Event(uint32_t s) { return (engine.tables.eventFlags[engine.tables.infos[s].valueIndex] & 8) != 0; }

// The process is sensitive to the signal it drives, so each toggle schedules the next one: 0 ^ 1
// gives 1 at 5000 ps, then 1 ^ 1 gives 0 at 10000 ps.
void ClkGen() { KP_InertialByProcess(engine.tables.infos + clk, Val(clk) ^ 1, 5000); }
void Mirror() { KP_InertialByProcess(engine.tables.infos + nclk, Val(clk) ^ 1, 500); }
void Counter() {
    // Without the test both clock edges would count. The 2000 ps delay is shorter than the 10000
    // ps between rising edges, so the previous increment has landed when cnt is read again.
    if (Val(clk) == 1) KP_InertialByProcess(engine.tables.infos + cnt, Val(cnt) + 1, 2000);
}
// The delay exceeds the 5000 ps between clock edges, so two values can be pending at once.
// Transport keeps both, where an inertial assignment would drop the earlier one.
void Late() { KP_TransportByProcess(engine.tables.infos + bus, Val(clk), 7000); }
// Under the VHDL inertial rule this driver never delivers a change: the 1 scheduled at 5000 ps for
// 11000 is cancelled at 10000 by the 0 scheduled for 16000.
void Quick() { KP_InertialByProcess(engine.tables.infos + bus, Val(clk), 6000); }
void Waiter() {
    // This word outlives the call and tells the first run, which nothing woke, from later ones. It
    // must read zero on the first run, or a wake-up would be counted that never happened.
    uint32_t* started = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (*started) {
        // A wake without an event on cnt means the wait timed out. The 5000 ps delay of tmo is
        // longer than the 4000 ps timeout, so the timeouts at 11000 and 15000 ps both read tmo as
        // 1 and schedule 2.
        if (Event(cnt))
            KP_InertialByProcess(engine.tables.infos + hits, Val(hits) + 1, 0);
        else
            KP_InertialByProcess(engine.tables.infos + tmo, Val(tmo) + 1, 5000);
    }
    *started = 1;
    ScalarRun on{engine.tables.infos + cnt, 1};
    // The wait has to be renewed on every run, since this process has no static sensitivity to
    // wake it.
    detail::WaitOnScalarsFor(4000, &on, 1);
}

std::string RunReferenceDesign(ModelBuilder& b) {
    clk = b.AddSignal("clk", 0);
    nclk = b.AddSignal("nclk", 0);
    cnt = b.AddSignal("cnt", 0);
    // The name differs from the variable because bus is a reserved word in VHDL. Comparison with
    // ghdl goes by name, so these strings must match the signals of the VHDL source.
    bus = b.AddSignal("bus_s", 0);
    hits = b.AddSignal("hits", 0);
    tmo = b.AddSignal("tmo", 0);
    for (uint32_t s = 0; s < b.SignalCount(); ++s) b.Trace(s);
    // Late and Quick each have a driver on this signal, so it needs a function to combine their
    // values.
    b.SetResolution(bus, OrResolution);
    uint32_t pClk = b.AddProcess("clkgen", ClkGen);
    uint32_t pMirror = b.AddProcess("mirror", Mirror);
    uint32_t pCounter = b.AddProcess("counter", Counter);
    uint32_t pLate = b.AddProcess("late", Late);
    uint32_t pQuick = b.AddProcess("quick", Quick);
    uint32_t pWaiter = b.AddProcess("waiter", Waiter, 1);
    b.AddDriver(clk, int32_t(pClk));
    b.AddDriver(nclk, int32_t(pMirror));
    b.AddDriver(cnt, int32_t(pCounter));
    b.AddDriver(bus, int32_t(pLate));
    b.AddDriver(bus, int32_t(pQuick));
    b.AddDriver(hits, int32_t(pWaiter));
    b.AddDriver(tmo, int32_t(pWaiter));
    for (uint32_t p : {pClk, pMirror, pCounter, pLate, pQuick}) b.Sensitive(clk, p);
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(100000);
    // The capture is a local object, so the engine's pointer to it must be cleared before this
    // function returns.
    engine.neighbours.output = nullptr;
    return out.Text();
}

std::string GoldenPath() { return std::string(HDL_TEST_SOURCE_DIR) + "/golden/clock_counter.trace"; }

// (time in ps, signal) -> last value at that time, from "C" lines.
using Changes = std::map<std::pair<int64_t, std::string>, int64_t>;

// Keeps only the changes that leave a signal with another value than it had
// at the end of the previous time step.
std::vector<std::string> Normalise(const Changes& c, const std::map<std::string, int64_t>& init) {
    std::map<std::string, int64_t> value = init;
    std::vector<std::string> out;
    // The map is ordered by time and then by name, so the result does not depend on the order in
    // which either simulator wrote changes of the same time.
    for (auto& [key, v] : c) {
        // A signal missing from init starts at 0 here, because operator[] inserts a zero.
        if (value[key.second] == v) continue;
        value[key.second] = v;
        out.push_back(std::to_string(key.first) + " " + key.second + " " + std::to_string(v));
    }
    return out;
}

Changes FromTrace(const std::string& trace) {
    Changes c;
    std::istringstream in(trace);
    std::string kind, name;
    int64_t t, v;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        l >> kind;
        if (kind != "C") continue;
        l >> t >> name >> v;
        // A later line for the same time and signal overwrites the earlier one, so a pulse of 0,
        // 1, 0 across deltas of one time leaves only the final 0.
        c[{t, name}] = v;
    }
    return c;
}

// Reads a ghdl VCD: scalar bits and binary vectors (integers, two's complement).
Changes FromVcd(const std::string& vcd, std::map<std::string, int64_t>* initial) {
    std::map<std::string, std::string> names;  // id -> name
    std::map<std::string, int> widths;
    Changes c;
    std::istringstream in(vcd);
    std::string tok;
    int64_t now = 0;
    int64_t scale = 1;  // fs per VCD unit
    bool inDefs = true;
    auto note = [&](const std::string& id, int64_t v) {
        auto it = names.find(id);
        if (it == names.end()) return;
        // Values at time 0 also go into the map of initial values, the last one winning. Normalise
        // later finds them equal to the start value and drops them.
        if (now == 0 && initial) (*initial)[it->second] = v;
        // Time is kept in fs while reading and stored in ps to match the trace: 5000000 fs becomes
        // 5000.
        c[{now / 1000, it->second}] = v;
    };
    while (in >> tok) {
        if (inDefs) {
            if (tok == "$timescale") {
                std::string s, e;
                in >> s;
                // The timescale may come as one token, "1fs", or as two, "1 fs". A second token is
                // read only when the first is all digits.
                if (s.find_first_not_of("0123456789") == std::string::npos) in >> e;
                std::string all = s + e;
                int64_t n = std::atoll(all.c_str());
                std::string unit = all.substr(all.find_first_not_of("0123456789"));
                int64_t mult = unit == "fs" ? 1 : unit == "ps" ? 1000 : unit == "ns" ? 1000000 : 1;
                scale = n * mult;
            } else if (tok == "$var") {
                std::string type, width, id, name;
                in >> type >> width >> id >> name;
                names[id] = name;
                widths[id] = std::atoi(width.c_str());
            } else if (tok == "$enddefinitions") {
                inDefs = false;
            }
            // Header text must not reach the value parsing below, where a date or time starting
            // with 0 or 1 would pass for a scalar change.
            continue;
        }
        // Tokens that match none of these branches, such as $dumpvars and $end, are skipped.
        if (tok[0] == '#') {
            now = std::atoll(tok.c_str() + 1) * scale;
        } else if (tok[0] == 'b' || tok[0] == 'B') {
            std::string id;
            in >> id;
            std::string bits = tok.substr(1);
            int64_t v = 0;
            // Any character other than 1 counts as 0, so unknown bits read as zero.
            for (char ch : bits) v = v * 2 + (ch == '1');
            int w = widths[id];
            // Only a full 32-bit value with its top bit set is negative: 32 ones give 4294967295 -
            // 4294967296 = -1.
            if (w == 32 && bits.size() == 32 && bits[0] == '1') v -= int64_t(1) << 32;
            note(id, v);
        } else if (tok[0] == '0' || tok[0] == '1') {
            // A scalar change has its value and id in one token, so "1!" sets id "!" to 1.
            note(tok.substr(1), tok[0] - '0');
        }
    }
    return c;
}
}  // namespace

TEST(GoldenTrace, ReferenceDesignMatchesTheGoldenTrace) {
    ModelBuilder b;
    std::string trace = RunReferenceDesign(b);
    ReleaseModel();
    testsupport::ExpectGolden(GoldenPath(), trace);
}

// The engine does not run here. The stored trace is compared with ghdl, while the test above ties
// the engine to that same trace.
TEST(GoldenTrace, GoldenValueChangesAgreeWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    std::string vhd = testsupport::SourcePath("examples/engine/clock_counter.vhd").string();
    auto r =
        testsupport::RunGhdl(dir.path(), {vhd}, "clock_counter", {"--std=08"}, {"--stop-time=100ns", "--vcd=out.vcd"});
    ASSERT_TRUE(r.ok) << "ghdl " << r.step << ":\n" << r.log;
    std::map<std::string, int64_t> init;
    Changes ghdl = FromVcd(testsupport::ReadFile(dir / "out.vcd"), &init);
    ASSERT_FALSE(init.empty());
    std::vector<std::string> want = Normalise(ghdl, init);
    std::vector<std::string> got = Normalise(FromTrace(testsupport::ReadFile(GoldenPath())), init);
    EXPECT_EQ(got, want);
    // Two empty lists would also be equal, so a minimum length shows that the parsing found real
    // changes.
    EXPECT_GT(want.size(), 40u);
}

namespace {
uint32_t wclk, wx, wy, wz, wq;
void WClk() { KP_InertialByProcess(engine.tables.infos + wclk, Val(wclk) ^ 1, 3000); }
uint32_t U(int32_t v) { return uint32_t(v); }
void Px() {
    // The clock reruns this body every 3000 ps, before either element is due. At 3000 the pending
    // 1 at 4000 and 2 at 5000 are cancelled by the new pair at 7000 and 8000, so x stays 0.
    WaveElement e[2] = {{4000, 0, U(Val(wx) + 1), 0}, {5000, 0, U(Val(wx) + 2), 0}};
    KP_ScheduleInertialWaveform(OwnDriver(wx), 2, e);
}
void Py() {
    WaveElement e[2] = {{4000, 0, U(Val(wy) + 1), 0}, {7000, 0, U(Val(wy) + 3), 0}};
    // The last argument is a point in time, here 4000 - 2000 after now. At 3000 ps it is 5000, so
    // the 1 pending for 4000 survives, which it would not in Px.
    KP_ScheduleRejectWaveform(OwnDriver(wy), 2, e, engine.clock.now + 2000);
}
void Pz() {
    WaveElement e[2] = {{4000, 0, U(Val(wz) + 1), 0}, {8000, 0, U(Val(wz) + 2), 0}};
    // Transport removes only what is due at or after the first new element: at 3000 ps the 2
    // pending for 8000 goes, and the 1 for 4000 stays.
    KP_ScheduleTransportWaveform(OwnDriver(wz), 2, e);
}
void Pq() {
    if (Val(wclk) == 1) {
        // Elements of one waveform do not cancel each other, so the 1000 ps pulse gets through.
        WaveElement e[2] = {{1000, 0, 7, 0}, {2000, 0, 0, 0}};
        KP_ScheduleInertialWaveform(OwnDriver(wq), 2, e);
    } else {
        WaveElement e{2500, 0, 7, 0};
        KP_ScheduleScalarElement(OwnDriver(wq), e);
    }
}

Changes RunWaveformsDesign(std::map<std::string, int64_t>* init) {
    ModelBuilder b;
    wclk = b.AddSignal("clk", 0);
    wx = b.AddSignal("x", 0);
    wy = b.AddSignal("y", 0);
    wz = b.AddSignal("z", 0);
    wq = b.AddSignal("q", 0);
    for (uint32_t s = 0; s < b.SignalCount(); ++s) {
        b.Trace(s);
        (*init)[b.SignalName(s)] = 0;
    }
    // The two arrays are paired by index: body i must assign signal i, because OwnDriver looks for
    // the running process's driver on it.
    BuiltinBody bodies[] = {WClk, Px, Py, Pz, Pq};
    uint32_t sigs[] = {wclk, wx, wy, wz, wq};
    for (int i = 0; i < 5; ++i) {
        uint32_t p = b.AddProcess("p" + std::to_string(i), bodies[i]);
        b.AddDriver(sigs[i], int32_t(p));
        b.Sensitive(wclk, p);
    }
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(60000);
    engine.neighbours.output = nullptr;
    ReleaseModel();
    return FromTrace(out.Text());
}
}  // namespace

TEST(GoldenTrace, WaveformPreemptionAgreesWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    std::string vhd = testsupport::SourcePath("examples/engine/waveforms.vhd").string();
    auto r = testsupport::RunGhdl(dir.path(), {vhd}, "waveforms", {"--std=08"}, {"--stop-time=60ns", "--vcd=out.vcd"});
    ASSERT_TRUE(r.ok) << "ghdl " << r.step << ":\n" << r.log;
    std::map<std::string, int64_t> init;
    // Normalise takes init by reference and reads it only after FromVcd has filled it, so naming
    // it twice in one call is sound.
    std::vector<std::string> want = Normalise(FromVcd(testsupport::ReadFile(dir / "out.vcd"), &init), init);
    std::map<std::string, int64_t> ours;
    std::vector<std::string> got = Normalise(RunWaveformsDesign(&ours), ours);
    EXPECT_EQ(got, want);
    EXPECT_GT(want.size(), 30u);
}
