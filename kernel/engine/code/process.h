// The running process: which process the kernel resumed, the status word it
// reports through, and the kernel cells that built-in implementations and
// process code read while it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/model.h"

namespace kpe {

// ProcessStatusWord values: why a process gave control back.
namespace pstatus {
enum : uint32_t {
    None = 0,
    Static = 0x200200,
    WaitFor = 0x200300,
    WaitOn = 0x200400,
    WaitOnFor = 0x200500,
    Forever = 0x200600,
    StatementStop = 0x200800,
    TrapStop = 0x200900,
    Breakpoint = 0x200A00,
    ErrorStop = 0x200B00,
    ReportStop = 0x200D00,
    StopBit = 0x800,  // a status with this bit stops the run
};
}

struct RunningProcess {
    uint32_t current = 0;  // CurrentProcessIndex
    uint32_t status = 0;   // ProcessStatusWord
    ResumeBlock* resume = nullptr;
    uint32_t entryStackPointer = 0;  // where the caller's return address is
};

// Cells that the built-in implementations read (BuiltinModelPointer,
// BuiltinInstanceRecord, BuiltinMacroTable, BuiltinLastEventTimes), set
// before each built-in process runs; and the cell that stands for a
// built-in's return address.
struct BuiltinCells {
    uint32_t returnCell = 0;  // arena address
    const KP_MemoryStructure* model = nullptr;
    const MachineState* instance = nullptr;
    const MacroInstr* macroTable = nullptr;
    const int64_t* lastEventTimes = nullptr;
};

// The architecture data area: one block in the arena out of which every
// instance gets its data area; grown on demand, never shrunk.
struct ArchitectureData {
    void* data = nullptr;
    uint32_t size = 0;
};

// Blocks of the arena that the services of process code grow on demand (one
// set per model), and the context the evaluation services run in.
struct CodeWorkAreas {
    void* evaluation = nullptr;  // the evaluation services' copy of a result
    uint32_t evaluationSize = 0;
    uint32_t* scratch = nullptr;  // contributions, argument copies and ranges
    size_t scratchSize = 0;
    uint32_t* initFlags = nullptr;  // substitutes of the elaboration-time attributes
    int64_t* initTimes = nullptr;
    const MachineState* globalContext = nullptr;  // null: the model's first machine state
    uint32_t evaluationRecordLimit = 0;           // EvaluationRecordLimit; 0 outside an evaluation
    // The resume blocks' slice buffers the arena holds (taken by
    // KP_SaveStackSlice, given back by KP_FreeSliceBuffer).
    uint32_t sliceBuffers = 0;
};

}  // namespace kpe
