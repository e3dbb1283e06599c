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

// Runs built-in process `p` and returns its status.
inline uint32_t RunBuiltinProcess(EngineContext& e, uint32_t p) {
    const ModelTables& t = e.tables;
    e.builtin.model = t.model;
    e.builtin.instance = t.machStates ? t.machStates + p : nullptr;
    e.process.current = p;
    e.builtin.macroTable = t.macroTable;
    e.builtin.lastEventTimes = t.lastEvent;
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
