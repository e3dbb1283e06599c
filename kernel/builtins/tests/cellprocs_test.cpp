// The built-in cells' processes in the engine: registration and binding,
// the gate, buffer, inverter and tri-state tables, wire and path delays,
// glitches on cell outputs, the flip-flop and latch state tables and their
// timing checks.
#include <gtest/gtest.h>

#include "cell_helpers.h"
#include "kernel/builtins/cellprocs.h"

namespace {

using namespace ct;
using kpe::standin::RunTo;

class Cells : public ::testing::Test {
protected:
    void SetUp() override { Stimuli::Clear(); }
    Journal journal;
    ModelBuilder b;
    CellBuilder cb{b};
    Stimuli stim;
};

TEST_F(Cells, And2FollowsItsInputs) {
    uint32_t a = cb.Net("a"), c = cb.Net("c"), o = cb.Net("o");
    cb.Add("X_AND2", o, {a, c});
    stim.Drive(b, a, {{0, logic::L0}, {10000, logic::H1}, {30000, logic::L0}});
    stim.Drive(b, c, {{0, logic::H1}, {20000, logic::L0}, {25000, logic::H1}});
    cb.Build();
    RunTo(5000);
    EXPECT_EQ(Char(o), '0');
    RunTo(15000);
    EXPECT_EQ(Char(o), '1');
    RunTo(22000);
    EXPECT_EQ(Char(o), '0');
    RunTo(27000);
    EXPECT_EQ(Char(o), '1');
    RunTo(35000);
    EXPECT_EQ(Char(o), '0');
    for (auto& t : journal.Texts()) ADD_FAILURE() << t;
}

}  // namespace
