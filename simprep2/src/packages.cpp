// Packages and the static part of design units (statics, relocated code,
// subprograms), and the layout of a unit's processes in each instance.
#include <cstring>

#include <fmt/format.h>

#include "kernel/words.h"
#include "e2model.h"
#include "queries.h"
#include "sources.h"
#include "state.h"

namespace e2 {

void C_E2_Model::SetSourcePair(ELB_Handle handle) {
    for (int which = 0; which < 2; ++which) {
        const char* s = elb_.GetSource(handle, which);
        sourcePair_[which] = s ? Sources().Register(s) : -1;
    }
}

int32_t C_E2_Model::OpenObjectBase(uint32_t level) {
    ObjectBase* b = MainAlloc().instances.Allocate(1);
    const uint32_t word = kpe::Word(b);  // checked once, stored twice
    *instanceList.Push() = word;
    if (level >= 1 && level < kComponentLevel) current_[level] = word;
    return int32_t(instanceList.Count() - 1);
}

void C_E2_Model::BeginUnit(UnitRecord& u, bool package) {
    unit_ = &u;
    SetUnitName(u, package);
    int32_t index = 0;
    RecordBases(true, index);
    u.subprogramTableBase = int32_t(subprograms.Count());
}

int C_E2_Model::ElaboratePackage(int32_t p) {
    UnitRecord& u = units_.At(p);
    BeginUnit(u, true);
    // A package has one instance: its object base lives in frame word 1
    // until the next package or the root takes it.
    int32_t at = OpenObjectBase(1);
    *kpe::Ptr<ObjectBase>(*instanceList.At(uint32_t(at))) =
        ObjectBase{uint32_t(bases_[kSignalsBase]), uint32_t(bases_[kVariablesBase]), uint32_t(bases_[kFilesBase]),
                   uint32_t(bases_[kTypesBase])};
    SetSourcePair(u.handle);
    if (!RelocateCode(u.model, true)) return 0;
    if (entryIndex_ != -1 && u.model && u.model->blockCount > 0) u.model->blockStarts[0] = uint32_t(entryIndex_);
    if (!RegisterSubprograms(u)) return 0;
    if (!LayOutProcesses(u.Processes(), u.lists[kProcesses].count)) return 0;
    CopyStatics(u, false);
    return ElaborateDeclarations(true, nullptr, u.handle, p, nullptr, false, 0);
}

int C_E2_Model::ElaborateUnit(int32_t n) {
    UnitRecord& u = units_.At(n);
    BeginUnit(u, false);
    SetSourcePair(u.handle);
    if (!u.IsEntity() && !u.IsConfiguration()) return RegisterSubprograms(u);
    CopyStatics(u, true);
    // A configuration's code runs in the scope of its entity.
    if (u.IsConfiguration() && u.cfgEntity >= 0) unit_ = &units_.At(u.cfgEntity);
    int relocated = RelocateCode(u.model, false);
    unit_ = &u;
    if (!relocated) return 0;
    if (entryIndex_ != -1 && u.model && u.model->blockCount > 0) u.model->blockStarts[0] = uint32_t(entryIndex_);
    return RegisterSubprograms(u);
}

void C_E2_Model::CopyStatics(UnitRecord& u, bool growable) {
    for (int32_t i = 0; i < u.staticCount; ++i) {
        const ER_Static& s = u.statics[i];
        uint32_t words = growable ? (uint32_t(s.size) & 0x3FFFFFFF) : uint32_t(s.size);
        StaticTemplate* t = staticTemplates.Take();
        uint32_t* to = staticData.Take(words);
        *t = StaticTemplate{uint32_t(s.size), kpe::Word(to), s.flags};
        if (words && s.words) std::memcpy(to, s.words, size_t(words) * 4);
    }
}

int C_E2_Model::RegisterSubprograms(UnitRecord& u) {
    const ER_Subprogram* list = u.Subprograms();
    for (int32_t i = 0; i < u.lists[kSubprograms].count; ++i) {
        const ER_Subprogram& s = list[i];
        if (s.bodyIndex == -1) {
            const char *path = nullptr, *name = nullptr;
            int32_t line = 0;
            elb_.GetCodePathPackage(u.handle, ELB_TOKEN_SUBPROGRAM, &path, &line, &name, i);
            LocatedText(msg::NoBody, Position{path ? path : "", line}, name ? name : "");
            RaiseFatal();
        }
        SubprogramRecord* r = subprograms.Take();
        *r = SubprogramRecord{};
        r->codeEntry = u.model ? MacroEntry(u.model, s.bodyIndex) : -1;
        r->nameRef = s.nameRef;
        if (s.descriptor) {
            RangeEntry* copy = MainAlloc().ranges.Allocate(1);
            std::memcpy(copy, s.descriptor, 12);
            r->descriptor = kpe::Word(copy);
        }
        r->flags = s.flags;
    }
    return 1;
}

int C_E2_Model::LayOutProcesses(const ER_Process* list, int32_t count) {
    // The processes of one instance (a cell's wire delays and its main
    // process) run under the same frame: one copy serves them all.
    uint32_t frame = 0;
    const uint32_t frameWords = StateFrameWords();
    // A wire delay folded onto its port (wiredelays.cpp) would have nothing
    // to do: it gets no process at all, and the instance's later processes
    // move up.  The queries by process number take their ordinals in the
    // unit from the folded ones noted here.
    uint32_t folded = 0;
    const int32_t first = int32_t(processes.Count());
    for (int32_t i = 0; i < count; ++i) {
        const ER_Process& p = list[i];
        if (p.codeIndex == -1) {
            if (!netlistMessagePrinted_) {
                netlistMessagePrinted_ = true;
                Warning(msg::NetlistUnits);
            }
            if (!ConnectNetlistSignals(p)) return 0;
            continue;
        }
        if (!(p.flags & ELB_PROC_ORDINARY)) [[unlikely]]
            Module().postponed = true;
        if (p.flags & ELB_PROC_GUARD) [[unlikely]]
            Module().guard = true;
        if (i < 32 && FoldedWireDelay(i)) {
            folded |= uint32_t(1) << i;
            continue;
        }
        KP_Process* kp = processes.Push();
        *kp = KP_Process{};
        kp->flags = p.flags;
        uint32_t index = processes.Count() - 1;
        MachineState* s = machStates.Push();
        if (!frame) frame = CopyFrame(frameWords);
        s->w[mstate::Frame] = frame;
        SetState(*s, uint32_t(MacroEntry(unit_->model, p.codeIndex)), frameWords);
        // (Beyond the mask's inputs a folded one keeps its process, idle.)
        if (FoldedWireDelay(i)) continue;
        if (p.assigned.count > 0 && !LayOutProcessDrivers(p.assigned, index, i)) return 0;
        // A cell's process reads what it waits on: one pass over the list.
        const bool shared = p.waits.count > 0 && SameWholeEntries(p.waits, p.reads);
        if (p.waits.count > 0 && !LayOutProcessSensitivity(p.waits, index, i, shared)) return 0;
        if (p.reads.count > 0 && !shared && !LayOutProcessReads(p.reads, index, i)) return 0;
    }
    if (folded) InstanceMaps().NoteFoldedProcesses(first, folded);
    return 1;
}

}  // namespace e2
