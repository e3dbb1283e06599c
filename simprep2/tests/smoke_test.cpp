/*
 * Loads one cell as the root, runs the elaboration and expects 1.
 */
#include "fixture.h"

#include "simprep2/simprep2.h"

namespace {

TEST(Smoke, CellAsRoot) {
    e2test::Elaboration e;
    std::string error;
    // A failed load ends the test here, before Run.
    ASSERT_TRUE(e.Load({}, "simprim", "X_INV", &error)) << error;
    int r = e.Run();
    std::cerr << e.Journal();
    EXPECT_EQ(r, 1);
    for (int i = 0; i < 23; ++i) std::cerr << i << ":" << e.Total(i) << " ";
    std::cerr << "\n";
}

}  // namespace
