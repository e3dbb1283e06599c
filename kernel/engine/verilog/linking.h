// Linking Verilog process code: the link codes the VHDL resolver does not
// know (the bit tables, the operators, the scheduling, display and file
// services, two scratch cells, the kernel stack base word and addresses in
// the unit's own code), and the gates that process code calls.
//
// Calling convention of the gates (the code generator's): arguments pushed
// last-first, so the first argument lies right above the return address;
// the caller removes them; a code or integer result comes back in EAX.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe::verilog {

// True for a code of the Verilog table.
bool IsVerilogLinkCode(uint32_t code);

// Patches the four bytes at codeStart + record.arg1 for a Verilog code and
// answers true; false (nothing changed) for any other code.  The caller has
// checked that the four bytes lie in the unit's code.
bool VerilogFixupResolver(uint32_t codeStart, const MacroInstr& record);

// The gate a Verilog service is reached through, by name
// ("VerilogSetBit", "VerilogOpAdd", ...); 0 for an unknown name.
uint32_t VerilogGate(const char* name);

// The display and file services live with the file layer, which registers
// their gates here (0: not installed; a code that needs one then fails to
// link through the VHDL resolver's report).
struct VerilogFileGates {
    uint32_t display = 0, fileDisplay = 0, fileOpen = 0, fileClose = 0;
};
void SetVerilogFileGates(const VerilogFileGates& gates);

// The two scratch cells compiled code may use as it pleases.
uint32_t* VerilogScratchCells();

}  // namespace kpe::verilog
