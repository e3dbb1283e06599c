// The built-in cells as their routines see them, from the cell library's one
// table (kernel/builtins/cells).
#include "kernel/builtins/cell_layout.h"

#include "cells.h"

namespace builtins::cellproc {

namespace {
Behaviour BehaviourOf(cells::Function f) {
    switch (f) {
    case cells::Function::And: return Behaviour::And;
    case cells::Function::Or: return Behaviour::Or;
    case cells::Function::Xor: return Behaviour::Xor;
    case cells::Function::Buffer:
    case cells::Function::BufferAlt: return Behaviour::Buffer;
    case cells::Function::Inverter: return Behaviour::Inverter;
    case cells::Function::TriState: return Behaviour::TriState;
    case cells::Function::FlipFlop: return Behaviour::FlipFlop;
    case cells::Function::Latch: return Behaviour::Latch;
    }
    // Reached only by a value that none of the cases lists; it is then treated as an And gate.
    return Behaviour::And;
}

// The cell as the library's table and unit layout describe it.
CellShape Make(const cells::Cell& c) {
    CellShape s{uint32_t(c.number), c.name, BehaviourOf(c.function), c.inputs, {}};
    // The library's order is kept, because a variable's index here is the position by which the
    // routines and the binding check reach it.
    for (const cells::Object& o : cells::LayoutOf(c).variables)
        s.variables.push_back({o.name, o.type, o.init, o.record == "_generic", TypeWords(o.type)});
    return s;
}
}  // namespace

// Value words that a variable of this type takes. The binding check refuses an instance whose
// count differs, except under kAnyWidth; an unknown type gives 0.
uint32_t TypeWords(std::string_view type) {
    if (type == "~string") return kAnyWidth;
    if (type == "~boolean" || type == "~X01" || type == "~std_ulogic" || type == "~std_logic") return 1;
    if (type == "~time") return 2;
    if (type == "~VitalDelayType01") return 4;
    // Six transition delays of two words each, where the 01 form has two: 6 * 2 = 12.
    if (type == "~VitalDelayType01Z") return 12;
    if (type == "~VitalGlitchDataType" || type == "~VitalPeriodDataType") return 6;
    // Seven scalar fields and four access values of two words each.
    if (type == "~VitalTimingDataType") return 17;
    if (type == "~std_logic_vector{0~_to~6}~") return 7;
    if (type == "~std_logic_vector{0~_to~3}~") return 4;
    return 0;
}

// Throws std::out_of_range when k is not an input; a missing tipd_ variable gives -1 wrapped to
// 0xFFFFFFFF.
uint32_t CellShape::WireDelayPosition(uint32_t k) const { return uint32_t(Position("tipd_" + inputs.at(k))); }

int32_t CellShape::Position(std::string_view variable) const {
    for (size_t i = 0; i < variables.size(); ++i)
        if (variables[i].name == variable) return int32_t(i);
    return -1;
}

const std::vector<CellShape>& CellShapes() {
    // Built on the first call and not changed afterwards, so the pointers handed out by the two
    // lookups below stay valid.
    static const std::vector<CellShape> shapes = [] {
        std::vector<CellShape> v;
        for (const cells::Cell& c : cells::Table()) v.push_back(Make(c));
        return v;
    }();
    return shapes;
}

const CellShape* CellShapeOf(uint32_t number) {
    const auto& v = CellShapes();
    // Indexes by cell number, which relies on the library's table listing cell n at place n.
    return number < v.size() ? &v[number] : nullptr;
}

const CellShape* CellShapeNamed(std::string_view name) {
    for (const CellShape& c : CellShapes())
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace builtins::cellproc
