// std_logic resolution of drivers and the std_logic_1164 routines' ranges,
// failures and edge tests (the 9x9 tables themselves are checked against ghdl
// in std_logic_ghdl_test.cpp).
#include "kernel/builtins/std_logic.h"

#include "helpers.h"
#include "kernel/builtins/registry.h"

namespace {

using namespace builtins;
using namespace builtins::ieee;
using bt::BuiltinsTest;
using bt::V;

// Pins hand-worked results for driver resolution at two levels: on views built in place through
// this helper, and on raw kernel tables that Model lays out and a ModelView exposes. By default
// the helper passes no stimulator and keeps no value. The fixture tests share one context within a
// test, so Result and Range have to be read before the next routine overwrites them. Edge routines
// get an address and fetch the state through the context's signal reader, which is a small fake in
// one test and the reader over Model's tables in another.
Word R(std::initializer_list<DriverView> drivers, bool stim = false, Word stimValue = sl::U, bool keep = false,
       Word current = sl::U) {
    std::vector<DriverView> d(drivers);
    ScalarView s{d, stim, stimValue, keep, current};
    return ResolveStdLogicDrivers(s);
}

TEST(ResolveStdLogicDrivers, ActiveDriversFold) {
    EXPECT_EQ(R({{sl::H}}), sl::H);
    EXPECT_EQ(R({{sl::O}, {sl::I}}), sl::X);
    EXPECT_EQ(R({{sl::L}, {sl::H}}), sl::W);
    // 'U' wins over everything: '1' with 'U' is 'U' and stays so with '0', although '1' and '0'
    // alone would give 'X'.
    EXPECT_EQ(R({{sl::I}, {sl::U}, {sl::O}}), sl::U);
    EXPECT_EQ(R({{sl::Z}, {sl::L}}), sl::L);
    // One source gives its own value, as resolved() does for one element.
    EXPECT_EQ(R({{sl::D}}), sl::D);
    // A disconnected driver is no source, so '-' is still alone and passes unchanged. An active
    // 'Z', as two lines below, is a second source and sends '-' through the table, which gives
    // 'X'.
    EXPECT_EQ(R({{sl::D}, {sl::O, true, true}}), sl::D);
    EXPECT_EQ(R({}, true, sl::D), sl::D);
    EXPECT_EQ(R({{sl::D}, {sl::Z}}), sl::X);
    // A word outside the nine values becomes 'X' even when it is the only source.
    EXPECT_EQ(R({{42}}), sl::X);
}

// With no active source the result is 'Z', unless the signal keeps its value; then it is the
// current value and not that of an inactive driver.
TEST(ResolveStdLogicDrivers, InactiveDriversAndStimulator) {
    const DriverView off{sl::O, true, true};       // disconnected
    const DriverView noProc{sl::O, false, false};  // a driver of no process
    EXPECT_EQ(R({off, off}), sl::Z);
    EXPECT_EQ(R({off, off}, false, sl::U, true, sl::I), sl::I);  // keeps its value
    EXPECT_EQ(R({noProc}, true, sl::I), sl::I);
    // The stimulator's value is ignored while its active flag is false.
    EXPECT_EQ(R({noProc}, false, sl::I), sl::Z);
    EXPECT_EQ(R({noProc}, false, sl::I, true, sl::L), sl::L);
    // The stimulator is folded after the drivers.
    EXPECT_EQ(R({{sl::O}}, true, sl::I), sl::X);
    EXPECT_EQ(R({{sl::L}, off}, true, sl::Z), sl::L);
    // A current value of '1' has no effect without the keep flag.
    EXPECT_EQ(R({}, false, sl::U, false, sl::I), sl::Z);
}

class Std1164 : public BuiltinsTest {};

TEST_F(Std1164, ResolutionFunction) {
    EXPECT_EQ(Resolved(V("")), sl::Z);
    EXPECT_EQ(Resolved(V("L")), sl::L);
    EXPECT_EQ(Resolved(V("-")), sl::D);  // one element: itself, not through the table
    EXPECT_EQ(Resolved(V("LH")), sl::W);
    EXPECT_EQ(Resolved(V("ZZ")), sl::Z);
    // The fold runs from the left: '0' with 'Z' stays '0', then '0' with '1' gives 'X'.
    EXPECT_EQ(Resolved(V("0Z1")), sl::X);
}

TEST_F(Std1164, VectorOperatorsUseElementsFromTheLeft) {
    // The ranges 0 to 3 and 7 downto 4 have no index in common, so elements can only be paired by
    // position: 0 and 1, 1 and 1, X and 0, H and 0 give "0100". The result is numbered 1 to 4
    // whatever the operands' ranges are.
    V l("01XH", 0, kAscending), r("1100", 7, kDescending);
    VectorOp(ctx, Op::And, l, r);
    EXPECT_EQ(Result(), "0100");
    EXPECT_EQ(Range().length, 4u);
    EXPECT_EQ(Range().left, 1);
    EXPECT_EQ(Range().direction, kAscending);
    VectorOp(ctx, Op::Xnor, l, r);
    EXPECT_EQ(Result(), "01X0");
    VectorNot(ctx, V("UX01ZWLH-"));
    // 'L' and 'H' invert to the strong '1' and '0'; 'Z', 'W' and '-' all become 'X', and only 'U'
    // stays 'U'.
    EXPECT_EQ(Result(), "UX10XX10X");
    EXPECT_EQ(Range().left, 1);
}

TEST_F(Std1164, VectorLengthMismatchFailsWithUs) {
    const std::pair<Op, const char*> ops[] = {{Op::And, "and"}, {Op::Nand, "nand"}, {Op::Or, "or"},
                                              {Op::Nor, "nor"}, {Op::Xor, "xor"},   {Op::Xnor, "xnor"}};
    for (auto [op, name] : ops) {
        // Each operator must log exactly one entry, so those of the previous one are dropped
        // first.
        ClearLog();
        VectorOp(ctx, op, V("01"), V("011"));
        // On a mismatch the result has the left operand's two elements, all 'U', not the three of
        // the right.
        EXPECT_EQ(Result(), "UU");
        EXPECT_EQ(Range().left, 1);
        auto e = Entries();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].text,
                  std::string("FAILURE: arguments of overloaded '") + name + "' operator are not of the same length");
        EXPECT_EQ(e[0].source, "KERNEL");
        EXPECT_EQ(e[0].level, 4);
    }
}

TEST_F(Std1164, ConversionsAndTheirRanges) {
    ToBitVector(ctx, V(""), 0);
    EXPECT_EQ(Range().length, 0u);
    // The left bound is the length less one, so an empty result runs from -1 downto 0, a null
    // range.
    EXPECT_EQ(Range().left, -1);
    EXPECT_EQ(Range().direction, kDescending);

    ToBitVector(ctx, V("01LHX"), 1);
    EXPECT_EQ(bt::Str(sc.result(), 0), "");
    // 'L' and 'H' count as 0 and 1; only the 'X' takes the replacement value 1.
    EXPECT_EQ(std::vector<Word>(sc.result(), sc.result() + 5), (std::vector<Word>{0, 1, 0, 1, 1}));
    EXPECT_EQ(Range().left, 4);

    FromBitVectorOneTo(ctx, bt::BV("10"));
    EXPECT_EQ(Result(), "10");
    EXPECT_EQ(Range().left, 1);
    EXPECT_EQ(Range().direction, kAscending);

    FromBitVector(ctx, bt::BV("110"));
    EXPECT_EQ(Result(), "110");
    EXPECT_EQ(Range().left, 2);
    EXPECT_EQ(Range().direction, kDescending);

    // The elements keep their order from the left while the range 1 to 3 becomes 2 downto 0.
    CopyDownto(ctx, V("UH-", 1, kAscending));
    EXPECT_EQ(Result(), "UH-");
    EXPECT_EQ(Range().left, 2);

    MapOneTo(ctx, cvt_to_x01z, V("UX01ZWLH-"));
    EXPECT_EQ(Result(), "XX01ZX01X");
    EXPECT_EQ(Range().left, 1);

    EXPECT_EQ(FromBit(0), sl::O);
    EXPECT_EQ(FromBit(1), sl::I);
    EXPECT_EQ(FromBit(2), sl::X);
    EXPECT_EQ(ToBit(sl::W, 1), 1u);
    // 'L' has a bit value of its own, so the replacement 1 is not used.
    EXPECT_EQ(ToBit(sl::L, 1), 0u);
}

TEST_F(Std1164, IsX) {
    EXPECT_FALSE(IsX(V("")));
    EXPECT_FALSE(IsX(V("01LH")));
    EXPECT_TRUE(IsX(V("01LHZ")));
    // 'Z' counts as unknown like 'U', 'X', 'W' and '-', leaving just '0', '1', 'L' and 'H' as
    // known.
    for (Word v = 0; v < 9; ++v) EXPECT_EQ(IsX(v), v == sl::U || v == sl::X || v == sl::Z || v == sl::W || v == sl::D);
}

// A signal reader over a small table of scalars, addressed 0x2000 + 36 * i.
class FakeSignals : public SignalReader {
public:
    std::vector<SignalState> states;
    bool Read(uint32_t address, SignalState& out) override {
        // The lower bound is tested first because the unsigned subtraction would wrap below it. An
        // address inside a record is refused as well, and out is left untouched whenever the
        // result is false.
        if (address < 0x2000 || (address - 0x2000) % 36) return false;
        size_t i = (address - 0x2000) / 36;
        if (i >= states.size()) return false;
        out = states[i];
        return true;
    }
};

TEST_F(Std1164, EdgeTests) {
    struct Case {
        Word last, current;
        bool event, rising, falling;
    };
    // An edge needs an event and a known level on both sides, weak or strong: 'L' to 'H' rises,
    // but 'X' to '1' and 'Z' to '0' are no edges, nor is '0' to '1' without an event.
    const Case cases[] = {
        {sl::O, sl::I, true, true, false},   {sl::L, sl::H, true, true, false},  {sl::I, sl::O, true, false, true},
        {sl::H, sl::L, true, false, true},   {sl::X, sl::I, true, false, false}, {sl::U, sl::I, true, false, false},
        {sl::O, sl::I, false, false, false}, {sl::Z, sl::O, true, false, false},
    };
    FakeSignals signals;
    ctx.signals = &signals;
    for (const Case& c : cases) {
        SignalState s{c.current, c.last, c.event};
        EXPECT_EQ(RisingEdge(ctx, s), c.rising);
        EXPECT_EQ(FallingEdge(ctx, s), c.falling);
        // The state sits at index 1 behind a blank one, so the routine finds it only if the
        // address 0x2024 is resolved to the right record.
        signals.states = {SignalState{}, s};
        Arg a;
        a.word = 0x2000 + 36;
        EXPECT_EQ(FindBuiltin(560).entry->routine(ctx, &a), c.rising ? 1u : 0u);
        EXPECT_EQ(FindBuiltin(561).entry->routine(ctx, &a), c.falling ? 1u : 0u);
    }
    // While the design is elaborated there is no event.
    ctx.elaborating = true;
    EXPECT_FALSE(RisingEdge(ctx, SignalState{sl::I, sl::O, true}));
    // Left set, this flag could hide the result of the bad address below, since both give 0.
    ctx.elaborating = false;
    // An address that names no scalar.
    Arg bad;
    bad.word = 0x1234;
    EXPECT_EQ(FindBuiltin(560).entry->routine(ctx, &bad), 0u);
}

TEST_F(Std1164, WordsOutsideTheTypeAreTreatedAsX) {
    // '0' is chosen on purpose: 'X' or '0' is 'X', whereas 'X' or '1' would be '1' and hide how 99
    // is read.
    EXPECT_EQ(Apply(Op::Or, 99, sl::O), sl::X);
    EXPECT_EQ(Not(12), sl::X);
    EXPECT_EQ(Resolved(V("")), sl::Z);
    const Word bad[] = {sl::O, 77};
    EXPECT_EQ(Resolved(Vec{bad, 2, 1, kDescending}), sl::X);
}

}  // namespace

namespace {

// A hand-built model: the kernel's records (kernel/model.h) with driver
// lists and value tables, read through a ModelView as raw words.
struct Model {
    std::vector<KP_Info> scalars;
    std::vector<KP_Signal> signals;
    std::vector<KP_Driver> drivers;
    // The last three run in parallel and are indexed by a scalar's valueIndex; sigIndexes holds
    // the driver lists one after another.
    std::vector<Word> sigIndexes, values, lastValues, events;
    std::vector<std::pair<Word, Word>> stimulators;  // number -> (active, value)

    uint32_t AddSignal(Word flags, uint32_t firstScalar) {
        signals.push_back(KP_Signal{flags, 0, firstScalar});
        return static_cast<uint32_t>(signals.size() - 1);
    }
    uint32_t AddDriver(uint32_t signal, Word value, Word process = 0, Word flags = 0) {
        KP_Driver d{};
        d.flags = flags;
        d.signal = signal;
        d.curLo = value;
        d.owner = static_cast<int32_t>(process);
        drivers.push_back(d);
        return static_cast<uint32_t>(drivers.size() - 1);
    }
    // A scalar with a value slot and a driver list; returns its index.
    uint32_t AddScalar(Word flags, Word value, std::vector<uint32_t> driverList, Word stimulator = 0) {
        KP_Info s{};
        s.flags = flags | (driverList.empty() ? 0 : ieee::kInfoHasDriverList);
        s.valueIndex = static_cast<Word>(values.size());
        // The number counts only with kInfoHasStimulator in the flags. The default 0 is itself a
        // valid stimulator number.
        s.stimOrFollow = stimulator;
        values.push_back(value);
        lastValues.push_back(sl::U);
        events.push_back(0);
        if (!driverList.empty()) {
            s.driverList = static_cast<Word>(sigIndexes.size());
            // A list starts with a word that holds its length in both halves, followed by the
            // driver indexes: two drivers give 0x00020002. The length must therefore fit in 16
            // bits.
            sigIndexes.push_back(static_cast<Word>(driverList.size()) << 16 | static_cast<Word>(driverList.size()));
            for (uint32_t d : driverList) sigIndexes.push_back(d);
        }
        scalars.push_back(s);
        return static_cast<uint32_t>(scalars.size() - 1);
    }
    // Static so that it can serve as a plain function pointer, with the model handed back through
    // self. An unknown or inactive number returns false and leaves value alone.
    static bool Stim(void* self, Word number, Word& value) {
        auto* m = static_cast<Model*>(self);
        if (number >= m->stimulators.size() || !m->stimulators[number].first) return false;
        value = m->stimulators[number].second;
        return true;
    }
    // The view points into the vectors and copies their sizes, so it must be taken after the last
    // Add call; a later one may move the storage and leaves the counts behind.
    ieee::ModelView View() {
        ieee::ModelView v;
        v.scalars = reinterpret_cast<const Word*>(scalars.data());
        v.scalarCount = static_cast<uint32_t>(scalars.size());
        v.signals = reinterpret_cast<const Word*>(signals.data());
        v.signalCount = static_cast<uint32_t>(signals.size());
        v.drivers = reinterpret_cast<const Word*>(drivers.data());
        v.driverCount = static_cast<uint32_t>(drivers.size());
        v.sigIndexes = sigIndexes.data();
        v.sigIndexCount = static_cast<uint32_t>(sigIndexes.size());
        v.sigValues = values.data();
        v.sigLastValues = lastValues.data();
        v.sigEventFlags = events.data();
        v.valueCount = static_cast<uint32_t>(values.size());
        v.activeStimulator = &Model::Stim;
        v.stimulatorSelf = this;
        return v;
    }
};

TEST(ResolveFromModelTables, DriversStimulatorsAndKeptValues) {
    Model m;
    const uint32_t plain = m.AddSignal(0, 0);
    // The first scalar 5 makes scalars from 5 on belong to this signal, which is the only link
    // scalar 6 has to it, having no drivers.
    const uint32_t keeping = m.AddSignal(ieee::kSignalKeepsValue, 5);
    // Both stimulators hold '1' and differ in the active flag alone, so scalars 3 and 4 differ for
    // that reason only.
    m.stimulators = {{1, sl::I}, {0, sl::I}};
    // 0: drivers '0' and '1'.
    m.AddScalar(0, sl::U, {m.AddDriver(plain, sl::O), m.AddDriver(plain, sl::I)});
    // 1: 'L' and 'H'.
    m.AddScalar(0, sl::U, {m.AddDriver(plain, sl::L), m.AddDriver(plain, sl::H)});
    // 2: both disconnected, plain signal.
    m.AddScalar(0, sl::I,
                {m.AddDriver(plain, sl::O, 0, ieee::kDriverDisconnected),
                 m.AddDriver(plain, sl::O, 0, ieee::kDriverDisconnected)});
    // 3: a driver of no process and an active stimulator '1'.
    m.AddScalar(ieee::kInfoHasStimulator, sl::U, {m.AddDriver(plain, sl::O, ieee::kDriverOfNoProcess)}, 0);
    // 4: the same with the stimulator inactive.
    m.AddScalar(ieee::kInfoHasStimulator, sl::U, {m.AddDriver(plain, sl::O, ieee::kDriverOfNoProcess)}, 1);
    // 5: disconnected driver of the keeping signal: keeps 'H'.
    m.AddScalar(0, sl::H, {m.AddDriver(keeping, sl::O, 0, ieee::kDriverDisconnected)});
    // 6: no driver list at all, scalar of the keeping signal: keeps 'L'.
    m.AddScalar(0, sl::L, {});
    // 7: a driver index outside the table is skipped.
    m.AddScalar(0, sl::U, {m.AddDriver(plain, sl::H), 9999});
    const ieee::ModelView v = m.View();
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 0), sl::X);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 1), sl::W);
    // The value slot holds '1', so 'Z' shows that a plain signal does not keep it.
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 2), sl::Z);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 3), sl::I);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 4), sl::Z);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 5), sl::H);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 6), sl::L);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 7), sl::H);
    EXPECT_EQ(ieee::ResolveStdLogicDrivers(v, 99), sl::Z);
}

TEST(ResolveFromModelTables, EdgeTestThroughTheSignalReader) {
    Model m;
    m.AddSignal(0, 0);
    m.AddScalar(0, sl::I, {});
    m.AddScalar(0, sl::O, {});
    // Replaces the 'U' that AddScalar stored, so scalar 0 goes from '0' to '1' and scalar 1 from
    // 'H' to '0'.
    m.lastValues = {sl::O, sl::H};
    m.events = {ieee::kEventFlag | 1, 0};
    ieee::ModelSignalReader reader(m.View(), 0x40000);
    StandaloneContext sc;
    Context& ctx = sc.context();
    ctx.signals = &reader;
    Arg a;
    a.word = 0x40000;
    EXPECT_EQ(FindBuiltin(560).entry->routine(ctx, &a), 1u);
    a.word = 0x40000 + sizeof(KP_Info);  // no event
    EXPECT_EQ(FindBuiltin(561).entry->routine(ctx, &a), 0u);
    // With this event word the same 'H' to '0' change, refused just above, becomes a falling edge.
    m.events[1] = 9;
    ieee::ModelSignalReader reader2(m.View(), 0x40000);
    ctx.signals = &reader2;
    EXPECT_EQ(FindBuiltin(561).entry->routine(ctx, &a), 1u);
    a.word = 0x40000 + 2 * sizeof(KP_Info);  // past the table
    EXPECT_EQ(FindBuiltin(561).entry->routine(ctx, &a), 0u);
    a.word = 0x40000 + 4;  // not a record boundary
    SignalState s;
    EXPECT_FALSE(reader2.Read(a.word, s));
}

}  // namespace
