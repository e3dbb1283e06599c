// Tracing benchmark: the ring of N inverters (ring.vhd) with every signal
// traced, run through simulator control: a hand-built design (the stand-in
// for elaboration), the simulator in the caller's thread, `TraceSignal` on
// the whole ring and its results sink an event stream written by
// eventpipe's writer.  Beside it ghdl runs the same VHDL writing its own
// waveform of the run (`--vcd=` by default, `--wave=` GHW with --ghdl-wave
// ghw).  Both are timed with and without tracing in the same run, `--repeat`
// times each; minimum and median are printed.  Engine time is the run
// command alone (the stream's end, flushed and synchronised to the disk,
// included): building the model and the simulator is excluded.  ghdl's
// time is net of a run with a zero stop time and the same options.  The
// first traced stream is read back with eventpipe's reader and its value
// records counted.  The written files are removed after each run and on
// every way out.
//
//   engine_trace_bench [--repeat R] [--no-ghdl] [--ghdl-wave vcd|ghw] [N simulated_ns] ...
//   (default: 1000 2000 and 100000 20)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <platform/cli.h>

#include "eventpipe/eventpipe.h"
#include "ghdl_runner.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "kernel/control/simulator.h"
#include "design.h"

using namespace kpe;
using benchsupport::Clock;

namespace {
uint64_t g_activations = 0;
// Per process: its input scalar and its driver (the simulator runs the
// processes once while it is built, before data areas could be filled).
std::vector<uint32_t> g_input, g_driver;

void Inverter() {
    const uint32_t p = engine.process.current;
    ++g_activations;
    KP_InertialOnDriver(engine.tables.drivers + g_driver[p],
                        int32_t(engine.tables.curValues[engine.tables.infos[g_input[p]].valueIndex] ^ 1), 1000);
}

off_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct EngineRun {
    double seconds = -1;
    uint64_t events = 0;
    off_t bytes = 0;
    int64_t records = -1;  // value records read back, when asked
};

// The value records of a stream, read back with eventpipe's reader; -1
// when it cannot be read.
int64_t CountValueRecords(const std::string& path) {
    eventpipe::IEventsStreamRead* reader = eventpipe::CreateStreamRead(path.c_str());
    if (!reader) {
        std::fprintf(stderr, "%s\n", eventpipe::LastStreamError().c_str());
        return -1;
    }
    int64_t n = 0;
    if (reader->SeekMilestone(0))
        while (reader->NextEvent() != -1) ++n;
    reader->Release();
    return n;
}

// One run of the ring through simulator control; the stream goes to
// `stream`, which is read back when `count` says so and then removed.
EngineRun RunEngine(uint32_t n, int64_t ns, bool traced, const std::string& stream, bool count = false) {
    EngineRun r;
    kpc::testing::DesignBuilder design;
    kpc::SetElaboration(&design);
    const uint32_t bit = design.Bit();
    const uint32_t vec = design.Array("bit_vector", bit, {{0, int32_t(n - 1), true}});
    const uint32_t first = design.FirstScalar(design.Signal("top/s", vec, 0));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = design.Process("top/inv" + std::to_string(i), Inverter);
        if (p >= g_input.size()) {
            g_input.resize(p + 1);
            g_driver.resize(p + 1);
        }
        g_input[p] = first + i;
        g_driver[p] = design.Driver(first + (i + 1) % n, int32_t(p));
        design.Sensitive(first + i, p);
    }
    eventpipe::IEventsStreamWrite* sink = eventpipe::CreateStreamWrite(stream.c_str());
    if (!sink) {
        std::fprintf(stderr, "%s\n", eventpipe::LastStreamError().c_str());
        kpc::SetElaboration(nullptr);
        return r;
    }
    {
        BSimul sim("top", "", "work", "top", "", "", 0, 0, 0, "", sink, BSimul::kNoThreadPriority, "PATH=.\n", nullptr,
                   0, 10000);
        std::string list;
        bool ok = !(BSimul::GetStatus() & simstatus::Stopped) && (!traced || BSimul::TraceSignal("top/s", list) == 1);
        if (ok) {
            g_activations = 0;
            auto t0 = Clock::now();
            ok = sim.RunPeriod(ns * 1000) == 1;
            auto t1 = Clock::now();
            r.events = g_activations;
            if (ok) r.seconds = std::chrono::duration<double>(t1 - t0).count();
        }
        if (!ok) std::fprintf(stderr, "the simulator refused the ring of %u\n", n);
    }
    sink->Release();
    kpc::SetElaboration(nullptr);
    r.bytes = FileSize(stream);
    if (count) r.records = CountValueRecords(stream);
    ::unlink(stream.c_str());
    return r;
}

// Passes only errors, failures and warnings of the simulator to standard
// error: the progress lines of every run would bury the table.
class QuietSink : public journal::Sink {
public:
    void Write(const journal::Entry& e) override {
        if (e.level == journal::kError || e.level == journal::kFailure || e.level == journal::kWarning) loud_.Write(e);
    }

private:
    journal::StderrSink loud_;
};

struct Row {
    std::vector<double> engPlain, engTraced, ghdlPlain, ghdlWave;
    uint64_t events = 0;
    int64_t records = 0;
    off_t streamBytes = 0, waveBytes = 0;
};

double Net(double full, double start) {
    if (full < 0 || start < 0) return -1;
    return full - start > 1e-6 ? full - start : full;
}
}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{
        "Runs a ring of N inverters with every signal traced, in the engine (to an event stream) and in "
        "ghdl (to its own waveform).",
        "engine_trace_bench"};
    bool noGhdl = false;
    int repeat = 5;
    std::string wave = "vcd";
    std::vector<int64_t> pairs;
    app.add_flag("--no-ghdl", noGhdl, "run the engine alone");
    app.add_option("--repeat", repeat, "runs of each measurement (minimum and median are shown)")
        ->check(plat::InRange(1, 1000));
    app.add_option("--ghdl-wave", wave, "ghdl's waveform: vcd (--vcd=) or ghw (--wave=)")
        ->check(plat::OneOf({"vcd", "ghw"}));
    app.add_option("N_NS", pairs, "ring sizes and simulated times in ns, in pairs (default: 1000 2000 100000 20)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    if (pairs.size() % 2 != 0) return plat::UsageError(app, "ring sizes and times come in pairs");
    std::vector<std::pair<uint32_t, int64_t>> runs;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i] < 2 || pairs[i] > (int64_t(1) << 24) || pairs[i + 1] < 0)
            return plat::UsageError(app, fmt::format("a ring of {} for {} ns: N from 2 to 2^24, the time not negative",
                                                     pairs[i], pairs[i + 1]));
        runs.push_back({uint32_t(pairs[i]), pairs[i + 1]});
    }
    if (runs.empty()) runs = {{1000, 2000}, {100000, 20}};

    QuietSink quiet;
    journal::ScopedSink scoped(&quiet);

    // The engine's stream goes into a scratch folder of its own (ghdl's
    // folder when ghdl runs), removed on every way out.
    bool ghdl = !noGhdl;
    std::string dir =
        benchsupport::PrepareGhdlOrEngineAlone(std::string(HDL_SOURCE_ROOT) + "/bench/engine/ring.vhd", "ring", ghdl);
    if (dir.empty()) {
        char tmpl[] = "/tmp/engine_bench_XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::fprintf(stderr, "cannot create a scratch folder in /tmp\n");
            return 1;
        }
        dir = tmpl;
        benchsupport::RemoveOnSignal(dir);
    }
    struct RemoveAtEnd {
        std::string dir;
        ~RemoveAtEnd() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } removeAtEnd{dir};
    const std::string stream = dir + "/ring.evs";
    const std::string waveFile = dir + "/ring." + wave;
    const std::vector<std::string> waveOption{(wave == "vcd" ? "--vcd=" : "--wave=") + waveFile};

    std::printf(
        "Seconds, min / median of %d paired runs; plain = nothing traced; MB = file written by one traced "
        "run; records = value records of the first traced run's stream, read back.\nghdl writes %s\n",
        repeat,
        wave == "vcd" ? "VCD (--vcd=): the ring's vector as one variable, a line of N bits per change."
                      : "GHW (--wave=): every element of the ring's vector a signal of its own.");
    std::printf("%8s %7s %10s %10s %17s %17s %7s", "N", "sim_ns", "events", "records", "eng_plain", "eng_traced",
                "evs_MB");
    if (ghdl)
        std::printf(" %17s %17s %7s %7s %7s %7s", "ghdl_plain", "ghdl_wave", "wave_MB", "ratio", "eng_x", "ghdl_x");
    std::printf("\n");
    for (auto [n, ns] : runs) {
        Row row;
        for (int k = 0; k < repeat; ++k) {
            EngineRun plain = RunEngine(n, ns, false, stream);
            EngineRun traced = RunEngine(n, ns, true, stream, k == 0);
            if (plain.seconds < 0 || traced.seconds < 0 || (k == 0 && traced.records < 0)) return 1;
            if (k == 0) row.records = traced.records;
            row.engPlain.push_back(plain.seconds);
            row.engTraced.push_back(traced.seconds);
            row.events = traced.events;
            row.streamBytes = traced.bytes;
            if (ghdl) {
                const std::vector<std::string> generics{"N=" + std::to_string(n)};
                row.ghdlPlain.push_back(Net(benchsupport::TimeGhdl(dir, "ring", generics, ns),
                                            benchsupport::TimeGhdl(dir, "ring", generics, 0)));
                const double full = benchsupport::TimeGhdl(dir, "ring", generics, ns, waveOption);
                row.waveBytes = FileSize(waveFile);
                ::unlink(waveFile.c_str());
                row.ghdlWave.push_back(Net(full, benchsupport::TimeGhdl(dir, "ring", generics, 0, waveOption)));
                ::unlink(waveFile.c_str());
                if (row.ghdlPlain.back() < 0 || row.ghdlWave.back() < 0) {
                    std::fprintf(stderr, "ghdl failed on the ring of %u\n", n);
                    return 1;
                }
            }
        }
        const auto ep = benchsupport::Summarise(row.engPlain), et = benchsupport::Summarise(row.engTraced);
        std::printf("%8u %7lld %10llu %10lld %8.4f/%8.4f %8.4f/%8.4f %7.1f", n, (long long)ns,
                    (unsigned long long)row.events, (long long)row.records, ep.min, ep.median, et.min, et.median,
                    double(row.streamBytes) / 1e6);
        if (ghdl) {
            const auto gp = benchsupport::Summarise(row.ghdlPlain), gw = benchsupport::Summarise(row.ghdlWave);
            std::printf(" %8.4f/%8.4f %8.4f/%8.4f %7.1f %7.2f %7.2f %7.2f", gp.min, gp.median, gw.min, gw.median,
                        double(row.waveBytes) / 1e6, gw.median / et.median, et.median / ep.median,
                        gw.median / gp.median);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
