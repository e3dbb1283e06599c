// simrun: simulates a design from library folders of ELB units (netxlate's
// output, the yosys flow's), driven by stimulators, with the traced signals
// written as an event stream and every signal as a list file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "interrupt.h"
#include "journal/journal.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/control/cosim.h"
#include "kernel/control/library.h"
#include "kernel/control/listform.h"
#include "kernel/control/simulator.h"
#include "kernel/engine.h"
#include "librarian/librarian.h"
#include "outputs.h"
#include "platform/cli.h"
#include "platform/heap.h"
#include "platform/timeunits.h"
#include "runsink.h"
#include "sdfoption.h"
#include "signallist.h"
#include "simprep2/simprep2.h"
#include "stdinput.h"

namespace {

struct Options {
    std::vector<std::string> libs;
    std::string top;
    std::string time;
    std::vector<std::string> stims;
    std::vector<std::string> traces;
    std::string events, list;
    bool sync = false;
    bool quiet = false;
    bool verbose = false;
    bool listSignals = false;
    bool listAll = false;
    bool timing = false;
    bool keepWireDelays = false;
    bool keepGateProcesses = false;
    bool levelisedGates = false;
    int64_t deltaLimit = 10000;
    std::vector<std::string> sdf;
    std::vector<std::string> cosim;
    double cosimTimeout = 60;
};

// Journal lines on standard error: errors and warnings always, the rest
// unless quiet, and the netlist note only when asked for.
class ConsoleLog : public journal::Sink {
public:
    ConsoleLog(bool quiet, bool verbose) : quiet_(quiet), verbose_(verbose) {}
    void Write(const journal::Entry& e) override {
        if (e.kind != journal::Entry::Kind::Formatted && e.kind != journal::Entry::Kind::Message &&
            e.kind != journal::Entry::Kind::Linked)
            return;
        // Elaboration warns on every netlist that its connections join
        // signals ("Some signals will be connect together"): true of every
        // netlist and nothing a user can act on, so shown with -v only.
        if (e.identifier == journal::MessageId("SIMPREP2", 35) && !verbose_) return;
        if (quiet_ && e.level > 2) return;
        std::string t = e.text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        if (!t.empty()) std::fprintf(stderr, "%s\n", t.c_str());
    }

private:
    bool quiet_;
    bool verbose_;
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "simrun: %s\n", what.c_str());
    return 1;
}

bool SplitAt(const std::string& s, std::string& left, std::string& right) {
    size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    left = s.substr(0, eq);
    right = s.substr(eq + 1);
    return true;
}

// Waits for the end of a threaded run, with a progress line on standard
// error when the run takes longer than a second and stderr is a terminal.
void WaitForRun(int64_t stopTime) {
    using namespace std::chrono;
    auto start = steady_clock::now();
    bool shown = false;
    const bool tty = isatty(fileno(stderr));
    while (BSimul::GetStatus() & simstatus::Running) {
        std::this_thread::sleep_for(milliseconds(20));
        if (!tty || steady_clock::now() - start < seconds(1)) continue;
        int64_t now = BSimul::GetProgressTime();
        std::string line = stopTime > 0 ? fmt::format("simrun: {} of {} ({}%)", plat::FormatTimeCompact(now),
                                                      plat::FormatTimeCompact(stopTime), now * 100 / stopTime)
                                        : fmt::format("simrun: {}", plat::FormatTimeCompact(now));
        std::fprintf(stderr, "\r%-60s", line.c_str());
        shown = true;
    }
    if (shown) std::fprintf(stderr, "\r%-60s\r", "");
}

// The footer of --help; a test runs these commands as they stand, from the
// repository root after scripts/run-example.sh.
constexpr const char* kExamples = R"(Examples (the README's counter, after scripts/run-example.sh):
  simrun --lib build/example/upcount/lib --top upcount --list-signals
  simrun --lib build/example/upcount/lib --top upcount --time 3us --stim "upcount/clk=0 0ns, 1 5ns -r 10ns" --stim "upcount/rst=1 0ns, 0 22ns" --stim "upcount/en=1 0ns" --trace upcount/q --list out.lst
)";

#if !defined(__SANITIZE_ADDRESS__)
kpc::LibraryElaboration* gKeptToTheEnd = nullptr;  // see the end of main
#endif

}  // namespace

int main(int argc, char** argv) {
    // One large model built and kept to the end: freed memory stays for
    // reuse.  The heap grows in small pages: the process's highest point is
    // the design reader's, while the design's text, its parsed nodes and the
    // unit's tables made from them are held together, and the heap's huge
    // pages would make resident whole the parts of those tables not yet
    // written (some 4 MB at a hundred thousand cells) for fewer page faults.
    // The model's arena keeps its own huge pages.
    plat::UseLargeHeap(plat::HeapHugePages::No);
    Options o;
    plat::CliApp app{"Simulates a design from library folders of ELB units (for instance netxlate -e's output).",
                     "simrun"};
    app.add_option("--lib", o.libs, "library folder, as DIR (library \"work\") or NAME=DIR; repeatable")->required();
    app.add_option("--top", o.top, "top unit, as UNIT (in the first --lib) or LIBRARY.UNIT")->required();
    plat::CliOption* timeOption =
        app.add_option("--time", o.time,
                       "how long to simulate: a number and a unit (fs ps ns us ms sec min hr; a bare number is ps), "
                       "e.g. 100ns or 2.5us (default: until nothing is left)");
    app.add_option("--stim", o.stims,
                   "stimulator PATH=FORMULA; the path begins with the top unit's name, e.g. "
                   "\"upcount/clk=0 0ns, 1 5ns -r 10ns\" (times as in --time); repeatable");
    app.add_option("--trace", o.traces,
                   "signal to write to the event stream (default: every signal) and to the list file (default: "
                   "the top unit's own signals); repeatable");
    app.add_option("--events", o.events, "event stream to write (.evs)");
    app.add_option("--list", o.list, "list file to write (.lst): one column per traced signal, one row per time");
    app.add_flag("--list-all", o.listAll, "give every signal of the design a column in the list file");
    app.add_flag("--list-signals", o.listSignals,
                 "print the design's signals and ports with their types, and do not simulate");
    app.add_flag("--sync", o.sync, "run in the calling thread instead of the simulator's own");
    app.add_flag("-q,--quiet", o.quiet, "print only errors and warnings");
    app.add_flag("-v,--verbose", o.verbose, "print elaboration's notes too (a netlist's joined signals)");
    app.add_flag("--timing", o.timing, "print the wall time of elaboration and of the run");
    app.add_flag("--keep-wire-delays", o.keepWireDelays,
                 "give every cell input its wire-delay process and delta, even with no wire delay");
    app.add_flag("--keep-gate-processes", o.keepGateProcesses,
                 "run every zero-delay gate as its own process instead of in the gate network");
    app.add_flag("--levelised-gates", o.levelisedGates,
                 "evaluate the gate network level by level in one delta (fewer deltas; races between paths of "
                 "different depths and delta glitches then go otherwise)")
        ->excludes("--keep-gate-processes");
    app.add_option("--delta-limit", o.deltaLimit, "most delta cycles at one time")->check(plat::InRange(1, 0x7FFFFFFF));
    app.add_option("--sdf", o.sdf,
                   "SDF timing file to annotate, as [min|typ|max:][REGION=]FILE: the delay of each triple (typ by "
                   "default) for the instance REGION (a path that begins with the top unit's name; default the "
                   "top); repeatable");
    app.add_option("--cosim", o.cosim,
                   "REGION=COMMAND: the instance REGION (a path that begins with the top unit's name) is simulated "
                   "by the external simulator that COMMAND starts (the link's names are added to it); repeatable")
        ->type_name("REGION=COMMAND");
    app.add_option("--cosim-timeout", o.cosimTimeout,
                   "seconds to wait for each answer of an external simulator (default 60)")
        ->check(plat::InRange(0.001, 86400.0));
    app.footer(kExamples);
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    int64_t runTime = -1;
    if (timeOption->count()) {
        const plat::TimeError e = plat::ParseTime(o.time, runTime);
        if (e != plat::TimeError::None)
            return plat::UsageError(app, fmt::format("--time: \"{}\" {}", o.time, plat::TimeErrorText(e)));
    }
    std::vector<std::pair<std::string, std::string>> libs;
    for (const std::string& l : o.libs) {
        std::string name, dir;
        if (!SplitAt(l, name, dir)) {
            name = "work";
            dir = l;
        }
        if (!std::filesystem::is_directory(dir)) return Fail(fmt::format("{}: no such library folder", dir));
        libs.emplace_back(name, dir);
    }
    std::string library = libs.front().first, unit = o.top;
    if (size_t dot = o.top.find('.'); dot != std::string::npos) {
        library = o.top.substr(0, dot);
        unit = o.top.substr(dot + 1);
    }
    std::vector<std::pair<std::string, std::string>> stims;
    for (const std::string& s : o.stims) {
        std::string path, formula;
        if (!SplitAt(s, path, formula))
            return plat::UsageError(app, fmt::format("--stim: \"{}\" is not PATH=FORMULA", s));
        stims.emplace_back(path, formula);
    }

    std::vector<simrun::SdfRequest> sdfRequests;
    for (const std::string& text : o.sdf) {
        simrun::SdfRequest r;
        std::string why;
        if (!simrun::ParseSdfOption(text, unit, r, why)) return plat::UsageError(app, why);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(r.file, ec))
            return Fail(fmt::format("{}: no such SDF file", r.file));
        sdfRequests.push_back(r);
    }
    std::vector<SDFDATA> sdfData = simrun::SdfData(sdfRequests);
    // Each co-simulated region as the direct kernel command that connects it
    // (a quote inside the command doubled).
    std::vector<std::string> cosimCommands;
    for (const std::string& text : o.cosim) {
        const size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
            return plat::UsageError(app, fmt::format("--cosim: \"{}\" is not REGION=COMMAND", text));
        std::string command;
        for (char c : text.substr(eq + 1)) command += c == '"' ? std::string("\"\"") : std::string(1, c);
        cosimCommands.push_back(
            fmt::format("-f connectExternalSimulator -r {} -s \"{}\"", text.substr(0, eq), command));
    }
    kpc::SetCosimTimeout(std::chrono::milliseconds(int64_t(o.cosimTimeout * 1000)));

    ConsoleLog console(o.quiet, o.verbose);
    journal::ScopedSink scoped(&console);

    // Elaboration's time counts from reading the units.
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto start = Clock::now();
    Clock::duration elaboration{}, annotation{}, run{};
    E2_SetFoldZeroWireDelays(!o.keepWireDelays);
    // The model runs once from its start: no copy of its initial values.
    E2_SetKeepInitialValues(false);
    using builtins::cellproc::GateNetworkMode;
    // A co-simulated region's gates must stay processes, so that the region
    // can be taken out of the kernel's simulation.
    builtins::cellproc::SetGateNetworkMode(o.keepGateProcesses || !o.cosim.empty() ? GateNetworkMode::Off
                                           : o.levelisedGates  ? GateNetworkMode::Levelised
                                                               : GateNetworkMode::Exact);
    auto design = std::make_unique<kpc::LibraryElaboration>();
    design->ElaborateOnce();
    // Every signal traced: their paths are made while the kernel starts.
    BSimul::PrepareEverySignalPaths(o.traces.empty() && !o.listSignals);
    std::string error;
    if (!design->Load(libs, library, unit, error)) return Fail(error);
    // TEXTIO's standard_input reads simrun's own standard input.
    simrun::TerminalInput terminal;
    simrun::ScopedStdInput standardInput(&terminal);

    // Every library folder the run may read, the standard ones too.
    simrun::RunOutputs outputs;
    const char* libName = nullptr;
    const char* libFolder = nullptr;
    for (int at = GetNextLibrary(0, &libName, &libFolder); at >= 0; at = GetNextLibrary(at, &libName, &libFolder))
        outputs.AddLibrary(libName, libFolder);
    if (auto refusal = outputs.Refusal(o.events, o.list)) return Fail(*refusal);
    kpc::SetElaboration(design.get());

    std::unique_ptr<simrun::RunSink> sink;
    if (!o.events.empty() && !o.listSignals) {
        eventpipe::IEventsStreamWrite* w = outputs.OpenEvents(o.events, error);
        if (!w) {
            kpc::SetElaboration(nullptr);
            return Fail(error);
        }
        sink = std::make_unique<simrun::RunSink>(w);
    } else {
        sink = std::make_unique<simrun::RunSink>(nullptr);
    }

    int status = 0;
    int interrupted = 0;
    bool listed = false;  // --list-signals: the design is listed, not run
    {
        const int32_t priority = o.sync ? BSimul::kNoThreadPriority : 2;
        BSimul sim(unit.c_str(), "", library.c_str(), unit.c_str(), "", "", 0, 0, 0x100, "", sink.get(), priority, "",
                   sdfData.empty() ? nullptr : sdfData.data(), int32_t(sdfData.size()), int32_t(o.deltaLimit));
        elaboration = Clock::now() - start;
        plat::SettleLargeHeap();
        // SDF files load on a thread of their own after elaboration.
        while (!sdfData.empty() && (BSimul::GetStatus() & simstatus::Running))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        annotation = Clock::now() - start - elaboration;
        // The elaboration stays installed until the simulator is gone: its
        // destructor has elaboration free the tables, even after a failure.
        if (!(BSimul::GetStatus() & simstatus::Ready))
            status = Fail(sdfData.empty()
                              ? fmt::format("{}: the design could not be elaborated", o.top)
                              : fmt::format("{}: the design could not be elaborated or its SDF data annotated", o.top));
        if (status == 0 && o.listSignals) {
            simrun::ListSignals(stdout);
            listed = true;
        }
        for (const auto& [path, formula] : stims)
            if (status == 0 && !listed && !BSimul::SetStimulator(path.c_str(), formula.c_str(), 0, 1)) {
                status = Fail(simrun::StimulatorError(path, formula, unit));
                break;
            }
        for (const std::string& command : cosimCommands)
            if (status == 0 && !listed && !BSimul::TestFunction(const_cast<char*>(command.c_str()))) {
                status = Fail(fmt::format("the external simulator of --cosim {} could not be connected",
                                          o.cosim[size_t(&command - cosimCommands.data())]));
                break;
            }
        std::unique_ptr<ListformOutput> listFile;
        if (status == 0 && !listed && !o.list.empty()) {
            listFile = std::make_unique<ListformOutput>();
            std::vector<uint32_t> columns;
            if (!simrun::ListColumns(o.traces, o.listAll, columns, error)) {
                status = Fail(error);
            } else if (!listFile->OpenFile(o.list.c_str())) {
                status = Fail(fmt::format("{}: {}", o.list, listFile->Error()));
            } else {
                listFile->SelectSignals(std::move(columns));
                listFile->InitTable();
            }
        }
        // From here an interrupt stops the run at the end of a time.
        std::optional<simrun::RunInterrupts> interrupts;
        if (status == 0 && !listed) interrupts.emplace();
        if (status == 0 && !listed && !sink->Trace(o.traces, error)) status = Fail(error);
        if (status == 0 && !listed) {
            sink->SetListFile(listFile.get());
            const auto runStart = Clock::now();
            int ok = runTime < 0 ? sim.RunCont() : sim.RunPeriod(runTime);
            if (!ok) status = Fail("the simulator refused to run");
            if (!o.sync) WaitForRun(runTime);
            run = Clock::now() - runStart;
            interrupted = simrun::RunInterrupts::Pending();
            if (!sink->Failure().empty()) {
                status = Fail(fmt::format("{}: the event stream cannot be written: {}", o.events, sink->Failure()));
            } else if (!interrupted && (BSimul::GetStatus() & simstatus::Stopped)) {
                int delta = 0;
                const int64_t at = BSimul::GetCurrentSimTime(delta);
                status = Fail(delta >= o.deltaLimit
                                  ? fmt::format("the simulation stopped at {}: more than {} delta cycles at one time "
                                                "(--delta-limit)",
                                                plat::FormatTimeCompact(at), o.deltaLimit)
                                  : fmt::format("the simulation stopped on an error at {}", plat::FormatTimeCompact(at)));
            }
            sink->SetListFile(nullptr);
        }
        interrupts.reset();
        if (listFile) outputs.AddList(listFile->TakeFile());
        // The simulator's end frees the model's tables just before the
        // process ends: their pages go with the process, whole huge pages at
        // once, not table by table.
        kpe::ArenaKeepPages();
    }
    if (!sink->Close() && status == 0)
        status = Fail(fmt::format("{}: the event stream cannot be written: {}", o.events, sink->Failure()));
    kpc::SetElaboration(nullptr);
    // A failed run changes no earlier file; a complete or interrupted one
    // puts all its outputs in place.
    if (status == 0 && !outputs.Commit(error)) status = Fail(error);
    outputs.Abandon();
    if (o.timing && !sdfData.empty())
        std::fprintf(stderr, "simrun: elaboration %.3f s, SDF annotation %.3f s, simulation %.3f s\n",
                     seconds(elaboration), seconds(annotation), seconds(run));
    else if (o.timing)
        std::fprintf(stderr, "simrun: elaboration %.3f s, simulation %.3f s\n", seconds(elaboration), seconds(run));
    if (status == 0 && !o.quiet && !listed) {
        if (!o.events.empty()) std::fprintf(stderr, "simrun: event stream in %s\n", o.events.c_str());
        if (!o.list.empty()) std::fprintf(stderr, "simrun: list file in %s\n", o.list.c_str());
    }
    if (status == 0 && interrupted) {
        std::fprintf(stderr, "simrun: interrupted at %s; the outputs end there\n",
                     plat::FormatTimeCompact(sink->Time()).c_str());
        simrun::RunInterrupts::EndBy(interrupted);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The reader's design holds the records of every unit and instance: its
    // destructor takes them apart one by one (about 10 ms at 100k cells) and
    // closes the library files, all of which the process's end does at
    // once.  It stays reachable from a static, so no leak is reported; under
    // AddressSanitizer it is destroyed, so that its destructor stays checked.
    gKeptToTheEnd = design.release();
#endif
    return status;
}
