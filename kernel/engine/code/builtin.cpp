// Built-in processes: binding a process with flag 0x4000 to the kernel's
// implementation and running it as an ordinary function.
#include "builtin.h"

#include <new>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../arena.h"
#include "../context.h"
#include "builtinrun.h"
#include "kernel/enginemessages.h"

namespace kpe {

BuiltinBody BuiltinProcessTable[kBuiltinProcessCount] = {};
BuiltinProcessHooks BuiltinHooks;

void detail::NoBody() {
    // A built-in process without an implementation never runs again.
    engine.process.status = pstatus::Forever;
}

namespace {
using linkcode::kBlockHeader;
using linkcode::kBuiltinProcess;
using detail::EntryCell;
using detail::NoBody;
}  // namespace

// The entry cells (builtinrun.h), made once per body while the arena lives
// (its reset forgets them): a netlist's hundreds of thousands of cell
// processes share a few hundred bodies.
struct detail::EntryCells {
    uint64_t arenaGeneration = ~uint64_t(0);
    std::vector<uint32_t> byEntry;                         // by entry number: its cell (0: none yet)
    std::vector<std::pair<BuiltinBody, uint32_t>> others;  // bodies bound by rebinding, NoBody
};

namespace {
using detail::EntryCells;

uint32_t NewCell(BuiltinBody body) {
    auto* c = static_cast<EntryCell*>(ModelArena().Allocate(sizeof(EntryCell)));
    c->body = body;
    return Word(c);
}

EntryCells& EntryCellTable() {
    static EntryCells cells;
    const uint64_t generation = ModelArena().Generation();
    if (cells.arenaGeneration != generation) {
        cells.byEntry.clear();
        cells.others.clear();
        cells.arenaGeneration = generation;
    }
    return cells;
}

// The cell of a body that no entry number names.
uint32_t CellFor(BuiltinBody body) {
    EntryCells& cells = EntryCellTable();
    for (const auto& [b, cell] : cells.others)
        if (b == body) return cell;
    const uint32_t cell = NewCell(body);
    cells.others.emplace_back(body, cell);
    return cell;
}

// The cell of entry `entry`'s body (entry < kBuiltinProcessCount) in
// `cells`, the table of the arena's present generation.
uint32_t CellForEntry(EntryCells& cells, uint32_t entry, BuiltinBody body) {
    if (cells.byEntry.empty()) cells.byEntry.assign(kBuiltinProcessCount, 0);
    uint32_t& cell = cells.byEntry[entry];
    // The cell holds the body it was made for: an entry registered anew
    // gets a cell of its own.
    if (cell == 0 || Ptr<const EntryCell>(cell)->body != body) cell = NewCell(body);
    return cell;
}

// The record that should be p's built-in process record: it follows the
// unit header, or a block header and its records.
const MacroInstr* BuiltinRecordOf(const ModelTables& t, uint32_t p) {
    const MacroInstr* rec = t.macroTable + t.machStates[p].w[3];
    return rec->code == kBlockHeader ? rec + rec->arg2 + 2 : rec + 2;
}
}  // namespace

uint32_t KP_BuiltinEntryOf(uint32_t p) {
    const ModelTables& t = engine.tables;
    if (!t.processes || !t.machStates || !t.macroTable || p >= t.Count(KP_ObjectTotal::Processes) ||
        !(t.processes[p].flags & kproc::Builtin))
        return kNoBuiltinEntry;
    const MacroInstr* b = BuiltinRecordOf(t, p);
    return b->code == kBuiltinProcess ? b->arg1 : kNoBuiltinEntry;
}

void KP_RebindBuiltinProcesses(const uint32_t* processes, size_t count, BuiltinBody body) {
    if (count == 0) return;
    const uint32_t cell = CellFor(body);
    for (size_t i = 0; i < count; ++i) engine.tables.processes[processes[i]].resume.resumeAddress = cell;
}

void KP_BindBuiltinProcess(uint32_t p) { BuiltinBinding().Bind(p); }

void BuiltinBinding::Bind(uint32_t p) {
    const ModelTables& t = engine.tables;
    if (!(t.processes[p].flags & kproc::Builtin)) return;
    BindTo(p, *BuiltinRecordOf(t, p));
}

void BuiltinBinding::BindTo(uint32_t p, const MacroInstr& b) {
    // The common way, once the registration is done: a record naming a
    // registered implementation, the process accepted, the entry's cell
    // made by an earlier process of the pass for the same body.
    const uint32_t entry = b.arg1;
    if (b.code != kBuiltinProcess || !registered_ || entry >= kBuiltinProcessCount || !BuiltinProcessTable[entry])
        [[unlikely]] {
        BindOther(p, b);
        return;
    }
    if (BuiltinHooks.check && !BuiltinHooks.check(p, entry)) [[unlikely]] {
        engine.tables.processes[p].resume.resumeAddress = CellFor(NoBody);
        return;
    }
    const BuiltinBody body = BuiltinProcessTable[entry];
    uint32_t cell = cellOfEntry_ ? cellOfEntry_[entry] : 0;
    if (cell == 0 || Ptr<const EntryCell>(cell)->body != body) [[unlikely]]
        cell = CellOfEntry(entry, body);
    engine.tables.processes[p].resume.resumeAddress = cell;
}

[[gnu::noinline]] uint32_t BuiltinBinding::CellOfEntry(uint32_t entry, BuiltinBody body) {
    if (!cells_) cells_ = &EntryCellTable();
    const uint32_t cell = CellForEntry(*cells_, entry, body);
    cellOfEntry_ = cells_->byEntry.data();
    return cell;
}

[[gnu::noinline]] void BuiltinBinding::BindOther(uint32_t p, const MacroInstr& b) {
    if (b.code == kBuiltinProcess && !registered_) {
        if (BuiltinHooks.registerAll) BuiltinHooks.registerAll();
        registered_ = true;
        BindTo(p, b);  // the common way is open now (or the notice below)
        return;
    }
    if (b.code == kBuiltinProcess)
        Notice(fmt::format("Built-in process {} names the unknown implementation {}.", p, b.arg1));
    else
        Notice(fmt::format("Built-in process {} has no built-in process record.", p));
    engine.tables.processes[p].resume.resumeAddress = CellFor(NoBody);
}

uint32_t KP_RunBuiltinProcess(uint32_t p) {
    detail::SetBuiltinModelFields(engine);
    return detail::RunBuiltinProcess(engine, p);
}

void* KP_GetArchitectureData(uint32_t size) {
    ArchitectureData& a = engine.arch;
    if (size > a.size) {
        KP_FreeArchitectureData();
        try {
            a.data = ModelArena().Allocate(size);
            a.size = size;
        } catch (const std::bad_alloc&) {
            KP_PrintError(msg::kNoArchitectureMemory);
            a.data = nullptr;
            a.size = 0;
        }
    }
    return a.data;
}

void KP_FreeArchitectureData() {
    ArchitectureData& a = engine.arch;
    if (a.data) ModelArena().Free(a.data);
    a.data = nullptr;
    a.size = 0;
}

void* detail::CurrentDataArea() { return Ptr<void>(engine.tables.processes[engine.process.current].resume.dataArea); }

}  // namespace kpe
