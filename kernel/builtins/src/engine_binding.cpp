// std_logic_1164 bound to the engine's model tables: resolution of the
// scalars with built-in resolution and the signal reader of the edge tests.
#include "kernel/builtins/engine_binding.h"

#include "context.h"
#include "kernel/enginemessages.h"
#include "kernel/managers.h"

namespace builtins::engine {

namespace {

// The resolver that was in place before InstallStdLogicResolution, or null; scalars without
// built-in resolution are passed on to it.
kpe::ScalarResolver g_fallback = nullptr;

const Word* Words(const void* table) { return static_cast<const Word*>(table); }

// The stimulator element a scalar names, when the model's stimulator manager
// handed it out and it drives the scalar now.
bool ActiveStimulator(void*, Word number, Word& value) {
    const KP_MemoryStructure* ms = kpe::engine.tables.model;
    if (!ms) return false;
    const auto* om = kpe::Ptr<KP_OMStimulator>(ms->w[KP_MemoryStructure::OMStimulator]);
    // The number is looked up only after the manager confirms that it holds it.
    if (!om || !om->Holds(number)) return false;
    const KP_Stimulator* e = KP_OMStimulator::GiveElement(number);
    if (!(e->flags & ieee::kStimulatorActive)) return false;
    value = e->curLo;
    return true;
}

}  // namespace

ieee::ModelView EngineModelView() {
    ieee::ModelView m;
    const kpe::ModelTables& tb = kpe::engine.tables;
    // Without a loaded model the view stays as default-constructed; EngineSignalReader::Read takes
    // null `scalars` as having no model.
    if (!tb.model || !tb.infos) return m;
    const KP_ObjectTotal& t = tb.totals;
    m.scalars = Words(tb.infos);
    m.scalarCount = t.w[KP_ObjectTotal::Scalars];
    m.signals = Words(tb.signals);
    // A missing table gets a count of zero, whatever the totals say, so that no index into it
    // passes a bounds check.
    m.signalCount = tb.signals ? t.w[KP_ObjectTotal::Signals] : 0;
    m.drivers = Words(tb.drivers);
    m.driverCount = tb.drivers ? t.w[KP_ObjectTotal::Drivers] : 0;
    m.sigIndexes = tb.indexes;
    m.sigIndexCount = tb.indexes ? t.w[KP_ObjectTotal::SigIndexes] : 0;
    m.sigValues = tb.curValues;
    m.sigLastValues = tb.lastValues;
    m.sigEventFlags = tb.eventFlags;
    m.valueCount = tb.curValues ? t.w[KP_ObjectTotal::SigValues] : 0;
    m.activeStimulator = &ActiveStimulator;
    return m;
}

// Tries three ways in turn: the built-in resolution over the scalar's drivers, the resolver
// installed before this one, and last an engine assertion, after which the scalar's current value
// is returned unchanged.
uint64_t ResolveStdLogicScalar(KP_Info* s) {
    if (s->flags & kinfo::BuiltinResolution) return ieee::ResolveStdLogicDrivers(EngineModelView(), kpe::InfoIndex(s));
    if (g_fallback) return g_fallback(s);
    // A resolution function with code: the execution layer calls it.
    kpe::KP_SchedulerAssertion();
    return kpe::engine.tables.CurrentValue(s);
}

void InstallStdLogicResolution() {
    // A second install must not save this resolver as its own fallback: ResolveStdLogicScalar
    // would then call itself without end.
    if (kpe::engine.neighbours.resolver != &ResolveStdLogicScalar) g_fallback = kpe::engine.neighbours.resolver;
    kpe::detail::SetScalarResolver(&ResolveStdLogicScalar);
}

void RemoveStdLogicResolution() {
    // The earlier resolver is put back only while this one is still in place; one installed later
    // by others is left alone.
    if (kpe::engine.neighbours.resolver == &ResolveStdLogicScalar) kpe::detail::SetScalarResolver(g_fallback);
    g_fallback = nullptr;
}

// Turns the address of a scalar's record into its index: base plus two records gives 2. False,
// with `out` untouched, when there is no model or the address is not the start of a record in the
// table.
bool EngineSignalReader::Read(uint32_t infoAddress, SignalState& out) {
    const ieee::ModelView m = EngineModelView();
    if (!m.scalars) return false;
    const uint32_t base = kpe::WordOf(kpe::engine.tables.infos);
    // The test against the base comes first because the unsigned difference would wrap for a lower
    // address.
    if (infoAddress < base || (infoAddress - base) % sizeof(KP_Info)) return false;
    const uint32_t index = (infoAddress - base) / sizeof(KP_Info);
    if (index >= m.scalarCount) return false;
    out = ieee::ReadSignalState(m, index);
    // During elaboration the last value is made equal to the current one and the event cleared, so
    // no edge is seen.
    if (kpe::engine.run.elaborationFlag) {
        out.last = out.current;
        out.event = false;
    }
    return true;
}

void BindContext(Context& ctx) {
    // One reader serves every bound context and lives until the program ends, so the pointer stays
    // valid.
    static EngineSignalReader reader;
    ctx.signals = &reader;
    // Copied at binding: a context bound before the flag changes keeps the old value, while the
    // reader looks at the flag on each read.
    ctx.elaborating = kpe::engine.run.elaborationFlag;
}

}  // namespace builtins::engine
