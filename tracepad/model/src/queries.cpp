// Event and value queries.
#include "tracepad/queries.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "tracepad/signal.h"
#include "tracepad/types.h"

namespace tpad {

// ---- events query -----------------------------------------------------------

KEventsQuery::KEventsQuery(ISignalsContainer* container, const int64_t& start, const int64_t& end)
    : KEventsProvider(container, start), end_(end) {}

// Only signals wanted with events take part in the provider's walk. The others are answered from
// the events cache after it, through the same OnStartValue and OnEvent.
void KEventsQuery::AddSignal(int id, const int64_t& resolution, bool withEvents) {
    states_[id].withEvents = withEvents;
    if (withEvents)
        KEventsProvider::AddSignal(id, resolution);
    else
        cached_[id] = resolution;
}

// Opens the signal's first span. Nothing is reported yet, because a span needs the value that
// closes it.
void KEventsQuery::OnStartValue(int id, const KValueBuffer& value, bool atStart) {
    State& s = states_[id];
    s.value = value;
    s.value.SetKind(atStart ? kKindStart : kKindBefore);
    s.hasValue = true;
}

// Each event closes the span of the value before it and opens the next. With a start value A, an
// event B at 40 and the range end at 100, this call reports A up to B, and Run later reports B up
// to 100. An event at end_ is outside the range and stops the walk. The first value of a signal
// without a start value only opens a span.
bool KEventsQuery::OnEvent(int id, const KValueBuffer& value) {
    if (value.stamp.time >= end_) return false;
    State& s = states_[id];
    if (s.hasValue) {
        OnValueSpan(id, s.value, value, s.withEvents);
        s.value = value;
    } else {
        s.value = value;
        s.value.SetKind(kKindStart);
        s.hasValue = true;
    }
    return true;
}

void KEventsQuery::Run() {
    KEventsProvider::Run();
    if (!cached_.empty()) {
        KEventsCache* cache = GetContainer()->GetEventsCache();
        // Missing signals are marked first, so that a single Fill serves them together.
        for (auto& [id, res] : cached_)
            if (!cache->IsCached(id)) cache->MarkToCache(id);
        cache->Fill(GetContainer());
        for (auto& [id, res] : cached_) {
            KValueBuffer v;
            bool found = false, atStart = false;
            KEventsCacheIterator it = cache->GetIterator(id, GetStartTime(), end_, res, &v, &found, &atStart);
            if (found) OnStartValue(id, v, atStart);
            for (; it != cache->End(); ++it) OnEvent(id, it.Position());
        }
    }
    // Closes the span still open for each signal that had a value, even if no event came. A signal
    // ending at 70 in a range up to 100 is closed at 70 with kKindSignalEnd; one that reaches the
    // range end is closed at 100 with kKindRangeEnd.
    for (auto& [id, s] : states_) {
        if (!s.hasValue) continue;
        KValueBuffer end;
        KSignalRecord* r = GetContainer()->GetSignal(id);
        KTimeStamp signalEnd = r ? r->GetEndTime() : KTimeStamp{};
        if (signalEnd.time < end_) {
            end.SetKind(kKindSignalEnd);
            end.stamp = signalEnd;
        } else {
            end.SetKind(kKindRangeEnd);
            end.stamp = KTimeStamp{end_, 0};
        }
        OnValueSpan(id, s.value, end, s.withEvents);
    }
}

// ---- values navigator -------------------------------------------------------

KEventValuesNavigator::KEventValuesNavigator(ISignalsContainer* container, const std::string& value,
                                             const int64_t& start, const int64_t& limit)
    : KEventsProvider(container, start), value_(plat::ToLowerAscii(value)), limit_(limit) {}

namespace {
// Makes decimal texts comparable: "1.500" becomes "1.5" and "2.000" becomes "2". A text without a
// point is returned unchanged, so that "100" keeps its zeros.
std::string StripReal(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
}  // namespace

// Compares displayed texts, not bytes, ignoring ASCII case. For reals both sides are stripped, so
// a search for "2" matches "2.000".
bool KEventValuesNavigator::Matches(int id, const KValueBuffer& value) {
    std::string text = plat::ToLowerAscii(GetContainer()->GetSignalValueText(id, value));
    std::string wanted = value_;
    KSignalRecord* r = GetContainer()->GetSignal(id);
    const tracecore::KTypeInfo* t = r ? GetContainer()->Types().GetTypeInfo(r->typeId) : nullptr;
    if (t && t->GetKind() == tracecore::KTypeInfo::Real) {
        text = StripReal(text);
        wanted = StripReal(wanted);
    }
    return text == wanted;
}

// Start values are only stored here; Find turns to them when no event matched.
void KEventValuesNavigator::OnStartValue(int id, const KValueBuffer& value, bool) { startValues_[id] = value; }
void KEventValuesNavigator::OnNoStartValue(int id) { startValues_.erase(id); }

// Forward, the first match stops the walk. Backward, the walk runs up to limit_ and a later match
// replaces an earlier one; on equal times the last one reported wins.
bool KEventValuesNavigator::OnEvent(int id, const KValueBuffer& value) {
    int64_t t = value.stamp.time;
    if (!forward_ && t >= limit_) return false;
    if (!Matches(id, value)) return true;
    if (forward_) {
        // Signals report one step late, so a later report may be earlier in time.
        if (!found_ || t < foundTime_) {
            found_ = true;
            foundTime_ = t;
            foundSignal_ = id;
        }
        return false;
    }
    if (!found_ || t >= foundTime_) {
        found_ = true;
        foundTime_ = t;
        foundSignal_ = id;
    }
    return true;
}

// Runs the walk afresh, so results of an earlier search are cleared first. The outputs are written
// only on success.
bool KEventValuesNavigator::Find(bool forward, int64_t* time, int* signal) {
    if (!time || !signal) return false;
    forward_ = forward;
    found_ = false;
    startValues_.clear();
    Run();
    if (!found_) {
        bool any = false;
        int64_t bestTime = 0;
        int bestSignal = 0;
        // A start value stems from the start or before it, so the walk did not report it as an
        // event. It counts only if its own stamp lies on the wanted side of limit_; among those
        // that match, the latest is taken.
        for (auto& [id, v] : startValues_) {
            int64_t t = v.stamp.time;
            bool counts = forward ? t > limit_ : t < limit_;
            if (!counts || !Matches(id, v)) continue;
            if (!any || t > bestTime) {
                any = true;
                bestTime = t;
                bestSignal = id;
            }
        }
        if (!any) return false;
        found_ = true;
        foundTime_ = bestTime;
        foundSignal_ = bestSignal;
    }
    *time = foundTime_;
    *signal = foundSignal_;
    return true;
}

bool KEventValuesNavigator::FindNext(int64_t* time, int* signal) { return Find(true, time, signal); }
bool KEventValuesNavigator::FindPrevious(int64_t* time, int* signal) { return Find(false, time, signal); }

// ---- values query -----------------------------------------------------------

KValuesQuery::KValuesQuery(ISignalsContainer* container, const int64_t& time) : KEventsProvider(container, time) {}

void KValuesQuery::AddSignal(int id) {
    ids_.insert(id);
    KEventsProvider::AddSignal(id, 0);
}

// Asks the simulator first, but only when the query is for exactly its present time. If it answers
// for each signal, the stored events are not walked at all.
void KValuesQuery::Run() {
    ISignalsContainer* c = GetContainer();
    answered_.clear();
    if (c->IsSimulatorReady() && c->GetSimulatorTime().time == GetStartTime()) {
        for (int id : ids_) {
            KValueBuffer v;
            if (c->ReadSimulatorValue(id, v)) {
                answered_.insert(id);
                OnValue(id, v);
            }
        }
        if (answered_.size() == ids_.size()) return;
        // A simulator that cannot tell a value leaves it to the stored
        // events.  They hold the run up to, not including, its present
        // time (that time's own events come with the next step), so a value
        // missing there is the last one before it.
        missing_.clear();
        atSimulatorTime_ = true;
        KEventsProvider::Run();
        atSimulatorTime_ = false;
        if (missing_.empty()) return;
        // There is no earlier time to look at, so the signals still missing have no value.
        if (GetStartTime() <= 0) {
            for (int id : missing_) OnNoValue(id);
            return;
        }
        // Looks one time unit earlier: for a query at 500, the value in force at 499 is passed to
        // this query's OnValue as its answer.
        struct Before : KEventsProvider {
            Before(KValuesQuery& q, int64_t t) : KEventsProvider(q.GetContainer(), t), owner(q) {}
            void OnStartValue(int id, const KValueBuffer& v, bool) override { owner.OnValue(id, v); }
            void OnNoStartValue(int id) override { owner.OnNoValue(id); }
            KValuesQuery& owner;
        } before(*this, GetStartTime() - 1);
        for (int id : missing_) before.AddSignal(id, 0);
        before.Run();
        return;
    }
    KEventsProvider::Run();
}

// Convenience form that shows a missing value as "-".
std::string ValueTextAt(ISignalsContainer* container, int id, int64_t time) {
    std::string text;
    return ValueTextAt(container, id, time, text) ? text : "-";
}

// Returns whether a value was found. The text is replaced either way, so its previous content is
// lost even when the result is false.
bool ValueTextAt(ISignalsContainer* container, int id, int64_t time, std::string& text) {
    struct Q : KValuesQuery {
        using KValuesQuery::KValuesQuery;
        void OnValue(int signal, const KValueBuffer& v) override {
            text = GetContainer()->GetSignalValueText(signal, v);
            found = true;
        }
        std::string text;
        bool found = false;
    } q(container, time);
    q.AddSignal(id);
    q.Run();
    text = q.text;
    return q.found;
}

// Returns the raw bytes in a buffer of the signal's total size: a shorter value is padded with
// zeros and a longer one is cut. The result is empty for an unknown signal or one without a value
// at that time.
std::vector<uint8_t> GetSignalValueAt(ISignalsContainer* container, const int64_t& time, int id) {
    class KOneSignalValue : public KEventsProvider {
    public:
        KOneSignalValue(ISignalsContainer* c, int64_t t, int size) : KEventsProvider(c, t), size_(size) {}
        void OnStartValue(int, const KValueBuffer& v, bool) override {
            out.assign(size_t(size_), 0);
            std::memcpy(out.data(), v.GetData(), size_t(std::min(size_, v.GetSize())));
            has = true;
        }
        std::vector<uint8_t> out;
        bool has = false;

    private:
        int size_;
    };
    KSignalRecord* r = container->GetSignal(id);
    if (!r) return {};
    KOneSignalValue p(container, time, r->GetTotalSize());
    p.AddSignal(id, 0);
    p.Run();
    return p.out;
}

}  // namespace tpad

#include "tracepad/doc.h"

namespace tpad {

KValueBox GetValueBox(KDoc& doc, int id, int64_t time) {
    KValueBox box;
    KSignalRecord* r = doc.GetSignal(id);
    if (id == 0 || id == -1 || !r || r->typeId == 0 || doc.GetSignalShape(id) != 2) return box;
    // Queries the single time unit from t to t + 1 and keeps the first span's value. The query
    // closes open spans at its end, so a carried-over value arrives here even without an event.
    struct First : KEventsQuery {
        First(KDoc& d, int64_t t) : KEventsQuery(&d, t, t + 1) {}
        void OnValueSpan(int, const KValueBuffer& v, const KValueBuffer&, bool) override {
            if (!has) value = v;
            has = true;
        }
        KValueBuffer value;
        bool has = false;
    } q(doc, time);
    q.AddSignal(id, 0, true);
    q.Run();
    if (!q.has) return box;
    box.text = doc.GetSignalValueText(id, q.value);
    KEventsNavigator nav(&doc);
    nav.signals = {id};
    // The search looks strictly before its time, so adding 1 lets an event exactly at the asked
    // time count. If none is found, the stamp of the value itself is used.
    nav.time = time + 1;
    int64_t t;
    int s;
    box.eventTime = nav.FindPreviousEvent(t, s) ? t : q.value.stamp.time;
    box.found = true;
    return box;
}

}  // namespace tpad
