// The built-in cells' processes: wire delays, gates, buffers, inverter,
// tri-state buffer, flip-flop and latch, with the cell-side VITAL services.
#include "kernel/builtins/cellprocs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arena.h"
#include "code/builtin.h"
#include "context.h"
#include "modellife.h"
#include "queues/assign.h"
#include "tables.h"
#include "gatenet.h"
#include "kernel/builtins/cell_layout.h"
#include "kernel/builtins/vital_entries.h"
#include "kernel/builtins/vital_primitives.h"
#include "kernel/builtins/vital_tables.h"
#include "kernel/instance.h"
#include "kernel/enginemessages.h"
#include "platform/zeropages.h"
#include "vital_engine.h"

namespace builtins::cellproc {

using namespace builtins::sl;
using vital::DelayForm;
using vital::LoadTime;
using vital::StoreTime;
namespace sym = vital::sym;

// ---- the cell-side services ---------------------------------------------

namespace {
Reporter* Cells() { return &vital::CellReporter(); }
inline const KP_Info& Info(uint32_t scalar) { return kpe::engine.tables.infos[scalar]; }
inline Word ValueOf(uint32_t scalar) { return kpe::engine.tables.curValues[Info(scalar).valueIndex]; }
}  // namespace

Time LastEvent(uint32_t scalar) {
    const kpe::ModelTables& t = kpe::engine.tables;
    const Time d = kpe::engine.clock.now - t.lastEvent[t.infos[scalar].valueIndex];
    return d < 0 ? vital::kTimeHigh : d;
}

void VitalCellPathDelay01(uint32_t out, Word* rec, Name name, Word outTemp, const Word* paths, uint32_t n,
                          const Word* dflt, Word mode, bool xOn, bool msgOn, int32_t severity) {
    vital::eng::IndexOutput o(out);
    vital::PathDelay(o, Cells(), rec, outTemp, outTemp, DelayForm::D01, paths, n, dflt, mode,
                     {name, xOn, msgOn, severity}, kpe::engine.clock.now);
}

void VitalCellPathDelay01Z(uint32_t out, Word* rec, Name name, Word outTemp, const Word* paths, uint32_t n,
                           const Word* dflt, Word mode, bool xOn, bool msgOn, int32_t severity, const Word* map) {
    vital::eng::IndexOutput o(out);
    const Word mapped = map[outTemp < 9 ? outTemp : X];
    vital::PathDelay(o, Cells(), rec, outTemp, mapped, DelayForm::D01Z, paths, n, dflt, mode,
                     {name, xOn, msgOn, severity}, kpe::engine.clock.now);
}

void VitalGlitchOnIndex(uint32_t out, Word* rec, Name name, Word newValue, Time delay, Word mode, bool xOn, bool msgOn,
                        int32_t severity) {
    vital::eng::IndexOutput o(out);
    vital::Glitch(o, Cells(), rec, newValue, delay, mode, {name, xOn, msgOn, severity}, kpe::engine.clock.now);
}

void VitalCellWireDelay01(uint32_t out, uint32_t in, const Word* delay) {
    const kpe::ModelTables& t = kpe::engine.tables;
    const uint32_t vi = t.infos[in].valueIndex;
    const Word v = t.curValues[vi];
    kpe::KP_TransportOnFirstDriverIndex(out, int32_t(v), vital::CalcDelay01(v, t.lastValues[vi], delay));
}

void VitalCellSetupHoldCheck(Word* violation, Word* record, uint32_t test, Name testName, Time testDelay, uint32_t ref,
                             Name refName, Time refDelay, const vital::SetupHoldLimits& limits, bool enabled,
                             Word refTransition, const CellCheck& how) {
    vital::CheckSignals s{ValueOf(test), testDelay, ValueOf(ref), refDelay, enabled, refTransition};
    vital::SetupHoldCheck(Cells(), violation, record, {testName, refName, how.header}, s, limits,
                          {how.xOn, how.msgOn, how.severity}, kpe::engine.clock.now);
}

void VitalCellRecoveryRemovalCheck(Word* violation, Word* record, uint32_t test, Name testName, Time testDelay,
                                   uint32_t ref, Name refName, Time refDelay, Time recovery, Time removal,
                                   bool activeLow, bool enabled, Word refTransition, const CellCheck& how) {
    vital::CheckSignals s{ValueOf(test), testDelay, ValueOf(ref), refDelay, enabled, refTransition};
    vital::RecoveryRemovalCheck(Cells(), violation, record, {testName, refName, how.header}, s, recovery, removal,
                                activeLow, {how.xOn, how.msgOn, how.severity}, kpe::engine.clock.now);
}

void VitalCellPeriodPulseCheck(Word* violation, Word* record, uint32_t test, Name testName, Time testDelay,
                               const vital::PeriodLimits& limits, bool enabled, const CellCheck& how) {
    vital::PeriodPulseCheck(Cells(), violation, record, testName, how.header, ValueOf(test), testDelay, limits, enabled,
                            {how.xOn, how.msgOn, how.severity}, kpe::engine.clock.now);
}

// ---- reaching the instance ------------------------------------------------

namespace {

// What an activation reaches first, kept per process once found: its
// instance's signal and variable entries and its output's driver.  Noted
// under the tables' binding number, so that a new model or a new binding
// finds them again; the chain behind them (machine state, scope frame,
// object base, the owner search of the output's driver list) is a row of
// dependent loads that would miss the cache at every activation.
// Gates with up to kKeptInputs inputs keep their inputs' value slots and the
// variables their routine writes, too, and the flip-flop and the latch their
// inputs' slots and the variables an activation without checks reads: an
// activation then reads one line of its own.
constexpr uint32_t kKeptInputs = 6;
constexpr uint32_t kFlipFlopInputs = 5;
constexpr uint32_t kLatchInputs = 4;
struct alignas(64) Links {
    uint32_t generation = 0;
    uint16_t inputs = 0;       // value slots kept in `slot`
    uint16_t settled = 0;      // a flip-flop or latch: an activation has run on these links
    KP_Driver* out = nullptr;  // null: found by the owner search at each assignment
    const KP_Signal* signals = nullptr;
    const KP_ConstVar* vars = nullptr;
    // Value slot of each delayed input.  The flip-flop and the latch keep
    // their place in the sleepers' set (kNoSleeper: none) at kSleeperSlot.
    uint32_t slot[kKeptInputs] = {};
    // Arena addresses.  A gate: its O_zd and its output's glitch record.  The
    // flip-flop: its block of variables from XOn on and TimingChecksOn.  The
    // latch: its variables from Violation on when their value words follow
    // one another (else 0) and TimingChecksOn.
    uint32_t zd = 0;
    uint32_t glitch = 0;

    Word* Zd() const { return kpe::Ptr<Word>(zd); }
    Word* Glitch() const { return kpe::Ptr<Word>(glitch); }
    Word* Block() const { return kpe::Ptr<Word>(zd); }
    const Word* ChecksOn() const { return kpe::Ptr<const Word>(glitch); }
    KP_Driver* Out() const { return out; }
    uint32_t Scalar(uint32_t p) const { return signals[p].firstInfo; }
};
static_assert(sizeof(Links) == 64);

// By process number, as long as the model has processes.  Only the cells
// whose activations run here next to a gate network (the flip-flops and the
// latches, a few in a hundred processes) write their entries: the pages of
// the rest are never touched.
plat::ZeroPagesArray<Links> gKeptCellLinks;
plat::ZeroPagesArray<Links>& LinkTable() { return gKeptCellLinks; }

// The sequential cells' variables that an activation reaches through Links.
namespace ffvar {
// X_FF: offsets in the block from XOn on.
enum : uint32_t { Violation = 159, PrevData = 160, IPrev = 167, ClkPrev = 168, CePrev = 169, State = 170, Glitch = 171 };
}
namespace latchvar {
// X_LATCH: positions of its variables, and their offsets from Violation on
// when their value words follow one another.
enum : uint32_t { Violation = 36, PrevData = 37, Reserved = 38, State = 39, Glitch = 40 };
enum : uint32_t { PrevDataAt = 1, StateAt = 6, GlitchAt = 7 };
}

enum class Kept : uint8_t { Other, FlipFlop, Latch };

constexpr uint32_t kNoSleeper = 0xFFFFFFFFu;
constexpr uint32_t kSleeperSlot = kKeptInputs - 1;
static_assert(kFlipFlopInputs <= kSleeperSlot && kLatchInputs <= kSleeperSlot);
// The flip-flop's or latch's place in the sleepers' set of the tables bound
// now, kNoSleeper when it has none.
uint32_t SleeperOf(uint32_t process);
// Makes the flip-flop's tables, once, before an activation reads them.
void MakeFlipFlopTables();

// `gate`: the number of inputs of a gate (its variables O_zd and the glitch
// record at positions 5 + 2 gate and 6 + 2 gate), 0 for another cell; `kind`:
// the sequential cell whose inputs and variables to keep.
Links FindLinks(const kpe::EngineContext& e, uint32_t process, uint32_t gate, Kept kind) {
    const kpe::ModelTables& t = e.tables;
    const uint32_t* frame = kpe::Ptr<const uint32_t>(e.builtin.instance->w[mstate::Frame]);
    const ObjectBase* b = kpe::Ptr<const ObjectBase>(frame[kFrameInstanceWord]);
    Links l;
    l.generation = t.generation;
    l.signals = kpe::Ptr<const KP_Signal>(b->signalsBase);
    l.vars = kpe::Ptr<const KP_ConstVar>(b->variablesBase);
    const int32_t d = kpe::detail::LookupProcessDriver(t, t.infos + l.signals[0].firstInfo, process);
    if (d >= 0) l.out = t.drivers + d;
    if (gate > 0 && gate <= kKeptInputs) {
        Word* values = kpe::Ptr<Word>(e.builtin.model->w[KP_MemoryStructure::VarValues]);
        l.inputs = gate;
        for (uint32_t j = 0; j < gate; ++j) l.slot[j] = t.infos[l.signals[gate + 1 + j].firstInfo].valueIndex;
        l.zd = kpe::WordOf(values + l.vars[5 + 2 * gate].valueIndex);
        l.glitch = kpe::WordOf(values + l.vars[6 + 2 * gate].valueIndex);
    } else if (kind == Kept::FlipFlop) {
        // Delayed inputs at signals 6 to 10.
        Word* values = kpe::Ptr<Word>(e.builtin.model->w[KP_MemoryStructure::VarValues]);
        l.inputs = kFlipFlopInputs;
        for (uint32_t j = 0; j < kFlipFlopInputs; ++j) l.slot[j] = t.infos[l.signals[6 + j].firstInfo].valueIndex;
        l.zd = kpe::WordOf(values + l.vars[cellvar::XOn].valueIndex);
        l.glitch = kpe::WordOf(values + l.vars[cellvar::TimingChecksOn].valueIndex);
        l.slot[kSleeperSlot] = SleeperOf(process);
        MakeFlipFlopTables();
    } else if (kind == Kept::Latch) {
        // Delayed inputs at signals 5 to 8.
        Word* values = kpe::Ptr<Word>(e.builtin.model->w[KP_MemoryStructure::VarValues]);
        l.inputs = kLatchInputs;
        for (uint32_t j = 0; j < kLatchInputs; ++j) l.slot[j] = t.infos[l.signals[5 + j].firstInfo].valueIndex;
        const uint32_t v = l.vars[latchvar::Violation].valueIndex;
        if (l.vars[latchvar::PrevData].valueIndex == v + latchvar::PrevDataAt &&
            l.vars[latchvar::State].valueIndex == v + latchvar::StateAt &&
            l.vars[latchvar::Glitch].valueIndex == v + latchvar::GlitchAt)
            l.zd = kpe::WordOf(values + v);
        l.glitch = kpe::WordOf(values + l.vars[cellvar::TimingChecksOn].valueIndex);
        l.slot[kSleeperSlot] = SleeperOf(process);
    }
    return l;
}

// The running cell instance: its signal and variable entries.  Nothing
// changes during an activation.
struct Instance {
    Links links;
    Word* varValues;
    const KP_Info* infos;
    const Word* values;
    Links* kept = nullptr;  // the process's own record of `links`; null: found for this activation alone

    // The process's own record of its links, found when the bound tables
    // are new to it; null when the engine does not run this instance as
    // its process (tests may run a routine on an instance of their own).
    [[gnu::always_inline]] static Links* KeptLinks(uint32_t gate, Kept kind) {
        const kpe::EngineContext& e = kpe::engine;
        const uint32_t p = e.process.current;
        if (!(e.tables.machStates && e.builtin.instance == e.tables.machStates + p && e.tables.generation != 0))
            return nullptr;
        plat::ZeroPagesArray<Links>& table = gKeptCellLinks;
        if (p >= table.size()) [[unlikely]]
            table.Resize(std::max<size_t>(size_t(p) + 1, e.tables.Count(KP_ObjectTotal::Processes)));
        Links* kept = &table[p];
        if (kept->generation != e.tables.generation) [[unlikely]]
            *kept = FindLinks(e, p, gate, kind);
        return kept;
    }
    // The instance of the running process, on its kept links or on links
    // found for this activation alone.
    [[gnu::always_inline]] static Instance Of(Links* kept, uint32_t gate = 0, Kept kind = Kept::Other) {
        const kpe::EngineContext& e = kpe::engine;
        return Instance{kept ? *kept : FindLinks(e, e.process.current, gate, kind),
                        kpe::Ptr<Word>(e.builtin.model->w[KP_MemoryStructure::VarValues]), e.tables.infos,
                        e.tables.curValues, kept};
    }
    [[gnu::always_inline]] static Instance Reach(uint32_t gate = 0, Kept kind = Kept::Other) {
        return Of(KeptLinks(gate, kind), gate, kind);
    }
    KP_Driver* Out() const { return links.Out(); }
    uint32_t Scalar(uint32_t p) const { return links.Scalar(p); }
    Word ValueOf(uint32_t scalar) const { return values[infos[scalar].valueIndex]; }
    Word Value(uint32_t p) const { return ValueOf(Scalar(p)); }
    Word* Var(uint32_t p) const { return varValues + links.vars[p].valueIndex; }
    uint32_t VarWords(uint32_t p) const {
        const auto* types = kpe::Ptr<const uint32_t>(kpe::engine.builtin.model->w[KP_MemoryStructure::Types]);
        return types[size_t(links.vars[p].typeIndex) * stype::kWords + stype::ValueWords];
    }
};

// The output's assignments on its driver when the activation knows it.
class DriverOutput final : public vital::Output {
public:
    DriverOutput(KP_Driver* driver, uint32_t scalar) : driver_(driver), scalar_(scalar) {}
    void Inertial(Word v, Time d) override {
        if (driver_)
            kpe::KP_InertialOnDriver(driver_, int32_t(v), d);
        else
            kpe::KP_InertialByProcessIndex(scalar_, int32_t(v), d);
    }
    void Transport(Word v, Time d) override {
        if (driver_)
            kpe::KP_TransportOnDriver(driver_, int32_t(v), d);
        else
            kpe::KP_TransportByProcessIndex(scalar_, int32_t(v), d);
    }
    void TwoStep(Word v1, Time d1, Word v2, Time d2) override {
        kpe::KP_ScheduleTwoStepIndex(scalar_, int32_t(v1), d1, int32_t(v2), d2);
    }

private:
    KP_Driver* driver_;
    uint32_t scalar_;
};

const Word kOutputName[] = {'O'};
constexpr Name kO{kOutputName, 1};
constexpr Word kSeverity = kWarning;

// The path-delay procedure of a cell's output (VitalCellPathDelay01 and
// 01Z) on the cell's paths where they are, instead of path records copied
// into local storage: path i is enabled(i), its input changed changed(i) ago
// and delay(i) is its 01 (or 01Z) delay's words.  The steps are those of
// vital::PathDelay over records: nothing when the value in effect is the new
// one, the selected delay, LastValue, then the glitch scheduler.  `flags`
// gives XOn and MsgOn, read only when the glitch scheduler runs.  The cell
// `in` gives its output's driver (Out) and scalar (Scalar(0)).
template <DelayForm F, class Cell, class Enabled, class Changed, class DelayWords, class Flags>
void OutputPathDelayFlags(const Cell& in, Word* rec, Word value, uint32_t n, Enabled&& enabled, Changed&& changed,
                          DelayWords&& delay, Flags&& flags) {
    const Time now = kpe::engine.clock.now;
    if (LoadTime(rec + vital::glitch::SchedTime) <= now && rec[vital::glitch::SchedValue] == value) return;
    const Word old = rec[vital::glitch::LastValue];
    auto transition = [&](uint32_t i) {
        return F == DelayForm::D01 ? vital::CalcDelay01(value, old, delay(i))
                                   : vital::CalcDelay01Z(value, old, delay(i));
    };
    // The default delay is zero in every form.
    const Time d = vital::SelectDelay(n, enabled, changed, transition, 0);
    rec[vital::glitch::LastValue] = value;
    DriverOutput o(in.Out(), in.Scalar(0));
    const auto [xOn, msgOn] = flags();
    vital::GlitchOn(o, Cells(), rec, value, d, vital::gmode::OnEvent, {kO, xOn, msgOn, kSeverity}, now);
}

template <DelayForm F, class Enabled, class Changed, class DelayWords>
void OutputPathDelay(const Instance& in, Word* rec, Word value, uint32_t n, Enabled&& enabled, Changed&& changed,
                     DelayWords&& delay, bool xOn, bool msgOn) {
    OutputPathDelayFlags<F>(in, rec, value, n, enabled, changed, delay, [&] { return std::pair{xOn, msgOn}; });
}

constexpr auto kAlways = [](uint32_t) { return true; };

// Wire delay of input K of a cell with N inputs whose wire delays start at
// variable position BASE.  An input whose zero wire delay elaboration folded
// has its port as its delayed input: there is nothing to copy.
template <uint32_t N, uint32_t K, uint32_t BASE>
void WireDelay() {
    const Instance in = Instance::Reach();
    const uint32_t delayed = in.Scalar(N + 1 + K), port = in.Scalar(1 + K);
    if (delayed != port) VitalCellWireDelay01(delayed, port, in.Var(BASE + K));
}

using Table2 = ieee::Table2;

// How long ago the value in slot `vi` changed.
inline Time LastEventOfSlot(uint32_t vi) {
    const Time d = kpe::engine.clock.now - kpe::engine.tables.lastEvent[vi];
    return d < 0 ? vital::kTimeHigh : d;
}

template <uint32_t N, const Table2* T>
void GateProcess() {
    const Instance in = Instance::Reach(N);
    if constexpr (N <= kKeptInputs) {
        if (in.links.inputs == N) {
            const Links& l = in.links;
            Word v = in.values[l.slot[0]];
            for (uint32_t j = 1; j < N; ++j) {
                const Word x = in.values[l.slot[j]];
                v = v < 9 && x < 9 ? (*T)[v][x] : X;
            }
            *l.Zd() = v;
            OutputPathDelay<DelayForm::D01>(
                in, l.Glitch(), v, N, kAlways, [&](uint32_t j) { return LastEventOfSlot(l.slot[j]); },
                [&](uint32_t j) { return in.Var(4 + j); }, *in.Var(cellvar::XOn), *in.Var(cellvar::MsgOn));
            return;
        }
    }
    uint32_t scalar[N];
    for (uint32_t j = 0; j < N; ++j) scalar[j] = in.Scalar(N + 1 + j);
    Word v = in.ValueOf(scalar[0]);
    for (uint32_t j = 1; j < N; ++j) {
        const Word x = in.ValueOf(scalar[j]);
        v = v < 9 && x < 9 ? (*T)[v][x] : X;
    }
    *in.Var(5 + 2 * N) = v;
    OutputPathDelay<DelayForm::D01>(
        in, in.Var(6 + 2 * N), v, N, kAlways, [&](uint32_t j) { return LastEvent(scalar[j]); },
        [&](uint32_t j) { return in.Var(4 + j); }, *in.Var(cellvar::XOn), *in.Var(cellvar::MsgOn));
}

template <const ieee::Table1* T>
void UnaryProcess() {
    const Instance in = Instance::Reach(1);
    if (in.links.inputs == 1) {
        const Links& l = in.links;
        const Word x = in.values[l.slot[0]];
        const Word v = x < 9 ? (*T)[x] : X;
        *l.Zd() = v;
        OutputPathDelay<DelayForm::D01>(
            in, l.Glitch(), v, 1, kAlways, [&](uint32_t) { return LastEventOfSlot(l.slot[0]); },
            [&](uint32_t) { return in.Var(4); }, *in.Var(cellvar::XOn), *in.Var(cellvar::MsgOn));
        return;
    }
    const uint32_t s = in.Scalar(2);
    const Word x = in.ValueOf(s);
    const Word v = x < 9 ? (*T)[x] : X;
    *in.Var(7) = v;
    OutputPathDelay<DelayForm::D01>(
        in, in.Var(8), v, 1, kAlways, [&](uint32_t) { return LastEvent(s); }, [&](uint32_t) { return in.Var(4); },
        *in.Var(cellvar::XOn), *in.Var(cellvar::MsgOn));
}

void TriStateProcess() {
    const Instance in = Instance::Reach();
    const uint32_t data = in.Scalar(3), enable = in.Scalar(4);
    const Word v = vital::BufIf1Value(in.ValueOf(data), in.ValueOf(enable));
    *in.Var(9) = v;
    // The data path's 01 delay extended to a 01Z one; the enable's as it is.
    Word dataDelay[12];
    vital::Fill01ToZ(in.Var(4), dataDelay);
    const Word* enableDelay = in.Var(5);
    // The output map is the identity: the value is scheduled as it is.
    OutputPathDelay<DelayForm::D01Z>(
        in, in.Var(10), v, 2, kAlways, [&](uint32_t j) { return LastEvent(j ? enable : data); },
        [&](uint32_t j) { return j ? enableDelay : dataDelay; }, *in.Var(cellvar::XOn), *in.Var(cellvar::MsgOn));
}

}  // namespace

// ---- zero-delay gates for the gate network ----------------------------------

namespace {

// The model's variables' values.
Word* VariableValues() { return kpe::Ptr<Word>(kpe::engine.tables.model->w[KP_MemoryStructure::VarValues]); }

// The links of the gate of instance `b` whose output driver is `driver`,
// written in `out` (in place: a batch's links are not made and copied).
inline void GateLinksOfInstance(const ObjectBase* b, KP_Driver* driver, uint32_t inputs, Word* values,
                                detail::GateLinks& out) {
    out.out = driver;
    out.signals = kpe::Ptr<const KP_Signal>(b->signalsBase);
    out.vars = kpe::Ptr<const KP_ConstVar>(b->variablesBase);
    out.inputs = inputs;
    out.instance = kpe::WordOf(b);
    out.zd = values + out.vars[5 + 2 * inputs].valueIndex;
    out.glitch = values + out.vars[6 + 2 * inputs].valueIndex;
}

}  // namespace

bool detail::ZeroDelayGateLinks(uint32_t process, uint32_t inputs, GateLinks& out) {
    const kpe::ModelTables& t = kpe::engine.tables;
    const uint32_t* frame = kpe::Ptr<const uint32_t>(t.machStates[process].w[mstate::Frame]);
    const ObjectBase* b = kpe::Ptr<const ObjectBase>(frame[kFrameInstanceWord]);
    const KP_MemoryStructure* m = t.model;
    const Word* values = kpe::Ptr<const Word>(m->w[KP_MemoryStructure::VarValues]);
    const auto* types = kpe::Ptr<const uint32_t>(m->w[KP_MemoryStructure::Types]);
    const auto* vars = kpe::Ptr<const KP_ConstVar>(b->variablesBase);
    // Path j's delay is variable 4 + j: every word of it zero.  The words
    // are gathered two at a time, with one test for all of them (a path's
    // delay is a few words, and nearly every one is zero).
    uint64_t any = 0;
    for (uint32_t j = 0; j < inputs; ++j) {
        const KP_ConstVar& v = vars[4 + j];
        const uint32_t words = types[size_t(v.typeIndex) * stype::kWords + stype::ValueWords];
        const Word* at = values + v.valueIndex;
        uint32_t w = 0;
        for (; w + 2 <= words; w += 2) {
            uint64_t pair;
            std::memcpy(&pair, at + w, sizeof pair);
            any |= pair;
        }
        if (w < words) any |= at[w];
    }
    if (any != 0) return false;
    const auto* signals = kpe::Ptr<const KP_Signal>(b->signalsBase);
    const int32_t d = kpe::detail::LookupProcessDriver(t, t.infos + signals[0].firstInfo, process);
    if (d < 0) return false;
    // The instance is the one just read: the driver's owner is `process`.
    GateLinksOfInstance(b, t.drivers + d, inputs, VariableValues(), out);
    return true;
}

void detail::GateLinksOfDrivers(KP_Driver* const* drivers, const uint8_t* inputs, size_t count, GateLinks* out) {
    const kpe::ModelTables& t = kpe::engine.tables;
    const uint32_t* frames[kGateLinksBatch];
    count = std::min(count, kGateLinksBatch);
    // Each step reads what the one before it read for every gate: the
    // gates' reads of one step do not wait on each other.
    for (size_t j = 0; j < count; ++j)
        frames[j] = kpe::Ptr<const uint32_t>(t.machStates[drivers[j]->owner].w[mstate::Frame]);
    uint32_t instances[kGateLinksBatch];
    for (size_t j = 0; j < count; ++j) instances[j] = frames[j][kFrameInstanceWord];
    GateLinksOfInstances(instances, drivers, inputs, count, out);
}

void detail::GateLinksOfInstances(const uint32_t* instances, KP_Driver* const* drivers, const uint8_t* inputs,
                                  size_t count, GateLinks* out) {
    count = std::min(count, kGateLinksBatch);
    Word* const values = VariableValues();
    for (size_t j = 0; j < count; ++j) {
        GateLinksOfInstance(kpe::Ptr<const ObjectBase>(instances[j]), drivers[j], inputs[j], values, out[j]);
        __builtin_prefetch(out[j].glitch, 1);
    }
}

void detail::ScheduleZeroDelayGate(const GateLinks& g, Word value) {
    *g.zd = value;
    // The path-delay procedure's steps (OutputPathDelayFlags) with every path
    // delay zero: the selected delay is zero whatever the paths' delays and
    // the ages of the inputs' last events, so neither is read; and given a
    // delay of zero the glitch scheduler finds no glitch, so XOn and MsgOn,
    // read only to report one, are not read either.  Of the gate's
    // variables only O_zd and the glitch record are reached.
    Word* const rec = g.glitch;
    const Time now = kpe::engine.clock.now;
    if (LoadTime(rec + vital::glitch::SchedTime) <= now && rec[vital::glitch::SchedValue] == value) return;
    rec[vital::glitch::LastValue] = value;
    // The driver's scalar is its output's (ZeroDelayGateLinks checked it).
    DriverOutput o(g.out, g.out->info);
    vital::GlitchOn(o, Cells(), rec, value, Time(0), vital::gmode::OnEvent, {kO, true, true, kSeverity}, now);
}

namespace {

// ---- the sequential cells ---------------------------------------------------

// State tables, symbol codes.  X_FF inputs: CLK at the previous activation,
// SET, state, I and CE at the previous activation, CLK, RST; then the state
// column and the output.
constexpr Word S0 = sym::Zero, S1 = sym::One, SD = sym::Dash, SS = sym::S;
const Word kFlipFlopTable[10 * 9] = {
    S0, S0, S0, S0, SD, S1, SD, SD, S0,  //
    S0, S0, S0, SD, S0, S1, SD, SD, S0,  //
    S0, S0, SD, S0, S1, S1, SD, SD, S0,  //
    S0, SD, S1, S1, SD, S1, S0, SD, S1,  //
    S0, SD, S1, SD, S0, S1, S0, SD, S1,  //
    S0, SD, SD, S1, S1, S1, S0, SD, S1,  //
    S1, S0, SD, SD, SD, SD, S0, SD, SS,  //
    SD, S0, SD, SD, SD, S0, S0, SD, SS,  //
    SD, S1, SD, SD, SD, SD, S0, SD, S1,  //
    SD, SD, SD, SD, SD, SD, S1, SD, S0,  //
};
// X_LATCH inputs: I, SET, CLK, RST.
const Word kLatchTable[5 * 6] = {
    S0, S0, S1, SD, SD, S0,  //
    S1, SD, S1, S0, SD, S1,  //
    SD, S0, S0, S0, SD, SS,  //
    SD, S1, SD, S0, SD, S1,  //
    SD, SD, SD, S1, SD, S0,  //
};

// BuiltinStateTable with one state and one output, for the cells' tables:
// their input parts hold only 0, 1 and '-', so the next state depends only
// on the present inputs and the state, each reduced To_X01.  Every such
// combination is looked up once, through the table's own row scan, into a
// table indexed by them (3^(INPUTS + 1) entries).
template <uint32_t INPUTS, uint32_t ROWS>
class CompiledStateTable {
public:
    explicit CompiledStateTable(const Word* table) {
        const vital::Table t{table, ROWS, INPUTS + 2};
        for (uint32_t r = 0; r < ROWS; ++r)
            for (uint32_t c = 0; c < INPUTS; ++c) {
                const Word s = t.At(r, c);
                if (s != sym::Zero && s != sym::One && s != sym::Dash)
                    throw std::logic_error("a cell's state table reads previous inputs");
            }
        for (Word v = 0; v < 10; ++v)
            if (X01Of(v) != vital::X01(v) || X01Of(v) - 1 != Code(vital::X01(v)))
                throw std::logic_error("the state table's codes are not To_X01's");
        const Word kValue[3] = {X, O, I};
        for (uint32_t index = 0; index < kEntries; ++index) {
            Word in[INPUTS];
            uint32_t k = index;
            for (uint32_t i = 0; i < INPUTS; ++i, k /= 3) in[i] = kValue[k % 3];
            const Word state = kValue[k % 3];
            Word out;
            vital::StateTableLookupUnchecked(t, in, in, INPUTS, &state, 1, 1, &out);
            next_[index] = uint8_t(out);
        }
    }
    // BuiltinStateTable: Result (the state) and PreviousDataIn rewritten.
    // The index sums the To_X01 values themselves (each its code plus one)
    // and takes the sum of the scales off once.
    Word Step(const Word (&dataIn)[INPUTS], Word* previousDataIn, Word state) const {
        return next_[Index(dataIn, previousDataIn, state)];
    }
    // Step's index into the table (PreviousDataIn rewritten as by Step):
    // the inputs' and the state's codes, the first input's the lowest digit.
    static uint32_t Index(const Word (&dataIn)[INPUTS], Word* previousDataIn, Word state) {
        uint32_t index = 0, scale = 1;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < INPUTS; ++i, scale *= 3) {
            const Word x01 = X01Of(dataIn[i]);
            previousDataIn[i] = x01;
            index += x01 * scale;
        }
        return index + X01Of(state) * scale - kScales;
    }
    // The next state at an index of Step's.
    Word At(uint32_t index) const { return next_[index]; }

    // The next state Step would give, without writing anything.
    Word Next(const Word (&dataIn)[INPUTS], Word state) const {
        uint32_t index = 0, scale = 1;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < INPUTS; ++i, scale *= 3) index += CodeOf(dataIn[i]) * scale;
        return next_[index + CodeOf(state) * scale];
    }

    static constexpr uint32_t Power3(uint32_t n) { return n == 0 ? 1 : 3 * Power3(n - 1); }
    static constexpr uint32_t kEntries = Power3(INPUTS + 1);

private:
    // 1 + 3 + ... + 3^INPUTS: the sum of the scales of the inputs and the state.
    static constexpr uint32_t kScales = (kEntries - 1) / 2;
    static uint32_t Code(Word x01) { return x01 == O ? 1 : x01 == I ? 2 : 0; }

public:
    // To_X01 of a value (a value beyond '-' is X, as '-' is: taken as '-'
    // without a branch), and its code, one less (X 0, '0' 1, '1' 2).
    static Word X01Of(Word v) {
        static constexpr uint8_t kX01[9] = {X, X, O, I, X, X, O, I, X};  // U X 0 1 Z W L H -
        return kX01[std::min<Word>(v, 8)];
    }
    static uint32_t CodeOf(Word v) { return X01Of(v) - 1; }

private:
    uint8_t next_[kEntries];
};

const CompiledStateTable<4, 5>& LatchStates() {
    static const CompiledStateTable<4, 5> t(kLatchTable);
    return t;
}

inline bool Enabled(Word v) { return vital::X01(v) != O; }

// ---- flip-flops asleep to their data input ----------------------------------
//
// Most activations of a flip-flop are its input I changing (the delta
// glitches of the logic in front of it), and with its checks off most of
// them change nothing but the variables that keep the inputs of the last
// activation: while CLK is what it was at the last activation the state
// table does not read I or CE (only an edge does), so with CLK, SET and RST
// unchanged the state stays when it is its own next state, and the
// path-delay procedure returns at once when the value in effect is the
// state.  A flip-flop in that position is taken out of the sensitivity list
// of I, its other inputs still waking it.  Its next activation reads I as it
// was before this delta (its last value when it changed in this one), which
// is what I_prev would hold had every change of I run the process.  When a
// run ends, the variables of the flip-flops asleep are written as the
// activations they slept through would have left them, and every flip-flop
// goes back into its list, so that between runs the model is as it was
// built (a command may switch the checks on, a run may be stepped).
//
// What an activation slept through must be known when the run ends: I
// changed after it when I's last event is not earlier than the activation's
// time, provided I had not changed earlier in that time step (a flip-flop
// whose I changed in the time step of its activation stays awake).  And the
// run must not stop inside a delta, where a process woken by I may or may
// not have run yet: the set is made only for models whose processes are all
// built-in routines, which end a run at the end of a delta alone (a step
// runs one process, which leaves nothing asleep behind it).
//
// A latch sleeps the same way, more simply: its table reads I only while
// CLK is '1', and it keeps no previous input but the table's PrevData_O,
// which an activation writes from the present inputs alone.
struct Sleeper {
    uint32_t process = 0;
    uint32_t list = 0;      // the static sensitivity list of I (its position in the index table)
    uint32_t original = 0;  // that list as it was made: from here in Sleepers::originals
    uint32_t iSlot = 0;     // the value slot of I
    int64_t ranAt = 0;      // the time of its last activation
    bool asleep = false;
    bool latch = false;
};
struct Sleepers {
    uint32_t generation = 0;  // the tables' binding it was made for
    std::vector<Sleeper> set;  // by process
    std::vector<uint32_t> originals;
    uint32_t asleep = 0;     // how many are asleep now
    uint32_t fellAsleep = 0;  // how many times one fell asleep since the set was made
};
// Made before any model runs: an activation reaches it without a guard.
constinit Sleepers gSleepers;
Sleepers& TheSleepers() { return gSleepers; }
bool gSleepersOn = true;

uint32_t SleeperOf(uint32_t process) {
    const Sleepers& s = TheSleepers();
    if (s.generation != kpe::engine.tables.generation || s.set.empty()) return kNoSleeper;
    const auto at = std::lower_bound(s.set.begin(), s.set.end(), process,
                                     [](const Sleeper& q, uint32_t p) { return q.process < p; });
    return at != s.set.end() && at->process == process ? uint32_t(at - s.set.begin()) : kNoSleeper;
}

// With CLK unchanged the state table reads neither I nor CE: checked once
// on the table itself, the sleep's premise.
bool TableIgnoresDataWithoutEdge(const CompiledStateTable<7, 10>& table) {
    const Word kValue[3] = {X, O, I};
    for (Word clk : kValue)
        for (Word set : kValue)
            for (Word rst : kValue)
                for (Word state : kValue) {
                    const Word first = table.Next({clk, set, state, X, X, clk, rst}, state);
                    for (Word i : kValue)
                        for (Word ce : kValue)
                            if (table.Next({clk, set, state, i, ce, clk, rst}, state) != first) return false;
                }
    return true;
}

// The flip-flop's state table and what the sleep reads of it: the next
// state without an edge (CLK as at the last activation, I and CE X), by the
// codes of CLK, SET, RST and the state, looked up once through the table.
// An activation reads `entry` at the table's index: the next state, and
// kStays when with Violation '0' that state would be its own next state
// without an edge (CLK, SET and RST as now), as NextWithoutEdge tells.
// Made when the first flip-flop's links are found (every activation runs
// on links found), so that an activation reaches them without a guard.
struct FlipFlopTables {
    using Table = CompiledStateTable<7, 10>;
    static constexpr uint8_t kNextState = 3, kStays = 4;
    Table step{kFlipFlopTable};
    bool ignoresData = TableIgnoresDataWithoutEdge(step);
    uint8_t noEdge[81] = {};
    uint8_t entry[Table::kEntries] = {};

    FlipFlopTables() {
        const Word kValue[3] = {X, O, I};
        for (Word v : kValue)
            if (vital::Xor(O, v) != v) throw std::logic_error("'0' xor a state is not the state");
        for (uint32_t index = 0; index < 81; ++index) {
            const Word clk = kValue[index % 3], set = kValue[index / 3 % 3], rst = kValue[index / 9 % 3],
                       state = kValue[index / 27];
            noEdge[index] = uint8_t(step.Next({clk, set, state, X, X, clk, rst}, state));
        }
        // The table's inputs: CLK before, SET, state, I, CE before, CLK, RST.
        for (uint32_t index = 0; index < Table::kEntries; ++index) {
            const Word next = step.At(index);
            if ((next & kNextState) != next) throw std::logic_error("a next state does not fit the entry");
            const Word set = kValue[index / 3 % 3], clk = kValue[index / 243 % 3], rst = kValue[index / 729 % 3];
            const bool stays = ignoresData && NextWithoutEdge(clk, set, rst, next) == next;
            entry[index] = uint8_t(next | (stays ? kStays : 0));
        }
    }
    // vital::Xor(violation, next) of a next state of the table (X, '0' or
    // '1'): the next state itself when Violation is '0'.
    static Word XorViolation(Word violation, Word next) { return violation == O ? next : vital::Xor(violation, next); }
    // What step.Next({clk, set, state, X, X, clk, rst}, state) gives.
    Word NextWithoutEdge(Word clk, Word set, Word rst, Word state) const {
        return noEdge[Table::CodeOf(clk) + 3 * Table::CodeOf(set) + 9 * Table::CodeOf(rst) + 27 * Table::CodeOf(state)];
    }
};
const FlipFlopTables* gFlipFlopTables = nullptr;
void MakeFlipFlopTables() {
    static const FlipFlopTables tables;
    gFlipFlopTables = &tables;
}

// Takes the sleeper out of its list (the others keep their order).
void Unlist(const kpe::ModelTables& t, const Sleeper& q) {
    uint32_t* list = t.indexes + q.list;
    const uint32_t n = list[0];
    uint32_t k = 1;
    while (k <= n && list[k] != q.process) ++k;
    if (k > n) return;
    for (; k < n; ++k) list[k] = list[k + 1];
    list[0] = n - 1;
}

// Puts the sleeper back where it was in its list: the list holds the
// original's entries in their order, less those asleep.
void Relist(const kpe::ModelTables& t, const Sleepers& s, const Sleeper& q) {
    uint32_t* list = t.indexes + q.list;
    const uint32_t* original = s.originals.data() + q.original;
    const uint32_t n = list[0];
    uint32_t at = 1;
    for (uint32_t k = 1; k <= original[0] && original[k] != q.process; ++k)
        if (at <= n && list[at] == original[k]) ++at;
    for (uint32_t k = n; k >= at; --k) list[k + 1] = list[k];
    list[at] = q.process;
    list[0] = n + 1;
}

// Header of the checks' reports: InstancePath and the cell's name.
class Header {
public:
    Header(const Instance& in, const char* cell) {
        const uint32_t n = in.VarWords(cellvar::InstancePath);
        const Word* path = in.Var(cellvar::InstancePath);
        const uint32_t cellLength = uint32_t(std::char_traits<char>::length(cell));
        length_ = n + cellLength;
        // On the stack unless the instance path is unusually long.
        if (length_ > kSmall) big_.resize(length_);
        Word* out = length_ > kSmall ? big_.data() : small_;
        std::copy(path, path + n, out);
        for (uint32_t i = 0; i < cellLength; ++i) out[n + i] = Word(cell[i]);
        chars_ = out;
    }
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;
    Name name() const { return {chars_, length_}; }

private:
    static constexpr uint32_t kSmall = 256;
    Word small_[kSmall];
    std::vector<Word> big_;
    const Word* chars_ = nullptr;
    uint32_t length_ = 0;
};

const Word kNameI[] = {'I'}, kNameCE[] = {'C', 'E'}, kNameCLK[] = {'C', 'L', 'K'}, kNameRST[] = {'R', 'S', 'T'},
           kNameSET[] = {'S', 'E', 'T'};
constexpr Name kI{kNameI, 1}, kCE{kNameCE, 2}, kCLK{kNameCLK, 3}, kRST{kNameRST, 3}, kSET{kNameSET, 3};
constexpr Word kRising = sym::R, kFalling = sym::F;

inline Time TimeAt(const Word* w) { return LoadTime(w); }

// Takes a sleeper off its data input's list, or puts it back.
void FallAsleepOrWake(const kpe::ModelTables& t, Sleeper& q, bool sleep) {
    Sleepers& s = TheSleepers();
    if (sleep) {
        Unlist(t, q);
        ++s.asleep;
        ++s.fellAsleep;
    } else {
        Relist(t, s, q);
        --s.asleep;
    }
    q.asleep = sleep;
}

// After an activation of a flip-flop of the sleepers' set (its variables
// from XOn on at `b`, its checks on or off, whether the value in effect on
// its output is its state (nothing pending), its CLK, SET and RST): asleep
// until its next activation when a change of I alone would change nothing
// but the variables that keep the last activation's inputs (see Sleeper),
// awake otherwise.
// `violation` and `entry`: the Violation the activation took and the state
// table's entry that gave the state.
[[gnu::always_inline]] inline void SleepOrWake(Sleeper& q, const Word* b, bool checks, bool outputSettled,
                                               Word violation, uint32_t entry, Word clk, Word set, Word rst) {
    const FlipFlopTables& tables = *gFlipFlopTables;
    const kpe::ModelTables& t = kpe::engine.tables;
    const Time now = kpe::engine.clock.now;
    const Word state = b[ffvar::State];
    // The next activation without checks takes Violation as it is: with it
    // '0' the state is the entry's next state, and the entry tells whether
    // it stays.
    const bool stays = violation == O ? (entry & FlipFlopTables::kStays) != 0
                                      : tables.ignoresData &&
                                            tables.XorViolation(violation, tables.NextWithoutEdge(clk, set, rst, state)) ==
                                                state;
    const bool sleep = !checks && t.lastEvent[q.iSlot] < now && outputSettled && stays;
    q.ranAt = now;
    if (sleep != q.asleep) FallAsleepOrWake(t, q, sleep);
}

// After an activation of a latch of the sleepers' set: its state, its
// output's glitch record, the Violation its next activation without checks
// takes, its checks on or off and its SET, CLK and RST.
void LatchSleepOrWake(Sleeper& q, Word state, const Word* rec, Word violation, bool checks, Word set, Word clk,
                      Word rst) {
    const CompiledStateTable<4, 5>& table = LatchStates();
    const Time now = kpe::engine.clock.now;
    const Word next = table.Next({X, set, clk, rst}, state);
    const bool sleep = !checks && table.Next({O, set, clk, rst}, state) == next &&
                       table.Next({I, set, clk, rst}, state) == next && vital::Xor(next, violation) == state &&
                       LoadTime(rec + vital::glitch::SchedTime) <= now && rec[vital::glitch::SchedValue] == state;
    q.ranAt = now;
    if (sleep != q.asleep) FallAsleepOrWake(kpe::engine.tables, q, sleep);
}

// The sequential cells' violation flags are their own variables, written by
// their timing checks alone, and each activation that runs the checks sets
// Violation to the flags' Or right after them.  So once an activation has
// run on an instance (through the process's kept links), Violation holds
// the Or of the flags until the checks run again: an activation that does
// not run them takes Violation as it is instead of reading every flag (they
// lie on lines of their own).

// The flip-flop's timing checks, on its links where they are (`kept`, null
// when found for this activation alone), its block of variables `b` and
// its delayed inputs as the activation read them.
[[gnu::noinline]] void FlipFlopChecks(Links* kept, Word* b, Word dI, Word dCE, Word dRST, Word dSET) {
    enum : uint32_t { sI = 6, sCLK = 7, sCE = 8, sRST = 9, sSET = 10 };
    const Instance in = Instance::Of(kept, 0, Kept::FlipFlop);
    const Word* state = b + ffvar::State;
    const bool xOn = b[0] != 0;
    const Header header(in, "/X_FF");
    const CellCheck how{header.name(), xOn, true, kSeverity};
    using vital::And;
    using vital::Not;
    VitalCellSetupHoldCheck(b + 66, b + 67, in.Scalar(sI), kI, 0, in.Scalar(sCLK), kCLK, 0,
                            {TimeAt(b + 14), TimeAt(b + 16), TimeAt(b + 20), TimeAt(b + 18)},
                            Enabled(And(dCE, And(Not(dRST), Not(dSET)))), kRising, how);
    VitalCellSetupHoldCheck(b + 84, b + 85, in.Scalar(sCE), kCE, 0, in.Scalar(sCLK), kCLK, 0,
                            {TimeAt(b + 22), TimeAt(b + 24), TimeAt(b + 28), TimeAt(b + 26)},
                            Enabled(And(vital::Xor(*state, dI), And(Not(dRST), Not(dSET)))), kRising, how);
    VitalCellRecoveryRemovalCheck(b + 102, b + 103, in.Scalar(sRST), kRST, 0, in.Scalar(sCLK), kCLK, 0,
                                  TimeAt(b + 30), TimeAt(b + 32), false, Enabled(dCE), kRising, how);
    VitalCellRecoveryRemovalCheck(b + 120, b + 121, in.Scalar(sSET), kSET, 0, in.Scalar(sCLK), kCLK, 0,
                                  TimeAt(b + 34), TimeAt(b + 36), false, Enabled(And(dCE, Not(dRST))), kRising,
                                  how);
    VitalCellPeriodPulseCheck(b + 138, b + 139, in.Scalar(sCLK), kCLK, 0, {0, TimeAt(b + 38), TimeAt(b + 44)}, true,
                              how);
    VitalCellPeriodPulseCheck(b + 145, b + 146, in.Scalar(sRST), kRST, 0, {0, TimeAt(b + 40), 0}, true, how);
    VitalCellPeriodPulseCheck(b + 152, b + 153, in.Scalar(sSET), kSET, 0, {0, TimeAt(b + 42), 0}, true, how);
}

// The flip-flop's output when the value in effect is not its state, nothing
// is pending on it and its driver is known (its block of variables `b`, its
// delayed CE, RST and SET as the activation read them): the path-delay
// procedure's steps through its paths CLK, SET, RST -> O, taken in their
// order, with the glitch scheduler's (OnEvent) for that case.  The selected
// delay is never negative (the default is zero), so the new value goes out
// inertially after it, and the record says it is pending until then.  Out
// of the activation's line, and apart from the general procedure, whose
// arrays it does not build.  The conditions compare the raw codes: 'H' is
// not '1' here.
[[gnu::noinline]] void FlipFlopNewValue(const Links& l, Word* b, Word dCE, Word dRST, Word dSET, Time now) {
    Word* rec = b + ffvar::Glitch;
    const Word value = b[ffvar::State];
    const Word old = rec[vital::glitch::LastValue];
    vital::PathSelection s;
    if (dCE == I && dRST == O && dSET == O)
        s.Take(LastEventOfSlot(l.slot[1]), [&] { return vital::CalcDelay01(value, old, b + 10); });
    if (dRST == O) s.Take(LastEventOfSlot(l.slot[4]), [&] { return vital::CalcDelay01(value, old, b + 2); });
    s.Take(LastEventOfSlot(l.slot[3]), [&] { return vital::CalcDelay01(value, old, b + 6); });
    const Time d = s.Delay(0);
    rec[vital::glitch::LastValue] = value;
    const Time t = vital::AddTime(now, d);
    kpe::KP_InertialOnDriver(l.out, int32_t(value), d);
    StoreTime(rec + vital::glitch::GlitchTime, t);
    rec[vital::glitch::SchedValue] = value;
    StoreTime(rec + vital::glitch::SchedTime, t);
}

// The flip-flop's output scheduled through its paths CLK, SET, RST -> O
// when the value in effect is not its state and FlipFlopNewValue does not
// apply: a value pending, or the driver not known.  Out of the
// activation's line.
[[gnu::noinline]] void FlipFlopOutput(const Links& l, Word* b, Word dCE, Word dRST, Word dSET) {
    const bool enabled[3] = {dCE == I && dRST == O && dSET == O, dRST == O, true};
    // Their inputs' value slots among the kept ones.
    const uint32_t from[3] = {l.slot[1], l.slot[4], l.slot[3]};
    const Word* delay[3] = {b + 10, b + 2, b + 6};
    OutputPathDelayFlags<DelayForm::D01>(
        l, b + ffvar::Glitch, b[ffvar::State], 3, [&](uint32_t i) { return enabled[i]; },
        [&](uint32_t i) { return LastEventOfSlot(from[i]); }, [&](uint32_t i) { return delay[i]; },
        [&] {
            return std::pair{b[0] != 0, b[1] != 0};
        });
}

// X_FF: signals 0 O, 1..5 I CLK CE RST SET, 6..10 their delayed forms.  The
// variables from XOn on are one block of consecutive value words; b[k] is
// the word at offset k.  An activation works on its links where they are
// (`kept`, the process's own record, null when they were found for this
// activation alone): the instance's entries are reached only by the checks.
[[gnu::always_inline]] inline void FlipFlopActivation(const Links& l, Links* kept) {
    const FlipFlopTables& tables = *gFlipFlopTables;
    Sleepers& sleepers = gSleepers;
    const kpe::EngineContext& e = kpe::engine;
    const Word* values = e.tables.curValues;
    const Word dI = values[l.slot[0]], dCLK = values[l.slot[1]], dCE = values[l.slot[2]], dRST = values[l.slot[3]],
               dSET = values[l.slot[4]];
    Word* b = l.Block();
    Word* state = b + ffvar::State;
    const bool checks = *l.ChecksOn() != 0;
    if (checks) [[unlikely]]
        FlipFlopChecks(kept, b, dI, dCE, dRST, dSET);
    Word violation;
    if (!checks && l.settled) [[likely]] {
        violation = b[ffvar::Violation];
    } else {
        violation = b[66];
        for (uint32_t f : {84u, 102u, 120u, 138u, 145u, 152u}) violation = vital::Or(violation, b[f]);
        b[ffvar::Violation] = violation;
    }
    // Asleep since the last activation, I_prev is I as it was before this
    // delta.
    Sleeper* sleeper = nullptr;
    Word iPrev = b[ffvar::IPrev];
    if (const uint32_t k = l.slot[kSleeperSlot]; k != kNoSleeper && kept) {
        Sleeper& q = sleepers.set[k];
        if (q.process == e.process.current) {
            sleeper = &q;
            if (q.asleep) {
                const kpe::ModelTables& t = e.tables;
                iPrev = (t.eventFlags[q.iSlot] & kevent::Event) ? t.lastValues[q.iSlot] : t.curValues[q.iSlot];
            }
        }
    }
    const Word dataIn[7] = {b[ffvar::ClkPrev], dSET, *state, iPrev, b[ffvar::CePrev], dCLK, dRST};
    // I, CLK and CE for the next activation, written as soon as the last
    // ones are read: I and CE are not held through the table's step (CE is
    // read back from its variable for the output).
    b[ffvar::IPrev] = dI;
    b[ffvar::ClkPrev] = dCLK;
    b[ffvar::CePrev] = dCE;
    const uint32_t entry = tables.entry[FlipFlopTables::Table::Index(dataIn, b + ffvar::PrevData, *state)];
    *state = FlipFlopTables::XorViolation(violation, entry & FlipFlopTables::kNextState);
    if (!l.settled && kept) kept->settled = 1;
    // The path-delay procedure's own first test, taken here: most
    // activations end with the value in effect already the state.
    const Word* rec = b + ffvar::Glitch;
    auto settled = [&] {
        return LoadTime(rec + vital::glitch::SchedTime) <= e.clock.now && rec[vital::glitch::SchedValue] == *state;
    };
    bool outputSettled = settled();
    if (!outputSettled) {
        // Not settled: with nothing pending, the scheduled value is not the
        // state.
        if (LoadTime(rec + vital::glitch::SchedTime) <= e.clock.now && l.out) [[likely]]
            FlipFlopNewValue(l, b, b[ffvar::CePrev], dRST, dSET, e.clock.now);
        else
            FlipFlopOutput(l, b, b[ffvar::CePrev], dRST, dSET);
        outputSettled = settled();
    }
    if (sleeper) SleepOrWake(*sleeper, b, checks, outputSettled, violation, entry, dCLK, dSET, dRST);
}

// GCC's straight-line vectorizer packs an activation's stores of adjacent
// variables (the previous inputs; I, CLK and CE at the previous activation
// and the state) into vector stores built lane by lane from registers and
// the stack, which takes more instructions than the stores they replace:
// the activation is compiled without it.
#if defined(__GNUC__) && !defined(__clang__)
#define FLIPFLOP_SCALAR_STORES [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define FLIPFLOP_SCALAR_STORES
#endif

// An activation on links found for it alone.
[[gnu::noinline]] void FlipFlopOnFoundLinks() {
    const Links l = FindLinks(kpe::engine, kpe::engine.process.current, 0, Kept::FlipFlop);
    FlipFlopActivation(l, nullptr);
}

FLIPFLOP_SCALAR_STORES void FlipFlopProcess() {
    if (Links* kept = Instance::KeptLinks(0, Kept::FlipFlop)) [[likely]]
        FlipFlopActivation(*kept, kept);
    else
        FlipFlopOnFoundLinks();
}
#undef FLIPFLOP_SCALAR_STORES

// X_LATCH: signals 0 O, 1..4 I CLK RST SET, 5..8 their delayed forms; every
// variable through its own entry, or those from Violation on through the
// kept links when their value words follow one another.
void LatchProcess() {
    const Instance in = Instance::Reach(0, Kept::Latch);
    const Links& l = in.links;
    enum : uint32_t { sI = 5, sCLK = 6, sRST = 7, sSET = 8 };
    const Word dI = in.values[l.slot[0]], dCLK = in.values[l.slot[1]], dRST = in.values[l.slot[2]],
               dSET = in.values[l.slot[3]];
    Word* const v = l.Block();
    Word* const violationVar = v ? v : in.Var(latchvar::Violation);
    auto t = [&](uint32_t p) { return TimeAt(in.Var(p)); };
    const bool checks = *l.ChecksOn() != 0;
    if (checks) {
        const bool xOn = *in.Var(cellvar::XOn) != 0;
        const Header header(in, "/X_LATCH");
        const CellCheck how{header.name(), xOn, true, kSeverity};
        using vital::And;
        using vital::Not;
        VitalCellSetupHoldCheck(in.Var(24), in.Var(25), in.Scalar(sI), kI, 0, in.Scalar(sCLK), kCLK, 0,
                                {t(8), t(9), t(10), t(11)}, Enabled(And(Not(dRST), Not(dSET))), kFalling, how);
        VitalCellRecoveryRemovalCheck(in.Var(26), in.Var(27), in.Scalar(sRST), kRST, 0, in.Scalar(sCLK), kCLK, 0, t(12),
                                      t(13), false, true, kFalling, how);
        VitalCellRecoveryRemovalCheck(in.Var(28), in.Var(29), in.Scalar(sSET), kSET, 0, in.Scalar(sCLK), kCLK, 0, t(14),
                                      t(15), false, Enabled(Not(dRST)), kFalling, how);
        VitalCellPeriodPulseCheck(in.Var(30), in.Var(31), in.Scalar(sCLK), kCLK, 0, {0, t(16), t(19)}, true, how);
        VitalCellPeriodPulseCheck(in.Var(32), in.Var(33), in.Scalar(sRST), kRST, 0, {0, t(17), 0}, true, how);
        VitalCellPeriodPulseCheck(in.Var(34), in.Var(35), in.Scalar(sSET), kSET, 0, {0, t(18), 0}, true, how);
    }
    Word violation;
    if (!checks && l.settled) {
        violation = *violationVar;
    } else {
        violation = *in.Var(24);
        for (uint32_t f : {26u, 28u, 30u, 32u, 34u}) violation = vital::Or(violation, *in.Var(f));
        *violationVar = violation;
    }
    Word* state = v ? v + latchvar::StateAt : in.Var(latchvar::State);
    Word* previous = v ? v + latchvar::PrevDataAt : in.Var(latchvar::PrevData);
    const Word dataIn[4] = {dI, dSET, dCLK, dRST};
    *state = vital::Xor(LatchStates().Step(dataIn, previous, *state), violation);
    if (!l.settled && in.kept) in.kept->settled = 1;
    // Paths I, CLK, SET, RST -> O.
    const bool enabled[4] = {dCLK == I && dRST == O && dSET == O, dRST == O && dSET == O, dRST == O, true};
    // Their inputs' value slots among the kept ones (I CLK RST SET).
    const uint32_t from[4] = {l.slot[0], l.slot[1], l.slot[3], l.slot[2]};
    const uint32_t delay[4] = {4, 5, 7, 6};
    OutputPathDelayFlags<DelayForm::D01>(
        in, v ? v + latchvar::GlitchAt : in.Var(latchvar::Glitch), *state, 4, [&](uint32_t i) { return enabled[i]; },
        [&](uint32_t i) { return LastEventOfSlot(from[i]); }, [&](uint32_t i) { return in.Var(delay[i]); },
        [&] { return std::pair{*in.Var(cellvar::XOn) != 0, *in.Var(cellvar::MsgOn) != 0}; });
    if (const uint32_t k = l.slot[kSleeperSlot]; k != kNoSleeper && in.kept) {
        Sleeper& q = TheSleepers().set[k];
        if (q.process == kpe::engine.process.current)
            LatchSleepOrWake(q, *state, v ? v + latchvar::GlitchAt : in.Var(latchvar::Glitch), *violationVar, checks,
                             dSET, dCLK, dRST);
    }
}

// ---- the table of routines ---------------------------------------------------

template <uint32_t N, uint32_t BASE, uint32_t... K>
constexpr std::array<Routine, sizeof...(K)> WireDelays(std::integer_sequence<uint32_t, K...>) {
    return {&WireDelay<N, K, BASE>...};
}
// The wire delays of a cell with N inputs whose delays start at BASE.
template <uint32_t N, uint32_t BASE>
constexpr std::array<Routine, N> WireDelaysOf() {
    return WireDelays<N, BASE>(std::make_integer_sequence<uint32_t, N>{});
}

template <uint32_t N>
constexpr std::array<Routine, N> GateWireDelays() {
    return WireDelaysOf<N, 4 + N>();
}

template <const Table2* T>
Routine GateRoutine(uint32_t n) {
    switch (n) {
    case 2: return &GateProcess<2, T>;
    case 3: return &GateProcess<3, T>;
    case 4: return &GateProcess<4, T>;
    case 5: return &GateProcess<5, T>;
    case 6: return &GateProcess<6, T>;
    case 7: return &GateProcess<7, T>;
    case 8: return &GateProcess<8, T>;
    case 16: return &GateProcess<16, T>;
    case 32: return &GateProcess<32, T>;
    default: return nullptr;
    }
}

template <size_t N>
std::vector<Routine> ToVector(const std::array<Routine, N>& a) {
    return std::vector<Routine>(a.begin(), a.end());
}

std::vector<Routine> GateWireDelayRoutines(uint32_t n) {
    switch (n) {
    case 1: return ToVector(GateWireDelays<1>());
    case 2: return ToVector(GateWireDelays<2>());
    case 3: return ToVector(GateWireDelays<3>());
    case 4: return ToVector(GateWireDelays<4>());
    case 5: return ToVector(GateWireDelays<5>());
    case 6: return ToVector(GateWireDelays<6>());
    case 7: return ToVector(GateWireDelays<7>());
    case 8: return ToVector(GateWireDelays<8>());
    case 16: return ToVector(GateWireDelays<16>());
    case 32: return ToVector(GateWireDelays<32>());
    default: return {};
    }
}

// The routines of one cell: its wire delays, then its behaviour.
std::vector<Routine> RoutinesOf(const CellShape& c) {
    std::vector<Routine> r;
    switch (c.behaviour) {
    case Behaviour::FlipFlop:
        r = ToVector(WireDelaysOf<5, 23>());
        r.push_back(&FlipFlopProcess);
        break;
    case Behaviour::Latch:
        r = ToVector(WireDelaysOf<4, 20>());
        r.push_back(&LatchProcess);
        break;
    default:
        r = GateWireDelayRoutines(c.Inputs());
        switch (c.behaviour) {
        case Behaviour::And: r.push_back(GateRoutine<&ieee::and_table>(c.Inputs())); break;
        case Behaviour::Or: r.push_back(GateRoutine<&ieee::or_table>(c.Inputs())); break;
        case Behaviour::Xor: r.push_back(GateRoutine<&ieee::xor_table>(c.Inputs())); break;
        case Behaviour::Buffer: r.push_back(&UnaryProcess<&ieee::cvt_to_x01>); break;
        case Behaviour::Inverter: r.push_back(&UnaryProcess<&ieee::not_table>); break;
        case Behaviour::TriState: r.push_back(&TriStateProcess); break;
        default: break;
        }
    }
    return r;
}

// The routine of every entry, built once.
const std::vector<std::pair<uint32_t, Routine>>& EntryTable() {
    static const std::vector<std::pair<uint32_t, Routine>> table = [] {
        std::vector<std::pair<uint32_t, Routine>> t;
        for (const CellShape& c : CellShapes()) {
            std::vector<Routine> r = RoutinesOf(c);
            for (uint32_t k = 0; k < r.size(); ++k) t.push_back({100 * c.number + k, r[k]});
        }
        return t;
    }();
    return table;
}

bool gRegistered = false;
}  // namespace

const Word* FlipFlopTable() { return kFlipFlopTable; }
const Word* LatchTable() { return kLatchTable; }

Routine CellRoutine(uint32_t entry) {
    const CellShape* c = CellShapeOf(entry / 100);
    if (!c || entry % 100 > c->Inputs()) return nullptr;
    for (const auto& [e, r] : EntryTable())
        if (e == entry) return r;
    return nullptr;
}

void RegisterBuiltinProcesses() {
    if (gRegistered) return;
    // Only the cells' entries: other numbers may hold routines of others
    // (the engine's test bodies).
    gRegistered = true;
    for (const auto& [entry, routine] : EntryTable()) kpe::BuiltinProcessTable[entry] = routine;
}

namespace {
// The last instance the check found sound: its model, its base record,
// its cell and the process that asked; and the scope frame through which
// that process named it (0 when not noted), with what the notes of the
// instance's later processes read of its cell: its input count and
// whether its behaviour is one of the gate network's.
struct CheckedInstance {
    const KP_MemoryStructure* model = nullptr;
    uint32_t base = 0;
    uint32_t cell = 0;
    uint32_t process = 0;
    uint32_t frame = 0;
    uint32_t inputs = 0;
    bool gate = false;
};
CheckedInstance& LastCheckedInstance() {
    static CheckedInstance last;
    return last;
}

// The processes the binding's check found sound, by process: the entry each
// was bound to (none: not found sound), for the tables of one binding.  The
// gate network's preparation, which follows the binding, reads it instead
// of checking each gate's instance again.  And the wire delays among them
// that elaboration folded.
struct SoundProcesses {
    uint32_t generation = 0;
    detail::FoundEntries entry;
    // The folded wire delays by process, one bit each: rebound once the
    // model is bound, and read by the gate network's preparation, which
    // then need not reach their instances again.
    std::vector<uint64_t> foldedBits;
    detail::SoundGates gates;  // the main routines of the network's kinds of gate among them
};
// At namespace scope, not in a function: the check's short way reaches it
// without a call or a guard.
SoundProcesses gFoundSound;
inline SoundProcesses& FoundSound() { return gFoundSound; }

// The wire delay k < n of a cell with n inputs whose instance (found sound)
// has its base record at `baseWord` was folded by elaboration: its delayed
// input is its port.
bool FoldedWireDelay(uint32_t baseWord, uint32_t k, uint32_t n) {
    const ObjectBase* b = kpe::Ptr<const ObjectBase>(baseWord);
    const KP_Signal* signals = kpe::Ptr<const KP_Signal>(b->signalsBase);
    return signals[1 + k].firstInfo == signals[n + 1 + k].firstInfo;
}

// The behaviours of the gate network's kinds of gate.
constexpr bool NetworkGate(Behaviour b) {
    return b == Behaviour::And || b == Behaviour::Or || b == Behaviour::Xor || b == Behaviour::Buffer ||
           b == Behaviour::Inverter;
}

// NoteSound once the notes are those of the present tables.
[[gnu::always_inline]] inline void NoteSoundOfTables(SoundProcesses& sound, uint32_t process, uint32_t entry,
                                                     uint32_t k, uint32_t n, bool gate, uint32_t baseWord) {
    if (process >= sound.entry.size()) return;
    sound.entry.Set(process, entry);
    if (k == n && gate) {
        ++sound.gates.gates;
        sound.gates.inputs += n;
    }
    if (k < n && FoldedWireDelay(baseWord, k, n)) sound.foldedBits[process / 64] |= uint64_t(1) << (process % 64);
}

// Notes process `process`, bound to input `k` (the cell's input count `n`
// for its main routine) of a cell with `n` inputs, a gate of the network's
// kinds when `gate`, as sound; its instance's base record is at `baseWord`.
[[gnu::always_inline]] inline void NoteSound(SoundProcesses& sound, uint32_t process, uint32_t entry, uint32_t k,
                                             uint32_t n, bool gate, uint32_t baseWord) {
    const kpe::ModelTables& t = kpe::engine.tables;
    if (sound.generation != t.generation) {
        sound.generation = t.generation;
        sound.entry.Reset(t.Count(KP_ObjectTotal::Processes));
        sound.foldedBits.assign((sound.entry.size() + 63) / 64, 0);
        sound.gates = {};
    }
    NoteSoundOfTables(sound, process, entry, k, n, gate, baseWord);
}

// A wire delay whose delayed input is its port has nothing to copy: the
// routine it is bound to once the model is bound does what WireDelay would.
void NothingToCopy() {}

// The model is bound: the folded wire delays run NothingToCopy (without
// looking for their instance), then the gate network is prepared, then the
// flip-flops that may sleep through their data input's changes.
void CellsBound(std::string& note) {
    SoundProcesses& sound = FoundSound();
    if (sound.generation == kpe::engine.tables.generation) {
        // Read off the bits a batch at a time, in ascending order.
        uint32_t batch[256];
        size_t count = 0;
        for (size_t w = 0; w < sound.foldedBits.size(); ++w)
            for (uint64_t bits = sound.foldedBits[w]; bits; bits &= bits - 1) {
                batch[count++] = uint32_t(64 * w + size_t(std::countr_zero(bits)));
                if (count == std::size(batch)) {
                    kpe::KP_RebindBuiltinProcesses(batch, count, &NothingToCopy);
                    count = 0;
                }
            }
        kpe::KP_RebindBuiltinProcesses(batch, count, &NothingToCopy);
    }
    PrepareGateNetwork(note);
    PrepareSequentialSleep();
    // The two were the last to read the entries: they go before the run (a
    // later preparation of these tables checks each process again).
    sound.entry.Release();
    std::vector<uint64_t>().swap(sound.foldedBits);
    sound.generation = 0;
}

// The end of a run: what the gate network and the flip-flops asleep keep
// aside goes back into the model.
void CellsRunEnded() {
    WriteBackGateNetwork();
    WakeSequentialCells();
}

// The engine's reset: the links kept per process, the gate network and the
// sleepers' set belong to the model that goes.
void ForgetCellProcessState() {
    LinkTable().Release();
    LastCheckedInstance() = {};
    FoundSound() = {};
    TheSleepers() = {};
    detail::ForgetGateNetwork();
}
}  // namespace

void SetSequentialSleep(bool on) { gSleepersOn = on; }
bool SequentialSleepEnabled() { return gSleepersOn; }

SequentialSleepSummary SequentialSleepOfModel() {
    const Sleepers& s = TheSleepers();
    if (s.generation != kpe::engine.tables.generation) return {};
    return {uint32_t(s.set.size()), s.asleep, s.fellAsleep};
}

void PrepareSequentialSleep() {
    Sleepers& s = TheSleepers();
    s = Sleepers{};
    const kpe::ModelTables& t = kpe::engine.tables;
    if (!gSleepersOn || !t.model || !t.processes || !t.machStates || !t.indexes || !t.infos) return;
    const uint32_t processes = t.Count(KP_ObjectTotal::Processes), scalars = t.Count(KP_ObjectTotal::Scalars);
    const detail::FoundEntries* found = detail::EntriesFoundSound();
    const CellShape* ff = CellShapeNamed("X_FF");
    const CellShape* latch = CellShapeNamed("X_LATCH");
    if (!ff || !latch) return;
    const uint32_t ffEntry = 100 * ff->number + ff->Inputs(), latchEntry = 100 * latch->number + latch->Inputs();
    // The cell of a flip-flop's or latch's process (the binding's check, or
    // for a model bound without it the check now), null for another.
    auto cellOf = [&](uint32_t p) -> const CellShape* {
        const uint32_t e = found && p < found->size() ? (*found)[p] : kpe::KP_BuiltinEntryOf(p);
        if (e != ffEntry && e != latchEntry) return nullptr;
        if (!(found && p < found->size()) && !CellProcessProblem(p, e).empty()) return nullptr;
        return e == ffEntry ? ff : latch;
    };
    // The flip-flops, and of each the slots of I and of its other inputs.
    struct FlipFlopCandidate {
        uint32_t process;
        bool latch;
        uint32_t iSlot;
        uint32_t others[4];
        uint32_t list = kNoSleeper;  // the one list that I's scalars wake it through
        bool refused = false;
    };
    std::vector<FlipFlopCandidate> cand;
    auto add = [&](uint32_t p, const CellShape* cell) {
        const uint32_t* frame = kpe::Ptr<const uint32_t>(t.machStates[p].w[mstate::Frame]);
        const ObjectBase* b = kpe::Ptr<const ObjectBase>(frame[kFrameInstanceWord]);
        const KP_Signal* signals = kpe::Ptr<const KP_Signal>(b->signalsBase);
        // The delayed inputs follow the inputs: I first.
        const uint32_t n = cell->Inputs();
        FlipFlopCandidate c{p, cell == latch, t.infos[signals[n + 1].firstInfo].valueIndex, {}};
        for (uint32_t j = 1; j < n; ++j) {
            c.others[j - 1] = t.infos[signals[n + 1 + j].firstInfo].valueIndex;
            c.refused |= c.others[j - 1] == c.iSlot;
        }
        cand.push_back(c);
    };
    // A process of code of its own may stop a run inside a delta.  When
    // every process was found sound (built-in ones all), the flip-flops and
    // latches are found by their entries alone, four at a time.
    if (found && found->AllBelow(processes, kpe::kBuiltinProcessCount)) {
        found->EachOf(processes, ffEntry, latchEntry,
                      [&](uint32_t p) { add(p, (*found)[p] == ffEntry ? ff : latch); });
    } else {
        for (uint32_t p = 0; p < processes; ++p) {
            if (!(t.processes[p].flags & kproc::Builtin)) return;
            if (const CellShape* cell = cellOf(p)) add(p, cell);
        }
    }
    if (cand.empty()) return;
    auto candidateOf = [&](uint32_t p) -> FlipFlopCandidate* {
        const auto at = std::lower_bound(cand.begin(), cand.end(), p,
                                         [](const FlipFlopCandidate& c, uint32_t q) { return c.process < q; });
        return at != cand.end() && at->process == p ? &*at : nullptr;
    };
    // Every list that wakes a flip-flop, by the slot of the scalar it is
    // that one's: I's must be one list, waking it through no other input.
    std::vector<uint64_t> isCandidate((size_t(processes) + 63) / 64, 0);  // a bit each
    for (const FlipFlopCandidate& c : cand) isCandidate[c.process / 64] |= uint64_t(1) << (c.process % 64);
    std::vector<std::pair<FlipFlopCandidate*, uint32_t>> otherLists;
    for (uint32_t i = 0; i < scalars; ++i) {
        const KP_Info& info = t.infos[i];
        if (!(info.flags & kinfo::StaticSens)) continue;
        const uint32_t* list = t.indexes + info.sensList;
        for (uint32_t k = 1; k <= list[0]; ++k) {
            if (list[k] >= processes || !((isCandidate[list[k] / 64] >> (list[k] % 64)) & 1)) continue;
            FlipFlopCandidate* c = candidateOf(list[k]);
            if (info.valueIndex != c->iSlot)
                otherLists.push_back({c, info.sensList});
            else if (c->list == kNoSleeper)
                c->list = info.sensList;
            else
                c->refused |= c->list != info.sensList;
        }
    }
    for (auto [c, list] : otherLists) c->refused |= c->list == list;
    // Each list's entries as they are now, once per list.
    std::unordered_map<uint32_t, uint32_t> originalOf;  // by list, its copy's place
    for (const FlipFlopCandidate& c : cand) {
        if (c.refused || c.list == kNoSleeper) continue;
        const uint32_t* list = t.indexes + c.list;
        if (std::count(list + 1, list + 1 + list[0], c.process) != 1) continue;
        const auto [at, made] = originalOf.try_emplace(c.list, uint32_t(s.originals.size()));
        if (made) s.originals.insert(s.originals.end(), list, list + 1 + list[0]);
        s.set.push_back({c.process, c.list, at->second, c.iSlot, 0, false, c.latch});
    }
    s.generation = t.generation;
}

void WakeSequentialCells() {
    Sleepers& s = TheSleepers();
    const kpe::ModelTables& t = kpe::engine.tables;
    if (!s.asleep || s.generation != t.generation) return;
    for (Sleeper& q : s.set) {
        if (!q.asleep) continue;
        const Links& l = gKeptCellLinks[q.process];
        const uint32_t* v = t.curValues;
        if (q.latch) {
            // What every activation writes from the present inputs.
            Word* values = kpe::Ptr<Word>(t.model->w[KP_MemoryStructure::VarValues]);
            Word* previous = l.Block() ? l.Block() + latchvar::PrevDataAt : values + l.vars[latchvar::PrevData].valueIndex;
            const Word dataIn[4] = {v[l.slot[0]], v[l.slot[3]], v[l.slot[1]], v[l.slot[2]]};
            for (uint32_t k = 0; k < 4; ++k) previous[k] = vital::X01(dataIn[k]);
        } else if (Word* b = l.Block(); t.lastEvent[q.iSlot] >= q.ranAt) {
            // The activations it slept through: the last one, at I's last
            // event, kept I's value before it; CLK, CE, SET, RST and the
            // state are as the activation before them left them.
            const Word dataIn[7] = {b[ffvar::ClkPrev], v[l.slot[4]],         b[ffvar::State], t.lastValues[q.iSlot],
                                    b[ffvar::CePrev],  v[l.slot[1]],         v[l.slot[3]]};
            for (uint32_t k = 0; k < 7; ++k) b[ffvar::PrevData + k] = vital::X01(dataIn[k]);
            b[ffvar::IPrev] = v[q.iSlot];
        }
        Relist(t, s, q);
        q.asleep = false;
    }
    s.asleep = 0;
}

void InstallBuiltinProcesses() {
    kpe::detail::AddResetHook(&ForgetCellProcessState);
    kpe::BuiltinHooks.registerAll = &RegisterBuiltinProcesses;
    kpe::BuiltinHooks.check = &CheckCellProcess;
    kpe::BuiltinHooks.modelBound = &CellsBound;
    kpe::BuiltinHooks.runEnded = &CellsRunEnded;
}

// ---- the binding-time check ------------------------------------------------

namespace {
// Index of `p` among the records of a table of `count` records of type R at
// `table`, or -1 when p is not one of them.
template <class R>
int64_t IndexIn(uint32_t address, const R* table, uint32_t count) {
    const uintptr_t a = address, base = reinterpret_cast<uintptr_t>(table);
    if (!table || a < base || (a - base) % sizeof(R) != 0) return -1;
    const uint64_t i = (a - base) / sizeof(R);
    return i < count ? int64_t(i) : -1;
}

// Within what the arena has handed out (its base and the end of its use):
// the rest of its reservation may not even be mapped.
bool InArena(uint32_t address, size_t bytes, uintptr_t base, uintptr_t end) {
    const uintptr_t p = address;
    return address != 0 && p >= base && p + bytes <= end;
}
}  // namespace

namespace {
// What is wrong with the records of an instance of the cell `c` whose base
// is `base`; empty when nothing is.
std::string InstanceProblem(const CellShape& cell, const ObjectBase& base) {
    const CellShape* c = &cell;
    const kpe::ModelTables& t = kpe::engine.tables;
    const KP_MemoryStructure* m = t.model;
    // Signals: the output, the inputs and the delayed inputs, each one
    // std_ulogic scalar.
    const int64_t s0 = IndexIn(base.signalsBase, t.signals, t.Count(KP_ObjectTotal::Signals));
    if (s0 < 0 || uint64_t(s0) + c->Signals() > t.Count(KP_ObjectTotal::Signals))
        return fmt::format("its instance does not have the {} signals of {}", c->Signals(), c->name);
    const uint32_t nScalars = t.Count(KP_ObjectTotal::Scalars), nSlots = t.Count(KP_ObjectTotal::SigValues);
    for (uint32_t p = 0, n = c->Signals(); p < n; ++p) {
        const uint32_t s = t.signals[s0 + p].firstInfo;
        if (s >= nScalars) return fmt::format("signal {} of its instance has no scalar", p);
        const KP_Info& info = t.infos[s];
        if (!(info.flags & kinfo::OneWord) || info.valueIndex >= nSlots)
            return fmt::format("signal {} of its instance is not one std_ulogic value", p);
    }

    // Variables: each position with the value words the cell's routines read.
    const auto* vars = kpe::Ptr<const KP_ConstVar>(m->w[KP_MemoryStructure::Variables]);
    const auto* types = kpe::Ptr<const uint32_t>(m->w[KP_MemoryStructure::Types]);
    const uint32_t nVars = t.Count(KP_ObjectTotal::Variables), nValues = t.Count(KP_ObjectTotal::VarValues),
                   nTypes = t.Count(KP_ObjectTotal::Types);
    const uint32_t positions = uint32_t(c->variables.size());
    const int64_t v0 = IndexIn(base.variablesBase, vars, nVars);
    if (v0 < 0 || uint64_t(v0) + positions > nVars)
        return fmt::format("its instance does not have the {} variables of {}", positions, c->name);
    if (!types) return "the model has no types";
    // The flip-flop's value words from XOn on follow one another.
    const uint32_t blockFrom = c->behaviour == Behaviour::FlipFlop ? uint32_t(cellvar::XOn) : positions;
    uint64_t blockNext = 0;
    for (uint32_t p = 0; p < positions; ++p) {
        const KP_ConstVar& v = vars[v0 + p];
        if (v.typeIndex >= nTypes) return fmt::format("variable {} of its instance has no type", p);
        const uint32_t words = types[size_t(v.typeIndex) * stype::kWords + stype::ValueWords];
        const uint32_t want = c->variables[p].words;
        if (want != kAnyWidth && words != want)
            return fmt::format("variable {} ({}) of its instance has {} value words where {} has {}", p,
                               c->variables[p].name, words, c->name, want);
        if (uint64_t(v.valueIndex) + words > nValues)
            return fmt::format("the values of variable {} of its instance lie outside the value table", p);
        if (p >= blockFrom) {
            if (p > blockFrom && v.valueIndex != blockNext)
                return fmt::format("the value words of variable {} of its instance do not follow those of variable {}",
                                   p, p - 1);
            blockNext = uint64_t(v.valueIndex) + words;
        }
    }
    return {};
}

// What InstanceProblem reads of a cell's shape, in a form the check of
// every instance reads without following the shape's names: the value
// words of each variable position and where the flip-flop's block starts.
struct ShapeFacts {
    uint32_t inputs = 0;
    uint32_t signals = 0;
    uint32_t blockFrom = 0;
    std::vector<uint32_t> words;  // by variable position; kAnyWidth: any
};
const std::vector<ShapeFacts>& AllShapeFacts() {
    static const std::vector<ShapeFacts> facts = [] {
        std::vector<ShapeFacts> all;
        for (const CellShape& c : CellShapes()) {
            ShapeFacts f;
            f.inputs = c.Inputs();
            f.signals = c.Signals();
            const uint32_t positions = uint32_t(c.variables.size());
            f.blockFrom = c.behaviour == Behaviour::FlipFlop ? uint32_t(cellvar::XOn) : positions;
            for (const CellVariable& v : c.variables) f.words.push_back(v.words);
            all.push_back(std::move(f));
        }
        return all;
    }();
    return facts;
}

// InstanceProblem's answer when it is empty, without a message: true when
// it would find nothing wrong, false when it would find something (it is
// then asked for the message).
bool InstanceSound(const ShapeFacts& f, const ObjectBase& base) {
    const kpe::ModelTables& t = kpe::engine.tables;
    const KP_MemoryStructure* m = t.model;
    const uint32_t nSignals = t.Count(KP_ObjectTotal::Signals);
    const int64_t s0 = IndexIn(base.signalsBase, t.signals, nSignals);
    if (s0 < 0 || uint64_t(s0) + f.signals > nSignals) return false;
    const uint32_t nScalars = t.Count(KP_ObjectTotal::Scalars), nSlots = t.Count(KP_ObjectTotal::SigValues);
    const KP_Signal* signals = t.signals + s0;
    for (uint32_t p = 0; p < f.signals; ++p) {
        const uint32_t s = signals[p].firstInfo;
        if (s >= nScalars) return false;
        const KP_Info& info = t.infos[s];
        if (!(info.flags & kinfo::OneWord) || info.valueIndex >= nSlots) return false;
    }
    const auto* vars = kpe::Ptr<const KP_ConstVar>(m->w[KP_MemoryStructure::Variables]);
    const auto* types = kpe::Ptr<const uint32_t>(m->w[KP_MemoryStructure::Types]);
    const uint32_t nVars = t.Count(KP_ObjectTotal::Variables), nValues = t.Count(KP_ObjectTotal::VarValues),
                   nTypes = t.Count(KP_ObjectTotal::Types);
    const uint32_t positions = uint32_t(f.words.size());
    const int64_t v0 = IndexIn(base.variablesBase, vars, nVars);
    if (v0 < 0 || uint64_t(v0) + positions > nVars || !types) return false;
    const KP_ConstVar* v = vars + v0;
    const uint32_t* want = f.words.data();
    const uint32_t* valueWords = types + stype::ValueWords;
    // The end of variable p's value words, kBad when it is not what the
    // cell reads.
    constexpr uint64_t kBad = ~uint64_t(0);
    auto words = [&](uint32_t p) -> uint64_t {
        const uint32_t type = v[p].typeIndex;
        if (type >= nTypes) return kBad;
        const uint32_t n = valueWords[size_t(type) * stype::kWords];
        if (n != want[p] && want[p] != kAnyWidth) return kBad;
        const uint64_t end = uint64_t(v[p].valueIndex) + n;
        return end <= nValues ? end : kBad;
    };
    const uint32_t blockFrom = f.blockFrom;
    uint32_t p = 0;
    for (; p < blockFrom; ++p)
        if (words(p) == kBad) return false;
    if (p < positions) {
        uint64_t next = words(p);
        if (next == kBad) return false;
        for (++p; p < positions; ++p) {
            if (v[p].valueIndex != next) return false;
            next = words(p);
            if (next == kBad) return false;
        }
    }
    return true;
}

// The checks of ProblemOf before the instance's records: null when they
// pass (and the instance's base word in `baseWord`), else the problem.
[[gnu::always_inline]] inline const char* ProcessProblem(const kpe::Arena& arena, uint32_t process, uint32_t& baseWord) {
    const kpe::ModelTables& t = kpe::engine.tables;
    if (!t.model || !t.machStates || process >= t.Count(KP_ObjectTotal::MachStates)) return "it has no machine state";
    const uintptr_t base = arena.Base(), end = base + arena.Used();
    const uint32_t frame = t.machStates[process].w[mstate::Frame];
    if (!InArena(frame, kFrameWords * 4, base, end)) return "its machine state has no scope frame";
    baseWord = kpe::Ptr<const uint32_t>(frame)[kFrameInstanceWord];
    if (!InArena(baseWord, sizeof(ObjectBase), base, end)) return "its scope frame names no instance";
    return nullptr;
}

// The processes of one instance (its wire delays and its behaviour) come
// one after the other and share its records: an instance found sound for
// this cell by an earlier process of the same pass (binding and the gate
// network's preparation each ask in process order) is not read again.
[[gnu::always_inline]] inline bool KnownSound(const CheckedInstance& last, uint32_t process, uint32_t baseWord, uint32_t cell) {
    return last.model == kpe::engine.tables.model && last.base == baseWord && last.cell == cell &&
           process > last.process;
}

// CellProcessProblem for the cell `c` of `entry`.
std::string ProblemOf(uint32_t process, uint32_t entry, const CellShape* c) {
    if (!c || entry % 100 > c->Inputs()) return fmt::format("entry {} belongs to no built-in cell", entry);
    uint32_t baseWord = 0;
    if (const char* problem = ProcessProblem(kpe::ModelArena(), process, baseWord)) return problem;
    CheckedInstance& last = LastCheckedInstance();
    if (KnownSound(last, process, baseWord, c->number)) {
        last.process = process;
        return {};
    }
    std::string problem = InstanceProblem(*c, *kpe::Ptr<const ObjectBase>(baseWord));
    last = problem.empty() ? CheckedInstance{kpe::engine.tables.model, baseWord, c->number, process}
                           : CheckedInstance{};
    return problem;
}

// ProblemOf's answer when it is empty, without making it: true when the
// process, bound to input `k` of the cell `c`, is sound (noted as ProblemOf
// notes it; its instance's base record in `baseWord`), false when ProblemOf
// is to be asked what is wrong.
[[gnu::always_inline]] inline bool SoundQuick(const kpe::Arena& arena, uint32_t process, uint32_t k, const CellShape& c,
                                              const ShapeFacts& f, uint32_t& baseWord) {
    if (k > f.inputs) return false;
    CheckedInstance& last = LastCheckedInstance();
    const kpe::ModelTables& t = kpe::engine.tables;
    if (ProcessProblem(arena, process, baseWord)) return false;
    if (KnownSound(last, process, baseWord, c.number)) {
        last.process = process;
        last.frame = t.machStates[process].w[mstate::Frame];
        last.inputs = f.inputs;
        last.gate = NetworkGate(c.behaviour);
        return true;
    }
    if (!InstanceSound(f, *kpe::Ptr<const ObjectBase>(baseWord))) return false;
    last = CheckedInstance{t.model,  baseWord, c.number, process, t.machStates[process].w[mstate::Frame],
                           f.inputs, NetworkGate(c.behaviour)};
    return true;
}

// The short way of CheckCellProcess: the processes of one instance share
// its scope frame, so a later process of the same pass, bound to the same
// cell, naming the frame the last sound instance was found through names
// that instance (the frame passed ProcessProblem's tests then, and neither
// it nor the arena's extent has changed since).  Noted as sound and true
// when it is such a process and the notes are those of the present
// tables, else false.
[[gnu::always_inline]] inline bool SoundThroughLastFrame(uint32_t process, uint32_t entry) {
    CheckedInstance& last = LastCheckedInstance();
    const kpe::ModelTables& t = kpe::engine.tables;
    SoundProcesses& sound = FoundSound();
    // The entry's input number, were it the cell's: beyond the cell's
    // inputs (or, below the cell's first entry, wrapped round) when the
    // entry is not one of the cell's.
    const uint32_t k = entry - 100 * last.cell;
    if (last.frame == 0 || k > last.inputs || process <= last.process ||
        last.model != t.model || !t.machStates || process >= t.Count(KP_ObjectTotal::MachStates) ||
        t.machStates[process].w[mstate::Frame] != last.frame || sound.generation != t.generation)
        return false;
    last.process = process;
    NoteSoundOfTables(sound, process, entry, k, last.inputs, last.gate, last.base);
    return true;
}
}  // namespace

std::string CellProcessProblem(uint32_t process, uint32_t entry) {
    return ProblemOf(process, entry, CellShapeOf(entry / 100));
}

namespace {
// CheckCellProcess past its short way: out of line, so that the short way
// taken by most processes saves none of the registers this one needs.
[[gnu::noinline]] bool CheckCellProcessAnew(uint32_t process, uint32_t entry) {
    // The arena object stays where it is (its extent is read at each call).
    struct Tables {
        const std::vector<CellShape>& shapes = CellShapes();
        const uint32_t count = uint32_t(shapes.size());  // the table is made once
        const std::vector<ShapeFacts>& facts = AllShapeFacts();
        const kpe::Arena& arena = kpe::ModelArena();
        SoundProcesses& sound = FoundSound();
    };
    static const Tables tables;
    const uint32_t number = entry / 100, k = entry - 100 * number;
    if (number >= tables.count) return true;
    const CellShape* c = &tables.shapes[number];
    uint32_t baseWord = 0;
    if (SoundQuick(tables.arena, process, k, *c, tables.facts[number], baseWord)) {
        NoteSound(tables.sound, process, entry, k, c->Inputs(), NetworkGate(c->behaviour), baseWord);
        return true;
    }
    std::string why = ProblemOf(process, entry, c);
    if (why.empty()) {
        ProcessProblem(tables.arena, process, baseWord);
        NoteSound(tables.sound, process, entry, k, c->Inputs(), NetworkGate(c->behaviour), baseWord);
        return true;
    }
    kpe::Notice(fmt::format("Built-in process {} (entry {} of {}) is not run: {}.", process, entry, c->name, why));
    return false;
}
}  // namespace

bool CheckCellProcess(uint32_t process, uint32_t entry) {
    // Asked once for every built-in process of the model.
    return SoundThroughLastFrame(process, entry) || CheckCellProcessAnew(process, entry);
}

const detail::FoundEntries* detail::EntriesFoundSound() {
    const SoundProcesses& sound = FoundSound();
    return sound.generation == kpe::engine.tables.generation ? &sound.entry : nullptr;
}

const std::vector<uint64_t>* detail::FoldedWireDelaysFound() {
    const SoundProcesses& sound = FoundSound();
    return sound.generation == kpe::engine.tables.generation ? &sound.foldedBits : nullptr;
}

detail::SoundGates detail::GatesFoundSound() {
    const SoundProcesses& sound = FoundSound();
    return sound.generation == kpe::engine.tables.generation ? sound.gates : detail::SoundGates{};
}

}  // namespace builtins::cellproc
