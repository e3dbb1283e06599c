// The hierarchy walk from the root instance: object bases, scope frames,
// the declarations, processes and blocks of each design-entity instance.
//
// This is the walk's first form: design entities and block statements.
// Component instances (with their generic and port associations) and
// generate statements are refused with message 2 until their steps are
// built; a design whose root has none of them elaborates completely.
#include <fmt/format.h>

#include "kernel/words.h"
#include "model.h"
#include "queries.h"
#include "simprep2/chain.h"
#include "state.h"

namespace e2 {

void C_E2_Model::RecordBases(bool fresh, int32_t& instanceIndex) {
    if (fresh) {
        bases_[kVariablesBase] = int32_t(variables.Count());
        bases_[kSignalsBase] = int32_t(signals.Count());
        bases_[kProcessesBase] = int32_t(processes.Count());
        bases_[kFilesBase] = int32_t(files.Count());
        bases_[kTypesBase] = int32_t(types.Count());
        bases_[kInstanceIndex] = instanceIndex;
        subprogramBase_ = int32_t(subprograms.Count());
        staticsBase_ = int32_t(staticTemplates.Count());
        if (currentInstance_) {
            ELB_SetSIMPREP2Idx(currentInstance_, bases_);
            InstanceMaps().Record(currentInstance_, bases_);
        }
        return;
    }
    if (const int32_t* w = ELB_GetBaseIdxFromHandle(currentInstance_)) {
        for (int i = 0; i < 6; ++i) bases_[i] = w[i];
        instanceIndex = w[kInstanceIndex];
    }
}

namespace {
void FillBase(ObjectBase& b, const int32_t* bases) {
    b = ObjectBase{uint32_t(bases[C_E2_Model::kSignalsBase]), uint32_t(bases[C_E2_Model::kVariablesBase]),
                   uint32_t(bases[C_E2_Model::kFilesBase]), uint32_t(bases[C_E2_Model::kTypesBase])};
}

[[noreturn]] void NotYet(const std::string& what, ELB_Handle at) {
    const char* path = ELB_GetHierarchy(at);
    MessageWithText(msg::NotSupported, fmt::format("{} ({})", what, path ? path : ""));
    RaiseFatal();
}
}  // namespace

int C_E2_Model::ElaborateInstance(ELB_Handle parent, ELB_Handle h, int32_t parentIndex, ELB_Handle component,
                                  bool generateItem, int32_t generateIndex) {
    int32_t savedParent = parentIndex_;
    UnitRecord* savedUnit = unit_;
    currentInstance_ = h;
    UnitRecord& u = units_.At(ELB_GetELBNr(h));
    unit_ = &u;
    bool entity = u.desc.level == 1;
    if (entity) {
        ++Module().gates;
        CountProgress();
        mPackagesChain.SetNewElb();
    }
    SetUnitName(u.handle, false);
    parentIndex_ = parentIndex;
    uint32_t* savedCurrent = current_;
    uint32_t* savedPrevious = previous_;
    if (entity) {
        if (++depth_ >= int32_t(kFrameCount)) {
            --depth_;
            Message(msg::DepthExceeded);
            RaiseFatal();
        }
        uint32_t* fresh = Frame(uint32_t(depth_));
        fresh[0] = previous_[0];
        fresh[kComponentLevel] = kpe::Word(componentScope_);
        previous_ = current_;
        current_ = fresh;
        int32_t index = OpenObjectBase(1, u.desc.number);
        RecordBases(true, index);
        FillBase(*kpe::Ptr<ObjectBase>(current_[1]), bases_);
        if (!ElaborateDeclarations(false, parent, h, u.desc.number, component, generateItem, generateIndex)) return 0;
        mPackagesChain.ClearNewElb();
        if (!LayOutProcesses(u.Processes(), u.lists[kProcesses].count)) return 0;
        if (!ElaborateBlocks(h, index)) return 0;
        unit_ = &u;
    } else {
        int32_t index = 0;
        RecordBases(false, index);
        uint32_t level = uint32_t(u.desc.level);
        if (level >= 1 && level < kComponentLevel && current_[level])
            FillBase(*kpe::Ptr<ObjectBase>(current_[level]), bases_);
    }
    ELB_Handle component0 = nullptr;
    if (ELB_GetNextComponentInstance_elb(h, nullptr, &component0))
        NotYet("component instances are not elaborated yet", h);
    parentIndex_ = savedParent;
    if (entity) {
        current_ = savedCurrent;
        previous_ = savedPrevious;
        --depth_;
    }
    unit_ = savedUnit;
    return 1;
}

int C_E2_Model::ElaborateBlocks(ELB_Handle p, int32_t instanceIndex) {
    ELB_Handle cfgItem = nullptr;
    bool configured = false;
    for (ELB_Handle b = ELB_GetNextBlock_elb(p, nullptr, &cfgItem, &configured); b;
         b = ELB_GetNextBlock_elb(p, b, &cfgItem, &configured)) {
        UnitRecord& u = units_.At(ELB_GetELBNr(b));
        unit_ = &u;
        if (u.desc.kind == ELB_KIND_GENERATE) {
            if (u.desc.generateKind != ELB_TOKEN_IF_GENERATE && u.desc.generateKind != ELB_TOKEN_FOR_GENERATE)
                RaiseInternal(site::kGenerateKind);
            NotYet("generate statements are not elaborated yet", b);
        } else if (u.desc.kind == ELB_KIND_BLOCK) {
            // A block's actuals are computed in the enclosing scope.
            uint32_t* savedPrevious = previous_;
            previous_ = current_;
            int r = ElaborateBlock(currentInstance_, b, instanceIndex, u, false, 0);
            previous_ = savedPrevious;
            if (!r) return 0;
        } else {
            RaiseInternal(site::kUnexpectedInstance);
        }
    }
    return 1;
}

int C_E2_Model::ElaborateBlock(ELB_Handle instance, ELB_Handle b, int32_t parentIndex, UnitRecord& u, bool generateItem,
                               int32_t generateIndex) {
    int32_t savedParent = parentIndex_;
    parentIndex_ = parentIndex;
    void* savedInstance = currentInstance_;
    currentInstance_ = b;
    unit_ = &u;
    uint32_t level = uint32_t(u.desc.level);
    int32_t index = OpenObjectBase(level, u.desc.number);
    RecordBases(true, index);
    FillBase(*kpe::Ptr<ObjectBase>(*instanceList.At(uint32_t(index))), bases_);
    if (!ElaborateDeclarations(false, instance, b, u.desc.number, nullptr, generateItem, generateIndex)) return 0;
    if (!LayOutProcesses(u.Processes(), u.lists[kProcesses].count)) return 0;
    if (!ElaborateBlocks(b, index)) return 0;
    currentInstance_ = savedInstance;
    parentIndex_ = savedParent;
    return 1;
}

}  // namespace e2
