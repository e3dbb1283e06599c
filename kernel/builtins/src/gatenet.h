// Between the cells' routines and the gate network: what the network needs
// of one zero-delay gate instance.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "code/builtin.h"
#include "kernel/builtins/vital.h"
#include "kernel/instance.h"
#include "kernel/model.h"

namespace builtins::cellproc::detail {

// A gate instance as its routine reaches it.
struct GateLinks {
    KP_Driver* out = nullptr;  // its output's driver
    const KP_Signal* signals = nullptr;
    const KP_ConstVar* vars = nullptr;
    Word* zd = nullptr;      // O_zd
    Word* glitch = nullptr;  // its output's glitch record
    uint32_t inputs = 0;
    uint32_t instance = 0;  // its instance's ObjectBase, a word of the model's arena
};

// The links of process `process`, a gate routine with `inputs` inputs; false
// when the gate has a path delay that is not zero (both 01 delays of every
// path), or its output driver cannot be found.
bool ZeroDelayGateLinks(uint32_t process, uint32_t inputs, GateLinks& out);

// The links of `count` gates (kGateLinksBatch at most), each by its output
// driver (its owner's instance) and its routine's number of inputs, as
// ZeroDelayGateLinks found them: the driver alone names them.  A step at a
// time for all of them, so that the gates' reads overlap (in a large model
// each step of one gate is a cache miss of its own).
inline constexpr size_t kGateLinksBatch = 32;
void GateLinksOfDrivers(KP_Driver* const* drivers, const uint8_t* inputs, size_t count, GateLinks* out);
// The same, each gate's instance (GateLinks::instance) known: the steps from
// the driver to its owner's frame are left out.
void GateLinksOfInstances(const uint32_t* instances, KP_Driver* const* drivers, const uint8_t* inputs, size_t count,
                          GateLinks* out);

// What the gate's routine does with its new value `value` when every path
// delay is zero: O_zd, and through the glitch record the zero-delay
// assignment when the value in effect is another.
void ScheduleZeroDelayGate(const GateLinks& gate, Word value);

// By process, the cell entry that the binding's check found the process
// sound for (kpe::kNoBuiltinEntry where it did not check it or refused it).
// An entry is below kpe::kBuiltinProcessCount, so each is kept in 16 bits
// as the entry plus one (0: none): a netlist has a few processes a cell,
// and the table lives from the binding to the end of the gate network's
// preparation, the kernel's start's highest point.
class FoundEntries {
public:
    static_assert(kpe::kBuiltinProcessCount < 0xFFFF);
    size_t size() const { return entries_.size(); }
    uint32_t operator[](size_t p) const { return uint32_t(entries_[p]) - 1; }  // 0 - 1: kNoBuiltinEntry
    // Room for `processes` processes, none found sound.
    void Reset(size_t processes) { entries_.assign(processes, 0); }
    void Set(size_t p, uint32_t entry) { entries_[p] = uint16_t(entry + 1); }
    // Whether each of the first `count` processes was found sound for an
    // entry below `limit`.  Four entries a word: each kept entry plus one is
    // below 0x8000, so with its lane's top bit set two subtractions borrow
    // from no other lane, and leave that bit clear where the entry plus one
    // is 0 (none found) or set where it is above `limit`.
    bool AllBelow(size_t count, uint64_t limit) const {
        if (entries_.size() < count) return false;
        static_assert(kpe::kBuiltinProcessCount < 0x7FFF);
        limit = std::min<uint64_t>(limit, kpe::kBuiltinProcessCount);  // every entry kept is below that
        constexpr uint64_t kTop = 0x8000800080008000ull, kOne = 0x0001000100010001ull;
        const uint64_t past = kOne * (limit + 1);
        uint64_t bad = 0;
        size_t p = 0;
        for (; p + 4 <= count; p += 4) {
            uint64_t w;
            std::memcpy(&w, entries_.data() + p, sizeof w);
            const uint64_t raised = w | kTop;
            bad |= ((raised - kOne) ^ kTop) | (raised - past);
        }
        bad &= kTop;
        for (; p < count; ++p) bad |= uint64_t(uint32_t(entries_[p]) - 1 >= limit);
        return bad == 0;
    }
    // Calls f(p) for each of the first `count` processes (count <= size())
    // found sound for entry `a` or entry `b`, in ascending order.  Four
    // entries a word: with each lane below 0x8000, a lane of the exclusive
    // or with the entry sought is zero exactly where its top bit, set, is
    // cleared by subtracting one, and no lane borrows from another.
    template <class F>
    void EachOf(size_t count, uint32_t a, uint32_t b, F&& f) const {
        constexpr uint64_t kTop = 0x8000800080008000ull, kOne = 0x0001000100010001ull;
        // An entry not below kBuiltinProcessCount is never kept: 0x7FFF
        // matches no lane.
        auto lanes = [](uint32_t e) { return kOne * (e < kpe::kBuiltinProcessCount ? e + 1 : 0x7FFF); };
        const uint64_t la = lanes(a), lb = lanes(b);
        size_t p = 0;
        for (; p + 4 <= count; p += 4) {
            uint64_t w;
            std::memcpy(&w, entries_.data() + p, sizeof w);
            uint64_t hits = (~(((w ^ la) | kTop) - kOne) | ~(((w ^ lb) | kTop) - kOne)) & kTop;
            for (; hits; hits &= hits - 1) f(uint32_t(p + size_t(std::countr_zero(hits)) / 16));
        }
        for (; p < count; ++p)
            if (const uint32_t e = (*this)[p]; e == a || e == b) f(uint32_t(p));
    }
    void Release() { std::vector<uint16_t>().swap(entries_); }

private:
    std::vector<uint16_t> entries_;
};
static_assert(kpe::kNoBuiltinEntry == uint32_t(0) - 1);

// The entries the binding's check found for the tables bound now (a
// CellProcessProblem would answer "" for each again); null when the tables
// bound now are not those the binding checked.
const FoundEntries* EntriesFoundSound();

// Of the processes EntriesFoundSound holds, the wire delays whose delayed
// input elaboration folded onto their port (they read and copy nothing), by
// process, one bit each; null when EntriesFoundSound is.
const std::vector<uint64_t>* FoldedWireDelaysFound();

// Of the processes EntriesFoundSound holds, the main routines of the gates
// the network evaluates (and, together, their inputs): an upper bound of the
// network's gates, known before its preparation reads a process.
struct SoundGates {
    uint32_t gates = 0;
    uint64_t inputs = 0;
};
SoundGates GatesFoundSound();

// Forgets the network and its summary (the engine's reset: no model is left
// for them).
void ForgetGateNetwork();

}  // namespace builtins::cellproc::detail
