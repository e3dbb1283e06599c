// The events provider: walks the events of a set of signals from a start
// time, reading the streams behind their waveform segments, and reports the
// value of every signal at the start and then its events in time, folding
// events closer together than the signal's resolution.  A bus is reported as
// one signal whose value is assembled from its elements.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "tracepad/container.h"
#include "tracepad/valuebuffer.h"

namespace tpad {

class KEventsProviderImpl;

class KEventsProvider {
public:
    KEventsProvider(ISignalsContainer* container, const int64_t& start);
    virtual ~KEventsProvider();
    KEventsProvider(const KEventsProvider&) = delete;
    KEventsProvider& operator=(const KEventsProvider&) = delete;

    // Resolution 0 reports every distinct time; a negative one every event.
    void AddSignal(int id, const int64_t& resolution);
    void Run();
    const int64_t& GetStartTime() const { return start_; }
    ISignalsContainer* GetContainer() const { return container_; }

    // Whether file streams may be skipped milestone block by milestone block
    // (on by default; the results are the same either way).
    void SetMilestoneSkipping(bool on) { skipping_ = on; }
    // Every event handed over as it is read: all signals' events in time
    // order (each delta of a time in turn), nothing held back or folded,
    // whatever the resolutions; no milestone block is skipped.  For writers
    // that stream a waveform out.
    void SetInTimeOrder(bool on) { inTimeOrder_ = on; }
    // Milestone blocks skipped by the last run (for tests and measurements).
    int64_t SkippedBlocks() const { return skipped_; }

    virtual void OnStartValue(int id, const KValueBuffer& value, bool atStart) {}
    virtual void OnNoStartValue(int id) {}
    virtual bool OnEvent(int id, const KValueBuffer& value) { return false; }

private:
    friend class KEventsProviderImpl;
    ISignalsContainer* container_;
    int64_t start_;
    bool skipping_ = true;
    bool inTimeOrder_ = false;
    int64_t skipped_ = 0;
    std::unique_ptr<KEventsProviderImpl> impl_;
};

// The next or previous event of a set of signals.
class KEventsNavigator {
public:
    explicit KEventsNavigator(ISignalsContainer* signalsContainer) : container(signalsContainer) {}
    ISignalsContainer* container;
    int64_t time = 0;
    int64_t window = 0;
    std::set<int> signals;

    bool FindNextEvent(int64_t& foundTime, int& foundSignal);
    bool FindPreviousEvent(int64_t& foundTime, int& foundSignal);
};

}  // namespace tpad
