#include "code/startup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "arena.h"
#include "code/builtin.h"
#include "code/handles.h"
#include "code/linker.h"
#include "code/machine.h"
#include "context.h"
#include "kernel/evaluation.h"
#include "kernel/designqueries.h"

namespace kpe {

namespace {

using KMS = KP_MemoryStructure;

uint32_t Records(const ModelTables& t) { return t.Count(KP_ObjectTotal::Macros); }

// The unit of an instance record, when its header is a well-formed unit.
bool UnitOf(const ModelTables& t, uint32_t header, CodeUnit& out) {
    try {
        out = FindUnit(t.macroTable, Records(t), header);
        return true;
    } catch (const LinkError&) {
        return false;
    }
}

uint32_t DataSize(const ModelTables& t, uint32_t header) { return header < Records(t) ? t.macroTable[header].arg2 : 0; }

// A built-in process's unit: its header, a source record and the built-in
// record, with no end record and no code.  Looking for its end would run
// into the next unit's and link that unit's code in its name.
bool IsBuiltinUnit(const ModelTables& t, uint32_t header) {
    return uint64_t(header) + 2 < Records(t) && t.macroTable[header].code == linkcode::kUnitHeader &&
           t.macroTable[header + 2].code == linkcode::kBuiltinProcess;
}

// The block-group rule: a process joins the current area when its block
// instance is the group's, or a block nested in it whose header does not
// ask for an area of its own (flag bit 0).
// `h` is p's instance.
bool JoinsGroup(const ModelTables& t, uint32_t p, const void* h, const void* group, bool haveGroup) {
    if (!haveGroup) return false;
    if (h == group) return true;
    const MachineState& ms = t.machStates[p];
    uint32_t header = ms.w[2];
    uint32_t block = header < Records(t) ? t.macroTable[header].arg1 : 0xFFFFFFFF;
    bool ownArea =
        block < Records(t) && t.macroTable[block].code == linkcode::kBlockHeader && (t.macroTable[block].arg1 & 1);
    return Design().IsBlock(h, group) && !ownArea;
}

// Where the code linker writes an instance's entry: a process's resume
// block, a resolution entry's words 10 to 14, a conversion record's 7 to 11.
ResumeBlock* ConversionTarget(const ModelTables& t, uint32_t k) {
    const KP_MemoryStructure* m = t.model;
    uint32_t n = t.Count(KP_ObjectTotal::Word(kConversionCountWord));
    if (!m->w[kConversionTableWord] || k >= n) return nullptr;
    return Ptr<ResumeBlock>(m->w[kConversionTableWord] + 48 * k + 28);
}

void Fill(ResumeBlock* rb, uint32_t entry, uint32_t data) {
    KP_FreeSliceBuffer(rb);
    rb->resumeAddress = entry;
    rb->dataArea = data;
}

}  // namespace

void KP_LinkSubprograms(const MachineState* context) {
    const ModelTables& t = engine.tables;
    const KP_MemoryStructure* m = t.model;
    uint32_t n = t.Count(KP_ObjectTotal::Subprograms);
    if (!n) return;
    if (!m->w[KMS::Subprograms]) throw LinkError("the model has subprograms but no subprogram table");
    auto* recs = Ptr<uint32_t>(m->w[KMS::Subprograms]);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* r = recs + 6 * i;
        if (r[0] == 0xFFFFFFFF) continue;
        CodeUnit u = FindUnit(t.macroTable, Records(t), r[0]);
        r[4] = WordOf(u.code);
        r[5] = WordOf(u.code + u.CodeBytes());
        FixupResolver(u, 0, 0, context);
    }
}

void KP_LinkDataBlock(uint32_t area, uint32_t areaBytes, uint32_t blockHeader, const MachineState* context) {
    const ModelTables& tables = engine.tables;
    const MacroInstr* t = tables.macroTable;
    if (blockHeader >= Records(tables))
        throw LinkError(fmt::format("block header {}: no such code record", blockHeader));
    const uint32_t n = t[blockHeader].arg2;
    if (n < 2) return;
    if (uint64_t(blockHeader) + n > Records(tables))
        throw LinkError(fmt::format("block header {}: its {} records run past the code record table", blockHeader, n));
    const bool elab = engine.run.elaborationFlag;
    const uint32_t end = blockHeader + n;
    for (uint32_t r = blockHeader + 1; r < end;) {
        if (((t[r].code >> 8) & 0xFF) != 0xD4) {
            ++r;
            continue;
        }
        if (r + 2 >= end)
            throw LinkError(
                fmt::format("block header {}: object group at record {} runs past the block", blockHeader, r));
        const uint32_t h = t[r].arg1, offset = t[r + 1].arg2, kw = t[r + 2].arg1;
        r += 3;
        if (!elab && handle::SignedLevel(h) >= int32_t(context ? context->w[1] : 0)) continue;
        if (!KP_HandleNeedsLinking(h, kw)) continue;
        PackagesChain* chain = KP_GetPackagesChain();
        if (elab && chain && !chain->MayThisObjectBeUpdatedAmongAllObjects(h, context)) continue;
        const uint32_t kind = attrkind::Of(kw);
        const bool wideBound =
            (kind == attrkind::Left || kind == attrkind::Right || kind == attrkind::Low || kind == attrkind::High) &&
            KP_HasWideRange(h, context);
        const uint32_t bytes = wideBound ? 8 : 4;
        if (!area || offset > areaBytes || bytes > areaBytes - offset)
            throw LinkError(
                fmt::format("block header {}: object group at record {} writes at offset {} of a data area of {} bytes",
                            blockHeader, r - 3, offset, area ? areaBytes : 0));
        auto* slot = Ptr<uint32_t>(area + offset);
        auto put = [&](uint32_t v) { std::memcpy(slot, &v, 4); };
        if (handle::Kind(h) == handle::File) {
            if (elab) continue;
            // The file's object: the one its entry holds, else a new one
            // of the kind word's element size, which the entry keeps.
            const uint32_t entry = KP_FileEntryOf(h, context);
            if (!entry) continue;
            auto* object = Ptr<uint32_t>(entry);
            const FileServiceBinding& files = GetFileServiceBinding();
            if (*object == 0 && files.createObject) {
                files.createObject(Word(slot), kw);
                std::memcpy(object, slot, 4);
            } else {
                put(*object);
            }
            continue;
        }
        if (handle::Kind(h) == handle::ConstVarBySlot) {
            put(KP_ConstVarValueAddress(h, context));
            continue;
        }
        switch (kind) {
        case 0:
            if (kw != 0) break;
            if (!elab && KP_IsLevel63Handle(h)) break;
            put(KP_ObjectValueAddress(h, context));
            break;
        case attrkind::NoLink: break;
        case attrkind::DriverBlock: {
            if (elab || kw != attrkind::DriverBlock) break;
            if (chain) {
                TellPackagesChainTables(*chain, tables, context);
                if (!chain->MayThisObjectBeUpdatedAmongAllObjects(h, context)) break;
            }
            if (uint32_t v = KP_ProcessDriverBlock(h, context)) put(v);
            break;
        }
        case attrkind::Length:
        case attrkind::Direction: put(KP_AttributeValue(h, kw, context)); break;
        case attrkind::Left:
        case attrkind::Right:
        case attrkind::Low:
        case attrkind::High: {
            uint32_t a = KP_AttributeValue(h, kw, context);
            put(a ? *Ptr<uint32_t>(a) : 0);
            if (a && wideBound) std::memcpy(slot + 1, Ptr<uint32_t>(a + 4), 4);
            break;
        }
        case attrkind::EventFlag:
        case attrkind::LastActive:
        case attrkind::LastEvent:
        case attrkind::Info:
        case attrkind::Info512:
        case attrkind::TypeDescriptor:
        case attrkind::SizeWords:
            if (kw == kind) put(KP_AttributeValue(h, kw, context));
            break;
        default: break;
        }
    }
}

int KP_LinkAllProcessCode() {
    KP_BindModelTables();
    if (PackagesChain* chain = KP_GetPackagesChain()) chain->SetE2Model(nullptr);
    const ModelTables& t = engine.tables;
    LinkState& links = engine.links;
    const KP_MemoryStructure* m = t.model;
    if (!m) return 0;
    // The start-up global context: one level over the model's own tables.
    auto* bases = ArenaNew<ObjectBases>();
    *bases = ObjectBases{m->w[KMS::Signals], m->w[KMS::Variables], m->w[KMS::Files], m->w[KMS::Types]};
    auto* levels = ArenaNew<uint32_t>();
    *levels = Word(bases);
    auto* global = ArenaNew<MachineState>();
    global->w[0] = Word(levels);
    global->w[1] = 1;
    KP_SetGlobalContext(global);
    struct Restore {
        ~Restore() { KP_SetGlobalContext(nullptr); }
    } restore;

    const uint32_t P = t.Count(KP_ObjectTotal::Processes);
    const uint32_t nStates = t.Count(KP_ObjectTotal::MachStates);
    try {
        KP_LinkSubprograms(global);
        // The processes share data areas by block group.  When no process
        // has a data area (a netlist of built-in cells), the groups change
        // nothing: every area is empty and the cursor stays where it is.
        // Otherwise each process's instance is asked once for both passes.
        const uint32_t withStates = std::min(P, nStates);
        // The sizes are or-ed together a batch at a time, with one test a
        // batch: a netlist's are all zero, and every one is read.
        bool grouped = false;
        for (uint32_t p = 0; p < withStates && !grouped;) {
            const uint32_t to = withStates - p > 64 ? p + 64 : withStates;
            uint32_t sizes = 0;
            for (; p < to; ++p) sizes |= DataSize(t, t.machStates[p].w[2]);
            grouped = sizes != 0;
        }
        std::vector<const void*> instanceOf(grouped ? withStates : 0);
        for (uint32_t p = 0; p < instanceOf.size(); ++p) instanceOf[p] = Design().ProcessInstance(p);
        // Sizing: the areas of the block groups, then one per further record.
        // The size of the area each process uses: none at all without groups.
        std::vector<uint32_t> areaOf(grouped ? P : 0, 0);
        uint64_t total = 0;
        {
            const void* group = nullptr;
            bool haveGroup = false;
            uint32_t size = 0, first = 0;
            for (uint32_t p = 0; grouped && p < withStates; ++p) {
                if (!JoinsGroup(t, p, instanceOf[p], group, haveGroup)) {
                    for (uint32_t q = first; q < p; ++q) areaOf[q] = size;
                    total += size;
                    size = 0;
                    first = p;
                    group = instanceOf[p];
                    haveGroup = true;
                }
                uint32_t s = DataSize(t, t.machStates[p].w[2]);
                if (s > size) size = s;
            }
            for (uint32_t q = first; grouped && q < withStates; ++q) areaOf[q] = size;
            total += size;
            if (t.macroTable && Records(t))
                for (uint32_t i = P; i < nStates; ++i) {
                    uint32_t h = t.machStates[i].w[2];
                    if (h < Records(t) && t.macroTable[h].code == linkcode::kUnitHeader) total += DataSize(t, h);
                }
        }
        if (total > 0x7FFFFFFF) throw LinkError("the data areas of the design exceed 2 GB");
        uint32_t area = Word(KP_GetArchitectureData(uint32_t(total)));
        if (!area && total) return 0;

        // Made at the first process with code of its own: a netlist of
        // built-in cells has none, and the restart skips what is not there.
        std::vector<uint32_t>().swap(links.processEntries);
        uint32_t R = 0;
        if (t.resTable)
            for (uint32_t k = 0; k < t.Count(KP_ObjectTotal::ResEntries); ++k) R += t.resTable[k].distance == 0;
        uint32_t cursor = area, current = 0;
        const void* group = nullptr;
        bool haveGroup = false;
        uint32_t lastArea = 0, lastBlock = 0xFFFFFFFF;
        uint32_t resSeen = 0;
        BuiltinBinding builtins;
        for (uint32_t i = 0; i < nStates; ++i) {
            MachineState& ms = t.machStates[i];
            if (ms.w[1] == 0) continue;
            const uint32_t header = ms.w[2];
            ResumeBlock* target = nullptr;
            uint32_t areaBytes = 0;
            const bool builtinProcess = i < P && (t.processes[i].flags & kproc::Builtin);
            if (i < P) {
                if (grouped && !JoinsGroup(t, i, instanceOf[i], group, haveGroup)) {
                    cursor += current;
                    current = 0;
                    group = instanceOf[i];
                    haveGroup = true;
                }
                // A built-in process's own unit has no code and no area:
                // it is bound and done with.
                if (builtinProcess && IsBuiltinUnit(t, header)) {
                    // The state's entry is its header, as a rule: the record
                    // after the header's source record is then the built-in
                    // process record just looked at.
                    if (ms.w[3] == header)
                        builtins.BindTo(i, t.macroTable[header + 2]);
                    else
                        builtins.Bind(i);
                    continue;
                }
                target = &t.processes[i].resume;
                areaBytes = grouped ? areaOf[i] : 0;
            } else if (i < P + R) {
                // The (i - P + 1)-th resolution entry with code.
                uint32_t want = i - P, k = 0;
                for (; k < t.Count(KP_ObjectTotal::ResEntries); ++k)
                    if (t.resTable[k].distance == 0 && resSeen++ == want) break;
                resSeen = 0;
                if (ms.w[3] == 0xFFFFFFFF || k >= t.Count(KP_ObjectTotal::ResEntries)) continue;
                target = &t.resTable[k].resume;
                cursor += current;
                current = 0;
                areaBytes = DataSize(t, header);
            } else {
                target = ConversionTarget(t, i - P - R);
                if (ms.w[3] == 0xFFFFFFFF || !target) continue;
                cursor += current;
                current = 0;
                areaBytes = DataSize(t, header);
            }
            CodeUnit u;
            if (!UnitOf(t, header, u)) {
                // A built-in process needs no code of its own.
                if (builtinProcess) {
                    builtins.Bind(i);
                    continue;
                }
                u = FindUnit(t.macroTable, Records(t), header);  // throws with the reason
            }
            if (DataSize(t, header) > current) current = DataSize(t, header);
            FixupResolver(u, areaBytes ? cursor : 0, areaBytes, &ms);
            Fill(target, WordOf(u.code), cursor);
            if (i < P) {
                if (links.processEntries.empty()) links.processEntries.assign(P, 0);
                links.processEntries[i] = WordOf(u.code);
            }
            const uint32_t block = t.macroTable[header].arg1;
            if (cursor != lastArea || block != lastBlock) {
                if (block < Records(t) && t.macroTable[block].code == linkcode::kBlockHeader)
                    KP_LinkDataBlock(cursor, areaBytes, block, &ms);
                lastArea = cursor;
                lastBlock = block;
            }
            if (i < P) builtins.Bind(i);
        }
    } catch (const LinkError& err) {
        KP_PrintInternalNotice(std::string("Linking failed: ") + err.what());
        return 0;
    }
    return 1;
}

void KP_RestartProcessCode() {
    const ModelTables& t = engine.tables;
    engine.run.runtimeErrorFlag = false;
    const std::vector<uint32_t>& entries = engine.links.processEntries;
    for (uint32_t p = 0; p < t.Count(KP_ObjectTotal::Processes) && p < entries.size(); ++p) {
        KP_Process& proc = t.processes[p];
        if ((proc.flags & kproc::Builtin) || !entries[p]) continue;
        proc.resume.resumeAddress = entries[p];
        proc.resume.sliceLength = 0;
    }
}

}  // namespace kpe
