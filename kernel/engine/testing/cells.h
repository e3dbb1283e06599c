// STAND-IN for the elaboration of netlists of the kernel's built-in cells:
// nets are std_logic signals, and each cell instance gets what elaboration
// would give it from the cell's unit: its delayed-input signals, one
// wire-delay process per input and its behaviour process (each a built-in
// process whose marker names entry 100 x cell + k), their drivers and
// sensitivity, and the instance's generics and variables with their initial
// values, laid out by the InstanceBuilder in the cell's order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "instances.h"
#include "kernel/builtins/cell_layout.h"
#include "standin.h"

namespace kpe::standin {

// std_logic positions.
namespace logic {
enum : uint32_t { U = 0, X = 1, L0 = 2, H1 = 3, Z = 4, W = 5, L = 6, H = 7, D = 8 };
}

struct Delay01 {
    int64_t rise = 0, fall = 0;  // tr01, tr10 (ps)
};

// Generic values of one instance, by the names the cell's unit gives them
// ("tpd_I0_O", "tipd_CLK", "tsetup_I_CLK_posedge_posedge", ...); any generic
// not named keeps its default (0 ns, TimingChecksOn FALSE, Xon and MsgOn
// TRUE, InstancePath "*").
struct CellGenerics {
    bool timingChecksOn = false;
    std::string instancePath = "*";
    bool xOn = true, msgOn = true;
    std::map<std::string, Delay01> delays01;                // tpd_*, tipd_*
    std::map<std::string, std::vector<int64_t>> delays01Z;  // X_TRI's tpd_CTL_O: six TIMEs
    std::map<std::string, int64_t> times;                   // setup, hold, recovery, removal, pulse widths
    // Every path delay and wire delay of the cell.
    static CellGenerics AllDelays(const std::string& cell, Delay01 path, Delay01 wire);
};

class CellBuilder {
public:
    // Registers the cells' routines and installs the binding check.
    explicit CellBuilder(ModelBuilder& model);

    // A std_logic net.
    uint32_t Net(const std::string& name, uint32_t init = logic::U);
    // A cell instance driving `out` from `inputs` (in port order); returns
    // the instance number.
    uint32_t Add(const std::string& cell, uint32_t out, const std::vector<uint32_t>& inputs,
                 const CellGenerics& g = {});
    // Builds the model: nets with more than one driver are resolved
    // (built-in std_logic resolution).
    void Build(uint32_t deltaLimit = 10000);

    // After Build: the value words of variable `position` (or of the
    // variable named `name`) of an instance, and its processes (k < n the
    // wire delay of input k, k = n the behaviour).
    uint32_t* Var(uint32_t instance, uint32_t position) const { return instances_.Value(instance, position); }
    uint32_t* Var(uint32_t instance, const std::string& name) const;
    uint32_t Process(uint32_t instance, uint32_t k) const;
    uint32_t Delayed(uint32_t instance, uint32_t k) const;
    const builtins::cellproc::CellShape& Shape(uint32_t instance) const { return *cells_.at(instance).shape; }
    InstanceBuilder& Instances() { return instances_; }
    ModelBuilder& Model() { return model_; }

private:
    void CountDriver(uint32_t net);
    // A cell's processes and its delayed-input nets are numbered
    // consecutively (n wire delays, then the behaviour; n nets).
    struct Cell {
        const builtins::cellproc::CellShape* shape;
        uint32_t firstProcess;
        uint32_t firstDelayed;
    };
    ModelBuilder& model_;
    InstanceBuilder instances_;
    std::vector<Cell> cells_;
    std::vector<uint8_t> drivers_;  // per net: its drivers, counted up to 2
};

// The value words of a variable of a cell's unit before elaboration gives
// it its generics: the initial value its declaration gives it, or its
// type's leftmost value (TIME'LOW, 'U').
std::vector<uint32_t> InitialWords(const builtins::cellproc::CellVariable& v);

}  // namespace kpe::standin
