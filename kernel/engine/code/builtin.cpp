// Built-in processes: binding a process with flag 0x4000 to the kernel's
// implementation and running it as an ordinary function.
#include <cstring>
#include <new>

#include "../engine.h"

namespace kpe {

BuiltinBody BuiltinProcessTable[kBuiltinProcessCount] = {};

namespace {
// A resume address is a 32-bit word; a built-in body is a host function.
// Each bound body gets an arena cell holding its address, and the process's
// resume address names that cell.
struct EntryCell {
    BuiltinBody body;
};

uint32_t CellFor(BuiltinBody body) {
    auto* c = static_cast<EntryCell*>(ModelArena().Allocate(sizeof(EntryCell)));
    c->body = body;
    return Word(c);
}

void NoBody() {
    // A built-in process without an implementation never runs again.
    g.processStatus = pstatus::Forever;
}
}  // namespace

void KP_BindBuiltinProcess(uint32_t p) {
    KP_Process& proc = g.processes[p];
    if (!(proc.flags & kproc::Builtin)) return;
    const MachineState& ms = g.machStates[p];
    uint32_t r = ms.w[3];
    const MacroInstr* rec = g.macroTable + r;
    const MacroInstr* b = rec->code == 0xF5D5 ? rec + rec->arg2 + 2 : rec + 2;
    if (b->code == 0x130D5 && b->arg1 < kBuiltinProcessCount && BuiltinProcessTable[b->arg1]) {
        proc.resume.resumeAddress = CellFor(BuiltinProcessTable[b->arg1]);
        return;
    }
    char buf[160];
    if (b->code == 0x130D5)
        std::snprintf(buf, sizeof buf, "Built-in process %u names the unknown implementation %u.", p, b->arg1);
    else
        std::snprintf(buf, sizeof buf, "Built-in process %u has no built-in process record.", p);
    KP_Notice(buf);
    proc.resume.resumeAddress = CellFor(NoBody);
}

uint32_t KP_RunBuiltinProcess(uint32_t p) {
    g.builtinModel = g.model;
    g.builtinInstance = g.machStates ? g.machStates + p : nullptr;
    g.currentProcess = p;
    g.builtinMacroTable = g.macroTable;
    g.builtinLastEventTimes = g.lastEvent;
    g.processStatus = 0;
    g.entryStackPointer = g.builtinReturnCell;
    KP_Process& proc = g.processes[p];
    g.currentResume = &proc.resume;
    uint32_t cell = proc.resume.resumeAddress;
    if (cell == 0) {
        NoBody();
    } else {
        Ptr<EntryCell>(cell)->body();
    }
    return g.processStatus ? g.processStatus : uint32_t(pstatus::Static);
}

void* KP_GetArchitectureData(uint32_t size) {
    if (size > g.archSize) {
        KP_FreeArchitectureData();
        try {
            g.archData = ModelArena().Allocate(size);
            g.archSize = size;
        } catch (const std::bad_alloc&) {
            KP_PrintError(57);
            g.archData = nullptr;
            g.archSize = 0;
        }
    }
    return g.archData;
}

void KP_FreeArchitectureData() {
    if (g.archData) ModelArena().Free(g.archData);
    g.archData = nullptr;
    g.archSize = 0;
}

void* KP_CurrentDataArea() { return Ptr<void>(g.processes[g.currentProcess].resume.dataArea); }

}  // namespace kpe
