// The declarations of a package, design-entity instance or block, in the
// order the compiled unit lists them, and the scope services that turn an
// index as compiled (relative to the declaring design file) into an index
// of the model's tables.
#include <algorithm>

#include <fmt/format.h>

#include "kernel/words.h"
#include "e2model.h"
#include "simprep2/chain.h"

namespace e2 {

namespace {
template <class T>
bool Present(const T* t) {
    return t && t->count != 0;
}

ListKind ListOf(int32_t kind) {
    switch (kind) {
    case ELB_TOKEN_FILE: return kFiles;
    case ELB_TOKEN_CONSTANT:
    case ELB_TOKEN_GENERIC:
    case ELB_TOKEN_SHARED_VARIABLE:
    case ELB_TOKEN_VARIABLE: return kVariables;
    case ELB_TOKEN_PORT:
    case ELB_TOKEN_SIGNAL: return kSignals;
    case ELB_TOKEN_TYPE: return kTypes;
    case ELB_TOKEN_PROCESS: return kProcesses;
    case ELB_TOKEN_SUBPROGRAM: return kSubprograms;
    default: return kListKinds;
    }
}

uint32_t ClassCode(int32_t kind) {
    switch (ListOf(kind)) {
    case kFiles: return oclass::File;
    case kVariables: return oclass::ConstVar;
    case kSignals: return oclass::Signal;
    case kTypes: return oclass::Type;
    default: return 0;
    }
}
}  // namespace

int32_t C_E2_Model::FindScope(int32_t kind, int32_t& index, int32_t unitNumber, ELB_Handle* handle) {
    ListKind lk = ListOf(kind);
    if (lk == kListKinds) RaiseInternal(site::kScopeFind);
    UnitRecord& u = units_.At(unitNumber);
    if ((lk == kSignals || lk == kVariables) && index >= u.lists[lk].total) {
        // An external object: its entry of the unit's external list.
        int32_t ext = index - u.lists[lk].total;
        if (lk == kSignals) {
            if (ext >= u.extSignalCount || !u.extSignals) return int32_t(kComponentLevel);
            index = u.extSignals[ext].global;
        } else {
            if (ext >= u.extVariableCount || !u.extVariables) return int32_t(kComponentLevel);
            index = u.extVariables[ext].global;
        }
        if (handle) *handle = nullptr;
        return 0;
    }
    int32_t n = unitNumber;
    while (units_.At(n).lists[lk].base > index) {
        if (--n < 0) RaiseInternal(site::kScopeFind);
    }
    UnitRecord& d = units_.At(n);
    index -= d.lists[lk].base;
    if (handle) *handle = d.handle;
    return d.desc.level;
}

void C_E2_Model::EncodeScopeReference(int32_t kind, uint32_t& reference, int32_t unitNumber) {
    ListKind lk = ListOf(kind);
    if (lk == kListKinds) RaiseInternal(site::kScopeEncode);
    int32_t index = int32_t(reference & 0xFFFFF);
    uint32_t cls = kind == ELB_TOKEN_VARIABLE ? (reference & oclass::Mask) : ClassCode(kind);
    UnitRecord& u = units_.At(unitNumber);
    if (index >= u.lists[lk].total) {
        reference = uint32_t(index - u.lists[lk].total) | (kComponentLevel << 26) | cls;
        return;
    }
    int32_t n = unitNumber;
    while (units_.At(n).lists[lk].base > index) {
        if (--n < 0) RaiseInternal(site::kScopeEncode);
    }
    UnitRecord& d = units_.At(n);
    reference = uint32_t(index - d.lists[lk].base) | (uint32_t(d.desc.level) << 26) | cls;
}

uint32_t C_E2_Model::GetGlobalIndex(int32_t kind, int32_t index) {
    // An object of an instance's block whose place the unit keeps: the
    // block's base in the current frame and the object's index in it.
    if (unit_ && kind == ELB_TOKEN_TYPE && (uint32_t(index) & ELB_EXTERNAL_REF)) {
        // A package's type (every cell's signal and generic): its entry.
        const uint32_t i = uint32_t(index) & ~ELB_EXTERNAL_REF;
        if (unit_->extTypes && i < uint32_t(unit_->extTypeCount)) return uint32_t(unit_->extTypes[i].global);
    } else if (unit_ && index >= 0) {
        const ListKind lk = ListOf(kind);
        if (lk < kProcesses) {
            const std::vector<uint32_t>& scopes = unit_->scopes[lk];
            if (size_t(index) < scopes.size() && scopes[size_t(index)] != UnitRecord::kNoScope) {
                const uint32_t known = scopes[size_t(index)];
                if (const ObjectBase* b = kpe::Ptr<const ObjectBase>(current_[known >> UnitRecord::kScopeShift])) {
                    const uint32_t base = lk == kSignals     ? b->signalsBase
                                          : lk == kVariables ? b->variablesBase
                                          : lk == kFiles     ? b->filesBase
                                                             : b->typesBase;
                    return base + (known & ((1u << UnitRecord::kScopeShift) - 1));
                }
            }
        }
    }
    return PlaceReference(kind, index);
}

void C_E2_Model::KeepScopes(ListKind lk, std::vector<uint32_t>& scopes, int32_t unitNumber) {
    // FindScope's answer for each of the unit's own objects at once: an
    // object belongs to the innermost block of the unit's chain whose list
    // begins at or below it.  Kept as PlaceReference keeps one it found.
    constexpr uint32_t kLevels = (~uint32_t(0) >> UnitRecord::kScopeShift);
    const int32_t total = units_.At(unitNumber).lists[lk].total;
    scopes.assign(size_t(std::max(total, 0)), UnitRecord::kNoScope);
    int32_t end = total;
    for (int32_t n = unitNumber; n >= 0 && end > 0; --n) {
        const UnitRecord& d = units_.At(n);
        const int32_t base = d.lists[lk].base;
        if (base >= end) continue;
        const int32_t from = std::max(base, 0);
        const int32_t level = d.desc.level;
        if (level > 0 && uint32_t(level) < kLevels && level != int32_t(kComponentLevel))
            for (int32_t i = from; i < end && int64_t(i) - base < int64_t(1) << UnitRecord::kScopeShift; ++i)
                scopes[size_t(i)] = (uint32_t(level) << UnitRecord::kScopeShift) | uint32_t(i - base);
        end = from;
    }
}

uint32_t C_E2_Model::PlaceReference(int32_t kind, int32_t index) {
    if (!unit_) return 0;
    UnitRecord& u = *unit_;
    if (kind == ELB_TOKEN_TYPE && (uint32_t(index) & ELB_EXTERNAL_REF)) {
        uint32_t i = uint32_t(index) & ~ELB_EXTERNAL_REF;
        if (!u.extTypes || i >= uint32_t(u.extTypeCount))
            RaiseCorrupt(check::TypeReference, fmt::format("external type {} beyond a list of {}", i, u.extTypeCount));
        return uint32_t(u.extTypes[i].global);
    }
    ListKind lk = ListOf(kind);
    if (lk == kListKinds || lk == kSubprograms) return 0;
    if (index < 0) RaiseCorrupt(check::ObjectReference, fmt::format("object reference {} of kind {}", index, kind));
    if (lk == kProcesses) {
        if (index >= u.lists[kProcesses].total) return 0;
        int32_t local = index;
        FindScope(kind, local, u.desc.number);
        return uint32_t(bases_[kProcessesBase] + local);
    }
    if (lk == kTypes || lk == kFiles) {
        if (index >= u.lists[lk].total)
            RaiseCorrupt(check::ObjectReference, fmt::format("{} {} beyond the {} the unit declares",
                                                             lk == kTypes ? "type" : "file", index, u.lists[lk].total));
    }
    int32_t local = index;
    ELB_Handle declaring = nullptr;
    int32_t level = 0;
    std::vector<uint32_t>* scopes = index < u.lists[lk].total ? &u.scopes[lk] : nullptr;
    uint32_t known = UnitRecord::kNoScope;
    if (scopes) {
        if (scopes->empty()) KeepScopes(lk, *scopes, u.desc.number);
        known = (*scopes)[size_t(index)];
    }
    if (known != UnitRecord::kNoScope) {
        level = int32_t(known >> UnitRecord::kScopeShift);
        local = int32_t(known & ((1u << UnitRecord::kScopeShift) - 1));
    } else {
        level = FindScope(kind, local, u.desc.number, &declaring);
        constexpr uint32_t kLevels = (~uint32_t(0) >> UnitRecord::kScopeShift);
        if (scopes && level > 0 && uint32_t(level) < kLevels && level != int32_t(kComponentLevel) && local >= 0 &&
            uint32_t(local) < (1u << UnitRecord::kScopeShift))
            (*scopes)[size_t(index)] = (uint32_t(level) << UnitRecord::kScopeShift) | uint32_t(local);
    }
    if (level == int32_t(kComponentLevel))
        RaiseCorrupt(check::ObjectReference, fmt::format("external object {} of kind {} beyond its list", index, kind));
    if (level == 0) {
        // An external object's entry is its table index; a package's own
        // objects follow the package's bases.
        if (!declaring) return uint32_t(local);
        int which = lk == kSignals     ? kSignalsBase
                    : lk == kVariables ? kVariablesBase
                    : lk == kFiles     ? kFilesBase
                                       : kTypesBase;
        return uint32_t(bases_[which] + local);
    }
    const ObjectBase* b = kpe::Ptr<const ObjectBase>(current_[level]);
    if (!b) RaiseInternal(site::kScopeFind);
    uint32_t base = lk == kSignals     ? b->signalsBase
                    : lk == kVariables ? b->variablesBase
                    : lk == kFiles     ? b->filesBase
                                       : b->typesBase;
    return base + uint32_t(local);
}

uint32_t C_E2_Model::GetObjectId(bool package, int32_t kind, int32_t index, const KP_ConstVar* record) {
    uint32_t cls = ClassCode(kind);
    if (kind == ELB_TOKEN_PROCESS)
        cls = 0;
    else if (!cls)
        return 0;
    if (cls == oclass::ConstVar && record && record->type < types.Count() && Type(record->type).kind == tkind::Access)
        cls = oclass::AccessVar;
    if (package) return cls + GetGlobalIndex(kind, index);
    int32_t local = index;
    int32_t level = FindScope(kind, local, unit_->desc.number);
    return cls + uint32_t(local) + (uint32_t(level) << 26);
}

int C_E2_Model::ElaborateDeclarations(bool package, ELB_Handle parent, ELB_Handle instance, int32_t unitNumber,
                                      ELB_Handle component, bool generateItem, int32_t generateIndex) {
    (void)parent;
    int32_t count = 0;
    ER_ObjectLink* links = elb_.GetObjectLink(instance, &count);
    if (count <= 0 || !links) return 1;
    genericsFromConfiguration_ = portsFromConfiguration_ = false;
    bool genericsConfigured = false, portsConfigured = false;
    if (!package && units_.At(unitNumber).IsEntity()) {
        // Directly instantiated: the primary tables.  Through a component:
        // the configuration's tables (flag byte 4) or the secondary ones.
        const Cursors& c = cursors_;
        bool configuredByte = c.flag && *c.flag == ELB_FLAG_CONFIGURED;
        auto throughComponent = [&] {
            if (!component) {
                const char *library = nullptr, *name = nullptr, *secondary = nullptr;
                elb_.GetUnitName(units_.At(unitNumber).handle, &library, &name, &secondary);
                const char* path = elb_.GetHierarchy(instance);
                MessageWithText(msg::Internal,
                                fmt::format("In component instantiation of {} (unit: {}.{}({})) component have not "
                                            "been given",
                                            path ? path : "", library ? library : "", name ? name : "",
                                            secondary ? secondary : ""));
                RaiseFatal();
            }
            // The reader binds component instances itself and gives the
            // entity instance its composed associations as primary tables;
            // a component scope of its own is not laid out.
            MessageWithText(msg::NotSupported,
                            fmt::format("a component scope with secondary or configuration association tables ({}); "
                                        "component instances are bound when the design is read",
                                        UnitNameText()));
            RaiseFatal();
        };
        if (!Present(c.gen[1]) && !Present(c.gen[2])) {
            genAssoc_ = c.gen[0];
        } else {
            throughComponent();
            genericsConfigured = configuredByte && Present(c.gen[2]);
            genAssoc_ = genericsConfigured ? c.gen[2] : Present(c.gen[1]) ? c.gen[1] : nullptr;
        }
        if (!Present(c.port[1]) && !Present(c.port[2])) {
            portAssoc_ = c.port[0];
        } else {
            throughComponent();
            portsConfigured = configuredByte && Present(c.port[2]);
            portAssoc_ = portsConfigured ? c.port[2] : Present(c.port[1]) ? c.port[1] : nullptr;
        }
    }
    mPackagesChain.ClearGenFor();
    UnitRecord& u = units_.At(unitNumber);
    unit_ = &u;
    // The unit's shot of constants, variables and generics: kept by the first
    // instance that may share it, copied by the later ones.
    DeclarationShot* shot = nullptr;
    bool replay = false;
    if (!package && SharesDeclarations(unitNumber, generateItem, genericsConfigured)) {
        if (declarationShots_.size() <= size_t(unitNumber)) declarationShots_.resize(size_t(unitNumber) + 1);
        DeclarationShot& s = declarationShots_[size_t(unitNumber)];
        if (s.state == DeclarationShot::kNone) {
            s.state = DeclarationShot::kRecording;
            shot = &s;
        } else if (s.state == DeclarationShot::kKept) {
            shot = &s;
            replay = true;
        }
    }
    // The wire delays asked while the unit's signals are laid out are then
    // the shot's (restored for the enclosing declarations on every way out).
    struct SharingShot {
        bool& flag;
        const bool outer;
        ~SharingShot() { flag = outer; }
    } sharing{sharingShot_, sharingShot_};
    sharingShot_ = shot != nullptr;
    size_t ordinal = 0;
    // The run of constants, variables and generics from link `i` on, copied
    // from the shot; answers the run's last link.
    auto replayRun = [&](int32_t i) {
        // The runs are those of the unit's links: found by the first replay,
        // kept in the shot.
        if (shot->runLinks != links || shot->runEnds.size() != size_t(count)) PlanReplay(*shot, links, count);
        const int32_t end = shot->runEnds[size_t(i)];
        const size_t n = shot->runObjects[size_t(i)];
        if (n) {
            if (ordinal + n > shot->objects.size())
                RaiseCorrupt(check::SharedLayout, "more objects than the unit's first instance has");
            ReplayConstVars(*shot, ordinal, n);
            ordinal += n;
        }
        return end - 1;
    };
    int32_t port = 0;
    bool firstConstVar = true;
    for (int32_t i = 0; i < count; ++i) {
        const ER_ObjectLink& l = links[i];
        // A netlist's links are nearly all ports and signals: they are asked
        // for first, the other kinds by the switch.
        if (l.kind == ELB_TOKEN_PORT) [[likely]] {
            portsFromConfiguration_ = portsConfigured;
            if (!LayOutSignal(l.index, port++, true)) return 0;
        } else if (l.kind == ELB_TOKEN_SIGNAL) [[likely]] {
            if (!LayOutSignal(l.index, 0, false)) return 0;
        } else {
            switch (l.kind) {
            case ELB_TOKEN_CONSTANT:
            case ELB_TOKEN_SHARED_VARIABLE:
            case ELB_TOKEN_VARIABLE:
            case ELB_TOKEN_GENERIC: {
                const bool generic = l.kind == ELB_TOKEN_GENERIC;
                if (generic) genericsFromConfiguration_ = genericsConfigured;
                if (replay) {
                    i = replayRun(i);
                } else if (shot) {
                    if (!RecordConstVar(*shot, l.index, generic)) return 0;
                } else if (generic) {
                    if (!LayOutConstVar(l.index, true, false, 0)) return 0;
                } else {
                    // In a generate item the first constant is the generate parameter.
                    if (!LayOutConstVar(l.index, false, generateItem && firstConstVar, generateIndex)) return 0;
                }
                firstConstVar = false;
                break;
            }
            case ELB_TOKEN_TYPE:
                if (l.index < 0 || l.index >= u.lists[kTypes].count)
                    RaiseCorrupt(check::TypeReference, fmt::format("type {} beyond the {} types of the unit", l.index,
                                                                   u.lists[kTypes].count));
                if (!LayOutType(&u.Types()[l.index], -1)) return 0;
                break;
            case ELB_TOKEN_FILE:
                if (!LayOutFile(l.index)) return 0;
                break;
            default: break;
            }
        }
        genericsFromConfiguration_ = portsFromConfiguration_ = false;
        if (package) {
            const KP_ConstVar* rec = nullptr;
            if (ListOf(l.kind) == kVariables && variables.Count()) rec = variables.At(variables.Count() - 1);
            // The object's id: its class and its place in its table.
            int32_t local = l.index + u.lists[ListOf(l.kind) == kListKinds ? 0 : ListOf(l.kind)].base;
            uint32_t id = GetObjectId(true, l.kind, local, rec);
            if (id) mPackagesChain.AddUpdatedObject(id);
        }
    }
    if (shot && !replay && shot->state == DeclarationShot::kRecording) shot->state = DeclarationShot::kKept;
    if (replay && ordinal != shot->objects.size())
        RaiseCorrupt(check::SharedLayout, fmt::format("{} objects laid out of the {} the unit's first instance has",
                                                      ordinal, shot->objects.size()));
    compSignals.Empty();
    compVariables.Empty();
    compTypes.Empty();
    genericsFromConfiguration_ = portsFromConfiguration_ = false;
    return 1;
}

void C_E2_Model::PlanReplay(DeclarationShot& shot, const ER_ObjectLink* links, int32_t count) {
    shot.runEnds.assign(size_t(count), 0);
    shot.runObjects.assign(size_t(count), 0);
    shot.runLinks = links;
    const ConstVarShot* objects = shot.objects.data();
    const size_t total = shot.objects.size();
    size_t ordinal = 0;
    int32_t group = -1;  // the run whose replay lays out the objects of the runs joined to it
    for (int32_t i = 0; i < count;) {
        if (ListOf(links[i].kind) != kVariables) {
            ++i;
            continue;
        }
        int32_t end = i + 1;
        while (end < count && ListOf(links[end].kind) == kVariables) ++end;
        const size_t n = size_t(end - i);
        shot.runEnds[size_t(i)] = end;
        // A run past the shot's objects stays a run of its own: its replay
        // reports the shot unlike the instance.
        const bool joins = group >= 0 && ordinal + n <= total &&
                           std::all_of(objects + ordinal, objects + ordinal + n,
                                       [](const ConstVarShot& o) { return !o.relative && !o.ownSubtype; });
        if (joins) {
            shot.runObjects[size_t(group)] += uint32_t(n);
        } else {
            shot.runObjects[size_t(i)] = uint32_t(n);
            group = i;
        }
        ordinal += n;
        i = end;
    }
}

bool C_E2_Model::SharesDeclarations(int32_t unitNumber, bool generateItem, bool genericsConfigured) const {
    if (generateItem || genericsConfigured || unitNumber < 0 || unitNumber >= units_.Count()) return false;
    if (!units_.records[size_t(unitNumber)].IsEntity()) return false;
    // Every generic takes its default: no entry of the association gives an
    // actual (an entry without one leaves the default too).
    if (genAssoc_ && genAssoc_->entries)
        for (int32_t k = 0; k < genAssoc_->count; ++k)
            if (genAssoc_->entries[k].actual) return false;
    return true;
}

}  // namespace e2
