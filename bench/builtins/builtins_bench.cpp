// Operations per second of the arithmetic built-ins on 32- and 64-bit
// vectors: adders, subtractors and multipliers, called through their
// registry entries as compiled code would call them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernel/builtins/registry.h"

namespace {

using namespace builtins;

std::vector<Word> RandomVector(std::mt19937& rng, uint32_t n) {
    std::vector<Word> v(n);
    for (Word& w : v) w = rng() % 2 ? sl::I : sl::O;
    return v;
}

void RunBinary(benchmark::State& state, int32_t number) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::mt19937 rng(7);
    // A few operand pairs so that the branch predictor does not learn one.
    std::vector<std::vector<Word>> ls, rs;
    for (int i = 0; i < 16; ++i) {
        ls.push_back(RandomVector(rng, n));
        rs.push_back(RandomVector(rng, n));
    }
    StandaloneContext sc;
    Context& ctx = sc.context();
    const BuiltinEntry* e = FindBuiltin(number).entry;
    size_t i = 0;
    for (auto _ : state) {
        Arg a[2];
        a[0].vec = Vec{ls[i].data(), n, static_cast<int32_t>(n) - 1, kDescending};
        a[1].vec = Vec{rs[i].data(), n, static_cast<int32_t>(n) - 1, kDescending};
        e->routine(ctx, a);
        benchmark::DoNotOptimize(sc.result()[0]);
        i = (i + 1) % 16;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(e->name);
}

void BM_PlusUnsigned(benchmark::State& s) { RunBinary(s, 2048); }   // ARITH_PLUS_UUU
void BM_PlusSigned(benchmark::State& s) { RunBinary(s, 2049); }     // ARITH_PLUS_SSS
void BM_MinusUnsigned(benchmark::State& s) { RunBinary(s, 2072); }  // ARITH_MINUS_UUU
void BM_MultUnsigned(benchmark::State& s) { RunBinary(s, 2104); }   // ARITH_MULT_UUU
void BM_MultSigned(benchmark::State& s) { RunBinary(s, 2105); }     // ARITH_MULT_SSS
void BM_LessSigned(benchmark::State& s) { RunBinary(s, 2113); }     // ARITH_L_SS

BENCHMARK(BM_PlusUnsigned)->Arg(32)->Arg(64);
BENCHMARK(BM_PlusSigned)->Arg(32)->Arg(64);
BENCHMARK(BM_MinusUnsigned)->Arg(32)->Arg(64);
BENCHMARK(BM_MultUnsigned)->Arg(32)->Arg(64);
BENCHMARK(BM_MultSigned)->Arg(32)->Arg(64);
BENCHMARK(BM_LessSigned)->Arg(32)->Arg(64);

}  // namespace
