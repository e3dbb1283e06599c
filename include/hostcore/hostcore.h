// hostcore: the stand-in for the host's base library, of which the
// deliverables use one service: the VHDL hierarchy separator.
#pragma once

extern "C" {
// The one-character separator between the levels of a VHDL object path.
char GetVHDLHierarchySeparator();
}

namespace hostcore {
// Lets the host program choose the separator ("/" unless it does); any
// character other than NUL is accepted.
void SetVHDLHierarchySeparator(char separator);
}  // namespace hostcore
