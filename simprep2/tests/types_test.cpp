// Types: time literals, sizes, range operations and constraints; initial
// values; the resolution of named elements.
#include <gtest/gtest.h>

#include <journal/journal.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "access.h"
#include "heaps.h"
#include "e2model.h"
#include "simprep2/chain.h"
#include "simprep2/evaluation.h"
#include "e2types.h"

namespace {

using namespace e2;

struct TimeCase {
    double value;
    uint32_t unit;
    int64_t count;
};

TEST(TimeLiterals, ToTheKernelsCount) {
    const TimeCase cases[] = {
        {2.5, 242, 2500},              // 2.5 ns
        {1.9999999, 241, 2},           // 1.9999999 ps: within 1e-5 of the next count, so 2
        {2.9999999, 241, 3},           // within 1e-5 of 3: 3
        {-1.5, 244, -1500000000},      // -1.5 ms
        {1.0, 245, 1000000000000},     // 1 sec
        {2.0, 246, 120000000000000},   // 2 min = 120 sec
        {1.0, 247, 3600000000000000},  // 1 hr
        {1500.0, 240, 1},              // 1500 fs = 1.5 ps, truncated
        {0.5, 243, 500000},            // 0.5 us
        {1e30, 247, INT64_MAX},        // beyond 64 bits: the end of the range
        {-1e30, 247, INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(RealTimeToCount(c.value, c.unit), c.count) << c.value << " " << c.unit;
}

// A model with hand-made types.
class Types : public ::testing::Test {
protected:
    void SetUp() override {
        CreateTempHeap();
        m.types.Size(50);
        unit.desc.level = 1;
        ModelTestAccess::Unit(m) = &unit;
        ModelTestAccess::SetTables(m, nullptr);
    }
    void TearDown() override { DestroyTempHeap(); }

    uint32_t Add(const e2::S_Type& t) {
        *m.types.Push() = t;
        return m.types.Count() - 1;
    }
    uint32_t Enum(uint32_t literals, const std::string& chars = "") {
        e2::S_Type t{};
        t.kind = tkind::Enumeration;
        ScalarRange* r = MainAlloc().scalarRanges.Allocate(1);
        *r = ScalarRange{srange::EnumLike | 1, {0, literals - 1, 0, 0}};
        t.range = kpe::Word(r);
        if (!chars.empty()) {
            LiteralListHeader* h = MainAlloc().literalLists.Allocate(1);
            LiteralEntry* e = MainAlloc().literals.Allocate(uint32_t(chars.size()));
            for (size_t i = 0; i < chars.size(); ++i) e[i] = LiteralEntry{uint32_t(uint8_t(chars[i])), 0};
            *h = LiteralListHeader{uint32_t(chars.size()), 1, kpe::Word(e)};
            t.enumLiterals = kpe::Word(h);
        }
        t.valueWords = t.scalarCount = 1;
        t.firstTypePart = kUnknown;
        return Add(t);
    }
    uint32_t Time() {
        e2::S_Type t{};
        t.kind = tkind::Time;
        t.valueWords = 2;
        t.scalarCount = 1;
        t.firstTypePart = kUnknown;
        return Add(t);
    }
    uint32_t Array(uint32_t element, std::vector<RangeEntry> ranges) {
        e2::S_Type t{};
        t.kind = tkind::Array;
        t.elementType = element;
        ListHeader* h = MainAlloc().rangeLists.Allocate(1);
        RangeEntry* e = MainAlloc().ranges.Allocate(uint32_t(ranges.size()));
        for (size_t i = 0; i < ranges.size(); ++i) e[i] = ranges[i];
        *h = ListHeader{uint32_t(ranges.size()), kpe::Word(e)};
        t.rangeList = kpe::Word(h);
        t.valueWords = t.scalarCount = kUnknown;
        t.firstTypePart = kUnknown;
        uint32_t i = Add(t);
        m.ComputeSize(i, true, false);
        return i;
    }
    uint32_t Record(std::vector<uint32_t> members) {
        e2::S_Type t{};
        t.kind = tkind::Record;
        ListHeader* h = MainAlloc().memberLists.Allocate(1);
        MemberEntry* e = MainAlloc().members.Allocate(uint32_t(members.size()));
        for (size_t i = 0; i < members.size(); ++i) e[i] = MemberEntry{uint32_t(i), members[i]};
        *h = ListHeader{uint32_t(members.size()), kpe::Word(e)};
        t.members = kpe::Word(h);
        t.valueWords = t.scalarCount = kUnknown;
        t.firstTypePart = kUnknown;
        uint32_t i = Add(t);
        m.ComputeSize(i, true, false);
        return i;
    }
    const RangeEntry& Range(uint32_t type, uint32_t d) {
        uint32_t n = 0;
        return RangeEntries(m.Type(type), &n)[d];
    }

    C_E2_Model m;
    UnitRecord unit;
    journal::CaptureSink sink;
    journal::ScopedSink scoped{&sink};
};

TEST_F(Types, Sizes) {
    uint32_t bit = Enum(2);
    // 0 to 3 by 7 downto 0 of a one-word element: 32 scalars, 32 words.
    uint32_t a = Array(bit, {{65, 0, 3}, {66, 7, 0}});
    EXPECT_EQ(m.Type(a).scalarCount, 32u);
    EXPECT_EQ(m.Type(a).valueWords, 32u);
    EXPECT_EQ(C_E2_Model::ElementCount(m.Type(a)), 32);
    // A null range (3 to 0): no elements, no words.
    uint32_t null = Array(bit, {{65, 3, 0}});
    EXPECT_EQ(m.Type(null).valueWords, 0u);
    EXPECT_EQ(C_E2_Model::ElementCount(m.Type(null)), 0);
    // A record member whose type lies beyond the table counts 1 scalar, 2 words.
    uint32_t r = Record({Time(), bit, 999});
    EXPECT_EQ(m.Type(r).scalarCount, 3u);
    EXPECT_EQ(m.Type(r).valueWords, 5u);
    // An open array is not sized with the check flag.
    uint32_t open = Array(bit, {{65 | 4, 0, -1}});
    EXPECT_EQ(m.ComputeSize(open, true, true), 0);
    EXPECT_FALSE(C_E2_Model::FirstRangeConstrained(m.Type(open)));
}

TEST_F(Types, RangeOperations) {
    uint32_t bit = Enum(2);
    // Dimension 0 of a three-dimensional array from left 1 and length 8:
    // the first two dimensions hold one element, the third is 1 to 8.
    uint32_t a = Array(bit, {{65, 0, 5}, {65, 2, 9}, {65 | 4, 0, 0}});
    C_E2_Model::SetDimensionFromLeftAndLength(m.Type(a), 1, 8, 0, false);
    EXPECT_EQ(Range(a, 0).left, Range(a, 0).right);
    EXPECT_EQ(Range(a, 1).left, Range(a, 1).right);
    EXPECT_EQ(Range(a, 2).left, 1);
    EXPECT_EQ(Range(a, 2).right, 8);
    EXPECT_EQ(Range(a, 2).dir, 65u);  // normalised: the open mark goes
    uint32_t d = Array(bit, {{66 | 4, 7, 7}});
    C_E2_Model::SetLengthKeepingLeft(m.Type(d), 4, 0, true);
    EXPECT_EQ(Range(d, 0).right, 4);
    EXPECT_EQ(Range(d, 0).dir, 70u);  // kept open
}

TEST_F(Types, ConstrainFromValues) {
    uint32_t bit = Enum(2);
    ER_AggregateItem items[4]{};
    for (auto& i : items) i.choice = -1;
    ER_ValueDesc v{-1, 0, 4, items};
    // An open descending range whose left bound is 7 becomes 7 downto 4.
    uint32_t down = Array(bit, {{70, 7, 6}});
    m.ConstrainArrayFromValue(down, v, false);
    EXPECT_EQ(Range(down, 0).left, 7);
    EXPECT_EQ(Range(down, 0).right, 4);
    EXPECT_EQ(Range(down, 0).dir, 66u);
    EXPECT_EQ(m.Type(down).valueWords, 4u);
    // An open ascending range from 0 becomes 0 to 3; kept open when asked.
    uint32_t up = Array(bit, {{69, 0, -1}});
    m.ConstrainArrayFromValue(up, v, true);
    EXPECT_EQ(Range(up, 0).right, 3);
    EXPECT_EQ(Range(up, 0).dir, 69u);
    // Named items: the left bound is the smallest position.
    ER_AggregateItem named[2]{};
    named[0].choice = named[1].choice = 1;
    named[0].index = 5;
    named[1].index = 4;
    ER_ValueDesc nv{-1, 0, 2, named};
    uint32_t n = Array(bit, {{69, 0, -1}});
    m.ConstrainArrayFromValue(n, nv, false);
    EXPECT_EQ(Range(n, 0).left, 4);
    EXPECT_EQ(Range(n, 0).right, 5);
    // A string: its characters.
    ER_ValueDesc s{-1, 0, 0, const_cast<char*>("0101")};
    uint32_t str = Array(bit, {{69, 1, 0}});
    m.ConstrainArrayFromValue(str, s, false);
    EXPECT_EQ(Range(str, 0).right, 4);
}

ER_Literal Int(int32_t v) { return ER_Literal{'i', uint32_t(v), 0}; }

TEST_F(Types, RecordAggregatesEarlierItemsWin) {
    uint32_t integer = Enum(100);
    uint32_t rec = Record({integer, integer, integer, integer});
    // (others => 9, 2 => 4): member 2 gets 4, the others 9.
    ER_Literal nine = Int(9), four = Int(4), one = Int(1);
    ER_AggregateItem items[2]{};
    items[0] = ER_AggregateItem{0, 1, 2, &four, nullptr};
    items[1] = ER_AggregateItem{0, 0, 0, &nine, nullptr};
    std::vector<uint32_t> w(4, 0xEE);
    uint32_t* cursor = w.data();
    ASSERT_TRUE(m.WriteRecordAggregate(rec, items, 2, cursor));
    EXPECT_EQ(w, (std::vector<uint32_t>{9, 9, 4, 9}));
    EXPECT_EQ(cursor, w.data() + 4);
    // Positional then others: (1, others => 9).
    items[0] = ER_AggregateItem{0, -1, 0, &one, nullptr};
    cursor = w.data();
    ASSERT_TRUE(m.WriteRecordAggregate(rec, items, 2, cursor));
    EXPECT_EQ(w, (std::vector<uint32_t>{1, 9, 9, 9}));
    // A member ordinal beyond the record: message 1.
    items[0] = ER_AggregateItem{0, 1, 4, &one, nullptr};
    cursor = w.data();
    EXPECT_THROW(m.WriteRecordAggregate(rec, items, 1, cursor), C_FatalError);
    EXPECT_EQ(sink.Texts().back(), "INTERNAL ERROR: Unexpected nr of member in record type.");
}

TEST_F(Types, ArrayAggregatesAndTheirFailures) {
    uint32_t integer = Enum(100);
    uint32_t arr = Array(integer, {{66, 3, 0}});  // 3 downto 0
    ER_Literal v[4] = {Int(10), Int(11), Int(12), Int(13)};
    ER_AggregateItem items[4]{};
    for (int i = 0; i < 4; ++i) items[i] = ER_AggregateItem{0, -1, 0, &v[i], nullptr};
    std::vector<uint32_t> w(4, 0);
    uint32_t* cursor = w.data();
    ASSERT_TRUE(m.WriteArrayAggregate(arr, items, 4, cursor, 0));
    EXPECT_EQ(w, (std::vector<uint32_t>{10, 11, 12, 13}));
    // Three positional items for a length of 4.
    cursor = w.data();
    EXPECT_FALSE(m.WriteArrayAggregate(arr, items, 3, cursor, 0));
    EXPECT_EQ(m.LastValueError().kind, ValueError::kLength);
    EXPECT_EQ(m.LastValueError().leftLength, 4u);
    EXPECT_EQ(m.LastValueError().rightLength, 3u);
    // Named: (1 => 5, others => 0) on 3 downto 0: position 3 - 1 = 2.
    ER_Literal five = Int(5), zero = Int(0);
    ER_AggregateItem named[2] = {{0, 1, 1, &five, nullptr}, {0, 0, 0, &zero, nullptr}};
    cursor = w.data();
    ASSERT_TRUE(m.WriteArrayAggregate(arr, named, 2, cursor, 0));
    EXPECT_EQ(w, (std::vector<uint32_t>{0, 0, 5, 0}));
    // A named index outside the range.
    named[0].index = 4;
    cursor = w.data();
    EXPECT_FALSE(m.WriteArrayAggregate(arr, named, 2, cursor, 0));
    EXPECT_EQ(m.LastValueError().kind, ValueError::kIndex);
    EXPECT_EQ(m.LastValueError().value, 4);
    EXPECT_EQ(m.LastValueError().range.left, 3);
    // Two dimensions, nested per dimension: ((1, 2), (3, 4)).
    uint32_t two = Array(integer, {{65, 0, 1}, {65, 0, 1}});
    ER_AggregateItem rows[2][2]{};
    ER_AggregateItem outer[2]{};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) rows[r][c] = ER_AggregateItem{0, -1, 0, &v[r * 2 + c], nullptr};
        outer[r] = ER_AggregateItem{2, -1, 0, nullptr, rows[r]};
    }
    cursor = w.data();
    ASSERT_TRUE(m.WriteArrayAggregate(two, outer, 2, cursor, 0));
    EXPECT_EQ(w, (std::vector<uint32_t>{10, 11, 12, 13}));
}

TEST_F(Types, SizedValuesOfSlices) {
    uint32_t integer = Enum(100);
    uint32_t arr = Array(integer, {{65 | 4, 0, -1}});  // open
    ER_Literal v[3] = {Int(4), Int(5), Int(6)};
    ER_AggregateItem items[3]{};
    for (int i = 0; i < 3; ++i) items[i] = ER_AggregateItem{0, -1, 0, &v[i], nullptr};
    ER_ValueDesc d{-1, 0, 3, items};
    std::vector<uint32_t> w(3, 0);
    uint32_t* cursor = w.data();
    // A slice of three words takes the three positions.
    ASSERT_EQ(m.InitSizedGenericValue(cursor, &d, arr, 3, false), 1);
    EXPECT_EQ(w, (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(cursor, w.data() + 3);
    // Of two words: the aggregate does not fit.
    cursor = w.data();
    EXPECT_EQ(m.InitSizedGenericValue(cursor, &d, arr, 2, false), 0);
    EXPECT_EQ(m.LastValueError().kind, ValueError::kLength);
    // No actual: the type's default.
    cursor = w.data();
    ASSERT_EQ(m.InitSizedGenericValue(cursor, nullptr, integer, 1, false), 1);
    EXPECT_EQ(w[0], 0u);
}

TEST_F(Types, DefaultsAndLiterals) {
    uint32_t e = Enum(9);
    uint32_t t = Time();
    // A null range writes nothing.
    uint32_t null = Array(e, {{65, 5, 4}});
    std::vector<uint32_t> w(8, 0xEE);
    uint32_t* cursor = w.data();
    m.WriteDefaultValue(null, cursor);
    EXPECT_EQ(cursor, w.data());
    // Defaults: the left of the range, element by element.
    uint32_t arr = Array(e, {{65, 0, 2}});
    m.WriteDefaultValue(arr, cursor);
    EXPECT_EQ(cursor - w.data(), 3);
    EXPECT_EQ(w[0], 0u);
    // TIME literals: 5 ns converted, 'd' as it is.
    double five = 5.0;
    uint64_t bits;
    std::memcpy(&bits, &five, 8);
    ER_Literal ns{242, uint32_t(bits), uint32_t(bits >> 32)};
    ER_Literal direct{'d', 7, 0};
    cursor = w.data();
    m.WriteLiteral(t, &ns, cursor);
    m.WriteLiteral(t, &direct, cursor);
    EXPECT_EQ(w[0], 5000u);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 7u);
    EXPECT_EQ(w[3], 0u);
}

TEST_F(Types, StringsToEnumerationPositions) {
    // A character enumeration whose range starts at 2.
    uint32_t ch = Enum(4, "01XZ");
    ScalarRange* r = kpe::Ptr<ScalarRange>(m.Type(ch).range);
    r->w[0] = 2;
    r->w[1] = 5;
    uint32_t vec = Array(ch, {{65, 0, 3}});
    ER_ValueDesc d{-1, 0, 0, const_cast<char*>("01Z0")};
    std::vector<uint32_t> w(4, 0);
    uint32_t* cursor = w.data();
    ASSERT_TRUE(m.WriteStringValue(vec, d, cursor, 4));
    EXPECT_EQ(w, (std::vector<uint32_t>{2, 3, 5, 2}));
    EXPECT_EQ(d.count, -4);  // converted once ...
    std::fill(w.begin(), w.end(), 0);
    cursor = w.data();
    ASSERT_TRUE(m.WriteStringValue(vec, d, cursor, 4));  // ... and reused
    EXPECT_EQ(w, (std::vector<uint32_t>{2, 3, 5, 2}));
    cursor = w.data();
    EXPECT_THROW(m.WriteStringValue(vec, d, cursor, 3), C_FatalError);
    EXPECT_EQ(sink.Texts().back(), "INTERNAL ERROR: .(): string value length (4) not compatible with expected (3).");
    ER_ValueDesc bad{-1, 0, 0, const_cast<char*>("0a")};
    cursor = w.data();
    EXPECT_THROW(m.WriteStringValue(Array(ch, {{65, 0, 1}}), bad, cursor, 2), C_FatalError);
    EXPECT_EQ(sink.Texts().back(), "INTERNAL ERROR: .(): string character (a) not found in type.");
    ER_ValueDesc notEnum{-1, 0, 0, const_cast<char*>("1")};
    cursor = w.data();
    EXPECT_THROW(m.WriteStringValue(Time(), notEnum, cursor, 1), C_FatalError);
    EXPECT_EQ(sink.Texts().back(), "INTERNAL ERROR: .(): string value only allowed for enum or array of enum types.");
}

TEST_F(Types, NamedElements) {
    uint32_t e = Enum(2);
    uint32_t arr = Array(e, {{65, 0, 7}});
    auto path = [&](const char* p, uint32_t type, int64_t& off, int64_t& size, uint8_t* slice = nullptr) {
        ER_Selector sel{ELB_TOKEN_ELEMENT, 0, p};
        ER_SelectorList l{1, &sel};
        uint32_t selected = 0;
        return m.ResolveElement(&l, type, off, size, unit, selected, ELB_TOKEN_SIGNAL, ELB_TOKEN_ELEMENT, slice);
    };
    int64_t off = -1, size = -1;
    uint8_t slice = 0;
    ASSERT_TRUE(path("t_2_5", arr, off, size, &slice));
    EXPECT_EQ(off, 2);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(slice, 1);
    EXPECT_FALSE(path("d_5_2", arr, off, size));  // the direction differs
    EXPECT_EQ(m.LastValueError().kind, ValueError::kSlice);
    EXPECT_FALSE(path("9", arr, off, size));
    EXPECT_EQ(m.LastValueError().kind, ValueError::kIndex);
    EXPECT_EQ(m.LastValueError().value, 9);
    // A slice of a slice lies within the first slice.
    ASSERT_TRUE(path("t_2_5_t_3_4", arr, off, size));
    EXPECT_EQ(off, 3);
    EXPECT_EQ(size, 2);
    EXPECT_FALSE(path("t_2_5_t_1_4", arr, off, size));
    // Row 3, column 1 of a two-dimensional array of 4 by 3.
    uint32_t two = Array(e, {{65, 0, 3}, {65, 0, 2}});
    ASSERT_TRUE(path("3_1", two, off, size));
    EXPECT_EQ(off, 10);
    EXPECT_EQ(size, 1);
    // A record member, then an index of its array.
    uint32_t rec = Record({e, arr});
    ASSERT_TRUE(path("1_6", rec, off, size));
    EXPECT_EQ(off, 1 + 6);
    // A member ordinal beyond the record, an element path ending in a slice:
    // corrupt units.
    EXPECT_THROW(path("2", rec, off, size), C_InternalError);
    EXPECT_THROW(path("t_1", arr, off, size), C_InternalError);
    EXPECT_THROW(path("0", e, off, size), C_FatalError);  // neither array nor record
}

TEST(RangeWithin, Directions) {
    EXPECT_TRUE(RangeWithin({65, 2, 5}, {65, 0, 7}));
    EXPECT_FALSE(RangeWithin({66, 5, 2}, {65, 0, 7}));
    EXPECT_TRUE(RangeWithin({2, 5, 2}, {66, 7, 0}));  // the kernel's form {2, left, right}
    EXPECT_FALSE(RangeWithin({65, 0, 8}, {65, 0, 7}));
    EXPECT_TRUE(WithinGenerateRange({65, 1, 3}, 1));
    // A configured index before the left bound is refused as well as one
    // beyond the right.
    EXPECT_FALSE(WithinGenerateRange({65, 1, 3}, 0));
    EXPECT_FALSE(WithinGenerateRange({65, 1, 3}, 4));
    EXPECT_FALSE(WithinGenerateRange({66, 3, 1}, 4));
    EXPECT_FALSE(WithinGenerateRange({66, 3, 1}, 0));
    EXPECT_TRUE(WithinGenerateRange({66, 3, 1}, 2));
}

}  // namespace

// ---------------------------------------------------------------------------
// Values computed by code: the protocol with the execution layer.

namespace compute {

using namespace e2;

class FakeKernel : public KernelCode {
public:
    std::function<uint32_t(MachineState*)> run;
    std::vector<uint32_t> result;
    std::vector<uint32_t> reallocs;
    uint32_t ComputeValue(KP_MemoryStructure*, KP_ObjectTotal*, MachineState* state, const uint32_t** end,
                          const uint32_t** begin, uint32_t) override {
        uint32_t status = run ? run(state) : kCodeDone;
        *begin = result.data();
        *end = result.data() + result.size();
        return status;
    }
    uint32_t RunFunction(KP_MemoryStructure*, KP_ObjectTotal*, MachineState*, uint32_t, ExchangeValue*,
                         ExchangeValue*) override {
        return 0;
    }
    void ReallocInitTablesForSignal(uint32_t n) override { reallocs.push_back(n); }
};

class Computed : public Types {
protected:
    void SetUp() override {
        Types::SetUp();
        previous = SetKernelCode(&kernel);
        m.signals.Size(10);
        m.variables.Size(10);
        m.signals.Append(5);
        // The frame: word 0 the beginnings record, word 1 the unit's base
        // (signal 3, variable 1, type 2).
        frame = m.CurrentFrame();
        zero = MainAlloc().instances.Allocate(1);
        base = MainAlloc().instances.Allocate(1);
        *zero = ObjectBase{0, 0, 0, 0};
        *base = ObjectBase{3, 1, 0, 2};
        frame[0] = kpe::Word(zero);
        frame[1] = kpe::Word(base);
    }
    void TearDown() override {
        SetKernelCode(previous);
        Types::TearDown();
    }
    FakeKernel kernel;
    KernelCode* previous = nullptr;
    uint32_t* frame = nullptr;
    ObjectBase *zero = nullptr, *base = nullptr;
};

TEST_F(Computed, FrameHoldsAddressesWhileTheCodeRuns) {
    ObjectBase during{};
    uint32_t frameWord = 0, entry = 0;
    kernel.run = [&](MachineState* s) {
        frameWord = s->w[mstate::Frame];
        entry = s->w[mstate::Entry];
        during = *kpe::Ptr<ObjectBase>(kpe::Ptr<uint32_t>(frameWord)[1]);
        return kCodeDone;
    };
    kernel.result = {42};
    uint32_t v = 0;
    ASSERT_EQ(m.ComputeWord(17, &v, nullptr, 0), 1);
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(frameWord, kpe::Word(frame));
    EXPECT_EQ(entry, 17u);
    EXPECT_EQ(during.signalsBase, kpe::Word(m.signals.Data()) + 3 * 12);
    EXPECT_EQ(during.variablesBase, kpe::Word(m.variables.Data()) + 1 * 8);
    EXPECT_EQ(during.typesBase, kpe::Word(m.types.Data()) + 2 * 44);
    EXPECT_EQ(zero->signalsBase, kpe::Word(m.signals.Data()));
    // Indexes again afterwards.
    EXPECT_EQ(base->signalsBase, 3u);
    EXPECT_EQ(base->typesBase, 2u);
    // The package chain was told the tables of this computation.
    EXPECT_EQ(mPackagesChain.NestingLevel(), 1);
    EXPECT_EQ(mPackagesChain.Model(), &m);
}

TEST_F(Computed, ResultsIntoOpenArraysAndTheirFailures) {
    uint32_t bit = Enum(2);
    // An open array computed as three elements 5 downto 3: the type takes
    // the result's range (kept open when asked).
    uint32_t open = Array(bit, {{66 | 4, 0, 0}});
    kernel.result = {1, 0, 1, 2, 5, 3};  // the words, then {dir 2 (descending), 5, 3}
    uint32_t* dest = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(m.ComputeValue(0, &open, &dest, &size, nullptr, 0, true), 1);
    EXPECT_EQ(dest, kernel.result.data());  // a null destination takes the kernel's buffer
    EXPECT_EQ(Range(open, 0).left, 5);
    EXPECT_EQ(Range(open, 0).right, 3);
    EXPECT_EQ(Range(open, 0).dir, 70u);
    EXPECT_EQ(m.Type(open).valueWords, 3u);
    // A constrained array of another length: kind 2 and the words found.
    uint32_t four = Array(bit, {{65, 0, 3}});
    std::vector<uint32_t> to(4, 0);
    uint32_t* p = to.data();
    kernel.result = {1, 1, 1};
    EXPECT_EQ(m.ComputeValue(0, &four, &p, &size, nullptr, 0, false), 0);
    EXPECT_EQ(m.LastValueError().kind, ValueError::kLength);
    EXPECT_EQ(size, 3u);
    kernel.result = {1, 0, 1, 0};
    ASSERT_EQ(m.ComputeValue(0, &four, &p, &size, nullptr, 0, false), 1);
    EXPECT_EQ(to, (std::vector<uint32_t>{1, 0, 1, 0}));
    // A scalar of the wrong size: message 1.
    kernel.result = {1, 2};
    EXPECT_THROW(m.ComputeValue(0, &bit, &p, &size, nullptr, 0, false), C_FatalError);
    EXPECT_EQ(sink.Texts().back(), "INTERNAL ERROR: Unexpected size of value.");
    // Without a type, the expected size.
    size = 2;
    ASSERT_EQ(m.ComputeValue(0, nullptr, &p, &size, nullptr, 0, false), 1);
}

TEST_F(Computed, KernelFailures) {
    uint32_t v = 0;
    kernel.result = {1};
    kernel.run = [](MachineState*) -> uint32_t { throw std::runtime_error("fault"); };
    EXPECT_THROW(m.ComputeWord(0, &v, nullptr, 0), C_FatalError);
    EXPECT_EQ(sink.Texts().back(), "INTERNAL ERROR: KERNEL::X_ComputeValue() failed.");
    EXPECT_EQ(base->signalsBase, 3u);  // indexes again
    // A status other than success: no message; ComputeInScope answers 0.
    kernel.run = [](MachineState*) { return 0x200B00u; };
    size_t before = sink.Texts().size();
    EXPECT_THROW(m.ComputeWord(0, &v, nullptr, 0), C_FatalError);
    EXPECT_EQ(m.ComputeInScope(0, &v), 0);
    EXPECT_EQ(sink.Texts().size(), before);
    // Without an execution layer, a value that needs code: message 2.
    SetKernelCode(nullptr);
    EXPECT_THROW(m.ComputeWord(0, &v, nullptr, 0), C_FatalError);
    EXPECT_EQ(sink.Entries().back().identifier, "SIMPREP2_0002");
}

}  // namespace compute
