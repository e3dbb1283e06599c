// Stimulators of every kind on an unresolved signal with one driver, a
// resolved signal with two and a signal without drivers: forcing holds the
// signal against its drivers until it is deleted, driving joins the
// resolution, a deposit lasts until the next transaction.  Where VHDL has
// the same thing (force and release, a further driver process) the values
// are compared with ghdl's.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/enginecontrol.h"
#include "fixture.h"
#include "queues/assign.h"
#include "testsupport/testsupport.h"

namespace kpc::testing {
namespace {

constexpr uint32_t kZ = 4;
const char kLetters[] = "UX01ZWLH-";

// Each driven signal's process drives this waveform (ps, std_logic
// position); the repeated '0' at 25 ns is a transaction without a change.
const std::vector<std::pair<int64_t, uint32_t>> kWave = {{10000, 3}, {20000, 2}, {25000, 2}, {30000, 3},
                                                         {40000, 2}, {50000, 3}, {60000, 2}};

struct StimDesign {
    uint32_t u = 0, r = 0, n = 0;  // first scalars
    // Every event of the three signals after time 0: (signal letter, ps, value letter).
    std::vector<std::tuple<char, int64_t, char>> events;
};
StimDesign g_stim;

const kpe::ModelTables& Tables() { return kpe::BoundTables(); }

void WaveOn(uint32_t scalar) {
    int64_t at = 0;
    for (auto [t, v] : kWave) {
        kpe::KP_TransportByProcess(Tables().infos + scalar, int32_t(v), t);
        at = t;
    }
    static_cast<void>(at);
}
void DriveU() { WaveOn(g_stim.u); }
void DriveR() { WaveOn(g_stim.r); }
void DriveZ() { kpe::KP_TransportByProcess(Tables().infos + g_stim.r, int32_t(kZ), 0); }
void Monitor() {
    const int64_t now = kpe::CurrentTime();
    for (auto [name, s] : {std::pair{'u', g_stim.u}, std::pair{'r', g_stim.r}, std::pair{'n', g_stim.n}}) {
        const uint32_t vi = Tables().infos[s].valueIndex;
        if (now > 0 && (Tables().eventFlags[vi] & kevent::Event))
            g_stim.events.emplace_back(name, now, kLetters[Tables().curValues[vi] % 9]);
    }
}

// The changes of one signal as (ps, letter), the deltas of one time folded
// into their last value and a time without a change left out.
using History = std::vector<std::pair<int64_t, char>>;
History Fold(const std::vector<std::tuple<char, int64_t, char>>& events, char signal, char initial) {
    std::map<int64_t, char> last;
    for (auto [s, t, v] : events)
        if (s == signal) last[t] = v;
    History out;
    char prev = initial;
    for (auto [t, v] : last) {
        if (v != prev) out.emplace_back(t, v);
        prev = v;
    }
    return out;
}

std::string Text(const History& h) {
    std::string s;
    for (auto [t, v] : h) s += fmt::format("{}@{} ", v, t / 1000);
    return s;
}

class Stimulators : public ControlTest {
protected:
    Stimulators() {
        g_stim = {};
        const uint32_t sl = design.StdLogic();
        g_stim.u = design.FirstScalar(design.Signal("top/u", sl, 2));
        g_stim.r = design.FirstScalar(design.Signal("top/r", sl, 2));
        g_stim.n = design.FirstScalar(design.Signal("top/n", sl, 2));
        const uint32_t pu = design.Process("top/pu", DriveU);
        const uint32_t pr = design.Process("top/pr", DriveR);
        const uint32_t pz = design.Process("top/pz", DriveZ);
        const uint32_t mon = design.Process("top/mon", Monitor);
        design.Driver(g_stim.u, int32_t(pu));
        design.Driver(g_stim.r, int32_t(pr));
        design.Driver(g_stim.r, int32_t(pz));
        design.Resolved(g_stim.r);
        for (uint32_t s : {g_stim.u, g_stim.r, g_stim.n}) design.Sensitive(s, mon);
    }

    // Sets the stimulator, runs to `releaseAt` (ps; -1: no release),
    // deletes it there and runs on to 100 ns.
    void Run(const std::string& path, const std::string& formula, unsigned short kind, int64_t releaseAt) {
        if (!sim_)
            sim_ = Make(true);
        else
            ASSERT_EQ(sim_->Restart(), 1);
        g_stim.events.clear();
        BSimul* sim = sim_.get();
        ASSERT_EQ(BSimul::SetStimulator(path.c_str(), formula.c_str(), 0, kind), 1) << path << " " << formula;
        if (releaseAt >= 0) {
            ASSERT_EQ(sim->RunToTime(releaseAt), 1);
            ASSERT_EQ(BSimul::DeleteStimulator(path.c_str()), 1);
        }
        ASSERT_EQ(sim->RunToTime(100000), 1);
    }

    std::unique_ptr<BSimul> sim_;
};

// The VHDL of a scenario: the same signals and drivers (u gets a second
// driver that always says 'Z', because ghdl 2.0 gives a forced signal of
// one driver a stale value at its release), and `stimulus` as the body of
// one more process.
std::string Vhdl(const std::string& stimulus, const std::string& extraDriver) {
    std::string wave;
    for (auto [t, v] : kWave) wave += fmt::format("{}'{}' after {} ns", wave.empty() ? "" : ", ", kLetters[v], t / 1000);
    return fmt::format(R"(library ieee; use ieee.std_logic_1164.all;
entity stim is end;
architecture a of stim is
  signal u, r, n : std_logic := '0';
begin
  pu: process begin u <= transport {0}; wait; end process;
  pu2: process begin u <= 'Z'; wait; end process;
  pr: process begin r <= transport {0}; wait; end process;
  pz: process begin r <= 'Z'; wait; end process;
  {2}
  st: process begin
{1}
    wait;
  end process;
  mu: process(u) begin report "u=" & std_logic'image(u) & " t=" & time'image(now); end process;
  mr: process(r) begin report "r=" & std_logic'image(r) & " t=" & time'image(now); end process;
  mn: process(n) begin report "n=" & std_logic'image(n) & " t=" & time'image(now); end process;
end;
)",
                       wave, stimulus, extraDriver);
}

std::vector<std::tuple<char, int64_t, char>> GhdlEvents(const std::string& out) {
    // Lines "...: u='1' t=10000000 fs".
    std::vector<std::tuple<char, int64_t, char>> events;
    for (size_t at = 0; (at = out.find("='", at)) != std::string::npos; at += 2) {
        if (at == 0 || at + 7 > out.size() || out[at + 3] != '\'' || out.compare(at + 4, 3, " t=") != 0) continue;
        const char signal = out[at - 1];
        if (signal != 'u' && signal != 'r' && signal != 'n') continue;
        const int64_t fs = std::stoll(out.substr(at + 7));
        if (fs > 0) events.emplace_back(signal, fs / 1000, out[at + 2]);
    }
    return events;
}

struct GhdlCase {
    const char* name;
    const char* path;
    const char* formula;
    unsigned short kind;
    int64_t releaseAt;
    const char* stimulus;     // the VHDL process body
    const char* extraDriver;  // a further VHDL process, or ""
};

const GhdlCase kGhdlCases[] = {
    {"override unresolved", "top/u", "X 15ns", 1, 35000,
     "    wait for 15 ns; u <= force 'X'; wait for 20 ns; u <= release;", ""},
    {"override unresolved, two values", "top/u", "X 15ns, 0 25ns, 1 33ns", 1, 45000,
     "    wait for 15 ns; u <= force 'X'; wait for 10 ns; u <= force '0'; wait for 8 ns; u <= force '1';"
     " wait for 12 ns; u <= release;",
     ""},
    {"override unresolved with its own value", "top/u", "1 12ns", 1, 35000,
     "    wait for 12 ns; u <= force '1'; wait for 23 ns; u <= release;", ""},
    {"override resolved", "top/r", "X 15ns", 1, 35000,
     "    wait for 15 ns; r <= force 'X'; wait for 20 ns; r <= release;", ""},
    {"override resolved, two values", "top/r", "X 15ns, 0 25ns, 1 33ns", 1, 45000,
     "    wait for 15 ns; r <= force 'X'; wait for 10 ns; r <= force '0'; wait for 8 ns; r <= force '1';"
     " wait for 12 ns; r <= release;",
     ""},
    {"override held to the end", "top/r", "H 5ns", 1, -1, "    wait for 5 ns; r <= force 'H';", ""},
    {"drive resolved", "top/r", "0 0ns, 1 15ns", 16, 35000, "",
     "pd: process begin r <= '0', '1' after 15 ns, 'Z' after 35 ns; wait; end process;"},
    {"default kind drives a resolved signal", "top/r", "0 0ns, 1 15ns, L 45ns", 512, -1, "",
     "pd: process begin r <= '0', '1' after 15 ns, 'L' after 45 ns; wait; end process;"},
    {"default kind overrides an unresolved signal", "top/u", "X 15ns", 512, 35000,
     "    wait for 15 ns; u <= force 'X'; wait for 20 ns; u <= release;", ""},
};

TEST_F(Stimulators, AgreeWithGhdlWhereVhdlHasTheSame) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    for (const GhdlCase& c : kGhdlCases) {
        SCOPED_TRACE(c.name);
        Run(c.path, c.formula, c.kind, c.releaseAt);
        const auto ours = g_stim.events;
        const std::string file = (dir / "stim.vhd").string();
        testsupport::WriteFile(file, Vhdl(c.stimulus, c.extraDriver));
        auto ghdl = testsupport::RunGhdl(dir.path(), {file}, "stim", {"--std=08"}, {"--stop-time=100ns"});
        ASSERT_TRUE(ghdl.ok) << ghdl.step << "\n" << ghdl.log;
        const auto theirs = GhdlEvents(ghdl.out + ghdl.err);
        ASSERT_FALSE(theirs.empty()) << ghdl.log;
        for (char s : {'u', 'r', 'n'})
            EXPECT_EQ(Text(Fold(ours, s, '0')), Text(Fold(theirs, s, '0'))) << "signal " << s;
    }
}

// Kinds VHDL has no statement for, and a release VHDL does differently (a
// released signal without drivers goes back to its default there; here it
// keeps the stimulator's value, as it did before).
struct HandCase {
    const char* name;
    const char* path;
    const char* formula;
    unsigned short kind;
    int64_t releaseAt;
    const char* u;
    const char* r;
    const char* n;
};
const char kDriven[] = "1@10 0@20 1@30 0@40 1@50 0@60 ";
const HandCase kHandCases[] = {
    // A deposit lasts until the next transaction, also one that repeats
    // the driver's value (25 ns).
    {"deposit unresolved", "top/u", "X 22ns", 8, -1, "1@10 0@20 X@22 0@25 1@30 0@40 1@50 0@60 ", kDriven, ""},
    {"deposit resolved", "top/r", "X 22ns", 8, -1, kDriven, "1@10 0@20 X@22 0@25 1@30 0@40 1@50 0@60 ", ""},
    // In the cycle of a driver's transaction the deposit wins.
    {"deposit with a transaction", "top/u", "X 20ns", 8, -1, "1@10 X@20 0@25 1@30 0@40 1@50 0@60 ", kDriven, ""},
    {"deposit resolved with a transaction", "top/r", "X 20ns", 8, -1, kDriven, "1@10 X@20 0@25 1@30 0@40 1@50 0@60 ",
     ""},
    {"deposit of the signal's own value", "top/u", "0 22ns", 8, -1, kDriven, kDriven, ""},
    {"deposit without drivers", "top/n", "X 22ns, 1 40ns", 8, -1, kDriven, kDriven, "X@22 1@40 "},
    {"override without drivers, released", "top/n", "X 15ns, 1 25ns", 1, 35000, kDriven, kDriven, "X@15 1@25 "},
};

TEST_F(Stimulators, DepositsAndSignalsWithoutDrivers) {
    for (const HandCase& c : kHandCases) {
        SCOPED_TRACE(c.name);
        Run(c.path, c.formula, c.kind, c.releaseAt);
        EXPECT_EQ(Text(Fold(g_stim.events, 'u', '0')), c.u);
        EXPECT_EQ(Text(Fold(g_stim.events, 'r', '0')), c.r);
        EXPECT_EQ(Text(Fold(g_stim.events, 'n', '0')), c.n);
    }
}

// A driving stimulator needs a resolved signal; a second stimulator on a
// scalar is refused.
TEST_F(Stimulators, RefusedRequestsChangeNothing) {
    sim_ = Make(true);
    EXPECT_EQ(BSimul::SetStimulator("top/u", "X 15ns", 0, 16), 0);
    EXPECT_EQ(BSimul::SetStimulator("top/n", "X 15ns", 0, 16), 0);
    ASSERT_EQ(sim_->RunToTime(100000), 1);
    EXPECT_EQ(Text(Fold(g_stim.events, 'u', '0')), kDriven);
    EXPECT_EQ(Text(Fold(g_stim.events, 'n', '0')), "");
}

// A forcing stimulator takes a resolved signal out of resolution while it
// holds it; a restart gives it back, so the next run resolves it and a
// driving stimulator is accepted on it.
TEST_F(Stimulators, ARestartGivesAHeldSignalBackToResolution) {
    Run("top/r", "X 15ns", 1, -1);
    EXPECT_EQ(Text(Fold(g_stim.events, 'r', '0')), "1@10 X@15 ");
    EXPECT_EQ(Tables().infos[g_stim.r].flags & kinfo::Resolved, 0u);
    Run("top/r", "1 0ns", 16, -1);
    EXPECT_NE(Tables().infos[g_stim.r].flags & kinfo::Resolved, 0u);
    EXPECT_EQ(Text(Fold(g_stim.events, 'r', '0')), "1@10 X@20 1@30 X@40 1@50 X@60 ");
}

// A stimulator that replaces another with a value at once takes over
// without the drivers' value in between.
TEST_F(Stimulators, AReplacementHandsOverWithoutAGlitch) {
    sim_ = Make(true);
    ASSERT_EQ(BSimul::SetStimulator("top/u", "X 15ns", 0, 1), 1);
    ASSERT_EQ(sim_->RunToTime(32000), 1);
    ASSERT_EQ(BSimul::SetStimulator("top/u", "Z 0ns", 0, 1), 1);
    ASSERT_EQ(sim_->RunToTime(100000), 1);
    std::vector<std::tuple<char, int64_t, char>> at32;
    for (const auto& e : g_stim.events)
        if (std::get<0>(e) == 'u' && std::get<1>(e) == 32000) at32.push_back(e);
    EXPECT_EQ(at32, (std::vector<std::tuple<char, int64_t, char>>{{'u', 32000, 'Z'}}));
    EXPECT_EQ(Text(Fold(g_stim.events, 'u', '0')), "1@10 X@15 Z@32 ");
}

// While a stimulator holds a signal the value it forces is the one the
// query gives; once deleted there is none.
TEST_F(Stimulators, ForcingValueWhileHeld) {
    sim_ = Make(true);
    ASSERT_EQ(BSimul::SetStimulator("top/u", "X 15ns, 0 25ns", 0, 1), 1);
    ASSERT_EQ(sim_->RunToTime(30000), 1);
    int64_t value = -1;
    bool oneWord = false;
    ASSERT_TRUE(BSimul::GetCurrentScalarForcingValue(&value, oneWord, int(g_stim.u)));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(oneWord);
    ASSERT_EQ(BSimul::DeleteStimulator("top/u"), 1);
    EXPECT_FALSE(BSimul::GetCurrentScalarForcingValue(&value, oneWord, int(g_stim.u)));
    // Released at 30 ns, where the driver says '1'.
    EXPECT_EQ(Tables().curValues[Tables().infos[g_stim.u].valueIndex], 3u);
}

}  // namespace
}  // namespace kpc::testing
