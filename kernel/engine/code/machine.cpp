// The machine that runs process code, process resumption and the suspension
// contract.
#include "code/machine.h"

#include <cstring>
#include <new>

#include "arena.h"
#include "context.h"
#include "kernel/enginemessages.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/region.h"
#include "runtime/trap.h"

namespace kpe {

using x86::GateCall;
using x86::Reg;

namespace {
constexpr uint32_t kGatePageBytes = 64 * 1024;
constexpr uint32_t kGateStride = 4;

// Process code may reach the carved top of the arena: the run-time heap
// (the kernel cells, access objects, gates) and the result region, whose
// blocks are committed on first touch as the reserved-region filter does.
bool CarvedMemory(void*, uint32_t a, uint32_t n, uint64_t* lo, uint64_t* hi) {
    Arena& heap = RuntimeHeap();
    const uint64_t hb = heap.Base(), he = heap.Base() + heap.Committed();
    if (a >= hb && uint64_t(a) + n <= he) {
        *lo = hb;
        *hi = he;
        return true;
    }
    ReservedRegion* r = KP_CurrentRegion();
    if (!r || !r->Contains(a) || !r->Contains(uintptr_t(a) + n - 1)) return false;
    const uint64_t first = a - (a - r->Base()) % ReservedRegion::kBlock;
    for (uint64_t b = first; b < uint64_t(a) + n; b += ReservedRegion::kBlock)
        if (KP_ReservedRegionFilter(FaultInfo{FaultInfo::AccessViolation, uintptr_t(b)}) != -1) return false;
    *lo = first;
    *hi = (uint64_t(a) + n - 1) - (uint64_t(a) + n - 1 - r->Base()) % ReservedRegion::kBlock + ReservedRegion::kBlock;
    return true;
}

// KP_ProcessReturn: EAX holds the resume address minus 2, EDX the status.
void ProcessReturn(void*, GateCall& g) {
    RunningProcess& rp = engine.process;
    rp.status = g.Get(codereg::kStatus);
    if (rp.resume) rp.resume->resumeAddress = g.Get(codereg::kResume) + 2;
    g.Stop();
}

// Where a subprogram run by Call returns to: marks the innermost Call's
// flag (the machine's `returned_`).
void CallReturn(void* ctx, GateCall& g) {
    if (bool* returned = *static_cast<bool**>(ctx)) *returned = true;
    g.Stop();
}

// A run-time error ends the running process and marks the run.
void MarkErrorStop(RunningProcess& rp, RunControl& run) {
    rp.status = pstatus::ErrorStop;
    run.runtimeErrorFlag = true;
}

// Another gate stopped a run without going through the return point:
// nothing of the contract does that.
void StoppedOutsideContract() {
    Notice("Process code stopped at a kernel service outside the suspension contract.");
    MarkErrorStop(engine.process, engine.run);
}

// The cell through which a fault in process code reports its position.
uint32_t& FaultPositionCell() {
    static auto* cell = static_cast<uint32_t*>(RuntimeHeap().Allocate(4));
    return *cell;
}
}  // namespace

CodeMachine::CodeMachine() : exec_(x86::MakeInterpreter(ModelArena())) {
    exec_->SetMemoryFilter(&CarvedMemory, nullptr);
    // Process code reads ResultBuffer's region from its first run on.
    KP_CreateReservedRegion();
    processReturn_ = AddGate({&ProcessReturn, nullptr, 0, "KP_ProcessReturn"});
    callReturn_ = AddGate({&CallReturn, &returned_, 0, "KP_CallReturn"});
}

CodeMachine& Machine() {
    static CodeMachine* m = new CodeMachine();
    return *m;
}

uint32_t CodeMachine::AddGate(const x86::GateSpec& spec) {
    if (gateUsed_ + kGateStride > gateCapacity_) {
        gatePage_ = static_cast<uint8_t*>(RuntimeHeap().Allocate(kGatePageBytes));
        // Never run as bytes; INT3 should anything jump into the page's gaps.
        std::memset(gatePage_, 0xCC, kGatePageBytes);
        gateUsed_ = 0;
        gateCapacity_ = kGatePageBytes;
    }
    uint32_t address = Word(gatePage_ + gateUsed_);
    gateUsed_ += kGateStride;
    exec_->AddGate(address, spec);
    return address;
}

void CodeMachine::EnsureStack() {
    Arena& a = ModelArena();
    if (stackGeneration_ == a.Generation() && stackTop_) return;
    // A new model: the arena's old contents are gone, code included.
    exec_->CodeChanged(uint32_t(a.Base()), uint32_t(a.Reserved() - 1));
    const StackRange bottom = ProcessStack();
    if (bottom.high) {
        stackLow_ = bottom.low;
        stackTop_ = bottom.high;
    } else {
        // No reserved bottom: a block of the arena (an overflow is then not
        // caught before it reaches the blocks below).
        auto* low = static_cast<uint8_t*>(a.Allocate(kStackBytes));
        stackLow_ = Word(low);
        stackTop_ = stackLow_ + kStackBytes;
    }
    kernelStackBase_ = stackTop_ - kKernelFrames;
    stackGeneration_ = a.Generation();
}

uint32_t CodeMachine::KernelStackBase() {
    EnsureStack();
    return kernelStackBase_;
}

bool CodeMachine::IsStackOverflow(const x86::Fault& f) const {
    // Below the stack's bottom lies nothing accessible: a push, a call or a
    // frame's local there faults.
    constexpr uint32_t kReach = 64 * 1024;
    return (f.kind == x86::FaultKind::kWrite || f.kind == x86::FaultKind::kRead) && f.address < stackLow_ &&
           stackLow_ - f.address <= kReach;
}

void CodeMachine::FaultStop(const x86::Fault& f) {
    RunningProcess& rp = engine.process;
    RunControl& run = engine.run;
    stackOverflow_ = IsStackOverflow(f);
    if (stackOverflow_) {
        KP_PrintError(msg::kStackOverflow);
        KP_SetStopped();
        MarkErrorStop(rp, run);
        if (rp.resume) rp.resume->sliceLength = 0;
        return;
    }
    // The executor's faults end the process as run-time errors do, reported
    // at the faulting instruction.
    uint32_t id = f.kind == x86::FaultKind::kDivide ? 58u : 28u;
    std::string text = std::string(MessageText(id)) + " (" + f.Message() + ")";
    FaultPositionCell() = f.eip + 1;
    rp.entryStackPointer = Word(&FaultPositionCell());
    try {
        KP_RaiseRuntimeError(RuntimeError(id, {}, text));
    } catch (const ProcessTrap&) {}
    MarkErrorStop(rp, run);
    if (rp.resume) {
        rp.resume->resumeAddress = f.eip;
        rp.resume->sliceLength = 0;
    }
}

x86::RunResult CodeMachine::RunChecked() {
    stackOverflow_ = false;
    x86::RunResult r = exec_->Run();
    if (r.kind == x86::StopKind::kFault) FaultStop(r.fault);
    return r;
}

// One run of code.  A nested run (from inside a gate) saves the executor and
// runs below the frames of the run in progress; leaving restores the
// executor, KernelStackBase and the innermost Call's return flag.
class CodeMachine::Nesting {
public:
    // The stack first: a new model's sets KernelStackBase.
    explicit Nesting(CodeMachine& m)
        : m_((m.EnsureStack(), m)), nested_(m.depth_ > 0), base_(m.kernelStackBase_), returned_(m.returned_) {
        if (nested_) {
            m.exec_->Save(outer_);
            m.kernelStackBase_ = ((m.exec_->Get(x86::kEsp) - 256) & ~15u) - 4;
        }
        ++m.depth_;
    }
    ~Nesting() {
        --m_.depth_;
        m_.kernelStackBase_ = base_;
        m_.returned_ = returned_;
        if (nested_) m_.exec_->Load(outer_);
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    CodeMachine& m_;
    const bool nested_;
    const uint32_t base_;
    bool* const returned_;
    x86::Context outer_;
};

uint32_t CodeMachine::Resume(ResumeBlock* rb) {
    Nesting run(*this);
    x86::Executor& x = *exec_;
    engine.process.resume = rb;
    x.Set(codereg::kData, rb->dataArea);
    uint32_t sp = kernelStackBase_ + 4;
    if (rb->sliceLength) {
        uint32_t len = rb->sliceLength;
        sp -= len;
        std::memcpy(Ptr<void>(sp), Ptr<void>(rb->sliceBuffer), len);
        rb->sliceLength = 0;
        x.Set(x86::kEbp, *Ptr<uint32_t>(sp));
        sp += 4;
    } else {
        x.Set(x86::kEbp, kernelStackBase_);
        sp -= 4;
        *Ptr<uint32_t>(sp) = processReturn_;
    }
    x.Set(x86::kEsp, sp);
    x.SetEflags(0x202);
    x.SetEip(rb->resumeAddress);
    for (;;) {
        x86::RunResult r = RunChecked();
        if (r.kind == x86::StopKind::kFault || r.gate == processReturn_) break;
        if (r.kind == x86::StopKind::kLimit) continue;
        StoppedOutsideContract();
        break;
    }
    return engine.process.status;
}

CodeMachine::CallResult CodeMachine::Call(uint32_t entry, const uint32_t* args, uint32_t nargs, uint32_t data,
                                          ResumeBlock* rb) {
    Nesting run(*this);
    x86::Executor& x = *exec_;
    CallResult out;
    bool returned = false;
    returned_ = &returned;
    engine.process.resume = rb;
    uint32_t sp = kernelStackBase_;
    *Ptr<uint32_t>(sp) = processReturn_;
    sp -= 4 * nargs;
    if (nargs) std::memcpy(Ptr<void>(sp), args, 4 * size_t(nargs));
    sp -= 4;
    *Ptr<uint32_t>(sp) = callReturn_;
    x.Set(x86::kEsp, sp);
    x.Set(x86::kEbp, kernelStackBase_);
    x.Set(codereg::kData, data);
    x.SetEflags(0x202);
    x86::FpuState fpu = x.Fpu();
    fpu.emptyMask = 0xFF;
    fpu.status &= ~0x3800;
    x.SetFpu(fpu);
    x.SetEip(entry);
    for (;;) {
        x86::RunResult r = RunChecked();
        if (r.kind == x86::StopKind::kLimit) continue;
        if (r.kind == x86::StopKind::kGate && r.gate == callReturn_ && returned) {
            out.returned = true;
            out.status = kReturned;
            out.eax = x.Get(x86::kEax);
            out.ecx = x.Get(x86::kEcx);
            out.edx = x.Get(x86::kEdx);
            out.esi = x.Get(x86::kEsi);
            x86::FpuState f = x.Fpu();
            uint32_t top = (f.status >> 11) & 7;
            if (!(f.emptyMask & (1u << top))) {
                out.st0 = x.FpuPop();
                out.hasSt0 = true;
            }
            return out;
        }
        if (r.kind == x86::StopKind::kGate && r.gate != processReturn_) StoppedOutsideContract();
        break;
    }
    out.status = engine.process.status;
    return out;
}

uint32_t KP_KernelStackBase() { return Machine().KernelStackBase(); }

void KP_ResumeProcess() {
    EngineContext& e = engine;
    uint32_t p = e.process.current;
    const ModelTables& t = e.tables;
    e.builtin.instance = t.machStates ? t.machStates + p : nullptr;
    Machine().Resume(&t.processes[p].resume);
}

void KP_SaveStackSlice(ResumeBlock* block, uint32_t end, uint32_t start) {
    uint32_t len = end - start;
    if (!(block->sliceBuffer && len <= block->sliceCapacity)) {
        KP_FreeSliceBuffer(block);
        void* buf = ModelArena().Allocate(len ? len : 4);
        block->sliceBuffer = Word(buf);
        block->sliceCapacity = len;
        ++engine.work.sliceBuffers;
    }
    if (len) std::memcpy(Ptr<void>(block->sliceBuffer), Ptr<void>(start), len);
    block->sliceLength = len;
}

void KP_FreeSliceBuffer(ResumeBlock* block) {
    // Only blocks of the arena's own part are ours to free (a buffer from
    // elsewhere, as a test may lay, is dropped).
    const Arena& a = ModelArena();
    const uint64_t b = block->sliceBuffer;
    if (b && b >= a.Base() && b < a.Base() + a.Committed()) {
        ModelArena().Free(Ptr<void>(block->sliceBuffer));
        --engine.work.sliceBuffers;
    }
    block->sliceBuffer = 0;
    block->sliceCapacity = 0;
    block->sliceLength = 0;
}

void KP_ReleaseSliceBuffers() {
    // Most models never suspend a process inside a call: the arena holds no
    // slice buffer, and the walk over every process and resolution entry (a
    // netlist's hundred thousand) would free none.  (A buffer laid from
    // elsewhere, a test's, is not the arena's: its words go with the tables.)
    if (engine.work.sliceBuffers == 0) return;
    const ModelTables& t = engine.tables;
    if (t.processes)
        for (uint32_t p = 0; p < t.Count(KP_ObjectTotal::Processes); ++p)
            if (!(t.processes[p].flags & kproc::Builtin)) KP_FreeSliceBuffer(&t.processes[p].resume);
    if (t.resTable)
        for (uint32_t r = 0; r < t.Count(KP_ObjectTotal::ResEntries); ++r) KP_FreeSliceBuffer(&t.resTable[r].resume);
}

void codegate::Suspend(GateCall& g, uint32_t status, uint32_t popBytes) {
    RunningProcess& rp = engine.process;
    const uint32_t ksb = Machine().RunningStackBase();
    const uint32_t r = g.ReturnAddress();
    uint32_t sp = g.Get(x86::kEsp) + 4 + popBytes;
    rp.status = status;
    if (sp != ksb) {
        sp -= 4;
        g.WriteWord(sp, g.Get(x86::kEbp));
        g.Memory(sp, ksb + 4 - sp);  // the whole slice lies in the arena
        if (rp.resume) KP_SaveStackSlice(rp.resume, ksb + 4, sp);
    } else if (rp.resume) {
        rp.resume->sliceLength = 0;
    }
    g.Set(x86::kEsp, ksb);
    g.Set(codereg::kResume, r - 2);
    g.Set(codereg::kStatus, status);
    g.Return();  // lands in the return point, whose address lies at KernelStackBase
}

void codegate::StopFromService(GateCall& g, uint32_t status) {
    if (status == pstatus::ErrorStop) engine.run.runtimeErrorFlag = true;
    Suspend(g, status, g.popBytes());
}

}  // namespace kpe
