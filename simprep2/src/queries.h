// The four instance maps (first table index of each instance -> its ELB
// handle, one map per object class) behind the kernel's object queries.
// Each is a vector sorted by first index: the walk records instances in
// table order, so a new entry goes at the end, and a lookup is a binary
// search over contiguous entries (a tree's nodes cost 48 bytes an entry
// and a cache miss a level on a netlist of 100,000 cells).  An entry names
// its instance by the order of recording, and the reader keeps the handles
// in that order (ELB_GetRecordedHandle): the maps keep no copy of them
// unless the reader's list does not match.  In a netlist each instance has
// a key of its own in a map, so an entry's instance number is its place
// plus the map's first number: such a map keeps the keys alone (4 bytes an
// entry), and the numbers only from the first entry that breaks the rule.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elbfetch/elbfetch.h"

namespace e2 {

class InstanceMapSet {
public:
    struct Entry {
        int32_t first;    // the instance's first index of the class
        uint32_t handle;  // the instance, by the order of recording (Handle())
    };
    // The entries sorted by first index, each index once.
    class Map {
    public:
        size_t size() const { return keys_.size(); }
        bool empty() const { return keys_.empty(); }
        int32_t Key(size_t k) const { return keys_[k]; }
        uint32_t Number(size_t k) const { return numbers_.empty() ? uint32_t(k) + offset_ : numbers_[k]; }
        Entry operator[](size_t k) const { return {keys_[k], Number(k)}; }
        // The first entry whose key is above `index` (size() when none).
        size_t UpperBound(int32_t index) const;
        void Reserve(size_t n) { keys_.reserve(n); }
        // At the end, with a key above the last one's.
        void Append(int32_t key, uint32_t number) {
            if (numbers_.empty() && !keys_.empty() && number == uint32_t(keys_.size()) + offset_) {
                keys_.push_back(key);
                return;
            }
            AppendApart(key, number);
        }
        // The last entry's instance.
        void SetLastNumber(uint32_t number) {
            if (numbers_.empty()) {
                // A map of one entry takes its number as its first.
                if (keys_.size() == 1) offset_ = number;
                if (number == uint32_t(keys_.size() - 1) + offset_) return;
            }
            SetLastNumberApart(number);
        }
        // Before the entry of the first key not below `key` (its own when it
        // has that key).
        void Put(int32_t key, uint32_t number);

    private:
        void AppendApart(int32_t key, uint32_t number);
        void SetLastNumberApart(uint32_t number);
        // The numbers kept one by one, from now on.
        void KeepNumbers();
        std::vector<int32_t> keys_;
        std::vector<uint32_t> numbers_;  // empty: entry k's number is k + offset_
        uint32_t offset_ = 0;
    };

    // The six base words {variables, signals, processes, files, types,
    // instance index} of a newly recorded instance.
    void Record(ELB_Handle handle, const int32_t* words);
    // Room for the entries of `instances` instances in the maps of processes,
    // signals and variables (each instance of a netlist's cells has its own
    // key in them) and in the folded wire delays' notes, so that they do not
    // grow by doubling.
    void Reserve(size_t instances);
    void Clear();
    int64_t Entries() const;
    // The map of an object kind (20, 49, 61, 79), or null.
    const Map* Of(int32_t kind) const;
    // The handle an entry names.
    ELB_Handle Handle(const Entry& e) const;
    // The floor entry: the greatest key not above index.  The queries walk
    // the tables in order (the signal lookup asks the path and the name of
    // every signal in turn), so the entry of the last answer and the one
    // after it are tried before a search.
    // (And in `number` the instance's number, by the order of recording.)
    bool Floor(int32_t kind, int32_t index, int32_t* base, ELB_Handle* handle, uint32_t* number = nullptr) const;
    // The instance recorded last, a built-in cell's, whose processes begin
    // at `first`, has no process for the wire delays folded onto their
    // ports (bit k of `folded`: the unit's process k).
    void NoteFoldedProcesses(int32_t first, uint32_t folded) {
        folded_.push_back({first, recorded_ - 1, folded});
    }
    // The unit's process ordinal of the instance's process at `position`
    // from its first one, `first`.
    int32_t ProcessOrdinal(int32_t first, int32_t position) const;
    // The inverse for instance `number`: the position among its processes
    // of the unit's process `ordinal`, -1 when it has none.
    int32_t ProcessPosition(uint32_t number, int32_t ordinal) const;

private:
    static void Put(Map& m, int32_t index, uint32_t handle);
    // Put of a key before the map's last one.
    [[gnu::noinline]] static void PutBefore(Map& m, int32_t index, uint32_t handle);
    static int Slot(int32_t kind);
    Map maps_[4];  // processes, signals, variables, files
    // The handles recorded here are the reader's from `firstRecorded_` on;
    // when one is not (a handle the reader did not record), they are kept
    // here from then on, all of them.
    uint32_t recorded_ = 0, firstRecorded_ = 0;
    bool owning_ = false;
    std::vector<ELB_Handle> own_;
    struct FoldedProcesses {
        int32_t first;
        uint32_t instance;
        uint32_t folded;
    };
    std::vector<FoldedProcesses> folded_;  // in the walk's order: by first process and by instance
    // The entry each map answered last: only a hint, checked before use
    // (relaxed, so that queries from two threads stay harmless).
    mutable std::atomic<size_t> last_[4] = {0, 0, 0, 0};
};

// The one set of maps, constant-initialized: asked once an instance by the
// walk and once a span by the lookups, without a guard's test.
extern constinit InstanceMapSet gInstanceMaps;
inline InstanceMapSet& InstanceMaps() { return gInstanceMaps; }

// The names the design gives its types, kept by type-table index once the
// reader's records are gone: the type's own name as the unit writes it,
// and the names of its literals (empty for a character literal), record
// fields and physical units.  A subtype elaboration makes for one object
// shares the names of the type it copies.
struct TypeNameEntry {
    std::string name;
    std::vector<std::string> literals, fields, units;
};

class TypeNameStore {
public:
    void Set(uint32_t index, const ER_Type& t);
    void Copy(uint32_t index, uint32_t from);
    const TypeNameEntry* Find(uint32_t index) const;
    // Room for the type indexes below `types` (the type table's room), so
    // that the indexes of a large design are not copied at every doubling.
    void Reserve(size_t types) { entries_.reserve(types); }
    void Clear() {
        entries_.clear();
        owned_.clear();
    }

private:
    // By type index, the number of its entry in owned_ plus one (0: none);
    // a copied subtype's is its base's.  The entries themselves are owned
    // apart, so that a copy is a plain word: a netlist's cells copy a type
    // each, and the indexes are most of the store.
    std::vector<uint32_t> entries_;
    std::vector<std::unique_ptr<const TypeNameEntry>> owned_;
};

// The one store, constant-initialized like the maps.
extern constinit TypeNameStore gTypeNames;
inline TypeNameStore& TypeNames() { return gTypeNames; }

}  // namespace e2
