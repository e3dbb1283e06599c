// Resolution and conversion functions with code run on the machine: the
// binders that make the engine's callables for records that have none
// (signals/calls.h).
#pragma once

namespace kpe {

// Idempotent; the service gates' installation calls it.
void InstallFunctionBinders();

}  // namespace kpe
