// The statistics block that elaboration writes to "init.log" when the design
// variable $PRIVATE_DIRECTORY_FOR_DUMP names a folder.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/model.h"

namespace e2 {

struct Statistics {
    int64_t gates = 0;
    int64_t signals = 0, scalars = 0, drivers = 0, sigValues = 0, sigIndexes = 0;
    int64_t variables = 0, varValues = 0, files = 0, processes = 0, subprograms = 0;
    int64_t types = 0, typeBytes = 0;
    int64_t enumBytes = 0, memberBytes = 0, rangeBytes = 0, rangeListBytes = 0, unitBytes = 0;
    int64_t staticTemplates = 0, staticWords = 0, macros = 0, machStates = 0, objectBases = 0;
    bool builtin = false;
    int64_t idx2Handle = 0;  // entries of the four instance maps
    int64_t activeResolution = 0;
};

// Reads the counts and walks the type records of a finished model.
Statistics GatherStatistics(const KP_MemoryStructure* ms, const KP_ObjectTotal* totals, int64_t gates, bool builtin,
                            int64_t activeResolution, int64_t idx2Handle);
// The block, with the initialisation time in milliseconds.
std::string StatisticsText(const Statistics& s, int64_t milliseconds);

}  // namespace e2
