// The signal grid view over documents of N signals (1000, 10000 and 100000
// by default): opening (the initial update: one row per signal, the values
// at the cursor for the rows in view), paging down and up through the rows
// with the view repainted, and moving the cursor (the values column
// refilled).  Opening grows with N; paging and the cursor must not: they
// cost what the window shows, whatever lies outside it.
//
//   bench_tracepad_grid [--benchmark_filter=...]
// Environment: TRACEPAD_GRID_SIZES (comma-separated signal counts).  The
// stream files are removed when it ends.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "benchsupport.h"
#include "eventpipe/eventpipe.h"
#include "platform_window/window.h"
#include "tracepad/grid/gridview.h"
#include "tracepad/shell/settings.h"

namespace {

std::filesystem::path g_dir;

std::vector<int> Sizes() {
    std::vector<int> out;
    const char* env = std::getenv("TRACEPAD_GRID_SIZES");
    std::stringstream in(env ? env : "1000,10000,100000");
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(std::atoi(item.c_str()));
    return out;
}

// N std_logic signals, each toggling every (i % 7 + 1) ns up to 100 ns.
std::string MakeStream(int n) {
    const std::string path = (g_dir / fmt::format("g{}.evs", n)).string();
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    if (!w) throw std::runtime_error(path + ": cannot be written");
    const int64_t end = 100000;
    w->BeginHeader();
    for (int i = 0; i < n; ++i) w->DeclareSignal(i, fmt::format("top/s{}", i).c_str(), -1, 0, 6, end);
    w->BeginEvents();
    for (int i = 0; i < n; ++i) w->RegisterSignalType(i, eventpipe::kStdLogicType);
    std::vector<uint32_t> state(size_t(n), 2);
    w->SetTime(0);
    for (int i = 0; i < n; ++i) w->WriteValue(i, &state[size_t(i)]);
    // With TRACEPAD_GRID_QUIET set, only the first signal changes after 0.
    const bool quiet = std::getenv("TRACEPAD_GRID_QUIET") != nullptr;
    for (int64_t t = 1000; t < end; t += 1000) {
        w->SetTime(t);
        for (int i = 0; i < n; ++i)
            if ((t / 1000) % (i % 7 + 1) == 0 && (!quiet || i == 0)) {
                state[size_t(i)] ^= 1;
                w->WriteValue(i, &state[size_t(i)]);
            }
    }
    if (!w->Release()) throw std::runtime_error(path + ": cannot be written");
    return path;
}

const std::string& StreamOf(int n) {
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it == made.end()) it = made.emplace(n, MakeStream(n)).first;
    return it->second;
}

struct Opened {
    std::unique_ptr<tpad::KDoc> doc;
    std::unique_ptr<tpad::settings::KWVConfig> config;
    std::unique_ptr<tpad::grid::KView> view;
    Opened(int n, bool initialUpdate) {
        doc = std::make_unique<tpad::KDoc>();
        std::string error;
        if (!doc->OnOpenDocument(StreamOf(n), &error)) throw std::runtime_error(error);
        config = std::make_unique<tpad::settings::KWVConfig>();
        config->Load(nullptr);
        view = std::make_unique<tpad::grid::KView>(*doc, *config);
        if (!view->CreateView(0, plat::win::Rect(0, 0, 1200, 800), 0)) throw std::runtime_error("no view");
        if (initialUpdate) view->OnInitialUpdate();
    }
    ~Opened() {
        view->DestroyWindow();
        view.reset();
    }
};

void Open(benchmark::State& state, int n) {
    StreamOf(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto o = std::make_unique<Opened>(n, false);
        state.ResumeTiming();
        o->view->OnInitialUpdate();
        plat::win::TheDesktop().UpdateWindow(o->view->GetSafeHwnd());
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    state.counters["signals"] = n;
}

// Page down to the middle, then up, repainting the view each time.
void Page(benchmark::State& state, int n) {
    Opened o(n, true);
    plat::win::Desktop& d = plat::win::TheDesktop();
    o.view->OnScroll(0xFF | (plat::win::SB_THUMBTRACK << 8), n / 2, true);
    bool down = true;
    for (auto _ : state) {
        o.view->OnScroll(0xFF | ((down ? plat::win::SB_PAGEDOWN : plat::win::SB_PAGEUP) << 8), 0, true);
        d.UpdateWindow(o.view->GetSafeHwnd());
        down = !down;
    }
    state.counters["signals"] = n;
}

void MoveCursor(benchmark::State& state, int n) {
    Opened o(n, true);
    int64_t t = 0;
    for (auto _ : state) {
        t = (t + 3700) % 100000;
        o.view->MoveSelectedCursor(t);
    }
    state.counters["signals"] = n;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = benchsupport::Initialize(&argc, argv)) return *status;
    auto made = benchsupport::ScratchFolder("bench_grid_");
    if (!made) return 1;
    g_dir = *made;
    plat::win::Desktop::Reset({1280, 1024});
    tpad::settings::KWVConfig::ResetTables();
    try {
        for (int n : Sizes()) {
            benchmark::RegisterBenchmark(fmt::format("Open/{}", n).c_str(), [n](benchmark::State& s) { Open(s, n); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark(fmt::format("PageRepaint/{}", n).c_str(),
                                         [n](benchmark::State& s) { Page(s, n); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(fmt::format("MoveCursor/{}", n).c_str(),
                                         [n](benchmark::State& s) { MoveCursor(s, n); })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.3);
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tracepad_grid: %s\n", e.what());
        benchsupport::RemoveScratchFolder();
        return 1;
    }
    benchsupport::RemoveScratchFolder();
    return 0;
}
