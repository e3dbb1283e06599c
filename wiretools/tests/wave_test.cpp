/*
 * Exercises the wave store, a table of events in time order with one event per time, and the
 * iterator that walks it. AddEvent appends or merges at the end, while earlier events are
 * collected apart and join the table on commit. FindEvent and the iterator's Seek take the same
 * search modes and have to agree. Most tests use a small owner type that creates a store and
 * releases it; the event pointers that FindEvent returns are used without being released.
 */
#include <gtest/gtest.h>

#include <vector>

#include "wiretools/signals.h"

using namespace wtools;

namespace {

struct Store {
    ISignalWave* w = nullptr;
    // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed creation is
    // recorded here and the destructor checks the pointer.
    explicit Store(uint32_t size = 4) { EXPECT_EQ(CreateSignalWave(size, &w), S_OK); }
    ~Store() {
        if (w) w->Release();
    }
    // This passes 4 bytes whatever the size of the store, so the test with 8-byte values calls
    // AddEvent itself.
    void Add(int64_t t, uint32_t v, uint32_t delta = 0) { w->AddEvent(t, delta, &v, 4); }
    // Walks a fresh iterator, which stands on the first event, until Next no longer returns S_OK.
    std::vector<int64_t> Times() {
        std::vector<int64_t> times;
        IWaveEventIterator* it = nullptr;
        EXPECT_EQ(w->CreateIterator(&it), S_OK);
        IWaveEvent* e = nullptr;
        uint32_t n = 0;
        while (it->Next(1, &e, &n) == S_OK) times.push_back(e->GetTime());
        it->Release();
        return times;
    }
};

uint32_t ValueOf(IWaveEvent* e) {
    uint32_t v = 0;
    e->GetValue(&v, 4);
    return v;
}

TEST(WaveStore, FindModesOnEventTables) {
    // Events: (time, value); equal times come from AddEvent merging, so the
    // table holds distinct times.
    struct Case {
        std::vector<std::pair<int64_t, uint32_t>> events;
        int64_t t;
        uint32_t mode;
        int64_t expectTime;  // -1: E_FAIL
    };
    const std::vector<std::pair<int64_t, uint32_t>> three = {{0, 1}, {10, 2}, {20, 3}};
    // Before and After exclude the time asked for, NotAfter and NotBefore include it: at 10 they
    // give 0, 20, 10 and 10. Between events, at 15, Before gives 10. A mode outside the known
    // ones, such as 5, fails like a search without a match.
    const std::vector<Case> cases = {
        {three, 10, kFindExact, 10},     {three, 15, kFindExact, -1},
        {three, 10, kFindBefore, 0},     {three, 0, kFindBefore, -1},
        {three, 15, kFindBefore, 10},    {three, 10, kFindAfter, 20},
        {three, 20, kFindAfter, -1},     {three, -5, kFindAfter, 0},
        {three, 10, kFindNotAfter, 10},  {three, 0, kFindNotAfter, 0},
        {three, -1, kFindNotAfter, -1},  {three, 25, kFindNotAfter, 20},
        {three, 10, kFindNotBefore, 10}, {three, 11, kFindNotBefore, 20},
        {three, 21, kFindNotBefore, -1}, {three, 10, 5, -1},
        {{}, 0, kFindNotAfter, -1},      {{{7, 1}}, 7, kFindExact, 7},
    };
    for (const auto& c : cases) {
        Store s;
        for (auto [t, v] : c.events) s.Add(t, v);
        IWaveEvent* e = nullptr;
        HRESULT hr = s.w->FindEvent(c.t, c.mode, &e);
        // No event in the table has a negative time, so -1 is free to stand for a miss.
        if (c.expectTime < 0) {
            EXPECT_EQ(hr, E_FAIL) << "t=" << c.t << " mode=" << c.mode;
        } else {
            ASSERT_EQ(hr, S_OK) << "t=" << c.t << " mode=" << c.mode;
            EXPECT_EQ(e->GetTime(), c.expectTime) << "t=" << c.t << " mode=" << c.mode;
        }
        // The iterator's seek agrees with the store's search.
        IWaveEventIterator* it = nullptr;
        ASSERT_EQ(s.w->CreateIterator(&it), S_OK);
        HRESULT seek = it->Seek(c.t, c.mode);
        EXPECT_EQ(SUCCEEDED(seek), c.expectTime >= 0);
        if (SUCCEEDED(seek)) {
            EXPECT_EQ(it->GetCurrentTime(), c.expectTime);
        }
        it->Release();
    }
}

// A store built with repeated times (merged by delta number) answers every
// mode with the merged record.
TEST(WaveStore, FindModesAfterMergedTimes) {
    Store s;
    s.Add(0, 1, 0);
    s.Add(10, 2, 1);
    s.Add(10, 3, 2);  // later delta at the same time: replaces
    s.Add(10, 9, 1);  // earlier delta than the last: ignored
    s.Add(20, 4, 0);
    ASSERT_EQ(s.w->GetEventsCount(), 3);
    struct {
        int64_t t;
        uint32_t mode;
        uint32_t value;  // 0: E_FAIL
    } cases[] = {
        {10, kFindExact, 3},     {10, kFindBefore, 1},   {10, kFindAfter, 4},     {10, kFindNotAfter, 3},
        {10, kFindNotBefore, 3}, {9, kFindNotBefore, 3}, {11, kFindNotAfter, 3},  {21, kFindAfter, 0},
        {-1, kFindBefore, 0},    {0, kFindExact, 1},     {20, kFindNotBefore, 4},
    };
    for (const auto& c : cases) {
        IWaveEvent* e = nullptr;
        HRESULT hr = s.w->FindEvent(c.t, c.mode, &e);
        // The stored values begin at 1, so 0 is free to mark a miss.
        if (c.value == 0) {
            EXPECT_EQ(hr, E_FAIL) << c.t << "/" << c.mode;
        } else {
            ASSERT_EQ(hr, S_OK) << c.t << "/" << c.mode;
            EXPECT_EQ(ValueOf(e), c.value) << c.t << "/" << c.mode;
        }
    }
}

TEST(WaveStore, EqualTimesAndDeltas) {
    Store s;
    s.Add(5, 1, 2);
    s.Add(5, 2, 3);  // same time, later delta: replaces
    EXPECT_EQ(s.w->GetEventsCount(), 1);
    s.Add(5, 9, 1);  // lower delta: ignored
    IWaveEvent* e = nullptr;
    ASSERT_EQ(s.w->FindEvent(5, kFindExact, &e), S_OK);
    EXPECT_EQ(ValueOf(e), 2u);
    EXPECT_EQ(e->GetFlags(), 0);
    uint32_t v = 4;
    // The delta of 0 is lower than the 3 already stored, yet the value is replaced: marking does
    // not follow the delta rule of AddEvent.
    s.w->AddMarkedEvent(5, 0, &v, 4);  // marks an AddEvent value: flags 3
    ASSERT_EQ(s.w->FindEvent(5, kFindExact, &e), S_OK);
    EXPECT_EQ(ValueOf(e), 4u);
    EXPECT_EQ(e->GetFlags(), 3);
    s.w->AddMarkedEvent(8, 0, &v, 4);
    ASSERT_EQ(s.w->FindEvent(8, kFindExact, &e), S_OK);
    EXPECT_EQ(e->GetFlags(), 1);
    s.w->AddMarkedEvent(8, 0, &v, 4);
    // A second mark leaves the flags at 1; 3 arises when a mark meets a value from AddEvent. The
    // event is read through the pointer found before.
    EXPECT_EQ(e->GetFlags(), 1);
    // A short value buffer is not read past its end.
    uint8_t one = 7;
    s.w->AddEvent(9, 0, &one, 1);
    ASSERT_EQ(s.w->FindEvent(9, kFindExact, &e), S_OK);
    // The event exists, but its value reads 0, not 7: the single byte was not taken over.
    EXPECT_EQ(ValueOf(e), 0u);
}

TEST(WaveStore, EarlierEventsRemovalAndSizes) {
    Store s;
    s.Add(10, 1);
    s.Add(20, 2);
    uint32_t v = 0;
    // Earlier events are handed over backwards in time, each before the last, and the commit puts
    // them in front in ascending order.
    for (int64_t t : {5, 4, 3}) s.w->AddEarlierEvent(t, &v, 4);
    EXPECT_EQ(s.w->CommitEarlierEvents(), S_OK);
    EXPECT_EQ(s.Times(), (std::vector<int64_t>{3, 4, 5, 10, 20}));
    s.w->AddEarlierEvent(1, &v, 4);
    // Discarding drops the pending event at 1, so the commit that follows adds nothing and the
    // count stays at 5.
    s.w->DiscardEarlierEvents();
    s.w->CommitEarlierEvents();
    EXPECT_EQ(s.w->GetEventsCount(), 5);
    // Both ends belong to the range, and the later one may come first: 4, 5 and 10 go.
    EXPECT_EQ(s.w->RemoveEvents(10, 4), S_OK);
    EXPECT_EQ(s.Times(), (std::vector<int64_t>{3, 20}));
    // Here -1 is an open end, not a time: nothing lies from 30 onward, so the call fails. Taken as
    // a time, it would have covered 3 and 20. With both ends open, as below, the store is emptied.
    EXPECT_EQ(s.w->RemoveEvents(30, -1), E_FAIL);
    EXPECT_EQ(s.w->RemoveEvent(3), S_OK);
    EXPECT_EQ(s.w->RemoveEvent(3), E_FAIL);
    EXPECT_EQ(s.w->GetFirstTime(), 20);
    EXPECT_EQ(s.w->RemoveEvents(-1, -1), S_OK);
    EXPECT_EQ(s.w->GetEventsCount(), 0);
    EXPECT_EQ(s.w->GetFirstTime(), -1);
    EXPECT_EQ(s.w->GetLastTime(), -1);
    EXPECT_EQ(s.w->Reserved(0, 0, 0, 0, 0), E_NOTIMPL);

    ISignalWave* w = nullptr;
    EXPECT_EQ(CreateSignalWave(3, &w), E_OUTOFMEMORY);
    // Values take at least 4 bytes: sizes 1 and 2 are raised to 4, whereas 3 is refused.
    for (uint32_t size : {1u, 2u, 4u}) {
        ASSERT_EQ(CreateSignalWave(size, &w), S_OK);
        EXPECT_EQ(w->GetValueSize(), 4u);
        w->Release();
    }
    Store eight(8);
    EXPECT_EQ(eight.w->GetValueSize(), 8u);
    // The number needs more than 32 bits, so losing the upper half would show.
    int64_t big = 0x123456789ALL;
    eight.w->AddEvent(1, 0, &big, 8);
    int64_t back = 0;
    EXPECT_EQ(eight.w->GetEventValueAt(0, &back, 4), E_INVALIDARG);
    EXPECT_EQ(eight.w->GetEventValueAt(1, &back, 8), E_INVALIDARG);
    EXPECT_EQ(eight.w->GetEventValueAt(0, &back, 8), S_OK);
    EXPECT_EQ(back, big);
    void* p = nullptr;
    EXPECT_EQ(eight.w->QueryInterface(IID_IUnknown, &p), S_OK);
    // QueryInterface adds a reference, which has to be given back on top of the one the owner
    // releases.
    static_cast<ISignalWave*>(p)->Release();
    EXPECT_EQ(eight.w->QueryInterface(IID_ISignal, &p), E_NOINTERFACE);
}

TEST(WaveStore, IteratorPositions) {
    Store s;
    s.Add(1, 1);
    s.Add(2, 2);
    IWaveEventIterator* it = nullptr;
    ASSERT_EQ(s.w->CreateIterator(&it), S_OK);
    EXPECT_TRUE(it->HasEvents());
    EXPECT_FALSE(it->NotFirst());
    EXPECT_TRUE(it->NotLast());
    IWaveEvent* evs[4] = {};
    uint32_t n = 0;
    // Asking for more events than there are is a success with a smaller count; S_FALSE comes when
    // none is left. After the batch the iterator stands behind the last event, where it has no
    // current time or event until Reset.
    EXPECT_EQ(it->Next(4, evs, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(it->GetCurrentTime(), -1);
    EXPECT_EQ(it->Current(evs), E_FAIL);
    EXPECT_EQ(it->Next(1, evs, &n), S_FALSE);
    EXPECT_EQ(n, 0u);
    it->Reset();
    EXPECT_EQ(it->GetCurrentTime(), 1);
    it->Release();
}

}  // namespace
