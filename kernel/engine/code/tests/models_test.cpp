// The engine's hand-built reference designs run with their processes as
// code units: the traces must be those of the built-in-process versions.
#include <gtest/gtest.h>

#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/startup.h"
#include "codemodel.h"
#include "journal/journal.h"
#include "queues/waits.h"
#include "signals/calls.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

// Signal numbers index infos, and the value itself sits at that record's valueIndex, so curValues
// must not be indexed by the signal number directly. The stored word is returned as signed.
int32_t Val(uint32_t s) { return int32_t(engine.tables.curValues[engine.tables.infos[s].valueIndex]); }
// Tests bit 3 (mask 8) of the flags word, which shares its index with the value that Val reads.
bool Event(uint32_t s) { return (engine.tables.eventFlags[engine.tables.infos[s].valueIndex] & 8) != 0; }

// ----- examples/engine/clock_counter.vhd -----

uint32_t clk, nclk, cnt, bus, hits, tmo;
// The process is sensitive to clk, the signal it drives, so each change schedules the next one:
// the run at 0 schedules 1 for 5000, and that event schedules 0 for 10000.
void ClkGen() { KP_InertialByProcess(engine.tables.infos + clk, Val(clk) ^ 1, 5000); }
// Inverts clk, not nclk's own value, so nclk stays the complement of clk, 500 behind it.
void Mirror() { KP_InertialByProcess(engine.tables.infos + nclk, Val(clk) ^ 1, 500); }
// Both clk edges wake this body, but only the change to 1 counts: edges at 5000 and 15000 make cnt
// change at 7000 and 17000.
void Counter() {
    if (Val(clk) == 1) KP_InertialByProcess(engine.tables.infos + cnt, Val(cnt) + 1, 2000);
}
// The delay of 7000 is longer than clk's half period of 5000. Transport delay keeps the pending
// change when the next edge adds another, so the bus driver repeats clk 7000 late.
void Late() { KP_TransportByProcess(engine.tables.infos + bus, Val(clk), 7000); }
// Drives the same bus as Late. Here 6000 also exceeds the half period, but under inertial delay
// the edge at 10000 cancels the 1 that was pending for 11000.
void Quick() { KP_InertialByProcess(engine.tables.infos + bus, Val(clk), 6000); }
// A built-in body starts from its top at each activation, so the word in the data area records
// that a wait has already been made. The code unit does the same with its xiw word.
void Waiter() {
    uint32_t* started = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (*started) {
        // An event on cnt tells a wake by the signal from a time-out. The wait made at 0 times out
        // at 4000; the next would end at 8000 but cnt's change at 7000 ends it first.
        if (Event(cnt))
            KP_InertialByProcess(engine.tables.infos + hits, Val(hits) + 1, 0);
        else
            KP_InertialByProcess(engine.tables.infos + tmo, Val(tmo) + 1, 5000);
    }
    *started = 1;
    ScalarRun on{engine.tables.infos + cnt, 1};
    // The wait has to be made anew in each activation, since this process has no static
    // sensitivity.
    detail::WaitOnScalarsFor(4000, &on, 1);
}

// The block's declaration part gives each process the value addresses and
// KP_Info records of the signals (handles of level 1, kind 3).
const std::string kClockCounter = R"(
;$i_0x4300000_0 4
;$i_0x4300000_8 4
;$i_0x4300001_8 4
;$i_0x4300002_0 4
;$i_0x4300002_8 4
;$i_0x4300003_8 4
;$i_0x4300004_0 4
;$i_0x4300004_8 4
;$i_0x4300005_0 4
;$i_0x4300005_8 4
;unit
top:
)" + ToggleStatements("i_0x4300000_0", "i_0x4300000_8", 5000, -1, 0) + R"(  CALL c_0xB4D5_0
  JMP top
;unit
top:
)" + ToggleStatements("i_0x4300000_0", "i_0x4300001_8", 500, -1, 0) + R"(  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300000_0)[EBX]
  CMP DWORD PTR [EAX], 1
  JNE rest
  MOV EAX, DWORD PTR (i_0x4300002_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  INC EAX
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 2000
  PUSH -1
  PUSH DWORD PTR (i_0x4300002_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
rest:
  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300000_0)[EBX]
  PUSH DWORD PTR [EAX]
  PUSH 0
  PUSH 0
  PUSH 7000
  PUSH 1
  PUSH -1
  PUSH DWORD PTR (i_0x4300003_8)[EBX]
  CALL c_0xFDD5_0
  ADD ESP, 28
  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300000_0)[EBX]
  PUSH DWORD PTR [EAX]
  PUSH 0
  PUSH 0
  PUSH 6000
  PUSH -1
  PUSH DWORD PTR (i_0x4300003_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0xB4D5_0
  JMP top
;unit
;$xiw 4
top:
  CMP DWORD PTR (xiw)[EBX], 0
  JE first
  PUSH 1
  PUSH DWORD PTR (i_0x4300002_8)[EBX]
  CALL c_0x125D5_0
  TEST EAX, EAX
  JE timeout
  MOV EAX, DWORD PTR (i_0x4300004_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  INC EAX
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH -1
  PUSH DWORD PTR (i_0x4300004_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  JMP first
timeout:
  MOV EAX, DWORD PTR (i_0x4300005_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  INC EAX
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 5000
  PUSH -1
  PUSH DWORD PTR (i_0x4300005_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
first:
  MOV DWORD PTR (xiw)[EBX], 1
  PUSH 1
  PUSH DWORD PTR (i_0x4300002_8)[EBX]
  PUSH 1
  PUSH 0
  PUSH 4000
  CALL c_0xB2D5_0
  JMP top
)";

// Builds the same model for both variants, differing only in how the six processes are made, and
// returns the captured trace for comparison. The signal numbers go into globals because the
// built-in bodies take no arguments.
std::string RunClockCounter(bool asCode) {
    ModelBuilder b;
    // The order of these calls is fixed by kClockCounter, whose handles end in the signal's
    // position: cnt comes third and is 0x4300002, bus fourth and 0x4300003.
    clk = b.AddSignal("clk", 0);
    nclk = b.AddSignal("nclk", 0);
    cnt = b.AddSignal("cnt", 0);
    bus = b.AddSignal("bus_s", 0);
    hits = b.AddSignal("hits", 0);
    tmo = b.AddSignal("tmo", 0);
    for (uint32_t s = 0; s < b.SignalCount(); ++s) b.Trace(s);
    // Late and Quick both drive bus, so its value has to be resolved from two drivers.
    b.SetResolution(bus, OrResolution);
    // The order must match the units of kClockCounter, because InstallCode below gives process i
    // unit i.
    BuiltinBody bodies[] = {ClkGen, Mirror, Counter, Late, Quick, Waiter};
    const char* names[] = {"clkgen", "mirror", "counter", "late", "quick", "waiter"};
    uint32_t p[6];
    for (int i = 0; i < 6; ++i)
        p[i] = asCode ? b.AddCodeProcess(names[i]) : b.AddProcess(names[i], bodies[i], i == 5 ? 1 : 0);
    b.AddDriver(clk, int32_t(p[0]));
    b.AddDriver(nclk, int32_t(p[1]));
    b.AddDriver(cnt, int32_t(p[2]));
    b.AddDriver(bus, int32_t(p[3]));
    b.AddDriver(bus, int32_t(p[4]));
    b.AddDriver(hits, int32_t(p[5]));
    b.AddDriver(tmo, int32_t(p[5]));
    // Only the first five wait on clk; Waiter, process 5, sets up its own wait on cnt.
    for (int i = 0; i < 5; ++i) b.Sensitive(clk, p[i]);
    b.Build();
    if (asCode) {
        AsmUnits u = AssembleUnits(kClockCounter);
        EXPECT_TRUE(u.ok()) << u.errors;
        InstallCode(u, {0, 1, 2, 3, 4, 5});
        EXPECT_EQ(KP_LinkAllProcessCode(), 1);
    }
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(100000);
    // The engine holds a plain pointer to the local out, so it is cleared before out goes out of
    // scope.
    engine.neighbours.output = nullptr;
    // Two runs that stopped early at the same point would still give equal traces, so a stop is
    // checked separately.
    EXPECT_EQ(engine.run.runStatus & status::Stopped, 0u);
    return out.Text();
}

// ----- examples/engine/waveforms.vhd -----

uint32_t wclk, wx, wy, wz, wq;
void WClk() { KP_InertialByProcess(engine.tables.infos + wclk, Val(wclk) ^ 1, 3000); }
// Finds the running process's driver of s through engine.process.current, so it only makes sense
// inside a process body.
KP_Driver* Own(uint32_t s) {
    return engine.tables.drivers +
           detail::LookupProcessDriver(engine.tables, engine.tables.infos + s, engine.process.current);
}
// Makes the conversion from Val's signed result explicit, as the braces of a WaveElement do not
// allow a narrowing one.
uint32_t U(int32_t v) { return uint32_t(v); }
// wclk wakes this body every 3000, before either element of the previous activation is due, so
// inertial scheduling always meets pending elements here.
void Px() {
    WaveElement e[2] = {{4000, 0, U(Val(wx) + 1), 0}, {5000, 0, U(Val(wx) + 2), 0}};
    KP_ScheduleInertialWaveform(Own(wx), 2, e);
}
void Py() {
    WaveElement e[2] = {{4000, 0, U(Val(wy) + 1), 0}, {7000, 0, U(Val(wy) + 3), 0}};
    // The limit is passed as an absolute time, hence the addition of now; the code unit pushes the
    // plain 2000 instead.
    KP_ScheduleRejectWaveform(Own(wy), 2, e, engine.clock.now + 2000);
}
// Transport scheduling drops only what is pending from the new first element onwards. The run at 0
// schedules 4000 and 8000; the run at 3000 schedules 7000 and 11000, which removes the 8000 and
// keeps the 4000.
void Pz() {
    WaveElement e[2] = {{4000, 0, U(Val(wz) + 1), 0}, {8000, 0, U(Val(wz) + 2), 0}};
    KP_ScheduleTransportWaveform(Own(wz), 2, e);
}
// Both branches finish before the next wclk edge, 3000 later. The 7 scheduled at 0 arrives at
// 2500; the edge at 3000 then schedules 7 for 4000, which changes nothing, and 0 for 5000.
void Pq() {
    if (Val(wclk) == 1) {
        WaveElement e[2] = {{1000, 0, 7, 0}, {2000, 0, 0, 0}};
        KP_ScheduleInertialWaveform(Own(wq), 2, e);
    } else {
        WaveElement e{2500, 0, 7, 0};
        KP_ScheduleScalarElement(Own(wq), e);
    }
}

// Waveform elements lie at increasing addresses: the last one is pushed
// first, each as value, null word, delay high, delay low.
const std::string kWaveforms = R"(
;$i_0x4300000_0 4
;$i_0x4300000_8 4
;$i_0x4300001_0 4
;$i_0x4300001_8 4
;$i_0x4300002_0 4
;$i_0x4300002_8 4
;$i_0x4300003_0 4
;$i_0x4300003_8 4
;$i_0x4300004_8 4
;unit
top:
)" + ToggleStatements("i_0x4300000_0", "i_0x4300000_8", 3000, -1, 0) + R"(  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300001_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  LEA ECX, (2)[EAX]
  PUSH ECX
  PUSH 0
  PUSH 0
  PUSH 5000
  INC EAX
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 4000
  PUSH 2
  PUSH -1
  PUSH DWORD PTR (i_0x4300001_8)[EBX]
  CALL c_0xFCD5_0
  ADD ESP, 44
  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300002_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  LEA ECX, (3)[EAX]
  PUSH ECX
  PUSH 0
  PUSH 0
  PUSH 7000
  INC EAX
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 4000
  PUSH 2
  PUSH 0
  PUSH 2000
  PUSH -1
  PUSH DWORD PTR (i_0x4300002_8)[EBX]
  CALL c_0xFFD5_0
  ADD ESP, 52
  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300003_0)[EBX]
  MOV EAX, DWORD PTR [EAX]
  LEA ECX, (2)[EAX]
  PUSH ECX
  PUSH 0
  PUSH 0
  PUSH 8000
  INC EAX
  PUSH EAX
  PUSH 0
  PUSH 0
  PUSH 4000
  PUSH 2
  PUSH -1
  PUSH DWORD PTR (i_0x4300003_8)[EBX]
  CALL c_0xFDD5_0
  ADD ESP, 44
  CALL c_0xB4D5_0
  JMP top
;unit
top:
  MOV EAX, DWORD PTR (i_0x4300000_0)[EBX]
  CMP DWORD PTR [EAX], 1
  JNE single
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH 2000
  PUSH 7
  PUSH 0
  PUSH 0
  PUSH 1000
  PUSH 2
  PUSH -1
  PUSH DWORD PTR (i_0x4300004_8)[EBX]
  CALL c_0xFCD5_0
  ADD ESP, 44
  JMP done
single:
  PUSH 7
  PUSH 0
  PUSH 0
  PUSH 2500
  PUSH -1
  PUSH DWORD PTR (i_0x4300004_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
done:
  CALL c_0xB4D5_0
  JMP top
)";

// Works as RunClockCounter does, with one process for each signal: process i drives sigs[i] and
// runs bodies[i] or unit i, so the signals, bodies and units must keep one common order.
std::string RunWaveforms(bool asCode) {
    ModelBuilder b;
    wclk = b.AddSignal("clk", 0);
    wx = b.AddSignal("x", 0);
    wy = b.AddSignal("y", 0);
    wz = b.AddSignal("z", 0);
    wq = b.AddSignal("q", 0);
    for (uint32_t s = 0; s < b.SignalCount(); ++s) b.Trace(s);
    BuiltinBody bodies[] = {WClk, Px, Py, Pz, Pq};
    uint32_t sigs[] = {wclk, wx, wy, wz, wq};
    for (int i = 0; i < 5; ++i) {
        uint32_t p =
            asCode ? b.AddCodeProcess("p" + std::to_string(i)) : b.AddProcess("p" + std::to_string(i), bodies[i]);
        b.AddDriver(sigs[i], int32_t(p));
        // This includes process 0, which drives wclk and so keeps itself running.
        b.Sensitive(wclk, p);
    }
    b.Build();
    if (asCode) {
        AsmUnits u = AssembleUnits(kWaveforms);
        EXPECT_TRUE(u.ok()) << u.errors;
        // Needs the tables that Build made, and must come before the link, which works on the
        // installed code.
        InstallCode(u, {0, 1, 2, 3, 4});
        EXPECT_EQ(KP_LinkAllProcessCode(), 1);
    }
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(60000);
    engine.neighbours.output = nullptr;
    EXPECT_EQ(engine.run.runStatus & status::Stopped, 0u);
    return out.Text();
}

// The gates are installed before each test, so that the calls in the units can be linked. sink_ is
// declared before scoped_, which takes its address and is destroyed first.
class Models : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
    }
    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
};

TEST_F(Models, ClockCounterAsCodeUnitsGivesTheBuiltinTrace) {
    std::string builtin = RunClockCounter(false);
    std::string code = RunClockCounter(true);
    // Guards the comparison below, since two empty traces would be equal as well.
    EXPECT_GT(builtin.size(), 500u);
    EXPECT_EQ(code, builtin);
}

TEST_F(Models, WaveformsAsCodeUnitsGiveTheBuiltinTrace) {
    std::string builtin = RunWaveforms(false);
    std::string code = RunWaveforms(true);
    EXPECT_GT(builtin.size(), 300u);
    EXPECT_EQ(code, builtin);
}

// A resolution function and a conversion function that are code: the
// engine's passes call them on the machine through the layer's binders.
const char* kFunctions = R"(
;$i_0x4300000_8 4
;unit
  PUSH 1
  PUSH 0
  PUSH 0
  PUSH 1000
  PUSH -1
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0x123D5_0
;unit
  PUSH 2
  PUSH 0
  PUSH 0
  PUSH 1000
  PUSH -1
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  CALL c_0xFBD5_0
  ADD ESP, 24
  CALL c_0x123D5_0
;unit
  MOV ECX, DWORD PTR (4)[ESP]
  MOV ESI, DWORD PTR (16)[ESP]
  MOV EAX, 0
again:
  CMP ECX, 0
  JE done
  OR EAX, DWORD PTR [ESI]
  ADD ESI, 4
  DEC ECX
  JMP again
done:
  RET
;unit
  MOV EAX, DWORD PTR (4)[ESP]
  ADD EAX, EAX
  RET
)";

TEST_F(Models, ResolutionAndConversionFunctionsRunAsCode) {
    ModelBuilder b;
    const uint32_t wire = b.AddSignal("bus", 0);
    // Gives the signal its entry in resTable; the callable bound here is cleared again before the
    // run, and the entry is pointed at code.
    b.SetResolution(wire, OrResolution);
    const uint32_t p0 = b.AddCodeProcess("one"), p1 = b.AddCodeProcess("two");
    b.AddDriver(wire, int32_t(p0));
    b.AddDriver(wire, int32_t(p1));
    b.Build();
    AsmUnits u = AssembleUnits(kFunctions);
    ASSERT_TRUE(u.ok()) << u.errors;
    InstallCode(u, {0, 1});
    ASSERT_EQ(KP_LinkAllProcessCode(), 1);
    // The resolution entry runs unit 2 instead of the bound callable.
    engine.calls.resolution.clear();
    KP_ResolutionEntry& r = engine.tables.resTable[engine.tables.infos[wire].resIndex];
    // Unit 2 belongs to no process and is reached only through this address. It takes the number
    // of values at ESP+4 and their address at ESP+16, and returns their OR in EAX.
    r.resume.resumeAddress = UnitCode(u, 2);
    RunTo(2000);
    EXPECT_EQ(engine.run.runStatus & status::Stopped, 0u);
    // The processes drive 1 and 2 after 1000, and 1 OR 2 is 3; a sum would give 3 too, but either
    // driver alone would not.
    EXPECT_EQ(Val(wire), 3);
    // A conversion of one word to one word: twice its argument.
    auto* c = ArenaNew<KP_FunctionConversion>();
    c->kind = 0x11;
    c->code = UnitCode(u, 3);
    // Yields a callable that runs the unit on the machine; it is dereferenced below, so a null
    // result has to end the test here.
    const ConversionFunction* f = detail::ConversionFor(c);
    ASSERT_NE(f, nullptr);
    const uint32_t value[1] = {21};
    ConversionResult out;
    (*f)(ConversionCall{0x11, value, nullptr, 0}, out);
    // Comparing whole vectors checks the number of result words as well as the value, 21 + 21.
    EXPECT_EQ(out.words, std::vector<uint32_t>{42});
    EXPECT_FALSE(engine.run.runtimeErrorFlag);
}

}  // namespace
