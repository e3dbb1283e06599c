// Callables of resolution and conversion records.
#include "calls.h"

#include <fmt/format.h>

#include "../context.h"
#include "kernel/enginemessages.h"

namespace kpe {

void BindResolutionFunction(const KP_ResolutionEntry* entry, ResolutionFunction f) {
    engine.calls.resolution[entry] = std::move(f);
}

void BindConversionFunction(const KP_FunctionConversion* record, ConversionFunction f) {
    engine.calls.conversion[record] = std::move(f);
}

void SetFunctionBinders(ResolutionBinder resolution, ConversionBinder conversion) {
    engine.neighbours.resolutionBinder = std::move(resolution);
    engine.neighbours.conversionBinder = std::move(conversion);
}

namespace {
// The callable of `record` in `bound`, made by `binder` when there is none.
template <class Record, class Function, class Binder>
const Function* Lookup(std::unordered_map<const Record*, Function>& bound, const Binder& binder, const Record* record,
                       const char* what) {
    auto it = bound.find(record);
    if (it != bound.end() && it->second) return &it->second;
    if (binder) {
        Function f = binder(*record);
        if (f) return &(bound[record] = std::move(f));
    }
    // The function is code of the design and nothing can run it: the pass
    // that asked stops the run as it does on a run-time error.
    Notice(fmt::format("The {} at {:#x} has code, which this kernel cannot execute yet.", what, WordOf(record)));
    engine.run.runtimeErrorFlag = true;
    return nullptr;
}
}  // namespace

const ResolutionFunction* detail::ResolutionFor(const KP_ResolutionEntry* entry) {
    return Lookup(engine.calls.resolution, engine.neighbours.resolutionBinder, entry, "resolution function");
}

const ConversionFunction* detail::ConversionFor(const KP_FunctionConversion* record) {
    return Lookup(engine.calls.conversion, engine.neighbours.conversionBinder, record, "conversion function");
}

}  // namespace kpe
