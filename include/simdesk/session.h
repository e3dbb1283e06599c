// A simulation run inside the desktop: the design of a library folder
// elaborated, simulated by the kernel's simulator object on its own thread,
// its traced signals written as an event stream (as simrun writes them)
// that waveform windows read while the run goes on.  A run command is cut
// into steps; after each step the stream ends at a complete time and the
// listener hears of it on the caller's (user-interface) thread.
//
//   simdesk::Setup setup{{{"work", "out/lib"}}, "upcount", {{"upcount/clk", "0 0ns, 1 5ns -r 10ns"}}};
//   simdesk::Session session(&listener);
//   session.Start(setup, error);   // elaborated, traced, listener.OnStarted
//   session.Run(1000000);          // 1 us from now, in steps
//   ... session.Poll() from a timer: listener.OnAdvanced after each step
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace simdesk {

// A signal breakpoint: the run stops at the end of the time step in which
// the signal has an event (`value` empty) or takes the value (a value text
// of its type, compared after events: "1", "0101", "TRUE").
struct Breakpoint {
    std::string signal;
    std::string value;
};

struct Setup {
    // Library folders as {name, folder}; the first is the top's library
    // unless `top` names one ("LIB.UNIT").
    std::vector<std::pair<std::string, std::string>> libraries;
    std::string top;
    // Stimulators as {path, formula} (wiretools' formulas, "0 0ns, 1 5ns -r 10ns").
    std::vector<std::pair<std::string, std::string>> stimulators;
    // Signals to trace; empty: every signal of the design.
    std::vector<std::string> traces;
    // Signal breakpoints, set at Start (and again at a restart).
    std::vector<Breakpoint> breakpoints;
    // The results stream; empty: a temporary file that goes with the session.
    std::filesystem::path results;
    // false: every command runs in the caller's thread (tests, scripts).
    bool threaded = true;
};

// Parses the text form of a setup's stimulators: one "PATH=FORMULA" a line
// (blank lines and lines starting with '#' are skipped).  False with the
// line at fault in `error`.
bool ParseStimulators(const std::string& text, std::vector<std::pair<std::string, std::string>>& out,
                      std::string& error);

// Parses breakpoints as the panel writes them: "PATH" or "PATH=VALUE",
// separated by ';' or line feeds.  False with the item at fault in `error`.
bool ParseBreakpoints(const std::string& text, std::vector<Breakpoint>& out, std::string& error);

// What a session reports; called on the thread that calls Start, Run and
// Poll.
class Listener {
public:
    virtual ~Listener() = default;
    // The design is elaborated and traced: the results stream can be opened.
    virtual void OnStarted() {}
    // A step ended: the stream holds every event up to Time().
    virtual void OnAdvanced() {}
    // A run command ended (its time was reached, a break, an error).
    virtual void OnRunEnded() {}
    // The session is over: its stream will not grow any more.
    virtual void OnEnded() {}
};

// One traced signal as the stream declares it.
struct TracedSignal {
    std::string name;     // "upcount/q"
    std::string type;     // its type-information text
    std::vector<int> ids; // the stream ids of its scalars, left to right
    int mode = 0;         // its port mode as the stream declares it (1 in, 2 out, 3 inout, ...; 0 none)
};

class Session {
public:
    explicit Session(Listener* listener = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Elaborates and traces; false with the reason (the session stays
    // unstarted).  One session of the process may be started at a time.
    bool Start(const Setup& setup, std::string& error);
    // Runs `period` ps from now; false when the simulator refuses (no
    // session, a run going on, a stopped simulator).
    bool Run(int64_t period);
    // Runs until the absolute time `time` (ps); false as Run, and when the
    // time is not after the present one.
    bool RunTo(int64_t time);
    // One statement of process code (the kernel's step into).
    bool Step();
    // Asks the run going on to stop at the end of the current time.
    void Break();
    // Sets a breakpoint in the running simulation (and in the setup a
    // restart loads again); its number, or -1 with the reason.
    int SetBreakpoint(const Breakpoint& breakpoint, std::string& error);
    bool ClearBreakpoint(int number);
    // The breakpoints set, by number.
    const std::vector<std::pair<int, Breakpoint>>& Breakpoints() const;
    // Whether the last run command ended at a breakpoint, and the text of
    // what matched ("upcount/q = 0101 at 45 ns").
    bool StoppedAtBreakpoint() const;
    const std::string& BreakpointText() const;
    // Ends this simulation and starts the same setup again from time 0.
    bool Restart(std::string& error);
    // Ends the simulation: the stream is completed and closed.
    void Stop();

    // Notices the end of a step started on the simulator's thread and
    // starts the next; returns whether a run is still going on.  Without a
    // thread, runs finish inside Run and Poll does nothing.
    bool Poll();
    // Polls until the run going on ends (for programs without a timer).
    void Wait();

    bool IsStarted() const;
    bool IsRunning() const;
    // The time up to which the stream is complete.
    int64_t Time() const;
    int32_t Delta() const;
    const std::filesystem::path& ResultsPath() const;
    const std::vector<TracedSignal>& Signals() const;
    const TracedSignal* FindSignal(const std::string& name) const;
    // The traced scalars' stream ids as text ("0 1 2 ").
    std::string HandlesText(const std::string& name) const;
    // The present value of a traced signal as the kernel writes it.
    bool ValueText(const std::string& name, std::string& value) const;
    const Setup& CurrentSetup() const;
    // What went wrong in the last run (a stopped simulator, a stream that
    // could not be written); empty when nothing did.
    const std::string& Failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace simdesk
