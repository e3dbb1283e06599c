// The same executor interface over Unicorn (a translating emulator on
// QEMU's code generator), kept resident across process switches: gates are
// code hooks that may switch to another process without leaving the
// emulator.  Built for the comparison with the interpreter.
#pragma once

#include "x86/executor.h"

namespace kpe::x86 {

// Null when the build has no Unicorn.
std::unique_ptr<Executor> MakeResidentUnicorn(const Arena& arena);

}  // namespace kpe::x86
