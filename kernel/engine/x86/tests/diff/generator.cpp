#include "generator.h"

#include <algorithm>
#include <cstring>

namespace x86test {

namespace {

constexpr uint32_t kCF = 0x1, kPF = 0x4, kAF = 0x10, kZF = 0x40, kSF = 0x80, kOF = 0x800;
constexpr uint32_t kAll = kCF | kPF | kAF | kZF | kSF | kOF;
constexpr uint32_t kSZP = kSF | kZF | kPF;
constexpr uint16_t kC0 = 0x100, kC1 = 0x200, kC2 = 0x400, kC3 = 0x4000;
constexpr uint16_t kCcAll = kC0 | kC1 | kC2 | kC3;

enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// Flags a condition code reads.
uint32_t CondReads(int cc) {
    switch (cc >> 1) {
    case 0: return kOF;
    case 1: return kCF;
    case 2: return kZF;
    case 3: return kCF | kZF;
    case 4: return kSF;
    case 5: return kPF;
    case 6: return kSF | kOF;
    default: return kZF | kSF | kOF;
    }
}

// The generator of one sequence.
class Seq {
public:
    Seq(const DiffLayout& l, std::mt19937_64& rng) : l_(l), rng_(rng) {}

    DiffCase Build();

private:
    uint32_t R(uint32_t n) { return uint32_t(rng_() % n); }
    bool P(int percent) { return R(100) < uint32_t(percent); }

    uint32_t Value() {
        switch (R(8)) {
        case 0: return 0;
        case 1: return uint32_t(-1);
        case 2: return 0x80000000u + R(3) - 1;
        case 3: return R(256);
        case 4: return uint32_t(-int32_t(R(256)));
        case 5: return 0x7F + R(3) + (R(2) ? 0x7F00 : 0);
        default: return uint32_t(rng_());
        }
    }

    // Starts an instruction: remembers where and what is undefined before it.
    void Begin() {
        c_.starts.push_back(uint32_t(code_.size()));
        c_.undefinedAt.push_back(Undefined{undef_, fcc_, qundef_, qfpu_});
    }
    void B(uint8_t b) { code_.push_back(b); }
    void Imm(uint32_t v, int size) {
        for (int k = 0; k < size; ++k) B(uint8_t(v >> (8 * k)));
    }
    void Def(uint32_t f) {
        undef_ &= ~f;
        qundef_ &= ~f;
    }
    void Undef(uint32_t f) { undef_ |= f; }
    bool Reads(uint32_t f) const { return ((undef_ | qundef_) & f) == 0; }
    // qemu 7.2 raises the x87 exceptions of a store whose address faults:
    // those flags are not compared at such a fault.
    void QemuFpuUnreliableAtFault() { c_.undefinedAt.back().qemuFpuStatus |= 0x3F; }
    // A control word with reduced precision: from then on qemu raises
    // precision, underflow and overflow flags where the processor does not
    // (loads, rounding to an integer).
    void ControlWord(uint16_t cw) {
        precision_ = (cw >> 8) & 3;
        if (precision_ != 3) qfpu_ |= 0x38;
    }
    // qemu rounds loaded operands to a reduced precision (the processor
    // does not): with one, only operands it holds exactly are loaded.
    // Types: 0 m32, 1 m64, 2 m80, 3 i16, 4 i32, 5 i64.
    bool Loadable(int type) const {
        if (precision_ == 3) return true;
        if (precision_ == 2) return type == 0 || type == 1 || type == 3 || type == 4;
        return type == 0 || type == 3;
    }

    void MovImm(int r, uint32_t v) {
        Begin();
        B(uint8_t(0xB8 + r));
        Imm(v, 4);
    }
    // Writable register of a size: for 16 and 32 bits not ESP.
    int DestReg(int size) {
        if (size == 1) return int(R(8));
        int r;
        do r = int(R(8));
        while (r == ESP);
        return r;
    }
    uint32_t Esp() const { return l_.data() + 0x380 + uint32_t(stack_); }

    // A memory operand of `bytes` bytes: emits the instructions that set its
    // registers up and returns its ModRM (reg field 0), SIB and displacement
    // bytes.  `keep` are registers the instruction still needs.
    struct MemOp {
        std::vector<uint8_t> bytes;
        bool a16 = false;
        bool bad = false;  // aims at unmapped memory on purpose
    };
    MemOp Mem(int bytes, uint32_t keep = 0, bool allowBad = true);
    MemOp MemAt(uint32_t address, uint32_t keep = 0);

    // Emits [prefixes] op [modrm+mem] for an r/m operand that is a register
    // (rm) or memory.
    void Emit(const std::vector<uint8_t>& ops, int reg, bool mem, int rm, const MemOp& m) {
        Begin();
        if (m.a16) B(0x67);
        for (uint8_t b : ops) B(b);
        if (mem) {
            B(uint8_t(m.bytes[0] | (reg << 3)));
            for (size_t k = 1; k < m.bytes.size(); ++k) B(m.bytes[k]);
        } else {
            B(uint8_t(0xC0 | (reg << 3) | rm));
        }
    }
    std::vector<uint8_t> Ops(int size, std::initializer_list<uint8_t> ops) {
        std::vector<uint8_t> v;
        v.reserve(ops.size() + 1);
        if (size == 2) v.push_back(0x66);
        for (uint8_t b : ops) v.push_back(b);
        return v;
    }

    void Alu();
    void Unary();
    void Shift();
    void MulDiv();
    void Moves();
    void Conditional();
    void Bits();
    void Strings();
    void Flags(bool simple);
    void Stack();
    void Bcd();
    void Branch();
    void Call();
    void Fpu();
    void FpuArith();
    void FpuCompare();
    void FpuMisc();
    void Faulting();
    void One(bool simple);

    const DiffLayout& l_;
    std::mt19937_64& rng_;
    DiffCase c_;
    std::vector<uint8_t> code_;
    uint32_t undef_ = 0;
    uint16_t fcc_ = kCcAll;
    uint32_t qundef_ = 0;  // flags qemu gets wrong (FCOMI keeps OF SF AF)
    uint16_t qfpu_ = 0;    // x87 status bits qemu gets wrong
    int precision_ = 3;    // x87 precision control
    int depth_ = 0;        // x87 stack depth
    int stack_ = 0;        // bytes ESP moved from its start
    bool ended_ = false;   // a fault was placed: nothing after it runs
    bool inCall_ = false;  // generating a called body: the return address is on the stack
};

Seq::MemOp Seq::MemAt(uint32_t address, uint32_t keep) {
    MemOp m;
    uint32_t choice = R(100);
    auto pick = [&](uint32_t avoid) {
        int r;
        do r = int(R(8));
        while (r == ESP || ((avoid >> r) & 1));
        return r;
    };
    if (choice < 12) {  // [disp32]
        m.bytes = {0x05};
        for (int k = 0; k < 4; ++k) m.bytes.push_back(uint8_t(address >> (8 * k)));
        return m;
    }
    if (choice < 45) {  // [base + disp]
        int base = pick(keep);
        int mode = int(R(3));
        if (base == EBP && mode == 0) mode = 1;
        int32_t disp = mode == 0 ? 0 : mode == 1 ? int32_t(R(256)) - 128 : int32_t(R(4096)) - 2048;
        MovImm(base, address - uint32_t(disp));
        m.bytes = {uint8_t((mode << 6) | base)};
        if (mode == 1) m.bytes.push_back(uint8_t(disp));
        if (mode == 2)
            for (int k = 0; k < 4; ++k) m.bytes.push_back(uint8_t(uint32_t(disp) >> (8 * k)));
        return m;
    }
    if (choice < 85) {  // [base + index * scale + disp]
        int base = pick(keep);
        int index = pick(keep | (1u << base));
        int scale = int(R(4));
        int mode = int(R(3));
        if (base == EBP && mode == 0) mode = 1;
        int32_t disp = mode == 0 ? 0 : mode == 1 ? int32_t(R(256)) - 128 : int32_t(R(4096)) - 2048;
        uint32_t iv = R(16) - (P(20) ? 8 : 0);
        MovImm(index, iv);
        MovImm(base, address - uint32_t(disp) - (iv << scale));
        m.bytes = {uint8_t((mode << 6) | 4), uint8_t((scale << 6) | (index << 3) | base)};
        if (mode == 1) m.bytes.push_back(uint8_t(disp));
        if (mode == 2)
            for (int k = 0; k < 4; ++k) m.bytes.push_back(uint8_t(uint32_t(disp) >> (8 * k)));
        return m;
    }
    // [index * scale + disp32]
    int index = pick(keep);
    int scale = int(R(4));
    uint32_t iv = R(16);
    MovImm(index, iv);
    uint32_t disp = address - (iv << scale);
    m.bytes = {0x04, uint8_t((scale << 6) | (index << 3) | 5)};
    for (int k = 0; k < 4; ++k) m.bytes.push_back(uint8_t(disp >> (8 * k)));
    return m;
}

Seq::MemOp Seq::Mem(int bytes, uint32_t keep, bool allowBad) {
    uint32_t choice = R(100);
    if (allowBad && choice < 2) {  // 16-bit addressing reaches only unmapped low memory
        MemOp m;
        m.a16 = true;
        m.bad = true;
        int rm = int(R(8));
        if (rm == 6) {
            m.bytes = {0x06, uint8_t(R(256)), uint8_t(R(256))};
        } else {
            m.bytes = {uint8_t(0x40 | rm), uint8_t(R(256))};
        }
        return m;
    }
    if (allowBad && choice < 4) {  // an address nothing maps
        MemOp m = MemAt(0x1000 + R(0x1000), keep);
        m.bad = true;
        return m;
    }
    if (choice < 12 && !inCall_) {  // [esp + disp8] into the stack area (not over a return address)
        MemOp m;
        m.bytes = {0x44, 0x24, uint8_t(R(0x20))};
        return m;
    }
    return MemAt(l_.data() + 0x10 + R(0x2D0 - uint32_t(bytes)), keep);
}

// ---------------------------------------------------------------------------

void Seq::Alu() {
    int op = int(R(9));  // 8: TEST
    int size = P(50) ? 4 : P(50) ? 1 : 2;
    bool w = size != 1;
    int form = int(R(5));                             // 0 r,r  1 r,m  2 m,r  3 r,imm  4 m,imm
    if ((op == 2 || op == 3) && !Reads(kCF)) op = 0;  // ADC, SBB read CF
    int reg = DestReg(size);
    MemOp m;
    bool mem = form == 1 || form == 2 || form == 4;
    // No faulting ADC/SBB (nor any instruction reading flags): qemu 7.2
    // works their flags out before the access and, when it faults, leaves
    // its flag state broken (wrong flags, and later an internal abort).
    if (mem) m = Mem(size, 1u << reg, op != 2 && op != 3);
    int rm = DestReg(size);
    if (form == 3 || form == 4) {
        if (op == 8) {
            Emit(Ops(size, {uint8_t(w ? 0xF7 : 0xF6)}), 0, mem, rm, m);
            Imm(Value(), size);
        } else if (form == 3 && rm == 0 && P(40)) {
            Begin();
            if (size == 2) B(0x66);
            B(uint8_t(op * 8 + (w ? 5 : 4)));
            Imm(Value(), size);
        } else {
            bool sx = w && P(40);
            uint8_t opc = !w ? (P(10) ? 0x82 : 0x80) : sx ? 0x83 : 0x81;
            Emit(Ops(size, {opc}), op, mem, rm, m);
            Imm(Value(), sx ? 1 : size);
        }
    } else if (op == 8) {
        Emit(Ops(size, {uint8_t(w ? 0x85 : 0x84)}), reg, mem, rm, m);
    } else {
        bool toReg = form == 1 || (form == 0 && P(50));
        Emit(Ops(size, {uint8_t(op * 8 + (toReg ? 2 : 0) + (w ? 1 : 0))}), reg, mem, rm, m);
    }
    Def(kAll);
    if (op == 1 || op == 4 || op == 6 || op == 8) Undef(kAF);
    if (m.bad) ended_ = true;
}

void Seq::Unary() {
    int size = P(60) ? 4 : P(50) ? 1 : 2;
    int kind = int(R(4));  // INC DEC NOT NEG
    bool mem = P(40);
    MemOp m;
    if (mem) m = Mem(size);
    int rm = DestReg(size);
    if (!mem && size != 1 && kind < 2 && P(50)) {
        Begin();
        if (size == 2) B(0x66);
        B(uint8_t((kind == 0 ? 0x40 : 0x48) + rm));
    } else if (kind < 2) {
        Emit(Ops(size, {uint8_t(size == 1 ? 0xFE : 0xFF)}), kind, mem, rm, m);
    } else {
        Emit(Ops(size, {uint8_t(size == 1 ? 0xF6 : 0xF7)}), kind, mem, rm, m);
    }
    if (kind < 2) Def(kOF | kSZP | kAF);
    if (kind == 3) Def(kAll);
    if (m.bad) ended_ = true;
}

void Seq::Shift() {
    int size = P(50) ? 4 : P(50) ? 1 : 2;
    int bits = size * 8;
    int op = int(R(8));
    if ((op == 2 || op == 3) && !Reads(kCF)) op = 4;
    int how = int(R(3));  // 1, imm8, CL
    uint32_t count = how == 0 ? 1 : P(70) ? R(bits + 2) : R(256);
    bool mem = P(30);
    MemOp m;
    if (how == 2) {
        Begin();
        B(0xB1);  // mov cl, count
        B(uint8_t(count));
    }
    // No faulting RCL/RCR: qemu 7.2 computes their flags before the load and
    // can loop for ever when that load faults.
    if (mem) m = Mem(size, 1u << ECX, op != 2 && op != 3);
    int rm = DestReg(size);
    uint8_t opc = how == 0   ? (size == 1 ? 0xD0 : 0xD1)
                  : how == 1 ? (size == 1 ? 0xC0 : 0xC1)
                             : (size == 1 ? 0xD2 : 0xD3);
    Emit(Ops(size, {opc}), op, mem, rm, m);
    if (how == 1) B(uint8_t(count));
    if (m.bad) {
        ended_ = true;
        return;
    }
    uint32_t n = count & 0x1F;
    if (n == 0) return;
    if (op <= 3) {  // rotates: CF, and OF for a count of 1
        bool rc = op >= 2;
        uint32_t eff = rc && size < 4 ? n % (bits + 1) : n;
        if (!rc || eff != 0) Def(kCF);
        if (n == 1)
            Def(kOF);
        else
            Undef(kOF);
        return;
    }
    Def(kSZP | kCF);
    Undef(kAF);
    if (n == 1)
        Def(kOF);
    else
        Undef(kOF);
    if (op != 7 && n >= uint32_t(bits)) Undef(kCF);  // SHL/SHR past the operand's width
}

void Seq::MulDiv() {
    int size = P(50) ? 4 : P(50) ? 1 : 2;
    int kind = int(R(6));  // MUL IMUL DIV IDIV, IMUL r,rm, IMUL r,rm,imm
    if (kind >= 4 && size == 1) size = 4;
    bool mem = P(35);
    if (kind >= 2 && kind <= 3 && P(70)) {
        // Keep most divisions from faulting: a small dividend high part.
        Begin();
        B(0x31);  // xor edx, edx
        B(0xD2);
        if (size == 1) {
            Begin();
            B(0x30);  // xor ah, ah
            B(0xE4);
        }
        Def(kAll);
        Undef(kAF);
    }
    MemOp m;
    if (mem) m = Mem(size, (1u << EAX) | (1u << EDX));
    int rm = DestReg(size);
    if (kind < 4) {
        Emit(Ops(size, {uint8_t(size == 1 ? 0xF6 : 0xF7)}), 4 + kind, mem, rm, m);
        if (kind < 2) {
            Def(kCF | kOF);
            Undef(kSZP | kAF);
        } else {
            Undef(kAll);
        }
    } else {
        int reg = DestReg(size);
        if (kind == 4) {
            Emit(Ops(size, {0x0F, 0xAF}), reg, mem, rm, m);
        } else {
            bool b8 = P(50);
            Emit(Ops(size, {uint8_t(b8 ? 0x6B : 0x69)}), reg, mem, rm, m);
            Imm(Value(), b8 ? 1 : size);
        }
        Def(kCF | kOF);
        Undef(kSZP | kAF);
    }
    if (m.bad) ended_ = true;
}

void Seq::Moves() {
    int size = P(50) ? 4 : P(50) ? 1 : 2;
    bool w = size != 1;
    MemOp m;
    // CMPXCHG8B is left out: qemu 7.2 aborts (an IOPL assertion) on a fault
    // after it in some flag states; executor_test covers it.
    switch (R(10)) {
    case 0:  // mov r/m, r and mov r, r/m
    case 1: {
        bool mem = P(60);
        int reg = DestReg(size);
        if (mem) m = Mem(size, 1u << reg);
        int rm = DestReg(size);
        Emit(Ops(size, {uint8_t(0x88 + (R(2) ? 2 : 0) + (w ? 1 : 0))}), reg, mem, rm, m);
        break;
    }
    case 2: {  // mov r/m, imm
        bool mem = P(60);
        if (mem) m = Mem(size);
        Emit(Ops(size, {uint8_t(w ? 0xC7 : 0xC6)}), 0, mem, DestReg(size), m);
        Imm(Value(), size);
        break;
    }
    case 3: {  // mov moffs
        uint32_t a = l_.data() + 0x10 + R(0x2C0);
        Begin();
        if (size == 2) B(0x66);
        B(uint8_t(0xA0 + (R(2) ? 2 : 0) + (w ? 1 : 0)));
        Imm(a, 4);
        break;
    }
    case 4: {  // movzx / movsx
        bool mem = P(50);
        bool word = P(50);
        int dsize = word ? 4 : (P(50) ? 4 : 2);
        if (mem) m = Mem(word ? 2 : 1);
        int reg = DestReg(dsize);
        Emit(Ops(dsize, {0x0F, uint8_t((R(2) ? 0xB6 : 0xBE) + (word ? 1 : 0))}), reg, mem, DestReg(word ? 2 : 1), m);
        break;
    }
    case 5: {  // lea
        m = MemAt(l_.data() + R(0x1000) - 0x800);
        Emit(Ops(P(80) ? 4 : 2, {0x8D}), DestReg(4), true, 0, m);
        m.bad = false;
        break;
    }
    case 6: {  // xchg
        bool mem = P(50);
        int reg = DestReg(size);
        if (mem) m = Mem(size, 1u << reg);
        if (!mem && w && P(30)) {
            Begin();
            if (size == 2) B(0x66);
            B(uint8_t(0x90 + DestReg(size)));
        } else {
            Emit(Ops(size, {uint8_t(w ? 0x87 : 0x86)}), reg, mem, DestReg(size), m);
        }
        break;
    }
    case 7: {  // xadd, cmpxchg
        bool mem = P(50);
        int reg = DestReg(size);
        if (mem) m = Mem(size, (1u << reg) | 1u);
        bool xadd = P(50);
        Emit(Ops(size, {0x0F, uint8_t((xadd ? 0xC0 : 0xB0) + (w ? 1 : 0))}), reg, mem, DestReg(size), m);
        Def(kAll);
        break;
    }
    case 8:  // bswap
        Begin();
        B(0x0F);
        B(uint8_t(0xC8 + DestReg(4)));
        break;
    default:  // cbw/cwde, cwd/cdq
        Begin();
        if (P(40)) B(0x66);
        B(uint8_t(R(2) ? 0x98 : 0x99));
        break;
    }
    if (m.bad) ended_ = true;
}

void Seq::Conditional() {
    int cc = int(R(16));
    if (!Reads(CondReads(cc))) return;
    MemOp m;
    if (P(50)) {  // setcc
        bool mem = P(40);
        if (mem) m = Mem(1, 0, false);
        Emit({0x0F, uint8_t(0x90 + cc)}, 0, mem, DestReg(1), m);
    } else {  // cmovcc
        int size = P(70) ? 4 : 2;
        bool mem = P(40);
        int reg = DestReg(size);
        if (mem) m = Mem(size, 1u << reg, false);
        Emit(Ops(size, {0x0F, uint8_t(0x40 + cc)}), reg, mem, DestReg(size), m);
    }
}

void Seq::Bits() {
    int size = P(60) ? 4 : 2;
    MemOp m;
    switch (R(3)) {
    case 0: {  // bt/bts/btr/btc r/m, r or imm
        int op = int(R(4));
        bool mem = P(50);
        bool imm = P(50);
        int reg = DestReg(size);
        if (!imm) {
            // A bit offset that stays near the operand.
            MovImm(reg, R(64) - 16);
        }
        if (mem) m = Mem(size + 8, 1u << reg);
        int rm = DestReg(size);
        if (!mem && !imm && rm == reg) rm = reg == EAX ? EDX : EAX;
        if (imm) {
            Emit(Ops(size, {0x0F, 0xBA}), 4 + op, mem, rm, m);
            B(uint8_t(R(256)));
        } else {
            Emit(Ops(size, {0x0F, uint8_t(0xA3 + op * 8)}), reg, mem, rm, m);
        }
        Def(kCF);
        Undef(kOF | kSF | kAF | kPF);
        break;
    }
    case 1: {  // bsf/bsr
        bool mem = P(40);
        int reg = DestReg(size);
        if (mem) m = Mem(size, 1u << reg);
        Emit(Ops(size, {0x0F, uint8_t(R(2) ? 0xBC : 0xBD)}), reg, mem, DestReg(size), m);
        Def(kZF);
        Undef(kCF | kOF | kSF | kAF | kPF);
        break;
    }
    default: {  // shld/shrd
        bool cl = P(50);
        uint32_t count = R(size == 2 ? 17 : 32);
        if (cl) {
            Begin();
            B(0xB1);
            B(uint8_t(count | (R(2) << 5)));
        }
        bool mem = P(40);
        int reg = DestReg(size);
        if (reg == ECX && cl) reg = EBX;
        if (mem) m = Mem(size, (1u << reg) | (1u << ECX));
        int rm = DestReg(size);
        if (rm == ECX && cl) rm = EDX;
        bool left = P(50);
        Emit(Ops(size, {0x0F, uint8_t((left ? 0xA4 : 0xAC) + (cl ? 1 : 0))}), reg, mem, rm, m);
        if (!cl) B(uint8_t(count | (R(2) << 5)));
        if (m.bad) break;
        if (count == 0) break;
        Def(kSZP | kCF);
        Undef(kAF);
        if (count == 1)
            Def(kOF);
        else
            Undef(kOF);
        break;
    }
    }
    if (m.bad) ended_ = true;
}

void Seq::Strings() {
    int size = P(40) ? 4 : P(50) ? 1 : 2;
    int op = int(R(5));  // movs cmps stos lods scas
    int rep = P(60) ? (P(70) ? 1 : 2) : 0;
    uint32_t count = R(12);
    if (P(20)) {
        Begin();
        B(uint8_t(R(2) ? 0xFC : 0xFD));  // cld / std
    }
    MovImm(ESI, l_.data() + 0x100 + R(0x100));
    MovImm(EDI, l_.data() + 0x100 + R(0x100));
    if (rep) MovImm(ECX, count);
    Begin();
    if (rep) B(rep == 1 ? 0xF3 : 0xF2);
    if (size == 2) B(0x66);
    static constexpr uint8_t kOps[5] = {0xA4, 0xA6, 0xAA, 0xAC, 0xAE};
    B(uint8_t(kOps[op] + (size == 1 ? 0 : 1)));
    if ((op == 1 || op == 4) && (!rep || count > 0)) Def(kAll);
}

void Seq::Flags(bool simple) {
    switch (R(simple ? 4 : 7)) {
    case 0:
        Begin();
        B(uint8_t(0xF8 + R(2)));  // clc, stc
        Def(kCF);
        break;
    case 1:
        if (!Reads(kCF)) return;
        Begin();
        B(0xF5);  // cmc
        break;
    case 2:
        if (!Reads(kSF | kZF | kAF | kPF | kCF)) return;
        Begin();
        B(0x9F);  // lahf
        break;
    case 3:
        Begin();
        B(0x9E);  // sahf
        Def(kSF | kZF | kAF | kPF | kCF);
        break;
    case 4:
        if (!Reads(kAll) || stack_ < -0x50) return;
        Begin();
        B(0x9C);  // pushf
        stack_ -= 4;
        break;
    case 5: {
        if (stack_ < -0x50) return;
        // popf of a value with random arithmetic flags and DF
        Begin();
        B(0x68);
        Imm((uint32_t(rng_()) & (kAll | 0x400)) | 0x202, 4);
        Begin();
        B(0x9D);
        Def(kAll);
        break;
    }
    default:
        Begin();
        B(uint8_t(0xFC + R(2)));  // cld, std
        break;
    }
}

void Seq::Stack() {
    switch (R(7)) {
    case 0: {  // push r / imm / m
        if (stack_ < -0x50) return;
        MemOp m;
        int what = int(R(4));
        if (what == 0) {
            Begin();
            B(uint8_t(0x50 + R(8)));
        } else if (what == 1) {
            Begin();
            bool b8 = P(50);
            B(b8 ? 0x6A : 0x68);
            Imm(Value(), b8 ? 1 : 4);
        } else if (what == 2) {
            m = Mem(4);
            Emit({0xFF}, 6, true, 0, m);
        } else {
            Begin();
            B(0x66);
            B(uint8_t(0x50 + R(8)));
            stack_ -= 2;
            break;
        }
        if (m.bad) ended_ = true;
        stack_ -= 4;
        break;
    }
    case 1: {  // pop r / m
        if (stack_ > 0x30) return;
        if (P(60)) {
            Begin();
            B(uint8_t(0x58 + DestReg(4)));
        } else {
            MemOp m = Mem(4);
            Emit({0x8F}, 0, true, 0, m);
            if (m.bad) ended_ = true;
        }
        stack_ += 4;
        break;
    }
    case 2:  // pusha / popa
        if (stack_ < -0x40) return;
        Begin();
        B(0x60);
        if (P(50)) {
            Begin();
            B(0x61);
        } else {
            stack_ -= 32;
        }
        break;
    case 3: {  // enter / leave
        if (stack_ < -0x40) return;
        uint32_t level = R(4);
        MovImm(EBP, l_.data() + 0x200 + R(0x80));
        Begin();
        B(0xC8);
        Imm(R(16), 2);
        B(uint8_t(level));
        Begin();
        B(0xC9);  // leave: back to the frame pointer ENTER set
        stack_ -= 4;
        stack_ += 4;  // leave pops the EBP pushed by enter
        break;
    }
    case 4: {  // xlat
        MovImm(EBX, l_.data() + R(0x200));
        Begin();
        B(0xD7);
        break;
    }
    default: Call(); break;
    }
}

void Seq::Bcd() {
    switch (R(4)) {
    case 0: {  // daa/das after a BCD add/sub of valid packed digits
        uint8_t a = uint8_t(R(10) * 16 + R(10)), b = uint8_t(R(10) * 16 + R(10));
        bool sub = P(50);
        Begin();
        B(0xB0);  // mov al, a
        B(a);
        Begin();
        B(sub ? 0x2C : 0x04);  // sub/add al, b
        B(b);
        Begin();
        B(sub ? 0x2F : 0x27);
        Def(kCF | kAF | kSZP);
        Undef(kOF);
        break;
    }
    case 1:  // aaa/aas
        if (!Reads(kAF)) return;
        Begin();
        B(R(2) ? 0x37 : 0x3F);
        Def(kAF | kCF);
        Undef(kOF | kSZP);
        break;
    default: {  // aam/aad
        bool aam = P(50);
        Begin();
        B(aam ? 0xD4 : 0xD5);
        B(uint8_t(P(90) ? 10 : R(20)));  // 0 faults
        Def(kSZP);
        Undef(kOF | kAF | kCF);
        break;
    }
    }
}

// A forward branch over one or two instructions that do not touch the
// stack or the x87 unit; the flags undefined afterwards are those of
// either path.
void Seq::Branch() {
    int kind = int(R(4));
    int cc = int(R(16));
    if (kind == 0 && !Reads(CondReads(cc))) return;
    if (kind == 2 && !Reads(kZF)) kind = 1;
    Begin();
    size_t patch;
    bool wide = kind == 0 && P(30);
    if (kind == 0) {
        if (wide) {
            B(0x0F);
            B(uint8_t(0x80 + cc));
        } else {
            B(uint8_t(0x70 + cc));
        }
    } else if (kind == 1) {
        B(uint8_t(P(50) ? 0xE2 : 0xE3));  // loop, jecxz
    } else if (kind == 2) {
        B(uint8_t(P(50) ? 0xE0 : 0xE1));  // loopne, loope
    } else {
        B(0xEB);
    }
    patch = code_.size();
    if (wide)
        Imm(0, 4);
    else
        B(0);
    uint32_t before = undef_, qbefore = qundef_;
    size_t from = code_.size();
    int n = 1 + int(R(2));
    if (kind == 3) {
        // Bytes never run after an unconditional jump.
        for (int k = 0; k < 1 + int(R(8)); ++k) B(uint8_t(rng_()));
    } else {
        for (int k = 0; k < n && !ended_; ++k) One(true);
    }
    uint32_t dist = uint32_t(code_.size() - from);
    if (!wide && dist > 127) {
        code_.resize(from);  // too far for rel8: drop the skipped part
        c_.starts.erase(std::remove_if(c_.starts.begin(), c_.starts.end(), [&](uint32_t s) { return s >= from; }),
                        c_.starts.end());
        c_.undefinedAt.resize(c_.starts.size());
        dist = 0;
        ended_ = false;
    }
    if (wide)
        for (int k = 0; k < 4; ++k) code_[patch + k] = uint8_t(dist >> (8 * k));
    else
        code_[patch] = uint8_t(dist);
    undef_ |= before;
    qundef_ |= qbefore;
    if (kind != 3) ended_ = false;  // a fault in the skipped part may be jumped over
}

// call L1; jmp L2; L1: one or two instructions; ret; L2:
void Seq::Call() {
    if (stack_ < -0x50) return;
    Begin();
    B(0xE8);  // call over the jmp
    Imm(5, 4);
    Begin();
    B(0xE9);
    size_t patch = code_.size();
    Imm(0, 4);
    size_t from = code_.size();
    int n = 1 + int(R(2));
    inCall_ = true;
    for (int k = 0; k < n && !ended_; ++k) One(true);
    inCall_ = false;
    Begin();
    B(0xC3);
    uint32_t dist = uint32_t(code_.size() - from);
    for (int k = 0; k < 4; ++k) code_[patch + k] = uint8_t(dist >> (8 * k));
}

// ---------------------------------------------------------------------------
// x87

void Seq::FpuArith() {
    int op = int(R(8));
    if (op == 2 || op == 3) op += 2;  // compares are FpuCompare's
    uint32_t form = R(4);             // memory, st0 op sti, sti op st0, and pop
    MemOp m;
    if (depth_ < 1) return;
    if (form == 0) {
        int type = int(R(4));  // m32 m32int m64 m16int
        static constexpr int kLoadType[4] = {0, 4, 1, 3};
        if (!Loadable(kLoadType[type])) type = 0;
        static constexpr uint8_t kEsc[4] = {0xD8, 0xDA, 0xDC, 0xDE};
        static constexpr int kBytes[4] = {4, 4, 8, 2};
        m = MemAt(l_.data() + 0x200 + 8 * R(24) + (type == 2 ? 0 : R(8 - kBytes[type])));
        Emit({kEsc[type]}, op, true, 0, m);
    } else {
        int k = int(R(uint32_t(depth_)));
        if (form == 1) {
            Emit({0xD8}, op, false, k, m);
        } else {
            // DC/DE: the subtracting and dividing encodings swap.
            int enc = op >= 4 ? op ^ 1 : op;
            Emit({uint8_t(form == 2 ? 0xDC : 0xDE)}, enc, false, k, m);
            if (form == 3) --depth_;
        }
    }
    fcc_ = kCcAll;
}

void Seq::FpuCompare() {
    MemOp m;
    if (depth_ < 1) return;
    switch (R(6)) {
    case 0: {  // fcom/fcomp m32/m64, ficom m16/m32
        int type = int(R(4));
        static constexpr int kLoadType[4] = {0, 4, 1, 3};
        if (!Loadable(kLoadType[type])) type = 0;
        static constexpr uint8_t kEsc[4] = {0xD8, 0xDA, 0xDC, 0xDE};
        m = MemAt(l_.data() + 0x200 + 8 * R(24));
        bool pop = P(40);
        Emit({kEsc[type]}, pop ? 3 : 2, true, 0, m);
        if (pop) --depth_;
        break;
    }
    case 1: {  // fcom/fcomp/fucom/fucomp st(i)
        if (depth_ < 2) return;
        int k = 1 + int(R(uint32_t(depth_ - 1)));
        int which = int(R(4));
        if (which < 2)
            Emit({0xD8}, 2 + which, false, k, m);
        else
            Emit({0xDD}, 4 + (which - 2), false, k, m);
        if (which & 1) --depth_;
        break;
    }
    case 2:  // fcompp, fucompp
        if (depth_ < 2) return;
        Begin();
        if (P(50)) {
            B(0xDE);
            B(0xD9);
        } else {
            B(0xDA);
            B(0xE9);
        }
        depth_ -= 2;
        break;
    case 3:  // ftst, fxam
        Begin();
        B(0xD9);
        B(P(50) ? 0xE4 : 0xE5);
        break;
    default: {  // fcomi fucomi fcomip fucomip
        if (depth_ < 2) return;
        int k = 1 + int(R(uint32_t(depth_ - 1)));
        bool pop = P(40), quiet = P(50);
        Begin();
        B(pop ? 0xDF : 0xDB);
        B(uint8_t((quiet ? 0xE8 : 0xF0) + k));
        if (pop) --depth_;
        Def(kZF | kPF | kCF | kOF | kSF | kAF);
        qundef_ |= kOF | kSF | kAF;  // qemu 7.2 leaves them as they were
        fcc_ = kCcAll;
        return;
    }
    }
    fcc_ = kC1;
    // The condition bits to the integer flags, most of the time.
    if (P(60)) {
        Begin();
        B(0xDF);  // fnstsw ax
        B(0xE0);
        Begin();
        B(0x66);  // and ax, 0xFDCD: C1 is not modelled; DE, UE, PE are qemu's own
        B(0x25);
        Imm(0xFDCD, 2);
        Def(kAll);
        Undef(kAF);
        if (P(60)) {
            Begin();
            B(0x9E);  // sahf
        }
    }
}

void Seq::FpuMisc() {
    MemOp m;
    switch (R(10)) {
    case 0:
    case 1: {  // loads
        if (depth_ >= 8) return;
        int type = int(R(6));  // m32 m64 m80 i16 i32 i64
        if (!Loadable(type)) type = 0;
        static constexpr uint8_t kEsc[6] = {0xD9, 0xDD, 0xDB, 0xDF, 0xDB, 0xDF};
        static constexpr int kReg[6] = {0, 0, 5, 0, 0, 5};
        m = MemAt(l_.data() + 0x200 + 8 * R(24));
        Emit({kEsc[type]}, kReg[type], true, 0, m);
        ++depth_;
        break;
    }
    case 2: {  // fld1, fldz, fld st(i)
        if (depth_ >= 8) return;
        Begin();
        B(0xD9);
        if (depth_ > 0 && P(40))
            B(uint8_t(0xC0 + R(uint32_t(depth_))));
        else
            B(P(50) ? 0xE8 : 0xEE);
        ++depth_;
        break;
    }
    case 3:
    case 4: {  // stores
        if (depth_ < 1) return;
        int type = int(R(6));  // m32 m64 m80 i16 i32 i64
        bool pop = type == 2 || type == 5 || P(50);
        static constexpr uint8_t kEsc[6] = {0xD9, 0xDD, 0xDB, 0xDF, 0xDB, 0xDF};
        int reg = type == 2 ? 7 : type == 5 ? 7 : pop ? 3 : 2;
        m = Mem(10, 0, true);
        Emit({kEsc[type]}, reg, true, 0, m);
        if (pop) --depth_;
        if (m.bad) {
            QemuFpuUnreliableAtFault();
            ended_ = true;
        }
        break;
    }
    case 5: {  // fst/fstp st(i), fxch
        if (depth_ < 2) return;
        int k = int(R(uint32_t(depth_)));
        int what = int(R(3));
        Begin();
        B(what == 2 ? 0xD9 : 0xDD);
        B(uint8_t((what == 0 ? 0xD0 : what == 1 ? 0xD8 : 0xC8) + k));
        if (what == 1) --depth_;
        break;
    }
    case 6: {  // fchs fabs fsqrt frndint
        if (depth_ < 1) return;
        static constexpr uint8_t kOps[4] = {0xE0, 0xE1, 0xFA, 0xFC};
        Begin();
        B(0xD9);
        B(kOps[R(4)]);
        break;
    }
    case 7: {  // fldcw with another rounding or precision
        static constexpr uint16_t kCw[6] = {0x037F, 0x077F, 0x0B7F, 0x0F7F, 0x027F, 0x007F};
        uint32_t a = l_.data() + 0x2F0 + 2 * R(4);
        uint16_t cw = kCw[R(6)];
        ControlWord(cw);
        Begin();
        B(0x66);
        B(0xC7);
        B(0x05);
        Imm(a, 4);
        Imm(cw, 2);
        Begin();
        B(0xD9);
        B(0x2D);
        Imm(a, 4);
        break;
    }
    case 8: {  // fnstcw, fnclex
        Begin();
        if (P(50)) {
            B(0xD9);
            B(0x3D);
            Imm(l_.data() + 0x2F8, 4);
        } else {
            B(0xDB);
            B(0xE2);
        }
        break;
    }
    default: {  // fcmovcc
        if (depth_ < 2) return;
        static constexpr int kCc[8] = {2, 4, 6, 10, 3, 5, 7, 11};
        int sel = int(R(8));
        if (!Reads(CondReads(kCc[sel]))) return;
        Begin();
        B(sel < 4 ? 0xDA : 0xDB);
        B(uint8_t(0xC0 + (sel % 4) * 8 + R(uint32_t(depth_))));
        break;
    }
    }
    fcc_ = kCcAll;
}

void Seq::Fpu() {
    uint32_t k = R(10);
    if (k < 5)
        FpuArith();
    else if (k < 7)
        FpuCompare();
    else
        FpuMisc();
}

void Seq::Faulting() {
    switch (R(3)) {
    case 0:
        Begin();
        B(0x0F);  // ud2
        B(0x0B);
        break;
    case 1: {
        MemOp m = MemAt(0x100 + R(0xE00));
        Emit({0x8B}, DestReg(4), true, 0, m);
        break;
    }
    default:
        MovImm(EAX, 0x2000 + R(0x100));
        Begin();
        B(0xFF);  // jmp eax
        B(0xE0);
        break;
    }
    ended_ = true;
}

// One instruction (with its set-up); `simple`: nothing that moves ESP or
// touches the x87 stack (inside a skipped branch or a called body).
void Seq::One(bool simple) {
    uint32_t k = R(100);
    if (k < 22)
        Alu();
    else if (k < 30)
        Unary();
    else if (k < 38)
        Shift();
    else if (k < 44)
        MulDiv();
    else if (k < 54)
        Moves();
    else if (k < 59)
        Conditional();
    else if (k < 64)
        Bits();
    else if (k < 69)
        Strings();
    else if (k < 72)
        Flags(simple);
    else if (k < 75)
        Bcd();
    else if (simple)
        Alu();
    else if (k < 81)
        Stack();
    else if (k < 85)
        Branch();
    else if (k < 99)
        Fpu();
    else
        Faulting();
}

DiffCase Seq::Build() {
    c_.data.resize(l_.dataSize);
    for (auto& b : c_.data) b = uint8_t(rng_());
    // REAL and integer operands for the x87 unit at data + 0x200.
    for (int k = 0; k < 24; ++k) {
        uint8_t* p = c_.data.data() + 0x200 + 8 * k;
        switch (R(8)) {
        case 0: {
            float f = float(int32_t(R(2000)) - 1000) / float(1 + R(16));
            std::memcpy(p, &f, 4);
            break;
        }
        case 1:
        case 2:
        case 3: {
            double d = (double(rng_() >> 11) / double(1ull << 53) - 0.5) * double(1ull << R(64));
            if (R(10) == 0) d = (R(2) ? 1 : -1) * (R(3) == 0 ? 0.0 : R(2) ? 1e308 * 10 : 1e-310);
            std::memcpy(p, &d, 8);
            break;
        }
        case 4: {
            int32_t v = int32_t(Value());
            std::memcpy(p, &v, 4);
            break;
        }
        default: break;  // random bytes
        }
    }
    for (int r = 0; r < 8; ++r) c_.regs[r] = Value();
    c_.regs[ESP] = Esp();
    c_.eflags = 0x202 | (uint32_t(rng_()) & (kAll | (P(20) ? 0x400 : 0)));
    // Control words with the reserved bit 6 set: qemu stores it back as
    // loaded, the processor (and the interpreter) as 1.
    static constexpr uint16_t kCw[5] = {0x037F, 0x037F, 0x027F, 0x0F7F, 0x077F};
    c_.fpuControl = kCw[R(5)];
    ControlWord(c_.fpuControl);

    int n = 4 + int(R(24));
    for (int k = 0; k < n && !ended_ && code_.size() < DiffLayout::kCodeBytes - 200; ++k) One(false);
    c_.starts.push_back(uint32_t(code_.size()));
    c_.undefinedAt.push_back(Undefined{undef_, fcc_, qundef_, qfpu_});
    c_.code = std::move(code_);
    return c_;
}

}  // namespace

const Undefined& DiffCase::UndefinedBefore(uint32_t offset) const {
    for (size_t k = 0; k < starts.size(); ++k)
        if (starts[k] == offset) return undefinedAt[k];
    return undefinedAt.back();
}

DiffCase Generator::Next() {
    Seq s(layout_, rng_);
    return s.Build();
}

}  // namespace x86test
