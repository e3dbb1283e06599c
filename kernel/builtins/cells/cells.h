// The kernel's built-in gate cells: one table, and what the library of
// their compiled units is made of (ELB text, interface file, binary code).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cells {

enum class Function { And, Or, Xor, Buffer, BufferAlt, Inverter, TriState, FlipFlop, Latch };

struct Cell {
    int number;  // entries 100 * number + k
    const char* name;
    Function function;
    std::vector<std::string> inputs;  // in port order, after the output O
};

// The 33 cells in number order.
const std::vector<Cell>& Table();
const Cell* Find(const std::string& name);

// An object of a cell's compiled unit, in declaration order.
struct Object {
    std::string record;  // "_generic", "_variable"
    std::string name;
    std::string type;  // a type name the unit declares
    std::string init;  // the initial value in the text's form, or empty
    int process = -1;  // owning process of a variable
};

struct Layout {
    std::vector<std::string> ports;    // O, then the inputs
    std::vector<std::string> delayed;  // the delayed inputs, one per input
    std::vector<Object> variables;     // generics, then the functional process's variables
    // Processes: the wire delays of the inputs, then the functional process.
    int processes() const { return static_cast<int>(delayed.size()) + 1; }
};

Layout LayoutOf(const Cell& c);

// Library of the built-in cells, as units name it.
constexpr const char* kLibrary = "simprim";

std::string ElbText(const Cell& c);
std::string InterfaceText(const Cell& c);
// The binary code file: the block sizes, then three instructions per
// process (header, source line, built-in marker with the entry number).
std::vector<uint32_t> CodeWords(const Cell& c);

// Verilog for yosys and iverilog: blackbox declarations of every cell
// (ports in their order), and models of what each cell computes, without
// delays, with the cells' defaults for open control inputs.
std::string VerilogBlackboxes();
std::string VerilogModels();

constexpr uint32_t kCodeHeader = 0xF4D5;
constexpr uint32_t kCodeSource = 0xF9D5;
constexpr uint32_t kBuiltinMarker = 0x130D5;

}  // namespace cells
