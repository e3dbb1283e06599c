// Designs read from library folders (LibraryElaboration), as simrun and the
// batch entry simulate them: here a built-in cell of simprim.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "journal/journal.h"
#include "kernel/control/library.h"
#include "kernel/control/simulator.h"

using namespace kpc::testing;
using namespace simstatus;

namespace {

// Overwrites the stack below the caller's frame, where the simulator's
// constructor and initialisation had theirs.
[[gnu::noinline]] void ScribbleOnTheStack() {
    volatile unsigned char bytes[256 * 1024];
    for (auto& b : bytes) b = 0xFF;
}

class LibraryDesign : public ::testing::Test {
protected:
    ~LibraryDesign() override { kpc::SetElaboration(nullptr); }
    std::string Value(const char* path) {
        std::string v;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(path, v), 1) << path;
        return v;
    }
    void Drive() {
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/I0", "0 0ns, 1 5ns", 0, 1), 1);
        ASSERT_EQ(BSimul::SetStimulator("X_AND2/I1", "1 0ns", 0, 1), 1);
    }

    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    RecordingSink sink;
    kpc::LibraryElaboration design;
};

// Elaboration writes its counts until the model is cleared and reads them
// again on a restart: they must outlive the call that elaborated.
TEST_F(LibraryDesign, RestartsAfterTheStackOfTheInitialisationWasReused) {
    std::string error;
    const std::string simprim = (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string();
    ASSERT_TRUE(design.Load({{"simprim", simprim}}, "simprim", "X_AND2", error)) << error;
    kpc::SetElaboration(&design);
    {
        BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "",
                   nullptr, 0, 10000);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        Drive();
        ASSERT_EQ(sim.RunToTime(10000), 1);
        EXPECT_EQ(Value("X_AND2/O"), "1");
        ScribbleOnTheStack();
        ASSERT_EQ(sim.Restart(), 1);
        int delta = 0;
        EXPECT_EQ(BSimul::GetCurrentSimTime(delta), 0);
        EXPECT_EQ(Value("X_AND2/I0"), "U");
        Drive();
        ASSERT_EQ(sim.RunToTime(3000), 1);
        EXPECT_EQ(Value("X_AND2/O"), "0");
        ASSERT_EQ(sim.RunToTime(10000), 1);
        EXPECT_EQ(Value("X_AND2/O"), "1");
        ScribbleOnTheStack();
    }
}

}  // namespace
