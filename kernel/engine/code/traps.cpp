// Run-time traps: the routines through which process code gives up.  Each
// trap is a gate that records EntryStackPointer (its own stub, or the stub
// that process code calls first: in both cases the word at ESP is R), saves
// the process's context, has the error reported at R and ends the process
// with the error stop.
#include <cstring>
#include <map>
#include <string>

#include "code/gates.h"
#include "code/gates_internal.h"
#include "code/machine.h"
#include "context.h"
#include "runtime/errors.h"
#include "runtime/trap.h"

namespace kpe {

using x86::GateCall;

namespace {

// KP_TrapSaveContext: the slice is saved when the trap was entered straight
// from process code (ESP is EntryStackPointer) and process code has stack
// contents beyond R; it starts with the frame pointer in R's place, the
// shape of a suspension at R.
void TrapSaveContext(GateCall& g) {
    ResumeBlock* rb = engine.process.resume;
    if (!rb) return;
    const uint32_t e = engine.process.entryStackPointer;
    const uint32_t ksb = Machine().RunningStackBase();
    if (g.Get(x86::kEsp) == e && e + 4 < ksb) {
        const uint32_t r = g.ReadWord(e);
        g.WriteWord(e, g.Get(x86::kEbp));
        g.Memory(e, ksb + 4 - e);
        KP_SaveStackSlice(rb, ksb + 4, e);
        g.WriteWord(e, r);
    } else {
        rb->sliceLength = 0;
    }
}

// KP_TrapErrorStop and KP_TrapStop: back into the kernel through the return
// point with R (the word at EntryStackPointer) as the resume address.
void TrapStopWith(GateCall& g, uint32_t status) {
    engine.process.status = status;
    const uint32_t r = g.ReadWord(engine.process.entryStackPointer);
    g.Set(x86::kEsp, Machine().RunningStackBase());
    // Only errors leave the flag the driving-value passes test; a stop after
    // a notice (Verilog $stop, $finish) is no error.
    if (status == pstatus::ErrorStop) engine.run.runtimeErrorFlag = true;
    g.Set(codereg::kResume, r - 2);
    g.Set(codereg::kStatus, status);
    g.Return();
}

void Report(const RuntimeError& e) {
    try {
        KP_RaiseRuntimeError(e);
    } catch (const ProcessTrap&) {}
}

enum class Form : uint8_t { Fixed, Int32, Real, Int64, Incompatible, Index, RealValue, Int64Value };

struct TrapDef {
    const char* name;
    uint32_t id;
    Form form;
};

double ReadDouble(GateCall& g, uint32_t a) {
    double d;
    std::memcpy(&d, g.Memory(a, 8), 8);
    return d;
}

void TrapGate(void* ctx, GateCall& g) {
    const TrapDef& d = *static_cast<const TrapDef*>(ctx);
    engine.process.entryStackPointer = g.Get(x86::kEsp);
    TrapSaveContext(g);
    const uint32_t r = g.ReturnAddress();
    const uint32_t a = g.Get(x86::kEsp) + 4;  // the argument block
    RuntimeError e;
    switch (d.form) {
    case Form::Fixed: e = RuntimeError(d.id); break;
    case Form::Int32: e = IntegerRangeErrorAt(r, int32_t(g.ReadWord(a))); break;
    case Form::Real: e = RealRangeErrorAt(r, ReadDouble(g, a)); break;
    case Form::Int64:
        e = Integer64RangeErrorAt(r, int64_t(uint64_t(g.ReadWord(a)) | uint64_t(g.ReadWord(a + 4)) << 32));
        break;
    case Form::Incompatible: {
        const uint32_t n = g.ReadWord(a);
        if (n > (1u << 20)) {
            g.Fail(x86::FaultKind::kRead, a);
            return;
        }
        e = IncompatibleRangesError(reinterpret_cast<const uint32_t*>(g.Memory(a, 4 * (1 + 6 * n))));
        break;
    }
    case Form::Index: e = IndexError(reinterpret_cast<const uint32_t*>(g.Memory(a, 16))); break;
    case Form::RealValue: e = RealValueRangeError(reinterpret_cast<const uint32_t*>(g.Memory(a, 28))); break;
    case Form::Int64Value: e = Integer64ValueRangeError(reinterpret_cast<const uint32_t*>(g.Memory(a, 28))); break;
    }
    Report(e);
    TrapStopWith(g, pstatus::ErrorStop);
}

const TrapDef kTraps[] = {
    {"KP_TrapBadPointer", 28, Form::Fixed},
    {"KP_TrapNullPointer", 29, Form::Fixed},
    {"KP_TrapAggregateOverwrite", 30, Form::Fixed},
    {"KP_TrapUninitializedElement", 31, Form::Fixed},
    {"KP_TrapMissingReturn", 32, Form::Fixed},
    {"KP_TrapNegativeWaveformTime", 33, Form::Fixed},
    {"KP_TrapWaveformTimeOrder", 34, Form::Fixed},
    {"KP_TrapNegativeWaitTime", 35, Form::Fixed},
    {"KP_TrapValueAttribute36", 36, Form::Fixed},
    {"KP_TrapValueAttribute37", 37, Form::Fixed},
    {"KP_TrapValueAttribute39", 39, Form::Fixed},
    {"KP_TrapRealDivisionByZero", 41, Form::Fixed},
    {"KP_TrapIncompatibleRangesPlain", 42, Form::Fixed},
    {"KP_TrapDivisionByZero", 58, Form::Fixed},
    {"KP_TrapIntegerRange", 43, Form::Int32},
    {"KP_TrapRealRange", 44, Form::Real},
    {"KP_TrapInteger64Range", 45, Form::Int64},
    {"KP_TrapIncompatibleRanges", 46, Form::Incompatible},
    {"KP_TrapIndexRange", 47, Form::Index},
    {"KP_TrapRealValueRange", 66, Form::RealValue},
    {"KP_TrapInteger64ValueRange", 67, Form::Int64Value},
};

}  // namespace

void detail::RegisterTrapGates(GateTable& table) {
    for (const TrapDef& d : kTraps) table.Add(d.name, {&TrapGate, const_cast<TrapDef*>(&d), 0, d.name});
}

void detail::NegativeWaitTime(GateCall& g) {
    // The wait entry pushes R back and continues in the trap: the stack is
    // as process code left it.
    static const TrapDef& d = kTraps[7];
    TrapGate(const_cast<TrapDef*>(&d), g);
}

void KP_TrapRuntimeError(uint32_t id) { KP_RaiseRuntimeError(RuntimeError(id)); }

void KP_TrapRuntimeErrorWithValue(uint32_t id, int32_t value) {
    KP_RaiseRuntimeError(RuntimeError(id, {int64_t(value)}));
}

void KP_TrapRuntimeNotice(uint32_t id) {
    RuntimeError e(id);
    e.notice = true;
    KP_RaiseRuntimeError(std::move(e));
}

void KP_ClearRuntimeErrorFlag() { engine.run.runtimeErrorFlag = false; }

}  // namespace kpe
