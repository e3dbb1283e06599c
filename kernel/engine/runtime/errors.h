// Run-time error reports: the message of a numbered run-time error, filled
// with its values, printed through elaboration's printer under the module
// name "RUNTIME" with the source file and line of the failing statement when
// the position map knows them.  Also the range-check sites whose bounds the
// range messages name, and the position scan for code that elaboration runs.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/model.h"
#include "runtime/trap.h"

namespace kpe {

// Prints `e` for the statement at `position` (the return address of the
// failing call; the lookup is made one byte back) at the journal level.
void KP_PrintRuntimeMessage(const RuntimeError& e, uint32_t position, int32_t level);
inline void KP_ReportRuntimeError(const RuntimeError& e, uint32_t position) { KP_PrintRuntimeMessage(e, position, 0); }
inline void KP_ReportRuntimeNotice(const RuntimeError& e, uint32_t position) { KP_PrintRuntimeMessage(e, position, 6); }

// A range-check site as the code linker registers it: the address of the
// call's target field and the bounds in the form of the check.
struct RangeCheckSite {
    uint32_t site = 0;
    int32_t low32 = 0, high32 = 0;
    double lowReal = 0, highReal = 0;
    int64_t low64 = 0, high64 = 0;
};
// The sites are the engine's part `rangeChecks`, newest first as the linker
// pushes them.
void KP_AddRangeCheckSite(const RangeCheckSite& s);
void KP_ClearRangeCheckSites();
// The bounds of the site registered first among those within 9 bytes of
// the position; zeros when none is.
RangeCheckSite KP_FindRangeCheckSite(uint32_t position);

// The errors the range traps report, built from the argument blocks process
// code pushed (words in the arena) and the registered bounds.
RuntimeError IntegerRangeErrorAt(uint32_t position, int32_t value);    // 43
RuntimeError RealRangeErrorAt(uint32_t position, double value);        // 44
RuntimeError Integer64RangeErrorAt(uint32_t position, int64_t value);  // 45
RuntimeError IncompatibleRangesError(const uint32_t* block);           // 46
RuntimeError IndexError(const uint32_t* block);                        // 47
RuntimeError RealValueRangeError(const uint32_t* block);               // 66
RuntimeError Integer64ValueRangeError(const uint32_t* block);          // 67

// "(%d %s %d)" of an execution-form range record {length, left, direction}.
std::string RangeText(const uint32_t* record);

// Adds the position records of the code that elaboration runs (the linker
// adds none while it elaborates).
// Reads the number of code records of the design during an evaluation for
// elaboration (CodeWorkAreas::evaluationRecordLimit, 0 otherwise).
void KP_ScanPositionRecords(const MacroInstr* table);

// A run-time error of the kernel itself (the handle heap's) at a source
// position record {-, source number, line}: "KERNEL_%04d" with a link to the
// file ("<unknown_source>" for a source without a name), the position line
// at level 6 when the position flag is set, and the error stop.  Without a
// record, as KP_RuntimeErrorAtSource.
void KP_RuntimeErrorAtSourceText(uint32_t id, const std::string& text, const MacroInstr* position);

}  // namespace kpe
