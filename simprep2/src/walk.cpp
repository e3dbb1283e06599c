// The hierarchy walk from the root instance: object bases, scope frames,
// the declarations, processes and blocks of each design-entity instance.
//
// Component instances take their generic and port associations from the
// tables of their parent, one entry per instance; for-generate statements
// are unrolled into named copies of their branch, if-generate statements
// elaborated or deleted by their condition.
#include <fmt/format.h>

#include <algorithm>

#include "kernel/words.h"
#include "platform/heap.h"
#include "e2model.h"
#include "queries.h"
#include "simprep2/chain.h"
#include "state.h"
#include "e2types.h"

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
            elb_.SetSIMPREP2Idx(currentInstance_, bases_);
            InstanceMaps().Record(currentInstance_, bases_);
        }
        return;
    }
    if (const int32_t* w = elb_.GetBaseIdxFromHandle(currentInstance_)) {
        for (int i = 0; i < 6; ++i) bases_[i] = w[i];
        instanceIndex = w[kInstanceIndex];
    }
}

namespace {
void FillBase(ObjectBase& b, const int32_t* bases) {
    b = ObjectBase{uint32_t(bases[C_E2_Model::kSignalsBase]), uint32_t(bases[C_E2_Model::kVariablesBase]),
                   uint32_t(bases[C_E2_Model::kFilesBase]), uint32_t(bases[C_E2_Model::kTypesBase])};
}

}  // namespace

namespace {
// A table's end foreseen: from the huge page holding its least foreseen
// count on, its room comes in small pages; a table that did not grow gives
// its room beyond its records back.
template <class T>
void ForeseeEnd(const C_E2_ReAllocator<T>& t, uint32_t first, int32_t firstDone, int32_t secondDone, int32_t children) {
    if (!t.Data()) return;
    if (t.Count() == first) {
        if (t.Count() < t.Capacity()) detail::ArenaReleaseTail(t.Data(), size_t(t.Count()) * sizeof(T));
        return;
    }
    const uint64_t least = TableForesight::Least(first, t.Count(), firstDone, secondDone, children);
    if (least >= t.Capacity()) return;
    detail::ArenaSmallPagesBeyond(t.Data(), size_t(least) * sizeof(T));
    // The pages of that room beyond the records are zero and not needed
    // yet, but a huge page that the block after it began in, or the table's
    // own first one, made them resident: they go back, and come again in
    // small pages as the records reach them.
    const auto data = reinterpret_cast<uintptr_t>(t.Data());
    const uintptr_t smallFrom = (data + size_t(least) * sizeof(T)) & ~uintptr_t(plat::kHugePageBytes - 1);
    detail::ArenaReleaseTail(t.Data(), std::max<size_t>(size_t(t.Count()) * sizeof(T), smallFrom > data ? smallFrom - data : 0));
}
}  // namespace

C_E2_Model::EstimatedCounts C_E2_Model::CountEstimated() const {
    return {scalars.Count(), sigValues.Count(), driverOwners.Count(), drivers.Count(),
            types.Count(), varValues.Count(), instanceList.Count()};
}

void C_E2_Model::ForeseeEnds(const EstimatedCounts& first, int32_t firstDone, int32_t secondDone, int32_t children) {
    ForeseeEnd(scalars, first[0], firstDone, secondDone, children);
    ForeseeEnd(sigValues, first[1], firstDone, secondDone, children);
    ForeseeEnd(driverOwners, first[2], firstDone, secondDone, children);
    ForeseeEnd(drivers, first[3], firstDone, secondDone, children);
    ForeseeEnd(types, first[4], firstDone, secondDone, children);
    ForeseeEnd(varValues, first[5], firstDone, secondDone, children);
    ForeseeEnd(instanceList, first[6], firstDone, secondDone, children);
}

namespace {
// Tables present: an address and a first word (the entry count) not 0.
template <class T>
bool Present(const T* t) {
    return t && t->count != 0;
}
template <class T>
void Advance(const T*& t, int32_t steps) {
    if (t) t += steps;
}
}  // namespace

void C_E2_Model::EnterInstantiatingScope(ELB_Handle child, UnitRecord& entity) {
    instantiating_ = &entity;
    instantiatingFrame_ = current_;
    if (blockPaths_.empty()) return;
    // The blocks around the instantiation, innermost first: their own object
    // bases take the frame words of their levels again (a later block of the
    // same level may have taken them).
    const char* text = elb_.GetHierarchy(child);
    std::string path = text ? text : "";
    bool innermost = true;
    for (;;) {
        size_t colon = path.rfind(':');
        if (colon == std::string::npos || colon == 0) break;
        path.resize(colon);
        auto found = blockPaths_.find(path);
        if (found == blockPaths_.end()) break;
        int32_t number = elb_.GetELBNr(found->second);
        const int32_t* w = elb_.GetBaseIdxFromHandle(found->second);
        if (number < 0 || !w) break;
        UnitRecord& b = units_.At(number);
        uint32_t level = uint32_t(b.desc.level);
        if (level < 1 || level >= kComponentLevel || uint32_t(w[kInstanceIndex]) >= instanceList.Count()) break;
        current_[level] = *instanceList.At(uint32_t(w[kInstanceIndex]));
        if (innermost) instantiating_ = &b;
        innermost = false;
    }
}

namespace {
// The fewest signals of a unit whose records the walk offers back to the
// reader once laid out.
constexpr int32_t kOfferedSignals = 4096;
}  // namespace

int C_E2_Model::ElaborateInstance(ELB_Handle parent, ELB_Handle h, int32_t parentIndex, ELB_Handle component,
                                  bool generateItem, int32_t generateIndex) {
    int32_t savedParent = parentIndex_;
    UnitRecord* savedUnit = unit_;
    void* savedInstance = currentInstance_;
    int32_t savedBases[6];
    std::copy(std::begin(bases_), std::end(bases_), savedBases);
    int32_t savedSubprogramBase = subprogramBase_, savedStaticsBase = staticsBase_;
    currentInstance_ = h;
    UnitRecord& u = units_.At(elb_.GetELBNr(h));
    unit_ = &u;
    bool entity = u.desc.level == 1;
    if (entity) {
        ++Module().gates;
        CountProgress();
        mPackagesChain.SetNewElb();
    }
    SetUnitName(u, false);
    parentIndex_ = parentIndex;
    uint32_t* savedCurrent = current_;
    uint32_t* savedPrevious = previous_;
    int32_t index = 0;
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
        index = OpenObjectBase(1);
        RecordBases(true, index);
        FillBase(*kpe::Ptr<ObjectBase>(current_[1]), bases_);
        if (!ElaborateDeclarations(false, parent, h, u.desc.number, component, generateItem, generateIndex)) return 0;
        mPackagesChain.ClearNewElb();
        if (!LayOutProcesses(u.Processes(), u.lists[kProcesses].count)) return 0;
        genAssoc_ = nullptr;
        portAssoc_ = nullptr;
        cursors_ = Cursors{};
        if (!ElaborateBlocks(h, index)) return 0;
        unit_ = &u;
        currentInstance_ = h;
        // Its signals are laid out: a netlist's records (one a net) may go
        // before the walk goes through its cells.  Cells' few are kept by
        // the reader in any case, so they are not offered.
        if (u.lists[kSignals].count >= kOfferedSignals && elb_.ReleaseSignals(h)) u.lists[kSignals].records = nullptr;
    } else {
        RecordBases(false, index);
        uint32_t level = uint32_t(u.desc.level);
        if (level >= 1 && level < kComponentLevel && current_[level])
            FillBase(*kpe::Ptr<ObjectBase>(current_[level]), bases_);
    }

    // Component instances, each with its entry of the association tables.
    ELB_Handle childComponent = nullptr;
    ELB_Handle c = elb_.GetNextComponentInstance_elb(h, nullptr, &childComponent);
    if (c) {
        Cursors kept;
        kept.gen[0] = elb_.GetGenAssociationTable(h);
        kept.gen[1] = elb_.GetSecondaryGenAssociationTable(h);
        kept.gen[2] = elb_.GetGenConfAssocTable(h);
        kept.port[0] = elb_.GetPortAssociationTable(h);
        kept.port[1] = elb_.GetSecondaryPortAssociationTable(h);
        kept.port[2] = elb_.GetPortConfAssocTable(h);
        const uint8_t* flag = elb_.GetFlagTable(h);
        auto step = [&](int32_t n) {
            for (auto& t : kept.gen) Advance(t, n);
            for (auto& t : kept.port) Advance(t, n);
        };
        // The flag table has a byte per child and a closing one, the tables
        // an entry per child: nothing past them is read.  The children are
        // counted by the flag table's bytes before its closing ELB_FLAG_NONE
        // (a netlist's top has a child a cell, and a step through the
        // reader's children costs as much as the walk's own step to the
        // next one), else walked.
        int32_t children = 0;
        if (flag)
            while (flag[children] != ELB_FLAG_NONE) ++children;
        else
            for (ELB_Handle k = c; k; k = elb_.GetNextComponentInstance_elb(h, k, nullptr)) ++children;
        int32_t at = 0;
        auto flagAt = [&](int32_t i) { return i < children ? flag[i] : uint8_t(ELB_FLAG_NONE); };
        bool ended = false;
        if (flag) {
            int32_t skipped = 0;
            while (flagAt(at) == ELB_FLAG_SKIPPED) {
                ++at;
                ++skipped;
            }
            step(skipped);
            ended = flagAt(at) == ELB_FLAG_NONE;
        }
        Cursors current = ended ? Cursors{} : kept;
        // A scope that makes most of the design (a netlist's top) foresees
        // where its estimated tables will end.
        const bool foresee = TableForesight::Applies(children, elb_.GetInstantiationNumber());
        const int32_t firstMark = TableForesight::FirstMark(children), secondMark = TableForesight::SecondMark(children);
        EstimatedCounts atFirstMark{};
        int32_t done = 0;  // children walked
        for (; c; c = elb_.GetNextComponentInstance_elb(h, c, &childComponent), ++done) {
            if (foresee) {
                if (done == firstMark)
                    atFirstMark = CountEstimated();
                else if (done == secondMark)
                    ForeseeEnds(atFirstMark, firstMark, secondMark, children);
            }
            int32_t number = elb_.GetELBNr(c);
            if (number == -1) continue;
            mPackagesChain.ClearGenFor();
            UnitRecord& cu = units_.At(number);
            if (!cu.IsEntity()) {
                cursors_ = Cursors{};
                if (!ElaborateInstance(h, c, index, childComponent, false, 0)) return 0;
                unit_ = &u;
                continue;
            }
            cursors_ = current;
            cursors_.flag = flag && !ended ? flag + at : nullptr;
            EnterInstantiatingScope(c, u);
            if (!ElaborateInstance(h, c, index, childComponent, false, 0)) return 0;
            // Its entries of the association tables are read no more.
            elb_.ReleaseAssociations(c);
            unit_ = &u;
            currentInstance_ = h;
            if (flag && !ended) {
                int32_t steps = 1;
                ++at;
                while (flagAt(at) == ELB_FLAG_SKIPPED) {
                    ++at;
                    ++steps;
                }
                if (flagAt(at) != ELB_FLAG_NONE) {
                    step(steps);
                    current = kept;
                } else {
                    ended = true;
                    current = Cursors{};
                }
            } else {
                current = Cursors{};
            }
        }
        cursors_ = Cursors{};
    }
    parentIndex_ = savedParent;
    if (entity) {
        current_ = savedCurrent;
        previous_ = savedPrevious;
        --depth_;
    }
    unit_ = savedUnit;
    currentInstance_ = savedInstance;
    std::copy(std::begin(savedBases), std::end(savedBases), bases_);
    subprogramBase_ = savedSubprogramBase;
    staticsBase_ = savedStaticsBase;
    return 1;
}

int C_E2_Model::ElaborateBlocks(ELB_Handle p, int32_t instanceIndex) {
    ELB_Handle cfgItem = nullptr;
    bool configured = false;
    ELB_Handle b = elb_.GetNextBlock_elb(p, nullptr, &cfgItem, &configured);
    if (!b) return 1;
    UnitRecord& enclosing = *unit_;
    const ER_GenAssocTable* blockGen = elb_.GetBlockGenAssociationTable(p);
    const ER_PortAssocTable* blockPort = elb_.GetBlockPortAssociationTable(p);
    for (; b; b = elb_.GetNextBlock_elb(p, b, &cfgItem, &configured)) {
        UnitRecord& u = units_.At(elb_.GetELBNr(b));
        unit_ = &u;
        genAssoc_ = nullptr;
        portAssoc_ = nullptr;
        if (u.desc.kind == ELB_KIND_GENERATE) {
            if (u.desc.generateKind == ELB_TOKEN_IF_GENERATE) {
                // The condition is computed in the enclosing scope.
                uint32_t value = 0;
                int32_t level = u.desc.level - 1;
                if (!ComputeWord(MacroEntry(u.model, u.desc.generateIndex), &value, current_, level)) return 0;
                if (!value) {
                    elb_.DeleteBranch(b);
                    continue;
                }
                if (!ElaborateBlock(currentInstance_, b, instanceIndex, u, false, 0)) return 0;
            } else if (u.desc.generateKind == ELB_TOKEN_FOR_GENERATE) {
                if (!UnrollGenerate(b, instanceIndex, u, cfgItem, configured)) return 0;
            } else {
                RaiseInternal(site::kGenerateKind);
            }
        } else if (u.desc.kind == ELB_KIND_BLOCK) {
            // A block's actuals are computed in the enclosing scope.
            genAssoc_ = blockGen;
            portAssoc_ = blockPort;
            instantiating_ = &enclosing;
            instantiatingFrame_ = current_;
            uint32_t* savedPrevious = previous_;
            previous_ = current_;
            int r = ElaborateBlock(currentInstance_, b, instanceIndex, u, false, 0);
            previous_ = savedPrevious;
            if (!r) return 0;
            if (blockGen) ++blockGen;
            if (blockPort) ++blockPort;
        } else {
            RaiseInternal(site::kUnexpectedInstance);
        }
        unit_ = &enclosing;
    }
    return 1;
}

int C_E2_Model::UnrollGenerate(ELB_Handle& b, int32_t instanceIndex, UnitRecord& u, ELB_Handle cfgItem,
                               bool configured) {
    // The parameter's type: the generate's type reference.
    uint32_t type = TypeIndex(u.desc.generateIndex);
    if (type >= types.Count()) RaiseInternal(site::kReAllocAccess);
    const ScalarRange* r = RangeOf(Type(type));
    if (!r) RaiseCorrupt(check::TypeReference, "a for-generate over a type without a scalar range");
    bool enumLike = (r->flags & srange::ClassBits) == srange::EnumLike;
    RangeEntry range{(r->flags & srange::Ascending) ? uint32_t(rdir::To) : uint32_t(rdir::Downto), int32_t(r->w[0]),
                     int32_t(r->w[enumLike ? 1 : 2])};
    if (configured && cfgItem) {
        RangeEntry narrowed{};
        if (GenerateConfigurationRange(cfgItem, range, narrowed)) range = narrowed;
    }
    const bool ascending = range.Ascending();
    ELB_Handle last = b;
    bool named = false;
    for (int64_t i = range.left; ascending ? i <= range.right : i >= range.right; i += ascending ? 1 : -1) {
        std::string postfix = fmt::format("__{}", i);
        bool exists = false;
        ELB_Handle branch = nullptr;
        if (!named) {
            if (elb_.SetPostfixName(b, postfix.c_str(), &exists) && !exists) {
                branch = b;
                named = true;
            }
        } else {
            branch = elb_.CopyBranchPostfix(last, postfix.c_str(), &exists);
            if (branch && !exists) last = branch;
        }
        if (exists) {
            if (configured) {
                const char *path = nullptr, *name = nullptr;
                int32_t line = 0;
                elb_.GetCodePathForCfgItem(last, ELB_TOKEN_ELEMENT, &path, &line, &name);
                LocatedNumber(msg::GenerateIndexTwice, Position{path ? path : "", line}, int32_t(i));
                RaiseFatal();
            }
            continue;
        }
        if (!branch) continue;
        UnitRecord& item = units_.At(elb_.GetELBNr(branch));
        if (!ElaborateBlock(currentInstance_, branch, instanceIndex, item, true, int32_t(i))) return 0;
    }
    if (!named) {
        elb_.DeleteBranch(b);
        return 1;
    }
    // The walk goes on after the last copy.
    b = last;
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
    int32_t index = OpenObjectBase(level);
    RecordBases(true, index);
    if (const char* path = elb_.GetHierarchy(b)) blockPaths_[path] = b;
    FillBase(*kpe::Ptr<ObjectBase>(*instanceList.At(uint32_t(index))), bases_);
    if (!ElaborateDeclarations(false, instance, b, u.desc.number, nullptr, generateItem, generateIndex)) return 0;
    if (!LayOutProcesses(u.Processes(), u.lists[kProcesses].count)) return 0;
    if (!ElaborateBlocks(b, index)) return 0;
    currentInstance_ = savedInstance;
    parentIndex_ = savedParent;
    return 1;
}

}  // namespace e2
