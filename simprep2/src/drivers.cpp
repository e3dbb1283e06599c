// Driver slots and signal sources, and the three signal lists of a process:
// the signals it assigns (drivers), waits on (sensitivity) and reads.
#include <map>
#include <vector>

#include <fmt/format.h>

#include "dataflow.h"
#include "kernel/words.h"
#include "e2model.h"
#include "simprep2/maps.h"
#include "state.h"

namespace e2 {

using kpe::Ptr;
using kpe::Word;

namespace {
// Signal flag tested once a port is to get a further source: with it set, the second source ends
// in message BufferSources even when the scalar is resolved.
constexpr uint32_t kBufferPort = 0x20;

// A counted list holds its length in word 0 and its entries in words 1 to length, so l[l[0]] is
// the last entry.
uint32_t* CountedListAt(uint32_t word) { return Ptr<uint32_t>(word); }
}  // namespace

// The group's word 0 is its length and word 1 its first member, which carries the driver and
// sensitivity lists for the whole net. A scalar without a group, or with an empty one, stands for
// itself, so the result can be used as a scalar index without a test.
uint32_t C_E2_Model::GroupRepresentative(uint32_t scalar) {
    const uint32_t* group = UncontMap.FindIndex(scalar);
    return group && group[0] ? group[1] : scalar;
}

// ---------------------------------------------------------------------------
// Slots.

int32_t C_E2_Model::TakeFreeDriverRange(uint32_t count) {
    // Best fit over the free runs, keyed by length: a run of exactly the asked length is used up,
    // otherwise the shortest longer one is cut at its front and the rest goes back. Asking 3 of a
    // run of 5 at slot 40 answers 40 and leaves a run of 2 at 43. The answer is -1 when no run is
    // long enough.
    if (freeDriverRanges_.empty()) return -1;
    auto exact = freeDriverRanges_.find(int32_t(count));
    if (exact != freeDriverRanges_.end()) {
        uint32_t first = exact->second;
        freeDriverRanges_.erase(exact);
        return int32_t(first);
    }
    auto larger = freeDriverRanges_.upper_bound(int32_t(count));
    if (larger == freeDriverRanges_.end()) return -1;
    // Both values are copied out before the erase, which ends the life of the iterator they are
    // read through.
    int32_t length = larger->first;
    uint32_t first = larger->second;
    freeDriverRanges_.erase(larger);
    InsertFreeDriverRange(length - int32_t(count), first + count);
    return int32_t(first);
}

void C_E2_Model::InsertFreeDriverRange(int32_t length, uint32_t first) {
    // A new run goes behind the runs of equal length.
    freeDriverRanges_.insert(freeDriverRanges_.upper_bound(length), {length, first});
}

// Hands out `count` adjacent slots, from the free runs if one fits, else at the end of the table.
// A reused slot still holds its former contents, so the caller has to fill every field it relies
// on.
KP_Driver* C_E2_Model::ReserveFreedDrivers(uint32_t count, uint32_t& first) {
    int32_t reused = TakeFreeDriverRange(count);
    if (reused >= 0) {
        // A free run must lie inside the table. The sum is made in 64 bits so that it cannot wrap
        // round and pass.
        if (uint64_t(reused) + count > drivers.Count()) RaiseInternal(site::kReAllocAccess);
        first = uint32_t(reused);
        return drivers.At(first);
    }
    // The count is read before the append, since it is the index of the first new slot.
    first = drivers.Count();
    KP_Driver* d = drivers.Append(count);
    // The owners' table grows in step with the drivers' table: one slot number indexes both.
    driverOwners.Append(count);
    return d;
}

void C_E2_Model::SetDriverValue(uint32_t driver, uint32_t scalar) {
    SetDriverValue(*drivers.At(driver), *scalars.At(scalar));
}

void C_E2_Model::Activate(KP_Info& s) {
    ModuleState& m = Module();
    // The flag is tested before it is set, so activating a scalar that is already marked does not
    // raise the counter again.
    if (!(s.flags & kinfo::Resolved)) ++m.activeResolution;
    s.flags |= kinfo::Resolved;
    m.kfFlags |= kf::ResolutionActive;
}

void C_E2_Model::Activate(uint32_t scalar) { Activate(*scalars.At(scalar)); }

void C_E2_Model::FirstDriverActivation(uint32_t scalar, uint32_t signal) {
    FirstDriverActivation(*scalars.At(scalar), signals.At(signal)->flags);
}

// Finds where a signal is declared, for messages. With a reference of the current unit, the index
// is first made relative to its declaring unit; an external object comes back from FindScope
// without a handle and is looked up by its table index instead. A negative reference goes straight
// to the table index. Missing texts become empty strings.
Position C_E2_Model::SignalPosition(uint32_t signal, int32_t reference, std::string* name) {
    const char *path = nullptr, *n = nullptr;
    int32_t line = 0;
    if (reference >= 0 && unit_) {
        // FindScope overwrites its index argument with the one relative to the declaring unit, so
        // it works on a copy.
        int32_t local = reference;
        ELB_Handle declaring = nullptr;
        int32_t level = FindScope(ELB_TOKEN_SIGNAL, local, unit_->desc.number, &declaring);
        if (declaring && level != int32_t(kComponentLevel))
            elb_.GetCodePathPackage(declaring, ELB_TOKEN_SIGNAL, &path, &line, &n, local);
        else
            elb_.GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &n, int32_t(signal));
    } else {
        elb_.GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &n, int32_t(signal));
    }
    if (name) *name = n ? n : "";
    return Position{path ? path : "", line};
}

// ---------------------------------------------------------------------------
// Attaching.

void C_E2_Model::AddProcessDriver(uint32_t process, uint32_t signal, uint32_t scalar, uint32_t driver,
                                  int32_t reference) {
    // The list belongs to the net's first member, while the driver record filled below keeps the
    // scalar that was really assigned.
    uint32_t si = Representative(scalar);
    if (si != scalar) scalars.At(si)->flags |= kinfo::HasDrivers;
    KP_Info& s = *scalars.At(si);
    // A first driver needs no resolution: its slot number goes into the list word itself and no
    // list block is made.
    if (!s.driverList) {
        s.flags |= kinfo::HasDrivers;
        FillDriverRecord(*drivers.At(driver), signal, scalar, process);
        scalars.At(si)->driverList = OneDriverWord(driver);
        FirstDriverActivation(si, signal);
        SetDriverValue(driver, si);
        return;
    }
    DriverItems items(s.driverList);
    const uint32_t* list = items.List();
    // The scan runs from the end and stops at the first smaller owner, which relies on processes
    // being attached in ascending order. With owners 3 and 7, process 9 stops at 7 after one look,
    // and process 7 is found at once and not attached again. Placeholders are exempt, as several
    // may share that owner value.
    for (uint32_t k = list[0]; k >= 1; --k) {
        uint32_t owner = uint32_t(drivers.At(list[k])->owner);
        if (owner == process && process != kPlaceholder) return;  // the process drives it already
        if (owner < process) break;
    }
    // From here on the scalar gets a second source, which is fatal unless this flag marks it as
    // resolved.
    if (!(s.flags & 0x20)) {
        std::string name;
        Position at = SignalPosition(signal, reference, &name);
        LocatedText(msg::NotResolved, at, name);
        RaiseFatal();
    }
    Activate(si);
    FillDriverRecord(*drivers.At(driver), signal, scalar, process);
    DriverItems now(scalars.At(si)->driverList);
    scalars.At(si)->driverList = AppendDriver(now.List(), driver);
    SetDriverValue(driver, si);
}

// Short way for the common port, which ends in AddPortProcessDriverOther whenever one of its
// conditions fails. Taking over the slot keeps both the list word and the slot number, so nothing
// is reserved or appended.
inline void C_E2_Model::AddPortProcessDriver(uint32_t process, uint32_t signal, uint32_t scalar, int32_t reference) {
    KP_Info& own = *scalars.At(scalar);
    const uint32_t word = own.driverList;
    if (!(own.flags & kinfo::Uncont) && IsOneDriverWord(word)) {
        // The port's one driver so far (a netlist cell's output): its
        // placeholder, or a source without a process, is taken over in its
        // place, as the general way finds.
        const uint32_t slot = word >> 1;
        KP_Driver& d = *drivers.At(slot);
        const uint32_t owner = uint32_t(d.owner);
        if (owner == kNoProcess || owner == kPlaceholder) {
            FirstDriverActivation(own, signals.At(signal)->flags);
            FillDriver(d, slot, own, signal, scalar, process, 0);
            return;
        }
    }
    AddPortProcessDriverOther(process, signal, scalar, reference);
}

// Attaches a process to one scalar of a port. It prefers to turn a placeholder or a source without
// a process into the process's driver, and only if there is none does it add a further source,
// which then has to pass the resolution and buffer checks.
void C_E2_Model::AddPortProcessDriverOther(uint32_t process, uint32_t signal, uint32_t scalar, int32_t reference) {
    KP_Info* rec = scalars.At(scalar);
    const uint32_t si = (rec->flags & kinfo::Uncont) ? GroupRepresentative(scalar) : scalar;
    const bool member = si != scalar;
    if (member) {
        rec = scalars.At(si);
        rec->flags |= kinfo::HasDrivers;
    }
    const uint32_t word = rec->driverList;
    // With no list there is nothing to take over, so a fresh slot goes through AddProcessDriver,
    // which handles the first driver.
    if (!word) {
        uint32_t slot = 0;
        ReserveDrivers(1, slot);
        AddProcessDriver(process, signal, scalar, slot, reference);
        return;
    }
    if (IsOneDriverWord(word)) {
        // The port's one driver so far (a netlist cell's output): its
        // placeholder, or a source without a process, is taken over in its
        // place, as the general way below finds.
        const uint32_t slot = word >> 1;
        KP_Driver& d = *drivers.At(slot);
        const uint32_t owner = uint32_t(d.owner);
        // In a net a lone placeholder is not taken in place: it may stand for another member, so
        // that case goes on to the branch that swaps in a fresh slot.
        if (owner == kNoProcess || (owner == kPlaceholder && !member)) {
            FirstDriverActivation(*rec, signals.At(signal)->flags);
            FillDriver(d, slot, *rec, signal, scalar, process, 0);
            return;
        }
    }
    // A one-driver word's list is the two words of `items`: the placeholder
    // taken over below stays where it is in a list of one, so only a
    // counted list changes in place.
    DriverItems items(scalars.At(si)->driverList);
    uint32_t* list = items.List();
    for (uint32_t k = list[0]; k >= 1; --k) {
        uint32_t owner = uint32_t(drivers.At(list[k])->owner);
        if (owner == process && process != kPlaceholder) return;
        if (owner < process) break;
    }
    uint32_t n = list[0];
    uint32_t last = list[n];
    uint32_t owner = uint32_t(drivers.At(last)->owner);
    // Wider than a slot number, so that -1 can mean "nothing taken over" without clashing with a
    // slot.
    int64_t taken = -1;
    if (owner == kNoProcess) {
        taken = last;
    } else if (owner == kPlaceholder) {
        if (member) {
            // The group's placeholder goes; a fresh slot takes its place.
            --list[0];
            uint32_t slot = 0;
            ReserveDrivers(1, slot);
            scalars.At(si)->driverList = AppendDriver(list, slot);
            taken = slot;
        } else {
            // The placeholder of this scalar moves to follow the last driver
            // that is not a placeholder, and is taken over.
            for (uint32_t k = n; k >= 1; --k) {
                const KP_Driver& d = *drivers.At(list[k]);
                if (uint32_t(d.owner) != kPlaceholder) break;
                if (d.info == scalar || k == 1) {
                    uint32_t found = list[k];
                    uint32_t j = k;
                    while (j > 1 && uint32_t(drivers.At(list[j - 1])->owner) == kPlaceholder) {
                        list[j] = list[j - 1];
                        --j;
                    }
                    list[j] = found;
                    taken = found;
                    break;
                }
            }
        }
    }
    if (taken >= 0) {
        FirstDriverActivation(si, signal);
    } else {
        // A further source.
        const KP_Info& s = *scalars.At(si);
        std::string name;
        if (!(s.flags & 0x20)) {
            Position at = SignalPosition(signal, reference, &name);
            LocatedText(msg::NotResolved, at, name);
            RaiseFatal();
        }
        if (signals.At(signal)->flags & kBufferPort) {
            Position at = SignalPosition(signal, reference, &name);
            LocatedText(msg::BufferSources, at, name);
            RaiseFatal();
        }
        Activate(si);
        uint32_t slot = 0;
        ReserveDrivers(1, slot);
        DriverItems now(scalars.At(si)->driverList);
        scalars.At(si)->driverList = AppendDriver(now.List(), slot);
        taken = slot;
    }
    FillDriver(*drivers.At(uint32_t(taken)), uint32_t(taken), *scalars.At(si), signal, scalar, process, 0);
}

// Gives every scalar of a port a placeholder in one adjacent run: with first scalar 100 and first
// slot 20, scalar 102 gets slot 22. The list words are overwritten without a look, so the scalars
// must have no drivers yet; AddPortPlaceholders is the way for those that may. A type with no
// scalars or an unknown number gets none.
void C_E2_Model::CreatePortPlaceholders(uint32_t signal) {
    const KP_Signal sig = *signals.At(signal);
    uint32_t count = Type(sig.reserved).scalarCount;
    if (!count || count == kUnknown) return;
    uint32_t first = 0;
    ReserveDrivers(count, first);
    const uint32_t owner = PlaceholderOwner();
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t scalar = sig.firstInfo + k;
        uint32_t slot = first + k;
        scalars.At(scalar)->driverList = OneDriverWord(slot);
        scalars.At(scalar)->flags |= kinfo::HasDrivers;
        FirstDriverActivation(scalar, signal);
        FillDriver(*drivers.At(slot), slot, *scalars.At(scalar), signal, scalar, kPlaceholder, owner);
    }
}

// Decides scalar by scalar, because each may already have a driver from outside.
void C_E2_Model::AddPortPlaceholders(uint32_t signal) {
    const KP_Signal sig = *signals.At(signal);
    uint32_t count = Type(sig.reserved).scalarCount;
    if (!count || count == kUnknown) return;
    const uint32_t owner = PlaceholderOwner();
    for (uint32_t k = 0; k < count; ++k) AddPortPlaceholder(sig, signal, sig.firstInfo + k, owner);
}

// Puts a placeholder for this port on a scalar that may be in a net or already driven. The flag is
// set on the scalar as well as on the net's first member, though only the latter has the list.
void C_E2_Model::AddPortPlaceholderOther(const KP_Signal& sig, uint32_t signal, uint32_t scalar, uint32_t owner) {
    KP_Info& own = *scalars.At(scalar);
    const uint32_t si = (own.flags & kinfo::Uncont) ? GroupRepresentative(scalar) : scalar;
    // The scalars' table does not grow here: the records stay where they are.
    KP_Info& s = si == scalar ? own : *scalars.At(si);
    s.flags |= kinfo::HasDrivers;
    own.flags |= kinfo::HasDrivers;
    uint32_t slot = 0;
    if (!s.driverList) {
        ReserveDrivers(1, slot);
        s.driverList = OneDriverWord(slot);
        FirstDriverActivation(s, sig.flags);
    } else {
        DriverItems items(s.driverList);
        uint32_t* list = items.List();
        uint32_t last = list[list[0]];
        uint32_t lastOwner = uint32_t(drivers.At(last)->owner);
        // The instance tag kept beside the slot tells the two placeholder cases apart: one from
        // another instance is handed inward, while one from this same instance means a second port
        // on the same scalar and so a further source.
        if ((lastOwner == kPlaceholder && *driverOwners.At(last) != owner) || lastOwner == kNoProcess) {
            // The placeholder of the instance outside (or a source
            // without a process) is handed over to this port.
            slot = last;
        } else {
            ReserveDrivers(1, slot);
            const uint32_t word = AppendDriver(list, slot);
            s.driverList = word;
            if (!IsOneDriverWord(word)) {  // a second driver
                std::string name;
                if (!(s.flags & 0x20)) {
                    // No compiled reference is at hand here, so -1 makes the position come from
                    // the signal's table index.
                    Position at = SignalPosition(signal, -1, &name);
                    LocatedText(msg::NotResolved, at, name);
                    RaiseFatal();
                }
                if (sig.flags & kBufferPort) {
                    Position at = SignalPosition(signal, -1, &name);
                    LocatedText(msg::BufferSources, at, name);
                    RaiseFatal();
                }
                Activate(s);
            }
        }
    }
    FillDriver(*drivers.At(slot), slot, s, signal, scalar, kPlaceholder, owner);
}

// Takes this port's placeholders off again and returns their slots to the free runs. A negative
// `count` means all scalars of the signal's type. The walk ends at the first scalar whose last
// driver is not its own placeholder; what was gathered up to there is still returned.
void C_E2_Model::ReleasePortPlaceholders(uint32_t signal, int32_t count) {
    const KP_Signal sig = *signals.At(signal);
    uint32_t n = count < 0 ? Type(sig.reserved).scalarCount : uint32_t(count);
    if (n == kUnknown) return;
    int64_t runFirst = -1, runLength = 0;
    auto flush = [&] {
        if (runLength) InsertFreeDriverRange(int32_t(runLength), uint32_t(runFirst));
        runLength = 0;
    };
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t scalar = sig.firstInfo + k;
        uint32_t si = Representative(scalar);
        KP_Info& s = *scalars.At(si);
        if (!s.driverList) break;
        // A one-driver word's count goes to 0 in `items` alone: the word
        // becomes 0 below.
        DriverItems items(s.driverList);
        uint32_t* list = items.List();
        if (!list[0]) break;
        uint32_t last = list[list[0]];
        const KP_Driver& d = *drivers.At(last);
        if (uint32_t(d.owner) != kPlaceholder || d.info != scalar) break;
        --list[0];
        if (list[0] == 0) {
            s.driverList = 0;
            s.flags &= ~kinfo::HasDrivers;
            scalars.At(scalar)->flags &= ~kinfo::HasDrivers;
        } else if (list[0] == 1 && (s.flags & kinfo::BuiltinResolution)) {
            s.flags &= ~kinfo::Resolved;
            scalars.At(scalar)->flags &= ~kinfo::Resolved;
        }
        // Neighbouring slots are joined into one run before they are handed back: slots 20, 21, 22
        // and 30 become a run of 3 at 20 and a run of 1 at 30, which lets a later request for 3
        // slots be met.
        if (runLength && uint64_t(runFirst) + uint64_t(runLength) == last) {
            ++runLength;
        } else {
            flush();
            runFirst = last;
            runLength = 1;
        }
    }
    // The last run has no successor to push it out.
    flush();
}

// Answers the scalar's first driver, or makes one owned by no process. Such a source is
// provisional: a process or port placeholder attached later takes over its slot instead of
// becoming a second source.
uint32_t C_E2_Model::GetSourceDriver(uint32_t signal, uint32_t scalar) {
    KP_Info& s = *scalars.At(scalar);
    if (s.driverList) return FirstDriver(s.driverList);
    s.flags |= kinfo::HasDrivers;
    uint32_t slot = 0;
    ReserveDrivers(1, slot);
    FillDriverRecord(*drivers.At(slot), signal, scalar, kNoProcess);
    SetDriverValue(slot, scalar);
    scalars.At(scalar)->driverList = OneDriverWord(slot);
    return slot;
}

// ---------------------------------------------------------------------------
// Process lists.

bool C_E2_Model::ResolveSelectedEntry(const ER_Process::List::Entry& e, uint32_t signal, uint32_t& offset,
                                      uint32_t& count, int32_t ordinal, bool report) {
    // Turns an entry's selector into an offset and a count of scalars, both relative to the
    // signal's first scalar. With `report` false a selector that does not resolve just answers
    // false; with it true the message is written and the run ends.
    const uint32_t type = signals.At(signal)->reserved;
    int64_t off = 0, size = 0;
    uint32_t selected = type;
    if (ResolveElement(e.selector, type, off, size, *unit_, selected, ELB_TOKEN_SIGNAL, ELB_TOKEN_ELEMENT, nullptr)) {
        offset = uint32_t(off);
        count = uint32_t(size);
        // An end equal to the length is allowed: in a signal of 8 scalars, offset 6 with count 2
        // passes and offset 7 with count 2 raises.
        if (uint64_t(offset) + count > Type(type).scalarCount)
            RaiseCorrupt(check::ElementPath, "a selected element beyond its signal");
        return true;
    }
    if (!report) return false;
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    if (ordinal >= 0) elb_.GetCodePath(unit_->handle, ELB_TOKEN_PROCESS, &path, &line, &name, ordinal);
    std::string signalName;
    Position at = SignalPosition(signal, e.reference, &signalName);
    // The process's own position wins when it can be found; the name still comes from the signal.
    if (path) at = Position{path, line};
    const ValueError& v = lastValueError_;
    if (v.kind == ValueError::kIndex)
        LocatedIndex(msg::IndexOutOfRange, at, int32_t(v.value), v.range, signalName);
    else if (v.kind == ValueError::kSlice)
        LocatedRanges(msg::RangeExceeds, at, v.slice, v.range, signalName);
    else
        MessageWithText(msg::Internal, "Unexpected error");
    RaiseFatal();
}

bool C_E2_Model::LayOutProcessDrivers(const ER_Process::List& list, uint32_t process, int32_t ordinal) {
    if (list.count == 1 && (!list.entries[0].selector || list.entries[0].selector->count <= 0)) {
        // One whole signal (a netlist cell's output port): a scalar port
        // whose resolution covers only itself takes its driver at once,
        // without the lists below.  Anything else goes the general way.
        const ER_Process::List::Entry& e = list.entries[0];
        const uint32_t signal = SignalIndex(e.reference);
        if (signal >= signals.Count()) RaiseInternal(site::kReAllocAccess);
        const KP_Signal& sig = *signals.At(signal);
        const S_Type& t = Type(sig.reserved);
        if (t.scalarCount == 0 || t.scalarCount == kUnknown) return true;
        if (t.scalarCount == 1 && (sig.flags & kPortModes)) {
            const KP_Info& s0 = *scalars.At(sig.firstInfo);
            // The opposite of the widening test in LayOutDriverLists: only a scalar whose drivers
            // need not spread over a larger resolved composite may skip the lists.
            if (!(s0.flags & 0x20) || (s0.flags & kinfo::BuiltinResolution) || s0.resIndex == t.firstTypePart) {
                AddPortProcessDriver(process, signal, sig.firstInfo, e.reference);
                return true;
            }
        }
    }
    return LayOutDriverLists(list, process, ordinal);
}

// Works in two passes. The first sorts the entries into signals driven whole and signals driven in
// pieces, so that overlapping entries give one driver per scalar; the second reserves slots and
// attaches them, whole signals first and in reverse order, then the pieces by ascending signal
// index.
bool C_E2_Model::LayOutDriverLists(const ER_Process::List& list, uint32_t process, int32_t ordinal) {
    struct Partial {
        uint32_t lowest = 0x7FFFFFFF, highest = 0;
        int32_t reference = -1;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;  // (offset, count)
    };
    // (signal, reference), in a vector whose room the processes keep
    // between them.
    std::vector<std::pair<uint32_t, int32_t>> whole;
    whole.swap(wholeDrivers_);
    whole.clear();
    struct GiveBack {
        std::vector<std::pair<uint32_t, int32_t>>& from;
        std::vector<std::pair<uint32_t, int32_t>>& to;
        // Gives the storage back on a return and also while an exception unwinds.
        ~GiveBack() { from.swap(to); }
    } giveBack{whole, wholeDrivers_};
    std::map<uint32_t, Partial> partial;
    auto inWhole = [&](uint32_t signal) {
        for (const auto& w : whole)
            if (w.first == signal) return true;
        return false;
    };
    for (int32_t i = 0; i < list.count; ++i) {
        const ER_Process::List::Entry& e = list.entries[i];
        uint32_t signal = 0, offset = 0, count = 0;
        ResolveListEntry(e, signal, offset, count, ordinal, true);
        // An empty selection would make the inclusive `highest` below fall under its offset, and a
        // signal already taken whole needs no pieces.
        if (count == 0 || inWhole(signal)) continue;
        // A selection that covers every scalar counts as whole too. It also drops pieces gathered
        // earlier: for a signal of 4 scalars, an entry for scalars 0 to 1 followed by one for all
        // 4 leaves just the whole entry.
        if (count == Type(signals.At(signal)->reserved).scalarCount) {
            whole.push_back({signal, e.reference});
            partial.erase(signal);
            continue;
        }
        Partial& p = partial[signal];
        // The last piece's reference stands for all pieces of the signal in messages.
        p.reference = e.reference;
        p.pieces.push_back({offset, count});
        p.lowest = std::min(p.lowest, offset);
        p.highest = std::max(p.highest, offset + count - 1);
    }
    for (auto w = whole.rbegin(); w != whole.rend(); ++w) {
        uint32_t signal = w->first;
        const KP_Signal sig = *signals.At(signal);
        const S_Type& t = Type(sig.reserved);
        uint32_t count = t.scalarCount, first = sig.firstInfo;
        bool widened = false;
        const KP_Info& s0 = *scalars.At(first);
        if ((s0.flags & 0x20) && !(s0.flags & kinfo::BuiltinResolution) && s0.resIndex != t.firstTypePart) {
            const KP_ResolutionEntry& part = *typeParts.At(s0.resIndex);
            if (!(part.flags & kres::Scalar) && part.elements > count) {
                // Drivers cover the whole resolved composite the signal lies in.
                first += part.distance;
                count = part.elements;
                widened = true;
            }
        }
        bool portSignal = sig.flags & kPortModes;
        // A count of 1 was never widened, since widening needs more elements than the signal has.
        // The scalar can therefore take over its placeholder in place.
        if (portSignal && count == 1) {
            AddPortProcessDriver(process, signal, first, w->second);
            continue;
        }
        // The placeholders have to go first: AddProcessDriver does not take them over, and would
        // treat the process as a second source beside them.
        if (portSignal) ReleasePortPlaceholders(signal, widened ? int32_t(count) : -1);
        uint32_t slot = 0;
        ReserveDrivers(count, slot);
        for (uint32_t k = 0; k < count; ++k) AddProcessDriver(process, signal, first + k, slot + k, w->second);
    }
    for (auto& [signal, p] : partial) {
        const KP_Signal sig = *signals.At(signal);
        if (sig.flags & kPortModes) ReleasePortPlaceholders(signal, -1);
        uint32_t slot = 0;
        // One run spans the lowest to the highest offset, gaps included, so that a slot's place
        // follows from its offset. Pieces at offset 2 (count 1) and 5 (count 2) reserve 5 slots;
        // if the run starts at 40, offsets 2, 5 and 6 get slots 40, 43 and 44. Where `slot` is
        // smaller than `lowest`, the unsigned difference wraps and the added offset brings it
        // back.
        ReserveDrivers(p.highest - p.lowest + 1, slot);
        for (const auto& [offset, count] : p.pieces)
            for (uint32_t j = 0; j < count; ++j)
                AddProcessDriver(process, signal, sig.firstInfo + offset + j, slot - p.lowest + offset + j,
                                 p.reference);
    }
    return true;
}

// Adds the process to the list of every scalar it waits on. With `alsoReads` the read records are
// written here, so calling LayOutProcessReads for the same process as well would send them to the
// store twice.
bool C_E2_Model::LayOutProcessSensitivity(const ER_Process::List& list, uint32_t process, int32_t ordinal,
                                          bool alsoReads) {
    // With `alsoReads` the read list names the same whole signals in the
    // same order (a netlist cell's process): each entry, resolved once, is
    // written to the dataflow store as LayOutProcessReads would write it.
    static DataFlowStore& flow = DataFlow();
    DataFlowStore* store = alsoReads ? &flow : nullptr;
    for (int32_t i = 0; i < list.count; ++i) {
        uint32_t signal = 0, offset = 0, count = 0;
        ResolveListEntry(list.entries[i], signal, offset, count, ordinal, true);
        uint32_t first = signals.At(signal)->firstInfo + offset;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t si = first + k;
            KP_Info* s = scalars.At(si);
            // A net's members keep the address its head's list had when
            // they joined (the finishing pass gives them the head's): the
            // blocks of a scalar on no net alone are the list's own.
            const bool net = s->flags & kinfo::Uncont;
            if (net) {
                si = GroupRepresentative(si);
                s = scalars.At(si);
            }
            s->flags |= kinfo::StaticSens;
            // The list word has the driver lists' form: a scalar's one
            // process (most never take a second) in the word itself.
            const uint32_t w = s->sensList;
            if (!w) {
                s->sensList = OneDriverWord(process);
                continue;
            }
            if (IsOneDriverWord(w)) {
                // The same process may name a scalar twice: the second visit finds its own number
                // and leaves the word. A different one turns the word into a counted list of both,
                // the earlier process first.
                if (w >> 1 != process) s->sensList = kpe::WordOf(CountedListOfTwo(w >> 1, process));
                continue;
            }
            uint32_t* l = CountedListAt(w);
            // Looking at the last entry is enough to catch a repeat while one process is laid out,
            // because its number was the latest one appended.
            if (l[0] && l[l[0]] == process) continue;
            if (AppendInPlace(l, process)) continue;  // the word stays
            // The lists' blocks are the temporary heap's arena blocks.
            s->sensList = kpe::WordOf(net ? AppendToCountedList(l, process) : AppendToOwnCountedList(l, process));
        }
        // The record takes the offset inside the signal, not the scalar's index in the model, and
        // the signal's own index even where the sensitivity went to a net's first member.
        if (store && count > 0) store->Write(process, signal, offset, count);
    }
    return true;
}

bool C_E2_Model::LayOutProcessReads(const ER_Process::List& list, uint32_t process, int32_t ordinal) {
    // The read lists feed the dataflow file; an entry that does not resolve
    // is passed over.
    DataFlowStore& store = DataFlow();
    for (int32_t i = 0; i < list.count; ++i) {
        uint32_t signal = 0, offset = 0, count = 0;
        // Passing false for the report argument is what makes a failed selection quiet here, where
        // driver and sensitivity entries end the run.
        if (ResolveListEntry(list.entries[i], signal, offset, count, ordinal, false) && count > 0)
            store.Write(process, signal, offset, count);
    }
    return true;
}

}  // namespace e2
