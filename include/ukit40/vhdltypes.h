// The VHDL port and signal types that the wizards offer.
#pragma once

#include <string>

namespace ukit {

enum VHDL_TYPE : int {
    VHDL_STD_LOGIC = 0,
    VHDL_STD_LOGIC_VECTOR = 1,
    VHDL_INTEGER = 2,
    VHDL_BOOLEAN = 3,
    VHDL_BIT = 4,
    VHDL_BIT_VECTOR = 5,
    VHDL_CHARACTER = 6,
    VHDL_UNKNOWN = 7,
};

extern const char* const VHDLTypeStrings[7];

int GetVHDLTypeCount();
// The first type whose name equals the text ignoring case, else VHDL_UNKNOWN.
VHDL_TYPE GetVHDLType(const std::string& name);
// The name of types 0..6; the empty string for any other value.
std::string GetVHDLTypeString(VHDL_TYPE type);
// 1 for STD_LOGIC_VECTOR, INTEGER and BIT_VECTOR.
int IsVHDLTypeBus(VHDL_TYPE type);

}  // namespace ukit
