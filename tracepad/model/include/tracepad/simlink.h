// The simulation link's sink side: the reports of a running simulator that
// the waveform document follows.  The simulator control calls these on the
// user-interface thread after it has written the results stream up to the
// reported time; each call reaches at most one operation of the document.
#pragma once

#include <string>

namespace tpad {

class KDoc;

class IWaveformResultsSink {
public:
    virtual ~IWaveformResultsSink() = default;
    // A (new) simulation is announced: its results stream can be opened.
    virtual void OnLink() = 0;
    // Simulated time advanced; the results stream holds everything up to now.
    virtual void OnTimeAdvanced() = 0;
    // The simulation ended or was reset.
    virtual void OnUnlink() = 0;
    // The stream handles of a traced signal (whitespace-separated numbers).
    virtual void OnBindHandles(const std::string& fullName, const std::string& handles) = 0;
    virtual void OnSignalChanged(const std::string& fullName) = 0;
    virtual void OnStimulatorChanged(const std::string& fullName) = 0;
};

// Passes each report to the document.
class KDocResultsSink final : public IWaveformResultsSink {
public:
    explicit KDocResultsSink(KDoc& doc) : doc_(doc) {}
    void OnLink() override;
    void OnTimeAdvanced() override;
    void OnUnlink() override;
    void OnBindHandles(const std::string& fullName, const std::string& handles) override;
    void OnSignalChanged(const std::string& fullName) override;
    void OnStimulatorChanged(const std::string& fullName) override;

private:
    KDoc& doc_;
};

}  // namespace tpad
