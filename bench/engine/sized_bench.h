// The command line and table the sized engine benchmarks share: --no-ghdl,
// --repeat and runs given as threes of numbers (two sizes and a simulated
// time), each measured in the engine and in ghdl on the same VHDL.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <platform/cli.h>

#include "ghdl_runner.h"

namespace benchsupport {

struct SizedBench {
    std::string vhd, top;         // the VHDL and its top unit (generics `a` and `b`)
    std::string a, b, countName;  // column names
    std::string runsHelp;
    std::vector<SizedRun> defaults;
    // The reason a run is refused, "" to take it; unset takes every run.
    std::function<std::string(const SizedRun&)> refuse;
};

template <class EngineRun>
int SizedBenchMain(plat::CliApp& app, int argc, char** argv, const SizedBench& bench, EngineRun engine) {
    bool noGhdl = false;
    int repeat = 5;
    std::vector<int64_t> triples;
    app.add_flag("--no-ghdl", noGhdl, "run the engine alone");
    app.add_option("--repeat", repeat, "runs of each measurement (minimum and median are shown)")
        ->check(plat::InRange(1, 1000));
    app.add_option("RUNS", triples, bench.runsHelp);
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    if (triples.size() % 3 != 0) return plat::UsageError(app, "the numbers of a run come in threes");
    std::vector<SizedRun> runs;
    for (size_t i = 0; i < triples.size(); i += 3) {
        const SizedRun run{triples[i], triples[i + 1], triples[i + 2]};
        if (bench.refuse)
            if (std::string why = bench.refuse(run); !why.empty()) return plat::UsageError(app, why);
        runs.push_back(run);
    }
    if (runs.empty()) runs = bench.defaults;
    RunSizedTable(bench.vhd, bench.top, !noGhdl, repeat, runs, bench.a, bench.b, bench.countName, engine);
    return 0;
}

}  // namespace benchsupport
