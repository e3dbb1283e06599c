// A readable dump of an elaborated model: the totals, then one line per
// signal, scalar, driver, process, constant or variable and file, with the
// names that the object queries give and the processes' dataflow lists.
#pragma once

#include <string>

#include "kernel/model.h"

namespace e2tools {

struct DumpOptions {
    bool types = false;  // also the type table
};

// The model must be the one the last elaboration filled (names and dataflow
// lists come from elaboration's queries).
std::string DumpModel(const KP_MemoryStructure& model, const KP_ObjectTotal& totals, const DumpOptions& options = {});

}  // namespace e2tools
