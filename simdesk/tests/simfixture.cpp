#include "simfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/testsupport.h"

namespace simdesk::testing {

namespace fs = std::filesystem;

// The counter's ports: traced by both, so that the comparisons stay short.
const char* const kCounterTraces[] = {"upcount/clk", "upcount/rst", "upcount/en", "upcount/q", "upcount/carry"};

const char* const kCounterStimuli =
    "upcount/clk=0 0ns, 1 5ns -r 10ns\n"
    "upcount/rst=1 0ns, 0 22ns\n"
    "upcount/en=1 0ns, 0 83ns, 1 117ns\n";

void BuildCounter(const fs::path& dir) {
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
}

void RunSimrun(const fs::path& dir, const std::string& time, const fs::path& events, bool everySignal) {
    std::vector<std::string> args = {SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "upcount",
                                     "--time", time, "--events", events.string()};
    std::vector<std::pair<std::string, std::string>> stims;
    std::string error;
    ASSERT_TRUE(ParseStimulators(kCounterStimuli, stims, error)) << error;
    for (const auto& [path, formula] : stims) {
        args.push_back("--stim");
        args.push_back(path + "=" + formula);
    }
    for (const char* t : kCounterTraces) {
        if (everySignal) break;
        args.push_back("--trace");
        args.push_back(t);
    }
    auto sim = testsupport::Run(args);
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
}

Setup CounterSetup(const fs::path& dir) {
    Setup s;
    s.libraries = {{"work", (dir / "lib").string()}};
    s.top = "upcount";
    s.traces.assign(std::begin(kCounterTraces), std::end(kCounterTraces));
    std::string error;
    EXPECT_TRUE(ParseStimulators(kCounterStimuli, s.stimulators, error)) << error;
    return s;
}

}  // namespace simdesk::testing
