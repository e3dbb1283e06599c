// Reading the ELB units of large netlists: the whole design (every unit,
// package and cell it needs, with its records and hierarchy) against reading
// the same files' bytes (what `cat` does).  ELB_BENCH_DIR names a folder
// with one sub-folder per netlist, each holding lib/big.elb (run.sh makes
// them).
#include <benchmark/benchmark.h>
#include <elbfetch/elbfetch.h>
#include <librarian/librarian.h>
#include <platform/files.h>

#include "benchsupport.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// What is learnt about one netlist before anything is timed. Find loads each design once to list
// its files, sum their sizes and count its cells; main then registers three benchmarks per
// netlist, which divide their work by the same byte total, so their throughputs compare directly.
struct Netlist {
    fs::path lib;
    std::vector<std::string> files;
    int64_t bytes = 0;
    int64_t cells = 0;
};

// Each call sets up its own Librarian, so loading the standard libraries and adding the work
// library is part of every timed read. A failure there is thrown with the librarian's message.
elbfetch::DesignPtr Load(const fs::path& lib) {
    librarian::Librarian libs;
    std::string error;
    if (!libs.LoadStandardLibraries(&error) || !libs.AddLibrary("work", lib, &error)) throw std::runtime_error(error);
    return elbfetch::LoadDesign(libs, "work", "big");
}

std::vector<Netlist> Find() {
    std::vector<Netlist> v;
    const char* dir = std::getenv("ELB_BENCH_DIR");
    if (!dir) return v;
    std::vector<fs::path> dirs;
    for (auto& e : fs::directory_iterator(dir))
        if (fs::exists(e.path() / "lib/big.elb")) dirs.push_back(e.path());
    // Directory iteration has no defined order; sorting keeps the benchmarks in the same order
    // from run to run.
    std::sort(dirs.begin(), dirs.end());
    for (const fs::path& d : dirs) {
        Netlist n;
        n.lib = d / "lib";
        elbfetch::SetCurrentDesign(Load(n.lib));
        // The instantiation count below takes no design argument and works on the current design,
        // so the design must be installed first and dropped only after the count is read.
        n.files = elbfetch::DesignFiles(*elbfetch::CurrentDesign());
        n.cells = ELB_GetInstantiationNumber() - 1;
        elbfetch::SetCurrentDesign(nullptr);
        for (const std::string& f : n.files) n.bytes += static_cast<int64_t>(fs::file_size(f));
        v.push_back(n);
    }
    return v;
}

void Cat(benchmark::State& state, const Netlist& n) {
    for (auto _ : state) {
        for (const std::string& f : n.files) {
            auto text = plat::ReadWholeFile(f);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(state.iterations() * n.bytes);
    state.counters["cells"] = static_cast<double>(n.cells);
}

void Read(benchmark::State& state, const Netlist& n) {
    for (auto _ : state) {
        // The pointer goes out of scope inside the loop, so letting go of the design is timed
        // along with loading it.
        auto d = Load(n.lib);
        benchmark::DoNotOptimize(d.get());
    }
    state.SetBytesProcessed(state.iterations() * n.bytes);
    state.counters["cells"] = static_cast<double>(n.cells);
}

// Reading, then asking for every instance's records and association tables
// as elaboration's walk does.
void ReadAndWalk(benchmark::State& state, const Netlist& n) {
    for (auto _ : state) {
        // The walk starts from ELB_GetRoot, which takes no argument, so the loaded design has to
        // be made current first.
        elbfetch::SetCurrentDesign(Load(n.lib));
        int64_t seen = 0;
        // An explicit stack replaces recursion, so a deep hierarchy does not deepen the call
        // stack.
        std::vector<ELB_Handle> stack{ELB_GetRoot()};
        while (!stack.empty()) {
            ELB_Handle in = stack.back();
            stack.pop_back();
            int32_t k = 0;
            ELB_GetSignals(in, &k);
            ELB_GetVariables(in, &k);
            ELB_GetProcess(in, &k);
            ELB_GetPortAssociationTable(in);
            seen += k;
            // A null previous instance asks for the first child, passing the last one gives the
            // next, and null ends the list.
            for (ELB_Handle c = ELB_GetNextComponentInstance_elb(in, nullptr, nullptr); c;
                 c = ELB_GetNextComponentInstance_elb(in, c, nullptr))
                stack.push_back(c);
        }
        benchmark::DoNotOptimize(seen);
        elbfetch::SetCurrentDesign(nullptr);
    }
    state.SetBytesProcessed(state.iterations() * n.bytes);
    state.counters["cells"] = static_cast<double>(n.cells);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = benchsupport::Initialize(&argc, argv)) return *status;
    std::vector<Netlist> nets;
    try {
        // Loading happens here, before any benchmark is registered, so an unreadable netlist ends
        // the program with status 1.
        nets = Find();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "elb_bench: %s\n", e.what());
        return 1;
    }
    if (nets.empty()) std::fprintf(stderr, "elb_bench: set ELB_BENCH_DIR (bench/elb/run.sh does)\n");
    for (const Netlist& n : nets) {
        // Names the benchmark after the netlist's folder: a lib path ending in n1/lib gives n1,
        // hence cat/n1, read/n1 and read+walk/n1.
        std::string name = n.lib.parent_path().filename().string();
        // The netlist is captured by value because the lambda runs later, from
        // RunSpecifiedBenchmarks, when the loop variable is gone.
        benchmark::RegisterBenchmark(("cat/" + name).c_str(), [n](benchmark::State& s) {
            Cat(s, n);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read/" + name).c_str(), [n](benchmark::State& s) {
            Read(s, n);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read+walk/" + name).c_str(), [n](benchmark::State& s) {
            ReadAndWalk(s, n);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
