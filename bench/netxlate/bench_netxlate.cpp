// Conversion speed of netxlate: EDIF to VHDL (and to ELB units) for every
// *.edf in the folder named by NETXLATE_BENCH_DIR (run.sh makes two netlists
// of different sizes there with yosys).  Reports bytes of EDIF per second
// and the number of cells, so that two sizes show how time grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "nx.h"

namespace fs = std::filesystem;

namespace {

// Loads the whole file and counts the literal text "(instance " with its closing blank, so
// "(instanceRef " is not counted, nor is the keyword in capitals or followed by a tab or line
// break. The ++p moves past the match just found; without it the search would find the same place
// for ever.
size_t CountInstances(const fs::path& edf) {
    std::ifstream in(edf, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    size_t n = 0;
    for (size_t p = 0; (p = s.find("(instance ", p)) != std::string::npos; ++p) ++n;
    return n;
}

// The -v and -e runs of one netlist use the same output folder, named after the file's stem.
// Removing it at the end lets the next run start with an empty one.
void Convert(benchmark::State& state, const fs::path& edf, const std::string& mode) {
    auto size = fs::file_size(edf);
    fs::path out = fs::temp_directory_path() / ("netxlate-bench-" + edf.stem().string());
    fs::create_directories(out);
    for (auto _ : state) {
        int rc = nx::Main({"netxlate", mode, edf.string(), "", out.string() + "/"});
        if (rc != 0) {
            // SkipWithError only marks the run as failed, so the loop has to be left by hand.
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    // The cells are counted after the loop, which keeps this second reading of the file out of the
    // measured time.
    state.counters["cells"] = static_cast<double>(CountInstances(edf));
    state.counters["MB"] = static_cast<double>(size) / 1e6;
    fs::remove_all(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = benchsupport::Initialize(&argc, argv)) return *status;
    const char* dir = std::getenv("NETXLATE_BENCH_DIR");
    if (!dir) {
        std::cerr << "set NETXLATE_BENCH_DIR to a folder of .edf files (bench/netxlate/run.sh does)\n";
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".edf") files.push_back(e.path());
    // Benchmarks run in the order they are registered, so the smaller netlist is reported first.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return fs::file_size(a) < fs::file_size(b); });
    for (const fs::path& f : files) {
        // The lambda keeps its own copy of the path because it runs later, inside
        // RunSpecifiedBenchmarks. A file small.edf gives the two names vhdl/small and elb/small.
        benchmark::RegisterBenchmark(("vhdl/" + f.stem().string()).c_str(),
                                     [f](benchmark::State& s) { Convert(s, f, "-v"); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("elb/" + f.stem().string()).c_str(),
                                     [f](benchmark::State& s) { Convert(s, f, "-e"); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
