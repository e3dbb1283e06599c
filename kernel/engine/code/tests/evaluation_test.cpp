// The evaluation services for elaboration on opcoder units: values, ranges
// in elaboration's form, calls of built-ins and conversions, the area of
// evaluated units, and the range conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "code/builtins/builtin_gates.h"
#include "code/evaluation.h"
#include "code/gates.h"
#include "code/startup.h"
#include "codemodel.h"
#include "journal/journal.h"
#include "kernel/evaluation.h"
#include "kernel/executionlayer.h"
#include "simprep2/chain.h"
#include "simprep2/evaluation.h"
#include "runtime/errors.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

const char* kUnits = R"(
;unit
  MOV ESI, DWORD PTR (c_0xE3D5_0)[0]
  MOV DWORD PTR [ESI], 5
  MOV DWORD PTR (4)[ESI], 3
  MOV DWORD PTR (8)[ESI], -1
  MOV EAX, 3
  MOV ECX, 1
  MOV ESI, 3
  RET
;unit
  MOV EAX, 0
  MOV EDX, 42
  RET
;unit
  CALL c_0x13DD5_0
  RET
;unit
;$xi 4096
  MOV DWORD PTR (xi_0)[EBX], 99
  MOV EDX, EBX
  MOV EAX, 0
  RET
;unit
;$xid 16
  MOV DWORD PTR (xid)[EBX], 7
  CALL c_0xB4D5_0
;unit
deeper:
  CALL deeper
)";

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
        b_.AddCodeProcess("p");
        b_.AddCodeProcess("q");
        b_.Build();
        u_ = AssembleUnits(kUnits);
        ASSERT_TRUE(u_.ok()) << u_.errors;
        InstallCode(u_, {4, 4});
        state_ = ArenaNew<MachineState>();
        *state_ = engine.tables.machStates[0];
    }
    uint32_t Compute(uint32_t unit, std::vector<uint32_t>* value) {
        state_->w[3] = u_.headers[unit];
        uint32_t *end = nullptr, *begin = nullptr;
        uint32_t st = X_ComputeValue(engine.tables.model, &engine.tables.totals, state_, end, begin,
                                     int32_t(engine.tables.Count(KP_ObjectTotal::Macros)));
        if (st == kEvaluationDone) value->assign(begin, end);
        return st;
    }

    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
    ModelBuilder b_;
    AsmUnits u_;
    MachineState* state_ = nullptr;
};

TEST_F(Evaluation, ComputedValuesComeBackInElaborationsForm) {
    engine.run.elaborationFlag = true;
    std::vector<uint32_t> v;
    // A range value of three words: length 5, left 3, downto.
    ASSERT_EQ(Compute(0, &v), kEvaluationDone);
    EXPECT_EQ(v, (std::vector<uint32_t>{2, 3, uint32_t(-1)}));
    EXPECT_EQ(engine.work.evaluationRecordLimit, 0u);
    ASSERT_EQ(Compute(1, &v), kEvaluationDone);
    EXPECT_EQ(v, std::vector<uint32_t>{42});
    // A run-time error stops the evaluation with its status.
    RecordingTrapHandler errors;
    EXPECT_EQ(Compute(2, &v), uint32_t(pstatus::ErrorStop));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].id, 58u);
    EXPECT_EQ(engine.work.evaluationRecordLimit, 0u);
    // A stack overflow stops the simulator and answers 0.
    engine.run.runStatus = 0;
    EXPECT_EQ(Compute(5, &v), 0u);
    EXPECT_NE(engine.run.runStatus & status::Stopped, 0u);
    EXPECT_EQ(engine.work.evaluationRecordLimit, 0u);
}

TEST_F(Evaluation, EvaluatedUnitsHaveAnAreaOfTheirOwn) {
    ASSERT_EQ(KP_LinkAllProcessCode(), 1);
    RunTo(0);
    // The symbol of unit 4 follows those of the units before it.
    const uint32_t at = (engine.tables.macroTable[u_.headers[4]].arg2 - 16) / 4;
    uint32_t* area = Ptr<uint32_t>(engine.tables.processes[0].resume.dataArea);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area[at], 7u);
    engine.run.elaborationFlag = true;
    std::vector<uint32_t> v;
    ASSERT_EQ(Compute(3, &v), kEvaluationDone);
    ASSERT_EQ(v.size(), 1u);
    // A larger area than the processes' did not take theirs away.
    EXPECT_NE(v[0], WordOf(area));
    EXPECT_EQ(engine.tables.processes[0].resume.dataArea, WordOf(area));
    EXPECT_EQ(area[at], 7u);
    EXPECT_EQ(Ptr<uint32_t>(v[0])[0], 99u);
    engine.run.elaborationFlag = false;
}

TEST_F(Evaluation, RunFunctionCallsBuiltinsAndConversions) {
    engine.run.elaborationFlag = true;
    uint32_t* arg = ArenaNew<uint32_t>(2);
    ExchangeValue a{}, r{};
    // IEEE "not" of '0' (built-in 519).
    state_->w[3] = 0x10000000 | 519;
    arg[0] = 2;
    a.kind = 1;
    a.address = WordOf(arg);
    r.kind = 0x10;
    ASSERT_EQ(X_RunFunction(engine.tables.model, &engine.tables.totals, state_, 100, a, r), kEvaluationDone);
    EXPECT_EQ(*Ptr<uint32_t>(r.address), 3u);
    // Integer to real: bit 30 wins over bits 29 and 28.
    state_->w[3] = 0x70000000;
    arg[0] = uint32_t(-7);
    r.kind = 0x20;
    ASSERT_EQ(X_RunFunction(engine.tables.model, &engine.tables.totals, state_, 100, a, r), kEvaluationDone);
    double d;
    std::memcpy(&d, Ptr<void>(r.address), 8);
    EXPECT_EQ(d, -7.0);
    // Real to integer truncates.
    state_->w[3] = 0x30000000;
    d = 2.75;
    std::memcpy(arg, &d, 8);
    a.kind = 2;
    r.kind = 0x10;
    ASSERT_EQ(X_RunFunction(engine.tables.model, &engine.tables.totals, state_, 100, a, r), kEvaluationDone);
    EXPECT_EQ(*Ptr<uint32_t>(r.address), 2u);
    // A refused argument kind stores nothing.
    a.kind = 3;
    r.address = 0;
    EXPECT_EQ(X_RunFunction(engine.tables.model, &engine.tables.totals, state_, 100, a, r), 0u);
    EXPECT_EQ(r.address, 0u);
    engine.run.elaborationFlag = false;
}

// Elaboration reaches the services through its own interface once the layer
// is installed: the package chain's units are linked before the value is
// computed (again after elaboration's tables moved), and the flag of the
// evaluation is put back afterwards.
TEST_F(Evaluation, ElaborationRunsCodeThroughTheInstalledLayer) {
    InstallExecutionLayer();
    struct Uninstall {
        ~Uninstall() {
            UninstallElaborationBridge();
            mPackagesChain.Clear();
            globalEntry = -1;
        }
    } uninstall;
    e2::KernelCode* k = e2::InstalledKernelCode();
    ASSERT_NE(k, nullptr);
    mPackagesChain.Create();
    mPackagesChain.Add(0);  // the units behind record 0's run form the package
    ASSERT_TRUE(mPackagesChain.HasReallocationOfSimprep2ObjectsOccured());
    // Unit 2's call of the division trap is unpatched until its package is linked.
    const uint32_t field = UnitCode(u_, 2) + u_.RecordOffset(2, 0x13DD5);
    // The call's field lies where the code puts it (unaligned).
    auto target = [field] {
        uint32_t v;
        std::memcpy(&v, Ptr<void>(field), 4);
        return v + field + 4;
    };
    auto unpatch = [field] { std::memset(Ptr<void>(field), 0, 4); };
    unpatch();
    engine.run.elaborationFlag = false;
    state_->w[3] = u_.headers[1];
    const uint32_t *begin = nullptr, *end = nullptr;
    ASSERT_EQ(k->ComputeValue(engine.tables.model, &engine.tables.totals, state_, &end, &begin,
                              engine.tables.Count(KP_ObjectTotal::Macros)),
              e2::kCodeDone);
    ASSERT_EQ(end - begin, 1);
    EXPECT_EQ(begin[0], 42u);
    EXPECT_FALSE(engine.run.elaborationFlag);
    EXPECT_TRUE(mPackagesChain.IsUpdated(0));
    EXPECT_FALSE(mPackagesChain.HasReallocationOfSimprep2ObjectsOccured());
    EXPECT_EQ(target(), ServiceGateNamed("KP_TrapDivisionByZero"));
    // After elaboration's tables moved, every package is linked anew.
    mPackagesChain.SetReallocationOfSimprep2ObjectsOccured();
    mPackagesChain.Add(-1);  // a package without code
    unpatch();
    ASSERT_EQ(k->ComputeValue(engine.tables.model, &engine.tables.totals, state_, &end, &begin,
                              engine.tables.Count(KP_ObjectTotal::Macros)),
              e2::kCodeDone);
    EXPECT_TRUE(mPackagesChain.IsUpdated(0));
    EXPECT_FALSE(mPackagesChain.IsUpdated(1));
    EXPECT_FALSE(mPackagesChain.HasReallocationOfSimprep2ObjectsOccured());
    EXPECT_EQ(target(), ServiceGateNamed("KP_TrapDivisionByZero"));
    // A call: integer to real.
    uint32_t* arg = ArenaNew<uint32_t>(1);
    arg[0] = uint32_t(-3);
    e2::ExchangeValue a{1, {0, 0}, WordOf(arg), 0, 0}, r{0x20, {0, 0}, 0, 0, 0};
    state_->w[3] = 0x40000000;
    ASSERT_EQ(k->RunFunction(engine.tables.model, &engine.tables.totals, state_,
                             engine.tables.Count(KP_ObjectTotal::Macros), &a, &r),
              e2::kCodeDone);
    double d;
    std::memcpy(&d, Ptr<void>(r.value), 8);
    EXPECT_EQ(d, -3.0);
}

TEST(RangeConversion, BothDirectionsAndNullRanges) {
    uint32_t r[9] = {5, 3, 0, 5, 3, 7, 0, 4, 0};
    X_ConvertRangesToSIMPREP2(r, 3);
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[2], 7u);
    EXPECT_EQ(r[3], 2u);
    EXPECT_EQ(int32_t(r[5]), -1);
    EXPECT_EQ(r[6], 1u);  // a null range: right = left - 1
    EXPECT_EQ(r[8], 3u);
    X_ConvertRangesToEx(r, 3);
    EXPECT_EQ(r[0], 5u);
    EXPECT_EQ(r[2], 0u);
    EXPECT_EQ(r[3], 5u);
    EXPECT_EQ(r[5], 0xFFFFFFFFu);
    EXPECT_EQ(r[6], 0u);
    uint32_t odd[3] = {3, 1, 2};  // any odd kind is "to"
    X_ConvertRangesToEx(odd, 1);
    EXPECT_EQ(odd[2], 0u);
    X_ConvertRangesToEx(odd, 0);  // nothing for a count below 1
    EXPECT_EQ(odd[0], 2u);
}

}  // namespace
