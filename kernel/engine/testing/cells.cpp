// STAND-IN: see cells.h.
#include "cells.h"

#include <stdexcept>

#include "kernel/builtins/cellprocs.h"
#include "kernel/builtins/engine_binding.h"

namespace kpe::standin {

using builtins::cellproc::Behaviour;
using builtins::cellproc::CellShape;
using builtins::cellproc::CellVariable;

namespace {
// Assembles netlists of built-in cells on top of the model and instance builders. Adding a cell
// creates its delayed nets and processes, then hands over its signals and variables, with generic
// values written over the initial words. Drivers are counted per net along the way, and Build
// marks nets as resolved from these counts, so every cell must be added before Build. Variable
// words can be reached only afterwards, once they are laid out. A time takes two words, the low
// one first.
void PutTime(std::vector<uint32_t>& w, size_t at, int64_t t) {
    w.at(at) = uint32_t(uint64_t(t));
    w.at(at + 1) = uint32_t(uint64_t(t) >> 32);
}
// The name tests come before the width test, since an array can span several words too: a
// four-word ~VitalDelayType01 is an Array, not a Record.
uint32_t KindOf(const CellVariable& v) {
    if (v.type == "~time") return tkind::Time;
    if (v.type == "~string" || v.type.rfind("~std_logic_vector", 0) == 0 || v.type.rfind("~VitalDelayType", 0) == 0)
        return tkind::Array;
    if (v.words > 1) return tkind::Record;
    return tkind::Enumeration;
}
}  // namespace

std::vector<uint32_t> InitialWords(const CellVariable& v) {
    // A variable of any width starts with one word; Add replaces the words of InstancePath with
    // the real text.
    const uint32_t n = v.words == builtins::cellproc::kAnyWidth ? 1 : v.words;
    std::vector<uint32_t> w(n, 0);
    if (v.type == "~boolean") {
        w[0] = v.init == "TRUE";
    } else if (v.type == "~string") {
        w[0] = '*';
    } else if (v.type == "~X01") {
        // Any initial text other than '1' or 'X', an empty one included, gives '0' (2).
        w[0] = v.init == "'1'" ? logic::H1 : v.init == "'X'" ? logic::X : logic::L0;
    } else if (v.type == "~VitalTimingDataType") {
        // These indexes are not checked, so the cell's table must give this type at least six
        // words.
        w[1] = logic::X;  // RefLast
        w[5] = logic::X;  // TestLast
    } else if (v.type == "~VitalPeriodDataType") {
        w[0] = logic::X;  // Last
    } else if (v.type == "~VitalGlitchDataType") {
        // No initial value: TIME'LOW twice, 'U' twice.
        PutTime(w, 0, INT64_MIN);
        PutTime(w, 2, INT64_MIN);
    }
    // std_ulogic and std_logic_vector: 'U' (0); delays and times: 0.
    return w;
}

CellGenerics CellGenerics::AllDelays(const std::string& cell, Delay01 path, Delay01 wire) {
    CellGenerics g;
    const CellShape* c = builtins::cellproc::CellShapeNamed(cell);
    if (!c) throw std::invalid_argument("no built-in cell " + cell);
    for (const CellVariable& v : c->variables) {
        // The prefix picks the delay and the type picks the map. With path rise 10 and fall 20, a
        // tpd_ generic that is not a ~VitalDelayType01 gets 10, 20, 10, 10, 20, 20. Other generics
        // get no entry and keep their defaults.
        if (v.name.rfind("tipd_", 0) == 0)
            g.delays01[v.name] = wire;
        else if (v.name.rfind("tpd_", 0) == 0 && v.type == "~VitalDelayType01")
            g.delays01[v.name] = path;
        else if (v.name.rfind("tpd_", 0) == 0)
            g.delays01Z[v.name] = {path.rise, path.fall, path.rise, path.rise, path.fall, path.fall};
    }
    return g;
}

CellBuilder::CellBuilder(ModelBuilder& model) : model_(model), instances_(model) {
    builtins::cellproc::RegisterBuiltinProcesses();
    builtins::cellproc::InstallBuiltinProcesses();
}

uint32_t CellBuilder::Net(const std::string& name, uint32_t init) {
    uint32_t s = model_.AddSignal(name, init);
    // Counts are indexed by signal number, so the list must reach this net before CountDriver
    // looks it up; a number beyond its end throws there.
    if (drivers_.size() <= s) drivers_.resize(s + 1, 0);
    return s;
}

void CellBuilder::CountDriver(uint32_t net) {
    uint8_t& n = drivers_.at(net);
    // Build only asks whether there is more than one driver. Stopping at 2 also keeps the byte
    // from wrapping to 0 on a net with 256 drivers.
    if (n < 2) ++n;
}

uint32_t CellBuilder::Process(uint32_t instance, uint32_t k) const {
    const Cell& c = cells_.at(instance);
    // k equal to the input count is valid here, unlike in Delayed: with two inputs, 0 and 1 are
    // the wire delays, 2 is the behaviour and 3 throws.
    if (k > c.shape->Inputs()) throw std::out_of_range(c.shape->name + " has no process " + std::to_string(k));
    return c.firstProcess + k;
}

uint32_t CellBuilder::Delayed(uint32_t instance, uint32_t k) const {
    const Cell& c = cells_.at(instance);
    if (k >= c.shape->Inputs()) throw std::out_of_range(c.shape->name + " has no input " + std::to_string(k));
    return c.firstDelayed + k;
}

uint32_t CellBuilder::Add(const std::string& cellName, uint32_t out, const std::vector<uint32_t>& inputs,
                          const CellGenerics& g) {
    const CellShape* c = builtins::cellproc::CellShapeNamed(cellName);
    if (!c) throw std::invalid_argument("no built-in cell " + cellName);
    if (inputs.size() != c->Inputs())
        throw std::invalid_argument(cellName + " takes " + std::to_string(c->Inputs()) + " inputs");
    const uint32_t index = uint32_t(cells_.size());
    const std::string prefix = "u" + std::to_string(index) + "_" + cellName;
    std::vector<uint32_t> delayed, processes;
    // All delayed nets are made before anything else is added, so that their numbers run on
    // without gaps; Delayed computes them from the first one alone.
    for (uint32_t k = 0; k < c->Inputs(); ++k) delayed.push_back(Net(prefix + "." + c->inputs[k] + "_ipd"));
    for (uint32_t k = 0; k < c->Inputs(); ++k) {
        // A cell numbered 7 with two inputs uses markers 700 and 701 for its wire delays and 702
        // for its behaviour. From 100 inputs on, the markers would run into those of the next cell
        // number.
        uint32_t p = model_.AddBuiltinProcess(prefix + ".WireDelay_" + c->inputs[k], 100 * c->number + k);
        model_.Sensitive(inputs[k], p);
        model_.AddDriver(delayed[k], int32_t(p));
        CountDriver(delayed[k]);
        processes.push_back(p);
    }
    uint32_t behaviour = model_.AddBuiltinProcess(prefix + ".VITALBehavior", 100 * c->number + c->Inputs());
    // The behaviour listens to the delayed nets, not the inputs, so an input change reaches it
    // only through the wire-delay process.
    for (uint32_t d : delayed) model_.Sensitive(d, behaviour);
    model_.AddDriver(out, int32_t(behaviour));
    CountDriver(out);
    processes.push_back(behaviour);
    // Process and Delayed add k to a stored first number, so a gap would make them return another
    // cell's process or net; it stops the build here instead.
    for (uint32_t k = 0; k < processes.size(); ++k)
        if (processes[k] != processes[0] + k || (k < delayed.size() && delayed[k] != delayed[0] + k))
            throw std::logic_error("the model builder did not number consecutively");

    // The order fixes each signal's position within the instance: with two inputs, 0 is the
    // output, 1 and 2 the inputs, 3 and 4 the delayed nets.
    std::vector<uint32_t> signals{out};
    signals.insert(signals.end(), inputs.begin(), inputs.end());
    signals.insert(signals.end(), delayed.begin(), delayed.end());
    std::vector<InstanceBuilder::Variable> vars;
    for (const CellVariable& v : c->variables) {
        InstanceBuilder::Variable var{InitialWords(v), KindOf(v)};
        if (v.name == "TimingChecksOn") {
            var.words[0] = g.timingChecksOn;
        } else if (v.name == "InstancePath") {
            // One word per character, so the variable's length follows the text and may differ
            // between instances.
            var.words.assign(g.instancePath.begin(), g.instancePath.end());
        } else if (v.name == "Xon") {
            var.words[0] = g.xOn;
        } else if (v.name == "MsgOn") {
            var.words[0] = g.msgOn;
        } else if (auto d = g.delays01.find(v.name); d != g.delays01.end() && v.words == 4) {
            // A delay is taken only if the variable has the matching width, here two times of two
            // words. An entry whose name or width does not fit is ignored without an error.
            PutTime(var.words, 0, d->second.rise);
            PutTime(var.words, 2, d->second.fall);
        } else if (auto z = g.delays01Z.find(v.name); z != g.delays01Z.end() && v.words == 12) {
            // Fewer than six times leave the remaining ones at their initial value; extra ones are
            // dropped.
            for (size_t i = 0; i < 6 && i < z->second.size(); ++i) PutTime(var.words, 2 * i, z->second[i]);
        } else if (auto t = g.times.find(v.name); t != g.times.end() && v.words == 2) {
            PutTime(var.words, 0, t->second);
        }
        vars.push_back(std::move(var));
    }
    const uint32_t instance = instances_.AddInstance(std::move(signals), std::move(vars));
    for (uint32_t p : processes) instances_.Place(p, instance);
    // Cells are looked up by instance number, so both lists must grow in step; an instance added
    // directly through Instances() would shift them.
    cells_.push_back(Cell{c, processes[0], delayed.empty() ? 0 : delayed[0]});
    return instance;
}

void CellBuilder::Build(uint32_t deltaLimit) {
    bool resolved = false;
    for (uint32_t s = 0; s < drivers_.size(); ++s)
        if (drivers_[s] > 1) {
            // Has to happen before the model is built below. A net with a single driver stays
            // unresolved.
            model_.SetResolved(s, true);
            resolved = true;
        }
    if (resolved) builtins::engine::InstallStdLogicResolution();
    std::vector<uint8_t>().swap(drivers_);
    model_.Build(deltaLimit);
}

uint32_t* CellBuilder::Var(uint32_t instance, const std::string& name) const {
    // Add pushed the variables in the order of the cell's table, so a position in the shape is
    // also the position in the instance.
    int32_t p = Shape(instance).Position(name);
    if (p < 0) throw std::invalid_argument(Shape(instance).name + " has no variable " + name);
    return Var(instance, uint32_t(p));
}

}  // namespace kpe::standin
