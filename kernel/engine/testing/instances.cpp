// STAND-IN: see instances.h.
#include "instances.h"

#include <algorithm>

namespace kpe::standin {

// Gathers the signals, variables and value words of instances in flat lists and, when the model is
// about to bind, moves them into arena tables. Each instance then gets an object base and a frame,
// and the processes placed in it are pointed at that frame. Instances and placements must
// therefore be complete before the model is built, while the lookups by instance and position work
// only after the layout.
InstanceBuilder::InstanceBuilder(ModelBuilder& model) {
    // The callback holds this object's address, so the builder must neither move nor be destroyed
    // before the model has run it.
    model.BeforeBinding([this] { Layout(); });
}

uint32_t InstanceBuilder::AddInstance(std::vector<uint32_t> signalScalars, std::vector<Variable> variables) {
    // The starts are taken before anything is appended. If the first instance has 3 signals and 2
    // variables, the second starts at signal 3 and variable 2.
    Instance in{uint32_t(signals_.size()), uint32_t(signalScalars.size()), uint32_t(variables_.size()),
                uint32_t(variables.size())};
    signals_.insert(signals_.end(), signalScalars.begin(), signalScalars.end());
    for (const Variable& v : variables) {
        variables_.push_back(Var{uint32_t(words_.size()), uint32_t(v.words.size()), v.kind});
        words_.insert(words_.end(), v.words.begin(), v.words.end());
    }
    instances_.push_back(in);
    return uint32_t(instances_.size() - 1);
}

void InstanceBuilder::Place(uint32_t process, uint32_t instance) { placed_.push_back({process, instance}); }

void InstanceBuilder::Layout() {
    KP_MemoryStructure* ms = engine.tables.model;
    KP_ObjectTotal& t = engine.tables.totals;
    const uint32_t oldSignals = t.w[KP_ObjectTotal::Signals];
    const uint32_t nSignals = oldSignals + uint32_t(signals_.size()), nVars = uint32_t(variables_.size()),
                   nValues = uint32_t(words_.size());
    // The signal table grows by the instances' signal objects.
    auto* signals = ArenaNew<KP_Signal>(nSignals);
    // Existing entries are copied to the front and keep their indexes, so references to them stay
    // valid.
    if (oldSignals) std::copy_n(engine.tables.signals, oldSignals, signals);
    auto* vars = ArenaNew<KP_ConstVar>(nVars);
    auto* values = ArenaNew<uint32_t>(nValues);
    auto* types = ArenaNew<uint32_t>(size_t(nVars) * stype::kWords);
    // Values in the order the variables were added, so a variable's words
    // stay where words_ has them.
    std::copy(words_.begin(), words_.end(), values);
    laid_.clear();
    laid_.reserve(instances_.size());
    for (const Instance& in : instances_) {
        // The object base just before the frame that names it, as a scope
        // keeps them together.
        Laid l;
        auto* block = ArenaNew<uint32_t>(sizeof(ObjectBase) / 4 + kFrameWords);
        l.base = reinterpret_cast<ObjectBase*>(block);
        l.frame = block + sizeof(ObjectBase) / 4;
        l.frame[kFrameInstanceWord] = Word(l.base);
        // Signals follow the model's own, whereas the variable tables are built anew and start at
        // 0. With 10 old signals, an instance starting at 5 in the list gets table index 15.
        l.firstSignal = oldSignals + in.firstSignal;
        l.firstVariable = in.firstVariable;
        // The bases point at the instance's own slice, so code using them counts positions from 0
        // within the instance.
        l.base->signalsBase = Word(signals + l.firstSignal);
        l.base->variablesBase = Word(vars + in.firstVariable);
        l.base->typesBase = Word(types + size_t(in.firstVariable) * stype::kWords);
        for (uint32_t k = 0; k < in.signals; ++k)
            signals[l.firstSignal + k] = KP_Signal{0, 0, signals_[in.firstSignal + k]};
        for (uint32_t v = in.firstVariable; v < in.firstVariable + in.variables; ++v) {
            const Var& var = variables_[v];
            // Both indexes count from the start of the whole table, not from the instance's slice;
            // Value and Type rely on this. Every variable has a type row of its own.
            vars[v] = KP_ConstVar{var.firstWord, v};
            uint32_t* ty = types + size_t(v) * stype::kWords;
            ty[stype::Kind] = var.kind;
            ty[stype::ValueWords] = var.words;
            ty[stype::FirstTypePart] = 0xFFFFFFFFu;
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
        // The machine states are not replaced here, so the pointer bound earlier is still right.
        // An unknown instance throws below, but the process number is not checked.
        MachineState& m = engine.tables.machStates[process];
        m.w[mstate::Frame] = Word(laid_.at(instance).frame);
        m.w[mstate::NestingLevel] = 2;
        m.w[mstate::Link] = 0xFFFFFFFFu;
    }
    // The tables hold the description now.
    std::vector<Instance>().swap(instances_);
    std::vector<uint32_t>().swap(signals_);
    std::vector<Var>().swap(variables_);
    std::vector<uint32_t>().swap(words_);
    std::vector<std::pair<uint32_t, uint32_t>>().swap(placed_);
    // The signal table has moved, and the engine's fast pointer still shows the old one until this
    // call.
    KP_BindModelTables();
}

KP_ConstVar* InstanceBuilder::VariableEntry(uint32_t instance, uint32_t position) const {
    // The instance number is checked, the position is not: one past the instance's last variable
    // reads a neighbour's entry or beyond the table.
    return Ptr<KP_ConstVar>(laid_.at(instance).base->variablesBase) + position;
}

uint32_t* InstanceBuilder::Value(uint32_t instance, uint32_t position) const {
    const KP_MemoryStructure* ms = engine.tables.model;
    // Read from the model on each call, because binding keeps no fast pointer to the variable
    // values.
    return Ptr<uint32_t>(ms->w[KP_MemoryStructure::VarValues]) + VariableEntry(instance, position)->valueIndex;
}

uint32_t* InstanceBuilder::Type(uint32_t instance, uint32_t position) const {
    const KP_MemoryStructure* ms = engine.tables.model;
    return Ptr<uint32_t>(ms->w[KP_MemoryStructure::Types]) +
           size_t(VariableEntry(instance, position)->typeIndex) * stype::kWords;
}

}  // namespace kpe::standin
