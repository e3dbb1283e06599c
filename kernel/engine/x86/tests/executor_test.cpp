// The executor's interface: gates and their stack conventions, suspension
// inside nested calls by the stack-slice contract, traps, faults, code
// changes and nested runs.  Test code is assembled by GNU as at run time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "arena.h"
#include "asm.h"
#include "kernel/words.h"
#include "testsupport/testsupport.h"
#include "x86/executor.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

void UnpoisonForTest(void* p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

using kpe::x86::Context;
using kpe::x86::Executor;
using kpe::x86::FaultKind;
using kpe::x86::GateCall;
using kpe::x86::GateSpec;
using kpe::x86::RunResult;
using kpe::x86::StopKind;
using namespace kpe::x86;

// A std::function behind a gate, for tests.
struct GateFunction {
    std::function<void(GateCall&)> fn;
    static void Call(void* ctx, GateCall& g) { static_cast<GateFunction*>(ctx)->fn(g); }
};

class ExecutorTest : public ::testing::Test {
protected:
    static constexpr uint32_t kCodeBytes = 64 * 1024;
    static constexpr uint32_t kStackBytes = 64 * 1024;
    static constexpr int kGates = 32;

    void SetUp() override {
        HDL_REQUIRE_TOOL("as");
        HDL_REQUIRE_TOOL("ld");
        code_ = kpe::WordOf(arena_.Allocate(kCodeBytes));
        stack_ = kpe::WordOf(arena_.Allocate(kStackBytes));
        gates_ = kpe::WordOf(arena_.Allocate(4 * kGates));
        data_ = kpe::WordOf(arena_.Allocate(4096));
        stackTop_ = stack_ + kStackBytes - 64;
        x_ = MakeInterpreter(arena_);
        // Gate 0 ends every test run.
        AddGate("STOP", 0, [](GateCall& g) { g.Stop(); });
    }

    uint32_t GateAddress(int n) const { return gates_ + 4 * n; }

    uint32_t AddGate(const std::string& name, uint16_t popBytes, std::function<void(GateCall&)> fn) {
        int n = int(functions_.size());
        functions_.push_back(std::make_unique<GateFunction>(GateFunction{std::move(fn)}));
        uint32_t a = GateAddress(n);
        symbols_[name] = a;
        x_->AddGate(a, GateSpec{&GateFunction::Call, functions_.back().get(), popBytes, name.c_str()});
        return a;
    }

    // Assembles `text` at the start of the code block.
    x86test::Assembled Load(const std::string& text, const std::vector<std::string>& labels = {}) {
        std::map<std::string, uint32_t> syms = symbols_;
        syms["DATA"] = data_;
        auto a = x86test::Assemble(text, code_, syms, dir_.path().string(), labels);
        EXPECT_TRUE(a.ok) << a.log;
        EXPECT_LE(a.bytes.size(), kCodeBytes);
        std::memcpy(kpe::Ptr<uint8_t>(code_), a.bytes.data(), a.bytes.size());
        x_->CodeChanged(code_, uint32_t(a.bytes.size()));
        return a;
    }

    RunResult Start(uint32_t entry = 0) {
        x_->Set(kEsp, stackTop_);
        x_->SetEip(entry ? entry : code_);
        return x_->Run(1000000);
    }

    uint32_t& DataWord(int k) { return kpe::Ptr<uint32_t>(data_)[k]; }

    kpe::Arena arena_{16 << 20};
    testsupport::ScratchDir dir_;
    std::unique_ptr<Executor> x_;
    std::vector<std::unique_ptr<GateFunction>> functions_;
    std::map<std::string, uint32_t> symbols_;
    uint32_t code_ = 0, stack_ = 0, gates_ = 0, data_ = 0, stackTop_ = 0;
};

TEST_F(ExecutorTest, LoopRunsToTheStopGate) {
    Load(R"(
        xor eax, eax
        mov ecx, 100
    again:
        add eax, ecx
        loop again
        mov [DATA], eax
        call STOP
    )");
    RunResult r = Start();
    ASSERT_EQ(r.kind, StopKind::kGate);
    EXPECT_EQ(r.gate, symbols_["STOP"]);
    EXPECT_EQ(x_->Get(kEax), 5050u);
    EXPECT_EQ(DataWord(0), 5050u);
    EXPECT_EQ(x_->Eip(), symbols_["STOP"]);  // Stop leaves EIP at the gate
}

// Arguments pushed in declaration order: the first lies highest, Arg(0) is
// the last pushed.  Caller-pop and callee-pop gates leave ESP where the
// caller expects it.
TEST_F(ExecutorTest, GateStackArgumentsCallerAndCalleePop) {
    auto fn = [](GateCall& g) { g.Return(g.Arg(2) * 100 + g.Arg(1) * 10 + g.Arg(0)); };
    AddGate("CALLER_POP", 0, fn);
    AddGate("CALLEE_POP", 12, fn);
    Load(R"(
        mov esi, esp
        push 1
        push 2
        push 3
        call CALLER_POP
        add esp, 12
        mov [DATA], eax
        mov [DATA+4], esp
        push 4
        push 5
        push 6
        call CALLEE_POP
        mov [DATA+8], eax
        mov [DATA+12], esp
        mov [DATA+16], esi
        call STOP
    )");
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(DataWord(0), 123u);
    EXPECT_EQ(DataWord(2), 456u);
    EXPECT_EQ(DataWord(1), DataWord(4));
    EXPECT_EQ(DataWord(3), DataWord(4));
}

// A gate reached by jmp (as from an entry stub) finds the return address of
// the call into the stub on top of the stack and returns straight there.
TEST_F(ExecutorTest, GateReachedByJumpReturnsToTheCallerOfTheStub) {
    uint32_t seenEsp = 0;
    AddGate("SERVICE", 4, [&](GateCall& g) {
        seenEsp = g.Get(kEsp);
        g.Return(g.Arg(0) + 1);
    });
    Load(R"(
        push 41
        call stub
        mov [DATA], eax
        mov [DATA+4], esp
        call STOP
    stub:
        mov [DATA+8], esp
        jmp SERVICE
    )");
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(DataWord(0), 42u);
    EXPECT_EQ(DataWord(1), stackTop_);
    EXPECT_EQ(DataWord(2), seenEsp);
}

// ---------------------------------------------------------------------------
// The stack-slice contract: all processes run on one stack below
// KernelStackBase; a suspending gate copies the process's part of the stack
// away and returns into the kernel through the return point; resuming copies
// it back to the same addresses.  The kernel side is written here as the
// engine will write it, to show the executor's primitives are enough.

class SliceKernel {
public:
    struct Process {
        uint32_t resume = 0;
        uint32_t data = 0;
        std::vector<uint8_t> slice;
        uint32_t saved = 0;  // saved slice length
        uint32_t status = 0;
    };

    SliceKernel(Executor& x, uint32_t kernelStackBase) : x_(x), ksb_(kernelStackBase) {}

    // The return point: EAX holds the resume address minus 2, EDX the status.
    void ProcessReturn(GateCall& g) {
        cur_->status = g.Get(kEdx);
        cur_->resume = g.Get(kEax) + 2;
        g.Stop();
    }

    // A suspension routine (wait, trap, hook) with its status value.
    void Suspend(GateCall& g, uint32_t status) {
        uint32_t r = g.ReturnAddress();
        uint32_t sp = g.Get(kEsp) + 4;  // pop R
        if (sp != ksb_) {
            sp -= 4;
            g.WriteWord(sp, g.Get(kEbp));  // the slice starts with the frame pointer
            SaveSlice(g, sp);
        } else {
            cur_->saved = 0;
        }
        g.Set(kEsp, ksb_);
        g.Set(kEax, r - 2);
        g.Set(kEdx, status);
        g.Return();  // lands in the return point, whose address lies at KernelStackBase
    }

    RunResult Resume(Process& p, uint32_t processReturn) {
        cur_ = &p;
        x_.Set(kEbx, p.data);  // the data-area register
        uint32_t sp = ksb_ + 4;
        if (p.saved) {
            sp -= p.saved;
            std::memcpy(kpe::Ptr<uint8_t>(sp), p.slice.data(), p.saved);
            p.saved = 0;
            x_.Set(kEbp, *kpe::Ptr<uint32_t>(sp));
            sp += 4;
        } else {
            x_.Set(kEbp, ksb_);
            sp -= 4;
            *kpe::Ptr<uint32_t>(sp) = processReturn;
        }
        x_.Set(kEsp, sp);
        x_.SetEip(p.resume);
        return x_.Run(100000);
    }

    uint32_t kernelStackBase() const { return ksb_; }
    Process* current() const { return cur_; }

private:
    void SaveSlice(GateCall& g, uint32_t start) {
        uint32_t len = ksb_ + 4 - start;
        const uint8_t* p = g.Memory(start, len);
        if (cur_->slice.size() < len) cur_->slice.resize(len);
        std::memcpy(cur_->slice.data(), p, len);
        cur_->saved = len;
    }

    Executor& x_;
    uint32_t ksb_;
    Process* cur_ = nullptr;
};

TEST_F(ExecutorTest, ProcessesWaitInsideNestedCallsAndResumeWhereTheyStopped) {
    SliceKernel k(*x_, stackTop_ - 400);
    uint32_t procReturn = AddGate("PROCESS_RETURN", 0, [&](GateCall& g) { k.ProcessReturn(g); });
    AddGate("WAIT", 0, [&](GateCall& g) { k.Suspend(g, 0x200600); });
    // Each process counts its rounds in a frame local, and checks after every
    // wait that the locals of all three frames survived.  EBX: data area
    // {sum, id, rounds, failures}.
    auto a = Load(R"(
    process:
        push ebp
        mov ebp, esp
        push 0                      # [ebp-4]: rounds
    forever:
        call level1
        inc dword ptr [ebp-4]
        mov eax, [ebp-4]
        mov [ebx+8], eax
        jmp forever
    level1:
        push ebp
        mov ebp, esp
        mov eax, [ebx+4]
        add eax, 1000
        push eax                    # [ebp-4]: 1000 + id
        call level2
        mov eax, [ebx+4]
        add eax, 1000
        cmp eax, [ebp-4]
        je 1f
        inc dword ptr [ebx+12]
    1:  mov eax, [ebp-4]
        add [ebx], eax
        mov esp, ebp
        pop ebp
        ret
    level2:
        push ebp
        mov ebp, esp
        push 77
        push ebx
        call WAIT                   # suspends here, three frames deep
        pop eax
        cmp eax, ebx
        je 2f
        inc dword ptr [ebx+12]
    2:  pop eax
        cmp eax, 77
        je 3f
        inc dword ptr [ebx+12]
    3:  pop ebp
        ret
    idle:
        call WAIT                   # suspends with nothing on the stack but R
        inc dword ptr [ebx]
        jmp idle
    )",
                  {"process", "idle"});
    SliceKernel::Process p[3];
    for (int n = 0; n < 3; ++n) {
        p[n].data = data_ + 64 * n;
        p[n].resume = n < 2 ? a.labels["process"] : a.labels["idle"];
        DataWord(16 * n + 1) = uint32_t(n + 1);
    }
    for (int round = 0; round < 5; ++round) {
        for (int n = 0; n < 3; ++n) {
            RunResult r = k.Resume(p[n], procReturn);
            ASSERT_EQ(r.kind, StopKind::kGate) << r.fault.Message();
            ASSERT_EQ(r.gate, procReturn);
            EXPECT_EQ(p[n].status, 0x200600u);
            EXPECT_EQ(x_->Get(kEsp), k.kernelStackBase() + 4);
            if (n < 2) {
                // The saved slice: EBP, then the frames of level2, level1, the
                // process and the return point's address.
                EXPECT_EQ(p[n].saved, 4u + 4 * 4 + 4 * 3 + 4 * 2 + 4);
            } else {
                EXPECT_EQ(p[n].saved, 0u);
            }
        }
    }
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(DataWord(16 * n + 0), 4u * (1000 + n + 1)) << n;  // four completed waits
        EXPECT_EQ(DataWord(16 * n + 2), 4u) << n;
        EXPECT_EQ(DataWord(16 * n + 3), 0u) << n;  // no check failed
    }
    EXPECT_EQ(DataWord(32), 4u);
    // The resume address recorded for a suspension at R is R.
    EXPECT_EQ(p[2].resume, a.labels["idle"] + 5);
}

// A trap never returns: it ends the process with its status, the position of
// the failing call at hand.  A trap deep in nested calls saves the slice as
// a suspension does.
TEST_F(ExecutorTest, TrapEndsTheProcessWithItsPosition) {
    SliceKernel k(*x_, stackTop_ - 400);
    uint32_t procReturn = AddGate("PROCESS_RETURN", 0, [&](GateCall& g) { k.ProcessReturn(g); });
    uint32_t position = 0;
    AddGate("TRAP", 0, [&](GateCall& g) {
        position = g.ReturnAddress();
        k.Suspend(g, 0x200B00);
    });
    auto a = Load(R"(
        push ebp
        mov ebp, esp
        push 5
        call inner
        inc dword ptr [DATA]       # never reached
    inner:
        call TRAP
    after_trap:
        inc dword ptr [DATA]
        ret
    )",
                  {"after_trap"});
    SliceKernel::Process p;
    p.resume = code_;
    p.data = data_;
    RunResult r = k.Resume(p, procReturn);
    ASSERT_EQ(r.kind, StopKind::kGate);
    EXPECT_EQ(p.status, 0x200B00u);
    EXPECT_EQ(position, a.labels["after_trap"]);
    EXPECT_EQ(p.resume, a.labels["after_trap"]);
    EXPECT_EQ(DataWord(0), 0u);
}

// The simpler suspension: a gate returns and stops; the next Run continues
// behind the call with everything as it was (each activity on its own
// stack).
TEST_F(ExecutorTest, ReturnAndStopSuspendsAndRunContinues) {
    AddGate("YIELD", 4, [](GateCall& g) {
        g.Return(g.Arg(0) * 2);
        g.ReturnAndStop();
    });
    Load(R"(
        mov esi, 1
    1:  push esi
        call YIELD
        mov esi, eax
        jmp 1b
    )");
    x_->Set(kEsp, stackTop_);
    x_->SetEip(code_);
    uint32_t expect = 1;
    for (int n = 0; n < 10; ++n) {
        RunResult r = x_->Run(1000);
        ASSERT_EQ(r.kind, StopKind::kGate);
        expect *= 2;
        EXPECT_EQ(x_->Get(kEax), expect);
        EXPECT_EQ(x_->Get(kEsp), stackTop_);
        EXPECT_NE(x_->Eip(), symbols_["YIELD"]);  // behind the call
    }
}

// A service may run other code to completion (as elaboration's evaluators
// do) by saving and restoring the context around a nested Run.
TEST_F(ExecutorTest, NestedRunFromInsideAGate) {
    uint32_t helper = 0;
    AddGate("EVALUATE", 4, [&](GateCall& g) {
        Executor& x = g.executor();
        Context saved;
        x.Save(saved);
        uint32_t arg = g.Arg(0);
        x.Set(kEsp, stackTop_ - 8192);
        x.Set(kEax, arg);
        x.SetEip(helper);
        RunResult r = x.Run(1000);
        uint32_t result = x.Get(kEax);
        x.Load(saved);
        EXPECT_EQ(r.kind, StopKind::kGate);
        g.Return(result);
    });
    auto a = Load(R"(
        push 20
        call EVALUATE
        mov [DATA], eax
        call STOP
    helper:
        imul eax, eax
        call STOP
    )",
                  {"helper"});
    helper = a.labels["helper"];
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(DataWord(0), 400u);
    EXPECT_EQ(x_->Get(kEsp), stackTop_ - 4);  // the return address of the call of STOP
}

// ---------------------------------------------------------------------------
// Faults: kind, the faulting instruction and the address.

struct FaultCase {
    const char* name;
    const char* text;  // the faulting instruction is at label "here"
    FaultKind kind;
    int64_t address;  // -1: not checked
};

class ExecutorFaultTest : public ExecutorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExecutorFaultTest, StopsWithTheFaultRecord) {
    const FaultCase& fc = GetParam();
    auto a = Load(std::string("mov ecx, 0\nmov edx, 0\n") + fc.text + "\ncall STOP\n", {"here"});
    RunResult r = Start();
    ASSERT_EQ(r.kind, StopKind::kFault) << fc.name;
    EXPECT_EQ(r.fault.kind, fc.kind) << fc.name << ": " << r.fault.Message();
    uint32_t here = a.labels["here"];
    if (fc.kind == FaultKind::kFetch)
        EXPECT_EQ(r.fault.eip, r.fault.address) << fc.name;
    else
        EXPECT_EQ(r.fault.eip, here) << fc.name;
    if (fc.address >= 0) {
        EXPECT_EQ(r.fault.address, uint32_t(fc.address)) << fc.name;
    }
    EXPECT_EQ(x_->Eip(), r.fault.eip);
    EXPECT_FALSE(r.fault.Message().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ExecutorFaultTest,
    ::testing::Values(FaultCase{"read", "here: mov eax, [0x10]", FaultKind::kRead, 0x10},
                      FaultCase{"write", "here: mov dword ptr [0x20], 1", FaultKind::kWrite, 0x20},
                      FaultCase{"push with a bad stack", "mov esp, 8\nhere: push eax", FaultKind::kWrite, 4},
                      FaultCase{"ret to nowhere", "push 0x1234\nhere: ret", FaultKind::kFetch, 0x1234},
                      FaultCase{"jump to nowhere", "here: jmp 0x100", FaultKind::kFetch, 0x100},
                      FaultCase{"call through null", "mov eax, 0\nhere: call eax", FaultKind::kFetch, 0},
                      FaultCase{"ud2", "here: ud2", FaultKind::kInvalidOpcode, -1},
                      FaultCase{"lock without memory", "here: .byte 0xf0, 0x01, 0xd8", FaultKind::kInvalidOpcode, -1},
                      FaultCase{"division by zero", "mov eax, 7\nhere: div ecx", FaultKind::kDivide, -1},
                      FaultCase{"quotient overflow", "mov edx, 5\nmov ecx, 2\nhere: div ecx", FaultKind::kDivide, -1},
                      FaultCase{"int3", "here: int3", FaultKind::kInterrupt, 3},
                      FaultCase{"int 0x80", "here: int 0x80", FaultKind::kInterrupt, 0x80},
                      FaultCase{"hlt", "here: hlt", FaultKind::kUnsupported, -1},
                      FaultCase{"segment load", "here: mov ds, ax", FaultKind::kUnsupported, -1},
                      FaultCase{"fs override", "here: mov eax, dword ptr fs:[0]", FaultKind::kUnsupported, -1},
                      FaultCase{"unmasking x87 exceptions", "mov word ptr [DATA], 0x0370\nhere: fldcw [DATA]",
                                FaultKind::kUnsupported, -1},
                      FaultCase{"rep movs running off memory",
                                "mov esi, DATA\nmov edi, 0x1000\nmov ecx, 4\nhere: rep movsd", FaultKind::kWrite,
                                0x1000}),
    [](const ::testing::TestParamInfo<FaultCase>& param) {
        std::string n = param.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(ExecutorTest, GateWithBadArgumentsFaultsAtTheGate) {
    AddGate("READS", 0, [](GateCall& g) { g.Return(g.ReadWord(g.Arg(0))); });
    AddGate("REFUSES", 0, [](GateCall& g) { g.Fail(FaultKind::kRead, g.Arg(0)); });
    Load(R"(
        push 0x30
        call READS
    )");
    RunResult r = Start();
    ASSERT_EQ(r.kind, StopKind::kFault);
    EXPECT_EQ(r.fault.kind, FaultKind::kRead);
    EXPECT_EQ(r.fault.address, 0x30u);
    EXPECT_EQ(r.fault.eip, symbols_["READS"]);
    EXPECT_EQ(x_->Get(kEsp), stackTop_ - 8);  // the return address is still there

    Load(R"(
        push 0x40
        call REFUSES
    )");
    r = Start();
    ASSERT_EQ(r.kind, StopKind::kFault);
    EXPECT_EQ(r.fault.address, 0x40u);
    EXPECT_EQ(r.fault.eip, symbols_["REFUSES"]);
}

// A fault leaves the state of the instruction before: a REP MOVS stopped in
// the middle has ECX, ESI and EDI of the elements done.
TEST_F(ExecutorTest, FaultInTheMiddleOfRepMovsIsPrecise) {
    uint32_t end = static_cast<uint32_t>(arena_.Base() + arena_.Committed());
    symbols_["END"] = end;
    // The last committed bytes lie beyond every block handed out.
    UnpoisonForTest(kpe::Ptr<uint8_t>(end - 64), 64);
    Load(R"(
        mov esi, DATA
        mov edi, END - 8
        mov ecx, 5
        rep movsd
    )");
    RunResult r = Start();
    ASSERT_EQ(r.kind, StopKind::kFault);
    EXPECT_EQ(r.fault.kind, FaultKind::kWrite);
    EXPECT_EQ(r.fault.address, end);
    EXPECT_EQ(x_->Get(kEcx), 3u);
    EXPECT_EQ(x_->Get(kEsi), data_ + 8);
    EXPECT_EQ(x_->Get(kEdi), end);
}

// ---------------------------------------------------------------------------
// Code changes

TEST_F(ExecutorTest, CodeWrittenByProcessCodeTakesEffect) {
    Load(R"(
        mov ecx, 3
    again:
        mov eax, 1
        add [DATA], eax
        mov byte ptr [again + 1], 10   # the next round adds 10
        loop again
        call STOP
    )");
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(DataWord(0), 1u + 10 + 10);
}

TEST_F(ExecutorTest, CodeChangedFromOutsideTakesEffect) {
    uint32_t hits[2] = {0, 0};
    AddGate("FIRST", 0, [&](GateCall& g) { ++hits[0]; });
    AddGate("SECOND", 0, [&](GateCall& g) { ++hits[1]; });
    auto a = Load(R"(
    site:
        call FIRST
        call STOP
    )",
                  {"site"});
    ASSERT_EQ(Start().kind, StopKind::kGate);
    // Patch the call as the code linker does: target - (field + 4).
    uint32_t field = a.labels["site"] + 1;
    uint32_t rel = symbols_["SECOND"] - (field + 4);
    std::memcpy(kpe::Ptr<uint8_t>(field), &rel, 4);
    x_->CodeChanged(field, 4);
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(hits[0], 1u);
    EXPECT_EQ(hits[1], 1u);
}

TEST_F(ExecutorTest, TransferBudgetStopsALoopAndRunContinues) {
    Load(R"(
    1:  inc eax
        jmp 1b
    )");
    x_->Set(kEax, 0);
    RunResult r = Start();  // budget 1000000 transfers
    ASSERT_EQ(r.kind, StopKind::kLimit);
    EXPECT_EQ(x_->Get(kEax), 1000000u);
    r = x_->Run(10);
    ASSERT_EQ(r.kind, StopKind::kLimit);
    EXPECT_EQ(x_->Get(kEax), 1000010u);
}

// Instructions the random differential test leaves out (qemu mishandles
// them), checked here by hand.
TEST_F(ExecutorTest, Cmpxchg8bAndTheControlWordReadBack) {
    uint32_t* d = kpe::Ptr<uint32_t>(data_);
    d[0] = 0x11111111;
    d[1] = 0x22222222;
    d[2] = 0x33333333;
    d[3] = 0x44444444;
    Load(R"(
        mov eax, 0x11111111
        mov edx, 0x22222222
        mov ebx, 0xAAAAAAAA
        mov ecx, 0xBBBBBBBB
        cmpxchg8b qword ptr [DATA]     # equal: stores ECX:EBX, ZF 1
        setz byte ptr [DATA+16]
        cmpxchg8b qword ptr [DATA+8]   # not equal: loads EDX:EAX, ZF 0
        setz byte ptr [DATA+17]
        mov word ptr [DATA+20], 0x033F
        fldcw [DATA+20]
        fnstcw [DATA+22]               # the reserved bit 6 reads as 1
        call STOP
    )");
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(d[0], 0xAAAAAAAAu);
    EXPECT_EQ(d[1], 0xBBBBBBBBu);
    EXPECT_EQ(x_->Get(kEax), 0x33333333u);
    EXPECT_EQ(x_->Get(kEdx), 0x44444444u);
    EXPECT_EQ(kpe::Ptr<uint8_t>(data_)[16], 1u);
    EXPECT_EQ(kpe::Ptr<uint8_t>(data_)[17], 0u);
    EXPECT_EQ(kpe::Ptr<uint16_t>(data_)[11], 0x037Fu);
    EXPECT_EQ(x_->Fpu().control, 0x033Fu);
}

// ---------------------------------------------------------------------------
// REAL arithmetic, with results a service reads from the x87 stack.

TEST_F(ExecutorTest, RealArithmeticAndItsResultInSt0) {
    long double got = 0;
    AddGate("TAKE_REAL", 0, [&](GateCall& g) { got = g.executor().FpuPop(); });
    double* d = kpe::Ptr<double>(data_);
    d[0] = 1.5;
    d[1] = 2.25;
    d[2] = 3.0;
    Load(R"(
        fld qword ptr [DATA]        # 1.5
        fadd qword ptr [DATA+8]     # 3.75
        fmul qword ptr [DATA+16]    # 11.25
        fld1
        fdivp st(1), st             # 11.25
        fld qword ptr [DATA+16]
        fcomip st, st(1)            # 3 < 11.25: CF
        setb byte ptr [DATA+24]
        fld st(0)
        fsqrt                       # sqrt(11.25)
        fstp qword ptr [DATA+32]
        fnstcw [DATA+40]
        mov word ptr [DATA+42], 0x0F7F  # round toward zero
        fldcw [DATA+42]
        fist dword ptr [DATA+44]    # 11
        fldcw [DATA+40]
        fistp dword ptr [DATA+48]   # 11 (to nearest)
        fld qword ptr [DATA+8]
        fchs
        call TAKE_REAL
        fnstsw ax
        call STOP
    )");
    ASSERT_EQ(Start().kind, StopKind::kGate);
    EXPECT_EQ(got, -2.25L);
    EXPECT_EQ(kpe::Ptr<uint8_t>(data_)[24], 1u);
    EXPECT_EQ(d[4], std::sqrt(11.25));
    EXPECT_EQ(kpe::Ptr<uint32_t>(data_)[11], 11u);
    EXPECT_EQ(kpe::Ptr<uint32_t>(data_)[12], 11u);
    EXPECT_EQ((x_->Get(kEax) >> 11) & 7, 0u);  // the stack is empty again: TOP 0
    EXPECT_EQ(x_->Fpu().emptyMask, 0xFF);
}

}  // namespace
