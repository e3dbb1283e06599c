// The machine that runs process code: one i386 executor over the model
// arena, the gates through which code reaches the kernel's services, and the
// kernel stack on which every process runs as a coroutine of the kernel.
//
// Process resumption follows the stack-slice contract literally, on the
// executor's registers and the arena:
//  - all process code runs below KernelStackBase; the word at KernelStackBase
//    holds the address of the return point (KP_ProcessReturn, a gate) while a
//    process runs;
//  - EBX carries the data-area pointer into the code; on the way back EAX
//    carries the resume address minus 2 and EDX the status word;
//  - a suspending service pops R, pushes EBP and copies the stack from there
//    up to KernelStackBase + 4 into the resume block's slice buffer, switches
//    to KernelStackBase and returns into the return point; resuming copies the
//    slice back to the same addresses, pops EBP and continues at R.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/model.h"
#include "x86/executor.h"
#include "kernel/enginecontrol.h"

namespace kpe {

// The registers of the contract between process code and the kernel.
namespace codereg {
constexpr x86::Reg kData = x86::kEbx;    // data-area pointer on entry and resumption
constexpr x86::Reg kResume = x86::kEax;  // resume address minus 2 on the way back
constexpr x86::Reg kStatus = x86::kEdx;  // status word on the way back
}  // namespace codereg

class CodeMachine {
public:
    // The stack lies at the bottom of the model arena (ProcessStack), so that
    // an overflow faults; this is its size when the arena could not keep it.
    static constexpr uint32_t kStackBytes = 1u << 20;
    // Room above KernelStackBase for the frames that stay live while process
    // code runs (the return point's address and a margin).
    static constexpr uint32_t kKernelFrames = 400;

    CodeMachine();
    CodeMachine(const CodeMachine&) = delete;
    CodeMachine& operator=(const CodeMachine&) = delete;

    x86::Executor& Exec() { return *exec_; }

    // A gate at a fresh address of the run-time heap (such addresses stay
    // valid for the life of the program).
    uint32_t AddGate(const x86::GateSpec& spec);

    // KernelStackBase: the dispatcher's value (below the top of the kernel
    // stack), or the value an elaboration-time evaluator set for its run.
    uint32_t KernelStackBase();
    // The same while process code runs (the stack exists then).
    uint32_t RunningStackBase() const { return kernelStackBase_; }
    // The return point KP_ProcessReturn.
    uint32_t ProcessReturnGate() const { return processReturn_; }

    // Runs the code of `rb` from its resume address (first start) or from
    // its saved slice (resumption) until it gives control back, with
    // CurrentResumeBlock := rb.  Returns ProcessStatusWord.
    uint32_t Resume(ResumeBlock* rb);

    // Runs the code at `entry` as a subprogram: the stack words `args` are
    // pushed (args[0] lowest, right above the return address), EBX is `data`,
    // and the call returns into a stop gate.  Any suspension service returns
    // into the return point instead, with its status.  Returns the status
    // (`returned` when the code came back by its own return), and the result
    // registers in *eax, *edx (and ST0 when `real` is given and the x87 stack
    // is not empty).  Nested runs (from inside a gate) save and restore the
    // executor around them and run below the current stack.
    struct CallResult {
        uint32_t status = 0;
        bool returned = false;
        uint32_t eax = 0, ecx = 0, edx = 0, esi = 0;
        long double st0 = 0;
        bool hasSt0 = false;
    };
    static constexpr uint32_t kReturned = 0xFFFFFFFE;
    CallResult Call(uint32_t entry, const uint32_t* args, uint32_t nargs, uint32_t data, ResumeBlock* rb);

    // True while process code runs (a gate may be on the way).
    bool Running() const { return depth_ > 0; }
    // The last run ended on a stack overflow ("Stack Overflow" printed, the
    // run-status word's stop bit set).
    bool StackOverflowed() const { return stackOverflow_; }
    // The stack all process code runs on: [low, high).
    uint32_t StackLow() const { return stackLow_; }

private:
    friend struct MachineAccess;
    class Nesting;
    void EnsureStack();
    x86::RunResult RunChecked();
    void FaultStop(const x86::Fault& f);
    bool IsStackOverflow(const x86::Fault& f) const;

    std::unique_ptr<x86::Executor> exec_;
    uint8_t* gatePage_ = nullptr;
    uint32_t gateUsed_ = 0;
    uint32_t gateCapacity_ = 0;
    uint64_t stackGeneration_ = ~uint64_t(0);
    uint32_t stackLow_ = 0, stackTop_ = 0;
    uint32_t kernelStackBase_ = 0;
    uint32_t processReturn_ = 0;
    uint32_t callReturn_ = 0;
    int depth_ = 0;
    bool stackOverflow_ = false;
    bool* returned_ = nullptr;  // the innermost Call's flag, set by its return gate
};

// The program's machine (created on first use).
CodeMachine& Machine();

// KP_ResumeProcess: enters or resumes the code of the process whose index is
// CurrentProcessIndex; ProcessStatusWord then says why it gave control back.
void KP_ResumeProcess();
// KP_SaveStackSlice: copies [start, end) into the block's slice buffer (an
// arena block, reused while large enough, else replaced by one of exactly
// the length).
void KP_SaveStackSlice(ResumeBlock* block, uint32_t end, uint32_t start);
// Frees a resume block's slice buffer and clears its three slice words.
void KP_FreeSliceBuffer(ResumeBlock* block);

namespace codegate {
// The suspension contract for a service entered by `call` (R on top of the
// stack, `popBytes` of arguments above it that the service removes): the
// slice is saved, the status set, and the gate returns into the return
// point.
void Suspend(x86::GateCall& g, uint32_t status, uint32_t popBytes);
// A service gate ends the process because the service raised a run-time
// error or notice: the process is suspended at R as Suspend does (its
// stack above R kept, the service's own arguments removed as its return
// would), so that a process stopped by a notice can be resumed.
void StopFromService(x86::GateCall& g, uint32_t status);
}  // namespace codegate

}  // namespace kpe
