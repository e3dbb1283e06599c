/*
 * Lets process code call the kernel's built-in routines like compiled subprograms. The binder
 * installed for the linker turns a number into a machine gate that carries the registry entry and
 * is kept for later requests. When process code calls the gate, the arguments are read from its
 * stack, the routine runs with one shared context, and the result goes back in a register.
 */
#include "builtin_gates.h"
#include "verilog/files.h"

#include <map>

#include "code/linker.h"
#include "code/machine.h"
#include "context.h"
#include "kernel/builtins/engine_binding.h"
#include "kernel/builtins/registry.h"
#include "kernel/builtins/textio.h"
#include "kernel/builtins/vital_entries.h"
#include "kernel/enginemessages.h"
#include "runtime/heap.h"
#include "runtime/region.h"
#include "runtime/report.h"
#include "runtime/trap.h"

namespace kpe {

namespace {

// Reports of the routines go to the kernel's report printer.
class KernelReporter : public builtins::Reporter {
public:
    void Report(int32_t severity, std::string_view text) override { KP_Report(severity, std::string(text)); }
};

// The result area of the routines is the kernel's ResultBuffer.
class KernelResults : public builtins::ResultArea {
public:
    builtins::Word* Reserve(size_t words) override { return ResultWords(words ? words : 1); }
};

// Array addresses of process code, checked by the executor's rules.
class ExecutorMemory : public builtins::AddressSpace {
public:
    // The cap of 2^28 words keeps 4 * words, at most 2^30 bytes, within 32 bits. An empty array
    // reads nothing, so its address is translated without a check.
    const builtins::Word* Words(uint32_t address, size_t words) override {
        if (words > (1u << 28)) return nullptr;
        if (words == 0) return Ptr<builtins::Word>(address);
        return Machine().Exec().Accessible(address, uint32_t(4 * words)) ? Ptr<builtins::Word>(address) : nullptr;
    }
};

// The context is built on the first call and never freed. The constraint and the elaboration flag
// are set again on each call, so a routine sees the flag as it is now.
builtins::Context& RoutineContext() {
    static KernelReporter reporter;
    static KernelResults results;
    static ExecutorMemory memory;
    static builtins::Context* ctx = [] {
        auto* c = new builtins::Context;
        c->reporter = &reporter;
        c->results = &results;
        c->memory = &memory;
        builtins::engine::BindContext(*c);
        return c;
    }();
    // ResultRange is the routines' KP_ResultConstraint.
    static_assert(sizeof(builtins::ResultConstraint) == sizeof(Cells().resultRange));
    ctx->constraint = reinterpret_cast<builtins::ResultConstraint*>(Cells().resultRange);
    ctx->elaborating = engine.run.elaborationFlag;
    return *ctx;
}

void BuiltinEntryGate(void* def, x86::GateCall& g) {
    const auto& e = *static_cast<const builtins::BuiltinEntry*>(def);
    engine.process.entryStackPointer = g.Get(x86::kEsp);
    try {
        const uint32_t words = e.ArgumentWords();
        // ESP points at the return address, so the arguments start 4 bytes above it.
        const auto* stack =
            reinterpret_cast<const builtins::Word*>(g.Memory(g.Get(x86::kEsp) + 4, words ? 4 * words : 4));
        bool ok = true;
        builtins::Word r = builtins::CallWithStack(RoutineContext(), e, stack, &ok);
        if (!ok)
            KP_RaiseRuntimeError(RuntimeError(
                28, {}, std::string("Bad pointer access: an array argument of ") + e.name + " lies outside memory."));
        g.Return(r);
    } catch (const ProcessTrap& t) {
        // A trap becomes a stop of the process with its status instead of leaving the gate as a
        // C++ exception.
        codegate::StopFromService(g, t.status);
    }
}

uint32_t Bind(int32_t number) { return BuiltinGate(number); }

}  // namespace

uint32_t BuiltinGate(int32_t number) {
    static std::map<int32_t, uint32_t> gates;
    auto it = gates.find(number);
    if (it != gates.end()) return it->second;
    const builtins::BuiltinEntry* e = builtins::ResolveBuiltinForLink(number);
    // A failed number is not remembered, so a later request asks the registry again.
    if (!e || !e->routine) return 0;
    const uint32_t words = e->ArgumentWords();
    uint32_t gate = Machine().AddGate(
        {&BuiltinEntryGate, const_cast<builtins::BuiltinEntry*>(e), uint16_t(e->calleePops ? 4 * words : 0), e->name});
    gates[number] = gate;
    return gate;
}

void InstallBuiltinGates() {
    // The static initialiser runs the registration once, and a failure is not retried; VITAL is
    // not tried when TEXTIO refuses.
    static const bool families = [] {
        // TEXTIO (768) and VITAL (1536, 1792) put their entries into the
        // registry; a refusal leaves their numbers unknown to the linker.
        const bool ok = builtins::textio::InstallTextio() && builtins::vital::InstallVital();
        if (!ok) Notice("The TEXTIO or VITAL built-ins could not be registered.");
        return ok;
    }();
    (void)families;
    SetBuiltinBinder(&Bind);
    InstallFileServiceGates();
    verilog::InstallVerilogFileGates();
}

}  // namespace kpe
