// The data side of a generation: the waveform's signals loaded from an
// event stream, walked in time steps, filtered by mode or name, and the
// clocks among their stimulators.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "wiretools/signals.h"

namespace eventpipe {
class IEventsStreamRead;
}

namespace bm {

using plat::com::ComPtr;

// Top-level signals in object-identity order.
using SignalSet = std::set<wtools::ISignal*>;

class KTestbenchSignals {
public:
    explicit KTestbenchSignals(plat::HKEY settings) : settings_(settings) {}
    ~KTestbenchSignals();
    KTestbenchSignals(const KTestbenchSignals&) = delete;
    KTestbenchSignals& operator=(const KTestbenchSignals&) = delete;

    // Throws CHError 101 (unreadable) or 104 (no signals), CError 107.
    void LoadSignals(const std::string& path);
    void Rewind();
    // One time step: true when at least one event lies at the next time.
    bool NextStep();
    int64_t CurrentTime() const { return current_; }
    int64_t NextTime() const { return next_; }
    const SignalSet& Changed() const { return changed_; }

    void AddFilterMode(int mode);
    void ApplyFilter();
    void SeparateClocks();
    // Keeps the signals named in the list (names compared without case).
    void KeepSelected(const std::vector<std::string>& names);
    // Renames "<scope>/x" (or "/<scope>/x") top-level signals to "x".
    void StripScope(const std::string& scope);

    // The formula of the signal's clock; true when it repeats from time 0.
    bool FindClockFormula(wtools::ISignal* signal, std::string& formula) const;

    wtools::ISignalContainer* Container() const { return container_.get(); }
    // The top-level signals in container order.
    std::vector<wtools::ISignal*> Signals() const;
    const std::vector<std::pair<ComPtr<wtools::ISignal>, std::string>>& Clocks() const { return clocks_; }
    int64_t MaxTime() const;
    // Counts the changes of the container's membership.
    uint64_t Version() const { return version_; }

private:
    bool Evaluate(const char* info, bool forceActive, std::string& formula, int depth) const;
    std::string Predefined(const std::string& name) const;
    void Record(wtools::IHandleManager* manager, int handle);

    plat::HKEY settings_;
    std::vector<int> filter_;
    int64_t current_ = -1;
    int64_t next_ = -1;
    int pending_ = -1;
    unsigned char value_[32] = {};
    eventpipe::IEventsStreamRead* reader_ = nullptr;
    ComPtr<wtools::ISignalContainer> container_;
    SignalSet changed_;
    uint64_t version_ = 0;
    std::vector<std::pair<ComPtr<wtools::ISignal>, std::string>> clocks_;
};

// The repeat period of a formula in picoseconds; 0 when it does not repeat
// or cannot be read.
int64_t ClockPeriod(const std::string& formula);

}  // namespace bm
