// Randomized differential checks of the cycle.
//  - Every specialised variant whose row admits a random model's features
//    gives exactly the results output, the process activations and the
//    monitor lines of the general variant.
//  - Random models with resolved scalars (std_logic and a user resolution
//    function), 64-bit scalars, implicit signals and ports with conversion
//    functions agree with ghdl running them as VHDL.
// A failure names its seed.  KPE_DIFF_SOAK=<factor> multiplies the number
// of models for a longer run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "cycle/cycle.h"
#include "scenario.h"
#include "testsupport/testsupport.h"

using namespace scen;
namespace ik = kpe::implicitkind;

namespace {
int Soak() {
    const char* s = std::getenv("KPE_DIFF_SOAK");
    const int f = s ? std::atoi(s) : 1;
    return f > 0 ? f : 1;
}

class Gen {
public:
    explicit Gen(uint64_t seed) : rng_(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int64_t Int64(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    template <class T>
    const T& Pick(const std::vector<T>& v) {
        return v[size_t(Int(0, int(v.size()) - 1))];
    }
    int64_t Delay() { return Chance(60) ? Int64(1, 40) : Int64(1000, 3000); }

private:
    std::mt19937_64 rng_;
};

struct Options {
    bool rich = false;  // resolved, 64-bit, implicit signals, cells
};

// What a process may do: the signals it drives and reads, and whether it
// is woken by events (then zero-delay assignments go only to signals after
// every one it waits on, so no delta loop can form).
struct Role {
    std::vector<int> targets;
    std::vector<int> reads;
    bool postponed = false;
    int cell = -1;
};

Expr RandomExpr(Gen& g, const Model& m, Type t, const std::vector<int>& reads) {
    std::vector<int> same;
    for (int r : reads)
        if (m.sigs[size_t(r)].type == t) same.push_back(r);
    if (same.empty() || g.Chance(35)) {
        switch (t) {
        case Type::Logic: return Expr{-1, g.Int(0, 8)};
        case Type::Big: return Expr{-1, g.Int64(0, 999999999999)};
        default: return Expr{-1, g.Int(0, 999)};
        }
    }
    return Expr{g.Pick(same), t == Type::Big ? g.Int64(0, 1099511627776) : g.Int(0, 999)};
}

Stmt RandomAssign(Gen& g, const Model& m, const Role& r, int minZeroTarget, bool postponed) {
    Stmt s;
    s.op = Stmt::Assign;
    std::vector<int> allowed;
    for (int t : r.targets) allowed.push_back(t);
    s.target = g.Pick(allowed);
    const Type t = m.sigs[size_t(s.target)].type;
    const bool zeroOk = !postponed && s.target > minZeroTarget;
    const int n = g.Chance(70) ? 1 : g.Int(2, 3);
    int64_t at = zeroOk && g.Chance(40) ? 0 : g.Delay();
    for (int k = 0; k < n; ++k) {
        s.waves.push_back(Wave{RandomExpr(g, m, t, r.reads), at});
        at += g.Delay();
    }
    const int mech = g.Int(0, 9);
    s.mechanism = mech < 5 ? 'I' : mech < 8 ? 'T' : 'R';
    if (s.mechanism == 'R') s.reject = g.Int64(0, s.waves[0].delay);
    // The built-in services drop a transaction that repeats the value in
    // more cases than process code's (they serve gate cells, whose signals
    // have no 'QUIET or 'TRANSACTION): not on a prefix of implicit signals.
    bool prefix = false;
    for (const Signal& x : m.sigs) prefix |= x.prefix == s.target;
    s.builtinService = n == 1 && s.mechanism != 'R' && t != Type::Big && !prefix && g.Chance(40);
    return s;
}

void AddProcess(Gen& g, Model& m, const Role& r, const std::string& name) {
    Process p;
    p.name = name;
    p.postponed = r.postponed;
    p.cell = r.cell;
    std::vector<int> waitable;
    for (int x : r.reads)
        if (m.sigs[size_t(x)].cell == r.cell) waitable.push_back(x);
    // Cells only wait for time: their formal's own updates are not events
    // the language knows of (see the scenario's notes).
    if (r.cell < 0 && !waitable.empty() && g.Chance(35)) {
        // A process with a sensitivity list: assignments only.
        p.sens.push_back(g.Pick(waitable));
        if (g.Chance(40)) p.sens.push_back(g.Pick(waitable));
        int maxSens = *std::max_element(p.sens.begin(), p.sens.end());
        const int n = g.Int(1, 2);
        for (int k = 0; k < n; ++k) p.body.push_back(RandomAssign(g, m, r, maxSens, r.postponed));
        m.procs.push_back(p);
        return;
    }
    const int n = g.Int(1, 5);
    int maxOn = -1;
    std::vector<Stmt> waits;
    for (int k = 0; k < n; ++k) {
        Stmt w;
        const int kind = r.cell < 0 && !waitable.empty() ? g.Int(0, 9) : 0;
        if (kind < 5) {
            w.op = Stmt::WaitFor;
            w.t = g.Delay();
        } else {
            w.op = kind < 8 ? Stmt::WaitOn : Stmt::WaitOnFor;
            w.on.push_back(g.Pick(waitable));
            maxOn = std::max(maxOn, w.on.back());
            w.t = g.Delay();
        }
        waits.push_back(w);
    }
    for (const Stmt& w : waits) {
        const int a = g.Int(0, 2);
        for (int k = 0; k < a; ++k) p.body.push_back(RandomAssign(g, m, r, maxOn, r.postponed));
        p.body.push_back(w);
    }
    if (g.Chance(10)) {
        Stmt forever;
        forever.op = Stmt::Forever;
        p.body.push_back(forever);
    }
    m.procs.push_back(p);
}

Model RandomModel(uint64_t seed, const Options& o) {
    Gen g(seed);
    Model m;
    m.stop = g.Int64(8000, 25000);
    const int nSig = g.Int(2, 6);
    std::vector<int> unresolved, resolved;
    for (int i = 0; i < nSig; ++i) {
        Signal s;
        s.name = "s" + std::to_string(i);
        s.traced = g.Chance(50);
        if (o.rich) {
            const int k = g.Int(0, 9);
            if (k < 2) {
                s.type = Type::Big;
                s.init = g.Int64(0, 999999999999);
            } else if (k < 5) {
                s.type = Type::Logic;
                s.res = Res::StdLogic;
                s.init = g.Pick(std::vector<int64_t>{0, 1, 2, 3, 4, 8});
            } else if (k < 7) {
                s.res = Res::Sum;
                s.init = g.Int(0, 99);
            } else {
                s.init = g.Int(0, 999);
            }
        } else {
            s.init = g.Int(0, 999);
        }
        m.sigs.push_back(s);
        (s.res == Res::None ? unresolved : resolved).push_back(i);
    }
    // A cell on a Sum-resolved signal, or implicit signals (not both: the
    // start-of-simulation pass of designs with conversions reports events).
    std::vector<int> sums;
    for (int i : resolved)
        if (m.sigs[size_t(i)].res == Res::Sum) sums.push_back(i);
    const bool cell = o.rich && !sums.empty() && g.Chance(50);
    if (cell) {
        Signal q;
        q.name = "q";
        q.init = g.Int(0, 999);
        q.cell = 0;
        m.sigs.push_back(q);
        m.cells.push_back(Cell{int(m.sigs.size() - 1), g.Pick(sums)});
    } else if (o.rich && !unresolved.empty() && g.Chance(50)) {
        // On unresolved prefixes only: ghdl 2.0 does not resolve the initial
        // value of a resolved signal that has an implicit signal.
        const int n = g.Int(1, 3);
        for (int k = 0; k < n; ++k) {
            const int prefix = g.Pick(unresolved);
            const uint32_t kind = g.Pick(std::vector<uint32_t>{ik::Stable, ik::Quiet, ik::Delayed, ik::Transaction});
            Signal s;
            s.name = "i" + std::to_string(k);
            s.prefix = prefix;
            s.kind = kind;
            // 'STABLE and 'QUIET with zero time only: ghdl 2.0 leaves
            // S'STABLE(T) TRUE at an event that comes exactly T after the
            // one before, which random delays often give (non-zero times
            // are checked by the hand-written design).
            s.T = (kind == ik::Stable || kind == ik::Quiet || g.Chance(40)) ? 0 : g.Delay();
            s.type = kind == ik::Delayed       ? m.sigs[size_t(prefix)].type
                     : kind == ik::Transaction ? Type::Bit
                                               : Type::Bool;
            m.sigs.push_back(s);
        }
    }
    // Roles: each unresolved signal has one driving process; resolved ones
    // get one to three.
    const int nProc = g.Int(1, 4);
    std::vector<Role> roles(static_cast<size_t>(nProc));
    for (int s : unresolved) roles[size_t(g.Int(0, nProc - 1))].targets.push_back(s);
    for (int s : resolved) {
        const int n = g.Int(1, 3);
        for (int k = 0; k < n; ++k) {
            Role& r = roles[size_t(g.Int(0, nProc - 1))];
            if (std::find(r.targets.begin(), r.targets.end(), s) == r.targets.end()) r.targets.push_back(s);
        }
    }
    std::vector<int> readable;
    for (size_t i = 0; i < m.sigs.size(); ++i)
        if (m.sigs[i].cell < 0) readable.push_back(int(i));
    bool anyPostponed = false;
    for (int i = 0; i < nProc; ++i) {
        Role& r = roles[size_t(i)];
        if (r.targets.empty()) continue;
        r.reads = readable;
        r.postponed = !anyPostponed && g.Chance(20);
        anyPostponed |= r.postponed;
        AddProcess(g, m, r, "p" + std::to_string(i));
    }
    if (cell) {
        Role r;
        r.targets = {m.cells[0].formal};
        r.reads = {m.cells[0].formal};
        r.cell = 0;
        AddProcess(g, m, r, "qp");
    }
    return m;
}

uint32_t ModelMask(const Model& m) {
    uint32_t mask = kpe::feature::Initial | kpe::feature::Builtin;
    for (const Signal& s : m.sigs)
        if (s.traced) mask |= kpe::feature::Traced;
    for (const Process& p : m.procs)
        if (p.postponed) mask |= kpe::feature::Postponed;
    return mask;
}

std::vector<int64_t> Stops(uint64_t seed, int64_t stop) {
    Gen g(seed ^ 0x9E3779B97F4A7C15ull);
    std::vector<int64_t> s;
    for (int k = g.Int(0, 2); k > 0; --k) s.push_back(g.Int64(0, stop));
    std::sort(s.begin(), s.end());
    s.push_back(stop);
    return s;
}
}  // namespace

TEST(Differential, SpecialisedVariantsMatchTheGeneralOne) {
    const int models = 150 * Soak();
    int compared = 0;
    for (int seed = 1; seed <= models; ++seed) {
        Model m = RandomModel(uint64_t(seed), Options{});
        const uint32_t mask = ModelMask(m);
        EngineOptions general;
        general.stops = Stops(uint64_t(seed), m.stop);
        general.mask = mask | 0x8;  // a bit that only the general variant admits
        EngineRun want = RunInEngine(m, general);
        ASSERT_EQ(want.chosen, kpe::feature::VariantBits) << "seed " << seed;
        for (int row = 1; row < kpe::detail::kVariantRows; ++row) {
            const uint32_t rowMask = kpe::detail::VariantRowMask(row);
            if ((rowMask & mask) != mask) continue;
            EngineOptions o = general;
            o.mask = rowMask;
            EngineRun got = RunInEngine(m, o);
            ASSERT_EQ(got.chosen, rowMask) << "seed " << seed;
            ASSERT_EQ(got.trace, want.trace) << "seed " << seed << " row " << row << "\n" << ToVhdl(m);
            ASSERT_EQ(got.runs, want.runs) << "seed " << seed << " row " << row << "\n" << ToVhdl(m);
            ASSERT_EQ(got.monitor, want.monitor) << "seed " << seed << " row " << row;
            ++compared;
        }
    }
    EXPECT_GT(compared, models * 2);
}

TEST(Differential, RichModelsAgreeWithGhdl) {
    HDL_REQUIRE_TOOL("ghdl");
    const int models = 10 * Soak();
    // KPE_DIFF_SEED=<n> checks the one model of seed n + 100000 and shows
    // what the engine did.
    const char* one = std::getenv("KPE_DIFF_SEED");
    int ghdlFailed = 0;
    for (int seed = one ? std::atoi(one) : 1; seed <= (one ? std::atoi(one) : models); ++seed) {
        Model m = RandomModel(uint64_t(seed) + 100000, Options{true});
        EngineRun ours = RunInEngine(m);
        ASSERT_TRUE(ours.built) << "seed " << seed + 100000;
        if (one) {
            for (const auto& l : ours.trace) std::cout << l << "\n";
            for (const auto& l : ours.runs) std::cout << l << "\n";
        }
        GhdlRun theirs = RunInGhdl(m);
        if (!theirs.ok && theirs.log.find("GHDL Bug occurred") != std::string::npos) {
            // ghdl 2.0 fails inside its own run time on a few of these
            // designs; such a model says nothing about the engine.
            ++ghdlFailed;
            continue;
        }
        ASSERT_TRUE(theirs.ok) << "seed " << seed + 100000 << "\n" << theirs.log << "\n" << ToVhdl(m);
        const auto got = Comparable(ours.monitor, m.stop), want = Comparable(theirs.monitor, m.stop);
        if (one) {
            for (const auto& l : got) std::cout << "engine " << l << "\n";
            for (const auto& l : want) std::cout << "ghdl   " << l << "\n";
        }
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        ASSERT_EQ(got, want) << "seed " << seed + 100000 << ": first difference at line " << at << ": engine \""
                             << (at < got.size() ? got[at] : "") << "\", ghdl \"" << (at < want.size() ? want[at] : "")
                             << "\"\n"
                             << ToVhdl(m);
    }
    EXPECT_LE(ghdlFailed * 4, models) << "ghdl failed on too many of the models";
}
