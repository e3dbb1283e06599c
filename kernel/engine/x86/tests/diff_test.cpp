// Differential test of the interpreter against an independent i386
// implementation: qemu's user-mode emulator running the same random
// sequences in a small static 32-bit harness (diff/harness.c).  Registers,
// flags (less those the processor manual leaves undefined), the x87 state,
// the data block and faults are compared after every sequence.
//
// X86_DIFF_CASES (default 3000) and X86_DIFF_SEED (default fixed) set the
// size and the seed; tests/soak.sh runs a long soak.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <cstring>
#include <memory>

#include "arena.h"
#include "diff/generator.h"
#include "kernel/words.h"
#include "testsupport/testsupport.h"
#include "x86/executor.h"

namespace {

using namespace kpe::x86;
using x86test::DiffCase;
using x86test::DiffLayout;

// The base 0 given to strtoull lets the variable be decimal, 0x hexadecimal or octal with a
// leading 0. Unset and empty both give the fallback, but text that does not begin with a number
// gives 0.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// One result record as the harness writes it. The test fills signal, eip and address with a single
// 12-byte copy starting at signal, so these three must stay adjacent and in this order.
struct OracleResult {
    uint32_t signal = 0, eip = 0, address = 0;
    uint32_t regs[8] = {};
    uint32_t eflags = 0;
    uint8_t fsave[108] = {};
    std::vector<uint8_t> data;
};

void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Serialises the cases in the layout the harness parses by fixed offsets: a 28-byte header (the
// magic and six words), then 44 bytes ahead of each case's code. The 0x2000 is the block size the
// harness maps, so it has to match the size the test allocates for the block.
std::string CaseFile(const DiffLayout& l, const std::vector<DiffCase>& cases) {
    std::string s = "X86D";
    for (uint32_t v : {uint32_t(cases.size()), l.block, 0x2000u, l.codeOff, l.dataOff, l.dataSize}) Put32(s, v);
    for (const DiffCase& c : cases) {
        for (uint32_t r : c.regs) Put32(s, r);
        Put32(s, c.eflags);
        // The 16-bit control word is widened to a full word because the harness reads four bytes
        // here and keeps the low half.
        Put32(s, c.fpuControl);
        Put32(s, uint32_t(c.code.size()));
        s.append(reinterpret_cast<const char*>(c.code.data()), c.code.size());
        // The outer modulo keeps an already aligned length from gaining four bytes: 5 bytes of
        // code get 3 of padding, 8 get none. The harness skips to the same boundary with (len + 3)
        // & ~3.
        s.append((4 - c.code.size() % 4) % 4, '\0');
        // No length goes with the data. The harness steps over the header's data size for every
        // case, so each case must carry exactly l.dataSize bytes or all later cases are read from
        // the wrong place.
        s.append(reinterpret_cast<const char*>(c.data.data()), c.data.size());
    }
    return s;
}

// The signal qemu delivers for each fault kind.
int SignalFor(const Fault& f) {
    switch (f.kind) {
    case FaultKind::kDivide: return 8;         // SIGFPE
    case FaultKind::kInvalidOpcode: return 4;  // SIGILL
    // Every other kind counts as a memory fault, and Check compares the fault address for this
    // signal alone.
    default: return 11;                        // SIGSEGV
    }
}

// The x87 status bits compared: TOP, exceptions, stack fault, summary and
// busy, and C0 C2 C3 when defined.  C1 (the rounding-up indicator) is not
// modelled.  DE is the processor's in the interpreter (the host x87 raises
// it); qemu does not raise it for denormal operands it loads, so it is
// compared with the processor only.
constexpr uint16_t kFpuStatusCompared = 0xB8FD;
constexpr uint16_t kFpuDenormal = 0x0002;

// Where the sequences run besides the interpreter.
struct Oracle {
    // The test also compares this name with "qemu-i386" to count faulting cases, so the two
    // strings must change together.
    std::string name;
    bool denormalFlag;  // the processor itself (not qemu, with its known divergences)
};

// Replays cases in one interpreter that is reused throughout. Each Check rewrites the code, the
// data and the whole context, so no case depends on what the previous one left behind. The arena
// and layout are held by reference and must outlive the runner.
class DiffRunner {
public:
    DiffRunner(kpe::Arena& arena, const DiffLayout& layout) : arena_(arena), l_(layout) {
        x_ = MakeInterpreter(arena);
        // This address plays the part of the harness's capture routine: every sequence ends by
        // jumping to it, and the gate there stops the run.
        stop_ = kpe::WordOf(arena.Allocate(16));
        x_->AddGate(stop_, GateSpec{[](void*, GateCall& g) { g.Stop(); }, nullptr, 0, "stop"});
    }

    // Runs one case in the interpreter and compares; "" when it agrees.
    std::string Check(const DiffCase& c, const OracleResult& n, const Oracle& o) {
        uint8_t* code = kpe::Ptr<uint8_t>(l_.code());
        std::memcpy(code, c.code.data(), c.code.size());
        uint32_t len = uint32_t(c.code.size());
        // The ending is built as in the harness: a 6-byte `jmp [slot]` right after the code, then
        // the 4-byte slot. With 5 bytes of code the jump is at offset 5 and the slot at 11, 15
        // bytes in all. An indirect jump through memory alters no register or flag, so the final
        // state stays that of the sequence.
        uint32_t slot = l_.code() + len + 6;
        code[len] = 0xFF;
        code[len + 1] = 0x25;
        std::memcpy(code + len + 2, &slot, 4);
        std::memcpy(code + len + 6, &stop_, 4);
        // The same addresses held the previous case's code, so the interpreter must be told that
        // these bytes, jump and slot included, are new.
        x_->CodeChanged(l_.code(), len + 10);
        std::memcpy(kpe::Ptr<uint8_t>(l_.data()), c.data.data(), c.data.size());

        Context ctx;
        std::copy(c.regs, c.regs + 8, ctx.gpr);
        ctx.eip = l_.code();
        ctx.eflags = c.eflags;
        // A fresh x87 state followed by the control word mirrors the harness's fninit and fldcw.
        ctx.fpu = FpuState{};
        ctx.fpu.control = c.fpuControl;
        x_->Load(ctx);
        RunResult r = x_->Run(100000);

        std::string why;
        // Only the first difference is kept. The order of the checks below therefore decides what
        // is reported: how the run ended, then registers, flags, x87 state and data.
        auto fail = [&](const std::string& s) {
            if (why.empty()) why = s;
        };
        uint32_t endOffset;
        if (r.kind == StopKind::kGate && r.gate == stop_) {
            if (n.signal != 0)
                fail(fmt::format("interpreter ran to the end; oracle got signal {} at 0x{:08x} (address 0x{:08x})",
                                 n.signal, n.eip, n.address));
            endOffset = len;
        } else if (r.kind == StopKind::kFault) {
            // A fault must agree in signal and eip. The harness's SIGALRM is none of the values
            // SignalFor returns, so a sequence that timed out there is always reported as a
            // difference.
            int sig = SignalFor(r.fault);
            if (n.signal == 0)
                fail(fmt::format("interpreter faulted ({}); oracle ran to the end", r.fault.Message()));
            else if (int(n.signal) != sig || n.eip != r.fault.eip)
                fail(fmt::format("interpreter: {} (signal {}); oracle: signal {} at 0x{:08x} (address 0x{:08x})",
                                 r.fault.Message(), sig, n.signal, n.eip, n.address));
            else if (sig == 11 && n.address != r.fault.address)
                fail(fmt::format("fault address: interpreter 0x{:08x}, oracle 0x{:08x}", r.fault.address, n.address));
            // The fault's offset in the code selects what was undefined before that instruction; a
            // run to the end uses the code length, the last entry of starts.
            endOffset = r.fault.eip - l_.code();
        } else {
            return fmt::format("interpreter stopped unexpectedly (kind {})", int(r.kind));
        }
        const x86test::Undefined& u = c.UndefinedBefore(endOffset);

        static const char* kNames[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
        for (int k = 0; k < 8; ++k)
            if (x_->Get(Reg(k)) != n.regs[k])
                fail(fmt::format("{}: interpreter 0x{:08x}, oracle 0x{:08x}", kNames[k], x_->Get(Reg(k)), n.regs[k]));
        const bool qemu = !o.denormalFlag;
        // 0x8D5 is CF, PF, AF, ZF, SF and OF, and 0x400 is DF. If only AF (0x10) is undefined, the
        // mask goes from 0xCD5 to 0xCC5.
        uint32_t mask = (0x8D5u | 0x400u) & ~u.flags & ~(qemu ? u.qemuFlags : 0);
        if ((x_->Eflags() & mask) != (n.eflags & mask))
            fail(fmt::format("eflags (compared 0x{:03x}): interpreter 0x{:08x}, oracle 0x{:08x}", mask, x_->Eflags(),
                             n.eflags));

        FpuState f = x_->Fpu();
        uint16_t ncw, nsw, ntag;
        // In the 32-bit FNSAVE image the control, status and tag words each take a 4-byte slot,
        // and the registers start at byte 28, ten bytes apiece.
        std::memcpy(&ncw, n.fsave, 2);
        std::memcpy(&nsw, n.fsave + 4, 2);
        std::memcpy(&ntag, n.fsave + 8, 2);
        // Compares the exception masks, precision, rounding and infinity control, leaving out the
        // reserved bits.
        if ((f.control & 0x1F3F) != (ncw & 0x1F3F))
            fail(fmt::format("x87 control: interpreter 0x{:04x}, oracle 0x{:04x}", f.control, ncw));
        // 0x4500 adds C0, C2 and C3, which makes 0xFDFD before the undefined bits are removed; the
        // bit still missing besides DE is C1.
        uint16_t smask = uint16_t((kFpuStatusCompared | 0x4500 | (o.denormalFlag ? kFpuDenormal : 0)) & ~u.fpuStatus &
                                  ~(qemu ? u.qemuFpuStatus : 0));
        if ((f.status & smask) != (nsw & smask))
            fail(fmt::format("x87 status (compared 0x{:04x}): interpreter 0x{:04x}, oracle 0x{:04x}", smask, f.status,
                             nsw));
        // Tags and the interpreter's registers go by physical number, but the image stores
        // registers in stack order from st(0). With TOP at 6, physical register 1 is (1 - 6) & 7 =
        // st(3), at byte 58 of the image.
        uint32_t top = (nsw >> 11) & 7;
        for (uint32_t phys = 0; phys < 8; ++phys) {
            bool nEmpty = ((ntag >> (2 * phys)) & 3) == 3;
            bool iEmpty = (f.emptyMask >> phys) & 1;
            if (nEmpty != iEmpty) {
                fail(fmt::format("x87 register {} empty: interpreter {}, oracle {}", phys, iEmpty, nEmpty));
                continue;
            }
            // What an empty register holds is not compared.
            if (nEmpty) continue;
            uint32_t st = (phys - top) & 7;
            if (std::memcmp(f.regs[phys], n.fsave + 28 + 10 * st, 10) != 0) {
                std::string a, b;
                // Printed from the highest byte down, so that the sign and exponent come first.
                for (int k = 9; k >= 0; --k) {
                    a += fmt::format("{:02x}", f.regs[phys][k]);
                    b += fmt::format("{:02x}", n.fsave[28 + 10 * st + k]);
                }
                fail(fmt::format("st({}): interpreter {}, oracle {}", st, a, b));
            }
        }
        const uint8_t* data = kpe::Ptr<uint8_t>(l_.data());
        for (uint32_t k = 0; k < l_.dataSize; ++k)
            if (data[k] != n.data[k]) {
                fail(fmt::format("data byte at 0x{:08x}: interpreter 0x{:02x}, oracle 0x{:02x}", l_.data() + k, data[k],
                                 n.data[k]));
                break;
            }
        return why;
    }

private:
    kpe::Arena& arena_;
    const DiffLayout& l_;
    std::unique_ptr<Executor> x_;
    uint32_t stop_ = 0;
};

// The case as text for a failure message: its start state and its code,
// disassembled by objdump when it is there.
std::string Describe(const DiffCase& c, const DiffLayout& l, const testsupport::ScratchDir& dir) {
    std::string s = fmt::format(
        "  start: eax {:08x} ecx {:08x} edx {:08x} ebx {:08x} esp {:08x} ebp {:08x} esi {:08x} "
        "edi {:08x} eflags {:08x} x87 control {:04x}\n",
        c.regs[0], c.regs[1], c.regs[2], c.regs[3], c.regs[4], c.regs[5], c.regs[6], c.regs[7], c.eflags, c.fpuControl);
    std::string code(c.code.begin(), c.code.end());
    testsupport::WriteFile(dir / "failed.bin", code);
    if (testsupport::HaveTool("objdump")) {
        // Shifting the listing to the block's address makes its addresses match the eip values in
        // the failure message.
        auto d = testsupport::Run({"objdump", "-D", "-b", "binary", "-m", "i386", "-M", "intel",
                                   fmt::format("--adjust-vma=0x{:08x}", l.code()), (dir / "failed.bin").string()});
        auto at = d.out.find(">:\n");
        s += at == std::string::npos ? d.out : d.out.substr(at + 3);
    } else {
        for (uint8_t b : c.code) s += fmt::format("{:02x} ", b);
    }
    return s;
}

// The harness cannot map its block where qemu keeps the emulated program's
// stack (around 0x40000000): take an arena elsewhere.
std::unique_ptr<kpe::Arena> ArenaAwayFromQemuStack(std::vector<std::unique_ptr<kpe::Arena>>& blockers) {
    // Rejected arenas stay alive in blockers, so the next attempt cannot be given the same range
    // again. One spanning 0x3FF00000 to 0x40000000, for instance, is refused and kept. After eight
    // refusals the result is null.
    for (int tries = 0; tries < 8; ++tries) {
        auto a = std::make_unique<kpe::Arena>(1 << 20);
        if (a->Base() + a->Reserved() <= 0x3F000000 || a->Base() >= 0x41000000) return a;
        blockers.push_back(std::move(a));
    }
    return nullptr;
}

TEST(X86Differential, RandomSequencesAgreeWithQemu) {
    HDL_REQUIRE_TOOL("qemu-i386");
    HDL_REQUIRE_TOOL("gcc");
    testsupport::ScratchDir dir;
    std::string harness = (dir / "harness").string();
    auto cc = testsupport::Run(
        {"gcc", "-m32", "-static", "-O1", "-o", harness, std::string(HDL_TEST_SOURCE_DIR) + "/diff/harness.c"});
    if (cc.exitCode != 0) {
        if (testsupport::OraclesRequired()) FAIL() << "cannot build the 32-bit harness:\n" << cc.err;
        GTEST_SKIP() << "no 32-bit static C toolchain (gcc-multilib): " << cc.err;
    }

    std::vector<std::unique_ptr<kpe::Arena>> blockers;
    auto arena = ArenaAwayFromQemuStack(blockers);
    ASSERT_TRUE(arena) << "no arena outside qemu's stack area";
    DiffLayout layout;
    // The harness maps this same address in its own process, so absolute addresses in the code and
    // registers mean the same on both sides. The block has to be set before the generator draws
    // its first case.
    layout.block = kpe::WordOf(arena->Allocate(0x2000));
    ASSERT_EQ(layout.block % 16, 0u);

    const uint64_t count = EnvNumber("X86_DIFF_CASES", 3000);
    const uint64_t seed = EnvNumber("X86_DIFF_SEED", 20240601);
    x86test::Generator gen(layout, seed);
    std::vector<DiffCase> cases;
    cases.reserve(count);
    // All cases come from one random stream, so repeating case k takes the same seed and a count
    // above k.
    for (uint64_t k = 0; k < count; ++k) cases.push_back(gen.Next());

    testsupport::WriteFile(dir / "cases.bin", CaseFile(layout, cases));
    // The size of one harness record: three head words, nine registers, the x87 image and the
    // data, 1180 bytes with the default layout.
    const size_t record = 12 + 36 + 108 + layout.dataSize;
    auto results = [&](const std::vector<std::string>& argv, const std::string& out) {
        std::vector<std::string> cmd = argv;
        cmd.push_back((dir / "cases.bin").string());
        cmd.push_back((dir / out).string());
        auto run = testsupport::Run(cmd);
        std::string r = run.exitCode == 0 ? testsupport::ReadFile(dir / out) : std::string();
        return std::make_pair(run, r);
    };
    // qemu always; the processor itself too when this machine runs 32-bit
    // programs (a second, independent judge).
    auto [qrun, qemu] = results({"qemu-i386", harness}, "qemu.bin");
    ASSERT_EQ(qrun.exitCode, 0) << qrun.out << qrun.err;
    // The loop below copies records at fixed offsets without further checks, so a short file has
    // to stop the test here.
    ASSERT_EQ(qemu.size(), record * cases.size());
    std::vector<std::pair<Oracle, std::string>> oracles;
    oracles.push_back({Oracle{"qemu-i386", false}, std::move(qemu)});
    auto [hrun, hw] = results({harness}, "cpu.bin");
    // The direct run is optional: if it fails or its output has the wrong size, the test goes on
    // with qemu alone.
    if (hrun.exitCode == 0 && hw.size() == record * cases.size())
        oracles.push_back({Oracle{"the processor", true}, std::move(hw)});

    DiffRunner runner(*arena, layout);
    size_t faults = 0;
    for (const auto& [oracle, data] : oracles) {
        int failures = 0;
        // Ten differing cases end the pass for one oracle, to keep the output readable.
        for (size_t k = 0; k < cases.size() && failures < 10; ++k) {
            const char* p = data.data() + k * record;
            OracleResult n;
            std::memcpy(&n.signal, p, 12);
            std::memcpy(n.regs, p + 12, 32);
            std::memcpy(&n.eflags, p + 44, 4);
            std::memcpy(n.fsave, p + 48, 108);
            n.data.assign(p + 156, p + record);
            // Counted for qemu only, so that a second oracle does not count the same cases twice.
            if (n.signal && oracle.name == "qemu-i386") ++faults;
            std::string why = runner.Check(cases[k], n, oracle);
            if (!why.empty()) {
                ADD_FAILURE() << "case " << k << " (X86_DIFF_SEED=" << seed << ") against " << oracle.name << ": "
                              << why << "\n"
                              << Describe(cases[k], layout, dir);
                ++failures;
            }
        }
    }
    std::cout << "[          ] " << cases.size() << " sequences compared with";
    for (const auto& o : oracles) std::cout << " " << o.first.name;
    std::cout << "\n";
    // The sequences must exercise faults too, but mostly run to their end.
    EXPECT_GT(faults, cases.size() / 50);
    // With 3000 cases, more than 60 and fewer than 1500 must fault.
    EXPECT_LT(faults, cases.size() / 2);
}

}  // namespace
