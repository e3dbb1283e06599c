/*
 * Turns a list of in-memory signals into a stream file. Declarations and attributes go into the
 * header, types are registered once the events have begun, and the events of all signals are
 * merged into one sequence by time. A refused call does not stop the writing; it only makes the
 * result false.
 */
#include "streams.h"

#include <algorithm>
#include <tuple>

#include "eventpipe/eventpipe.h"

namespace tpad::testing {

bool WriteTestStream(const std::string& path, const std::vector<TestSignal>& signals) {
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    if (!w) return false;
    bool ok = w->BeginHeader();
    for (const TestSignal& s : signals) {
        if (s.elements > 0)
            ok &= w->DeclareBus(s.id, s.elements, s.name.c_str(), s.parent, s.index, 6, s.end);
        else
            ok &= w->DeclareSignal(s.id, s.name.c_str(), s.parent, s.index, 6, s.end);
        for (auto& [k, v] : s.attributes) ok &= w->SetSignalAttribute(s.id, k.c_str(), v.c_str());
    }
    ok &= w->BeginEvents();
    for (const TestSignal& s : signals)
        if (!s.type.empty()) ok &= w->RegisterSignalType(s.id, s.type.c_str());
    // time, order of writing, id, value
    std::vector<std::tuple<int64_t, size_t, int, int32_t>> all;
    for (const TestSignal& s : signals)
        for (auto& [t, v] : s.events) all.emplace_back(t, all.size(), s.id, v);
    // Stable, so signals keep their order within one time: times 5, 5, 7 become SetTime(5),
    // SetDelta(1), SetTime(7).
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    int64_t now = -1;
    uint32_t delta = 0;
    for (auto& [t, order, id, v] : all) {
        if (t != now) {
            ok &= w->SetTime(t);
            now = t;
            delta = 0;
        } else {
            ok &= w->SetDelta(++delta);
        }
        uint32_t code = uint32_t(v);
        ok &= w->WriteValue(id, &code);
    }
    // Release stands first so that it runs even after a refusal.
    return w->Release() && ok;
}

}  // namespace tpad::testing
