// The std_logic built-ins bound to the engine: the engine resolves std_logic
// scalars with the IEEE table, and built-in processes call rising_edge and
// falling_edge on the engine's signals.  A hand-built model runs in the
// engine and is compared, change by change, with ghdl running the same
// design written in VHDL.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <testsupport/testsupport.h>

#include "ghdl_oracle.h"
#include "journal/journal.h"
#include "kernel/builtins/engine_binding.h"
#include "kernel/builtins/registry.h"
#include "kernel/managers.h"
#include "testing/standin.h"

namespace {

using namespace kpe;
using namespace kpe::standin;
using builtins::Word;
namespace sl = builtins::sl;
namespace eb = builtins::engine;

Word SL(char c) { return sl::FromChar(c); }
int32_t Val(uint32_t s) { return int32_t(engine.tables.curValues[engine.tables.infos[s].valueIndex]); }
// Finds the driver that the running process has on signal s by looking up engine.process.current,
// so it has to be called from inside a process body.
KP_Driver* Own(uint32_t s) {
    return engine.tables.drivers +
           detail::LookupProcessDriver(engine.tables, engine.tables.infos + s, engine.process.current);
}

// ---------------------------------------------------------------------------
// Resolution on the engine's own records
// ---------------------------------------------------------------------------

class EngineResolution : public ::testing::Test {
protected:
    void SetUp() override { eb::InstallStdLogicResolution(); }
    // Order matters: removing the std_logic resolver puts back whatever resolver was set before
    // it, for example Constant77, and the next line then clears that one too, so no resolver
    // carries over into the next test. The model is released last.
    void TearDown() override {
        eb::RemoveStdLogicResolution();
        detail::SetScalarResolver(nullptr);
        ReleaseModel();
    }
    // Declared before the sink that points to it, so it is constructed first and destroyed last.
    journal::CaptureSink capture;
    journal::ScopedSink scoped{&capture};
};

// One driver of the signal under test, with the value written straight into its record. Owner 0 or
// 1 selects the process p0 or p1.
struct DriverCase {
    char value;
    int32_t owner;  // -1: a driver of no process
    bool null;      // current value is the null transaction
};

// One row of the table: what feeds the signal, the value it holds beforehand, and the character
// the resolver has to return. The value held beforehand matters when nothing contributes and the
// signal is of register kind.
struct ResolutionCase {
    const char* what;
    std::vector<DriverCase> drivers;
    bool registerKind;
    char stimulator;  // 0 none
    bool stimulatorDriving;
    char current;
    char want;
};

// Calls the resolver directly on prepared records without running the scheduler, so each row
// isolates one rule. Contributions fold in driver order with the stimulator last: driver '0' and a
// driving '1' stimulator give 'X'. With no contribution the result is 'Z', or the present value if
// the signal has the register flag. A single '-' comes back unchanged, while '-' together with 'Z'
// goes through the table and becomes 'X'.
TEST_F(EngineResolution, DriversStimulatorAndRegisterKind) {
    const ResolutionCase cases[] = {
        {"'0' and '1'", {{'0', 0, false}, {'1', 1, false}}, false, 0, false, 'U', 'X'},
        {"'L' and 'H'", {{'L', 0, false}, {'H', 1, false}}, false, 0, false, 'U', 'W'},
        {"'Z' and 'H'", {{'Z', 0, false}, {'H', 1, false}}, false, 0, false, 'U', 'H'},
        {"'U' wins", {{'1', 0, false}, {'U', 1, false}}, false, 0, false, '0', 'U'},
        {"a lone '-' stays '-'", {{'-', 0, false}}, false, 0, false, 'U', '-'},
        {"'-' with 'Z'", {{'-', 0, false}, {'Z', 1, false}}, false, 0, false, 'U', 'X'},
        {"driver of no process skipped", {{'0', -1, false}, {'H', 1, false}}, false, 0, false, 'U', 'H'},
        {"null driver skipped", {{'0', 0, true}, {'L', 1, false}}, false, 0, false, 'U', 'L'},
        {"all null: 'Z'", {{'0', 0, true}, {'1', 1, true}}, false, 0, false, '1', 'Z'},
        {"all null, register kind keeps", {{'0', 0, true}, {'1', 1, true}}, true, 0, false, 'H', 'H'},
        {"driving stimulator", {{'0', -1, false}}, false, '1', true, 'U', '1'},
        {"stimulator folded after drivers", {{'0', 0, false}}, false, '1', true, 'U', 'X'},
        {"stimulator not driving", {{'0', -1, false}}, false, 'H', false, 'U', 'Z'},
        {"stimulator not driving, register kind", {{'0', -1, false}}, true, 'H', false, 'L', 'L'},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ModelBuilder b;
        uint32_t s = b.AddSignal("s", SL(c.current));
        b.SetResolved(s, true);
        // The two processes exist to own drivers. Their bodies just suspend, since the test never
        // runs them.
        uint32_t p0 = b.AddProcess("p0", [] { detail::WaitForever(); });
        uint32_t p1 = b.AddProcess("p1", [] { detail::WaitForever(); });
        std::vector<uint32_t> ds;
        for (const DriverCase& d : c.drivers) {
            // Translates the row's owner into a real process index. A value of -1 is passed
            // through and marks a driver that belongs to no process.
            int32_t owner = d.owner < 0 ? -1 : int32_t(d.owner == 0 ? p0 : p1);
            ds.push_back(b.AddDriver(s, owner));
        }
        b.Build();
        // Driver values are set in the built records instead of being scheduled, so no transaction
        // or delta cycle is involved.
        for (size_t i = 0; i < ds.size(); ++i) {
            KP_Driver& d = engine.tables.drivers[ds[i]];
            d.curLo = SL(c.drivers[i].value);
            if (c.drivers[i].null) d.flags |= kdrv::CurrentNull;
        }
        if (c.registerKind) engine.tables.signals[s].flags |= ksig::Register;
        // The case's current value, whatever the start-of-simulation pass made of it.
        engine.tables.curValues[engine.tables.infos[s].valueIndex] = SL(c.current);
        if (c.stimulator) {
            // A stimulator is an element of the model's own manager. The signal refers to it by
            // handle, and the Stimulated flag tells the resolver that stimOrFollow holds such a
            // handle.
            auto* om = Ptr<KP_OMStimulator>(engine.tables.model->w[KP_MemoryStructure::OMStimulator]);
            KP_Stimulator* e = om->NewElement();
            e->flags = c.stimulatorDriving ? uint32_t(kdrv::StimDriving) : 0u;
            e->curLo = SL(c.stimulator);
            engine.tables.infos[s].flags |= kinfo::Stimulated;
            engine.tables.infos[s].stimOrFollow = e->handle;
        }
        EXPECT_EQ(sl::ToChar(Word(eb::ResolveStdLogicScalar(engine.tables.infos + s))), c.want);
        // The engine is global, so each row's model has to go before the next iteration builds
        // another.
        ReleaseModel();
    }
}

// The signal has no drivers, so once the bad handle is ignored nothing contributes and the result
// is 'Z', not the 'U' it started with.
TEST_F(EngineResolution, StimulatorHandleNotOfTheManagerIsIgnored) {
    ModelBuilder b;
    uint32_t s = b.AddSignal("s", SL('U'));
    b.SetResolved(s, true);
    b.Build();
    engine.tables.infos[s].flags |= kinfo::Stimulated;
    engine.tables.infos[s].stimOrFollow = 0x1234;  // no element of the stimulator manager
    EXPECT_EQ(Word(eb::ResolveStdLogicScalar(engine.tables.infos + s)), SL('Z'));
}

uint64_t Constant77(KP_Info*) { return 77; }

// Checks how the std_logic resolver chains to the one installed before it. A resolved scalar that
// is not marked as std_logic has to reach that earlier resolver.
TEST_F(EngineResolution, OtherResolvedScalarsGoToTheEarlierResolver) {
    eb::RemoveStdLogicResolution();
    detail::SetScalarResolver(&Constant77);
    eb::InstallStdLogicResolution();
    eb::InstallStdLogicResolution();  // twice: the earlier resolver is still kept
    EXPECT_EQ(engine.neighbours.resolver, &eb::ResolveStdLogicScalar);
    ModelBuilder b;
    uint32_t plain = b.AddSignal("plain", 5);
    // The second argument is left out here, unlike for the std_logic signals, which pass true.
    // That makes this a resolved scalar of another type.
    b.SetResolved(plain);
    b.Build();
    EXPECT_EQ(eb::ResolveStdLogicScalar(engine.tables.infos + plain), 77u);
    // If the second install had recorded the std_logic resolver as its own predecessor, this
    // removal would leave it in place instead of bringing back Constant77.
    eb::RemoveStdLogicResolution();
    EXPECT_EQ(engine.neighbours.resolver, &Constant77);

    // Without an earlier resolver the scalar keeps its value and the
    // scheduler assertion is printed.
    detail::SetScalarResolver(nullptr);
    eb::InstallStdLogicResolution();
    // Drops earlier output so that the count below covers this one call.
    capture.Clear();
    EXPECT_EQ(eb::ResolveStdLogicScalar(engine.tables.infos + plain), 5u);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_NE(capture.Texts()[0].find("Fast scheduler asssertion"), std::string::npos);
}

// The reader takes the word address of a signal's info record and must accept it only if it is the
// start of a record in the current model's table.
TEST_F(EngineResolution, SignalReaderFollowsTheEngine) {
    ModelBuilder b;
    uint32_t a = b.AddSignal("a", SL('1'));
    // The second signal makes the table two records long, which is why base + 2 * sizeof(KP_Info)
    // is the first address past it.
    b.AddSignal("b", SL('0'));
    b.Build();
    eb::EngineSignalReader reader;
    builtins::SignalState st;
    const uint32_t base = WordOf(engine.tables.infos);
    // Sets up an event by hand: last value 'L', current value '1'. With strength stripped that is
    // 0 to 1, so built-in 560 (rising_edge) returns 1 and 561 (falling_edge) returns 0.
    engine.tables.lastValues[engine.tables.infos[a].valueIndex] = SL('L');
    engine.tables.eventFlags[engine.tables.infos[a].valueIndex] = kevent::Event | kevent::Active;
    ASSERT_TRUE(reader.Read(base, st));
    EXPECT_EQ(st.current, SL('1'));
    EXPECT_EQ(st.last, SL('L'));
    EXPECT_TRUE(st.event);
    EXPECT_FALSE(reader.Read(base + 4, st));                    // inside a record
    EXPECT_FALSE(reader.Read(base + 2 * sizeof(KP_Info), st));  // past the table
    EXPECT_FALSE(reader.Read(base - sizeof(KP_Info), st));      // before it
    // rising_edge through the registry entry, as compiled code calls it.
    builtins::StandaloneContext sc;
    // Connects the context to the engine's signals. The registry routines below get just this
    // context and an address, so they depend on it to find the signal's state.
    eb::BindContext(sc.context());
    builtins::Arg arg;
    arg.word = base;
    EXPECT_EQ(builtins::FindBuiltin(560).entry->routine(sc.context(), &arg), 1u);
    EXPECT_EQ(builtins::FindBuiltin(561).entry->routine(sc.context(), &arg), 0u);
    // While the engine elaborates there is no event.
    engine.run.elaborationFlag = true;
    // The event flag and the 'L' are still in the engine's arrays, yet during elaboration the
    // reader reports no event and gives the current value as the last one.
    ASSERT_TRUE(reader.Read(base, st));
    EXPECT_FALSE(st.event);
    EXPECT_EQ(st.last, SL('1'));
    EXPECT_EQ(builtins::FindBuiltin(560).entry->routine(sc.context(), &arg), 0u);
    // The flag is global state, so it is cleared before the model is released and later tests run.
    engine.run.elaborationFlag = false;
    ReleaseModel();
    EXPECT_FALSE(reader.Read(base, st));  // no model
}

// ---------------------------------------------------------------------------
// A design run by the engine and by ghdl
// ---------------------------------------------------------------------------

struct At {
    // An absolute time in the two transport tables, but in kBusB the length of the wait that
    // follows the assignment.
    int64_t ns;
    char v;
};
// clk (one driver, initially '0'): transport waveform from time 0.  Rising
// edges by To_X01: 0->1, 0->H, L->1, L->H; never from 'X', 'U', 'Z', 'W' or '-'.
const At kClk[] = {{1, '1'},  {2, '0'},  {3, 'H'},  {4, 'L'},  {5, '1'},  {6, 'X'},  {7, '1'},
                   {8, 'H'},  {9, 'Z'},  {10, '1'}, {11, 'W'}, {12, '0'}, {13, 'U'}, {14, '1'},
                   {15, '0'}, {16, '-'}, {17, '1'}, {18, 'L'}, {19, 'H'}, {20, '0'}};
// Driver A of the bus: transport waveform from time 0.
const At kBusA[] = {{1, '0'},  {3, 'Z'},  {5, '1'},  {7, 'L'},  {9, 'H'},  {11, 'Z'}, {13, '1'},
                    {15, 'W'}, {17, 'Z'}, {19, '-'}, {21, 'Z'}, {23, 'U'}, {24, '1'}, {26, 'Z'}};
// Driver B of the bus: assign, then wait so many ns (zero-delay assignments).
const At kBusB[] = {{2, 'Z'}, {1, '1'}, {2, '1'}, {2, 'H'}, {2, 'H'}, {2, '0'}, {2, 'L'},
                    {2, 'L'}, {2, 'Z'}, {2, 'Z'}, {1, 'L'}, {4, 'H'}, {1, '0'}, {2, 'Z'}};

// Signal indices shared with the process bodies, which take no arguments. RunInEngine fills them
// in before the run starts.
uint32_t clk, bus, clkRises, clkFalls, busRises, busFalls;
// This and monitorLines point at locals of RunInEngine and are non-null just while it runs the
// engine.
builtins::Context* edgeContext = nullptr;
std::vector<std::string>* monitorLines = nullptr;

// Schedules the whole table in one call on the running process's driver, then suspends for good.
// Engine time is in picoseconds, so a step at 3 ns becomes 3000.
void Waveform(uint32_t s, const At* steps, size_t n) {
    std::vector<WaveElement> e;
    for (size_t i = 0; i < n; ++i) e.push_back(WaveElement{steps[i].ns * 1000, 0, SL(steps[i].v), 0});
    KP_ScheduleTransportWaveform(Own(s), uint32_t(n), e.data());
    detail::WaitForever();
}
void DriveClk() { Waveform(clk, kClk, std::size(kClk)); }
void DriveBusA() { Waveform(bus, kBusA, std::size(kBusA)); }
// Runs from the top on each wake-up and does one table step, keeping its position in the process's
// data area. The waits add up: 'Z' at 0 ns, '1' at 2, '1' again at 3, 'H' at 5, and so on to 'Z'
// at 25.
void DriveBusB() {
    uint32_t& step = *static_cast<uint32_t*>(detail::CurrentDataArea());
    // Reached at 27 ns, after the last wait. Returning here keeps the index from running past the
    // table.
    if (step == std::size(kBusB)) {
        detail::WaitForever();
        return;
    }
    KP_InertialByProcess(engine.tables.infos + bus, int32_t(SL(kBusB[step].v)), 0);
    detail::WaitForDelay(kBusB[step].ns * 1000);
    ++step;
}
// Calls the built-in through its registry entry with the address of the info record as the
// argument word. Number 560 is rising_edge and 561 is falling_edge.
bool Edge(int32_t number, uint32_t s) {
    builtins::Arg a;
    a.word = WordOf(engine.tables.infos + s);
    return builtins::FindBuiltin(number).entry->routine(*edgeContext, &a) != 0;
}
// Counts the edges of clk and bus in its variables and assigns the counts.
void Edges() {
    // The four counters live in the data area so that they survive between activations. Their
    // order must match that of targets below.
    uint32_t* n = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (Edge(560, clk)) ++n[0];
    if (Edge(561, clk)) ++n[1];
    if (Edge(560, bus)) ++n[2];
    if (Edge(561, bus)) ++n[3];
    const uint32_t targets[] = {clkRises, clkFalls, busRises, busFalls};
    // The assignments have zero delay, so new counts become visible a delta cycle later and wake
    // Monitor again at the same time. The VHDL design assigns its counts the same way, which keeps
    // the two line sequences comparable.
    for (int i = 0; i < 4; ++i) KP_InertialByProcess(engine.tables.infos + targets[i], int32_t(n[i]), 0);
}
// Adds one line per activation: time in ps, the two std_logic values, then the four counts. The
// text has to match what the VHDL monitor reports after its "R" and running number, since the
// lines are compared as strings.
void Monitor() {
    monitorLines->push_back(std::to_string(engine.clock.now) + " " + sl::ToChar(Word(Val(clk))) + " " +
                            sl::ToChar(Word(Val(bus))) + " " + std::to_string(Val(clkRises)) + " " +
                            std::to_string(Val(clkFalls)) + " " + std::to_string(Val(busRises)) + " " +
                            std::to_string(Val(busFalls)));
}

// Builds the model, runs it and returns the monitor's lines. Initial values, drivers and
// sensitivities mirror the design in DesignVhdl, so a change on one side needs the same change on
// the other.
std::vector<std::string> RunInEngine() {
    std::vector<std::string> lines;
    builtins::StandaloneContext sc;
    ModelBuilder b;
    clk = b.AddSignal("clk", SL('0'));
    bus = b.AddSignal("bus", SL('U'));
    b.SetResolved(clk, true);
    b.SetResolved(bus, true);
    clkRises = b.AddSignal("clk_rises", 0);
    clkFalls = b.AddSignal("clk_falls", 0);
    busRises = b.AddSignal("bus_rises", 0);
    busFalls = b.AddSignal("bus_falls", 0);
    uint32_t pClk = b.AddProcess("pclk", DriveClk);
    uint32_t pA = b.AddProcess("pa", DriveBusA);
    // The last argument matches the number of 32-bit variables the body keeps: one step index
    // here, four counters for the edge process.
    uint32_t pB = b.AddProcess("pb", DriveBusB, 1);
    uint32_t pEdges = b.AddProcess("edges", Edges, 4);
    uint32_t pMonitor = b.AddProcess("monitor", Monitor);
    b.AddDriver(clk, int32_t(pClk));
    b.AddDriver(bus, int32_t(pA));
    b.AddDriver(bus, int32_t(pB));
    for (uint32_t s : {clkRises, clkFalls, busRises, busFalls}) {
        b.AddDriver(s, int32_t(pEdges));
        b.Sensitive(s, pMonitor);
    }
    for (uint32_t s : {clk, bus}) {
        // The edge process wakes on clk and bus but not on its own counts, whereas the monitor
        // wakes on all six signals.
        b.Sensitive(s, pEdges);
        b.Sensitive(s, pMonitor);
    }
    b.Build();
    eb::InstallStdLogicResolution();
    eb::BindContext(sc.context());
    edgeContext = &sc.context();
    monitorLines = &lines;
    // 100 ns, well past the last activity at 27 ns, so the run ends with the design idle.
    RunTo(100000);
    monitorLines = nullptr;
    edgeContext = nullptr;
    eb::RemoveStdLogicResolution();
    ReleaseModel();
    return lines;
}

std::string Lit(char v) { return std::string("'") + v + "'"; }

// Writes the VHDL form of the waveform from the same table the engine uses. For kClk it begins:
// clk <= transport '1' after 1 ns, '0' after 2 ns.
std::string TransportWaveform(const char* target, const At* steps, size_t n) {
    std::string s = "    " + std::string(target) + " <= transport ";
    for (size_t i = 0; i < n; ++i)
        s += (i ? ", " : "") + Lit(steps[i].v) + " after " + std::to_string(steps[i].ns) + " ns";
    return s + ";\n    wait;\n";
}

// Generates the reference design from the same stimulus tables. The bus is called bus_s because
// bus is a reserved word in VHDL. It has no initial value and so starts at 'U', as in the engine's
// model.
std::string DesignVhdl() {
    std::string s =
        "library ieee;\nuse ieee.std_logic_1164.all;\n\nentity bind_top is\nend entity;\n\n"
        "architecture a of bind_top is\n"
        "  signal clk : std_logic := '0';\n"
        "  signal bus_s : std_logic;\n"
        "  signal clk_rises, clk_falls, bus_rises, bus_falls : integer := 0;\n" +
        bt::VhdlImageFunctions(false) + "begin\n";
    s += "  pclk : process\n  begin\n" + TransportWaveform("clk", kClk, std::size(kClk)) + "  end process;\n";
    s += "  pa : process\n  begin\n" + TransportWaveform("bus_s", kBusA, std::size(kBusA)) + "  end process;\n";
    s += "  pb : process\n  begin\n";
    // Unrolls the table into an assignment and a wait per step, the same sequence DriveBusB
    // performs one activation at a time.
    for (const At& st : kBusB) s += "    bus_s <= " + Lit(st.v) + ";\n    wait for " + std::to_string(st.ns) + " ns;\n";
    s += "    wait;\n  end process;\n";
    s += R"(  edges : process (clk, bus_s)
    variable cr, cf, br, bf : integer := 0;
  begin
    if rising_edge(clk) then cr := cr + 1; end if;
    if falling_edge(clk) then cf := cf + 1; end if;
    if rising_edge(bus_s) then br := br + 1; end if;
    if falling_edge(bus_s) then bf := bf + 1; end if;
    clk_rises <= cr;
    clk_falls <= cf;
    bus_rises <= br;
    bus_falls <= bf;
  end process;
  monitor : process (clk, bus_s, clk_rises, clk_falls, bus_rises, bus_falls)
    variable k : integer := 0;
  begin
    report "R" & integer'image(k) & " " & integer'image(now / 1 ps) & " " & img(clk) & " " & img(bus_s) & " " &
      integer'image(clk_rises) & " " & integer'image(clk_falls) & " " &
      integer'image(bus_rises) & " " & integer'image(bus_falls);
    k := k + 1;
  end process;
end architecture;
)";
    return s;
}

// Compares the two monitor traces line by line, which covers the delta cycles as well as the
// values: an extra or missing activation shifts the lines and fails the test.
TEST(EngineStdLogicDesign, ResolutionAndEdgesAgreeWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    bt::GhdlRun run = bt::RunGhdl(DesignVhdl(), "bind_top", {"--std=93"});
    ASSERT_TRUE(run.ok) << run.log;
    std::vector<std::string> want;
    for (const auto& [k, c] : run.cases) {
        // The numbers have to run 0, 1, 2 and onward, so a lost report is noticed here and not as
        // a confusing mismatch later.
        ASSERT_EQ(k, int(want.size())) << run.log;
        want.push_back(c.text);
    }
    std::vector<std::string> got = RunInEngine();
    EXPECT_EQ(got, want);
    // Keeps two empty or very short traces from passing as agreement.
    EXPECT_GT(want.size(), 30u);
    if (::testing::Test::HasFailure())
        for (const std::string& l : want) std::cout << "ghdl: " << l << "\n";
}

TEST(EngineStdLogicDesign, EdgesCountByStrengthStrippedValues) {
    // Independent of ghdl: the final counts of clk's edges.  Rising: 0->1 at
    // 1 ns, 0->H at 3, L->1 at 5, L->H at 19 (X->1, Z->1, U->1, '-'->1 and
    // 1->H do not count).  Falling: 1->0 at 2, H->L at 4, 1->0 at 15,
    // 1->L at 18, H->0 at 20 (W->0 does not count).
    std::vector<std::string> lines = RunInEngine();
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    std::istringstream last(lines.back());
    std::string time, clkValue, busValue;
    int rises = -1, falls = -1;
    last >> time >> clkValue >> busValue >> rises >> falls;
    EXPECT_EQ(clkValue, "0");
    // Driver B releases the bus at 25 ns and driver A at 26 ns, so it ends at 'Z'. The clock's
    // last step, at 20 ns, leaves it at '0'.
    EXPECT_EQ(busValue, "Z");
    EXPECT_EQ(rises, 4);
    EXPECT_EQ(falls, 5);
}

}  // namespace
