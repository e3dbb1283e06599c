// The Verilog link codes and the gates of the operators and the scheduling
// services.
#include "verilog/linking.h"

#include <journal/journal.h>

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "code/gates.h"
#include "code/gates_internal.h"
#include "code/machine.h"
#include "context.h"
#include "queues/assign.h"
#include "queues/waits.h"
#include "runtime/heap.h"
#include "runtime/trap.h"
#include "signals/update.h"
#include "tables.h"
#include "verilog/values.h"

namespace kpe::verilog {

using x86::GateCall;

namespace {

// ---- checked access to the process's words ---------------------------------

constexpr int32_t kMaxWidth = 1 << 24;

// Does not return, so the checks below need no error path in their callers.
[[noreturn]] void Bad(const char* what) { KP_RaiseRuntimeError(RuntimeError(28, {}, what)); }

// Reads the word as signed, so anything from 0x80000000 up is refused as negative. The upper limit
// keeps w * 4 at 64 MiB or less, which cannot overflow 32 bits in Words.
int32_t Width(uint32_t w) {
    if (int32_t(w) < 0 || int32_t(w) > kMaxWidth) Bad("Bad Verilog vector width.");
    return int32_t(w);
}

// The code words of a vector of width w at address a.
uint32_t* Words(GateCall& g, uint32_t a, int32_t w, x86::FaultKind kind = x86::FaultKind::kRead) {
    // An empty vector has no words, so its address is not looked at and callers must not
    // dereference the result.
    if (w == 0) return nullptr;
    return reinterpret_cast<uint32_t*>(g.Memory(a, uint32_t(w) * 4, kind));
}

// Accepts an address only if it starts exactly on a record of the scalar table and all `count`
// records lie inside that table. Callers can then step through the range without checking again.
KP_Info* InfoAt(GateCall& g, uint32_t address, uint32_t count = 1) {
    const ModelTables& t = engine.tables;
    g.Memory(address, sizeof(KP_Info) * count);
    const uint32_t n = t.Count(KP_ObjectTotal::Scalars);
    // The subtraction is unsigned: an address below the table wraps round to a large offset, which
    // the range test then rejects.
    const uint32_t off = address - WordOf(t.infos);
    if (!t.infos || off % sizeof(KP_Info) != 0 || off / sizeof(KP_Info) + count > n)
        Bad("Bad pointer access: no scalar of the model at this address.");
    return Ptr<KP_Info>(address);
}

// The same test as InfoAt, against the driver table.
KP_Driver* DriverAt(GateCall& g, uint32_t address, uint32_t count = 1) {
    const ModelTables& t = engine.tables;
    g.Memory(address, sizeof(KP_Driver) * count);
    const uint32_t n = t.Count(KP_ObjectTotal::Drivers);
    const uint32_t off = address - WordOf(t.drivers);
    if (!t.drivers || off % sizeof(KP_Driver) != 0 || off / sizeof(KP_Driver) + count > n)
        Bad("Bad pointer access: no driver of the model at this address.");
    return Ptr<KP_Driver>(address);
}

// Finds the driver that the running process holds for this scalar. The lookup gives an index into
// the driver table, negative when the process has none.
KP_Driver* ProcessDriver(KP_Info* s) {
    const int32_t d = detail::LookupProcessDriver(engine.tables, s, engine.process.current);
    if (d < 0) Bad("Signal assignment to a scalar without a driver of the process.");
    return engine.tables.drivers + d;
}

// ---- operators ---------------------------------------------------------------

using VecBinary = void (*)(int32_t, uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*);
using VecUnary = void (*)(int32_t, uint32_t*, int32_t, const uint32_t*);
using CodeBinary = uint32_t (*)(int32_t, const uint32_t*, int32_t, const uint32_t*);
using CodeUnary = uint32_t (*)(int32_t, const uint32_t*);

// (R, result, Wr, right, Wl, left): the operands are copied first, since the
// result may overlap them.
template <VecBinary Op>
void BinaryBody(GateCall& g) {
    // The argument order puts the right operand before the left. Widths and both operands are
    // checked before the result is touched, so a bad operand leaves the result unwritten.
    const int32_t R = Width(g.Arg(0)), Wr = Width(g.Arg(2)), Wl = Width(g.Arg(4));
    const uint32_t* r = Words(g, g.Arg(3), Wr);
    const uint32_t* l = Words(g, g.Arg(5), Wl);
    std::vector<uint32_t> rc(r, r + Wr), lc(l, l + Wl);
    uint32_t* res = Words(g, g.Arg(1), R, x86::FaultKind::kWrite);
    Op(R, res, Wr, rc.data(), Wl, lc.data());
}
template <VecUnary Op>
void UnaryBody(GateCall& g) {
    const int32_t R = Width(g.Arg(0)), W = Width(g.Arg(2));
    const uint32_t* v = Words(g, g.Arg(3), W);
    // The copy lets the result share words with the operand.
    std::vector<uint32_t> vc(v, v + W);
    Op(R, Words(g, g.Arg(1), R, x86::FaultKind::kWrite), W, vc.data());
}
template <CodeBinary Op>
void CodeBinaryBody(GateCall& g) {
    const int32_t Wr = Width(g.Arg(0)), Wl = Width(g.Arg(2));
    // Nothing is copied here, unlike in BinaryBody: these operators only read their operands, so
    // overlap does no harm.
    g.Return(Op(Wr, Words(g, g.Arg(1), Wr), Wl, Words(g, g.Arg(3), Wl)));
}
template <CodeUnary Op>
void CodeUnaryBody(GateCall& g) {
    const int32_t W = Width(g.Arg(0));
    g.Return(Op(W, Words(g, g.Arg(1), W)));
}

// ---- scheduling services -------------------------------------------------------

// Width adjustment: the first Wt - Wv targets take 0, the rest the value's
// last words.
struct Fit {
    int32_t zeros;      // leading targets that take 0
    int32_t skip;       // leading value words dropped
    int32_t count;      // targets that take value words
};
// Vectors are stored most significant first, so this extends with zeros or cuts high bits. Wv = 4
// into Wt = 8 gives {4, 0, 4}; Wv = 8 into Wt = 3 gives {0, 5, 3}. In both cases zeros + count
// equals Wt and skip + count equals Wv.
Fit FitWidths(int32_t Wv, int32_t Wt) {
    if (Wt > Wv) return {Wt - Wv, 0, Wv};
    return {0, Wv - Wt, Wt};
}

// Schedules a waveform of a single element on one driver; the vector forms use it for their
// leading zeros.
void DriveBitDelayed(KP_Driver* d, int64_t delay, uint32_t value) {
    KP_ScheduleScalarElement(d, WaveElement{delay, 0, value, 0});
}

// Drivers (scalarRecords false) or the current process's drivers of scalar
// records, most significant first.
void DriveVector(GateCall& g, int32_t Wv, uint32_t valueAddress, int64_t delay, int32_t Wt, uint32_t targets,
                 bool scalarRecords) {
    const uint32_t* value = Words(g, valueAddress, Wv);
    const Fit f = FitWidths(Wv, Wt);
    // Targets are passed as plain addresses, so stepping to the next one needs the size of the
    // record kind in use.
    const uint32_t stride = scalarRecords ? sizeof(KP_Info) : sizeof(KP_Driver);
    if (scalarRecords)
        InfoAt(g, targets, uint32_t(Wt));
    else
        DriverAt(g, targets, uint32_t(Wt));
    for (int32_t i = 0; i < f.zeros; ++i) {
        const uint32_t t = targets + uint32_t(i) * stride;
        // The zeros have no words in the value to point at, so they are scheduled bit by bit; the
        // remaining targets go as one composite below.
        DriveBitDelayed(scalarRecords ? ProcessDriver(Ptr<KP_Info>(t)) : Ptr<KP_Driver>(t), delay, k0);
    }
    // Reached with an empty value or no targets. The value pointer may be null then and must not
    // be used.
    if (f.count == 0) return;
    // Points straight into the process's own words, past the high bits that do not fit.
    const CompositeElement e{delay, 0, value + f.skip};
    // The top bit marks the targets as scalar records rather than drivers. Width limits the count
    // to 1 << 24, so the two cannot collide.
    const uint32_t countWord = uint32_t(f.count) | (scalarRecords ? 0x80000000u : 0);
    detail::ScheduleCompositeTarget(targets + uint32_t(f.zeros) * stride, countWord, 1, &e, 0, 'I', 0);
}

// Applies the value at once, without a driver. The copy keeps the bits still to come unchanged,
// whatever the earlier KP_ApplyValue32 calls write.
void SetVector(GateCall& g, int32_t Wv, uint32_t valueAddress, int32_t Wt, uint32_t targets) {
    const uint32_t* value = Words(g, valueAddress, Wv);
    std::vector<uint32_t> v(value, value + Wv);
    KP_Info* s = InfoAt(g, targets, uint32_t(Wt));
    const Fit f = FitWidths(Wv, Wt);
    const uint32_t zero = k0;
    for (int32_t i = 0; i < f.zeros; ++i) KP_ApplyValue32(&zero, s + i);
    for (int32_t i = 0; i < f.count; ++i) KP_ApplyValue32(&v[size_t(f.skip + i)], s + f.zeros + i);
}

// The driver comes first and the value second here, whereas the delayed forms take value, delay,
// target.
void DriveBitBody(GateCall& g) { DriveBitDelayed(DriverAt(g, g.Arg(0)), 0, g.Arg(1)); }
void DriveBitDelayedBody(GateCall& g) {
    // The delay is sign-extended, so 0xFFFFFFFF means -1 here, unlike in WaitDelayBody.
    DriveBitDelayed(DriverAt(g, g.Arg(2)), int64_t(int32_t(g.Arg(1))), g.Arg(0));
}
// The target is a scalar record, and the driver is looked up for the running process; without one
// the call ends in a runtime error.
void DriveSignalBitDelayedBody(GateCall& g) {
    DriveBitDelayed(ProcessDriver(InfoAt(g, g.Arg(2))), int64_t(int32_t(g.Arg(1))), g.Arg(0));
}
void DriveVectorBody(GateCall& g) {
    DriveVector(g, Width(g.Arg(0)), g.Arg(1), 0, Width(g.Arg(2)), g.Arg(3), false);
}
// The delay sits between the value and the target width, which moves the last two arguments up by
// one compared with DriveVectorBody.
void DriveVectorDelayedBody(GateCall& g) {
    DriveVector(g, Width(g.Arg(0)), g.Arg(1), int64_t(int32_t(g.Arg(2))), Width(g.Arg(3)), g.Arg(4), false);
}
// Takes the same arguments as DriveVectorDelayedBody, but the targets are scalar records whose
// drivers belong to the running process.
void DriveSignalVectorDelayedBody(GateCall& g) {
    DriveVector(g, Width(g.Arg(0)), g.Arg(1), int64_t(int32_t(g.Arg(2))), Width(g.Arg(3)), g.Arg(4), true);
}
void SetBitBody(GateCall& g) {
    const uint32_t v = g.Arg(0);
    KP_ApplyValue32(&v, InfoAt(g, g.Arg(1)));
}
void SetVectorBody(GateCall& g) { SetVector(g, Width(g.Arg(0)), g.Arg(1), Width(g.Arg(2)), g.Arg(3)); }

// Arguments are the value, the index width, the index words, the last and first bounds and the
// address of the first element. An index outside the bounds makes the write a no-op, and the
// target address is not checked then.
void SetIndexedBitBody(GateCall& g) {
    const uint32_t value = g.Arg(0);
    const int32_t W = Width(g.Arg(1));
    const int32_t index = int32_t(VerilogOpToIndex(W, Words(g, g.Arg(2), W)));
    const int32_t last = int32_t(g.Arg(3)), first = int32_t(g.Arg(4));
    // The bounds can be any 32-bit numbers, so their difference may need more than 32 bits.
    int64_t element;
    // Element 0 belongs to `first` in both directions. With first 7 and last 0, index 5 is element
    // 2; with first 0 and last 7 it is element 5.
    if (first > last) {
        if (index < last || index > first) return;
        element = int64_t(first) - index;
    } else {
        if (index < first || index > last) return;
        element = int64_t(index) - first;
    }
    KP_ApplyValue32(&value, InfoAt(g, g.Arg(5) + uint32_t(element) * sizeof(KP_Info)));
}

// The wait is entered before the process is suspended, and YieldBody keeps the same order.
void WaitDelayBody(GateCall& g) {
    // The delay is unsigned: 0xFFFFFFFF waits 4294967295 units.
    detail::WaitForDelay(int64_t(uint64_t(g.Arg(0))));
    // The argument stays on the stack for the caller to remove.
    codegate::Suspend(g, pstatus::WaitFor, 0);
}

void YieldBody(GateCall& g) {
    detail::StaticWait();
    codegate::Suspend(g, pstatus::Static, 0);
}

void GetTimeBody(GateCall& g) {
    const int32_t R = Width(g.Arg(0));
    uint32_t* res = Words(g, g.Arg(1), R, x86::FaultKind::kWrite);
    // While the elaboration flag is set the time reads as 0, whatever the clock holds.
    const uint64_t now = engine.run.elaborationFlag ? 0 : uint64_t(engine.clock.now);
    // Fills from the last word, the least significant: R = 4 at time 5 gives 0, 1, 0, 1. A narrow
    // result keeps only the low bits. Words beyond 64 take k0, since shifting a 64-bit number that
    // far is undefined.
    for (int32_t i = 0; i < R; ++i) res[R - 1 - i] = i < 64 ? uint32_t((now >> i) & 1) : k0;
}

// Differs from StopBody only in the notice number.
void FinishBody(GateCall&) { KP_TrapRuntimeNotice(68); }
void StopBody(GateCall&) { KP_TrapRuntimeNotice(69); }
// Writes a log line and nothing else; arguments are ignored and no result is set.
void UserFunctionNoticeBody(GateCall&) {
    Q27log_PrintFormattedString(7, "Verilog Kernel", "", "user function called");
}

#define VG(name, body) \
    detail::ServiceDef { name, body, 0 }

// The names are keys: VerilogGate finds gates by them and LinkTable repeats them as strings, so a
// renamed entry must change there too. The gates keep pointers to these entries, so the array has
// to be static.
const detail::ServiceDef kGates[] = {
    VG("VerilogOpNot", UnaryBody<VerilogOpNot>),
    VG("VerilogOpNegate", UnaryBody<VerilogOpNegate>),
    VG("VerilogOpAnd", BinaryBody<VerilogOpAnd>),
    VG("VerilogOpOr", BinaryBody<VerilogOpOr>),
    VG("VerilogOpXor", BinaryBody<VerilogOpXor>),
    VG("VerilogOpXnor", BinaryBody<VerilogOpXnor>),
    VG("VerilogOpMerge", BinaryBody<VerilogOpMerge>),
    VG("VerilogOpAdd", BinaryBody<VerilogOpAdd>),
    VG("VerilogOpSub", BinaryBody<VerilogOpSub>),
    VG("VerilogOpShiftLeft", BinaryBody<VerilogOpShiftLeft>),
    VG("VerilogOpShiftRight", BinaryBody<VerilogOpShiftRight>),
    VG("VerilogOpZero", BinaryBody<VerilogOpZero>),
    VG("VerilogOpLogicValue", CodeUnaryBody<VerilogOpLogicValue>),
    VG("VerilogOpToInteger", CodeUnaryBody<VerilogOpToInteger>),
    VG("VerilogOpToIndex", CodeUnaryBody<VerilogOpToIndex>),
    VG("VerilogOpEq", CodeBinaryBody<VerilogOpEq>),
    VG("VerilogOpNe", CodeBinaryBody<VerilogOpNe>),
    VG("VerilogOpCaseEq", CodeBinaryBody<VerilogOpCaseEq>),
    VG("VerilogOpCaseNe", CodeBinaryBody<VerilogOpCaseNe>),
    VG("VerilogOpGe", CodeBinaryBody<VerilogOpGe>),
    VG("VerilogOpGt", CodeBinaryBody<VerilogOpGt>),
    VG("VerilogOpSignedGe", CodeBinaryBody<VerilogOpSignedGe>),
    VG("VerilogOpSignedGt", CodeBinaryBody<VerilogOpSignedGt>),
    VG("VerilogOpCasezMismatch", CodeBinaryBody<VerilogOpCasezMismatch>),
    VG("VerilogOpCasexMismatch", CodeBinaryBody<VerilogOpCasexMismatch>),
    VG("VerilogDriveBit", DriveBitBody),
    VG("VerilogDriveBitDelayed", DriveBitDelayedBody),
    VG("VerilogDriveSignalBitDelayed", DriveSignalBitDelayedBody),
    VG("VerilogDriveVector", DriveVectorBody),
    VG("VerilogDriveVectorDelayed", DriveVectorDelayedBody),
    VG("VerilogDriveSignalVectorDelayed", DriveSignalVectorDelayedBody),
    VG("VerilogSetBit", SetBitBody),
    VG("VerilogSetVector", SetVectorBody),
    VG("VerilogSetIndexedBit", SetIndexedBitBody),
    VG("VerilogWaitDelay", WaitDelayBody),
    VG("VerilogYield", YieldBody),
    VG("VerilogGetTime", GetTimeBody),
    VG("VerilogFinish", FinishBody),
    VG("VerilogStop", StopBody),
    VG("VerilogUserFunctionNotice", UserFunctionNoticeBody),
};
#undef VG

// Built on the first call, after the general service gates are installed. All gates share
// ServiceEntry as their function; the entry passed along with it tells which body to run.
const std::map<std::string, uint32_t>& Gates() {
    static const std::map<std::string, uint32_t> gates = [] {
        InstallServiceGates();
        std::map<std::string, uint32_t> m;
        for (const detail::ServiceDef& d : kGates)
            m[d.name] = Machine().AddGate({&detail::ServiceEntry, const_cast<detail::ServiceDef*>(&d), 0, d.name});
        return m;
    }();
    return gates;
}

// All four gates are 0 until SetVerilogFileGates stores real ones.
VerilogFileGates& FileGates() {
    static VerilogFileGates g;
    return g;
}

struct Cells {
    uint32_t scratch[2];
    uint32_t stackBase;  // the word that holds KernelStackBase
};
// The cells come from the runtime heap because linked code refers to them by 32-bit address. They
// are allocated once and must stay in place, as that code holds their addresses.
Cells& TheCells() {
    static Cells* c = new (RuntimeHeap().Allocate(sizeof(Cells))) Cells{};
    return *c;
}

// Gate and FileGate patch a relative distance, the other kinds an absolute address. CodeRelative
// is absolute too: it names a place in the unit's own code.
enum class Patch { Table, Gate, FileGate, CodeRelative, Scratch1, Scratch2, StackBase };
struct Link {
    Patch patch;
    // For FileGate this is instead the position, 0 to 3, in the resolver's array of file gates.
    int table = 0;             // a Table
    const char* gate = nullptr;
};

// Maps each link code to what its four bytes must become. Built once, on first use.
const std::map<uint32_t, Link>& LinkTable() {
    static const std::map<uint32_t, Link> t = [] {
        std::map<uint32_t, Link> m;
        m[0x13ED5] = {Patch::CodeRelative};
        // The codes lie 0x100 apart, so i = 0 is 0xF00D5 and i = 0x15 is 0xF15D5.
        for (int i = 0; i <= 0x15; ++i) m[0xF00D5 + uint32_t(i) * 0x100] = {Patch::Table, i};
        m[0xF80D5] = {Patch::Scratch1};
        m[0xF81D5] = {Patch::Scratch2};
        m[0xF88D5] = {Patch::StackBase};
        // Several codes may share a gate, as the VerilogOpZero entries do, but a code may appear
        // only once.
        const std::pair<uint32_t, const char*> gates[] = {
            {0xF82D5, "VerilogOpToIndex"},     {0xF90D5, "VerilogOpNot"},        {0xF91D5, "VerilogOpAnd"},
            {0xF92D5, "VerilogOpOr"},          {0xF93D5, "VerilogOpLogicValue"}, {0xF94D5, "VerilogOpMerge"},
            {0xF95D5, "VerilogOpAdd"},         {0xF96D5, "VerilogOpSub"},        {0xF97D5, "VerilogOpZero"},
            {0xF98D5, "VerilogOpZero"},        {0xF99D5, "VerilogOpZero"},       {0xF9AD5, "VerilogOpNegate"},
            {0xF9BD5, "VerilogOpZero"},        {0xF9CD5, "VerilogOpZero"},       {0xF9DD5, "VerilogOpZero"},
            {0xF9ED5, "VerilogOpXor"},         {0xF9FD5, "VerilogOpXnor"},       {0xFA0D5, "VerilogOpShiftLeft"},
            {0xFA1D5, "VerilogOpShiftRight"},  {0xFA2D5, "VerilogOpEq"},         {0xFA3D5, "VerilogOpCaseEq"},
            {0xFA4D5, "VerilogOpNe"},          {0xFA5D5, "VerilogOpCaseNe"},     {0xFA6D5, "VerilogOpGe"},
            {0xFA7D5, "VerilogOpGt"},          {0xFA8D5, "VerilogOpSignedGe"},   {0xFA9D5, "VerilogOpSignedGt"},
            {0xFAAD5, "VerilogOpToInteger"},   {0xFABD5, "VerilogOpCasezMismatch"},
            {0xFACD5, "VerilogOpCasexMismatch"},
            {0x1004D5, "VerilogDriveBit"},     {0x1005D5, "VerilogDriveVector"}, {0x1006D5, "VerilogSetBit"},
            {0x1007D5, "VerilogSetVector"},    {0x1008D5, "VerilogYield"},
            // The back end's VerilogAssignVectorToInteger (0x100900): an
            // integer register is 32 scalars, so it is VerilogSetVector.
            {0x1009D5, "VerilogSetVector"},
            {0x100AD5, "VerilogWaitDelay"},    {0x100BD5, "VerilogFinish"},
            {0x100CD5, "VerilogUserFunctionNotice"},
            {0x100DD5, "KP_EnterStaticWait"},  {0x1012D5, "VerilogSetIndexedBit"},
            {0x1017D5, "VerilogDriveSignalBitDelayed"}, {0x1018D5, "VerilogDriveSignalVectorDelayed"},
            {0x101BD5, "VerilogDriveBitDelayed"},       {0x101CD5, "VerilogDriveVectorDelayed"},
            {0x101FD5, "VerilogStop"},         {0x1020D5, "VerilogGetTime"},
        };
        for (const auto& [code, name] : gates) m[code] = {Patch::Gate, 0, name};
        // The numbers 0 to 3 must match the order of the array in VerilogFixupResolver; the
        // strings are not used to find the gate.
        m[0x100ED5] = {Patch::FileGate, 0, "display"};
        m[0x100FD5] = {Patch::FileGate, 1, "fileDisplay"};
        m[0x1010D5] = {Patch::FileGate, 2, "fileOpen"};
        m[0x1011D5] = {Patch::FileGate, 3, "fileClose"};
        return m;
    }();
    return t;
}

// Copies bytes, since an operand inside code need not be aligned to four.
void Write(uint32_t address, uint32_t value) { std::memcpy(Ptr<void>(address), &value, 4); }

}  // namespace

// Also true for the file codes while their gates are 0, although the resolver answers false for
// them at that time.
bool IsVerilogLinkCode(uint32_t code) { return LinkTable().count(code) != 0; }

uint32_t VerilogGate(const char* name) {
    // This one is a general service gate and has no entry in kGates.
    if (std::strcmp(name, "KP_EnterStaticWait") == 0) return ServiceGateNamed(name);
    auto it = Gates().find(name);
    return it == Gates().end() ? 0 : it->second;
}

// Replaces all four at once. Code linked earlier keeps the gates it was patched with.
void SetVerilogFileGates(const VerilogFileGates& gates) { FileGates() = gates; }

uint32_t* VerilogScratchCells() { return TheCells().scratch; }

bool VerilogFixupResolver(uint32_t codeStart, const MacroInstr& record) {
    auto it = LinkTable().find(record.code);
    if (it == LinkTable().end()) return false;
    const uint32_t at = codeStart + record.arg1;
    const Link& l = it->second;
    // An x86 relative operand counts from the end of its four bytes. With at = 0x1000 and target
    // 0x3000 the word is 0x1FFC; a target further back wraps round, as the processor expects.
    auto relative = [&](uint32_t target) { Write(at, target - (at + 4)); };
    switch (l.patch) {
    case Patch::Table: Write(at, WordOf(BitTable(Table(l.table)))); break;
    // arg2 is added to the address as a number, so it is an offset in bytes, not in cells.
    case Patch::Scratch1: Write(at, WordOf(&TheCells().scratch[0]) + record.arg2); break;
    case Patch::Scratch2: Write(at, WordOf(&TheCells().scratch[1]) + record.arg2); break;
    case Patch::StackBase:
        // The code receives the address of the cell, not the base itself, so storing the base
        // again here also reaches code linked earlier.
        TheCells().stackBase = Machine().KernelStackBase();
        Write(at, WordOf(&TheCells().stackBase));
        break;
    // The result depends on codeStart, so the code must run at the address it was linked for.
    case Patch::CodeRelative: Write(at, codeStart + record.arg2); break;
    case Patch::Gate: relative(VerilogGate(l.gate)); break;
    case Patch::FileGate: {
        const VerilogFileGates& f = FileGates();
        const uint32_t gates[] = {f.display, f.fileDisplay, f.fileOpen, f.fileClose};
        // Leaves before anything is written, which keeps the promise that false means nothing
        // changed.
        if (!gates[l.table]) return false;
        relative(gates[l.table]);
        break;
    }
    }
    return true;
}

}  // namespace kpe::verilog
