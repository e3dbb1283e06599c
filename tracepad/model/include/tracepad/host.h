// What the waveform document asks of its surroundings: the views and the
// user (hints, messages, questions), the running simulator, the stimulus
// manager and the design browser.  Every service is optional: a missing one
// answers its neutral value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tracepad/times.h"

namespace tpad {

// An update hint to the views.
struct KHint {
    int code = 0;
    std::vector<int> ids;  // KSignalsSet
    uint8_t flag = 0;
    int64_t previousTime = 0, newTime = 0;  // KUPDSimTimeChanged
    std::string text;                       // KStimInfo
};

class IDocHost {
public:
    virtual ~IDocHost() = default;
    virtual void UpdateAllViews(const KHint& hint) {}
    // The host option "QuietMode" is "On".
    virtual bool IsQuietMode() { return false; }
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const std::string& text) { return false; }
    // Target 1 the status bar's message, 2 the console (level 1 error, else warning).
    virtual void Report(int target, int level, const std::string& text) {}
    virtual void SetStatusPane(int pane, const std::string& text) {}
    virtual void ShowErrorTip(const std::string& text) {}
    virtual void SetCaption(int item, const std::string& text) {}
    virtual void OnModified(bool modified, const std::string& path) {}
    // The installation folder ("InstallDir" of the host's system key).
    virtual std::string InstallDir() { return {}; }
    virtual std::filesystem::path TempFolder();
};

// The running simulator as the document sees it.
class ISimulator {
public:
    virtual ~ISimulator() = default;
    virtual bool IsReady() = 0;
    virtual KTimeStamp GetTime() = 0;
    // The path of the results event stream; empty when there is none.
    virtual std::string GetResultsPath() = 0;
    // The type-information text of a simulated object; empty when unknown.
    virtual std::string GetTypeInfo(const std::string& fullName) = 0;
    // 1 found, 0 not found, -1 the question failed.
    virtual int FindSignal(const std::string& fullName) = 0;
    // The present value of an object (by name) or of a traced handle.
    virtual bool ReadValue(const std::string& fullName, std::vector<uint8_t>& bytes) { return false; }
    virtual bool ReadHandleValue(int handle, std::vector<uint8_t>& bytes) { return false; }
};

// The host's stimulus manager.
class IStimulusManager {
public:
    virtual ~IStimulusManager() = default;
    // The signal's current stimulator text; false when the question failed.
    virtual bool GetStimulator(const std::string& fullName, std::string& text) = 0;
    virtual bool SetStimulator(const std::string& fullName, const std::string& text) = 0;
    virtual void SignalDropped(const std::string& fullName) {}
    virtual void PassHotKey(int key) {}
};

// The design browser.
class IDesignBrowser {
public:
    virtual ~IDesignBrowser() = default;
    virtual std::string GetDesignName() = 0;
    // The declaration mode of a signal; 0 when unknown.
    virtual int GetMode(const std::string& fullName) = 0;
};

}  // namespace tpad
