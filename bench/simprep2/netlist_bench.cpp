// Elaboration of one design read from ELB units (a netlist of built-in cells
// converted by netxlate -e): reads it through the ELB reader, then times
// E2_SimInit alone, as often as asked (the model is cleared between rounds).
// Prints the wall times, the peak resident memory of the process after the
// read and after elaboration, the model arena taken and the model's counts.
//
//   simprep2_netlist_bench [--repeat N] [--init-log DIR] LIST LIBRARY UNIT
#include <sys/resource.h>

#include <elbfetch/elbfetch.h>
#include <fmt/format.h>
#include <journal/journal.h>
#include <librarian/librarian.h>
#include <platform/cli.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "arena.h"
#include "simprep2/records.h"
#include "simprep2/simprep2.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The peak resident set of this process so far, in MB.
double PeakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Keeps the messages and the last error text of an elaboration.
class Sink : public journal::Sink {
public:
    void Write(const journal::Entry& e) override {
        if (!e.text.empty()) last_ = e.text;
    }
    const std::string& last() const { return last_; }

private:
    std::string last_;
};

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Reads a design from ELB units and times its elaboration.", "simprep2_netlist_bench"};
    std::string list, library, unit, logDir;
    int repeat = 1;
    app.add_option("--repeat", repeat, "elaborations to time (the fastest is printed)")->check(plat::InRange(1, 100));
    app.add_option("--init-log", logDir, "write elaboration's statistics (init.log) into the folder DIR");
    app.add_option("LIST", list, "library list file naming LIBRARY")->required();
    app.add_option("LIBRARY", library, "library of the root unit")->required();
    app.add_option("UNIT", unit, "root unit")->required();
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    if (!logDir.empty() && !std::filesystem::is_directory(logDir)) {
        std::fprintf(stderr, "simprep2_netlist_bench: %s: no such folder\n", logDir.c_str());
        return 1;
    }
    Sink sink;
    journal::ScopedSink scoped(&sink);
    librarian::Librarian libs;
    std::string error;
    if (!libs.LoadStandardLibraries(&error) || !libs.LoadListFile(list, &error)) {
        std::fprintf(stderr, "simprep2_netlist_bench: %s\n", error.c_str());
        return 1;
    }
    if (!InitLIBRARIAN(list.c_str())) {
        std::fprintf(stderr, "simprep2_netlist_bench: %s: the librarian cannot read it\n", list.c_str());
        return 1;
    }
    auto t0 = Clock::now();
    try {
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs, library, unit));
    } catch (const elbfetch::Error& x) {
        std::fprintf(stderr, "simprep2_netlist_bench: %s.%s: %s\n", library.c_str(), unit.c_str(), x.what());
        CloseLIBRARIAN();
        return 1;
    }
    const double read = Seconds(t0, Clock::now());
    const double peakRead = PeakMB();

    auto* model = static_cast<KP_MemoryStructure*>(kpe::ModelArena().Allocate(sizeof(KP_MemoryStructure)));
    KP_ConstructMemoryStructure(model);
    KP_ObjectTotal totals;
    double best = 0, peakElaboration = 0;
    size_t arena = 0;
    int status = 0;
    for (int r = 0; r < repeat; ++r) {
        E2_Clear();  // empties the path list too
        if (!logDir.empty()) E2_SetMSDosPaths(fmt::format("$PRIVATE_DIRECTORY_FOR_DUMP = {}\n", logDir).c_str());
        if (r > 0) {
            // Read afresh, the old design gone first, as the first round had it.
            elbfetch::SetCurrentDesign(nullptr);
            elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs, library, unit));
        }
        size_t before = kpe::ModelArena().Used();
        auto a = Clock::now();
        int ok = E2_SimInit(model, &totals);
        double s = Seconds(a, Clock::now());
        if (!ok) {
            std::fprintf(stderr, "simprep2_netlist_bench: %s.%s: elaboration failed: %s\n", library.c_str(),
                         unit.c_str(), sink.last().c_str());
            status = 1;
            break;
        }
        // The peak of the first round: later rounds reuse what it freed.
        if (r == 0) peakElaboration = PeakMB();
        best = r == 0 ? s : std::min(best, s);
        arena = std::max(arena, kpe::ModelArena().Used() - before);
    }
    if (status == 0) {
        std::printf("%s: read %.3f s, elaboration %.3f s; peak %.0f MB (after the read %.0f MB), arena %.0f MB\n",
                    unit.c_str(), read, best, peakElaboration, peakRead, double(arena) / (1 << 20));
        std::printf("%s: processes %u signals %u scalars %u drivers %u\n", unit.c_str(), totals.w[e2::tot::Processes],
                    totals.w[e2::tot::Signals], totals.w[e2::tot::Scalars], totals.w[e2::tot::Drivers]);
    }
    E2_Clear();
    KP_DestroyMemoryStructure(model);
    kpe::ModelArena().Free(model);
    elbfetch::SetCurrentDesign(nullptr);
    CloseLIBRARIAN();
    return status;
}
