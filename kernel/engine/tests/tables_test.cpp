/*
 * Checks how the engine's model tables answer which driver of a scalar belongs to a process, and
 * what an assignment does when there is no such driver. Each test builds a small model, calls the
 * kernel functions directly without running the simulation, and compares results with the global
 * engine state. That state outlives a test, so each one ends with ReleaseModel.
 */
#include <gtest/gtest.h>

#include "journal/journal.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
// Leaves the built model in the global engine and keeps only indices into its tables. Owner -1
// stands for no process; of the ten processes, only 2, 4, 7 and 9 own a driver of five.
struct DriverModel {
    uint32_t single, five;
    uint32_t singleDrv;
    uint32_t fiveDrv[5];
    DriverModel() {
        ModelBuilder b;
        single = b.AddSignal("single", 0);
        five = b.AddSignal("five", 0);
        for (int i = 0; i < 10; ++i) b.AddCodeProcess("p" + std::to_string(i));
        singleDrv = b.AddDriver(single, -1);
        // Added out of order: the builder sorts the list by owner.
        fiveDrv[4] = b.AddDriver(five, -1);
        fiveDrv[2] = b.AddDriver(five, 7);
        fiveDrv[0] = b.AddDriver(five, 2);
        fiveDrv[3] = b.AddDriver(five, 9);
        fiveDrv[1] = b.AddDriver(five, 4);
        b.Build();
    }
};
}  // namespace

TEST(ModelTables, FindAndGetProcessDriver) {
    DriverModel m;
    const KP_Info* single = engine.tables.infos + m.single;
    const KP_Info* five = engine.tables.infos + m.five;
    struct Case {
        const KP_Info* info;
        uint32_t process;
        unsigned char strict;
        int32_t find;
        uint32_t get;
    };
    // A sole driver answers for a process that doesn't own it, unless strict is set: process 3 on
    // single gives singleDrv, then -1. With several drivers the owner must match, so process 5 on
    // five finds nothing, while 0xFFFFFFFF matches owner -1. KP_GetProcessDriver returns 0 on a
    // miss, also a real driver's index, so only -1 from KP_FindProcessDriver tells a miss.
    const Case cases[] = {
        {single, 3, 0, int32_t(m.singleDrv), m.singleDrv},
        {single, 3, 1, -1, m.singleDrv},
        {five, 9, 0, int32_t(m.fiveDrv[3]), m.fiveDrv[3]},
        {five, 2, 0, int32_t(m.fiveDrv[0]), m.fiveDrv[0]},
        {five, 4, 1, int32_t(m.fiveDrv[1]), m.fiveDrv[1]},
        {five, 7, 0, int32_t(m.fiveDrv[2]), m.fiveDrv[2]},
        {five, 5, 0, -1, 0},
        {five, 0xFFFFFFFF, 0, int32_t(m.fiveDrv[4]), m.fiveDrv[4]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "process " << c.process << " strict " << int(c.strict));
        EXPECT_EQ(KP_FindProcessDriver(c.info, c.process, c.strict), c.find);
        EXPECT_EQ(KP_GetProcessDriver(c.info, c.process), c.get);
    }
    KP_Info none{};
    EXPECT_EQ(KP_FindProcessDriver(&none, 0, 0), -1);
    EXPECT_EQ(KP_GetProcessDriver(&none, 0), 0u);
    ReleaseModel();
}

TEST(ModelTables, SimulationTimeIsZeroDuringElaboration) {
    DriverModel m;
    engine.clock.now = 12345;
    EXPECT_EQ(KP_GetSimulationTime(), 12345);
    // The flag overrides the clock, which still holds 12345.
    engine.run.elaborationFlag = true;
    EXPECT_EQ(KP_GetSimulationTime(), 0);
    ReleaseModel();
}

namespace {
uint32_t g_target;
void AssignsWithoutOwnDriver() {
    KP_InertialByProcess(engine.tables.infos + g_target, 1, 5);
    detail::WaitForever();
}
}  // namespace

// A process that owns no driver of a scalar with several drivers used to
// land on driver 0, another signal's driver: the assignment is refused.
TEST(ModelTables, AssignmentWithoutOwnDriverIsReportedAndSkipped) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    ModelBuilder b;
    uint32_t other = b.AddSignal("other", 0);
    g_target = b.AddSignal("target", 0);
    uint32_t p = b.AddProcess("p", AssignsWithoutOwnDriver);
    uint32_t q = b.AddCodeProcess("q");
    uint32_t r = b.AddCodeProcess("r");
    // Driver 0 belongs to other, and target has two, so the sole-driver rule can't apply to p.
    b.AddDriver(other, int32_t(q));
    b.AddDriver(g_target, int32_t(q));
    b.AddDriver(g_target, int32_t(r));
    (void)p;
    b.Build();
    // The body is called directly, so the current process is set by hand; p was added first and
    // has index 0.
    engine.process.current = 0;
    AssignsWithoutOwnDriver();
    for (uint32_t d = 0; d < 3; ++d) EXPECT_EQ(engine.tables.drivers[d].flags & kdrv::HasNext, 0u) << d;
    EXPECT_EQ(engine.queues.wheelCount, 0);
    bool reported = false;
    for (auto& t : sink.Texts()) reported |= t.find("has no driver of scalar") != std::string::npos;
    EXPECT_TRUE(reported);
    ReleaseModel();
}
