// The sample stream of examples/tracetape/ is what this writer makes of a
// clock and a 4-bit counter, and its listing is what tracetape_dump prints
// (HDL_UPDATE_GOLDEN=1 remakes both after a deliberate change).
#include <gtest/gtest.h>

#include <memory>

#include "tape.h"
#include "testsupport/testsupport.h"
#include "tracetape/tracetape.h"

namespace {

TEST(Sample, ExampleStreamAndListingAreCurrent) {
    testsupport::ScratchDir dir;
    const auto stream = dir / "counter.wst";
    {
        Tape t(
            tracetape::CreateStream(tracetape::kModeWrite, stream.c_str()));
        ASSERT_TRUE(t);
        t->SetMilestoneInterval(8);
        // Handle 1: clk, one byte; handle 2: count, one byte; a change every 5 time units.
        ASSERT_TRUE(t->SetByte(1, 0));
        ASSERT_TRUE(t->SetByte(2, 0));
        for (int step = 1; step <= 12; ++step) {
            ASSERT_TRUE(t->SetTime(5 * step));
            const int clk = step % 2;
            ASSERT_TRUE(t->SetByte(1, static_cast<uint8_t>(clk)));
            if (clk) {
                ASSERT_TRUE(t->SetByte(2, static_cast<uint8_t>((step / 2 + 1) % 16)));
            }
        }
    }
    testsupport::ExpectGolden(testsupport::SourcePath("examples/tracetape/counter.wst"), testsupport::ReadFile(stream));
    const auto r =
        testsupport::Run({TRACETAPE_DUMP_EXE, testsupport::SourcePath("examples/tracetape/counter.wst").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testsupport::ExpectGolden(testsupport::SourcePath("examples/tracetape/counter.txt"), r.out);
}

}  // namespace
