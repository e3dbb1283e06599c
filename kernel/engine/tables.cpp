// Model tables at run time: the fast table pointers and the owner search of
// driver lists.
#include "tables.h"

#include "context.h"

// Copies the model's table addresses into typed pointers and finds, in a scalar's driver list, the
// driver a given process owns. The lookups read the copied pointers, not the model, so binding
// must run before them and again after a table of the model is replaced. They share one search and
// differ in how they treat a lone driver and in what they return for no match.
KP_ObjectTotal::KP_ObjectTotal() {
    for (auto& x : w) x = 0;
}

namespace kpe {

void ModelTables::Bind() {
    const KP_MemoryStructure* m = model;
    // Without a model the earlier pointers and generation stay as they were.
    if (!m) return;
    signals = Ptr<KP_Signal>(m->w[KP_MemoryStructure::Signals]);
    processes = Ptr<KP_Process>(m->w[KP_MemoryStructure::Processes]);
    resTable = Ptr<KP_ResolutionEntry>(m->w[KP_MemoryStructure::ResTable]);
    infos = Ptr<KP_Info>(m->w[KP_MemoryStructure::Scalars]);
    drivers = Ptr<KP_Driver>(m->w[KP_MemoryStructure::Drivers]);
    indexes = Ptr<uint32_t>(m->w[KP_MemoryStructure::SigIndexes]);
    curValues = Ptr<uint32_t>(m->w[KP_MemoryStructure::CurValues]);
    lastValues = Ptr<uint32_t>(m->w[KP_MemoryStructure::LastValues]);
    eventFlags = Ptr<uint32_t>(m->w[KP_MemoryStructure::EventFlags]);
    lastActive = Ptr<int64_t>(m->w[KP_MemoryStructure::LastActive]);
    lastEvent = Ptr<int64_t>(m->w[KP_MemoryStructure::LastEvent]);
    machStates = Ptr<MachineState>(m->w[KP_MemoryStructure::MachStates]);
    macroTable = Ptr<MacroInstr>(m->w[KP_MemoryStructure::MacroTable]);
    // One counter serves all ModelTables objects. It skips 0 on wrap-around, so a bound table's
    // generation is never 0 and differs from that of the binding before.
    static uint32_t bindings = 0;
    if (++bindings == 0) ++bindings;
    generation = bindings;
}

void KP_BindModelTables() {
    engine.tables.Bind();
    engine.run.activeCommandWord = 0;
    // Runs after Bind, so the hook already finds the new pointers.
    if (engine.neighbours.refreshHook) engine.neighbours.refreshHook();
}

int64_t KP_GetSimulationTime() { return engine.run.elaborationFlag ? 0 : engine.clock.now; }

namespace {
// How a list of one driver answers the owner search.
enum class Single { Strict, Lenient, AnyOwner };

// Owner search shared by the three lookups.
int32_t SearchOwner(const ModelTables& t, const KP_Info* info, uint32_t process, Single single) {
    if (!(info->flags & kinfo::HasDrivers)) return -1;
    const uint32_t* list = t.DriverList(info);
    uint32_t n = list[0] & kDriverListLength;
    const uint32_t* d = list + 1;
    if (n == 0) return -1;
    if (n == 1) {
        // For process 5 and a lone driver owned by 7, only AnyOwner returns it; if its owner is
        // -1, Lenient returns it too, and Strict still gives -1.
        int32_t owner = t.drivers[d[0]].owner;
        if (uint32_t(owner) == process || single == Single::AnyOwner) return int32_t(d[0]);
        if (single == Single::Strict) return -1;
        return owner == -1 ? int32_t(d[0]) : -1;
    }
    if (n <= 3) {
        for (uint32_t i = 0; i < n; ++i)
            if (uint32_t(t.drivers[d[i]].owner) == process) return int32_t(d[i]);
        return -1;
    }
    // Owners ascend as unsigned numbers, so drivers without one (-1) come last.
    uint32_t lo = 0, hi = n;  // [lo, hi)
    while (lo < hi) {
        // Takes the lower middle, which stays below hi, so each turn shrinks the range. With
        // owners 2, 5, 9, -1 and process 9, mid is 1 (owner 5), lo becomes 2, and the next mid, 2,
        // matches.
        uint32_t mid = lo + (hi - lo - 1) / 2;
        uint32_t owner = uint32_t(t.drivers[d[mid]].owner);
        if (owner == process) return int32_t(d[mid]);
        if (owner > process)
            hi = mid;
        else
            lo = mid + 1;
    }
    return -1;
}
}  // namespace

int32_t KP_FindProcessDriver(const KP_Info* info, uint32_t process, unsigned char strict) {
    return SearchOwner(engine.tables, info, process, strict ? Single::Strict : Single::Lenient);
}

uint32_t KP_GetProcessDriver(const KP_Info* info, uint32_t process) {
    // 0 stands for "none" although it is also the first driver's index.
    int32_t d = SearchOwner(engine.tables, info, process, Single::AnyOwner);
    return d < 0 ? 0 : uint32_t(d);
}

int32_t detail::LookupProcessDriver(const ModelTables& t, const KP_Info* info, uint32_t process) {
    return SearchOwner(t, info, process, Single::AnyOwner);
}

}  // namespace kpe
