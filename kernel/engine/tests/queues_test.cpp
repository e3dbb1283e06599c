/*
 * Checks where pending driver transactions are kept and in what order they come out: a time wheel
 * for near times, a heap for far ones, a pool for the records, and the assignment services that
 * fill them. The fixture builds an eight-driver model for each test and releases it afterwards. A
 * test queues drivers directly or through an assignment, then pops them or reads back flags,
 * counts and the pending waveform. Everything works on the one global engine, so tests that call
 * the assignment services set the clock first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "journal/journal.h"
#include "kernel/enginecontrol.h"
#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
class Queues : public ::testing::Test {
protected:
    void SetUp() override {
        ModelBuilder b;
        // Drivers 0 to 6 drive 4-byte scalars, driver 7 an 8-byte one.
        for (int i = 0; i < 8; ++i) b.AddDriver(b.AddSignal("s" + std::to_string(i), 0, i != 7), -1);
        b.Build();
    }
    void TearDown() override { ReleaseModel(); }
    KP_Driver* D(int i) { return engine.tables.drivers + i; }
    // Pops the wheel slot of `t` and the heap's top as the cycle does.
    std::vector<KP_Driver*> PopSlot(int64_t t) {
        std::vector<KP_Driver*> out;
        while (KP_Driver* d = engine.queues.TakeSlotHead(WheelSlot(t))) out.push_back(d);
        return out;
    }
    KP_Driver* PopHeap() { return engine.queues.TakeHeapTop(); }
    // Gives a driver the pending waveform (time, value)...
    void Pending(KP_Driver* d, std::vector<std::pair<int64_t, uint32_t>> w) {
        // The first transaction lives in the driver's own next fields and the others hang off
        // nextLink as pool records, so w needs at least one element. The driver is not put in a
        // queue here.
        d->flags |= kdrv::HasNext;
        d->nextTime = w[0].first;
        d->nextLo = w[0].second;
        d->nextHi = 0;
        d->nextFlags = 0;
        d->nextLink = 0;
        uint32_t* link = &d->nextLink;
        for (size_t i = 1; i < w.size(); ++i) {
            KP_Transaction* e = KP_NewTransaction();
            // The arguments are the low and high words of the time, then of the value; with a high
            // word of 0 the time must fit in 32 bits. The last link is not set here, and Waveform
            // needs it to be 0 to stop.
            new (e) KP_Transaction(uint32_t(w[i].first), 0, w[i].second, 0, 0, 0);
            *link = Word(e);
            link = &e->link;
        }
    }
    std::vector<std::pair<int64_t, uint32_t>> Waveform(const KP_Driver* d) {
        std::vector<std::pair<int64_t, uint32_t>> w;
        // Without HasNext the next fields may hold leftovers, so they are ignored. High words are
        // not returned either; tests that care about them read nextHi themselves.
        if (!(d->flags & kdrv::HasNext)) return w;
        w.push_back({d->nextTime, d->nextLo});
        for (uint32_t e = d->nextLink; e; e = Ptr<KP_Transaction>(e)->link)
            w.push_back({Ptr<KP_Transaction>(e)->time, Ptr<KP_Transaction>(e)->valueLo});
        return w;
    }
};
using W = std::vector<std::pair<int64_t, uint32_t>>;
}  // namespace

// The wheel covers delays from 0 to kWheelSlots - 1. With ten slot bits, time 5000 falls in slot
// 904 and the farthest wheel time, 6023, in slot 903 just behind it. One step more would share the
// slot of now, so it goes to the heap.
TEST_F(Queues, HorizonSplitsWheelAndHeap) {
    engine.clock.now = 5000;
    struct Case {
        int64_t delay;
        bool wheel;
    } cases[] = {{0, true}, {1, true}, {kWheelSlots - 1, true}, {kWheelSlots, false}, {100000, false}};
    int i = 0;
    for (auto c : cases) {
        KP_Driver* d = D(i++);
        d->nextTime = engine.clock.now + c.delay;
        d->flags |= kdrv::HasNext;
        detail::QueueByHorizon(d);
        EXPECT_EQ((d->flags & kdrv::InWheel) != 0, c.wheel) << c.delay;
        EXPECT_EQ((d->flags & kdrv::InHeap) != 0, !c.wheel) << c.delay;
    }
    EXPECT_EQ(engine.queues.wheelCount, 3);
    EXPECT_EQ(engine.queues.heapCount, 2);
    EXPECT_EQ(engine.queues.wheel[WheelSlot(5000 + kWheelSlots - 1)], Word(D(2)));
}

// An insert puts the driver at the head of its slot and a pop takes the head, so a slot works as a
// stack. The insert does not refuse a time one full turn later, so the choice by horizon has to be
// made before it.
TEST_F(Queues, SameSlotComesOutInReverseInsertionOrder) {
    KP_WheelInsert(7, D(0));
    KP_WheelInsert(7, D(1));
    KP_WheelInsert(7 + kWheelSlots, D(2));  // same slot, only the low ten bits count
    EXPECT_EQ(PopSlot(7), (std::vector<KP_Driver*>{D(2), D(1), D(0)}));
    EXPECT_EQ(engine.queues.wheelCount, 0);
}

TEST_F(Queues, HeapOrdersByTimeAndTwoTiesPopInInsertionOrder) {
    KP_FarQueueInsert(2000, D(1));
    KP_FarQueueInsert(2000, D(2));
    EXPECT_EQ(PopHeap(), D(1));
    EXPECT_EQ(PopHeap(), D(2));
    const int64_t times[] = {9000, 3000, 7000, 1500, 5000, 2500};
    for (int i = 0; i < 6; ++i) KP_FarQueueInsert(times[i], D(i));
    int64_t last = 0;
    for (int i = 0; i < 6; ++i) {
        // Entry 1 is the root. The time is read from the entry, because the drivers' nextTime is
        // not set here. The tops must run 1500, 2500, 3000, 5000, 7000, 9000.
        int64_t top = engine.queues.heap[1].time;
        EXPECT_LE(last, top);
        last = top;
        PopHeap();
    }
    EXPECT_EQ(engine.queues.heapCount, 0);
}

TEST_F(Queues, RemovalFromHeapPushesPoppedTiesBackReversed) {
    KP_FarQueueInsert(2000, D(0));
    KP_FarQueueInsert(2000, D(1));
    KP_FarQueueInsert(2000, D(2));
    KP_FarQueueInsert(5000, D(3));
    KP_RemoveFromFarHeap(D(2));
    D(2)->flags &= ~uint32_t(kdrv::InHeap);
    EXPECT_EQ(engine.queues.heapCount, 3);
    // D0 and D1 were popped before D2 and came back in reverse order.
    EXPECT_EQ(PopHeap(), D(1));
    EXPECT_EQ(PopHeap(), D(0));
    EXPECT_EQ(PopHeap(), D(3));
}

TEST_F(Queues, HeapGrowsForRecordsBeyondItsCapacity) {
    // Eight drivers plus the unused entry 0 make 9. For the same reason 20 records need a capacity
    // of 21 below.
    EXPECT_EQ(engine.queues.HeapCapacity(), 9);
    // Stimulator-like records the heap was not sized for.
    auto* extra = static_cast<KP_Driver*>(ModelArena().Allocate(sizeof(KP_Driver) * 20));
    for (int i = 0; i < 20; ++i) KP_FarQueueInsert(5000 + i, &extra[size_t(i)]);
    EXPECT_EQ(engine.queues.heapCount, 20);
    EXPECT_GE(engine.queues.HeapCapacity(), 21);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(PopHeap(), &extra[size_t(i)]);
    ASSERT_TRUE(KP_GrowFarHeap(5));
    // A request for 5 entries does not add just 5: the remainder 9 stays because growth so far
    // came in multiples of 300, as in 9, 309, 609. A large request differs: the next test asks for
    // 5000 and gets exactly that many.
    EXPECT_EQ(engine.queues.HeapCapacity() % 300, 9);
}

TEST_F(Queues, HeapSizedForTheDriversTakesTheFirstStimulatorsInPlace) {
    // The stimulators set before a run grow the heap past the drivers: the
    // entries stay where they are, and so does what they hold.
    const TimeQueues::HeapEntry* before = engine.queues.heap.data();
    KP_FarQueueInsert(3000, D(0));
    auto* extra = static_cast<KP_Driver*>(ModelArena().Allocate(sizeof(KP_Driver) * 40));
    for (int i = 0; i < 40; ++i) {
        // Two more than the count: one for the new entry and one for the unused entry 0. The first
        // pass asks for 3; after the last, 41 entries need a capacity of 42.
        ReserveFarHeap(engine.queues.heapCount + 2);
        KP_FarQueueInsert(4000 + i, &extra[size_t(i)]);
    }
    EXPECT_EQ(engine.queues.heap.data(), before);
    EXPECT_GE(engine.queues.HeapCapacity(), 42);
    EXPECT_EQ(PopHeap(), D(0));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(PopHeap(), &extra[size_t(i)]);
    // Far past that room it moves, keeping its entries.
    KP_FarQueueInsert(6000, D(1));
    KP_FarQueueInsert(5000, D(2));
    const int32_t capacity = engine.queues.HeapCapacity();
    ASSERT_TRUE(KP_GrowFarHeap(5000));
    EXPECT_EQ(engine.queues.HeapCapacity(), capacity + 5000);
    EXPECT_NE(engine.queues.heap.data(), before);
    EXPECT_EQ(PopHeap(), D(2));
    EXPECT_EQ(PopHeap(), D(1));
}

TEST_F(Queues, MovingBetweenQueuesKeepsOneMembership) {
    D(0)->nextTime = 10;
    KP_WheelInsert(10, D(0));
    KP_FarQueueInsert(5000, D(0));
    // Queued masks both queue bits, so equality with one bit proves the other is clear. An insert
    // into one queue takes the driver out of the other, or it would be popped twice.
    EXPECT_EQ(D(0)->flags & kdrv::Queued, uint32_t(kdrv::InHeap));
    EXPECT_EQ(engine.queues.wheelCount, 0);
    EXPECT_EQ(engine.queues.heapCount, 1);
    KP_WheelInsert(20, D(0));
    EXPECT_EQ(D(0)->flags & kdrv::Queued, uint32_t(kdrv::InWheel));
    EXPECT_EQ(engine.queues.heapCount, 0);
    EXPECT_EQ(engine.queues.wheelCount, 1);
}

// The result is the time under which the record was found: 100 for now, 150 for a later nextTime.
// A stale nextTime gives -1, yet the record is still unlinked, as the count of 0 shows. A record
// found nowhere also gives -1 but writes to the journal, so -1 alone does not tell the two apart.
TEST_F(Queues, RemoveFromTimeWheelReportsWhereItFoundTheRecord) {
    engine.clock.now = 100;
    D(0)->nextTime = 100;
    KP_WheelInsert(100, D(0));
    EXPECT_EQ(RemoveFromTimeWheel(D(0)), 100);
    D(1)->nextTime = 150;
    KP_WheelInsert(150, D(1));
    EXPECT_EQ(RemoveFromTimeWheel(D(1)), 150);
    D(2)->nextTime = 999;  // stale: it sits elsewhere
    KP_WheelInsert(300, D(2));
    EXPECT_EQ(RemoveFromTimeWheel(D(2)), -1);
    EXPECT_EQ(engine.queues.wheelCount, 0);
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    D(3)->flags |= kdrv::InWheel;  // claims to be queued, is not
    EXPECT_EQ(RemoveFromTimeWheel(D(3)), -1);
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], "Fast scheduler asssertion in Time 100, delta 0");
}

// Flushing an empty list changes nothing. Later D0 is listed twice but takes one wheel place, D1
// is passed over for lack of HasNext, and D2 at 50000 lies beyond the wheel and goes to the heap.
TEST_F(Queues, FlushPendingQueuesEachDriverOnce) {
    KP_FlushPendingTransactions();
    EXPECT_EQ(engine.queues.wheelCount, 0);
    D(0)->flags |= kdrv::HasNext;
    D(0)->nextTime = 10;
    D(1)->nextTime = 10;  // no next transaction: skipped
    D(2)->flags |= kdrv::HasNext;
    D(2)->nextTime = 50000;
    KP_AddPendingDriver(D(0));
    KP_AddPendingDriver(D(0));
    KP_AddPendingDriver(D(1));
    KP_AddPendingDriver(D(2));
    KP_FlushPendingTransactions();
    EXPECT_EQ(engine.queues.wheelCount, 1);
    EXPECT_EQ(engine.queues.heapCount, 1);
    EXPECT_TRUE(engine.activity.pendingDrivers.empty());
    KP_ResetFarHeapForRestart();
    EXPECT_EQ(D(2)->flags & kdrv::Queued, 0u);
    EXPECT_EQ(engine.queues.heapCount, 0);
}

TEST_F(Queues, PoolHandsOutBlocksOfHundred) {
    KP_FreeTransactionPool();
    ASSERT_TRUE(KP_InitTransactionPool());
    KP_Transaction* first = KP_NewTransaction();
    std::vector<KP_Transaction*> got{first};
    for (int i = 1; i < 100; ++i) got.push_back(KP_NewTransaction());
    // The first record of a block is handed out first and the other 99 from the end: got[i] is
    // first + 100 - i, so got[2] is first + 98.
    EXPECT_EQ(got[1], first + 99);
    EXPECT_EQ(got[2], first + 98);
    EXPECT_EQ(got[99], first + 1);
    EXPECT_EQ(engine.pool.blocks.size(), 1u);
    KP_NewTransaction();
    EXPECT_EQ(engine.pool.blocks.size(), 2u);
    KP_ReleaseTransaction(got[5]);
    EXPECT_EQ(KP_NewTransaction(), got[5]);
}

TEST_F(Queues, TransactionRecordOperations) {
    KP_Transaction* e = KP_NewTransaction();
    new (e) KP_Transaction(7, 1, 0xAA, 0xBB, 1, 42);
    EXPECT_EQ(e->time, int64_t((uint64_t(1) << 32) | 7));
    EXPECT_EQ(e->flags, kNullTransaction);
    EXPECT_EQ(e->valueLo, 0xAAu);
    EXPECT_EQ(e->valueHi, 0xBBu);
    D(0)->owner = 5;
    e->CopyTo(D(0));
    EXPECT_EQ(D(0)->nextSource, 42u);
    EXPECT_EQ(D(0)->owner, 5);  // the word after the slot stays
    KP_Transaction::operator delete(e);
    EXPECT_EQ(Ptr<KP_Transaction>(engine.pool.firstFree), e);
}

// Transport drops each pending transaction at or after the new time t. The result is 1 when even
// the first one goes, so that the new transaction becomes the first, and 0 otherwise. In the third
// case t equals the first time, 10, which is enough to drop it.
TEST_F(Queues, TransportPreemption) {
    struct Case {
        W pending;
        int64_t t;
        unsigned char result;
        W left;
    } cases[] = {
        {{{10, 1}, {20, 2}, {30, 3}}, 20, 0, {{10, 1}}},
        {{{10, 1}, {20, 2}, {30, 3}}, 5, 1, {}},
        {{{10, 1}, {20, 2}, {30, 3}}, 10, 1, {}},
        {{{10, 1}, {20, 2}, {30, 3}}, 31, 0, {{10, 1}, {20, 2}, {30, 3}}},
    };
    for (auto& c : cases) {
        KP_Driver* d = D(0);
        *d = KP_Driver{};
        Pending(d, c.pending);
        EXPECT_EQ(Transport(d, c.t), c.result) << c.t;
        EXPECT_EQ(Waveform(d), c.left) << c.t;
    }
}

// Inertial first drops what lies at or after t, then looks back from the end and keeps just the
// unbroken run equal to the new value. For 'b' at 40, pending a, b, b leaves both b's, while b, a,
// b leaves the last one.
TEST_F(Queues, InertialAndRejectPreemption) {
    // With now at 0, a reject time of 15 is also a window of 15: for t of 50 it opens at 35,
    // inclusive. So 35 and 40 go, 34 stays, and 36 stays because it holds the new value. These
    // rows expect 1 although the first transaction survives.
    engine.clock.now = 0;
    enum Kind { In8, In4, Rej };
    struct Case {
        const char* what;
        Kind kind;
        W pending;
        uint64_t value;
        int64_t t, rejectTime;
        unsigned char result;
        W left;
    } cases[] = {
        {"run of new value kept", In8, {{10, 'a'}, {20, 'b'}, {30, 'b'}}, 'b', 40, 0, 1, {{20, 'b'}, {30, 'b'}}},
        {"nothing matches", In8, {{10, 'a'}, {20, 'b'}, {30, 'b'}}, 'c', 40, 0, 1, {}},
        {"all match", In8, {{10, 'b'}, {20, 'b'}}, 'b', 40, 0, 0, {{10, 'b'}, {20, 'b'}}},
        {"broken run", In8, {{10, 'b'}, {20, 'a'}, {30, 'b'}}, 'b', 40, 0, 1, {{30, 'b'}}},
        {"later ones cut first", In8, {{10, 'a'}, {50, 'b'}}, 'b', 40, 0, 1, {}},
        {"reject window", Rej, {{20, 'a'}, {34, 'a'}, {35, 'a'}, {40, 'c'}}, 'b', 50, 15, 1, {{20, 'a'}, {34, 'a'}}},
        {"reject window keeps run", Rej, {{20, 'a'}, {36, 'b'}}, 'b', 50, 15, 1, {{20, 'a'}, {36, 'b'}}},
    };
    for (auto& c : cases) {
        KP_Driver* d = D(0);
        *d = KP_Driver{};
        Pending(d, c.pending);
        int64_t v8 = int64_t(c.value);
        int32_t v4 = int32_t(c.value);
        unsigned char r = c.kind == In8   ? Inertial(d, &v8, 0, c.t)
                          : c.kind == In4 ? Inertial4Bytes(d, &v4, 0, c.t)
                                          : Reject(d, &v8, 0, c.t, c.rejectTime);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(Waveform(d), c.left) << c.what;
    }
}

// The value of a 4-byte scalar is its low word: every form compares only
// that; on an 8-byte scalar the 8-byte form sees the high word.
TEST_F(Queues, FourByteValuesCompareLowWordsOnly) {
    KP_Driver* d = D(0);
    Pending(d, {{10, 5}});
    // A stray high word. On the 4-byte driver 5 still equals 5, so the transaction stays. On
    // driver 7 the same words make 0xDEAD00000005, which differs from 5, so the transaction goes.
    d->nextHi = 0xDEAD;
    int32_t v = 5;
    int64_t v8 = 5;
    EXPECT_EQ(Inertial4Bytes(d, &v, 0, 20), 0);
    EXPECT_EQ(Waveform(d), (W{{10, 5}}));
    EXPECT_EQ(Inertial(d, &v8, 0, 20), 0);
    EXPECT_EQ(Waveform(d), (W{{10, 5}}));
    KP_Driver* w = D(7);
    Pending(w, {{10, 5}});
    w->nextHi = 0xDEAD;
    EXPECT_EQ(Inertial(w, &v8, 0, 20), 1);
    EXPECT_EQ(Waveform(w), W{});
}

TEST_F(Queues, RetireTransactionsUpTo) {
    KP_Driver* d = D(0);
    Pending(d, {{10, 1}, {20, 2}, {30, 3}});
    KP_RetireTransactionsUpTo(d, 5);
    EXPECT_EQ(Waveform(d).size(), 3u);
    KP_RetireTransactionsUpTo(d, 20);
    EXPECT_EQ(d->curLo, 2u);
    EXPECT_EQ(Waveform(d), (W{{30, 3}}));
    // The null mark passes to the current value when the transaction matures, while the value word
    // still becomes 3. The null test returns the bit 0x8000, so compare its result with zero, not
    // with 1.
    d->nextFlags = kNullTransaction;
    KP_RetireTransactionsUpTo(d, 100);
    EXPECT_EQ(d->flags & kdrv::HasNext, 0u);
    EXPECT_EQ(d->curLo, 3u);
    EXPECT_EQ(KP_DriverIsNull(d), 0x8000u);
}

// Placement of assignments (built-in services and process-code bodies).
TEST_F(Queues, AssignmentPlacement) {
    engine.clock.now = 1000;
    KP_Driver* d = D(0);
    // Same value, no pending, no keep flag: nothing scheduled.
    KP_InertialOnDriver(d, 0, 5);
    EXPECT_EQ(d->flags & (kdrv::HasNext | kdrv::Queued), 0u);
    // With the keep flag: scheduled and marked quiet.
    d->flags |= kdrv::KeepSame;
    KP_InertialOnDriver(d, 0, 5);
    EXPECT_NE(d->flags & kdrv::HasNext, 0u);
    EXPECT_NE(d->flags & kdrv::Quiet, 0u);
    // The unlink must come before the reset, which clears the flags and links; the wheel would
    // otherwise still point to a driver that no longer knows it is queued.
    KP_UnlinkDriverFromTimeQueue(d);
    *d = KP_Driver{};
    // Zero delay: slot of now; the wheel's size: heap.
    KP_TransportOnDriver(d, 1, 0);
    EXPECT_EQ(engine.queues.wheel[WheelSlot(1000)], Word(d));
    KP_Driver* e = D(1);
    KP_TransportOnDriver(e, 1, kWheelSlots);
    EXPECT_NE(e->flags & kdrv::InHeap, 0u);
}

// A delay reaching past the last representable time (TIME'HIGH) places the
// transaction at that time, in the heap, instead of wrapping round to a
// negative time in the wheel, for every form that takes a delay.
TEST_F(Queues, DelayPastTheLastTimeLandsOnIt) {
    struct Case {
        const char* what;
        void (*assign)(KP_Driver* d);
    } cases[] = {
        {"transport", [](KP_Driver* d) { KP_TransportOnDriver(d, 1, INT64_MAX); }},
        {"inertial", [](KP_Driver* d) { KP_InertialOnDriver(d, 1, INT64_MAX - 3); }},
        {"fast", [](KP_Driver* d) { KP_AssignScalar4Fast(d, INT64_MAX, 1); }},
        {"waveform",
         [](KP_Driver* d) {
             WaveElement e{INT64_MAX, 0, 1, 0};
             KP_ScheduleTransportWaveform(d, 1, &e);
         }},
        {"composite",
         [](KP_Driver* d) {
             static const uint32_t v[2] = {1, 0};
             CompositeElement e{INT64_MAX, 0, v};
             KP_ScheduleWaveform(d, 1, &e, 0, 'T', 0);
         }},
    };
    int i = 0;
    for (auto& c : cases) {
        engine.clock.now = 1000;
        // Each form gets its own driver, so no earlier transaction interferes. The five forms use
        // D0 to D4, which leaves D5 for the check after the loop.
        KP_Driver* d = D(i++);
        c.assign(d);
        EXPECT_EQ(Waveform(d), (W{{kNoTime, 1}})) << c.what;
        EXPECT_EQ(d->flags & kdrv::Queued, uint32_t(kdrv::InHeap)) << c.what;
    }
    // A later element past the last time lands on it too.
    engine.clock.now = 1000;
    KP_Driver* d = D(i);
    WaveElement w[2] = {{5, 0, 1, 0}, {INT64_MAX, 0, 0, 0}};
    KP_ScheduleTransportWaveform(d, 2, w);
    EXPECT_EQ(Waveform(d), (W{{1005, 1}, {kNoTime, 0}}));
}

// D2 goes in after d, so the order D2, d, D1 shows that the second assignment left d where it was.
// Linking d again would have put it at the head.
TEST_F(Queues, InertialAtSameTimeKeepsQueuePlace) {
    engine.clock.now = 0;
    KP_Driver* d = D(0);
    KP_WheelInsert(10, D(1));
    KP_InertialOnDriver(d, 1, 10);
    KP_WheelInsert(10, D(2));
    KP_InertialOnDriver(d, 2, 10);  // overwrite in place
    EXPECT_EQ(Waveform(d), (W{{10, 2}}));
    EXPECT_EQ(PopSlot(10), (std::vector<KP_Driver*>{D(2), d, D(1)}));
}

// The assignment at 100 drops 105 and is appended behind 95. A driver is queued once, under its
// first transaction, so it stays in slot 95.
TEST_F(Queues, TransportAppendsAfterEarlierAndLeavesQueue) {
    engine.clock.now = 0;
    KP_Driver* d = D(0);
    KP_TransportOnDriver(d, 1, 95);
    KP_TransportOnDriver(d, 2, 105);
    KP_TransportOnDriver(d, 3, 100);
    EXPECT_EQ(Waveform(d), (W{{95, 1}, {100, 3}}));
    EXPECT_EQ(engine.queues.wheelCount, 1);
    EXPECT_EQ(engine.queues.wheel[95], Word(d));
}

// The current value is 0, so the first element, 0 at time 5, would change nothing and is dropped.
// The next one, 1 at 10, becomes the first pending transaction.
TEST_F(Queues, ThreeElementWaveform) {
    engine.clock.now = 0;
    KP_Driver* d = D(0);
    WaveElement e[3] = {{5, 0, 0, 0}, {10, 0, 1, 0}, {20, 0, 0, 0}};
    KP_ScheduleInertialWaveform(d, 3, e);
    EXPECT_EQ(Waveform(d), (W{{10, 1}, {20, 0}}));
    EXPECT_NE(d->flags & kdrv::InWheel, 0u);
}

TEST_F(Queues, NegativeDelaysAreRefused) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    engine.clock.now = 100;
    KP_Driver* d = D(0);
    // The refusal leaves no pending transaction and no queue place. This service throws, while
    // KP_ScheduleScalarElement below returns normally, so its callers have to look at the status.
    EXPECT_THROW(KP_TransportOnDriver(d, 1, -5), C_FatalError);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    EXPECT_EQ(d->flags & (kdrv::HasNext | kdrv::Queued), 0u);
    EXPECT_EQ(engine.queues.wheelCount, 0);
    WaveElement e{-1, 0, 1, 0};
    // Cleared by hand, or the ErrorStop of the first refusal would satisfy the next check.
    engine.process.status = 0;
    KP_ScheduleScalarElement(d, e);
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    EXPECT_EQ(engine.queues.wheelCount, 0);
    // The errors (each followed by its position line).
    auto errors = [&sink] {
        std::vector<journal::Entry> v;
        for (const journal::Entry& entry : sink.Entries())
            if (entry.kind == journal::Entry::Kind::Linked) v.push_back(entry);
        return v;
    };
    auto entries = errors();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Negative waveform time expression.");
    EXPECT_EQ(entries[0].identifier, "KERNEL_0033");
    // Two-step: order first, then sign.
    sink.Clear();
    // The times 5 and 5 do not rise, which gives KERNEL_0034; -1 and 5 do rise, but one is
    // negative, which gives KERNEL_0033.
    EXPECT_THROW(KP_ScheduleTwoStep(engine.tables.infos + 0, 1, 5, 2, 5), C_FatalError);
    EXPECT_THROW(KP_ScheduleTwoStep(engine.tables.infos + 0, 1, -1, 2, 5), C_FatalError);
    entries = errors();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].identifier, "KERNEL_0034");
    EXPECT_EQ(entries[1].identifier, "KERNEL_0033");
}

// The members of the assignment family share one placement and differ only
// where their contracts say so.
TEST_F(Queues, MembersDifferWhereTheirContractsSay) {
    engine.clock.now = 0;
    // B1 with an unchanged next time: the built-in forms leave the driver's
    // queue place, the composite form links it again at the head of its slot.
    for (bool composite : {false, true}) {
        // Each pass builds and releases its own model, so one form's queue order does not reach
        // the next. The last SetUp in this test is matched by the TearDown the fixture runs at the
        // end.
        SetUp();
        KP_Driver* d = D(0);
        KP_TransportOnDriver(d, 1, 10);
        // D1 goes in after d and so sits at the head of slot 10. If d keeps its place the pops
        // give D1, d; if it is linked again, d, D1.
        KP_WheelInsert(10, D(1));
        if (composite) {
            static const uint32_t v[2] = {2, 0};
            CompositeElement e{20, 0, v};
            KP_ScheduleWaveform(d, 1, &e, 0, 'T', 0);
        } else {
            KP_TransportOnDriver(d, 2, 20);
        }
        EXPECT_EQ(Waveform(d), (W{{10, 1}, {20, 2}}));
        EXPECT_EQ(PopSlot(10), composite ? (std::vector<KP_Driver*>{d, D(1)}) : (std::vector<KP_Driver*>{D(1), d}));
        TearDown();
    }
    // B2b drops the first element: the waveform services go on with the
    // next element, the composite form ends.
    for (bool composite : {false, true}) {
        SetUp();
        KP_Driver* d = D(0);
        KP_TransportOnDriver(d, 1, 10);  // queued at 10; the current value is 0
        if (composite) {
            static const uint32_t v0[2] = {0, 0}, v5[2] = {5, 0};
            CompositeElement e[2] = {{20, 0, v0}, {30, 0, v5}};
            // The element 0 at 20 removes the pending 1 at 10 and is itself dropped as equal to
            // the current 0. The composite form stops there, so 5 at 30 is not scheduled and the
            // driver leaves the queue.
            KP_ScheduleWaveform(d, 2, e, 0, 'I', 0);
            EXPECT_EQ(Waveform(d), W{});
        } else {
            WaveElement e[2] = {{20, 0, 0, 0}, {30, 0, 5, 0}};
            KP_ScheduleInertialWaveform(d, 2, e);
            EXPECT_EQ(Waveform(d), (W{{30, 5}}));
        }
        EXPECT_EQ(d->flags & kdrv::Queued, composite ? 0u : uint32_t(kdrv::InWheel));
        TearDown();
    }
    SetUp();
    // The fast form compares low words only and leaves the high word of the
    // next transaction as it was.
    KP_Driver* d = D(0);
    d->curLo = 7;
    d->curHi = 1;
    // Argument order differs within the family: here, as in the 8-byte form, the delay 5 comes
    // before the value 7, while KP_InertialOnDriver takes the value first.
    KP_AssignScalar4Fast(d, 5, 7);
    EXPECT_EQ(d->flags & kdrv::HasNext, 0u);
    KP_InertialOnDriver8Bytes(d, 5, 7, 0);  // a 4-byte scalar: the high word does not count
    EXPECT_EQ(d->flags & kdrv::HasNext, 0u);
    KP_Driver* w = D(7);
    w->curLo = 7;
    w->curHi = 1;
    KP_InertialOnDriver8Bytes(w, 5, 7, 0);  // an 8-byte scalar: it does
    EXPECT_EQ(Waveform(w), (W{{5, 7}}));
    KP_Driver* f = D(1);
    f->nextHi = 0xDEAD;
    KP_AssignScalar4Fast(f, 5, 9);
    EXPECT_EQ(Waveform(f), (W{{5, 9}}));
    EXPECT_EQ(f->nextHi, 0xDEADu);
    KP_Driver* s = D(2);
    s->nextHi = 0xDEAD;
    WaveElement e{5, 0, 9, 0};
    KP_ScheduleScalarElement(s, e);
    EXPECT_EQ(s->nextHi, 0u);
}
