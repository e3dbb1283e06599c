#include "code/handles.h"

#include "arena.h"
#include "context.h"

namespace kpe {

namespace {

using KMS = KP_MemoryStructure;

struct HandleTable {
    uint32_t start;
    uint32_t count;
    uint32_t bytes;
};

HandleTable ModelTable(uint32_t kind) {
    const KP_MemoryStructure* m = engine.tables.model;
    const KP_ObjectTotal& t = engine.tables.totals;
    if (!m) return {0, 0, 1};
    switch (kind) {
    case handle::Signal: return {m->w[KMS::Signals], t.w[KP_ObjectTotal::Signals], handle::kSignalBytes};
    case handle::File: return {m->w[KMS::Files], t.w[KP_ObjectTotal::Files], handle::kFileBytes};
    case handle::Type: return {m->w[KMS::Types], t.w[KP_ObjectTotal::Types], handle::kTypeBytes};
    default: return {m->w[KMS::Variables], t.w[KP_ObjectTotal::Variables], handle::kConstVarBytes};
    }
}

uint32_t Clamp(uint32_t entry, uint32_t kind) {
    if (engine.run.elaborationFlag) return entry;
    HandleTable t = ModelTable(kind);
    // Compared as 64-bit numbers: a table near the top of 4 GB must not wrap.
    if (uint64_t(entry) < t.start || uint64_t(entry) >= uint64_t(t.start) + uint64_t(t.count) * t.bytes) return t.start;
    return entry;
}

// Words of arena memory, or null when they are not all inside it.
const uint32_t* Words(uint32_t address, uint32_t words) {
    if (!address) return nullptr;
    const Arena& a = ModelArena();
    auto* p = Ptr<const uint32_t>(address);
    return a.Contains(p) && a.Contains(p + words - 1) ? p : nullptr;
}

const ObjectBases* LevelBases(uint32_t h, const MachineState* ctx) {
    if (!ctx) return nullptr;
    uint32_t level = handle::Level(h);
    if (level >= ctx->w[1] && !engine.run.elaborationFlag) return nullptr;
    const uint32_t* array = Words(ctx->w[0], level + 1);
    if (!array) return nullptr;
    return reinterpret_cast<const ObjectBases*>(Words(array[level], 4));
}

uint32_t EntryOf(uint32_t h, const MachineState* ctx, uint32_t kind) {
    const ObjectBases* b = LevelBases(h, ctx);
    if (!b) {
        // A type with no level array designates the first type.
        if (kind == handle::Type && ctx && !ctx->w[0]) return ModelTable(handle::Type).start;
        return 0;
    }
    uint32_t base, bytes;
    switch (kind) {
    case handle::Signal: base = b->signals, bytes = handle::kSignalBytes; break;
    case handle::File: base = b->files, bytes = handle::kFileBytes; break;
    case handle::Type: base = b->types, bytes = handle::kTypeBytes; break;
    default: base = b->constVars, bytes = handle::kConstVarBytes; break;
    }
    if (!base) return 0;
    uint32_t entry = base + handle::Index(h) * bytes;
    entry = Clamp(entry, kind == handle::ConstVarBySlot ? handle::ConstVar : kind);
    return Words(entry, bytes / 4) ? entry : 0;
}

uint32_t ValueSlotAddress(uint32_t constVarEntry) {
    const KP_MemoryStructure* m = engine.tables.model;
    const uint32_t* e = Words(constVarEntry, 2);
    if (!e || !m || !m->w[KMS::VarValues]) return 0;
    return m->w[KMS::VarValues] + 4 * e[0];
}

// The signal entry's first KP_Info record (its word 2).  Kinds 1, 2 and 4
// take the same record as every other reader of the entry: one rule.
const KP_Info* FirstInfo(uint32_t signalEntry) {
    const uint32_t* e = Words(signalEntry, 3);
    const ModelTables& t = engine.tables;
    if (!e || !t.infos || e[2] >= t.Count(KP_ObjectTotal::Scalars)) return nullptr;
    return t.infos + e[2];
}

uint32_t SignalValueAddress(uint32_t signalEntry) {
    const KP_Info* s = FirstInfo(signalEntry);
    return s && engine.tables.curValues ? WordOf(engine.tables.curValues + s->valueIndex) : 0;
}

// The range record that a dimension of an object's type uses: the scalar
// type's own, or the index range of the array type's dimension.
const uint32_t* RangeRecord(uint32_t h, uint32_t kindWord, const MachineState* ctx) {
    const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, ctx), 11);
    if (!type) return nullptr;
    if (type[0] == 32) {
        const uint32_t* r = Words(type[2], 2);
        if (!r) return nullptr;
        return Words(r[1] + 12 * attrkind::Dimension(kindWord), 3);
    }
    const uint32_t* r = Words(type[1], 1);
    if (!r) return nullptr;
    bool wide = (r[0] & 0x30) != 0;
    return Words(type[1], wide ? 5 : 3);
}

bool WideRecord(const uint32_t* r, const uint32_t* type) { return type && type[0] != 32 && (r[0] & 0x30); }

}  // namespace

uint32_t KP_SignalEntryOf(uint32_t h, const MachineState* c) { return EntryOf(h, c, handle::Signal); }
uint32_t KP_ConstVarEntryOf(uint32_t h, const MachineState* c) { return EntryOf(h, c, handle::ConstVar); }
uint32_t KP_FileEntryOf(uint32_t h, const MachineState* c) { return EntryOf(h, c, handle::File); }
uint32_t KP_TypeEntryOf(uint32_t h, const MachineState* c) { return EntryOf(h, c, handle::Type); }
uint32_t KP_ClampSignalEntry(uint32_t e) { return Clamp(e, handle::Signal); }
uint32_t KP_ClampConstVarEntry(uint32_t e) { return Clamp(e, handle::ConstVar); }
uint32_t KP_ClampFileEntry(uint32_t e) { return Clamp(e, handle::File); }
uint32_t KP_ClampTypeEntry(uint32_t e) { return Clamp(e, handle::Type); }

bool KP_HandleNeedsLinking(uint32_t h, uint32_t kindWord) {
    uint32_t level = handle::Level(h);
    if (level == 63) return true;
    if (level == 0 && kindWord == attrkind::DriverBlock) return true;
    return handle::SignedLevel(h) >= 1;
}

const MachineState* KP_GlobalContext() {
    return engine.work.globalContext ? engine.work.globalContext : engine.tables.machStates;
}

void KP_SetGlobalContext(const MachineState* c) { engine.work.globalContext = c; }

uint32_t KP_ObjectAddress(uint32_t h) {
    const MachineState* g = KP_GlobalContext();
    if (((h >> 23) & 7) == 6) {
        // An entry of the model's static-object table, by index alone.
        const KP_MemoryStructure* m = engine.tables.model;
        const uint32_t* e = m ? Words(m->w[KMS::ObjectAddr] + 12 * handle::Index(h), 3) : nullptr;
        return e ? e[1] : 0;
    }
    switch (handle::Kind(h)) {
    case handle::Signal: return SignalValueAddress(EntryOf(h, g, handle::Signal));
    case handle::File: return EntryOf(h, g, handle::File);
    default: return ValueSlotAddress(EntryOf(h, g, handle::ConstVar));
    }
}

uint32_t KP_ObjectValueAddress(uint32_t h, const MachineState* c) {
    switch (handle::Kind(h)) {
    case handle::Signal: return SignalValueAddress(EntryOf(h, c, handle::Signal));
    case handle::File: return 0;
    default: return ValueSlotAddress(EntryOf(h, c, handle::ConstVar));
    }
}

uint32_t KP_ConstVarValueAddress(uint32_t h, const MachineState* c) {
    return ValueSlotAddress(EntryOf(h, c, handle::ConstVar));
}

uint32_t KP_ObjectTypeDescriptor(uint32_t h, const MachineState* c) {
    uint32_t kind = handle::Kind(h);
    if (kind == handle::Type) return EntryOf(h, c, handle::Type);
    if (kind < handle::File || kind > handle::Signal) return 0;
    const uint32_t* e = Words(EntryOf(h, c, kind), 2);
    if (!e) return 0;
    HandleTable types = ModelTable(handle::Type);
    if (e[1] >= types.count && !engine.run.elaborationFlag) return 0;
    uint32_t t = types.start + e[1] * handle::kTypeBytes;
    return Words(t, 11) ? t : 0;
}

bool KP_HasWideRange(uint32_t h, const MachineState* c) {
    const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, c), 11);
    if (!type || type[0] == 32) return false;
    const uint32_t* r = Words(type[1], 1);
    return r && (r[0] & 0x30);
}

uint32_t KP_ProcessDriverBlock(uint32_t h, const MachineState* c) {
    const ModelTables& t = engine.tables;
    const KP_Info* f = FirstInfo(EntryOf(h, c, handle::Signal));
    const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, c), 11);
    if (!f || !type || !t.machStates || !t.drivers) return 0;
    uint32_t process = uint32_t(c - t.machStates);
    uint32_t scalars = t.Count(KP_ObjectTotal::Scalars), first = t.InfoIndex(f);
    uint32_t n = type[8];
    if (n > scalars - first) n = scalars - first;
    for (unsigned char strict : {1, 0}) {
        for (uint32_t i = 0; i < n; ++i) {
            int32_t d = KP_FindProcessDriver(f + i, process, strict);
            if (d >= 0 && uint32_t(d) >= i) return WordOf(t.drivers + (uint32_t(d) - i));
        }
    }
    return 0;
}

uint32_t KP_AttributeValue(uint32_t h, uint32_t kindWord, const MachineState* c) {
    const ModelTables& t = engine.tables;
    const uint32_t kind = attrkind::Of(kindWord);
    switch (kind) {
    case attrkind::EventFlag:
    case attrkind::LastActive:
    case attrkind::LastEvent: {
        if (engine.run.elaborationFlag) {
            const CodeWorkAreas& s = engine.work;
            if (kind == attrkind::EventFlag) return s.initFlags ? WordOf(s.initFlags) : 0;
            return s.initTimes ? WordOf(s.initTimes) : 0;
        }
        const KP_Info* f = FirstInfo(EntryOf(h, c, handle::Signal));
        if (!f) return 0;
        if (kind == attrkind::EventFlag) return t.eventFlags ? WordOf(t.eventFlags + f->valueIndex) : 0;
        if (kind == attrkind::LastActive) return t.lastActive ? WordOf(t.lastActive + f->valueIndex) : 0;
        return t.lastEvent ? WordOf(t.lastEvent + f->valueIndex) : 0;
    }
    case attrkind::Info:
    case attrkind::Info512: {
        const KP_Info* f = FirstInfo(EntryOf(h, c, handle::Signal));
        return f ? WordOf(f) : 0;
    }
    case attrkind::DriverBlock: return KP_ProcessDriverBlock(h, c);
    case attrkind::SizeWords: {
        const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, c), 11);
        return type ? type[7] : 0;
    }
    case attrkind::TypeDescriptor: return KP_ObjectTypeDescriptor(h, c);
    case attrkind::Length: {
        const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, c), 11);
        if (!type) return 0;
        if (type[0] != 32) return type[8];
        const uint32_t* r = RangeRecord(h, kindWord, c);
        if (!r) return 0;
        int64_t left = int32_t(r[1]), right = int32_t(r[2]);
        int64_t len = (r[0] & 1) ? right - left + 1 : left - right + 1;
        return len < 0 ? 0 : uint32_t(len);
    }
    case attrkind::Direction: {
        const uint32_t* r = RangeRecord(h, kindWord, c);
        return r && !(r[0] & 1) ? 0xFFFFFFFFu : 0u;
    }
    case attrkind::Left:
    case attrkind::Right:
    case attrkind::Low:
    case attrkind::High: {
        const uint32_t* r = RangeRecord(h, kindWord, c);
        if (!r) return 0;
        const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, c), 11);
        const bool wide = WideRecord(r, type);
        const bool to = r[0] & 1;
        bool left = kind == attrkind::Left || (kind == attrkind::Low && to) || (kind == attrkind::High && !to);
        return WordOf(r + (left ? 1 : (wide ? 3 : 2)));
    }
    default: return 0;
    }
}

uint32_t KP_BoundSecondWord(uint32_t h, uint32_t kindWord, const MachineState* c) {
    if (!KP_HasWideRange(h, c)) return 0;
    uint32_t a = KP_AttributeValue(h, kindWord, c);
    return a ? a + 4 : 0;
}

void ReallocInitTablesForSignal(int32_t n) {
    CodeWorkAreas& s = engine.work;
    Arena& a = ModelArena();
    if (s.initFlags) a.Free(s.initFlags);
    if (s.initTimes) a.Free(s.initTimes);
    s.initFlags = nullptr;
    s.initTimes = nullptr;
    if (n <= 0) return;
    s.initFlags = static_cast<uint32_t*>(a.Allocate(4 * size_t(n)));
    s.initTimes = static_cast<int64_t*>(a.Allocate(8 * size_t(n)));
    for (int32_t i = 0; i < n; ++i) s.initTimes[i] = kNoTime;
}

uint32_t KP_FindSubprogramByCodeOffset(uint32_t address, uint32_t* word, uint32_t* index) {
    const KP_MemoryStructure* m = engine.tables.model;
    if (!m || !engine.tables.macroTable) return 0;
    uint32_t n = engine.tables.Count(KP_ObjectTotal::Subprograms);
    const uint32_t* recs = Words(m->w[KMS::Subprograms], n ? 6 * n : 1);
    if (!recs) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* r = recs + 6 * i;
        if (r[0] == 0xFFFFFFFF) continue;
        if (r[4] < address && address <= r[5]) {
            if (word) *word = r[1];
            if (index) *index = i;
            return WordOf(engine.tables.macroTable + r[0]);
        }
    }
    return 0;
}

}  // namespace kpe
