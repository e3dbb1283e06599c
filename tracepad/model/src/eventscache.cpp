// The events cache.
#include "tracepad/eventscache.h"

#include <algorithm>

#include "tracepad/container.h"
#include "tracepad/provider.h"
#include "tracepad/signal.h"

namespace tpad {

namespace {

// Collects event times into the entries while Fill runs the provider; ids without an entry are
// ignored.
class KMyEventsProvider : public KEventsProvider {
public:
    KMyEventsProvider(ISignalsContainer* c, std::unordered_map<int, KEventsCache::Entry*>& entries)
        : KEventsProvider(c, 0), entries_(entries) {}
    void OnStartValue(int id, const KValueBuffer&, bool atStart) override {
        if (atStart) Push(id, 0);
    }
    bool OnEvent(int id, const KValueBuffer& v) override {
        Push(id, v.stamp.time);
        return true;
    }

private:
    void Push(int id, int64_t t) {
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        auto& times = it->second->times;
        // Times stay strictly increasing, as the binary search in GetIterator needs; events at 5,
        // 5 and 7 leave 5 and 7.
        if (times.empty() || times.back() < t) times.push_back(t);
    }
    std::unordered_map<int, KEventsCache::Entry*>& entries_;
};

}  // namespace

// Records afresh the times of the marked signals and of those with a total size above 999. With
// nothing marked it returns at once, so large signals alone do not start a run.
void KEventsCache::Fill(ISignalsContainer* container) {
    if (marked_.empty() || !container) return;
    for (int id : container->AllSignalIds()) {
        KSignalRecord* r = container->GetSignal(id);
        if (r && r->GetTotalSize() > 999) marked_.insert(id);
    }
    std::unordered_map<int, Entry*> filling;
    KMyEventsProvider provider(container, filling);
    for (int id : marked_) {
        KSignalRecord* r = container->GetSignal(id);
        if (!r) continue;
        // The entry's address is kept while more ids are inserted, so entries_ must be a container
        // that does not move its elements.
        Entry& e = entries_[id];
        e.endTime = r->GetEndTime().time;
        e.times.clear();
        filling[id] = &e;
        provider.AddSignal(id, 0);
    }
    provider.Run();
    marked_.clear();
}

// Follows events from p while neighbours lie closer than the resolution. For times 10, 12, 14 and
// 30 and resolution 5, p 0 gives runEnd 2 and true. From 30, a signal ending at 32 gives runEnd 4,
// the end of the list, and true; one ending at 100 gives 3 and false.
bool KEventsCacheIterator::Object::RunTest(size_t p, size_t& runEnd) const {
    const std::vector<int64_t>& t = *times;
    size_t q = p;
    if (resolution > 0)
        while (q + 1 < t.size() && t[q + 1] - t[q] < resolution) ++q;
    size_t count = q - p + 1;
    if (q + 1 < t.size()) {
        runEnd = q;
        return resolution > 0 && count >= 2;
    }
    if (resolution > 0 && signalEnd - t[q] < resolution) {
        runEnd = t.size();
        return true;
    }
    runEnd = q;
    return resolution > 0 && count >= 2;
}

// After a folded run the cursor stands on the run's last event, which is thus visited once more,
// or at the end of the list; otherwise it stands on the next event. Either way it moves past p.
void KEventsCacheIterator::Object::SkipAt(size_t p) {
    size_t runEnd;
    if (RunTest(p, runEnd)) {
        cursor = runEnd;
        position.flags |= KValueBuffer::kFolded;
    } else {
        cursor = p + 1;
        position.flags &= uint16_t(~KValueBuffer::kFolded);
    }
}

bool KEventsCacheIterator::Object::Next() {
    const std::vector<int64_t>& t = *times;
    if (cursor >= t.size()) return false;
    if (t[cursor] >= rangeEnd) {
        // Reaching the end of the range yields one closing position of kind 2; the call after it
        // returns false.
        cursor = t.size();
        position.SetKind(2);
        return true;
    }
    position.SetKind(0);
    position.stamp = KTimeStamp{t[cursor], 0};
    SkipAt(cursor);
    return true;
}

KEventsCacheIterator& KEventsCacheIterator::operator++() {
    if (obj_) {
        // Copies share nothing: the iterator moves alone.
        if (obj_.use_count() > 1) obj_ = std::make_shared<Object>(*obj_);
        if (!obj_->Next()) obj_.reset();
    }
    return *this;
}

// Two finished iterators are equal whatever they ran over, which lets a default one serve as the
// end.
bool operator==(const KEventsCacheIterator& a, const KEventsCacheIterator& b) {
    if (!a.obj_ || !b.obj_) return !a.obj_ && !b.obj_;
    const auto &x = *a.obj_, &y = *b.obj_;
    return x.id == y.id && x.start == y.start && x.rangeEnd == y.rangeEnd && x.resolution == y.resolution &&
           x.cursor == y.cursor;
}

KEventsCacheIterator KEventsCache::GetIterator(int id, const int64_t& start, const int64_t& end,
                                               const int64_t& resolution, KValueBuffer* value, bool* found,
                                               bool* atStart) {
    if (found) *found = false;
    if (atStart) *atStart = false;
    KEventsCacheIterator it;
    auto e = entries_.find(id);
    if (e == entries_.end() || e->second.times.empty()) return it;
    auto obj = std::make_shared<KEventsCacheIterator::Object>();
    obj->id = id;
    obj->start = start;
    obj->rangeEnd = end;
    obj->resolution = resolution;
    // The iterator points into the cache, so it must not be used after the entry is refilled or
    // cleared.
    obj->times = &e->second.times;
    obj->signalEnd = e->second.endTime;
    const std::vector<int64_t>& t = e->second.times;
    obj->cursor = size_t(std::lower_bound(t.begin(), t.end(), start) - t.begin());
    size_t runEnd;
    if (obj->cursor == t.size()) {
        // Start lies past the last event: there is a value to report while the signal lasts, but
        // nothing to step through.
        if (obj->signalEnd <= start) return it;
        obj->position.SetKind(1);
        obj->position.stamp = KTimeStamp{start - 2 * resolution, 0};
        if (obj->RunTest(t.size() - 1, runEnd)) obj->position.flags |= KValueBuffer::kFolded;
        if (value) *value = obj->position;
        if (found) *found = true;
        return it;
    }
    // An event exactly at start is handed out as the value, and the iterator moves on to a later
    // one.
    if (t[obj->cursor] == start) {
        obj->position.SetKind(3);
        obj->position.stamp = KTimeStamp{start, 0};
        obj->SkipAt(obj->cursor);
        if (value) *value = obj->position;
        if (found) *found = true;
        if (atStart) *atStart = true;
        if (obj->Next()) it.obj_ = obj;
        return it;
    }
    if (obj->cursor == 0) {
        if (t[0] >= end) return it;
        obj->position.SetKind(3);
        obj->position.stamp = KTimeStamp{t[0], 0};
        obj->SkipAt(0);
        it.obj_ = obj;
        return it;
    }
    obj->position.SetKind(1);
    if (obj->RunTest(obj->cursor - 1, runEnd)) {
        obj->position.flags |= KValueBuffer::kFolded;
        // Start falls after the first event of a run. With times 10, 12, 14 and 30, resolution 5
        // and start 11, the value is folded and the cursor jumps to 14, passing over 12.
        obj->cursor = runEnd;
    } else {
        obj->position.flags &= uint16_t(~KValueBuffer::kFolded);
    }
    if (value) *value = obj->position;
    if (found) *found = true;
    if (obj->Next()) it.obj_ = obj;
    return it;
}

}  // namespace tpad
