// Signals and ports: their KP_Signal records, the KP_Info records of their
// scalars with value slots and resolution marks, their initial values, and
// the joining of scalars (netlist connections).
//
// A port associated with an actual shares its actual's scalars when the
// association is complete and contiguous, else it has scalars of its own
// joined to the actual's in groups.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "kernel/words.h"
#include "e2model.h"
#include "queries.h"
#include "simprep2/evaluation.h"
#include "simprep2/maps.h"
#include "state.h"
#include "e2types.h"

namespace e2 {

using kpe::Ptr;

namespace {
}

// Walks the type depth first and gives each scalar the next KP_Info record and the next value
// words. The records must have been appended beforehand; info and valueCursor end just past the
// last ones used. For a record of Integer, Time and Integer with info 10 and cursor 100, records
// 10, 11 and 12 get words 100, 101 and 103, and the cursor ends at 104.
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

// The first mark stands: once flag 0x20 is set, a later call for the same scalar changes nothing,
// so a port that shares its actual's scalar does not replace the resolution found there. A type
// with no type part leaves the scalar unmarked. The position is the scalar's place within the
// resolving type.
void C_E2_Model::MarkResolved(uint32_t scalar, uint32_t typeIndex, uint32_t position) {
    KP_Info& s = *scalars.At(scalar);
    const S_Type& t = Type(typeIndex);
    if ((s.flags & 0x20) || t.firstTypePart == kUnknown) return;
    s.flags |= 0x20;
    if (typeParts.At(t.firstTypePart)->w6to9[3] == kUnknown) s.flags |= kinfo::BuiltinResolution;
    if (position) Module().kfFlags |= kf::CompositeResolution;
    s.resIndex = t.firstTypePart + position;
}

// Finds the outermost type around scalar p that has a type part, or the scalar's own type when no
// enclosing one has. On return, first is the offset where that type begins, so p minus first is
// the position MarkResolved wants. Null means that the walk reached no scalar.
const S_Type* C_E2_Model::FindResolvingType(uint32_t typeIndex, uint32_t p, uint32_t& first, uint32_t& found) {
    const S_Type& t = Type(typeIndex);
    if (tkind::OneWord(t.kind) || tkind::TwoWords(t.kind)) {
        first = p;
        found = typeIndex;
        return &t;
    }
    // This path does not write first, so callers must start it at 0. The array and record branches
    // add their offsets to it on the way back.
    if (t.firstTypePart != kUnknown) {
        found = typeIndex;
        return &t;
    }
    if (t.kind == tkind::Array) {
        uint32_t n = Type(t.elementType).scalarCount;
        if (!n || n == kUnknown) return nullptr;
        // Rounds p down to the start of its element. With 3 scalars to an element and p of 7, q is
        // 6, the element is searched for its scalar 1, and 6 is added to first.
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
            // A member of unknown size takes no room, so the search moves on. With members of 2
            // and 4 scalars, p of 3 becomes scalar 1 of the second member, and base is 2.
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

// Works like AssignValueSlots, but for limit scalars after the first skip ones. A skipped scalar
// moves valueCursor and uses no record, so the later records still point at their own place in the
// whole value. For an array of four integers with cursor 50, skip 1 and limit 2, two records get
// words 51 and 52. The recursion shares the counters and stops when limit reaches 0.
void C_E2_Model::AssignValueSlotsInRange(uint32_t& info, uint32_t typeIndex, uint32_t& valueCursor, uint32_t& skip,
                                         uint32_t& limit) {
    if (!limit) return;
    const S_Type& t = Type(typeIndex);
    switch (t.kind) {
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical:
    case tkind::Integer:
    case tkind::Enumeration: {
        uint32_t words = tkind::OneWord(t.kind) ? 1 : 2;
        if (skip) {
            --skip;
            valueCursor += words;
            return;
        }
        KP_Info& s = *scalars.At(info++);
        s.valueIndex = valueCursor;
        valueCursor += words;
        if (words == 1)
            s.flags |= kinfo::OneWord;
        else
            Module().kfFlags |= kf::TwoWordScalars;
        --limit;
        return;
    }
    case tkind::Array: {
        int64_t n = ElementCount(t);
        for (int64_t i = 0; i < n && limit; ++i) AssignValueSlotsInRange(info, t.elementType, valueCursor, skip, limit);
        return;
    }
    case tkind::Record: {
        if (!t.members) return;
        const ListHeader* h = Ptr<const ListHeader>(t.members);
        const MemberEntry* m = Ptr<const MemberEntry>(h->entries);
        for (uint32_t i = 0; i < h->count && limit; ++i)
            AssignValueSlotsInRange(info, m[i].type, valueCursor, skip, limit);
        return;
    }
    default: return;
    }
}

std::string C_E2_Model::PortName(int32_t portLocal, Position* at) {
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    if (unit_) elb_.GetCodePath(unit_->handle, ELB_TOKEN_SIGNAL, &path, &line, &name, portLocal);
    if (at) *at = Position{path ? path : "", line};
    return name ? name : "";
}

Position C_E2_Model::InstancePosition() {
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    if (currentInstance_) elb_.GetCodePath(currentInstance_, ELB_TOKEN_ELEMENT, &path, &line, &name, 0);
    return Position{path ? path : "", line};
}

// Looks an actual up in the instantiating unit and frame, or in the current ones when those are
// not set. When KeptPlaceIn gives null, ResolveActualSignalInScope switches scope and does the
// full lookup.
inline uint32_t C_E2_Model::ResolveActualSignal(int32_t reference) {
    // A place the instantiating unit keeps is read without making that
    // unit and frame the current ones.
    uint32_t local = 0;
    const ObjectBase* b = KeptPlaceIn(instantiating_ ? instantiating_ : unit_,
                                      instantiatingFrame_ ? instantiatingFrame_ : current_, kSignals, reference, local);
    if (!b) return ResolveActualSignalInScope(reference);
    const uint32_t signal = b->signalsBase + local;
    if (signal >= signals.Count()) RaiseInternal(site::kReAllocAccess);
    return signal;
}

uint32_t C_E2_Model::ResolveActualSignalInScope(int32_t reference) {
    UnitRecord* savedUnit = unit_;
    uint32_t* savedFrame = current_;
    if (instantiating_) unit_ = instantiating_;
    if (instantiatingFrame_) current_ = instantiatingFrame_;
    uint32_t signal = SignalIndex(reference);
    unit_ = savedUnit;
    current_ = savedFrame;
    if (signal >= signals.Count()) RaiseInternal(site::kReAllocAccess);
    return signal;
}

[[noreturn]] void ElementFailure(const ValueError& v, const Position& at, const std::string& name) {
    if (v.kind == ValueError::kIndex)
        LocatedIndex(msg::IndexOutOfRange, at, int32_t(v.value), v.range, name);
    else if (v.kind == ValueError::kSlice)
        LocatedRanges(msg::RangeExceeds, at, v.slice, v.range, name);
    else
        MessageWithText(msg::Internal, "Unexpected error");
    RaiseFatal();
}

// Gives the formal value words of its own, filled from the expression, and fresh scalars that
// point into them. A port may take several entries: list and ownWords pass from call to call, so
// words for the whole port are reserved once and each entry fills in its part. Slots that no entry
// fills stay kUnknown, which FinishAssociatedPort reports.
void C_E2_Model::AssociatePortWithExpression(uint32_t formal, int32_t portLocal, const ER_PortAssociation& e,
                                             std::vector<uint32_t>& list, uint32_t& ownWords) {
    uint32_t type = signals.At(formal)->reserved;
    if (!IsConstrained(type)) {
        Position at;
        std::string name = PortName(portLocal, &at);
        LocatedText(msg::PortNotConstrained, at, name);
        RaiseFatal();
    }
    const S_Type& t = Type(type);
    uint32_t count = t.scalarCount == kUnknown ? 0 : t.scalarCount;
    uint32_t words = t.valueWords == kUnknown ? 0 : t.valueWords;
    if (list.empty()) list.assign(count, kUnknown);
    int64_t scalarOffset = 0, scalarCount = count, wordOffset = 0, wordCount = words;
    uint32_t selected = type;
    if (e.formalSelect && e.formalSelect->count > 0) {
        uint32_t ignored = type;
        // The same selection is resolved twice, once counted in scalars and once in value words,
        // because two-word scalars make the offsets differ: element 2 of an array of Time, counted
        // from 0, starts at scalar 2 but at word 4. The second call also yields the selected
        // subtype.
        if (!ResolveElement(e.formalSelect, type, scalarOffset, scalarCount, *unit_, ignored, ELB_TOKEN_SIGNAL,
                            ELB_TOKEN_PORT, nullptr) ||
            !ResolveElement(e.formalSelect, type, wordOffset, wordCount, *unit_, selected, ELB_TOKEN_VARIABLE,
                            ELB_TOKEN_PORT, nullptr))
            ElementFailure(lastValueError_, InstancePosition(), PortName(portLocal, nullptr));
    }
    if (scalarOffset < 0 || uint64_t(scalarOffset) + uint64_t(scalarCount) > count || wordOffset < 0 ||
        uint64_t(wordOffset) + uint64_t(wordCount) > words)
        RaiseCorrupt(check::ElementPath, "a port's element beyond the port");
    if (ownWords == kUnknown) {
        // The formal's own value words, the type's default where no
        // expression gives one.
        ownWords = sigValues.Count();
        sigValues.Append(words);
        uint32_t* cursor = words ? sigValues.At(ownWords) : nullptr;
        if (words) WriteDefaultValue(type, cursor);
    }
    if (wordCount) {
        UnitRecord* own = unit_;
        // The expression is evaluated with the instantiating unit as the current one. The port's
        // own unit is put back before the failure branch, which reads the level and the port's
        // name from it.
        if (instantiating_) unit_ = instantiating_;
        uint32_t* cursor = sigValues.At(ownWords + uint32_t(wordOffset));
        int ok = uint32_t(wordCount) == words && selected == type
                     ? InitGenericValue(cursor, e.expression, type, false)
                     : InitSizedGenericValue(cursor, e.expression, selected, uint32_t(wordCount), false);
        unit_ = own;
        if (!ok) {
            int id = unit_->desc.level == 1 ? msg::FormalLengthEntity : msg::FormalLengthBlock;
            // Lengths are reported in elements where the element size is known: with 2 words to an
            // element, a value of 12 words is shown as 6. Otherwise the divisor stays 1 and the
            // message counts words.
            uint32_t per = 1;
            if (t.kind == tkind::Array && t.elementType < types.Count() && Type(t.elementType).valueWords &&
                Type(t.elementType).valueWords != kUnknown)
                per = Type(t.elementType).valueWords;
            LocatedLengths(id, InstancePosition(), uint32_t(lastValueError_.value) / per, PortName(portLocal, nullptr),
                           uint32_t(wordCount) / per);
            RaiseFatal();
        }
    }
    // KP_Info records for the associated element only.
    uint32_t first = scalars.Count();
    if (scalarCount) scalars.Append(uint32_t(scalarCount));
    for (int64_t k = 0; k < scalarCount; ++k) list[size_t(scalarOffset + k)] = first + uint32_t(k);
    // The cursor starts at the port's first word, not at the element's, because skip carries it
    // over the scalars in front. The new records then point at the words just filled.
    uint32_t info = first, cursor = ownWords, skip = uint32_t(scalarOffset), limit = uint32_t(scalarCount);
    AssignValueSlotsInRange(info, type, cursor, skip, limit);
}

// Records in list which scalar stands behind each scalar of the formal, for one association entry.
// An expression or an open entry leaves actual as the caller passed it. An open entry also leaves
// list alone, so a port with nothing but open entries is laid out with scalars of its own.
bool C_E2_Model::AssociatePort(uint32_t formal, int32_t portLocal, const ER_PortAssociation& e,
                               std::vector<uint32_t>& list, uint32_t& ownWords, uint32_t& actual) {
    if (e.expression) {
        AssociatePortWithExpression(formal, portLocal, e, list, ownWords);
        return true;
    }
    if (e.actual == -1) return true;
    actual = ResolveActualSignal(e.actual);
    const KP_Signal a = *signals.At(actual);
    int64_t actualOffset = 0, actualCount = 0;
    uint32_t actualSubtype = a.reserved;
    {
        UnitRecord* own = unit_;
        uint32_t* frame = current_;
        // The actual's selection is resolved with the instantiating unit and frame, while the
        // formal's selection further down uses the port's own. Both are put back before the result
        // is tested.
        UnitRecord& scope = instantiating_ ? *instantiating_ : *own;
        if (instantiatingFrame_) current_ = instantiatingFrame_;
        unit_ = &scope;
        bool ok = ResolveElement(e.actualSelect, a.reserved, actualOffset, actualCount, scope, actualSubtype,
                                 ELB_TOKEN_SIGNAL, ELB_TOKEN_PORT, nullptr);
        unit_ = own;
        current_ = frame;
        if (!ok) ElementFailure(lastValueError_, InstancePosition(), PortName(portLocal, nullptr));
    }
    uint32_t actualScalars = Type(a.reserved).scalarCount == kUnknown ? 0 : Type(a.reserved).scalarCount;
    if (!e.actualSelect || e.actualSelect->count <= 0) actualCount = actualScalars;
    if (actualOffset < 0 || uint64_t(actualOffset) + uint64_t(actualCount) > actualScalars)
        RaiseCorrupt(check::ElementPath, "an actual's element beyond its signal");
    if (e.formalConversion != -1 || e.actualConversion != -1)
        return AssociatePortWithConversion(formal, portLocal, e, list, ownWords, actual, actualOffset, actualCount,
                                           actualSubtype);
    uint32_t type = signals.At(formal)->reserved;
    if (!IsConstrained(type)) {
        // The formal takes its constraint from the actual: the actual's own
        // index ranges when they have one element per scalar, else the
        // first dimension's length from its left bound.
        S_Type& t = Type(type);
        const S_Type& as = Type(actualSubtype);
        // Scalar counts turn into array lengths through this divisor: an actual of 12 scalars with
        // 3 to an element gives a length of 4.
        uint32_t per = t.elementType < types.Count() ? Type(t.elementType).scalarCount : 1;
        if (!per || per == kUnknown) per = 1;
        uint32_t fn = 0, an = 0;
        RangeEntry* fr = RangeEntries(t, &fn);
        RangeEntry* ar = as.kind == tkind::Array ? RangeEntries(as, &an) : nullptr;
        if (fr && ar && fn == an && ElementCount(as) * per == actualCount) {
            for (uint32_t d = 0; d < fn; ++d)
                fr[d] = RangeEntry{ar[d].dir & ~uint32_t(rdir::Open), ar[d].left, ar[d].right};
        } else {
            SetLengthKeepingLeft(t, actualCount / per, 0, false);
        }
        // The sizes must be computed again here, since the scalar count read just below sizes the
        // list.
        ComputeSize(type, true, false);
    }
    const S_Type& ft = Type(type);
    uint32_t count = ft.scalarCount == kUnknown ? 0 : ft.scalarCount;
    if (list.empty()) list.assign(count, kUnknown);
    int64_t formalOffset = 0, formalCount = count;
    if (e.formalSelect && e.formalSelect->count > 0) {
        uint32_t selected = type;
        if (!ResolveElement(e.formalSelect, type, formalOffset, formalCount, *unit_, selected, ELB_TOKEN_SIGNAL,
                            ELB_TOKEN_PORT, nullptr))
            ElementFailure(lastValueError_, InstancePosition(), PortName(portLocal, nullptr));
    }
    if (formalCount != 0 && formalCount != actualCount) {
        int id = unit_->desc.level == 1 ? msg::ActualLengthEntity : msg::ActualLengthBlock;
        LocatedLengths(id, InstancePosition(), uint32_t(actualCount), PortName(portLocal, nullptr),
                       uint32_t(formalCount));
        RaiseFatal();
    }
    if (formalOffset < 0 || uint64_t(formalOffset) + uint64_t(actualCount) > count)
        RaiseCorrupt(check::ElementPath, "a port's element beyond the port");
    // With a firstInfo of 200, an actual offset of 4, three scalars and a formal offset of 0,
    // slots 0 to 2 get 204, 205 and 206. Such a run is what FinishAssociatedPort takes as
    // contiguous.
    for (int64_t k = 0; k < actualCount; ++k) list[size_t(formalOffset + k)] = a.firstInfo + uint32_t(actualOffset + k);
    return true;
}

// Lays out one signal or port of the current unit and returns 1, or 0 when a step below fails. The
// KP_Signal is pushed first, so its number is known to the steps that fill it in. An alias, a
// cell's delayed input and a plain scalar port each have a short way out; the rest goes to
// LayOutSignalAssociated.
int C_E2_Model::LayOutSignal(int32_t index, int32_t portNumber, bool port) {
    UnitRecord& u = *unit_;
    if (index < 0 || index >= u.lists[kSignals].count)
        RaiseCorrupt(check::ObjectReference,
                     fmt::format("signal {} beyond the {} of the unit", index, u.lists[kSignals].count));
    const ER_Signal& rec = u.Signals()[index];
    int32_t local = index - u.lists[kSignals].base;
    uint32_t sig = signals.Count();
    *signals.Push() = KP_Signal{rec.flags, 0, 0};
    uint32_t type = TypeIndex(rec.type);
    if (type >= types.Count()) RaiseInternal(site::kReAllocAccess);
    if (rec.alias) return LayOutSignalAlias(sig, local, type, *rec.alias);
    if (IsConstrained(type) && Type(type).valueWords == kUnknown && TypeSource(type))
        LayOutType(TypeSource(type), int32_t(type));
    if (!port && u.cell != -1) {
        // A cell's delayed input with no wire delay is its port: same scalar.
        const uint32_t into = ZeroWireDelayPort(local);
        // The port must have been laid out already, since its firstInfo is read here. This path
        // does not reach FinishSignal and so sets flag 0x800 itself.
        if (into != kUnknown) {
            KP_Signal& s = *signals.At(sig);
            s.reserved = type;
            s.firstInfo = signals.At(into)->firstInfo;
            s.flags |= 0x800;
            return 1;
        }
    }

    // Port association: every entry that names this port, in order.
    const ER_PortAssociation* entries = nullptr;
    int32_t entryCount = 0, firstEntry = -1;
    if (port && portAssoc_ && portAssoc_->entries) {
        entries = portAssoc_->entries;
        entryCount = portAssoc_->count;
        // LayOutSignalAssociated goes on from the entry found here and stops at the first one with
        // another formal, so a port's entries must stand next to each other.
        for (int32_t k = 0; k < entryCount && firstEntry < 0; ++k)
            if (entries[k].formal == portNumber) firstEntry = k;
    }
    if (firstEntry >= 0) {
        const int done = LayOutScalarPort(sig, local, type, entries, entryCount, firstEntry);
        if (done >= 0) return done;
    }
    return LayOutSignalAssociated(sig, local, type, rec, portNumber, port, entries, entryCount, firstEntry);
}

// When the entries name scalars, list is not empty and FinishAssociatedPort completes the port
// from it. Otherwise, for a plain signal, an open port or a port of no scalars, the signal gets
// its own records and value words here, then its initial value, its resolution marks and, for a
// port with a mode flag, its placeholders.
int C_E2_Model::LayOutSignalAssociated(uint32_t sig, int32_t local, uint32_t type, const ER_Signal& rec,
                                       int32_t portNumber, bool port, const ER_PortAssociation* entries,
                                       int32_t entryCount, int32_t firstEntry) {
    UnitRecord& u = *unit_;
    // The formal's actual scalars, in a vector whose room the ports keep
    // between them (a nested layout takes a fresh one).
    std::vector<uint32_t> list;
    list.swap(portScalars_);
    list.clear();
    struct GiveBack {
        std::vector<uint32_t>& from;
        std::vector<uint32_t>& to;
        ~GiveBack() { from.swap(to); }
    } giveBack{list, portScalars_};
    uint32_t lastActual = kUnknown;
    if (firstEntry >= 0) {
        if (!IsConstrained(type)) {
            // The port's own subtype takes the constraint of its actual.
            S_Type copy;
            CopyType(copy, Type(type));
            *types.Push() = copy;
            TypeNames().Copy(types.Count() - 1, type);
            type = types.Count() - 1;
        }
        // Must come before the loop: AssociatePort reads the formal's type from this field and may
        // constrain that type in place.
        signals.At(sig)->reserved = type;
        uint32_t ownWords = kUnknown;
        for (int32_t k = firstEntry; k < entryCount && entries[k].formal == portNumber; ++k) {
            uint32_t actual = kUnknown;
            if (!AssociatePort(sig, local, entries[k], list, ownWords, actual)) return 0;
            if (actual != kUnknown) lastActual = actual;
        }
    }
    if (!list.empty()) return FinishAssociatedPort(sig, local, type, list, lastActual);

    std::vector<uint32_t> computed;
    if (!IsConstrained(type)) {
        // An unconstrained signal that got no scalars from an association can take its size just
        // from an initial value. Without one there is no length to use, and the message points at
        // the signal itself.
        if (!rec.value) {
            const char *path = nullptr, *name = nullptr;
            int32_t line = 0;
            elb_.GetCodePath(u.handle, ELB_TOKEN_SIGNAL, &path, &line, &name, local);
            LocatedText(msg::PortNotConstrained, Position{path ? path : "", line}, name ? name : "");
            RaiseFatal();
        }
        // The signal's own subtype takes the constraint.
        S_Type copy;
        CopyType(copy, Type(type));
        *types.Push() = copy;
        TypeNames().Copy(types.Count() - 1, type);
        type = types.Count() - 1;
        if (rec.value->code != -1) {
            uint32_t* result = nullptr;
            uint32_t size = 0;
            if (!ComputeValue(MacroEntry(u.model, rec.value->code), &type, &result, &size, nullptr, 0, false)) {
                MessageWithText(msg::Internal, "Unexpected error");
                RaiseFatal();
            }
            // The result is kept aside until the signal has value words, then copied in below
            // instead of calling InitSignalValue.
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
    // A signal of no words gets no records. Its firstInfo is then the number the next appended
    // record will have, and that record is not its own.
    if (words) {
        scalars.Append(count);
        uint32_t firstValue = sigValues.Count();
        sigValues.Append(words);
        const uint32_t kind = Type(type).kind;
        const bool oneWord = kind == tkind::Integer || kind == tkind::Enumeration;
        if (oneWord) {
            // A scalar of one word, as AssignValueSlots gives it.
            KP_Info& one = *scalars.At(firstScalar);
            one.flags |= kinfo::OneWord;
            one.valueIndex = firstValue;
        } else {
            uint32_t info = firstScalar, cursor = firstValue;
            AssignValueSlots(info, type, cursor);
        }
        uint32_t* at = sigValues.At(firstValue);
        if (!computed.empty()) {
            std::memcpy(at, computed.data(), size_t(words) * 4);
        } else if (oneWord && !rec.value) {
            // Its default, as WriteDefaultValue gives it: the range's left bound.
            const ScalarRange* r = RangeOf(Type(type));
            *at = r ? r->w[0] : 0;
        } else {
            InitSignalValue(at, rec, type, false, sig);
        }
    }
    signals.At(sig)->firstInfo = firstScalar;
    FinishSignal(sig, words, count);
    if (rec.implicit) return TieImplicitSignal(sig, *rec.implicit);
    if (!words) return 1;
    const uint32_t kind = Type(type).kind;
    if (count == 1 && (tkind::OneWord(kind) || tkind::TwoWords(kind)))
        MarkResolved(firstScalar, type, 0);  // MarkSignalResolved's scalar of its own type
    else
        MarkSignalResolved(sig, type, count);
    KP_Signal& s = *signals.At(sig);
    if (port && count && (s.flags & kPortModes)) CreatePortPlaceholders(sig);
    return 1;
}

// Returns -1 when the port does not fit this short way; up to that point nothing has been written
// to the port's record, so LayOutSignalAssociated can take over. It handles a port of one scalar
// and at most two words, with a single entry, no conversion and no selection, whose actual also
// has one scalar.
inline int C_E2_Model::LayOutScalarPort(uint32_t sig, int32_t local, uint32_t type, const ER_PortAssociation* entries,
                                        int32_t entryCount, int32_t at) {
    // A scalar port associated by one entry with a whole scalar signal (a
    // netlist cell's port): the port is its actual's scalar.  Anything else
    // takes the general way, which this one answers as.
    const S_Type& t = Type(type);
    if (!tkind::OneWord(t.kind) && !tkind::TwoWords(t.kind)) return -1;
    if (t.scalarCount != 1 || t.valueWords == 0 || t.valueWords > 2) return -1;
    const ER_PortAssociation& e = entries[at];
    if (at + 1 < entryCount && entries[at + 1].formal == e.formal) return -1;
    if (e.expression || e.actual == -1 || e.formalConversion != -1 || e.actualConversion != -1) return -1;
    if ((e.actualSelect && e.actualSelect->count > 0) || (e.formalSelect && e.formalSelect->count > 0)) return -1;
    const uint32_t actual = ResolveActualSignal(e.actual);
    const KP_Signal a = *signals.At(actual);
    if (Type(a.reserved).scalarCount != 1) return -1;
    KP_Signal* s = signals.At(sig);
    s->reserved = type;
    s->firstInfo = a.firstInfo;
    const uint32_t words = t.valueWords;
    // MarkSignalResolved for one scalar of its own type, read here: the
    // scalar of a net is nearly always marked already.
    if (!(scalars.At(a.firstInfo)->flags & 0x20) && t.firstTypePart != kUnknown) MarkResolved(a.firstInfo, type, 0);
    if (!(s->flags & 0x4) && !(a.flags & 0x40000)) {
        // Two words are enough, as wider types have been turned away above. The value is built
        // here and then copied over the actual's own, using the smaller of the two widths.
        uint32_t value[2] = {0, 0};
        uint32_t* cursor = value;
        InitSignalValue(cursor, unit_->Signals()[local + unit_->lists[kSignals].base], type, false, sig);
        const KP_Info& info = *scalars.At(a.firstInfo);
        const uint32_t n = std::min<uint32_t>((info.flags & kinfo::OneWord) ? 1 : 2, words);
        for (uint32_t j = 0; j < n; ++j) *sigValues.At(info.valueIndex + j) = value[j];
        s = signals.At(sig);
    }
    // FinishSignal for one scalar, the record's flags kept in hand for the
    // placeholder.
    KP_Signal laid = *s;
    laid.flags |= 0x800;
    s->flags = laid.flags;
    if (laid.flags & 0x10000) scalars.At(a.firstInfo)->flags |= 0x40000;
    if (words > maxValueWords_) RaiseMaxValueWords(words);
    if (laid.flags & kPortModes) AddPortPlaceholder(laid, sig, a.firstInfo, PlaceholderOwner());
    return 1;
}

// Needs firstInfo to be set, because the signal's flag 0x10000 is passed on through it to the
// scalars as flag 0x40000. With no words there are no records to mark, so the loop is skipped.
inline void C_E2_Model::FinishSignal(uint32_t sig, uint32_t words, uint32_t count) {
    KP_Signal& s = *signals.At(sig);
    s.flags |= 0x800;
    if (s.flags & 0x10000)
        for (uint32_t k = 0; k < count && words; ++k) scalars.At(s.firstInfo + k)->flags |= 0x40000;
    if (words > maxValueWords_) RaiseMaxValueWords(words);
}

// Callers compare first, so the maximum just grows: with 8 on record, signals of 3 or 8 words
// change nothing and one of 9 raises it. Installed kernel code is then told to resize its tables
// to match.
void C_E2_Model::RaiseMaxValueWords(uint32_t words) {
    maxValueWords_ = words;
    if (KernelCode* k = InstalledKernelCode()) k->ReallocInitTablesForSignal(maxValueWords_);
}

// Marks each scalar with the type that resolves it. For an array whose elements are resolved
// records of 3 scalars, scalar 7 is found with first at 6 and marked at position 1; if the array
// type itself has a type part, first stays 0 and the position is 7.
void C_E2_Model::MarkSignalResolved(uint32_t sig, uint32_t type, uint32_t count) {
    uint32_t firstScalar = signals.At(sig)->firstInfo;
    if (count == 1) {
        // A scalar resolves as its own type.
        const uint32_t kind = Type(type).kind;
        if (tkind::OneWord(kind) || tkind::TwoWords(kind)) {
            MarkResolved(firstScalar, type, 0);
            return;
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t first = 0, found = kUnknown;
        if (FindResolvingType(type, k, first, found) && found != kUnknown)
            MarkResolved(firstScalar + k, found, k - first);
    }
}

// Turns the list built by AssociatePort into the port's layout. If the slots are filled with one
// ascending run, the port points at its actual's scalars and no records are added. If they are
// scattered, the port gets records of its own, and each is joined to its actual by
// LinkFormalScalar. An unfilled slot ends in a fatal message.
int C_E2_Model::FinishAssociatedPort(uint32_t sig, int32_t local, uint32_t type, const std::vector<uint32_t>& list,
                                     uint32_t lastActual) {
    const S_Type& t = Type(type);
    uint32_t words = t.valueWords == kUnknown ? 0 : t.valueWords;
    uint32_t count = t.scalarCount == kUnknown ? 0 : t.scalarCount;
    bool complete = true, contiguous = true;
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] == kUnknown) complete = false;
        if (k && list[k] != list[k - 1] + 1) contiguous = false;
    }
    const ER_Signal& rec = unit_->Signals()[local + unit_->lists[kSignals].base];
    // The port's own value is written over its actual's only when the port
    // asks for it.
    bool writeValue = !(signals.At(sig)->flags & 0x4) &&
                      !(lastActual != kUnknown && (signals.At(lastActual)->flags & 0x40000)) &&
                      !(Module().skipBusPortValue && (t.kind == tkind::Array || t.kind == tkind::Record));
    auto initialValue = [&](std::vector<uint32_t>& out) {
        out.assign(words, 0);
        uint32_t* cursor = out.data();
        InitSignalValue(cursor, rec, type, false, sig);
    };
    // The value words of the port's scalars in order, one or two each.
    auto scatter = [&](const std::vector<uint32_t>& value, uint32_t first) {
        size_t w = 0;
        for (uint32_t k = 0; k < count && w < value.size(); ++k) {
            const KP_Info& s = *scalars.At(first + k);
            uint32_t n = (s.flags & kinfo::OneWord) ? 1 : 2;
            for (uint32_t j = 0; j < n && w < value.size(); ++j) *sigValues.At(s.valueIndex + j) = value[w++];
        }
    };
    if (complete && contiguous) {
        signals.At(sig)->firstInfo = list[0];
        if (!words) {
            FinishSignal(sig, words, count);
            return 1;
        }
        MarkSignalResolved(sig, type, count);
        if (writeValue) {
            std::vector<uint32_t> value;
            initialValue(value);
            scatter(value, list[0]);
        }
    } else {
        Module().kfFlags |= kf::UncontPorts;
        // Tested before the linking, since LinkFormalScalar would pass over a missing actual
        // without a word.
        if (!complete) {
            std::string name = PortName(local, nullptr);
            LocatedText(msg::NotAssociated, InstancePosition(), name);
            RaiseFatal();
        }
        // Scalars of its own, each sharing its actual's value and lists.
        uint32_t first = scalars.Count();
        signals.At(sig)->firstInfo = first;
        scalars.Append(count);
        uint32_t firstValue = sigValues.Count();
        sigValues.Append(words);
        uint32_t info = first, cursor = firstValue;
        AssignValueSlots(info, type, cursor);
        for (uint32_t k = 0; k < count; ++k) LinkFormalScalar(list[k], first + k);
        // Comes after the linking, which copies the actual's flags and resIndex to a new formal: a
        // scalar whose actual is marked already arrives with flag 0x20 and keeps that resolution.
        MarkSignalResolved(sig, type, count);
        if (writeValue) {
            std::vector<uint32_t> value;
            initialValue(value);
            scatter(value, first);
            // The value went to the formal's words, so it is copied on to the actual's; otherwise
            // the two sides of a joined scalar would start with different values.
            for (uint32_t k = 0; k < count; ++k) {
                const KP_Info& f = *scalars.At(first + k);
                const KP_Info& a = *scalars.At(list[k]);
                uint32_t n = (a.flags & kinfo::OneWord) ? 1 : 2;
                for (uint32_t j = 0; j < n; ++j) *sigValues.At(a.valueIndex + j) = *sigValues.At(f.valueIndex + j);
            }
        }
    }
    FinishSignal(sig, words, count);
    KP_Signal& s = *signals.At(sig);
    if (count && (s.flags & kPortModes)) AddPortPlaceholders(sig);
    return 1;
}

// Joins scalar f to the net of scalar a. A net is a counted list with its length in word 0 and its
// head, the first member, in word 1. Joining 20 to 10 when neither is on a net gives the list 2,
// 10, 20. Joining a net of 30 and 40 to that one gives 4, 10, 20, 30, 40, so the side passed as a
// keeps the head.
void C_E2_Model::LinkFormalScalar(uint32_t a, uint32_t f) {
    if (a == 0xFFFFFFFF) return;
    uint32_t* group = UncontMap.FindIndex(a);
    uint32_t* other = UncontMap.FindIndex(f);
    if (other == group && group) return;  // one net already
    auto copyValue = [this](uint32_t from, uint32_t to) {
        const KP_Info& src = *scalars.At(from);
        const uint32_t n = (src.flags & kinfo::OneWord) ? 1 : 2;
        for (uint32_t k = 0; k < n; ++k)
            *sigValues.At(scalars.At(to)->valueIndex + k) = *sigValues.At(src.valueIndex + k);
    };
    if (!other) {
        // A formal joins its actual's net (or the two make one): it reads
        // and is driven through the net's first member, which takes over
        // the readers f had gathered on its own.
        MergeIntoNetHead(group ? group[1] : a, f);
        KP_Info& fa = *scalars.At(a);
        KP_Info& ff = *scalars.At(f);
        // The formal takes over the actual's state here, so the merge into the head has to come
        // first: f's own sensitivity list is overwritten by these lines.
        ff.flags = fa.flags;
        ff.sensList = fa.sensList;
        ff.driverList = ShareDriverList(fa.driverList);
        ff.resIndex = fa.resIndex;
        copyValue(a, f);
        if (!group) group = AppendToCountedList(nullptr, a);
        group = AppendToCountedList(group, f);
    } else {
        // f is on a net already (a connection inside a unit whose port the
        // parent associated, or two nets joined): a's net, or a alone,
        // leads the joined net, and its head takes over the readers the
        // other head gathered.
        if (!group) {
            copyValue(a, f);
            group = AppendToCountedList(nullptr, a);
        }
        MergeIntoNetHead(group[1], other[1]);
        const std::vector<uint32_t> members(other + 1, other + 1 + other[0]);
        for (uint32_t m : members) group = AppendToCountedList(group, m);
    }
    // Registered after the last append, because AppendToCountedList hands back the list to go on
    // with, and later lookups need the finished one.
    UncontMap.AddGroup(group);
    // Set last, because joining a new formal overwrites its flags with the actual's.
    scalars.At(a)->flags |= kinfo::Uncont;
    scalars.At(f)->flags |= kinfo::Uncont;
}

// Merges the sensitivity list of x into the head's and leaves the record of x as it is. Lists 3, 7
// and 5, 7 give 3, 5, 7, so a process that reads both scalars stands once. set_union needs both
// inputs in ascending order and keeps the result ascending for the next merge.
void C_E2_Model::MergeIntoNetHead(uint32_t head, uint32_t x) {
    if (head == x) return;
    KP_Info& h = *scalars.At(head);
    const KP_Info& o = *scalars.At(x);
    // Sensitivity lists hold process numbers in ascending order.  Drivers
    // stay where they are: a member's own drivers are kept unless the head
    // has drivers, and a port's placeholders stand for drivers the head
    // already lists.
    auto items = [](uint32_t word) {
        std::vector<uint32_t> v;
        DriverItems list(word);  // a one-process word or a counted list
        if (const uint32_t* l = list.List()) v.assign(l + 1, l + 1 + l[0]);
        return v;
    };
    auto rebuild = [](const std::vector<uint32_t>& v) {
        uint32_t* l = nullptr;
        for (uint32_t w : v) l = AppendToCountedList(l, w);
        return l ? kpe::Word(l) : 0u;
    };
    if (o.sensList) {
        std::vector<uint32_t> sens = items(h.sensList), more = items(o.sensList), both;
        std::set_union(sens.begin(), sens.end(), more.begin(), more.end(), std::back_inserter(both));
        h.sensList = rebuild(both);
        h.flags |= kinfo::StaticSens;
    }
}

// Joins the scalars of the first two assigned entries pairwise; the first entry is passed as a, so
// its side leads the net. Returns false if an entry cannot be resolved. With starts of 100 and 300
// and 4 scalars each, the pairs run from 100 with 300 to 103 with 303.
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
    // Tested before the first link, so a mismatch leaves no net half joined.
    if (count[0] != count[1]) {
        LocatedTwoNumbers(msg::DifferentLengths, CodePosition(), count[0], count[1]);
        RaiseFatal();
    }
    if (first[0] == first[1]) return true;
    for (uint32_t k = 0; k < count[0]; ++k) LinkFormalScalar(first[0] + k, first[1] + k);
    return true;
}

}  // namespace e2
