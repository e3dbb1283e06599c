// Objects that stand for others: signal aliases (the aliased scalars,
// nothing of their own), aliases of constants and variables (the aliased
// value words), and implicit signals ('STABLE, 'QUIET, 'DELAYED,
// 'TRANSACTION), which have scalars and drivers of their own tied to their
// prefix's scalars through ImplicitMap and ImplicitTimeMap.
#include <bit>

#include <fmt/format.h>

#include "platform/timeunits.h"

#include "heaps.h"
#include "kernel/words.h"
#include "e2model.h"
#include "simprep2/maps.h"
#include "state.h"
#include "e2types.h"

namespace e2 {

namespace {
constexpr uint32_t kLaidOut = 0x800, kAlias = 0x2000, kConversion = 0x10000;
}  // namespace

std::string C_E2_Model::SignalName(int32_t local) {
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    if (unit_) elb_.GetCodePath(unit_->handle, ELB_TOKEN_SIGNAL, &path, &line, &name, local);
    return name ? name : "";
}

int C_E2_Model::LayOutSignalAlias(uint32_t sig, int32_t local, uint32_t type, const ER_Alias& alias) {
    UnitRecord& u = *unit_;
    uint32_t target = SignalIndex(alias.reference);
    if (target >= signals.Count()) RaiseInternal(site::kReAllocAccess);
    const KP_Signal a = *signals.At(target);
    int64_t offset = 0, count = 0;
    uint32_t selected = a.reserved;
    if (!ResolveElement(alias.selector, a.reserved, offset, count, u, selected, ELB_TOKEN_SIGNAL, ELB_TOKEN_ELEMENT,
                        nullptr))
        ElementFailure(lastValueError_, InstancePosition(), SignalName(local));
    const uint32_t whole = Type(a.reserved).scalarCount == kUnknown ? 0 : Type(a.reserved).scalarCount;
    if (!alias.selector || alias.selector->count <= 0) count = whole;
    if (offset < 0 || uint64_t(offset) + uint64_t(count) > whole)
        RaiseCorrupt(check::ElementPath, "an alias's element beyond its signal");
    KP_Signal& s = *signals.At(sig);
    // An alias of an open type takes the subtype of what it names.
    s.reserved = IsConstrained(type) ? type : selected;
    s.firstInfo = a.firstInfo + uint32_t(offset);
    s.flags |= kAlias | kLaidOut;
    aliasTargets_[sig] = target;
    aliasReferences_[target] = uint32_t(alias.reference);
    if (s.flags & kConversion)
        for (int64_t k = 0; k < count; ++k) scalars.At(s.firstInfo + uint32_t(k))->flags |= kConvertedScalar;
    return 1;
}

bool C_E2_Model::LayOutConstVarAlias(uint32_t at, int32_t local, uint32_t type, const ER_Alias& alias) {
    UnitRecord& u = *unit_;
    uint32_t target = GetGlobalIndex(ELB_TOKEN_VARIABLE, alias.reference);
    if (target >= variables.Count() || target == at) RaiseInternal(site::kReAllocAccess);
    const KP_ConstVar a = *variables.At(target);
    int64_t offset = 0, size = 0;
    uint32_t selected = a.type;
    if (!ResolveElement(alias.selector, a.type, offset, size, u, selected, ELB_TOKEN_VARIABLE, ELB_TOKEN_ELEMENT,
                        nullptr)) {
        const char *path = nullptr, *name = nullptr;
        int32_t line = 0;
        elb_.GetCodePathPackage(u.handle, ELB_TOKEN_VARIABLE, &path, &line, &name, local);
        ElementFailure(lastValueError_, Position{path ? path : "", line}, name ? name : "");
    }
    const uint32_t whole = Type(a.type).valueWords == kUnknown ? 0 : Type(a.type).valueWords;
    if (!alias.selector || alias.selector->count <= 0) size = whole;
    if (offset < 0 || uint64_t(offset) + uint64_t(size) > whole)
        RaiseCorrupt(check::ElementPath, "an alias's element beyond its object");
    KP_ConstVar& v = *variables.At(at);
    v.value = a.value + uint32_t(offset);
    v.type = IsConstrained(type) ? type : selected;
    return true;
}

int C_E2_Model::TieImplicitSignal(uint32_t sig, const ER_Implicit& r) {
    UnitRecord& u = *unit_;
    uint32_t prefix = SignalIndex(r.prefix);
    if (prefix >= signals.Count()) RaiseInternal(site::kReAllocAccess);
    const uint32_t kind = r.kind;
    if (kind != ELB_IMPLICIT_STABLE && kind != ELB_IMPLICIT_QUIET && kind != ELB_IMPLICIT_DELAYED &&
        kind != ELB_IMPLICIT_TRANSACTION)
        RaiseCorrupt(check::ObjectReference, fmt::format("implicit signal kind {:#x}", kind));
    int64_t time = 0;
    if (r.time) {
        const uint32_t marker = r.time->marker & 0xFF;
        const uint64_t bits = uint64_t(r.time->lo) | (uint64_t(r.time->hi) << 32);
        if (marker == 'd' || marker == 'i')
            time = int64_t(bits);
        else if (plat::TimeUnitFromElbCode(marker) >= 0)
            time = RealTimeToCount(std::bit_cast<double>(bits), marker);
        else
            RaiseCorrupt(check::ObjectReference, fmt::format("a time parameter marked {:#x}", marker));
    }
    ImplicitTimeMap.Set(sig, time);
    signals.At(sig)->flags |= kind;

    const KP_Signal p = *signals.At(prefix);
    int64_t offset = 0, count = 0;
    uint32_t selected = p.reserved;
    if (!ResolveElement(r.selector, p.reserved, offset, count, u, selected, ELB_TOKEN_SIGNAL, ELB_TOKEN_ELEMENT,
                        nullptr)) {
        std::string name;
        Position at = SignalPosition(prefix, r.prefix, &name);
        ElementFailure(lastValueError_, at, name);
    }
    const uint32_t whole = Type(p.reserved).scalarCount == kUnknown ? 0 : Type(p.reserved).scalarCount;
    if (!r.selector || r.selector->count <= 0) count = whole;
    if (offset < 0 || uint64_t(offset) + uint64_t(count) > whole)
        RaiseCorrupt(check::ElementPath, "an implicit signal's prefix element beyond its signal");

    const KP_Signal s = *signals.At(sig);
    const uint32_t own = Type(s.reserved).scalarCount == kUnknown ? 0 : Type(s.reserved).scalarCount;
    if ((kind == ELB_IMPLICIT_DELAYED && own != uint32_t(count)) || (kind != ELB_IMPLICIT_DELAYED && own != 1))
        RaiseCorrupt(check::ObjectReference,
                     fmt::format("an implicit signal of {} scalars for a prefix of {}", own, count));
    uint32_t i = s.firstInfo;
    bool first = true;
    for (int64_t k = 0; k < count; ++k) {
        const uint32_t q = p.firstInfo + uint32_t(offset + k);
        if (kind == ELB_IMPLICIT_DELAYED) {
            const KP_Info& from = *scalars.At(q);
            KP_Info& to = *scalars.At(i);
            *sigValues.At(to.valueIndex) = *sigValues.At(from.valueIndex);
            if (!(to.flags & kinfo::OneWord)) *sigValues.At(to.valueIndex + 1) = *sigValues.At(from.valueIndex + 1);
            to.flags |= kinfo::HasDrivers;
            to.stimOrFollow = q;
            drivers.At(GetSourceDriver(sig, i))->flags |= kind;
        } else {
            if (kind != ELB_IMPLICIT_STABLE) scalars.At(q)->flags |= kConvertedScalar;
            if (first) {
                KP_Info& to = *scalars.At(i);
                // TRUE for 'STABLE and 'QUIET, which follow their prefix.
                *sigValues.At(to.valueIndex) = kind == ELB_IMPLICIT_TRANSACTION ? 0 : 1;
                to.flags |= kinfo::HasDrivers;
                if (kind != ELB_IMPLICIT_TRANSACTION) to.flags |= kinfo::Follows;
                to.stimOrFollow = q;
                if (!to.driverList) {
                    uint32_t slot = 0;
                    ReserveDrivers(1, slot);
                    KP_Driver& d = *drivers.At(slot);
                    d.signal = sig;
                    d.info = i;
                    d.owner = int32_t(kNoProcess);
                    SetDriverValue(slot, i);
                    scalars.At(i)->driverList = OneDriverWord(slot);
                    d.flags |= kind;
                }
                first = false;
            }
        }
        scalars.At(q)->flags |= kinfo::HasImplicits;
        const uint32_t driver = FirstDriver(scalars.At(i)->driverList);
        ImplicitMap.SetIndex(q, AppendToCountedList(ImplicitMap.FindIndex(q), driver));
        if (kind == ELB_IMPLICIT_DELAYED) ++i;
    }
    Module().kfFlags |= kf::Implicit;
    return 1;
}

}  // namespace e2
