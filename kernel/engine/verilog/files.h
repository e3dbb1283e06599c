// The display and file tasks of Verilog process code (on the VHDL file
// layer, so they are built with the built-in gates).
#pragma once

namespace kpe::verilog {

// The file table: slot 0 standard output, slots 1 to 31 unopened file
// objects.  The simulator's construction calls it; the gates also call it
// when the file layer has forgotten its objects.
void KP_InitVerilogFiles();

// Registers the gates of VerilogDisplay, VerilogFileDisplay, VerilogFileOpen
// and VerilogFileClose with the Verilog resolver (idempotent).
void InstallVerilogFileGates();

}  // namespace kpe::verilog
