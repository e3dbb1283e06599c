// The built-in std_logic_1164 routines bound to the simulation engine's live
// model: the engine resolves its std_logic scalars (KP_Info flag 0x1000) with
// the IEEE resolution table, and rising_edge / falling_edge read the engine's
// signals.  Target `kernel_builtins_engine` (kernel_engine + kernel_builtins).
#pragma once

#include <cstdint>

#include "kernel/builtins/std_logic.h"
#include "kernel/model.h"

namespace builtins::engine {

// A view of the model the engine runs now (its bound tables and counts).
// Empty (every count 0) when no model is bound.  Taken afresh for each use:
// the tables move when the model is rebound.
ieee::ModelView EngineModelView();

// The engine's scalar resolver for built-in std_logic resolution: the IEEE
// resolution of the scalar's drivers and stimulator for a scalar with
// KP_Info flag 0x1000.  Any other resolved scalar goes to the resolver that
// was installed before InstallStdLogicResolution; without one the engine's
// scheduler assertion is printed and the scalar keeps its value.
uint64_t ResolveStdLogicScalar(KP_Info* s);

// Makes ResolveStdLogicScalar the engine's resolver, keeping the one in
// place (unless it is this one already) for the scalars without flag 0x1000.
void InstallStdLogicResolution();
// Puts the kept resolver back.
void RemoveStdLogicResolution();

// Reads the engine's scalars by the address of their KP_Info record, as
// compiled code names a signal argument.  While the engine elaborates a
// signal has no event and its last value is its current value.
class EngineSignalReader : public SignalReader {
public:
    bool Read(uint32_t infoAddress, SignalState& out) override;
};

// Points ctx at an engine signal reader and copies the engine's
// elaboration switch into it.  The reader lives as long as the program.
void BindContext(Context& ctx);

}  // namespace builtins::engine
