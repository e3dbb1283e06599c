// Simulator control's process-wide state: one context object made of
// part-owned structs, with one default instance.  The simulator object, the
// results adapter, the lookups, the stimulators, the breakpoints, the
// co-simulation bus and its external simulators and SDF back-annotation each
// keep their own struct; the status word itself is the engine's (kpe::RunStatus
// and its kin in kernel/enginecontrol.h), an atomic that both threads change
// bit by bit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "breakpoints.h"
#include "cosim.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "sdf_state.h"
#include "stimulators.h"

namespace kpc {

class SimThread;
class SliceOutput;
class KernelOutput;
class Elaboration;
class CosimLink;
class CosimComponent;

struct SimulatorState {
    eventpipe::IEventsStreamWrite* sink = nullptr;
    std::unique_ptr<SimThread> thread;
    std::unique_ptr<KernelOutput> output;
    int32_t priority = 0;
    std::string texts[6];
    uint16_t runFlags1 = 0, runFlags2 = 0;
    uint16_t runFlags = 0;  // OR of the two, kept for restarts
    int64_t kept = 0;
    std::string resultsFile;
    std::string pathBlock;
    std::string executorPaths;  // the PATH= line, once asked
    SDFDATA* sdf = nullptr;
    int32_t sdfCount = 0;
    std::thread sdfThread;  // the SDF load of construction
    // The construction's SDF requests, kept (texts too) to load them again
    // after a restart, which brings back the generics' initial values.
    std::vector<SDFDATA> sdfRequests;
    std::vector<std::string> sdfTexts;
    int64_t savedTime = 0;
    int32_t deltaLimit = 0x7FFFFFFF;
    // PrepareEverySignalPaths: the paths of every signal object, made by a
    // thread of their own from the construction's elaboration while the
    // kernel starts, until TraceEverySignal takes them (or the simulator
    // goes).
    bool prepareEverySignalPaths = false;
    uint32_t prepareFromSignals = 0;
    struct PreparedPaths {
        std::thread thread;
        SignalPathSpans spans;
        SignalPathSources sources;
        SignalPaths paths;
        bool failed = false;  // they could not be made (no memory)
        ~PreparedPaths() {
            if (thread.joinable()) thread.join();
        }
    };
    std::unique_ptr<PreparedPaths> preparedPaths;
    std::string gotoFile;           // RunToLine's file, copied
    char* gotoFileCopy = nullptr;  // its copy in the model arena, for the goto-line record
    bool constructed = false;
    bool elaborated = false;   // elaboration was asked to fill the tables
    bool modelBuilt = false;   // elaboration filled the tables
    bool kernelReady = false;  // the kernel's initialisation succeeded
    std::atomic<int32_t> focusedProcess{-1};
    std::atomic<uint8_t> runHealthy{0};
    // The time the simulation thread last announced, for progress lines.
    std::atomic<int64_t> progressTime{0};
};

// Components that join the co-simulation bus (CBS_): their list and
// command, whether their connection waits for stable inputs, and how many
// of those are not stable yet.
struct CbsState {
    std::vector<CBSComponent> components;
    std::string command;
    bool connectPending = false;
    uint32_t unstable = 0;
};

// The external simulators of co-simulation and the readers of each linked
// scalar (KP_Info::cosim holds index + 1).
struct ExternalSimulators {
    std::vector<std::unique_ptr<ExternalSimulator>> simulators;
    std::vector<std::vector<CosimInput>> links;
    bool trace = false;
    std::chrono::milliseconds timeout{60000};
};

struct ControlContext {
    SimulatorState sim;
    SliceOutput* results = nullptr;  // sliceOutput
    LookupState lookup;
    BreakpointSet breakpoints;
    std::map<uint32_t, Stimulator> stimulators;  // by scalar
    Elaboration* elaboration = nullptr;          // the installed elaboration (SetElaboration)
    // Co-simulated components: the installed link, and the components that
    // joined before it.
    CosimLink* cosim = nullptr;
    std::vector<CosimComponent*> cosimPending;
    CbsState cbs;
    ExternalSimulators externals;
    SdfState sdf;  // back-annotation
    std::atomic<bool> flushError{false};          // the results file could not be written
    std::string batchResultsFile = "eventpipe.evs";  // the batch entry's event stream
    std::string fileDescription;  // a file variable's description (GetAdditionalVariableInfo)
};

extern ControlContext control;

// Status word operations (atomic, each touching only its own bits).
uint32_t Status();
void SetStatusBits(uint32_t bits);
void ClearStatusBits(uint32_t bits);
void AssignStatus(uint32_t word);

}  // namespace kpc
