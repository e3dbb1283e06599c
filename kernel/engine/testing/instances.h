// STAND-IN for what elaboration lays out of a design-entity instance, for
// processes that reach their objects through their MachineState (the
// built-in cells): per instance an ObjectBase, its KP_Signal entries (in the
// model's signal table, after the builder's own signals), its KP_ConstVar
// entries with their values in varValues and one S_Type each, and a scope
// frame whose word 1 is the ObjectBase, in every placed process's
// MachineState.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/instance.h"
#include "standin.h"

namespace kpe::standin {

class InstanceBuilder {
public:
    // Adds its layout step to `model` (it runs inside model.Build(), before
    // the built-in processes are bound).
    explicit InstanceBuilder(ModelBuilder& model);
    InstanceBuilder(const InstanceBuilder&) = delete;
    InstanceBuilder& operator=(const InstanceBuilder&) = delete;

    struct Variable {
        std::vector<uint32_t> words;
        uint32_t kind = tkind::Enumeration;  // S_Type kind
    };
    // An instance whose signal objects are these scalars, in order (one
    // KP_Signal each), and whose constants and variables are these; returns
    // its number.
    uint32_t AddInstance(std::vector<uint32_t> signalScalars, std::vector<Variable> variables);
    // The process runs in instance `instance` (its MachineState's frame).
    void Place(uint32_t process, uint32_t instance);

    // After the layout step: where things are.
    struct Laid {
        ObjectBase* base = nullptr;
        uint32_t* frame = nullptr;
        uint32_t firstSignal = 0;    // index in the signal table
        uint32_t firstVariable = 0;  // index in the variable table
    };
    const Laid& Where(uint32_t instance) const { return laid_.at(instance); }
    uint32_t* Value(uint32_t instance, uint32_t position) const;
    KP_ConstVar* VariableEntry(uint32_t instance, uint32_t position) const;
    // The words of the variable's type record (stype::...).
    uint32_t* Type(uint32_t instance, uint32_t position) const;

private:
    void Layout();
    // The description, flat until the layout step lays it out and lets it
    // go: per instance a slice of signals_ and of variables_, per variable a
    // slice of words_.
    struct Instance {
        uint32_t firstSignal, signals;
        uint32_t firstVariable, variables;
    };
    struct Var {
        uint32_t firstWord, words;
        uint32_t kind;
    };
    std::vector<Instance> instances_;
    std::vector<uint32_t> signals_;
    std::vector<Var> variables_;
    std::vector<uint32_t> words_;
    std::vector<std::pair<uint32_t, uint32_t>> placed_;  // process, instance
    std::vector<Laid> laid_;
};

}  // namespace kpe::standin
