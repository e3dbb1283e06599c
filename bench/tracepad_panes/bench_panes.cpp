// Repainting the signals pane over long streams: a view 10,000 pixels wide
// at 2 ps per pixel (every edge its own pixels) is drawn at the start, in
// the middle and at the end of an event stream of N value changes over
// eight std_logic signals and an 8-bit bus.  The time per repaint must not
// grow with N: the query starts at the milestone before the view and stops
// at its end.  A second figure draws the whole stream into the same width
// (every event is read; events closer than 4 pixels fold into grey blocks).
//
//   bench_tracepad_panes [--benchmark_filter=...]
// Environment: TRACEPAD_PANES_SIZES (comma-separated event counts; default
// 1000000,10000000).  The stream files are removed when it ends.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "benchsupport.h"
#include "eventpipe/eventpipe.h"
#include "platform/files.h"
#include "platform_draw/raster.h"
#include "tracepad/doc.h"
#include "tracepad/panes/wavepainter.h"

namespace {

constexpr int kWidth = 10000;
constexpr int64_t kScale = 2;
constexpr int kLogic = 8;
constexpr int kBits = 8;

std::filesystem::path g_dir;

void RemoveFiles() { benchsupport::RemoveScratchFolder(); }

std::vector<int64_t> Sizes() {
    std::vector<int64_t> out;
    const char* env = std::getenv("TRACEPAD_PANES_SIZES");
    std::stringstream in(env ? env : "1000000,10000000");
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(std::atoll(item.c_str()));
    return out;
}

// Every 10 ps the clock (signal 0) toggles, the bus counts on its rising
// edge and two random signals change: about 5 events a step.
std::string MakeStream(int64_t events, int64_t& end) {
    const std::string path = (g_dir / fmt::format("s{}.evs", events)).string();
    const int64_t steps = events / 5;
    end = steps * 10 + 10;
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    if (!w) throw std::runtime_error(path + ": cannot be written");
    w->BeginHeader();
    for (int i = 0; i < kLogic; ++i) w->DeclareSignal(i, fmt::format("top/s{}", i).c_str(), -1, 0, 6, end);
    w->DeclareBus(100, kBits, "top/count(7 downto 0)", -1, 0, 6, end);
    for (int i = 0; i < kBits; ++i)
        w->DeclareSignal(101 + i, fmt::format("({})", kBits - 1 - i).c_str(), 100, i, 6, end);
    w->BeginEvents();
    for (int i = 0; i < kLogic; ++i) w->RegisterSignalType(i, eventpipe::kStdLogicType);
    w->RegisterSignalType(100, "a#16#std_logic_vector1 ricd7 0 e#9#std_logicc9 UX01ZWLH-");
    for (int i = 0; i < kBits; ++i) w->RegisterSignalType(101 + i, eventpipe::kStdLogicType);
    std::vector<uint32_t> state(kLogic, 2);
    uint32_t zero = 2;
    for (int i = 0; i < kLogic; ++i) w->WriteValue(i, &zero);
    for (int i = 0; i < kBits; ++i) w->WriteValue(101 + i, &zero);
    std::mt19937_64 rng(42);
    unsigned count = 0;
    for (int64_t s = 1; s <= steps; ++s) {
        w->SetTime(s * 10);
        state[0] ^= 1;
        w->WriteValue(0, &state[0]);
        if (state[0] == 3) {
            const unsigned next = (count + 1) & 0xFF;
            for (int b = 0; b < kBits; ++b)
                if (((next ^ count) >> b) & 1) {
                    uint32_t code = ((next >> b) & 1) ? 3 : 2;
                    w->WriteValue(101 + (kBits - 1 - b), &code);
                }
            count = next;
        }
        for (int k = 0; k < 2; ++k) {
            const int i = 1 + int(rng() % (kLogic - 1));
            state[size_t(i)] ^= 1;
            w->WriteValue(i, &state[size_t(i)]);
        }
    }
    if (!w->Release()) throw std::runtime_error(path + ": cannot be written");
    return path;
}

struct Stream {
    std::unique_ptr<tpad::KDoc> doc;
    int64_t end = 0;
};

Stream& Get(int64_t events) {
    static std::map<int64_t, Stream> all;
    auto it = all.find(events);
    if (it != all.end()) return it->second;
    Stream s;
    const std::string path = MakeStream(events, s.end);
    s.doc = std::make_unique<tpad::KDoc>();
    std::string error;
    if (!s.doc->OnOpenDocument(path, &error)) throw std::runtime_error(error);
    s.doc->ShowTopLevelRows();
    return all.emplace(events, std::move(s)).first->second;
}

void Repaint(benchmark::State& state, int64_t events, int where) {
    Stream& s = Get(events);
    tpad::KWVConfig config;
    tpad::KWavePainter painter(*s.doc, config);
    tpad::KBandMap bands;
    int top = 1;
    for (int id : s.doc->Rows()) {
        bands[id] = plat::draw::Rect(0, top, kWidth, top + 22);
        top += 22;
    }
    tpad::INavigatorSV nav;
    if (where < 3) {
        nav.SetScale(kScale);
        const int64_t span = kScale * kWidth;
        nav.SetOrigin(where == 0 ? 0 : where == 1 ? (s.end - span) / 2 : s.end - span);
    } else {
        nav.SetScale(std::max<int64_t>(1, s.end / kWidth));  // the whole stream
    }
    nav.SetWidth(nav.GetScale() * kWidth);
    plat::draw::RasterDC dc(plat::draw::Size(kWidth, top + 1));
    const plat::draw::Rect all(0, 0, kWidth, top + 1);
    for (auto _ : state) {
        dc.SelectFont(tpad::PaneFont());
        painter.DrawBackground(dc, all, bands, nav);
        painter.DrawWaveforms(dc, all, bands, 0, false, nav);
        benchmark::ClobberMemory();
    }
    state.counters["events"] = double(events);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = benchsupport::Initialize(&argc, argv)) return *status;
    auto made = benchsupport::ScratchFolder("bench_panes_");
    if (!made) return 1;
    g_dir = *made;
    try {
        const char* names[] = {"RepaintStart", "RepaintMiddle", "RepaintEnd", "RepaintWhole"};
        for (int64_t n : Sizes())
            for (int where = 0; where < 4; ++where)
                benchmark::RegisterBenchmark(fmt::format("{}/{}", names[where], n).c_str(),
                                             [n, where](benchmark::State& st) { Repaint(st, n, where); })
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tracepad_panes: %s\n", e.what());
        RemoveFiles();
        return 1;
    }
    RemoveFiles();
    return 0;
}
