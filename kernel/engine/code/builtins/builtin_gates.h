// The kernel's built-in subprograms (kernel/builtins) as gates of process
// code.  A gate reads the arguments as compiled code pushed them (the first
// declared parameter highest, arrays as length, left, direction, address),
// runs the routine with the kernel's result area and ResultRange as its
// result record, and returns the scalar result in EAX; the routines of
// blocks 512, 768, 1536 and 1792 remove their arguments, those of 2048,
// 2304 and 2560 leave that to the caller.
#pragma once

#include <cstdint>

namespace kpe {

// Makes the code linker and the evaluation services bind built-in numbers
// to these gates (SetBuiltinBinder), with the TEXTIO and VITAL families in
// the registry, and the file services (InstallFileServiceGates).
// Idempotent.
void InstallBuiltinGates();

// Makes the code linker bind the VHDL file services' link codes to their
// gates and create the objects of declared files.  Idempotent.
void InstallFileServiceGates();
// The gate of a file service's link code (made on first use), 0 for another
// code.
uint32_t FileServiceGate(uint32_t code);

// The gate of a built-in number, made on first use; 0 (after the registry's
// notice) for a number the registry does not give.
uint32_t BuiltinGate(int32_t number);

}  // namespace kpe
