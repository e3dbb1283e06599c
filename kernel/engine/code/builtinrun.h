// Running a built-in process: what KP_RunBuiltinProcess does, in line for
// the simulation cycle, which runs nearly every built-in activation.
#pragma once

#include <cstdint>

#include "../context.h"

namespace kpe::detail {

// A resume address is a 32-bit word; a built-in body is a host function.
// Each body gets an arena cell holding its address, and the resume address
// of every process bound to it names that cell.
struct EntryCell {
    BuiltinBody body;
};

// The body of a built-in process without an implementation.
void NoBody();

// The fields of a built-in process's context that are the model's, the
// same for every process: a caller that runs many sets them once first.
inline void SetBuiltinModelFields(EngineContext& e) {
    const ModelTables& t = e.tables;
    e.builtin.model = t.model;
    e.builtin.macroTable = t.macroTable;
    e.builtin.lastEventTimes = t.lastEvent;
}

// Runs built-in process `p` and returns its status; the model's fields as
// SetBuiltinModelFields left them.
inline uint32_t RunBuiltinProcess(EngineContext& e, uint32_t p) {
    const ModelTables& t = e.tables;
    e.builtin.instance = t.machStates ? t.machStates + p : nullptr;
    e.process.current = p;
    e.process.status = pstatus::None;
    e.process.entryStackPointer = e.builtin.returnCell;
    KP_Process& proc = t.processes[p];
    e.process.resume = &proc.resume;
    uint32_t cell = proc.resume.resumeAddress;
    if (cell == 0) {
        NoBody();
    } else {
        Ptr<EntryCell>(cell)->body();
    }
    // A body that reports nothing waits on its static sensitivity list.
    return e.process.status ? e.process.status : uint32_t(pstatus::Static);
}

}  // namespace kpe::detail
