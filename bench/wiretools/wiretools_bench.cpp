// Speed of the wave-store searches, of walking a stimulator's events and of
// splitting a vector formula.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "wiretools/signals.h"
#include "wiretools/stimulus.h"

// Times one search per iteration; the wave is filled before the timed loop, so the cost of
// AddEvent stays out of the result.
static void WaveFindEvent(benchmark::State& state) {
    plat::com::ComPtr<wtools::ISignalWave> w;
    if (FAILED(wtools::CreateSignalWave(4, w.put()))) {
        state.SkipWithError("no wave store");
        return;
    }
    // Events lie at 0, 10, up to (n - 1) * 10, with values cycling through 0 to 3.
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        uint32_t v = static_cast<uint32_t>(i & 3);
        w->AddEvent(int64_t{i} * 10, 0, &v, 4);
    }
    int64_t t = 0;
    for (auto _ : state) {
        wtools::IWaveEvent* e = nullptr;
        benchmark::DoNotOptimize(w->FindEvent(t, wtools::kFindNotAfter, &e));
        // The step shares no factor with n * 10, so t visits every time in the range before
        // repeating, in scattered order. With n = 1000 it goes 0, 7919, 5838. It never falls below
        // 0, where the first event lies, so kFindNotAfter always has an event to find.
        t = (t + 7919) % (int64_t{n} * 10);
    }
}
BENCHMARK(WaveFindEvent)->Arg(1000)->Arg(1000000);

static void ClockEvents(benchmark::State& state) {
    wtools::CStimulus s(1, 1);
    if (!s.Create("1 0, 0 5000 -r 10000", 0)) {
        state.SkipWithError("the formula is refused");
        return;
    }
    for (auto _ : state) {
        // Each iteration restarts before time 0 and walks 1000 steps, so the reported time covers
        // 1000 events.
        int64_t t = -1;
        std::string v;
        for (int i = 0; i < 1000; ++i) {
            t = s.GetNextEventTime(t);
            s.GetValue(t, v);
        }
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(ClockEvents);

static void SplitVectorFormula(benchmark::State& state) {
    std::string formula;
    // For i = 37 this appends "16#7A 37ns, ".
    for (int i = 0; i < 100; ++i) formula += "16#" + std::to_string(i % 10) + "A " + std::to_string(i) + "ns, ";
    formula += "0 200ns -r 300ns";
    for (auto _ : state) {
        std::vector<std::string> out;
        wtools::CFormulaParser p;
        benchmark::DoNotOptimize(p.Run(formula.c_str(), out, 32, 1));
    }
}
BENCHMARK(SplitVectorFormula);
