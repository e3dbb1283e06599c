// Start-up linking: every subprogram's code unit, then the code unit of
// every instance record (processes, resolution functions and conversion
// functions with code) with its share of the architecture data area, whose
// declaration part the data-block linker fills; built-in processes are bound
// to the kernel's implementations.
#pragma once

#include <cstdint>

#include "kernel/model.h"
#include "kernel/enginecontrol.h"

namespace kpe {

// Links every subprogram's unit with `context`; throws LinkError.
void KP_LinkSubprograms(const MachineState* context);
// Fills a data area (`areaBytes` long) from the object groups of the block
// whose header is record `blockHeader`; throws LinkError for a group that
// reaches outside the area or the block.
void KP_LinkDataBlock(uint32_t area, uint32_t areaBytes, uint32_t blockHeader, const MachineState* context);

// The model word of the conversion-record table (48-byte records, code
// target in words 7 to 11).  Its count is the totals' last word
// (elaboration's funcCalls, kConversionCountWord); word 20 counts the
// resolution states.
constexpr uint32_t kConversionTableWord = 30;

}  // namespace kpe
