/*
 * Runs 32-bit x86 guest code in the Unicorn emulator behind the Executor interface, on the arena's
 * own memory rather than a copy. Run maps newly committed memory and starts emulation at the
 * guest's EIP. The hooks for bad memory, interrupts and gates execute inside that call and leave
 * their outcome in result_, stopped_ and error_, which Run then turns into its return value or a
 * rethrown exception.
 */
#include "x86/unicorn.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arena.h"

namespace kpe::x86 {

namespace {

// In x86 encoding order. Get, Set and the register array of a gate call all index by it, so it has
// to agree with the numbering of Reg.
constexpr int kGprIds[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                            UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

class UnicornExecutor final : public Executor {
public:
    explicit UnicornExecutor(const Arena& arena) : arena_(arena) {
        if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) throw std::runtime_error("uc_open failed");
        // The arena has to lie below 4 GiB: guest addresses equal host addresses, and MapCommitted
        // turns this 32-bit base back into a host pointer.
        base_ = static_cast<uint32_t>(arena.Base());
        MapCommitted();
        // A page of HLT outside the arena: a gate that stops the run sends
        // the emulator there (writing the PC it stands on would run the hook
        // again), and the real EIP is put back afterwards.
        uc_mem_map(uc_, kHaltPad, 4096, UC_PROT_READ | UC_PROT_EXEC);
        std::vector<uint8_t> hlt(4096, 0xF4);
        uc_mem_write(uc_, kHaltPad, hlt.data(), hlt.size());
        uc_hook h;
        // A range whose begin (1) is above its end (0) makes Unicorn apply the hook to every
        // address.
        uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&OnBadMemory), this, 1, 0);
        uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0);
    }
    ~UnicornExecutor() override { uc_close(uc_); }

    uint32_t Get(Reg r) const override { return ReadReg(kGprIds[r]); }
    void Set(Reg r, uint32_t v) override { WriteReg(kGprIds[r], v); }
    uint32_t Eip() const override { return ReadReg(UC_X86_REG_EIP); }
    void SetEip(uint32_t eip) override { WriteReg(UC_X86_REG_EIP, eip); }
    uint32_t Eflags() const override { return ReadReg(UC_X86_REG_EFLAGS); }
    void SetEflags(uint32_t v) override { WriteReg(UC_X86_REG_EFLAGS, v); }

    void Save(Context& out) const override {
        for (int r = 0; r < 8; ++r) out.gpr[r] = Get(Reg(r));
        out.eip = Eip();
        out.eflags = Eflags();
        out.fpu = Fpu();
    }
    void Load(const Context& in) override {
        for (int r = 0; r < 8; ++r) Set(Reg(r), in.gpr[r]);
        SetEip(in.eip);
        SetEflags(in.eflags);
        SetFpu(in.fpu);
    }
    FpuState Fpu() const override {
        FpuState s;
        s.control = uint16_t(ReadReg(UC_X86_REG_FPCW));
        s.status = uint16_t(ReadReg(UC_X86_REG_FPSW));
        return s;
    }
    void SetFpu(const FpuState& s) override { WriteReg(UC_X86_REG_FPCW, s.control); }
    void FpuPush(long double) override { throw std::logic_error("not measured with Unicorn"); }
    long double FpuPop() override { throw std::logic_error("not measured with Unicorn"); }

    RunResult Run(uint64_t maxTransfers) override {
        // The arena may have grown since the last run.
        MapCommitted();
        // kLimit is the default that stands when emulation ends with neither a hook outcome nor an
        // error, as when the budget runs out.
        result_ = RunResult{StopKind::kLimit, 0, Fault{}};
        stopped_ = false;
        // Unicorn counts instructions, not transfers: the budget is only a
        // guard here.
        uc_err e = uc_emu_start(uc_, Eip(), 0, 0, maxTransfers);
        // Taking the exception out of error_ keeps it from being thrown again by the next run.
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        if (stopped_) {
            if (result_.kind == StopKind::kGate) SetEip(stopEip_);
            return result_;
        }
        // From here on no hook recorded an outcome, so only Unicorn's error code is left and the
        // fault address is a plain 0.
        if (e == UC_ERR_INSN_INVALID) return FaultAt(FaultKind::kInvalidOpcode, 0);
        if (e != UC_ERR_OK && result_.kind != StopKind::kFault) return FaultAt(FaultKind::kRead, 0);
        return result_;
    }

    void AddGate(uint32_t address, const GateSpec& spec) override {
        // A null name is stored as an empty string, so GateName returns null only for an address
        // without a gate.
        gates_[address] = Gate{spec, spec.name ? spec.name : "", 0};
        // With begin and end equal the hook fires just for the instruction at the gate's address,
        // before it executes.
        uc_hook_add(uc_, &gates_[address].hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnGate), this, address, address);
    }
    const char* GateName(uint32_t address) const override {
        auto it = gates_.find(address);
        return it == gates_.end() ? nullptr : it->second.name.c_str();
    }
    // Unicorn keeps translated blocks; without this, code rewritten through host memory could go
    // on running in its old form. The end address is exclusive.
    void CodeChanged(uint32_t address, uint32_t bytes) override { uc_ctl_remove_cache(uc_, address, address + bytes); }

private:
    struct Gate {
        GateSpec spec;
        std::string name;
        uc_hook hook;
    };

    uint32_t ReadReg(int id) const {
        // Starts at zero because Unicorn may fill only the low bytes for a narrower register such
        // as FPCW.
        uint32_t v = 0;
        uc_reg_read(uc_, id, &v);
        return v;
    }
    void WriteReg(int id, uint32_t v) const { uc_reg_write(uc_, id, &v); }

    // Maps only what was committed since the last call: with 0x20000 bytes mapped and 0x30000
    // committed, it adds 0x10000 bytes at base_ + 0x20000. Guest and host share these pages, so
    // writes on either side need no copying.
    void MapCommitted() {
        size_t committed = arena_.Committed();
        if (committed > mapped_) {
            uc_mem_map_ptr(uc_, base_ + mapped_, committed - mapped_, UC_PROT_ALL,
                           reinterpret_cast<void*>(uintptr_t(base_ + mapped_)));
            mapped_ = committed;
        }
    }

    RunResult FaultAt(FaultKind kind, uint32_t address) {
        result_ = RunResult{StopKind::kFault, 0, Fault{kind, Eip(), address}};
        return result_;
    }

    static bool OnBadMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
        auto* x = static_cast<UnicornExecutor*>(self);
        FaultKind k = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT   ? FaultKind::kWrite
                      : type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? FaultKind::kFetch
                                                                                   : FaultKind::kRead;
        x->FaultAt(k, uint32_t(address));
        x->stopped_ = true;
        // False tells Unicorn the access was not repaired, so uc_emu_start returns an error; Run
        // looks at stopped_ first and reports the fault recorded here.
        return false;
    }

    static void OnInterrupt(uc_engine* uc, uint32_t intno, void* self) {
        auto* x = static_cast<UnicornExecutor*>(self);
        // Vector 0 is the divide error and 6 the invalid opcode. The vector also goes into the
        // fault's address field, so INT 3 gives kInterrupt with address 3.
        x->FaultAt(intno == 0   ? FaultKind::kDivide
                   : intno == 6 ? FaultKind::kInvalidOpcode
                                : FaultKind::kInterrupt,
                   intno);
        x->stopped_ = true;
        uc_emu_stop(uc);
    }

    // A gate: the registers go to the service and back; the service may
    // switch to another process (Jump) without leaving the emulator.
    static void OnGate(uc_engine* uc, uint64_t address, uint32_t, void* self) {
        auto* x = static_cast<UnicornExecutor*>(self);
        const Gate& g = x->gates_.at(uint32_t(address));
        uint32_t regs[8];
        void* ptrs[8];
        for (int r = 0; r < 8; ++r) ptrs[r] = &regs[r];
        // The service works on this copy. If it throws, the write-back below is skipped and its
        // changes to the array are dropped.
        uc_reg_read_batch(uc, const_cast<int*>(kGprIds), ptrs, 8);
        GateCall call(*x, regs, uint32_t(address), g.spec.popBytes, x->base_, uint32_t(x->arena_.Committed()));
        try {
            g.spec.fn(g.spec.ctx, call);
            uint32_t eip = call.jumpTarget();
            if (call.end() == GateCall::End::kReturn || call.end() == GateCall::End::kReturnAndStop) {
                // Done after the service ran and before ESP moves, since the return address is at
                // the top of the stack. With ESP at 0x8000 and 8 bytes of arguments to pop, ESP
                // becomes 0x800C.
                eip = call.ReadWord(regs[kEsp]);
                regs[kEsp] += 4 + call.popBytes();
            }
            uc_reg_write_batch(uc, const_cast<int*>(kGprIds), ptrs, 8);
            if (call.end() == GateCall::End::kReturnAndStop || call.end() == GateCall::End::kStop) {
                x->result_ = RunResult{StopKind::kGate, uint32_t(address), Fault{}};
                x->stopped_ = true;
                x->stopEip_ = eip;
                eip = kHaltPad;
            }
            uc_reg_write(uc, UC_X86_REG_EIP, &eip);
        } catch (const GateMemoryError& e) {
            // The fault names the gate's address as its EIP, because the PC itself is about to
            // move to the halt pad.
            x->result_ = RunResult{StopKind::kFault, 0, Fault{e.kind, uint32_t(address), e.address}};
            x->stopped_ = true;
            uint32_t pad = kHaltPad;
            uc_reg_write(uc, UC_X86_REG_EIP, &pad);
        } catch (...) {
            // A C++ exception must not unwind through the emulator's C frames, so it is parked
            // here until Run has control again.
            x->error_ = std::current_exception();
            x->stopped_ = true;
            uint32_t pad = kHaltPad;
            uc_reg_write(uc, UC_X86_REG_EIP, &pad);
        }
    }

    // Held by reference: the arena must outlive the executor.
    const Arena& arena_;
    uc_engine* uc_ = nullptr;
    uint32_t base_ = 0;
    size_t mapped_ = 0;
    std::unordered_map<uint32_t, Gate> gates_;
    static constexpr uint32_t kHaltPad = 0x1000;
    RunResult result_;
    // Where the guest goes on after a gate stop; meaningful only when result_.kind is kGate.
    uint32_t stopEip_ = 0;
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

std::unique_ptr<Executor> MakeResidentUnicorn(const Arena& arena) { return std::make_unique<UnicornExecutor>(arena); }

}  // namespace kpe::x86
