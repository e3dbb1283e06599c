// The events provider and the events navigator.
//
// A walk goes in spans: a span runs from the current time to the next time at
// which some signal passes from one waveform segment to the next.  In each
// span every stream in use is one block; the blocks' events are merged in
// stamp order and delivered to the signals that read their handles.
#include "tracepad/provider.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "tracepad/signal.h"

namespace tpad {

namespace {
// Neutral starting value for the std::min calls that compute a span's boundary. It is still there
// after SetUpSpan when no signal has a segment left, and Run then ends the walk.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();
// Handles below this find their subscribers without hashing.
constexpr int kDispatchSize = 5000;
}  // namespace

// Holds one State per plain signal, one per bus element and one more per bus, and rebuilds its
// Blocks for each span. Blocks refer to states by index and readersOf_ by pointer, while Run holds
// references into states_. So states_ must not grow during a walk: calling AddSignal from a
// callback would invalidate them.
class KEventsProviderImpl {
public:
    // A bus element's state mainly routes bytes to a slot. The value, pending, running and last
    // buffers used for reporting are those of the top-level state that TopOf finds.
    struct State {
        bool composite = false;
        int id = 0;   // the leaf, or the bus of a composite
        int bus = 0;  // the top-level bus a leaf belongs to (0: none)
        int element = 0;
        int64_t resolution = 0;
        int valueSize = 0;
        KValueBuffer value;  // at the current time
        bool hasValue = false;
        // Time of the event that set the value, or -1 when it came from an entry value or from the
        // stream's state after a seek. Report compares it with the span start to tell an event
        // from a carried-over value.
        int64_t valueTime = -1;
        KValueBuffer running;  // a composite's latest whole value
        // Latest event not yet given to OnEvent. It is held back because only the next event, or
        // the end of the walk, shows whether it closes a folded run.
        KValueBuffer pending;
        bool hasPending = false;
        // Time of the first event in the run that pending currently closes; equal to pending's own
        // time while the run covers a single time.
        int64_t runStart = 0;
        // Last start value or value passed to DeliverValue, even if the owner has not seen it yet.
        // Report uses it to notice a change across a segment border.
        KValueBuffer last;
        bool hasLast = false;
        int blocks = 0;  // blocks of the span this state reads
    };

    // One stream within one span. Signals that share a reader share its Block, so the stream is
    // read once and each event is fanned out through lists.
    struct Block {
        KEventsStreamReader* reader = nullptr;                  // borrowed from the segments
        std::vector<int32_t> dense;                             // handle -> list, -1 none
        std::unordered_map<int, int> sparse;                    // other handles -> list
        std::vector<std::pair<int, std::vector<int>>> lists;    // handle, leaf states
        std::unordered_map<int, std::vector<uint8_t>> entries;  // leaf state -> entry value
        // True while the reader stands on an event that was fetched but not delivered. Handle and
        // stamp are copied here, but the value is still read from the reader's current event, so
        // NextEvent must not be called before GetEventValue.
        bool waiting = false;
        int waitingHandle = -1;
        KTimeStamp waitingStamp;
        bool done = false;  // exhausted, past the span or stopped
        // Time from which Deliver may try to skip again; a negative value turns skipping off for
        // this block.
        int64_t nextMilestone = -1;
        // Time up to which events are consumed. TrySkip uses it to refuse a milestone block that
        // has been partly read.
        int64_t lastRead = 0;

        int ListOf(int handle) const {
            if (handle >= 0 && handle < kDispatchSize) return dense.empty() ? -1 : dense[size_t(handle)];
            auto it = sparse.find(handle);
            return it == sparse.end() ? -1 : it->second;
        }
    };

    explicit KEventsProviderImpl(KEventsProvider& owner) : owner_(owner) {}

    // A signal without elements becomes one state. A bus becomes one state per leaf, then a
    // composite state whose slot sizes follow the order of CollectLeaves; a leaf's position in
    // that order is the element index given to SetElement. An unknown id is ignored.
    void AddSignal(int id, int64_t resolution) {
        KSignalRecord* rec = owner_.container_->GetSignal(id);
        if (!rec) return;
        if (!rec->HasElements()) {
            AddState(id, 0, 0, resolution, rec->GetValueSize());
            return;
        }
        std::vector<KSignalRecord*> leaves;
        CollectLeaves(rec, leaves, 0);
        std::vector<int> sizes;
        for (size_t i = 0; i < leaves.size(); ++i) {
            AddState(leaves[i]->id, id, int(i), resolution, leaves[i]->GetValueSize());
            sizes.push_back(leaves[i]->GetValueSize());
        }
        if (composites_.count(id)) return;
        State c;
        c.composite = true;
        c.id = id;
        c.resolution = resolution;
        KValuePool* pool = owner_.container_->GetValuePool();
        c.value.InitComposite(sizes, pool);
        c.running.InitComposite(sizes, pool);
        c.pending.InitComposite(sizes, pool);
        c.last.InitComposite(sizes, pool);
        composites_[id] = states_.size();
        states_.push_back(std::move(c));
        sizes_[id] = sizes;
    }

    // The order inside a span matters: each block is brought to cur before values are reported,
    // because a bus may draw its elements from several streams. SetUpSpan considers only segment
    // ends and starts later than cur, so each new span begins later than the one before.
    void Run() {
        int64_t cur = owner_.start_;
        bool first = true;
        stop_ = false;
        // Leftovers of an earlier Run must not be reported or compared in this one.
        for (State& s : states_) {
            s.hasPending = false;
            s.hasLast = false;
        }
        for (;;) {
            bool found = false, changeOnly = false;
            int64_t boundary = kNoTime;
            blocks_.clear();
            blockOf_.clear();
            SetUpSpan(cur, found, changeOnly, boundary);
            for (Block& b : blocks_) BringToTime(b, cur);
            Report(first, cur);
            first = false;
            Deliver(boundary);
            blocks_.clear();
            if (!found || stop_ || boundary == kNoTime) break;
            cur = boundary;
        }
        // The newest event of a top-level state is still held back here. A run covering more than
        // one time gives two reports: one at runStart marked kFolded, then the last event itself.
        // This also happens after a stopped walk and ignores the result of OnEvent, so a receiver
        // must cope with reports after it has returned false.
        for (State& s : states_) {
            if (!IsTop(s) || !s.hasPending) continue;
            if (s.pending.stamp.time > s.runStart) {
                KValueBuffer folded = s.pending;
                folded.stamp = KTimeStamp{s.runStart, 0};
                folded.flags |= KValueBuffer::kFolded;
                owner_.OnEvent(s.id, folded);
            }
            owner_.OnEvent(s.id, s.pending);
        }
    }

private:
    // Flattens nested buses depth first. The resulting order fixes the element indices and the
    // slot sizes, so both must come from the same list.
    static void CollectLeaves(KSignalRecord* r, std::vector<KSignalRecord*>& out, int depth) {
        // Records that nest deeper than any type can are not followed.
        if (depth > 256) return;
        for (KSignalRecord* e : r->elements) {
            if (e->HasElements())
                CollectLeaves(e, out, depth + 1);
            else
                out.push_back(e);
        }
    }

    // The key includes the bus, so a signal added on its own and also as part of a bus gets two
    // independent states. Adding the same pair again only updates the resolution.
    void AddState(int leaf, int bus, int element, int64_t resolution, int size) {
        auto key = std::make_pair(leaf, bus);
        auto it = scalarIndex_.find(key);
        if (it != scalarIndex_.end()) {
            states_[it->second].resolution = resolution;
            return;
        }
        State s;
        s.id = leaf;
        s.bus = bus;
        s.element = element;
        s.resolution = resolution;
        s.valueSize = size;
        scalarIndex_[key] = states_.size();
        states_.push_back(std::move(s));
    }

    bool IsTop(const State& s) const { return s.composite || s.bus == 0; }
    State& TopOf(State& s) { return s.bus == 0 ? s : states_[composites_[s.bus]]; }

    // The returned reference holds only until the next call, since emplace_back may move the
    // blocks. That is why blockOf_ stores indices.
    Block& BlockFor(KEventsStreamReader* reader) {
        auto it = blockOf_.find(reader);
        if (it != blockOf_.end()) return blocks_[it->second];
        blockOf_[reader] = blocks_.size();
        blocks_.emplace_back();
        blocks_.back().reader = reader;
        return blocks_.back();
    }

    // Several states can read one handle, for example a signal shown alone and inside a bus, so
    // each list collects state indices. The dense table is allocated with the first small handle;
    // a block without one does not pay for it.
    void Subscribe(Block& b, int handle, int state) {
        int list = b.ListOf(handle);
        if (list < 0) {
            list = int(b.lists.size());
            b.lists.emplace_back(handle, std::vector<int>{});
            // Negative handles and large ones go through the map: the table
            // holds only 0 .. kDispatchSize - 1.
            if (handle >= 0 && handle < kDispatchSize) {
                if (b.dense.empty()) b.dense.assign(kDispatchSize, -1);
                b.dense[size_t(handle)] = list;
            } else {
                b.sparse[handle] = list;
            }
        }
        b.lists[size_t(list)].second.push_back(state);
    }

    // Treats segments as half-open. With segments 0..100 and 100..200, cur = 100 selects the
    // second, because the first ends at cur. The boundary is the smallest of the selected
    // segments' ends and, for signals that are in a gap, of their next segments' starts.
    void SetUpSpan(int64_t cur, bool& found, bool& changeOnly, int64_t& boundary) {
        readersOf_.clear();
        for (State& s : states_) {
            s.hasValue = false;
            s.valueTime = -1;
            s.blocks = 0;
            if (s.composite) s.value.InitComposite(sizes_[s.id], owner_.container_->GetValuePool());
        }
        for (size_t i = 0; i < states_.size(); ++i) {
            State& s = states_[i];
            if (s.composite) continue;
            KSignalRecord* rec = owner_.container_->GetSignal(s.id);
            if (!rec) continue;
            const KSegments& segs = rec->segments;
            // Segments are in time order: the first one ending after cur.
            size_t k = size_t(std::partition_point(segs.begin(), segs.end(),
                                                   [cur](const KWaveSegment& x) { return x.end.time <= cur; }) -
                              segs.begin());
            if (k == segs.size()) continue;
            found = true;
            const KWaveSegment& seg = segs[k];
            if (seg.start.time <= cur) {
                // An unusable source gives no events, but its segment still limits the span, so
                // that the signal's following segment is picked up on time.
                if (seg.Source() && seg.Source()->IsUsable()) {
                    Block& b = BlockFor(seg.Source());
                    Subscribe(b, seg.handle, int(i));
                    if (!seg.EntryValue().empty()) b.entries[int(i)] = seg.EntryValue();
                    State* top = &TopOf(states_[i]);
                    // Counts distinct streams: a bus with eight elements in one stream has one
                    // block, not eight. TrySkip depends on this number.
                    if (readersOf_[top].insert(seg.Source()).second) ++top->blocks;
                }
                boundary = std::min(boundary, seg.end.time);
                if (seg.live || (k > 0 && segs[k - 1].live)) changeOnly = true;
            } else {
                boundary = std::min(boundary, seg.start.time);
            }
        }
    }

    // A leaf takes a value at the current time (eventTime -1: not an event).
    void Take(int stateIndex, const uint8_t* bytes, KTimeStamp stamp, int64_t eventTime) {
        State& s = states_[size_t(stateIndex)];
        if (s.bus == 0) {
            // Callers pass an 8-byte scratch buffer, so the size is capped at 8; an unset size
            // also counts as 8.
            s.value.SetInline(bytes, std::min(s.valueSize > 0 ? s.valueSize : 8, 8));
            s.value.stamp = stamp;
            s.hasValue = true;
            if (eventTime >= 0) s.valueTime = eventTime;
            return;
        }
        State& c = states_[composites_[s.bus]];
        c.value.SetElement(bytes, s.element);
        // The elements of a bus can arrive from different blocks in no time order, so the bus
        // keeps the latest stamp among them.
        if (!c.hasValue || c.value.stamp < stamp) c.value.stamp = stamp;
        c.hasValue = true;
        if (eventTime >= 0) c.valueTime = eventTime;
    }

    void BringToTime(Block& b, int64_t cur) {
        // Entry values go in first, with stamp 0 and no event time, so that whatever the stream
        // itself knows about the handle replaces them.
        for (auto& [state, bytes] : b.entries) {
            uint8_t scratch[8] = {};
            std::memcpy(scratch, bytes.data(), std::min<size_t>(bytes.size(), 8));
            if (states_[size_t(state)].bus != 0) {
                // A bus element's entry value may be wider than 8 bytes only
                // by mistake; an element is a scalar.
            }
            Take(state, scratch, KTimeStamp{0, 0}, -1);
        }
        // The result does not depend on the seek landing exactly on cur: the loop below takes in
        // events up to and including cur and leaves the first later one waiting for Deliver. With
        // a negative start, only entry values count as values, and the stream's first events are
        // delivered as ordinary events.
        b.reader->Seek(cur < 0 ? 0 : cur);
        b.lastRead = cur;
        if (cur >= 0) {
            KTimeStamp at = b.reader->GetStamp();
            for (auto& [handle, subs] : b.lists) {
                uint8_t scratch[8] = {};
                if (!b.reader->GetSignalValue(handle, scratch)) continue;
                for (int s : subs) Take(s, scratch, at, -1);
            }
            for (;;) {
                int h = b.reader->NextEvent();
                if (h == -1) {
                    b.done = true;
                    break;
                }
                KTimeStamp st = b.reader->GetStamp();
                if (st.time > cur) {
                    b.waiting = true;
                    b.waitingHandle = h;
                    b.waitingStamp = st;
                    break;
                }
                int list = b.ListOf(h);
                if (list < 0) continue;
                uint8_t scratch[8] = {};
                b.reader->GetEventValue(scratch);
                for (int s : b.lists[size_t(list)].second) Take(s, scratch, st, st.time);
            }
        }
        b.nextMilestone = b.reader->GetNextMilestone(cur);
    }

    // The first span gives start values, with atStart telling whether an event fell exactly on the
    // start. In later spans an event at cur has to be delivered here: the previous Deliver stopped
    // short of it, and BringToTime has already consumed it.
    void Report(bool first, int64_t cur) {
        for (State& s : states_) {
            if (!IsTop(s)) continue;
            if (first) {
                if (s.hasValue) {
                    owner_.OnStartValue(s.id, s.value, s.valueTime == owner_.start_);
                    s.last = s.value;
                    s.hasLast = true;
                    if (s.composite) s.running = s.value;
                } else {
                    owner_.OnNoStartValue(s.id);
                }
                continue;
            }
            // DeliverLeaf patches single elements into running, so it must begin each span from
            // the bus value at cur.
            if (s.composite) s.running = s.value;
            if (!s.hasValue) continue;
            if (s.valueTime == cur) {
                DeliverValue(s, s.value);
            } else if (!s.hasLast || !s.value.SameValue(s.last)) {
                // A segment that starts without an event of its own still
                // changes the value at its start.
                KValueBuffer copy = s.value;
                copy.stamp = KTimeStamp{cur, 0};
                copy.flags &= uint16_t(~(KValueBuffer::kSeveral | KValueBuffer::kFolded));
                DeliverValue(s, copy);
            }
        }
    }

    // The delivery of one event to a top-level state; false ends the walk.
    bool DeliverValue(State& s, const KValueBuffer& v) {
        s.last = v;
        s.hasLast = true;
        if (owner_.inTimeOrder_) return owner_.OnEvent(s.id, v) || StopWalk();
        if (!s.hasPending) {
            s.pending = v;
            s.hasPending = true;
            s.runStart = v.stamp.time;
            return true;
        }
        int64_t r = s.resolution;
        int64_t pt = s.pending.stamp.time, vt = v.stamp.time;
        if (pt <= s.runStart) {
            // At the same time the later value wins. Only a scalar is marked kSeveral, because bus
            // elements that change together arrive as separate leaf events and form one change of
            // the bus. A negative resolution bypasses both merges, so even events at the same time
            // are reported separately.
            if (r >= 0 && vt == pt) {
                s.pending = v;
                if (!s.composite) s.pending.flags |= KValueBuffer::kSeveral;
                return true;
            }
            if (r >= 0 && vt - pt < r) {
                s.pending = v;
                return true;
            }
            if (!owner_.OnEvent(s.id, s.pending)) return StopWalk();
            s.pending = v;
            s.runStart = vt;
            return true;
        }
        if (vt - pt >= r) {
            KValueBuffer folded = s.pending;
            folded.stamp = KTimeStamp{s.runStart, 0};
            folded.flags |= KValueBuffer::kFolded;
            if (!owner_.OnEvent(s.id, folded) || !owner_.OnEvent(s.id, s.pending)) return StopWalk();
            s.pending = v;
            s.runStart = vt;
            return true;
        }
        s.pending = v;
        return true;
    }

    bool StopWalk() {
        stop_ = true;
        return false;
    }

    // A bus is reported as a whole value for each leaf event: the element is patched into running
    // and a copy is delivered under the leaf's stamp.
    bool DeliverLeaf(int stateIndex, const uint8_t* bytes, KTimeStamp stamp) {
        State& s = states_[size_t(stateIndex)];
        if (s.bus == 0) {
            KValueBuffer v;
            v.SetInline(bytes, std::min(s.valueSize > 0 ? s.valueSize : 8, 8));
            v.stamp = stamp;
            return DeliverValue(s, v);
        }
        State& c = states_[composites_[s.bus]];
        c.running.SetElement(bytes, s.element);
        KValueBuffer v = c.running;
        v.stamp = stamp;
        v.flags &= uint16_t(~(KValueBuffer::kSeveral | KValueBuffer::kFolded));
        return DeliverValue(c, v);
    }

    // Returns true with an event waiting before the boundary. An event at the boundary belongs to
    // the next span, so the block is closed without delivering it, and BringToTime seeks to it
    // again.
    bool ReadAhead(Block& b, int64_t boundary) {
        if (b.done) return false;
        if (!b.waiting) {
            int h = b.reader->NextEvent();
            if (h == -1) {
                b.done = true;
                return false;
            }
            b.waiting = true;
            b.waitingHandle = h;
            b.waitingStamp = b.reader->GetStamp();
        }
        if (b.waitingStamp.time >= boundary) {
            b.done = true;
            return false;
        }
        return true;
    }

    // Merges the blocks by scanning for the smallest stamp; on equal stamps the block set up first
    // wins. When DeliverLeaf returns false only its own block is closed, so the other streams
    // still deliver up to the boundary before Run looks at stop_.
    void Deliver(int64_t boundary) {
        for (;;) {
            Block* best = nullptr;
            for (Block& b : blocks_) {
                if (!ReadAhead(b, boundary)) continue;
                // Skipping relies on folding, so it is off in time order mode. A successful skip
                // drops the waiting event, hence the second ReadAhead, which may find the block
                // exhausted.
                if (owner_.skipping_ && !owner_.inTimeOrder_ && b.nextMilestone >= 0 &&
                    b.waitingStamp.time >= b.nextMilestone && TrySkip(b, boundary)) {
                    if (!ReadAhead(b, boundary)) continue;
                }
                if (!best || b.waitingStamp < best->waitingStamp) best = &b;
            }
            if (!best) return;
            Block& b = *best;
            b.waiting = false;
            b.lastRead = b.waitingStamp.time;
            int list = b.ListOf(b.waitingHandle);
            if (list < 0) continue;
            uint8_t scratch[8] = {};
            b.reader->GetEventValue(scratch);
            for (int s : b.lists[size_t(list)].second) {
                if (!DeliverLeaf(s, scratch, b.waitingStamp)) {
                    b.done = true;
                    break;
                }
            }
        }
    }

    // Folds whole milestone blocks of a file stream without reading their
    // events, when every subscriber's events there either are none or join
    // the run its pending event has begun at its resolution.
    bool TrySkip(Block& b, int64_t boundary) {
        int64_t p = b.reader->GetActualMilestone(b.waitingStamp.time);
        if (p < 0 || b.lastRead >= p) {
            // Events of p's block were read already: try again from the next one.
            b.nextMilestone = b.reader->GetNextMilestone(b.waitingStamp.time);
            return false;
        }
        // Pending times are tracked aside while blocks are examined, so no State changes until at
        // least one block is known to be skippable.
        std::unordered_map<State*, int64_t> pendingTime;  // state -> time of its pending event so far
        std::vector<State*> touched;
        int64_t moved = p;
        for (;;) {
            int64_t m = b.reader->GetNextMilestone(moved);
            if (m < 0 || m > boundary) break;
            std::unordered_map<State*, int64_t> newTime;
            bool ok = true;
            for (auto& [handle, subs] : b.lists) {
                for (int si : subs) {
                    State& top = TopOf(states_[size_t(si)]);
                    // Events from another stream could fall between the skipped ones, so a bus fed
                    // by several streams cannot be judged from this stream alone.
                    if (top.blocks != 1) ok = false;
                    int64_t x = 0, y = 0, g = 0;
                    int n = b.reader->GetMilestoneEvents(m, handle, x, y, g);
                    if (n <= 0) continue;  // no event of the handle in this block
                    int64_t r = top.resolution;
                    auto pt = pendingTime.find(&top);
                    int64_t ptime = pt != pendingTime.end() ? pt->second : top.pending.stamp.time;
                    // The values serve as event count n, first time x, last time y and widest gap
                    // g. With resolution 10, a pending event at 95 and x = 100, y = 140, g = 8,
                    // the block joins the run, since 5 < 10 and 8 < 10, and the pending time
                    // becomes 140. If the next block has x = 151, the gap is 11 and skipping ends
                    // before that block.
                    if (r <= 0 || !top.hasPending || !(x > ptime && x - ptime < r && (n == 1 || g < r))) ok = false;
                    auto& nt = newTime[&top];
                    nt = std::max(nt, y);
                }
                if (!ok) break;
            }
            if (!ok) break;
            // Committed only after each handle has passed, so a block refused halfway leaves no
            // trace in the pending times.
            for (auto& [st, y] : newTime) {
                auto it = pendingTime.find(st);
                if (it == pendingTime.end()) {
                    pendingTime[st] = y;
                    touched.push_back(st);
                } else {
                    it->second = std::max(it->second, y);
                }
            }
            moved = m;
        }
        // Not one block could be folded. Waiting for the following milestone avoids repeating the
        // test at each event of this block.
        if (moved == p) {
            b.nextMilestone = b.reader->GetNextMilestone(p);
            return false;
        }
        // Continues at the first milestone that was not folded. The waiting event lies in the
        // skipped range and is dropped. Setting lastRead to moved - 1 marks the block at moved as
        // unread, so that it can be tried again.
        b.reader->Seek(moved);
        b.waiting = false;
        b.lastRead = moved - 1;
        b.nextMilestone = moved;
        owner_.skipped_++;
        // The skipped events were not read, so the newest value of each run comes from the
        // stream's state after the seek. States without an event in the range keep their pending
        // value.
        for (auto& [handle, subs] : b.lists) {
            uint8_t scratch[8] = {};
            if (!b.reader->GetSignalValue(handle, scratch)) continue;
            for (int si : subs) {
                State& s = states_[size_t(si)];
                State& top = TopOf(s);
                if (!pendingTime.count(&top)) continue;
                if (s.bus == 0) {
                    s.pending.SetInline(scratch, std::min(s.valueSize > 0 ? s.valueSize : 8, 8));
                } else {
                    top.running.SetElement(scratch, s.element);
                    top.pending = top.running;
                }
            }
        }
        // last must follow pending, or Report would compare the next span's value with one from
        // before the skip.
        for (State* st : touched) {
            st->pending.stamp = KTimeStamp{pendingTime[st], 0};
            st->pending.flags &= uint16_t(~(KValueBuffer::kSeveral | KValueBuffer::kFolded));
            st->last = st->pending;
        }
        return true;
    }

    KEventsProvider& owner_;
    std::vector<State> states_;
    std::map<std::pair<int, int>, size_t> scalarIndex_;
    std::unordered_map<int, size_t> composites_;
    // Slot sizes of each bus, kept to reset its value to an empty composite at every span.
    std::unordered_map<int, std::vector<int>> sizes_;
    std::vector<Block> blocks_;
    std::unordered_map<KEventsStreamReader*, size_t> blockOf_;
    std::unordered_map<State*, std::set<KEventsStreamReader*>> readersOf_;
    bool stop_ = false;
};

KEventsProvider::KEventsProvider(ISignalsContainer* container, const int64_t& start)
    : container_(container), start_(start), impl_(std::make_unique<KEventsProviderImpl>(*this)) {}

// The composite buffers were set up with the container's pool, so the impl that holds them has to
// go before the pool is cleared.
KEventsProvider::~KEventsProvider() {
    impl_.reset();
    if (container_) ClearValuePool(container_->GetValuePool());
}

void KEventsProvider::AddSignal(int id, const int64_t& resolution) { impl_->AddSignal(id, resolution); }

void KEventsProvider::Run() {
    skipped_ = 0;
    impl_->Run();
}

// ---- navigator --------------------------------------------------------------

namespace {

// Stops at the first report later than time_, but keeps comparing, because each signal reports one
// event late. With events at 12 and 13 on one signal and 10 and 30 on another, 12 is reported
// first and stops the walk; the flush at the end of Run then brings 10, which replaces it.
class KNextEventProvider : public KEventsProvider {
public:
    KNextEventProvider(ISignalsContainer* c, int64_t t) : KEventsProvider(c, t), time_(t) {}
    bool OnEvent(int id, const KValueBuffer& v) override {
        if (v.stamp.time > time_ && (best < 0 || v.stamp.time < best)) {
            best = v.stamp.time;
            signal = id;
            return false;
        }
        return true;
    }
    int64_t time_;
    int64_t best = -1;
    int signal = 0;
};

// Keeps the latest event before time_ and stops at the first one that is not. On equal times the
// signal reported first stays.
class KPreviousEventProvider : public KEventsProvider {
public:
    KPreviousEventProvider(ISignalsContainer* c, int64_t start, int64_t t) : KEventsProvider(c, start), time_(t) {}
    // An event exactly on the start arrives as a start value and not through OnEvent, so it is
    // passed on as an event. A value merely carried over from earlier is not an event in the
    // window.
    void OnStartValue(int id, const KValueBuffer& v, bool atStart) override {
        if (!atStart) return;
        KValueBuffer at = v;
        at.stamp = KTimeStamp{GetStartTime(), 0};
        OnEvent(id, at);
    }
    bool OnEvent(int id, const KValueBuffer& v) override {
        if (v.stamp.time > best && v.stamp.time < time_) {
            best = v.stamp.time;
            signal = id;
        }
        return v.stamp.time < time_;
    }
    int64_t time_;
    int64_t best = -1;
    int signal = 0;
};

}  // namespace

// Resolution 0 prevents folding of events at different times. The window includes its end: from
// time 100 with window 50, an event at 150 is found and one at 151 is not. The outputs are left
// untouched on failure.
bool KEventsNavigator::FindNextEvent(int64_t& foundTime, int& foundSignal) {
    KNextEventProvider p(container, time);
    for (int id : signals) p.AddSignal(id, 0);
    p.Run();
    if (p.best < 0) return false;
    if (window > 0 && p.best > time + window) return false;
    foundTime = p.best;
    foundSignal = p.signal;
    return true;
}

// Walks forward from the start of the window, or from 0 without one, and keeps the last event
// before time. An event exactly at time is not found.
bool KEventsNavigator::FindPreviousEvent(int64_t& foundTime, int& foundSignal) {
    KPreviousEventProvider p(container, window > 0 ? time - window : 0, time);
    for (int id : signals) p.AddSignal(id, 0);
    p.Run();
    if (p.best < 0) return false;
    foundTime = p.best;
    foundSignal = p.signal;
    return true;
}

}  // namespace tpad
