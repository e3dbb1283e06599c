// Blocks 1536 and 1792 in the registry: which numbers have entries, and the
// entries called as compiled code calls them (arguments in declaration
// order, records in the model arena, signals as KP_Info addresses), the
// procedures scheduling the engine's signals from a running process.
#include <gtest/gtest.h>

#include <functional>

#include "cell_helpers.h"
#include "kernel/builtins/registry.h"
#include "kernel/builtins/vital_delay.h"
#include "kernel/builtins/vital_entries.h"
#include "kernel/builtins/vital_timing.h"
#include "runtime/handleheap.h"
#include "runtime/trap.h"
#include "vital_helpers.h"

namespace {

using namespace builtins;
using ct::Char;
using ct::Value;
using ct::ns;
using kpe::standin::RunTo;
using vital::StoreTime;
using vital::Time;
namespace logic = kpe::standin::logic;

// Fixture that calls registry entries the way compiled code does. A result can come back in four
// places: the returned word, ctx.resultHigh for the upper half of a 64-bit value, the shared
// result area with its constraint, or memory and signals whose address was passed in. Each test
// checks the ones its entry uses.
class Entries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vital::InstallVital());
        ct::Stimuli::Clear();
        // The context holds plain pointers to the fixture's own members, so a test can read area,
        // constraint and reports directly after a call.
        ctx.reporter = &reports;
        ctx.memory = &memory;
        ctx.results = &area;
        ctx.constraint = &constraint;
    }
    void TearDown() override { vital::UninstallVital(); }
    ct::Journal journal;
    vt::Reports reports;
    vital::ArenaMemory memory;
    ReservedResultArea area;
    ResultConstraint constraint;
    Context ctx;

    // Looks the entry up and runs its routine on an already split argument list, bypassing the
    // stack shim, so ArgumentWords plays no part here. A number without an entry fails the
    // expectation and yields 0, which lets the test go on without dereferencing null.
    Word Call(int32_t number, std::vector<Arg> args) {
        const BuiltinEntry* e = FindBuiltin(number).entry;
        EXPECT_NE(e, nullptr) << number;
        return e ? e->routine(ctx, args.data()) : 0;
    }
    // Words in the arena, with their address.
    static Word* Words(std::vector<Word> init, Word* address) {
        // The block gets two names: the model address goes out through the parameter to be passed
        // as an argument, and the host pointer is returned so that the test can check what an
        // entry wrote.
        Word* w = kpe::ArenaNew<Word>(init.size());
        std::copy(init.begin(), init.end(), w);
        *address = kpe::WordOf(w);
        return w;
    }
    static Arg S(Word w) { return Arg{w, {}, {}}; }
    // The argument only points into w, so the vector must outlive the call. A temporary such as
    // V(vt::L("11")) does, because it lives to the end of the full expression containing the Call.
    // Entry 1874 also delivers its results through this pointer.
    static Arg V(const std::vector<Word>& w) { return Arg{0, Vec{w.data(), uint32_t(w.size()), 0, kAscending}, {}}; }
    // A TIME by value: two arguments, the high word first.
    static void T(std::vector<Arg>& a, Time t) {
        // 0x100000005 is pushed as 1 and then 5.
        a.push_back(S(Word(uint64_t(t) >> 32)));
        a.push_back(S(Word(uint64_t(t))));
    }
    static Word Info(uint32_t scalar) { return kpe::WordOf(kpe::engine.tables.infos + scalar); }
};

TEST_F(Entries, TheVitalBuiltinSet) {
    for (int32_t n = 1536; n <= 1553; ++n) EXPECT_EQ(FindBuiltin(n).status, LookupStatus::Found) << n;
    // Inclusive ranges of numbers that must have an entry. In the rest of 1792 to 1878, only 1876
    // and 1877 are unknown; a gap such as 1798 to 1803 must report VitalUnsupported instead.
    const std::vector<std::pair<int32_t, int32_t>> functions = {{1792, 1797}, {1804, 1821}, {1840, 1843}, {1848, 1850},
                                                                {1854, 1857}, {1862, 1865}, {1870, 1875}, {1878, 1878}};
    for (int32_t n = 1792; n <= 1878; ++n) {
        bool function = false;
        for (auto [lo, hi] : functions) function |= n >= lo && n <= hi;
        LookupStatus want = function                 ? LookupStatus::Found
                            : n == 1876 || n == 1877 ? LookupStatus::Unknown
                                                     : LookupStatus::VitalUnsupported;
        EXPECT_EQ(FindBuiltin(n).status, want) << n;
    }
    EXPECT_STREQ(FindBuiltin(1536).entry->name, "VT95_VITALTIMINGDATAINIT");
    EXPECT_STREQ(FindBuiltin(1553).entry->name, "VT95_VITALPERIODPULSECHECK");
    EXPECT_STREQ(FindBuiltin(1792).entry->name, "VP95_VITALAND_F");
    EXPECT_STREQ(FindBuiltin(1878).entry->name, "VP95_VITALRESOLVE_P");
    EXPECT_EQ(FindBuiltin(1549).entry->routine, FindBuiltin(1546).entry->routine);
    // Every entry removes its own arguments; the timing checks take the most.
    for (const BuiltinEntry& e : vital::TimingEntries()) EXPECT_TRUE(e.calleePops);
    // A vector takes four stack words, a TIME two and a scalar or address one. Here that is nine
    // single words, six times (12) and three names (12), which gives 33.
    EXPECT_EQ(FindBuiltin(1550).entry->ArgumentWords(), 33u);
    // Result vector 4, two-dimensional table 7 and DataIn 4 make 15.
    EXPECT_EQ(FindBuiltin(1872).entry->ArgumentWords(), 15u);
    EXPECT_EQ(ResolveBuiltinForLink(1876), nullptr);
    EXPECT_EQ(journal.Texts().back(), "UNKNOWN NUMBER OF BUILTIN FUNCTION");
}

// The shim takes one flat run of words with the last argument lowest, so the arrays below list the
// arguments in reverse of their declaration order.
TEST_F(Entries, FunctionsThroughTheStackShim) {
    ct::ModelBuilder b;
    b.Build();
    Word map;
    Words({sl::U, sl::X, sl::O, sl::I}, &map);
    // VitalAND2('L', 'H', map): the map lies lowest.
    const Word and2[] = {map, sl::H, sl::L};
    EXPECT_EQ(CallWithStack(ctx, *FindBuiltin(1804).entry, and2), sl::O);
    // VitalTruthTable (1871): the table's seven words, then DataIn.
    Word table;
    // Two rows of one input and one output, an inverter: input 1 gives 0 and input 0 gives 1.
    // DataIn 'H' matches the 1 of the first row, hence '0'.
    Words({vital::sym::One, vital::sym::Zero, vital::sym::Zero, vital::sym::One}, &table);
    Word data;
    Words({sl::H}, &data);
    // DataIn comes first: its length 1, two more bound words and its address. The table follows
    // with three bound words for each of its two dimensions, both of length 2, and then its
    // address.
    const Word truth[] = {1, 0, 0, data, 2, 0, 0, 2, 0, 0, table};
    bool ok = false;
    EXPECT_EQ(CallWithStack(ctx, *FindBuiltin(1871).entry, truth, &ok), sl::O);
    EXPECT_TRUE(ok);
    // A table outside the memory is a bad pointer access of the caller.
    kpe::RecordingTrapHandler trap;
    const Word bad[] = {1, 0, 0, data, 2, 0, 0, 2, 0, 0, 0x10};
    EXPECT_THROW(CallWithStack(ctx, *FindBuiltin(1871).entry, bad), kpe::ProcessTrap);
    ASSERT_EQ(trap.errors.size(), 1u);
    EXPECT_EQ(trap.errors[0].id, 28u);
}

TEST_F(Entries, DelayFunctions) {
    ct::ModelBuilder b;
    b.Build();
    Call(1536, {});
    EXPECT_EQ(area.base()[1], sl::X);
    EXPECT_EQ(area.base()[5], sl::X);
    std::vector<Arg> a;
    T(a, 0x100000005);
    Call(1537, a);
    // The constraint counts elements, not words: six times fill twelve words of the area, so the
    // last one is read at word 10.
    EXPECT_EQ(constraint.length, 6u);
    EXPECT_EQ(constraint.left, 0);
    EXPECT_EQ(constraint.direction, kAscending);
    EXPECT_EQ(vital::LoadTime(area.base() + 10), 0x100000005);
    Word d01;
    // The second time has a zero low word and 7 in the high word, so a result that lost its upper
    // half would show up as 0.
    Words(vt::D01(3, 0x700000000), &d01);
    Call(1538, {S(d01)});
    EXPECT_EQ(vital::LoadTime(area.base() + 8), 0x700000000);  // tr1z := tr10
    // CALCDELAY: a 64-bit result, the high word beside the returned one.
    EXPECT_EQ(Call(1541, {S(sl::O), S(sl::I), S(d01)}), 0u);
    EXPECT_EQ(ctx.resultHigh, 7u);
    a.clear();
    a.push_back(S(sl::I));
    a.push_back(S(sl::O));
    T(a, 0x200000009);
    EXPECT_EQ(Call(1540, a), 9u);
    EXPECT_EQ(ctx.resultHigh, 2u);
}

// Processes are registered with the plain function Act, so a test hands its body over through this
// global. The lambdas capture the test's locals by reference, which is why each test resets it to
// null before it ends.
std::function<void()> gAction;
void Act() {
    if (gAction) gAction();
}

// The input rises at 10 ns and falls at 30 ns. The rise is due at 14 ns and so has taken effect
// before the fall is scheduled for 36 ns; nothing is preempted and no glitch may be reported.
TEST_F(Entries, PathAndWireDelayProcedures) {
    ct::ModelBuilder b;
    uint32_t in = b.AddSignal("in", sl::O), out = b.AddSignal("out", sl::U), wire = b.AddSignal("wire", sl::U);
    uint32_t p = b.AddProcess("p", Act);
    b.AddDriver(out, int32_t(p));
    b.AddDriver(wire, int32_t(p));
    b.Sensitive(in, p);
    ct::Stimuli stim;
    stim.Drive(b, in, {{10 * ns, sl::I}, {30 * ns, sl::O}});
    b.Trace(out);
    b.Build();
    // VitalPathDelay01: one path from `in` with 4 ns rise, 6 ns fall.
    Word glitch, name, paths, dflt, d01;
    // Layout of the glitch record: scheduled time and glitch time in two words each, then the
    // scheduled value and the last value.
    Word* g = Words({0, 0x80000000u, 0, 0x80000000u, sl::U, sl::U}, &glitch);
    Words(vt::Chars("out"), &name);
    Words(std::vector<Word>(7), &paths);
    Words(vt::D01(0, 0), &dflt);
    Words(vt::D01(2 * ns, 1 * ns), &d01);
    gAction = [&] {
        Word* rec = kpe::Ptr<Word>(paths);
        const Time age = kpe::engine.clock.now - 10 * ns;  // `in` changes at 10 and 30 ns
        // Time since the last change of the input: 0 at 10 ns, and 20 % 20 = 0 at 30 ns. Before 10
        // ns the difference would be negative, so kTimeHigh marks an input that has never changed
        // and the default delay applies.
        StoreTime(rec, kpe::engine.clock.now >= 10 * ns ? age % (20 * ns) : vital::kTimeHigh);
        StoreTime(rec + 2, 4 * ns);
        StoreTime(rec + 4, 6 * ns);
        rec[6] = 1;
        std::vector<Word> nameChars = vt::Chars("out");
        Arg nameArg{0, Vec{kpe::Ptr<const Word>(name), 3, 1, kAscending}, {}};
        // The array of paths goes by model address in the first field; the Vec carries only its
        // length, one record, and has no host pointer.
        Arg pathArg{paths, Vec{nullptr, 1, 0, kAscending}, {}};
        Call(1544, {S(Info(out)), S(glitch), nameArg, S(Value(in)), pathArg, S(dflt), S(vital::gmode::OnEvent), S(1),
                    S(1), S(1)});
        // VitalWireDelay_01 onto `wire`.
        Call(1547, {S(Info(wire)), S(Info(in)), S(d01)});
    };
    ct::Recorder rec;
    RunTo(50 * ns);
    gAction = nullptr;
    EXPECT_EQ(Char(out), '0');
    EXPECT_EQ(Char(wire), '0');
    EXPECT_EQ(g[4], sl::O);
    // The fall at 30 ns plus the path's 6 ns fall delay.
    EXPECT_EQ(vital::LoadTime(g), 36 * ns);
    EXPECT_EQ(g[5], sl::O);
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(Entries, TruthTableOnASignalVector) {
    ct::ModelBuilder b;
    std::vector<uint32_t> r;
    for (int i = 0; i < 4; ++i) r.push_back(b.AddSignal("r" + std::to_string(i), sl::U));
    uint32_t q = b.AddSignal("q", sl::U);
    uint32_t p = b.AddProcess("p", Act);
    for (uint32_t s : r) b.AddDriver(s, int32_t(p));
    b.AddDriver(q, int32_t(p));
    b.Build();
    Word table;
    // Input 1 selects the first row, whose outputs are 101. The result has four elements, one more
    // than the table has outputs, so the last becomes 'X' and the one expected message is
    // reported.
    vt::TableText t({"1101", "0010"});  // one input, three outputs
    Words(t.entries, &table);
    gAction = [&] {
        // An earlier array result leaves its values in the shared area.
        Call(1536, {});
        std::vector<Word> in = {sl::H};
        // A signal vector is passed as the KP_Info address of its first element plus a length, so
        // the four signals must be added one after another.
        Arg result{Info(r[0]), Vec{nullptr, 4, 0, kAscending}, {}};
        Arg tab{table, Vec{nullptr, 2, 0, kAscending}, Vec{nullptr, 4, 0, kAscending}};
        Call(1872, {result, tab, V(in)});
        Call(1878, {S(Info(q)), V(vt::L("1Z"))});
    };
    RunTo(1 * ns);
    gAction = nullptr;
    EXPECT_EQ(ct::Chars(r), "101X");
    EXPECT_EQ(Char(q), '1');
    EXPECT_EQ(reports.Texts(),
              std::vector<std::string>{"VitalTruthTable: Result of Truth/State table has too many elements."});
}

TEST_F(Entries, StateTableOnVariables) {
    ct::ModelBuilder b;
    b.Build();
    // Columns are data, clock, previous state and next state. Data 1 with the clock going from 0
    // to 1 matches the second row and gives 1; without a rising clock the last row keeps the
    // state.
    vt::TableText t({"0/-0", "1/-1", "---S"});
    Word table;
    Words(t.entries, &table);
    std::vector<Word> result = vt::L("0"), prev = vt::L("00");
    Arg tab{table, Vec{nullptr, 3, 0, kAscending}, Vec{nullptr, 4, 0, kAscending}};
    // The previous inputs start as "00" and are updated to "11" by this call, so the next call
    // with "00" sees a falling clock and not a rising one.
    Call(1874, {V(result), V(prev), tab, V(vt::L("11")), S(1)});
    EXPECT_EQ(vt::S(result), "1");
    EXPECT_EQ(vt::S(prev), "11");
    Word scalar;
    Word* r = Words({sl::I}, &scalar);
    Call(1875, {S(scalar), V(prev), tab, V(vt::L("00"))});
    EXPECT_EQ(*r, sl::I);  // no edge: S
}

TEST_F(Entries, TimingChecksReadTheEngineSignals) {
    ct::ModelBuilder b;
    uint32_t d = b.AddSignal("d", sl::O), clk = b.AddSignal("clk", sl::O);
    std::vector<uint32_t> bus;
    for (int i = 0; i < 3; ++i) bus.push_back(b.AddSignal("bus" + std::to_string(i), sl::O));
    uint32_t p = b.AddProcess("check", Act);
    for (uint32_t s : {d, clk}) b.Sensitive(s, p);
    for (uint32_t s : bus) b.Sensitive(s, p);
    ct::Stimuli stim;
    // Data changes 1 ns before the rising clock while 2 ns of setup are required. The process is
    // sensitive to both, so the check also runs at 9 ns and can note the data change before the
    // clock edge arrives.
    stim.Drive(b, d, {{9 * ns, sl::I}});
    stim.Drive(b, clk, {{10 * ns, sl::I}});
    for (uint32_t s : bus) stim.Drive(b, s, {{9 * ns, sl::I}});
    b.Build();
    Word viol, rec, vviol, vrec, test, ref, header;
    Word* v = Words({sl::U}, &viol);
    Words(std::vector<Word>(13), &rec);
    Word* vv = Words({sl::U}, &vviol);
    Word* vr = Words(std::vector<Word>(13), &vrec);
    Words(vt::Chars("D"), &test);
    Words(vt::Chars("CLK"), &ref);
    Words(vt::Chars("top"), &header);
    auto name = [](Word address, uint32_t n) { return Arg{0, Vec{kpe::Ptr<const Word>(address), n, 1, 0}, {}}; };
    // Builds the argument list shared by the scalar check 1550 and the vector check 1551; only the
    // violation, the record and the test signal differ. The order must follow the declaration, as
    // the entries read arguments by position.
    auto args = [&](Word violation, Word record, Arg testSignal) {
        std::vector<Arg> a = {S(violation), S(record), testSignal, name(test, 1)};
        T(a, 0);
        a.push_back(S(Info(clk)));
        a.push_back(name(ref, 3));
        T(a, 0);
        T(a, 2 * ns);  // SetupHigh
        T(a, 2 * ns);
        T(a, 0);
        T(a, 0);
        a.push_back(S(1));              // CheckEnabled
        a.push_back(S(vital::sym::R));  // RefTransition
        a.push_back(name(header, 3));
        a.push_back(S(1));
        a.push_back(S(1));
        a.push_back(S(kWarning));
        return a;
    };
    gAction = [&] {
        Call(1550, args(viol, rec, S(Info(d))));
        Call(1551, args(vviol, vrec, Arg{Info(bus[0]), Vec{nullptr, 3, 0, kAscending}, {}}));
    };
    RunTo(10 * ns);
    EXPECT_EQ(*v, sl::X);
    EXPECT_EQ(*vv, sl::X);
    // All three bus elements violate setup by the same amount, yet they give a single message,
    // with the name followed by (...).
    EXPECT_EQ(reports.Texts(), (std::vector<std::string>{
                                   "top SETUP High VIOLATION ON D WITH RESPECT TO CLK;\n"
                                   "  Expected := 2 ns; Observed := 1 ns; At : 10 ns",
                                   "top SETUP High VIOLATION ON D(...) WITH RESPECT TO CLK;\n"
                                   "  Expected := 2 ns; Observed := 1 ns; At : 10 ns",
                               }));
    // The vector record keeps four blocks of the handle heap: {1, 0, 1, n}
    // and the elements.
    for (int i = 9; i < 13; ++i) {
        // The last four words of the record are heap handles. A resolved handle points at the
        // first element, so the header lies at negative offsets, with the element count, 3 for
        // this bus, directly before the elements.
        const Word* block = static_cast<const Word*>(kpe::HandleHeap().Resolve(vr[i]));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[-1], 3u);
        EXPECT_EQ(block[-4], 1u);
    }
    // The same record used for a vector of another length starts afresh in
    // new blocks instead of reaching past the old ones.
    const Word old = vr[9];
    gAction = [&] { Call(1551, args(vviol, vrec, Arg{Info(bus[0]), Vec{nullptr, 2, 0, kAscending}, {}})); };
    RunTo(20 * ns);  // nothing wakes the process: call it directly
    // The action runs outside the scheduler here, so the test itself has to name p as the current
    // process.
    kpe::engine.process.current = p;
    gAction();
    gAction = nullptr;
    EXPECT_NE(vr[9], old);
    EXPECT_EQ(static_cast<const Word*>(kpe::HandleHeap().Resolve(vr[9]))[-1], 2u);
}

}  // namespace
