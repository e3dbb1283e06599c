// STAND-IN for a netlist of the kernel's built-in cells with its stimulus:
// nets, cell instances with rise and fall delays, primary inputs driven by
// timed values or by clocks.  One description gives the engine's model
// (through the CellBuilder, stimuli as built-in processes) and the same
// design as Verilog with gate primitives (for iverilog) or as VHDL with
// plain cell models (for ghdl), each printing the sampled outputs, so that
// the independent simulators can judge the cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells.h"

namespace kpe::standin {

// Changes of one net: (absolute time in ps, std_logic position).
using Wave = std::vector<std::pair<int64_t, uint32_t>>;

// Stimulus processes (built-in processes of the builder, each driving one
// engine scalar): timed values by transport from the start, or a clock that
// starts with the net's initial value and toggles every `half` ps.  The
// processes find what they drive by their index; ClearStimuli forgets them
// (a new model starts afresh).
void DriveNet(ModelBuilder& model, uint32_t scalar, Wave wave);
void ClockNet(ModelBuilder& model, uint32_t scalar, int64_t half);
void ClearStimuli();

class Netlist {
public:
    uint32_t Net(const std::string& name);
    // A primary input driven by these values (transport, from the start).
    void Drive(uint32_t net, Wave wave);
    // A primary input that starts at `first` ('0' or '1') and toggles every
    // `half` ps.
    void Clock(uint32_t net, int64_t half, uint32_t first = logic::L0);
    // A cell instance: its path delays all `path`, the wire delays of its
    // inputs all `wire`.
    void Cell(const std::string& type, uint32_t out, std::vector<uint32_t> in, Delay01 path = {}, Delay01 wire = {});

    uint32_t Nets() const { return uint32_t(nameAt_.size()); }
    uint32_t Cells() const { return uint32_t(cells_.size()); }
    std::string Name(uint32_t net) const { return std::string(NameOf(net)); }

    // The model: nets (traced when `trace`), cells and stimulus processes.
    // Returns the engine scalar of each net.
    std::vector<uint32_t> Build(ModelBuilder& model, CellBuilder& cells, bool trace = false) const;

    // The outputs at the sample times, one line "<time ps> <values>" per
    // sample, the values as Verilog prints them ('0', '1', 'z', 'x').
    std::string Verilog(const std::vector<uint32_t>& outputs, const std::vector<int64_t>& samples, int64_t stop) const;
    // VHDL with an entity per cell type: plain models (one process per
    // cell), or models with one wire-delay process per input and one
    // behaviour process, as the VITAL cells are made.
    std::string Vhdl(const std::vector<uint32_t>& outputs, const std::vector<int64_t>& samples, int64_t stop,
                     bool wireDelayProcesses) const;
    // A sample line of the engine's values, in the same form.
    static std::string SampleLine(int64_t time, const std::vector<uint32_t>& scalars);

private:
    std::string_view NameOf(uint32_t net) const;
    // Flat: net names NUL-separated in one pool, a cell's inputs a slice of
    // cellInputs_, its type the built-in cell's shape.
    struct CellRec {
        const builtins::cellproc::CellShape* shape;
        uint32_t out;
        uint32_t firstInput, inputs;
        Delay01 path, wire;
        const std::string& type() const { return shape->name; }
    };
    struct Input {
        uint32_t net;
        Wave wave;
        int64_t half = 0;  // a clock
        uint32_t first = logic::L0;
    };
    uint32_t In(const CellRec& c, size_t j) const { return cellInputs_[c.firstInput + j]; }
    std::string names_;
    std::vector<uint32_t> nameAt_;
    std::vector<CellRec> cells_;
    std::vector<uint32_t> cellInputs_;
    std::vector<Input> inputs_;
};

}  // namespace kpe::standin
