// Type conversion across port associations.
#include "conversion.h"

#include "../context.h"
#include "kernel/enginemessages.h"
#include "../queues/assign.h"
#include "calls.h"
#include "resolution.h"
#include "update.h"

namespace kpe {

namespace {

// The low four bits of a kind say how the argument is passed and the high four how the result
// comes back. Each half must equal one listed value exactly, so a half combining two of them is
// refused.
bool KnownKinds(uint32_t kind) {
    const uint32_t arg = kind & 0x0F, res = kind & 0xF0;
    const bool argOk =
        arg == kconv::ArgWord || arg == kconv::ArgTwoWords || arg == kconv::ArgAddress || arg == kconv::ArgRanges;
    const bool resOk = res == kconv::ResWord || res == kconv::ResTwoWords || res == kconv::ResComposite ||
                       res == kconv::ResUnconstrained;
    return argOk && resOk;
}

// The index ranges of a type in execution form.
void RangesOf(const S_Type* type, std::vector<RangeEx>& out) {
    out.clear();
    if (!type || !type->ranges) return;
    const uint32_t* list = Ptr<const uint32_t>(type->ranges);
    for (uint32_t i = 0; i < list[0]; ++i) {
        const uint32_t* r = Ptr<const uint32_t>(list[1 + 2 * i]);
        const bool ascending = r[0] & 1;
        const int64_t left = int32_t(r[1]), right = int32_t(r[2]);
        // The bounds are widened to 64 bits so that extreme ones cannot overflow. Descending 7 to
        // 0 gives 8; ascending 5 to 3 gives -1, which is stored as length 0.
        const int64_t length = ascending ? right - left + 1 : left - right + 1;
        out.push_back(RangeEx{length > 0 ? uint32_t(length) : 0u, int32_t(left), ascending ? 0u : 0xFFFFFFFFu});
    }
}

// An unconstrained result must have the length of every index range of the
// target type; a null range and an empty result agree.
bool FitsTarget(const S_Type* target, uint32_t resultLength) {
    if (!target || !target->ranges) return true;
    const uint32_t* list = Ptr<const uint32_t>(target->ranges);
    for (uint32_t i = 0; i < list[0]; ++i) {
        const uint32_t* r = Ptr<const uint32_t>(list[1 + 2 * i]);
        const int64_t left = int32_t(r[1]), right = int32_t(r[2]);
        const int64_t length = (r[0] & 1) ? right - left + 1 : left - right + 1;
        // Needed because a null range can have a negative length: ascending 5 to 3 gives -1, which
        // would not equal an empty result's 0 in the comparison below.
        if (length <= 0 && int32_t(resultLength) <= 0) continue;
        if (length != int64_t(resultLength)) return false;
    }
    return true;
}
}  // namespace

// On success *result points at the engine's one shared result area, which the next call clears, so
// a caller must use the words before it converts again.
bool KP_CallConversionFunction(const KP_Info* source, const KP_FunctionConversion* c, const S_Type* sourceType,
                               const ConversionResult** result) {
    EngineContext& e = engine;
    const uint32_t kind = c->kind & 0xFF;
    if (!KnownKinds(kind)) return false;
    const ConversionFunction* f = detail::ConversionFor(c);
    if (!f) return false;
    const uint32_t* value = e.tables.curValues + source->valueIndex;
    // One- and two-word arguments are copied, so the function does not see the live value table;
    // the second word is read only for a two-word argument. Other kinds get a pointer into the
    // table itself.
    uint32_t copy[2] = {value[0], 0};
    const uint32_t arg = kind & 0x0F;
    if (arg == kconv::ArgTwoWords) copy[1] = value[1];
    if (arg == kconv::ArgRanges) RangesOf(sourceType, e.calls.ranges);
    ConversionCall call{kind, arg <= kconv::ArgTwoWords ? copy : value,
                        arg == kconv::ArgRanges ? &e.calls.ranges : nullptr, c->frame};
    ConversionResult& out = e.calls.converted;
    out.words.clear();
    out.length = 0;
    // The conversion runs on the caller's stack; no statement hook stops it.
    const uint32_t command = e.run.activeCommandWord;
    e.run.activeCommandWord = 0;
    (*f)(call, out);
    e.run.activeCommandWord = command;
    *result = &out;
    // The flag is not cleared before the call, so an error already pending also makes this false,
    // even if the function left a result.
    return !e.run.runtimeErrorFlag;
}

void KP_DeliverDrivingValue(KP_Driver* d, const uint32_t* v, bool oneWord) {
    EngineContext& e = engine;
    KP_Info* t = e.tables.infos + d->info;
    // The tests run in order and the first match decides. A resolved target only has its driver's
    // value stored here; the signal itself waits for the queued resolution.
    if (t->flags & kinfo::Resolved) {
        // A receiving driver has no transactions of its own.
        KP_CheckScheduler(!(d->flags & kdrv::HasNext));
        d->curLo = v[0];
        if (!oneWord) d->curHi = v[1];
        KP_QueueResolution(t);
    } else if (t->flags & kinfo::DrivingConv) {
        // The target takes the value before its own conversion is queued, which lets a value pass
        // on through a chain of converted ports.
        KP_UpdateSignalFromValue(v, t);
        KP_QueueDrivingConversion(t);
    } else if (e.resolved.directDrivingUpdate) {
        KP_UpdateSignalFromValue(v, t);
    } else {
        // A zero-delay assignment outside any process: the signal takes the
        // value in the next delta.
        const uint32_t sp = e.process.entryStackPointer;
        // The assignment runs with the entry stack pointer at the built-in return cell; the
        // caller's pointer is put back afterwards.
        e.process.entryStackPointer = e.builtin.returnCell;
        if (oneWord)
            KP_InertialOnDriver(d, int32_t(v[0]), 0);
        else
            KP_InertialOnDriver8Bytes(d, 0, v[0], v[1]);
        e.process.entryStackPointer = sp;
    }
}

int KP_ApplyDrivingConversion(KP_Info* s) {
    const ModelTables& t = engine.tables;
    KP_Driver* d = nullptr;
    const S_Type *source = nullptr, *target = nullptr;
    int32_t element = 0;
    const KP_FunctionConversion* c = KP_GetDrivingConversion(s, &d, &source, &target, &element);
    if (!c || !d) return 0;
    const ConversionResult* r = nullptr;
    if (!KP_CallConversionFunction(s, c, source, &r)) return 0;
    const std::vector<uint32_t>& w = r->words;
    switch (c->ResultKind()) {
    case kconv::ResWord:
    case kconv::ResTwoWords: {
        const bool one = c->ResultKind() == kconv::ResWord;
        // Checked before delivery, so a result that is too short leaves the driver untouched.
        if (w.size() < (one ? 1u : 2u)) return 0;
        KP_DeliverDrivingValue(d, w.data(), one);
        return 1;
    }
    case kconv::ResUnconstrained:
        // The length is compared with the target's ranges before the first element is delivered.
        if (!FitsTarget(target, r->length)) return 0;
        [[fallthrough]];
    // A composite's elements go to consecutive drivers starting at d, each taking one or two words
    // by its scalar's width. Widths 1, 2, 1 start at words 0, 1 and 3 and need four words.
    default: {
        size_t pos = 0;
        for (uint32_t i = 0; i < c->resultElements; ++i) {
            const bool one = OneWord(t.infos + d[i].info);
            // Running out of words stops here; the elements before this one have been delivered
            // already.
            if (pos + (one ? 1 : 2) > w.size()) return 0;
            KP_DeliverDrivingValue(d + i, w.data() + pos, one);
            pos += one ? 1 : 2;
        }
        return 1;
    }
    }
}

// Applies each record's result before calling the next, since all share one result area. With no
// records it returns 1, unlike the driving side, which returns 0 without one.
int KP_ApplyUpdatingConversions(KP_Info* s) {
    int32_t count = 0, element = 0;
    const FunctionConversionInfo* entries = KP_GetUpdatingConversion(s, &count, &element);
    for (int32_t k = 0; k < count; ++k) {
        const FunctionConversionInfo& en = entries[k];
        const auto* c = Ptr<const KP_FunctionConversion>(en.conversion);
        KP_Info* target = Ptr<KP_Info>(en.firstTarget);
        const ConversionResult* r = nullptr;
        if (!KP_CallConversionFunction(s, c, Ptr<const S_Type>(en.sourceType), &r)) return 0;
        const std::vector<uint32_t>& w = r->words;
        switch (c->ResultKind()) {
        case kconv::ResWord:
        case kconv::ResTwoWords: {
            if (w.size() < (c->ResultKind() == kconv::ResWord ? 1u : 2u)) return 0;
            // Both kinds are passed on as two words, the second being zero when the function
            // returned only one.
            const uint32_t v[2] = {w[0], w.size() > 1 ? w[1] : 0u};
            KP_UpdateSignalFromValue(v, target);
            // A target that is itself the source of further conversions is queued after its update
            // rather than converted from within this loop.
            if (target->flags & kinfo::UpdatingConv) KP_QueueEffectiveValue(target);
            break;
        }
        case kconv::ResUnconstrained:
            if (!FitsTarget(Ptr<const S_Type>(en.targetType), r->length)) return 0;
            [[fallthrough]];
        default: {
            size_t pos = 0;
            for (uint32_t i = 0; i < c->resultElements; ++i) {
                KP_Info* ti = target + i;
                const bool one = OneWord(ti);
                if (pos + (one ? 1 : 2) > w.size()) return 0;
                KP_UpdateSignalFromValue(w.data() + pos, ti);
                if (ti->flags & kinfo::UpdatingConv) KP_QueueEffectiveValue(ti);
                pos += one ? 1 : 2;
            }
            break;
        }
        }
    }
    return 1;
}

}  // namespace kpe
