// The named stream holds the kernel's calls back until the header is
// written, then replays them: an end and the reopening after it are dropped
// together, whatever other calls came between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "namedstream.h"

namespace {

// Records the calls that reach the file's writer, one word each.
class Recorder : public eventpipe::IEventsStreamWrite {
public:
    uint32_t AddRef() override { return 1; }
    bool Release() override { return true; }
    bool BeginHeader() override { return Note("H"); }
    bool BeginEvents() override { return Note("B"); }
    bool DeclareSignal(int id, const char*, int, int, int, const int64_t&) override { return Note(fmt::format("D{}", id)); }
    bool DeclareBus(int, int, const char*, int, int, int, const int64_t&) override { return false; }
    bool AddTimedAttribute(int, const int64_t&, const char*, const char*) override { return false; }
    bool SetSignalAttribute(int, const char*, const char*) override { return false; }
    bool RegisterSignalType(int id, const char*) override { return Note(fmt::format("T{}", id)); }
    bool AdvanceTime(const int64_t&) override { return false; }
    bool SetTime(const int64_t& t) override { return Note(fmt::format("S{}", t)); }
    const int64_t* GetTime() override { return &time_; }
    bool SetDelta(uint32_t d) override { return Note(fmt::format("d{}", d)); }
    uint32_t GetDelta() override { return 0; }
    bool WriteValue(int id, const void*) override { return Note(fmt::format("V{}", id)); }
    bool End() override { return Note("E"); }
    bool Reopen() override { return Note("R"); }
    bool Flush() override { return true; }
    const char* GetFileName() override { return ""; }

    std::string calls;

private:
    bool Note(const std::string& word) {
        calls += calls.empty() ? word : " " + word;
        return true;
    }
    int64_t time_ = 0;
};

// The id a "v" at place `k` of `script` writes a value for: the last type's
// before it (its place), or its own place where no type came before it.
int LastTypeId(const std::string& script, size_t k) {
    const size_t t = script.rfind('T', k);
    return int(t == std::string::npos ? k : t);
}

// Sends the calls of `script` ("E", "R", "T", "V", "S", "d", one letter
// each, the ids and times by their place; "v" a value for the last type's
// id) to the stream before its header: those from place `from` to place
// `to`.
void Send(simrun::NamedStream& stream, const std::string& script, size_t from = 0, size_t to = SIZE_MAX) {
    for (size_t k = from; k < std::min(to, script.size()); ++k) {
        const uint32_t value = 3;
        switch (script[k]) {
        case 'v': ASSERT_TRUE(stream.WriteValue(LastTypeId(script, k), &value)); break;
        case 'E': ASSERT_TRUE(stream.End()); break;
        case 'R': ASSERT_TRUE(stream.Reopen()); break;
        case 'T': ASSERT_TRUE(stream.RegisterSignalType(int(k), "e#3#bitc2 01")); break;
        case 'V': ASSERT_TRUE(stream.WriteValue(int(k), &value)); break;
        case 'S': ASSERT_TRUE(stream.SetTime(int64_t(k))); break;
        case 'd': ASSERT_TRUE(stream.SetDelta(uint32_t(k))); break;
        case 'C': ASSERT_TRUE(stream.EndAndContinue()); break;
        default: FAIL() << script[k];
        }
    }
}

// What the writer gets after the header: the calls as they came, but a
// reopening drops the latest end when no reopening came after that end (the
// calls between them stay), and is dropped with it.
std::string Replayed(const std::string& script) {
    std::vector<std::string> held;
    size_t end = SIZE_MAX;  // the end no reopening followed yet
    auto endCall = [&] {
        end = held.size();
        held.push_back("E");
    };
    auto reopen = [&] {
        if (end != SIZE_MAX) {
            held.erase(held.begin() + std::ptrdiff_t(end));
            end = SIZE_MAX;
        } else {
            held.push_back("R");
        }
    };
    for (size_t k = 0; k < script.size(); ++k) {
        switch (script[k]) {
        case 'E': endCall(); break;
        case 'R': reopen(); break;
        case 'C':  // an end and its reopening
            endCall();
            reopen();
            break;
        case 'v': held.push_back(fmt::format("V{}", LastTypeId(script, k))); break;
        default: held.push_back(fmt::format("{}{}", script[k], k));
        }
    }
    std::string calls = "H D0 B";
    for (const std::string& h : held) calls += " " + h;
    return calls;
}

// The calls the writer gets from the stream that holds `script`; where
// `expected` is given, the stream is told to expect so many scalars after
// the first `told` calls of the script.
std::string Published(const std::string& script, std::optional<size_t> expected = std::nullopt, size_t told = 0) {
    Recorder file;
    simrun::NamedStream stream(&file);
    EXPECT_TRUE(stream.BeginEvents());
    if (expected) {
        Send(stream, script, 0, told);
        stream.ExpectScalars(*expected);
        Send(stream, script, told);
    } else {
        Send(stream, script);
    }
    BSimul::TracedObjects one;
    one.Add("top/s", std::vector<int>{0});
    EXPECT_TRUE(stream.Publish(
        std::move(one), [](int) { return std::string(); }, 1, -1));
    return file.calls;
}

TEST(NamedStream, AnEndFollowedByAReopeningIsDropped) {
    struct Case {
        const char* script;
        const char* calls;
    };
    const Case cases[] = {
        {"", "H D0 B"},
        {"E", "H D0 B E"},
        {"ER", "H D0 B"},
        {"RTVE", "H D0 B R T1 V2 E"},
        // Tracing signal after signal: one reopening, one end.
        {"RTVERTVERTVE", "H D0 B R T1 V2 T5 V6 T9 V10 E"},
        {"ESR", "H D0 B S1"},
        {"ESRR", "H D0 B S1 R"},
        {"EERR", "H D0 B E R"},
        {"EER", "H D0 B E"},
        {"ETEdR", "H D0 B E T1 d3"},
        {"RECTE", "H D0 B R E T3 E"},
        // A marker while the calls are held leaves an end before it held.
        {"ECR", "H D0 B E R"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Published(c.script), c.calls) << c.script;
        EXPECT_EQ(Replayed(c.script), c.calls) << c.script;
    }
}

TEST(NamedStream, ScriptsOfEveryKindReplayAsHeld) {
    std::mt19937 random(7);
    const std::string letters = "EEERRRTVSdC";
    for (int n = 0; n < 2000; ++n) {
        std::string script;
        for (size_t length = random() % 14; script.size() < length;) script += letters[random() % letters.size()];
        EXPECT_EQ(Published(script), Replayed(script)) << script;
    }
}

// Told to expect scalars (none, fewer than the calls, as many, many more),
// before the first call or between any two: the same calls are replayed.
TEST(NamedStream, ExpectedScalarsReplayTheSameCalls) {
    std::mt19937 random(11);
    const std::string letters = "EEERRRTVSdC";
    for (int n = 0; n < 500; ++n) {
        std::string script;
        for (size_t length = random() % 14; script.size() < length;) script += letters[random() % letters.size()];
        for (size_t expected : {0, 1, 3, 1000}) {
            const size_t told = random() % (script.size() + 1);
            EXPECT_EQ(Published(script, expected, told), Replayed(script)) << script << " told " << expected << " at " << told;
        }
    }
}

// A value for the id of the type just registered (each traced scalar's
// registration) is held with the type, and replayed as the two calls; any
// call between them, an end or a value of another id keeps them apart.
TEST(NamedStream, TypesAndTheirFirstValuesReplayAsHeld) {
    struct Case {
        const char* script;
        const char* calls;
    };
    const Case cases[] = {
        {"Tv", "H D0 B T0 V0"},
        {"RTvTvE", "H D0 B R T1 V1 T3 V3 E"},
        {"TvvTv", "H D0 B T0 V0 V0 T3 V3"},
        {"TEv", "H D0 B T0 E V0"},
        {"TERv", "H D0 B T0 V0"},
        {"TSv", "H D0 B T0 S1 V0"},
        {"TVv", "H D0 B T0 V1 V0"},
        {"TRv", "H D0 B T0 R V0"},
        {"ETvR", "H D0 B T1 V1"},
        {"v", "H D0 B V0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Published(c.script), c.calls) << c.script;
        EXPECT_EQ(Replayed(c.script), c.calls) << c.script;
        EXPECT_EQ(Published(c.script, 1000), c.calls) << c.script;
    }
    std::mt19937 random(13);
    const std::string letters = "EERRTvvTvVSdC";
    for (int n = 0; n < 2000; ++n) {
        std::string script;
        for (size_t length = random() % 16; script.size() < length;) script += letters[random() % letters.size()];
        const size_t expected = random() % 4 == 0 ? 0 : 1000;
        const size_t told = random() % (script.size() + 1);
        EXPECT_EQ(Published(script, expected, told), Replayed(script)) << script;
    }
}

// The header takes the signals: the caller's set is left empty.
TEST(NamedStream, PublishTakesTheSignals) {
    Recorder file;
    simrun::NamedStream stream(&file);
    BSimul::TracedObjects two;
    two.Add("top/a", std::vector<int>{0});
    two.Add("top/b", std::vector<int>{1});
    ASSERT_TRUE(stream.Publish(
        std::move(two), [](int) { return std::string(); }, 2, -1));
    EXPECT_EQ(file.calls, "H D0 D1");
    EXPECT_EQ(two.Count(), 0u);
    EXPECT_TRUE(two.text.empty());
    EXPECT_TRUE(two.scalars.empty());
    two.Add("top/c", std::vector<int>{2});
    EXPECT_EQ(two.Path(0), "top/c");
}

// Records what the held calls carry: each type's text, each value's words
// (two for an id whose type is TIME, physical or floating-point, one
// otherwise), each time and delta.
class PayloadRecorder : public Recorder {
public:
    bool RegisterSignalType(int id, const char* text) override { return Add(fmt::format("T{}:{}", id, text)); }
    bool SetTime(const int64_t& t) override { return Add(fmt::format("S{}", t)); }
    bool SetDelta(uint32_t d) override { return Add(fmt::format("d{}", d)); }
    bool WriteValue(int id, const void* value) override {
        uint64_t word = 0;
        std::memcpy(&word, value, id % 2 ? 8 : 4);
        return Add(fmt::format("V{}:{:x}", id, word));
    }
    std::string payloads;

private:
    bool Add(const std::string& word) {
        payloads += payloads.empty() ? word : " " + word;
        return true;
    }
};

TEST(NamedStream, HeldCallsKeepTheirTextsValuesTimesAndDeltas) {
    // Odd ids are wide (their texts begin with t, f or h): all eight bytes
    // of their values are kept; even ids keep four.
    struct Case {
        int id;
        const char* text;
        uint64_t value;
        int64_t time;
        uint32_t delta;
    };
    const Case cases[] = {
        {0, "e#9#std_logic 9 UX01ZWLH-", 0x0000000000000008u, 0, 0},
        {1, "t#4#TIME", 0xfedcba9876543210u, int64_t(1) << 40, 1},
        {2, "i#7#integer -2147483648 2147483647", 0xffffffffu, std::numeric_limits<int64_t>::max(), 2},
        {3, "f#4#real", 0x8000000000000001u, -1, std::numeric_limits<uint32_t>::max()},
        {5, "h#6#length", 0x00000001ffffffffu, std::numeric_limits<int64_t>::min(), 7},
        {6, "e#3#bitc2 01", 0xabcdef0100000001u, 5, 0},
    };
    PayloadRecorder file;
    simrun::NamedStream stream(&file);
    std::string want;
    auto expect = [&](const std::string& word) { want += want.empty() ? word : " " + word; };
    for (const Case& c : cases) {
        ASSERT_TRUE(stream.RegisterSignalType(c.id, c.text));
        ASSERT_TRUE(stream.SetTime(c.time));
        ASSERT_TRUE(stream.SetDelta(c.delta));
        ASSERT_TRUE(stream.WriteValue(c.id, &c.value));
        expect(fmt::format("T{}:{}", c.id, c.text));
        expect(fmt::format("S{}", c.time));
        expect(fmt::format("d{}", c.delta));
        expect(fmt::format("V{}:{:x}", c.id, c.id % 2 ? c.value : c.value & 0xffffffffu));
    }
    EXPECT_TRUE(file.payloads.empty());
    BSimul::TracedObjects one;
    one.Add("top/s", std::vector<int>{0});
    ASSERT_TRUE(stream.Publish(
        std::move(one), [](int) { return std::string(); }, 7, -1));
    EXPECT_EQ(file.payloads, want);
    // After the header the calls pass straight through.
    const uint64_t later = 0x1122334455667788u;
    ASSERT_TRUE(stream.WriteValue(1, &later));
    EXPECT_EQ(file.payloads, want + " V1:1122334455667788");
}

// A type and the value straight after it for the same id, held together,
// keep the type's text and the value's words: one word for an id of one
// (the other four bytes of the value left out), two for a wide id (whose
// value is held on its own).  Many texts: each type keeps its own.
TEST(NamedStream, TypesHeldWithTheirValuesKeepTextsAndWords) {
    struct Case {
        int id;
        const char* text;
        uint64_t value;
    };
    const Case cases[] = {
        {0, "e#9#std_logic 9 UX01ZWLH-", 0x0000000000000008u},
        {1, "t#4#TIME", 0xfedcba9876543210u},
        {2, "i#7#integer -2147483648 2147483647", 0xffffffffu},
        {3, "f#4#real", 0x8000000000000001u},
        {4, "e#3#bitc2 01", 0xabcdef0100000001u},
        {5, "h#6#length", 0x00000001ffffffffu},
        {6, "i#7#integer -2147483648 2147483647", 0x7fffffff80000000u},
    };
    PayloadRecorder file;
    simrun::NamedStream stream(&file);
    stream.ExpectScalars(3 * std::size(cases) * 100);
    std::string want;
    auto expect = [&](const std::string& word) { want += want.empty() ? word : " " + word; };
    for (int round = 0; round < 100; ++round) {
        for (const Case& c : cases) {
            const int id = c.id + 8 * round;
            // A text of its own each round for the even ids, so that the
            // texts held run into the hundreds.
            const std::string text = c.id % 2 ? c.text : fmt::format("{} {}", c.text, round);
            ASSERT_TRUE(stream.RegisterSignalType(id, text.c_str()));
            ASSERT_TRUE(stream.WriteValue(id, &c.value));
            expect(fmt::format("T{}:{}", id, text));
            expect(fmt::format("V{}:{:x}", id, c.id % 2 ? c.value : c.value & 0xffffffffu));
        }
    }
    EXPECT_TRUE(file.payloads.empty());
    BSimul::TracedObjects one;
    one.Add("top/s", std::vector<int>{0});
    ASSERT_TRUE(stream.Publish(
        std::move(one), [](int) { return std::string(); }, 8 * 100, -1));
    EXPECT_EQ(file.payloads, want);
}

}  // namespace
