// Custom stimulator: replays the recorded values of one signal of a text
// event-stream file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com.h"
#include "wiretools/stimulus.h"

namespace eventpipe {
class IEventsStreamRead;
}

namespace wtools {

class ISignalContainer;
class ISignal;
class IHandleManager;

class CCustomStimulus {
public:
    explicit CCustomStimulus(int64_t start = 0);
    ~CCustomStimulus();
    // Copies share the reader and the container, each copy holding its own
    // references.
    CCustomStimulus(const CCustomStimulus& other);
    CCustomStimulus& operator=(const CCustomStimulus& other);

    int Create(const char* path, const char* signalName);
    void Destroy();
    int GetValue(int64_t t, std::string& value);
    int64_t GetNextEventTime(int64_t t);
    const char* GetSignalTypeInfo() const;

private:
    void ClearHandleMan(ISignal* signal);
    void QueryCache(IHandleManager* manager);

    int64_t start_;
    plat::com::ComPtr<eventpipe::IEventsStreamRead> reader_;
    plat::com::ComPtr<ISignalContainer> container_;
    ISignal* signal_ = nullptr;  // lent by the container
};

// Walks the recorded events of a custom stimulator; each step returns the
// iterator itself as the item.
class CCustomIterator : public CSimpleStimulus {
public:
    explicit CCustomIterator(CCustomStimulus* custom);
    ~CCustomIterator() override = default;
    CCustomIterator(const CCustomIterator&) = default;
    CCustomIterator& operator=(const CCustomIterator&) = default;
    void Reset();
    const CSimpleStimulus* Next();

private:
    CCustomStimulus* customStim_;
    TTimeUnit cursor_{-1, 1, 1};
};

}  // namespace wtools
