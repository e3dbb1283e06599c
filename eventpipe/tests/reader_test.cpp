/*
 * Feeds hand-written and generated streams to the reader and checks what it accepts, what it
 * reports and how it moves. Texts go through FromText to a file and are opened, then walked record
 * by record or queried at milestones, the times a seek can land on. After the one at time 0, a
 * milestone comes at the first time record with more than 1000 value records since the last, and
 * many expected numbers rest on that. NextEvent announces a record and GetEventValue fetches its
 * value. The last test has a live writer append to the file being read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common.h"
#include "testsupport/testsupport.h"

using namespace eventpipe;
using namespace eptest;

namespace {

// Fills type slot 0 for the streams that use it. A value is stored as the position of its
// character in the list, so '0' reads as 2 and '1' as 3.
const std::string SL = "I 0 \"e#9#std_logicc9 UX01ZWLH-\"\n";

// Replaces any earlier file of that name and opens it. The result is null if the stream is
// refused, with the reason in LastStreamError.
ReaderPtr FromText(const testsupport::ScratchDir& dir, const std::string& text, const char* name = "s.evs") {
    auto p = dir / name;
    testsupport::WriteFile(p, text);
    return Open(p);
}

TEST(EventStreamReader, AcceptedAndRejectedStreams) {
    // A number such as :3: in an expected error is the line of the text that is refused. The
    // longest header line is the 4 characters of "1 k=" plus 63,994 and a line feed, 63,999 in
    // all; a carriage return before the line feed is not counted, and one more 'a' gets the line
    // refused.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        const char* error;  // part of LastStreamError for rejected streams
    } cases[] = {
        {"empty stream", "$WAVE\n$EVENTS\n$ENDWAVE\n", true, ""},
        {"CR LF line ends", "$WAVE\r\n$EVENTS\r\n$ENDWAVE\r\n", true, ""},
        {"blanks around $WAVE", "  $WAVE \t\n $EVENTS  \n$ENDWAVE", true, ""},
        {"$WAVE with a letter", "$WAVEX\n$EVENTS\n$ENDWAVE\n", false, ":1: "},
        {"missing $EVENTS", "$WAVE\n$SIGNAL 1 a -1 0 IN 0\n", false, "before \"$EVENTS\""},
        {"no end marker", "$WAVE\n$EVENTS\n", false, "before \"$ENDWAVE\""},
        {"empty file", "", false, "empty file"},
        {"unknown mode", "$WAVE\n$SIGNAL 1 a -1 0 SIDEWAYS 0\n$EVENTS\n$ENDWAVE\n", false, ":2: unknown mode"},
        {"text after a declaration", "$WAVE\n$SIGNAL 1 a -1 0 IN 0 x\n$EVENTS\n$ENDWAVE\n", false, ":2:"},
        {"blanks between fields", "$WAVE\n$SIGNAL  1\ta   -1 0  IN 0 \n$EVENTS\n$ENDWAVE\n", true, ""},
        {"quoted name with escapes", "$WAVE\n$SIGNAL 1 \"a \\\"b\\\\\" -1 0 IN 0\n$EVENTS\n$ENDWAVE\n", true, ""},
        {"bad escape", "$WAVE\n$SIGNAL 1 \"a\\n\" -1 0 IN 0\n$EVENTS\n$ENDWAVE\n", false, ":2:"},
        {"unterminated quote", "$WAVE\n$SIGNAL 1 \"ab -1 0 IN 0\n$EVENTS\n$ENDWAVE\n", false, ":2:"},
        {"name starting with a digit", "$WAVE\n$SIGNAL 1 9a -1 0 IN 0\n$EVENTS\n$ENDWAVE\n", false, ":2:"},
        {"attribute with blanks", "$WAVE\n1 key = \"v w\"\n$EVENTS\n$ENDWAVE\n", true, ""},
        {"complete bus",
         "$WAVE\n$BUS 1 2 b -1 0 OUT 0\n$SIGNAL 2 x 1 0 OUT 0\n$SIGNAL 3 y 1 1 OUT 0\n$EVENTS\n$ENDWAVE\n", true, ""},
        {"bus with a gap",
         "$WAVE\n$BUS 1 4 b -1 0 OUT 0\n$SIGNAL 2 x 1 0 OUT 0\n$SIGNAL 3 y 1 1 OUT 0\n$SIGNAL 4 z 1 3 OUT 0\n"
         "$EVENTS\n$ENDWAVE\n",
         false, "bus 1"},
        {"elements before their bus", "$WAVE\n$SIGNAL 2 x 1 0 OUT 0\n$BUS 1 1 b -1 0 OUT 0\n$EVENTS\n$ENDWAVE\n", false,
         "bus 1"},
        {"element index beyond the bus", "$WAVE\n$BUS 1 2 b -1 0 OUT 0\n$SIGNAL 2 x 1 2000000000 OUT 0\n$EVENTS\n",
         false, ":3: element index 2000000000 outside bus 1"},
        {"negative element index", "$WAVE\n$BUS 1 2 b -1 0 OUT 0\n$SIGNAL 2 x 1 -4 OUT 0\n$EVENTS\n", false, ":3:"},
        {"bus that contains itself",
         "$WAVE\n$BUS 1 1 b -1 0 OUT 0\n$BUS 1 1 b 1 0 OUT 0\n$BUS 1 1 b -1 0 OUT 0\n$EVENTS\n$ENDWAVE\n", false, ""},
        {"zero time increment", "$WAVE\n$EVENTS\nT 0\n$ENDWAVE\n", false, ":3: bad time increment"},
        {"negative time increment", "$WAVE\n$EVENTS\nT -5\n$ENDWAVE\n", false, ":3:"},
        {"huge time increment", "$WAVE\n$EVENTS\nT 9223372036854775807\nT 1\n$ENDWAVE\n", false, ":4:"},
        {"delta 0", "$WAVE\n$EVENTS\nD 0\n$ENDWAVE\n", false, ":3: bad delta"},
        {"type index out of range", "$WAVE\n$EVENTS\nI 99999999 \"t#4#TIME\"\n$ENDWAVE\n", false,
         ":3: type index 99999999 out of range"},
        {"negative type index", "$WAVE\n$EVENTS\nI -1 \"t#4#TIME\"\n$ENDWAVE\n", false, ":3:"},
        {"binding to an empty type slot", "$WAVE\n$EVENTS\nI 2 \"t#4#TIME\"\nS 1 1\n$ENDWAVE\n", false, ":4:"},
        {"value of an unbound signal", "$WAVE\n$EVENTS\n1 U\n$ENDWAVE\n", false, ":3:"},
        {"id followed by a tab", "$WAVE\n$EVENTS\n" + SL + "S 1 0\n1\tU\n$ENDWAVE\n", true, ""},
        {"id followed by the line end", "$WAVE\n$EVENTS\n" + SL + "S 1 0\n1\nU\n$ENDWAVE\n", false, ":5:"},
        {"id followed by a letter", "$WAVE\n$EVENTS\n" + SL + "S 1 0\n1U\n$ENDWAVE\n", false, ":5:"},
        {"other end word", "$WAVE\n$EVENTS\n$ENDWAVES\n", false, ":3:"},
        {"commented marker", "$WAVE\n$EVENTS\n;ENDWAVE\n" + SL + "S 1 0\n1 U\n$ENDWAVE\n", true, ""},
        {"lower-case records", "$WAVE\n$EVENTS\ni 0 \"e#9#std_logicc9 UX01ZWLH-\"\ns 1 0\nt 5\nd 2\n1 U\n$ENDWAVE\n",
         true, ""},
        // A header line holds up to 63,999 characters with its line feed.
        {"longest header line", "$WAVE\n1 k=" + std::string(63994, 'a') + "\n$EVENTS\n$ENDWAVE\n", true, ""},
        {"longest header line with CR LF", "$WAVE\r\n1 k=" + std::string(63994, 'a') + "\r\n$EVENTS\r\n$ENDWAVE\r\n",
         true, ""},
        {"header line one character too long", "$WAVE\n1 k=" + std::string(63995, 'a') + "\n$EVENTS\n$ENDWAVE\n", false,
         "unexpected header line"},
    };
    testsupport::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = FromText(dir, c.text);
        // An accepted stream must leave LastStreamError empty, even right after a refused one.
        EXPECT_EQ(bool(r), c.ok) << LastStreamError();
        if (!c.ok)
            EXPECT_NE(LastStreamError().find(c.error), std::string::npos) << LastStreamError();
        else
            EXPECT_EQ(LastStreamError(), "");
    }
    EXPECT_EQ(CreateStreamRead((dir / "absent.evs").c_str()), nullptr);
    EXPECT_NE(LastStreamError().find("absent.evs"), std::string::npos);
}

TEST(EventStreamReader, ValueTextsPerType) {
    testsupport::ScratchDir dir;
    // Signals 1 to 7 use type slots 0 to 6 in turn, and signal 8 shares the integer slot 1. Signal
    // 3 has three records, which makes ten records for eight signals.
    std::string text =
        "$WAVE\n$EVENTS\n" + SL +
        "I 1 \"i#7#integerrict-2147483648 2147483647 \"\nI 2 \"f#4#realrrct-1e308 1e308 \"\nI 3 \"t#4#TIME\"\n"
        "I 4 \"e#3#bitc2 01\"\nI 5 \"e#5#states2 IDLE RUN \"\nI 6 \"e#1#cs2 'a 'b \"\n"
        "S 1 0\nS 2 1\nS 3 2\nS 4 3\nS 5 4\nS 6 5\nS 7 6\nS 8 1\n"
        "1 \t q\n"  // any other letter is X
        "2 -5 \n"   // blank after the number
        "3 NaN\n"
        "3 Nothing\n"
        "3 1.5e3junk\n"
        "4 -5\n"
        "5 1\n"
        "6 run\n"
        "7 'b'\n"
        "8 -2147483648\n"
        "$ENDWAVE\n";
    auto r = FromText(dir, text);
    ASSERT_TRUE(r) << LastStreamError();
    auto ev = AllEvents(r.get());
    ASSERT_EQ(ev.size(), 10u);
    EXPECT_EQ(ev[0].value, Bytes<uint32_t>(1));
    EXPECT_EQ(ev[1].value, Bytes<int32_t>(-5));
    // NaN does not equal itself, so the bytes are copied into a double for isnan.
    double d;
    std::memcpy(&d, ev[2].value.data(), 8);
    EXPECT_TRUE(std::isnan(d));
    // A text that is no number reads as 0, while 1.5e3junk gives the 1500 in front of the junk.
    EXPECT_EQ(ev[3].value, Bytes<double>(0.0));
    EXPECT_EQ(ev[4].value, Bytes<double>(1500.0));
    EXPECT_EQ(ev[5].value, Bytes<int64_t>(-5));
    // Enumeration values are positions in the type's list, counted from 0: the second entry is 1,
    // whether written 1, as run for RUN in another case, or as 'b' with a closing quote the list
    // lacks.
    EXPECT_EQ(ev[6].value, Bytes<unsigned char>(1));
    EXPECT_EQ(ev[7].value, Bytes<unsigned char>(1));
    EXPECT_EQ(ev[8].value, Bytes<unsigned char>(1));
    EXPECT_EQ(ev[9].value, Bytes<int32_t>(INT32_MIN));
}

// A stream of n value records over `signals` std_logic signals, one time
// step per `perStep` records.
std::string Generated(int n, int signals, int perStep, int64_t stepLength = 10) {
    // Record k belongs to signal k % signals, and the digit flips each time all signals have had a
    // turn. Its time is (k / perStep) * stepLength: with 10 signals, 10 per step and length 10,
    // record 1003 is signal 3 at time 1000 with digit (1003 / 10) % 2 = 0.
    std::string s = "$WAVE\n";
    for (int i = 0; i < signals; ++i) s += "$SIGNAL " + std::to_string(i) + " s" + std::to_string(i) + " -1 0 IN 0\n";
    s += "$EVENTS\n" + SL;
    for (int i = 0; i < signals; ++i) s += "S " + std::to_string(i) + " 0\n";
    for (int k = 0; k < n; ++k) {
        if (k && k % perStep == 0) s += "T " + std::to_string(stepLength) + "\n";
        s += std::to_string(k % signals) + " " + "01"[(k / signals) % 2] + "\n";
    }
    return s + "$ENDWAVE\n";
}

TEST(EventStreamReader, FewRecordsGiveOnlyTheFirstMilestone) {
    testsupport::ScratchDir dir;
    auto r = FromText(dir, Generated(1000, 10, 10));
    ASSERT_TRUE(r) << LastStreamError();
    // 1000 records are not more than 1000, so time 0 stays the one milestone and later times fall
    // back to it. A negative time has none.
    EXPECT_EQ(GetActualMilestone(r.get(), 0), 0);
    EXPECT_EQ(GetActualMilestone(r.get(), 123456), 0);
    EXPECT_EQ(GetActualMilestone(r.get(), -1), -1);
    EXPECT_EQ(GetNextMilestone(r.get(), 0), -1);
    unsigned char buf[4];
    // The milestone at 0 can be sought but holds no signal values.
    EXPECT_FALSE(GetSignalValue(r.get(), 0, 3, buf));
    EXPECT_FALSE(r->SeekMilestone(-5));
    EXPECT_EQ(*r->GetEndTime(), 990);
}

TEST(EventStreamReader, MilestonesHoldValuesAndStatistics) {
    testsupport::ScratchDir dir;
    // 10 signals, 10 records per step of 10: the first milestone after more
    // than 1000 records is at the time record that follows record 1010.
    auto r = FromText(dir, Generated(5000, 10, 10));
    ASSERT_TRUE(r) << LastStreamError();
    // At the time record for 1000 exactly 1000 records have passed, which is not enough; at 1010
    // there are 1010. The count then starts again, giving 2020.
    int64_t m1 = GetNextMilestone(r.get(), 0);
    EXPECT_EQ(m1, 1010);
    EXPECT_EQ(GetActualMilestone(r.get(), m1 + 5), m1);
    int64_t m2 = GetNextMilestone(r.get(), m1);
    EXPECT_EQ(m2, 2020);
    unsigned char buf[4] = {};
    ASSERT_TRUE(GetSignalValue(r.get(), m1, 3, buf));
    // The last value of signal 3 before time 1010 was written in step 100: (1003/10)%2 = 0 -> '0'
    EXPECT_EQ(buf[0], 2);
    int64_t first, last, gap;
    // Signal 3 has one record in each of steps 0 to 100, at times 0 to 1000, hence 101 records 10
    // apart. An unknown signal, or a time that is not itself a milestone, answers -1.
    EXPECT_EQ(GetSignalEvents(r.get(), m1, 3, &first, &last, &gap), 101);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1000);
    EXPECT_EQ(gap, 10);
    EXPECT_EQ(GetSignalEvents(r.get(), m1, 77, &first, &last, &gap), -1);
    EXPECT_EQ(GetSignalEvents(r.get(), m1 + 1, 3, &first, &last, &gap), -1);

    // Seeking to the milestone delivers the first record of its time first.
    ASSERT_TRUE(r->SeekMilestone(m1 + 3));
    EXPECT_EQ(*r->GetTime(), m1);
    EXPECT_TRUE(r->GetMilestoneValue(3, buf));
    EXPECT_EQ(r->NextEvent(), 0);
    EXPECT_EQ(*r->GetTime(), m1);
}

TEST(EventStreamReader, SeekDropsAPendingValue) {
    testsupport::ScratchDir dir;
    auto r = FromText(dir, Generated(3000, 10, 10));
    ASSERT_TRUE(r);
    int64_t m1 = GetNextMilestone(r.get(), 0);
    ASSERT_TRUE(r->SeekMilestone(0));
    // The value line still waits to be read or skipped. If the seek kept that state, the next
    // NextEvent would pass over the first record after the milestone and answer 1.
    ASSERT_EQ(r->NextEvent(), 0);  // announced, not read
    ASSERT_TRUE(r->SeekMilestone(m1));
    EXPECT_EQ(r->NextEvent(), 0) << "the first record after the milestone was skipped";
    unsigned char v[4];
    ASSERT_TRUE(r->GetEventValue(v));
    EXPECT_EQ(r->NextEvent(), 1);
}

TEST(EventStreamReader, WalkingSkipToAndTheEnd) {
    testsupport::ScratchDir dir;
    auto r = FromText(dir, Generated(100, 5, 5));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->SeekMilestone(0));
    // Steps are 10 apart with five records each, so the first time not before 55 is 60. Record 30,
    // of signal 0, is pending there; NextEvent passes over it to record 31, of signal 1, which
    // leaves records 32 to 99 for the loop.
    EXPECT_EQ(*r->SkipTo(55), 60);
    EXPECT_EQ(r->NextEvent(), 1);  // the record at 60 that stopped SkipTo stayed pending; its line is skipped
    int n = 0;
    while (r->NextEvent() != -1) ++n;
    EXPECT_EQ(n, 100 - 32);
    EXPECT_EQ(r->NextEvent(), -1);
    EXPECT_EQ(r->NextEvent(), -1);
    EXPECT_EQ(*r->GetTime(), 190);
    EXPECT_EQ(*r->SkipTo(1000), 190);
}

TEST(EventStreamReader, BusEventsCountInEveryEnclosingBus) {
    testsupport::ScratchDir dir;
    std::string s =
        "$WAVE\n$BUS 1 1 top -1 0 OUT 0\n$BUS 2 2 mid 1 0 OUT 0\n$SIGNAL 3 a 2 0 OUT 0\n"
        "$SIGNAL 4 b 2 1 OUT 0\n$EVENTS\n" +
        SL + "S 3 0\nS 4 0\n";
    for (int k = 0; k < 1100; ++k) {
        s += "3 1\n4 0\n3 0\n";  // two records of 3 at one time and delta count once
        s += "T 5\n";
    }
    s += "$ENDWAVE\n";
    auto r = FromText(dir, s);
    ASSERT_TRUE(r) << LastStreamError();
    int64_t m = GetNextMilestone(r.get(), 0);
    ASSERT_GT(m, 0);
    int64_t first, last, gap;
    // Each step lasts 5, so m / 5 is the number of whole steps before the milestone; m = 1670
    // would be 334 steps of three records. Signal 3, bus 2 and bus 1 each count one event per
    // step, though three records lie beneath the buses.
    int records = int(m / 5);
    EXPECT_EQ(GetSignalEvents(r.get(), m, 3, &first, &last, &gap), records);
    EXPECT_EQ(GetSignalEvents(r.get(), m, 2, &first, &last, &gap), records);
    EXPECT_EQ(GetSignalEvents(r.get(), m, 1, &first, &last, &gap), records);
    EXPECT_EQ(gap, 5);
    EXPECT_EQ(GetParent(r.get(), 3), 2);
    EXPECT_EQ(GetParent(r.get(), 2), 1);
    EXPECT_EQ(GetParent(r.get(), 99), -1);
}

TEST(EventStreamReader, SetBusAndSetScalar) {
    testsupport::ScratchDir dir;
    auto r = FromText(dir, "$WAVE\n$SIGNAL 5 x -1 0 IN 7\n$EVENTS\n$ENDWAVE\n");
    ASSERT_TRUE(r);
    // Buses and elements can be added to an open reader. Bus -2 gets two places: signal 5, already
    // declared, moves to place 1 and keeps its name and maximum, signal 6 is created at place 0,
    // and place 2 lies outside.
    EXPECT_TRUE(SetBus(r.get(), -2, -1, 0, 2));
    EXPECT_TRUE(SetScalar(r.get(), 5, -2, 1));
    EXPECT_TRUE(SetScalar(r.get(), 6, -2, 0));
    EXPECT_FALSE(SetScalar(r.get(), 7, -2, 2));  // beyond the bus
    EXPECT_EQ(r->GetChildSignal(-2, 0), 6);
    EXPECT_EQ(r->GetChildSignal(-2, 1), 5);
    EXPECT_EQ(r->GetChildSignal(-2, 2), -1);
    bool bus;
    int count, mode;
    std::string name;
    int64_t max;
    ASSERT_TRUE(r->GetSignalInfo(5, &bus, &count, name, &mode, &max));
    EXPECT_EQ(name, "x");  // already declared: unchanged
    EXPECT_EQ(max, 7);
    EXPECT_EQ(GetParent(r.get(), 6), -2);
    EXPECT_FALSE(r->GetSignalInfo(1234, &bus, &count, name, &mode, &max));
}

// Another implementation of the interface, as the waveform editor has one.
class ForeignReader : public EmptyEventsStreamRead {
public:
    // No references are counted: the object lives on the test's stack and is not deleted through
    // Release.
    uint32_t AddRef() override { return 1; }
    bool Release() override { return true; }
    const int64_t* SkipTo(const int64_t&) override { return &t_; }
    const int64_t* GetTime() override { return &t_; }
    const int64_t* GetEndTime() override { return &t_; }

private:
    int64_t t_ = 0;
};

TEST(EventStreamReader, FreeFunctionsRefuseOtherImplementations) {
    // The free functions take the interface but work on the library's own reader. For another
    // implementation, or null, each gives its failure answer, -1 or false.
    ForeignReader f;
    unsigned char b[8];
    int64_t t = 0;
    EXPECT_EQ(GetActualMilestone(&f, t), -1);
    EXPECT_EQ(GetNextMilestone(&f, &t), -1);
    EXPECT_FALSE(GetSignalValue(&f, t, 1, b));
    EXPECT_EQ(GetSignalEvents(&f, &t, 1, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(GetParent(&f, 1), -1);
    EXPECT_FALSE(SetBus(&f, 1, -1, 0, 1));
    EXPECT_FALSE(SetScalar(nullptr, 1, -1, 0));
}

TEST(EventStreamReader, RefreshFollowsAnAppendingWriter) {
    testsupport::ScratchDir dir;
    auto p = dir / "grow.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(1, kStdLogicType));
    uint32_t v = 3;
    ASSERT_TRUE(w->WriteValue(1, &v));
    ASSERT_TRUE(w->End());
    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    EXPECT_EQ(AllEvents(r.get()).size(), 1u);

    ASSERT_TRUE(w->Reopen());
    for (int k = 1; k <= 2000; ++k) {
        ASSERT_TRUE(w->SetTime(k));
        v = uint32_t(k % 2 + 2);
        ASSERT_TRUE(w->WriteValue(1, &v));
    }
    EXPECT_TRUE(r->Refresh());  // the writer has not ended: still the old end
    EXPECT_EQ(*r->GetEndTime(), 0);
    ASSERT_TRUE(w->End());
    ASSERT_TRUE(r->Refresh()) << LastStreamError();
    // The appended records have one time each, so 1001 of them lie before time 1002, the first
    // time record with more than 1000 behind it.
    EXPECT_EQ(*r->GetEndTime(), 2000);
    // Counting starts again at the old end: more than 1000 records after it.
    EXPECT_EQ(GetNextMilestone(r.get(), 0), 1002);
    // AllEvents reads from the start again, so the first record, at time 0, adds one to the 2000
    // appended.
    auto all = AllEvents(r.get());
    ASSERT_EQ(all.size(), 2001u);
    EXPECT_EQ(all.back().time, 2000);
}

}  // namespace
