// Processes as code units: waiting inside nested calls, traps at a source
// position, stops after a notice and resumption, slice buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/gates_internal.h"
#include "code/linker.h"
#include "code/machine.h"
#include "code/startup.h"
#include "codemodel.h"
#include "arena.h"
#include "journal/journal.h"
#include "modellife.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

// The last model a test built goes with the program (its managers hold heap
// blocks that only the release frees).
class ReleaseTheLastModel : public ::testing::Environment {
public:
    void TearDown() override { ReleaseModel(); }
};
[[maybe_unused]] ::testing::Environment* const g_release = ::testing::AddGlobalTestEnvironment(new ReleaseTheLastModel);

class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
        engine.run.runtimeErrorFlag = false;
    }
    // Builds a model of `n` code processes running units[p] and links it.
    void Link(const std::string& text, const std::vector<uint32_t>& units, ModelBuilder& b) {
        u_ = AssembleUnits(text);
        ASSERT_TRUE(u_.ok()) << u_.errors;
        b.Build();
        InstallCode(u_, units);
        ASSERT_EQ(KP_LinkAllProcessCode(), 1) << Notices();
    }
    std::string Notices() const {
        std::string s;
        for (auto& t : sink_.Texts()) s += t + "\n";
        return s;
    }
    uint32_t* Data(uint32_t p) { return Ptr<uint32_t>(engine.tables.processes[p].resume.dataArea); }
    // Links `n` processes of kNested and runs them to their first wait,
    // three calls deep: each has its stack slice in a buffer of the arena.
    void SuspendNested(ModelBuilder& b, uint32_t n);

    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
    AsmUnits u_;
};

// Each round: a frame local of the process, of level1 and of level2 must
// survive the wait three calls deep.
const char* kNested = R"(
;$xi 8
;unit
start:
  PUSH EBP
  MOV EBP, ESP
  PUSH 0
again:
  CALL level1
  INC DWORD PTR (-4)[EBP]
  MOV EAX, DWORD PTR (-4)[EBP]
  MOV DWORD PTR (xi_0)[EBX], EAX
  JMP again
level1:
  PUSH EBP
  MOV EBP, ESP
  PUSH 77
  CALL level2
  POP EAX
  CMP EAX, 77
  JE ok1
  INC DWORD PTR (xi_4)[EBX]
ok1:
  POP EBP
  RET
level2:
  PUSH EBP
  MOV EBP, ESP
  PUSH EBX
  PUSH 0
  PUSH 1000
  CALL c_0xB0D5_0
  POP EAX
  CMP EAX, EBX
  JE ok2
  INC DWORD PTR (xi_4)[EBX]
ok2:
  POP EBP
  RET
)";

void ResumeTest::SuspendNested(ModelBuilder& b, uint32_t n) {
    for (uint32_t p = 0; p < n; ++p) b.AddCodeProcess("p" + std::to_string(p));
    Link(kNested, std::vector<uint32_t>(n, 0), b);
    RunTo(0);
    for (uint32_t p = 0; p < n; ++p) ASSERT_NE(engine.tables.processes[p].resume.sliceBuffer, 0u) << p;
}

TEST_F(ResumeTest, ProcessWaitsInsideNestedCallsAndResumesWhereItStopped) {
    ModelBuilder b;
    b.AddCodeProcess("p");
    Link(kNested, {0}, b);
    const KP_Process& p = engine.tables.processes[0];
    EXPECT_EQ(p.resume.resumeAddress, UnitCode(u_, 0));
    RunTo(0);
    // The first activation: suspended in level2 (its two arguments removed);
    // the slice holds EBP, level2's EBX and saved EBP, R into level1, 77,
    // level1's saved EBP, R into the process, its rounds, its saved EBP and
    // the return point's address.
    EXPECT_EQ(p.resume.sliceLength, 40u);
    EXPECT_EQ(p.resume.resumeAddress, UnitCode(u_, 0) + u_.RecordOffset(0, 0xB0D5) + 4);
    EXPECT_EQ(p.resume.sliceCapacity, p.resume.sliceLength);
    const uint32_t buffer = p.resume.sliceBuffer;
    RunTo(10500);
    EXPECT_EQ(Data(0)[0], 10u);
    EXPECT_EQ(Data(0)[1], 0u) << "a frame did not survive a wait";
    // The same buffer served every suspension.
    EXPECT_EQ(p.resume.sliceBuffer, buffer);
    EXPECT_EQ(engine.run.runStatus & status::Stopped, 0u) << Notices();
}

const char* kTrap = R"(
;unit
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 7 41
  db 00 00 00 00
  PUSH 5
  CALL subr
  RET
subr:
  PUSH EBP
  MOV EBP, ESP
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 7 42
  db 00 00 00 00
  CALL c_0x13DD5_0
  POP EBP
  RET
)";

TEST_F(ResumeTest, TrapStopsTheRunAtItsFileAndLine) {
    Instances design;
    design.sources[7] = "C:\\work\\top.vhd";
    ModelBuilder b;
    b.AddCodeProcess("p");
    Link(kTrap, {0}, b);
    RunTo(1000);
    EXPECT_NE(engine.run.runStatus & status::Stopped, 0u);
    EXPECT_TRUE(engine.run.runtimeErrorFlag);
    bool found = false;
    for (const journal::Entry& e : sink_.Entries())
        if (e.identifier == "RUNTIME_0058") {
            found = true;
            EXPECT_EQ(e.text, "top.vhd (42): Division by zero.");
            EXPECT_EQ(e.file, "C:\\work\\top.vhd");
            EXPECT_EQ(e.position, "-L=42 -C=0");
        }
    EXPECT_TRUE(found) << Notices();
    // The trap saved the slice as a suspension at R would: it starts with
    // EBP and holds the caller's frame (5, R) and the return point.
    const KP_Process& p = engine.tables.processes[0];
    EXPECT_EQ(p.resume.sliceLength, 4u + 4 + 4 + 4 + 4);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    // A restart clears the flag and starts the process again.
    KP_RestartProcessCode();
    EXPECT_FALSE(engine.run.runtimeErrorFlag);
    EXPECT_EQ(p.resume.resumeAddress, UnitCode(u_, 0));
    EXPECT_EQ(p.resume.sliceLength, 0u);
}

// A service that stops the process with a notice from inside its C++ code
// (as the Verilog $stop does).
void StopNoticeBody(x86::GateCall&) { KP_TrapRuntimeNotice(69); }
const detail::ServiceDef kStopService{"TestStop", &StopNoticeBody, 8};

const char* kStop = R"(
;$xi 8
;unit
  PUSH EBP
  MOV EBP, ESP
  PUSH 1234
  INC DWORD PTR (xi_0)[EBX]
  PUSH 2
  PUSH 1
  CALL c_0x140D5_stop
  POP EAX
  MOV DWORD PTR (xi_4)[EBX], EAX
  CALL c_0x123D5_0
)";

// Links kStop with `service` in place of the record that names nothing.
void LinkStop(AsmUnits& u, const detail::ServiceDef* service) {
    ModelBuilder b;
    b.AddCodeProcess("p");
    u = AssembleUnits(kStop);
    ASSERT_TRUE(u.ok()) << u.errors;
    b.Build();
    InstallCode(u, {0});
    ASSERT_EQ(KP_LinkAllProcessCode(), 1);
    uint32_t gate = Machine().AddGate({&detail::ServiceEntry, const_cast<detail::ServiceDef*>(service), 8, "Test"});
    uint32_t field = UnitCode(u, 0) + u.RecordOffset(0, 0x140D5);
    ASSERT_EQ(Ptr<uint8_t>(field - 1)[0], 0xE8);
    KP_PatchCall(Ptr<uint8_t>(field), gate);
    Machine().Exec().CodeChanged(field, 4);
}

void ErrorBody(x86::GateCall&) { KP_TrapRuntimeError(58); }
const detail::ServiceDef kErrorService{"TestError", &ErrorBody, 8};

TEST_F(ResumeTest, ErrorInsideAServiceStopsTheRunWithItsStackSaved) {
    LinkStop(u_, &kErrorService);
    RunTo(1000);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    EXPECT_TRUE(engine.run.runtimeErrorFlag);
    EXPECT_NE(engine.run.runStatus & status::Stopped, 0u);
    // EBP, the process's word, its saved EBP and the return point; the
    // service's two arguments are gone as its return would have taken them.
    EXPECT_EQ(engine.tables.processes[0].resume.sliceLength, 16u);
    EXPECT_EQ(engine.tables.processes[0].resume.resumeAddress, UnitCode(u_, 0) + u_.RecordOffset(0, 0x140D5) + 4);
    bool found = false;
    for (const journal::Entry& e : sink_.Entries()) found = found || e.identifier == "RUNTIME_0058";
    EXPECT_TRUE(found) << Notices();
}

TEST_F(ResumeTest, StopAfterANoticeInsideAServiceResumesWithItsStack) {
    LinkStop(u_, &kStopService);
    RunTo(1000);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::TrapStop));
    EXPECT_FALSE(engine.run.runtimeErrorFlag) << "a notice is no error";
    EXPECT_EQ(Data(0)[0], 1u);
    EXPECT_EQ(Data(0)[1], 0u);
    // The next run resumes behind the call with the service's arguments
    // removed (it pops them) and the process's own word intact.
    engine.run.runStatus = 0;
    RunTo(2000);
    EXPECT_EQ(Data(0)[0], 1u);
    EXPECT_EQ(Data(0)[1], 1234u);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::Forever));
}

// Each round pushes a word and calls itself again, for ever.
const char* kRecursion = R"(
;$xi 4
;unit
  MOV DWORD PTR (xi_0)[EBX], 77
deeper:
  PUSH EBP
  CALL deeper
)";

TEST_F(ResumeTest, RunawayRecursionStopsWithStackOverflowAndTheTablesStayIntact) {
    ModelBuilder b;
    b.AddSignal("s", 5);
    b.AddCodeProcess("p");
    Link(kRecursion, {0}, b);
    const KP_Info info = engine.tables.infos[0];
    RunTo(0);
    // The stack lies at the bottom of the arena, below every table.
    EXPECT_EQ(Machine().StackLow(), uint32_t(ModelArena().Base()));
    EXPECT_NE(engine.run.runStatus & status::Stopped, 0u);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    bool found = false;
    for (const journal::Entry& e : sink_.Entries()) found = found || e.text.find("Stack Overflow") != std::string::npos;
    EXPECT_TRUE(found) << Notices();
    EXPECT_EQ(Data(0)[0], 77u);
    EXPECT_EQ(std::memcmp(&engine.tables.infos[0], &info, sizeof info), 0);
    EXPECT_EQ(engine.tables.curValues[engine.tables.infos[0].valueIndex], 5u);
}

TEST_F(ResumeTest, SliceBuffersAreReusedReplacedAndFreed) {
    ModelBuilder b;
    b.AddCodeProcess("p");
    b.Build();
    ResumeBlock rb{};
    uint32_t* stack = ArenaNew<uint32_t>(64);
    for (int i = 0; i < 64; ++i) stack[i] = uint32_t(i);
    const uint32_t end = WordOf(stack + 64);
    KP_SaveStackSlice(&rb, end, WordOf(stack + 60));
    EXPECT_EQ(rb.sliceLength, 16u);
    EXPECT_EQ(rb.sliceCapacity, 16u);
    uint32_t first = rb.sliceBuffer;
    KP_SaveStackSlice(&rb, end, WordOf(stack + 62));  // smaller: reused, capacity kept
    EXPECT_EQ(rb.sliceBuffer, first);
    EXPECT_EQ(rb.sliceLength, 8u);
    EXPECT_EQ(rb.sliceCapacity, 16u);
    KP_SaveStackSlice(&rb, end, WordOf(stack + 40));  // larger: replaced by an exact block
    EXPECT_EQ(rb.sliceLength, 96u);
    EXPECT_EQ(rb.sliceCapacity, 96u);
    EXPECT_EQ(Ptr<uint32_t>(rb.sliceBuffer)[0], 40u);
    // The replaced block went back to the arena: a block of its size is it.
    void* again = ModelArena().Allocate(16);
    EXPECT_EQ(WordOf(again), first);
    uint32_t second = rb.sliceBuffer;
    KP_FreeSliceBuffer(&rb);
    EXPECT_EQ(rb.sliceBuffer, 0u);
    EXPECT_EQ(rb.sliceCapacity, 0u);
    EXPECT_EQ(WordOf(ModelArena().Allocate(96)), second);
}

TEST_F(ResumeTest, RelinkingAndReleasingTheModelFreeTheSliceBuffers) {
    ModelBuilder b;
    ASSERT_NO_FATAL_FAILURE(SuspendNested(b, 1));
    const KP_Process& p = engine.tables.processes[0];
    uint32_t buffer = p.resume.sliceBuffer, bytes = p.resume.sliceCapacity;
    ASSERT_EQ(KP_LinkAllProcessCode(), 1);
    EXPECT_EQ(p.resume.sliceBuffer, 0u);
    EXPECT_EQ(p.resume.sliceLength, 0u);
    EXPECT_EQ(WordOf(ModelArena().Allocate(bytes)), buffer);
    // Releasing the model frees them too.
    uint32_t* words = ArenaNew<uint32_t>(8);
    KP_SaveStackSlice(&engine.tables.processes[0].resume, WordOf(words + 8), WordOf(words));
    buffer = p.resume.sliceBuffer;
    ASSERT_NE(buffer, 0u);
    KP_ReleaseModel();
    EXPECT_EQ(p.resume.sliceBuffer, 0u);
    EXPECT_EQ(WordOf(ModelArena().Allocate(32)), buffer);
}

TEST_F(ResumeTest, AModelLoadedAfterAnotherFreesItsSliceBuffersWithIt) {
    // The first model's buffer goes with the first model (the next
    // builder releases it); the second's is freed by its own release.
    for (int model = 0; model < 2; ++model) {
        ModelBuilder b;
        ASSERT_NO_FATAL_FAILURE(SuspendNested(b, 1));
        const KP_Process& p = engine.tables.processes[0];
        const uint32_t buffer = p.resume.sliceBuffer, bytes = p.resume.sliceCapacity;
        if (model == 0) continue;
        KP_ReleaseModel();
        EXPECT_EQ(p.resume.sliceBuffer, 0u);
        EXPECT_EQ(p.resume.sliceLength, 0u);
        EXPECT_EQ(WordOf(ModelArena().Allocate(bytes)), buffer);
    }
}

TEST_F(ResumeTest, ABufferGivenBackBeforeTheReleaseLeavesTheOthersToIt) {
    // Two processes suspend; one's buffer is given back by hand (as a
    // process's own end does): the release still frees the other's.
    ModelBuilder b;
    ASSERT_NO_FATAL_FAILURE(SuspendNested(b, 2));
    ResumeBlock& p = engine.tables.processes[0].resume;
    ResumeBlock& q = engine.tables.processes[1].resume;
    const uint32_t buffer = q.sliceBuffer, bytes = q.sliceCapacity;
    KP_FreeSliceBuffer(&p);
    KP_ReleaseModel();
    EXPECT_EQ(q.sliceBuffer, 0u);
    // Both blocks are free again: two blocks of their size are them.
    const uint32_t first = WordOf(ModelArena().Allocate(bytes)), second = WordOf(ModelArena().Allocate(bytes));
    EXPECT_TRUE(first == buffer || second == buffer);
}

}  // namespace
