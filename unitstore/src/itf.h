// Interface files: the line records of a unit's outside view (E, L, U, G, P,
// X).  The writer serves the library manager's units; the reader is the one
// rule by which every writer's files are read back (the netlist converter's
// included), undoing the doubling of : ; < = > [ ] and taking LF or CR LF.
#pragma once

#include <parsecore/model.h>

#include <string>
#include <vector>

#include "buffers.h"

namespace ust {

struct InterfaceRecord {
    char letter = 0;  // 'G' or 'P'
    std::string name;
    std::string mode;  // ports: "in", "out", "inout" ... or empty
    std::string typeMark;
    std::string range;  // as written after the type mark, undoubled: "(r)", "[7:0]", "<0;7>"
    bool hasDefault = false;
    std::string defaultValue;
};

struct InterfaceFile {
    std::string name, language;
    std::string libraries, usedUnits;
    std::vector<InterfaceRecord> elements;
};

// Reads an interface file from the reader's position.  False with `error`
// ("line N: what") on a malformed record.
bool ReadInterfaceFile(InputBuffer& in, InterfaceFile* out, std::string* error);

// simprep1's reader in the form the library manager calls it: fills the two
// lists with generics and ports; 0 on failure.
int ELB1_readITF(int32_t handle, uint32_t offset, parsecore::AssistList* generics, parsecore::AssistList* ports);

}  // namespace ust
