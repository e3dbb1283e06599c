// The service gates: wait entries, signal assignments, assertions, access
// values, signal attributes, scalar images, hierarchy names, simulation time
// and the statement hooks.  Each body reads its stack words through the
// GateCall (every address checked against the arena) and calls the C++ core
// of the service.
#include <cstring>
#include <vector>

#include "code/gates.h"
#include "code/gates_internal.h"
#include "code/machine.h"
#include "context.h"
#include "queues/activity.h"
#include "queues/assign.h"
#include "queues/waits.h"
#include "runtime/access.h"
#include "runtime/attributes.h"
#include "runtime/images.h"
#include "runtime/positions.h"
#include "runtime/report.h"
#include "runtime/stepping.h"
#include "runtime/trap.h"

namespace kpe {

using x86::GateCall;

// Runs the service body behind each gate registered below; def is that gate's ServiceDef. On the
// way out a trap or an error status becomes a stop through StopFromService, a status set by
// Suspend is left as it is, and a body that set none gets the earlier status back.
void detail::ServiceEntry(void* def, GateCall& g) {
    const auto& d = *static_cast<const detail::ServiceDef*>(def);
    RunningProcess& rp = engine.process;
    // ESP still points at the return address here. It has to be recorded before the body runs,
    // because Return and Suspend move ESP.
    rp.entryStackPointer = g.Get(x86::kEsp);
    // A body may report a run-time error without a trap (the queues' own
    // checks leave the error status and return): the process stops there
    // all the same.
    const uint32_t before = rp.status;
    // Cleared so that the tests after the body see a status set by this service and not one left
    // from before, such as an old ErrorStop.
    rp.status = pstatus::None;
    try {
        d.body(g);
    } catch (const ProcessTrap& t) {
        // StopFromService has set the final status and moved the stack to the return point, so the
        // status tests below must not run after it.
        codegate::StopFromService(g, t.status);
        return;
    }
    if (rp.status == pstatus::ErrorStop)
        codegate::StopFromService(g, pstatus::ErrorStop);
    else if (rp.status == pstatus::None)
        rp.status = before;
}

namespace {

constexpr x86::Reg kEax = x86::kEax, kEdx = x86::kEdx;

// The low word comes first: argument words 5 and 1 give 0x100000005.
int64_t Arg64(const GateCall& g, unsigned n) { return int64_t(uint64_t(g.Arg(n)) | uint64_t(g.Arg(n + 1)) << 32); }

// The high half travels in EDX, the low half as the gate's ordinary return value.
void Return64(GateCall& g, uint64_t v) {
    g.Set(kEdx, uint32_t(v >> 32));
    g.Return(uint32_t(v));
}

// Checked pointers into the model tables and process data.
KP_Info* InfoAt(GateCall& g, const ModelTables& t, uint32_t address) {
    g.Memory(address, sizeof(KP_Info));
    uint32_t n = t.Count(KP_ObjectTotal::Scalars);
    // The subtraction is unsigned, so an address below the table wraps to a huge offset and fails
    // the tests below, just as one past the end does.
    uint32_t off = address - WordOf(t.infos);
    // The remainder test refuses an address inside a record, the quotient test an index past the
    // last scalar. The return below is unconditional, so this relies on the raise leaving the
    // function by a trap.
    if (!t.infos || off % sizeof(KP_Info) != 0 || off / sizeof(KP_Info) >= n)
        KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: no scalar of the model at this address."));
    return Ptr<KP_Info>(address);
}

// The same test as InfoAt, against the driver table.
KP_Driver* DriverAt(GateCall& g, const ModelTables& t, uint32_t address) {
    g.Memory(address, sizeof(KP_Driver));
    uint32_t n = t.Count(KP_ObjectTotal::Drivers);
    uint32_t off = address - WordOf(t.drivers);
    if (!t.drivers || off % sizeof(KP_Driver) != 0 || off / sizeof(KP_Driver) >= n)
        KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: no driver of the model at this address."));
    return Ptr<KP_Driver>(address);
}

// A scalar service's target: a KP_Info (negative selector; the running
// process's driver of it) or a KP_Driver.
KP_Driver* TargetDriver(GateCall& g, const ModelTables& t, uint32_t process, uint32_t target, uint32_t selector) {
    // With bit 31 clear the target word is itself the address of a driver; otherwise it is a
    // scalar and the driver has to be looked up for the process.
    if (int32_t(selector) >= 0) return DriverAt(g, t, target);
    KP_Info* s = InfoAt(g, t, target);
    // The lookup answers an index into t.drivers, negative when the process has no driver for this
    // scalar.
    int32_t d = detail::LookupProcessDriver(t, s, process);
    if (d < 0)
        KP_RaiseRuntimeError(RuntimeError(28, {}, "Signal assignment to a scalar without a driver of the process."));
    return t.drivers + d;
}

// Whether values of the driver's scalar take one word. The element size read from the stack
// depends on it, so the driver must be known before its elements are read.
bool OneWord(const ModelTables& t, const KP_Driver* d) { return t.infos[d->info].flags & kinfo::OneWord; }

// ScalarElement words at `a`: delay (2), null word, value low, and value high
// for an 8-byte scalar.  Returns the address after it.
uint32_t ReadScalarElement(GateCall& g, uint32_t a, bool oneWord, WaveElement* e) {
    e->delay = int64_t(uint64_t(g.ReadWord(a)) | uint64_t(g.ReadWord(a + 4)) << 32);
    e->nullWord = g.ReadWord(a + 8);
    e->lo = g.ReadWord(a + 12);
    e->hi = oneWord ? 0 : g.ReadWord(a + 16);
    // Delay, null word and one value word make 16 bytes, a second value word 20: an element at
    // 0x1000 is followed by the next at 0x1010 or 0x1014.
    return a + (oneWord ? 16 : 20);
}

std::vector<WaveElement> ReadScalarElements(GateCall& g, uint32_t a, uint32_t n, bool oneWord) {
    // The count comes from process code, so it is bounded at 1048576 before it sizes the vector.
    if (n > (1u << 20)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: waveform element count."));
    std::vector<WaveElement> v(n);
    // The address is carried from one element to the next, since the step is 16 or 20 bytes
    // depending on the scalar.
    for (uint32_t i = 0; i < n; ++i) a = ReadScalarElement(g, a, oneWord, &v[i]);
    return v;
}

std::vector<CompositeElement> ReadCompositeElements(GateCall& g, uint32_t a, uint32_t n) {
    if (n > (1u << 20)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: waveform element count."));
    std::vector<CompositeElement> v(n);
    // Composite elements are 16 bytes whatever the type of the target, because the last word is
    // the address of the value and not the value itself.
    for (uint32_t i = 0; i < n; ++i, a += 16) {
        v[i].delay = int64_t(uint64_t(g.ReadWord(a)) | uint64_t(g.ReadWord(a + 4)) << 32);
        v[i].nullWord = g.ReadWord(a + 8);
        uint32_t value = g.ReadWord(a + 12);
        g.Memory(value, 4);
        // The pointer refers to the process's own memory; nothing is copied here, so the elements
        // must be used before the process code runs on.
        v[i].value = Ptr<void>(value);
    }
    return v;
}

// Address of argument word n, for lists that lie directly on the stack. The return address takes
// the first word, so word 0 is at ESP + 4 and word 3 at ESP + 16. It holds while ESP is as it was
// on entry.
uint32_t ArgAddress(const GateCall& g, unsigned n) { return g.Get(x86::kEsp) + 4 + 4 * n; }

// ----- wait entries (callee pops) -----

std::vector<ScalarRun> ReadGroups(GateCall& g, const ModelTables& t, uint32_t a, uint32_t count) {
    if (count > (1u << 20)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: wait group count."));
    std::vector<ScalarRun> runs(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A group is two words, the address of its first scalar and the number of scalars, so
        // groups lie 8 bytes apart.
        uint32_t first = g.ReadWord(a + 8 * i), n = g.ReadWord(a + 8 * i + 4);
        KP_Info* s = InfoAt(g, t, first);
        // Limiting n to the scalar count first keeps (n - 1) * sizeof(KP_Info) from wrapping round
        // to an address inside the table. With the first and last record both in the table, those
        // between are too.
        if (n && (n > t.Count(KP_ObjectTotal::Scalars) || !InfoAt(g, t, first + (n - 1) * sizeof(KP_Info))))
            KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: wait group beyond the scalars."));
        runs[i] = ScalarRun{s, n};
    }
    return runs;
}

// Stack words: the group count, then the groups themselves. All groups are checked before a wait
// is entered, so a bad one raises without leaving part of the list waiting.
void WaitOnBody(GateCall& g) {
    uint32_t groups = g.Arg(0);
    std::vector<ScalarRun> runs = ReadGroups(g, engine.tables, ArgAddress(g, 1), groups);
    detail::WaitOnScalars(runs.data(), groups);
    // The service removes its own arguments: the count word and 8 bytes a group, so 20 bytes for
    // two groups. Suspend comes last because it moves ESP to the kernel stack base, after which
    // the arguments can't be read through g.
    codegate::Suspend(g, pstatus::WaitOn, 4 + 8 * groups);
}

void WaitForBody(GateCall& g) {
    int64_t delay = Arg64(g, 0);
    // A negative delay goes to NegativeWaitTime instead, and no wait is entered.
    if (delay < 0) return detail::NegativeWaitTime(g);
    detail::WaitForDelay(delay);
    codegate::Suspend(g, pstatus::WaitFor, 8);
}

// Stack words: the delay in 0 and 1, the group count in 2, the groups from 3 on. One group
// therefore means 12 + 8 = 20 bytes to remove.
void WaitOnForBody(GateCall& g) {
    int64_t delay = Arg64(g, 0);
    if (delay < 0) return detail::NegativeWaitTime(g);
    uint32_t groups = g.Arg(2);
    std::vector<ScalarRun> runs = ReadGroups(g, engine.tables, ArgAddress(g, 3), groups);
    detail::WaitOnScalarsFor(delay, runs.data(), groups);
    codegate::Suspend(g, pstatus::WaitOnFor, 12 + 8 * groups);
}

void WaitForeverBody(GateCall& g) {
    detail::WaitForever();
    codegate::Suspend(g, pstatus::Forever, 0);
}

void StaticWaitBody(GateCall& g) {
    detail::StaticWait();
    codegate::Suspend(g, pstatus::Static, 0);
}

// Unlike the wait entries around it, this does not suspend: the process carries on after the call.
void DropWaitsBody(GateCall&) { KP_DropProcessWaits(engine.process.current); }

// ----- signal assignments (caller pops) -----

void AssignScalarBody(GateCall& g) {
    const ModelTables& t = engine.tables;
    // Words 0 and 1 are the target and its selector, and the element lies on the stack from word
    // 2. The target is resolved first because its driver decides how long that element is.
    KP_Driver* d = TargetDriver(g, t, engine.process.current, g.Arg(0), g.Arg(1));
    WaveElement e;
    ReadScalarElement(g, ArgAddress(g, 2), OneWord(t, d), &e);
    KP_ScheduleScalarElement(d, e);
}

// Takes a driver address directly, so the selector in word 1 is not read. The delay and the value
// sit where AssignScalarBody finds them: words 2 and 3, and word 5 after the null word.
void AssignScalar4FastBody(GateCall& g) {
    KP_Driver* d = DriverAt(g, engine.tables, g.Arg(0));
    KP_AssignScalar4Fast(d, Arg64(g, 2), g.Arg(5));
}

// Kind is 'I' for inertial, 'T' for transport and 'R' for reject. The reject form has a 64-bit
// limit in words 2 and 3, which moves the count from word 2 to word 4 and the elements from word 3
// to word 5.
template <int Kind>
void AssignWaveformBody(GateCall& g) {
    const ModelTables& t = engine.tables;
    KP_Driver* d = TargetDriver(g, t, engine.process.current, g.Arg(0), g.Arg(1));
    unsigned at = 2;
    int64_t limit = 0;
    if (Kind == 'R') {
        limit = Arg64(g, 2);
        at = 4;
    }
    uint32_t n = g.Arg(at);
    std::vector<WaveElement> e = ReadScalarElements(g, ArgAddress(g, at + 1), n, OneWord(t, d));
    if (Kind == 'I')
        KP_ScheduleInertialWaveform(d, n, e.data());
    else if (Kind == 'T')
        KP_ScheduleTransportWaveform(d, n, e.data());
    else
        KP_ScheduleRejectWaveform(d, n, e.data(), engine.clock.After(limit));
}

// A composite target: consecutive KP_Info (bit 31 of the count word) or
// KP_Driver records, all inside their tables.
void CheckCompositeTarget(GateCall& g, const ModelTables& t, uint32_t target, uint32_t countWord) {
    uint32_t n = countWord & 0x7FFFFFFF;
    // An empty target passes unchecked, whatever its address word holds.
    if (n == 0) return;
    if (countWord & 0x80000000u) {
        // Bit 0 of a scalar address is masked off for the check alone; the callers hand the target
        // word on unchanged.
        uint32_t first = target & ~1u;
        InfoAt(g, t, first);
        // Address 0 is no record of the table, so this call is how an excessive count raises the
        // error. It must come before the multiplication below, which could otherwise wrap back
        // into the table.
        if (n > t.Count(KP_ObjectTotal::Scalars)) InfoAt(g, t, 0);
        InfoAt(g, t, first + (n - 1) * sizeof(KP_Info));
    } else {
        DriverAt(g, t, target);
        if (n > t.Count(KP_ObjectTotal::Drivers)) DriverAt(g, t, 0);
        DriverAt(g, t, target + (n - 1) * sizeof(KP_Driver));
    }
}

// Stack words: target, count word, the reject limit for 'R', the element count unless Single, then
// the elements. The Single form has exactly one element, which starts at word 2 where the others
// keep a limit or a count.
template <int Kind, bool Single>
void AssignCompositeBody(GateCall& g) {
    uint32_t target = g.Arg(0), countWord = g.Arg(1);
    // The target is checked before the elements are read, so a bad one raises before anything is
    // scheduled.
    CheckCompositeTarget(g, engine.tables, target, countWord);
    unsigned at = 2;
    int64_t rejectTime = 0;
    if (Kind == 'R') {
        rejectTime = engine.clock.After(Arg64(g, 2));
        at = 4;
    }
    uint32_t n = Single ? 1 : g.Arg(at);
    std::vector<CompositeElement> e = ReadCompositeElements(g, ArgAddress(g, Single ? at : at + 1), n);
    detail::ScheduleCompositeTarget(target, countWord, n, e.data(), 0, char(Kind), rejectTime);
}

// One waveform for several targets. After the optional reject limit come the element count, the
// group count, the address of the group list and then the elements, which start at word 3, or at
// word 5 for 'R'.
template <int Kind>
void AssignGroupsBody(GateCall& g) {
    unsigned at = 0;
    int64_t rejectTime = 0;
    if (Kind == 'R') {
        rejectTime = engine.clock.After(Arg64(g, 0));
        at = 2;
    }
    uint32_t n = g.Arg(at), groups = g.Arg(at + 1), list = g.Arg(at + 2);
    std::vector<CompositeElement> e = ReadCompositeElements(g, ArgAddress(g, at + 3), n);
    if (groups > (1u << 20)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: target group count."));
    const ModelTables& t = engine.tables;
    for (uint32_t k = 0; k < groups; ++k) {
        // The group list lies in memory and not on the stack, as records of 12 bytes: target,
        // count word, and the offset handed to the scheduler with the shared elements.
        uint32_t rec = list + 12 * k;
        uint32_t target = g.ReadWord(rec), countWord = g.ReadWord(rec + 4), offset = g.ReadWord(rec + 8);
        // Each group is checked just before it is scheduled, so when a later group raises, the
        // earlier ones have been scheduled already.
        CheckCompositeTarget(g, t, target, countWord);
        detail::ScheduleCompositeTarget(target, countWord, n, e.data(), offset, char(Kind), rejectTime);
    }
}

// Stack words: the group count, three words a group, the record count, then records of five words.
// Both lists are copied into vectors for the core.
void DisconnectBody(GateCall& g) {
    const ModelTables& t = engine.tables;
    uint32_t groups = g.Arg(0);
    if (groups > (1u << 20)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: driver group count."));
    std::vector<DriverGroup> dg(groups);
    for (uint32_t k = 0; k < groups; ++k) {
        uint32_t first = g.Arg(1 + 3 * k), count = g.Arg(2 + 3 * k);
        // Clearing bit 31 makes the check treat the address as a driver and not as a scalar.
        CheckCompositeTarget(g, t, first, count & 0x7FFFFFFF);
        dg[k] = DriverGroup{count ? Ptr<KP_Driver>(first) : nullptr, count & 0x7FFFFFFF};
    }
    // The record count follows the groups: with two groups it is word 7, and the records start at
    // word 8.
    unsigned at = 1 + 3 * groups;
    uint32_t m = g.Arg(at);
    if (m > (1u << 20)) KP_RaiseRuntimeError(RuntimeError(28, {}, "Bad pointer access: disconnection count."));
    uint32_t recs = ArgAddress(g, at + 1);
    std::vector<DisconnectRecord> r(m);
    for (uint32_t k = 0; k < m; ++k) {
        uint32_t a = recs + 20 * k;
        uint32_t count = g.ReadWord(a + 16);
        uint32_t first = g.ReadWord(a + 12);
        CheckCompositeTarget(g, t, first, count & 0x7FFFFFFF);
        // Record layout in bytes: group at 0, a 64-bit value at 4, first driver at 12, count at
        // 16. A zero count gives a null driver pointer.
        r[k] = DisconnectRecord{int32_t(g.ReadWord(a)),
                                int64_t(uint64_t(g.ReadWord(a + 4)) | uint64_t(g.ReadWord(a + 8)) << 32),
                                count ? Ptr<KP_Driver>(first) : nullptr, count & 0x7FFFFFFF};
    }
    // The core works on the copies in r, so what it changes in their group fields has to be
    // written back to the stack afterwards.
    KP_DisconnectDrivers(groups, dg.data(), m, r.data());
    // The records used up are marked in the caller's argument area.
    for (uint32_t k = 0; k < m; ++k) g.WriteWord(recs + 20 * k, uint32_t(r[k].group));
}

void SetDriverNowBody(GateCall& g) {
    KP_Driver* d = DriverAt(g, engine.tables, g.Arg(0));
    // The value is taken from word 5, as in AssignScalar4FastBody.
    KP_SetDriverNow(d, g.Arg(5));
}

// ----- assertions (caller pops) -----

void AssertDefaultBody(GateCall& g) {
    // Zero lets the process go on; any other status suspends it. No bytes are popped, so the
    // argument stays in the saved slice for the code to remove itself after resuming.
    if (uint32_t st = KP_AssertDefault(int32_t(g.Arg(0)))) codegate::Suspend(g, st, 0);
}

void AssertMessageBody(GateCall& g) {
    uint32_t length = g.Arg(1), chars = g.Arg(4);
    // A length above 16777216 is treated as no message. The limit also keeps 4 * length, at most
    // 64 MiB, within 32 bits.
    if (length > (1u << 24)) length = 0;
    // Characters are 32-bit words. An empty message is passed as a null pointer and its address
    // word is not looked at.
    const auto* text = length ? reinterpret_cast<const uint32_t*>(g.Memory(chars, 4 * length)) : nullptr;
    if (uint32_t st = KP_AssertMessage(int32_t(g.Arg(0)), length, text)) codegate::Suspend(g, st, 0);
}

// ----- access values (caller pops) -----

void NewAccessBody(GateCall& g) {
    AccessValue v = KP_NewAccessObject(g.Arg(0));
    // An access value is a pair: the generation goes back in EDX, the index as the return value.
    g.Set(kEdx, v.generation);
    g.Return(v.index);
}

void DeallocateAccessBody(GateCall& g) {
    // The variable is handed over in place, not as a copy, so its memory is checked for writing.
    auto* var = reinterpret_cast<AccessValue*>(g.Memory(g.Arg(0), sizeof(AccessValue), x86::FaultKind::kWrite));
    KP_DeallocateAccess(var);
}

// ----- signal attributes (callee pops) -----

void CheckReference(GateCall& g, uint32_t reference, uint32_t n) {
    // Nothing is checked for an empty reference. As for composite targets, bit 0 is ignored in the
    // check but stays in the word the services receive.
    if (n) {
        const ModelTables& t = engine.tables;
        uint32_t first = reference & ~1u;
        InfoAt(g, t, first);
        // Raises through address 0 for a count larger than the model, before the last record's
        // address is computed.
        if (n > t.Count(KP_ObjectTotal::Scalars)) InfoAt(g, t, 0);
        InfoAt(g, t, first + (n - 1) * sizeof(KP_Info));
    }
}

// The pattern of the attribute services: word 0 is the reference, word 1 the number of scalars,
// both checked before the core follows them. The gate removes the two words, hence 8 pop bytes in
// the table.
void HasEventBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    g.Return(KP_AnyScalarHasEvent(g.Arg(0), g.Arg(1)) ? 1 : 0);
}
void IsActiveBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    g.Return(KP_AnyScalarIsActive(g.Arg(0), g.Arg(1)) ? 1 : 0);
}
// Answers no without reading its arguments; the gate still removes both words, so a call looks the
// same as for HasEventBody.
void NoEventBody(GateCall& g) { g.Return(0); }
void LastEventAgeBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    Return64(g, uint64_t(KP_GetLastEventAge(g.Arg(0), g.Arg(1))));
}
void LastActiveAgeBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    Return64(g, uint64_t(KP_GetLastActiveAge(g.Arg(0), g.Arg(1))));
}
// The constant counterpart of the two age services, with the same two-word arguments and 64-bit
// result.
void NoLastTimeBody(GateCall& g) { Return64(g, uint64_t(kNoTime)); }
void CollectLastValuesBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    Return64(g, KP_CollectLastValues(g.Arg(0), g.Arg(1)));
}
void CollectCurrentValuesBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    Return64(g, KP_CollectCurrentValues(g.Arg(0), g.Arg(1)));
}
void IsDrivingActiveBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    g.Return(KP_IsDrivingActive(g.Arg(0), g.Arg(1)) ? 1 : 0);
}
void DrivingValuesBody(GateCall& g) {
    CheckReference(g, g.Arg(0), g.Arg(1));
    Return64(g, KP_GetDrivingValues(g.Arg(0), g.Arg(1)));
}
void SignalValueBufferBody(GateCall& g) {
    // The arguments come the other way round here: the count is word 0 and the reference word 1.
    CheckReference(g, g.Arg(1), g.Arg(0));
    g.Return(KP_GetSignalValueBuffer(g.Arg(0), g.Arg(1)));
}
void ReleaseValueBuffersBody(GateCall& g) { KP_ReleaseProcessValueBuffers(g.Arg(0)); }
void AttributeZeroBody(GateCall& g) { g.Return(0); }

// ----- images and values (caller pops; the value comes back in its slot) -----

void ScalarAttributeBody(GateCall& g) {
    // Argument word 4 is both input and output: the service gets a pointer to the stack word
    // itself. The gate pops nothing, so the caller finds the value there after the return.
    auto* slot = reinterpret_cast<int32_t*>(g.Memory(ArgAddress(g, 4), 4, x86::FaultKind::kWrite));
    uint32_t r = KP_ScalarAttribute(g.Arg(0), g.Arg(1), g.Arg(2), g.Arg(3), slot, g.Arg(5), g.Arg(6));
    g.Return(r);
}

void PhysicalAttributeBody(GateCall& g) {
    // The 64-bit value fills words 3 and 4. It is worked on in a local copy, as the stack slot
    // need not have the alignment of an int64_t, and if the service raises, the slot keeps its old
    // value.
    auto* slot = g.Memory(ArgAddress(g, 3), 8, x86::FaultKind::kWrite);
    int64_t v;
    std::memcpy(&v, slot, 8);
    KP_PhysicalAttribute(g.Arg(0), g.Arg(1), g.Arg(2), &v, g.Arg(5), g.Arg(6));
    std::memcpy(slot, &v, 8);
}

void RealImageBody(GateCall& g) {
    // The real number arrives on the x87 stack, not in argument words, and must be popped here to
    // leave that stack balanced. EDI holds the address of the output, 32 words of 4 bytes.
    double v = double(g.executor().FpuPop());
    // 24 characters hold every _gcvt text of 15 digits.
    auto* out = reinterpret_cast<uint32_t*>(g.Memory(g.Get(x86::kEdi), 4 * 32, x86::FaultKind::kWrite));
    KP_RealImage(v, out);
}

// ----- positions, time -----

void HierarchyNameBody(GateCall& g) {
    uint32_t count = g.Arg(1);
    // An oversized count is treated as no suffix, so the name is still delivered and the suffix
    // address in word 4 is not used.
    if (count > (1u << 20)) count = 0;
    const auto* suffix = count ? reinterpret_cast<const uint32_t*>(g.Memory(g.Arg(4), 4 * count)) : nullptr;
    KP_GetHierarchyName(g.Arg(0), count, suffix);
}

void SimulationTimeBody(GateCall& g) { Return64(g, uint64_t(engine.clock.now)); }

// Does nothing; the three profile hook names in the table share it, so that each still has a gate
// to bind to.
void ProfileHookBody(GateCall&) {}

// ----- statement hooks (R is the return address into the site) -----

void StatementHookBody(GateCall& g) {
    // Hooks take no arguments, so nothing is popped and a process stopped here resumes at R, right
    // after the hook call. Zero means run on.
    if (uint32_t st = KP_DecideAtStatement(g.Get(x86::kEbp), g.Get(x86::kEsp))) codegate::Suspend(g, st, 0);
}
void BreakpointHookBody(GateCall& g) {
    if (uint32_t st = KP_DecideAtBreakpoint()) codegate::Suspend(g, st, 0);
}

// A body whose template arguments contain a comma must be put in parentheses, or the preprocessor
// would split it into two macro arguments.
#define KP_SERVICE(name, body, pop) \
    detail::ServiceDef { name, body, pop }

// The last number is the bytes of arguments the gate removes on a normal return, and also what
// StopFromService removes when the service fails. It must agree with how the code calls the
// service, or the stack shifts at each call.
const detail::ServiceDef kServices[] = {
    KP_SERVICE("KP_EnterWaitOn", WaitOnBody, 0),  // pops by itself (suspends)
    KP_SERVICE("KP_EnterWaitFor", WaitForBody, 0),
    KP_SERVICE("KP_EnterWaitOnFor", WaitOnForBody, 0),
    KP_SERVICE("KP_EnterWaitForever", WaitForeverBody, 0),
    KP_SERVICE("KP_EnterStaticWait", StaticWaitBody, 0),
    KP_SERVICE("KP_EnterDropWaits", DropWaitsBody, 0),
    KP_SERVICE("KP_AssignScalar", AssignScalarBody, 0),
    KP_SERVICE("KP_AssignScalar4Fast", AssignScalar4FastBody, 0),
    KP_SERVICE("KP_AssignInertialWaveform", AssignWaveformBody<'I'>, 0),
    KP_SERVICE("KP_AssignTransportWaveform", AssignWaveformBody<'T'>, 0),
    KP_SERVICE("KP_AssignRejectWaveform", AssignWaveformBody<'R'>, 0),
    KP_SERVICE("KP_AssignComposite", (AssignCompositeBody<'I', true>), 0),
    KP_SERVICE("KP_AssignCompositeInertialWaveform", (AssignCompositeBody<'I', false>), 0),
    KP_SERVICE("KP_AssignCompositeTransportWaveform", (AssignCompositeBody<'T', false>), 0),
    KP_SERVICE("KP_AssignCompositeRejectWaveform", (AssignCompositeBody<'R', false>), 0),
    KP_SERVICE("KP_AssignGroupsInertial", AssignGroupsBody<'I'>, 0),
    KP_SERVICE("KP_AssignGroupsTransport", AssignGroupsBody<'T'>, 0),
    KP_SERVICE("KP_AssignGroupsReject", AssignGroupsBody<'R'>, 0),
    KP_SERVICE("KP_DisconnectDrivers", DisconnectBody, 0),
    KP_SERVICE("KP_SetDriverNow", SetDriverNowBody, 0),
    KP_SERVICE("KP_AssertDefault", AssertDefaultBody, 0),
    KP_SERVICE("KP_AssertMessage", AssertMessageBody, 0),
    KP_SERVICE("KP_NewAccessObject", NewAccessBody, 0),
    KP_SERVICE("KP_DeallocateAccess", DeallocateAccessBody, 0),
    KP_SERVICE("KP_AnyScalarHasEvent", HasEventBody, 8),
    KP_SERVICE("KP_AnyScalarIsActive", IsActiveBody, 8),
    KP_SERVICE("KP_NoEvent", NoEventBody, 8),
    KP_SERVICE("KP_GetLastEventAge", LastEventAgeBody, 8),
    KP_SERVICE("KP_GetLastActiveAge", LastActiveAgeBody, 8),
    KP_SERVICE("KP_NoLastTime", NoLastTimeBody, 8),
    KP_SERVICE("KP_CollectLastValues", CollectLastValuesBody, 8),
    KP_SERVICE("KP_CollectCurrentValues", CollectCurrentValuesBody, 8),
    KP_SERVICE("KP_IsDrivingActive", IsDrivingActiveBody, 8),
    KP_SERVICE("KP_GetDrivingValues", DrivingValuesBody, 8),
    KP_SERVICE("KP_GetSignalValueBuffer", SignalValueBufferBody, 8),
    KP_SERVICE("KP_ReleaseProcessValueBuffers", ReleaseValueBuffersBody, 0),
    KP_SERVICE("KP_AttributeZero", AttributeZeroBody, 4),
    KP_SERVICE("KP_ScalarAttribute", ScalarAttributeBody, 0),
    KP_SERVICE("KP_PhysicalAttribute", PhysicalAttributeBody, 0),
    KP_SERVICE("KP_RealImage", RealImageBody, 0),
    KP_SERVICE("KP_GetHierarchyName", HierarchyNameBody, 20),
    KP_SERVICE("KP_GetSimulationTime", SimulationTimeBody, 0),
    KP_SERVICE("KP_ProfileHookZero", ProfileHookBody, 0),
    KP_SERVICE("KP_ProfileHookAll", ProfileHookBody, 0),
    KP_SERVICE("KP_ProfileHookSite", ProfileHookBody, 0),
    KP_SERVICE("KP_StatementStopHook", StatementHookBody, 0),
    KP_SERVICE("KP_StepOverHook", StatementHookBody, 0),
    KP_SERVICE("KP_StepOutHook", StatementHookBody, 0),
    KP_SERVICE("KP_BreakpointHook", BreakpointHookBody, 0),
};
#undef KP_SERVICE

}  // namespace

// The address of each table entry becomes its gate's context, which ServiceEntry casts back. The
// loop must therefore go by reference, and the table must outlive the gates, as its static storage
// ensures. The const_cast serves the untyped context pointer; ServiceEntry reads the entry as
// const.
void detail::RegisterServiceGates(GateTable& table) {
    for (const detail::ServiceDef& d : kServices)
        table.Add(d.name, {&detail::ServiceEntry, const_cast<detail::ServiceDef*>(&d), d.popBytes, d.name});
}

}  // namespace kpe
