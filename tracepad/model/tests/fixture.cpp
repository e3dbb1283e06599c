/*
 * Writes std_logic event streams to disk and turns a walk over a container's signals into lines of
 * text that tests can compare. The stream writer declares the signals first, then their types,
 * then the events in the order given. The walk passes its signals to a recording provider, whose
 * callbacks append a line each while Run goes through the events.
 */
#include "fixture.h"

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "tracepad/provider.h"

namespace tpadtest {

std::string WriteStreamFile(const std::string& path, int handles, const std::vector<Ev>& events) {
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    EXPECT_TRUE(w);
    w->BeginHeader();
    // The last entry's time is declared as the end for all signals, so the events must be sorted
    // by time.
    int64_t end = events.empty() ? 0 : events.back().time;
    for (int h = 0; h < handles; ++h) w->DeclareSignal(h, fmt::format("s{}", h).c_str(), -1, 0, 6, end);
    w->BeginEvents();
    for (int h = 0; h < handles; ++h) w->RegisterSignalType(h, eventpipe::kStdLogicType);
    for (const Ev& e : events) {
        w->SetTime(e.time);
        w->SetDelta(e.delta);
        uint32_t code = uint32_t(e.value);
        EXPECT_TRUE(w->WriteValue(e.handle, &code));
    }
    // Release completes the file, so the path is returned ready to open.
    EXPECT_TRUE(w->Release());
    return path;
}

namespace {
class Recorder : public KEventsProvider {
public:
    using KEventsProvider::KEventsProvider;
    void OnStartValue(int id, const KValueBuffer& v, bool atStart) override {
        lines.push_back(fmt::format("start {} {} t{}{}", id, Text(v), v.stamp.time, atStart ? " at" : ""));
    }
    void OnNoStartValue(int id) override { lines.push_back(fmt::format("none {}", id)); }
    bool OnEvent(int id, const KValueBuffer& v) override {
        lines.push_back(fmt::format("ev {} {} t{}{}{}", id, Text(v), v.stamp.time,
                                    (v.flags & KValueBuffer::kSeveral) ? " several" : "",
                                    (v.flags & KValueBuffer::kFolded) ? " folded" : ""));
        return true;
    }
    std::string Text(const KValueBuffer& v) {
        std::string s;
        for (int i = 0; i < v.GetCount(); ++i) {
            if (v.IsComposite() && !v.IsElementSet(i)) {
                // A '?' marks an element that has no value yet, so it cannot be confused with a
                // stored U.
                s += '?';
                continue;
            }
            int off = v.IsComposite() ? v.ElementOffset(i) : 0;
            // The remainder keeps the index within the nine letters whatever the byte holds.
            s += "UX01ZWLH-"[v.GetData()[off] % 9];
        }
        return s;
    }
    std::vector<std::string> lines;
};
}  // namespace

std::vector<std::string> Walk(ISignalsContainer& c, int64_t start, const std::vector<std::pair<int, int64_t>>& signals,
                              bool skipping, int64_t* skipped) {
    Recorder r(&c, start);
    // Skipping is set before Run, since it decides how the walk passes over blocks.
    r.SetMilestoneSkipping(skipping);
    for (auto& [id, res] : signals) r.AddSignal(id, res);
    r.Run();
    if (skipped) *skipped = r.SkippedBlocks();
    return r.lines;
}

}  // namespace tpadtest
