// main() of the Google Benchmark programs (hdl_add_bench without OWN_MAIN).
#include <benchmark/benchmark.h>

#include "benchsupport.h"

int main(int argc, char** argv) {
    if (auto status = benchsupport::Initialize(&argc, argv)) return *status;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
