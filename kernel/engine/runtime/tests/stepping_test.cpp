// Statement hooks: the decisions of each hook from the command word and the
// frame and stack references, the hook each run command installs, code
// breakpoints on the first site of a line, and the host's break request.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "context.h"
#include "helpers.h"
#include "runtime/heap.h"
#include "runtime/positions.h"
#include "runtime/stepping.h"
#include "testing/standin.h"

using namespace kpe;

namespace {
// Statuses the decisions return: kStop for a step or a host break, kBreakpoint for an armed site.
// Zero lets the process run on.
constexpr uint32_t kStop = 0x200800, kBreakpoint = 0x200A00;
// A pending host break shows up as 0x200 added to one of these words, so kRun becomes 0x204. The
// three step words have bit 0 set and the three run words do not.
constexpr uint32_t kRun = 4, kRunPeriod = 0x14, kRunTo = 0x24, kStepInto = 0x45, kStepOver = 0x89, kStepOut = 0x101;
}  // namespace

// The plain hook looks at the command word alone: each step command stops at the next site, while
// a run command stops only once 0x200 has been added.
TEST(Hooks, StatementStopDecision) {
    struct Case {
        uint32_t command;
        uint32_t want;
    } cases[] = {{kRun, 0},
                 {kRunPeriod, 0},
                 {kRunTo, 0},
                 {8, 0},
                 {kStepInto, kStop},
                 {kStepOver, kStop},
                 {kStepOut, kStop},
                 {kRun | 0x200, kStop},
                 {kRunTo | 0x200, kStop},
                 {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(StatementStopDecision(c.command), c.want) << std::hex << c.command;
}

TEST(Hooks, StepOverDecision) {
    // The frame pointer at the site against StepOverFrame: below is a deeper
    // call, which runs through.
    struct Case {
        // The frame is the one at the site and the reference is the frame where the step began.
        // The stack grows downwards, so a smaller frame value means a deeper call.
        uint32_t command, frame, reference, want;
    } cases[] = {
        {kStepOver, 0x1000, 0x2000, 0},          // inside a called subprogram
        {kStepOver, 0x2000, 0x2000, kStop},      // the same frame
        {kStepOver, 0x3000, 0x2000, kStop},      // an outer frame (returned)
        {kRun, 0x3000, 0x2000, 0},               // not stepping
        {kStepOver, 0x90000000, 0x2000, kStop},  // unsigned comparison
        {kRun | 0x200, 0x1000, 0x2000, kStop},   // a break request stops even in a deeper call
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepOverDecision(c.command, c.frame, c.reference), c.want) << std::hex << c.frame;
}

// Step out compares the stack pointer strictly: at 0x2000 against 0x2000 it runs on, at 0x2004 it
// stops. Step over differs here, since an equal frame already stops it. The 0x200 bit stops in
// both, whatever the reference.
TEST(Hooks, StepOutDecision) {
    struct Case {
        uint32_t command, sp, reference, want;
    } cases[] = {
        {kStepOut, 0x1000, 0x2000, 0},      // still inside
        {kStepOut, 0x2000, 0x2000, 0},      // not above
        {kStepOut, 0x2004, 0x2000, kStop},  // the subprogram returned
        {kRunTo, 0x2004, 0x2000, 0},       {kStepOut | 0x200, 0x1000, 0x2000, kStop},
    };
    for (const Case& c : cases) EXPECT_EQ(StepOutDecision(c.command, c.sp, c.reference), c.want) << std::hex << c.sp;
    // Of the values 0, 1 and 2 only 1 yields a breakpoint stop, so a merely nonzero value is not
    // enough.
    EXPECT_EQ(BreakpointDecision(1), kBreakpoint);
    EXPECT_EQ(BreakpointDecision(0), 0u);
    EXPECT_EQ(BreakpointDecision(2), 0u);
}

namespace {
class Stepping_ : public ::testing::Test {
protected:
    void SetUp() override {
        // The gates are plain distinct numbers and are never called. They let a test read from
        // Cells().statementHook which hook was installed: 0x100 for the plain one, 0x200 for step
        // over, 0x300 for step out.
        KP_SetHookGates({0x100, 0x200, 0x300, 0x400});
        standin::ModelBuilder b;
        p_ = b.AddCodeProcess("p");
        b.AddCodeProcess("q");
        b.Build();
        // The installers take their reference from the process at the head of the ready list, so p
        // has to be there before a hook is set.
        engine.ready.run = &engine.tables.processes[p_];
        slice_ = static_cast<uint32_t*>(RuntimeHeap().Allocate(64));
    }
    // The ready pointer refers into the model's process table and is cleared before the model
    // goes. KP_SetRunHook then puts the plain hook back, which NoReadyProcessLeavesThePlainHook
    // relies on at its start.
    void TearDown() override {
        engine.ready.run = nullptr;
        standin::ReleaseModel();
        RuntimeHeap().Free(slice_);
        KP_SetRunHook();
    }
    // Plays a process that was stopped with part of its stack saved. The first word of the slice
    // is the frame pointer at the stop; a length of 0 means nothing was saved.
    void Saved(uint32_t length, uint32_t frame) {
        ResumeBlock& rb = engine.tables.processes[p_].resume;
        rb.sliceLength = length;
        rb.sliceBuffer = WordOf(slice_);
        slice_[0] = frame;
    }
    uint32_t p_ = 0;
    uint32_t* slice_ = nullptr;
};
}  // namespace

// Step out needs a saved slice to know which subprogram to leave. With nothing saved the process
// is at its outermost level, and the step-over hook is installed instead.
TEST_F(Stepping_, InstallersChooseTheHookAndItsReference) {
    const uint32_t base = 0x5000;
    struct Case {
        const char* name;
        uint32_t length, frame;
        void (*install)(uint32_t);
        StatementHookKind want;
        uint32_t gate;
    } cases[] = {
        {"step over, slice saved", 32, 0x4F00, KP_SetStepOverHook, StatementHookKind::StepOver, 0x200},
        {"step over, nothing saved", 0, 0, KP_SetStepOverHook, StatementHookKind::StepOver, 0x200},
        {"step out inside a subprogram", 32, 0x4F00, KP_SetStepOutHook, StatementHookKind::StepOut, 0x300},
        {"step out at the outermost level", 0, 0, KP_SetStepOutHook, StatementHookKind::StepOver, 0x200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Saved(c.length, c.frame);
        c.install(base);
        EXPECT_EQ(Stepping().hook, c.want);
        EXPECT_EQ(Cells().statementHook, c.gate);
    }
    Saved(32, 0x4F00);
    KP_SetStepOverHook(base);
    // The saved frame wins over the base passed in. When nothing is saved, as in the next check,
    // the base itself becomes the reference.
    EXPECT_EQ(Stepping().stepOverFrame, 0x4F00u);
    Saved(0, 0);
    KP_SetStepOverHook(base);
    EXPECT_EQ(Stepping().stepOverFrame, base);
    Saved(32, 0);
    KP_SetStepOutHook(base);
    // The reference is worked out from the base and the slice length: 0x5000 + 4 - 32 = 0x4FE4.
    // The saved frame, 0 here, plays no part in it.
    EXPECT_EQ(Stepping().stepOutStack, base + 4 - 32);
    // Step into and run keep the plain hook.
    KP_SetStepIntoHook();
    EXPECT_EQ(Stepping().hook, StatementHookKind::StatementStop);
    EXPECT_EQ(Cells().statementHook, 0x100u);
}

TEST_F(Stepping_, NoReadyProcessLeavesThePlainHook) {
    engine.ready.run = nullptr;
    KP_SetStepOverHook(0x5000);
    EXPECT_EQ(Stepping().hook, StatementHookKind::StatementStop);
    KP_SetStepOutHook(0x5000);
    EXPECT_EQ(Stepping().hook, StatementHookKind::StatementStop);
    uint32_t out = 0;
    engine.ready.run = &engine.tables.processes[p_];
    // There is a ready process again, but a base of 0 means that no reference can be given, so the
    // call reports failure.
    EXPECT_FALSE(KP_GetStepOverFrame(&out, 0));  // no kernel stack yet
}

// Follows a step over from installer to decision: the reference 0x4F00 comes from the saved slice,
// so a site at 0x4E00 runs through and one at 0x4F00 stops.
TEST_F(Stepping_, TheInstalledHookDecidesAtASite) {
    Saved(32, 0x4F00);
    KP_SetStepOverHook(0x5000);
    engine.run.activeCommandWord = kStepOver;
    EXPECT_EQ(KP_DecideAtStatement(0x4E00, 0), 0u);  // deeper
    EXPECT_EQ(KP_DecideAtStatement(0x4F00, 0), kStop);
    engine.run.activeCommandWord = 0;
}

TEST(HostBreak, RequestAndClearAcrossThreads) {
    KP_ClearBreakRequest();
    engine.run.activeCommandWord = kRun;
    EXPECT_EQ(Cells().breakPending.load(), 0);
    EXPECT_EQ(KP_ActiveCommand(), kRun);
    std::thread host([] { KP_RequestBreak(); });
    // The join makes sure the request has been made before the checks below read it.
    host.join();
    EXPECT_EQ(Cells().breakPending.load(), 1);
    // The request is kept apart from activeCommandWord and merged in when the command is read,
    // which is why clearing it gives back plain kRun.
    EXPECT_EQ(KP_ActiveCommand(), kRun | 0x200);
    EXPECT_EQ(StatementStopDecision(KP_ActiveCommand()), kStop);
    KP_ClearBreakRequest();
    EXPECT_EQ(KP_ActiveCommand(), kRun);
    // A site calls its hook only while breakPending is nonzero, so a step command has to set the
    // flag as well, or the hook would not be reached.
    KP_SetBreakPending();  // a step command
    EXPECT_EQ(Cells().breakPending.load(), 1);
    KP_ClearBreakRequest();
    engine.run.activeCommandWord = 0;
}

namespace {
// Fake process code with statement sites as the linker leaves them.
class Breakpoints : public ::testing::Test {
protected:
    void SetUp() override {
        design_.sources[1] = "/src/a.vhd";
        design_.sources[2] = "/src/b.vhd";
        code_ = static_cast<uint8_t*>(RuntimeHeap().Allocate(15 * 4));
        for (int i = 0; i < 4; ++i) {
            uint8_t* s = code_ + 15 * i;
            // Each site is 15 bytes long. The address of the tested flag sits at offset 2 and the
            // address of the hook cell at offset 11; both are filled in below, and arming a
            // breakpoint changes just these two fields.
            const uint8_t shape[15] = {0x80, 0x3D, 0, 0, 0, 0, 0, 0x74, 0x06, 0xFF, 0x15, 0, 0, 0, 0};
            std::memcpy(s, shape, 15);
            uint32_t flag = WordOf(&Cells().breakPending), hook = WordOf(&Cells().statementHook);
            std::memcpy(s + 2, &flag, 4);
            std::memcpy(s + 11, &hook, 4);
        }
        RecordSites();
    }
    // Line 5 of a.vhd has two sites; line 6 one; b.vhd line 5 one.  (The
    // linker records them once the model is built; a model's release
    // forgets them.)
    void RecordSites() {
        // Site 2 is recorded before site 0 on purpose: the first site of a line is the one with
        // the lowest address, not the one recorded first.
        KP_AddPositionRecord(Site(2), 1, 5);
        KP_AddPositionRecord(Site(0), 1, 5);
        KP_AddPositionRecord(Site(1), 1, 6);
        KP_AddPositionRecord(Site(3), 2, 5);
    }
    // The records hold addresses inside code_, so they are released before the memory is.
    void TearDown() override {
        KP_ReleaseLinkRecords();
        RuntimeHeap().Free(code_);
    }
    uint32_t Site(int i) { return WordOf(code_ + 15 * i); }
    // Offsets 2 and 11 are not aligned for a 32-bit read, hence the copy.
    uint32_t Field(int i, int at) {
        uint32_t w;
        std::memcpy(&w, code_ + 15 * i + at, 4);
        return w;
    }
    // An armed site tests alwaysSet in place of breakPending, so it reaches breakpointHook without
    // a pending break. Both fields have to change together.
    bool Armed(int i) {
        return Field(i, 11) == WordOf(&Cells().breakpointHook) && Field(i, 2) == WordOf(&Cells().alwaysSet);
    }
    bool Normal(int i) {
        return Field(i, 11) == WordOf(&Cells().statementHook) && Field(i, 2) == WordOf(&Cells().breakPending);
    }
    rtt::FakeDesign design_;
    uint8_t* code_ = nullptr;
};
}  // namespace

TEST_F(Breakpoints, ToggleArmsOnlyTheFirstSiteOfTheLine) {
    EXPECT_EQ(KP_IsBreakpoint(5, "/src/a.vhd"), 0);
    EXPECT_EQ(KP_ToggleBreakpoint(5, "/src/a.vhd"), 1);
    EXPECT_TRUE(Armed(0));
    EXPECT_TRUE(Normal(2));  // the second site of the line stays normal
    EXPECT_EQ(KP_IsBreakpoint(5, "/src/a.vhd"), 1);
    EXPECT_EQ(KP_IsSiteBreakpoint(5, 1), 1);
    EXPECT_EQ(KP_IsBreakpoint(5, "/src/b.vhd"), 0);
    // The result says that a site was found, not whether it is now armed: switching off also
    // returns 1, and 0 is kept for a line or file without sites.
    EXPECT_EQ(KP_ToggleBreakpoint(5, "/src/a.vhd"), 1);
    EXPECT_TRUE(Normal(0));
    EXPECT_EQ(KP_IsBreakpoint(5, "/src/a.vhd"), 0);
}

TEST_F(Breakpoints, LinesWithoutSitesAndUnknownFiles) {
    EXPECT_EQ(KP_ToggleBreakpoint(7, "/src/a.vhd"), 0);
    EXPECT_EQ(KP_ToggleBreakpoint(5, "/src/none.vhd"), 0);
    EXPECT_EQ(KP_IsBreakpoint(5, "/src/none.vhd"), 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Normal(i));
}

TEST_F(Breakpoints, ClearAllDisarmsEverySite) {
    KP_ToggleBreakpoint(5, "/src/a.vhd");
    KP_ToggleBreakpoint(6, "/src/a.vhd");
    KP_ToggleBreakpoint(5, "/src/b.vhd");
    EXPECT_TRUE(Armed(0) && Armed(1) && Armed(3));
    KP_ClearAllBreakpoints();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Normal(i)) << i;
}

TEST_F(Breakpoints, BreakpointsStopOnlyWhileEnabled) {
    Cells().breakpointsEnabled = 0;  // the signal update's resolution functions
    EXPECT_EQ(KP_DecideAtBreakpoint(), 0u);
    // Also leaves breakpoints enabled for the tests that follow.
    Cells().breakpointsEnabled = 1;
    EXPECT_EQ(KP_DecideAtBreakpoint(), kBreakpoint);
}

TEST_F(Breakpoints, CurrentProcessLineAndFile) {
    standin::ModelBuilder b;
    uint32_t p = b.AddCodeProcess("p");
    uint32_t q = b.AddCodeProcess("q");
    b.Build();
    RecordSites();
    engine.ready.run = engine.ready.postponed = engine.ready.guard = nullptr;
    engine.tables.processes[p].resume.resumeAddress = Site(1) + 15;  // stopped by a hook at line 6
    engine.tables.processes[q].resume.resumeAddress = Site(3) + 4;
    EXPECT_EQ(KP_GetCurrentProcessLine(), 0u);  // every list empty
    EXPECT_EQ(KP_GetCurrentProcessFile(), nullptr);
    engine.ready.run = &engine.tables.processes[p];
    EXPECT_EQ(KP_GetCurrentProcessLine(), 6u);
    EXPECT_STREQ(KP_GetCurrentProcessFile(), "/src/a.vhd");
    engine.ready.run = nullptr;
    engine.ready.postponed = &engine.tables.processes[q];
    EXPECT_EQ(KP_GetCurrentProcessLine(), 0u);  // the postponed phase was not interrupted
    engine.run.postponedInterrupted = true;
    EXPECT_EQ(KP_GetCurrentProcessLine(), 5u);
    EXPECT_STREQ(KP_GetCurrentProcessFile(), "/src/b.vhd");
    // The list pointer and the flag are reset before the release, since the pointer refers to a
    // process of this model.
    engine.ready.postponed = nullptr;
    engine.run.postponedInterrupted = false;
    standin::ReleaseModel();
}
