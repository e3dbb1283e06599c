// Queries over the document's waveforms, built on the events provider.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tracepad/eventscache.h"
#include "tracepad/provider.h"

namespace tpad {

// The value spans of signals in a time range.
class KEventsQuery : public KEventsProvider {
public:
    KEventsQuery(ISignalsContainer* container, const int64_t& start, const int64_t& end);
    void AddSignal(int id, const int64_t& resolution, bool withEvents);
    void Run();
    // One span of a signal's value: value carries its stamp and span kind; end
    // the value that follows it, or in the closing pass a buffer without
    // value bytes of kind 2 (runs to the end) or 4 (stops at the signal's end).
    virtual void OnValueSpan(int id, const KValueBuffer& value, const KValueBuffer& end, bool withEvents) {}

    void OnStartValue(int id, const KValueBuffer& value, bool atStart) override;
    bool OnEvent(int id, const KValueBuffer& value) override;

    static constexpr int kKindBefore = 1;
    static constexpr int kKindStart = 3;
    static constexpr int kKindChange = 0;
    static constexpr int kKindRangeEnd = 2;
    static constexpr int kKindSignalEnd = 4;

private:
    struct State {
        KValueBuffer value;
        bool hasValue = false;
        bool withEvents = true;
    };
    int64_t end_;
    std::map<int, State> states_;
    std::map<int, int64_t> cached_;
};

// The next or previous event whose value shows a text.
class KEventValuesNavigator : public KEventsProvider {
public:
    KEventValuesNavigator(ISignalsContainer* container, const std::string& value, const int64_t& start,
                          const int64_t& limit);
    bool FindNext(int64_t* time, int* signal);
    bool FindPrevious(int64_t* time, int* signal);

    void OnStartValue(int id, const KValueBuffer& value, bool atStart) override;
    void OnNoStartValue(int id) override;
    bool OnEvent(int id, const KValueBuffer& value) override;

private:
    bool Matches(int id, const KValueBuffer& value);
    bool Find(bool forward, int64_t* time, int* signal);
    std::string value_;
    int64_t limit_;
    bool forward_ = true;
    std::map<int, KValueBuffer> startValues_;
    bool found_ = false;
    int64_t foundTime_ = 0;
    int foundSignal_ = 0;
};

// Each signal's value at one time.
class KValuesQuery : public KEventsProvider {
public:
    KValuesQuery(ISignalsContainer* container, const int64_t& time);
    void AddSignal(int id);
    void Run();
    virtual void OnValue(int id, const KValueBuffer& value) {}
    virtual void OnNoValue(int id) {}

    void OnStartValue(int id, const KValueBuffer& value, bool) override {
        if (!answered_.count(id)) OnValue(id, value);
    }
    void OnNoStartValue(int id) override {
        if (answered_.count(id)) return;
        if (atSimulatorTime_)
            missing_.insert(id);
        else
            OnNoValue(id);
    }
    bool OnEvent(int, const KValueBuffer&) override { return false; }

private:
    std::set<int> ids_;
    // Those the simulator gave at its own time; the others come from the events.
    std::set<int> answered_;
    std::set<int> missing_;
    bool atSimulatorTime_ = false;
};

// A values query that keeps the values it gets.
class KStoringValuesQuery : public KValuesQuery {
public:
    KStoringValuesQuery(ISignalsContainer* container, const int64_t& time, std::map<int, KValueBuffer>& out)
        : KValuesQuery(container, time), out_(out) {}
    void OnValue(int id, const KValueBuffer& value) override { out_[id] = value; }

private:
    std::map<int, KValueBuffer>& out_;
};

// The text of a signal's value at a time, "-" when it has none.
std::string ValueTextAt(ISignalsContainer* container, int id, int64_t time);
// The same into text; false when the signal has no value there.
bool ValueTextAt(ISignalsContainer* container, int id, int64_t time, std::string& text);

// A signal's whole value at time (its total size), or empty when it has none.
std::vector<uint8_t> GetSignalValueAt(ISignalsContainer* container, const int64_t& time, int id);

}  // namespace tpad

namespace tpad {

class KDoc;

// What a value box of a bus-style row shows at a time: the value's text and
// the time of the event that began it.  found is false when the signal has
// no value there, no type, or is not drawn as value boxes.
struct KValueBox {
    bool found = false;
    std::string text;
    int64_t eventTime = 0;
};
KValueBox GetValueBox(KDoc& doc, int id, int64_t time);

}  // namespace tpad
