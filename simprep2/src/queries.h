// The four instance maps (first table index of each instance -> its ELB
// handle, one map per object class) behind the kernel's object queries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elbfetch/elbfetch.h"

namespace e2 {

class InstanceMapSet {
public:
    // The six base words {variables, signals, processes, files, types,
    // instance index} of a newly recorded instance.
    void Record(ELB_Handle handle, const int32_t* words);
    void Clear();
    int64_t Entries() const;
    // The map of an object kind (20, 49, 61, 79), or null.
    const std::map<int32_t, ELB_Handle>* Of(int32_t kind) const;
    // The floor entry: the greatest key not above index.
    bool Floor(int32_t kind, int32_t index, int32_t* base, ELB_Handle* handle) const;

private:
    std::map<int32_t, ELB_Handle> processes_, signals_, variables_, files_;
};

InstanceMapSet& InstanceMaps();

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
    void Clear() { entries_.clear(); }

private:
    std::vector<std::shared_ptr<const TypeNameEntry>> entries_;
};

TypeNameStore& TypeNames();

}  // namespace e2
