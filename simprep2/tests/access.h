// Reaches the model's private state from the tests.
#pragma once

#include "e2model.h"

namespace e2 {

class ModelTestAccess {
public:
    static UnitRecord*& Unit(C_E2_Model& m) { return m.unit_; }
    static int32_t* Bases(C_E2_Model& m) { return m.bases_; }
    static int32_t& StaticsBase(C_E2_Model& m) { return m.staticsBase_; }
    static int32_t* SourcePair(C_E2_Model& m) { return m.sourcePair_; }
    static void SetTables(C_E2_Model& m, KP_MemoryStructure* ms) { m.ms_ = ms; }
};

}  // namespace e2
