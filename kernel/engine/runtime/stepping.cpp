/*
 * Decides whether process code stops at a statement, and switches statement sites between their
 * plain and armed forms. Installing a hook records its kind in the step state and its gate address
 * in a cell; the decision then weighs the command word and, for the two stepping kinds, a frame or
 * stack reference taken from the process that resumes next. Those references have to be taken
 * before the run starts. Whether a breakpoint is set is recorded only in the operands of the code
 * itself, so asking, toggling and clearing all read the site bytes.
 */
#include "runtime/stepping.h"

#include <cstring>

#include "context.h"
#include "kernel/designqueries.h"
#include "runtime/heap.h"
#include "runtime/positions.h"

namespace kpe {

namespace {

constexpr uint32_t kStepBit = 0x1;
constexpr uint32_t kBreakBit = 0x200;

// The kind and the cell change together, because KP_DecideAtStatement goes by the kind while sites
// call through the cell.
void Install(StatementHookKind k) {
    Stepping().hook = k;
    const HookGates& gates = engine.neighbours.hookGates;
    uint32_t gate = k == StatementHookKind::StepOver  ? gates.stepOver
                    : k == StatementHookKind::StepOut ? gates.stepOut
                                                      : gates.statementStop;
    Cells().statementHook = gate;
}

uint32_t CellAddress(const void* cell) { return WordOf(cell); }

// The first site of a line: the lowest code address with that file and line.
const PositionRecord* FirstSite(uint32_t line, int32_t file) {
    if (file < 0) return nullptr;  // an unknown file has no sites
    for (const auto& [site, r] : KP_PositionMap())
        if (r.file == file && r.line == line) return &r;
    return nullptr;
}

// Testing the first and the fifteenth byte covers both operands, the later of which ends at 11 + 4
// = 15. A null result turns arming and disarming into no-ops.
uint8_t* SiteBytes(uint32_t site) {
    auto* p = Ptr<uint8_t>(site);
    return ModelArena().Contains(p) && ModelArena().Contains(p + 14) ? p : nullptr;
}

uint32_t ReadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
void WriteWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

void Disarm(uint32_t site) {
    if (uint8_t* p = SiteBytes(site)) {
        WriteWord(p + 11, CellAddress(&Cells().statementHook));
        WriteWord(p + 2, CellAddress(&Cells().breakPending));
        if (auto written = engine.neighbours.codeWritten) written(site, 15);
    }
}

void Arm(uint32_t site) {
    if (uint8_t* p = SiteBytes(site)) {
        WriteWord(p + 11, CellAddress(&Cells().breakpointHook));
        WriteWord(p + 2, CellAddress(&Cells().alwaysSet));
        if (auto written = engine.neighbours.codeWritten) written(site, 15);
    }
}

// The process the next run resumes first, or null.
KP_Process* NextProcess() {
    if (!engine.tables.processes || !KP_IsAnyProcessReady()) return nullptr;
    int32_t p = KP_GetCurrentProcessIndex();
    return p < 0 ? nullptr : &engine.tables.processes[p];
}

// A buffer outside the arena gives reference 0. No unsigned frame pointer is below 0, so a step
// over then stops at the first statement it meets.
uint32_t FirstSliceWord(const ResumeBlock& rb) {
    auto* w = Ptr<uint32_t>(rb.sliceBuffer);
    return ModelArena().Contains(w) ? *w : 0;
}
}  // namespace

void KP_SetCodeWriteHook(void (*hook)(uint32_t, uint32_t)) { engine.neighbours.codeWritten = hook; }

void KP_SetHookGates(const HookGates& gates) {
    engine.neighbours.hookGates = gates;
    Cells().breakpointHook = gates.breakpoint;
    // The cell holds an address, not a kind, so new gates take effect only once the current kind
    // is installed again.
    Install(Stepping().hook);
}

StepState& Stepping() { return engine.stepping.state; }

uint32_t StatementStopDecision(uint32_t commandWord) {
    return (commandWord & (kStepBit | kBreakBit)) ? uint32_t(pstatus::StatementStop) : 0u;
}

uint32_t StepOverDecision(uint32_t commandWord, uint32_t framePointer, uint32_t stepOverFrame) {
    // A break request stops at once, so that a long loop inside a called
    // subprogram cannot make the break go unanswered.
    if (commandWord & kBreakBit) return pstatus::StatementStop;
    if (!(commandWord & kStepBit)) return 0;
    // With reference 0x1000, a frame at 0xFE0 runs on, while 0x1000 (the same level) and 0x1020 (a
    // caller) stop.
    if (framePointer < stepOverFrame) return 0;  // a deeper call
    return pstatus::StatementStop;
}

uint32_t StepOutDecision(uint32_t commandWord, uint32_t stackPointer, uint32_t stepOutStack) {
    if (commandWord & kBreakBit) return pstatus::StatementStop;
    if (!(commandWord & kStepBit)) return 0;
    // Base 0x1000 and slice length 0x40 give reference 0xFC4: a stack pointer of 0xFC4 runs on,
    // 0xFC8 stops. Unlike the frame test, this comparison is signed.
    if (int32_t(stackPointer) <= int32_t(stepOutStack)) return 0;  // still inside the subprogram
    return pstatus::StatementStop;
}

uint32_t BreakpointDecision(uint8_t breakpointsEnabled) {
    return (breakpointsEnabled & 1) ? uint32_t(pstatus::Breakpoint) : 0u;
}

uint32_t KP_DecideAtStatement(uint32_t framePointer, uint32_t stackPointer) {
    uint32_t cw = KP_ActiveCommand();
    const StepState& s = Stepping();
    switch (s.hook) {
    case StatementHookKind::StepOver: return StepOverDecision(cw, framePointer, s.stepOverFrame);
    case StatementHookKind::StepOut: return StepOutDecision(cw, stackPointer, s.stepOutStack);
    default: return StatementStopDecision(cw);
    }
}

void KP_SetBreakpointFilter(BreakpointFilter filter) { engine.neighbours.breakpointFilter = filter; }

uint32_t KP_DecideAtBreakpoint() {
    uint32_t d = BreakpointDecision(Cells().breakpointsEnabled);
    BreakpointFilter filter = engine.neighbours.breakpointFilter;
    // The filter is also called when the decision is 0, and its answer replaces the decision.
    return filter ? filter(d) : d;
}

void KP_SetRunHook() { Install(StatementHookKind::StatementStop); }

void KP_SetStepIntoHook() { Install(StatementHookKind::StatementStop); }

void KP_SetStepOverHook(uint32_t kernelStackBase) {
    // Installed first as the fallback: when no reference can be had, the step stops at the next
    // statement instead of using an old reference.
    Install(StatementHookKind::StatementStop);
    if (KP_GetStepOverFrame(&Stepping().stepOverFrame, kernelStackBase)) Install(StatementHookKind::StepOver);
}

void KP_SetStepOutHook(uint32_t kernelStackBase) {
    Install(StatementHookKind::StatementStop);
    if (!KP_GetStepOutStack(&Stepping().stepOutStack, kernelStackBase)) return;
    // Slice length 0 yields base - 4 directly, and length 8 yields it as well: base + 4 - 8.
    if (Stepping().stepOutStack == kernelStackBase - 4)
        KP_SetStepOverHook(kernelStackBase);  // stopped at its outermost level
    else
        Install(StatementHookKind::StepOut);
}

bool KP_GetStepOverFrame(uint32_t* out, uint32_t kernelStackBase) {
    KP_Process* p = NextProcess();
    if (!p || kernelStackBase == 0) return false;
    *out = p->resume.sliceLength == 0 ? kernelStackBase : FirstSliceWord(p->resume);
    return true;
}

bool KP_GetStepOutStack(uint32_t* out, uint32_t kernelStackBase) {
    KP_Process* p = NextProcess();
    if (!p || kernelStackBase == 0) return false;
    *out = p->resume.sliceLength == 0 ? kernelStackBase - 4 : kernelStackBase + 4 - p->resume.sliceLength;
    return true;
}

void KP_SetBreakPending() { Cells().breakPending.store(1, std::memory_order_release); }

void KP_RequestBreak() {
    // The bit goes in before the flag, so that a site that sees the flag finds the reason already
    // there. In the other order the hook could be called, find no bit and let the statement run.
    engine.stepping.breakBits.fetch_or(kBreakBit, std::memory_order_release);
    Cells().breakPending.store(1, std::memory_order_release);
}

void KP_ClearBreakRequest() {
    engine.stepping.breakBits.store(0, std::memory_order_release);
    Cells().breakPending.store(0, std::memory_order_release);
}

uint32_t KP_ActiveCommand() { return engine.run.activeCommandWord | engine.stepping.breakBits.load(std::memory_order_acquire); }

int KP_IsSiteBreakpoint(uint32_t line, int32_t fileNumber) {
    const PositionRecord* r = FirstSite(line, fileNumber);
    if (!r) return 0;
    const uint8_t* p = SiteBytes(r->site);
    return p && ReadWord(p + 11) == CellAddress(&Cells().breakpointHook) ? 1 : 0;
}

int KP_IsBreakpoint(uint32_t line, const char* file) {
    return KP_IsSiteBreakpoint(line, file ? Design().SourceFileNumber(file) : -1);
}

int KP_ToggleBreakpoint(uint32_t line, const char* file) {
    int32_t number = file ? Design().SourceFileNumber(file) : -1;
    const PositionRecord* r = FirstSite(line, number);
    if (!r) return 0;
    if (KP_IsSiteBreakpoint(line, number))
        Disarm(r->site);
    else
        Arm(r->site);
    return 1;
}

void KP_ClearAllBreakpoints() {
    // Several sites can share a line, but the test looks at the line's first site only. The walk
    // meets that site first and disarms it, so the line's later sites then test as unarmed and are
    // left alone.
    for (const auto& [site, r] : KP_PositionMap())
        if (KP_IsSiteBreakpoint(r.line, r.file)) Disarm(site);
}

namespace {
KP_Process* StoppedProcess() {
    // The postponed process counts only while the run is marked as interrupted in one.
    if (engine.ready.run) return engine.ready.run;
    if (engine.run.postponedInterrupted && engine.ready.postponed) return engine.ready.postponed;
    return nullptr;
}
}  // namespace

uint32_t KP_GetCurrentProcessLine() {
    KP_Process* p = StoppedProcess();
    return p ? KP_GetProcessSourceLine(KP_ProcessIndex(p)) : 0;
}

const char* KP_GetCurrentProcessFile() {
    KP_Process* p = StoppedProcess();
    return p ? KP_GetProcessSourceFile(KP_ProcessIndex(p)) : nullptr;
}

}  // namespace kpe
