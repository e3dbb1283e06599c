// The execution layer as kernel initialisation installs it: the gates of the
// kernel's services, the built-in subprograms (with the TEXTIO and VITAL
// families) and the VHDL file services for the code linker, and the bridge
// through which elaboration has the kernel link and run code
// (e2::KernelCode, its package chain and globalEntry).
#pragma once

namespace kpe {

// Idempotent.  Kernel initialisation calls it before E2_SimInit.
void InstallExecutionLayer();

// Takes the bridge out of elaboration again (tests; the gates stay).
void UninstallElaborationBridge();

}  // namespace kpe
