// The events editor: change sets written into new in-memory streams, time
// inserted into and cut out of waveforms, and the bus-segment commands.
#include <algorithm>
#include <cstring>
#include <functional>

#include "tracepad/doc.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"

namespace tpad {

// ---- change set -------------------------------------------------------------

bool KEventChangeSet::AddValue(int id, int64_t time, const uint8_t* value, int size) {
    KSignalRecord* r = doc_.GetSignal(id);
    // The size must match the record's total exactly, and this is tested before anything is
    // stored, so a rejected value leaves the change set untouched.
    if (!r || !value || size != r->GetTotalSize()) return false;
    int off = 0;
    // The value is cut up in the order ScalarElements returns the leaves, so its bytes must be
    // laid out in that same order. With a 2-byte leaf followed by a 4-byte one, bytes 0 and 1 go
    // to the first, bytes 2 to 5 to the second, and both entries carry the same time.
    for (KSignalRecord* leaf : doc_.ScalarElements(r)) {
        int s = leaf->GetValueSize();
        KEventEntry e;
        e.element = leaf->id;
        e.value.assign(value + off, value + off + s);
        values.emplace(time, std::move(e));
        elements.insert(leaf->id);
        off += s;
    }
    return true;
}

// Names leaves without giving them a value. ApplyChanges takes its signals from elements as well
// as from values, so an interval can be rewritten for a signal that has no new event in it.
void KEventChangeSet::AddSignal(int id) {
    for (KSignalRecord* leaf : doc_.ScalarElements(doc_.GetSignal(id))) elements.insert(leaf->id);
}

namespace {

// Fills an event list with every event of the signals added to it.
class KEventsGetter : public KEventsProvider {
public:
    KEventsGetter(KDoc& doc, KEventList& out) : KEventsProvider(&doc, 0), doc_(doc), out_(out) {}
    void AddRecord(KSignalRecord* r) {
        for (KSignalRecord* leaf : doc_.ScalarElements(r)) {
            AddSignal(leaf->id, 0);
            sizes_[leaf->id] = leaf->GetValueSize();
        }
    }
    void OnStartValue(int id, const KValueBuffer& v, bool atStart) override {
        // A value already present at the start is listed as an event at time 0, so the transforms
        // can treat it like any other event.
        if (atStart) Add(0, id, v);
    }
    bool OnEvent(int id, const KValueBuffer& v) override {
        Add(v.stamp.time, id, v);
        return true;
    }

private:
    void Add(int64_t t, int id, const KValueBuffer& v) {
        KEventEntry e;
        e.element = id;
        // At most 8 bytes are copied, whatever the leaf's declared size. An id that AddRecord
        // never registered has size 0 here and yields an empty value.
        e.value.assign(v.GetData(), v.GetData() + std::clamp(sizes_[id], 0, 8));
        out_.emplace(t, std::move(e));
    }
    KDoc& doc_;
    KEventList& out_;
    std::map<int, int> sizes_;
};

// Keeps, per element, only the entries whose value differs from the last kept.
void FilterRedundant(KDoc& doc, KEventList& list) {
    // The list is walked in time order. Values 5, 5, 7, 5 at times 0, 10, 20, 30 keep the entries
    // at 0, 20 and 30: the last 5 stays because it differs from the 7 before it. Only the leaf's
    // own width is compared, so surplus bytes in an entry do not count.
    std::map<int, std::vector<uint8_t>> last;
    for (auto it = list.begin(); it != list.end();) {
        KSignalRecord* r = doc.GetSignal(it->second.element);
        size_t size = r ? size_t(std::max(r->GetValueSize(), 0)) : it->second.value.size();
        std::vector<uint8_t> v(it->second.value.begin(),
                               it->second.value.begin() + std::min(size, it->second.value.size()));
        auto l = last.find(it->second.element);
        if (l != last.end() && l->second == v) {
            it = list.erase(it);
        } else {
            last[it->second.element] = std::move(v);
            ++it;
        }
    }
}

// time + by, held at the last time instead of wrapping: a waveform declared
// to run to the end of time stays there.
int64_t Later(int64_t time, int64_t by) { return time > kMaxTime - by ? kMaxTime : time + by; }

// Order matters too: the same events at one time but in a different sequence compare as unequal,
// which merely makes Run rewrite the waveforms.
bool SameEvents(const KEventList& a, const KEventList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.element == y.second.element && x.second.value == y.second.value;
    });
}

// Shared frame for commands that shift time for some members of a signal while their siblings stay
// put. Run collects the events, lets the subclass rearrange them and replaces the waveforms with
// the result.
class KMoveBusSegment {
public:
    virtual ~KMoveBusSegment() = default;
    virtual KTimeStamp MapEnd(KTimeStamp end, int64_t from, int64_t to) = 0;
    virtual void Transform(const std::set<int>& affected, int64_t from, int64_t to, KEventList* insert,
                           const KEventList& in, KEventList& out) = 0;
    // Must be filled before Run. Members at any depth are accepted, since Run works out the
    // enclosing top-level signals itself.
    std::set<KSignalRecord*> records;

    // False when the command changes nothing (the waveforms stay as they were).
    bool Run(KDoc& doc, int64_t from, int64_t to, KEventList* insert) {
        // Only the leaves in affected have their events moved. The signals in tops are read and
        // rewritten whole, so siblings outside affected must pass through Transform unchanged or
        // they would lose their events.
        std::set<int> affected, tops;
        for (KSignalRecord* r : records) {
            for (KSignalRecord* l : doc.ScalarElements(r)) affected.insert(l->id);
            tops.insert(doc.TopLevelOf(r->id));
        }
        KEventList list;
        KEventsGetter getter(doc, list);
        KStoreEvents store(doc);
        int64_t e = 0;
        for (int t : tops) {
            KSignalRecord* top = doc.GetSignal(t);
            getter.AddRecord(top);
            store.AddSignal(t, true);
            e = std::max(e, top->GetEndTime().time);
        }
        getter.Run();
        KEventList out;
        Transform(affected, from, to, insert, list, out);
        FilterRedundant(doc, out);
        KTimeStamp newEnd = MapEnd(KTimeStamp{e, 0}, from, to);
        // The original list is thinned only after Transform has read it, and then the same way as
        // the result. A command that merely drops a repeated value therefore counts as no change.
        FilterRedundant(doc, list);
        if (newEnd.time == e && SameEvents(out, list)) return false;
        // The snapshots have to precede InsertSegment below, which replaces the waveforms they are
        // meant to preserve. With no open record the edit goes ahead without undo.
        if (KWVUndoItem* u = doc.GetOpenRecord())
            for (int t : tops) u->SnapshotSignal(t);
        KEventsStreamWriter* w = KEventsStreamWriter::OpenMemoryStreamWrite();
        std::map<int, KValueBuffer> last;
        store.Run(0, e, -1, &out, nullptr, &last, *w);
        KEventsStreamReader* reader = w->MakeMemoryReader();
        w->Release();
        // Every leaf gets one segment from time 0 to the new end. All of them share the one reader
        // and are told apart by leaf id.
        for (int t : tops)
            for (KSignalRecord* leaf : doc.ScalarElements(doc.GetSignal(t)))
                leaf->InsertSegment(KWaveSegment({0, 0}, newEnd, reader, leaf->id, false), false, nullptr);
        reader->Release();
        return true;
    }
};

// Opens a gap of to - from. With from 100 and to 150, an event at 99 stays, one at 100 moves to
// 150 and one at 120 moves to 170.
class KInsertBusSegment final : public KMoveBusSegment {
public:
    // With the flag set, the old value returns when the gap ends. If a signal held 5 before 100
    // and 9 is inserted at 110, 5 is restored at 150; without the flag, 9 lasts until the next
    // moved event.
    explicit KInsertBusSegment(bool flag) : flag_(flag) {}
    KTimeStamp MapEnd(KTimeStamp end, int64_t from, int64_t to) override {
        return KTimeStamp{Later(end.time, to - from), 0};
    }
    void Transform(const std::set<int>& affected, int64_t from, int64_t to, KEventList* insert, const KEventList& in,
                   KEventList& out) override {
        std::map<int, std::vector<uint8_t>> before;
        for (auto& [t, e] : in) {
            if (!affected.count(e.element)) {
                out.emplace(t, e);
            } else if (t >= from) {
                // An event pushed past the last time leaves the waveform.
                if (t <= kMaxTime - (to - from)) out.emplace(t + (to - from), e);
            } else {
                out.emplace(t, e);
                // Events arrive in time order, so the last assignment leaves the value that held
                // just before from.
                before[e.element] = e.value;
            }
        }
        // Inserted events already use the new timeline and are not shifted. Those for elements
        // outside affected are ignored.
        if (insert)
            for (auto& [t, e] : *insert)
                if (affected.count(e.element)) out.emplace(t, e);
        // The value from before the insertion point holds again at its end,
        // unless an event moved there from the insertion point itself.
        if (flag_)
            for (auto& [el, v] : before) out.emplace_hint(out.lower_bound(to), to, KEventEntry{el, v});
    }

private:
    bool flag_;
};

// Closes up the interval, both ends included. With from 100 and to 150, events 7 at 120, 8 at 140
// and 9 at 180 become 8 at 100 and 9 at 130.
class KDeleteBusSegment final : public KMoveBusSegment {
public:
    // The end stays where it is, because siblings in the same signal keep their times. A shortened
    // member holds its last value up to that end.
    KTimeStamp MapEnd(KTimeStamp end, int64_t, int64_t) override { return end; }
    void Transform(const std::set<int>& affected, int64_t from, int64_t to, KEventList*, const KEventList& in,
                   KEventList& out) override {
        std::map<int, std::vector<uint8_t>> held;
        for (auto& [t, e] : in) {
            if (t < from || !affected.count(e.element)) {
                out.emplace(t, e);
            } else if (t <= to) {
                held[e.element] = e.value;
            } else {
                out.emplace(t - (to - from), e);
            }
        }
        // Moved events land strictly after from, so this is the only entry an affected element
        // gets there. An element with no event in the interval needs none and keeps its earlier
        // value.
        for (auto& [el, v] : held) out.emplace(from, KEventEntry{el, v});
    }
};

}  // namespace

// ---- the editor -------------------------------------------------------------

void KDoc::RefreshEntryValues(KSignalRecord* record, int64_t from, int64_t to) {
    for (KSignalRecord* leaf : ScalarElements(record)) {
        // Only the segments the edit made or moved: an edit costs what it touches.
        const KSegments& segs = leaf->segments;
        // The binary search needs the segments sorted by start time.
        auto first = std::partition_point(segs.begin(), segs.end(),
                                          [from](const KWaveSegment& x) { return x.start.time < from; });
        // The starts are copied first, so the loop that changes entry values holds no iterator
        // into the segments.
        std::vector<KTimeStamp> starts;
        for (auto it = first; it != segs.end() && it->start.time <= to; ++it) starts.push_back(it->start);
        for (const KTimeStamp& s : starts) {
            // The old entry value is cleared before the lookup, so that it cannot pass for a value
            // of the segment's own.
            leaf->SetEntryValue(s, nullptr, 0);
            // Nothing precedes time 0, so there is no value to carry in.
            if (s.time == 0) continue;
            if (!GetSignalValueAt(this, s.time, leaf->id).empty()) continue;
            // A segment starting at 100 whose first event is at 130 takes the value found at 99.
            // Starts are handled in ascending order, so a value set for one segment can carry into
            // the next.
            std::vector<uint8_t> before = GetSignalValueAt(this, s.time - 1, leaf->id);
            if (!before.empty()) leaf->SetEntryValue(s, before.data(), int(before.size()));
        }
    }
}

void KDoc::ApplyChanges(int64_t from, int64_t to, KEventChangeSet& changes, bool insert) {
    eventsChanged_ = true;
    eventsCache_.Clear();
    if (insert) {
        std::set<KSignalRecord*> gathered;
        for (auto& [t, e] : changes.values)
            if (KSignalRecord* r = GetSignal(e.element)) gathered.insert(r);
        for (int id : changes.elements)
            if (KSignalRecord* r = GetSignal(id)) gathered.insert(r);
        if (!gathered.empty()) {
            KInsertBusSegment cmd(changes.flag);
            cmd.records = gathered;
            // Everything from the insertion point on has moved, hence the refresh up to the last
            // time. When Run reports no change there is nothing to refresh.
            if (cmd.Run(*this, from, to, &changes.values))
                for (KSignalRecord* r : gathered) RefreshEntryValues(GetSignal(TopLevelOf(r->id)), from, kMaxTime);
            changes.values.clear();
            changes.elements.clear();
            return;
        }
    }
    KStoreEvents store(*this);
    for (int id : changes.elements) store.AddSignal(id, changes.flag);
    KEventsStreamWriter* w = KEventsStreamWriter::OpenMemoryStreamWrite();
    if (!w) return;
    // The step past the interval stops at the last time.
    int64_t end = Later(to, changes.flag ? 1 : 0);
    std::map<int, KValueBuffer> last;
    // Run gets a copy, which keeps changes.elements intact for the loop that follows.
    std::set<int> ids = changes.elements;
    store.Run(from, to, -1, &changes.values, &ids, &last, *w);
    KEventsStreamReader* reader = w->MakeMemoryReader();
    w->Release();
    std::set<int> tops;
    for (int id : changes.elements) tops.insert(TopLevelOf(id));
    ReaderMap readers;
    for (int t : tops) {
        for (KSignalRecord* leaf : ScalarElements(GetSignal(t))) {
            if (openUndo_) openUndo_->SnapshotSignal(leaf->id);
            leaf->InsertSegment(KWaveSegment({from, 0}, {end, 0}, reader, leaf->id, false), insert, &readers);
            KEventsNavigator nav(this);
            nav.signals = {leaf->id};
            nav.time = end;
            int64_t next;
            int sig;
            // If the next event after the interval has the same value as the last one written, a
            // one-step segment without a reader is placed between them. With end 200, a last value
            // of 5 and another 5 at 300, it covers 200 to 201.
            if (nav.FindNextEvent(next, sig)) {
                std::vector<uint8_t> at = GetSignalValueAt(this, next, leaf->id);
                auto m = last.find(leaf->id);
                if (m != last.end() && !at.empty() &&
                    std::memcmp(at.data(), m->second.GetData(), std::min<size_t>(at.size(), 8)) == 0)
                    leaf->InsertSegment(KWaveSegment({end, 0}, {Later(end, 1), 0}, nullptr, -1, false), false,
                                        nullptr);
            }
        }
    }
    reader->Release();
    // The range reaches one step past end, so a segment that begins right after the one-step
    // segment is refreshed too.
    for (int t : tops) RefreshEntryValues(GetSignal(t), from, Later(end, 1));
}

void KDoc::RemoveInterval(int64_t from, int64_t to, const std::set<int>& ids) {
    eventsCache_.Clear();
    // Holds the ids with no ancestor in the set. Given a struct and one of its members, only the
    // struct remains; otherwise the member would have the interval cut out twice.
    std::set<int> reduced;
    for (int id : ids) {
        bool ancestorIn = false;
        KSignalRecord* r = GetSignal(id);
        // Walks up the parents until id 0. The guard ends the walk after 1024 steps should the
        // parent links form a loop.
        for (int p = r ? r->parentId : 0, guard = 0; p != 0 && guard < 1024; ++guard) {
            if (ids.count(p)) ancestorIn = true;
            KSignalRecord* pr = GetSignal(p);
            p = pr ? pr->parentId : 0;
        }
        if (r && !ancestorIn) reduced.insert(id);
    }
    eventsChanged_ = true;
    for (int id : reduced) {
        KSignalRecord* r = GetSignal(id);
        if (!r) continue;
        // A member shares its top-level signal with siblings that must keep their times, so it
        // goes through the command that rewrites the whole signal. A top-level record can have the
        // interval cut straight out of each leaf's segments.
        if (r->parentId != 0) {
            KDeleteBusSegment cmd;
            cmd.records = {r};
            cmd.Run(*this, from, to, nullptr);
        } else {
            ReaderMap readers;
            for (KSignalRecord* leaf : ScalarElements(r)) {
                if (openUndo_) openUndo_->SnapshotSignal(leaf->id);
                leaf->RemoveInterval({from, 0}, {to, 0}, readers);
            }
        }
        RefreshEntryValues(GetSignal(TopLevelOf(id)), from, kMaxTime);
    }
}

void KDoc::ResetSignal(int id) {
    eventsChanged_ = true;
    KSignalRecord* r = GetSignal(id);
    if (!r) return;
    // Taken before KeepLiveSegment, so the undo record holds the waveform as it was.
    if (openUndo_) openUndo_->SnapshotSignal(id);
    r->KeepLiveSegment();
}

}  // namespace tpad
