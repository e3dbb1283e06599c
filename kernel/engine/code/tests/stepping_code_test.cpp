// Stepping over real code: statement sites of a code unit call the hooks
// through the cells the linker wrote; step into, over and out land on the
// statements the commands specify, and a code breakpoint arms the first
// site of a line.
#include <gtest/gtest.h>

#include <cstring>

#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/machine.h"
#include "code/startup.h"
#include "codemodel.h"
#include "journal/journal.h"
#include "runtime/heap.h"
#include "runtime/positions.h"
#include "runtime/stepping.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

// SITE(n): the 15-byte statement site of line n of file 1.
std::string Site(int line) {
    return "  db 80 3d 00 00 00 00 00 74 06 ff 15\n;src 1 " + std::to_string(line) + "\n  db 00 00 00 00\n";
}

std::string Program() {
    return ";$xi 8\n;unit\ntop:\n" + Site(10) + "  CALL subr\n" + Site(11) + "  INC DWORD PTR (xi_0)[EBX]\n" +
           Site(12) + "  PUSH 0\n  PUSH 1000\n  CALL c_0xB0D5_0\n  JMP top\nsubr:\n  PUSH EBP\n  MOV EBP, ESP\n" +
           Site(20) + "  INC DWORD PTR (xi_4)[EBX]\n" + Site(21) + Site(21) + "  POP EBP\n  RET\n";
}

class SteppingCode : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
        design_.sources[1] = "top.vhd";
        b_.AddCodeProcess("p");
        b_.Build();
        u_ = AssembleUnits(Program());
        ASSERT_TRUE(u_.ok()) << u_.errors;
        InstallCode(u_, {0});
        ASSERT_EQ(KP_LinkAllProcessCode(), 1);
        engine.clock.stopTime = kNoTime;
    }
    void TearDown() override {
        KP_ClearAllBreakpoints();
        KP_ClearBreakRequest();
        KP_SetRunHook();
    }
    // One run of a step command as simulator control makes it.
    uint32_t Step(uint16_t command) {
        engine.run.commandWord = command;
        engine.clock.stopTime = kNoTime;
        const uint32_t ksb = KP_KernelStackBase();
        if (command == 0x45) KP_SetStepIntoHook();
        if (command == 0x89) KP_SetStepOverHook(ksb);
        if (command == 0x101) KP_SetStepOutHook(ksb);
        KP_SetBreakPending();
        RunGuarded();
        KP_ClearBreakRequest();
        return KP_GetCurrentProcessLine();
    }
    uint32_t* Data() { return Ptr<uint32_t>(engine.tables.processes[0].resume.dataArea); }

    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
    Instances design_;
    ModelBuilder b_;
    AsmUnits u_;
};

TEST_F(SteppingCode, StepIntoOverAndOutLandOnTheirStatements) {
    EXPECT_EQ(Step(0x45), 10u);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::StatementStop));
    EXPECT_STREQ(KP_GetCurrentProcessFile(), "top.vhd");
    EXPECT_EQ(Step(0x45), 20u);   // into the subprogram
    EXPECT_EQ(Data()[1], 0u);     // the statement at 20 has not run yet
    EXPECT_EQ(Step(0x101), 11u);  // out: the first statement after the return
    EXPECT_EQ(Data()[1], 1u);
    EXPECT_EQ(Data()[0], 0u);
    EXPECT_EQ(Step(0x89), 12u);  // over the increment
    EXPECT_EQ(Data()[0], 1u);
}

TEST_F(SteppingCode, StepOverRunsThroughTheCalledSubprogram) {
    EXPECT_EQ(Step(0x45), 10u);
    EXPECT_EQ(Step(0x89), 11u);
    EXPECT_EQ(Data()[1], 1u);  // the subprogram ran without stopping at 20 or 21
}

TEST_F(SteppingCode, StepOutOfTheOutermostLevelStepsOver) {
    EXPECT_EQ(Step(0x45), 10u);
    EXPECT_EQ(Step(0x101), 11u);
    EXPECT_EQ(Data()[1], 1u);
}

TEST_F(SteppingCode, CodeBreakpointArmsTheFirstSiteOfALine) {
    EXPECT_EQ(KP_ToggleBreakpoint(21, "top.vhd"), 1);
    EXPECT_EQ(KP_IsBreakpoint(21, "top.vhd"), 1);
    EXPECT_EQ(KP_ToggleBreakpoint(99, "top.vhd"), 0);
    // The first site of line 21 calls the breakpoint hook, the second stays
    // normal.
    auto sites = KP_PositionMap();
    std::vector<uint32_t> at21;
    for (auto& [site, r] : sites)
        if (r.line == 21) at21.push_back(site);
    ASSERT_EQ(at21.size(), 2u);
    // The sites' fields lie wherever the code puts them (unaligned).
    auto field = [](uint32_t a) {
        uint32_t v;
        std::memcpy(&v, Ptr<void>(a), 4);
        return v;
    };
    EXPECT_EQ(field(at21[0] + 11), WordOf(&Cells().breakpointHook));
    EXPECT_EQ(field(at21[1] + 11), WordOf(&Cells().statementHook));
    // A plain run stops there, with the breakpoint-hit bit.
    RunTo(kNoTime - 1);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::Breakpoint));
    EXPECT_NE(engine.run.runStatus & status::CodeBreak, 0u);
    EXPECT_EQ(KP_GetCurrentProcessLine(), 21u);
    EXPECT_EQ(Data()[1], 1u);
    // Disarmed, the run goes on to the next activation and through line 21.
    EXPECT_EQ(KP_ToggleBreakpoint(21, "top.vhd"), 1);
    EXPECT_EQ(KP_IsBreakpoint(21, "top.vhd"), 0);
    engine.run.runStatus = 0;
    RunTo(3500);
    EXPECT_EQ(engine.run.runStatus & status::CodeBreak, 0u);
    EXPECT_EQ(Data()[1], 4u);
}

}  // namespace
