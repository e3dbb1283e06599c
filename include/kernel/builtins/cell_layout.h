// What the kernel's cell routines rely on of each built-in cell: its number,
// its inputs and the objects of its instance in position order, with the
// value words of each variable.  Used by the binding-time check and by
// whoever lays out cell instances.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace builtins::cellproc {

enum class Behaviour { And, Or, Xor, Buffer, Inverter, TriState, FlipFlop, Latch };

// The value words of a position whose size is its own (the InstancePath
// string).
inline constexpr uint32_t kAnyWidth = 0xFFFFFFFFu;

// A generic or a variable of the cell's unit, in declaration order.
struct CellVariable {
    std::string name;
    std::string type;  // "~boolean", "~VitalDelayType01", ... as the cell's unit names it
    std::string init;  // the initial value as the unit writes it, or empty
    bool generic = false;
    uint32_t words = 0;  // value words, kAnyWidth for a string
};

struct CellShape {
    uint32_t number = 0;  // entries 100 x number + k
    std::string name;     // "X_AND2", ...
    Behaviour behaviour = Behaviour::And;
    std::vector<std::string> inputs;  // port names after the output O
    std::vector<CellVariable> variables;

    uint32_t Inputs() const { return uint32_t(inputs.size()); }
    uint32_t Signals() const { return 2 * Inputs() + 1; }
    // The variable position of input k's wire delay (a 01 delay).
    uint32_t WireDelayPosition(uint32_t k) const;
    // The position of a variable by name, -1 for none.
    int32_t Position(std::string_view variable) const;
};

// The value words of a type of the cells' units (0 for a type they do not
// use, kAnyWidth for a string).
uint32_t TypeWords(std::string_view type);

// The 33 cells in number order (X_AND16 0 .. X_XOR8 32).
const std::vector<CellShape>& CellShapes();
// Null when no cell has that number or name.
const CellShape* CellShapeOf(uint32_t number);
const CellShape* CellShapeNamed(std::string_view name);

// Variable positions every cell shares.
namespace cellvar {
enum : uint32_t { TimingChecksOn = 0, InstancePath = 1, XOn = 2, MsgOn = 3 };
}

}  // namespace builtins::cellproc
