// The six maps elaboration hands the kernel's signal update beside its
// tables, scalar by scalar: the groups of scalars merged by port
// associations (UncontMap), the drivers of implicit signals that depend on a
// scalar (ImplicitMap) and their time parameters (ImplicitTimeMap), the
// hierarchy level of each scalar (ScalarsHierarchyLevels), and the
// conversion functions between a port and its actual in either direction
// (DrivingFunctionConversion, UpdatingFunctionConversion).
//
// While elaboration runs, keys and values are table indexes (the tables
// move when they grow) and lists are counted word lists of elaboration's
// temporary heap; Publish, at the end of the layout, turns every key and
// value into an address of the kernel's tables and copies every list into
// the kernel's sigIndexes words.  The kernel reads them afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "kernel/model.h"
#include "kernel/words.h"
#include "simprep2/records.h"

namespace e2 {

// Where a map finds the kernel's tables: the addresses of the model
// record's words, so that an index always becomes an address of the
// table's current block.
struct TableWords {
    const uint32_t* scalars = nullptr;
    const uint32_t* drivers = nullptr;
    const uint32_t* signals = nullptr;
    const uint32_t* funcCalls = nullptr;
    const uint32_t* types = nullptr;
};

// Appends a counted block to sigIndexes; answers its address.
class IndexWords {
public:
    virtual ~IndexWords() = default;
    virtual uint32_t AppendBlock(const uint32_t* words, uint32_t count) = 0;
};

// Keyed by a scalar (KP_Info), valued by a counted list address.
class C_ListMap {
public:
    // The list of a scalar, or null.
    const uint32_t* Find(const KP_Info* s) const;
    uint32_t* FindIndex(uint32_t scalar) const;
    void SetIndex(uint32_t scalar, uint32_t* list);
    // The sum of (n + 1) over every entry's list.
    uint64_t ListWords() const;
    void Clear();
    bool Published() const { return published_; }
    size_t Size() const { return map_.size(); }
    void SetTables(const TableWords& t) { tables_ = t; }
    // Every (key, list word) pair.
    template <class F>
    void ForEach(F f) const {
        for (const auto& [k, v] : map_) f(k, v);
    }

protected:
    std::unordered_map<uint32_t, uint32_t> map_;  // key -> list (word address)
    TableWords tables_;
    bool published_ = false;
};

class C_UncontMap : public C_ListMap {
public:
    // Maps every member of the counted list (scalar indexes; the first is
    // the group's representative) to the list.
    void AddGroup(uint32_t* list);
    // Each group is written once; every member's address maps to its block
    // {n, n KP_Info addresses}.
    void Publish(IndexWords& out);
};

class C_ImplicitMap : public C_ListMap {
public:
    // Each entry's block {n, n KP_Driver addresses}.
    void Publish(IndexWords& out);
};

// Keyed by a record of one table (an index while elaboration runs, its
// address once published), valued by a number.
template <class V>
class C_KeyedValueMap {
public:
    void Set(uint32_t index, V value) { map_[index] = value; }
    void Clear() {
        map_.clear();
        published_ = false;
    }
    bool Published() const { return published_; }
    size_t Size() const { return map_.size(); }
    void SetTables(const TableWords& t) { tables_ = t; }
    template <class F>
    void ForEach(F f) const {
        for (const auto& [k, v] : map_) f(k, v);
    }

protected:
    V Lookup(const void* record, const uint32_t* table, uint32_t size, V none) const {
        uint32_t word = kpe::WordOf(record);
        uint32_t key = published_ ? word : (word - (table ? *table : 0)) / size;
        auto it = map_.find(key);
        return it == map_.end() ? none : it->second;
    }
    void PublishKeys(const uint32_t* table, uint32_t size) {
        std::unordered_map<uint32_t, V> former;
        former.swap(map_);
        for (const auto& [key, value] : former) map_[(table ? *table : 0) + key * size] = value;
        published_ = true;
    }
    std::unordered_map<uint32_t, V> map_;
    TableWords tables_;
    bool published_ = false;
};

// Implicit signals' time parameters (a signal's two time words).
class C_ImplicitTimeMap : public C_KeyedValueMap<int64_t> {
public:
    // The time of a signal (0 without an entry).
    int64_t Get(const KP_Signal* s) const { return Lookup(s, tables_.signals, sizeof(KP_Signal), 0); }
    void Publish() { PublishKeys(tables_.signals, sizeof(KP_Signal)); }
};

// The hierarchy level of a scalar.
class C_ScalarsHierarchyLevel : public C_KeyedValueMap<int32_t> {
public:
    // The level of a scalar, -1 without an entry.
    int32_t Get(const KP_Info* s) const { return Lookup(s, tables_.scalars, sizeof(KP_Info), -1); }
    void Publish() { PublishKeys(tables_.scalars, sizeof(KP_Info)); }
};

// One updating-side association once published.
struct FunctionConversionInfo4 {
    uint32_t conversion;   // KP_FunctionConversion
    uint32_t firstTarget;  // KP_Info
    uint32_t typeA;        // S_Type
    uint32_t typeB;        // S_Type
};

class C_DrivingFunctionConversion {
public:
    struct Entry {
        uint32_t conversion, driver, typeA, typeB;
    };
    // Stores the entry of a run's first scalar; answers the stored value.
    Entry* Add(uint32_t firstScalar, uint32_t conversion, uint32_t driver, uint32_t typeA, uint32_t typeB);
    // The entry whose key is the greatest not above s, and s's place in its
    // run; null when there is none.
    const KP_FunctionConversion* Get(const KP_Info* s, KP_Driver*& driver, S_Type*& a, S_Type*& b, int& offset) const;
    void Publish();
    void Clear();
    size_t Size() const { return map_.size(); }
    void SetTables(const TableWords& t) { tables_ = t; }

private:
    std::map<uint32_t, Entry, std::greater<uint32_t>> map_;
    TableWords tables_;
    bool published_ = false;
};

class C_UpdatingFunctionConversion {
public:
    // Appends an entry to the list of a run's first actual scalar.
    FunctionConversionInfo4* Add(uint32_t firstScalar, uint32_t conversion, uint32_t formalScalar, uint32_t typeA,
                                 uint32_t typeB);
    // The entries of the run s lies in; null (count 0) when there is none.
    const FunctionConversionInfo4* Get(const KP_Info* s, int& count, int& offset) const;
    void Publish();
    void Clear();
    size_t Size() const { return map_.size(); }
    void SetTables(const TableWords& t) { tables_ = t; }

private:
    std::map<uint32_t, std::vector<FunctionConversionInfo4>, std::greater<uint32_t>> map_;
    TableWords tables_;
    bool published_ = false;
};

// Empties the six maps and marks them not published.
void ClearConversionMaps();
// Gives the six maps the addresses of the model record's words.
void SetMapTables(const KP_MemoryStructure* ms);
// Publishes the six maps in their order (the lists go into sigIndexes).
void PublishMaps(IndexWords& out);

}  // namespace e2

extern e2::C_UncontMap UncontMap;
extern e2::C_ImplicitMap ImplicitMap;
extern e2::C_ImplicitTimeMap ImplicitTimeMap;
extern e2::C_ScalarsHierarchyLevel ScalarsHierarchyLevels;
extern e2::C_DrivingFunctionConversion DrivingFunctionConversion;
extern e2::C_UpdatingFunctionConversion UpdatingFunctionConversion;
