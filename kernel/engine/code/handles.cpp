/*
 * Turns packed object handles into addresses of table entries, values, type descriptors, range
 * bounds and drivers. A handle's level picks a set of base addresses from the machine state's
 * level array, and its index picks the entry there; the entry then leads on to a value slot, a
 * KP_Info record or a type. Level arrays, entries and descriptors are read only after an arena
 * check, and a step that fails yields 0 or null, which callers must test. The public functions
 * build a short-lived HandleLookup over the engine's tables for each request. While elaboration
 * runs, entries are not clamped to the model's tables, and event and time attributes come from
 * separate initial tables, which ReallocInitTablesForSignal must have set up first.
 */
#include "code/handles.h"

#include "arena.h"
#include "context.h"

namespace kpe {

namespace {

using KMS = KP_MemoryStructure;

// One table of equal-sized entries: its address, the number of entries and the bytes of each.
struct HandleTable {
    uint32_t start;
    uint32_t count;
    uint32_t bytes;
};

// Words of arena memory, or null when they are not all inside it.
const uint32_t* Words(uint32_t address, uint32_t words) {
    if (!address) return nullptr;
    const Arena& a = ModelArena();
    auto* p = Ptr<const uint32_t>(address);
    // The last word is tested too, so a record that begins inside the arena but runs past its end
    // is refused. The count must be at least 1: with 0 the second test would look at the word
    // before the address.
    return a.Contains(p) && a.Contains(p + words - 1) ? p : nullptr;
}

// The lookups of handles in the model's tables.  While elaboration links,
// entries are taken as they are (its tables are not the model's yet) and
// levels beyond the context's are allowed.
class HandleLookup {
public:
    // The tables are held by reference and the flag by value, so a lookup must not outlive its
    // tables or be kept across a change of the elaboration flag.
    HandleLookup(const ModelTables& tables, bool elaborating) : t_(tables), elaborating_(elaborating) {}

    // Any kind other than signal, file or type means the table of variables, which also serves
    // ConstVarBySlot. Without a model the result is an empty table at address 0.
    HandleTable ModelTable(uint32_t kind) const {
        const KP_MemoryStructure* m = t_.model;
        const KP_ObjectTotal& n = t_.totals;
        if (!m) return {0, 0, 1};
        switch (kind) {
        case handle::Signal: return {m->w[KMS::Signals], n.w[KP_ObjectTotal::Signals], handle::kSignalBytes};
        case handle::File: return {m->w[KMS::Files], n.w[KP_ObjectTotal::Files], handle::kFileBytes};
        case handle::Type: return {m->w[KMS::Types], n.w[KP_ObjectTotal::Types], handle::kTypeBytes};
        default: return {m->w[KMS::Variables], n.w[KP_ObjectTotal::Variables], handle::kConstVarBytes};
        }
    }

    // An entry outside its table is replaced by the table's first entry, not refused. With a start
    // of 1000 and four entries of 20 bytes, 1000 to 1079 pass and 1080 becomes 1000.
    uint32_t Clamp(uint32_t entry, uint32_t kind) const {
        if (elaborating_) return entry;
        HandleTable t = ModelTable(kind);
        // Compared as 64-bit numbers: a table near the top of 4 GB must not wrap.
        if (uint64_t(entry) < t.start || uint64_t(entry) >= uint64_t(t.start) + uint64_t(t.count) * t.bytes)
            return t.start;
        return entry;
    }

    // Word 0 of the context is the address of an array with one address per level, and word 1 is
    // the number of levels. With two levels, level 2 gives null unless elaboration runs. The array
    // is checked for level + 1 words, so that the element read lies inside the arena.
    const ObjectBases* LevelBases(uint32_t h, const MachineState* ctx) const {
        if (!ctx) return nullptr;
        uint32_t level = handle::Level(h);
        if (level >= ctx->w[1] && !elaborating_) return nullptr;
        const uint32_t* array = Words(ctx->w[0], level + 1);
        if (!array) return nullptr;
        return reinterpret_cast<const ObjectBases*>(Words(array[level], 4));
    }

    // The address is base plus index times entry size, then clamped, then checked in the arena for
    // the entry's whole length. The clamp comes first so that the check applies to the address
    // actually returned.
    uint32_t EntryOf(uint32_t h, const MachineState* ctx, uint32_t kind) const {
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
        // Without this test the index alone would form a small address, which Clamp could turn
        // into the table's first entry, an unrelated object.
        if (!base) return 0;
        uint32_t entry = base + handle::Index(h) * bytes;
        entry = Clamp(entry, kind == handle::ConstVarBySlot ? handle::ConstVar : kind);
        return Words(entry, bytes / 4) ? entry : 0;
    }

    // Word 0 of the entry is a slot number counted in words: slot 5 lies 20 bytes into the area of
    // variable values.
    uint32_t ValueSlotAddress(uint32_t constVarEntry) const {
        const KP_MemoryStructure* m = t_.model;
        const uint32_t* e = Words(constVarEntry, 2);
        if (!e || !m || !m->w[KMS::VarValues]) return 0;
        return m->w[KMS::VarValues] + 4 * e[0];
    }

    // The signal entry's first KP_Info record (its word 2).  Kinds 1, 2 and 4
    // take the same record as every other reader of the entry: one rule.
    const KP_Info* FirstInfo(uint32_t signalEntry) const {
        const uint32_t* e = Words(signalEntry, 3);
        // Word 2 is an index into the KP_Info records, so it is checked against the number of
        // scalars even while elaboration runs.
        if (!e || !t_.infos || e[2] >= t_.Count(KP_ObjectTotal::Scalars)) return nullptr;
        return t_.infos + e[2];
    }

    // The value is found through the record's valueIndex, which need not equal the record's own
    // position.
    uint32_t SignalValueAddress(uint32_t signalEntry) const {
        const KP_Info* s = FirstInfo(signalEntry);
        return s && t_.curValues ? WordOf(t_.curValues + s->valueIndex) : 0;
    }

    // A type handle designates its descriptor directly. Other objects carry a type number in word
    // 1 of their entry, which counts from the start of the model's type table and not from the
    // level's base. A kind outside File to Signal has no descriptor.
    uint32_t TypeDescriptor(uint32_t h, const MachineState* c) const {
        uint32_t kind = handle::Kind(h);
        if (kind == handle::Type) return EntryOf(h, c, handle::Type);
        if (kind < handle::File || kind > handle::Signal) return 0;
        const uint32_t* e = Words(EntryOf(h, c, kind), 2);
        if (!e) return 0;
        HandleTable types = ModelTable(handle::Type);
        if (e[1] >= types.count && !elaborating_) return 0;
        uint32_t t = types.start + e[1] * handle::kTypeBytes;
        return Words(t, 11) ? t : 0;
    }

    // The range record that a dimension of an object's type uses: the scalar
    // type's own, or the index range of the array type's dimension.
    const uint32_t* RangeRecord(uint32_t h, uint32_t kindWord, const MachineState* ctx) const {
        const uint32_t* type = Words(TypeDescriptor(h, ctx), 11);
        if (!type) return nullptr;
        // Type code 32 marks an array. Word 2 of its descriptor leads to a record whose word 1 is
        // the address of 12-byte range records, one per dimension, so a dimension value of 1 reads
        // 12 bytes further on.
        if (type[0] == 32) {
            const uint32_t* r = Words(type[2], 2);
            if (!r) return nullptr;
            return Words(r[1] + 12 * attrkind::Dimension(kindWord), 3);
        }
        const uint32_t* r = Words(type[1], 1);
        if (!r) return nullptr;
        // A wide record has two-word bounds and takes five words: flags, left in 1 and 2, right in
        // 3 and 4. A narrow one takes three.
        bool wide = (r[0] & 0x30) != 0;
        return Words(type[1], wide ? 5 : 3);
    }

    // The driver of the object `h` (a signal) owned by the process of context
    // `c`, shifted back to the object's first scalar.
    uint32_t ProcessDriverBlock(uint32_t h, const MachineState* c) const {
        // The context must be an element of machStates, because its position there is the process
        // number that the driver search compares.
        const KP_Info* f = FirstInfo(EntryOf(h, c, handle::Signal));
        const uint32_t* type = Words(TypeDescriptor(h, c), 11);
        if (!f || !type || !t_.machStates || !t_.drivers) return 0;
        uint32_t process = uint32_t(c - t_.machStates);
        uint32_t scalars = t_.Count(KP_ObjectTotal::Scalars), first = t_.InfoIndex(f);
        uint32_t n = type[8];
        // Keeps the scan inside the KP_Info records: with 10 scalars in all, a first index of 8
        // and a type of 5 scalars, only 2 are searched.
        if (n > scalars - first) n = scalars - first;
        // The strict search covers all scalars before the loose one starts, so a strict match on a
        // later scalar wins over a loose match on an earlier one.
        for (unsigned char strict : {1, 0}) {
            for (uint32_t i = 0; i < n; ++i) {
                int32_t d = KP_FindProcessDriver(f + i, process, strict);
                // Driver 12 found at scalar 3 gives the address of driver 9, so that adding the
                // scalar's offset leads back to 12. A driver number below the offset is passed
                // over, since the result would lie before the table.
                if (d >= 0 && uint32_t(d) >= i) return WordOf(t_.drivers + (uint32_t(d) - i));
            }
        }
        return 0;
    }

private:
    const ModelTables& t_;
    bool elaborating_;
};

// Made anew for each request, so that it sees the current elaboration flag.
HandleLookup DefaultHandleLookup() { return HandleLookup(engine.tables, engine.run.elaborationFlag); }

// Index ranges of arrays count as narrow whatever their flag bits, matching the 12-byte records
// that RangeRecord steps over.
bool WideRecord(const uint32_t* r, const uint32_t* type) { return type && type[0] != 32 && (r[0] & 0x30); }

}  // namespace

uint32_t KP_SignalEntryOf(uint32_t h, const MachineState* c) {
    return DefaultHandleLookup().EntryOf(h, c, handle::Signal);
}
uint32_t KP_ConstVarEntryOf(uint32_t h, const MachineState* c) {
    return DefaultHandleLookup().EntryOf(h, c, handle::ConstVar);
}
uint32_t KP_FileEntryOf(uint32_t h, const MachineState* c) { return DefaultHandleLookup().EntryOf(h, c, handle::File); }
uint32_t KP_TypeEntryOf(uint32_t h, const MachineState* c) { return DefaultHandleLookup().EntryOf(h, c, handle::Type); }
uint32_t KP_ClampSignalEntry(uint32_t e) { return DefaultHandleLookup().Clamp(e, handle::Signal); }
uint32_t KP_ClampConstVarEntry(uint32_t e) { return DefaultHandleLookup().Clamp(e, handle::ConstVar); }
uint32_t KP_ClampFileEntry(uint32_t e) { return DefaultHandleLookup().Clamp(e, handle::File); }
uint32_t KP_ClampTypeEntry(uint32_t e) { return DefaultHandleLookup().Clamp(e, handle::Type); }

// A driver block depends on the process that asks, so even a level 0 handle needs linking for that
// one kind.
bool KP_HandleNeedsLinking(uint32_t h, uint32_t kindWord) {
    uint32_t level = handle::Level(h);
    if (level == 63) return true;
    if (level == 0 && kindWord == attrkind::DriverBlock) return true;
    return handle::SignedLevel(h) >= 1;
}

// Until a global context is set, or after it was set to null, the first machine state serves.
const MachineState* KP_GlobalContext() {
    return engine.work.globalContext ? engine.work.globalContext : engine.tables.machStates;
}

void KP_SetGlobalContext(const MachineState* c) { engine.work.globalContext = c; }

// Resolves against the global context, so no process is needed. For a file the entry itself is the
// answer, whereas KP_ObjectValueAddress gives 0 for it.
uint32_t KP_ObjectAddress(uint32_t h) {
    const MachineState* g = KP_GlobalContext();
    const HandleLookup l = DefaultHandleLookup();
    // This form must be recognised before the kind is examined, since it bypasses levels and
    // contexts. Entries are 12 bytes and word 1 holds the address, so index 4 reads the word at
    // offset 52.
    if (((h >> 23) & 7) == 6) {
        // An entry of the model's static-object table, by index alone.
        const KP_MemoryStructure* m = engine.tables.model;
        const uint32_t* e = m ? Words(m->w[KMS::ObjectAddr] + 12 * handle::Index(h), 3) : nullptr;
        return e ? e[1] : 0;
    }
    switch (handle::Kind(h)) {
    case handle::Signal: return l.SignalValueAddress(l.EntryOf(h, g, handle::Signal));
    case handle::File: return l.EntryOf(h, g, handle::File);
    default: return l.ValueSlotAddress(l.EntryOf(h, g, handle::ConstVar));
    }
}

uint32_t KP_ObjectValueAddress(uint32_t h, const MachineState* c) {
    const HandleLookup l = DefaultHandleLookup();
    switch (handle::Kind(h)) {
    case handle::Signal: return l.SignalValueAddress(l.EntryOf(h, c, handle::Signal));
    case handle::File: return 0;
    default: return l.ValueSlotAddress(l.EntryOf(h, c, handle::ConstVar));
    }
}

// The kind in the handle is not examined: the index is always applied to the constants and
// variables.
uint32_t KP_ConstVarValueAddress(uint32_t h, const MachineState* c) {
    const HandleLookup l = DefaultHandleLookup();
    return l.ValueSlotAddress(l.EntryOf(h, c, handle::ConstVar));
}

uint32_t KP_ObjectTypeDescriptor(uint32_t h, const MachineState* c) {
    return DefaultHandleLookup().TypeDescriptor(h, c);
}

bool KP_HasWideRange(uint32_t h, const MachineState* c) {
    const uint32_t* type = Words(KP_ObjectTypeDescriptor(h, c), 11);
    if (!type || type[0] == 32) return false;
    const uint32_t* r = Words(type[1], 1);
    return r && (r[0] & 0x30);
}

uint32_t KP_ProcessDriverBlock(uint32_t h, const MachineState* c) {
    return DefaultHandleLookup().ProcessDriverBlock(h, c);
}

// What comes back depends on the kind: flags, times, KP_Info records, drivers, descriptors and
// bounds are given as addresses, but size, length and direction as the values themselves. A 0 can
// thus mean a failed lookup or a genuine zero.
uint32_t KP_AttributeValue(uint32_t h, uint32_t kindWord, const MachineState* c) {
    const ModelTables& t = engine.tables;
    const HandleLookup l(t, engine.run.elaborationFlag);
    const uint32_t kind = attrkind::Of(kindWord);
    switch (kind) {
    case attrkind::EventFlag:
    case attrkind::LastActive:
    case attrkind::LastEvent: {
        // During elaboration the handle is ignored and the start of the initial table is returned
        // for every signal.
        if (engine.run.elaborationFlag) {
            const CodeWorkAreas& s = engine.work;
            if (kind == attrkind::EventFlag) return s.initFlags ? WordOf(s.initFlags) : 0;
            return s.initTimes ? WordOf(s.initTimes) : 0;
        }
        const KP_Info* f = l.FirstInfo(l.EntryOf(h, c, handle::Signal));
        if (!f) return 0;
        if (kind == attrkind::EventFlag) return t.eventFlags ? WordOf(t.eventFlags + f->valueIndex) : 0;
        if (kind == attrkind::LastActive) return t.lastActive ? WordOf(t.lastActive + f->valueIndex) : 0;
        return t.lastEvent ? WordOf(t.lastEvent + f->valueIndex) : 0;
    }
    case attrkind::Info:
    case attrkind::Info512: {
        const KP_Info* f = l.FirstInfo(l.EntryOf(h, c, handle::Signal));
        return f ? WordOf(f) : 0;
    }
    case attrkind::DriverBlock: return l.ProcessDriverBlock(h, c);
    case attrkind::SizeWords: {
        const uint32_t* type = Words(l.TypeDescriptor(h, c), 11);
        return type ? type[7] : 0;
    }
    case attrkind::TypeDescriptor: return l.TypeDescriptor(h, c);
    case attrkind::Length: {
        const uint32_t* type = Words(l.TypeDescriptor(h, c), 11);
        if (!type) return 0;
        if (type[0] != 32) return type[8];
        const uint32_t* r = l.RangeRecord(h, kindWord, c);
        if (!r) return 0;
        // Bounds are widened so that the subtraction cannot overflow. A descending range 7 to 0
        // gives 8; an ascending range 5 to 3 gives -1, which becomes length 0.
        int64_t left = int32_t(r[1]), right = int32_t(r[2]);
        int64_t len = (r[0] & 1) ? right - left + 1 : left - right + 1;
        return len < 0 ? 0 : uint32_t(len);
    }
    case attrkind::Direction: {
        const uint32_t* r = l.RangeRecord(h, kindWord, c);
        // Descending is all ones. Ascending is 0, and so is a range that cannot be found.
        return r && !(r[0] & 1) ? 0xFFFFFFFFu : 0u;
    }
    case attrkind::Left:
    case attrkind::Right:
    case attrkind::Low:
    case attrkind::High: {
        const uint32_t* r = l.RangeRecord(h, kindWord, c);
        if (!r) return 0;
        const uint32_t* type = Words(l.TypeDescriptor(h, c), 11);
        const bool wide = WideRecord(r, type);
        const bool to = r[0] & 1;
        // Low is the left bound of an ascending range and the right bound of a descending one;
        // High is the reverse. For 7 down to 0, Low therefore addresses the right bound.
        bool left = kind == attrkind::Left || (kind == attrkind::Low && to) || (kind == attrkind::High && !to);
        return WordOf(r + (left ? 1 : (wide ? 3 : 2)));
    }
    default: return 0;
    }
}

// Meaningful only for the bound kinds, whose address is that of the first word; the second follows
// 4 bytes later. A narrow range gives 0.
uint32_t KP_BoundSecondWord(uint32_t h, uint32_t kindWord, const MachineState* c) {
    if (!KP_HasWideRange(h, c)) return 0;
    uint32_t a = KP_AttributeValue(h, kindWord, c);
    return a ? a + 4 : 0;
}

// Old contents are discarded, and addresses obtained from the earlier tables become invalid. The
// pointers are cleared before the count is tested, so a count of 0 or less leaves no tables and
// KP_AttributeValue then returns 0 for them during elaboration.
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

// Returns the address of the subprogram's macro-table entry, or 0 when no record covers the
// address. The two outputs may be null and are left untouched when nothing is found.
uint32_t KP_FindSubprogramByCodeOffset(uint32_t address, uint32_t* word, uint32_t* index) {
    const ModelTables& t = engine.tables;
    const KP_MemoryStructure* m = t.model;
    if (!m || !t.macroTable) return 0;
    uint32_t n = t.Count(KP_ObjectTotal::Subprograms);
    // An empty table still asks for one word, because Words needs a count of at least 1.
    const uint32_t* recs = Words(m->w[KMS::Subprograms], n ? 6 * n : 1);
    if (!recs) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* r = recs + 6 * i;
        // This value marks a record without a macro-table index; using it would address far
        // outside that table.
        if (r[0] == 0xFFFFFFFF) continue;
        // The start is excluded and the end included: for 100 to 140, address 100 does not match
        // but 101 and 140 do. This fits a return address, which lies behind its call and equals
        // the end when the call comes last.
        if (r[4] < address && address <= r[5]) {
            if (word) *word = r[1];
            if (index) *index = i;
            return WordOf(t.macroTable + r[0]);
        }
    }
    return 0;
}

}  // namespace kpe
