// The interpreter: decoded code cache, gates and the run loop.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cpu.h"
#include "platform/zeropages.h"

namespace kpe::x86::detail {

class Interpreter final : public Executor {
public:
    explicit Interpreter(const Arena& arena);
    ~Interpreter() override;

    uint32_t Get(Reg r) const override { return cpu_.r[r]; }
    void Set(Reg r, uint32_t v) override { cpu_.r[r] = v; }
    uint32_t Eip() const override { return cpu_.eip; }
    void SetEip(uint32_t eip) override { cpu_.eip = eip; }
    uint32_t Eflags() const override;
    void SetEflags(uint32_t eflags) override;
    void Save(Context& out) const override;
    void Load(const Context& in) override;
    FpuState Fpu() const override;
    void SetFpu(const FpuState& fpu) override;
    void FpuPush(long double v) override;
    long double FpuPop() override;

    RunResult Run(uint64_t maxTransfers) override;
    void AddGate(uint32_t address, const GateSpec& spec) override;
    const char* GateName(uint32_t address) const override;
    void CodeChanged(uint32_t address, uint32_t bytes) override;
    void SetMemoryFilter(MemoryFilter filter, void* ctx) override;
    bool Accessible(uint32_t address, uint32_t bytes) override;

    // For the handlers.
    Insn* Lookup(uint32_t eip);
    void CodeWritten(uint32_t address, uint32_t bytes);
    Insn* EnterGate(Cpu& c, Insn* i);
    Insn* StopAt(uint32_t eip, StopKind kind, uint32_t gate);

private:
    struct Gate {
        GateSpec spec;
        std::string name;
    };
    struct Chunk {
        std::unique_ptr<Insn[]> insns;
        size_t count;
    };

    Insn* DecodeRun(uint32_t eip);
    Insn* Outside(uint32_t eip);
    PageMap& PageFor(uint32_t off);
    bool Covered(uint32_t address, uint32_t bytes) const;
    void Flush();
    void RefreshLimit();

    const Arena& arena_;
    Cpu cpu_;
    // By page of the arena's whole reservation, of which code uses a few:
    // pages of the system's own zero pages until an entry is written.
    plat::ZeroPagesArray<PageMap*> pages_;  // owned
    plat::ZeroPagesArray<uint8_t> codePages_;
    // The pages with a map and their maps: the owner's list, on the heap
    // (the leak checker does not look into the zero pages).
    std::vector<std::pair<uint32_t, PageMap*>> usedPages_;
    std::vector<Chunk> chunks_;
    std::vector<Chunk> discarded_;  // kept while a run may still be inside them
    std::unordered_map<uint32_t, Insn*> outside_;
    bool haveFetchFaults_ = false;
    MemoryFilter filter_ = nullptr;
    void* filterCtx_ = nullptr;
    std::vector<Gate> gates_;
    std::unordered_map<uint32_t, uint32_t> gateIndex_;
    int runDepth_ = 0;
    uint16_t hostControl_ = 0;  // the host's x87 control word outside the run
    RunResult stop_;
};

}  // namespace kpe::x86::detail
