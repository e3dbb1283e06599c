// The shared kernel library on its own: the engine, the built-in packages and
// their binding reached through libkernel alone.
#include <gtest/gtest.h>

#include "kernel/builtins/engine_binding.h"
#include "kernel/builtins/registry.h"
#include "testing/standin.h"

namespace {

using namespace kpe;
using namespace kpe::standin;
using builtins::Word;
namespace sl = builtins::sl;

uint32_t bus, rises;
builtins::Context* context = nullptr;

// Finds the driver through the process now running, so it works only when called from inside a
// process body.
KP_Driver* Own(uint32_t s) {
    return engine.tables.drivers +
           detail::LookupProcessDriver(engine.tables, engine.tables.infos + s, engine.process.current);
}

void Drive(const char* values) {
    std::vector<WaveElement> e;
    // The character at index i takes effect at (i + 1) * 1000, so in "0ZZ1L" the '0' comes at 1000
    // and the 'L' at 5000.
    for (int i = 0; values[i]; ++i) e.push_back(WaveElement{(i + 1) * 1000, 0, sl::FromChar(values[i]), 0});
    KP_ScheduleTransportWaveform(Own(bus), uint32_t(e.size()), e.data());
    // The whole waveform is queued in one go, so the process has no reason to wake again.
    detail::WaitForever();
}
void DriverA() { Drive("0ZZ1L"); }
void DriverB() { Drive("Z1HZH"); }
void Counter() {
    builtins::Arg a;
    a.word = WordOf(engine.tables.infos + bus);
    if (builtins::FindBuiltin(560).entry->routine(*context, &a)) {
        // The count lives in the process's own data area and so survives from one activation to
        // the next.
        uint32_t& n = *static_cast<uint32_t*>(detail::CurrentDataArea());
        KP_InertialByProcess(engine.tables.infos + rises, int32_t(++n), 0);
    }
}

TEST(KernelLibrary, ResolvesStdLogicAndCountsEdges) {
    // bus: '0' (1 ns), '1' (2), 'H' (3), '1' (4), 'W' (5); rising at 2 ns only.
    ModelBuilder b;
    bus = b.AddSignal("bus", sl::U);
    // Two processes drive the bus, so its value has to come from the resolution function installed
    // below.
    b.SetResolved(bus, true);
    rises = b.AddSignal("rises", 0);
    uint32_t pa = b.AddProcess("a", DriverA);
    uint32_t pb = b.AddProcess("b", DriverB);
    uint32_t pc = b.AddProcess("count", Counter, 1);
    b.AddDriver(bus, int32_t(pa));
    b.AddDriver(bus, int32_t(pb));
    b.AddDriver(rises, int32_t(pc));
    b.Sensitive(bus, pc);
    b.Build();
    builtins::StandaloneContext sc;
    builtins::engine::BindContext(sc.context());
    builtins::engine::InstallStdLogicResolution();
    context = &sc.context();
    // 2500 lies between the second and third steps: 'Z' against '1' gives '1'.
    RunTo(2500);
    EXPECT_EQ(engine.tables.curValues[engine.tables.infos[bus].valueIndex], sl::I);
    // Past the last step at 5000, where 'L' against 'H' gives 'W'.
    RunTo(10000);
    EXPECT_EQ(engine.tables.curValues[engine.tables.infos[bus].valueIndex], sl::W);
    EXPECT_EQ(engine.tables.curValues[engine.tables.infos[rises].valueIndex], 1u);
    // The pointer refers to the local sc, so it is cleared before sc goes away.
    context = nullptr;
    builtins::engine::RemoveStdLogicResolution();
    ReleaseModel();
}

}  // namespace
