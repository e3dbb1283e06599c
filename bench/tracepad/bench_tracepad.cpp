// The waveform document over long streams: an event stream of N value
// changes over 1000 std_logic signals (100 random signals change every
// 10 ps) is opened, and the value of every signal is asked at 1000 random
// times.  The time per query must not grow with N: a query starts at the
// milestone before its time.  The peer figures come from the same data as a
// VCD: gtkwave's vcd2fst (its conversion, the peer of opening) and a python3
// reader that loads the VCD and answers the same queries by bisection.
//
//   bench_tracepad [--benchmark_filter=...]
// Environment: TRACEPAD_BENCH_SIZES (comma-separated event counts; default
// 1000000,10000000; add 100000000 when disk and time allow),
// TRACEPAD_BENCH_PEERS=0 skips the peer programs.
// Every file the benchmark writes is removed when it ends, also on an error
// or an interrupt.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "eventpipe/eventpipe.h"
#include "platform/files.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"

namespace {

constexpr int kSignals = 1000;
constexpr int kPerStep = 100;
constexpr int kQueries = 1000;

std::filesystem::path g_dir;

void RemoveFiles() { benchsupport::RemoveScratchFolder(); }

struct Cleanup {
    ~Cleanup() { RemoveFiles(); }
};

std::vector<int64_t> Sizes() {
    std::vector<int64_t> out;
    const char* env = std::getenv("TRACEPAD_BENCH_SIZES");
    std::stringstream in(env ? env : "1000000,10000000");
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(std::atoll(item.c_str()));
    return out;
}

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The event stream and the same changes as a VCD.
struct Data {
    std::string evs, vcd, times;
    int64_t end = 0;
    std::vector<int64_t> queryTimes;
};

Data Make(int64_t events) {
    Data d;
    d.evs = (g_dir / fmt::format("s{}.evs", events)).string();
    d.vcd = (g_dir / fmt::format("s{}.vcd", events)).string();
    d.times = (g_dir / fmt::format("s{}.times", events)).string();
    int64_t steps = events / kPerStep;
    d.end = steps * 10 + 10;
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(d.evs.c_str());
    if (!w) throw std::runtime_error(d.evs + ": cannot be written");
    std::FILE* v = std::fopen(d.vcd.c_str(), "wb");
    if (!v) throw std::runtime_error(d.vcd + ": cannot be written");
    std::setvbuf(v, nullptr, _IOFBF, 1 << 20);
    w->BeginHeader();
    std::fprintf(v, "$timescale 1ps $end\n$scope module top $end\n");
    for (int i = 0; i < kSignals; ++i) {
        w->DeclareSignal(i, fmt::format("top/s{}", i).c_str(), -1, 0, 6, d.end);
        std::fprintf(v, "$var wire 1 s%d s%d $end\n", i, i);
    }
    std::fprintf(v, "$upscope $end\n$enddefinitions $end\n#0\n");
    w->BeginEvents();
    for (int i = 0; i < kSignals; ++i) w->RegisterSignalType(i, eventpipe::kStdLogicType);
    std::vector<uint8_t> state(kSignals, 0);
    for (int i = 0; i < kSignals; ++i) {
        uint32_t code = 2;
        w->WriteValue(i, &code);
        std::fprintf(v, "0s%d\n", i);
    }
    std::mt19937_64 rng(42);
    for (int64_t s = 1; s <= steps; ++s) {
        w->SetTime(s * 10);
        std::fprintf(v, "#%lld\n", static_cast<long long>(s * 10));
        for (int k = 0; k < kPerStep; ++k) {
            int i = int(rng() % kSignals);
            state[size_t(i)] ^= 1;
            uint32_t code = 2 + state[size_t(i)];
            w->WriteValue(i, &code);
            std::fprintf(v, "%cs%d\n", state[size_t(i)] ? '1' : '0', i);
        }
    }
    if (!w->Release() || std::fclose(v) != 0) throw std::runtime_error("the benchmark data cannot be written");
    std::ofstream t(d.times);
    std::mt19937_64 qr(7);
    for (int q = 0; q < kQueries; ++q) {
        d.queryTimes.push_back(int64_t(qr() % uint64_t(d.end)));
        t << d.queryTimes.back() << '\n';
    }
    return d;
}

std::map<int64_t, Data>& AllData() {
    static std::map<int64_t, Data> data;
    return data;
}

const Data& Get(int64_t events) {
    auto& all = AllData();
    auto it = all.find(events);
    if (it == all.end()) it = all.emplace(events, Make(events)).first;
    return it->second;
}

class Counter : public tpad::KValuesQuery {
public:
    using KValuesQuery::KValuesQuery;
    void OnValue(int, const tpad::KValueBuffer& v) override { ones += v.GetData()[0] == 3; }
    int64_t ones = 0;
};

void BM_Open(benchmark::State& state) {
    const Data& d = Get(state.range(0));
    for (auto _ : state) {
        tpad::KDoc doc;
        if (!doc.OnOpenDocument(d.evs)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(doc.Signals().size());
    }
    state.counters["events"] = double(state.range(0));
}

void BM_Query(benchmark::State& state) {
    const Data& d = Get(state.range(0));
    tpad::KDoc doc;
    if (!doc.OnOpenDocument(d.evs)) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<int> ids;
    for (auto& [id, r] : doc.Signals()) ids.push_back(id);
    int64_t checksum = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int64_t t : d.queryTimes) {
            Counter q(&doc, t);
            for (int id : ids) q.AddSignal(id);
            q.Run();
            checksum += q.ones;
        }
        seconds += Seconds(t0);
    }
    state.counters["events"] = double(state.range(0));
    state.counters["us_per_query"] = seconds * 1e6 / (double(state.iterations()) * kQueries);
    benchmark::DoNotOptimize(checksum);
}

// The peers run once per size, timed as commands.
void BM_Peers(benchmark::State& state) {
    const Data& d = Get(state.range(0));
    const char* env = std::getenv("TRACEPAD_BENCH_PEERS");
    if (env && std::string(env) == "0") {
        state.SkipWithError("peers skipped (TRACEPAD_BENCH_PEERS=0)");
        return;
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string fst = d.vcd + ".fst";
        int rc = std::system(fmt::format("vcd2fst '{}' '{}' >/dev/null 2>&1", d.vcd, fst).c_str());
        state.counters["vcd2fst_s"] = rc == 0 ? Seconds(t0) : -1;
        std::error_code ec;
        std::filesystem::remove(fst, ec);
        std::string script = std::string(HDL_SOURCE_ROOT) + "/bench/tracepad/vcdquery.py";
        std::FILE* p = popen(fmt::format("python3 '{}' '{}' '{}'", script, d.vcd, d.times).c_str(), "r");
        double open = -1, query = -1;
        if (p) {
            long long checksum = 0;
            if (std::fscanf(p, "%lf %lf %lld", &open, &query, &checksum) != 3) open = query = -1;
            // Read to the end, so the reader is never cut off mid-line.
            while (std::fgetc(p) != EOF) {}
            pclose(p);
        }
        state.counters["python_open_s"] = open;
        state.counters["python_query_us_per_query"] = query < 0 ? -1 : query * 1e6 / kQueries;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = benchsupport::Initialize(&argc, argv)) return *status;
    auto made = benchsupport::ScratchFolder("bench_tracepad_");
    if (!made) return 1;
    g_dir = *made;
    Cleanup cleanup;
    try {
        for (int64_t n : Sizes()) {
            using Fn = void (*)(benchmark::State&);
            const std::pair<const char*, Fn> all[] = {
                {"Open", BM_Open}, {"Query1000x1000", BM_Query}, {"Peers", BM_Peers}};
            for (auto [name, fn] : all)
                benchmark::RegisterBenchmark(fmt::format("{}/{}", name, n).c_str(), fn)
                    ->Arg(n)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tracepad: %s\n", e.what());
        return 1;
    }
    return 0;
}
