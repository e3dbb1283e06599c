// Writes the benchmark's event stream: N value changes over 1000 std_logic
// signals (top/s0 .. top/s999), 100 random signals changing every 10 ps,
// the same data as bench_tracepad's.
//
//   tracepad_make_stream EVENTS OUT.evs [--seed N]
#include <fmt/format.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "platform/cli.h"

// The calls to the writer follow a fixed order: header, declarations, start of events, signal
// types, a value for each signal, then the timed steps. The results are gathered in one flag,
// which stops the step loop after a failure and decides the exit code. The same seed and event
// count give the same sequence of changes.
int main(int argc, char** argv) {
    plat::CliApp app{"Writes an event stream of EVENTS value changes over 1000 std_logic signals.",
                     "tracepad_make_stream"};
    int64_t events = 0;
    std::string out;
    // The upper bound keeps the end time, about a tenth of the event count in ps, far from
    // overflowing int64_t.
    app.add_option("events", events, "number of value changes")
        ->required()
        ->check(plat::InRange(int64_t(1), INT64_MAX / 20));
    app.add_option("output", out, "event stream to write")->required();
    uint64_t seed = 42;
    app.add_option("--seed", seed, "seed of the random changes (another seed, another stream of the same size)");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    constexpr int kSignals = 1000, kPerStep = 100;
    // Division drops a partial step: 250 events give 2 steps, 200 changes and an end of 30 ps. The
    // initial values come on top of that count.
    const int64_t steps = events / kPerStep, end = steps * 10 + 10;
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(out.c_str());
    if (!w) {
        std::cerr << "tracepad_make_stream: " << out << ": cannot be written\n";
        return 1;
    }
    bool ok = w->BeginHeader();
    for (int i = 0; i < kSignals; ++i) ok &= w->DeclareSignal(i, fmt::format("top/s{}", i).c_str(), -1, 0, 6, end);
    ok &= w->BeginEvents();
    for (int i = 0; i < kSignals; ++i) ok &= w->RegisterSignalType(i, eventpipe::kStdLogicType);
    std::vector<uint8_t> state(kSignals, 0);
    for (int i = 0; i < kSignals; ++i) {
        uint32_t code = 2;
        ok &= w->WriteValue(i, &code);
    }
    std::mt19937_64 rng(seed);
    for (int64_t s = 1; s <= steps && ok; ++s) {
        ok &= w->SetTime(s * 10);
        for (int k = 0; k < kPerStep; ++k) {
            int i = int(rng() % kSignals);
            state[size_t(i)] ^= 1;
            // The state bit flips between 0 and 1, so the code alternates between 2 and 3. A
            // signal drawn twice in one step flips back, yet both writes count as events.
            uint32_t code = 2 + state[size_t(i)];
            ok &= w->WriteValue(i, &code);
        }
    }
    ok &= w->SetTime(end);
    // Release comes first in the condition so that it runs even when an earlier call has failed.
    if (!w->Release() || !ok) {
        std::cerr << "tracepad_make_stream: " << out << ": cannot be written\n";
        return 1;
    }
    return 0;
}
