// Code units: one per process, holding its nodes, the drivers it uses, its
// temporaries and its data strings until the module's dump is written.
#pragma once

#include <string>
#include <vector>

#include "dag/dagnode.h"

namespace dagemit {

struct Unit {
    std::string header;  // ";initial\n", ";always\n" or ";assign\n"
    std::vector<node*> nodes;
    NameTable<Decl*> drivers{"used_drivers", false, 16, 50};
    std::vector<std::string> tempNames;
    std::vector<int> tempSizes;
    std::vector<std::string> stringTexts;
    std::vector<std::string> stringNames;
    node* root = nullptr;
    int tempCounter = 0;
};

// Starts a unit: appended to the module's list, made current, serials restart.
Unit* NewUnit(const char* header);
// A new temporary of the current unit: "t_0x" + hex(n | 0x1200000) +
// "_0x0_temp" + hex(n).
std::string NewTemporary(int size);
// A data string of the current unit: "ds_0x" + hex(count).
std::string NewDataString(const std::string& text);

}  // namespace dagemit
