// The bus event iterator and the value texts of composite signals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracecore/typeinfo.h"
#include "typetexts.h"
#include "wiretools/signals.h"

using namespace wtools;

namespace {

// Asks for the size with a null buffer first, then fills a string of that size. The size includes
// the terminator, which the final resize cuts off.
std::string Array(const char* name, int left, int right, const std::string& element) {
    TArrayRange r{left, right};
    unsigned size = 0;
    EXPECT_EQ(CreateArrayTypeInfo(name, &r, 1, element.c_str(), nullptr, &size), S_OK);
    std::string t(size, '\0');
    EXPECT_EQ(CreateArrayTypeInfo(name, &r, 1, element.c_str(), t.data(), &size), S_OK);
    t.resize(size - 1);
    return t;
}

std::string Record(const char* name, const std::vector<std::pair<const char*, std::string>>& fields) {
    std::vector<TRecordField> f;
    // Binding by reference matters: a copied pair would die at the end of each round and leave its
    // c_str pointer dangling before the two calls below.
    for (auto& [n, t] : fields) f.emplace_back(n, t.c_str());
    unsigned size = 0;
    EXPECT_EQ(CreateRecordTypeInfo(name, f.data(), static_cast<unsigned>(f.size()), nullptr, &size), S_OK);
    std::string t(size, '\0');
    EXPECT_EQ(CreateRecordTypeInfo(name, f.data(), static_cast<unsigned>(f.size()), t.data(), &size), S_OK);
    t.resize(size - 1);
    return t;
}

// Turns a letter into its position in the list: 'U' is 0, '0' is 2, '1' is 3, 'Z' is 4. A letter
// outside the list gives 0xFFFFFFFF.
uint32_t L(char c) { return static_cast<uint32_t>(std::string("UX01ZWLH-").find(c)); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a path that is not
// found is therefore reported and the function still returns.
ISignal* Child(ISignal* s, const char* path) {
    ISignal* c = nullptr;
    EXPECT_EQ(s->GetChildren()->FindByPath(path, &c), S_OK) << path;
    return c;
}

// Passes a full four bytes, since the wave store ignores a value shorter than its own size.
void Event(ISignal* s, int64_t t, char letter) {
    uint32_t v = L(letter);
    s->GetWave()->AddEvent(t, 0, &v, 4);
}

// Releases the signal at the end of the scope, also when an ASSERT leaves the test early.
struct Owned {
    ISignal* s = nullptr;
    explicit Owned(const std::string& type) { EXPECT_EQ(CreateSignal(type.c_str(), nullptr, &s), S_OK); }
    ~Owned() { s->Release(); }
};

// Next is called before the first read because a new or reset iterator stands in front of its
// first event.
std::vector<int64_t> Times(IBusEventIterator* it) {
    std::vector<int64_t> times;
    while (it->Next() == S_OK) times.push_back(it->GetCurrentEvent()->GetTime());
    return times;
}

// Two leaves with events at 0, 10000 and at 5000 have to come out as one ascending series, and a
// seek has to refresh the values of both leaves.
TEST(BusEventIterator, MergesLeavesInTimeOrder) {
    Owned rec(Record("pair", {{"a", Std(1)}, {"b", Std(1)}}));
    ISignal* a = Child(rec.s, ".a");
    ISignal* b = Child(rec.s, ".b");
    Event(a, 0, '1');
    Event(a, 10000, '0');
    Event(b, 5000, 'Z');
    IBusEventIterator* it = nullptr;
    ASSERT_EQ(rec.s->CreateBusEventIterator(&it), S_OK);
    EXPECT_EQ(it->GetTotalSize(), 8u);
    // Fetched once and used to the end of this iterator: Next and Seek are expected to update this
    // same object.
    IBusEvent* e = it->GetCurrentEvent();
    ASSERT_EQ(it->Next(), S_OK);
    EXPECT_EQ(e->GetTime(), 0);
    EXPECT_EQ(e->GetCount(), 2u);
    uint32_t v = 99;
    EXPECT_EQ(e->GetValue(1, &v, 4), 4u);  // the second leaf already shows its first event
    EXPECT_EQ(v, L('Z'));
    // Only indexes 0 and 1 exist here, and an index past the last leaf yields 0 bytes instead of
    // an error code.
    EXPECT_EQ(e->GetValue(2, &v, 4), 0u);
    EXPECT_EQ(e->GetValueSize(5), 0u);
    EXPECT_EQ(e->GetState(), 0u);  // the event at 0 is no marked event
    // Needed because the Next above has already consumed the event at 0.
    it->Reset();
    EXPECT_EQ(Times(it), (std::vector<int64_t>{0, 5000, 10000}));
    EXPECT_EQ(it->Next(), S_FALSE);

    // Seeking between events: mode 0 finds nothing exactly there.
    EXPECT_EQ(it->Seek(7000, 0), E_FAIL);
    EXPECT_EQ(it->Seek(7000, kFindNotAfter), S_OK);
    // The seek lands on 5000. Leaf a changes to '0' only at 10000, so its value from time 0 is
    // still in force.
    EXPECT_EQ(e->GetValue(0, &v, 4), 4u);
    EXPECT_EQ(v, L('1'));
    EXPECT_EQ(it->Seek(5000, 0), S_OK);
    it->Release();

    // A marked event counts as a time step like a plain one, so 20000 joins the series.
    uint32_t one = L('1');
    b->GetWave()->AddMarkedEvent(20000, 0, &one, 4);
    ASSERT_EQ(rec.s->CreateBusEventIterator(&it), S_OK);
    EXPECT_EQ(Times(it), (std::vector<int64_t>{0, 5000, 10000, 20000}));
    it->Release();

    // A scalar has no leaves to merge. The method and the free function both refuse it, with
    // different codes.
    ISignal* scalar = a;
    EXPECT_EQ(scalar->CreateBusEventIterator(&it), E_FAIL);
    EXPECT_EQ(CreateBusEventIterator(scalar, &it), E_INVALIDARG);
}

TEST(BusEventIterator, EmptyLeafAndNestedLeaves) {
    Owned rec(Record("pair", {{"a", Std(1)}, {"b", Std(1)}}));
    // Only .a gets an event; one leaf without events is enough to end the iteration at once, even
    // though the other has something to show.
    Event(Child(rec.s, ".a"), 0, '1');
    IBusEventIterator* it = nullptr;
    ASSERT_EQ(rec.s->CreateBusEventIterator(&it), S_OK);
    EXPECT_EQ(it->Next(), S_FALSE);  // .b has no events
    it->Release();

    // Two elements of two fields make 4 leaves, and at four bytes each the total is 16.
    Owned nested(Array("arr", 0, 1, Record("r", {{"x", Std(1)}, {"y", Std(3)}})));
    ASSERT_EQ(nested.s->CreateBusEventIterator(&it), S_OK);
    EXPECT_EQ(it->GetCurrentEvent()->GetLeafCount(), 4u);
    EXPECT_EQ(it->GetTotalSize(), 16u);
    it->Release();
}

TEST(ValueText, ScalarsRecordsArraysAndVectors) {
    // Expected texts come from the type information itself, so the test checks how texts are
    // chosen and joined and does not fix their spelling.
    const KTypeInfo logic(Std(1));
    Owned s(Std(1));
    Event(s.s, 0, '1');
    IWaveEvent* ev = nullptr;
    ASSERT_EQ(s.s->GetWave()->FindEvent(0, kFindExact, &ev), S_OK);
    unsigned char one = static_cast<unsigned char>(L('1'));
    const std::string oneText = logic.GetValueString(&one, 10, 0, -1);
    ASSERT_FALSE(oneText.empty());
    EXPECT_EQ(std::string(s.s->GetEventValueText(ev)), oneText);
    // Time 5 has no event of its own: not-after falls back to the one at 0, while exact finds none
    // and returns null.
    EXPECT_EQ(std::string(s.s->GetValueTextAt(5, kFindNotAfter)), oneText);
    EXPECT_EQ(s.s->GetValueTextAt(5, kFindExact), nullptr);

    auto text = [&](char c) {
        unsigned char b = static_cast<unsigned char>(L(c));
        return logic.GetValueString(&b, 10, 0, -1);
    };

    Owned rec(Record("pair", {{"a", Std(1)}, {"b", Std(1)}}));
    Event(Child(rec.s, ".a"), 0, '1');
    Event(Child(rec.s, ".b"), 0, '0');
    Event(Child(rec.s, ".b"), 10, 'Z');
    // At time 5 field b still shows '0', as its 'Z' comes at 10.
    EXPECT_EQ(std::string(rec.s->GetValueTextAt(5, kFindNotAfter)), "(" + text('1') + "," + text('0') + ")");
    EXPECT_EQ(rec.s->GetValueTextAt(5, kFindExact), nullptr);
    // Only b has an event exactly at 10. The place of a stays empty but keeps its comma, so fields
    // can still be told apart by position; null is returned only when no field has an event.
    EXPECT_EQ(std::string(rec.s->GetValueTextAt(10, kFindExact)), "(," + text('Z') + ")");
    EXPECT_EQ(std::string(rec.s->GetFirstValueText()), "(" + text('1') + "," + text('0') + ")");
    const char* first = rec.s->GetValueTextAt(5, kFindNotAfter);
    // Copied because the returned pointer refers to storage that the next call reuses. At time 20
    // field b shows 'Z', so the text there must differ.
    const std::string kept = first;
    rec.s->GetValueTextAt(20, kFindNotAfter);  // overwrites the text returned before
    EXPECT_NE(std::string(first), kept);

    Owned arr(Array("arr", 0, 1, Record("pair", {{"a", Std(1)}, {"b", Std(1)}})));
    const char* letters = "10ZX";
    int k = 0;
    // Letters are dealt out in path order, so element 0 gets '1' and '0', element 1 gets 'Z' and
    // 'X', and the expected text nests one pair of brackets per record inside those of the array.
    for (const char* path : {"(0).a", "(0).b", "(1).a", "(1).b"}) {
        ISignal* leaf = nullptr;
        ASSERT_EQ(arr.s->GetChildren()->FindByPath(path, &leaf), S_OK) << path;
        Event(leaf, 0, letters[k++]);
    }
    EXPECT_EQ(std::string(arr.s->GetValueTextAt(0, kFindExact)),
              "((" + text('1') + "," + text('0') + "),(" + text('Z') + "," + text('X') + "))");

    // An array of this type is shown as one vector value, not as a bracketed list. The children
    // filled by index 0 to 3 must match the packed bytes in the same order.
    const std::string vecType = Array("std_logic_vector", 3, 0, Std(1));
    Owned vec(vecType);
    const char* bits = "1010";
    for (int i = 0; i < 4; ++i) {
        ISignal* e = nullptr;
        ASSERT_EQ(vec.s->GetChildren()->GetAt(static_cast<uint32_t>(i), &e), S_OK);
        Event(e, 0, bits[i]);
    }
    const KTypeInfo vt(vecType);
    unsigned char packed[4] = {static_cast<unsigned char>(L('1')), static_cast<unsigned char>(L('0')),
                               static_cast<unsigned char>(L('1')), static_cast<unsigned char>(L('0'))};
    const std::string expect = vt.GetValueString(packed, 2, 0, -1);
    ASSERT_FALSE(expect.empty());
    EXPECT_EQ(std::string(vec.s->GetValueTextAt(0, kFindExact)), expect);
    EXPECT_EQ(std::string(vec.s->GetFirstValueText()), expect);

    Owned untyped("");
    EXPECT_EQ(untyped.s->GetValueTextAt(0, 0), nullptr);
    EXPECT_EQ(untyped.s->GetFirstValueText(), nullptr);
}

// The order of calls decides the flags: a marked event on a free time is stored with flags 1 and
// has no text, while one that meets a plain event at the same time turns it into 3.
TEST(ValueText, MarkedEventsAreNoValues) {
    Owned s(Std(1));
    uint32_t v = L('1');
    s.s->GetWave()->AddMarkedEvent(0, 0, &v, 4);
    EXPECT_EQ(s.s->GetValueTextAt(0, kFindExact), nullptr);
    s.s->GetWave()->AddEvent(5, 0, &v, 4);
    s.s->GetWave()->AddMarkedEvent(5, 0, &v, 4);  // flags 3: a value again
    EXPECT_NE(s.s->GetValueTextAt(5, kFindExact), nullptr);
}

}  // namespace
