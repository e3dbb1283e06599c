/*
 * Drives one simulation of a library design through the kernel in bounded steps, while a sink
 * writes its results to an event stream. Start loads the design, arms stimulators and breakpoints,
 * declares the traces and reads the stream's header back. Run and Step issue work to the kernel;
 * AfterStep takes in each finished step, tells the listener, and either ends the run or issues the
 * next step. Without threads this loop runs inside Run itself; with threads the caller has to keep
 * calling Poll or Wait, or the run stays at its current step. Kernel state is per process, so a
 * global flag admits one session at a time until Teardown gives it back.
 */
#include "simdesk/session.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "kernel/control/inspect.h"
#include "kernel/control/library.h"
#include "kernel/control/simulator.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/timeunits.h"
#include "runsink.h"

namespace simdesk {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel holds one simulator per process.
std::atomic<bool> g_active{false};

// A step aims at this much wall time: short enough that a window follows
// the run, long enough that the stream's end markers cost little.
constexpr auto kStepTarget = std::chrono::milliseconds(100);

// Carriage returns count as blanks, so text with CRLF line ends parses like text with LF. The
// early return matters: substr at npos would throw for an all-blank string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

// All or nothing: out is replaced only when every line parsed, and keeps its old content on an
// error. The split is at the first '=', so "a/b = x=1" gives the path "a/b" and the formula "x=1".
bool ParseStimulators(const std::string& text, std::vector<std::pair<std::string, std::string>>& out,
                      std::string& error) {
    std::vector<std::pair<std::string, std::string>> parsed;
    std::istringstream in(text);
    std::string line;
    // Blank and '#' lines are counted too, so the number in the message is the line's place in the
    // text.
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        // The line is trimmed already, so a path of blanks alone shows up as eq == 0.
        if (eq == std::string::npos || eq == 0 || Trim(line.substr(eq + 1)).empty()) {
            error = fmt::format("stimulator line {}: \"{}\" is not PATH=FORMULA", number, line);
            return false;
        }
        parsed.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    out = std::move(parsed);
    return true;
}

// Items end at a newline or a ';', and empty ones are skipped: "clk; rst = 1;" gives clk without a
// value and rst with "1". Unlike the stimulators, '#' starts no comment here. As there, out
// changes only on success.
bool ParseBreakpoints(const std::string& text, std::vector<Breakpoint>& out, std::string& error) {
    std::vector<Breakpoint> parsed;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, '\n')) {
        std::istringstream parts(item);
        std::string one;
        while (std::getline(parts, one, ';')) {
            one = Trim(one);
            if (one.empty()) continue;
            Breakpoint b;
            const size_t eq = one.find('=');
            // Without an '=', eq is npos and substr takes the whole item as the signal.
            b.signal = Trim(one.substr(0, eq));
            if (eq != std::string::npos) b.value = Trim(one.substr(eq + 1));
            // "PATH=" is refused, because an empty value would otherwise be armed as a breakpoint
            // on a change.
            if (b.signal.empty() || (eq != std::string::npos && b.value.empty())) {
                error = fmt::format("breakpoint \"{}\" is not PATH or PATH=VALUE", one);
                return false;
            }
            parsed.push_back(std::move(b));
        }
    }
    out = std::move(parsed);
    return true;
}

struct Session::Impl {
    Listener* listener = nullptr;
    Setup setup;
    std::unique_ptr<kpc::LibraryElaboration> design;
    std::unique_ptr<simrun::RunSink> sink;
    std::unique_ptr<BSimul> sim;
    std::unique_ptr<plat::TempFile> temp;
    std::filesystem::path results;
    std::vector<TracedSignal> signals;
    // owner is set as soon as this session holds g_active, started only once Start has wholly
    // succeeded. A Start that fails in between can thus still give the flag back.
    bool started = false, owner = false;
    // The run command going on.
    bool running = false, breaking = false, stepping = false;
    // Simulation times in ps: where the run ends, the longest next step, and where the current
    // step began.
    int64_t target = 0, chunk = 0, stepFrom = 0;
    Clock::time_point stepStart{};
    int64_t time = 0;
    int32_t delta = 0;
    std::string failure;
    // The kernel's number for each armed breakpoint, in the order they were armed.
    std::vector<std::pair<int, Breakpoint>> breakpoints;
    bool atBreakpoint = false;
    std::string breakpointText;

    void Notify(void (Listener::*what)()) {
        if (listener) (listener->*what)();
    }
    bool ReadHeader(std::string& error);
    int Arm(const Breakpoint& b, std::string& error);
    void NoteBreakpoint();
    bool IssueStep();
    void AfterStep();
    void EndRun();
    void Teardown();
};

// Fills signals from the stream the sink is writing, so the traces have to be declared before this
// is called.
bool Session::Impl::ReadHeader(std::string& error) {
    eventpipe::IEventsStreamRead* r = eventpipe::CreateStreamRead(results.c_str());
    if (!r) {
        error = fmt::format("{}: the results stream cannot be read: {}", results.string(),
                            eventpipe::LastStreamError());
        return false;
    }
    // Collects the ids of the scalar signals under id, depth first in child order. If 10 is a bus
    // of 11 and 12, and 12 a bus of 13 and 14, the result is 11, 13, 14. The depth limit bounds
    // the recursion, and an id without information adds nothing.
    std::function<void(int, std::vector<int>&, int)> leaves = [&](int id, std::vector<int>& out, int depth) {
        bool bus = false;
        int count = 0, mode = 0;
        int64_t end = 0;
        std::string name;
        if (depth > 64 || !r->GetSignalInfo(id, &bus, &count, name, &mode, &end)) return;
        if (!bus) {
            out.push_back(id);
            return;
        }
        for (int i = 0; i < count; ++i) leaves(r->GetChildSignal(id, i), out, depth + 1);
    };
    for (int i = 0, n = r->GetSignalsCount(); i < n; ++i) {
        int id = r->GetSignal(i);
        // Only signals without a parent get an entry; a child's id is found through its parent's
        // leaves.
        if (eventpipe::GetParent(r, id) >= 0) continue;
        bool bus = false;
        int count = 0, mode = 0;
        int64_t end = 0;
        TracedSignal s;
        if (!r->GetSignalInfo(id, &bus, &count, s.name, &mode, &end)) continue;
        s.type = r->GetSignalTypeString(id);
        leaves(id, s.ids, 0);
        signals.push_back(std::move(s));
    }
    r->Release();
    // The stream declares every signal as a signal: the ports' modes are
    // the design's.
    std::map<std::string, int, plat::NoCaseLess> modes;
    // Paths are matched without regard to case. A port's mode is its place in kModes plus one, so
    // "in" is 1 and "linkage" 5; other declarations keep kModeSignal.
    for (int i = 0, n = BSimul::GetSignalCount(); i < n; ++i) {
        std::string path, type, mode;
        if (!BSimul::GetSignalPath(i, path) || !BSimul::GetSignalDeclaration(i, type, mode)) continue;
        static const char* const kModes[] = {"in", "out", "inout", "buffer", "linkage"};
        int m = eventpipe::kModeSignal;
        for (int k = 0; k < 5; ++k)
            if (plat::EqualNoCase(mode, kModes[k])) m = k + 1;
        modes[path] = m;
    }
    for (TracedSignal& s : signals)
        if (auto it = modes.find(s.name); it != modes.end()) s.mode = it->second;
    return true;
}

// Never steps past the target: with target 1000, time 900 and chunk 400 the step is 100. The start
// time and clock are taken before RunPeriod, since without threads the whole step runs inside that
// call.
bool Session::Impl::IssueStep() {
    const int64_t left = target - time;
    const int64_t step = std::min(chunk, left);
    stepFrom = time;
    stepStart = Clock::now();
    if (!sim->RunPeriod(step)) {
        failure = "the simulator refused to run";
        return false;
    }
    return true;
}

// Call this only when the kernel has finished a step. Time is read first, because the failure and
// breakpoint texts use it.
void Session::Impl::AfterStep() {
    time = BSimul::GetCurrentSimTime(delta);
    const uint16_t status = BSimul::GetStatus();
    if (!sink->Failure().empty())
        failure = fmt::format("{}: the results stream cannot be written: {}", results.string(), sink->Failure());
    else if (status & simstatus::Stopped)
        failure = fmt::format("the simulation stopped on an error at {} ps", time);
    // The listener is told while running is still true, and breaking is tested after that, so a
    // Break from OnAdvanced ends the run here.
    if (status & simstatus::SignalBreakpoint) NoteBreakpoint();
    Notify(&Listener::OnAdvanced);
    // A step that left time where it was also ends the run; otherwise the loop could issue such
    // steps for ever.
    if (!failure.empty() || atBreakpoint || breaking || stepping || time >= target || time <= stepFrom) {
        EndRun();
        return;
    }
    // The next step aims at the same wall time as the target.
    const auto took = Clock::now() - stepStart;
    // Steps of 50 to 400 ms keep the chunk; 30 ms doubles it and 450 ms halves it. The gap between
    // the limits keeps the size from swinging at each step. The bounds prevent overflow and a
    // chunk of 0. The time measured includes OnAdvanced and, with threads, the wait until Poll
    // notices the end.
    if (took < kStepTarget / 2 && chunk < INT64_MAX / 2)
        chunk *= 2;
    else if (took > kStepTarget * 4 && chunk > 1)
        chunk /= 2;
    if (!IssueStep()) EndRun();
}

// A value breakpoint is compared after events, on the signal's own type.
int Session::Impl::Arm(const Breakpoint& b, std::string& error) {
    // Without a value the kernel gets condition 0 and a null value, which NoteBreakpoint words as
    // "changed"; with one it gets condition 4 and the text.
    const int condition = b.value.empty() ? 0 : 4;
    const int number =
        BSimul::SetSignalBreakpoint(b.signal.c_str(), condition, b.value.empty() ? nullptr : b.value.c_str());
    // Refused breakpoints never enter the list, so each entry has a number the kernel accepted.
    if (number < 0) {
        error = b.value.empty() ? fmt::format("breakpoint {}: no such signal", b.signal)
                                : fmt::format("breakpoint {}={}: no such signal, or the value does not fit it",
                                              b.signal, b.value);
        return -1;
    }
    breakpoints.emplace_back(number, b);
    return number;
}

// The run stopped at the time step in which breakpoints matched: which.
void Session::Impl::NoteBreakpoint() {
    // Set even if no match can be named below, since AfterStep ends the run on this flag.
    atBreakpoint = true;
    // One text a breakpoint; the process that caused it when it was one.
    std::map<int, std::set<std::string>> causes;
    BMatchedSignalBreakpointIterator it;
    while (const BMatchedSignalBreakpointInfo* m = it.Next()) causes[m->number].insert(m->processPath);
    std::string text;
    // The text follows the order of arming, not of matching, for example "clk changed, rst = 1 (by
    // /tb/p)" before the time. A process is named only if it is the single cause and its path is
    // not empty.
    for (const auto& [number, b] : breakpoints) {
        auto c = causes.find(number);
        if (c == causes.end()) continue;
        if (!text.empty()) text += ", ";
        text += b.value.empty() ? b.signal + " changed" : b.signal + " = " + b.value;
        if (c->second.size() == 1 && !c->second.begin()->empty()) text += " (by " + *c->second.begin() + ")";
    }
    breakpointText = fmt::format("{} at {}", text.empty() ? std::string("a breakpoint") : text,
                                 plat::FormatTimeSpaced(time));
}

// The flags fall before the call, so inside OnRunEnded IsRunning is already false and ValueText no
// longer refuses because of the run.
void Session::Impl::EndRun() {
    running = breaking = stepping = false;
    Notify(&Listener::OnRunEnded);
}

// The order counts: the simulator holds a raw pointer to the sink, and the kernel one to the
// design, so each user goes before what it uses. The flag is released last, so no other session
// starts on a kernel still in use. The owner tests keep a session that never took the flag from
// clearing another's. A second call does nothing. The temporary file is left, so results outlive
// Stop.
void Session::Impl::Teardown() {
    sim.reset();
    if (sink) sink->Close();
    sink.reset();
    if (owner) kpc::SetElaboration(nullptr);
    design.reset();
    if (owner) g_active.store(false);
    owner = false;
}

Session::Session(Listener* listener) : impl_(std::make_unique<Impl>()) { impl_->listener = listener; }

// Stop may call the listener, which therefore has to outlive the session. Teardown after it finds
// nothing left to do.
Session::~Session() {
    Stop();
    impl_->Teardown();
}

// The checks before the flag is taken leave the last simulation's state readable; after that
// point, each failure goes through fail, which undoes what was built.
bool Session::Start(const Setup& setup, std::string& error) {
    Impl& m = *impl_;
    if (m.started) {
        error = "a simulation is running already: end it first";
        return false;
    }
    if (setup.libraries.empty() || setup.top.empty()) {
        error = "no library folder or no top unit was given";
        return false;
    }
    for (const auto& [name, folder] : setup.libraries) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            error = fmt::format("{}: no such library folder", folder);
            return false;
        }
    }
    bool expected = false;
    // Test and set in one operation, so two sessions starting at once cannot both get the kernel.
    if (!g_active.compare_exchange_strong(expected, true)) {
        error = "another simulation is running in this program: end it first";
        return false;
    }
    m.owner = true;
    m.setup = setup;
    m.signals.clear();
    m.failure.clear();
    m.breakpoints.clear();
    m.atBreakpoint = false;
    m.breakpointText.clear();
    m.time = 0;
    m.delta = 0;
    // "work.tb" means unit tb in library work; a plain "tb" is looked for in the first library
    // listed.
    std::string library = setup.libraries.front().first, unit = setup.top;
    if (size_t dot = setup.top.find('.'); dot != std::string::npos) {
        library = setup.top.substr(0, dot);
        unit = setup.top.substr(dot + 1);
    }
    // why may be error itself, and the assignment then changes nothing. The temporary file goes
    // only after Teardown has closed the sink writing to it.
    auto fail = [&](const std::string& why) {
        error = why;
        m.Teardown();
        m.temp.reset();
        return false;
    };
    m.design = std::make_unique<kpc::LibraryElaboration>();
    if (!m.design->Load(setup.libraries, library, unit, error)) return fail(error);
    if (setup.results.empty()) {
        m.temp = std::make_unique<plat::TempFile>("simdesk", ".evs");
        if (!m.temp->valid()) return fail("no temporary file could be made for the results stream");
        m.results = m.temp->path();
    } else {
        m.results = setup.results;
    }
    eventpipe::IEventsStreamWrite* writer = eventpipe::CreateStreamWrite(m.results.c_str());
    if (!writer)
        return fail(fmt::format("{}: the results stream cannot be written: {}", m.results.string(),
                                eventpipe::LastStreamError()));
    m.sink = std::make_unique<simrun::RunSink>(writer);
    // BSimul is given only names, so the design has to be registered before it is constructed.
    kpc::SetElaboration(m.design.get());
    const int32_t priority = setup.threaded ? 2 : BSimul::kNoThreadPriority;
    m.sim = std::make_unique<BSimul>(unit.c_str(), "", library.c_str(), unit.c_str(), "", "", 0, 0, 0x100, "",
                                     m.sink.get(), priority, "", nullptr, 0, 10000);
    if (!(BSimul::GetStatus() & simstatus::Ready))
        return fail(fmt::format("{}: the design could not be elaborated", setup.top));
    for (const auto& [path, formula] : setup.stimulators)
        if (!BSimul::SetStimulator(path.c_str(), formula.c_str(), 0, 1))
            return fail(fmt::format("stimulator {}={}: no such signal, or the formula does not fit it", path,
                                    formula));
    for (const Breakpoint& b : setup.breakpoints)
        if (m.Arm(b, error) < 0) return fail(error);
    // Trace comes before ReadHeader, which reads back the signals declared in the stream.
    if (!m.sink->Trace(setup.traces, error)) return fail(error);
    if (!m.ReadHeader(error)) return fail(error);
    m.time = BSimul::GetCurrentSimTime(m.delta);
    m.started = true;
    m.Notify(&Listener::OnStarted);
    return true;
}

// Without threads this returns when the run is over, with threads once the first step is issued.
// True means only that the run began; Failure tells how it went.
bool Session::Run(int64_t period) {
    Impl& m = *impl_;
    if (!m.started || m.running || period <= 0) return false;
    if (BSimul::GetStatus() & (simstatus::Stopped | simstatus::Running)) return false;
    m.failure.clear();
    m.atBreakpoint = false;
    m.breakpointText.clear();
    // Saturates instead of overflowing: a period too long for the time left runs to INT64_MAX.
    m.target = m.time > INT64_MAX - period ? INT64_MAX : m.time + period;
    // Starts with a tenth of the period, at least 1, since a period of 5 would give 0; AfterStep
    // then adapts it.
    m.chunk = std::max<int64_t>(period / 10, 1);
    m.running = true;
    m.breaking = m.stepping = false;
    if (!m.IssueStep()) {
        m.EndRun();
        return false;
    }
    if (!m.setup.threaded) {
        // The step ran in this thread: go on until the run is over.
        while (m.running) m.AfterStep();
    }
    return true;
}

// Takes an absolute time; the present or a past one is refused. Run adds the current time back, so
// the target is exactly the time given.
bool Session::RunTo(int64_t time) {
    if (time <= impl_->time) return false;
    return Run(time - impl_->time);
}

int Session::SetBreakpoint(const Breakpoint& breakpoint, std::string& error) {
    Impl& m = *impl_;
    if (!m.started || m.running) {
        error = "breakpoints are set while a simulation is loaded and not running";
        return -1;
    }
    const int number = m.Arm(breakpoint, error);
    // Kept in the setup as well, so that Restart arms it again.
    if (number >= 0) m.setup.breakpoints.push_back(breakpoint);
    return number;
}

bool Session::ClearBreakpoint(int number) {
    Impl& m = *impl_;
    if (!m.started || m.running) return false;
    for (auto it = m.breakpoints.begin(); it != m.breakpoints.end(); ++it) {
        if (it->first != number) continue;
        // If the kernel refuses, both lists stay as they are.
        if (!BSimul::ClearSignalBreakpoint(number)) return false;
        // A restart no longer sets it either.
        auto& kept = m.setup.breakpoints;
        for (auto k = kept.begin(); k != kept.end(); ++k)
            if (k->signal == it->second.signal && k->value == it->second.value) {
                // Removes one entry only, so an equal breakpoint armed twice survives a restart
                // once. The loop reads it->second, hence the erase from breakpoints comes after
                // it.
                kept.erase(k);
                break;
            }
        m.breakpoints.erase(it);
        return true;
    }
    return false;
}

const std::vector<std::pair<int, Breakpoint>>& Session::Breakpoints() const { return impl_->breakpoints; }
bool Session::StoppedAtBreakpoint() const { return impl_->atBreakpoint; }
const std::string& Session::BreakpointText() const { return impl_->breakpointText; }

// A single kernel step goes through AfterStep like a run, but stepping makes it end there, so
// chunk plays no part. With threads, Poll or Wait has to pick up the end.
bool Session::Step() {
    Impl& m = *impl_;
    if (!m.started || m.running) return false;
    if (BSimul::GetStatus() & (simstatus::Stopped | simstatus::Running)) return false;
    m.failure.clear();
    m.atBreakpoint = false;
    m.breakpointText.clear();
    m.running = m.stepping = true;
    m.target = m.time;
    m.stepFrom = m.time;
    if (!m.sim->StepInto()) {
        m.failure = "the simulator refused to step";
        m.EndRun();
        return false;
    }
    if (!m.setup.threaded) m.AfterStep();
    return true;
}

// Only a request: the run is over when AfterStep has seen breaking and called EndRun.
void Session::Break() {
    Impl& m = *impl_;
    if (!m.running) return;
    m.breaking = true;
    BSimul::SoftBreak();
}

// The setup includes breakpoints set or cleared since Start. Stop closes the sink before the
// temporary file is dropped. If Start fails, the session stays ended.
bool Session::Restart(std::string& error) {
    Setup setup = impl_->setup;
    Stop();
    impl_->temp.reset();
    return Start(setup, error);
}

// A run is waited out first, because Teardown destroys the simulator it uses. The listener thus
// gets OnRunEnded before OnEnded.
void Session::Stop() {
    Impl& m = *impl_;
    if (!m.started) return;
    if (m.running) {
        Break();
        Wait();
    }
    m.started = false;
    m.Teardown();
    m.Notify(&Listener::OnEnded);
}

// Returns whether the run is still going. It does not block on a kernel step; once one is
// finished, AfterStep issues the next from the calling thread.
bool Session::Poll() {
    Impl& m = *impl_;
    if (!m.running) return false;
    if (BSimul::GetStatus() & simstatus::Running) return true;
    m.AfterStep();
    return m.running;
}

void Session::Wait() {
    // Sleeps only while a step is under way, so a finished one is followed up at once.
    while (Poll())
        if (BSimul::GetStatus() & simstatus::Running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool Session::IsStarted() const { return impl_->started; }
bool Session::IsRunning() const { return impl_->running; }
int64_t Session::Time() const { return impl_->time; }
int32_t Session::Delta() const { return impl_->delta; }
const std::filesystem::path& Session::ResultsPath() const { return impl_->results; }
const std::vector<TracedSignal>& Session::Signals() const { return impl_->signals; }
const Setup& Session::CurrentSetup() const { return impl_->setup; }
const std::string& Session::Failure() const { return impl_->failure; }

// Case matters here, unlike in the mode lookup. The pointer holds until the next Start clears the
// signals.
const TracedSignal* Session::FindSignal(const std::string& name) const {
    for (const TracedSignal& s : impl_->signals)
        if (s.name == name) return &s;
    return nullptr;
}

// Each id is followed by a space, the last too: ids 3 and 4 give "3 4 ". An unknown name gives an
// empty text.
std::string Session::HandlesText(const std::string& name) const {
    const TracedSignal* s = FindSignal(name);
    if (!s) return {};
    std::string text;
    for (int id : s->ids) text += fmt::format("{} ", id);
    return text;
}

// Asks the kernel, not the stream, for the present value, and so is refused during a run, when a
// threaded step may be changing it.
bool Session::ValueText(const std::string& name, std::string& value) const {
    if (!impl_->started || impl_->running) return false;
    return BSimul::GetCurrentSignalValue(name.c_str(), value) != 0;
}

}  // namespace simdesk
