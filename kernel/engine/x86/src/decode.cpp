/*
 * Turns the bytes at one guest address into an Insn record: a handler pointer plus the register
 * offsets, address parts and immediate for that handler. DecodeOne builds a Decoder, whose single
 * cursor moves through prefixes, opcode, ModRM, displacement and immediate in byte order, so the
 * order of the fetch calls is part of the decoding. Once operation, width and register or memory
 * form are known, the selector functions pick the matching template instance. Two-byte and x87
 * opcodes continue in their own methods on the same cursor. Refused or unreadable bytes leave by
 * exception, and DecodeOne turns them into an Insn that raises the fault when it is run.
 */
#include "decode.h"

#include "ops_misc.h"
#include "ops_x87.h"

namespace kpe::x86::detail {

namespace {

// ---------------------------------------------------------------------------
// Handler tables: [size index][form] and the like.

#define KPX_FORMS(H, T) \
    { &H<T, kRR>, &H<T, kRM>, &H<T, kRI>, &H<T, kMR>, &H<T, kMI> }

// F is the operand form, written destination first: register-register, register-memory,
// register-immediate, memory-register, memory-immediate.
template <AluOp Op, class T, int F>
constexpr Handler kAluOne = &AluH<Op, T, F>;

// Rows are operand sizes 1, 2 and 4 as numbered by Decoder::Idx. The form is used directly as the
// column index, so the columns must stay in the numeric order of kRR, kRM, kRI, kMR, kMI.
template <AluOp Op>
constexpr Handler kAluTab[3][5] = {
    {kAluOne<Op, uint8_t, kRR>, kAluOne<Op, uint8_t, kRM>, kAluOne<Op, uint8_t, kRI>, kAluOne<Op, uint8_t, kMR>,
     kAluOne<Op, uint8_t, kMI>},
    {kAluOne<Op, uint16_t, kRR>, kAluOne<Op, uint16_t, kRM>, kAluOne<Op, uint16_t, kRI>, kAluOne<Op, uint16_t, kMR>,
     kAluOne<Op, uint16_t, kMI>},
    {kAluOne<Op, uint32_t, kRR>, kAluOne<Op, uint32_t, kRM>, kAluOne<Op, uint32_t, kRI>, kAluOne<Op, uint32_t, kMR>,
     kAluOne<Op, uint32_t, kMI>},
};

// Turns the runtime operation number into a template argument. The first eight cases are reached
// with numbers taken straight from opcode or ModRM bits, so those enumerators must keep the
// encoding order 0 to 7. Neither sz nor form is range-checked.
Handler AluHandler(int op, int sz, int form) {
    switch (op) {
    case kAdd: return kAluTab<kAdd>[sz][form];
    case kOr: return kAluTab<kOr>[sz][form];
    case kAdc: return kAluTab<kAdc>[sz][form];
    case kSbb: return kAluTab<kSbb>[sz][form];
    case kAnd: return kAluTab<kAnd>[sz][form];
    case kSub: return kAluTab<kSub>[sz][form];
    case kXor: return kAluTab<kXor>[sz][form];
    case kCmp: return kAluTab<kCmp>[sz][form];
    // TEST is the fallback, so an unknown op would silently become TEST rather than fail.
    default: return kAluTab<kTest>[sz][form];
    }
}

// Same row and column layout as kAluTab, so the callers index both tables with Idx(size) and a
// form constant.
constexpr Handler kMovTab[3][5] = {KPX_FORMS(MovH, uint8_t), KPX_FORMS(MovH, uint16_t), KPX_FORMS(MovH, uint32_t)};

// sz is the size index 0, 1 or 2, not a byte count; anything other than 0 or 1 selects the 32-bit
// instance. The other selectors of this shape follow the same rule.
template <bool Mem>
Handler XchgFor(int sz) {
    return sz == 0 ? &XchgH<uint8_t, Mem> : sz == 1 ? &XchgH<uint16_t, Mem> : &XchgH<uint32_t, Mem>;
}
template <bool Mem>
Handler CmpxchgFor(int sz) {
    return sz == 0 ? &CmpxchgH<uint8_t, Mem> : sz == 1 ? &CmpxchgH<uint16_t, Mem> : &CmpxchgH<uint32_t, Mem>;
}
template <bool Mem>
Handler XaddFor(int sz) {
    return sz == 0 ? &XaddH<uint8_t, Mem> : sz == 1 ? &XaddH<uint16_t, Mem> : &XaddH<uint32_t, Mem>;
}

template <UnOp Op, bool Mem>
Handler UnaryFor(int sz) {
    return sz == 0 ? &UnaryH<Op, uint8_t, Mem> : sz == 1 ? &UnaryH<Op, uint16_t, Mem> : &UnaryH<Op, uint32_t, Mem>;
}
Handler UnaryHandler(int op, int sz, bool mem) {
    switch (op) {
    case kInc: return mem ? UnaryFor<kInc, true>(sz) : UnaryFor<kInc, false>(sz);
    case kDec: return mem ? UnaryFor<kDec, true>(sz) : UnaryFor<kDec, false>(sz);
    case kNot: return mem ? UnaryFor<kNot, true>(sz) : UnaryFor<kNot, false>(sz);
    default: return mem ? UnaryFor<kNeg, true>(sz) : UnaryFor<kNeg, false>(sz);
    }
}

template <MulOp Op, bool Mem>
Handler MulFor(int sz) {
    return sz == 0 ? &MulDivH<Op, uint8_t, Mem> : sz == 1 ? &MulDivH<Op, uint16_t, Mem> : &MulDivH<Op, uint32_t, Mem>;
}
// F6/F7 pass ModRM reg minus 4 here, so kMul, kImul1, kDiv and kIdiv must stay numbered 0 to 3 in
// that order.
Handler MulHandler(int op, int sz, bool mem) {
    switch (op) {
    case kMul: return mem ? MulFor<kMul, true>(sz) : MulFor<kMul, false>(sz);
    case kImul1: return mem ? MulFor<kImul1, true>(sz) : MulFor<kImul1, false>(sz);
    case kDiv: return mem ? MulFor<kDiv, true>(sz) : MulFor<kDiv, false>(sz);
    default: return mem ? MulFor<kIdiv, true>(sz) : MulFor<kIdiv, false>(sz);
    }
}

template <ShOp Op, bool Mem>
Handler ShiftFor(int sz) {
    return sz == 0 ? &ShiftH<Op, uint8_t, Mem> : sz == 1 ? &ShiftH<Op, uint16_t, Mem> : &ShiftH<Op, uint32_t, Mem>;
}
// op is the raw ModRM reg field of the shift group, so the enumerators must match the encoding.
Handler ShiftHandler(int op, int sz, bool mem) {
    switch (op) {
    case kRol: return mem ? ShiftFor<kRol, true>(sz) : ShiftFor<kRol, false>(sz);
    case kRor: return mem ? ShiftFor<kRor, true>(sz) : ShiftFor<kRor, false>(sz);
    case kRcl: return mem ? ShiftFor<kRcl, true>(sz) : ShiftFor<kRcl, false>(sz);
    case kRcr: return mem ? ShiftFor<kRcr, true>(sz) : ShiftFor<kRcr, false>(sz);
    // Both encodings of the left shift share one set of instances, so no handler is instantiated
    // for kSal.
    case kShl:
    case kSal: return mem ? ShiftFor<kShl, true>(sz) : ShiftFor<kShl, false>(sz);
    case kShr: return mem ? ShiftFor<kShr, true>(sz) : ShiftFor<kShr, false>(sz);
    default: return mem ? ShiftFor<kSar, true>(sz) : ShiftFor<kSar, false>(sz);
    }
}

template <BtOp Op, bool Mem, bool RegOff>
Handler BtFor(int sz) {
    // Bit tests have no byte form: sz is expected to be 1 or 2, and a 0 would fall through to the
    // 32-bit instance.
    return sz == 1 ? &BtH<Op, uint16_t, Mem, RegOff> : &BtH<Op, uint32_t, Mem, RegOff>;
}
// regOff tells the handler whether the bit number comes from a register or from the immediate. The
// macro expands to a return statement, so the cases below do not fall into each other.
Handler BtHandler(int op, int sz, bool mem, bool regOff) {
#define KPX_BT(OP)                                                                 \
    return mem ? (regOff ? BtFor<OP, true, true>(sz) : BtFor<OP, true, false>(sz)) \
               : (regOff ? BtFor<OP, false, true>(sz) : BtFor<OP, false, false>(sz))
    switch (op) {
    case kBt: KPX_BT(kBt);
    case kBts: KPX_BT(kBts);
    case kBtr: KPX_BT(kBtr);
    default: KPX_BT(kBtc);
    }
#undef KPX_BT
}

template <int CC>
constexpr Handler kJccOne = &JccH<CC>;
// Indexed by the low four bits of the opcode, which are the condition code in both the short
// 70..7F and the long 0F 80..8F jumps.
constexpr Handler kJcc[16] = {kJccOne<0>,  kJccOne<1>,  kJccOne<2>,  kJccOne<3>, kJccOne<4>,  kJccOne<5>,
                              kJccOne<6>,  kJccOne<7>,  kJccOne<8>,  kJccOne<9>, kJccOne<10>, kJccOne<11>,
                              kJccOne<12>, kJccOne<13>, kJccOne<14>, kJccOne<15>};

// The sequence argument carries no data; it exists so that CC... can be deduced and expanded into
// one table entry per condition. Callers pass a sequence of 16 and mask cc with 15, which keeps
// the index in range.
template <bool Mem, int... CC>
constexpr Handler SetccPick(int cc, std::integer_sequence<int, CC...>) {
    constexpr Handler t[] = {&SetccH<CC, Mem>...};
    return t[cc];
}
// Works as SetccPick does, with the operand width T as a further fixed parameter.
template <class T, bool Mem, int... CC>
constexpr Handler CmovPick(int cc, std::integer_sequence<int, CC...>) {
    constexpr Handler t[] = {&CmovH<CC, T, Mem>...};
    return t[cc];
}

template <StrOp Op, bool A16>
Handler StrFor(int sz) {
    return sz == 0 ? &StrH<Op, uint8_t, A16> : sz == 1 ? &StrH<Op, uint16_t, A16> : &StrH<Op, uint32_t, A16>;
}
// a16 comes from the 67 prefix and selects the handlers for 16-bit addressing. It is independent
// of sz, which follows the opcode and the 66 prefix.
Handler StrHandler(StrOp op, int sz, bool a16) {
    switch (op) {
    case kMovs: return a16 ? StrFor<kMovs, true>(sz) : StrFor<kMovs, false>(sz);
    case kCmps: return a16 ? StrFor<kCmps, true>(sz) : StrFor<kCmps, false>(sz);
    case kStos: return a16 ? StrFor<kStos, true>(sz) : StrFor<kStos, false>(sz);
    case kLods: return a16 ? StrFor<kLods, true>(sz) : StrFor<kLods, false>(sz);
    default: return a16 ? StrFor<kScas, true>(sz) : StrFor<kScas, false>(sz);
    }
}

// ---------------------------------------------------------------------------

struct FetchFailed {
    // Address of the byte that could not be fetched, which may lie well past the start of the
    // instruction.
    uint32_t address;
};
// Thrown for bytes that are refused although they could be read; kind separates invalid opcodes
// from unsupported ones.
struct Undefined {
    FaultKind kind;
};

// Marks an absent base or index. Real register numbers are 0 to 7, so 8 cannot collide with one.
constexpr uint8_t kNone = 8;

// Byte offset of register r of the given size in Cpu::r.
inline uint8_t RegOff(int r, int size) {
    // Byte registers 4 to 7 are AH, CH, DH and BH, the second byte of the first four registers.
    // For example r = 7 gives (7 - 4) * 4 + 1 = 13, the high byte of EBX. Using the wrong size
    // here would select a different register, not just a different width.
    if (size == 1) return uint8_t(r < 4 ? r * 4 : (r - 4) * 4 + 1);
    return uint8_t(r * 4);
}

// Holds the state of one decode and is used for one instruction: Decode clears the output record,
// but not the cursor or the prefix flags. It writes through a reference, so after an exception the
// caller's Insn is partly filled.
class Decoder {
public:
    // end is exclusive: the byte at end itself may not be fetched.
    Decoder(uint32_t eip, uint32_t end, Insn& out) : pc_(eip), start_(eip), end_(end), in_(out) {}

    bool Decode();

private:
    // Decoding runs ahead of execution, past the end of a unit into arena
    // bytes no object owns (the sanitizer's padding): a fetch, not a read of
    // an object.
    __attribute__((no_sanitize_address)) uint8_t Byte() {
        // An instruction may be at most 15 bytes long, prefixes included, so asking for a
        // sixteenth is an invalid opcode. This test comes first, so an overlong instruction that
        // also reaches the end reports the invalid opcode and not a fetch failure.
        if (pc_ - start_ >= 15) throw Undefined{FaultKind::kInvalidOpcode};
        // Tested before the read, so no byte at or past end_ is touched, and pc_ still names the
        // missing byte when the exception leaves.
        if (pc_ >= end_) throw FetchFailed{pc_};
        return *static_cast<const uint8_t*>(HostPtr(pc_++));
    }
    // Assembles a little-endian value of 1, 2 or 4 bytes, zero-extended. Each byte is fetched in
    // its own statement because the order of calls within one expression would not be fixed.
    uint32_t Imm(int size) {
        uint32_t v = Byte();
        if (size >= 2) v |= uint32_t(Byte()) << 8;
        if (size == 4) {
            v |= uint32_t(Byte()) << 16;
            v |= uint32_t(Byte()) << 24;
        }
        return v;
    }
    // Sign-extends to 32 bits: byte 0xF0 becomes 0xFFFFFFF0. The low half is then also the correct
    // 16-bit extension.
    uint32_t ImmS8() { return uint32_t(int32_t(int8_t(Byte()))); }

    // Reads a ModRM byte and, for a memory operand, its SIB and
    // displacement.  Fills rd/rs for register operands per the caller.
    void ModRM() {
        // Call this right after the opcode and before any immediate, since the SIB byte and
        // displacement come in between. For example 8B 44 8D 08 gives mod 1, reg 0, rm 4; SIB 8D
        // gives scale 2, index 1 and base 5, and the displacement is 8. That is a load of EAX from
        // EBP + ECX * 4 + 8.
        hasModRM_ = true;
        uint8_t b = Byte();
        mod_ = b >> 6;
        reg_ = (b >> 3) & 7;
        rm_ = b & 7;
        // With mod 3 the operand is a register and no further bytes follow; the address fields
        // keep what Decode put there.
        if (mod_ == 3) return;
        in_.base = kNone;
        in_.index = kNone;
        in_.scale = 0;
        in_.disp = 0;
        if (asz_) {
            // The fixed 16-bit register pairs, by rm: BX+SI, BX+DI, BP+SI, BP+DI, then SI, DI, BP
            // and BX alone.
            static constexpr uint8_t kBase[8] = {kEbx, kEbx, kEbp, kEbp, kEsi, kEdi, kEbp, kEbx};
            static constexpr uint8_t kIndex[8] = {kEsi, kEdi, kEsi, kEdi, kNone, kNone, kNone, kNone};
            // Gives the handler the mask for 16-bit addresses, so that a sum such as 0xFFFF + 2
            // wraps to 1.
            in_.amask = 0xFFFF;
            // This slot would be plain BP; the encoding uses it for a bare 16-bit displacement, so
            // base and index stay absent.
            if (mod_ == 0 && rm_ == 6) {
                in_.disp = Imm(2);
                return;
            }
            in_.base = kBase[rm_];
            in_.index = kIndex[rm_];
            if (mod_ == 1) in_.disp = ImmS8();
            // A 16-bit displacement is sign-extended so that it can be added in 32 bits; the mask
            // then cuts the sum back to 16.
            if (mod_ == 2) in_.disp = uint32_t(int32_t(int16_t(Imm(2))));
            return;
        }
        in_.amask = 0xFFFFFFFF;
        // rm 4 does not mean ESP here but announces a SIB byte. ESP as a base is reached through
        // the SIB base field.
        if (rm_ == 4) {
            uint8_t sib = Byte();
            uint8_t base = sib & 7, index = (sib >> 3) & 7;
            // Kept as a shift count from 0 to 3, not as the factor 1, 2, 4 or 8.
            in_.scale = sib >> 6;
            // ESP cannot be an index; its number 4 means that there is none.
            in_.index = index == 4 ? kNone : index;
            // Base 5 means EBP except under mod 0, where a 32-bit displacement takes its place. As
            // mod is 0, neither of the displacement reads at the end of the method runs a second
            // time.
            if (base == 5 && mod_ == 0) {
                in_.disp = Imm(4);
            } else {
                in_.base = base;
            }
        } else if (rm_ == 5 && mod_ == 0) {
            // Under mod 0, rm 5 is an absolute 32-bit address with no base register.
            in_.disp = Imm(4);
            return;
        } else {
            in_.base = rm_;
        }
        if (mod_ == 1) in_.disp = ImmS8();
        if (mod_ == 2) in_.disp = Imm(4);
    }
    // Meaningful after ModRM has run; before that mod_ is 0 and this returns true.
    bool Mem() const { return mod_ != 3; }

    void Set(Handler h) { in_.fn = h; }
    // Both this and Unsupported are noreturn, which is why many cases below end in one of them
    // without a break or return.
    [[noreturn]] void Invalid() { throw Undefined{FaultKind::kInvalidOpcode}; }
    [[noreturn]] void Unsupported() { throw Undefined{FaultKind::kUnsupported}; }

    int VSize() const { return osz_ ? 2 : 4; }
    // Maps a byte count to a table row: 1 to 0, 2 to 1, and 4 to 2.
    static int Idx(int size) { return size == 1 ? 0 : size == 2 ? 1 : 2; }

    // Two-operand ALU forms of the 00..3F block and of 84/85 (TEST).
    void AluModRM(int op, int size, bool toReg) {
        ModRM();
        int sz = Idx(size);
        // toReg says which ModRM field is the destination. With two registers the forms differ
        // just in that, so both use kRR: 01 C8 and 03 C1 each yield rd = 0 and rs = 4, which is
        // ADD EAX, ECX.
        if (toReg) {
            in_.rd = RegOff(reg_, size);
            if (Mem()) {
                Set(AluHandler(op, sz, kRM));
            } else {
                in_.rs = RegOff(rm_, size);
                Set(AluHandler(op, sz, kRR));
            }
        } else {
            in_.rs = RegOff(reg_, size);
            if (Mem()) {
                Set(AluHandler(op, sz, kMR));
            } else {
                in_.rd = RegOff(rm_, size);
                Set(AluHandler(op, sz, kRR));
            }
        }
    }
    // r/m destination with immediate (grp1, C6/C7 MOV, F6/F7 TEST)
    void RmImm(Handler reg, Handler mem, int size, uint32_t imm) {
        // The caller has already fetched imm, after calling ModRM. The register offset is worked
        // out here, so callers need to supply just the two handlers and the operand size.
        in_.imm = imm;
        if (Mem()) {
            Set(mem);
        } else {
            in_.rd = RegOff(rm_, size);
            Set(reg);
        }
    }

    void DecodeTwoByte();
    void DecodeX87(uint8_t op);
    // Relative jumps count from the end of the instruction, so every byte must have been fetched
    // before this is called. At 0x1000, EB FE reads rel = 0xFFFFFFFE with pc_ at 0x1002, and the
    // wrapped sum is 0x1000, a jump to itself.
    void Jump(uint32_t rel) { in_.imm = pc_ + rel; }

    // pc_ is the next byte to fetch. start_ stays fixed and serves the 15-byte limit and the final
    // length.
    uint32_t pc_, start_, end_;
    Insn& in_;
    // hasModRM_ is needed beside mod_: the initial mod_ of 0 looks like a memory operand, so the
    // LOCK check could not otherwise tell that an instruction has no ModRM byte.
    bool osz_ = false, asz_ = false, lock_ = false, fsgs_ = false, hasModRM_ = false;
    // The string opcodes alone read this. Elsewhere the prefix is consumed without effect, so F3
    // 90 decodes as a plain NOP.
    int rep_ = 0;  // 1 F3, 2 F2
    uint8_t mod_ = 0, reg_ = 0, rm_ = 0;
    // Set when control cannot run on into the following byte: returns, unconditional jumps and
    // software interrupts. Calls and conditional jumps leave it false.
    bool ends_ = false;
};

// Fills the record and returns true if straight-line code stops at this instruction. Refusals and
// failed fetches leave by exception.
bool Decoder::Decode() {
    // Resets the record so that nothing from an earlier use of it survives. Base and index must
    // then be set to kNone explicitly, since 0 would mean EAX.
    in_ = Insn{};
    in_.eip = start_;
    in_.amask = 0xFFFFFFFF;
    in_.base = kNone;
    in_.index = kNone;
    uint8_t op;
    // Collects prefixes in any order and number. continue goes back to the loop for another byte,
    // whereas the default break leaves the switch and the break after it leaves the loop. Of
    // several F2 and F3 prefixes the last one wins, and each prefix counts towards the 15-byte
    // limit.
    for (;;) {
        op = Byte();
        switch (op) {
        case 0x66: osz_ = true; continue;
        case 0x67: asz_ = true; continue;
        case 0xF2: rep_ = 2; continue;
        case 0xF3: rep_ = 1; continue;
        case 0xF0: lock_ = true; continue;
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E: continue;  // flat segments
        case 0x64:
        case 0x65: fsgs_ = true; continue;
        default: break;
        }
        break;
    }
    // The width is fixed here because the prefixes are now complete; v is in bytes, vi is its
    // table row.
    const int v = VSize();
    const int vi = Idx(v);

    // Bits 3 to 5 are the operation and the low three bits the form. For example 0x2B gives 5,
    // SUB, and form 3: full width, register destination. Low bits 6 and 7 are other instructions
    // and go to the switch.
    if (op < 0x40 && (op & 7) < 6) {  // ADD OR ADC SBB AND SUB XOR CMP
        int aluop = op >> 3;
        switch (op & 7) {
        case 0: AluModRM(aluop, 1, false); break;
        case 1: AluModRM(aluop, v, false); break;
        case 2: AluModRM(aluop, 1, true); break;
        case 3: AluModRM(aluop, v, true); break;
        case 4:
            // Offset 0 is AL, or AX or EAX in the wider form below; these encodings name the
            // accumulator without a ModRM byte.
            in_.rd = 0;
            in_.imm = Imm(1);
            Set(AluHandler(aluop, 0, kRI));
            break;
        default:
            in_.rd = 0;
            in_.imm = Imm(v);
            Set(AluHandler(aluop, vi, kRI));
            break;
        }
    } else {
        switch (op) {
        case 0x0F: DecodeTwoByte(); break;
        // The four decimal adjustments in opcode order: DAA, DAS, AAA, AAS.
        case 0x27: Set(&BcdH<0>); break;
        case 0x2F: Set(&BcdH<1>); break;
        case 0x37: Set(&BcdH<2>); break;
        case 0x3F: Set(&BcdH<3>); break;
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x47:
            in_.rd = RegOff(op & 7, v);
            Set(UnaryHandler(kInc, vi, false));
            break;
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
            in_.rd = RegOff(op & 7, v);
            Set(UnaryHandler(kDec, vi, false));
            break;
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57:
            in_.rd = RegOff(op & 7, v);
            Set(osz_ ? &PushRegH<uint16_t> : &PushRegH<uint32_t>);
            break;
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
            in_.rd = RegOff(op & 7, v);
            Set(osz_ ? &PopRegH<uint16_t> : &PopRegH<uint32_t>);
            break;
        case 0x60: Set(osz_ ? &PushaH<uint16_t> : &PushaH<uint32_t>); break;
        case 0x61: Set(osz_ ? &PopaH<uint16_t> : &PopaH<uint32_t>); break;
        case 0x68:
            in_.imm = Imm(v);
            Set(osz_ ? &PushImmH<uint16_t> : &PushImmH<uint32_t>);
            break;
        case 0x6A:
            // A single byte is extended to the full operand, so 6A FF pushes all ones.
            in_.imm = ImmS8();
            Set(osz_ ? &PushImmH<uint16_t> : &PushImmH<uint32_t>);
            break;
        case 0x69:
        case 0x6B: {
            ModRM();
            in_.rd = RegOff(reg_, v);
            if (!Mem()) in_.rs = RegOff(rm_, v);
            // The immediate comes after any SIB and displacement, so it can be read only once
            // ModRM has run. The last template argument, true, selects the handler with an
            // immediate factor.
            in_.imm = op == 0x69 ? Imm(v) : ImmS8();
            if (osz_)
                Set(Mem() ? &Imul2H<uint16_t, true, true> : &Imul2H<uint16_t, false, true>);
            else
                Set(Mem() ? &Imul2H<uint32_t, true, true> : &Imul2H<uint32_t, false, true>);
            break;
        }
        case 0x70:
        case 0x71:
        case 0x72:
        case 0x73:
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77:
        case 0x78:
        case 0x79:
        case 0x7A:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F: {
            // The displacement is read before the 16-bit refusal, so a jump cut off by the end of
            // the range reports a fetch failure instead.
            uint32_t rel = ImmS8();
            Jump(rel);
            if (osz_) Unsupported();  // a 16-bit instruction pointer
            Set(kJcc[op & 15]);
            break;
        }
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83: {
            ModRM();
            int size = (op & 1) ? v : 1;
            // 82 behaves as 80, both byte-sized. 83 pairs a full-width operand with one
            // sign-extended byte: 83 C0 FF adds 0xFFFFFFFF to EAX, which is minus one.
            uint32_t imm = op == 0x81 ? Imm(v) : op == 0x83 ? ImmS8() : Imm(1);
            RmImm(AluHandler(reg_, Idx(size), kRI), AluHandler(reg_, Idx(size), kMI), size, imm);
            break;
        }
        case 0x84: AluModRM(kTest, 1, false); break;
        case 0x85: AluModRM(kTest, v, false); break;
        case 0x86:
        case 0x87: {
            ModRM();
            int size = op == 0x86 ? 1 : v;
            // In the exchange the reg field is rd and the r/m operand is rs or memory; the
            // accumulator forms 91 to 97 fill the fields likewise with EAX as rd.
            in_.rd = RegOff(reg_, size);
            if (!Mem()) in_.rs = RegOff(rm_, size);
            Set(Mem() ? XchgFor<true>(Idx(size)) : XchgFor<false>(Idx(size)));
            break;
        }
        case 0x88:
        case 0x89:
        case 0x8A:
        case 0x8B: {
            ModRM();
            int size = (op & 1) ? v : 1;
            // Bit 1 of the opcode gives the direction and bit 0 the width, so 8B is a full-width
            // load into the reg field.
            bool toReg = op & 2;
            if (toReg) {
                in_.rd = RegOff(reg_, size);
                if (!Mem()) in_.rs = RegOff(rm_, size);
                Set(kMovTab[Idx(size)][Mem() ? kRM : kRR]);
            } else {
                in_.rs = RegOff(reg_, size);
                if (!Mem()) in_.rd = RegOff(rm_, size);
                Set(kMovTab[Idx(size)][Mem() ? kMR : kRR]);
            }
            break;
        }
        case 0x8D:
            ModRM();
            // LEA computes an address, so a register operand has no meaning and is refused.
            if (!Mem()) Invalid();
            in_.rd = RegOff(reg_, v);
            Set(osz_ ? &LeaH<uint16_t> : &LeaH<uint32_t>);
            break;
        case 0x8F:
            ModRM();
            // Just reg 0 of this opcode is POP.
            if (reg_ != 0) Invalid();
            if (Mem()) {
                Set(osz_ ? &PopMemH<uint16_t> : &PopMemH<uint32_t>);
            } else {
                in_.rd = RegOff(rm_, v);
                Set(osz_ ? &PopRegH<uint16_t> : &PopRegH<uint32_t>);
            }
            break;
        // This would be XCHG EAX, EAX by the pattern of the cases below; it goes to the no-op
        // handler.
        case 0x90: Set(&NopH); break;
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x94:
        case 0x95:
        case 0x96:
        case 0x97:
            in_.rd = 0;
            in_.rs = RegOff(op & 7, v);
            Set(osz_ ? &XchgH<uint16_t, false> : &XchgH<uint32_t, false>);
            break;
        // 98 widens within the accumulator (CBW, CWDE); 99 spreads its sign into the D register
        // (CWD, CDQ).
        case 0x98: Set(osz_ ? &ConvH<uint16_t, 0> : &ConvH<uint32_t, 0>); break;
        case 0x99: Set(osz_ ? &ConvH<uint16_t, 1> : &ConvH<uint32_t, 1>); break;
        case 0x9B: Set(&NopH); break;  // WAIT: exceptions are masked, nothing is pending
        case 0x9C: Set(osz_ ? &PushfH<uint16_t> : &PushfH<uint32_t>); break;
        case 0x9D: Set(osz_ ? &PopfH<uint16_t> : &PopfH<uint32_t>); break;
        case 0x9E: Set(&SahfH); break;
        case 0x9F: Set(&LahfH); break;
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3: {
            int size = (op & 1) ? v : 1;
            // The address stands directly after the opcode, without a ModRM byte. Its length
            // follows the address size, not the operand size: A1 with prefix 66 still reads four
            // address bytes but loads AX. Base and index remain absent from the setup above.
            in_.disp = Imm(asz_ ? 2 : 4);
            in_.amask = asz_ ? 0xFFFF : 0xFFFFFFFF;
            if (op & 2) {
                in_.rs = 0;
                Set(kMovTab[Idx(size)][kMR]);
            } else {
                in_.rd = 0;
                Set(kMovTab[Idx(size)][kRM]);
            }
            break;
        }
        case 0xA4:
        case 0xA5:
        case 0xA6:
        case 0xA7:
        case 0xAA:
        case 0xAB:
        case 0xAC:
        case 0xAD:
        case 0xAE:
        case 0xAF: {
            int size = (op & 1) ? v : 1;
            // The chain works on ascending opcode pairs, so the order of the comparisons matters.
            // For example 0xAB fails the first two tests and passes the third, giving STOS at full
            // width.
            StrOp sop = op <= 0xA5 ? kMovs : op <= 0xA7 ? kCmps : op <= 0xAB ? kStos : op <= 0xAD ? kLods : kScas;
            // Passes the repeat prefix to the handler: 0 for none, 1 for F3, 2 for F2.
            in_.sub = uint8_t(rep_);
            Set(StrHandler(sop, Idx(size), asz_));
            break;
        }
        case 0xA8:
            in_.rd = 0;
            in_.imm = Imm(1);
            Set(AluHandler(kTest, 0, kRI));
            break;
        case 0xA9:
            in_.rd = 0;
            in_.imm = Imm(v);
            Set(AluHandler(kTest, vi, kRI));
            break;
        case 0xB0:
        case 0xB1:
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB7:
            // Size 1 is needed for the offset, as B4 to B7 name the high bytes: B4 loads AH at
            // offset 1.
            in_.rd = RegOff(op & 7, 1);
            in_.imm = Imm(1);
            Set(kMovTab[0][kRI]);
            break;
        case 0xB8:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF:
            in_.rd = RegOff(op & 7, v);
            in_.imm = Imm(v);
            Set(kMovTab[vi][kRI]);
            break;
        case 0xC0:
        case 0xC1:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3: {
            ModRM();
            int size = (op & 1) ? v : 1;
            // sub = 1 marks the forms D2 and D3, whose count is in CL and so is unknown until the
            // instruction runs. The others have it in imm: a fetched byte for C0 and C1, and the
            // constant 1 for D0 and D1.
            in_.sub = op >= 0xD2 ? 1 : 0;
            in_.imm = op <= 0xC1 ? Imm(1) : 1;
            if (!Mem()) in_.rd = RegOff(rm_, size);
            Set(ShiftHandler(reg_, Idx(size), Mem()));
            break;
        }
        case 0xC2:
        case 0xC3:
            // imm is the number of argument bytes the return releases, 0 for the plain form.
            in_.imm = op == 0xC2 ? Imm(2) : 0;
            if (osz_) Unsupported();
            Set(&RetH);
            ends_ = true;
            break;
        case 0xC6:
        case 0xC7: {
            ModRM();
            if (reg_ != 0) Invalid();
            int size = op == 0xC6 ? 1 : v;
            RmImm(kMovTab[Idx(size)][kRI], kMovTab[Idx(size)][kMI], size, Imm(size));
            break;
        }
        case 0xC8:
            // ENTER has two immediates, and their order is fixed: first the 16-bit frame size,
            // then the nesting level byte.
            in_.imm = Imm(2);
            in_.sub = uint8_t(Imm(1));
            if (osz_) Unsupported();
            Set(&EnterH);
            break;
        case 0xC9: Set(osz_ ? &LeaveH<uint16_t> : &LeaveH<uint32_t>); break;
        case 0xCC:
            // INT3 has no operand byte, so its vector 3 is supplied here; CD reads the vector from
            // the instruction. Both go through FaultH, which takes the kind from sub and the
            // vector from imm.
            in_.imm = 3;
            in_.sub = uint8_t(FaultKind::kInterrupt);
            Set(&FaultH);
            ends_ = true;
            break;
        case 0xCD:
            in_.imm = Imm(1);
            in_.sub = uint8_t(FaultKind::kInterrupt);
            Set(&FaultH);
            ends_ = true;
            break;
        case 0xD4:
            in_.imm = Imm(1);
            Set(&AamH);
            break;
        case 0xD5:
            in_.imm = Imm(1);
            Set(&AadH);
            break;
        case 0xD7:
            // XLAT has no ModRM byte to settle the address width, so the mask is set here.
            in_.amask = asz_ ? 0xFFFF : 0xFFFFFFFF;
            Set(&XlatH);
            break;
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: DecodeX87(op); break;
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3: {
            uint32_t rel = ImmS8();
            Jump(rel);
            if (osz_) Unsupported();
            // Records the 67 prefix, which for these instructions selects CX instead of ECX as the
            // counter.
            in_.aux = asz_ ? 1 : 0;
            // The instances stand for LOOPNE, LOOPE, LOOP and JECXZ in opcode order, though their
            // template numbers are 2, 1, 0, 3.
            Set(op == 0xE0 ? &LoopH<2> : op == 0xE1 ? &LoopH<1> : op == 0xE2 ? &LoopH<0> : &LoopH<3>);
            break;
        }
        case 0xE8:
        case 0xE9:
        case 0xEB: {
            uint32_t rel = op == 0xEB ? ImmS8() : Imm(4);
            if (osz_) Unsupported();
            Jump(rel);
            Set(op == 0xE8 ? &CallH : &JmpH);
            // A call leaves ends_ false, because its return comes back to the next byte; both
            // plain jumps set it.
            ends_ = op != 0xE8;
            break;
        }
        // The template number picks the operation: CMC, CLC, STC, CLD and STD, in the order of
        // these lines.
        case 0xF5: Set(&FlagOpH<2>); break;
        case 0xF8: Set(&FlagOpH<0>); break;
        case 0xF9: Set(&FlagOpH<1>); break;
        case 0xFC: Set(&FlagOpH<3>); break;
        case 0xFD: Set(&FlagOpH<4>); break;
        case 0xF6:
        case 0xF7: {
            ModRM();
            int size = op == 0xF6 ? 1 : v;
            int sz = Idx(size);
            // TEST is the one member of this group with an immediate, so Imm is called in this
            // branch alone; reading it for the others would swallow the start of the next
            // instruction. Encodings 0 and 1 are both treated as TEST.
            if (reg_ <= 1) {
                RmImm(AluHandler(kTest, sz, kRI), AluHandler(kTest, sz, kMI), size, Imm(size));
            } else if (reg_ <= 3) {
                if (!Mem()) in_.rd = RegOff(rm_, size);
                Set(UnaryHandler(reg_ == 2 ? kNot : kNeg, sz, Mem()));
            } else {
                if (!Mem()) in_.rd = RegOff(rm_, size);
                Set(MulHandler(reg_ - 4, sz, Mem()));
            }
            break;
        }
        case 0xFE:
        case 0xFF: {
            ModRM();
            int size = op == 0xFE ? 1 : v;
            if (reg_ <= 1) {
                if (!Mem()) in_.rd = RegOff(rm_, size);
                Set(UnaryHandler(reg_ == 0 ? kInc : kDec, Idx(size), Mem()));
                break;
            }
            // The byte opcode has INC and DEC and nothing else, so this must come before the reg
            // tests, which apply to FF.
            if (op == 0xFE) Invalid();
            if (reg_ == 3 || reg_ == 5) Unsupported();  // far call and jump
            if (reg_ == 7) Invalid();
            if (reg_ == 6) {
                if (Mem()) {
                    Set(osz_ ? &PushMemH<uint16_t> : &PushMemH<uint32_t>);
                } else {
                    in_.rd = RegOff(rm_, v);
                    Set(osz_ ? &PushRegH<uint16_t> : &PushRegH<uint32_t>);
                }
                break;
            }
            if (osz_) Unsupported();  // a 16-bit instruction pointer
            // The target of an indirect call or jump is a full 32-bit register; osz_ has already
            // been refused.
            if (!Mem()) in_.rd = RegOff(rm_, 4);
            if (reg_ == 2)
                Set(Mem() ? &CallIndH<true> : &CallIndH<false>);
            else
                Set(Mem() ? &JmpIndH<true> : &JmpIndH<false>);
            // True for the jump, reg 4; the call, reg 2, can return to the next byte.
            ends_ = reg_ == 4;
            break;
        }
        // Segment registers, far transfers, I/O, system instructions.
        case 0x06:
        case 0x07:
        case 0x0E:
        case 0x16:
        case 0x17:
        case 0x1E:
        case 0x1F:
        case 0x62:
        case 0x63:
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F:
        case 0x8C:
        case 0x8E:
        case 0x9A:
        case 0xC4:
        case 0xC5:
        case 0xCA:
        case 0xCB:
        case 0xCE:
        case 0xCF:
        case 0xE4:
        case 0xE5:
        case 0xE6:
        case 0xE7:
        case 0xEA:
        case 0xEC:
        case 0xED:
        case 0xEE:
        case 0xEF:
        case 0xF1:
        case 0xF4:
        case 0xFA:
        case 0xFB: Unsupported();
        default: Invalid();
        }
    }
    // Tested after the whole instruction is read, so an invalid opcode or a failed fetch met on
    // the way takes precedence. It applies whether or not the instruction addresses memory.
    if (fsgs_) Unsupported();
    // LOCK means nothing to a single processor; it is accepted with a memory
    // operand and refused elsewhere, as the processor does.
    if (lock_ && !(hasModRM_ && Mem())) Invalid();
    // Counts prefixes as well. Byte stops at 15, so the value fits.
    in_.len = uint8_t(pc_ - start_);
    return ends_;
}

// Continues after the 0F escape on the same cursor. Returning goes back to Decode, which still
// applies the segment and LOCK checks and sets the length.
void Decoder::DecodeTwoByte() {
    const int v = VSize();
    const int vi = Idx(v);
    uint8_t op = Byte();
    if (op >= 0x40 && op <= 0x4F) {  // CMOVcc
        ModRM();
        // The destination is the reg field; the source is a register or memory, and the low four
        // opcode bits are the condition.
        in_.rd = RegOff(reg_, v);
        if (!Mem()) in_.rs = RegOff(rm_, v);
        auto seq = std::make_integer_sequence<int, 16>{};
        if (osz_)
            Set(Mem() ? CmovPick<uint16_t, true>(op & 15, seq) : CmovPick<uint16_t, false>(op & 15, seq));
        else
            Set(Mem() ? CmovPick<uint32_t, true>(op & 15, seq) : CmovPick<uint32_t, false>(op & 15, seq));
        return;
    }
    if (op >= 0x80 && op <= 0x8F) {  // Jcc rel32
        uint32_t rel = Imm(4);
        if (osz_) Unsupported();
        Jump(rel);
        Set(kJcc[op & 15]);
        return;
    }
    if (op >= 0x90 && op <= 0x9F) {  // SETcc
        ModRM();
        // The result is one byte, so rm 4 to 7 mean AH to BH. The reg field is ignored.
        if (!Mem()) in_.rd = RegOff(rm_, 1);
        auto seq = std::make_integer_sequence<int, 16>{};
        Set(Mem() ? SetccPick<true>(op & 15, seq) : SetccPick<false>(op & 15, seq));
        return;
    }
    if (op >= 0xC8) {  // BSWAP
        in_.rd = RegOff(op & 7, 4);
        if (osz_) Invalid();
        Set(&BswapH);
        return;
    }
    switch (op) {
    case 0x0B: Invalid();  // UD2
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
        // The operand has no effect but its bytes must be consumed, or the next instruction would
        // start in the wrong place: 0F 1F 44 00 00 is five bytes long.
        ModRM();  // hint and multi-byte NOPs
        Set(&NopH);
        return;
    case 0xA3:
    case 0xAB:
    case 0xB3:
    case 0xBB: {
        ModRM();
        // rs holds the bit number and the r/m operand the bits. The number is known only at run
        // time, so nothing is masked here, unlike in the immediate form.
        in_.rs = RegOff(reg_, v);
        if (!Mem()) in_.rd = RegOff(rm_, v);
        int bop = op == 0xA3 ? kBt : op == 0xAB ? kBts : op == 0xB3 ? kBtr : kBtc;
        Set(BtHandler(bop, vi, Mem(), true));
        return;
    }
    case 0xBA: {
        ModRM();
        if (reg_ < 4) Invalid();
        if (!Mem()) in_.rd = RegOff(rm_, v);
        // v * 8 - 1 is 15 or 31, so the bit number wraps within the operand: 20 stays 20 for 32
        // bits and becomes 4 for 16.
        in_.imm = Imm(1) & (v * 8 - 1);
        // reg 4 to 7 become BT, BTS, BTR and BTC, so those enumerators must be numbered 0 to 3.
        Set(BtHandler(reg_ - 4, vi, Mem(), false));
        return;
    }
    case 0xA4:
    case 0xA5:
    case 0xAC:
    case 0xAD: {
        ModRM();
        in_.rs = RegOff(reg_, v);
        if (!Mem()) in_.rd = RegOff(rm_, v);
        // Odd opcodes take the count from CL and have no immediate byte; even ones are followed by
        // one. Reading it in both cases would misplace the next instruction.
        in_.sub = (op & 1) ? 1 : 0;
        if (!(op & 1)) in_.imm = Imm(1);
        bool left = op < 0xA8;
        if (osz_)
            Set(left ? (Mem() ? &ShldH<true, uint16_t, true> : &ShldH<true, uint16_t, false>)
                     : (Mem() ? &ShldH<false, uint16_t, true> : &ShldH<false, uint16_t, false>));
        else
            Set(left ? (Mem() ? &ShldH<true, uint32_t, true> : &ShldH<true, uint32_t, false>)
                     : (Mem() ? &ShldH<false, uint32_t, true> : &ShldH<false, uint32_t, false>));
        return;
    }
    case 0xAF:
        ModRM();
        in_.rd = RegOff(reg_, v);
        if (!Mem()) in_.rs = RegOff(rm_, v);
        if (osz_)
            Set(Mem() ? &Imul2H<uint16_t, true, false> : &Imul2H<uint16_t, false, false>);
        else
            Set(Mem() ? &Imul2H<uint32_t, true, false> : &Imul2H<uint32_t, false, false>);
        return;
    case 0xB0:
    case 0xB1:
    case 0xC0:
    case 0xC1: {
        ModRM();
        int size = (op & 1) ? v : 1;
        // Here reg is the source and r/m the destination, the reverse of the field use for XCHG.
        in_.rs = RegOff(reg_, size);
        if (!Mem()) in_.rd = RegOff(rm_, size);
        if (op <= 0xB1)
            Set(Mem() ? CmpxchgFor<true>(Idx(size)) : CmpxchgFor<false>(Idx(size)));
        else
            Set(Mem() ? XaddFor<true>(Idx(size)) : XaddFor<false>(Idx(size)));
        return;
    }
    case 0xB6:
    case 0xB7:
    case 0xBE:
    case 0xBF: {
        ModRM();
        bool word = op & 1, sign = op >= 0xBE;
        in_.rd = RegOff(reg_, v);
        // The source has its own size, separate from v. In 0F B6 C4, MOVZX EAX, AH, rm 4 as a byte
        // gives offset 1; with v it would give 16, which is ESP.
        if (!Mem()) in_.rs = RegOff(rm_, word ? 2 : 1);
        Handler h;
        if (osz_) {
            if (word)
                h = sign ? (Mem() ? &MovxH<uint16_t, uint16_t, true, true> : &MovxH<uint16_t, uint16_t, true, false>)
                         : (Mem() ? &MovxH<uint16_t, uint16_t, false, true> : &MovxH<uint16_t, uint16_t, false, false>);
            else
                h = sign ? (Mem() ? &MovxH<uint16_t, uint8_t, true, true> : &MovxH<uint16_t, uint8_t, true, false>)
                         : (Mem() ? &MovxH<uint16_t, uint8_t, false, true> : &MovxH<uint16_t, uint8_t, false, false>);
        } else {
            if (word)
                h = sign ? (Mem() ? &MovxH<uint32_t, uint16_t, true, true> : &MovxH<uint32_t, uint16_t, true, false>)
                         : (Mem() ? &MovxH<uint32_t, uint16_t, false, true> : &MovxH<uint32_t, uint16_t, false, false>);
            else
                h = sign ? (Mem() ? &MovxH<uint32_t, uint8_t, true, true> : &MovxH<uint32_t, uint8_t, true, false>)
                         : (Mem() ? &MovxH<uint32_t, uint8_t, false, true> : &MovxH<uint32_t, uint8_t, false, false>);
        }
        Set(h);
        return;
    }
    case 0xBC:
    case 0xBD:
        ModRM();
        in_.rd = RegOff(reg_, v);
        if (!Mem()) in_.rs = RegOff(rm_, v);
        // The first template argument is the direction: false scans up from bit 0 (BSF), true down
        // from the top (BSR).
        if (osz_)
            Set(op == 0xBC ? (Mem() ? &BsfH<false, uint16_t, true> : &BsfH<false, uint16_t, false>)
                           : (Mem() ? &BsfH<true, uint16_t, true> : &BsfH<true, uint16_t, false>));
        else
            Set(op == 0xBC ? (Mem() ? &BsfH<false, uint32_t, true> : &BsfH<false, uint32_t, false>)
                           : (Mem() ? &BsfH<true, uint32_t, true> : &BsfH<true, uint32_t, false>));
        return;
    case 0xC7:
        ModRM();
        // CMPXCHG8B is the one form accepted here; its 8-byte operand must be in memory.
        if (reg_ != 1 || !Mem()) Invalid();
        Set(&Cmpxchg8bH);
        return;
    // These are refused as unsupported, while opcodes with no case of their own are invalid; the
    // two lead to different fault kinds.
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xB2:
    case 0xB4:
    case 0xB5: Unsupported();
    default: Invalid();
    }
}

// x87: the escape opcodes D8..DF.
void Decoder::DecodeX87(uint8_t op) {
    // reg selects the operation, and for register forms rm is the stack slot or a further
    // selector. sub starts out as reg and is overwritten where a handler numbers its operations
    // differently.
    ModRM();
    const int r = reg_;
    in_.sub = uint8_t(r);
    if (Mem()) {
        // The opcode gives the type of the memory operand and reg the operation. Every inner case
        // returns or throws; a case that did neither would run on into the next opcode.
        switch (op) {
        case 0xD8: Set(&FArithMemH_m32); return;
        case 0xDA: Set(&FArithMemH_i32); return;
        case 0xDC: Set(&FArithMemH_m64); return;
        case 0xDE: Set(&FArithMemH_i16); return;
        case 0xD9:
            switch (r) {
            case 0: Set(&FLdMemH_m32); return;
            case 2: Set(&FStMemH_m32); return;
            case 3:
                // For the store handlers, aux = 1 marks the popping form of the same store.
                in_.aux = 1;
                Set(&FStMemH_m32);
                return;
            case 5: Set(&FLdcwH); return;
            case 7: Set(&FNstcwH); return;
            case 1: Invalid();
            default: Unsupported();  // FLDENV, FNSTENV
            }
        case 0xDB:
            switch (r) {
            case 0: Set(&FLdMemH_i32); return;
            case 2: Set(&FStMemH_i32); return;
            case 3:
                in_.aux = 1;
                Set(&FStMemH_i32);
                return;
            case 5: Set(&FLdMemH_m80); return;
            case 7:
                in_.aux = 1;
                Set(&FStMemH_m80);
                return;
            case 1: Unsupported();  // FISTTP
            default: Invalid();
            }
        case 0xDD:
            switch (r) {
            case 0: Set(&FLdMemH_m64); return;
            case 2: Set(&FStMemH_m64); return;
            case 3:
                in_.aux = 1;
                Set(&FStMemH_m64);
                return;
            case 7: Set(&FNstswMemH); return;
            case 5: Invalid();
            default: Unsupported();  // FISTTP, FRSTOR, FNSAVE
            }
        default:  // 0xDF
            switch (r) {
            case 0: Set(&FLdMemH_i16); return;
            case 2: Set(&FStMemH_i16); return;
            case 3:
                in_.aux = 1;
                Set(&FStMemH_i16);
                return;
            case 5: Set(&FLdMemH_i64); return;
            case 7:
                in_.aux = 1;
                Set(&FStMemH_i64);
                return;
            default: Unsupported();  // FISTTP, FBLD, FBSTP
            }
        }
    }
    const int k = rm_;
    // k is the number i of ST(i), left here for the handlers that need a second stack operand.
    in_.rs = uint8_t(k);
    // In DC and DE the subtracting and dividing forms that write ST(i)
    // swap their direct and reversed encodings.
    auto swapped = [](int x) { return x >= 4 ? x ^ 1 : x; };
    switch (op) {
    case 0xD8: Set(&FArithSt0H); return;
    case 0xDC:
        // The compare forms keep sub as 2 or 3 and behave as under D8, with ST(0) as the left
        // operand.
        if (r == 2 || r == 3) {
            Set(&FArithSt0H);  // FCOM2, FCOMP3
            return;
        }
        // Turns the swapped encodings back to the numbering used under D8. DC E9 has r = 5, which
        // becomes 4, so it is FSUB on ST(1) and not the reversed form; values below 4 pass
        // unchanged.
        in_.sub = uint8_t(swapped(r));
        Set(&FArithStiH);
        return;
    case 0xDE:
        if (r == 2) {
            // Uses the number that D8 gives to the popping compare, so the same handler serves
            // this alias.
            in_.sub = 3;  // FCOMP5
            Set(&FArithSt0H);
            return;
        }
        if (r == 3) {
            // DE D9 is the sole valid encoding in this row, so rs is 1 here: the compare is with
            // ST(1), and aux = 2 pops both.
            if (k != 1) Invalid();
            in_.sub = 0;
            in_.aux = 2;  // FCOMPP
            Set(&FComH);
            return;
        }
        in_.sub = uint8_t(swapped(r));
        in_.aux = 1;
        Set(&FArithStiH);
        return;
    case 0xD9:
        switch (r) {
        case 0: Set(&FLdStH); return;
        case 1: Set(&FXchH); return;
        case 2:
            if (k != 0) Invalid();
            Set(&NopH);  // FNOP
            return;
        case 3:
            in_.aux = 1;
            Set(&FStStH);
            return;  // FSTP1
        case 4:
            switch (k) {
            case 0:
                // FUnaryH numbers its operations in sub: 0 is FCHS and 1 FABS here; the last row
                // of D9 adds 2 and 3.
                in_.sub = 0;
                Set(&FUnaryH);
                return;
            case 1:
                in_.sub = 1;
                Set(&FUnaryH);
                return;
            case 4: Set(&FTstH); return;
            case 5: Set(&FXamH); return;
            default: Invalid();
            }
        case 5:
            // The two constants provided are 1.0 (FLD1, k = 0) and 0.0 (FLDZ, k = 6).
            if (k == 0 || k == 6) {
                in_.sub = k == 0 ? 0 : 1;
                Set(&FConstH);
                return;
            }
            if (k == 7) Invalid();
            Unsupported();  // FLDL2T FLDL2E FLDPI FLDLG2 FLDLN2
        case 6:
            if (k == 6 || k == 7) {
                in_.sub = k == 7 ? 0 : 1;  // FINCSTP, FDECSTP
                Set(&FStackH);
                return;
            }
            Unsupported();  // F2XM1 FYL2X FPTAN FPATAN FXTRACT FPREM1
        default:            // 7
            if (k == 2 || k == 4) {
                in_.sub = k == 2 ? 2 : 3;  // FSQRT, FRNDINT
                Set(&FUnaryH);
                return;
            }
            Unsupported();  // FPREM FYL2XP1 FSINCOS FSCALE FSIN FCOS
        }
    case 0xDA:
        if (r < 4) {
            // These are condition codes numbered as for Jcc, so DA C9 with r = 1 gives 4, equal.
            // The table under DB holds each value plus one, the negated condition.
            static constexpr uint8_t kCc[4] = {2, 4, 6, 10};  // B, E, BE, U
            in_.sub = kCc[r];
            Set(&FCmovH);
            return;
        }
        if (r == 5 && k == 1) {
            in_.sub = 0;
            // For the compare handlers rd = 1 marks the unordered variants, FUCOM and FUCOMI and
            // their popping forms; here it is a flag and not a register offset.
            in_.rd = 1;
            in_.aux = 2;  // FUCOMPP
            Set(&FComH);
            return;
        }
        Invalid();
    case 0xDB:
        if (r < 4) {
            static constexpr uint8_t kCc[4] = {3, 5, 7, 11};  // NB, NE, NBE, NU
            in_.sub = kCc[r];
            Set(&FCmovH);
            return;
        }
        if (r == 4) {
            if (k == 2) {
                Set(&FNclexH);
                return;
            }
            if (k == 3) {
                Set(&FNinitH);
                return;
            }
            if (k == 0 || k == 1 || k == 4) {
                Set(&NopH);  // FENI, FDISI, FSETPM do nothing on a 387 or later
                return;
            }
            Invalid();
        }
        if (r == 5 || r == 6) {
            in_.rd = r == 5 ? 1 : 0;  // FUCOMI, FCOMI
            Set(&FComiH);
            return;
        }
        Invalid();
    case 0xDD:
        switch (r) {
        case 0:
            // FStackH also numbers its operations in sub: 0 and 1 move the stack top, 2 frees a
            // slot, and 3 is the popping variant of that.
            in_.sub = 2;
            Set(&FStackH);
            return;                    // FFREE
        case 1: Set(&FXchH); return;   // FXCH4
        case 2: Set(&FStStH); return;  // FST
        case 3:
            in_.aux = 1;
            Set(&FStStH);
            return;  // FSTP
        case 4:
        case 5:
            in_.sub = 0;
            in_.rd = 1;
            in_.aux = r == 5 ? 1 : 0;  // FUCOM, FUCOMP
            Set(&FComH);
            return;
        default: Invalid();
        }
    default:  // 0xDF
        switch (r) {
        case 0:
            in_.sub = 3;
            Set(&FStackH);
            return;                   // FFREEP
        case 1: Set(&FXchH); return;  // FXCH7
        case 2:
        case 3:
            in_.aux = 1;
            Set(&FStStH);
            return;  // FSTP8, FSTP9
        case 4:
            // DF E0 is the one valid encoding of this row, FNSTSW AX.
            if (k != 0) Invalid();
            Set(&FNstswAxH);
            return;
        case 5:
        case 6:
            in_.rd = r == 5 ? 1 : 0;  // FUCOMIP, FCOMIP
            in_.aux = 1;
            Set(&FComiH);
            return;
        default: Invalid();
        }
    }
}

}  // namespace

// Also the handler for INT3 and INT n, so sub must hold a FaultKind and imm its detail. There is
// no return statement, so this relies on ThrowFault not returning.
Insn* FaultH(Cpu& c, Insn* i) { ThrowFault(FaultKind(i->sub), i->imm); }

// Decodes the instruction at eip, reading no byte at or beyond end. Bad bytes are not reported to
// the caller as an error: out becomes an instruction that faults when run, so code that is decoded
// but not reached does no harm. The result is true where straight-line decoding should stop, which
// includes both failure cases.
bool DecodeOne(uint32_t eip, uint32_t end, Insn& out) {
    Decoder d(eip, end, out);
    try {
        return d.Decode();
    } catch (const FetchFailed& f) {
        // The decoder may have filled part of the record before it threw, so it is cleared first.
        // eip stays the start of the instruction, while imm carries the address of the missing
        // byte.
        out = Insn{};
        out.eip = eip;
        out.fn = &FaultH;
        out.sub = uint8_t(FaultKind::kFetch);
        out.imm = f.address;
        return true;
    } catch (const Undefined& u) {
        out = Insn{};
        out.eip = eip;
        out.fn = &FaultH;
        // The kind alone is recorded; it tells an invalid opcode from an unsupported one when
        // FaultH runs.
        out.sub = uint8_t(u.kind);
        return true;
    }
}

}  // namespace kpe::x86::detail
