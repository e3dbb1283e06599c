// One process writes and grows a stream while another follows it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "common.h"
#include "testsupport/testsupport.h"

using namespace eventpipe;
using namespace eptest;

namespace {

// The 40 batches give 12,000 records. Seven records share a time and 300 is not a multiple of
// seven, so a batch can end in the middle of a time and the next one carries on there.
constexpr int kBatches = 40;
constexpr int kPerBatch = 300;

// The events the writer produces, in order.
std::vector<Event> Script() {
    // Each group of seven records has one time: the first three at delta 0, the other four at
    // delta 1. Ids cycle through 0, 1 and 2, so an id can recur at the same time and delta, as id
    // 0 does at n = 3 and n = 6. A follower therefore has to count records; time, delta and id do
    // not identify one.
    std::vector<Event> out;
    int64_t t = 0;
    for (int b = 0; b < kBatches; ++b) {
        for (int k = 0; k < kPerBatch; ++k) {
            int n = b * kPerBatch + k;
            int delta = 0;
            if (n % 7 == 0) t += 1 + n % 3;
            if (n % 7 >= 3) delta = 1;  // deltas never go down within a time
            int id = n % 3;
            std::vector<unsigned char> v = id == 2 ? Bytes<int32_t>(n) : Bytes<uint32_t>(uint32_t(n % 9));
            out.push_back(Event{t, delta, id, v});
        }
    }
    return out;
}

// The writer waits for the follower to have seen each of its first batches,
// so the test shows following a growing file however the processes are
// scheduled; later batches run freely.
constexpr int kAcknowledged = 3;

// Runs in the forked child and leaves through _exit, which skips the exit handlers and stdio
// buffers inherited from the test process. The status tells the parent what failed: 2 creating, 3
// the header or the ready byte, 4 a batch or its acknowledgement, 5 the release, which replaces a
// 4.
[[noreturn]] void RunWriter(const std::string& path, int readyFd, int ackFd) {
    int code = 0;
    auto script = Script();
    IEventsStreamWrite* w = CreateStreamWrite(path.c_str());
    if (!w) _exit(2);
    int64_t zero = 0;
    bool ok = w->BeginHeader() && w->DeclareSignal(0, "a", -1, 0, kModeOut, zero) &&
              w->DeclareSignal(1, "b", -1, 1, kModeOut, zero) && w->DeclareSignal(2, "n", -1, 2, kModeOut, zero) &&
              w->RegisterSignalType(0, kStdLogicType) && w->RegisterSignalType(1, kStdLogicType) &&
              w->RegisterSignalType(2, "i#7#integerrict-2147483648 2147483647 ") && w->BeginEvents() && w->End();
    // The reader refuses a stream without an end marker, so the ready byte goes out after End.
    char c = 'r';
    if (!ok || write(readyFd, &c, 1) != 1) _exit(3);
    size_t i = 0;
    for (int b = 0; b < kBatches && ok; ++b) {
        ok = w->Reopen();
        for (int k = 0; k < kPerBatch && ok; ++k, ++i) {
            const Event& e = script[i];
            ok = w->SetTime(e.time) && w->SetDelta(uint32_t(e.delta)) && w->WriteValue(e.id, e.value.data());
        }
        ok = ok && w->End();
        if (b < kAcknowledged) {
            // Blocks until the follower answers. If the parent dies, read returns 0 and the writer
            // stops instead of hanging, which is why the child closed its own copy of acks[1].
            char ack;
            if (read(ackFd, &ack, 1) != 1) ok = false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (!ok) code = 4;
    if (!w->Release()) code = 5;
    _exit(code);
}

TEST(EventStreamFollow, AnotherProcessSeesEveryEventExactlyOnce) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "growing.evs").string();
    int fds[2], acks[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(pipe(acks), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        close(acks[1]);
        RunWriter(path, fds[1], acks[0]);
    }
    // With the parent's copy of the write end closed, the read below returns 0 rather than
    // blocking if the child exits early.
    close(fds[1]);
    close(acks[0]);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);

    auto r = Open(path);
    ASSERT_TRUE(r) << LastStreamError();
    std::vector<Event> seen;
    int64_t lastTime = 0;
    size_t atLast = 0;
    const auto expected = Script();
    std::set<int64_t> endTimes{*r->GetEndTime()};
    int acksSent = 0;
    // Reads on from where the last pass stopped: it seeks to the milestone at or before lastTime,
    // drops earlier times, then drops the atLast records already taken at lastTime itself. Batch 0
    // ends at n = 299, the sixth record of time 85; a pass that stops there leaves atLast = 6, and
    // the next one skips six and takes n = 300, also at time 85.
    auto collect = [&] {
        if (!r->SeekMilestone(lastTime)) return;
        size_t skip = atLast;
        for (;;) {
            int id = r->NextEvent();
            if (id == -1) break;
            int64_t t = *r->GetTime();
            if (t < lastTime) continue;
            if (t == lastTime && skip > 0) {
                --skip;
                continue;
            }
            unsigned char buf[8] = {};
            ASSERT_TRUE(r->GetEventValue(buf));
            seen.push_back(Event{t, r->GetDelta(), id, std::vector<unsigned char>(buf, buf + 8)});
            if (t == lastTime)
                ++atLast;
            else {
                lastTime = t;
                atLast = 1;
            }
        }
    };
    bool exited = false;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Polled before Refresh, so once the exit is noticed, the refresh that follows sees the
        // finished file. The flag keeps waitpid from being called again for a child already
        // reaped.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
        }
        ASSERT_TRUE(r->Refresh()) << LastStreamError();
        bool grew = endTimes.insert(*r->GetEndTime()).second;
        collect();
        (void)grew;
        // Acknowledge each of the first batches once its end is visible.
        while (acksSent < kAcknowledged && *r->GetEndTime() >= expected[size_t(acksSent + 1) * kPerBatch - 1].time) {
            // The writer is held until this byte, so the end of an acknowledged batch is in
            // endTimes before the next batch can begin. Batch 0 is acknowledged when the end time
            // reaches 85, the time of record 299.
            char ack = 'a';
            ASSERT_EQ(write(acks[1], &ack, 1), 1);
            ++acksSent;
        }
        if (exited && seen.size() >= expected.size()) break;
        if (exited && *r->GetEndTime() == expected.back().time) {
            // One last look after the writer closed.
            ASSERT_TRUE(r->Refresh());
            collect();
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the follower did not keep up: " << seen.size() << " events, end " << *r->GetEndTime() << ", writer "
            << (exited ? "exited " + std::to_string(status) : std::string("running"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(acks[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(seen == expected);
    // Three acknowledged batches give three different ends. The fourth is the end of the empty
    // stream or, if batch 0 was finished before Open, the end of the last batch.
    EXPECT_GE(endTimes.size(), size_t(kAcknowledged) + 1) << "the follower should have seen the stream grow";
    // A reader opened afresh sees the same events.
    auto again = Open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(AllEvents(again.get()).size(), expected.size());
    EXPECT_GT(GetNextMilestone(again.get(), 0), 0);
}

}  // namespace

// A reader in the same process follows a writer whose blocks go to the file
// in the background (the stream is several blocks long, each batch over a
// block): every Refresh succeeds, a batch is visible as soon as End returns,
// and every record arrives exactly once, whole and in order.
TEST(EventStreamFollow, AThreadFollowsBlocksWrittenInTheBackground) {
    testsupport::ScratchDir dir;
    std::string path = (dir / "background.evs").string();
    constexpr int kSignals = 100;
    constexpr int kStepsPerBatch = 3000;  // 300,000 records, about 1.7 MB
    constexpr int kBatches = 4;
    auto code = [](int64_t step, int id) { return uint32_t((step + id) % 9); };

    IEventsStreamWrite* w = CreateStreamWrite(path.c_str());
    ASSERT_NE(w, nullptr);
    bool ready = w->BeginEvents();
    for (int id = 0; id < kSignals && ready; ++id) ready = w->RegisterSignalType(id, kStdLogicType);
    ASSERT_TRUE(ready && w->End());

    std::atomic<int64_t> ended{-1};  // the last step of the last batch whose End returned
    std::atomic<bool> writerOk{true};
    std::thread writer([&] {
        bool ok = true;
        for (int b = 0; b < kBatches && ok; ++b) {
            ok = w->Reopen();
            for (int64_t step = int64_t(b) * kStepsPerBatch; step < int64_t(b + 1) * kStepsPerBatch && ok; ++step) {
                ok = w->SetTime(step * 10);
                for (int id = 0; id < kSignals && ok; ++id) {
                    uint32_t v = code(step, id);
                    ok = w->WriteValue(id, &v);
                }
            }
            ok = ok && w->End();
            // Stored after End has returned, so a step read from here belongs to a batch that must
            // be visible.
            if (ok) ended.store(int64_t(b + 1) * kStepsPerBatch - 1);
        }
        writerOk.store(ok);
    });

    auto r = Open(path);
    ASSERT_TRUE(r) << LastStreamError();
    int64_t nextStep = 0;  // every record of earlier steps was seen
    int refreshes = 0;
    bool following = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (following) {
        // Read before Refresh: a batch that ends in between may show early, but one counted here
        // has to show. Read afterwards, it could demand a batch the refresh had no chance to see.
        // The loop condition uses the same value, so a complete pass follows the last End.
        int64_t endedBefore = ended.load();
        following = endedBefore < int64_t(kBatches) * kStepsPerBatch - 1;
        ASSERT_TRUE(r->Refresh()) << LastStreamError();
        ++refreshes;
        int64_t endTime = *r->GetEndTime();
        ASSERT_GE(endTime, endedBefore * 10) << "an ended batch is not visible";
        // The steps up to the end marker are whole: read those not seen yet.
        int64_t from = nextStep * 10;
        ASSERT_TRUE(r->SeekMilestone(from));
        int64_t step = -1;
        int id = -1;
        for (int got; (got = r->NextEvent()) != -1;) {
            int64_t t = *r->GetTime();
            if (t < from) continue;
            // step starts at -1, so the first record opens a step too, which must be nextStep.
            // Each later step must directly follow one that reached id 99.
            if (t != step * 10) {
                ASSERT_EQ(id, step < 0 ? -1 : kSignals - 1) << "step " << step << " was cut short";
                ASSERT_EQ(t, (step < 0 ? nextStep : step + 1) * 10);
                step = t / 10;
                id = -1;
            }
            ASSERT_EQ(got, id + 1) << "at step " << step;
            id = got;
            uint32_t v = 99;
            ASSERT_TRUE(r->GetEventValue(&v));
            ASSERT_EQ(v, code(step, id)) << "step " << step << " id " << id;
        }
        if (step >= 0) {
            ASSERT_EQ(id, kSignals - 1) << "step " << step << " was cut short";
            ASSERT_EQ(step * 10, endTime);
            // After batch 0, for example, endTime is 29990, step is 2999 and nextStep becomes
            // 3000.
            nextStep = step + 1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the follower did not keep up at step " << nextStep;
    }
    // The join comes before Release because the thread uses w until it ends.
    writer.join();
    EXPECT_TRUE(writerOk.load());
    EXPECT_EQ(nextStep, int64_t(kBatches) * kStepsPerBatch);
    EXPECT_GE(refreshes, 2);
    EXPECT_TRUE(w->Release());
}
