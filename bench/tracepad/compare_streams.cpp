// The comparison of two event streams against reading both: "read" walks
// every event of both streams (the yardstick), "compare" computes the
// difference intervals of their 1000 signals (top/s0 .. top/s999, the
// streams tracepad_make_stream writes).
//
//   tracepad_compare_streams read|compare A.evs B.evs
#include <fmt/format.h>

#include <chrono>
#include <iostream>
#include <map>

#include "platform/cli.h"
#include "tracepad/shell/difference.h"
#include "tracepad/streams.h"

// Both streams are opened before the clock starts, so the printed time covers only the walk or the
// comparison. The mode picks one branch inside the try block; each branch prints its counts
// without ending the line, and the elapsed time completes it afterwards. A stream that cannot be
// opened, or a file exception during the work, goes to stderr and gives exit code 1.
int main(int argc, char** argv) {
    plat::CliApp app{"Reads or compares two event streams of tracepad_make_stream.", "tracepad_compare_streams"};
    std::string mode, a, b;
    app.add_option("mode", mode, "read or compare")->required()->check(plat::OneOf({"read", "compare"}));
    app.add_option("a", a, "first event stream")->required();
    app.add_option("b", b, "second event stream")->required();
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    tpad::ReaderRef ra(tpad::KEventsStreamReader::OpenEventsStreamRead(a));
    tpad::ReaderRef rb(tpad::KEventsStreamReader::OpenEventsStreamRead(b));
    if (!ra || !rb) {
        // If the first reader exists, the second one must have failed; when both fail, only the
        // first path is named.
        std::cerr << "tracepad_compare_streams: " << (ra ? b : a) << ": cannot be read\n";
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        if (mode == "read") {
            int64_t events = 0;
            uint8_t value[8];
            for (tpad::KEventsStreamReader* r : {ra.get(), rb.get()}) {
                r->Seek(0);
                // Fetching the value is part of the yardstick, so it is done for every event
                // although only the count is used. A handle of -1 ends the stream.
                for (int h = r->NextEvent(); h != -1; h = r->NextEvent()) {
                    r->GetEventValue(value);
                    ++events;
                }
            }
            std::cout << events << " events read";
        } else {
            std::map<int, tpad::KMatchedLeaf> leaves;
            for (int i = 0; i < ra->GetSignalsCount(); ++i) {
                int h = ra->GetSignal(i);
                // The map is filled from the first stream alone, so a signal found only in the
                // second is not counted. Keying by handle makes a repeated handle count once.
                if (h != -1) leaves[h] = tpad::KMatchedLeaf{h, 1};
            }
            std::map<int, tpad::KDifferenceList> differences;
            tpad::ComputeDifferences(*ra.get(), *rb.get(), leaves, differences);
            size_t intervals = 0;
            // Intervals are summed per signal: two signals differing over the same time add two.
            for (auto& [id, list] : differences) intervals += list.size();
            std::cout << leaves.size() << " signals compared, " << intervals << " difference intervals";
        }
    } catch (const tpad::KFileException& e) {
        std::cerr << "\ntracepad_compare_streams: " << e.what() << '\n';
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << fmt::format(" in {:.2f} s\n", s);
    return 0;
}
