// Event-stream throughput: 10 million value records over 1000 std_logic
// signals (1000 records per time step), written and compared with the
// machine's raw sequential write of the same bytes (1 MiB blocks, then
// fsync), read back, and a late time reached through the milestones versus
// by scanning; and a netlist's batches of records formatted by each way
// the processor has.  The files are removed on every way out, an interrupt
// included.
//
//   bench_eventpipe [--benchmark_filter=...]
// Environment: EVENTPIPE_BENCH_RECORDS overrides the number of records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// The benchmark's files, fixed before any is made so that a signal handler
// can remove them without allocating.
struct ScratchPaths {
    std::string stream, raw;
    ScratchPaths() {
        std::string base = (plat::TempDirectory() / ("bench_eventpipe_" + std::to_string(getpid()))).string();
        stream = base + ".evs";
        raw = base + ".raw";
    }
    void Remove() const {
        ::unlink(stream.c_str());
        ::unlink(raw.c_str());
    }
};

const ScratchPaths& Paths() {
    static const ScratchPaths paths;
    return paths;
}

extern "C" void RemoveOnSignal(int sig) {
    Paths().Remove();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Removes the files at normal exit and on the signals that end a run.
struct Cleanup {
    Cleanup() {
        Paths();
        std::atexit([] { Paths().Remove(); });
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) std::signal(sig, RemoveOnSignal);
    }
} cleanup;

std::filesystem::path StreamPath() { return Paths().stream; }

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Writes the benchmark stream; returns the seconds it took, or a negative
// number when the writer failed.  The caller is shaped like a simulator's
// trace: a time step, then the changes of that step signal by signal.
double WriteStream(const std::filesystem::path& p, int64_t records) {
    auto start = std::chrono::steady_clock::now();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(p.c_str());
    if (!w) return -1;
    bool ok = w->BeginEvents();
    for (int i = 0; i < kSignals && ok; ++i) ok = w->RegisterSignalType(i, eventpipe::kStdLogicType);
    for (int64_t step = 0, k = 0; k < records && ok; ++step) {
        if (step) ok = w->SetTime(step * 10);
        int n = int(std::min<int64_t>(kSignals, records - k));
        for (int i = 0; i < n && ok; ++i) {
            uint32_t code = uint32_t(2 + (step + i) % 2);
            ok = w->WriteValue(i, &code);
        }
        k += n;
    }
    ok = w->Release() && ok;
    return ok ? Seconds(start) : -1;
}

// The yardstick: the same bytes written in 1 MiB blocks and synchronised.
double RawWrite(const std::string& path, const std::string& bytes) {
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    constexpr size_t kBlock = size_t(1) << 20;
    bool ok = true;
    for (size_t from = 0; from < bytes.size() && ok; from += kBlock) {
        size_t n = std::min(kBlock, bytes.size() - from);
        ok = ::write(fd, bytes.data() + from, n) == ssize_t(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok ? Seconds(start) : -1;
}

// Each iteration is one pair (writer, then the raw write of its bytes); the
// counters give the fastest and the median pair.
void BM_WriteAndRawRatio(benchmark::State& state) {
    int64_t records = Records();
    std::vector<double> streams, raws, shares;
    double mb = 0;
    for (auto _ : state) {
        double stream = WriteStream(StreamPath(), records);
        if (stream < 0) {
            ::unlink(Paths().stream.c_str());
            state.SkipWithError("the stream writer failed");
            break;
        }
        auto bytes = plat::ReadWholeFile(StreamPath());
        ::unlink(Paths().stream.c_str());
        if (!bytes) {
            state.SkipWithError("cannot read the stream back");
            break;
        }
        mb = double(bytes->size()) / 1e6;
        double raw = RawWrite(Paths().raw, *bytes);
        ::unlink(Paths().raw.c_str());
        if (raw < 0) {
            state.SkipWithError("the raw write failed");
            break;
        }
        streams.push_back(stream);
        raws.push_back(raw);
        shares.push_back(raw / stream);
        state.SetIterationTime(stream);
    }
    if (streams.empty()) return;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["records"] = double(records);
    state.counters["MB"] = mb;
    state.counters["stream_MB_per_s_best"] = mb / *std::min_element(streams.begin(), streams.end());
    state.counters["stream_MB_per_s_median"] = mb / median(streams);
    state.counters["raw_MB_per_s_best"] = mb / *std::min_element(raws.begin(), raws.end());
    state.counters["raw_MB_per_s_median"] = mb / median(raws);
    state.counters["stream_share_of_raw_median"] = median(shares);
}
BENCHMARK(BM_WriteAndRawRatio)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A netlist's trace: kNetlistSignals std_logic signals, every one traced,
// and batches (WriteValues) of the changes of a delta, a twentieth of the
// signals each (a few thousand records) in the order of their ids, written
// to /dev/null by each way of formatting them (SetValueFormat: plain,
// AVX-512, AVX2; a way the processor lacks is skipped): the writer's own
// cost, with no file system behind it.
constexpr int kNetlistSignals = 120000;

std::vector<std::vector<eventpipe::ValueRecord>> NetlistBatches() {
    std::vector<std::vector<eventpipe::ValueRecord>> batches(16);
    uint64_t seed = 1;
    for (auto& b : batches) {
        for (int id = 0; id < kNetlistSignals; ++id) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            if ((seed >> 33) % 20 == 0) b.push_back({id, uint32_t(seed >> 40) % 9});
        }
    }
    return batches;
}

void BM_NetlistBatches(benchmark::State& state) {
    const auto way = eventpipe::ValueFormat(state.range(0));
    if (!eventpipe::SetValueFormat(way)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    static const auto batches = NetlistBatches();
    const int64_t records = Records();
    int64_t written = 0;
    for (auto _ : state) {
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(fd, "/dev/null");
        ::close(fd);
        bool ok = w && w->BeginEvents();
        for (int id = 0; id < kNetlistSignals && ok; ++id) ok = w->RegisterSignalType(id, eventpipe::kStdLogicType);
        written = 0;
        for (int64_t step = 0; written < records && ok; ++step) {
            const auto& b = batches[size_t(step) % batches.size()];
            ok = w->SetTime(step * 10) && w->WriteValues(b.data(), b.size());
            written += int64_t(b.size());
        }
        ok = w && w->Release() && ok;
        if (!ok) {
            state.SkipWithError("the stream writer failed");
            break;
        }
    }
    eventpipe::SetValueFormat(eventpipe::ValueFormatNow());
    state.counters["records_per_s"] =
        benchmark::Counter(double(written), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NetlistBatches)
    ->ArgName("way")
    ->Arg(int(eventpipe::ValueFormat::Plain))
    ->Arg(int(eventpipe::ValueFormat::Avx512))
    ->Arg(int(eventpipe::ValueFormat::Avx2))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

struct Reader {
    eventpipe::IEventsStreamRead* r = nullptr;
    double openSeconds = 0;
    Reader() {
        if (WriteStream(StreamPath(), Records()) < 0) std::abort();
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
