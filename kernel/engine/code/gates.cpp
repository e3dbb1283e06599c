// The table of service gates and the link codes that call them.
#include "code/gates.h"

#include <unordered_map>

#include "code/functions.h"
#include "code/gates_internal.h"
#include "code/machine.h"
#include "runtime/stepping.h"

namespace kpe {

// The machine chooses the address and the table only remembers it. Adding a name a second time
// makes that name yield the later gate.
uint32_t detail::GateTable::Add(const char* name, const x86::GateSpec& spec) {
    uint32_t address = Machine().AddGate(spec);
    byName_[name] = address;
    return address;
}

// An unknown name gives 0, the same value that ServiceGateFor returns for "no gate". A name
// misspelt in kCallCodes or in a switch below therefore raises no error here.
uint32_t detail::GateTable::Named(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? 0 : it->second;
}

namespace {

struct Installed {
    detail::GateTable table;
    StatementHookGates hooks{};
};

// Built once, on the first call from whichever entry point comes first, and never deleted, so
// references and gate addresses handed out stay valid. Both registrations must run before the hook
// names are looked up, or Named would give 0 for them.
Installed& TheGates() {
    static Installed* g = [] {
        auto* in = new Installed;
        detail::RegisterTrapGates(in->table);
        detail::RegisterServiceGates(in->table);
        in->hooks = {in->table.Named("KP_StatementStopHook"), in->table.Named("KP_StepOverHook"),
                     in->table.Named("KP_StepOutHook"), in->table.Named("KP_BreakpointHook")};
        // The stepping code receives the same four addresses that HookGatesInstalled reports, so a
        // site patched by either route enters the same gate.
        KP_SetHookGates(
            HookGates{in->hooks.statementStop, in->hooks.stepOver, in->hooks.stepOut, in->hooks.breakpoint});
        // Arming a breakpoint rewrites sites the executor may have decoded.
        KP_SetCodeWriteHook([](uint32_t a, uint32_t n) { Machine().Exec().CodeChanged(a, n); });
        return in;
    }();
    return *g;
}

// Link codes whose action is a call of one service, whatever the argument.
struct CallCode {
    uint32_t code;
    const char* service;
    const char* duringElaboration;  // null: the same service
};
// These codes ignore the argument; codes whose argument matters belong in the switch of
// ServiceGateFor. A code must occur once only, since the later row would win, and a code listed
// here never reaches that switch. For example, 0x125D5 gives KP_NoEvent while elaborating and
// KP_AnyScalarHasEvent otherwise, while 0xB0D5 gives KP_EnterWaitFor both times.
const CallCode kCallCodes[] = {
    {0xB0D5, "KP_EnterWaitFor", nullptr},
    {0xB1D5, "KP_EnterWaitOn", nullptr},
    {0xB2D5, "KP_EnterWaitOnFor", nullptr},
    {0xB4D5, "KP_EnterStaticWait", nullptr},
    {0x123D5, "KP_EnterWaitForever", nullptr},
    {0x13BD5, "KP_EnterDropWaits", nullptr},
    {0xB6D5, "KP_AssertMessage", nullptr},
    {0xB8D5, "KP_AssertDefault", nullptr},
    {0x101D5, "KP_TrapIncompatibleRangesPlain", nullptr},
    {0x102D5, "KP_TrapAggregateOverwrite", nullptr},
    {0x103D5, "KP_TrapUninitializedElement", nullptr},
    {0x104D5, "KP_TrapNullPointer", nullptr},
    {0x105D5, "KP_TrapBadPointer", nullptr},
    {0x116D5, "KP_TrapRealDivisionByZero", nullptr},
    {0x11AD5, "KP_TrapMissingReturn", nullptr},
    {0x132D5, "KP_TrapNegativeWaveformTime", nullptr},
    {0x135D5, "KP_TrapIncompatibleRanges", nullptr},
    {0x136D5, "KP_TrapIndexRange", nullptr},
    {0x137D5, "KP_TrapWaveformTimeOrder", nullptr},
    {0x13DD5, "KP_TrapDivisionByZero", nullptr},
    {0x11FD5, "KP_NewAccessObject", nullptr},
    {0x120D5, "KP_DeallocateAccess", nullptr},
    {0x122D5, "KP_GetSimulationTime", nullptr},
    {0x138D5, "KP_GetHierarchyName", nullptr},
    {0x124D5, "KP_AttributeZero", nullptr},
    {0x125D5, "KP_AnyScalarHasEvent", "KP_NoEvent"},
    {0x131D5, "KP_AnyScalarIsActive", "KP_NoEvent"},
    {0x128D5, "KP_GetLastEventAge", "KP_NoLastTime"},
    {0x129D5, "KP_GetLastActiveAge", "KP_NoLastTime"},
    {0x126D5, "KP_CollectLastValues", "KP_CollectCurrentValues"},
    {0x127D5, "KP_GetSignalValueBuffer", nullptr},
    {0x139D5, "KP_ReleaseProcessValueBuffers", nullptr},
    {0x133D5, "KP_IsDrivingActive", nullptr},
    {0x134D5, "KP_GetDrivingValues", nullptr},
    {0xFCD5, "KP_AssignInertialWaveform", nullptr},
    {0xFDD5, "KP_AssignTransportWaveform", nullptr},
    {0xFFD5, "KP_AssignRejectWaveform", nullptr},
    {0x11BD5, "KP_AssignComposite", nullptr},
    {0x11CD5, "KP_AssignCompositeInertialWaveform", nullptr},
    {0xFED5, "KP_AssignCompositeTransportWaveform", nullptr},
    {0x100D5, "KP_AssignCompositeRejectWaveform", nullptr},
    {0x12BD5, "KP_AssignGroupsInertial", nullptr},
    {0x12CD5, "KP_AssignGroupsTransport", nullptr},
    {0x12DD5, "KP_AssignGroupsReject", nullptr},
    {0x12AD5, "KP_DisconnectDrivers", nullptr},
    {0x13AD5, "KP_SetDriverNow", nullptr},
};

}  // namespace

// Repeating the call is harmless: the gates are built once and the binders are merely set to the
// same functions again.
void InstallServiceGates() {
    TheGates();
    InstallFunctionBinders();
}

const StatementHookGates& HookGatesInstalled() { return TheGates().hooks; }

uint32_t ServiceGateNamed(const std::string& name) { return TheGates().table.Named(name); }

// The fixed table is asked first, then the codes that select by argument. The elaborating flag
// affects only table rows that have a second name.
uint32_t ServiceGateFor(uint32_t code, uint32_t argument, bool elaborating) {
    // The map holds pointers into kCallCodes, which has static lifetime, so they never dangle.
    static const std::unordered_map<uint32_t, const CallCode*> byCode = [] {
        std::unordered_map<uint32_t, const CallCode*> m;
        for (const CallCode& c : kCallCodes) m[c.code] = &c;
        return m;
    }();
    const detail::GateTable& t = TheGates().table;
    auto it = byCode.find(code);
    if (it != byCode.end())
        return t.Named(elaborating && it->second->duringElaboration ? it->second->duringElaboration
                                                                    : it->second->service);
    switch (code) {
    case 0xFBD5: return t.Named(argument == 1 ? "KP_AssignScalar4Fast" : "KP_AssignScalar");
    // Only these two arguments have a trap; another one yields 0, which the caller must treat as
    // no call of a service.
    case 0x141D5:
        if (argument == 0x300000) return t.Named("KP_TrapRealValueRange");
        if (argument == 0x400000) return t.Named("KP_TrapInteger64ValueRange");
        return 0;
    case 0x12ED5:
        // The two extreme values have their own hooks, and anything between, such as 7, goes to
        // the site hook.
        return t.Named(argument == 0            ? "KP_ProfileHookZero"
                       : argument == 0xFFFFFFFF ? "KP_ProfileHookAll"
                                                : "KP_ProfileHookSite");
    // Both codes select alike. Arguments 500 and 501 share one gate, as do 502 and 503, so the
    // address returned does not tell which of the pair was asked for.
    case 0x118D5:
    case 0x13FD5:
        switch (argument) {
        case 300: return t.Named("KP_TrapValueAttribute36");
        case 301: return t.Named("KP_TrapValueAttribute37");
        case 9: return t.Named("KP_RealImage");
        case 500:
        case 501: return t.Named("KP_ScalarAttribute");
        case 502:
        case 503: return t.Named("KP_PhysicalAttribute");
        default: return 0;
        }
    default: return 0;
    }
}

}  // namespace kpe
