// Assignment services in their composite, array and immediate forms, the
// general update path, and the binding of built-in processes.
#include <gtest/gtest.h>

#include "code/builtin.h"
#include "journal/journal.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
class Services : public ::testing::Test {
protected:
    void TearDown() override {
        engine.neighbours.output = nullptr;
        ReleaseModel();
    }
};

uint32_t g_first, g_wide;
std::vector<std::string> g_runs;
void Nothing() {}
void Other() { g_runs.push_back("other"); }
void First() { g_runs.push_back("first"); }
void Second() { g_runs.push_back("second"); }

int g_registrations = 0;
void CountRegistration() { ++g_registrations; }
uint32_t g_refused = ~0u;
bool RefuseOne(uint32_t p, uint32_t) { return p != g_refused; }
}  // namespace

TEST_F(Services, DisconnectDriversByGroupAndRecord) {
    ModelBuilder b;
    for (int i = 0; i < 8; ++i) b.AddDriver(b.AddSignal("s" + std::to_string(i), 0), -1);
    b.Build();
    engine.clock.now = 100;
    DriverGroup group{engine.tables.drivers, 8};
    DisconnectRecord rec{0, 10, engine.tables.drivers + 2, 3};
    KP_DisconnectDrivers(1, &group, 1, &rec);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const KP_Driver& d = engine.tables.drivers[i];
        ASSERT_NE(d.flags & kdrv::HasNext, 0u);
        EXPECT_EQ(d.nextFlags, kNullTransaction);
        EXPECT_EQ(d.nextTime, (i >= 2 && i <= 4) ? 110 : 100);
    }
    EXPECT_EQ(rec.group, -1);  // used up
}

TEST_F(Services, InertialNowArrayAndCompositeTargets) {
    ModelBuilder b;
    uint32_t p = b.AddProcess("p", Nothing);
    g_first = b.AddSignal("a0", 9);
    b.AddSignal("a1", 9);
    b.AddSignal("a2", 9);
    uint32_t c = b.AddSignal("c", 0);
    g_wide = b.AddSignal("w", 0, /*oneWord=*/false);
    for (uint32_t s = 0; s < 5; ++s) b.AddDriver(g_first + s, int32_t(p));
    b.Build();
    engine.process.current = p;
    int32_t values[3] = {0, 1, 2};
    KP_InertialNowArray(engine.tables.infos + g_first, 3, values);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(engine.tables.drivers[s].nextLo, values[s]);
        EXPECT_EQ(engine.tables.drivers[s].nextTime, 0);
    }
    // One composite element over a 4-byte and an 8-byte scalar.
    struct {
        uint32_t a;
        uint32_t wlo, whi;
    } value{7, 0x11111111, 0x22222222};
    CompositeElement el{50, 0, &value};
    uint32_t next = detail::ScheduleCompositeTarget(Word(engine.tables.infos + c) | 1u, 0x80000002u, 1, &el, 0, 'T', 0);
    EXPECT_EQ(next, 12u);
    EXPECT_EQ(engine.tables.drivers[3].nextLo, 7u);
    EXPECT_EQ(engine.tables.drivers[4].nextLo, 0x11111111u);
    EXPECT_EQ(engine.tables.drivers[4].nextHi, 0x22222222u);
    EXPECT_EQ(engine.tables.drivers[4].nextTime, 50);
    // Driver targets, and a null element that takes the last value read.
    CompositeElement two[2] = {{60, 0, &value}, {70, 1, nullptr}};
    detail::ScheduleCompositeTarget(Word(engine.tables.drivers + 3), 1, 2, two, 0, 'T', 0);
    const KP_Driver& d = engine.tables.drivers[3];
    EXPECT_EQ(d.nextTime, 50);
    ASSERT_NE(d.nextLink, 0u);
    const KP_Transaction* t1 = Ptr<KP_Transaction>(d.nextLink);
    EXPECT_EQ(t1->time, 60);
    const KP_Transaction* t2 = Ptr<KP_Transaction>(t1->link);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->flags, kNullTransaction);
    EXPECT_EQ(t2->valueLo, 7u);
}

TEST_F(Services, SetDriverNowUpdatesAtOnceOnlyOnChange) {
    ModelBuilder b;
    uint32_t s = b.AddSignal("s", 3);
    b.Trace(s);
    b.AddDriver(s, -1);
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    KP_SetDriverNow(engine.tables.drivers, 3);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(engine.events.count, 0u);
    KP_SetDriverNow(engine.tables.drivers, 4);
    EXPECT_EQ(out.lines, std::vector<std::string>{"C 0 s 4"});
    EXPECT_EQ(engine.tables.eventFlags[0], 9u);
}

namespace {
void WideWriter() {
    uint32_t* st = static_cast<uint32_t*>(detail::CurrentDataArea());
    if (st[0]++ == 0) {
        // A 64-bit value and a waveform whose middle step repeats the value.
        KP_InertialOnDriver8Bytes(engine.tables.drivers + 0, 100, 0x5, 0x1);
        WaveElement w[3] = {{10, 0, 1, 0}, {20, 0, 1, 0}, {30, 0, 0, 0}};
        KP_ScheduleTransportWaveform(engine.tables.drivers + 1, 3, w);
    }
    detail::WaitForever();
}
}  // namespace

TEST_F(Services, GeneralPathForWideScalarsAndRepeatedValues) {
    ModelBuilder b;
    uint32_t w = b.AddSignal("w", 0, false);
    uint32_t s = b.AddSignal("s", 0);
    b.Trace(w);
    b.Trace(s);
    uint32_t p = b.AddProcess("p", WideWriter, 1);
    b.AddDriver(w, int32_t(p));
    b.AddDriver(s, int32_t(p));
    b.Build();
    CaptureOutput out(&b);
    engine.neighbours.output = &out;
    RunTo(kNoTime);
    // The repeated 1 at 20 is dropped when the one at 10 matures: no time 20.
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"T 10", "C 10 s 1", "T 30", "C 30 s 0", "T 100", "C 100 w 4294967301",
                                        "L Simulation has finished. There are no more test vectors to simulate."}));
    EXPECT_EQ(engine.tables.lastEvent[engine.tables.infos[w].valueIndex], 100);
    EXPECT_EQ(engine.tables.lastValues[engine.tables.infos[s].valueIndex], 1u);
}

TEST_F(Services, BindingBuiltinProcesses) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    ModelBuilder b;
    uint32_t p0 = b.AddProcess("p0", Other);
    uint32_t p1 = b.AddProcess("p1", Other);
    uint32_t p2 = b.AddProcess("p2", Other);
    b.Build();
    // p1: behind a block header whose declaration part holds 4 records.
    MacroInstr* m = engine.tables.macroTable;
    m[3] = MacroInstr{0xF5D5, 0, 4};
    (void)p0;
    // Records 4..9 lie past the table of the builder: give p1 a fresh table.
    auto* table = static_cast<MacroInstr*>(ModelArena().Allocate(sizeof(MacroInstr) * 12));
    for (int i = 0; i < 9; ++i) table[i] = m[i];
    table[3] = MacroInstr{0xF5D5, 0, 4};
    table[9] = MacroInstr{0x130D5, kStandinFirstEntry, 0};
    table[8] = MacroInstr{0, 0, 0};
    table[5] = MacroInstr{0, 0, 0};  // the usual place is empty now
    engine.tables.macroTable = table;
    engine.tables.processes[p1].resume.resumeAddress = 0;
    KP_BindBuiltinProcess(p1);
    EXPECT_NE(engine.tables.processes[p1].resume.resumeAddress, 0u);
    g_runs.clear();
    EXPECT_EQ(KP_RunBuiltinProcess(p1), uint32_t(pstatus::Static));
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(engine.process.current, p1);
    // p2: its record names an implementation nobody registered.
    table[8] = MacroInstr{0x130D5, 250, 0};
    KP_BindBuiltinProcess(p2);
    EXPECT_EQ(KP_RunBuiltinProcess(p2), uint32_t(pstatus::Forever));
    ASSERT_FALSE(sink.Texts().empty());
    EXPECT_NE(sink.Texts().back().find("unknown implementation 250"), std::string::npos);
}

// One pass binds many processes as one-by-one binding would: each process
// runs its own entry's body, processes of one entry share its cell, the
// check's refusal holds for its process alone, and the registration runs
// once in the pass.  A second model (the arena reset) gets cells of its own.
TEST_F(Services, OnePassBindsEachProcessToItsOwnBody) {
    auto saved = BuiltinHooks;
    struct Restore {
        BuiltinProcessHooks hooks;
        ~Restore() { BuiltinHooks = hooks; }
    } restore{saved};
    BuiltinHooks.registerAll = &CountRegistration;
    BuiltinHooks.check = &RefuseOne;
    const std::vector<BuiltinBody> bodies = {First, Second, First, Other, Second, First, Other};
    const std::vector<std::string> names = {"first", "second", "first", "other", "second", "first", "other"};
    for (uint32_t model = 0; model < 2; ++model) {
        ModelBuilder b;
        std::vector<uint32_t> ps;
        // The second model lists the bodies the other way round: a cell kept
        // from the first would run the wrong one.
        for (size_t k = 0; k < bodies.size(); ++k) {
            const size_t at = model == 0 ? k : bodies.size() - 1 - k;
            ps.push_back(b.AddProcess("p" + std::to_string(k), bodies[at]));
        }
        b.Build();
        g_refused = ps[model == 0 ? 2 : 4];
        for (uint32_t p : ps) engine.tables.processes[p].resume.resumeAddress = 0;
        g_registrations = 0;
        BuiltinBinding pass;
        for (uint32_t p : ps) pass.Bind(p);
        EXPECT_EQ(g_registrations, 1) << "model " << model;
        for (size_t k = 0; k < ps.size(); ++k) {
            const size_t at = model == 0 ? k : bodies.size() - 1 - k;
            g_runs.clear();
            if (ps[k] == g_refused) {
                EXPECT_EQ(KP_RunBuiltinProcess(ps[k]), uint32_t(pstatus::Forever))
                    << "model " << model << " process " << k;
                EXPECT_TRUE(g_runs.empty());
                continue;
            }
            EXPECT_EQ(KP_RunBuiltinProcess(ps[k]), uint32_t(pstatus::Static));
            EXPECT_EQ(g_runs, std::vector<std::string>{names[at]}) << "model " << model << " process " << k;
            for (size_t j = 0; j < k; ++j) {
                if (ps[j] == g_refused) continue;
                const size_t other = model == 0 ? j : bodies.size() - 1 - j;
                const bool sameBody = bodies[other] == bodies[at];
                EXPECT_EQ(engine.tables.processes[ps[j]].resume.resumeAddress ==
                              engine.tables.processes[ps[k]].resume.resumeAddress,
                          sameBody)
                    << "model " << model << " processes " << j << " and " << k;
            }
        }
        ReleaseModel();
    }
}

// An entry registered anew while the model's arena lives: the processes
// bound from then on run its new body, those bound before keep the body
// they were bound to, and an entry registered back to an earlier body is
// bound to that body again.
TEST_F(Services, BindingFollowsAnEntryRegisteredAnew) {
    auto saved = BuiltinHooks;
    struct Restore {
        BuiltinProcessHooks hooks;
        ~Restore() { BuiltinHooks = hooks; }
    } restore{saved};
    BuiltinHooks = BuiltinProcessHooks{};
    ModelBuilder b;
    const uint32_t ps[2] = {b.AddProcess("p", First), b.AddProcess("q", First)};
    b.Build();
    const uint32_t entry = KP_BuiltinEntryOf(ps[0]);
    ASSERT_NE(entry, kNoBuiltinEntry);
    ASSERT_EQ(KP_BuiltinEntryOf(ps[1]), entry);
    struct Step {
        BuiltinBody body;            // registered under the entry
        std::vector<uint32_t> bind;  // of ps, bound anew in one pass
        const char* runs[2];         // what ps[0] and ps[1] run then
    };
    const Step steps[] = {
        {First, {0, 1}, {"first", "first"}},
        {Second, {1}, {"first", "second"}},
        {First, {1}, {"first", "first"}},
        {Second, {0}, {"second", "first"}},
        {Second, {1}, {"second", "second"}},
        {Other, {0, 1}, {"other", "other"}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        RegisterBuiltinProcess(entry, step.body);
        BuiltinBinding pass;
        for (uint32_t k : step.bind) {
            engine.tables.processes[ps[k]].resume.resumeAddress = 0;
            pass.Bind(ps[k]);
        }
        for (uint32_t k = 0; k < 2; ++k) {
            g_runs.clear();
            EXPECT_EQ(KP_RunBuiltinProcess(ps[k]), uint32_t(pstatus::Static)) << "step " << i << " process " << k;
            EXPECT_EQ(g_runs, std::vector<std::string>{step.runs[k]}) << "step " << i << " process " << k;
        }
        // Processes bound to the entry in one pass share its cell.
        if (step.bind.size() == 2) {
            EXPECT_EQ(engine.tables.processes[ps[0]].resume.resumeAddress,
                      engine.tables.processes[ps[1]].resume.resumeAddress)
                << "step " << i;
        }
    }
}

TEST_F(Services, ReadyListQueriesAndMarks) {
    ModelBuilder b;
    b.AddProcess("p0", Nothing);
    b.AddProcess("p1", Nothing, 0, true);
    b.Build();
    engine.ready.run = nullptr;
    engine.tables.processes[0].link = 0;
    engine.tables.processes[1].link = 0;
    EXPECT_EQ(KP_GetCurrentProcessIndex(), -1);
    EXPECT_FALSE(KP_IsAnyProcessReady());
    engine.ready.postponed = engine.tables.processes + 1;
    engine.tables.processes[1].flags |= kproc::InspectMark;
    EXPECT_EQ(KP_GetCurrentProcessIndex(), 1);
    EXPECT_EQ(KP_GetCurrentProcessList(), &engine.ready.postponed);
    KP_ClearProcessListedMarks();
    EXPECT_EQ(engine.tables.processes[1].flags & kproc::InspectMark, 0u);
    engine.ready.guard = engine.tables.processes;
    EXPECT_EQ(KP_GetCurrentProcessIndex(), 0);
}

TEST_F(Services, RestartChainLinksProcessesByIndex) {
    ModelBuilder b;
    for (int i = 0; i < 4; ++i) b.AddCodeProcess("p" + std::to_string(i));
    b.Build();
    for (uint32_t i = 0; i < 4; ++i) engine.tables.processes[i].link = 0;
    KP_Process* last = KP_ChainProcessesForRestart();
    EXPECT_EQ(last, engine.tables.processes + 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(engine.tables.processes[i].link, i + 1);
    EXPECT_EQ(engine.tables.processes[3].link, 0u);
    EXPECT_NE(engine.tables.processes[3].flags & kproc::LastOfChain, 0u);
}

TEST_F(Services, NewActivityStartsTheRestartChainAtProcessZero) {
    ModelBuilder b;
    for (int i = 0; i < 4; ++i) b.AddCodeProcess("p" + std::to_string(i));
    b.Build();
    KP_ChainProcessesForRestart();  // remembers process 3 as the last
    // The kernel is initialised again for a new model: a new activity object.
    delete actPtr;
    actPtr = new KP_Activity();
    for (uint32_t i = 0; i < 4; ++i) engine.tables.processes[i].link = 0;
    engine.tables.processes[3].link = 0xABC;  // the last process's link is not written
    KP_ChainProcessesForRestart();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(engine.tables.processes[i].link, i + 1);
    EXPECT_EQ(engine.tables.processes[3].link, 0xABCu);
}

TEST_F(Services, ActivityQueries) {
    ModelBuilder b;
    uint32_t s = b.AddSignal("s", 1);
    uint32_t lonely = b.AddSignal("lonely", 0);
    b.AddDriver(s, -1);
    b.Build();
    engine.clock.now = 40;
    const KP_Driver* d = engine.tables.drivers;
    bool valid = false;
    EXPECT_EQ(KP_GetEffectiveDriverValue(d, &valid), &d->curLo);
    EXPECT_TRUE(valid);
    KP_TransportOnDriver(engine.tables.drivers, 5, 0);
    EXPECT_EQ(KP_GetEffectiveDriverValue(d, &valid), &d->nextLo);
    EXPECT_TRUE(KP_IsInfoActiveNow(engine.tables.infos + s));
    engine.tables.eventFlags[engine.tables.infos[lonely].valueIndex] = 9;
    EXPECT_FALSE(KP_IsInfoActiveNow(engine.tables.infos + lonely));
    EXPECT_EQ(KP_GetSignalFirstInfo(engine.tables.signals + s), engine.tables.infos + s);
    EXPECT_EQ(*KP_GetSignalFirstValueSlot(engine.tables.signals + s), 1u);
}

TEST(ArchitectureData, GrowsOnDemandAndKeepsTheBlock) {
    ReleaseModel();
    void* a = KP_GetArchitectureData(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(KP_GetArchitectureData(40), a);
    void* b = KP_GetArchitectureData(4000);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(ModelArena().Contains(b));
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    EXPECT_EQ(KP_GetArchitectureData(0xFFFFFF00u), nullptr);  // more than the arena holds
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], "E8057 : Not enough memory to allocate architecture");
    EXPECT_EQ(KP_GetArchitectureData(0), nullptr);
    ReleaseModel();
}

namespace {
uint32_t g_toggled;
void Toggle() {
    KP_Info* t = engine.tables.infos + g_toggled;
    KP_InertialByProcess(t, int32_t(engine.tables.CurrentValue(t) ^ 1), 1500);
    detail::WaitForDelay(2000);
}

std::string RunToggler(CaptureOutput* out) {
    ModelBuilder b;
    g_toggled = b.AddSignal("t", 0);
    b.Trace(g_toggled);
    b.AddDriver(g_toggled, int32_t(b.AddProcess("toggle", Toggle)));
    b.Build();
    engine.neighbours.output = out;
    RunTo(20000);
    return out->Text();
}
}  // namespace

// A reset assigns a fresh context: nothing of the run is left but what the
// neighbours installed, and the next model runs as the first did.
TEST(Reset, LeavesAFreshContextButKeepsTheNeighbours) {
    CaptureOutput first, second;
    std::string a = RunToggler(&first);
    ASSERT_NE(a.find("C 1500 0 1"), std::string::npos) << a;
    EXPECT_GT(engine.queues.wheelCount + engine.queues.heapCount, 0);
    ReleaseModel();
    EXPECT_EQ(engine.neighbours.output, &first);
    EXPECT_EQ(engine.tables.model, nullptr);
    EXPECT_EQ(engine.clock.now, 0);
    EXPECT_EQ(engine.queues.wheelCount, 0);
    EXPECT_TRUE(engine.queues.heap.empty());
    EXPECT_EQ(engine.activity.pal.Capacity(), 0u);
    EXPECT_TRUE(engine.events.slots.empty());
    EXPECT_TRUE(engine.pool.blocks.empty());
    EXPECT_TRUE(engine.run.firstRun);
    EXPECT_EQ(engine.run.featureMask, uint32_t(feature::Initial));
    EXPECT_EQ(simCyclePtr, nullptr);
    EXPECT_EQ(actPtr, nullptr);
    std::string b = RunToggler(&second);
    EXPECT_EQ(a, b);
    engine.neighbours.output = nullptr;
    ReleaseModel();
}
