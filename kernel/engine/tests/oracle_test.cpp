// Hand-written designs run by the engine and by ghdl running the same VHDL:
// the timelines of implicit signals, a resolved bus of several drivers
// (std_logic and a user resolution function) and a port with conversion
// functions on both sides.  The monitor lines of both must agree value by
// value, delta by delta.
#include <gtest/gtest.h>
#include <iostream>

#include "kernel/builtins/engine_binding.h"
#include "scenario.h"
#include "testsupport/testsupport.h"

using namespace scen;
namespace ik = kpe::implicitkind;

namespace {
Stmt Assign(int target, std::vector<Wave> waves, char mechanism = 'I') {
    Stmt s;
    s.op = Stmt::Assign;
    s.target = target;
    s.waves = std::move(waves);
    s.mechanism = mechanism;
    return s;
}
Stmt Const(int target, int64_t v, int64_t delay = 0) { return Assign(target, {Wave{Expr{-1, v}, delay}}); }
Stmt WaitFor(int64_t t) {
    Stmt s;
    s.op = Stmt::WaitFor;
    s.t = t;
    return s;
}
Stmt Forever() {
    Stmt s;
    s.op = Stmt::Forever;
    return s;
}
Process Proc(const std::string& name, std::vector<Stmt> body) {
    Process p;
    p.name = name;
    p.body = std::move(body);
    return p;
}
int Add(Model& m, Signal s) {
    m.sigs.push_back(std::move(s));
    return int(m.sigs.size() - 1);
}
int Implicit(Model& m, const std::string& name, int prefix, uint32_t kind, int64_t T) {
    Signal s;
    s.name = name;
    s.prefix = prefix;
    s.kind = kind;
    s.T = T;
    s.type = kind == ik::Delayed ? m.sigs[size_t(prefix)].type : kind == ik::Transaction ? Type::Bit : Type::Bool;
    return Add(m, s);
}

void ExpectSameAsGhdl(const Model& m) {
    EngineRun ours = RunInEngine(m);
    ASSERT_TRUE(ours.built);
    GhdlRun theirs = RunInGhdl(m);
    ASSERT_TRUE(theirs.ok) << theirs.log << "\n" << ToVhdl(m);
    std::vector<std::string> want = Comparable(theirs.monitor, m.stop);
    std::vector<std::string> got = Comparable(ours.monitor, m.stop);
    EXPECT_EQ(got, want) << ToVhdl(m);
    if (std::getenv("SHOWLINES"))
        for (auto& l : want) std::cout << l << "\n";
    EXPECT_GT(want.size(), 5u);
}
}  // namespace

// S'STABLE, S'QUIET, S'DELAYED and S'TRANSACTION with zero and non-zero
// times, on a prefix with events, transactions without events and two
// transactions in one delta (a resolved prefix), a 64-bit prefix, and
// implicit signals of implicit signals.
TEST(ImplicitSignals, TimelinesAgreeWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    Model m;
    m.stop = 40000;
    const int s = Add(m, Signal{"s", Type::Int, 0});
    Implicit(m, "s_st0", s, ik::Stable, 0);
    Implicit(m, "s_st10", s, ik::Stable, 10000);
    Implicit(m, "s_q5", s, ik::Quiet, 5000);
    Implicit(m, "s_q0", s, ik::Quiet, 0);
    Implicit(m, "s_d0", s, ik::Delayed, 0);
    const int d5 = Implicit(m, "s_d5", s, ik::Delayed, 5000);
    const int tr = Implicit(m, "s_tr", s, ik::Transaction, 0);
    Implicit(m, "s_d5_st", d5, ik::Stable, 0);
    Implicit(m, "s_tr_st", tr, ik::Stable, 0);
    const int r = Add(m, Signal{"r", Type::Int, 0, Res::Sum});
    Implicit(m, "r_tr", r, ik::Transaction, 0);
    Implicit(m, "r_q3", r, ik::Quiet, 3000);
    Implicit(m, "r_d0", r, ik::Delayed, 0);
    const int u = Add(m, Signal{"u", Type::Big, 1});
    Implicit(m, "u_d3", u, ik::Delayed, 3000);
    Implicit(m, "u_st2", u, ik::Stable, 2000);
    Implicit(m, "u_q0", u, ik::Quiet, 0);

    // s: events at 0, 4, 20 (twice, in consecutive deltas) ns; transactions
    // without an event at 7, 8, 30 and 31 ns.
    m.procs.push_back(Proc("ps", {Const(s, 1), WaitFor(4000), Const(s, 2), WaitFor(3000), Const(s, 2), WaitFor(1000),
                                  Const(s, 2), WaitFor(12000), Const(s, 3), WaitFor(0), Const(s, 4), WaitFor(10000),
                                  Const(s, 4), Const(s, 4, 1000), Forever()}));
    // r: both drivers active at 8 ns (one transaction of r), one at 10 and
    // one at 17 ns without an event.
    m.procs.push_back(Proc("pr1", {WaitFor(8000), Const(r, 3), WaitFor(9000), Const(r, 3), Forever()}));
    m.procs.push_back(Proc("pr2", {WaitFor(8000), Const(r, 4), WaitFor(2000), Const(r, 4), Forever()}));
    // u: 64-bit values, an event at 1 and 3.5 ns, a transaction without one
    // at 8.5 ns, an event at 9.5 ns.  (No event of u comes exactly 2 ns
    // after the one before it: ghdl 2.0 then leaves u'stable(2 ns) TRUE
    // although u'last_event is 0.)
    m.procs.push_back(Proc("pu", {Const(u, 5, 1000), WaitFor(2500), Const(u, 1099511627776, 1000), WaitFor(5000),
                                  Const(u, 1099511627776), WaitFor(1000), Const(u, 9), Forever()}));
    ExpectSameAsGhdl(m);
}

// A std_logic bus of three drivers (one of them disconnecting with 'Z' and
// weak values), an integer bus resolved by a user function modelled in C++
// with two drivers of the top and the port of a cell, whose inout formal
// goes to it through f2a and comes back through a2f, and a 64-bit signal.
TEST(ResolvedBusAndConvertedPort, AgreeWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    Model m;
    m.stop = 60000;
    const int bus = Add(m, Signal{"lbus", Type::Logic, 8 /* '-' */, Res::StdLogic});
    const int lb = Add(m, Signal{"lb", Type::Logic, 0});
    const int sum = Add(m, Signal{"sbus", Type::Int, 2, Res::Sum});
    const int q = Add(m, Signal{"q", Type::Int, 4, Res::None, true, -1, 0, 0, /*cell=*/0});
    const int w = Add(m, Signal{"w", Type::Big, 3});
    m.cells.push_back(Cell{q, sum});
    auto logic = [](char c) { return int64_t(std::string("UX01ZWLH-").find(c)); };
    auto drive = [&](const std::string& name, const std::string& values, int64_t step) {
        Process p = Proc(name, {});
        for (char c : values) {
            p.body.push_back(Const(bus, logic(c)));
            p.body.push_back(WaitFor(step));
        }
        p.body.push_back(Forever());
        m.procs.push_back(p);
    };
    drive("da", "0ZZ1LHZ-Z0", 5000);
    drive("db", "Z1HZHZLZ1Z", 4000);
    drive("dc", "ZZZZWZZ0ZZ", 3000);
    // lb follows the bus one ns later.
    Process follow = Proc("follow", {Assign(lb, {Wave{Expr{bus, 0}, 1000}})});
    follow.sens = {bus};
    m.procs.push_back(follow);
    // Two drivers of the integer bus; the cell's process drives its formal.
    m.procs.push_back(
        Proc("s1", {Assign(sum, {Wave{Expr{-1, 10}, 3000}, Wave{Expr{-1, 20}, 9000}}, 'T'), WaitFor(11000)}));
    m.procs.push_back(Proc("s2", {WaitFor(7000), Assign(sum, {Wave{Expr{sum, 1}, 0}}), WaitFor(6000)}));
    // At 14 ns the formal's driver repeats its driving value 500 (its
    // effective value being another): nothing goes to the actual.
    Process cell = Proc("qp", {WaitFor(5000), Assign(q, {Wave{Expr{q, 3}, 2000}}), WaitFor(4000), Const(q, 500),
                               WaitFor(5000), Const(q, 1), Const(q, 500), WaitFor(3000)});
    cell.cell = 0;
    m.procs.push_back(cell);
    m.procs.push_back(Proc("pw", {Assign(w, {Wave{Expr{w, 1099511627000}, 2500}}), WaitFor(6000)}));
    ExpectSameAsGhdl(m);
}

// A std_logic signal initialised to '-' with two drivers resolves to 'X'
// before the first process runs, as VHDL's initialisation computes it.
TEST(StartOfSimulation, ResolvedSignalsTakeTheirResolvedValue) {
    Model m;
    m.stop = 1000;
    const int bus = Add(m, Signal{"lbus", Type::Logic, 8, Res::StdLogic});
    const int sum = Add(m, Signal{"sum", Type::Int, 5, Res::Sum});
    m.procs.push_back(Proc("a", {Const(bus, 8, 5000), Const(sum, 5, 5000), Forever()}));
    m.procs.push_back(Proc("b", {Const(bus, 8, 5000), Const(sum, 5, 5000), Forever()}));
    EngineRun ours = RunInEngine(m);
    ASSERT_FALSE(ours.monitor.empty());
    EXPECT_EQ(ours.monitor[0], "M 0 'X' 10");
}
