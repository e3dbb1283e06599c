/*
 * Runs i386 code by decoding it once into arrays of Insn and then calling each instruction's
 * handler, which returns the next Insn or null to stop. Run looks up the start address; on a miss,
 * DecodeRun decodes a straight run and enters it in per-page maps that later lookups use. The same
 * maps mark which bytes hold decoded code, so that a write to them discards the whole cache. Gates
 * are addresses where a host service runs instead of code. Faults travel as C++ exceptions from
 * the handlers to Run, which turns them into a RunResult.
 */
#include "interpreter.h"

#include <fmt/format.h>

#include <algorithm>

#include "arena.h"
#include "decode.h"
#include "ops_x87.h"

namespace kpe::x86 {

std::string Fault::Message() const {
    switch (kind) {
    case FaultKind::kNone: return "no fault";
    case FaultKind::kRead:
        return fmt::format("invalid memory read at 0x{:08x} (instruction at 0x{:08x})", address, eip);
    case FaultKind::kWrite:
        return fmt::format("invalid memory write at 0x{:08x} (instruction at 0x{:08x})", address, eip);
    case FaultKind::kFetch: return fmt::format("code fetch outside memory at 0x{:08x}", address);
    case FaultKind::kInvalidOpcode: return fmt::format("undefined instruction at 0x{:08x}", eip);
    case FaultKind::kUnsupported: return fmt::format("unsupported instruction at 0x{:08x}", eip);
    case FaultKind::kDivide: return fmt::format("integer division by zero or overflow at 0x{:08x}", eip);
    // For a software interrupt the address field carries the vector number, hence the decimal
    // format.
    case FaultKind::kInterrupt: return fmt::format("software interrupt {} at 0x{:08x}", address, eip);
    }
    return "fault";
}

// The interpreter keeps a reference to the arena, so the arena must outlive it.
std::unique_ptr<Executor> MakeInterpreter(const Arena& arena) { return std::make_unique<detail::Interpreter>(arena); }

namespace detail {

namespace {
constexpr size_t kMaxRun = 256;  // instructions decoded in one go
constexpr uint32_t kPage = 4096;
}  // namespace

void ThrowFault(FaultKind kind, uint32_t address) { throw FaultSignal{kind, address}; }

// The window [extraLo, extraHi) holds the last range the memory filter admitted, so repeated
// accesses there skip the call to Accessible. The sums are made in 64 bits: with a = 0xFFFFFFFE
// and n = 4, a 32-bit sum would wrap to 2 and pass the upper test.
void CheckOutside(const Cpu& c, uint32_t a, uint32_t n, FaultKind kind) {
    if (uint64_t(a) >= c.extraLo && uint64_t(a) + n <= c.extraHi) return;
    if (!c.owner->Accessible(a, n)) ThrowFault(kind, a);
}

// Cond takes its condition as a template argument, so a condition known only at run time needs
// this switch. Only the low four bits of cc count.
bool CondDyn(const Cpu& c, int cc) {
    switch (cc & 15) {
    case 0: return Cond<0>(c);
    case 1: return Cond<1>(c);
    case 2: return Cond<2>(c);
    case 3: return Cond<3>(c);
    case 4: return Cond<4>(c);
    case 5: return Cond<5>(c);
    case 6: return Cond<6>(c);
    case 7: return Cond<7>(c);
    case 8: return Cond<8>(c);
    case 9: return Cond<9>(c);
    case 10: return Cond<10>(c);
    case 11: return Cond<11>(c);
    case 12: return Cond<12>(c);
    case 13: return Cond<13>(c);
    case 14: return Cond<14>(c);
    default: return Cond<15>(c);
    }
}

Insn* LookupSlow(Cpu& c, uint32_t eip) { return c.owner->Lookup(eip); }

// The limit stop records eip as the place to go on, so a later Run continues with the instruction
// that was about to execute.
Insn* StopAtLimit(Cpu& c, uint32_t eip) { return c.owner->StopAt(eip, StopKind::kLimit, 0); }

void NoteCodeWrite(Cpu& c, uint32_t a, uint32_t n) { c.owner->CodeWritten(a, n); }

Insn* GateH(Cpu& c, Insn* i) { return c.owner->EnterGate(c, i); }

// The target is looked up on first use and then cached in the link itself. Flush clears target and
// replaces the handler, so a cached pointer does not outlive the code it leads to.
Insn* ChainH(Cpu& c, Insn* i) {
    if (Insn* t = i->target) return t;
    return i->target = LookupInsn(c, i->imm);
}

Insn* ResyncH(Cpu& c, Insn* i) { return LookupInsn(c, i->eip); }

Interpreter::Interpreter(const Arena& arena) : arena_(arena) {
    // The extra page covers a reservation that is not a whole number of pages: 0x1800 bytes give 1
    // + 1 = 2 pages.
    size_t pages = arena.Reserved() / kPage + 1;
    pages_.Resize(pages);
    codePages_.Resize(pages);
    cpu_.base = static_cast<uint32_t>(arena.Base());
    cpu_.owner = this;
    cpu_.codePages = codePages_.data();
    cpu_.pages = pages_.data();
    // Capped because a table spanning the full 4 GiB would give 0 when cut to 32 bits.
    cpu_.span = uint32_t(std::min<uint64_t>(uint64_t(pages) * kPage, 0xFFFFFFFFu));
    RefreshLimit();
}

Interpreter::~Interpreter() {
    // The maps are owned through this list; pages_ holds the same pointers and must not free them
    // again.
    for (const auto& used : usedPages_) delete used.second;
}

void Interpreter::SetMemoryFilter(MemoryFilter filter, void* ctx) {
    filter_ = filter;
    filterCtx_ = ctx;
    // The window was granted by the previous filter and says nothing about the new one.
    cpu_.extraLo = cpu_.extraHi = 0;
}

bool Interpreter::Accessible(uint32_t a, uint32_t n) {
    // An address below the base wraps to a large offset and fails the limit test. Testing n <=
    // limit first keeps limit - n from wrapping: with limit 0x1000 and n = 4, offset 0xFFC passes
    // and 0xFFD does not.
    uint32_t off = a - cpu_.base;
    if (n <= cpu_.limit && off <= cpu_.limit - n) return true;
    if (uint64_t(a) >= cpu_.extraLo && uint64_t(a) + n <= cpu_.extraHi) return true;
    if (!filter_ || n == 0) return false;
    const uint64_t end = uint64_t(arena_.Base()) + arena_.Reserved();
    if (a < arena_.Base() || uint64_t(a) + n > end) return false;
    uint64_t lo = 0, hi = 0;
    if (!filter_(filterCtx_, a, n, &lo, &hi)) return false;
    // The range reported by the filter is remembered only if it contains this access and lies
    // within the reservation. Otherwise the access is still admitted, but the next one asks the
    // filter again.
    if (lo <= a && uint64_t(a) + n <= hi && lo >= arena_.Base() && hi <= end) {
        cpu_.extraLo = lo;
        cpu_.extraHi = hi;
    }
    return true;
}

void Interpreter::RefreshLimit() {
    // What the filter admitted may have been given back since.
    cpu_.extraLo = cpu_.extraHi = 0;
    // The cap keeps base + limit within 32 bits, which DecodeRun relies on when it forms the end
    // address.
    size_t committed = std::min<size_t>(arena_.Committed(), 0xFFFFFFFFu - cpu_.base);
    uint32_t limit = static_cast<uint32_t>(committed);
    if (limit != cpu_.limit) {
        cpu_.limit = limit;
        // An instruction that ran past the end may lie in memory now.
        if (haveFetchFaults_) Flush();
    }
}

uint32_t Interpreter::Eflags() const { return Flags(cpu_); }

void Interpreter::SetEflags(uint32_t eflags) {
    // Bits outside kKept are dropped and those of 0x202 are always set. Switching ccOp to kCcEager
    // makes eflags itself hold the flags; otherwise they would still be derived from the last
    // recorded operation.
    constexpr uint32_t kKept = kArithFlags | kDF | 0x4000 | 0x40000 | 0x200000;
    cpu_.eflags = (eflags & kKept) | 0x202;
    cpu_.ccOp = kCcEager;
}

FpuState Interpreter::Fpu() const {
    FpuState s;
    s.control = cpu_.fpu.cw;
    // The top of stack is kept apart from the status word and merged into bits 11 to 13 here: top
    // 5 gives 5 << 11 = 0x2800. SetFpu splits it off again. The registers are copied in storage
    // order, not relative to top.
    s.status = uint16_t((cpu_.fpu.sw & ~0x3800) | ((cpu_.fpu.top & 7) << 11));
    s.emptyMask = uint8_t(cpu_.fpu.empty);
    for (int r = 0; r < 8; ++r) ToBytes80(cpu_.fpu.st[r], s.regs[r]);
    return s;
}

void Interpreter::SetFpu(const FpuState& s) {
    cpu_.fpu.cw = s.control;
    cpu_.fpu.sw = uint16_t(s.status & ~0x3800);
    cpu_.fpu.top = (s.status >> 11) & 7;
    cpu_.fpu.empty = s.emptyMask;
    for (int r = 0; r < 8; ++r) cpu_.fpu.st[r] = FromBytes80(s.regs[r]);
}

void Interpreter::Save(Context& out) const {
    std::copy(cpu_.r, cpu_.r + 8, out.gpr);
    out.eip = cpu_.eip;
    out.eflags = Flags(cpu_);
    out.fpu = Fpu();
}

void Interpreter::Load(const Context& in) {
    std::copy(in.gpr, in.gpr + 8, cpu_.r);
    cpu_.eip = in.eip;
    SetEflags(in.eflags);
    SetFpu(in.fpu);
}

void Interpreter::FpuPush(long double v) { FpuPushValue(cpu_, v); }
long double Interpreter::FpuPop() { return FpuPopValue(cpu_); }

// ---------------------------------------------------------------------------
// Decoded code

PageMap& Interpreter::PageFor(uint32_t off) {
    uint32_t p = off / kPage;
    if (!pages_[p]) {
        pages_[p] = new PageMap;
        // Flush and the destructor visit just the pages listed here, so a map missing from the
        // list would be neither freed nor cleared.
        usedPages_.emplace_back(p, pages_[p]);
    }
    return *pages_[p];
}

Insn* Interpreter::Lookup(uint32_t eip) {
    uint32_t off = eip - cpu_.base;
    // The offset may lie outside the table, for instance when eip is below the base and the
    // subtraction wrapped.
    if (off / kPage < pages_.size())
        if (PageMap* pm = pages_[off / kPage])
            if (Insn* p = pm->at[off % kPage]) return p;
    // Beyond the committed prefix only gates run (they have no bytes).
    if (off >= cpu_.limit && !gateIndex_.count(eip)) return Outside(eip);
    return DecodeRun(eip);
}

// Gives an address outside committed memory an instruction of its own that faults when executed,
// so that a bad jump is reported by the run loop like other faults. It is kept in outside_ because
// eip may have no entry in the page table. Setting haveFetchFaults_ makes RefreshLimit discard it
// once the limit changes.
Insn* Interpreter::Outside(uint32_t eip) {
    auto it = outside_.find(eip);
    if (it != outside_.end()) return it->second;
    Chunk ch{std::make_unique<Insn[]>(1), 1};
    Insn& in = ch.insns[0];
    in.eip = eip;
    in.fn = &FaultH;
    in.sub = uint8_t(FaultKind::kFetch);
    in.imm = eip;
    Insn* p = &in;
    chunks_.push_back(std::move(ch));
    outside_[eip] = p;
    haveFetchFaults_ = true;
    return p;
}

Insn* Interpreter::DecodeRun(uint32_t eip) {
    // The run is built in a vector because its length is not known yet. Pointers to instructions
    // are taken only after the copy into the final array, as growing the vector would move them.
    std::vector<Insn> run;
    run.reserve(16);
    uint32_t pc = eip;
    const uint32_t end = cpu_.base + cpu_.limit;
    for (;;) {
        uint32_t off = pc - cpu_.base;
        bool inside = off < cpu_.limit;
        if (!run.empty()) {
            Insn* existing = nullptr;
            if (inside && pages_[off / kPage]) existing = pages_[off / kPage]->at[off % kPage];
            // The run closes with a link when it meets code already decoded, reaches 256
            // instructions or leaves committed memory. The link's target may still be null; ChainH
            // then looks it up when control gets there, which also finds a gate beyond the limit.
            if (existing || run.size() >= kMaxRun || !inside) {
                Insn link{};
                link.fn = &ChainH;
                // ResyncH decodes from eip, so the link needs it too in case Flush turns it into a
                // resync instruction.
                link.eip = pc;
                link.imm = pc;
                link.target = existing;
                run.push_back(link);
                break;
            }
        }
        Insn in{};
        auto g = gateIndex_.find(pc);
        if (g != gateIndex_.end()) {
            in.fn = &GateH;
            in.eip = pc;
            in.imm = g->second;
            run.push_back(in);
            break;
        }
        bool ends = DecodeOne(pc, end, in);
        if (in.fn == &FaultH && FaultKind(in.sub) == FaultKind::kFetch) haveFetchFaults_ = true;
        run.push_back(in);
        if (ends) break;
        pc += in.len;
    }
    Chunk ch{std::make_unique<Insn[]>(run.size()), run.size()};
    std::copy(run.begin(), run.end(), ch.insns.get());
    for (size_t k = 0; k < run.size(); ++k) {
        Insn& in = ch.insns[k];
        // The link's address belongs to the instruction it leads to, so it must not be entered in
        // the map.
        if (in.fn == &ChainH) continue;
        uint32_t off = in.eip - cpu_.base;
        if (in.fn == &GateH) {  // no bytes: writes around a gate are data writes
            PageFor(off).at[off % kPage] = &in;
            continue;
        }
        PageMap& pm = PageFor(off);
        if (!pm.at[off % kPage]) pm.at[off % kPage] = &in;
        // At least one byte is marked, even if len is 0. An instruction that crosses into the next
        // page marks bytes in both maps. Offset 0x1043 sets bit 3 of word 1 in the map of page 1.
        for (uint32_t b = off; b < off + std::max<uint32_t>(in.len, 1); ++b) {
            PageMap& bp = PageFor(b);
            bp.covered[(b % kPage) / 64] |= uint64_t(1) << (b % 64);
            codePages_[b / kPage] = 1;  // stores there are checked
        }
    }
    Insn* first = &ch.insns[0];
    chunks_.push_back(std::move(ch));
    return first;
}

// Tests whether any byte of the range belongs to a decoded instruction, skipping pages without a
// map and otherwise going one 64-bit word at a time. Offset 62 with 4 bytes tests bits 62 and 63
// of one word, then bits 0 and 1 of the next.
bool Interpreter::Covered(uint32_t address, uint32_t bytes) const {
    uint64_t off = uint32_t(address - cpu_.base);
    const uint64_t end = std::min<uint64_t>(off + bytes, uint64_t(pages_.size()) * kPage);
    while (off < end) {
        const PageMap* pm = pages_[off / kPage];
        if (!pm) {
            off = (off / kPage + 1) * kPage;
            continue;
        }
        // The bits of [off, end) within one 64-byte word of the map.
        uint32_t bit = off % 64;
        uint64_t n = std::min<uint64_t>(64 - bit, end - off);
        // A full word needs its own case, since shifting a 64-bit value by 64 is undefined.
        uint64_t mask = (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << bit;
        if (pm->covered[(off % kPage) / 64] & mask) return true;
        off += n;
    }
    return false;
}

void Interpreter::CodeWritten(uint32_t address, uint32_t bytes) {
    if (Covered(address, bytes)) Flush();
}

void Interpreter::CodeChanged(uint32_t address, uint32_t bytes) {
    if (Covered(address, bytes)) Flush();
}

// Forgets every decoded instruction.  Code of a run in progress may still be
// on the way (the handler that wrote, a cached branch target): its
// instructions are turned into ones that decode their address anew, and
// kept until the outermost run ends.
void Interpreter::Flush() {
    for (Chunk& ch : chunks_) {
        for (size_t k = 0; k < ch.count; ++k) {
            ch.insns[k].fn = &ResyncH;
            ch.insns[k].target = nullptr;
        }
        // Moving a Chunk hands over its array without moving the instructions, so pointers into it
        // stay valid.
        discarded_.push_back(std::move(ch));
    }
    chunks_.clear();
    for (const auto& [p, map] : usedPages_) {
        delete map;
        pages_[p] = nullptr;
        codePages_[p] = 0;
    }
    usedPages_.clear();
    outside_.clear();
    haveFetchFaults_ = false;
    if (runDepth_ == 0) discarded_.clear();
}

// ---------------------------------------------------------------------------
// Gates

void Interpreter::AddGate(uint32_t address, const GateSpec& spec) {
    auto it = gateIndex_.find(address);
    if (it != gateIndex_.end()) {
        // The gate keeps its index, so instructions already decoded for it reach the new spec
        // without a flush.
        gates_[it->second] = Gate{spec, spec.name ? spec.name : ""};
        return;
    }
    gateIndex_[address] = uint32_t(gates_.size());
    gates_.push_back(Gate{spec, spec.name ? spec.name : ""});
    // Code decoded over this address, or a cached fetch fault for it, would hide the new gate.
    if (Covered(address, 1) || outside_.count(address)) Flush();
}

const char* Interpreter::GateName(uint32_t address) const {
    auto it = gateIndex_.find(address);
    // The string belongs to an element of gates_, so a later AddGate may invalidate the pointer.
    return it == gateIndex_.end() ? nullptr : gates_[it->second].name.c_str();
}

Insn* Interpreter::StopAt(uint32_t eip, StopKind kind, uint32_t gate) {
    // The null returned ends the loop in Run, which then hands out stop_; eip is where the next
    // Run resumes.
    cpu_.eip = eip;
    stop_ = RunResult{kind, gate, Fault{}};
    return nullptr;
}

Insn* Interpreter::EnterGate(Cpu& c, Insn* i) {
    const GateSpec spec = gates_[i->imm].spec;  // the service may add gates
    const uint32_t gate = i->eip;
    c.eip = gate;
    // The service runs with the host's own x87 setting.
    FoldHostFpuFlags(c);
    c.fpu.hostDirty = false;
    uint16_t guestHost = HostControlFor(c.fpu.cw);
    if (guestHost != hostControl_) SetHostFpuControl(hostControl_);

    GateCall call(*this, c.r, gate, spec.popBytes, c.base, c.limit);
    try {
        spec.fn(spec.ctx, call);
    } catch (const GateMemoryError& e) {
        // The guest's x87 setting must be back in place before control leaves here. It is worked
        // out again from cw, as the service may have changed that.
        if (HostControlFor(c.fpu.cw) != hostControl_) SetHostFpuControl(HostControlFor(c.fpu.cw));
        ThrowFault(e.kind, e.address);
    }
    if (HostControlFor(c.fpu.cw) != hostControl_) SetHostFpuControl(HostControlFor(c.fpu.cw));
    c.r[8] = 0;
    // The service may have changed how much memory is committed. This can flush the cache, so from
    // here on the code uses the copies in spec and gate, not i.
    RefreshLimit();
    if (call.failKind() != FaultKind::kNone) ThrowFault(call.failKind(), call.failAddress());

    switch (call.end()) {
    case GateCall::End::kReturn: {
        // ESP is read after the service has run and moved only once the load has succeeded. With 8
        // bytes to pop, it rises by 12.
        uint32_t ret = detail::Load<uint32_t>(c, c.r[kEsp]);
        c.r[kEsp] += 4 + call.popBytes();
        return Goto(c, ret);
    }
    case GateCall::End::kReturnAndStop: {
        uint32_t ret = detail::Load<uint32_t>(c, c.r[kEsp]);
        c.r[kEsp] += 4 + call.popBytes();
        return StopAt(ret, StopKind::kGate, gate);
    }
    case GateCall::End::kStop: return StopAt(call.jumpTarget(), StopKind::kGate, gate);
    default: return Goto(c, call.jumpTarget());
    }
}

// ---------------------------------------------------------------------------
// The run loop

RunResult Interpreter::Run(uint64_t maxTransfers) {
    Cpu& c = cpu_;
    RefreshLimit();
    if (c.limit < 16) return RunResult{StopKind::kFault, 0, Fault{FaultKind::kFetch, c.eip, c.eip}};

    // Saves and restores what a nested Run, started by a gate service, would otherwise overwrite:
    // the budget and the host's control word. Being a destructor, the restoring part also runs
    // when an exception passes through. Discarded code is freed only when the outermost run ends,
    // since outer runs may still point into it.
    struct Scope {
        Interpreter& self;
        uint64_t budget;
        uint16_t outerHost;
        explicit Scope(Interpreter& s, uint64_t max) : self(s), budget(s.cpu_.budget), outerHost(s.hostControl_) {
            ++self.runDepth_;
            // A limit of 0 means practically none.
            self.cpu_.budget = max ? max : ~uint64_t(0);
            self.hostControl_ = HostFpuControl();
            uint16_t want = HostControlFor(self.cpu_.fpu.cw);
            if (want != self.hostControl_) SetHostFpuControl(want);
            self.cpu_.fpu.hostDirty = false;
        }
        ~Scope() {
            FoldHostFpuFlags(self.cpu_);
            self.cpu_.fpu.hostDirty = false;
            if (HostFpuControl() != self.hostControl_) SetHostFpuControl(self.hostControl_);
            self.hostControl_ = outerHost;
            self.cpu_.budget = budget;
            if (--self.runDepth_ == 0) self.discarded_.clear();
        }
    } scope(*this, maxTransfers);

    Insn* i = Lookup(c.eip);
    try {
        while (i) i = i->fn(c, i);
    } catch (const FaultSignal& f) {
        // The assignment in the loop does not happen when a handler throws, so i is still the
        // faulting instruction. Its eip survives even a Flush, which changes only fn and target.
        c.eip = i->eip;
        return RunResult{StopKind::kFault, 0, Fault{f.kind, i->eip, f.address}};
    }
    return stop_;
}

}  // namespace detail
}  // namespace kpe::x86
