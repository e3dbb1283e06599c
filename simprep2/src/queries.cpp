// Object queries of the elaborated design, and simprep2's answers to the
// kernel's design queries.
#include "queries.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>

#include "kernel/designqueries.h"
#include "platform/heap.h"
#include "simprep2/queries.h"
#include "simprep2/simprep2.h"
#include "state.h"

namespace e2 {

constinit InstanceMapSet gInstanceMaps;

size_t InstanceMapSet::Map::UpperBound(int32_t index) const {
    return size_t(std::upper_bound(keys_.begin(), keys_.end(), index) - keys_.begin());
}

// Switches the map from computed numbers to stored ones. It must run before a key is added or
// moved, because it derives each number from the key's present place. Reserving the keys' capacity
// lets both vectors grow in step.
void InstanceMapSet::Map::KeepNumbers() {
    if (!numbers_.empty() || keys_.empty()) return;
    numbers_.reserve(keys_.capacity());
    for (size_t k = 0; k < keys_.size(); ++k) numbers_.push_back(uint32_t(k) + offset_);
}

// Takes the appends that the inline Append cannot: the first entry, which sets the offset, a map
// already storing its numbers, and the first number that breaks the run. With three keys and
// offset 5 the next number expected is 8; if 10 comes, 5, 6 and 7 are written out first and 10 is
// stored after them.
void InstanceMapSet::Map::AppendApart(int32_t key, uint32_t number) {
    if (keys_.empty()) {
        numbers_.clear();
        offset_ = number;
    } else if (numbers_.empty() && number != uint32_t(keys_.size()) + offset_) {
        KeepNumbers();
    }
    keys_.push_back(key);
    if (!numbers_.empty()) numbers_.push_back(number);
}

// The map must not be empty, since the last place is computed as size minus one.
void InstanceMapSet::Map::SetLastNumberApart(uint32_t number) {
    KeepNumbers();
    numbers_[keys_.size() - 1] = number;
}

void InstanceMapSet::Map::Put(int32_t key, uint32_t number) {
    const size_t at = size_t(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
    if (at == keys_.size()) {
        Append(key, number);
        return;
    }
    // An insertion shifts the later entries by one place, and a replacement breaks the run, so the
    // numbers can no longer be computed from the places.
    KeepNumbers();
    if (keys_[at] == key) {
        numbers_[at] = number;
    } else {
        keys_.insert(keys_.begin() + std::ptrdiff_t(at), key);
        numbers_.insert(numbers_.begin() + std::ptrdiff_t(at), number);
    }
}

inline void InstanceMapSet::Put(Map& m, int32_t index, uint32_t handle) {
    // A later instance with the same base owns the key (the earlier ones had
    // no objects of that class).  The walk records the instances in the
    // order of their bases: a key is the last one or follows it.
    if (!m.empty()) {
        const int32_t last = m.Key(m.size() - 1);
        if (last == index) {
            m.SetLastNumber(handle);
            return;
        }
        if (last > index) {
            PutBefore(m, index, handle);
            return;
        }
    }
    m.Append(index, handle);
}

void InstanceMapSet::PutBefore(Map& m, int32_t index, uint32_t handle) { m.Put(index, handle); }

// The result indexes both maps_ and last_, so the two arrays must keep this order. Other kinds
// give -1, which callers test before indexing.
int InstanceMapSet::Slot(int32_t kind) {
    switch (kind) {
    case ELB_TOKEN_PROCESS: return 0;
    case ELB_TOKEN_SIGNAL: return 1;
    case ELB_TOKEN_VARIABLE: return 2;
    case ELB_TOKEN_FILE: return 3;
    default: return -1;
    }
}

void InstanceMapSet::Record(ELB_Handle handle, const int32_t* w) {
    // The six words are {variables, signals, processes, files, ...}.
    const uint32_t at = recorded_++;
    if (!owning_) {
        // The walk records each instance with the reader first: the reader's
        // last handle is this one.
        const elbfetch::Reader reader = DesignReader();
        if (at == 0) firstRecorded_ = reader.GetRecordedHandleCount() - 1;
        // While the reader's list runs parallel to the recording order, a handle can be found from
        // its number alone. At the first mismatch the earlier handles, which all matched, are
        // copied over, so that own_ can be indexed by the same numbers. If the third instance (at
        // = 2) differs, entries 0 and 1 come from the reader and the new handle becomes own_[2].
        if (reader.GetRecordedHandle(firstRecorded_ + at) != handle) {
            owning_ = true;
            own_.reserve(at + 1);
            for (uint32_t k = 0; k < at; ++k) own_.push_back(reader.GetRecordedHandle(firstRecorded_ + k));
        }
    }
    if (owning_) own_.push_back(handle);
    // The words come in a different order from the maps: processes are word 2 but map 0. All four
    // maps get the same instance number.
    Put(maps_[0], w[2], at);
    Put(maps_[1], w[1], at);
    Put(maps_[2], w[0], at);
    Put(maps_[3], w[3], at);
}

void InstanceMapSet::Reserve(size_t instances) {
    // The file map is left out and grows as entries arrive.
    for (int s = 0; s < 3; ++s) maps_[s].Reserve(instances);
    // At most one note an instance: a netlist of cells has one for nearly
    // every instance (the room stays unwritten where it has none).
    folded_.reserve(instances);
}

ELB_Handle InstanceMapSet::Handle(const Entry& e) const {
    return owning_ ? own_[e.handle] : DesignReader().GetRecordedHandle(firstRecorded_ + e.handle);
}

void InstanceMapSet::Clear() {
    // Released, not only emptied: a large design's maps would otherwise
    // outlive it.
    for (int s = 0; s < 4; ++s) {
        maps_[s] = Map();
        last_[s].store(0, std::memory_order_relaxed);
    }
    std::vector<ELB_Handle>().swap(own_);
    std::vector<FoldedProcesses>().swap(folded_);
    recorded_ = firstRecorded_ = 0;
    owning_ = false;
}

// Turns a position among the processes that exist into the unit's own ordinal by stepping over
// folded ones. With folded = binary 101, ordinals 0 and 2 have no process, so position 0 gives 1
// and position 1 gives 3. Ordinals from 32 up have no bit and count as kept, which ends the loop.
// The position must not be negative.
int32_t InstanceMapSet::ProcessOrdinal(int32_t first, int32_t position) const {
    // The search relies on the notes being in order of first process, which holds because they are
    // added as the instances are walked.
    const auto at = std::lower_bound(folded_.begin(), folded_.end(), first,
                                     [](const FoldedProcesses& f, int32_t key) { return f.first < key; });
    if (at == folded_.end() || at->first != first) return position;
    // The position-th ordinal that kept its process.
    int32_t ordinal = 0;
    for (int32_t left = position;; ++ordinal)
        if (ordinal >= 32 || !(at->folded >> ordinal & 1)) {
            if (left == 0) return ordinal;
            --left;
        }
}

int32_t InstanceMapSet::ProcessPosition(uint32_t number, int32_t ordinal) const {
    const auto at = std::lower_bound(folded_.begin(), folded_.end(), number,
                                     [](const FoldedProcesses& f, uint32_t key) { return f.instance < key; });
    if (at == folded_.end() || at->instance != number || ordinal >= 32) return ordinal;
    if (at->folded >> ordinal & 1) return -1;
    // Subtracts the folded processes that come before this one. With folded = binary 101, ordinal
    // 3 has two below it and gives position 1. The test against 32 above also keeps the shift in
    // range.
    return ordinal - std::popcount(at->folded & ((uint32_t(1) << ordinal) - 1));
}

int64_t InstanceMapSet::Entries() const {
    int64_t n = 0;
    for (const Map& m : maps_) n += int64_t(m.size());
    return n;
}

const InstanceMapSet::Map* InstanceMapSet::Of(int32_t kind) const {
    const int s = Slot(kind);
    return s < 0 ? nullptr : &maps_[s];
}

// With keys 0, 4 and 9, index 6 is answered by the entry with base 4. The last entry has no upper
// limit, so an index past its objects still finds it. The result is false for an unknown kind, an
// empty map or an index below the first key, and the outputs are then left untouched.
bool InstanceMapSet::Floor(int32_t kind, int32_t index, int32_t* base, ELB_Handle* handle, uint32_t* number) const {
    const int s = Slot(kind);
    if (s < 0) return false;
    const Map& m = maps_[s];
    const size_t n = m.size();
    if (n == 0) return false;
    // Entry k answers the indexes from its key up to the next entry's.
    auto answers = [&m, n, index](size_t k) {
        // The test k < n also covers a remembered entry that lies outside the map, so a stale hint
        // only costs a search.
        return k < n && m.Key(k) <= index && (k + 1 == n || index < m.Key(k + 1));
    };
    size_t k = last_[s].load(std::memory_order_relaxed);
    if (!answers(k)) {
        if (answers(k + 1)) {
            ++k;
        } else {
            // The entry sought is the one before the first key above the index; zero means the
            // index precedes every key.
            const size_t after = m.UpperBound(index);
            if (after == 0) return false;
            k = after - 1;
        }
        last_[s].store(k, std::memory_order_relaxed);
    }
    if (base) *base = m.Key(k);
    if (handle) *handle = Handle(m[k]);
    if (number) *number = m.Number(k);
    return true;
}

constinit TypeNameStore gTypeNames;

// Copies the names into strings of its own, so nothing here points into the reader's record
// afterwards. A missing name is stored as an empty string rather than skipped, because lookups go
// by position.
void TypeNameStore::Set(uint32_t index, const ER_Type& t) {
    auto e = std::make_unique<TypeNameEntry>();
    if (t.name) e->name = t.name;
    if (t.literals)
        for (int32_t i = 0; i < t.literals->count; ++i) {
            const char* n = t.literals->entries[i].name;
            e->literals.emplace_back(n ? n : "");
        }
    if (t.members)
        for (int32_t i = 0; i < t.members->count; ++i) {
            const char* n = t.members->entries[i].name;
            e->fields.emplace_back(n ? n : "");
        }
    if (t.units)
        for (int32_t i = 0; i < t.units->count; ++i) {
            const char* n = t.units->entries[i].name;
            e->units.emplace_back(n ? n : "");
        }
    owned_.push_back(std::move(e));
    if (entries_.size() <= index) entries_.resize(size_t(index) + 1, 0);
    // The size after the push is the entry's place plus one, which leaves 0 to mean no names.
    // Setting an index again leaves the earlier entry in owned_, since copies may still refer to
    // it.
    entries_[index] = uint32_t(owned_.size());
}

// Shares the entry number and not the strings. A source without names gives 0, so the copy has
// none either.
void TypeNameStore::Copy(uint32_t index, uint32_t from) {
    const uint32_t e = from < entries_.size() ? entries_[from] : 0;
    // Types are made in index order: a copy is nearly always the next one.
    if (index == entries_.size())
        entries_.push_back(e);
    else {
        if (entries_.size() <= index) entries_.resize(size_t(index) + 1, 0);
        entries_[index] = e;
    }
}

const TypeNameEntry* TypeNameStore::Find(uint32_t index) const {
    const uint32_t e = index < entries_.size() ? entries_[index] : 0;
    return e ? owned_[e - 1].get() : nullptr;
}

namespace {

// Adapts the kernel's query interface to the exported functions and the reader. The casts only
// drop const from instance handles, which the reader takes as plain pointers.
class Queries : public kpe::DesignQueries {
public:
    const char* SourceName(int32_t n) override { return E2_GetSource(n); }
    int32_t SourceFileNumber(const char* file) override { return GetSourceFileNumber(file); }
    const char* ProcessPath(uint32_t process) override { return E2_GetProcessPath(int(process)); }
    const void* ProcessInstance(uint32_t process) override { return E2_GetHandle(int(process), ELB_TOKEN_PROCESS); }
    const char* PathNameHierarchy(const void* instance) override {
        return e2::DesignReader().GetPathNameHierarchy(const_cast<void*>(instance));
    }
    const char* InstanceNameHierarchy(const void* instance) override {
        return e2::DesignReader().GetInstanceNameHierarchy(const_cast<void*>(instance));
    }
};

}  // namespace

void InstallDesignQueries() {
    // Static, because the kernel is handed its address and this function returns at once.
    static Queries q;
    kpe::SetDesignQueries(&q);
}

}  // namespace e2

using e2::InstanceMaps;

void* E2_GetHandle(int index, int kind) {
    ELB_Handle h = nullptr;
    return InstanceMaps().Floor(kind, index, nullptr, &h) ? h : nullptr;
}

namespace {
// The unit's ordinal of object `index` of kind `kind` of the instance whose
// objects of that kind begin at `base`.
int32_t LocalOrdinal(int kind, int32_t base, int index) {
    // Only processes can have gaps from folding; objects of other kinds are numbered without them,
    // so the distance from the base is enough.
    return kind == ELB_TOKEN_PROCESS ? InstanceMaps().ProcessOrdinal(base, index - base) : index - base;
}
}  // namespace

const char* E2_GetIdent(int index, int kind) {
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0, base = 0;
    ELB_Handle h = nullptr;
    // With an instance, the reader is asked for the ordinal within the unit; without one, it gets
    // the design-wide index as it stands.
    int found = InstanceMaps().Floor(kind, index, &base, &h)
                    ? e2::DesignReader().GetCodePath(h, kind, &path, &line, &name, LocalOrdinal(kind, base, index))
                    : e2::DesignReader().GetCodePathExternal(kind, &path, &line, &name, index);
    return found && name ? name : "";
}

const char* E2_GetPath(int index, int kind) {
    ELB_Handle h = nullptr;
    if (InstanceMaps().Floor(kind, index, nullptr, &h)) {
        const char* p = e2::DesignReader().GetHierarchy(h);
        return p ? p : "";
    }
    const char *path = nullptr, *name = nullptr;
    // A signal that no instance claims may belong to a package, whose path is then the answer.
    if (kind == ELB_TOKEN_SIGNAL && e2::DesignReader().GetPackageFromSignal(index, &path, &name) && path) return path;
    return "";
}

void* E2_GetInfo(int index, int kind, const char** identifier, const char** hierarchy) {
    ELB_Handle h = nullptr;
    InstanceMaps().Floor(kind, index, nullptr, &h);
    // Without an instance the reader answers for no handle.
    if (hierarchy) *hierarchy = e2::DesignReader().GetHierarchy(h);
    // E2_GetIdent searches for the same index again, which the remembered entry normally answers
    // without a binary search.
    if (identifier) *identifier = E2_GetIdent(index, kind);
    return h;
}

const char* E2_GetProcessPath(int process) {
    ELB_Handle h = nullptr;
    InstanceMaps().Floor(ELB_TOKEN_PROCESS, process, nullptr, &h);
    // The reader's result is passed on as it is, so unlike E2_GetPath this function does not
    // replace null with an empty string.
    return e2::DesignReader().GetHierarchy(h);
}

// Works in two steps: the reader gives the process's ordinal in the unit, then ProcessPosition
// converts it to the place among the processes the instance really has. The result counts from the
// instance's first process, and a folded process gives -1. Without an instance the reader's answer
// is returned directly.
int E2_GetProcessID(int index, int kind) {
    int32_t base = 0;
    ELB_Handle h = nullptr;
    uint32_t number = 0;
    if (InstanceMaps().Floor(kind, index, &base, &h, &number)) {
        const int32_t ordinal = e2::DesignReader().GetProcessID(h, LocalOrdinal(kind, base, index), kind);
        // Counted among the processes the instance has.
        return ordinal < 0 ? ordinal : InstanceMaps().ProcessPosition(number, ordinal);
    }
    return e2::DesignReader().GetProcessID(nullptr, index, kind);
}

size_t E2_GetSignalSpanCount() {
    const auto* m = InstanceMaps().Of(ELB_TOKEN_SIGNAL);
    return m ? m->size() : 0;
}

namespace {
// A signal span's first signal and its region's path ("" for none).
void ReadSignalSpan(const e2::InstanceMapSet::Entry& e, const elbfetch::Reader& reader, uint32_t& first,
                    const char*& region) {
    const char* p = reader.GetHierarchy(InstanceMaps().Handle(e));
    first = uint32_t(e.first);
    region = p ? p : "";
}
}  // namespace

// A span number past the end gives false and leaves both outputs unset.
bool E2_GetSignalSpan(size_t span, uint32_t& first, const char*& region) {
    const auto* m = InstanceMaps().Of(ELB_TOKEN_SIGNAL);
    if (!m || span >= m->size()) return false;
    ReadSignalSpan((*m)[span], e2::DesignReader(), first, region);
    return true;
}

void E2_GetSignalSpans(std::vector<uint32_t>& first, std::vector<const char*>& regions) {
    // The map and the reader found once for every span.  A netlist has a
    // span for each cell: the tables' pages are taken in one call each, not
    // one fault a page, and each place is written once, in order.
    const auto* m = InstanceMaps().Of(ELB_TOKEN_SIGNAL);
    const size_t count = m ? m->size() : 0;
    first.clear();
    regions.clear();
    first.reserve(count);
    regions.reserve(count);
    // The reserve has to come first, so that these are the buffers the loop fills; with the room
    // already there, the appends do not move them. Sizes are in bytes.
    plat::PopulateWritten(first.data(), count * sizeof(uint32_t));
    plat::PopulateWritten(regions.data(), count * sizeof(const char*));
    const elbfetch::Reader reader = e2::DesignReader();
    for (size_t span = 0; span < count; ++span) {
        uint32_t spanFirst = 0;
        const char* region = nullptr;
        ReadSignalSpan((*m)[span], reader, spanFirst, region);
        first.push_back(spanFirst);
        regions.push_back(region);
    }
}

// Works only when the whole range lies in one instance. Keys are sorted, so if both ends have the
// same floor entry, everything between has it too. With bases 0 and 10, asking for 4 signals from
// 8 ends at 11 and returns false with the list empty. A count of zero or less succeeds with no
// names.
bool E2_GetSignalNames(int first, int count, std::vector<const char*>& names) {
    names.clear();
    if (count <= 0) return true;
    int32_t base = 0, lastBase = 0;
    ELB_Handle h = nullptr, lastHandle = nullptr;
    if (!InstanceMaps().Floor(ELB_TOKEN_SIGNAL, first, &base, &h) ||
        !InstanceMaps().Floor(ELB_TOKEN_SIGNAL, first + count - 1, &lastBase, &lastHandle) || lastBase != base ||
        lastHandle != h)
        return false;
    return e2::DesignReader().GetSignalNames(h, first - base, count, names) != 0;
}

// True when no recorded instance's processes begin after b and up to a. Otherwise the reader
// compares the first such instance with b's own. With keys 0, 3 and 7, b = 1 and a = 2 give true,
// while b = 1 and a = 5 compare the instance at 3 with the one at 0.
bool E2_IsCommonComponentForProcess(int a, int b) {
    const auto* m = InstanceMaps().Of(ELB_TOKEN_PROCESS);
    if (!m || m->empty()) return true;
    // The entry after b's floor entry (the first when b has none).
    const size_t s = m->UpperBound(b);
    if (s == m->size() || m->Key(s) > a) return true;
    ELB_Handle n = s == 0 ? nullptr : InstanceMaps().Handle((*m)[s - 1]);
    return e2::DesignReader().IsBlock(InstanceMaps().Handle((*m)[s]), n);
}

namespace {
// Empty names become null, so callers cannot tell an unnamed literal from a position that does not
// exist.
const char* Named(const std::string* s) { return s && !s->empty() ? s->c_str() : nullptr; }
const std::string* At(const std::vector<std::string>* v, int i) {
    return v && i >= 0 && size_t(i) < v->size() ? &(*v)[size_t(i)] : nullptr;
}
}  // namespace

// The sign is tested before the conversion, as a negative type would turn into a huge index. The
// returned text belongs to the store and stays in place while more types are added, until the
// store is cleared.
const char* E2_GetTypeName(int type) {
    const e2::TypeNameEntry* e = type >= 0 ? e2::TypeNames().Find(uint32_t(type)) : nullptr;
    return e ? Named(&e->name) : nullptr;
}
const char* E2_GetLiteralName(int type, int position) {
    const e2::TypeNameEntry* e = type >= 0 ? e2::TypeNames().Find(uint32_t(type)) : nullptr;
    return e ? Named(At(&e->literals, position)) : nullptr;
}
// A copied subtype answers with the field names of the type it was copied from, as both hold the
// same entry number.
const char* E2_GetFieldName(int type, int field) {
    const e2::TypeNameEntry* e = type >= 0 ? e2::TypeNames().Find(uint32_t(type)) : nullptr;
    return e ? Named(At(&e->fields, field)) : nullptr;
}
const char* E2_GetUnitName(int type, int unit) {
    const e2::TypeNameEntry* e = type >= 0 ? e2::TypeNames().Find(uint32_t(type)) : nullptr;
    return e ? Named(At(&e->units, unit)) : nullptr;
}
