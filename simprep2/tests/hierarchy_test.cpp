// The hierarchy walk over builder-made designs: component instances with
// their generic and port associations (collapsed and grouped ports), the
// driver blocks of shared scalars, for-generate unrolling, the depth bound,
// and the messages of faulty associations.  The key figures of the dumps are
// worked out by hand in the comments.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "kernel/words.h"
#include "simprep2/dataflow.h"
#include "simprep2/maps.h"
#include "simprep2/records.h"
#include "simprep2/simprep2.h"
#include "state.h"

namespace {

using namespace e2;
using kpe::Ptr;

const std::string kHeader =
    "\t(_use (std(standard)) (ieee(std_logic_1164)))\n"
    "\t(_object\n"
    "\t\t(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))\n"
    "\t\t(_type (_external ~integer (std standard integer)))\n"
    "\t\t(_type (_external ~string (std standard string)))\n";

// An entity: its name, the rest of its object list, the statements after it
// and the number of processes with code (each a built-in marker).
std::string Unit(const std::string& name, const std::string& objects, const std::string& statements = "",
                 int processes = 0) {
    std::string t = fmt::format("(_unit VHDL 1.0 ({} 0 1 (rtl 0 1))\n\t(_source(\\{}.vhd\\))\n", name, name);
    t += kHeader + objects + "\t)\n" + statements;
    if (processes) t += fmt::format("\t(_model work {} {} -1)\n", name, processes);
    return t + ")\n";
}

// The leaf: generics width (8) and tag ("leaf"), an input nibble p and an
// output y driven by its one process, which waits on p.
const std::string kLeaf = Unit("leaf",
                               "\t\t(_type (_internal nib 0 3 (_array ~std_logic ((_downto (i 3) (i 0))))))\n"
                               "\t\t(_generic (_internal width ~integer 0 4 (_init (i 8))))\n"
                               "\t\t(_generic (_internal tag ~string 0 5 (_init (_string \\\"leaf\"\\))))\n"
                               "\t\t(_port (_internal p nib 0 6 (_architecture (_in))))\n"
                               "\t\t(_port (_internal y ~std_logic 0 7 (_architecture (_out))))\n"
                               "\t\t(_process\n"
                               "\t\t\t(drive (_architecture 0 0 10 (_process (_target (y)) (_sensitivity (p)))))\n"
                               "\t\t)\n",
                               "", 1);

class Hierarchy : public ::testing::Test {
protected:
    // Units: name -> (text, processes with code).
    void Add(const std::string& name, const std::string& text, int processes = 0) {
        std::vector<std::vector<MacroInstr>> blocks;
        for (int i = 0; i < processes; ++i) blocks.push_back(e2test::BuiltinBlock(5, uint32_t(10 + i)));
        units.push_back({name, text, blocks});
    }
    // Elaborates `top`: the result of E2_SimInit.
    int Elaborate(e2test::Elaboration& e, const std::string& top,
                  elbfetch::Elaborations elaborations = elbfetch::Elaborations::Many) {
        e2test::LibraryBuilder lib(dir.path() / "work", "work");
        for (const auto& u : units) lib.Unit(u.name, u.text, u.blocks);
        auto list = lib.Finish();
        std::string error;
        EXPECT_TRUE(e.Load(list, "work", top, &error, elaborations)) << error;
        if (!error.empty()) return -1;
        return e.Run();
    }
    struct U {
        std::string name, text;
        std::vector<std::vector<MacroInstr>> blocks;
    };
    std::vector<U> units;
    testsupport::ScratchDir dir;
};

// The tables of an elaborated model the tests read.
struct ModelTables {
    const KP_Signal* signals;
    const KP_Info* scalars;
    const KP_Driver* drivers;
    const uint32_t* index;  // the kernel's index lists
};
ModelTables TablesOf(e2test::Elaboration& e) {
    KP_MemoryStructure* ms = e.model();
    return {Ptr<const KP_Signal>(ms->w[msw::Signals]), Ptr<const KP_Info>(ms->w[msw::Scalars]),
            Ptr<const KP_Driver>(ms->w[msw::Drivers]), Ptr<const uint32_t>(ms->w[msw::SigIndexes])};
}

// The model's signals, scalars with their driver blocks, and drivers, from
// the first signal of the root on.
std::string Dump(e2test::Elaboration& e, uint32_t firstSignal) {
    const auto [signals, scalars, drivers, index] = TablesOf(e);
    const e2::S_Type* types = Ptr<const e2::S_Type>(e.model()->w[msw::Types]);
    std::string o;
    uint32_t firstScalar = signals[firstSignal].firstInfo;
    for (uint32_t s = firstSignal; s < e.Total(tot::Signals); ++s)
        o += fmt::format("signal {} flags {:x} first {} scalars {}\n", s, signals[s].flags, signals[s].firstInfo,
                         types[signals[s].reserved].scalarCount);
    for (uint32_t i = firstScalar; i < e.Total(tot::Scalars); ++i) {
        const KP_Info& k = scalars[i];
        o += fmt::format("scalar {} flags {:x} value {}", i, k.flags, k.valueIndex);
        if (k.flags & kinfo::HasDrivers) {
            const uint32_t* l = index + k.driverList;
            o += fmt::format(" drivers {:x}:", l[0]);
            for (uint32_t j = 1; j <= (l[0] >> 16); ++j) o += fmt::format(" {}", l[j]);
        }
        if (k.flags & kinfo::StaticSens) {
            const uint32_t* l = index + k.sensList;
            o += " waits:";
            for (uint32_t j = 1; j <= l[0]; ++j) o += fmt::format(" {}", l[j]);
        }
        o += "\n";
    }
    for (uint32_t d = 0; d < e.Total(tot::Drivers); ++d)
        o += fmt::format("driver {} signal {} scalar {} process {}\n", d, drivers[d].signal, drivers[d].info,
                         drivers[d].owner);
    return o;
}

uint32_t RootSignalBase() {
    const int32_t* w = ELB_GetBaseIdxFromHandle(ELB_GetRoot());
    return w ? uint32_t(w[1]) : 0;
}

std::filesystem::path Golden(const std::string& name) {
    return testsupport::SourcePath("simprep2/tests/golden/" + name);
}

// u1: p => s(7 downto 4), the elements 7 to 4 are s's scalars 0 to 3, so p
// shares them (collapsed: no KP_Info of its own); u2: p(3) => s(4), p(2) =>
// s(6), p(1) => s(5), p(0) => s(7): complete but not contiguous, so four
// scalars of its own, each in a group with its actual.  Both y => o: o has
// two process drivers, u1's first, its block (2 << 16) | 2.
TEST_F(Hierarchy, CollapsedAndGroupedPorts) {
    Add("leaf", kLeaf, 1);
    Add("top", Unit("top",
                    "\t\t(_type (_internal byte 0 3 (_array ~std_logic ((_downto (i 7) (i 0))))))\n"
                    "\t\t(_signal (_internal s byte 0 4 (_architecture (_uni))))\n"
                    "\t\t(_signal (_internal o ~std_logic 0 5 (_architecture (_uni))))\n",
                    "\t(_instantiation u1 0 10 (_entity work leaf)\n"
                    "\t\t(_generic ((width) (i 4)) ((tag) (_string \\\"u1\"\\)))\n"
                    "\t\t(_port ((p) (s(d_7_4))) ((y) (o))))\n"
                    "\t(_instantiation u2 0 11 (_entity work leaf)\n"
                    "\t\t(_port ((p(3)) (s(4))) ((p(2)) (s(6))) ((p(1)) (s(5))) ((p(0)) (s(7))) ((y) (o))))\n"));
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    KP_MemoryStructure* ms = e.model();
    const KP_Signal* signals = Ptr<const KP_Signal>(ms->w[msw::Signals]);
    const KP_Info* scalars = Ptr<const KP_Info>(ms->w[msw::Scalars]);
    uint32_t s = RootSignalBase(), o = s + 1;
    // Signals: s, o, u1's p and y, u2's p and y.
    ASSERT_EQ(e.Total(tot::Signals), s + 6);
    EXPECT_EQ(signals[s + 2].firstInfo, signals[s].firstInfo);  // collapsed onto s(7..4)
    EXPECT_EQ(signals[s + 3].firstInfo, signals[o].firstInfo);  // y onto o
    uint32_t own = signals[s + 4].firstInfo;
    EXPECT_EQ(own, signals[o].firstInfo + 1);  // u2's p: the four scalars after o's
    for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(scalars[own + k].flags & kinfo::Uncont) << k;
    // p(3) => s(4): s's scalar 3; p(0) => s(7): s's scalar 0.
    const uint32_t* g = UncontMap.Find(&scalars[own]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0], 2u);
    EXPECT_EQ(g[1], kpe::WordOf(&scalars[signals[s].firstInfo + 3]));
    EXPECT_EQ(g[2], kpe::WordOf(&scalars[own]));
    EXPECT_TRUE(E2_Get_kfFlags() & kf::UncontPorts);
    // u1's generics 4 and "u1", u2's their defaults 8 and "leaf".
    const KP_ConstVar* vars = Ptr<const KP_ConstVar>(ms->w[msw::Variables]);
    const uint32_t* values = Ptr<const uint32_t>(ms->w[msw::VarValues]);
    uint32_t v = e.Total(tot::Variables) - 4;
    EXPECT_EQ(values[vars[v].value], 4u);
    EXPECT_EQ(values[vars[v + 1].value], uint32_t('u'));
    EXPECT_EQ(values[vars[v + 1].value + 1], uint32_t('1'));
    EXPECT_EQ(values[vars[v + 2].value], 8u);
    EXPECT_EQ(values[vars[v + 3].value + 3], uint32_t('f'));
    // o: the drivers of u1's and u2's processes, in that order.
    const uint32_t* index = Ptr<const uint32_t>(ms->w[msw::SigIndexes]);
    const uint32_t* block = index + scalars[signals[o].firstInfo].driverList;
    EXPECT_EQ(block[0], 0x20002u);
    // Nobody drives s: each scalar's driver (made at the end) names s, the
    // signal the scalar belongs to (signal 0 of the table here), not a port
    // that shares it.
    const KP_Driver* drivers = Ptr<const KP_Driver>(ms->w[msw::Drivers]);
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t* b = index + scalars[signals[s].firstInfo + k].driverList;
        ASSERT_EQ(b[0], 0x10001u) << k;
        EXPECT_EQ(drivers[b[1]].signal, s) << k;
        EXPECT_EQ(drivers[b[1]].owner, -1) << k;
    }
    testsupport::ExpectGolden(Golden("ports.dump"), Dump(e, s));
}

// q, an out port of the root, is driven by the root's process (which takes
// over its placeholder) and by the out ports a and b of one instance of
// `twin`, which drives neither: a's placeholder is a new slot after the
// process driver, b's (of the same instance) another.  The block: 3
// drivers, 1 real, then the placeholders in reverse: b's, then a's.
TEST_F(Hierarchy, DriverBlockWithPlaceholders) {
    Add("twin", Unit("twin",
                     "\t\t(_port (_internal a ~std_logic 0 4 (_architecture (_out))))\n"
                     "\t\t(_port (_internal b ~std_logic 0 5 (_architecture (_out))))\n"));
    Add("top",
        Unit("top",
             "\t\t(_port (_internal q ~std_logic 0 4 (_architecture (_out))))\n"
             "\t\t(_process\n\t\t\t(drive (_architecture 0 0 10 (_process (_target (q)))))\n\t\t)\n",
             "\t(_instantiation u 0 12 (_entity work twin)\n\t\t(_port ((a) (q)) ((b) (q))))\n", 1),
        1);
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    const auto [signals, scalars, drivers, index] = TablesOf(e);
    uint32_t q = RootSignalBase();
    const uint32_t* block = index + scalars[signals[q].firstInfo].driverList;
    ASSERT_EQ(block[0], 0x30001u);
    EXPECT_EQ(drivers[block[1]].owner, 0);       // the root's process
    EXPECT_EQ(drivers[block[2]].signal, q + 2);  // b
    EXPECT_EQ(drivers[block[3]].signal, q + 1);  // a
    EXPECT_EQ(uint32_t(drivers[block[2]].owner), 0xFFFFFFFEu);
    testsupport::ExpectGolden(Golden("placeholders.dump"), Dump(e, q));
}

// The root's process p<k>, its line k + 10, with its lists `lists`.
std::string ProcessOf(int k, const std::string& lists) {
    return fmt::format("\t\t\t(p{} (_architecture 0 0 {} (_process {})))\n", k, 10 + k, lists);
}

// Processes of one target each, the root's: p0 and p1 drive the out port q
// (p0 takes over q's placeholder, p1 is a further source of the resolved
// scalar), p2 the whole out port n (a nibble: a driver a scalar, the
// placeholders given back), p3 the plain signal w, p4 the inout port r, p5
// one element of n (n(1), a second source there); the out port z keeps its
// placeholder alone (one driver, none of them real).  Each driver block:
// its count and real count in the first word, then the owners in order.
TEST_F(Hierarchy, DriversOfProcessesWithOneTarget) {
    auto process = [](int k, const std::string& target) { return ProcessOf(k, "(_target (" + target + "))"); };
    Add("top", Unit("top",
                    "\t\t(_type (_internal nib 0 3 (_array ~std_logic ((_downto (i 3) (i 0))))))\n"
                    "\t\t(_port (_internal q ~std_logic 0 4 (_architecture (_out))))\n"
                    "\t\t(_port (_internal n nib 0 5 (_architecture (_out))))\n"
                    "\t\t(_port (_internal r ~std_logic 0 6 (_architecture (_inout))))\n"
                    "\t\t(_signal (_internal w ~std_logic 0 7 (_architecture (_uni))))\n"
                    "\t\t(_port (_internal z ~std_logic 0 8 (_architecture (_out))))\n"
                    "\t\t(_process\n" +
                        process(0, "q") + process(1, "q") + process(2, "n") + process(3, "w") + process(4, "r") +
                        process(5, "n(1)") + "\t\t)\n",
                    "", 6),
        6);
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    const auto [signals, scalars, drivers, index] = TablesOf(e);
    const uint32_t q = RootSignalBase(), n = q + 1, r = q + 2, w = q + 3, z = q + 4;
    struct Case {
        const char* what;
        uint32_t signal, element, head;
        std::vector<int32_t> owners;
    };
    const std::vector<Case> cases = {
        {"q", q, 0, 0x20002, {0, 1}},      {"n(3)", n, 0, 0x10001, {2}}, {"n(2)", n, 1, 0x10001, {2}},
        {"n(1)", n, 2, 0x20002, {2, 5}},      {"n(0)", n, 3, 0x10001, {2}}, {"r", r, 0, 0x10001, {4}},
        {"w", w, 0, 0x10001, {3}},         {"z", z, 0, 0x10000, {-2}},
    };
    for (const Case& c : cases) {
        const KP_Info& s = scalars[signals[c.signal].firstInfo + c.element];
        ASSERT_TRUE(s.flags & kinfo::HasDrivers) << c.what;
        const uint32_t* block = index + s.driverList;
        EXPECT_EQ(block[0], c.head) << c.what;
        std::vector<int32_t> owners;
        for (uint32_t k = 1; k <= (block[0] >> 16); ++k) {
            owners.push_back(drivers[block[k]].owner);
            EXPECT_EQ(drivers[block[k]].signal, c.signal) << c.what << " " << k;
        }
        EXPECT_EQ(owners, c.owners) << c.what;
    }
}

// The root's processes' sensitivity and read lists, over its scalar signals
// a and b and the nibble v (3 downto 0): p0 waits on a and b and reads the
// same, p1 waits on a and b and reads b and a (another order), p2 waits on v
// and has no read list (it reads what it waits on), p3 waits on v(2) and b
// and reads the same (a selected element), p4 waits on a twice (one entry
// in a's list) and reads a twice, p5 waits on b and reads a and b (a longer
// read list).  Each scalar's list names its processes once each, in order;
// each process's reads are its read list's entries {signal, first, count}.
TEST_F(Hierarchy, SensitivityAndReadLists) {
    Add("top", Unit("top",
                    "\t\t(_type (_internal nib 0 3 (_array ~std_logic ((_downto (i 3) (i 0))))))\n"
                    "\t\t(_signal (_internal a ~std_logic 0 4 (_architecture (_uni))))\n"
                    "\t\t(_signal (_internal b ~std_logic 0 5 (_architecture (_uni))))\n"
                    "\t\t(_signal (_internal v nib 0 6 (_architecture (_uni))))\n"
                    "\t\t(_process\n" +
                        ProcessOf(0, "(_sensitivity (a) (b)) (_read (a) (b))") +
                        ProcessOf(1, "(_sensitivity (a) (b)) (_read (b) (a))") + ProcessOf(2, "(_sensitivity (v))") +
                        ProcessOf(3, "(_sensitivity (v(2)) (b)) (_read (v(2)) (b))") +
                        ProcessOf(4, "(_sensitivity (a) (a))") + ProcessOf(5, "(_sensitivity (b)) (_read (a) (b))") +
                        "\t\t)\n",
                    "", 6),
        6);
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    const auto [signals, scalars, drivers, index] = TablesOf(e);
    const uint32_t a = RootSignalBase(), b = a + 1, v = a + 2;
    struct Waits {
        const char* what;
        uint32_t signal, element;
        std::vector<uint32_t> processes;
    };
    const std::vector<Waits> waits = {
        {"a", a, 0, {0, 1, 4}}, {"b", b, 0, {0, 1, 3, 5}}, {"v(3)", v, 0, {2}},
        {"v(2)", v, 1, {2, 3}}, {"v(1)", v, 2, {2}},          {"v(0)", v, 3, {2}},
    };
    for (const Waits& c : waits) {
        const KP_Info& s = scalars[signals[c.signal].firstInfo + c.element];
        ASSERT_TRUE(s.flags & kinfo::StaticSens) << c.what;
        const uint32_t* l = index + s.sensList;
        EXPECT_EQ(std::vector<uint32_t>(l + 1, l + 1 + l[0]), c.processes) << c.what;
    }
    using Entry = std::tuple<int, int, int>;
    auto reads = [](int p) {
        std::vector<Entry> items;
        for (C_DataFlowIterator it = GetProcessItems(p); !it.end(); ++it) {
            int x = -1, y = -1, z = -1;
            it.GetData(x, y, z);
            items.emplace_back(x, y, z);
        }
        std::sort(items.begin(), items.end());
        return items;
    };
    const int ia = int(a), ib = int(b), iv = int(v);
    const std::vector<std::vector<Entry>> expected = {
        {{ia, 0, 1}, {ib, 0, 1}}, {{ia, 0, 1}, {ib, 0, 1}}, {{iv, 0, 4}},
        {{ib, 0, 1}, {iv, 1, 1}}, {{ia, 0, 1}, {ia, 0, 1}}, {{ia, 0, 1}, {ib, 0, 1}},
    };
    for (int p = 0; p < 6; ++p) EXPECT_EQ(reads(p), expected[size_t(p)]) << "p" << p;
}

// Nets joined by netlist connections after some of their scalars have
// waiting processes: a scalar with one waiting process keeps it in its list
// word, one with more a counted list, and a join merges both kinds into the
// net's head.  p0 waits on a, p1 on b, p2 on b and d, p3 on c; then a joins
// b (head a: one process, member b: two) and c joins d (one each); p4 waits
// on b and d (through the heads); e, with no waiting process, then joins a's
// net and leads it; p5 waits on b.  Every member of a net lists the net's
// processes once each, in order.
TEST_F(Hierarchy, WaitingProcessesOfNetsJoinedAfterThem) {
    auto join = [](int k, const char* x, const char* y) {
        return fmt::format("\t\t\t(c{} (_architecture -1 0 {} (_assignment (_alias (({}) ({}))))))\n", k, 30 + k, x, y);
    };
    std::string objects;
    for (const char* n : {"a", "b", "c", "d", "e"})
        objects += fmt::format("\t\t(_signal (_internal {} ~std_logic 0 {} (_architecture (_uni))))\n", n,
                               4 + (n[0] - 'a'));
    Add("top", Unit("top",
                    objects + "\t\t(_process\n" + ProcessOf(0, "(_sensitivity (a))") +
                        ProcessOf(1, "(_sensitivity (b))") + ProcessOf(2, "(_sensitivity (b) (d))") +
                        ProcessOf(3, "(_sensitivity (c))") + join(0, "a", "b") + join(1, "c", "d") +
                        ProcessOf(4, "(_sensitivity (b) (d))") + join(2, "e", "a") +
                        ProcessOf(5, "(_sensitivity (b))") + "\t\t)\n",
                    "", 6),
        6);
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    const auto [signals, scalars, drivers, index] = TablesOf(e);
    const uint32_t a = RootSignalBase();
    const std::vector<uint32_t> first = {0, 1, 2, 4, 5}, second = {2, 3, 4};
    const std::vector<std::pair<const char*, const std::vector<uint32_t>*>> cases = {
        {"a", &first}, {"b", &first}, {"c", &second}, {"d", &second}, {"e", &first}};
    for (size_t k = 0; k < cases.size(); ++k) {
        const KP_Info& s = scalars[signals[a + uint32_t(k)].firstInfo];
        ASSERT_TRUE(s.flags & kinfo::StaticSens) << cases[k].first;
        const uint32_t* l = index + s.sensList;
        EXPECT_EQ(std::vector<uint32_t>(l + 1, l + 1 + l[0]), *cases[k].second) << cases[k].first;
    }
}

// A for-generate over 3 downto 1 makes the items __3, __2, __1 in that
// order, each with its parameter; -1 to 0 makes __-1 and __0; an empty
// range leaves nothing.  Each item instantiates the leaf on a signal of its
// own.
TEST_F(Hierarchy, ForGenerateUnrolling) {
    Add("leaf", kLeaf, 1);
    auto generate = [](const std::string& label, const std::string& type, int line) {
        return fmt::format(
            "\t(_block {} 0 {} (_generate _for {})\n"
            "\t\t(_object\n"
            "\t\t\t(_constant (_internal i ~integer 0 {}))\n"
            "\t\t\t(_signal (_internal w ~std_logic 0 {} (_architecture (_uni))))\n"
            "\t\t)\n"
            "\t\t(_instantiation g 0 {} (_entity work leaf)\n"
            "\t\t\t(_port ((p(0)) (w)) ((p(1)) (w)) ((p(2)) (w)) ((p(3)) (w)) ((y) (w))))\n"
            "\t)\n",
            label, line, type, line + 1, line + 2, line + 3);
    };
    Add("top", Unit("top",
                    "\t\t(_type (_internal down 0 3 (_integer (_downto (i 3) (i 1)))))\n"
                    "\t\t(_type (_internal neg 0 4 (_integer (_to (i -1) (i 0)))))\n"
                    "\t\t(_type (_internal none 0 5 (_integer (_to (i 1) (i 0)))))\n",
                    generate("a", "down", 10) + generate("b", "neg", 20) + generate("c", "none", 30)));
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    // Items in walk order with their parameter (the constant i).
    std::vector<std::string> names;
    for (ELB_Handle c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), nullptr, nullptr); c;
         c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr))
        names.push_back(ELB_GetHierarchy(c));
    EXPECT_EQ(names,
              (std::vector<std::string>{":top:a__3:g", ":top:a__2:g", ":top:a__1:g", ":top:b__-1:g", ":top:b__0:g"}));
    KP_MemoryStructure* ms = e.model();
    const KP_ConstVar* vars = Ptr<const KP_ConstVar>(ms->w[msw::Variables]);
    const uint32_t* values = Ptr<const uint32_t>(ms->w[msw::VarValues]);
    // The parameters come first in each item, before the leaves' generics
    // (which follow all items): 3, 2, 1, -1, 0.
    std::vector<int32_t> params;
    uint32_t leafVars = 5 * 2, items = 5;
    uint32_t first = e.Total(tot::Variables) - leafVars - items;
    for (uint32_t k = 0; k < items; ++k) params.push_back(int32_t(values[vars[first + k].value]));
    EXPECT_EQ(params, (std::vector<int32_t>{3, 2, 1, -1, 0}));
    // The root, five items, five leaves.
    EXPECT_EQ(e.Total(tot::Processes), 5u);
    // Each leaf's actual w is its own item's (resolved in the scope of the
    // item that instantiates it): y shares a different scalar in each, the
    // first scalar of that item's w.
    const KP_Signal* signals = Ptr<const KP_Signal>(ms->w[msw::Signals]);
    std::vector<uint32_t> itemScalars, shared;
    for (ELB_Handle c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), nullptr, nullptr); c;
         c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr))
        shared.push_back(signals[ELB_GetBaseIdxFromHandle(c)[1] + 1].firstInfo);
    for (uint32_t w = 0; w < 5; ++w) itemScalars.push_back(signals[w].firstInfo);
    EXPECT_EQ(shared, itemScalars);
    // Each leaf's p is grouped onto its item's w four times over: w's
    // driver is the leaf's process (y => w).
    EXPECT_TRUE(E2_Get_kfFlags() & kf::UncontPorts);
}

// Actuals named inside a block item and at the root, each found in the block
// that declares it: the root's s and t (signals 0 and 1), the item's w and v
// (2 and 3), named in an order unlike their declarations' (the item's later
// signal first, the root's later one before its earlier one).  Each leaf's
// output y is its actual's scalar.
TEST_F(Hierarchy, ActualsFoundInTheirDeclaringBlocks) {
    Add("leaf", kLeaf, 1);
    auto leaf = [](const std::string& label, int line, const std::string& in, const std::string& out) {
        return fmt::format("\t(_instantiation {} 0 {} (_entity work leaf)\n"
                           "\t\t(_port ((p(0)) ({})) ((p(1)) ({})) ((p(2)) ({})) ((p(3)) ({})) ((y) ({}))))\n",
                           label, line, in, in, in, in, out);
    };
    Add("top", Unit("top",
                    "\t\t(_type (_internal one 0 3 (_integer (_to (i 1) (i 1)))))\n"
                    "\t\t(_signal (_internal s ~std_logic 0 4 (_architecture (_uni))))\n"
                    "\t\t(_signal (_internal t ~std_logic 0 5 (_architecture (_uni))))\n",
                    "\t(_block g 0 10 (_generate _for one)\n"
                    "\t\t(_object\n"
                    "\t\t\t(_constant (_internal i ~integer 0 11))\n"
                    "\t\t\t(_signal (_internal w ~std_logic 0 12 (_architecture (_uni))))\n"
                    "\t\t\t(_signal (_internal v ~std_logic 0 13 (_architecture (_uni))))\n"
                    "\t\t)\n" +
                        leaf("a", 14, "t", "v") + leaf("b", 15, "s", "w") + "\t)\n" + leaf("c", 20, "s", "t") +
                        leaf("d", 21, "t", "s")));
    e2test::Elaboration e;
    ASSERT_EQ(Elaborate(e, "top"), 1) << e.Journal();
    KP_MemoryStructure* ms = e.model();
    const KP_Signal* signals = Ptr<const KP_Signal>(ms->w[msw::Signals]);
    std::vector<std::string> names;
    std::vector<uint32_t> outputs;
    for (ELB_Handle c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), nullptr, nullptr); c;
         c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr)) {
        names.push_back(ELB_GetHierarchy(c));
        outputs.push_back(signals[ELB_GetBaseIdxFromHandle(c)[1] + 1].firstInfo);
    }
    ASSERT_EQ(names, (std::vector<std::string>{":top:c", ":top:d", ":top:g__1:a", ":top:g__1:b"}));
    // The root's leaves come first: c and d drive the root's t and s, a and
    // b the item's v and w.
    EXPECT_EQ(outputs, (std::vector<uint32_t>{signals[1].firstInfo, signals[0].firstInfo, signals[3].firstInfo,
                                              signals[2].firstInfo}));
    std::vector<uint32_t> own{signals[0].firstInfo, signals[1].firstInfo, signals[2].firstInfo, signals[3].firstInfo};
    std::sort(own.begin(), own.end());
    EXPECT_EQ(std::adjacent_find(own.begin(), own.end()), own.end());
}

// A design read for one elaboration gives the model of one read for many.
// Here the unit "mid" has a single instance in the text, inside a
// for-generate whose items copy it: each copy reads mid's association
// records again, so they must stay although the first copy is done with
// them; the root's own instances (one instance, no generate around them)
// have theirs go as the walk passes them.
TEST_F(Hierarchy, ReadForOneElaborationGivesTheSameModel) {
    Add("leaf", kLeaf, 1);
    Add("mid", Unit("mid",
                    "\t\t(_port (_internal a ~std_logic 0 3 (_architecture (_in))))\n"
                    "\t\t(_signal (_internal m ~std_logic 0 4 (_architecture (_uni))))\n",
                    "\t(_instantiation l1 0 6 (_entity work leaf)\n"
                    "\t\t(_port ((p(0)) (a)) ((p(1)) (a)) ((p(2)) (m)) ((p(3)) (m)) ((y) (m))))\n"
                    "\t(_instantiation l2 0 7 (_entity work leaf)\n"
                    "\t\t(_port ((p(0)) (m)) ((p(1)) (a)) ((p(2)) (a)) ((p(3)) (a)) ((y) (m))))\n"));
    Add("top", Unit("top",
                    "\t\t(_type (_internal down 0 3 (_integer (_downto (i 3) (i 1)))))\n"
                    "\t\t(_signal (_internal s ~std_logic 0 4 (_architecture (_uni))))\n",
                    "\t(_block g 0 10 (_generate _for down)\n"
                    "\t\t(_object\n"
                    "\t\t\t(_constant (_internal i ~integer 0 11))\n"
                    "\t\t\t(_signal (_internal w ~std_logic 0 12 (_architecture (_uni))))\n"
                    "\t\t)\n"
                    "\t\t(_instantiation u 0 13 (_entity work mid)\n"
                    "\t\t\t(_port ((a) (w))))\n"
                    "\t)\n"
                    "\t(_instantiation k 0 20 (_entity work leaf)\n"
                    "\t\t(_port ((p(0)) (s)) ((p(1)) (s)) ((p(2)) (s)) ((p(3)) (s)) ((y) (s))))\n"));
    std::string dumps[2];
    for (auto mode : {elbfetch::Elaborations::Many, elbfetch::Elaborations::Once}) {
        e2test::Elaboration e;
        ASSERT_EQ(Elaborate(e, "top", mode), 1) << e.Journal();
        std::string& d = dumps[mode == elbfetch::Elaborations::Once];
        for (ELB_Handle c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), nullptr, nullptr); c;
             c = ELB_GetNextComponentInstance_elb(ELB_GetRoot(), c, nullptr))
            d += std::string(ELB_GetHierarchy(c)) + "\n";
        d += Dump(e, 0);
    }
    EXPECT_EQ(dumps[1], dumps[0]);
    // Three items, each with mid's two leaves, and the root's own leaf.
    EXPECT_NE(dumps[0].find(":top:g__1:u\n"), std::string::npos) << dumps[0];
}

// A netlist read for one elaboration has its signals' records go as soon as
// the walk has laid them out (they fill more than the reader keeps apart:
// 7,000 records), before it goes through the cells, whose ports read the
// nets by the model's signals alone: the model is the one of a design read
// for many.  Some nets have an initial value, read while the records are
// still there.
TEST_F(Hierarchy, NetlistSignalsGivenBackEarlyGiveTheSameModel) {
    Add("leaf", kLeaf, 1);
    const int kNets = 7000, kLeaves = kNets / 4;
    std::string objects;
    for (int k = 0; k < kNets; ++k)
        objects += fmt::format("\t\t(_signal (_internal s{} ~std_logic 0 {} (_architecture (_uni)){}))\n", k, 4 + k % 50,
                               k % 9 == 4 ? " (_init '1')" : "");
    std::string statements;
    for (int i = 0; i < kLeaves; ++i) {
        auto net = [&](int j) { return (4 * i + j) % kNets; };
        statements += fmt::format(
            "\t(_instantiation k{} 0 60 (_entity work leaf)\n"
            "\t\t(_port ((p(0)) (s{})) ((p(1)) (s{})) ((p(2)) (s{})) ((p(3)) (s{})) ((y) (s{}))))\n",
            i, net(1), net(2), net(3), net(5), net(0));
    }
    Add("net", Unit("net", objects, statements));
    std::string dumps[2];
    for (auto mode : {elbfetch::Elaborations::Many, elbfetch::Elaborations::Once}) {
        e2test::Elaboration e;
        ASSERT_EQ(Elaborate(e, "net", mode), 1) << e.Journal();
        dumps[mode == elbfetch::Elaborations::Once] = Dump(e, 0);
    }
    EXPECT_EQ(dumps[1], dumps[0]);
    // Every net and every leaf's port is there, an initial value among them.
    EXPECT_NE(dumps[0].find(fmt::format("\nsignal {} ", kNets + 2 * kLeaves - 1)), std::string::npos);
}

// A chain of entities d0 -> d1 -> ...: 1000 nested instances (the root
// included) are accepted, 1001 refused with message 24.
TEST_F(Hierarchy, DepthBound) {
    for (int depth : {1000, 1001}) {
        units.clear();
        for (int i = 0; i < depth; ++i) {
            std::string statements =
                i + 1 < depth ? fmt::format("\t(_instantiation u 0 2 (_entity work d{}))\n", i + 1) : "";
            Add(fmt::format("d{}", i), Unit(fmt::format("d{}", i), "", statements));
        }
        e2test::Elaboration e;
        int r = Elaborate(e, "d0");
        if (depth == 1000) {
            EXPECT_EQ(r, 1) << e.Journal();
            EXPECT_EQ(e.Total(tot::ObjectBases), 1000u + 2);  // with the packages' and the model's
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_NE(e.Journal().find("SIMPREP2_0024: Instantiation depth exceeded the maximum limit (1000)."),
                      std::string::npos)
                << e.Journal();
        }
    }
}

// Faulty designs and the message each one gives, checked against goldens
// of the journal: 10 (two processes drive an unresolved signal through
// ports), 17 (an open port without association or default), 21 (an element
// of a formal left out), 23 (a buffer port with a further source), and a
// string generic actual shorter than its constrained formal (message 1, as
// for any string value of the wrong length).
TEST_F(Hierarchy, MessagesOfFaultyAssociations) {
    struct Case {
        std::string name, top;
        std::vector<U> extra;
    };
    const std::string intOut = Unit("src",
                                    "\t\t(_port (_internal y ~integer 0 4 (_architecture (_out))))\n"
                                    "\t\t(_process\n\t\t\t(p (_architecture 0 0 10 (_process (_target (y)))))\n\t\t)\n",
                                    "", 1);
    const std::string buf = Unit("buf",
                                 "\t\t(_port (_internal b ~std_logic 0 4 (_architecture (_buffer))))\n"
                                 "\t\t(_process\n\t\t\t(p (_architecture 0 0 10 (_process (_target (b)))))\n\t\t)\n",
                                 "", 1);
    std::vector<Case> cases = {
        {"message10",
         Unit("top", "\t\t(_signal (_internal n ~integer 0 4 (_architecture (_uni))))\n",
              "\t(_instantiation a 0 10 (_entity work src)\n\t\t(_port ((y) (n))))\n"
              "\t(_instantiation b 0 11 (_entity work src)\n\t\t(_port ((y) (n))))\n"),
         {{"src", intOut, {e2test::BuiltinBlock(5, 10)}}}},
        {"message17",
         Unit("top",
              "\t\t(_type (_internal v 0 3 (_array ~std_logic ((_to (i 0) <>)))))\n"
              "\t\t(_port (_internal open_port v 0 4 (_architecture (_in))))\n"),
         {}},
        {"message21",
         Unit("top",
              "\t\t(_type (_internal byte 0 3 (_array ~std_logic ((_downto (i 7) (i 0))))))\n"
              "\t\t(_signal (_internal s byte 0 4 (_architecture (_uni))))\n",
              "\t(_instantiation u 0 10 (_entity work leaf)\n"
              "\t\t(_port ((p(3)) (s(4))) ((p(2)) (s(6))) ((p(1)) (s(5)))))\n"),
         {{"leaf", kLeaf, {e2test::BuiltinBlock(5, 10)}}}},
        {"message23",
         Unit("top",
              "\t\t(_signal (_internal n ~std_logic 0 4 (_architecture (_uni))))\n"
              "\t\t(_process\n\t\t\t(p (_architecture 0 0 5 (_process (_target (n)))))\n\t\t)\n",
              "\t(_instantiation u 0 10 (_entity work buf)\n\t\t(_port ((b) (n))))\n", 1),
         {{"buf", buf, {e2test::BuiltinBlock(5, 10)}}}},
    };
    const std::string fixed = Unit("fixed",
                                   "\t\t(_type (_external ~character (std standard character)))\n"
                                   "\t\t(_type (_internal str4 0 3 (_array ~character ((_to (i 1) (i 4))))))\n"
                                   "\t\t(_generic (_internal code str4 0 4 (_init (_string \\\"abcd\"\\))))\n");
    cases.push_back(
        {"generic_string_length",
         Unit("top", "",
              "\t(_instantiation u 0 10 (_entity work fixed)\n\t\t(_generic ((code) (_string \\\"u1\"\\))))\n"),
         {{"fixed", fixed, {}}}});
    for (const Case& c : cases) {
        units = c.extra;
        bool topCode = c.top.find("_model") != std::string::npos;
        Add("top", c.top, topCode ? 1 : 0);
        e2test::Elaboration e;
        EXPECT_EQ(Elaborate(e, "top"), 0) << c.name;
        testsupport::ExpectGolden(Golden(c.name + ".journal"), e.Journal());
    }
}

}  // namespace
