// The simulation engine's run state and its operations.  The engine keeps
// one model at a time; its state lives in one object (kpe::g) that tests
// reset with kpe::ResetEngine().
#pragma once

#include <cstdint>
#include <string>

#include "kernel/model.h"

#include "arena.h"

namespace kpe {

// Where the engine reports a run: time advances, delta numbers, value
// changes of traced scalars and the simulator log.  Subsystem 7 gives the
// real one; tests install a capturing one.
class RunOutput {
public:
    virtual ~RunOutput() = default;
    virtual void TimeAdvance(const int64_t* now) = 0;
    virtual void Delta(uint32_t delta) = 0;
    // `list`: null, or {count, KP_Info addresses...}.
    virtual void SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) = 0;
    virtual void Log(const std::string& line) = 0;
};

// Built-in process body: an ordinary function without arguments that reports
// through ProcessStatusWord.
using BuiltinBody = void (*)();

// Resolution of a resolved scalar without code (the built-in resolution of
// the packages, or a stand-in): returns the resolved value, both words.
using ScalarResolver = uint64_t (*)(KP_Info* s);

namespace status {
enum : uint32_t { Stopped = 0x04, Finished = 0x08, SignalBreak = 0x100, CodeBreak = 0x1000 };
}
namespace pstatus {
enum : uint32_t {
    None = 0,
    Static = 0x200200,
    WaitFor = 0x200300,
    WaitOn = 0x200400,
    WaitOnFor = 0x200500,
    Forever = 0x200600,
    StatementStop = 0x200800,
    TrapStop = 0x200900,
    Breakpoint = 0x200A00,
    ErrorStop = 0x200B00,
    ReportStop = 0x200D00,
    StopBit = 0x800,
};
}

struct KernelState {
    // Model record and counts.
    KP_MemoryStructure* model = nullptr;  // in the arena
    KP_ObjectTotal totals;

    // Fast table pointers (KP_BindModelTables).
    KP_Signal* signals = nullptr;
    KP_Process* processes = nullptr;
    KP_Info* infos = nullptr;
    KP_Driver* drivers = nullptr;
    uint32_t* indexes = nullptr;
    uint32_t* curValues = nullptr;
    uint32_t* lastValues = nullptr;
    uint32_t* eventFlags = nullptr;
    int64_t* lastActive = nullptr;
    int64_t* lastEvent = nullptr;
    KP_ResolutionEntry* resTable = nullptr;
    MachineState* machStates = nullptr;
    MacroInstr* macroTable = nullptr;

    // KP_SimulationCycle's globals.
    uint16_t commandWord = 0;
    uint16_t runFlags = 0;
    int64_t now = 0;
    int64_t pendingTime = 0;
    int64_t stopTime = kNoTime;
    uint32_t delta = 0;
    uint32_t deltaLimit = 10000;

    // Ready lists (head process records).
    KP_Process* runList = nullptr;
    KP_Process* postponedList = nullptr;
    KP_Process* guardList = nullptr;
    bool firstRun = true;
    bool postponedInterrupted = false;
    uint32_t postCycleUpdate = 0;
    int64_t nextWakeTime = kNoTime;

    // Event list: value indices whose flag word left 0 in this cycle.
    uint32_t* eventList = nullptr;
    uint32_t eventCount = 0;

    uint32_t currentProcess = 0;
    uint32_t processStatus = 0;
    ResumeBlock* currentResume = nullptr;
    uint32_t activeCommandWord = 0;
    bool elaborationFlag = true;
    bool runtimeErrorFlag = false;

    uint32_t featureMask = 0x172200;
    uint32_t runStatus = 0;  // BSimul::status

    // Time wheel.
    uint32_t wheel[1024] = {};
    int32_t wheelCount = 0;
    // Far-event heap: 1-based entries.
    struct HeapEntry {
        int64_t time;
        uint32_t record;
        uint32_t pad;
    };
    HeapEntry* heap = nullptr;
    int32_t heapCount = 0;
    int32_t heapCapacity = 0;
    int32_t heapStimulators = 0;

    // Transaction pool.
    uint32_t poolFree = 0;  // first free element (arena address)
    uint32_t poolBlockCount = 0;
    uint32_t poolBlockCapacity = 0;
    uint32_t* poolBlocks = nullptr;  // arena addresses of the blocks

    // Wait-record pools: addresses of the managers' first blocks.
    uint32_t waitPoolBase = 0;
    uint32_t sensPoolBase = 0;

    // Built-in processes.
    uint32_t entryStackPointer = 0;
    uint32_t builtinReturnCell = 0;
    const KP_MemoryStructure* builtinModel = nullptr;
    const MachineState* builtinInstance = nullptr;
    const MacroInstr* builtinMacroTable = nullptr;
    const int64_t* builtinLastEventTimes = nullptr;

    // KP_Activity's state: the timed-wait list (word 0 capacity, word 1 the
    // entry count plus 1, entries from word 2) and the pending drivers
    // (word 0 capacity, word 1 count, driver addresses from word 2).
    uint32_t* pal = nullptr;
    uint32_t* pendingDrivers = nullptr;
    uint16_t activityFlags = 0;
    bool activityExists = false;

    // Architecture data area (in the arena).
    void* archData = nullptr;
    uint32_t archSize = 0;

    RunOutput* output = nullptr;
    bool sliceOutputEnabled = true;
    ScalarResolver resolver = nullptr;
};

extern KernelState g;

// Forgets the model and every run-time structure; the arena is emptied.
void ResetEngine();

// Run-status word helpers (subsystem 7's operations).
inline void KP_SetStopped() { g.runStatus |= status::Stopped; }
inline void KP_SetFinished() { g.runStatus |= status::Finished; }
inline void KP_ClearFinished() { g.runStatus &= ~uint32_t(status::Finished); }
inline void KP_SetBreakpointHit() { g.runStatus |= status::CodeBreak; }
inline void KP_ClearBreakpointHit() { g.runStatus &= ~uint32_t(status::CodeBreak); }
void KP_ClearMatchedSignalBreakpoints();
void KP_StopOnDeltaOverflow();
inline uint32_t KP_GetKernelFeatures() { return g.featureMask; }
inline uint32_t KP_GetKernelFeatureMode() { return g.featureMask & 0x6000000; }

// Messages.
const char* KP_MessageText(uint32_t id);  // "" for an unknown id
std::string KP_FormatTimeExact(int64_t t);
void KP_WriteMessage(uint32_t id);
void KP_WriteMessageWithTime(uint32_t id, int64_t t);
void KP_ReportNextStepTime(int64_t t);
void KP_PrintError(uint32_t id);
void KP_SchedulerAssertion();
inline void KP_CheckScheduler(uint32_t cond) {
    if (!cond) KP_SchedulerAssertion();
}
void KP_LogChosenKernel(uint32_t mask);
void KP_RuntimeErrorAtSource(uint32_t id, const MacroInstr* position);
// Notice of the engine itself (journal level 1, source "KERNEL").
void KP_Notice(const std::string& text);

// Thrown where the engine cannot go on after a reported error.
struct C_FatalError {
    std::string module;
};

// Results output.
void KP_NotifyTimeAdvance(int64_t t);
void KP_NotifyDelta(uint32_t delta);
void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list);

// ----- Model tables (model.cpp) -----
void KP_BindModelTables();
void KP_SetModelRefreshHook(void (*hook)());
int64_t KP_GetSimulationTime();
int32_t KP_FindProcessDriver(const KP_Info* info, uint32_t process, unsigned char strict);
uint32_t KP_GetProcessDriver(const KP_Info* info, uint32_t process);
// The driver of `info` owned by `process` as KP_GetProcessDriver finds it,
// but -1 when there is none (the assignment services use this form).
int32_t KP_LookupProcessDriver(const KP_Info* info, uint32_t process);
uint32_t KP_ProcessIndex(const KP_Process* p);
inline uint32_t InfoIndex(const KP_Info* s) { return uint32_t(s - g.infos); }
void KP_ClearTimeWheel();
void KP_InitSimulationCycle(uint16_t runFlags);  // KP_SimulationCycle's constructor

// ----- Time queues (queues/timequeue.cpp) -----
int32_t KP_WheelInsert(int64_t time, KP_Driver* record);
int UnlinkFromTimeSlot(uint32_t slot, KP_Driver* record);
int64_t RemoveFromTimeWheel(KP_Driver* record);
void KP_UnlinkDriverFromTimeQueue(KP_Driver* record);
void KP_FarQueueInsert(int64_t time, KP_Driver* record);
void KP_FarQueueSiftUp();
void FarHeapSiftDown();
void KP_FarQueueSwap(int32_t a, int32_t b);
void KP_RemoveFromFarHeap(KP_Driver* record);
void KP_AllocFarHeap();
void KP_FreeFarHeap();
// Enlarges the heap array by max(n, 300) entries; false (nothing changed)
// when the memory cannot be had.
bool KP_GrowFarHeap(int32_t n);
void KP_ResetFarHeapForRestart();
void KP_FlushPendingTransactions();
// Queues a driver for its next transaction by the 1024-unit horizon rule.
void KP_QueueByHorizon(KP_Driver* d);

// ----- Transactions (queues/transactions.cpp) -----
bool KP_InitTransactionPool();
KP_Transaction* KP_NewTransaction();
void KP_ReleaseTransaction(KP_Transaction* t);
void KP_FreeTransactionPool();
unsigned char Transport(KP_Driver* driver, int64_t t);
unsigned char Inertial4Bytes(KP_Driver* driver, const int32_t* value, unsigned char nullFlag, int64_t t);
unsigned char Inertial(KP_Driver* driver, const int64_t* value, unsigned char nullFlag, int64_t t);
unsigned char Reject(KP_Driver* driver, const int64_t* value, unsigned char nullFlag, int64_t t, int64_t rejectTime);
bool KP_RejectPulses4Bytes(KP_Driver* driver, const int32_t* value, unsigned char nullFlag, int64_t windowStart);
bool KP_RejectPulses(KP_Driver* driver, const int64_t* value, unsigned char nullFlag, int64_t windowStart);
void KP_RetireTransactionsUpTo(KP_Driver* record, int64_t t);
inline uint32_t KP_DriverIsNull(const KP_Driver* d) { return d->flags & 0x8000; }
void KP_RetireTransaction(KP_Driver* d);

// ----- Signal update (signals/update.cpp) -----
void KP_NoteEvent(uint32_t valueIndex);
void KP_ActivateSensitiveProcesses(KP_Info* s);
void KP_UpdateSignal(KP_Driver* d, KP_Info* s);
void KP_ApplyDueDriver(KP_Driver* x, KP_Info* s);
void KP_QueueResolution(KP_Info* s);
int KP_UpdateDrivingValues();
int KP_UpdateEffectiveValues();
void KP_ClearDrivingQueue();
void KP_SetScalarResolver(ScalarResolver r);

// ----- Ready lists (signals/readylists.cpp) -----
void KP_ClearProcessListedMarks();
KP_Process** KP_GetCurrentProcessList();
int32_t KP_GetCurrentProcessIndex();
bool KP_IsAnyProcessReady();

// ----- Cycle and dispatcher (cycle/) -----
using CycleEntry = void (*)();
CycleEntry KP_ChooseCycleVariant(uint32_t mask);
int KP_ChosenVariantRow(uint32_t mask);  // row index that KP_ChooseCycleVariant picks
int KP_RunSimulation();
// The floating-point control every run starts with (x87 control word 0x033F).
void KP_LoadRunFloatingPointControl();
void KP_RunCyclesGeneral();
int KP_AdvanceTimeGeneral();
void KP_ProcessDueDriver(KP_Driver* d);
void KP_RescheduleDriver(KP_Driver* d);
void KP_DropUnchangedTransactions(KP_Driver* d);
void KP_ResetSimulationQueues();
void KP_ReportRunStop();
// Resumes the processes of a ready list; false when the loop was interrupted.
bool KP_ResumeLoop(KP_Process** list);

// ----- Activation and waits (queues/activity.cpp, queues/waits.cpp) -----
void KP_WakeTimedOutProcesses();
void KP_UpdateNextWakeTime();
int64_t KP_GetEarliestWakeTime();
void KP_DropProcessWaits(uint32_t processIndex);
void KP_AddPendingDriver(KP_Driver* driver);
KP_Process* KP_ChainProcessesForRestart();
void KP_MoveActivationEntries(uint32_t* from, uint32_t* to, uint32_t bytes, int delta);
bool KP_IsSignalActive(const KP_Info* info);
bool KP_IsInfoActiveNow(const KP_Info* r);
const uint32_t* KP_GetEffectiveDriverValue(const KP_Driver* driver, bool* valid);
const uint32_t* KP_GetDriverValueField(const KP_Driver* driver);
KP_Info* KP_GetSignalFirstInfo(const KP_Signal* signal);
uint32_t* KP_GetSignalFirstValueSlot(const KP_Signal* signal);
void KP_WaitOn(uint32_t info, uint32_t process, unsigned short first);
void KP_WaitFor(uint32_t process, int64_t time, unsigned short first);
void KP_CancelWait(uint32_t process);
void KP_LeaveSensitivityRing(const KP_Wait* wait, KP_Info* info);
KP_Wait* WaitRecord(uint32_t handle);
KP_WaitOnSensRecord* SensRecord(uint32_t handle);

// The C++ cores of the wait entries, for the running process
// (CurrentProcessIndex).  Each sets ProcessStatusWord as its entry does.
struct ScalarRun {
    KP_Info* first;
    uint32_t count;
};
void KP_WaitOnScalars(const ScalarRun* groups, uint32_t groupCount);
void KP_WaitForDelay(int64_t delay);
void KP_WaitOnScalarsFor(int64_t delay, const ScalarRun* groups, uint32_t groupCount);
void KP_WaitForever();
void KP_StaticWait();

// ----- Assignment services (queues/assign.cpp) -----
void KP_TransportOnDriver(KP_Driver* d, int32_t value, int64_t delay);
void KP_InertialOnDriver(KP_Driver* d, int32_t value, int64_t delay);
void KP_InertialOnDriver8Bytes(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi);
void KP_TwoStepOnDriver(KP_Driver* d, int64_t delay1, int32_t value1, int64_t delay2, int32_t value2);
void KP_TransportByProcess(KP_Info* s, int32_t value, int64_t delay);
void KP_TransportByProcessIndex(uint32_t scalar, int32_t value, int64_t delay);
void KP_TransportOnFirstDriver(KP_Info* s, int32_t value, int64_t delay);
void KP_TransportOnFirstDriverIndex(uint32_t scalar, int32_t value, int64_t delay);
void KP_InertialByProcess(KP_Info* s, int32_t value, int64_t delay);
void KP_InertialByProcessIndex(uint32_t scalar, int32_t value, int64_t delay);
void KP_InertialNow(KP_Info* s, int32_t value);
void KP_InertialNowArray(KP_Info* first, uint32_t n, const int32_t* values);
void KP_ScheduleTwoStep(KP_Info* s, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2);
void KP_ScheduleTwoStepIndex(uint32_t scalar, int32_t value1, int64_t delay1, int32_t value2, int64_t delay2);
void KP_AppendTransaction(KP_Driver* d, int64_t delay, uint32_t lo, uint32_t hi, uint32_t nullWord, uint32_t source);
void KP_SetDriverNow(KP_Driver* d, uint32_t value);
// One waveform element of the process-code services.
struct WaveElement {
    int64_t delay;
    uint32_t nullWord;
    uint32_t lo, hi;
};
void KP_ScheduleScalarElement(KP_Driver* d, const WaveElement& e);
void KP_ScheduleInertialWaveform(KP_Driver* d, uint32_t n, const WaveElement* e);
void KP_ScheduleTransportWaveform(KP_Driver* d, uint32_t n, const WaveElement* e);
void KP_ScheduleRejectWaveform(KP_Driver* d, uint32_t n, const WaveElement* e, int64_t rejectTime);
void KP_AssignScalar4Fast(KP_Driver* d, int64_t delay, uint32_t value);
// Composite and list forms: one element for a whole composite target; each
// scalar's value is read at a byte offset into `value`.
struct CompositeElement {
    int64_t delay;
    uint32_t nullWord;
    const void* value;
};
// kind: 'I' inertial, 'T' transport, 'R' with rejection (absolute
// rejectTime), anything else no preemption.
void KP_ScheduleWaveform(KP_Driver* d, uint32_t n, const CompositeElement* e, uint32_t offset, char kind,
                         int64_t rejectTime);
// Every scalar of a target: bit 31 of countWord set, `target` is the first
// of consecutive KP_Info records (the current process's drivers); clear, the
// first of consecutive KP_Driver records.  Returns the offset after the
// last scalar.
uint32_t KP_ScheduleCompositeTarget(uint32_t target, uint32_t countWord, uint32_t n, const CompositeElement* e,
                                    uint32_t startOffset, char kind, int64_t rejectTime);
struct DisconnectRecord {
    int32_t group;
    int64_t delay;
    KP_Driver* first;
    uint32_t count;
};
struct DriverGroup {
    KP_Driver* first;
    uint32_t count;
};
void KP_DisconnectDrivers(uint32_t groupCount, const DriverGroup* groups, uint32_t m, DisconnectRecord* records);

// ----- Built-in processes (code/builtin.cpp) -----
// BuiltinProcessTable: entries by number (stand-in registration fills it).
constexpr uint32_t kBuiltinProcessCount = 296;
extern BuiltinBody BuiltinProcessTable[kBuiltinProcessCount];
void KP_BindBuiltinProcess(uint32_t p);
uint32_t KP_RunBuiltinProcess(uint32_t p);
// Data area of the running process (its resume block's data-area word).
void* KP_CurrentDataArea();
// The architecture data area: one block in the arena out of which every
// instance gets its data area; grown on demand, never shrunk.  Null (and
// message 57 printed) when it cannot be had.
void* KP_GetArchitectureData(uint32_t size);
void KP_FreeArchitectureData();

// KP_Activity's life (its constructor and destructor).
void KP_ActivityCreate();
void KP_ActivityDestroy();
void KP_AddProcessToPAL(KP_Wait* wait);
void KP_ResetRestartChain();

}  // namespace kpe

// The exported face of the activation list.  Its state is the engine's
// (kpe::g); constructing the object creates the list, the far-event heap and
// the pending drivers, destroying it frees them.
class KP_Activity {
public:
    KP_Activity() { kpe::KP_ActivityCreate(); }
    ~KP_Activity() { kpe::KP_ActivityDestroy(); }
    KP_Activity(const KP_Activity&) = delete;
    KP_Activity& operator=(const KP_Activity&) = delete;
    static void AddProcessToPAL(KP_Wait* wait) { kpe::KP_AddProcessToPAL(wait); }
    static void ActualizeSALposition(uint32_t* from, uint32_t* to, uint32_t bytes, int /*delta*/);
};

// The simulation-cycle object: no members; its constructor sets the run
// globals (command word, run flags, times, delta count).
class KP_SimulationCycle {
public:
    explicit KP_SimulationCycle(uint16_t runFlags) { kpe::KP_InitSimulationCycle(runFlags); }
};

extern KP_SimulationCycle* simCyclePtr;
extern KP_Activity* actPtr;

namespace kpe {
// Elaboration's E2_Clear, called first by KP_ReleaseModel (set by elaboration).
void KP_SetModelClearHook(void (*hook)());
// Tears the run-time model down: elaboration's tables, then the simulation
// cycle and activity objects.
void KP_ReleaseModel();
}  // namespace kpe
