// Signals and ports: their KP_Signal records, the KP_Info records of their
// scalars with value slots and resolution marks, their initial values, and
// the joining of scalars (netlist connections).
//
// First form: signals and ports that are not associated with an actual;
// aliases, port associations and implicit signals are refused until their
// steps are built.
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "kernel/words.h"
#include "model.h"
#include "simprep2/evaluation.h"
#include "simprep2/maps.h"
#include "state.h"
#include "types.h"

namespace e2 {

using kpe::Ptr;

namespace {
constexpr uint32_t kPortModes = 0x08 | 0x10 | 0x20 | 0x40;
}

void C_E2_Model::AssignValueSlots(uint32_t& info, uint32_t typeIndex, uint32_t& valueCursor) {
    const S_Type& t = Type(typeIndex);
    switch (t.kind) {
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical: {
        KP_Info& s = *scalars.At(info++);
        s.valueIndex = valueCursor;
        valueCursor += 2;
        Module().kfFlags |= kf::TwoWordScalars;
        return;
    }
    case tkind::Integer:
    case tkind::Enumeration: {
        KP_Info& s = *scalars.At(info++);
        s.flags |= kinfo::OneWord;
        s.valueIndex = valueCursor;
        valueCursor += 1;
        return;
    }
    case tkind::Array: {
        int64_t n = ElementCount(t);
        uint32_t element = t.elementType;
        for (int64_t i = 0; i < n; ++i) AssignValueSlots(info, element, valueCursor);
        return;
    }
    case tkind::Record: {
        if (!t.members) return;
        const ListHeader* h = Ptr<const ListHeader>(t.members);
        const MemberEntry* m = Ptr<const MemberEntry>(h->entries);
        for (uint32_t i = 0; i < h->count; ++i) AssignValueSlots(info, m[i].type, valueCursor);
        return;
    }
    default: return;
    }
}

void C_E2_Model::MarkResolved(uint32_t scalar, uint32_t typeIndex, uint32_t position) {
    KP_Info& s = *scalars.At(scalar);
    const S_Type& t = Type(typeIndex);
    if ((s.flags & 0x20) || t.firstTypePart == kUnknown) return;
    s.flags |= 0x20;
    if (typeParts.At(t.firstTypePart)->w6to9[3] == kUnknown) s.flags |= kinfo::BuiltinResolution;
    if (position) Module().kfFlags |= kf::CompositeResolution;
    s.resIndex = t.firstTypePart + position;
}

const S_Type* C_E2_Model::FindResolvingType(uint32_t typeIndex, uint32_t p, uint32_t& first, uint32_t& found) {
    const S_Type& t = Type(typeIndex);
    if (tkind::OneWord(t.kind) || tkind::TwoWords(t.kind)) {
        first = p;
        found = typeIndex;
        return &t;
    }
    if (t.firstTypePart != kUnknown) {
        found = typeIndex;
        return &t;
    }
    if (t.kind == tkind::Array) {
        uint32_t n = Type(t.elementType).scalarCount;
        if (!n || n == kUnknown) return nullptr;
        uint32_t q = (p / n) * n;
        const S_Type* r = FindResolvingType(t.elementType, p - q, first, found);
        first += q;
        return r;
    }
    if (t.kind == tkind::Record && t.members) {
        const ListHeader* h = Ptr<const ListHeader>(t.members);
        const MemberEntry* m = Ptr<const MemberEntry>(h->entries);
        uint32_t base = 0;
        for (uint32_t i = 0; i < h->count; ++i) {
            uint32_t n = Type(m[i].type).scalarCount;
            if (n == kUnknown) n = 0;
            if (p < n) {
                const S_Type* r = FindResolvingType(m[i].type, p, first, found);
                first += base;
                return r;
            }
            p -= n;
            base += n;
        }
    }
    return nullptr;
}

int C_E2_Model::LayOutSignal(int32_t index, int32_t portNumber, bool port) {
    (void)portNumber;
    UnitRecord& u = *unit_;
    if (index < 0 || index >= u.lists[kSignals].count)
        RaiseCorrupt(check::ObjectReference,
                     fmt::format("signal {} beyond the {} of the unit", index, u.lists[kSignals].count));
    const ER_Signal& rec = u.Signals()[index];
    int32_t local = index - u.lists[kSignals].base;
    uint32_t sig = signals.Count();
    *signals.Push() = KP_Signal{rec.flags, 0, 0};
    uint32_t type = GetGlobalIndex(ELB_TOKEN_TYPE, rec.type);
    if (type >= types.Count()) RaiseInternal(site::kReAllocAccess);
    if (rec.alias) {
        MessageWithText(msg::NotSupported, fmt::format("signal aliases in {}", UnitNameText()));
        RaiseFatal();
    }
    if (rec.implicit) {
        MessageWithText(msg::NotSupported, fmt::format("implicit signals in {}", UnitNameText()));
        RaiseFatal();
    }
    if (IsConstrained(type) && Type(type).valueWords == kUnknown && typeSources.Count() > type && *typeSources.At(type))
        LayOutType(*typeSources.At(type), int32_t(type));
    std::vector<uint32_t> computed;
    if (!IsConstrained(type)) {
        if (!rec.value) {
            const char *path = nullptr, *name = nullptr;
            int32_t line = 0;
            ELB_GetCodePath(u.handle, ELB_TOKEN_SIGNAL, &path, &line, &name, local);
            LocatedText(msg::PortNotConstrained, Position{path ? path : "", line}, name ? name : "");
            RaiseFatal();
        }
        // The signal's own subtype takes the constraint.
        S_Type copy;
        CopyType(copy, Type(type));
        *types.Push() = copy;
        *typeSources.Push() = nullptr;
        type = types.Count() - 1;
        if (rec.value->code != -1) {
            uint32_t* result = nullptr;
            uint32_t size = 0;
            if (!ComputeValue(MacroEntry(u.model, rec.value->code), &type, &result, &size, nullptr, 0, false)) {
                MessageWithText(msg::Internal, "Unexpected error");
                RaiseFatal();
            }
            computed.assign(result, result + Type(type).valueWords);
        } else {
            ConstrainArrayFromValue(type, *rec.value, false);
        }
    }
    signals.At(sig)->reserved = type;
    uint32_t firstScalar = scalars.Count();
    uint32_t words = Type(type).valueWords, count = Type(type).scalarCount;
    if (words == kUnknown) words = 0;
    if (count == kUnknown) count = 0;
    if (words) {
        scalars.Append(count);
        uint32_t firstValue = sigValues.Count();
        sigValues.Append(words);
        uint32_t info = firstScalar, cursor = firstValue;
        AssignValueSlots(info, type, cursor);
        uint32_t* at = sigValues.At(firstValue);
        if (!computed.empty())
            std::memcpy(at, computed.data(), size_t(words) * 4);
        else
            InitSignalValue(at, rec, type, false, sig);
    }
    KP_Signal& s = *signals.At(sig);
    s.firstInfo = firstScalar;
    s.flags |= 0x800;
    if (s.flags & 0x10000)
        for (uint32_t k = 0; k < count && words; ++k) scalars.At(firstScalar + k)->flags |= 0x40000;
    if (words > maxValueWords_) {
        maxValueWords_ = words;
        if (KernelCode* k = InstalledKernelCode()) k->ReallocInitTablesForSignal(maxValueWords_);
    }
    if (!words) return 1;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t first = 0, found = kUnknown;
        if (FindResolvingType(type, k, first, found) && found != kUnknown)
            MarkResolved(firstScalar + k, found, k - first);
    }
    if (port && count && (s.flags & kPortModes)) CreatePortPlaceholders(sig);
    return 1;
}

void C_E2_Model::LinkFormalScalar(uint32_t a, uint32_t f) {
    if (a == 0xFFFFFFFF) return;
    KP_Info& fa = *scalars.At(a);
    KP_Info& ff = *scalars.At(f);
    ff.flags = fa.flags;
    ff.sensList = fa.sensList;
    ff.driverList = fa.driverList;
    ff.resIndex = fa.resIndex;
    uint32_t n = (fa.flags & kinfo::OneWord) ? 1 : 2;
    for (uint32_t k = 0; k < n; ++k) *sigValues.At(ff.valueIndex + k) = *sigValues.At(fa.valueIndex + k);
    uint32_t* group = UncontMap.FindIndex(a);
    if (!group) group = AppendToCountedList(nullptr, a);
    // f's own group joins a's whole (a chain of connections makes one
    // group), else f alone.
    uint32_t* other = UncontMap.FindIndex(f);
    if (other && other != group) {
        for (uint32_t k = 1; k <= other[0]; ++k) {
            bool member = false;
            for (uint32_t j = 1; j <= group[0] && !member; ++j) member = group[j] == other[k];
            if (!member) group = AppendToCountedList(group, other[k]);
        }
    } else if (!other) {
        group = AppendToCountedList(group, f);
    }
    UncontMap.AddGroup(group);
    scalars.At(a)->flags |= kinfo::Uncont;
    scalars.At(f)->flags |= kinfo::Uncont;
}

bool C_E2_Model::ConnectNetlistSignals(const ER_Process& p) {
    if (p.assigned.count < 2 || !p.assigned.entries)
        RaiseCorrupt(check::ObjectReference, "a netlist connection without its two signals");
    uint32_t first[2], count[2];
    for (int side = 0; side < 2; ++side) {
        uint32_t signal = 0, offset = 0, n = 0;
        if (!ResolveListEntry(p.assigned.entries[side], signal, offset, n, -1, true)) return false;
        first[side] = signals.At(signal)->firstInfo + offset;
        count[side] = n;
    }
    if (count[0] != count[1]) {
        LocatedTwoNumbers(msg::DifferentLengths, CodePosition(), count[0], count[1]);
        RaiseFatal();
    }
    if (first[0] == first[1]) return true;
    for (uint32_t k = 0; k < count[0]; ++k) LinkFormalScalar(first[0] + k, first[1] + k);
    return true;
}

}  // namespace e2
