#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include "common.h"
#include "eventpipe/discard.h"
#include "platform/files.h"
#include "testsupport/testsupport.h"

using namespace eventpipe;
using namespace eptest;

namespace {

const char* kTime = "t#4#TIME";
const char* kInt = "i#7#integerrict-2147483648 2147483647 ";
const char* kReal = "f#4#realrrct-1.79769313486231570814527423732e+308 1.79769313486231570814527423732e+308 ";
const char* kStates = "e#5#states3 IDLE RUN \\wait state\\ ";
const char* kChar = "e#4#chars3 'a '  NUL ";
const char* kBit = "e#3#bitc2 01";
const char* kVolt = "h#4#voltr8ct0 1000000 mv 1 v 1000 0 ";

std::string Golden(const std::string& name) {
    return testsupport::SourcePath("eventpipe/tests/golden/" + name).string();
}

// Compares a written file with its golden file (HDL_UPDATE_GOLDEN=1 rewrites it).
void ExpectGoldenFile(const std::filesystem::path& written, const std::string& name) {
    testsupport::ExpectGolden(Golden(name), testsupport::ReadFile(written));
}

uint32_t L(char c) { return uint32_t(std::string("UX01ZWLH-").find(c)); }

// The kernel's order of calls: construction, a trace command at 0, a run to 10 ns.
void WriteKernelStream(const std::filesystem::path& p) {
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->End());
    // trace
    ASSERT_TRUE(w->Reopen());
    ASSERT_TRUE(w->RegisterSignalType(5, kStdLogicType));
    uint32_t v = L('U');
    ASSERT_TRUE(w->WriteValue(5, &v));
    ASSERT_TRUE(w->End());
    // run to 10 ns (ps)
    ASSERT_TRUE(w->Reopen());
    int64_t t = 0;
    ASSERT_TRUE(w->SetTime(t));
    ASSERT_TRUE(w->SetDelta(1));
    v = L('0');
    ASSERT_TRUE(w->WriteValue(5, &v));
    t = 5000;
    ASSERT_TRUE(w->SetTime(t));
    v = L('1');
    ASSERT_TRUE(w->WriteValue(5, &v));
    t = 10000;
    ASSERT_TRUE(w->SetTime(t));
    v = L('0');
    ASSERT_TRUE(w->WriteValue(5, &v));
    ASSERT_TRUE(w->End());
    EXPECT_TRUE(w.release()->Release());
}

TEST(EventStreamWriter, KernelStreamIsByteExact) {
    testsupport::ScratchDir dir;
    auto p = dir / "kernel.evs";
    WriteKernelStream(p);
    ExpectGoldenFile(p, "kernel.evs");
    std::string text = testsupport::ReadFile(p);
    EXPECT_EQ(text.substr(0, 17), "$WAVE\r\n$EVENTS\r\n;");
    EXPECT_EQ(text.substr(text.size() - 10), "$ENDWAVE\r\n");

    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    EXPECT_EQ(*r->GetEndTime(), 10000);
    EXPECT_STREQ(r->GetSignalTypeString(5), kStdLogicType);
    std::vector<Event> expected = {
        {0, 0, 5, Bytes<uint32_t>(L('U'))},
        {0, 1, 5, Bytes<uint32_t>(L('0'))},
        {5000, 0, 5, Bytes<uint32_t>(L('1'))},
        {10000, 0, 5, Bytes<uint32_t>(L('0'))},
    };
    EXPECT_EQ(AllEvents(r.get()), expected);
}

// A document with buses, quoted names, attributes, markers and every kind.
void WriteRichStream(const std::filesystem::path& p) {
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w);
    int64_t max = 50000;
    ASSERT_TRUE(w->BeginHeader());
    ASSERT_TRUE(w->DeclareBus(1, 2, "data bus", -1, 0, kModeOut, max));
    ASSERT_TRUE(w->DeclareSignal(2, "data(1)", 1, 0, kModeOut, max));
    ASSERT_TRUE(w->DeclareSignal(3, "data(0)", 1, 1, kModeOut, max));
    ASSERT_TRUE(w->DeclareSignal(4, "clk", -1, 1, kModeIn, max));
    ASSERT_TRUE(w->DeclareSignal(5, "count", -1, 2, kModeSignal, max));
    ASSERT_TRUE(w->DeclareSignal(6, "level", -1, 3, kModeVariable, max));
    ASSERT_TRUE(w->DeclareSignal(7, "stamp", -1, 4, kModeNone, max));
    ASSERT_TRUE(w->DeclareSignal(8, "state", -1, 5, kModeBuffer, max));
    ASSERT_TRUE(w->DeclareSignal(9, "say \"hi\"\\", -1, 6, kModeLinkage, max));
    ASSERT_TRUE(w->DeclareSignal(10, "123", -1, 7, kModeInout, max));
    ASSERT_TRUE(w->DeclareSignal(11, "supply", -1, 8, kModeIn, max));
    ASSERT_TRUE(w->SetSignalAttribute(4, "Color", "255 0 0"));
    ASSERT_TRUE(w->SetSignalAttribute(4, "Display_Mode", "logic"));
    ASSERT_TRUE(w->SetSignalAttribute(5, "Empty", ""));
    ASSERT_TRUE(w->AddTimedAttribute(4, 30000, "Marker", "late"));
    ASSERT_TRUE(w->AddTimedAttribute(4, 1000, "Marker", "early"));
    ASSERT_TRUE(w->AddTimedAttribute(5, 1000, "Comment", "same time"));
    ASSERT_TRUE(w->AddTimedAttribute(5, 90000, "Marker", "after the end"));
    for (int id : {2, 3, 4}) ASSERT_TRUE(w->RegisterSignalType(id, kStdLogicType));
    ASSERT_TRUE(w->RegisterSignalType(5, kInt));
    ASSERT_TRUE(w->RegisterSignalType(6, kReal));
    ASSERT_TRUE(w->RegisterSignalType(7, kTime));
    ASSERT_TRUE(w->RegisterSignalType(8, kStates));
    ASSERT_TRUE(w->RegisterSignalType(9, kChar));
    ASSERT_TRUE(w->RegisterSignalType(10, kBit));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(11, kVolt));  // in the events section

    uint32_t u = L('U'), zero = L('0'), one = L('1'), z = L('Z'), big = 12;
    int32_t count = -5;
    double level = 2.5;
    int64_t stamp = -7;
    unsigned char state = 2, ch = 1, bit = 1;
    int64_t volt = 1500;
    ASSERT_TRUE(w->WriteValue(2, &u));
    ASSERT_TRUE(w->WriteValue(3, &z));
    ASSERT_TRUE(w->WriteValue(4, &zero));
    ASSERT_TRUE(w->WriteValue(5, &count));
    ASSERT_TRUE(w->WriteValue(6, &level));
    ASSERT_TRUE(w->WriteValue(7, &stamp));
    ASSERT_TRUE(w->WriteValue(8, &state));
    ASSERT_TRUE(w->WriteValue(9, &ch));
    ASSERT_TRUE(w->WriteValue(10, &bit));
    ASSERT_TRUE(w->WriteValue(11, &volt));
    ASSERT_TRUE(w->SetDelta(2));
    ASSERT_TRUE(w->WriteValue(2, &big));  // an undefined code writes '?'
    int64_t t = 10000;
    ASSERT_TRUE(w->SetTime(t));
    ASSERT_TRUE(w->WriteValue(4, &one));
    level = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(w->WriteValue(6, &level));
    count = 2147483647;
    ASSERT_TRUE(w->WriteValue(5, &count));
    state = 0;
    ASSERT_TRUE(w->WriteValue(8, &state));
    ch = 0;
    ASSERT_TRUE(w->WriteValue(9, &ch));
    int64_t step = 20000;
    ASSERT_TRUE(w->AdvanceTime(step));
    level = -1.25e-7;
    ASSERT_TRUE(w->WriteValue(6, &level));
    stamp = INT64_MIN;
    ASSERT_TRUE(w->WriteValue(7, &stamp));
    ASSERT_TRUE(w->End());
    EXPECT_TRUE(w.release()->Release());
}

TEST(EventStreamWriter, RichStreamIsByteExactAndReadsBack) {
    testsupport::ScratchDir dir;
    auto p = dir / "rich.evs";
    WriteRichStream(p);
    ExpectGoldenFile(p, "rich.evs");

    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    EXPECT_EQ(r->GetSignalsCount(), 9);
    EXPECT_EQ(r->GetSignal(0), 1);
    bool bus;
    int count, mode;
    std::string name;
    int64_t maxTime;
    ASSERT_TRUE(r->GetSignalInfo(1, &bus, &count, name, &mode, &maxTime));
    EXPECT_TRUE(bus);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(name, "data bus");
    EXPECT_EQ(mode, kModeOut);
    EXPECT_EQ(maxTime, 50000);
    EXPECT_EQ(r->GetChildSignal(1, 0), 2);
    EXPECT_EQ(r->GetChildSignal(1, 1), 3);
    ASSERT_TRUE(r->GetSignalInfo(9, &bus, &count, name, &mode, &maxTime));
    EXPECT_EQ(name, "say \"hi\"\\");
    ASSERT_TRUE(r->GetSignalInfo(10, &bus, &count, name, &mode, &maxTime));
    EXPECT_EQ(name, "123");
    EXPECT_STREQ(r->GetSignalAttribute(4, "Color"), "255 0 0");
    EXPECT_STREQ(r->GetSignalAttribute(5, "Empty"), "");
    EXPECT_STREQ(r->GetSignalTypeString(11), kVolt);
    EXPECT_EQ(GetParent(r.get(), 3), 1);
    EXPECT_EQ(GetParent(r.get(), 1), -1);

    ASSERT_EQ(r->GetTimedAttributesCount(4), 2);
    int64_t at;
    const char *key, *value;
    ASSERT_TRUE(r->GetTimedAttribute(4, 0, &at, &key, &value));
    EXPECT_EQ(at, 1000);
    EXPECT_STREQ(value, "early");
    ASSERT_TRUE(r->GetTimedAttribute(4, 1, &at, &key, &value));
    EXPECT_EQ(at, 30000);
    EXPECT_STREQ(value, "late");
    // A marker later than every value is kept too.
    ASSERT_EQ(r->GetTimedAttributesCount(5), 2);
    ASSERT_TRUE(r->GetTimedAttribute(5, 1, &at, &key, &value));
    EXPECT_EQ(at, 90000);
    EXPECT_STREQ(key, "Marker");
    EXPECT_FALSE(r->GetTimedAttribute(5, 2, &at, &key, &value));
    EXPECT_EQ(*r->GetEndTime(), 90000);

    auto events = AllEvents(r.get());
    ASSERT_EQ(events.size(), 18u);
    EXPECT_EQ(events[1], (Event{0, 0, 3, Bytes<uint32_t>(L('Z'))}));
    EXPECT_EQ(events[3], (Event{0, 0, 5, Bytes<int32_t>(-5)}));
    EXPECT_EQ(events[4], (Event{0, 0, 6, Bytes<double>(2.5)}));
    EXPECT_EQ(events[5], (Event{0, 0, 7, Bytes<int64_t>(-7)}));
    EXPECT_EQ(events[6], (Event{0, 0, 8, Bytes<unsigned char>(2)}));
    EXPECT_EQ(events[7], (Event{0, 0, 9, Bytes<unsigned char>(1)}));
    EXPECT_EQ(events[8], (Event{0, 0, 10, Bytes<unsigned char>(1)}));
    EXPECT_EQ(events[9], (Event{0, 0, 11, Bytes<int64_t>(1500)}));
    EXPECT_EQ(events[10], (Event{0, 2, 2, Bytes<uint32_t>(L('X'))}));  // '?' reads as X
    double nan;
    std::memcpy(&nan, events[12].value.data(), 8);
    EXPECT_EQ(events[12].id, 6);
    EXPECT_TRUE(std::isnan(nan)) << "NaN must read back as a NaN";
    EXPECT_EQ(events[13], (Event{10000, 0, 5, Bytes<int32_t>(2147483647)}));
    EXPECT_EQ(events[14], (Event{10000, 0, 8, Bytes<unsigned char>(0)}));
    EXPECT_EQ(events[15], (Event{10000, 0, 9, Bytes<unsigned char>(0)}));
    EXPECT_EQ(events[16], (Event{30000, 0, 6, Bytes<double>(-1.25e-7)}));
    EXPECT_EQ(events[17], (Event{30000, 0, 7, Bytes<int64_t>(INT64_MIN)}));
}

// An independent reader (python3) sees the events the golden files are
// meant to hold.
TEST(EventStreamWriter, GoldenFilesReadIndependently) {
    HDL_REQUIRE_TOOL("python3");
    for (std::string name : {"kernel", "rich"}) {
        auto r = testsupport::Run(
            {"python3", testsupport::SourcePath("eventpipe/tests/evs_events.py").string(), Golden(name + ".evs")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        testsupport::ExpectGolden(Golden(name + ".events.txt"), r.out);
    }
}

TEST(EventStreamWriter, StateOrderIsEnforced) {
    testsupport::ScratchDir dir;
    int64_t zero = 0;
    {
        WriterPtr w(CreateStreamWrite((dir / "a.evs").c_str()));
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->DeclareSignal(1, "a", -1, 0, 0, zero));  // before the header: fails for good
        EXPECT_FALSE(w->BeginHeader());
        EXPECT_FALSE(w->BeginEvents());
    }
    {
        WriterPtr w(CreateStreamWrite((dir / "b.evs").c_str()));
        ASSERT_TRUE(w->BeginHeader());
        EXPECT_FALSE(w->DeclareSignal(1, "a", -1, 0, 8, zero));  // mode above 7
        EXPECT_FALSE(w->BeginEvents());
    }
    {
        WriterPtr w(CreateStreamWrite((dir / "c.evs").c_str()));
        ASSERT_TRUE(w->BeginHeader());
        ASSERT_TRUE(w->BeginEvents());
        EXPECT_FALSE(w->DeclareSignal(1, "a", -1, 0, 0, zero));
    }
    {
        WriterPtr w(CreateStreamWrite((dir / "d.evs").c_str()));
        ASSERT_TRUE(w->BeginEvents());
        ASSERT_TRUE(w->End());
        EXPECT_FALSE(w->End());  // twice
    }
    EXPECT_EQ(CreateStreamWrite((dir / "missing" / "x.evs").c_str()), nullptr);
    EXPECT_NE(LastStreamError().find("missing"), std::string::npos);
}

TEST(EventStreamWriter, TimeAndDeltaRules) {
    testsupport::ScratchDir dir;
    auto p = dir / "t.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(1, kInt));
    int32_t v = 1;
    int64_t t = 0, neg = -1, ten = 10;
    EXPECT_TRUE(w->AdvanceTime(t));
    ASSERT_TRUE(w->WriteValue(1, &v));
    ASSERT_TRUE(w->WriteValue(1, &v));  // same time and delta: no record between
    ASSERT_TRUE(w->SetDelta(3));
    ASSERT_TRUE(w->SetDelta(3));
    ASSERT_TRUE(w->WriteValue(1, &v));
    ASSERT_TRUE(w->SetTime(ten));
    EXPECT_EQ(w->GetDelta(), 0u);
    ASSERT_TRUE(w->WriteValue(1, &v));
    ASSERT_TRUE(w->End());
    EXPECT_EQ(testsupport::ReadFile(p),
              "$WAVE\r\n$EVENTS\r\nI 0 \"i#7#integerrict-2147483648 2147483647 \"\r\nS 1 0\r\n1 1\r\n1 1\r\n"
              "D 3\r\n1 1\r\nT 10\r\n1 1\r\n$ENDWAVE\r\n");
    ASSERT_TRUE(w->Reopen());
    EXPECT_FALSE(w->AdvanceTime(neg));  // fails and closes
    EXPECT_FALSE(w->WriteValue(1, &v));
    // Time still kept after failing.
    EXPECT_TRUE(w->SetTime(20) || *w->GetTime() == 20);
    EXPECT_EQ(*w->GetTime(), 20);
}

TEST(EventStreamWriter, EarlierTimeFailsAndClosesTheFile) {
    testsupport::ScratchDir dir;
    WriterPtr w(CreateStreamWrite((dir / "e.evs").c_str()));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->SetTime(100));
    EXPECT_FALSE(w->SetTime(50));
    EXPECT_FALSE(w->Flush());
    EXPECT_FALSE(w->End());
    EXPECT_FALSE(w.release()->Release());  // failed: the file is incomplete
}

TEST(EventStreamWriter, TimedAttributesComeOutInTimeOrder) {
    testsupport::ScratchDir dir;
    auto p = dir / "m.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginHeader());
    ASSERT_TRUE(w->DeclareSignal(1, "s", -1, 0, 0, 0));
    ASSERT_TRUE(w->AddTimedAttribute(1, 10, "k", "ten"));
    ASSERT_TRUE(w->AddTimedAttribute(1, 5, "k", "five"));
    ASSERT_TRUE(w->RegisterSignalType(1, kStdLogicType));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->SetTime(10));
    uint32_t v = L('1');
    ASSERT_TRUE(w->WriteValue(1, &v));
    ASSERT_TRUE(w->End());
    std::string text = testsupport::ReadFile(p);
    EXPECT_NE(text.find("S 1 0\r\nT 5\r\nP 1 k=five\r\nT 5\r\nP 1 k=ten\r\n1 1\r\n$ENDWAVE\r\n"), std::string::npos)
        << text;
}

TEST(EventStreamWriter, MarkersOfADocumentWithoutEventsAreKept) {
    testsupport::ScratchDir dir;
    auto p = dir / "n.evs";
    {
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w->BeginHeader());
        ASSERT_TRUE(w->DeclareSignal(1, "s", -1, 0, 0, 0));
        ASSERT_TRUE(w->AddTimedAttribute(1, 7, "Marker", "m"));
        ASSERT_TRUE(w->BeginEvents());
    }  // released in state events: ended there
    std::string text = testsupport::ReadFile(p);
    EXPECT_EQ(text, "$WAVE\r\n$SIGNAL 1 s -1 0 NOMODE 0\r\n$EVENTS\r\nT 7\r\nP 1 Marker=m\r\n$ENDWAVE\r\n");
    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    ASSERT_EQ(r->GetTimedAttributesCount(1), 1);
}

TEST(EventStreamWriter, RegistrationRules) {
    testsupport::ScratchDir dir;
    auto p = dir / "r.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->RegisterSignalType(1, kStdLogicType));  // while new: not written by BeginEvents
    ASSERT_TRUE(w->BeginEvents());
    EXPECT_EQ(testsupport::ReadFile(p), "");  // nothing flushed yet
    ASSERT_TRUE(w->Flush());
    EXPECT_EQ(testsupport::ReadFile(p), "$WAVE\r\n$EVENTS\r\n");
    ASSERT_TRUE(w->RegisterSignalType(2, kStdLogicType));
    ASSERT_TRUE(w->RegisterSignalType(2, kStdLogicType));  // same text again
    ASSERT_TRUE(w->RegisterSignalType(3, kBit));
    uint32_t v = L('H');
    ASSERT_TRUE(w->WriteValue(2, &v));
    unsigned char bad = 7;                 // position outside the type
    EXPECT_FALSE(w->WriteValue(3, &bad));  // refused, nothing written, stream intact
    ASSERT_TRUE(w->RegisterSignalType(-5, kStdLogicType));
    EXPECT_FALSE(w->WriteValue(-5, &v));  // would read back as signal 5
    ASSERT_TRUE(w->WriteValue(1, &v));    // the records of signal 1 come first
    ASSERT_TRUE(w->Flush());
    EXPECT_EQ(testsupport::ReadFile(p),
              "$WAVE\r\n$EVENTS\r\nI 0 \"e#9#std_logicc9 UX01ZWLH-\"\r\nS 2 0\r\n"
              "I 1 \"e#3#bitc2 01\"\r\nS 3 1\r\n2 H\r\nS -5 0\r\nS 1 0\r\n1 H\r\n");
    EXPECT_FALSE(w->RegisterSignalType(2, kBit));  // another text: fails
    EXPECT_FALSE(w->WriteValue(2, &v));
    // The writer failed, so the file was closed without an end marker.
    EXPECT_EQ(Open(p), nullptr);
}

TEST(EventStreamWriter, LineEndsInNamesAreRefusedWithoutHarm) {
    testsupport::ScratchDir dir;
    auto p = dir / "nl.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginHeader());
    EXPECT_FALSE(w->DeclareSignal(1, "a\nb", -1, 0, 0, 0));
    EXPECT_FALSE(w->SetSignalAttribute(1, "k", "x\ry"));
    EXPECT_FALSE(w->AddTimedAttribute(1, 5, "k\n", "v"));
    EXPECT_FALSE(w->RegisterSignalType(1, "t#4#TIME\n"));
    EXPECT_FALSE(w->SetSignalAttribute(-1, "k", "v"));     // readers take only digits there
    ASSERT_TRUE(w->DeclareSignal(1, "a b", -1, 0, 0, 0));  // the writer goes on
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(1, kStdLogicType));
    EXPECT_FALSE(w->SetDelta(0x80000000u));  // beyond what readers take
    uint32_t v = L('1');
    ASSERT_TRUE(w->SetDelta(0x7FFFFFFFu));
    ASSERT_TRUE(w->WriteValue(1, &v));
    ASSERT_TRUE(w->End());
    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    EXPECT_EQ(r->GetSignalsCount(), 1);
}

// A line end anywhere in a name, in names of every length up to a few runs
// of eight, after quotes and backslashes or alone, refuses the declaration
// and leaves nothing of it in the stream: the declarations around it stay
// whole.
TEST(EventStreamWriter, LineEndsAnywhereInANameLeaveNothing) {
    testsupport::ScratchDir dir;
    auto p = dir / "ends.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginHeader());
    std::string expected = "$WAVE\r\n";
    int id = 0;
    for (size_t length = 1; length <= 27; ++length) {
        for (const std::string& plain : {std::string("abc/def_ghij-klmn$opqr.stuv"), std::string(27, '"')}) {
            for (size_t at = 0; at < length; ++at) {
                for (char end : {'\r', '\n'}) {
                    std::string name = plain.substr(0, length);
                    name[at] = end;
                    EXPECT_FALSE(w->DeclareSignal(id, name.c_str(), -1, 0, 6, -1)) << length << " " << at;
                }
            }
            const std::string good = plain.substr(0, length) + "\\";
            ASSERT_TRUE(w->DeclareSignal(id, good.c_str(), -1, 0, 6, -1));
            std::string token;
            for (char c : good) token += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            expected += fmt::format("$SIGNAL {} \"{}\" -1 0 SIGNAL -1\r\n", id, token);
            ++id;
        }
    }
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->End());
    EXPECT_TRUE(w.release()->Release());
    EXPECT_EQ(testsupport::ReadFile(p), expected + "$EVENTS\r\n$ENDWAVE\r\n");
}

// The numbers of a declaration, small ones (written by a shortcut) and
// large ones, negative and positive, each as its decimal digits.
TEST(EventStreamWriter, DeclarationNumbersOfEverySize) {
    testsupport::ScratchDir dir;
    auto p = dir / "numbers.evs";
    const int64_t kNumbers[] = {-11, -10, -9, -2, -1, 0, 1, 9, 10, 11, 99, 100, 12345678, INT32_MAX, INT32_MIN};
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginHeader());
    std::string expected = "$WAVE\r\n";
    int id = 0;
    for (int64_t n : kNumbers) {
        const int small = int(n);
        const int64_t end = n == INT32_MAX ? INT64_MAX : n == INT32_MIN ? INT64_MIN : n;
        ASSERT_TRUE(w->DeclareSignal(id, "s", small, small, 6, end));
        expected += fmt::format("$SIGNAL {} s {} {} SIGNAL {}\r\n", id, small, small, end);
        ASSERT_TRUE(w->DeclareBus(id + 1, small, "b", small, small, 6, end));
        expected += fmt::format("$BUS {} {} b {} {} SIGNAL {}\r\n", id + 1, small, small, small, end);
        id += 2;
    }
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->End());
    EXPECT_TRUE(w.release()->Release());
    EXPECT_EQ(testsupport::ReadFile(p), expected + "$EVENTS\r\n$ENDWAVE\r\n");
}

// A name's token is quoted, with a backslash before each quote and
// backslash, wherever they stand: before, inside and after runs of eight
// plain characters, side by side, and in names of every length up to a few
// runs; each reads back as written.
TEST(EventStreamWriter, QuotesAndBackslashesInNamesAnywhere) {
    testsupport::ScratchDir dir;
    auto p = dir / "names.evs";
    std::vector<std::string> names;
    for (size_t length = 1; length <= 27; ++length) {
        const std::string plain = std::string("abc/def_ghij-klmn$opqr.stuv").substr(0, length);
        names.push_back(plain);
        for (size_t at = 0; at < length; ++at) {
            for (const char* special : {"\\", "\"", "\\\\", "\"\\"}) {
                std::string name = plain;
                name.replace(at, std::min<size_t>(std::strlen(special), length - at), special);
                names.push_back(name);
            }
        }
    }
    names.push_back(std::string(40, '\\'));
    names.push_back(std::string(17, '"'));
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginHeader());
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(w->DeclareSignal(int(i), names[i].c_str(), -1, 0, 6, -1));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->End());
    EXPECT_TRUE(w.release()->Release());
    std::string expected = "$WAVE\r\n";
    for (size_t i = 0; i < names.size(); ++i) {
        // An identifier goes bare.
        const std::string& n = names[i];
        auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
        bool bare = letter(n[0]);
        std::string token = "\"";
        for (char c : n) {
            bare = bare && (letter(c) || std::isdigit(static_cast<unsigned char>(c)));
            if (c == '"' || c == '\\') token += '\\';
            token += c;
        }
        expected += fmt::format("$SIGNAL {} {} -1 0 SIGNAL -1\r\n", i, bare ? n : token + '"');
    }
    expected += "$EVENTS\r\n$ENDWAVE\r\n";
    EXPECT_EQ(testsupport::ReadFile(p), expected);
    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    ASSERT_EQ(r->GetSignalsCount(), int(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        bool bus = true;
        int count = 0, mode = 0;
        int64_t maxTime = 0;
        std::string name;
        ASSERT_TRUE(r->GetSignalInfo(int(i), &bus, &count, name, &mode, &maxTime));
        EXPECT_EQ(name, names[i]) << i;
    }
}

TEST(EventStreamWriter, ReopenCommentsOutTheEarlierMarker) {
    testsupport::ScratchDir dir;
    auto p = dir / "re.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->End());
    ASSERT_TRUE(w->Reopen());
    ASSERT_TRUE(w->End());
    ASSERT_TRUE(w->Reopen());
    ASSERT_TRUE(w->End());
    EXPECT_EQ(testsupport::ReadFile(p), "$WAVE\r\n$EVENTS\r\n;ENDWAVE\r\n;ENDWAVE\r\n$ENDWAVE\r\n");
    EXPECT_TRUE(w->Reopen());
    EXPECT_TRUE(w->Reopen());  // always true
}

// Records are gathered and written in big blocks, in the background once a
// stream outgrows its first block: a flush leaves the file ending with a
// whole record and holding every record so far, blocks go out without a
// flush, and a reader sees every record once the stream is ended.
TEST(EventStreamWriter, BlocksHoldWholeRecordsAndEndShowsThemAll) {
    testsupport::ScratchDir dir;
    auto p = dir / "big.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(1, kStdLogicType));
    ASSERT_TRUE(w->RegisterSignalType(1234567, kInt));  // beyond the ids with a fast path
    ASSERT_TRUE(w->RegisterSignalType(2, kStates));
    constexpr int kSteps = 140000;  // about 6 MB: several blocks
    constexpr int kFlushedSteps = kSteps / 2;
    size_t flushed = 0;
    for (int k = 0; k < kSteps; ++k) {
        ASSERT_TRUE(w->SetTime(int64_t(k) * 3));
        ASSERT_TRUE(w->SetDelta(uint32_t(k % 2)));
        uint32_t l = uint32_t(k % 9);
        int32_t n = k * 7919 - 1000000;
        uint32_t st = uint32_t(k % 3);
        ASSERT_TRUE(w->WriteValue(1, &l));
        ASSERT_TRUE(w->WriteValue(1234567, &n));
        ASSERT_TRUE(w->WriteValue(2, &st));
        if (k % 5000 == 4999 && k < kFlushedSteps) {
            ASSERT_TRUE(w->Flush());
            std::string now = testsupport::ReadFile(p);
            ASSERT_GT(now.size(), flushed);
            EXPECT_EQ(now.substr(now.size() - 2), "\r\n") << "at step " << k;
            EXPECT_NE(now.find(fmt::format("\r\n1234567 {}\r\n", n)), std::string::npos) << "at step " << k;
            flushed = now.size();
        }
    }
    // The second half (about 3 MB) was not flushed: its first block still
    // reaches the file.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::file_size(p) < flushed + 1000000) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no block written without a flush";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(w->End());
    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    int64_t zero = 0;
    ASSERT_TRUE(r->SeekMilestone(zero));
    int count[3] = {};
    for (int id; (id = r->NextEvent()) != -1;) {
        unsigned char v[8] = {};
        ASSERT_TRUE(r->GetEventValue(v));
        int64_t k = *r->GetTime() / 3;
        if (id == 1) {
            EXPECT_EQ(v[0], k % 9);
            ++count[0];
        } else if (id == 1234567) {
            int32_t n;
            std::memcpy(&n, v, 4);
            EXPECT_EQ(n, int32_t(k * 7919 - 1000000));
            ++count[1];
        } else {
            ASSERT_EQ(id, 2);
            ++count[2];
        }
    }
    EXPECT_EQ(count[0], kSteps);
    EXPECT_EQ(count[1], kSteps);
    EXPECT_EQ(count[2], kSteps);
}

// The end markers of a growing stream (EndAndContinue) give the bytes End
// and Reopen give, whether the marker falls in the first block (written by
// the caller) or later (committed by the writer's thread while the caller
// goes on); the file read at any flush ends with the last marker's stream,
// and a writer of another kind gets End and Reopen.
TEST(EventStreamWriter, EndAndContinueWritesWhatEndAndReopenWrite) {
    testsupport::ScratchDir dir;
    auto write = [](const std::filesystem::path& p, bool continued) {
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->BeginEvents());
        ASSERT_TRUE(w->RegisterSignalType(7, kStdLogicType));
        ASSERT_TRUE(w->RegisterSignalType(8, kInt));
        ASSERT_TRUE(w->End());
        ASSERT_TRUE(w->Reopen());
        for (int k = 0; k < 300000; ++k) {
            ASSERT_TRUE(w->SetTime(int64_t(k) * 10));
            uint32_t l = uint32_t(k % 4);
            ASSERT_TRUE(w->WriteValue(7, &l));
            if (k % 7 == 0) {
                ASSERT_TRUE(w->WriteValue(8, &k));
            }
            // Markers in the first block, then every few blocks, two in a row once.
            if (k == 100 || k == 2000 || k % 45000 == 44999 || k == 200000 || k == 200001) {
                ASSERT_TRUE(continued ? EndAndContinue(w.get()) : w->End() && w->Reopen()) << k;
            }
            if (continued && k == 150000) {
                // A flush shows every record up to it, after the last marker
                // struck out or not yet: the file reads as a complete stream.
                ASSERT_TRUE(w->Flush());
                std::string now = testsupport::ReadFile(p);
                const size_t last = now.rfind("$ENDWAVE\r\n");
                ASSERT_NE(last, std::string::npos);
                EXPECT_EQ(now.find("$ENDWAVE"), last) << "one end marker only";
                EXPECT_GT(now.size(), last + 10) << "the records after the marker are in the file";
            }
        }
        ASSERT_TRUE(w->End());
        EXPECT_TRUE(w.release()->Release());
    };
    const auto plain = dir / "plain.evs", continued = dir / "continued.evs";
    write(plain, false);
    write(continued, true);
    const std::string bytes = testsupport::ReadFile(continued);
    EXPECT_GT(bytes.size(), 3000000u);
    EXPECT_TRUE(bytes == testsupport::ReadFile(plain)) << "the files differ";
    size_t markers = 0;
    for (size_t at = 0; (at = bytes.find(";ENDWAVE\r\n", at)) != std::string::npos; ++at) ++markers;
    EXPECT_EQ(markers, 11u);
    EXPECT_EQ(bytes.find("$ENDWAVE"), bytes.size() - 10);

    // Another writer: its own End and Reopen.
    struct Counting : DiscardStream {
        int ends = 0, reopens = 0;
        bool End() override { return ++ends > 1; }
        bool Reopen() override { return ++reopens > 0; }
    } other;
    EXPECT_FALSE(EndAndContinue(&other));  // its End refused: no reopening
    EXPECT_EQ(other.reopens, 0);
    EXPECT_TRUE(EndAndContinue(&other));
    EXPECT_EQ(other.ends, 2);
    EXPECT_EQ(other.reopens, 1);
}

// Markers close together while the stream grows: each marker's commit and
// striking out overlap the blocks after it, and a marker's block waits for
// the one before.  A flush, a write on the caller's thread and the end all
// come after every commit: at each flush the file holds one marker not
// struck out, and the file is the one End and Reopen write.  Cases: a
// marker every few records (the commits queue up behind each other), a
// marker every few blocks (blocks written while a commit waits).
TEST(EventStreamWriter, MarkersCommittedBesideTheBlocksAfterThem) {
    testsupport::ScratchDir dir;
    struct Case {
        int every;  // records between markers
        int markers;  // markers from the 120,000th record on
        int flushEvery;  // records between flushes
    };
    for (const Case& c : {Case{37, 60, 1000}, Case{150000, 3, 110000}}) {
        auto write = [&](const std::filesystem::path& p, bool continued) {
            WriterPtr w(CreateStreamWrite(p.c_str()));
            ASSERT_TRUE(w);
            ASSERT_TRUE(w->BeginEvents());
            ASSERT_TRUE(w->RegisterSignalType(3, kInt));
            ASSERT_TRUE(w->End());
            ASSERT_TRUE(w->Reopen());
            for (int k = 0; k < 600000; ++k) {
                ASSERT_TRUE(w->SetTime(int64_t(k) * 3));
                const int v = k * 31;
                ASSERT_TRUE(w->WriteValue(3, &v));
                const int afterFirst = k - 120000;
                if (afterFirst >= 0 && afterFirst % c.every == 0 && afterFirst / c.every < c.markers) {
                    ASSERT_TRUE(continued ? EndAndContinue(w.get()) : w->End() && w->Reopen()) << k;
                }
                if (continued && afterFirst >= 0 && afterFirst % c.flushEvery == c.flushEvery - 1 &&
                    afterFirst < 3 * c.markers * c.every) {
                    ASSERT_TRUE(w->Flush());
                    const std::string now = testsupport::ReadFile(p);
                    EXPECT_EQ(now.find("$ENDWAVE"), now.rfind("$ENDWAVE")) << k;
                }
            }
            ASSERT_TRUE(w->End());
            EXPECT_TRUE(w.release()->Release());
        };
        const auto plain = dir / fmt::format("plain{}.evs", c.every);
        const auto continued = dir / fmt::format("continued{}.evs", c.every);
        write(plain, false);
        write(continued, true);
        const std::string bytes = testsupport::ReadFile(continued);
        EXPECT_TRUE(bytes == testsupport::ReadFile(plain)) << c.every << ": the files differ";
        EXPECT_EQ(bytes.find("$ENDWAVE"), bytes.size() - 10) << c.every;
    }
}

// A batch of one-word records (WriteValues) writes the bytes WriteValue
// writes record by record: std_logic values of ids up to the last one with a
// short record and beyond it, codes outside the type, other types, a value
// the type refuses (which refuses that record only), a signal registered
// between batches, blocks filled in the middle of a batch, batches of
// hundreds of records (their room checked once a run, their table entries
// fetched ahead) with records of the general path among them.
TEST(EventStreamWriter, WriteValuesWritesWhatWriteValueWrites) {
    testsupport::ScratchDir dir;
    const int kLogicIds[] = {0, 9, 10, 99999, 1048575, 1048576, 1234567};
    std::string texts[2];
    for (int batched = 0; batched < 2; ++batched) {
        SCOPED_TRACE(batched ? "WriteValues" : "WriteValue");
        auto p = dir / (batched ? "batched.evs" : "single.evs");
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w->BeginEvents());
        for (int id : kLogicIds) ASSERT_TRUE(w->RegisterSignalType(id, kStdLogicType));
        ASSERT_TRUE(w->RegisterSignalType(5, kInt));
        ASSERT_TRUE(w->RegisterSignalType(6, kStates));
        std::vector<ValueRecord> batch;
        std::vector<bool> expected;
        for (int k = 0; k < 16000; ++k) {
            ASSERT_TRUE(w->SetTime(int64_t(k / 4) * 10));
            ASSERT_TRUE(w->SetDelta(uint32_t(k % 4)));
            if (k == 10000) {
                ASSERT_TRUE(w->RegisterSignalType(7, kStdLogicType));
            }
            batch.clear();
            expected.clear();
            const int copies = k % 25 == 0 ? 100 : 1;
            for (int c = 0; c < copies; ++c) {
                for (int id : kLogicIds) {
                    batch.push_back({id, uint32_t((k + c + id) % 11)});  // 9 and 10 are no std_logic codes
                    expected.push_back(true);
                }
                batch.push_back({5, uint32_t(k * 7919 - 100000 + c)});
                expected.push_back(true);
                batch.push_back({6, uint32_t(k % 4)});  // the fourth position is none of the type's
                expected.push_back(k % 4 != 3);
                if (k >= 10000) {
                    batch.push_back({7, uint32_t((k + c) % 9)});
                    expected.push_back(true);
                }
            }
            if (batched) {
                const bool all = std::find(expected.begin(), expected.end(), false) == expected.end();
                ASSERT_EQ(w->WriteValues(batch.data(), batch.size()), all) << "at " << k;
            } else {
                for (size_t i = 0; i < batch.size(); ++i)
                    ASSERT_EQ(w->WriteValue(batch[i].id, &batch[i].value), bool(expected[i])) << "at " << k;
            }
        }
        ASSERT_TRUE(w->End());
        w.reset();
        texts[batched] = testsupport::ReadFile(p);
    }
    EXPECT_GT(texts[0].size(), size_t(1) << 20) << "more than one block";
    EXPECT_TRUE(texts[1] == texts[0]);
    EXPECT_NE(texts[0].find("\r\n1048575 ?\r\n"), std::string::npos);
    EXPECT_NE(texts[0].find("\r\n1234567 1\r\n"), std::string::npos);
}

// Batches that each begin a delta (the most a netlist's run writes), their
// first record of every kind: a std_logic value of an id with its short
// record, codes past the type's, an integer, a std_logic id past the
// writer's table, and a signal registered in the middle of the run; a new
// time now and then.  Until that signal, every id below the highest
// std_logic one has its short record (as in a netlist's run); after it,
// some do not.  The batches are short, so that a delta's line falls at
// every place near the end of a block.  The bytes are WriteValue's, record
// by record.
TEST(EventStreamWriter, WriteValuesBeginsEachDeltaAsWriteValueDoes) {
    testsupport::ScratchDir dir;
    constexpr int kLogic = 64, kInteger = 64, kFar = 5000000, kLate = 201;
    std::string texts[2];
    for (int batched = 0; batched < 2; ++batched) {
        SCOPED_TRACE(batched ? "WriteValues" : "WriteValue");
        auto p = dir / (batched ? "batched.evs" : "single.evs");
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w->BeginHeader());
        for (int id = 0; id < kLogic; ++id) ASSERT_TRUE(w->RegisterSignalType(id, kStdLogicType));
        ASSERT_TRUE(w->BeginEvents());
        ASSERT_TRUE(w->RegisterSignalType(kInteger, kInt));
        ASSERT_TRUE(w->RegisterSignalType(kFar, kStdLogicType));
        std::vector<ValueRecord> batch;
        int64_t time = 0;
        uint32_t delta = 0;
        for (int k = 0; k < 300000; ++k) {
            if (k % 97 == 0) {
                time += 10;
                delta = 0;
                ASSERT_TRUE(w->SetTime(time));
            }
            ASSERT_TRUE(w->SetDelta(++delta));
            if (k == 150000) {
                ASSERT_TRUE(w->RegisterSignalType(kLate, kStdLogicType));
            }
            batch.clear();
            const uint32_t code = uint32_t(k % 9);
            switch (k % 23) {
            case 0: batch.push_back({kInteger, uint32_t(k)}); break;
            case 1: batch.push_back({kFar, code}); break;
            case 2: batch.push_back({k % 8, 9 + uint32_t(k % 2)}); break;  // past the type's codes
            case 3:
                if (k > 150000) batch.push_back({kLate, code});
                break;
            default: break;
            }
            for (int i = 0, n = 1 + k % 3; i < n; ++i) batch.push_back({(k * 7 + i * 13) % kLogic, uint32_t((k + i) % 9)});
            if (batched) {
                ASSERT_TRUE(w->WriteValues(batch.data(), batch.size())) << "at " << k;
            } else {
                for (const ValueRecord& r : batch) ASSERT_TRUE(w->WriteValue(r.id, &r.value)) << "at " << k;
            }
        }
        ASSERT_TRUE(w->End());
        w.reset();
        texts[batched] = testsupport::ReadFile(p);
    }
    EXPECT_GT(texts[0].size(), size_t(5) << 20) << "several blocks";
    EXPECT_TRUE(texts[1] == texts[0]) << "first difference at "
                                      << std::mismatch(texts[0].begin(), texts[0].end(), texts[1].begin()).first -
                                             texts[0].begin();
    EXPECT_NE(texts[0].find("\r\nS 201 "), std::string::npos);
    EXPECT_NE(texts[0].find("\r\nD 1\r\n64 0\r\n"), std::string::npos);
}

// Writes `batches`, one at each 10 ns, into a stream in `dir` twice: texts[0]
// record by record by WriteValue, texts[1] a batch at a time by WriteValues;
// `declare` registers the ids' types.
template <class Declare>
void WriteBatchesBothWays(const testsupport::ScratchDir& dir, const std::vector<std::vector<ValueRecord>>& batches,
                          std::string (&texts)[2], Declare declare) {
    for (int batched = 0; batched < 2; ++batched) {
        SCOPED_TRACE(batched ? "WriteValues" : "WriteValue");
        auto p = dir / (batched ? "batched.evs" : "single.evs");
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w->BeginEvents());
        ASSERT_NO_FATAL_FAILURE(declare(*w));
        for (size_t k = 0; k < batches.size(); ++k) {
            ASSERT_TRUE(w->SetTime(int64_t(k) * 10));
            const std::vector<ValueRecord>& b = batches[k];
            if (batched) {
                ASSERT_TRUE(w->WriteValues(b.data(), b.size())) << "batch " << k;
            } else {
                for (const ValueRecord& r : b) ASSERT_TRUE(w->WriteValue(r.id, &r.value)) << "batch " << k;
            }
        }
        ASSERT_TRUE(w->End());
        w.reset();
        texts[batched] = testsupport::ReadFile(p);
    }
}

// Long runs of std_logic records in one batch, of lengths about the
// distance the writer fetches ahead and far beyond it, with one record of
// the general path (an integer) at each place that ends a run of the loop
// early or late: first, second, in the middle, just before and at the end of
// the records that have one to fetch ahead, and last; and codes past the
// type.  The bytes are WriteValue's, record by record (a record skipped or
// written twice where the fast loop stops fails it).
TEST(EventStreamWriter, WriteValuesStopsAnywhereInALongRun) {
    testsupport::ScratchDir dir;
    constexpr int kLogic = 40, kInteger = kLogic;  // ids 0..39 std_logic, 40 an integer
    const size_t kLengths[] = {1, 2, 31, 32, 33, 34, 63, 64, 65, 66, 97, 1000, 4096};
    std::vector<std::vector<ValueRecord>> batches;
    for (size_t n : kLengths) {
        const size_t places[] = {0, 1, n / 2, n > 33 ? n - 34 : 0, n > 33 ? n - 33 : 0, n > 32 ? n - 32 : 0,
                                 n > 31 ? n - 31 : 0, n >= 2 ? n - 2 : 0, n - 1, n};  // n: none
        for (size_t place : places) {
            std::vector<ValueRecord> b;
            for (size_t k = 0; k < n; ++k) {
                if (k == place) {
                    b.push_back({kInteger, uint32_t(k * 31)});
                } else {
                    const uint32_t code = (k * 7 + n) % 13;  // 9 to 12 are no std_logic codes
                    b.push_back({int((k * 17 + place) % kLogic), code == 12 ? 0xFFFFFFF0u : code});
                }
            }
            batches.push_back(std::move(b));
        }
    }
    std::string texts[2];
    ASSERT_NO_FATAL_FAILURE(WriteBatchesBothWays(dir, batches, texts, [](IEventsStreamWrite& w) {
        for (int id = 0; id < kLogic; ++id) ASSERT_TRUE(w.RegisterSignalType(id, kStdLogicType));
        ASSERT_TRUE(w.RegisterSignalType(kInteger, kInt));
    }));
    EXPECT_TRUE(texts[1] == texts[0]);
    size_t lines = 0;
    for (const auto& b : batches) lines += b.size();
    EXPECT_GT(size_t(std::count(texts[0].begin(), texts[0].end(), '\n')), lines);
    EXPECT_NE(texts[0].find("\r\n40 0\r\n"), std::string::npos);
}

// Batches of std_logic codes 0 to 9 on ids in the writer's table (an
// integer among them, in the table but not of the short records), each
// with at most one record that makes the batch other than plain: a code
// past 9, a code with its high bits set, or an integer of an id past the
// table.  That record is put at every place of batches of lengths about
// the pass's vector of four records and its turn of sixteen, so that it
// falls in the vectors and in the last records after them.  The bytes are
// WriteValue's, record by record.
TEST(EventStreamWriter, WriteValuesFindsTheOneRecordThatIsNotPlain) {
    testsupport::ScratchDir dir;
    constexpr int kLogic = 40, kInside = 20, kOutside = 100;  // kInside, kOutside: integers
    struct Spoiler {
        int id;
        uint32_t value;
    };
    const Spoiler kSpoilers[] = {{0, 10u}, {1, 0xFFFFFFF9u}, {kOutside, 3u}};
    std::vector<std::vector<ValueRecord>> batches;
    for (size_t n : {1, 3, 4, 5, 7, 8, 15, 16, 17, 19, 20, 21, 40, 100}) {
        for (size_t s = 0; s <= std::size(kSpoilers); ++s) {
            for (size_t place = 0; place < (s == std::size(kSpoilers) ? 1 : n); ++place) {
                std::vector<ValueRecord> b;
                for (size_t k = 0; k < n; ++k) {
                    if (s < std::size(kSpoilers) && k == place)
                        b.push_back({kSpoilers[s].id, kSpoilers[s].value});
                    else
                        b.push_back({int((k * 17 + place) % kLogic), uint32_t((k * 7 + n) % 10)});
                }
                batches.push_back(std::move(b));
            }
        }
    }
    std::string texts[2];
    ASSERT_NO_FATAL_FAILURE(WriteBatchesBothWays(dir, batches, texts, [](IEventsStreamWrite& w) {
        for (int id = 0; id < kLogic; ++id) ASSERT_TRUE(w.RegisterSignalType(id, id == kInside ? kInt : kStdLogicType));
        ASSERT_TRUE(w.RegisterSignalType(kOutside, kInt));
    }));
    EXPECT_TRUE(texts[1] == texts[0]);
    EXPECT_NE(texts[0].find("\r\n0 ?\r\n"), std::string::npos);
    EXPECT_NE(texts[0].find("\r\n100 3\r\n"), std::string::npos);
    EXPECT_NE(texts[0].find("\r\n20 9\r\n"), std::string::npos);
}

// std_ulogic's records are std_logic's for the type's codes, in batches
// and one by one, whether every id below the batch's largest has its short
// record (the batch then takes no test a record) or some id does not: one
// registered past a gap, then the gap filled with an integer among them,
// whose records the batches hold too.  A code outside the type is written
// '?' for std_logic and refused for std_ulogic, and refuses that record
// only.  Batches of thousands of records fill several blocks.
TEST(EventStreamWriter, StdULogicWritesStdLogicsRecordsAndRefusesOtherCodes) {
    testsupport::ScratchDir dir;
    const char* kULogic = "e#10#STD_ULOGICc9 UX01ZWLH-";
    constexpr int kIds = 60, kPastGap = 75, kInteger = 62;  // 0..39 std_logic, 40..59 std_ulogic
    const size_t kLengths[] = {1, 3, 33, 100, 4096};
    std::string texts[2];
    std::vector<std::string> expected;
    for (int batched = 0; batched < 2; ++batched) {
        SCOPED_TRACE(batched ? "WriteValues" : "WriteValue");
        auto p = dir / (batched ? "batched.evs" : "single.evs");
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w->BeginEvents());
        for (int id = 0; id < kIds; ++id) ASSERT_TRUE(w->RegisterSignalType(id, id < 40 ? kStdLogicType : kULogic));
        int top = kIds;
        for (int k = 0; k < 1200; ++k) {
            if (k == 400) {
                ASSERT_TRUE(w->RegisterSignalType(kPastGap, kULogic));  // ids 60..74 not registered
                top = kPastGap + 1;
            }
            if (k == 800) {
                for (int id = kIds; id < kPastGap; ++id)
                    ASSERT_TRUE(w->RegisterSignalType(id, id == kInteger ? kInt : kULogic));
            }
            ASSERT_TRUE(w->SetTime(int64_t(k) * 10));
            std::vector<ValueRecord> b;
            std::string text;
            const size_t n = kLengths[size_t(k) % std::size(kLengths)];
            for (size_t i = 0; i < n; ++i) {
                int id = int((i * 37 + size_t(k)) % size_t(top));
                if (k < 800 && id >= kIds && id < kPastGap) id = kPastGap;
                const uint32_t code = uint32_t((i + size_t(k)) % 9);
                if (id == kInteger) {
                    b.push_back({id, uint32_t(k) * 1000 + code});
                    text += fmt::format("{} {}\r\n", id, k * 1000 + int(code));
                } else {
                    b.push_back({id, code});
                    text += fmt::format("{} {}\r\n", id, "UX01ZWLH-"[code]);
                }
            }
            if (batched) {
                ASSERT_TRUE(w->WriteValues(b.data(), b.size())) << "batch " << k;
            } else {
                for (const ValueRecord& r : b) ASSERT_TRUE(w->WriteValue(r.id, &r.value)) << "batch " << k;
                expected.push_back(std::move(text));
            }
        }
        // Codes outside the type: std_logic's '?', std_ulogic's refused.
        ASSERT_TRUE(w->SetTime(int64_t(20000)));
        const ValueRecord others[] = {{1, 9}, {41, 9}, {42, 3}, {2, 0xFFFFFFFFu}, {43, 10}, {3, 2}};
        if (batched) {
            EXPECT_FALSE(w->WriteValues(others, std::size(others)));
        } else {
            for (const ValueRecord& r : others) EXPECT_EQ(w->WriteValue(r.id, &r.value), r.id < 40 || r.value < 9);
        }
        ASSERT_TRUE(w->End());
        w.reset();
        texts[batched] = testsupport::ReadFile(p);
    }
    EXPECT_GT(texts[0].size(), size_t(4) << 20) << "more than one block";
    EXPECT_TRUE(texts[1] == texts[0]);
    size_t at = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        at = texts[0].find("\r\n" + expected[k], at);
        ASSERT_NE(at, std::string::npos) << "batch " << k;
        at += expected[k].size();
    }
    EXPECT_NE(texts[0].find("\r\n1 ?\r\n42 1\r\n2 ?\r\n3 0\r\n"), std::string::npos);
}

// The short records of std_logic, id by id, at every count of digits a small
// id has: each record is exactly "id letter" and its line end, whatever the
// record before it left (longer and shorter ids in turn, codes past the type
// as '?'), whether written one by one or in batches.
TEST(EventStreamWriter, StdLogicRecordsOfEveryIdLength) {
    testsupport::ScratchDir dir;
    const int kIds[] = {1048575, 0, 999999, 7, 1000000, 42, 65535, 305, 4096, 10, 99999, 1};
    const uint32_t kCodes[] = {L('U'), L('1'), 9u, L('0'), L('-'), 0xFFFFFFFFu, L('Z'), L('H'), 10u, L('X')};
    std::vector<ValueRecord> records;
    std::string expected;
    for (int round = 0; round < 40; ++round) {
        for (size_t k = 0; k < std::size(kIds); ++k) {
            const uint32_t code = kCodes[(k + size_t(round)) % std::size(kCodes)];
            records.push_back({kIds[k], code});
            expected += fmt::format("{} {}\r\n", kIds[k], code < 9 ? "UX01ZWLH-"[code] : '?');
        }
    }
    for (int batched = 0; batched < 2; ++batched) {
        SCOPED_TRACE(batched ? "WriteValues" : "WriteValue");
        auto p = dir / (batched ? "batched.evs" : "single.evs");
        WriterPtr w(CreateStreamWrite(p.c_str()));
        ASSERT_TRUE(w->BeginEvents());
        for (int id : kIds) ASSERT_TRUE(w->RegisterSignalType(id, kStdLogicType));
        ASSERT_TRUE(w->SetTime(int64_t(10)));
        if (batched) {
            // Batches of several sizes, so that records start at every
            // alignment of the block.
            for (size_t at = 0, n = 1; at < records.size(); at += n, n = n % 7 + 1)
                ASSERT_TRUE(w->WriteValues(records.data() + at, std::min(n, records.size() - at)));
        } else {
            for (const ValueRecord& r : records) ASSERT_TRUE(w->WriteValue(r.id, &r.value));
        }
        ASSERT_TRUE(w->End());
        w.reset();
        const std::string text = testsupport::ReadFile(p);
        const size_t first = text.find("\r\n" + expected.substr(0, expected.find('\n') + 1));
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.substr(first + 2, expected.size()), expected);
        EXPECT_EQ(text.find(std::string(1, '\0')), std::string::npos) << "no stray bytes";
    }
}

// Each way of formatting a netlist's batches (SetValueFormat) this
// processor has, set while the test runs; the fastest set again at the end.
const ValueFormat kValueFormats[] = {ValueFormat::Plain, ValueFormat::Avx512, ValueFormat::Avx2};
struct FormatRestore {
    ~FormatRestore() { SetValueFormat(ValueFormatNow()); }
};

// The batches of `ids` std_logic signals written by each way of formatting
// this processor has, record by record and as batches (texts[0], texts[1]),
// `check` called on each way's pair.
template <class Check>
void WriteBatchesEachWay(const testsupport::ScratchDir& dir, const std::vector<std::vector<ValueRecord>>& batches,
                         int ids, Check&& check) {
    FormatRestore restore;
    for (ValueFormat way : kValueFormats) {
        if (!SetValueFormat(way)) continue;
        SCOPED_TRACE(fmt::format("way {}", int(way)));
        std::string texts[2];
        ASSERT_NO_FATAL_FAILURE(WriteBatchesBothWays(dir, batches, texts, [ids](IEventsStreamWrite& w) {
            for (int id = 0; id < ids; ++id) ASSERT_TRUE(w.RegisterSignalType(id, kStdLogicType));
        }));
        check(texts);
    }
}

// The ways of formatting batches: the plain way on every processor, the
// fastest available (AVX-512, then AVX2 but for the first Zen processors,
// then the plain way), each available way set and any other refused.
TEST(EventStreamWriter, ValueFormatsAreSetWhereAvailable) {
    FormatRestore restore;
    EXPECT_TRUE(ValueFormatAvailable(ValueFormat::Plain));
    EXPECT_TRUE(ValueFormatAvailable(ValueFormatNow()));
    for (ValueFormat way : kValueFormats) EXPECT_EQ(SetValueFormat(way), ValueFormatAvailable(way)) << int(way);
#if defined(__x86_64__)
    EXPECT_EQ(ValueFormatAvailable(ValueFormat::Avx2),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"));
    if (ValueFormatAvailable(ValueFormat::Avx512))
        EXPECT_EQ(ValueFormatNow(), ValueFormat::Avx512);
    else if (ValueFormatAvailable(ValueFormat::Avx2) && !__builtin_cpu_is("znver1"))
        EXPECT_EQ(ValueFormatNow(), ValueFormat::Avx2);
    else
        EXPECT_EQ(ValueFormatNow(), ValueFormat::Plain);
#else
    EXPECT_FALSE(ValueFormatAvailable(ValueFormat::Avx512));
    EXPECT_FALSE(ValueFormatAvailable(ValueFormat::Avx2));
#endif
}

// A netlist's batches: every id below the largest has its short record, so
// that a batch of the type's codes takes no test a record (and, with
// AVX-512 or AVX2, eight or four records a step), by each way of formatting
// them.  Ids of one to seven digits in turn and at random, every code of
// the type, batches of lengths about four and eight and their multiples and
// of thousands, in a stream of several blocks (which fill in the middle of
// a batch): the bytes are WriteValue's, record by record, and a batch's
// records are exactly "id letter" and their line ends.
TEST(EventStreamWriter, DenseStdLogicBatchesWriteWhatWriteValueWrites) {
    testsupport::ScratchDir dir;
    constexpr int kIds = 1048576;  // 0 to 1048575: one to seven digits
    const int kSpans[] = {10, 100, 1000, 10000, 100000, 1000000, kIds};
    const size_t kLengths[] = {3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 23, 24, 31, 40, 41, 47, 48, 100, 4096, 20000};
    uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    std::vector<std::vector<ValueRecord>> batches;
    std::string lastText;
    for (size_t records = 0, round = 0; records < 1'500'000; ++round) {
        for (size_t n : kLengths) {
            std::vector<ValueRecord> b;
            lastText.clear();
            for (size_t k = 0; k < n; ++k) {
                const int id = int(next() % uint32_t(kSpans[(k + round) % std::size(kSpans)]));
                const uint32_t code = next() % 9;
                b.push_back({id, code});
                lastText += fmt::format("{} {}\r\n", id, "UX01ZWLH-"[code]);
            }
            records += n;
            batches.push_back(std::move(b));
        }
    }
    WriteBatchesEachWay(dir, batches, kIds, [&](const std::string* texts) {
        EXPECT_GT(texts[0].size(), size_t(12) << 20) << "several blocks";
        EXPECT_TRUE(texts[1] == texts[0]);
        EXPECT_NE(texts[1].find("\r\n" + lastText), std::string::npos);
        EXPECT_EQ(texts[1].find(std::string(1, '\0')), std::string::npos) << "no stray bytes";
    });
}

// Every id of the table's range once, in order, in batches of a netlist's
// kind (every id below the largest with its short record): each id's digits
// as WriteValue writes them, the ids about each power of ten among them, in
// batches whose lengths are not all multiples of four or eight, by each way
// of formatting them.
TEST(EventStreamWriter, DenseStdLogicBatchesWriteEveryIdsDigits) {
    testsupport::ScratchDir dir;
    constexpr int kIds = 1048576;
    const size_t kLengths[] = {4096, 4101, 8, 13, 6, 40000, 11};
    std::vector<std::vector<ValueRecord>> batches;
    for (int id = 0, k = 0; id < kIds; ++k) {
        std::vector<ValueRecord> b;
        for (size_t n = kLengths[size_t(k) % std::size(kLengths)]; n > 0 && id < kIds; --n, ++id)
            b.push_back({id, uint32_t(id) % 9});
        batches.push_back(std::move(b));
    }
    WriteBatchesEachWay(dir, batches, kIds, [&](const std::string* texts) {
        EXPECT_TRUE(texts[1] == texts[0]);
        for (int ten = 10; ten <= 1000000; ten *= 10) {
            const std::string around = fmt::format("\r\n{} {}\r\n{} {}\r\n", ten - 1, "UX01ZWLH-"[(ten - 1) % 9],
                                                   ten, "UX01ZWLH-"[ten % 9]);
            EXPECT_NE(texts[1].find(around), std::string::npos) << ten;
        }
        EXPECT_NE(texts[1].find("\r\n1048575 " + std::string(1, "UX01ZWLH-"[1048575 % 9]) + "\r\n"),
                  std::string::npos);
    });
}

// A netlist's batches (every id below the largest a std_logic signal, each
// batch beginning a time, which its first record writes) of lengths past one
// step of eight and its multiples, and past the four steps checked at once,
// with one record that is not plain at each place: an id past the signals',
// a code past the type and one no type has; by each way of formatting them.
// The steps of eight stop at the step that holds it, and every record before
// and after it is written as WriteValue writes it (a step taken with the
// record in it, or records skipped or written twice where the steps stop,
// fails it).
TEST(EventStreamWriter, NetlistBatchesStopAtTheOneRecordThatIsNotPlain) {
    testsupport::ScratchDir dir;
    constexpr int kLogic = 1000, kInteger = kLogic;  // ids 0..999 std_logic, 1000 an integer
    const ValueRecord kSpoilers[] = {{kInteger, 7u}, {5, 9u}, {6, 0xFFFFFFF0u}};
    uint64_t seed = 99;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    std::vector<std::vector<ValueRecord>> batches;
    for (size_t n : {9, 16, 17, 24, 25, 40, 64, 65, 100, 137}) {
        for (const ValueRecord& spoiler : kSpoilers) {
            for (size_t place = 0; place <= n; ++place) {  // n: none
                std::vector<ValueRecord> b;
                for (size_t k = 0; k < n; ++k)
                    b.push_back(k == place ? spoiler : ValueRecord{int(next() % kLogic), next() % 9});
                batches.push_back(std::move(b));
            }
        }
    }
    FormatRestore restore;
    for (ValueFormat way : kValueFormats) {
        if (!SetValueFormat(way)) continue;
        SCOPED_TRACE(fmt::format("way {}", int(way)));
        std::string texts[2];
        ASSERT_NO_FATAL_FAILURE(WriteBatchesBothWays(dir, batches, texts, [](IEventsStreamWrite& w) {
            for (int id = 0; id < kLogic; ++id) ASSERT_TRUE(w.RegisterSignalType(id, kStdLogicType));
            ASSERT_TRUE(w.RegisterSignalType(kInteger, kInt));
        }));
        EXPECT_TRUE(texts[1] == texts[0]);
        EXPECT_NE(texts[1].find("\r\n1000 7\r\n"), std::string::npos);
        EXPECT_NE(texts[1].find("\r\n5 ?\r\n"), std::string::npos);
    }
}

// std_logic named in capitals (as the kernel names it) takes the short
// records of std_logic; a type of the same name whose literals differ only
// in case is another type and must keep its own letters.
TEST(EventStreamWriter, StdLogicInCapitalsIsStdLogicAndOtherLiteralsAreNot) {
    testsupport::ScratchDir dir;
    auto p = dir / "cases.evs";
    const char* kCapitals = "e#9#STD_LOGICc9 UX01ZWLH-";
    const char* kLowerLiterals = "e#9#std_logicc9 ux01zwlh-";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(1, kStdLogicType));
    ASSERT_TRUE(w->RegisterSignalType(2, kCapitals));
    ASSERT_TRUE(w->RegisterSignalType(3, kLowerLiterals));
    for (uint32_t k = 0; k < 9; ++k) {
        ASSERT_TRUE(w->SetTime(int64_t(k) * 10));
        for (int id = 1; id <= 3; ++id) ASSERT_TRUE(w->WriteValue(id, &k));
    }
    ASSERT_TRUE(w->End());
    w.reset();
    const std::string text = testsupport::ReadFile(p);
    EXPECT_NE(text.find("\r\n2 Z\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\n3 Z\r\n"), std::string::npos) << "the lower-case type written with std_logic's letters";
    auto r = Open(p);
    ASSERT_TRUE(r) << LastStreamError();
    int64_t zero = 0;
    ASSERT_TRUE(r->SeekMilestone(zero));
    int count = 0;
    for (int id; (id = r->NextEvent()) != -1; ++count) {
        unsigned char v[8] = {};
        ASSERT_TRUE(r->GetEventValue(v));
        EXPECT_EQ(v[0], *r->GetTime() / 10) << "signal " << id;
    }
    EXPECT_EQ(count, 27);
}

// A write that fails in the background (here: a full device) is reported
// by a later call of the caller's and again at the end; nothing hangs.
TEST(EventStreamWriter, BackgroundWriteFailuresAreReported) {
    IEventsStreamWrite* w = CreateStreamWrite("/dev/full");
    if (!w) GTEST_SKIP() << "no writable /dev/full: " << LastStreamError();
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(0, kStdLogicType));
    uint32_t v = L('1');
    // "0 1" records: 5 bytes each, about 210,000 to a block.
    int64_t n = 0;
    bool ok = true;
    for (; n < 3000000 && ok; ++n) ok = w->WriteValue(0, &v);
    EXPECT_FALSE(ok) << "no call failed after " << n << " records";
    EXPECT_GT(n, 200000) << "the first block is written when full";
    EXPECT_FALSE(w->SetTime(10));
    EXPECT_FALSE(w->Flush());
    EXPECT_FALSE(w->End());
    w->Release();

    // Records that ignore every answer: the end still fails.
    w = CreateStreamWrite("/dev/full");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->BeginEvents());
    ASSERT_TRUE(w->RegisterSignalType(0, kStdLogicType));
    for (int k = 0; k < 300000; ++k) w->WriteValue(0, &v);
    EXPECT_FALSE(w->End());
    w->Release();
}

// The kernel's pattern (an end after the header, then runs each ended and
// reopened) on descriptors where an end marker cannot be struck out
// afterwards: a pipe, by descriptor and by its /proc name, and a file open
// for appending.  The reader must see every event: the only marker is the
// one written when the stream is closed.
TEST(EventStreamWriter, StreamsThatCannotBeRewrittenGetOneMarkerAtTheClose) {
    testsupport::ScratchDir dir;
    auto writeRuns = [](IEventsStreamWrite* w) {
        ASSERT_NE(w, nullptr) << LastStreamError();
        ASSERT_TRUE(w->BeginHeader());
        ASSERT_TRUE(w->DeclareSignal(0, "clk", -1, 0, kModeSignal, INT64_MAX));
        ASSERT_TRUE(w->BeginEvents());
        ASSERT_TRUE(w->RegisterSignalType(0, kStdLogicType));
        ASSERT_TRUE(w->End());
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(w->Reopen());
            for (int k = 0; k < 10; ++k) {
                const int step = run * 10 + k;
                uint32_t v = L(step % 2 ? '1' : '0');
                ASSERT_TRUE(w->SetTime(int64_t(step) * 5000));
                ASSERT_TRUE(w->WriteValue(0, &v));
            }
            ASSERT_TRUE(w->End());
        }
        EXPECT_TRUE(w->Release());
    };
    auto expectWhole = [](const std::string& bytes, const std::filesystem::path& copy, const std::string& what) {
        EXPECT_EQ(bytes.find(";ENDWAVE"), std::string::npos) << what;
        EXPECT_EQ(bytes.find("$ENDWAVE"), bytes.size() - 10) << what;
        testsupport::WriteFile(copy, bytes);
        auto r = Open(copy);
        ASSERT_TRUE(r) << what << ": " << LastStreamError();
        auto events = AllEvents(r.get());
        ASSERT_EQ(events.size(), 30u) << what;
        EXPECT_EQ(events.back().time, 29 * 5000) << what;
    };
    for (bool byName : {false, true}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string bytes;
        std::thread reader([&] {
            char buf[4096];
            for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
        });
        const std::string name = "/proc/self/fd/" + std::to_string(fds[1]);
        writeRuns(byName ? CreateStreamWrite(name.c_str()) : CreateStreamWrite(fds[1], "pipe"));
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        expectWhole(bytes, dir / "pipe.evs", byName ? "pipe by name" : "pipe");
    }
    const auto appended = dir / "appended.evs";
    int fd = ::open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    writeRuns(CreateStreamWrite(fd, appended.c_str()));
    ::close(fd);
    expectWhole(testsupport::ReadFile(appended), dir / "appended-copy.evs", "appending file");
}

// A writer whose writes fail (a full disk) never reports its file as
// complete: not at the end, not at the release; the reason is the system's.
// With end markers while the stream grows (EndAndContinue), a failure in
// a block, in the marker's commit or in the striking out of the marker
// before it is reported the same way.
TEST(EventStreamWriter, AFailedWriterNeverReportsACompleteFile) {
    testsupport::ScratchDir dir;
    auto write = [](const std::filesystem::path& p, bool markers) {
        IEventsStreamWrite* w = CreateStreamWrite(p.c_str());
        EXPECT_NE(w, nullptr) << LastStreamError();
        w->BeginHeader();
        w->DeclareSignal(0, "clk", -1, 0, kModeSignal, INT64_MAX);
        w->BeginEvents();
        w->RegisterSignalType(0, kStdLogicType);
        w->End();
        w->Reopen();
        for (int k = 0; k < 400000; ++k) {
            uint32_t v = L(k % 2 ? '1' : '0');
            w->SetTime(int64_t(k) * 5000);
            w->WriteValue(0, &v);
            if (markers && k % 20000 == 19999) EndAndContinue(w);
        }
        return w;
    };
    // The budget that lets the block holding the twelfth marker (well past
    // the first block) reach the file and refuses the striking out of the
    // eleventh: every byte up to it once, and the ten markers struck out
    // before.
    uint64_t strikeBudget = 0;
    {
        const auto whole = dir / "whole.evs";
        IEventsStreamWrite* w = write(whole, true);
        ASSERT_TRUE(w->End());
        ASSERT_TRUE(w->Release());
        const std::string bytes = testsupport::ReadFile(whole);
        size_t at = 0;
        for (int m = 0; m < 12; ++m) at = bytes.find("ENDWAVE\r\n", at) + 9;
        ASSERT_GT(at, size_t(2) << 20);
        strikeBudget = at + 10;
    }
    for (bool markers : {false, true}) {
        std::vector<uint64_t> budgets = {0, 10, 40, 2000, 1500000, 3000000};
        if (markers) budgets.push_back(strikeBudget);
        for (uint64_t budget : budgets) {
            const auto p = dir / fmt::format("full{}{}.evs", budget, markers ? "m" : "");
            plat::SetWriteFaultAfter(budget);
            IEventsStreamWrite* w = write(p, markers);
            EXPECT_FALSE(w->End()) << budget;
            std::string why;
            EXPECT_TRUE(WriteFailed(w, &why)) << budget;
            EXPECT_EQ(why, std::strerror(ENOSPC)) << budget;
            EXPECT_FALSE(w->Release()) << budget;
            EXPECT_NE(LastStreamError().find(std::strerror(ENOSPC)), std::string::npos) << LastStreamError();
            plat::SetWriteFaultAfter(std::nullopt);
            if (budget == strikeBudget && markers) {
                // The twelfth marker ends the file; the eleventh was not
                // struck out, every one before it was.
                const std::string bytes = testsupport::ReadFile(p);
                EXPECT_EQ(bytes.size(), budget - 10);
                EXPECT_EQ(bytes.substr(bytes.size() - 10), "$ENDWAVE\r\n");
                size_t ends = 0, struck = 0;
                for (size_t at = 0; (at = bytes.find("ENDWAVE", at)) != std::string::npos; ++at)
                    ++(bytes[at - 1] == '$' ? ends : struck);
                EXPECT_EQ(ends, 2u);
                EXPECT_EQ(struck, 10u);
            }
        }
    }
    // /dev/full from the start: the release answers false too.
    IEventsStreamWrite* w = CreateStreamWrite("/dev/full");
    if (!w) GTEST_SKIP() << "no writable /dev/full";
    w->BeginEvents();
    EXPECT_FALSE(w->Release());
}

TEST(EventStreamWriter, ReleaseInHeaderLeavesAnUnreadableFile) {
    testsupport::ScratchDir dir;
    auto p = dir / "h.evs";
    IEventsStreamWrite* w = CreateStreamWrite(p.c_str());
    ASSERT_TRUE(w->BeginHeader());
    EXPECT_EQ(w->AddRef(), 2u);
    EXPECT_TRUE(w->Release());
    EXPECT_FALSE(w->Release());  // incomplete stream
    EXPECT_EQ(testsupport::ReadFile(p), "$WAVE\r\n");
    EXPECT_EQ(Open(p), nullptr);
}

}  // namespace

// Signals whose ids lie far beyond the others (one traced signal of a large
// design) are kept apart from the table by id; registering them again, their
// values' records and their type checks are as a small id's.
TEST(EventStreamWriter, IdsFarApartAreRegisteredAndWrittenAsSmallOnes) {
    testsupport::ScratchDir dir;
    struct Case {
        int id;
        const char* type;
        uint32_t value;
        const char* record;
    };
    const Case cases[] = {
        {2, kStdLogicType, L('1'), "\r\n2 1\r\n"},
        {70000, kStdLogicType, L('0'), "\r\n70000 0\r\n"},
        {3, kStdLogicType, L('Z'), "\r\n3 Z\r\n"},
        {900000, kStdLogicType, L('H'), "\r\n900000 H\r\n"},
        {600000, kInt, uint32_t(-7), "\r\n600000 -7\r\n"},
        {4, kInt, 12u, "\r\n4 12\r\n"},
    };
    auto p = dir / "apart.evs";
    WriterPtr w(CreateStreamWrite(p.c_str()));
    ASSERT_TRUE(w->BeginEvents());
    for (const Case& c : cases) ASSERT_TRUE(w->RegisterSignalType(c.id, c.type)) << c.id;
    for (const Case& c : cases) {
        EXPECT_TRUE(w->RegisterSignalType(c.id, c.type)) << c.id << ": the same type again";
    }
    ASSERT_TRUE(w->SetTime(int64_t(10)));
    for (const Case& c : cases) ASSERT_TRUE(w->WriteValue(c.id, &c.value)) << c.id;
    ASSERT_TRUE(w->End());
    ASSERT_TRUE(w.release()->Release());
    const std::string text = testsupport::ReadFile(p);
    for (const Case& c : cases) EXPECT_NE(text.find(c.record), std::string::npos) << c.record;
    // A type of another name for a registered id fails the stream.
    WriterPtr other(CreateStreamWrite((dir / "other.evs").c_str()));
    ASSERT_TRUE(other->BeginEvents());
    ASSERT_TRUE(other->RegisterSignalType(80000, kStdLogicType));
    EXPECT_FALSE(other->RegisterSignalType(80000, kInt));
    WriterPtr unknown(CreateStreamWrite((dir / "unknown.evs").c_str()));
    ASSERT_TRUE(unknown->BeginEvents());
    ASSERT_TRUE(unknown->RegisterSignalType(80000, kStdLogicType));
    uint32_t one = L('1');
    EXPECT_FALSE(unknown->WriteValue(80001, &one)) << "an id never registered";
}

// A writer told how many signals are to come writes the same bytes as one
// told nothing, whether the count is short of the signals, theirs, beyond
// them or beyond the table by id, and whether it is told in the header or
// after some signals are registered; a writer of another kind is told
// nothing.
TEST(EventStreamWriter, ExpectedSignalsLeaveTheBytesAsTheyAre) {
    testsupport::ScratchDir dir;
    constexpr int kSignals = 3000;
    // A netlist's header and first values: its scalars declared and
    // registered in order (every tenth an integer), two ids far beyond
    // them, then a batch of changes.  `count` < 0: not told; `after`: told
    // once so many signals are registered (-1: in the header).
    auto write = [&](const std::string& name, long count, int after) {
        const auto p = dir / name;
        WriterPtr w(CreateStreamWrite(p.c_str()));
        EXPECT_TRUE(w->BeginHeader());
        for (int id = 0; id < kSignals; ++id)
            EXPECT_TRUE(w->DeclareSignal(id, fmt::format("top/n{}", id).c_str(), -1, 0, kModeSignal, -1));
        EXPECT_TRUE(w->DeclareSignal(700000, "top/far", -1, 0, kModeSignal, -1));
        EXPECT_TRUE(w->DeclareSignal(kSignals + 5, "top/past", -1, 0, kModeSignal, -1));
        auto tell = [&] {
            if (count >= 0) EXPECT_TRUE(ExpectSignals(w.get(), size_t(count)));
        };
        if (after < 0) tell();
        EXPECT_TRUE(w->BeginEvents());
        for (int id = 0; id < kSignals; ++id) {
            if (id == after) tell();
            EXPECT_TRUE(w->RegisterSignalType(id, id % 10 == 9 ? kInt : kStdLogicType));
            const uint32_t v = id % 10 == 9 ? uint32_t(id) : uint32_t(id % 9);
            EXPECT_TRUE(w->WriteValue(id, &v));
        }
        for (int id : {700000, kSignals + 5}) {
            EXPECT_TRUE(w->RegisterSignalType(id, kStdLogicType));
            const uint32_t v = L('1');
            EXPECT_TRUE(w->WriteValue(id, &v));
        }
        EXPECT_TRUE(w->SetTime(int64_t(10)));
        std::vector<ValueRecord> batch;
        for (int id = 0; id < kSignals; id += 3)
            if (id % 10 != 9) batch.push_back({id, uint32_t((id / 3) % 9)});
        EXPECT_TRUE(w->WriteValues(batch.data(), batch.size()));
        EXPECT_TRUE(w->End());
        EXPECT_TRUE(w.release()->Release());
        return testsupport::ReadFile(p);
    };
    const std::string plain = write("plain.evs", -1, -1);
    for (const char* record : {"\r\n2999 2999\r\n", "\r\n700000 1\r\n", "\r\n2994 -\r\n2997 U\r\n"})
        ASSERT_NE(plain.find(record), std::string::npos) << record;
    const struct {
        const char* what;
        long count;
        int after;
    } cases[] = {
        {"none", 0, -1},
        {"fewer than the signals", 100, -1},
        {"the signals", kSignals + 2, -1},
        {"more than the signals", 5 * kSignals, -1},
        {"beyond the table by id", 3L << 20, -1},
        {"after some are registered", kSignals, 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(write(fmt::format("told{}.evs", c.count), c.count, c.after), plain) << c.what;
    DiscardStream discard;
    EXPECT_FALSE(ExpectSignals(&discard, 10));
}

// A writer told how many declarations are to come writes the same bytes as
// one told nothing: told in its header with none, a few, as many as come
// (more than its first block holds) or many more, before the header or
// after it (where it is told nothing), and once or twice; a writer of
// another kind is told nothing.
TEST(EventStreamWriter, ExpectedDeclarationsLeaveTheBytesAsTheyAre) {
    testsupport::ScratchDir dir;
    // Long names: the declarations fill the first block and go on into the
    // next one.
    constexpr int kSignals = 40000;
    enum When { kNever, kBeforeHeader, kInHeader, kAfterSome, kTwice, kAfterHeader };
    auto write = [&](const std::string& name, size_t count, When when) {
        const auto p = dir / name;
        WriterPtr w(CreateStreamWrite(p.c_str()));
        auto tell = [&] { EXPECT_TRUE(ExpectDeclarations(w.get(), count)); };
        if (when == kBeforeHeader) tell();
        EXPECT_TRUE(w->BeginHeader());
        if (when == kInHeader || when == kTwice) tell();
        for (int id = 0; id < kSignals; ++id) {
            if (id == 100 && (when == kAfterSome || when == kTwice)) tell();
            EXPECT_TRUE(w->DeclareSignal(id, fmt::format("top/block_{}/a\\\"quoted\\\" name", id).c_str(), -1, 0,
                                         kModeSignal, -1));
        }
        EXPECT_TRUE(w->BeginEvents());
        if (when == kAfterHeader) tell();
        for (int id = 0; id < kSignals; ++id) {
            EXPECT_TRUE(w->RegisterSignalType(id, kStdLogicType));
            const uint32_t v = uint32_t(id % 9);
            EXPECT_TRUE(w->WriteValue(id, &v));
        }
        EXPECT_TRUE(w->End());
        EXPECT_TRUE(w.release()->Release());
        return testsupport::ReadFile(p);
    };
    const std::string plain = write("plain.evs", 0, kNever);
    // The header alone is longer than a block.
    const size_t events = plain.find("$EVENTS");
    ASSERT_NE(events, std::string::npos);
    ASSERT_GT(events, size_t(2) << 20);
    const struct {
        const char* what;
        size_t count;
        When when;
    } cases[] = {
        {"none", 0, kInHeader},
        {"a few", 10, kInHeader},
        {"as many as come", kSignals, kInHeader},
        {"many more", 100 * kSignals, kInHeader},
        {"before the header", kSignals, kBeforeHeader},
        {"after some declarations", kSignals, kAfterSome},
        {"twice", kSignals, kTwice},
        {"after the header", kSignals, kAfterHeader},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(fmt::format("told{}_{}.evs", c.count, int(c.when)), c.count, c.when), plain) << c.what;
    DiscardStream discard;
    EXPECT_FALSE(ExpectDeclarations(&discard, 10));
}
