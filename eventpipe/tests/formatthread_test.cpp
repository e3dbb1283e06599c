// The writers' formatting thread: a netlist's batches formatted on a thread
// of the writer's own write the bytes the caller's thread writes, whatever
// comes between them.
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common.h"
#include "platform/files.h"
#include "testsupport/testsupport.h"

using namespace eventpipe;
using namespace eptest;

namespace formatthread {
namespace {

const char* kInt = "i#7#integerrict-2147483648 2147483647 ";

// The setting the test found, set again at its end.
struct ThreadRestore {
    bool before = SetFormatThread(FormatThreadNow());
    ~ThreadRestore() { SetFormatThread(before); }
};

constexpr int kIds = 20000;         // std_logic signals 0 to kIds-1, a netlist's
constexpr int kInteger = kIds;      // an integer signal
constexpr int kFarLogic = 5000000;  // a std_logic signal beyond the writer's table

// What a script saw: each call's answer, GetTime's and GetDelta's values,
// and the file's bytes at each flush.
struct Seen {
    std::vector<int64_t> answers;
    std::vector<std::string> flushed;
    std::string file;
};

// A run of calls made from `seed`, mostly batches of a netlist's std_logic
// values of every size (one record to more than the ring's part) at deltas
// and times that move on, with every other call between them: batches
// holding one record that is not plain (an integer, a code past the type,
// an id beyond the table), single records, times set again and advanced by
// nothing, skipped deltas, end markers, flushes, GetTime and GetDelta, and
// late in the run a signal registered anew.  `records` is about how many
// values it writes.
void RunScript(IEventsStreamWrite& w, const std::filesystem::path& p, uint32_t seed, size_t records, Seen& seen) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto answer = [&](int64_t a) { seen.answers.push_back(a); };
    answer(w.BeginHeader());
    answer(w.DeclareSignal(0, "first", -1, 0, kModeSignal, INT64_MAX));
    answer(w.BeginEvents());
    for (int id = 0; id < kIds; ++id) answer(w.RegisterSignalType(id, kStdLogicType));
    answer(w.RegisterSignalType(kInteger, kInt));
    answer(w.RegisterSignalType(kFarLogic, kStdLogicType));
    int64_t time = 0;
    uint32_t delta = 0;
    bool registered = false;
    std::vector<ValueRecord> batch;
    for (size_t written = 0; written < records;) {
        const uint32_t roll = pick(1000);
        if (roll < 700) {
            // A netlist's batch: sizes of one record to several thousand,
            // now and then more than a ring's part.
            const uint32_t kind = pick(10);
            const size_t n = kind < 3   ? 1 + pick(16)
                             : kind < 8 ? 1 + pick(5000)
                             : kind < 9 ? 4096
                                        : 30000 + pick(40000);
            batch.resize(n);
            for (auto& r : batch) r = ValueRecord{int(pick(kIds)), pick(9)};
            answer(w.WriteValues(batch.data(), batch.size()));
            written += n;
        } else if (roll < 760) {
            const int64_t step = pick(3) * 1000;  // at times the same time again
            if (step != 0) delta = 0;
            time += step;
            answer(w.SetTime(time));
        } else if (roll < 790) {
            const int64_t step = pick(3) * 500;
            if (step != 0) delta = 0;
            time += step;
            answer(w.AdvanceTime(step));
        } else if (roll < 880) {
            delta += pick(3);
            answer(w.SetDelta(delta));
        } else if (roll < 920) {
            // One record that is not plain somewhere in a batch, now and
            // then one of more than a ring's part.
            batch.resize(pick(4) == 0 ? 33000 + pick(40000) : 1 + pick(3000));
            for (auto& r : batch) r = ValueRecord{int(pick(kIds)), pick(9)};
            ValueRecord& odd = batch[pick(uint32_t(batch.size()))];
            switch (pick(4)) {
            case 0: odd = ValueRecord{kInteger, uint32_t(int32_t(pick(2000)) - 1000)}; break;
            case 1: odd.value = 9; break;
            case 2: odd = ValueRecord{kFarLogic, pick(9)}; break;
            default: odd.value = 10; break;
            }
            answer(w.WriteValues(batch.data(), batch.size()));
            written += batch.size();
        } else if (roll < 950) {
            const uint32_t v = pick(9);
            answer(w.WriteValue(int(pick(kIds)), &v));
            ++written;
        } else if (roll < 965) {
            answer(EndAndContinue(&w));
        } else if (roll < 970) {
            answer(w.Flush());
            seen.flushed.push_back(testsupport::ReadFile(p));
        } else if (roll < 985) {
            answer(*w.GetTime());
            answer(w.GetDelta());
        } else if (roll < 990 && written > records * 3 / 4 && !registered) {
            // A signal registered late: from then on the ids below the
            // highest do not all have their short record.
            answer(w.RegisterSignalType(kIds + 10, kStdLogicType));
            registered = true;
        } else {
            std::string why;
            answer(WriteFailed(&w, &why));
        }
    }
    answer(w.End());
}

// The script written to `p` with the formatting thread or without it.
Seen WriteScript(const std::filesystem::path& p, bool thread, uint32_t seed, size_t records) {
    SetFormatThread(thread);
    Seen seen;
    IEventsStreamWrite* w = CreateStreamWrite(p.c_str());
    EXPECT_NE(w, nullptr) << LastStreamError();
    if (!w) return seen;
    RunScript(*w, p, seed, records, seen);
    std::string why;
    EXPECT_FALSE(WriteFailed(w, &why)) << why;
    seen.answers.push_back(w->Release());
    seen.file = testsupport::ReadFile(p);
    return seen;
}

}  // namespace
}  // namespace formatthread

using namespace formatthread;

// Scripts of a few million records, each written with the thread and
// without: the same answers, the same bytes at every flush and at the end;
// the thread took batches.
TEST(FormatThread, WritesTheBytesTheCallersThreadWrites) {
    testsupport::ScratchDir dir;
    ThreadRestore restore;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        const Seen alone = WriteScript(dir / "alone.evs", false, seed, 3000000);
        const uint64_t before = BatchesFormattedOnThreads();
        const Seen threaded = WriteScript(dir / "threaded.evs", true, seed, 3000000);
        EXPECT_GT(BatchesFormattedOnThreads() - before, 100u);
        EXPECT_GT(alone.file.size(), size_t(8) << 20) << "several blocks";
        EXPECT_EQ(alone.answers, threaded.answers);
        ASSERT_EQ(alone.flushed.size(), threaded.flushed.size());
        for (size_t i = 0; i < alone.flushed.size(); ++i) EXPECT_TRUE(alone.flushed[i] == threaded.flushed[i]) << i;
        EXPECT_TRUE(alone.file == threaded.file);
        EXPECT_NE(alone.file.find("$ENDWAVE"), std::string::npos);
    }
}

// Calls out of order while batches wait for the thread: the same answers
// and the same file as without it; a refused delta leaves the stream going,
// the others end it.
TEST(FormatThread, CallsOutOfOrderAreAnsweredAsWithoutIt) {
    testsupport::ScratchDir dir;
    ThreadRestore restore;
    struct Case {
        const char* name;
        std::function<bool(IEventsStreamWrite&)> call;
        bool failed;
    };
    const Case cases[] = {
        {"earlier time", [](IEventsStreamWrite& w) { return w.SetTime(int64_t(999)); }, true},
        {"smaller delta", [](IEventsStreamWrite& w) { return w.SetDelta(1); }, true},
        {"negative advance", [](IEventsStreamWrite& w) { return w.AdvanceTime(int64_t(-1)); }, true},
        {"delta past 2^31", [](IEventsStreamWrite& w) { return w.SetDelta(0x80000000u); }, false},
        {"advance past the largest time", [](IEventsStreamWrite& w) { return w.AdvanceTime(INT64_MAX); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string files[2];
        for (int thread = 0; thread < 2; ++thread) {
            SetFormatThread(thread != 0);
            const auto p = dir / fmt::format("order{}.evs", thread);
            IEventsStreamWrite* w = CreateStreamWrite(p.c_str());
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(w->BeginEvents());
            for (int id = 0; id < kIds; ++id) ASSERT_TRUE(w->RegisterSignalType(id, kStdLogicType));
            std::vector<ValueRecord> batch(4000);
            // Past the first block, at time 1000, delta 2.
            for (int k = 0; k < 200; ++k) {
                ASSERT_TRUE(w->SetTime(int64_t(k / 3) * 10));
                for (size_t i = 0; i < batch.size(); ++i)
                    batch[i] = ValueRecord{int((i * 7 + k) % kIds), uint32_t(i % 9)};
                ASSERT_TRUE(w->WriteValues(batch.data(), batch.size()));
            }
            ASSERT_TRUE(w->SetTime(int64_t(1000)));
            ASSERT_TRUE(w->SetDelta(2));
            ASSERT_TRUE(w->WriteValues(batch.data(), batch.size()));
            EXPECT_FALSE(c.call(*w));
            std::string why;
            EXPECT_EQ(WriteFailed(w, &why), c.failed);
            if (c.failed) EXPECT_EQ(why, "a call came out of order");
            EXPECT_EQ(*w->GetTime(), 1000);
            EXPECT_EQ(w->GetDelta(), 2u);
            EXPECT_EQ(w->WriteValues(batch.data(), batch.size()), !c.failed);
            EXPECT_EQ(w->Release(), !c.failed);
            files[thread] = testsupport::ReadFile(p);
        }
        EXPECT_GT(files[0].size(), size_t(2) << 20);
        EXPECT_TRUE(files[0] == files[1]);
    }
}

// A write that fails while the thread formats (the disk full at 3 and 9
// MiB, and at once): a later call refused, the end false, the reason the
// system's, the release false, and the file the bytes written without the
// thread.  (Which of the earlier markers are struck out when the disk
// fills depends on the block writer's commits, which run beside its
// writes: the markers are compared unstruck.)
TEST(FormatThread, WriteFailuresShowAtALaterCall) {
    testsupport::ScratchDir dir;
    ThreadRestore restore;
    for (uint64_t budget : {uint64_t(0), uint64_t(3) << 20, uint64_t(9) << 20}) {
        SCOPED_TRACE(fmt::format("budget {}", budget));
        std::string files[2];
        for (int thread = 0; thread < 2; ++thread) {
            SetFormatThread(thread != 0);
            const auto p = dir / fmt::format("full{}.evs", thread);
            plat::SetWriteFaultAfter(budget);
            IEventsStreamWrite* w = CreateStreamWrite(p.c_str());
            ASSERT_NE(w, nullptr);
            w->BeginEvents();
            for (int id = 0; id < kIds; ++id) w->RegisterSignalType(id, kStdLogicType);
            std::vector<ValueRecord> batch(6000);
            bool refused = false;
            for (int k = 0; k < 500; ++k) {
                refused = !w->SetTime(int64_t(k) * 10) || refused;
                for (size_t i = 0; i < batch.size(); ++i)
                    batch[i] = ValueRecord{int((i * 13 + k) % kIds), uint32_t(k % 9)};
                refused = !w->WriteValues(batch.data(), batch.size()) || refused;
                if (k % 50 == 49) EndAndContinue(w);
            }
            EXPECT_TRUE(refused);
            EXPECT_FALSE(w->End());
            std::string why;
            EXPECT_TRUE(WriteFailed(w, &why));
            EXPECT_EQ(why, std::strerror(ENOSPC));
            EXPECT_FALSE(w->Release());
            EXPECT_NE(LastStreamError().find(std::strerror(ENOSPC)), std::string::npos) << LastStreamError();
            plat::SetWriteFaultAfter(std::nullopt);
            files[thread] = testsupport::ReadFile(p);
        }
        for (std::string& file : files)
            for (size_t at = 0; (at = file.find(";ENDWAVE", at)) != std::string::npos; ++at) file[at] = '$';
        EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " and " << files[1].size() << " bytes";
    }
}

// The setting: the default where the process may run on three processors
// or more, SetFormatThread answering the one before.
TEST(FormatThread, SettingAnswersTheOneBefore) {
    ThreadRestore restore;
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(FormatThreadNow(), CPU_COUNT(&set) >= 3);
    SetFormatThread(true);
    EXPECT_TRUE(SetFormatThread(false));
    EXPECT_FALSE(SetFormatThread(true));
}
