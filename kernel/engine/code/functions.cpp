// Resolution and conversion functions that are code of the design: the
// binders through which the engine's passes call them on the machine.
#include "code/functions.h"

#include <algorithm>
#include <cstring>

#include "arena.h"
#include "code/evaluation.h"
#include "code/machine.h"
#include "context.h"
#include "runtime/heap.h"
#include "runtime/region.h"
#include "signals/calls.h"

namespace kpe {

namespace {

// Words of the arena that process code can read: the contributions of a
// resolution call, a conversion's argument copy and ranges.  One block per
// model, grown on demand.
uint32_t* ScratchWords(CodeWorkAreas& w, size_t n) {
    Arena& a = ModelArena();
    if (n > w.scratchSize) {
        if (w.scratch) a.Free(w.scratch);
        w.scratchSize = std::max<size_t>(n, 2 * w.scratchSize);
        w.scratch = static_cast<uint32_t*>(a.Allocate(4 * w.scratchSize));
    }
    return w.scratch;
}

ResolutionFunction ResolutionOf(const KP_ResolutionEntry& entry) {
    if (!entry.resume.resumeAddress) return nullptr;
    const KP_ResolutionEntry* r = &entry;
    return [r](const ResolutionCall& call, uint32_t* result) {
        // The array argument in execution form: length, left, direction,
        // the address of the first contribution.
        const size_t n = size_t(call.count) * call.valueWords;
        uint32_t* values = ScratchWords(engine.work, n ? n : 1);
        if (n) std::memcpy(values, call.values, 4 * n);
        const uint32_t args[4] = {call.count, uint32_t(call.left), call.direction, WordOf(values)};
        ResumeBlock& rb = const_cast<ResumeBlock&>(r->resume);
        CodeMachine::CallResult out = Machine().Call(rb.resumeAddress, args, 4, call.frame, &rb);
        if (!out.returned) {
            // A trap reported the error; the pass sees the flag.
            engine.run.runtimeErrorFlag = true;
            return;
        }
        if (call.composite) {
            std::memcpy(result, ResultWords(call.valueWords ? call.valueWords : 1), 4 * size_t(call.valueWords));
        } else {
            result[0] = out.eax;
            if (call.valueWords > 1) result[1] = out.edx;
        }
    };
}

ConversionFunction ConversionOf(const KP_FunctionConversion& record) {
    if (!record.code) return nullptr;
    const KP_FunctionConversion* c = &record;
    return [c](const ConversionCall& call, ConversionResult& out) {
        const uint32_t arg = call.kind & 0x0F, res = call.kind & 0xF0;
        uint32_t argument = WordOf(call.value), ranges = 0, rangeCount = 0;
        if (arg == 1 || arg == 2) {
            uint32_t* copy = ScratchWords(engine.work, 2);
            copy[0] = call.value[0];
            copy[1] = arg == 2 ? call.value[1] : 0;
            argument = WordOf(copy);
        } else if (arg == 8 && call.ranges) {
            rangeCount = uint32_t(call.ranges->size());
            uint32_t* r = ScratchWords(engine.work, 3 * size_t(rangeCount) + 1);
            for (uint32_t i = 0; i < rangeCount; ++i) {
                const RangeEx& x = (*call.ranges)[i];
                r[3 * i] = x.length;
                r[3 * i + 1] = uint32_t(x.left);
                r[3 * i + 2] = x.direction;
            }
            ranges = WordOf(r);
        }
        uint32_t resultAddress = 0, rangeAddress = 0;
        const uint32_t made = KP_CallWithExchangeValue(argument, &resultAddress, c->code, call.frame, call.kind, ranges,
                                                       rangeCount, &rangeAddress);
        if (made != 1) {
            engine.run.runtimeErrorFlag = true;
            return;
        }
        if (res == 0x10 || res == 0x20) {
            const uint32_t* v = Ptr<const uint32_t>(resultAddress);
            out.words.assign(v, v + (res == 0x10 ? 1 : 2));
            return;
        }
        // A composite in the result area: as many words as its elements may
        // take (one or two each); the caller reads what its targets need.
        uint32_t elements = c->resultElements;
        if (res == 0x80) {
            out.length = Cells().resultRange[0];
            elements = std::max(elements, out.length);
        }
        const size_t words = std::min<size_t>(2 * size_t(elements), size_t(1) << 22);
        const uint32_t* v = ResultWords(words ? words : 1);
        out.words.assign(v, v + words);
    };
}

}  // namespace

void InstallFunctionBinders() { SetFunctionBinders(&ResolutionOf, &ConversionOf); }

}  // namespace kpe
