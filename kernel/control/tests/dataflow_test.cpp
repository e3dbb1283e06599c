// Dataflow lists on the counter design: the nets a process drives, waits on
// and reads, the processes of a signal, and the element suffixes of
// composite signals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "kernel/control/dataflow.h"
#include "lookup.h"

namespace kpc::testing {
namespace {

class DataFlow : public ControlTest {
protected:
    DataFlow() {
        // counter reads clk, rst and count; outputs reads count.
        const CounterDesign& c = g_counter;
        design.Reads(c.counter, c.clk, 0, 1);
        design.Reads(c.counter, c.rst, 0, 1);
        design.Reads(c.counter, c.count, 0, 1);
        design.Reads(c.outputs, c.count, 0, 1);
        const uint32_t sl = design.StdLogic();
        const uint32_t pair = design.Record("pair", {{"a", sl}, {"b", sl}});
        design.Signal("top/pairs", design.Array("pairs", pair, {{0, 3, true}}), 2);
        design.Signal("top/bus", design.Array("bus", sl, {{7, 0, false}}), 2);
    }

    static std::vector<std::string> Collections(const char* process) {
        std::vector<std::string> out;
        DataFlowSignalIterator it(process);
        DataFlowSignalInfo info;
        while (it.NextCollection(info)) {
            std::string line = std::string(info.IsInput() ? "i" : "-") + (info.IsOutput() ? "o" : "-") +
                               (info.IsRead() ? "r" : "-") + (info.IsInout() ? "+" : " ");
            do line += std::string(" ") + info.GetPath();
            while (info.Next());
            out.push_back(line);
        }
        EXPECT_STREQ(info.GetPath(), "");  // emptied at the end
        return out;
    }
    static std::vector<std::string> Processes(const char* signal) {
        std::vector<std::string> out;
        DataFlowProcessIterator it(signal);
        DataFlowProcessInfo info;
        while (it.NextProcess(info))
            out.push_back(std::string(info.GetPath()) + " " + (info.IsTarget() ? "t" : "-") +
                          (info.IsSensitive() ? "s" : "-") + (info.IsReading() ? "r" : "-"));
        return out;
    }
};

TEST_F(DataFlow, SignalsOfAProcessAndProcessesOfASignal) {
    auto sim = Make(true);
    // outputs waits on count and reads it; it drives each bit of q and odd.
    EXPECT_EQ(Collections("top/outputs"),
              (std::vector<std::string>{"i-r+ top/count", "-o-+ top/q(3)", "-o-+ top/q(2)", "-o-+ top/q(1)",
                                        "-o-+ top/q(0)", "-o-+ top/odd"}));
    EXPECT_EQ(Collections("top/counter"),
              // Drivers and sensitivity first, then what it reads.
              (std::vector<std::string>{"i-r+ top/clk", "-or+ top/count", "--r  top/rst"}));
    EXPECT_EQ(Processes("top/count"), (std::vector<std::string>{"top/counter t-r", "top/outputs -sr"}));
    EXPECT_EQ(Processes("top/q"), (std::vector<std::string>{"top/outputs t--"}));
    EXPECT_EQ(Processes("top/pairs"), std::vector<std::string>{});
    EXPECT_THROW(DataFlowSignalIterator("top/nothing"), int);
    EXPECT_THROW(DataFlowProcessIterator("top/nothing"), int);
    // A copy goes on by itself.
    DataFlowProcessIterator it("top/count");
    DataFlowProcessInfo info;
    ASSERT_TRUE(it.NextProcess(info));
    DataFlowProcessIterator copy = it;
    ASSERT_TRUE(copy.NextProcess(info));
    EXPECT_STREQ(info.GetPath(), "top/outputs");
    ASSERT_TRUE(it.NextProcess(info));
    EXPECT_STREQ(info.GetPath(), "top/outputs");
}

TEST_F(DataFlow, ElementSuffixes) {
    auto sim = Make(true);
    const int32_t pairs = KP_FindSignalIndex("top/pairs");
    const int32_t bus = KP_FindSignalIndex("top/bus");
    ASSERT_GE(pairs, 0);
    ASSERT_GE(bus, 0);
    EXPECT_EQ(DataFlowElementSuffix(uint32_t(pairs), 5), "(2).b");
    EXPECT_EQ(DataFlowElementSuffix(uint32_t(pairs), 0), "(0).a");
    EXPECT_EQ(DataFlowElementSuffix(uint32_t(bus), 0), "(7)");
    EXPECT_EQ(DataFlowElementSuffix(uint32_t(bus), 7), "(0)");
    EXPECT_EQ(DataFlowElementSuffix(g_counter.count, 0), "");
}

// Two signals of one net are two members of one collection.
TEST(DataFlowLists, OneNetManySignals) {
    DataFlowSignalList list;
    EXPECT_TRUE(list.Add(dataflow::Output, 3, 40, "(1)"));
    EXPECT_TRUE(list.Add(dataflow::Read, 5, 41, "", {40}));
    EXPECT_FALSE(list.Add(dataflow::Input, 3, 40, "(1)"));
    EXPECT_TRUE(list.Add(dataflow::Read, 6, 42, ""));
    ASSERT_EQ(list.Count(), 2u);
    const DataFlowSignalList::Collection* c = list.GetNext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, uint32_t(dataflow::Output | dataflow::Read | dataflow::Input));
    ASSERT_EQ(c->members.size(), 2u);
    EXPECT_EQ(c->members[1].signal, 5u);
}

}  // namespace
}  // namespace kpc::testing
