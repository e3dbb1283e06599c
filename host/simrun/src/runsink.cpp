/*
 * Passes the progress of a simulation run to two optional outputs, an event stream and a list
 * file. Trace selects the signals and publishes the stream's header; SetTime and SetDelta then
 * follow the run, and End writes the last pending row before it ends the stream. Without a stream,
 * the stream steps simply succeed.
 */
#include "runsink.h"

#include <fmt/format.h>

#include "kernel/control/listform.h"
#include "kernel/control/simulator.h"

namespace simrun {

RunSink::RunSink(eventpipe::IEventsStreamWrite* writer) {
    if (writer) stream_ = std::make_unique<NamedStream>(writer);
}

RunSink::~RunSink() = default;

// Empty paths select every signal that has a path. An unknown name stops the call with error set,
// though the signals before it are already traced.
bool RunSink::Trace(const std::vector<std::string>& paths, std::string& error) {
    std::vector<std::string> all = paths;
    if (all.empty()) {
        for (int s = 0, n = BSimul::GetSignalCount(); s < n; ++s) {
            std::string p;
            if (BSimul::GetSignalPath(s, p)) all.push_back(p);
        }
    }
    std::vector<TracedSignal> traced;
    for (const std::string& p : all) {
        TracedSignal t{p, {}};
        if (!BSimul::TraceSignal(p.c_str(), t.scalars)) {
            error = fmt::format("--trace {}: no such signal", p);
            return false;
        }
        traced.push_back(std::move(t));
    }
    if (!stream_) return true;
    auto name = [](int scalar) {
        std::string p;
        BSimul::GetScalarPath(scalar, p);
        return p;
    };
    if (!stream_->Publish(traced, name, BSimul::GetScalarCount(), INT64_MAX)) {
        error = fmt::format("{}: the event stream's header could not be written", stream_->GetFileName());
        return false;
    }
    return true;
}

void RunSink::SetListFile(ListformOutput* list) {
    list_ = list;
    rowDue_ = list != nullptr;
}

void RunSink::PutRow() {
    if (!list_ || !rowDue_) return;
    list_->StoreValues(time_, delta_);
    list_->Put();
    // Keeps a time point to one row, however many deltas it had.
    rowDue_ = false;
}

bool RunSink::SetTime(const int64_t& time) {
    // The values the last time point ended with are still current.
    if (time != time_) PutRow();
    // Has to come after PutRow, which stamps the row with the old time_ and delta_.
    time_ = time;
    delta_ = 0;
    rowDue_ = list_ != nullptr;
    return !stream_ || stream_->SetTime(time);
}

bool RunSink::SetDelta(uint32_t delta) {
    delta_ = delta;
    return !stream_ || stream_->SetDelta(delta);
}

bool RunSink::End() {
    PutRow();
    return !stream_ || stream_->End();
}

bool RunSink::Close() { return !stream_ || stream_->Close(); }

}  // namespace simrun
