// Model tables at run time, the engine's global state, its messages and the
// results output.
#include <cstdio>
#include <cstring>

#include "engine.h"
#include "journal/journal.h"

KP_ObjectTotal::KP_ObjectTotal() {
    for (auto& x : w) x = 0;
}

namespace kpe {

KernelState g;

namespace {
void (*g_refreshHook)() = nullptr;
}

void KP_SetModelRefreshHook(void (*hook)()) { g_refreshHook = hook; }

void ResetEngine() {
    RunOutput* out = g.output;
    ScalarResolver res = g.resolver;
    std::free(g.pal);
    std::free(g.pendingDrivers);
    delete[] g.heap;
    std::free(g.poolBlocks);
    delete[] g.eventList;
    KP_ClearDrivingQueue();
    g.~KernelState();
    new (&g) KernelState();
    g.output = out;
    g.resolver = res;
    ModelArena().Reset();
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
// KP_MessageText, the kernel's string table, is in runtime/messages.cpp.

std::string KP_FormatTimeExact(int64_t t) {
    static const char* const units[] = {" ps", " ns", " us", " ms", " sec", " min", " hr"};
    static const int64_t steps[] = {1000, 1000, 1000, 1000, 60, 60};
    int u = 0;
    if (t != 0) {
        while (u < 6 && t % steps[u] == 0) {
            t /= steps[u];
            ++u;
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld%s", static_cast<long long>(t), units[u]);
    return buf;
}

static void ToLog(const std::string& line) {
    if (g.output) g.output->Log(line);
}

void KP_WriteMessage(uint32_t id) { ToLog(KP_MessageText(id)); }

void KP_WriteMessageWithTime(uint32_t id, int64_t t) { ToLog(std::string(KP_MessageText(id)) + KP_FormatTimeExact(t)); }

void KP_ReportNextStepTime(int64_t t) { KP_WriteMessageWithTime(26, t); }

void KP_PrintError(uint32_t id) {
    char buf[1100];
    std::snprintf(buf, sizeof buf, "E%u : %s", id + 8000, KP_MessageText(id));
    Q27log_PrintFormattedString(1, "KERNEL", "", buf);
}

void KP_SchedulerAssertion() {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Fast scheduler asssertion in Time %lld, delta %d", static_cast<long long>(g.now),
                  static_cast<int>(g.delta));
    Q27log_PrintFormattedString(1, "KERNEL", "", buf);
}

void KP_LogChosenKernel(uint32_t mask) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Chosen kernel: %08x", mask);
    Q27log_PrintFormattedString(7, "KERNEL", "", buf);
}

void KP_StopOnDeltaOverflow() {
    g.runStatus |= status::Stopped;
    Q27log_PrintFormattedString(
        9, "KERNEL", "",
        "Delta count overflow - stopped. Try to increase the iterations limit in simulator preferences.");
}

void KP_ClearMatchedSignalBreakpoints() {
    // Signal breakpoints belong to simulator control; the engine only clears
    // the bit it would have set.
    g.runStatus &= ~uint32_t(status::SignalBreak);
}

void KP_RuntimeErrorAtSource(uint32_t id, const MacroInstr* /*position*/) {
    // Source positions come with the code linker; until then every error is
    // reported without a file.
    std::string ident = journal::MessageId("KERNEL", int(id));
    Q27log_PrintFormattedMessage(KP_MessageText(id), "KERNEL", ident.c_str(), 1, "TXED.TXEDPLUGIN.1",
                                 "<unknown_source>", "", "-L=0 -C=0", "", "");
    g.processStatus = pstatus::ErrorStop;
}

void KP_Notice(const std::string& text) { Q27log_PrintFormattedString(1, "KERNEL", "", text.c_str()); }

void KP_NotifyTimeAdvance(int64_t /*t*/) {
    if (g.output) g.output->TimeAdvance(&g.now);
}

void KP_NotifyDelta(uint32_t delta) {
    if (g.output) g.output->Delta(delta);
}

void StoreSignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) {
    if (g.sliceOutputEnabled && g.output) g.output->SignalChange(scalarIndex, time, list);
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------
void KP_BindModelTables() {
    const KP_MemoryStructure* m = g.model;
    if (m) {
        g.signals = Ptr<KP_Signal>(m->w[KP_MemoryStructure::Signals]);
        g.processes = Ptr<KP_Process>(m->w[KP_MemoryStructure::Processes]);
        g.resTable = Ptr<KP_ResolutionEntry>(m->w[KP_MemoryStructure::ResTable]);
        g.infos = Ptr<KP_Info>(m->w[KP_MemoryStructure::Scalars]);
        g.drivers = Ptr<KP_Driver>(m->w[KP_MemoryStructure::Drivers]);
        g.indexes = Ptr<uint32_t>(m->w[KP_MemoryStructure::SigIndexes]);
        g.curValues = Ptr<uint32_t>(m->w[KP_MemoryStructure::CurValues]);
        g.lastValues = Ptr<uint32_t>(m->w[KP_MemoryStructure::LastValues]);
        g.eventFlags = Ptr<uint32_t>(m->w[KP_MemoryStructure::EventFlags]);
        g.lastActive = Ptr<int64_t>(m->w[KP_MemoryStructure::LastActive]);
        g.lastEvent = Ptr<int64_t>(m->w[KP_MemoryStructure::LastEvent]);
        g.machStates = Ptr<MachineState>(m->w[KP_MemoryStructure::MachStates]);
        g.macroTable = Ptr<MacroInstr>(m->w[KP_MemoryStructure::MacroTable]);
    }
    g.activeCommandWord = 0;
    if (g_refreshHook) g_refreshHook();
}

void KP_InitSimulationCycle(uint16_t runFlags) {
    g.commandWord = 0;
    g.runFlags = runFlags;
    g.now = 0;
    g.pendingTime = 0;
    g.stopTime = kNoTime;
    g.delta = 0;
}

int64_t KP_GetSimulationTime() { return g.elaborationFlag ? 0 : g.now; }

uint32_t KP_ProcessIndex(const KP_Process* p) { return uint32_t(p - g.processes); }

void KP_ClearTimeWheel() {
    std::memset(g.wheel, 0, sizeof g.wheel);
    g.wheelCount = 0;
}

namespace {
// Owner search shared by the three lookups.  single: how a list of one
// driver answers (0 strict, 1 lenient, 2 whatever the owner).
int32_t SearchOwner(const KP_Info* info, uint32_t process, int single) {
    if (!(info->flags & kinfo::HasDrivers)) return -1;
    const uint32_t* list = g.indexes + info->driverList;
    uint32_t n = list[0] & 0xFFFF;
    const uint32_t* d = list + 1;
    if (n == 0) return -1;
    if (n == 1) {
        int32_t owner = g.drivers[d[0]].owner;
        if (uint32_t(owner) == process || single == 2) return int32_t(d[0]);
        if (single == 0) return -1;
        return owner == -1 ? int32_t(d[0]) : -1;
    }
    if (n <= 3) {
        for (uint32_t i = 0; i < n; ++i)
            if (uint32_t(g.drivers[d[i]].owner) == process) return int32_t(d[i]);
        return -1;
    }
    uint32_t lo = 0, hi = n;  // [lo, hi)
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo - 1) / 2;
        uint32_t owner = uint32_t(g.drivers[d[mid]].owner);
        if (owner == process) return int32_t(d[mid]);
        if (owner > process)
            hi = mid;
        else
            lo = mid + 1;
    }
    return -1;
}
}  // namespace

int32_t KP_FindProcessDriver(const KP_Info* info, uint32_t process, unsigned char strict) {
    return SearchOwner(info, process, strict ? 0 : 1);
}

uint32_t KP_GetProcessDriver(const KP_Info* info, uint32_t process) {
    int32_t d = SearchOwner(info, process, 2);
    return d < 0 ? 0 : uint32_t(d);
}

int32_t KP_LookupProcessDriver(const KP_Info* info, uint32_t process) { return SearchOwner(info, process, 2); }

}  // namespace kpe

KP_SimulationCycle* simCyclePtr = nullptr;
KP_Activity* actPtr = nullptr;

namespace kpe {
namespace {
void (*g_clearHook)() = nullptr;
}
void KP_SetModelClearHook(void (*hook)()) { g_clearHook = hook; }

void KP_ReleaseModel() {
    if (g_clearHook) g_clearHook();
    delete simCyclePtr;
    simCyclePtr = nullptr;
    delete actPtr;
    actPtr = nullptr;
}
}  // namespace kpe
