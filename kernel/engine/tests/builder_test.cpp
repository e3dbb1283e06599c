// The stand-in model builder: the index lists and records it lays out from
// its flat description, the names it keeps after Build, and building once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "testing/standin.h"

using namespace kpe;
using namespace kpe::standin;

namespace {
void IdleBody() {}
void OtherBody() {}

std::vector<uint32_t> List(uint32_t at, uint32_t entries) {
    const uint32_t* idx = engine.tables.indexes;
    return std::vector<uint32_t>(idx + at, idx + at + 1 + entries);
}
}  // namespace

TEST(ModelBuilder, LaysOutListsInScalarOrder) {
    ModelBuilder b;
    const uint32_t a = b.AddSignal("a", 0);
    const uint32_t bus = b.AddComposite("bus", {1, 2, 3}, {false, true, false});
    const uint32_t c = b.AddSignal("c", 5);
    const uint32_t p0 = b.AddProcess("p0", IdleBody);
    const uint32_t p1 = b.AddProcess("p1", OtherBody, 2);
    const uint32_t p2 = b.AddProcess("p2", IdleBody, 0, true);
    // Drivers added across signals and out of owner order; two of the same
    // owner keep the order they were added in.
    const uint32_t d0 = b.AddDriver(c, 2);
    const uint32_t d1 = b.AddDriver(a, int32_t(p1));
    const uint32_t d2 = b.AddDriver(c, -1);
    const uint32_t d3 = b.AddDriver(c, 0);
    const uint32_t d4 = b.AddDriver(c, 0);
    const uint32_t bd = b.AddCompositeDriver(bus, 3, int32_t(p0));
    b.Sensitive(c, p2);
    b.Sensitive(a, p0);
    b.Sensitive(c, p0);
    b.Sensitive(bus + 1, p1);
    ASSERT_TRUE(b.Build());

    const ModelTables& t = engine.tables;
    ASSERT_EQ(t.totals.w[KP_ObjectTotal::Scalars], 5u);
    ASSERT_EQ(t.totals.w[KP_ObjectTotal::Signals], 3u);
    ASSERT_EQ(t.totals.w[KP_ObjectTotal::Drivers], 8u);
    // a: drivers {d1}, sens {p0}; bus(k): own driver; bus(1) sens {p1};
    // c: drivers by owner {d3, d4, d0, d2}, sens {p2, p0}.
    const uint32_t n1 = 1 | (1 << 16), n4 = 4 | (4 << 16);
    EXPECT_EQ(t.infos[a].driverList, 0u);
    EXPECT_EQ(List(t.infos[a].driverList, 1), (std::vector<uint32_t>{n1, d1}));
    EXPECT_EQ(t.infos[a].sensList, 2u);
    EXPECT_EQ(List(t.infos[a].sensList, 1), (std::vector<uint32_t>{1, p0}));
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(List(t.infos[bus + k].driverList, 1), (std::vector<uint32_t>{n1, bd + k}));
    EXPECT_EQ(t.infos[bus + 1].sensList, t.infos[bus + 1].driverList + 2);
    EXPECT_EQ(List(t.infos[bus + 1].sensList, 1), (std::vector<uint32_t>{1, p1}));
    EXPECT_EQ(List(t.infos[c].driverList, 4), (std::vector<uint32_t>{n4, d3, d4, d0, d2}));
    EXPECT_EQ(List(t.infos[c].sensList, 2), (std::vector<uint32_t>{2, p2, p0}));
    EXPECT_EQ(t.totals.w[KP_ObjectTotal::SigIndexes], t.infos[c].sensList + 3);
    EXPECT_FALSE(t.infos[bus].flags & kinfo::StaticSens);
    EXPECT_TRUE(t.infos[c].flags & kinfo::StaticSens);

    // Values: bus(1) takes two words; drivers start at their scalar's value.
    EXPECT_EQ(t.infos[bus + 2].valueIndex, t.infos[bus + 1].valueIndex + 2);
    EXPECT_FALSE(t.infos[bus + 1].flags & kinfo::OneWord);
    EXPECT_EQ(t.curValues[t.infos[c].valueIndex], 5u);
    EXPECT_EQ(t.drivers[bd + 2].curLo, 3u);
    EXPECT_EQ(t.drivers[bd + 2].signal, 1u);
    EXPECT_EQ(t.drivers[d0].signal, 2u);
    EXPECT_EQ(t.signals[2].firstInfo, c);

    // One built-in number per distinct body; only p1 has a data area.
    auto entry = [&](uint32_t p) { return t.macroTable[3 * p + 2].arg1; };
    EXPECT_EQ(entry(p0), kStandinFirstEntry);
    EXPECT_EQ(entry(p1), kStandinFirstEntry + 1);
    EXPECT_EQ(entry(p2), kStandinFirstEntry);
    EXPECT_EQ(t.processes[p0].resume.dataArea, 0u);
    EXPECT_NE(b.DataArea(p1), nullptr);
    EXPECT_FALSE(t.processes[p2].flags & kproc::NotPostponed);
    EXPECT_TRUE(t.processes[p1].flags & kproc::NotPostponed);
    ReleaseModel();
}

TEST(ModelBuilder, KeepsNamesAfterBuild) {
    ModelBuilder b;
    b.AddSignal("clk", 0);
    b.AddComposite("bus", {0, 0, 0});
    b.AddComposite("none", {});
    b.AddSignal("", 0);
    b.AddComposite("one", {7});
    b.AddImplicit("clk'quiet", 0, implicitkind::Quiet, 0);
    b.AddProcess("top.p", IdleBody);
    b.AddCodeProcess("top.q");
    ASSERT_TRUE(b.Build());
    const std::vector<std::string> names{"clk", "bus(0)", "bus(1)", "bus(2)", "", "one(0)", "clk'quiet"};
    ASSERT_EQ(b.SignalCount(), names.size());
    for (uint32_t s = 0; s < names.size(); ++s) EXPECT_EQ(b.SignalName(s), names[s]) << s;
    EXPECT_EQ(b.ProcessCount(), 2u);
    EXPECT_EQ(b.ProcessName(0), "top.p");
    EXPECT_EQ(b.ProcessName(1), "top.q");
    EXPECT_THROW(b.SignalName(uint32_t(names.size())), std::out_of_range);
    EXPECT_THROW(b.ProcessName(2), std::out_of_range);
    ReleaseModel();
}

TEST(ModelBuilder, BuildsOnce) {
    ModelBuilder b;
    const uint32_t s = b.AddSignal("s", 0);
    EXPECT_THROW(b.AddDriver(s + 1, -1), std::out_of_range);
    EXPECT_THROW(b.Sensitive(s + 1, 0), std::out_of_range);
    ASSERT_TRUE(b.Build());
    EXPECT_THROW(b.Build(), std::logic_error);
    EXPECT_THROW(b.AddSignal("t", 0), std::logic_error);
    EXPECT_THROW(b.AddDriver(s, -1), std::logic_error);
    EXPECT_THROW(b.Trace(s), std::logic_error);
    // The model stays as built.
    EXPECT_EQ(engine.tables.totals.w[KP_ObjectTotal::Scalars], 1u);
    EXPECT_EQ(b.SignalName(s), "s");
    ReleaseModel();
}
