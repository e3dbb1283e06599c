// The i386 executor: runs 32-bit process code over the model arena.
//
// Guest addresses are host addresses (the arena lies below 4 GB), so a word
// of a record or of process code is usable as it stands.  Every access is
// checked against the committed part of the arena; an access outside it, an
// undefined instruction or a division error stops the run with a Fault that
// the engine turns into a run-time trap.  Nothing is compiled to machine
// code and no memory is made executable.
//
// Kernel services are gates: addresses registered with AddGate.  Process
// code reaches one by call (or jmp) as it would reach any routine; the
// executor then calls the C++ service with a GateCall, which reads the
// stack arguments and says how the gate ends: return to the caller (popping
// the gate's own argument bytes for callee-pop services), stop the run
// there (a suspension: a later Run continues behind the call), continue at
// another address (the stack-slice switch of the resume contract), or
// fault.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kpe {
class Arena;
}

namespace kpe::x86 {

enum Reg : uint8_t { kEax = 0, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi };

enum class FaultKind : uint8_t {
    kNone,
    kRead,           // data read outside the arena
    kWrite,          // data write outside the arena
    kFetch,          // instruction fetch outside the arena
    kInvalidOpcode,  // bytes that are no instruction
    kUnsupported,    // a valid instruction this executor does not run (system, segment, I/O ...)
    kDivide,         // division by zero or a quotient that does not fit
    kInterrupt,      // INT n, INT3 or INTO taken
};

struct Fault {
    FaultKind kind = FaultKind::kNone;
    uint32_t eip = 0;      // the instruction (or gate) that faulted
    uint32_t address = 0;  // kRead, kWrite, kFetch: the address; kInterrupt: the vector
    // "invalid memory read at 0x00000010 (instruction at 0x40001234)", ...
    std::string Message() const;
};

enum class StopKind : uint8_t {
    kGate,   // a gate stopped the run
    kFault,  // see RunResult::fault
    kLimit,  // the transfer budget given to Run ran out; Run again to go on
};

struct RunResult {
    StopKind kind = StopKind::kGate;
    uint32_t gate = 0;  // kGate: the gate's address
    Fault fault;        // kFault
};

// The x87 unit as process code sees it.
struct FpuState {
    uint16_t control = 0x037F;
    uint16_t status = 0;       // with TOP in bits 11-13
    uint8_t emptyMask = 0xFF;  // bit i: physical register i is empty
    uint8_t regs[8][10] = {};  // physical registers, 80-bit format
};

// Everything Run continues from: saved and restored around a nested run.
struct Context {
    uint32_t gpr[8] = {};
    uint32_t eip = 0;
    uint32_t eflags = 0x202;
    FpuState fpu;
};

class Executor;

// Thrown by the GateCall memory helpers for an address outside the arena;
// the executor turns it into a kRead or kWrite fault at the gate.
struct GateMemoryError {
    FaultKind kind;
    uint32_t address;
};

class GateCall {
public:
    enum class End : uint8_t { kReturn, kReturnAndStop, kStop, kJump };

    GateCall(Executor& exec, uint32_t* gpr, uint32_t gate, uint16_t popBytes, uintptr_t base, uint32_t limit)
        : exec_(exec), gpr_(gpr), gate_(gate), popBytes_(popBytes), base_(base), limit_(limit), eip_(gate) {}

    Executor& executor() const { return exec_; }
    uint32_t Gate() const { return gate_; }
    uint32_t Get(Reg r) const { return gpr_[r]; }
    void Set(Reg r, uint32_t v) { gpr_[r] = v; }

    // The return address into process code (the word at ESP) and the
    // argument words above it: Arg(0) is the last one pushed.
    uint32_t ReturnAddress() const { return ReadWord(gpr_[kEsp]); }
    uint32_t Arg(unsigned n) const { return ReadWord(gpr_[kEsp] + 4 + 4 * n); }

    bool Valid(uint32_t address, uint32_t bytes) const {
        uint32_t off = address - static_cast<uint32_t>(base_);
        return (bytes <= limit_ && off <= limit_ - bytes) || ValidOutside(address, bytes);
    }
    // Host pointer to `bytes` bytes of guest memory at `address`; throws
    // GateMemoryError (kind given) when they are not all inside the arena.
    uint8_t* Memory(uint32_t address, uint32_t bytes, FaultKind kind = FaultKind::kRead) const {
        if (!Valid(address, bytes)) throw GateMemoryError{kind, address};
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    }
    uint32_t ReadWord(uint32_t address) const {
        uint32_t v;
        __builtin_memcpy(&v, Memory(address, 4), 4);
        return v;
    }
    void WriteWord(uint32_t address, uint32_t v) const {
        __builtin_memcpy(Memory(address, 4, FaultKind::kWrite), &v, 4);
    }

    // How the gate ends (Return unless the service says otherwise).
    // Return: EIP := pop, then ESP += the gate's callee-pop bytes.
    void Return() { end_ = End::kReturn; }
    void Return(uint32_t eax) {
        gpr_[kEax] = eax;
        end_ = End::kReturn;
    }
    // As Return, then Run returns kGate; the next Run continues behind the
    // call.
    void ReturnAndStop() { end_ = End::kReturnAndStop; }
    // Run returns kGate now, registers as the service left them and EIP at
    // the gate (unless Jump was given first: then at that address).
    void Stop() { end_ = End::kStop; }
    // Continue at `eip` with the registers as the service left them.
    void Jump(uint32_t eip) {
        end_ = End::kJump;
        eip_ = eip;
    }
    // Stop with a fault at the gate (a service that finds its arguments bad).
    void Fail(FaultKind kind, uint32_t address) {
        failKind_ = kind;
        failAddress_ = address;
    }

    End end() const { return end_; }
    uint32_t jumpTarget() const { return eip_; }
    uint16_t popBytes() const { return popBytes_; }
    FaultKind failKind() const { return failKind_; }
    uint32_t failAddress() const { return failAddress_; }

private:
    bool ValidOutside(uint32_t address, uint32_t bytes) const;

    Executor& exec_;
    uint32_t* gpr_;
    uint32_t gate_;
    uint16_t popBytes_;
    uintptr_t base_;
    uint32_t limit_;
    End end_ = End::kReturn;
    uint32_t eip_;
    FaultKind failKind_ = FaultKind::kNone;
    uint32_t failAddress_ = 0;
};

using GateFn = void (*)(void* ctx, GateCall& call);

// Asked for an access outside the arena's committed prefix but inside the
// arena (space carved from its top and committed by its owner): true when
// [address, address + bytes) may be accessed now, after committing it if
// need be, with the accessible window around it in [*lo, *hi).
using MemoryFilter = bool (*)(void* ctx, uint32_t address, uint32_t bytes, uint64_t* lo, uint64_t* hi);

struct GateSpec {
    GateFn fn = nullptr;
    void* ctx = nullptr;
    // Bytes of arguments the service removes on return (callee-pop, as
    // `ret n`); 0 leaves them to the caller.
    uint16_t popBytes = 0;
    const char* name = "";
};

class Executor {
public:
    virtual ~Executor() = default;

    virtual uint32_t Get(Reg r) const = 0;
    virtual void Set(Reg r, uint32_t v) = 0;
    virtual uint32_t Eip() const = 0;
    virtual void SetEip(uint32_t eip) = 0;
    virtual uint32_t Eflags() const = 0;
    virtual void SetEflags(uint32_t eflags) = 0;

    virtual void Save(Context& out) const = 0;
    virtual void Load(const Context& in) = 0;
    // The x87 state (exception flags brought up to date) and its
    // replacement.
    virtual FpuState Fpu() const = 0;
    virtual void SetFpu(const FpuState& fpu) = 0;
    // Pushes a value onto the x87 stack (a REAL result of a service) and
    // pops one (a REAL argument left in ST0).
    virtual void FpuPush(long double v) = 0;
    virtual long double FpuPop() = 0;

    // Runs from EIP until a gate stops, a fault, or `maxTransfers` taken
    // jumps, calls, returns and gates (0: no limit).  May be called from
    // inside a gate service (a nested run); the service then saves and
    // restores the Context around it.
    virtual RunResult Run(uint64_t maxTransfers = 0) = 0;

    // Makes `address` (inside the arena) a gate.  Code reached there runs
    // the service instead of the bytes at the address.
    virtual void AddGate(uint32_t address, const GateSpec& spec) = 0;
    virtual const char* GateName(uint32_t address) const = 0;

    // Code bytes were written from outside process code (the code linker
    // patching a unit): forget what was made of them.  Writes by process code
    // itself are noticed without this.
    virtual void CodeChanged(uint32_t address, uint32_t bytes) = 0;

    // Accesses outside the committed prefix of the arena go to the filter
    // (none: they fault).  Gates may lie there too.
    virtual void SetMemoryFilter(MemoryFilter filter, void* ctx) = 0;
    // Whether process code may access the bytes now (the filter included).
    virtual bool Accessible(uint32_t address, uint32_t bytes) = 0;
};

inline bool GateCall::ValidOutside(uint32_t address, uint32_t bytes) const { return exec_.Accessible(address, bytes); }

// The interpreter over `arena`; it keeps a reference to it.
std::unique_ptr<Executor> MakeInterpreter(const Arena& arena);

}  // namespace kpe::x86
