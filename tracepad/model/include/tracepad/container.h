// The document's signals as the walks and queries see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracepad/times.h"

namespace tpad {

class KEventsCache;
class KSignalRecord;
class KTypesManager;
class KValueBuffer;
class KValuePool;

class ISignalsContainer {
public:
    virtual ~ISignalsContainer() = default;
    // Null for an id the container does not hold.
    virtual KSignalRecord* GetSignal(int id) = 0;
    virtual bool HasSignal(int id) = 0;
    // Every signal and element, in id order.
    virtual std::vector<int> AllSignalIds() = 0;
    virtual KValuePool* GetValuePool() = 0;
    virtual KEventsCache* GetEventsCache() = 0;
    virtual const KTypesManager& Types() const = 0;
    virtual std::string GetSignalValueText(int id, const KValueBuffer& value) = 0;
    // The running simulator, when there is one.
    virtual bool IsSimulatorReady() { return false; }
    virtual KTimeStamp GetSimulatorTime() { return {}; }
    virtual bool ReadSimulatorValue(int id, KValueBuffer& out) { return false; }
};

}  // namespace tpad
