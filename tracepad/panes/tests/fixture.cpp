/*
 * Writes a stream of 100 ns to a file and opens it as the document the pane tests work on. The
 * writer needs its phases in order: declarations, then types, then values at rising times.
 * OpenDocument runs the writer, loads the result, shows the rows and gives top/n its analog range,
 * finding it through Id, which reports a missing name as a test failure.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include "eventpipe/eventpipe.h"

namespace panetest {

namespace {
constexpr const char* kSL = "e#9#std_logicc9 UX01ZWLH-";
constexpr const char* kVec4 = "a#16#std_logic_vector1 ricd3 0 e#9#std_logicc9 UX01ZWLH-";
constexpr const char* kInt = "i#7#integerrict-2147483648 2147483647 ";
}  // namespace

void WriteStream(const std::string& path) {
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    ASSERT_TRUE(w);
    const int64_t end = 100 * kNs;
    w->BeginHeader();
    w->DeclareSignal(1, "top/clk", -1, 0, 6, end);
    w->DeclareSignal(2, "top/lv", -1, 0, 6, end);
    w->DeclareBus(3, 4, "top/count(3 downto 0)", -1, 0, 6, end);
    for (int i = 0; i < 4; ++i) w->DeclareSignal(4 + i, ("(" + std::to_string(3 - i) + ")").c_str(), 3, i, 6, end);
    w->DeclareSignal(8, "top/n", -1, 0, 6, end);
    w->BeginEvents();
    w->RegisterSignalType(1, kSL);
    w->RegisterSignalType(2, kSL);
    w->RegisterSignalType(3, kVec4);
    for (int i = 0; i < 4; ++i) w->RegisterSignalType(4 + i, kSL);
    w->RegisterSignalType(8, kInt);
    auto sl = [&](int id, uint32_t code) { ASSERT_TRUE(w->WriteValue(id, &code)); };
    w->SetTime(0);
    sl(1, 2);
    sl(2, 0);
    for (int i = 0; i < 4; ++i) sl(4 + i, 1);
    int32_t n = 0;
    w->WriteValue(8, &n);
    // The first rising edge, at 5 ns, raises this to 0, so the bus starts counting at 0.
    int count = -1;
    for (int64_t t = 5; t < 100; t += 5) {
        w->SetTime(t * kNs);
        const bool high = (t / 5) % 2 == 1;
        sl(1, high ? 3 : 2);
        // The time picks the value code: 20 ns writes code 2, and 80 ns the last one, 8, which
        // then stays to the end.
        if (t % 10 == 0 && t / 10 < 9) sl(2, uint32_t(t / 10));
        if (high) {
            // The bus and n change one delta after the clock edge, at the same time.
            w->SetDelta(1);
            count = (count + 1) % 16;
            // Signal 4 is bit (3), so the highest bit is written first.
            for (int i = 0; i < 4; ++i) sl(4 + i, ((count >> (3 - i)) & 1) ? 3 : 2);
            n = (t * 37) % 100 - 50;
            w->WriteValue(8, &n);
        }
    }
    ASSERT_TRUE(w->Release());
}

std::unique_ptr<tpad::KDoc> OpenDocument(const std::string& dir) {
    const std::string path = dir + "/wave.evs";
    WriteStream(path);
    auto doc = std::make_unique<tpad::KDoc>();
    std::string error;
    EXPECT_TRUE(doc->OnOpenDocument(path, &error)) << error;
    doc->ShowTopLevelRows();
    if (tpad::KSignalRecord* r = doc->GetSignal(Id(*doc, "top/n"))) {
        r->shape = 1;
        r->analogMin = -50;
        r->analogMax = 50;
    }
    return doc;
}

int Id(tpad::KDoc& doc, const std::string& name) {
    const int id = doc.FindSignal(name);
    EXPECT_NE(id, 0) << name;
    return id;
}

}  // namespace panetest
