// SDF files loaded by the simulator object on a design of one built-in cell
// (X_AND2 of simprim): the selected delay reaches the cell's output, on the
// SDF thread and in the caller's, through a restart; the quiet flag; the
// region prefix; a reader library that is not there.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <filesystem>
#include <string>
#include <thread>

#include "fixture.h"
#include "journal/journal.h"
#include "kernel/control/library.h"
#include "kernel/control/simulator.h"
#include "sdf.h"

using namespace kpc::testing;
using namespace simstatus;

namespace {

class SdfLoad : public ::testing::Test {
protected:
    void SetUp() override {
        kpc::SetSdfReaderPath(std::filesystem::path(HDL_BINARY_ROOT) / "kernel/libdelayread.so");
        std::string error;
        const std::string simprim = (std::filesystem::path(HDL_BINARY_ROOT) / "lib/simprim").string();
        ASSERT_TRUE(design.Load({{"simprim", simprim}}, "simprim", "X_AND2", error)) << error;
        kpc::SetElaboration(&design);
        testsupport::WriteFile(dir / "and.sdf",
                               "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n"
                               "(CELL (CELLTYPE \"X_AND2\") (INSTANCE)\n"
                               " (DELAY (ABSOLUTE (NETDELAY n (1)) (IOPATH I0 O (1:2:3) (4:5:6))))))\n");
        file = (dir / "and.sdf").string();
    }
    ~SdfLoad() override {
        kpc::SetElaboration(nullptr);
        kpc::SetSdfReaderPath({});
    }
    std::string Value(const char* path) {
        std::string v;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(path, v), 1) << path;
        return v;
    }
    // I0 rises at 5 ns with I1 high: O follows after the selected tr01.
    int64_t RiseOfO(BSimul& sim) {
        EXPECT_EQ(BSimul::SetStimulator("X_AND2/I0", "0 0ns, 1 5ns", 0, 1), 1);
        EXPECT_EQ(BSimul::SetStimulator("X_AND2/I1", "1 0ns", 0, 1), 1);
        for (int64_t t = 5000; t <= 10000; t += 500) {
            if (sim.RunToTime(t) != 1) return -1;
            while (BSimul::GetStatus() & Running) std::this_thread::yield();
            if (Value("X_AND2/O") == "1") return t;
        }
        return -1;
    }
    bool Logged(const std::string& text) {
        for (const auto& e : log.Entries())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }
    void WaitForLoad() {
        while (BSimul::GetStatus() & Running) std::this_thread::yield();
    }

    testsupport::ScratchDir dir;
    std::string file;
    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    RecordingSink sink;
    kpc::LibraryElaboration design;
};

TEST_F(SdfLoad, SelectedDelayReachesTheOutputAndSurvivesARestart) {
    for (int32_t priority : {BSimul::kNoThreadPriority, 2}) {
        for (auto [selection, rise] : {std::pair{0, 8000}, {1, 7000}, {2, 6000}}) {
            SCOPED_TRACE(testing::Message() << "priority " << priority << " selection " << selection);
            log.Clear();
            SDFDATA r;
            r.selection = selection;
            r.file = file.c_str();
            r.region = "/X_AND2";
            BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, priority, "", &r, 1, 10000);
            WaitForLoad();
            ASSERT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready);
            EXPECT_TRUE(Logged("1 generic(s) read from " + file));
            EXPECT_TRUE(Logged("1 generics found while 1 generics read"));
            EXPECT_TRUE(Logged("Kernel process initialization done."));
            EXPECT_TRUE(Logged("NETDELAY has no VITAL generic")) << "quiet 0 shows warnings";
            EXPECT_EQ(RiseOfO(sim), rise);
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
    BSimul sim("X_AND2", "", "simprim", "X_AND2", "", "", 0, 0, 0, "", &sink, BSimul::kNoThreadPriority, "", &r, 1,
               10000);
    EXPECT_FALSE(Logged("NETDELAY has no VITAL generic"));
    EXPECT_TRUE(Logged("Generic tpd_i0_o not found"));
    EXPECT_EQ(BSimul::GetStatus() & (Ready | Stopped), Ready) << "one generic not found is no failure";
    EXPECT_EQ(RiseOfO(sim), 5000);
}

TEST_F(SdfLoad, AMissingReaderStopsTheSimulator) {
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

}  // namespace
