// BSimul: construction and initialisation of the kernel, the simulation
// thread and its handshake, the run commands, breaks, restart, tracing and
// the small members that forward to the other parts.
#include "kernel/control/simulator.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "breakpoints.h"
#include "kernel/enginecontrol.h"
#include "kernel/engine.h"
#include "kernel/executionlayer.h"
#include "cosim.h"
#include "drivers.h"
#include "eventpipe/eventpipe.h"
#include "hostcore/hostcore.h"
#include "journal/journal.h"
#include "kernel/builtins/cellprocs.h"
#include "kernel/builtins/engine_binding.h"
#include "kernel/builtins/textio.h"
#include "kernel/builtins/vital_entries.h"
#include "kernel/builtins/vhdlfiles.h"
#include "kernel/control/elaboration.h"
#include "kernel/managers.h"
#include "lookup.h"
#include "kernel/enginemessages.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "results.h"
#include "sdf.h"
#include "simprep2/simprep2.h"
#include "state.h"
#include "stimulators.h"
#include "thread.h"
#include "values.h"

namespace kpc {

ControlContext control;

uint32_t Status() { return kpe::RunStatus(); }
void SetStatusBits(uint32_t bits) { kpe::SetRunStatusBits(bits); }
void ClearStatusBits(uint32_t bits) { kpe::ClearRunStatusBits(bits); }
void AssignStatus(uint32_t word) { kpe::AssignRunStatus(word); }

void KP_ReportModelKinds();

namespace {
using namespace simstatus;

// Run command words.
namespace cmd {
enum : uint16_t { Cont = 4, ToLine = 8, Period = 20, ToTime = 36, StepInto = 69, StepOver = 137, StepOut = 257 };
}

constexpr const char* kNoStepping = "No process code can be stepped: the design has built-in processes only.";

Elaboration* Elab() { return CurrentElaboration(); }

bool Threaded() { return control.sim.thread != nullptr; }

// One run of the dispatcher; false when a fatal error ended it.
bool GuardedRun() {
    KP_ClearMatchedSignalBreakpointsOfRun();
    try {
        kpe::KP_RunSimulation();
    } catch (const kpe::C_FatalError&) {
        SetStatusBits(Stopped);
        return false;
    }
    KP_EvaluateSignalBreakpoints();
    return true;
}

void AfterRun() {
    if (!(Status() & HardBreak)) kpe::KP_ClearBreakRequest();
}

// Ends the results stream after a run, with the changes still gathered.
void EndResults() {
    if (control.results) control.results->FlushChanges();
    control.sim.sink->End();
}

int ThreadBody(SimThread& th) {
    SimulatorState& s = control.sim;
    if (Status() & HardBreak) return 1;
    SetStatusBits(Running | Acknowledged);
    s.runHealthy = 1;
    th.Notify();
    try {
        for (;;) {
            s.sink->Reopen();
            if (!GuardedRun()) {
                // A fatal error ends the thread: it was reported where it
                // was raised.
                s.runHealthy = 0;
                EndResults();
                ClearStatusBits(Running);
                return 0;
            }
            AfterRun();
            EndResults();
            if (Status() & HardBreak) {
                ClearStatusBits(Running);
                return 1;
            }
            th.Suspend([] { ClearStatusBits(Running); });
            SetStatusBits(Running | Acknowledged);
            ClearStatusBits(SoftBreak);
            th.Notify();
            if (Status() & HardBreak) {
                ClearStatusBits(Running);
                return 1;
            }
        }
    } catch (...) {
        if (control.results) control.results->FlushChanges();
        kpe::KP_PrintError(17);
        kpe::KP_WriteMessageWithTime(18, kpe::CurrentTime());
        kpe::KP_WriteMessage(19);
        ClearStatusBits(Running);
        SetStatusBits(Stopped);
        s.runHealthy = 0;
        return 0;
    }
}

// Resumes the thread (or runs in the caller's thread) for the command
// written before; 1 when the run began (or, without a thread, ended).
int IssueRunCommand() {
    SimulatorState& s = control.sim;
    if (Threaded()) {
        if (s.thread->Resume() != 1) return 0;
        s.thread->WaitFor([] { return (Status() & Acknowledged) != 0; });
        // The thread acknowledges before it runs; one that ended instead
        // did not take the command.
        if (!(Status() & Acknowledged)) return 0;
        ClearStatusBits(Acknowledged);
        return 1;
    }
    if (s.priority != BSimul::kNoThreadPriority) return 0;
    SetStatusBits(Running);
    ClearStatusBits(SoftBreak);
    s.sink->Reopen();
    bool ok = GuardedRun();
    AfterRun();
    EndResults();
    ClearStatusBits(Running);
    return ok ? 1 : 0;
}

bool Usable() {
    // Commands need a built model and a live simulation thread (or none).
    if (!control.sim.constructed || !control.sim.kernelReady) return false;
    if (Threaded() && control.sim.thread->Ended()) return false;
    return !(Status() & HardBreak);
}

bool HasProcessCode() {
    const kpe::ModelTables& t = kpe::BoundTables();
    for (uint32_t p = 0, n = t.Count(KP_ObjectTotal::Processes); p < n; ++p)
        if (!(t.processes[p].flags & kproc::Builtin)) return true;
    return false;
}

void StepCommand(uint16_t command) {
    kpe::SetRunCommand(command);
    kpe::SetStopTime(kNoTime);
    kpe::KP_SetBreakPending();
}

// The built-in packages' model-bound hook (the cells' gate network).
void ModelBound() {
    std::string note;
    kpe::NotifyBuiltinsModelBound(note);
    if (!note.empty()) Q27log_PrintFormattedString(7, "Kernel", "", note.c_str());
}

// The SDF load of construction, on its own thread or the caller's.
void SdfLoadBody() {
    SimulatorState& s = control.sim;
    const int ok = LoadSdfRequests(s.sdf, s.sdfCount);
    if (ok) ModelBound();
    // Whoever waits for Running to clear finds the outcome set and, when
    // it is Ready, the notice written.
    if (ok) {
        kpe::KP_WriteMessage(kpe::msg::kInitDone);
        s.kernelReady = true;
        SetStatusBits(Ready);
    } else {
        s.kernelReady = false;
        SetStatusBits(Stopped);
    }
    ClearStatusBits(Running);
}

// The prepared paths dropped, their thread ended.
void DropPreparedPaths() { control.sim.preparedPaths.reset(); }

// The paths of every signal object of the model just built, made on a
// thread of their own while the kernel starts: the kernel's start does not
// change the elaboration's names (they stay until the model is cleared,
// after DropPreparedPaths).  The spans, whose region texts the elaboration
// may make as they are asked, are asked on this thread; where the spans
// hold every object, the thread asks the names of each span's objects and
// puts the sources together itself, else they are put together here.
void PreparePaths() {
    DropPreparedPaths();
    if (SignalObjectCount() < control.sim.prepareFromSignals) return;
    auto p = std::make_unique<SimulatorState::PreparedPaths>();
    SimulatorState::PreparedPaths* made = p.get();
    try {
        KP_SignalPathSpans(p->spans);
        const bool sourcesThere = p->spans.whole;
        if (sourcesThere) {
            // Their room taken here, in this thread's heap, where it is
            // given back when the paths are taken and serves the trace's
            // set-up after them: the thread only writes it.
            p->sources.runs.reserve(p->spans.spans.size() + 1);
            p->sources.regions.reserve(p->spans.regionBytes);
        } else {
            KP_SignalPathSources(p->spans, p->sources);
        }
        p->thread = std::thread([made, sourcesThere] {
            try {
                if (sourcesThere) {
                    // A span whose names are not given together: the
                    // paths are made when they are taken.
                    const bool ok = KP_SignalPathSourcesOfSpans(made->spans, made->sources);
                    made->spans = SignalPathSpans();
                    if (!ok) {
                        made->failed = true;
                        return;
                    }
                }
                KP_MakeSignalPaths(made->sources, made->paths);
            } catch (const std::exception&) {
                made->failed = true;
            }
        });
    } catch (const std::exception&) {
        return;  // no memory or no thread to be had: TraceEverySignal makes them
    }
    control.sim.preparedPaths = std::move(p);
}

// The prepared paths, when they were made and are still the paths (the
// separator has not changed since); false otherwise.
bool TakePreparedPaths(SignalPaths& paths) {
    std::unique_ptr<SimulatorState::PreparedPaths> p = std::move(control.sim.preparedPaths);
    if (!p) return false;
    p->thread.join();
    if (p->failed || p->sources.sep != control.lookup.separator) return false;
    paths = std::move(p->paths);
    return true;
}

// The initialisation of the kernel for a constructed simulator.
int KP_InitKernel() {
    SimulatorState& s = control.sim;
    kpe::ResetFeatures();
    kpe::KP_WriteMessage(kpe::msg::kInitPhase);
    s.runFlags = uint16_t(s.runFlags1 | s.runFlags2);
    Elaboration* e = Elab();
    auto fail = [&]() {
        kpe::KP_PrintError(kpe::msg::kInitFailed);
        ClearStatusBits(Running);
        SetStatusBits(Stopped);
        return 0;
    };
    try {
        kpe::SetElaborating(true);
        if (!e) {
            Q27log_PrintFormattedString(1, "Kernel", "",
                                        "No elaboration is installed: there is no design to simulate.");
            return fail();
        }
        // Elaboration evaluates code through the execution layer.
        kpe::InstallExecutionLayer();
        s.elaborated = true;
        // Wire delays that SDF data may set must keep their processes:
        // a folded input has no delay to annotate.
        const bool annotating = s.sdf && s.sdfCount > 0;
        const bool fold = E2_FoldZeroWireDelays();
        if (annotating) E2_SetFoldZeroWireDelays(false);
        const bool built = e->Init();
        E2_SetFoldZeroWireDelays(fold);
        if (!built) return fail();
        s.modelBuilt = true;
        // The model is built and the reader's records are gone: the heap's
        // free ranges go back, and the kernel's tables made from here on
        // (binding, the gate network, the lookups) take small pages as far
        // as they are written instead of whole huge pages of those ranges.
        plat::SettleLargeHeap();
        KP_ReportModelKinds();
        KP_DiscoverCBSComponents(e);
        if (s.prepareEverySignalPaths) PreparePaths();
        kpe::SetElaborating(false);
        if (!kpe::ModelStarted()) kpe::StartModel();
        kpe::SetRunFlags(s.runFlags);
        kpe::SetDeltaLimit(uint32_t(s.deltaLimit > 0 ? s.deltaLimit : 1));
        const kpe::ModelTables& t = kpe::BoundTables();
        // Process code, and subprogram code that conversions call, is linked
        // to the kernel here; a unit that cannot be linked fails the
        // initialisation with the linker's message in the journal.
        if (t.Count(KP_ObjectTotal::Processes) || t.totals.w[kpe::kConversionCountWord]) {
            if (!kpe::KP_LinkAllProcessCode()) return fail();
        } else {
            kpe::BindModel(t.model, t.totals);
        }
        // Built-in processes without a machine state of their own.
        for (uint32_t p = 0, n = t.Count(KP_ObjectTotal::Processes); p < n; ++p)
            if ((t.processes[p].flags & kproc::Builtin) && !t.processes[p].resume.resumeAddress)
                kpe::KP_BindBuiltinProcess(p);
        if (e->IsBuiltinProcesses()) Q27log_PrintFormattedString(7, "Kernel", "", "Using built-in processes.");
        // With SDF data the gates are taken into the gate network once their
        // delays are known (after the SDF load).
        if (!annotating) ModelBound();
        kpe::KP_ResetSimulationQueues();
        kpe::AddFeatures(e->DesignFlags());
        KP_DeleteBreakpointSet();
        control.results->timeAnnounced = true;
        s.kernelReady = true;
        return 1;
    } catch (const std::exception&) {
        kpe::KP_PrintError(17);
        kpe::KP_WriteMessageWithTime(kpe::msg::kStoppedAt, kpe::CurrentTime());
        kpe::KP_WriteMessage(19);
        ClearStatusBits(Running);
        SetStatusBits(Stopped);
        return 0;
    }
}

void ReleaseEverything() {
    SimulatorState& s = control.sim;
    DropPreparedPaths();
    // External simulators end before the model they drive goes.
    KP_ReleaseCosimulation();
    KP_ForgetStimulators();
    builtins::files::xfCloseAllFiles();
    if (control.results) control.results->CloseResultsFile();
    // The kernel lets go of the model (process stacks saved in its records)
    // before elaboration frees the tables, and elaboration frees them, what
    // a failed elaboration left too, before the arena is reset.
    kpe::KP_ReleaseModel();
    if (Elaboration* e = Elab(); e && s.elaborated) e->Clear();
    KP_DeleteBreakpointSet();
    delete control.results;
    control.results = nullptr;
    kpe::KP_FreeTransactionPool();
    kpe::SetRunOutput(nullptr);
    kpe::ResetEngine();
    s.gotoFileCopy = nullptr;  // it was in the arena
    s.elaborated = false;
    s.modelBuilt = false;
    s.kernelReady = false;
}
}  // namespace

}  // namespace kpc

using namespace kpc;
using namespace simstatus;

BSimul::BSimul(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5, const char* t6,
               uint16_t runFlags1, int64_t kept, uint16_t runFlags2, const char* resultsFile,
               eventpipe::IEventsStreamWrite* sink, int32_t priority, const char* pathBlock, SDFDATA* sdf,
               int32_t sdfCount, int32_t deltaLimit) {
    SimulatorState& s = control.sim;
    if (s.constructed) {
        Q27log_PrintFormattedString(1, "Kernel", "", "A simulator exists already: one simulator per process.");
        return;
    }
    AssignStatus(0);
    KP_ResetFlushError();
    kpe::KP_ClearDrivingQueue();
    if (!kpe::KP_InitTransactionPool()) {
        Q27log_PrintFormattedString(1, "Kernel", "", "Not enough memory for the transaction pool.");
        AssignStatus(Stopped);
        return;
    }
    kpe::KP_ClearTimeWheel();
    s.pathBlock = pathBlock ? pathBlock : "";
    SetSeparator(GetVHDLHierarchySeparator());
    if (Elaboration* e = Elab()) e->SetPathBlock(s.pathBlock);
    s.output = std::make_unique<KernelOutput>();
    kpe::SetRunOutput(s.output.get());
    if (!sink) {
        // The kernel reports every run to the sink: without one it cannot run.
        Q27log_PrintFormattedString(1, "Kernel", "",
                                    "No results sink was given: the simulator cannot report its results.");
        kpe::SetRunOutput(nullptr);
        s.output.reset();
        kpe::KP_FreeTransactionPool();
        AssignStatus(Stopped);
        return;
    }
    s.sink = sink;
    sink->BeginEvents();
    sink->End();
    const char* texts[6] = {t1, t2, t3, t4, t5, t6};
    for (int i = 0; i < 6; ++i) s.texts[i] = texts[i] ? texts[i] : "";
    s.runFlags1 = runFlags1;
    s.runFlags2 = runFlags2;
    s.kept = kept;
    s.savedTime = 0;
    s.deltaLimit = deltaLimit;
    s.executorPaths.clear();
    s.focusedProcess = -1;
    s.resultsFile = resultsFile ? resultsFile : "";
    control.results = new SliceOutput(sink, s.resultsFile);
    control.results->OpenResultsFile();
    // The built-in packages' subprograms and the cells' processes.
    builtins::engine::InstallStdLogicResolution();
    builtins::cellproc::InstallBuiltinProcesses();
    (void)builtins::vital::InstallVital();
    (void)builtins::textio::InstallTextio();
    s.priority = priority;
    s.sdf = sdf;
    s.sdfCount = sdfCount;
    s.sdfRequests.clear();
    s.sdfTexts.clear();
    if (sdf && sdfCount > 0) {
        s.sdfTexts.reserve(size_t(sdfCount) * 2);
        for (int32_t i = 0; i < sdfCount; ++i) {
            SDFDATA r = sdf[i];
            s.sdfTexts.push_back(r.file ? r.file : "");
            r.file = s.sdfTexts.back().c_str();
            s.sdfTexts.push_back(r.region ? r.region : "");
            r.region = s.sdfTexts.back().c_str();
            s.sdfRequests.push_back(r);
        }
        s.sdf = s.sdfRequests.data();
    }
    s.constructed = true;
    AssignStatus(Running);
    if (priority != kNoThreadPriority) {
        s.thread = std::make_unique<SimThread>(ThreadBody);
        WriteToLog("Main thread initiated.");
    }
    if (!KP_InitKernel()) return;
    if (sdf && sdfCount > 0) {
        // SDF data is loaded on a thread of its own, which sets Ready (or
        // Stopped) when it is done; without a simulation thread, here.
        // Run commands wait for it.
        s.kernelReady = false;
        if (priority == kNoThreadPriority)
            SdfLoadBody();
        else
            s.sdfThread = std::thread(SdfLoadBody);
        return;
    }
    if (sdf || sdfCount) Q27log_PrintFormattedString(1, "Kernel", "", "Runcore error");
    ClearStatusBits(Running);
    SetStatusBits(Ready);
    kpe::KP_WriteMessage(kpe::msg::kInitDone);
}

BSimul::~BSimul() {
    SimulatorState& s = control.sim;
    if (!s.constructed) return;
    // The SDF load stops at its next generic on a hard break.
    if (s.sdfThread.joinable()) {
        SetStatusBits(simstatus::HardBreak);
        s.sdfThread.join();
    }
    // The thread ends before the model goes, even in the middle of a run.
    if (s.thread) {
        SetStatusBits(simstatus::HardBreak);
        kpe::KP_RequestBreak();
        while (!s.thread->Ended()) {
            s.thread->Resume();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s.thread->Join();
        s.thread.reset();
    }
    kpe::KP_ClearBreakRequest();
    ReleaseEverything();
    s.output.reset();
    s.sink = nullptr;
    s.constructed = false;
    AssignStatus(0);
}

int BSimul::RunCont() {
    if (!Usable()) return 0;
    kpe::SetRunCommand(cmd::Cont);
    kpe::SetStopTime(kNoTime);
    kpe::KP_SetRunHook();
    return IssueRunCommand();
}

int BSimul::RunPeriod(int64_t period) {
    if (period < 0) {
        kpe::KP_PrintError(7);
        return 0;
    }
    if (!Usable()) return 0;
    // A period reaching past the last time runs to the last time.
    kpe::SetStopTime(kpe::TimeAfter(period));
    kpe::SetRunCommand(cmd::Period);
    kpe::KP_SetRunHook();
    return IssueRunCommand();
}

int BSimul::RunToTime(int64_t time) {
    if (time < 0 || time < kpe::CurrentTime()) {
        kpe::KP_PrintError(8);
        return 0;
    }
    if (!Usable()) return 0;
    kpe::SetStopTime(time);
    kpe::SetRunCommand(cmd::ToTime);
    kpe::KP_SetRunHook();
    return IssueRunCommand();
}

int BSimul::RunToLine(const char* file, unsigned line) {
    if (!Usable() || !file) return 0;
    if (!KP_IsUserBreakpoint(line, file) && !KP_ToggleUserBreakpoint(line, file)) return 0;
    // The goto-line record keeps a copy of the text: the caller's may go.
    control.sim.gotoFile = file;
    if (const KP_MemoryStructure* m = kpe::BoundTables().model) {
        if (auto* g = kpe::Ptr<KP_GoToLine>(m->w[KP_MemoryStructure::GoToLine])) {
            char*& copy = control.sim.gotoFileCopy;
            if (copy) kpe::ArenaFree(copy);
            copy = static_cast<char*>(kpe::ArenaAllocate(control.sim.gotoFile.size() + 1));
            std::memcpy(copy, control.sim.gotoFile.c_str(), control.sim.gotoFile.size() + 1);
            g->file = kpe::WordOf(copy);
            g->line = line;
        }
    }
    kpe::SetRunCommand(cmd::ToLine);
    return IssueRunCommand();
}

int BSimul::StepInto() {
    if (!Usable()) return 0;
    if (!HasProcessCode()) {
        Q27log_PrintFormattedString(2, "Kernel", "", kNoStepping);
        return 0;
    }
    kpe::KP_SetStepIntoHook();
    StepCommand(cmd::StepInto);
    return IssueRunCommand();
}

int BSimul::StepOver() {
    if (!Usable()) return 0;
    if (!HasProcessCode()) {
        Q27log_PrintFormattedString(2, "Kernel", "", kNoStepping);
        return 0;
    }
    kpe::KP_SetStepOverHook(kpe::KP_KernelStackBase());
    StepCommand(cmd::StepOver);
    return IssueRunCommand();
}

int BSimul::StepOut() {
    if (!Usable()) return 0;
    if (!HasProcessCode()) {
        Q27log_PrintFormattedString(2, "Kernel", "", kNoStepping);
        return 0;
    }
    kpe::KP_SetStepOutHook(kpe::KP_KernelStackBase());
    StepCommand(cmd::StepOut);
    return IssueRunCommand();
}

int BSimul::HardBreak() {
    if (!(Status() & (Running | Ready))) return 0;
    kpe::KP_RequestBreak();
    SetStatusBits(simstatus::HardBreak);
    return 1;
}

int BSimul::SoftBreak() {
    if (!(Status() & (Running | Ready))) return 0;
    kpe::KP_RequestBreak();
    SetStatusBits(simstatus::SoftBreak);
    return 1;
}

uint16_t BSimul::GetStatus() {
    SimulatorState& s = control.sim;
    uint32_t st = Status();
    if (!(st & simstatus::HardBreak)) return uint16_t(st);
    if (!s.thread) {
        if (st & Running) ClearStatusBits(Running | Terminating);
        return uint16_t(Status());
    }
    if (s.thread->Ended()) {
        ClearStatusBits(Running | Terminating);
        s.thread->Join();
        s.thread.reset();
        return uint16_t(Status());
    }
    // Let a suspended thread reach its test of the hard break.
    s.thread->Resume();
    SetStatusBits(Running | Terminating);
    return uint16_t(Status());
}

int BSimul::Restart() {
    SimulatorState& s = control.sim;
    if (!s.constructed || !s.kernelReady || (Status() & Running)) return 0;
    Elaboration* e = Elab();
    KP_ForgetStimulators();
    s.focusedProcess = -1;
    // Signal breakpoints survive a restart (their scalar flag is the model's);
    // the trace list starts empty.
    if (!kpe::RestartModel(nullptr)) {
        kpe::KP_PrintError(13);
        SetStatusBits(Stopped);
        return 0;
    }
    builtins::files::xfCloseAllFiles();
    control.results->CloseResultsFile();
    delete control.results;
    control.results = new SliceOutput(s.sink, s.resultsFile);
    control.results->OpenResultsFile();
    control.results->timeAnnounced = true;
    uint16_t kept = uint16_t(s.runFlags & 0x0101);
    if (kept) s.runFlags = kept;
    kpe::SetRunFlags(s.runFlags);
    if (!e || !e->InitValues()) {
        kpe::KP_PrintError(13);
        SetStatusBits(Stopped);
        return 0;
    }
    // The initial values are back: the generics too, so SDF data of the
    // construction is loaded again.
    if (!s.sdfRequests.empty() && !LoadSdfRequests(s.sdfRequests.data(), int(s.sdfRequests.size()))) {
        SetStatusBits(Stopped);
        return 0;
    }
    // Process code starts again at its entry.
    kpe::KP_RestartProcessCode();
    control.results->TruncateResultsFile();
    kpe::KP_ResetSimulationQueues();
    // Co-simulated regions stay with their external simulators.
    KP_RestartCosimulation();
    kpe::KP_ClearBreakRequest();
    AssignStatus(Ready);
    s.savedTime = 0;
    s.progressTime = 0;
    kpe::KP_WriteMessage(14);
    return 1;
}

int BSimul::RefreshSimTimeAfterNothingLeftToDo(int64_t time, int) {
    if (!kpe::ModelStarted()) return 0;
    kpe::SetCurrentTime(time);
    if (Status() & Finished) {
        control.sim.savedTime = time;
        ClearStatusBits(Finished);
        return 1;
    }
    return 0;
}

int64_t BSimul::GetCurrentSimTime(int& delta) {
    delta = int(kpe::CurrentDelta());
    return kpe::CurrentTime();
}

void BSimul::SetCurrentSimTime(int64_t time) { control.sim.savedTime = time; }

int64_t BSimul::GetProgressTime() { return control.sim.progressTime.load(std::memory_order_relaxed); }

void BSimul::WriteToLog(const char* text) { Q27log_PrintMessage("KERNEL", text ? text : ""); }

const char* BSimul::GetMSDOSPaths() { return control.sim.pathBlock.c_str(); }

const char* BSimul::GetMSDOSPathsForExecutor() {
    SimulatorState& s = control.sim;
    if (!s.executorPaths.empty()) return s.executorPaths.c_str();
    std::string lower = plat::ToLowerAscii(s.pathBlock);
    size_t at = lower.find("path=");
    if (at == std::string::npos) return nullptr;
    size_t end = s.pathBlock.find('\n', at);
    if (end == std::string::npos) return nullptr;
    s.executorPaths = s.pathBlock.substr(at + 5, end - at - 5);
    return s.executorPaths.c_str();
}

int BSimul::SDFLoad(SDFDATA* requests, int count) {
    SimulatorState& s = control.sim;
    if (s.kernelReady && E2_FoldZeroWireDelays())
        Q27log_PrintFormattedString(2, "SDF", "",
                                    "SDF data loaded after initialisation: wire delays that were zero stay folded and "
                                    "gates in the gate network keep zero delays; give SDF files to the simulator's "
                                    "construction to annotate them.");
    return LoadSdfRequests(requests, count);
}

int BSimul::GetCurrentFile(std::string& file) {
    const char* f = kpe::KP_GetCurrentProcessFile();
    file = f ? f : "";
    return f ? 1 : 0;
}

int BSimul::GetCurrentLine(int& line) {
    line = int(kpe::KP_GetCurrentProcessLine());
    return line != 0;
}

int BSimul::GetCurrentProcessPath(std::string& path) {
    if (!kpe::KP_IsAnyProcessReady()) return 0;
    int32_t p = kpe::KP_GetCurrentProcessIndex();
    path = p >= 0 ? KP_ProcessPath(uint32_t(p)) : std::string();
    return path.empty() ? 0 : 1;
}

namespace {
// Traces a scalar of `type`, whose value class is `valueClass`, into the
// results `r` of the model `tables` (a caller tracing many scalars fetches
// these once).
inline int TraceScalarIn(const kpe::ModelTables& tables, SliceOutput* r, uint32_t scalar, uint32_t valueClass,
                         const TypeRef& type) {
    tables.infos[scalar].flags |= kinfo::Traced;
    // A scalar many signal objects share (a net and the ports on it) is
    // traced once.
    if (!r->Traced(scalar) && r->AddTracedScalar(scalar, valueClass, type)) r->StoreCurrentValue(scalar);
    return 1;
}

int TraceScalar(uint32_t scalar, const TypeRef& type) {
    return TraceScalarIn(kpe::BoundTables(), control.results, scalar, ValueClassOf(type), type);
}

int UntraceScalar(uint32_t scalar, const TypeRef&) {
    kpe::BoundTables().infos[scalar].flags &= ~uint32_t(kinfo::Traced);
    return control.results->RemoveTracedScalar(scalar) ? 0 : 1;
}

// The list text of the scalar numbers: "%d " each.
std::string ScalarListText(const std::vector<int>& scalars) {
    std::string list;
    for (int s : scalars) list += fmt::format("{} ", s);
    return list;
}
}  // namespace

int BSimul::TraceSignal(const char* path, std::string& list) {
    std::vector<int> scalars;
    if (!TraceSignal(path, scalars)) return 0;
    list = ScalarListText(scalars);
    return 1;
}

namespace {
// Tracing one signal object, or the selection a path names: the sink is
// reopened for it (OpenTracing), and ended after it (TraceScalarsOf, or
// End when there is nothing to trace).
void OpenTracing() {
    eventpipe::IEventsStreamWrite* sink = control.sim.sink;
    sink->Reopen();
    int64_t now = kpe::CurrentTime();
    if (control.results->TracedCount() == 0 && now != 0 && now != kNoTime) {
        sink->SetTime(now);
        if (kpe::CurrentDelta()) sink->SetDelta(kpe::CurrentDelta());
    }
}

// Traces the scalars of a value of `type` whose first scalar is `scalar`
// and appends them to `scalars` (left as it was when nothing is traced);
// the sink is left open.
int TraceScalarsIn(const TypeRef& type, uint32_t scalar, std::vector<int>& scalars) {
    if (type.ScalarCount() == 0) return 0;
    const size_t before = scalars.size();
    auto trace = [&scalars](uint32_t s, const TypeRef& t) {
        scalars.push_back(int(s));
        return TraceScalar(s, t);
    };
    if (!ForEachScalarOfType(type, scalar, trace)) {
        scalars.resize(before);
        return 0;
    }
    kpe::AddFeatures(kpe::feature::Traced);
    return 1;
}

// TraceScalarsIn, and the sink ended after it.
int TraceScalarsOf(const TypeRef& type, uint32_t scalar, std::vector<int>& scalars) {
    const int ok = TraceScalarsIn(type, scalar, scalars);
    control.sim.sink->End();
    return ok;
}

int TracePath(const char* path, std::vector<int>& scalars) {
    OpenTracing();
    if (!KP_LookupSignal(path)) return TraceScalarsOf(TypeRef(), 0, scalars);
    const LastLookup& found = KP_GetLastLookup();
    return TraceScalarsOf(found.type, found.firstScalar, scalars);
}

// The scalars a path names traced (as TracePath) with the sink already
// reopened, and left open.
int TracePathOpen(const char* path, std::vector<int>& scalars) {
    if (!KP_LookupSignal(path)) return 0;
    const LastLookup& found = KP_GetLastLookup();
    return TraceScalarsIn(found.type, found.firstScalar, scalars);
}
}  // namespace

int BSimul::TraceSignal(const char* path, std::vector<int>& scalars) {
    SimulatorState& s = control.sim;
    if (!s.constructed || !s.modelBuilt || !path || (Status() & Running)) return 0;
    std::vector<int> traced;
    if (!TracePath(path, traced)) return 0;
    scalars = std::move(traced);
    return 1;
}

int BSimul::TraceEverySignal(TracedObjects& traced) {
    traced = TracedObjects();
    SimulatorState& s = control.sim;
    if (!s.constructed || !s.modelBuilt || (Status() & Running)) return 0;
    SignalPaths paths;
    if (!TakePreparedPaths(paths)) KP_EverySignalPath(paths);
    const size_t n = paths.own.size();
    traced.text = std::move(paths.text);
    traced.pathAt = std::move(paths.at);
    const kpe::ModelTables& tables = kpe::BoundTables();
    const KP_Signal* signals = tables.signals;
    // The lists at their sizes, filled once: the scalars of each object's
    // own type (a path that is looked up names those of the object it
    // finds, mostly as many), with the type of a run of objects looked at
    // once.  Their pages are taken in one call each, not one fault a page.
    size_t expected = 0;
    {
        bool typed = false;
        uint32_t typeIndex = 0;
        size_t scalarsOfType = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!typed || signals[i].reserved != typeIndex) {
                typed = true;
                typeIndex = signals[i].reserved;
                scalarsOfType = TypeRef(typeIndex).ScalarCount();
            }
            expected += scalarsOfType;
        }
    }
    traced.scalarsAt.reserve(n + 1);
    traced.scalars.reserve(expected);
    plat::PopulateWritten(traced.scalarsAt.data() + traced.scalarsAt.size(), n * sizeof(uint32_t));
    plat::PopulateWritten(traced.scalars.data(), expected * sizeof(int));
    // An object whose path names it alone is traced by its index, as a
    // lookup of its path would find it; the type of a run of objects is
    // looked at once.  The sink is reopened once for all the objects and
    // ended after them (or after the first that cannot be traced): each
    // object's own end and reopening would leave nothing in the stream.
    SliceOutput* results = control.results;
    TypeRef type;
    bool scalar = false;      // the type is one scalar's
    uint32_t valueClass = 0;  // the scalar type's value class
    bool any = false;         // an object traced
    if (n == 0) return 1;
    OpenTracing();
    for (size_t i = 0; i < n; ++i) {
        int ok;
        if (paths.own[i]) {
            const KP_Signal& object = signals[i];
            if (!type.Valid() || type.Index() != object.reserved) {
                type = TypeRef(object.reserved);
                scalar = type.Kind() != tkind::Record && type.Kind() != tkind::Array && type.ScalarCount() == 1;
                if (scalar) valueClass = ValueClassOf(type);
            }
            if (scalar) {
                // One scalar: no visit of the type's scalars, and the
                // model's tables and value class fetched once for the run
                // (most of a netlist's objects are ports on a net traced
                // already).
                traced.scalars.push_back(int(object.firstInfo));
                ok = TraceScalarIn(tables, results, object.firstInfo, valueClass, type);
            } else {
                ok = TraceScalarsIn(type, object.firstInfo, traced.scalars);
            }
        } else {
            ok = TracePathOpen(traced.PathText(i), traced.scalars);
        }
        traced.scalarsAt.push_back(uint32_t(traced.scalars.size()));
        if (!ok) {
            // The objects up to this one, this one without scalars.
            traced.pathAt.resize(i + 2);
            traced.text.resize(traced.pathAt.back());
            if (any) kpe::AddFeatures(kpe::feature::Traced);
            s.sink->End();
            return 0;
        }
        any = true;
    }
    if (any) kpe::AddFeatures(kpe::feature::Traced);
    s.sink->End();
    return 1;
}

void BSimul::PrepareEverySignalPaths(bool on, uint32_t fromSignals) {
    control.sim.prepareEverySignalPaths = on;
    control.sim.prepareFromSignals = fromSignals;
}

int BSimul::UntraceSignal(const char* path, std::string& list) {
    if (!control.sim.modelBuilt || !path || (Status() & Running)) return 0;
    std::vector<int> untraced;
    auto untrace = [&untraced](uint32_t scalar, const TypeRef& type) {
        int r = UntraceScalar(scalar, type);
        if (r == 0) untraced.push_back(int(scalar));
        return r;
    };
    if (KP_ForEachScalarOfPath(untrace, path) == 1) return 0;
    list = ScalarListText(untraced);
    return 1;
}

int BSimul::GetCurrentSignalValue(const char* path, std::string& value) {
    value.clear();
    if (!path) return 0;
    value = SignalPathValueText(path);
    return value.empty() ? 0 : 1;
}

int BSimul::GetVariableValue(const char* path, std::string& value) {
    if (!path) return 0;
    std::string p = plat::ToLowerAscii(path);
    int32_t v = KP_FindVariableIndex(p);
    if (v < 0) return 0;
    value.clear();
    return KP_GetVariableValueText(uint32_t(v), value);
}

bool BSimul::DisplayDrivers(const char* path) {
    if (!path || !KP_LookupSignal(path)) {
        Q27log_PrintFormattedString(6, "", "", fmt::format("Cannot find signal {}", path ? path : "").c_str());
        return false;
    }
    const LastLookup& l = KP_GetLastLookup();
    return KP_ReportDrivers(l.object, l.firstScalar);
}

bool BSimul::SetBreakSeverity(int severity) { return kpe::KP_SetBreakSeverity(severity); }
void BSimul::SetFilterSeverity(bool note, bool warning, bool error, bool failure) {
    kpe::KP_SetFilterSeverity(note, warning, error, failure);
}
void BSimul::SetPrintingInfoAboutAssertion(bool on) { kpe::KP_SetPrintingInfoAboutAssertion(on); }

bool BSimul::TestFunction(void* line) { return line && KP_DirectCommand(static_cast<const char*>(line)); }

int BSimul::CheckForHardBreak() { return int(Status() & simstatus::HardBreak); }
int BSimul::CheckForSoftBreak() { return int(Status() & simstatus::SoftBreak); }

int BSimul::IsBreakpoint(unsigned line, const char* file) { return KP_IsUserBreakpoint(line, file); }
int BSimul::ToggleBreakpoint(unsigned line, const char* file) { return KP_ToggleUserBreakpoint(line, file); }
void BSimul::ClearAllBreakpoints() { KP_ClearAllUserBreakpoints(); }

int BSimul::SetStimulator(const char* path, const char* formula, int64_t time, unsigned short kind) {
    if (!control.sim.modelBuilt || (Status() & Running)) return 0;
    return KP_SetStimulator(path, formula, time, kind);
}
int BSimul::DeleteStimulator(const char* path) {
    if (!control.sim.modelBuilt || (Status() & Running)) return 0;
    return KP_DeleteStimulator(path);
}
bool BSimul::GetCurrentScalarForcingValue(int64_t* value, bool& oneWord, int scalar) {
    return KP_GetCurrentScalarForcingValue(value, oneWord, scalar);
}

int BSimul::SetSignalBreakpoint(const char* path, int condition, const char* value) {
    return KP_SetSignalBreakpoint(path, condition, value);
}
int BSimul::ClearSignalBreakpoint(int number) { return KP_ClearSignalBreakpoint(number); }
int BSimul::SetProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file) {
    return KP_SetProcessInstanceBreakpoint(instance, line, file);
}
int BSimul::ClearProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file) {
    return KP_ClearProcessInstanceBreakpoint(instance, line, file);
}
int BSimul::ToggleProcessInstanceBreakpoint(const char* instance, unsigned line, const char* file) {
    return KP_ToggleProcessInstanceBreakpoint(instance, line, file);
}

int BSimul::GetScalarCount() {
    return control.sim.modelBuilt ? int(kpe::BoundTables().Count(KP_ObjectTotal::Scalars)) : 0;
}

int BSimul::GetSignalCount() { return control.sim.modelBuilt ? int(SignalObjectCount()) : 0; }

int BSimul::GetSignalPath(int object, std::string& path) {
    if (object < 0 || object >= GetSignalCount()) return 0;
    path = KP_SignalPath(uint32_t(object));
    return 1;
}

namespace {

// "NAME(7 downto 0)" for a constrained array, else the type's name.
std::string DeclaredType(const TypeRef& t) {
    std::string text = t.Name();
    if (t.Kind() != tkind::Array) return text;
    std::string ranges;
    for (uint32_t d = 0; d < t.Dimensions(); ++d) {
        const Bounds b = t.Index(d);
        if (b.unconstrained || !b.HasDirection() || b.base == 'r') return text;
        ranges += fmt::format("{}{} {} {}", d ? ", " : "", b.left, b.ascending ? "to" : "downto", b.right);
    }
    return text + "(" + ranges + ")";
}

}  // namespace

int BSimul::GetSignalDeclaration(int object, std::string& type, std::string& mode) {
    if (object < 0 || object >= GetSignalCount()) return 0;
    type = DeclaredType(SignalObjectType(uint32_t(object)));
    // The ELB reader's port bit (0x4) and mode bits stay in the signal
    // record's flags; without the port bit, 0x80 is an implicit signal's
    // kind (S'STABLE), not the mode "in".
    const uint32_t flags = kpe::BoundTables().signals[object].flags;
    switch ((flags & 0x4u) ? flags & 0xF8u : 0u) {
    case 0x80: mode = "in"; break;
    case 0x08: mode = "out"; break;
    case 0x10: mode = "inout"; break;
    case 0x20: mode = "buffer"; break;
    case 0x40: mode = "linkage"; break;
    default: mode.clear(); break;
    }
    return 1;
}

int BSimul::GetScalarPath(int scalar, std::string& path) {
    if (scalar < 0 || scalar >= GetScalarCount()) return 0;
    // Signal objects hold their scalars in ascending runs.
    uint32_t lo = 0, hi = SignalObjectCount();
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (SignalObjectFirstScalar(mid) <= uint32_t(scalar))
            lo = mid;
        else
            hi = mid;
    }
    if (hi == 0) return 0;
    std::string p = KP_SignalPath(lo);
    TypeRef st;
    if (!KP_ScalarSuffix(SignalObjectFirstScalar(lo), SignalObjectType(lo), uint32_t(scalar), &st, p)) return 0;
    path = p;
    return 1;
}
