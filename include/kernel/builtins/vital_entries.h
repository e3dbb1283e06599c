// The VITAL built-in set in the registry: block 1536 (IEEE.VITAL_TIMING,
// 1536-1553) and block 1792 (IEEE.VITAL_PRIMITIVES, 1792-1878, where the
// procedure forms of the primitives and the signal forms of the state table
// have no routine).  The entries take their arguments in declaration order
// (registry.h); records, delays passed by address and tables are read
// through the context's AddressSpace, signals are KP_Info addresses of the
// engine's model, and the procedures schedule through the engine's
// by-process services.  Target `kernel_builtins_vital`.
//
// Signal vectors (the Result of 1872, the TestSignal of 1551) are passed as
// a four-word descriptor whose address word is the address of the left
// element's KP_Info record; the elements' records follow one another.
#pragma once

#include <span>

#include "kernel/builtins/registry.h"

namespace builtins::vital {

std::span<const BuiltinEntry> TimingEntries();     // 18 entries, 1536..1553
std::span<const BuiltinEntry> PrimitiveEntries();  // 87 entries, 1792..1878

// Puts both blocks into the registry (InstallBuiltinFamily); false when the
// registry refuses one.
[[nodiscard]] bool InstallVital();
void UninstallVital();

// The words of the model arena, as compiled code addresses them.
class ArenaMemory : public AddressSpace {
public:
    const Word* Words(uint32_t address, size_t words) override;
};

// Reports through the kernel's KP_Report: printed as its severity switches
// say; a suppressed report still requests a break at the break severity.
class KernelReporter : public Reporter {
public:
    void Report(int32_t severity, std::string_view text) override;
    bool Prints(int32_t severity) const override;
    void Suppressed(int32_t severity) override;
};
// The one the built-in cells report through.
KernelReporter& CellReporter();

}  // namespace builtins::vital
