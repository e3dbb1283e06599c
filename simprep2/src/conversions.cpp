// Conversion functions in port associations.  An association
// `formal => f(actual)` gives the formal scalars of its own whose value is
// f of the actual's: the call runs once here for the initial value, and the
// kernel's signal update runs it again whenever the actual changes
// (UpdatingFunctionConversion).  An association `g(formal) => actual` gives
// the formal scalars of its own too, and the actual drivers of a process of
// no code (owners -3, -4, ...) that take g of the formal's value
// (DrivingFunctionConversion).  Both may stand in one association.
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "heaps.h"
#include "kernel/words.h"
#include "e2model.h"
#include "simprep2/chain.h"
#include "simprep2/evaluation.h"
#include "simprep2/maps.h"
#include "state.h"
#include "e2types.h"

namespace e2 {

using kpe::Ptr;
using kpe::Word;

namespace {
// Turns a port association that names a function into ready scalars, values, drivers and kernel
// records. AssociatePortWithConversion leads: it makes the formal's scalars, then goes through
// PrepareConversionCall, which finds the subprogram, keeps one call record for it and, given an
// argument value, runs it. The result passes CheckConversionResult before its words become the
// formal's initial value. A conversion on the formal side needs just the record, so nothing runs
// for it here. Finding and running the function depend on unit_ and current_, which the
// association code switches to the instantiating scope around these calls and then restores.
constexpr uint32_t kConversionSignal = 0x10000, kFormalConverts = 0x30000;


// The exchange kind of an argument type (0: none the exchange carries).
uint32_t ArgumentKind(uint32_t kind, bool a) {
    switch (kind) {
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical: return 2;
    case tkind::Integer:
    case tkind::Enumeration: return 1;
    case tkind::Array: return a ? 8 : 4;
    case tkind::Record: return 4;
    default: return 0;
    }
}
// Result codes are the argument codes shifted left by four bits, so both fit in one flags word: an
// integer argument with a floating result gives 0x01 | 0x20 = 0x21.
uint32_t ResultKind(uint32_t kind, bool b) {
    switch (kind) {
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical: return 0x20;
    case tkind::Integer:
    case tkind::Enumeration: return 0x10;
    case tkind::Array: return b ? 0x80 : 0x40;
    case tkind::Record: return 0x40;
    default: return 0;
    }
}
}  // namespace

// Turns a function reference into an index of subprograms, or into a built-in's number with
// *builtin set. The caller must test *builtin before using the number as an index.
uint32_t C_E2_Model::ConversionSubprogram(int32_t reference, bool* builtin) {
    *builtin = false;
    UnitRecord& u = *unit_;
    if (uint32_t(reference) & 0x80000000u)
        RaiseCorrupt(check::ObjectReference,
                     fmt::format("conversion function {:#x} of an external subprogram list", uint32_t(reference)));
    // The top bit is already ruled out, so any of the three bits below it marks a built-in; the
    // low 28 bits are its number.
    if (uint32_t(reference) & 0x70000000u) {
        *builtin = true;
        return uint32_t(reference) & 0x0FFFFFFF;
    }
    int32_t local = reference;
    // Unit lists start at rising bases, so the search goes down from the current unit to the first
    // base not above the reference. With bases 0, 5 and 12 for units 0, 1 and 2, reference 7 seen
    // from unit 2 stops at unit 1 and becomes local number 2.
    int32_t n = u.desc.number;
    while (n > 0 && units_.At(n).lists[kSubprograms].base > local) --n;
    local -= units_.At(n).lists[kSubprograms].base;
    // The search stops at unit 0 without testing its base, and a reference may also fall between
    // two lists; both cases are caught here, before the table index is formed.
    if (local < 0 || local >= units_.At(n).lists[kSubprograms].count)
        RaiseCorrupt(check::ObjectReference, fmt::format("conversion function {} beyond its unit's", reference));
    uint32_t sub = uint32_t(units_.At(n).subprogramTableBase + local);
    if (sub >= subprograms.Count()) RaiseInternal(site::kOnceAccess);
    return sub;
}

// Returns the index of the function's record in funcCalls, or kUnknown when the run did not finish
// or gave no value. With a null argValue it stops at the record and leaves result untouched;
// otherwise result must not be null. A result whose length the function decides comes back as
// {0x80, length, words...}, others as plain words.
uint32_t C_E2_Model::PrepareConversionCall(int32_t reference, uint32_t argType, uint32_t resultType,
                                           const uint32_t* argValue, std::vector<uint32_t>* result,
                                           const std::string& portName) {
    bool builtin = false;
    uint32_t sub = ConversionSubprogram(reference, &builtin);
    // A built-in's number is no index of subprograms, so it must not be looked up there.
    const SubprogramRecord* s = builtin ? nullptr : subprograms.At(sub);
    if (builtin || !s || s->codeEntry < 0 || (s->nameRef & 0x70000000u)) {
        // The kernel's signal update calls conversion functions that are
        // code; a built-in one would never run.
        MessageWithText(msg::NotSupported, fmt::format("a built-in conversion function in the port map of {} (port {})",
                                                       UnitNameText(), portName));
        RaiseFatal();
    }
    const bool a = s->descriptor != 0, b = (s->flags & 0xFF) != 0;
    const S_Type& at = Type(argType);
    const S_Type& rt = Type(resultType);
    const uint32_t argKind = ArgumentKind(at.kind, a), resKind = ResultKind(rt.kind, b);
    if (!argKind || !resKind) {
        // A kind the exchange records cannot carry would leave the result of
        // an earlier call in place of this one's.
        MessageWithText(msg::NotSupported,
                        fmt::format("a conversion function of types of kinds {} and {} in the port map of {} (port {})",
                                    at.kind, rt.kind, UnitNameText(), portName));
        RaiseFatal();
    }
    // The key is the subprogram's index, so two associations that name the same function share one
    // record and one state.
    auto known = funcCallIndexes_.find(sub);
    uint32_t record;
    if (known != funcCallIndexes_.end()) {
        record = known->second;
    } else {
        // The count before the push is the index of the new entry; the state index below is taken
        // the same way, so each count must be read before its push.
        record = funcCalls.Count();
        KP_FunctionConversion& c = *funcCalls.Push();
        c = KP_FunctionConversion{};
        c.flags = argKind | resKind;
        c.function = uint32_t(reference);
        // An unknown size is stored as 0 in the record, here and in the three sizes below.
        c.argScalars = at.scalarCount == kUnknown ? 0 : at.scalarCount;
        c.argWords = at.valueWords == kUnknown ? 0 : at.valueWords;
        c.resultScalars = rt.scalarCount == kUnknown ? 0 : rt.scalarCount;
        c.resultWords = rt.valueWords == kUnknown ? 0 : rt.valueWords;
        c.state = convStates.Count();
        FillState(*convStates.Push(), uint32_t(s->codeEntry));
        funcCallIndexes_[sub] = record;
    }
    // This return stands before the test for an execution layer, so a conversion on the formal
    // side can be recorded even where no code can run.
    if (!argValue) return record;

    KernelCode* k = InstalledKernelCode();
    if (!k) {
        MessageWithText(
            msg::NotSupported,
            fmt::format("a conversion function in the port map of {} (no execution layer runs code)", UnitNameText()));
        RaiseFatal();
    }
    // Fresh exchange records for every call: nothing of an earlier call's
    // result is taken for this one's.
    ExchangeValue arg{}, res{};
    arg.kind = argKind;
    res.kind = resKind;
    if (argKind <= 2) {
        arg.inlineWords[0] = argValue[0];
        // The second word is read for two-word kinds alone; a one-word value need not have
        // anything after it.
        arg.inlineWords[1] = argKind == 2 ? argValue[1] : 0;
    }
    // This is the address of the caller's words, not a copy, so they must stay in place until the
    // run returns.
    arg.value = Word(argValue);
    if (argKind >= 4 && at.kind == tkind::Array) {
        uint32_t n = 0;
        const RangeEntry* r = RangeEntries(at, &n);
        RangeEntry* copy = n ? MainAlloc().ranges.Allocate(n) : nullptr;
        for (uint32_t d = 0; d < n; ++d) {
            // For kind 8 the three fields of an entry take on other meanings: length, left bound,
            // and 0 for ascending or -1 for descending. The range 7 downto 0 becomes {8, 7, -1},
            // and 0 to 3 becomes {4, 0, 0}.
            if (argKind == 8)
                copy[d] = RangeEntry{uint32_t(r[d].Length()), r[d].left, r[d].Ascending() ? 0 : -1};
            else
                copy[d] = r[d];
        }
        arg.ranges = Word(copy);
        arg.rangeCount = n;
    }

    int32_t level = unit_ ? unit_->desc.level : 0;
    // The frame is in address form just for the run. Both ways out, the normal one and the catch,
    // turn it back with the same level, because the rest of elaboration expects indexes.
    FrameToAddresses(current_, level);
    // Table addresses and counts are handed over before each run, so the called code sees the
    // tables as they stand now, with entries added since an earlier call.
    mPackagesChain.SetTablesBeginnings(Word(signals.Data()), Word(variables.Data()), Word(files.Data()),
                                       Word(types.Data()));
    mPackagesChain.SetNestingLevel(level);
    mPackagesChain.SetCurrentObjectsAbsoluteCounts(int32_t(signals.Count()), int32_t(variables.Count()),
                                                   int32_t(files.Count()), int32_t(types.Count()));
    mPackagesChain.SetE2Model(this);
    ShowCodeTable();
    ownState_->w[mstate::Frame] = Word(current_);
    ownState_->w[mstate::Entry] = uint32_t(s->codeEntry);
    uint32_t status = 0;
    try {
        status = k->RunFunction(ms_, totals_, ownState_, macros.Count(), &arg, &res);
    } catch (...) {
        FrameToIndexes(current_, level);
        MessageWithText(msg::Internal, "KERNEL::X_RunFunction() failed");
        RaiseFatal();
    }
    FrameToIndexes(current_, level);
    // The function did not run to its end. result still holds what the caller passed in, and the
    // caller must not use it.
    if (status != kCodeDone) return kUnknown;
    result->clear();
    if (resKind == 0x10 || resKind == 0x20) {
        // A scalar result may come back by pointer or in the record's own inline words; the
        // pointer wins when it is set.
        const uint32_t* v = res.value ? Ptr<const uint32_t>(res.value) : res.inlineWords;
        result->assign(v, v + (resKind == 0x10 ? 1 : 2));
        return record;
    }
    uint32_t words = rt.valueWords == kUnknown ? 0 : rt.valueWords;
    if (resKind == 0x80 && res.ranges) {
        // {length, left, direction} of the result's first dimension.
        const uint32_t* r = Ptr<const uint32_t>(res.ranges);
        result->push_back(r[0]);
        uint32_t per = 1;
        if (rt.elementType < types.Count() && Type(rt.elementType).valueWords != kUnknown)
            per = Type(rt.elementType).valueWords;
        // The type alone cannot tell the size here, so it is the returned length times the words
        // of one element: length 5 with two-word elements gives 10 words.
        words = r[0] * per;
        if (!res.value) return kUnknown;
        const uint32_t* v = Ptr<const uint32_t>(res.value);
        result->assign(v, v + words);
        // Both insertions are at the front, so the length must go in first for the marker 0x80 to
        // end up before it.
        result->insert(result->begin(), r[0]);
        result->insert(result->begin(), 0x80);
        return record;
    }
    // What remains has its size fixed by the result type, so words from that type says how much to
    // copy.
    if (!res.value) return kUnknown;
    const uint32_t* v = Ptr<const uint32_t>(res.value);
    result->assign(v, v + words);
    return record;
}

// Checks a result against the formal's subtype. A mismatch is reported and ends in RaiseFatal; a
// value with no range to meet, or of a kind not handled here, passes.
bool C_E2_Model::CheckConversionResult(uint32_t formalType, const std::vector<uint32_t>& value) {
    const S_Type& t = Type(formalType);
    const ScalarRange* r = RangeOf(t);
    const Position at = InstancePosition();
    // The low two bits hold the direction, and an odd value means ascending. Without a range the
    // direction is unused, because the cases below return first.
    const uint32_t dir = r ? (r->flags & 3) : 1;
    const bool up = dir & 1;
    switch (t.kind) {
    case tkind::Integer:
    case tkind::Enumeration: {
        if (!r || value.empty()) return true;
        int64_t left, right;
        // Enumeration-like ranges keep one word for each bound; the others keep 64-bit bounds in
        // two words, low word first.
        if ((r->flags & srange::ClassBits) == srange::EnumLike) {
            left = int32_t(r->w[0]);
            right = int32_t(r->w[1]);
        } else {
            left = int64_t(uint64_t(r->w[0]) | (uint64_t(r->w[1]) << 32));
            right = int64_t(uint64_t(r->w[2]) | (uint64_t(r->w[3]) << 32));
        }
        const int64_t v = int32_t(value[0]);
        // The bounds swap roles when descending: for 7 downto 0 the test is 0 <= v and v <= 7, so
        // 9 is reported.
        if (up ? (left <= v && v <= right) : (right <= v && v <= left)) return true;
        LocatedValueRange(msg::ValueRange, at, int32_t(v), RangeEntry{dir, int32_t(left), int32_t(right)});
        RaiseFatal();
    }
    case tkind::Float: {
        if (!r || value.size() < 2) return true;
        const double left = std::bit_cast<double>(uint64_t(r->w[0]) | (uint64_t(r->w[1]) << 32));
        const double right = std::bit_cast<double>(uint64_t(r->w[2]) | (uint64_t(r->w[3]) << 32));
        const double v = std::bit_cast<double>(uint64_t(value[0]) | (uint64_t(value[1]) << 32));
        // A NaN fails both comparisons in either direction, so it is reported as out of range.
        if (up ? (left <= v && v <= right) : (right <= v && v <= left)) return true;
        LocatedRealRange(msg::RealRange, at, v, left, dir, right);
        RaiseFatal();
    }
    case tkind::Time:
    case tkind::Physical: {
        if (!r || value.size() < 2) return true;
        // Time and physical values are compared as signed 64-bit integers, not as doubles, so
        // large values lose no precision.
        const int64_t left = int64_t(uint64_t(r->w[0]) | (uint64_t(r->w[1]) << 32));
        const int64_t right = int64_t(uint64_t(r->w[2]) | (uint64_t(r->w[3]) << 32));
        const int64_t v = int64_t(uint64_t(value[0]) | (uint64_t(value[1]) << 32));
        if (up ? (left <= v && v <= right) : (right <= v && v <= left)) return true;
        LocatedTimeRange(msg::TimeRange, at, v, left, dir, right);
        RaiseFatal();
    }
    case tkind::Array: {
        // An unconstrained formal has no length of its own to compare with.
        if (!IsConstrained(formalType)) return true;
        // A result whose length the function decided: {0x80, length, words...}.
        if (value.size() >= 2 && value[0] == 0x80) {
            const uint32_t formalLength = uint32_t(ElementCount(t));
            // A formal of 8 elements given a result of length 5 is reported with both numbers, 8
            // and 5. Just the lengths are compared, not the bounds.
            if (value[1] != formalLength) {
                LocatedTwoNumbers(msg::DifferentLengths, at, formalLength, value[1]);
                RaiseFatal();
            }
        }
        return true;
    }
    default: return true;
    }
}

// Handles one association of a port, which may cover a single element. list and ownWords carry
// over between calls for the same port: list maps each formal scalar to its entry in scalars, and
// ownWords is where the port's value words start. Returns false when the initial call gives no
// value; by then the formal's scalars already exist.
bool C_E2_Model::AssociatePortWithConversion(uint32_t formal, int32_t portLocal, const ER_PortAssociation& e,
                                             std::vector<uint32_t>& list, uint32_t& ownWords, uint32_t actual,
                                             int64_t actualOffset, int64_t actualCount, uint32_t actualSubtype) {
    const std::string name = PortName(portLocal, nullptr);
    uint32_t type = signals.At(formal)->reserved;
    if (!IsConstrained(type)) {
        Position at;
        PortName(portLocal, &at);
        LocatedText(msg::PortNotConstrained, at, name);
        RaiseFatal();
    }
    const S_Type& t = Type(type);
    const uint32_t count = t.scalarCount == kUnknown ? 0 : t.scalarCount;
    const uint32_t words = t.valueWords == kUnknown ? 0 : t.valueWords;
    if (!words) return true;
    // The first association fills the list with kUnknown, so elements not yet associated stay
    // recognisable while later calls fill in theirs.
    if (list.empty()) list.assign(count, kUnknown);
    int64_t formalOffset = 0, formalCount = count, wordOffset = 0, wordCount = words;
    uint32_t formalSubtype = type;
    if (e.formalSelect && e.formalSelect->count > 0) {
        uint32_t ignored = type;
        // The element is resolved twice because scalars and value words count differently. For the
        // second of three reals, the scalar offset is 1 with count 1, but the word offset is 2
        // with count 2.
        if (!ResolveElement(e.formalSelect, type, formalOffset, formalCount, *unit_, formalSubtype, ELB_TOKEN_SIGNAL,
                            ELB_TOKEN_PORT, nullptr) ||
            !ResolveElement(e.formalSelect, type, wordOffset, wordCount, *unit_, ignored, ELB_TOKEN_VARIABLE,
                            ELB_TOKEN_PORT, nullptr))
            ElementFailure(lastValueError_, InstancePosition(), name);
    }
    if (formalOffset < 0 || uint64_t(formalOffset) + uint64_t(formalCount) > count || wordOffset < 0 ||
        uint64_t(wordOffset) + uint64_t(wordCount) > words)
        RaiseCorrupt(check::ElementPath, "a port's element beyond the port");

    // The formal's own value words (the port's initial value where nothing
    // else gives one) and scalars for the associated element.
    if (ownWords == kUnknown) {
        // The words are made once for the whole port, even if this association covers one element,
        // and the initial value goes in first so that parts no conversion writes keep it.
        ownWords = sigValues.Count();
        sigValues.Append(words);
        uint32_t* cursor = sigValues.At(ownWords);
        const ER_Signal& rec = unit_->Signals()[portLocal + unit_->lists[kSignals].base];
        InitSignalValue(cursor, rec, type, false, formal);
    }
    // The new scalars are consecutive. With first 200, formalOffset 2 and formalCount 2, list[2]
    // becomes 200 and list[3] becomes 201.
    const uint32_t first = scalars.Count();
    if (formalCount) scalars.Append(uint32_t(formalCount));
    for (int64_t k = 0; k < formalCount; ++k) list[size_t(formalOffset + k)] = first + uint32_t(k);
    {
        uint32_t info = first, cursor = ownWords, skip = uint32_t(formalOffset), limit = uint32_t(formalCount);
        AssignValueSlotsInRange(info, type, cursor, skip, limit);
    }
    // A copy taken before any flag is set below, so a.flags keeps the signal's earlier state for
    // the later test of kPortModes.
    const KP_Signal a = *signals.At(actual);
    const uint32_t actualFirst = a.firstInfo + uint32_t(actualOffset);
    const int32_t level = unit_->desc.level;
    // Depth goes in the upper 16 bits and level in the lower: depth 3 at level 2 gives 0x30002.
    auto hierarchy = [&](int32_t depth) { return int32_t(uint32_t(depth) * 0x10000u | uint32_t(level)); };

    // The calls run in the scope of the instantiation, whose unit declares
    // the functions.
    UnitRecord* ownUnit = unit_;
    uint32_t* ownFrame = current_;
    auto enter = [&] {
        // ConversionSubprogram starts its search at unit_, and the run takes its level and frame
        // from unit_ and current_. In the formal's own unit, the same reference could select
        // another function.
        if (instantiating_) unit_ = instantiating_;
        if (instantiatingFrame_) current_ = instantiatingFrame_;
    };
    auto leave = [&] {
        unit_ = ownUnit;
        current_ = ownFrame;
    };

    if (e.actualConversion != -1) {
        signals.At(actual)->flags |= kConversionSignal;
        const uint32_t whole = Type(a.reserved).scalarCount == kUnknown ? 0 : Type(a.reserved).scalarCount;
        // The flag goes on every scalar of the actual signal, even when just an element of it is
        // associated.
        for (uint32_t k = 0; k < whole; ++k) scalars.At(a.firstInfo + k)->flags |= kConvertedScalar;
        if (!actualCount) RaiseCorrupt(check::ElementPath, "a converted actual without scalars");
        // The argument is read from the value slot of the first associated scalar onwards, so the
        // actual's words must lie together there.
        const uint32_t* value = sigValues.At(scalars.At(actualFirst)->valueIndex);
        std::vector<uint32_t> result;
        enter();
        uint32_t record = PrepareConversionCall(e.actualConversion, actualSubtype, formalSubtype, value, &result, name);
        leave();
        if (record == kUnknown) return false;
        // The check comes before the copy, so a value outside the formal's range does not reach
        // its words.
        CheckConversionResult(formalSubtype, result);
        if (!result.empty() && result[0] == 0x80) result.erase(result.begin(), result.begin() + 2);
        // Both lengths bound the copy; if the result is shorter than the element, the remaining
        // words keep the initial value set earlier.
        for (int64_t w = 0; w < wordCount && size_t(w) < result.size(); ++w)
            *sigValues.At(ownWords + uint32_t(wordOffset + w)) = result[size_t(w)];
        signals.At(actual)->flags |= kConvertedScalar;
        Module().kfFlags |= kf::ActualConversion;
        // The entry links the first scalar of each side with the call record, so the kernel can
        // repeat on a change what was done here once.
        UpdatingFunctionConversion.Add(actualFirst, record, first, actualSubtype, formalSubtype);
        for (int64_t k = 0; k < actualCount; ++k) scalars.At(actualFirst + uint32_t(k))->flags |= kinfo::UpdatingConv;
    }
    if (e.formalConversion != -1) {
        Module().kfFlags |= kf::FormalConversion;
        // This value includes the bit of kConversionSignal, so the formal is marked as a
        // conversion signal as well.
        signals.At(formal)->flags |= kFormalConverts;
        for (int64_t k = 0; k < formalCount; ++k) scalars.At(first + uint32_t(k))->flags |= kinfo::DrivingConv;
        enter();
        uint32_t record =
            PrepareConversionCall(e.formalConversion, formalSubtype, actualSubtype, nullptr, nullptr, name);
        leave();
        // Counting down gives each formal conversion a negative owner of its own, apart from the
        // numbers of real processes.
        const int32_t owner = --lastConversionOwner_;
        if (a.flags & kPortModes) ReleasePortPlaceholders(actual, int32_t(Type(a.reserved).scalarCount));
        uint32_t slot = 0;
        // The slots are consecutive: the driver of the actual's scalar k uses slot + k, and the
        // table entry needs to name just the first one.
        ReserveDrivers(uint32_t(actualCount), slot);
        DrivingFunctionConversion.Add(first, record, slot, formalSubtype, actualSubtype);
        auto ref = aliasReferences_.find(actual);
        // An actual not reached through an alias has no entry and gets -1.
        const int32_t reference = ref != aliasReferences_.end() ? int32_t(ref->second) : -1;
        enter();
        for (int64_t k = 0; k < actualCount; ++k)
            AddProcessDriver(uint32_t(owner), actual, actualFirst + uint32_t(k), slot + uint32_t(k), reference);
        leave();
    }
    // The actual belongs to the instantiating side, so its scalars are placed one depth above the
    // formal's.
    for (int64_t k = 0; k < actualCount; ++k)
        ScalarsHierarchyLevels.Set(actualFirst + uint32_t(k), hierarchy(depth_ - 1));
    for (int64_t k = 0; k < formalCount; ++k) ScalarsHierarchyLevels.Set(first + uint32_t(k), hierarchy(depth_));
    return true;
}

}  // namespace e2
