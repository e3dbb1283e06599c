// Speed of the pattern compiler and matcher, of the number readers that
// stimulus parsing calls for every value, and of reading a long formula
// token by token (string form against view form).
#include <ukit40/decconv.h>
#include <ukit40/regexp.h>
#include <ukit40/scan.h>
#include <ukit40/timeunits.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Each benchmark repeats one library call on fixed input and hands the result to DoNotOptimize, so
// the compiler cannot drop the work. Here a new regexp object is made in every round, so its
// construction and destruction are timed with the compilation.
static void BM_RegexpCompile(benchmark::State& state) {
    const std::string pattern = "^(sig|clk)_[a-z0-9]+(_n)?[0-9]*$";
    for (auto _ : state) {
        ukit::regexp re;
        benchmark::DoNotOptimize(re.comp(pattern, 0));
    }
}
BENCHMARK(BM_RegexpCompile);

// The only match stands at the very end, behind a run of x, so the time shows how searching scales
// with the text. An argument of 64 gives 74 bytes, and the byte rate counts the tail too.
static void BM_RegexpSearch(benchmark::State& state) {
    ukit::regexp re;
    if (!re.comp("data_bus[0-9]+$", 0)) {
        state.SkipWithError("the pattern does not compile");
        return;
    }
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    text += "data_bus17";
    std::vector<uint32_t> pos;
    for (auto _ : state) {
        // Clearing gives each search an empty list but keeps the vector's capacity.
        pos.clear();
        benchmark::DoNotOptimize(re.SearchString(text.c_str(), pos, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RegexpSearch)->Arg(64)->Arg(1024);

static void BM_TextToTime(benchmark::State& state) {
    double v;
    int u;
    for (auto _ : state) benchmark::DoNotOptimize(ukit::TextToTime("  125.5 ns", &v, &u));
}
BENCHMARK(BM_TextToTime);

// One converter serves all rounds, so its construction is not timed. The twelve hex digits need 48
// bits and fit the int64_t result.
static void BM_BasedConvert(benchmark::State& state) {
    ukit::c_decConverter c;
    int64_t v;
    for (auto _ : state) benchmark::DoNotOptimize(c.Convert("16#DEADBEEFCAFE", &v));
}
BENCHMARK(BM_BasedConvert);

namespace {
// Two items give "(v 0, x) 5ns, (v 1, x) 5ns": commas stand both between the items and inside the
// parentheses.
std::string LongFormula(int64_t items) {
    std::string text;
    for (int64_t i = 0; i < items; ++i) text += (i ? ", (v " : "(v ") + std::to_string(i) + ", x) 5ns";
    return text;
}
}  // namespace

static void BM_NextTokenString(benchmark::State& state) {
    const std::string text = LongFormula(state.range(0));
    for (auto _ : state) {
        // NextToken consumes its input, so each round needs a fresh copy, and that copy is part of
        // the measured time.
        std::string s = text;
        while (!s.empty()) benchmark::DoNotOptimize(ukit::NextToken(s, ",", "(", ")", " "));
    }
    // The rate counts formula items, not calls of NextToken.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NextTokenString)->Arg(100)->Arg(10000);

static void BM_NextTokenView(benchmark::State& state) {
    const std::string text = LongFormula(state.range(0));
    for (auto _ : state) {
        // Resetting the view copies no characters; it points into text, which must outlive the
        // loop.
        std::string_view s = text;
        while (!s.empty()) benchmark::DoNotOptimize(ukit::NextToken(s, ",", "(", ")", " "));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NextTokenView)->Arg(100)->Arg(10000);
