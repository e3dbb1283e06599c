// Event-stream throughput: 10 million value records over 1000 std_logic
// signals (1000 records per time step), written, compared with writing the
// same bytes line by line through a plain buffered C stream, read back, and
// a late time reached through the milestones versus by scanning.
//
//   bench_eventpipe [--benchmark_filter=...]
// Environment: EVENTPIPE_BENCH_RECORDS overrides the number of records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "platform/files.h"

namespace {

constexpr int kSignals = 1000;

int64_t Records() {
    const char* env = std::getenv("EVENTPIPE_BENCH_RECORDS");
    return env ? std::atoll(env) : 10000000;
}

std::filesystem::path StreamPath() {
    static const std::filesystem::path p =
        plat::TempDirectory() / ("bench_eventpipe_" + std::to_string(getpid()) + ".evs");
    return p;
}

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Writes the benchmark stream; returns the seconds it took.
double WriteStream(const std::filesystem::path& p, int64_t records) {
    auto start = std::chrono::steady_clock::now();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(p.c_str());
    if (!w) std::abort();
    w->BeginEvents();
    for (int i = 0; i < kSignals; ++i) w->RegisterSignalType(i, eventpipe::kStdLogicType);
    int64_t t = 0;
    for (int64_t k = 0; k < records; ++k) {
        if (k % kSignals == 0 && k) {
            t += 10;
            w->SetTime(t);
        }
        uint32_t code = uint32_t(2 + ((k / kSignals) + k) % 2);
        if (!w->WriteValue(int(k % kSignals), &code)) std::abort();
    }
    if (!w->Release()) std::abort();
    return Seconds(start);
}

void BM_WriteAndPlainRatio(benchmark::State& state) {
    int64_t records = Records();
    double stream = 0, plain = 0;
    for (auto _ : state) {
        stream = WriteStream(StreamPath(), records);
        // The same bytes, line by line, through a plain buffered stream.
        std::string bytes = *plat::ReadWholeFile(StreamPath());
        auto copy = StreamPath().string() + ".plain";
        auto start = std::chrono::steady_clock::now();
        std::FILE* f = std::fopen(copy.c_str(), "wb");
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        size_t from = 0;
        while (from < bytes.size()) {
            size_t end = bytes.find('\n', from);
            end = end == std::string::npos ? bytes.size() : end + 1;
            fwrite_unlocked(bytes.data() + from, 1, end - from, f);  // the same call the writer uses
            from = end;
        }
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
        plain = Seconds(start);
        std::filesystem::remove(copy);
        state.SetIterationTime(stream);
    }
    state.counters["records"] = double(records);
    state.counters["stream_records_per_s"] = double(records) / stream;
    state.counters["plain_records_per_s"] = double(records) / plain;
    state.counters["stream_over_plain_time"] = stream / plain;
    state.counters["MB"] = double(std::filesystem::file_size(StreamPath())) / 1e6;
}
BENCHMARK(BM_WriteAndPlainRatio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Reader {
    eventpipe::IEventsStreamRead* r = nullptr;
    double openSeconds = 0;
    Reader() {
        if (!std::filesystem::exists(StreamPath())) WriteStream(StreamPath(), Records());
        auto start = std::chrono::steady_clock::now();
        r = eventpipe::CreateStreamRead(StreamPath().c_str());
        if (!r) std::abort();
        openSeconds = Seconds(start);
    }
    ~Reader() {
        r->Release();
        std::filesystem::remove(StreamPath());
    }
};

Reader& Shared() {
    static Reader reader;
    return reader;
}

void BM_OpenAndIndex(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(Shared().openSeconds);
    state.counters["records_per_s"] = double(Records()) / Shared().openSeconds;
    int milestones = 0;
    for (int64_t t = 0; t >= 0; t = eventpipe::GetNextMilestone(Shared().r, t)) ++milestones;
    state.counters["milestones"] = milestones;
}
BENCHMARK(BM_OpenAndIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadAllValues(benchmark::State& state) {
    auto* r = Shared().r;
    int64_t n = 0;
    for (auto _ : state) {
        n = 0;
        int64_t zero = 0;
        r->SeekMilestone(zero);
        unsigned char v[8];
        while (r->NextEvent() != -1) {
            r->GetEventValue(v);
            ++n;
        }
    }
    if (n != Records()) state.SkipWithError("wrong number of records");
    state.counters["records_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadAllValues)->Iterations(1)->Unit(benchmark::kMillisecond);

// The time of the last full step: 1000 records from there on.
int64_t LateTime() { return (Records() / kSignals - 2) * 10; }

void BM_LateTimeBySeek(benchmark::State& state) {
    auto* r = Shared().r;
    for (auto _ : state) {
        r->SeekMilestone(LateTime());
        r->SkipTo(LateTime());
        benchmark::DoNotOptimize(r->NextEvent());
    }
    if (*r->GetTime() != LateTime()) state.SkipWithError("not at the late time");
}
BENCHMARK(BM_LateTimeBySeek)->Unit(benchmark::kMicrosecond);

void BM_LateTimeByScan(benchmark::State& state) {
    auto* r = Shared().r;
    for (auto _ : state) {
        int64_t zero = 0;
        r->SeekMilestone(zero);
        r->SkipTo(LateTime());
        benchmark::DoNotOptimize(r->NextEvent());
    }
    if (*r->GetTime() != LateTime()) state.SkipWithError("not at the late time");
}
BENCHMARK(BM_LateTimeByScan)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
