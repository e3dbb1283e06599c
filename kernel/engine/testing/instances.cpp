// STAND-IN: see instances.h.
#include "instances.h"

#include <algorithm>

namespace kpe::standin {

InstanceBuilder::InstanceBuilder(ModelBuilder& model) {
    model.BeforeBinding([this] { Layout(); });
}

uint32_t InstanceBuilder::AddInstance(std::vector<uint32_t> signalScalars, std::vector<Variable> variables) {
    instances_.push_back({std::move(signalScalars), std::move(variables)});
    return uint32_t(instances_.size() - 1);
}

void InstanceBuilder::Place(uint32_t process, uint32_t instance) { placed_.push_back({process, instance}); }

void InstanceBuilder::Layout() {
    KP_MemoryStructure* ms = engine.tables.model;
    KP_ObjectTotal& t = engine.tables.totals;
    const uint32_t oldSignals = t.w[KP_ObjectTotal::Signals];
    uint32_t nSignals = oldSignals, nVars = 0, nValues = 0;
    for (const Instance& in : instances_) {
        nSignals += uint32_t(in.signals.size());
        nVars += uint32_t(in.variables.size());
        for (const Variable& v : in.variables) nValues += uint32_t(v.words.size());
    }
    // The signal table grows by the instances' signal objects.
    auto* signals = ArenaNew<KP_Signal>(nSignals);
    if (oldSignals) std::copy_n(engine.tables.signals, oldSignals, signals);
    auto* vars = ArenaNew<KP_ConstVar>(nVars);
    auto* values = ArenaNew<uint32_t>(nValues);
    auto* types = ArenaNew<uint32_t>(size_t(nVars) * stype::kWords);
    uint32_t s = oldSignals, v = 0, w = 0;
    laid_.clear();
    for (const Instance& in : instances_) {
        // The object base just before the frame that names it, as a scope
        // keeps them together.
        Laid l;
        auto* block = ArenaNew<uint32_t>(sizeof(ObjectBase) / 4 + kFrameWords);
        l.base = reinterpret_cast<ObjectBase*>(block);
        l.frame = block + sizeof(ObjectBase) / 4;
        l.frame[kFrameInstanceWord] = Word(l.base);
        l.firstSignal = s;
        l.firstVariable = v;
        l.base->signalsBase = Word(signals + s);
        l.base->variablesBase = Word(vars + v);
        l.base->typesBase = Word(types + size_t(v) * stype::kWords);
        for (uint32_t scalar : in.signals) signals[s++] = KP_Signal{0, 0, scalar};
        for (const Variable& var : in.variables) {
            vars[v] = KP_ConstVar{w, v};
            uint32_t* ty = types + size_t(v) * stype::kWords;
            ty[stype::Kind] = var.kind;
            ty[stype::ValueWords] = uint32_t(var.words.size());
            ty[stype::FirstTypePart] = 0xFFFFFFFFu;
            std::copy(var.words.begin(), var.words.end(), values + w);
            w += uint32_t(var.words.size());
            ++v;
        }
        laid_.push_back(l);
    }
    ms->w[KP_MemoryStructure::Signals] = Word(signals);
    ms->w[KP_MemoryStructure::Variables] = Word(vars);
    ms->w[KP_MemoryStructure::VarValues] = Word(values);
    ms->w[KP_MemoryStructure::Types] = Word(types);
    t.w[KP_ObjectTotal::Signals] = nSignals;
    t.w[KP_ObjectTotal::Variables] = nVars;
    t.w[KP_ObjectTotal::VarValues] = nValues;
    t.w[KP_ObjectTotal::Types] = nVars;
    for (auto [process, instance] : placed_) {
        MachineState& m = engine.tables.machStates[process];
        m.w[mstate::Frame] = Word(laid_.at(instance).frame);
        m.w[mstate::NestingLevel] = 2;
        m.w[mstate::Link] = 0xFFFFFFFFu;
    }
    KP_BindModelTables();
}

KP_ConstVar* InstanceBuilder::VariableEntry(uint32_t instance, uint32_t position) const {
    return Ptr<KP_ConstVar>(laid_.at(instance).base->variablesBase) + position;
}

uint32_t* InstanceBuilder::Value(uint32_t instance, uint32_t position) const {
    const KP_MemoryStructure* ms = engine.tables.model;
    return Ptr<uint32_t>(ms->w[KP_MemoryStructure::VarValues]) + VariableEntry(instance, position)->valueIndex;
}

uint32_t* InstanceBuilder::Type(uint32_t instance, uint32_t position) const {
    const KP_MemoryStructure* ms = engine.tables.model;
    return Ptr<uint32_t>(ms->w[KP_MemoryStructure::Types]) +
           size_t(VariableEntry(instance, position)->typeIndex) * stype::kWords;
}

}  // namespace kpe::standin
