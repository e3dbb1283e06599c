// std_logic_1164: tables, resolution and the block 512 routines.
#include "kernel/builtins/std_logic.h"

#include <string>

namespace builtins::ieee {

using namespace builtins::sl;

// The tables of the IEEE 1164 package body, rows the left operand.
const Table2 resolution_table = {
    {U, U, U, U, U, U, U, U, U},  // U
    {U, X, X, X, X, X, X, X, X},  // X
    {U, X, O, X, O, O, O, O, X},  // 0
    {U, X, X, I, I, I, I, I, X},  // 1
    {U, X, O, I, Z, W, L, H, X},  // Z
    {U, X, O, I, W, W, W, W, X},  // W
    {U, X, O, I, L, W, L, W, X},  // L
    {U, X, O, I, H, W, W, H, X},  // H
    {U, X, X, X, X, X, X, X, X},  // -
};
// A 0 or L on either side forces 0 even against U, so those two rows and columns hold nothing
// else. L and H act as 0 and 1, and a result is never weak: H with H gives 1.
const Table2 and_table = {
    {U, U, O, U, U, U, O, U, U},  // U
    {U, X, O, X, X, X, O, X, X},  // X
    {O, O, O, O, O, O, O, O, O},  // 0
    {U, X, O, I, X, X, O, I, X},  // 1
    {U, X, O, X, X, X, O, X, X},  // Z
    {U, X, O, X, X, X, O, X, X},  // W
    {O, O, O, O, O, O, O, O, O},  // L
    {U, X, O, I, X, X, O, I, X},  // H
    {U, X, O, X, X, X, O, X, X},  // -
};
// Here a 1 or H on either side forces 1, even against U. L with 0 gives 0, and pairs that settle
// nothing give X, or U when a U takes part.
const Table2 or_table = {
    {U, U, U, I, U, U, U, I, U},  // U
    {U, X, X, I, X, X, X, I, X},  // X
    {U, X, O, I, X, X, O, I, X},  // 0
    {I, I, I, I, I, I, I, I, I},  // 1
    {U, X, X, I, X, X, X, I, X},  // Z
    {U, X, X, I, X, X, X, I, X},  // W
    {U, X, O, I, X, X, O, I, X},  // L
    {I, I, I, I, I, I, I, I, I},  // H
    {U, X, X, I, X, X, X, I, X},  // -
};
// No operand can force the result, so a U on either side gives U, and otherwise an X, Z, W or '-'
// on either side gives X.
const Table2 xor_table = {
    {U, U, U, U, U, U, U, U, U},  // U
    {U, X, X, X, X, X, X, X, X},  // X
    {U, X, O, I, X, X, O, I, X},  // 0
    {U, X, I, O, X, X, I, O, X},  // 1
    {U, X, X, X, X, X, X, X, X},  // Z
    {U, X, X, X, X, X, X, X, X},  // W
    {U, X, O, I, X, X, O, I, X},  // L
    {U, X, I, O, X, X, I, O, X},  // H
    {U, X, X, X, X, X, X, X, X},  // -
};
const Table1 not_table = {U, X, I, O, X, X, I, O, X};
// Strength is dropped: L reads as 0 and H as 1, and everything else becomes X, U included. Edge
// depends on this to compare levels.
const Table1 cvt_to_x01 = {X, X, O, I, X, X, O, I, X};
// Differs from cvt_to_x01 in one entry: Z stays Z.
const Table1 cvt_to_x01z = {X, X, O, I, Z, X, O, I, X};
// Differs from cvt_to_x01 in one entry: U stays U.
const Table1 cvt_to_ux01 = {U, X, O, I, X, X, O, I, X};

Word Not(Word v) { return v < 9 ? not_table[v] : X; }

namespace {
// A word outside the nine values acts as X, which keeps table indexes in bounds whatever word an
// operand holds.
inline Word Clamp(Word v) { return v < 9 ? v : X; }
}  // namespace

// The inverted operators look up the plain table and pass the result through not_table. Nand of U
// and 0 finds 0 in and_table and so gives 1, not U.
Word Apply(Op op, Word l, Word r) {
    l = Clamp(l);
    r = Clamp(r);
    switch (op) {
    case Op::And: return and_table[l][r];
    case Op::Nand: return not_table[and_table[l][r]];
    case Op::Or: return or_table[l][r];
    case Op::Nor: return not_table[or_table[l][r]];
    case Op::Xor: return xor_table[l][r];
    case Op::Xnor: return not_table[xor_table[l][r]];
    }
    return X;
}

const char* OpName(Op op) {
    switch (op) {
    case Op::And: return "and";
    case Op::Nand: return "nand";
    case Op::Or: return "or";
    case Op::Nor: return "nor";
    case Op::Xor: return "xor";
    case Op::Xnor: return "xnor";
    }
    return "?";
}

namespace {
// The fold of the sources of one scalar.  A single source gives its own
// value, as the standard's resolution function does for a one-element
// vector (folding it from 'Z' would turn a lone '-' into 'X').
struct Fold {
    // Z is the neutral start: its table row returns the other operand for every value but '-'.
    // Sources 0 and H fold as Z, 0, 0.
    Word acc = Z;
    Word only = Z;
    int taken = 0;
    void Add(Word v) {
        v = Clamp(v);
        acc = resolution_table[acc][v];
        only = v;
        ++taken;
    }
    Word Result() const { return taken == 1 ? only : acc; }
};
}  // namespace

// Folds the connected process drivers and then an active stimulator, which counts as one more
// source and does not override the others: a driver at 0 with a stimulator at 1 gives X. With no
// source left, a signal that keeps its value holds the current one and any other floats to Z.
Word ResolveStdLogicDrivers(const ScalarView& s) {
    Fold f;
    for (const DriverView& d : s.drivers) {
        if (!d.ofProcess || d.disconnected) continue;
        f.Add(d.value);
    }
    if (s.stimulatorActive) f.Add(s.stimulatorValue);
    if (f.taken > 0) return f.Result();
    return s.keepsValue ? s.current : Z;
}

namespace {
// A missing table or an index past valueCount reads as U instead of touching memory.
Word ValueAt(const ModelView& m, const Word* table, Word index) {
    return table && index < m.valueCount ? table[index] : U;
}
}  // namespace

// The same resolution as the ScalarView form, but worked out from the raw word tables of the
// model. Each index taken from those tables is compared with its count before it is followed.
Word ResolveStdLogicDrivers(const ModelView& m, uint32_t index) {
    if (index >= m.scalarCount) return Z;
    const Word* info = m.scalars + static_cast<size_t>(index) * kInfoWords;
    const Word flags = info[kInfoFlagsWord];
    Fold f;
    Word lastSignal = kDriverOfNoProcess;
    const Word listAt = info[kInfoDriverListWord];
    if ((flags & kInfoHasDriverList) && listAt < m.sigIndexCount) {
        const Word* list = m.sigIndexes + listAt;
        // The upper half of the first list word is the number of entries; the entries themselves
        // start at word 1.
        const uint32_t count = list[0] >> 16;
        for (uint32_t i = 1; i <= count && listAt + i < m.sigIndexCount; ++i) {
            const Word d = list[i];
            if (d >= m.driverCount) continue;
            const Word* drv = m.drivers + static_cast<size_t>(d) * kDriverWords;
            // Noted before the skip below, so a signal whose drivers are all disconnected is still
            // known when its keep flag is looked up.
            lastSignal = drv[kDriverSignalWord];
            if (drv[kDriverOwnerWord] == kDriverOfNoProcess || (drv[kDriverFlagsWord] & kDriverDisconnected)) continue;
            f.Add(drv[kDriverValueWord]);
        }
    }
    Word stim = U;
    // The flag alone is not enough: the callback must also return true, and only then is stim a
    // source.
    if ((flags & kInfoHasStimulator) && m.activeStimulator &&
        m.activeStimulator(m.stimulatorSelf, info[kInfoStimulatorWord], stim)) {
        f.Add(stim);
    }
    if (f.taken > 0) return f.Result();
    if (lastSignal == kDriverOfNoProcess) {
        // No driver listed: the signal whose scalars begin at or before this one, nearest.
        Word best = 0;
        for (uint32_t s = 0; s < m.signalCount; ++s) {
            const Word first = m.signals[static_cast<size_t>(s) * kSignalWords + kSignalFirstInfoWord];
            // The first match is taken whatever its start, later ones only if they start no
            // earlier. With signals starting at 0, 4 and 9, index 6 belongs to the one at 4.
            if (first <= index && (lastSignal == kDriverOfNoProcess || first >= best)) {
                best = first;
                lastSignal = s;
            }
        }
    }
    const bool keeps =
        lastSignal < m.signalCount &&
        (m.signals[static_cast<size_t>(lastSignal) * kSignalWords + kSignalFlagsWord] & kSignalKeepsValue);
    return keeps ? ValueAt(m, m.sigValues, info[kInfoValueWord]) : Z;
}

// An index out of range returns a default SignalState. The event flag is bounds-checked
// separately, because ValueAt covers only the two value tables.
SignalState ReadSignalState(const ModelView& m, uint32_t index) {
    SignalState s;
    if (index >= m.scalarCount) return s;
    const Word v = m.scalars[static_cast<size_t>(index) * kInfoWords + kInfoValueWord];
    s.current = ValueAt(m, m.sigValues, v);
    s.last = ValueAt(m, m.sigLastValues, v);
    s.event = m.sigEventFlags && v < m.valueCount && (m.sigEventFlags[v] & kEventFlag);
    return s;
}

bool ModelSignalReader::Read(uint32_t infoAddress, SignalState& out) {
    // The address must fall exactly on the start of a KP_Info record. The test against base_ comes
    // first because the unsigned subtraction would wrap below it.
    if (infoAddress < base_ || (infoAddress - base_) % sizeof(KP_Info)) return false;
    const uint32_t index = (infoAddress - base_) / sizeof(KP_Info);
    if (index >= m_.scalarCount) return false;
    out = ReadSignalState(m_, index);
    return true;
}

Word Resolved(Vec s) {
    if (s.length == 0) return Z;
    // A single element is returned as it is, so a lone '-' stays '-' where the fold below would
    // give X.
    if (s.length == 1) return s.data[0];
    Word acc = Z;
    for (uint32_t i = 0; i < s.length; ++i) acc = resolution_table[acc][Clamp(s.data[i])];
    return acc;
}

void VectorOp(Context& ctx, Op op, Vec l, Vec r) {
    // The result takes the left operand's length, also when the lengths differ; it is then filled
    // with U after the report, so the caller still gets a complete vector.
    Word* out = ctx.Result(l.length);
    if (l.length != r.length) {
        std::string text = "arguments of overloaded '";
        text += OpName(op);
        text += "' operator are not of the same length";
        ctx.Report(kFailure, text);
        for (uint32_t i = 0; i < l.length; ++i) out[i] = U;
    } else {
        for (uint32_t i = 0; i < l.length; ++i) out[i] = Apply(op, l.data[i], r.data[i]);
    }
    ctx.SetOneTo(l.length);
}

void VectorNot(Context& ctx, Vec v) { MapOneTo(ctx, not_table, v); }

// xmap is the answer for everything that is not a 0 or 1 of either strength.
Word ToBit(Word s, Word xmap) {
    switch (s) {
    case O:
    case L: return 0;
    case I:
    case H: return 1;
    default: return xmap;
    }
}

void ToBitVector(Context& ctx, Vec s, Word xmap) {
    Word* out = ctx.Result(s.length);
    for (uint32_t i = 0; i < s.length; ++i) out[i] = ToBit(s.data[i], xmap);
    ctx.SetDownto(s.length);
}

Word FromBit(Word b) { return b == 0 ? O : b == 1 ? I : X; }

void FromBitVector(Context& ctx, Vec b) {
    Word* out = ctx.Result(b.length);
    for (uint32_t i = 0; i < b.length; ++i) out[i] = FromBit(b.data[i]);
    ctx.SetDownto(b.length);
}

void FromBitVectorOneTo(Context& ctx, Vec b) {
    Word* out = ctx.Result(b.length);
    for (uint32_t i = 0; i < b.length; ++i) out[i] = FromBit(b.data[i]);
    ctx.SetOneTo(b.length);
}

void CopyDownto(Context& ctx, Vec v) {
    Word* out = ctx.Result(v.length);
    for (uint32_t i = 0; i < v.length; ++i) out[i] = v.data[i];
    ctx.SetDownto(v.length);
}

void MapOneTo(Context& ctx, const Table1& table, Vec v) {
    Word* out = ctx.Result(v.length);
    for (uint32_t i = 0; i < v.length; ++i) out[i] = table[Clamp(v.data[i])];
    ctx.SetOneTo(v.length);
}

namespace {
bool Edge(const Context& ctx, const SignalState& s, Word now, Word before) {
    // Without an event there is no edge, even if the current and last values differ, and none is
    // seen during elaboration.
    if (ctx.elaborating || !s.event) return false;
    // Both sides are reduced to X, 0 or 1, so L to H is a rising edge while X to 1 is not.
    return cvt_to_x01[Clamp(s.current)] == now && cvt_to_x01[Clamp(s.last)] == before;
}
}  // namespace

bool RisingEdge(const Context& ctx, const SignalState& s) { return Edge(ctx, s, I, O); }
bool FallingEdge(const Context& ctx, const SignalState& s) { return Edge(ctx, s, O, I); }

bool IsX(Word s) {
    switch (s) {
    case U:
    case X:
    case Z:
    case W:
    case D: return true;
    default: return false;
    }
}

// True as soon as one element is unknown; an empty vector gives false.
bool IsX(Vec v) {
    for (uint32_t i = 0; i < v.length; ++i)
        if (IsX(v.data[i])) return true;
    return false;
}

}  // namespace builtins::ieee
