// Zero wire delays of the built-in cells.  Each input of a cell has a
// delayed copy and a wire-delay process that copies the port to it after the
// input's wire delay (generic tipd_<input>).  When that delay is zero the copy
// only costs a process activation and a delta cycle, so by default the
// delayed input is laid out as the port itself (the same scalars: its name
// still resolves and shows the port's values) and the wire delay gets no
// process at all: the instance's later processes take its place in the
// numbering, and the queries by process number find the unit's process from
// the folded ones noted with the instance maps (LayOutProcesses).  Values at
// every time stay the same; a logic level takes one delta instead of two.
#include <atomic>
#include <string>
#include <vector>

#include "cells.h"
#include "elbfetch/elbfetch.h"
#include "e2model.h"
#include "platform/text.h"
#include "simprep2/simprep2.h"
#include "state.h"
#include "e2types.h"

namespace {
// Variable position of each input's tipd generic, per cell.
const std::vector<std::vector<uint32_t>>& WireDelayPositions() {
    static const std::vector<std::vector<uint32_t>> table = [] {
        std::vector<std::vector<uint32_t>> t;
        for (const cells::Cell& c : cells::Table()) {
            const cells::Layout l = cells::LayoutOf(c);
            std::vector<uint32_t> at;
            for (const std::string& input : c.inputs)
                for (uint32_t p = 0; p < l.variables.size(); ++p)
                    if (l.variables[p].name == "tipd_" + input) at.push_back(p);
            t.push_back(at);
        }
        return t;
    }();
    return table;
}
}  // namespace

void E2_SetFoldZeroWireDelays(bool on) { e2::gFoldZeroWireDelays = on; }
bool E2_FoldZeroWireDelays() { return e2::gFoldZeroWireDelays; }
void E2_SetShareCellValues(bool on) { e2::gShareCellValues = on; }
bool E2_ShareCellValues() { return e2::gShareCellValues; }

namespace e2 {

namespace {
// The cell table index of a unit that is one of the built-in cells as the
// cell library gives it (its name, its library, its process shape), else -1.
int32_t CellOf(const elbfetch::Reader& elb, const UnitRecord& u) {
    if (!u.IsEntity() || !u.handle) return -1;
    const char *library = nullptr, *name = nullptr, *secondary = nullptr;
    if (!elb.GetUnitName(u.handle, &library, &name, &secondary) || !library || !name) return -1;
    if (!plat::EqualNoCase(library, cells::kLibrary)) return -1;
    const std::vector<cells::Cell>& table = cells::Table();
    for (size_t i = 0; i < table.size(); ++i) {
        const cells::Cell& c = table[i];
        if (!plat::EqualNoCase(name, c.name)) continue;
        const int32_t n = int32_t(c.inputs.size());
        if (u.lists[kProcesses].count != n + 1 || u.lists[kSignals].count != 2 * n + 1) return -1;
        // Every process's code is a built-in marker.
        for (int32_t k = 0; k <= n; ++k)
            if (!(u.Processes()[k].flags & 0x4000)) return -1;
        return int32_t(i);
    }
    return -1;
}
}  // namespace

constinit std::atomic<bool> gFoldZeroWireDelays{true};
constinit std::atomic<bool> gShareCellValues{true};

bool C_E2_Model::SharesCellValues() {
    if (!gShareCellValues.load(std::memory_order_relaxed) || !unit_) return false;
    UnitRecord& u = *unit_;
    if (u.cell == -2) FindUnitCell(u);
    if (u.cell < 0) return false;
    const cells::Function f = cells::Table()[size_t(u.cell)].function;
    return f != cells::Function::FlipFlop && f != cells::Function::Latch;
}

void C_E2_Model::FindUnitCell(UnitRecord& u) {
    u.cell = CellOf(elb_, u);
    if (u.cell >= 0) {
        u.cellInputs = int32_t(cells::Table()[size_t(u.cell)].inputs.size());
        u.wireDelayVars = WireDelayPositions()[size_t(u.cell)].data();
    }
}

bool C_E2_Model::ZeroWireDelayValue(const UnitRecord& u, int32_t k) {
    // The wire delay as the instance has it: every word of the generic zero.
    const uint32_t var = uint32_t(bases_[kVariablesBase]) + u.wireDelayVars[k];
    if (var >= variables.Count()) return false;
    const KP_ConstVar& v = variables.Data()[var];
    const uint32_t words = Type(v.type).valueWords;
    if (words == kUnknown || words == 0 || uint64_t(v.value) + words > varValues.Count()) return false;
    const uint32_t* value = varValues.Data() + v.value;
    for (uint32_t w = 0; w < words; ++w)
        if (value[w] != 0) return false;
    return true;
}

}  // namespace e2
