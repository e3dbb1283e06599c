// Four-state operators.
#include "verilog/values.h"

#include <algorithm>
#include <new>

#include "runtime/heap.h"

namespace kpe::verilog {

namespace {

// The tables in index order, rows separated by bars.
const char* const kTableText[kTableCount] = {
    "01xx|1111|x1xx|x1xx",  // OR
    "0000|01xx|0xxx|0xxx",  // AND
    "10xx|01xx|xxxx|xxxx",  // XNOR
    "01xx|10xx|xxxx|xxxx",  // XOR
    "10xx",                 // NOT
    "10xx|01xx|xxxx|xxxx",  // EQ
    "1000|0100|0010|0001",  // CASEEQ
    "01xx|10xx|xxxx|xxxx",  // NE
    "0111|1011|1101|1110",  // CASENE
    "11xx|01xx|xxxx|xxxx",  // GE
    "01xx|00xx|xxxx|xxxx",  // GT
    "10xx|11xx|xxxx|xxxx",  // LE
    "00xx|10xx|xxxx|xxxx",  // LT
    "x000|1x11|10xx|10xx",  // EDGE
    "01xx|10xx|xxxx|xxxx",  // ADD
    "01xx|10xx|xxxx|xxxx",  // SUB
    "00xx|01xx|xxxx|xxxx",  // MUL
    "xxxx|01xx|xxxx|xxxx",  // DIV
    "xxxx|00xx|xxxx|xxxx",  // MOD
    "01xx",                 // BUF
    "01xz|0000|xxxx|xxxx",  // LSH
    "01xz|0000|xxxx|xxxx",  // RSH
    "0xxx|x1xx|xxxx|xxxx",  // MERGE
};

// An entry is found at row * 4 + column, the row being the right operand's code and the column the
// left one's. For EDGE the row is the new value and the column the previous one.
struct Tables {
    uint8_t entries[kTableCount][16];
};

// Built on the first call and kept from then on, so the address of a table does not change.
const Tables& TheTables() {
    // In the run-time heap: compiled code holds their addresses.
    static const Tables* t = [] {
        // The braces zero the entries first: NOT and BUF have a single row of text, and their
        // other twelve entries stay 0.
        auto* tables = new (RuntimeHeap().Allocate(sizeof(Tables))) Tables{};
        for (int i = 0; i < kTableCount; ++i) {
            // Counts entries, not characters, so the bars leave no gaps.
            int n = 0;
            for (const char* p = kTableText[i]; *p; ++p)
                if (*p != '|') tables->entries[i][n++] = uint8_t(*p == 'x' ? kX : *p == 'z' ? kZ : *p - '0');
        }
        return tables;
    }();
    return *t;
}

// Holds for x and z, whose codes lie above those of 0 and 1.
bool Unknown(uint32_t c) { return c >= 2; }

// Bit i (0 the least significant) of a vector; absent bits are 0.
uint32_t BitAt(int32_t w, const uint32_t* v, int32_t i) { return i < w ? v[w - 1 - i] : k0; }

bool AnyUnknown(int32_t w, const uint32_t* v) {
    for (int32_t i = 0; i < w; ++i)
        if (Unknown(v[i])) return true;
    return false;
}

// A negative R fills nothing; without the max the end would lie before the start.
void Fill(int32_t R, uint32_t* res, uint32_t code) { std::fill(res, res + std::max(R, 0), code); }

// Result bit i (from the least significant end) is res[R - 1 - i].
void Bitwise(Table t, int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    const uint8_t* tab = BitTable(t);
    const int32_t W = std::max(Wl, Wr);
    // Within the wider operand a missing bit enters the table as 0; above both operands the result
    // is 0 without a lookup. For XNOR this matters, since its entry for 0 and 0 is 1 and would
    // fill the upper bits with ones. An R below W drops the high bits.
    for (int32_t i = 0; i < R; ++i)
        res[R - 1 - i] = i >= W ? k0 : tab[(BitAt(Wr, r, i) & 3) * 4 + (BitAt(Wl, l, i) & 3)];
}

// The shift amount: only its last 32 bits count; false when it holds x or z.
bool Amount(int32_t W, const uint32_t* v, uint32_t* out) {
    // Older bits leave acc at the top, so an amount of 33 bits with only its first bit set counts
    // as 0.
    uint32_t acc = 0;
    for (int32_t i = 0; i < W; ++i) {
        // An unknown bit counts even above the last 32, and out is then left unwritten: callers
        // must test the result before using the amount.
        if (Unknown(v[i])) return false;
        acc = (acc << 1) | (v[i] & 1);
    }
    *out = acc;
    return true;
}

// Steps 1 to 4 of the relational operators: -1 less, 0 equal, 1 greater,
// 2 unknown.
int Compare(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    if (AnyUnknown(Wr, r) || AnyUnknown(Wl, l)) return 2;
    const int32_t W = std::max(Wl, Wr);
    // The highest differing bit decides. The shorter operand reads as 0 above its width, so 0011
    // and 011 are equal.
    for (int32_t i = W - 1; i >= 0; --i) {
        const uint32_t a = BitAt(Wl, l, i), b = BitAt(Wr, r, i);
        // Both bits are known here, so if a is not 0 it is the 1 and l is greater.
        if (a != b) return a ? 1 : -1;
    }
    return 0;
}

uint32_t Signed(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l, bool orEqual) {
    // With equal signs the unsigned order is also the two's complement order at equal widths: 101
    // is -3 and 110 is -2, and 5 < 6 as well. Only differing signs need the cases below.
    const int c = Compare(Wr, r, Wl, l);
    if (c == 2) return kX;
    // The sign is each operand's own first bit; nothing is sign-extended.
    const bool ln = Wl > 0 && l[0] == k1, rn = Wr > 0 && r[0] == k1;
    if (!ln && rn) return k1;
    if (ln && !rn) return k0;
    return orEqual ? (c >= 0 ? k1 : k0) : (c > 0 ? k1 : k0);
}

uint32_t Mismatch(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l, bool xIsWild) {
    const int32_t W = std::max(Wl, Wr);
    for (int32_t i = 0; i < W; ++i) {
        const uint32_t a = BitAt(Wl, l, i), b = BitAt(Wr, r, i);
        // A z on either side matches anything, an x only for casex. Under casez an x is compared
        // as a code and so matches another x.
        const bool wild = a == kZ || b == kZ || (xIsWild && (a == kX || b == kX));
        // Bits missing from the shorter operand count as 0: 110 against 10 differs in its top bit
        // and is a mismatch.
        if (!wild && a != b) return k1;
    }
    return k0;
}

}  // namespace

const uint8_t* BitTable(Table t) { return TheTables().entries[int(t)]; }

void VerilogOpNot(int32_t R, uint32_t* res, int32_t W, const uint32_t* v) {
    const uint8_t* tab = BitTable(Table::Not);
    // Bits above the operand become 0 and are not inverted: 01 into four bits gives 0010.
    for (int32_t i = 0; i < R; ++i) res[R - 1 - i] = i < W ? tab[v[W - 1 - i] & 3] : k0;
}

// As in all two-operand functions here, the result comes first, then the right operand, then the
// left; swapping them matters wherever the operator is not symmetric.
void VerilogOpAnd(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    Bitwise(Table::And, R, res, Wr, r, Wl, l);
}
void VerilogOpOr(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    Bitwise(Table::Or, R, res, Wr, r, Wl, l);
}
void VerilogOpXor(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    Bitwise(Table::Xor, R, res, Wr, r, Wl, l);
}
void VerilogOpXnor(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    Bitwise(Table::Xnor, R, res, Wr, r, Wl, l);
}
void VerilogOpMerge(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    Bitwise(Table::Merge, R, res, Wr, r, Wl, l);
}

void VerilogOpAdd(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    // An x or z anywhere makes the whole result x, even in a bit above R that the sum would not
    // use.
    if (AnyUnknown(Wr, r) || AnyUnknown(Wl, l)) return Fill(R, res, kX);
    int32_t c = 0;
    // Runs over the result width, not the operands', so a wider result receives the carry: 1111 +
    // 0001 into five bits is 10000.
    for (int32_t i = 0; i < R; ++i) {
        const int32_t s = c + int32_t(BitAt(Wl, l, i)) + int32_t(BitAt(Wr, r, i));
        res[R - 1 - i] = uint32_t(s & 1);
        c = s >> 1;
    }
}

void VerilogOpSub(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    if (AnyUnknown(Wr, r) || AnyUnknown(Wl, l)) return Fill(R, res, kX);
    int32_t c = 0;
    for (int32_t i = 0; i < R; ++i) {
        // s lies between -2 and 1. For 0001 - 0010, bit 1 gives -1: the result bit is 1 and the
        // borrow -1, which then repeats in each higher bit, giving all ones.
        const int32_t s = c + int32_t(BitAt(Wl, l, i)) - int32_t(BitAt(Wr, r, i));
        res[R - 1 - i] = uint32_t(s & 1);
        c = s >> 1;  // a borrow is -1
    }
}

void VerilogOpNegate(int32_t R, uint32_t* res, int32_t W, const uint32_t* v) {
    // Unlike Add and Sub, only bits that reach the result are examined; an x above R has no
    // effect.
    for (int32_t i = 0; i < std::min(R, W); ++i)
        if (Unknown(v[W - 1 - i])) return Fill(R, res, kX);
    // Invert and add 1 in one pass: c is the 1 still to be added. Up to and including the lowest 1
    // the bits are copied, above it they are inverted: 0110 becomes 1010.
    uint32_t c = 1;
    for (int32_t i = 0; i < R; ++i) {
        // Absent bits count as 0, so above a nonzero operand the result goes on with ones: 0001
        // into eight bits is 11111111.
        if (i >= W) {
            res[R - 1 - i] = 1 - c;
        } else if (v[W - 1 - i] == k0) {
            res[R - 1 - i] = 1 - c;
        } else {
            res[R - 1 - i] = c;
            c = 0;
        }
    }
}

void VerilogOpShiftLeft(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* amount, int32_t Wl, const uint32_t* v) {
    uint32_t s;
    if (!Amount(Wr, amount, &s)) return Fill(R, res, kX);
    // Bits are moved as codes, so x and z in the value survive the shift. The first test keeps i -
    // s from going negative and, as R is an int32_t, ensures that s fits the cast.
    for (int32_t i = 0; i < R; ++i)
        res[R - 1 - i] = uint32_t(i) >= s && int64_t(i) - int64_t(s) < Wl ? v[Wl - 1 - (i - int32_t(s))] : k0;
}

void VerilogOpShiftRight(int32_t R, uint32_t* res, int32_t Wr, const uint32_t* amount, int32_t Wl, const uint32_t* v) {
    uint32_t s;
    if (!Amount(Wr, amount, &s)) return Fill(R, res, kX);
    for (int32_t i = 0; i < R; ++i) {
        // Added in 64 bits: with an amount of 0xFFFFFFFF and i = 1, a 32-bit sum would wrap to 0
        // and pick up a bit of the value.
        const int64_t from = int64_t(i) + s;
        res[R - 1 - i] = from < Wl ? v[Wl - 1 - from] : k0;
    }
}

// Has the signature of the other vector operators, so it can be linked in their place; the
// operands are not read, and even x gives 0.
void VerilogOpZero(int32_t R, uint32_t* res, int32_t, const uint32_t*, int32_t, const uint32_t*) { Fill(R, res, k0); }

uint32_t VerilogOpLogicValue(int32_t W, const uint32_t* v) {
    // Checked before looking for a 1, so 1x is x. An empty vector passes both loops and gives 0.
    if (AnyUnknown(W, v)) return kX;
    for (int32_t i = 0; i < W; ++i)
        if (v[i] == k1) return k1;
    return k0;
}

uint32_t VerilogOpEq(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    const int c = Compare(Wr, r, Wl, l);
    // Any x or z makes this x, even when known bits already differ.
    return c == 2 ? kX : c == 0 ? k1 : k0;
}
uint32_t VerilogOpNe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    const int c = Compare(Wr, r, Wl, l);
    return c == 2 ? kX : c != 0 ? k1 : k0;
}

uint32_t VerilogOpCaseEq(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    const int32_t W = std::max(Wl, Wr);
    // Compares codes, so x equals only x and z only z, and the answer is always 0 or 1.
    for (int32_t i = 0; i < W; ++i)
        if (BitAt(Wl, l, i) != BitAt(Wr, r, i)) return k0;
    return k1;
}
uint32_t VerilogOpCaseNe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    return VerilogOpCaseEq(Wr, r, Wl, l) == k1 ? k0 : k1;
}

uint32_t VerilogOpGe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    const int c = Compare(Wr, r, Wl, l);
    // The unknown result must be sorted out first: it is 2 and would pass as greater here, as it
    // would in Gt and Ne.
    return c == 2 ? kX : c >= 0 ? k1 : k0;
}
uint32_t VerilogOpGt(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    const int c = Compare(Wr, r, Wl, l);
    return c == 2 ? kX : c > 0 ? k1 : k0;
}
uint32_t VerilogOpSignedGe(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    return Signed(Wr, r, Wl, l, true);
}
uint32_t VerilogOpSignedGt(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    return Signed(Wr, r, Wl, l, false);
}

// 1 tells that the case item does not match, 0 that it does.
uint32_t VerilogOpCasezMismatch(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    return Mismatch(Wr, r, Wl, l, false);
}
uint32_t VerilogOpCasexMismatch(int32_t Wr, const uint32_t* r, int32_t Wl, const uint32_t* l) {
    return Mismatch(Wr, r, Wl, l, true);
}

uint32_t VerilogOpToInteger(int32_t W, const uint32_t* v) {
    // The caller cannot tell this 0 from a vector that holds zero; VerilogOpToIndex gives a value
    // of its own for x and z.
    if (AnyUnknown(W, v)) return 0;
    uint32_t n = 0;
    // Bits from 32 up are dropped: 2^35 + 5 gives 5.
    for (int32_t i = 0; i < std::min(W, 32); ++i) n |= (v[W - 1 - i] & 1) << i;
    return n;
}

uint32_t VerilogOpToIndex(int32_t W, const uint32_t* v) {
    if (AnyUnknown(W, v)) return 0x80000000u;
    // A 1 beyond 32 bits would be lost in the conversion and leave a wrong but plausible index, so
    // it gives the same answer as x or z. Leading zeros do no harm.
    for (int32_t i = 32; i < W; ++i)
        if (v[W - 1 - i] == k1) return 0x80000000u;
    return VerilogOpToInteger(W, v);
}

}  // namespace kpe::verilog
