// BSimul: the object through which a host drives the kernel.  It constructs
// the simulator for an elaborated design, runs, steps, breaks and restarts
// it on the kernel's own simulation thread (or, with the priority
// kNoThreadPriority, in the caller's thread), reads the status word and the
// current time, traces signals, sets stimulators and breakpoints.  All of
// its state is the kernel's: there is one simulator per process, and the
// object carries no data of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eventpipe {
class IEventsStreamWrite;
}

// Bits of the status word (GetStatus).
namespace simstatus {
enum : uint32_t {
    Running = 0x0001,
    Ready = 0x0002,
    Stopped = 0x0004,
    Finished = 0x0008,
    Terminating = 0x0010,
    HardBreak = 0x0020,
    SoftBreak = 0x0040,
    Acknowledged = 0x0080,
    SignalBreakpoint = 0x0100,
    CodeBreakpoint = 0x1000,
};
}

// One SDF back-annotation request, or (first word 1) a connection request
// for an external simulator.
struct SDFDATA {
    int32_t selection = 0;
    int32_t quiet = 0;
    const char* file = nullptr;    // SDF file, or the external simulator's command line
    const char* region = nullptr;  // region path
};

struct BSignalInfo;

class XLocalInfoForProcess;

class BSimul {
public:
    // Priority that asks for no simulation thread: commands run in the
    // caller's thread.
    static constexpr int32_t kNoThreadPriority = 0x1200;

    // Texts 1 to 6 describe the design (kept, not read).  resultsFile is the
    // results adapter's file (created empty, written by nobody); sink
    // receives the results and must not be null (a null sink leaves the
    // simulator stopped with a message).  pathBlock: lines separated by
    // line feeds, one of them "PATH=...".  The outcome is in the status
    // word: Ready, or Stopped when initialisation failed.
    BSimul(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5, const char* t6,
           uint16_t runFlags1, int64_t kept, uint16_t runFlags2, const char* resultsFile,
           eventpipe::IEventsStreamWrite* sink, int32_t priority, const char* pathBlock, SDFDATA* sdf, int32_t sdfCount,
           int32_t deltaLimit);
    ~BSimul();
    BSimul(const BSimul&) = delete;
    // Copies nothing: the object has no state of its own.
    BSimul& operator=(const BSimul&) { return *this; }

    // Run commands: 1 once the simulation thread has acknowledged the run
    // (without a thread, once the run is over); 0 when refused.
    int RunCont();
    int RunPeriod(int64_t period);
    int RunToTime(int64_t time);
    int RunToLine(const char* file, unsigned line);
    int StepInto();
    int StepOver();
    int StepOut();

    int HardBreak();
    static int SoftBreak();
    static uint16_t GetStatus();
    int Restart();

    static int RefreshSimTimeAfterNothingLeftToDo(int64_t time, int unused);
    static int64_t GetCurrentSimTime(int& delta);
    static void SetCurrentSimTime(int64_t time);
    // The time the running simulation last reached; safe while a run is in
    // progress (for progress lines).
    static int64_t GetProgressTime();

    static void WriteToLog(const char* text);
    static const char* GetMSDOSPaths();
    static const char* GetMSDOSPathsForExecutor();
    static int SDFLoad(SDFDATA* requests, int count);

    int GetCurrentFile(std::string& file);
    int GetCurrentLine(int& line);
    static int GetCurrentProcessPath(std::string& path);

    // `list`: the traced scalars' numbers as text, "%d " each.
    static int TraceSignal(const char* path, std::string& list);
    // The traced scalars' numbers.
    static int TraceSignal(const char* path, std::vector<int>& scalars);
    // Traced signals: each one's path and the scalars traced for it, packed
    // (a large netlist has hundreds of thousands): the paths in one text,
    // each followed by a NUL, the scalars in one list.
    struct TracedObjects {
        std::string text;
        std::vector<size_t> pathAt{0};  // by signal: where its path starts; one entry more: the end
        std::vector<int> scalars;
        std::vector<uint32_t> scalarsAt{0};  // by signal: its first in `scalars`; one entry more: the end
        size_t Count() const { return pathAt.size() - 1; }
        std::string_view Path(size_t i) const { return {text.data() + pathAt[i], pathAt[i + 1] - pathAt[i] - 1}; }
        const char* PathText(size_t i) const { return text.data() + pathAt[i]; }
        std::span<const int> Scalars(size_t i) const {
            return {scalars.data() + scalarsAt[i], size_t(scalarsAt[i + 1] - scalarsAt[i])};
        }
        void Add(std::string_view path, std::span<const int> traced) {
            text += path;
            text += '\0';
            pathAt.push_back(text.size());
            scalars.insert(scalars.end(), traced.begin(), traced.end());
            scalarsAt.push_back(uint32_t(scalars.size()));
        }
    };
    // Traces every signal object in index order as TraceSignal does with
    // each object's path (GetSignalPath), and gives each path with the
    // scalars traced for it.  An object whose path names it alone is traced
    // without looking the path up (a large design's every signal costs
    // little more than its one output); the few others take the lookup.  0
    // at the first object that cannot be traced, whose path is then the
    // last of `traced` with no scalars; the objects before it stay traced.
    static int TraceEverySignal(TracedObjects& traced);
    // Before construction: a TraceEverySignal will follow it, so the paths
    // of every signal object are made while the kernel starts, on a thread
    // of their own, when the design has at least `fromSignals` signal
    // objects (by default as many as pay for the thread).  Kept until
    // changed.
    static constexpr uint32_t kPrepareFromSignals = 20000;
    static void PrepareEverySignalPaths(bool on, uint32_t fromSignals = kPrepareFromSignals);
    static int UntraceSignal(const char* path, std::string& list);
    static int GetCurrentSignalValue(const char* path, std::string& value);
    static int GetCurrentSignalValue(const char*, int, std::string&) { return 0; }
    static int GetVariableValue(const char* path, std::string& value);
    // The type text, value, last value and last event of a signal; the type
    // text and value of a variable (an access value followed with
    // `dereference`).  The int arguments have no effect.
    static bool GetAdditionalSignalInfo(const char* path, int unused, BSignalInfo& info);
    static bool GetAdditionalVariableInfo(const char* path, int unused, BSignalInfo& info, bool dereference);
    static bool DisplayDrivers(const char* path);
    static bool SetBreakSeverity(int severity);
    static void SetFilterSeverity(bool note, bool warning, bool error, bool failure);
    static void SetPrintingInfoAboutAssertion(bool on);
    static bool SetSynopsysMessagesOn(bool) { return false; }
    static bool TestFunction(void* line);
    static int CheckForHardBreak();
    static int CheckForSoftBreak();

    static int IsBreakpoint(unsigned line, const char* file);
    static int ToggleBreakpoint(unsigned line, const char* file);
    static void ClearAllBreakpoints();
    static int ProcessSetFocus(int process);
    static int32_t FocusedProcess();
    static int SaveMilestone(const char*) { return 0; }
    static int LoadMilestone(const char*, int) { return 0; }

    // The number of scalar signals, and the full path of one of them (the
    // object's path and the selector of the scalar: "top/q(3)"); the ids
    // of the results stream are these scalar numbers.
    static int GetScalarCount();
    // The number of signal objects, and the path of one ("top/q").
    static int GetSignalCount();
    static int GetSignalPath(int object, std::string& path);
    static int GetScalarPath(int scalar, std::string& path);
    // A signal object's type as VHDL writes it ("STD_LOGIC",
    // "STD_LOGIC_VECTOR(7 downto 0)") and its port mode ("in", "out",
    // "inout", "buffer", "linkage"; empty for a signal that is no port).
    static int GetSignalDeclaration(int object, std::string& type, std::string& mode);

    static int SetStimulator(const char* path, const char* formula, int64_t time, unsigned short kind);
    static int DeleteStimulator(const char* path);
    // Attaches `info` to the saved stack of the process the path names;
    // false when it names none.
    static bool GetProcessLocalInfo(const char* path, XLocalInfoForProcess& info);
    static bool GetCurrentScalarForcingValue(int64_t* value, bool& oneWord, int scalar);

    static int SetSignalBreakpoint(const char* path, int condition, const char* value);
    static int ClearSignalBreakpoint(int number);
    static int SetProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file);
    static int ClearProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file);
    static int ToggleProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file);
};

// The batch entry: elaborates (a3 names the project; configuration a5, or
// the unit pair a4 and a6), runs for `time` (-1: until nothing is left) with
// the results written as an event stream to the batch results file, and
// answers 1 when the run ended cleanly.
int KProbot(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6,
            int64_t time, SDFDATA* sdf, int sdfCount);
// Where KProbot writes its event stream ("eventpipe.evs" in the working
// folder until set); the simulator's results file, "SimHis.lst", is created
// empty beside it.
void KP_SetBatchResultsFile(const char* path);
const char* KP_GetBatchResultsFile();
