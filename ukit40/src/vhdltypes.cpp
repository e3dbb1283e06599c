/*
 * Translates between VHDL type names and VHDL_TYPE through one table, whose order must match the
 * enumerators' values from 0 to 6.
 */
#include <ukit40/vhdltypes.h>

#include <platform/text.h>

namespace ukit {

const char* const VHDLTypeStrings[7] = {"STD_LOGIC", "STD_LOGIC_VECTOR", "INTEGER",  "BOOLEAN",
                                        "BIT",       "BIT_VECTOR",       "CHARACTER"};

int GetVHDLTypeCount() { return 7; }

// Upper and lower case count as equal; a name outside the table gives VHDL_UNKNOWN.
VHDL_TYPE GetVHDLType(const std::string& name) {
    for (int i = 0; i < 7; ++i)
        if (plat::EqualNoCase(name.c_str(), VHDLTypeStrings[i])) return static_cast<VHDL_TYPE>(i);
    return VHDL_UNKNOWN;
}

std::string GetVHDLTypeString(VHDL_TYPE type) {
    const int i = static_cast<int>(type);
    return (i >= 0 && i < 7) ? VHDLTypeStrings[i] : "";
}

int IsVHDLTypeBus(VHDL_TYPE type) {
    return type == VHDL_STD_LOGIC_VECTOR || type == VHDL_INTEGER || type == VHDL_BIT_VECTOR;
}

}  // namespace ukit
