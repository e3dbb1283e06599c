// The conversion-function and implicit-signal maps.
#include "simprep2/maps.h"

#include <vector>

#include "kernel/words.h"
#include "e2messages.h"

// These maps are shared by the whole program. SetMapTables must come before any lookup or
// publishing, entries are added with table indices, and PublishMaps then turns them into
// addresses.
e2::C_UncontMap UncontMap;
e2::C_ImplicitMap ImplicitMap;
e2::C_ImplicitTimeMap ImplicitTimeMap;
e2::C_ScalarsHierarchyLevel ScalarsHierarchyLevels;
e2::C_DrivingFunctionConversion DrivingFunctionConversion;
e2::C_UpdatingFunctionConversion UpdatingFunctionConversion;

namespace e2 {

namespace {
// Record sizes in bytes. All address arithmetic below rests on them, so they have to change
// together with the record layouts.
constexpr uint32_t kInfoSize = 36, kDriverSize = 56, kConversionSize = 48, kTypeSize = 44;

// The word is read at each call, so a table's base may still change until the maps are published.
// A missing table counts as base 0.
uint32_t Base(const uint32_t* word) { return word ? *word : 0; }
// Base 0x1000, index 3 and size 36 give 0x106C.
uint32_t Address(const uint32_t* word, uint32_t index, uint32_t size) { return Base(word) + index * size; }
// Appends the block {n, the n list members as addresses of a table} and
// answers its address; `block` is working room.
uint32_t AppendAddresses(const uint32_t* list, const uint32_t* table, uint32_t size, IndexWords& out,
                         std::vector<uint32_t>& block) {
    uint32_t n = list[0];
    if (uint64_t(n) + 1 > 0x4FFFFFFF) RaiseMemory();
    block.assign(1, n);
    // The count sits in block[0], so block[k] is the address for list[k]; C_UncontMap::Publish
    // relies on this match.
    for (uint32_t k = 1; k <= n; ++k) block.push_back(Address(table, list[k], size));
    return out.AppendBlock(block.data(), uint32_t(block.size()));
}
// The index of a record of a table from its address.
uint32_t IndexOf(const uint32_t* word, const void* p, uint32_t size) { return (kpe::WordOf(p) - Base(word)) / size; }
}  // namespace

// ---------------------------------------------------------------------------

const uint32_t* C_ListMap::Find(const KP_Info* s) const {
    // Keys are table indices before publishing and addresses after it, so the pointer is converted
    // only in the first case.
    uint32_t key = published_ ? kpe::WordOf(s) : IndexOf(tables_.scalars, s, kInfoSize);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : kpe::Ptr<const uint32_t>(it->second);
}

// Takes the key as it stands, so an index finds its entry only until Publish has replaced the
// keys.
uint32_t* C_ListMap::FindIndex(uint32_t scalar) const {
    auto it = map_.find(scalar);
    return it == map_.end() ? nullptr : kpe::Ptr<uint32_t>(it->second);
}

// Stores just the address of the list, which must stay alive until it is published. A second call
// for the same scalar replaces the first.
void C_ListMap::SetIndex(uint32_t scalar, uint32_t* list) { map_[scalar] = kpe::WordOf(list); }

uint64_t C_ListMap::ListWords() const {
    uint64_t n = 0;
    // Each list counts its members plus one word for the count. A list shared by several scalars
    // is counted once for each, so a group of 3 adds 12 words although it is published as 4.
    for (const auto& [key, list] : map_) n += uint64_t(kpe::Ptr<const uint32_t>(list)[0]) + 1;
    return n;
}

void C_ListMap::Clear() {
    map_.clear();
    published_ = false;
}

// All members of the group lead to the same list. Null lists and counts below 1 when read as
// signed are ignored.
void C_UncontMap::AddGroup(uint32_t* list) {
    if (!list || int32_t(list[0]) < 1) return;
    for (uint32_t k = 1; k <= list[0]; ++k) SetIndex(list[k], list);
}

void C_UncontMap::Publish(IndexWords& out) {
    std::unordered_map<uint32_t, uint32_t> former;
    // The old entries are moved out first, because new keys must not mix with the indices still
    // being walked.
    former.swap(map_);
    std::vector<uint32_t> block;
    for (const auto& [key, word] : former) {
        const uint32_t* list = kpe::Ptr<const uint32_t>(word);
        // A group turns up once per member. If its first member already has an address key, the
        // block has been appended: a group of 3 is written once and skipped twice.
        if (list[0] == 0 || map_.count(Address(tables_.scalars, list[1], kInfoSize))) continue;
        uint32_t at = AppendAddresses(list, tables_.scalars, kInfoSize, out, block);
        for (uint32_t k = 1; k <= list[0]; ++k) map_[block[k]] = at;
    }
    published_ = true;
}

void C_ImplicitMap::Publish(IndexWords& out) {
    std::unordered_map<uint32_t, uint32_t> former;
    former.swap(map_);
    std::vector<uint32_t> block;
    for (const auto& [key, word] : former) {
        // Each scalar gets a block of its own here, with the scalar table giving the key and the
        // driver table the members.
        map_[Address(tables_.scalars, key, kInfoSize)] =
            AppendAddresses(kpe::Ptr<const uint32_t>(word), tables_.drivers, kDriverSize, out, block);
    }
    published_ = true;
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

C_DrivingFunctionConversion::Entry* C_DrivingFunctionConversion::Add(uint32_t firstScalar, uint32_t conversion,
                                                                     uint32_t driver, uint32_t typeA, uint32_t typeB) {
    // A second entry for the same first scalar replaces the earlier one. The returned pointer
    // holds until the map is published or cleared.
    Entry& e = map_[firstScalar];
    e = Entry{conversion, driver, typeA, typeB};
    return &e;
}

const KP_FunctionConversion* C_DrivingFunctionConversion::Get(const KP_Info* s, KP_Driver*& driver, S_Type*& a,
                                                              S_Type*& b, int& offset) const {
    uint32_t key = published_ ? kpe::WordOf(s) : IndexOf(tables_.scalars, s, kInfoSize);
    // Keys descend: the lower bound is the greatest key not above s.
    auto it = map_.lower_bound(key);
    // No entry starts at or below s, and the output arguments are left untouched.
    if (it == map_.end()) return nullptr;
    // Gives the distance in scalars in both states. For a first scalar 10 and s at 12 it is 2, and
    // after publishing 72 bytes divided by 36 is again 2. No length is stored, so a scalar far
    // beyond the first one finds this entry too.
    offset = int(published_ ? (key - it->first) / kInfoSize : key - it->first);
    // The stored words are addresses only after Publish; before that they are still table indices.
    driver = kpe::Ptr<KP_Driver>(it->second.driver);
    a = kpe::Ptr<S_Type>(it->second.typeA);
    b = kpe::Ptr<S_Type>(it->second.typeB);
    return kpe::Ptr<const KP_FunctionConversion>(it->second.conversion);
}

void C_DrivingFunctionConversion::Publish() {
    std::map<uint32_t, Entry, std::greater<uint32_t>> former;
    former.swap(map_);
    for (const auto& [key, e] : former)
        map_[Address(tables_.scalars, key, kInfoSize)] = Entry{
            Address(tables_.funcCalls, e.conversion, kConversionSize), Address(tables_.drivers, e.driver, kDriverSize),
            Address(tables_.types, e.typeA, kTypeSize), Address(tables_.types, e.typeB, kTypeSize)};
    published_ = true;
}

void C_DrivingFunctionConversion::Clear() {
    map_.clear();
    published_ = false;
}

FunctionConversionInfo4* C_UpdatingFunctionConversion::Add(uint32_t firstScalar, uint32_t conversion,
                                                           uint32_t formalScalar, uint32_t typeA, uint32_t typeB) {
    // One first scalar may have several conversions, kept in the order they were added. The
    // returned pointer can become invalid with the next Add for the same scalar, since the vector
    // may grow.
    auto& list = map_[firstScalar];
    list.push_back({conversion, formalScalar, typeA, typeB});
    return &list.back();
}

const FunctionConversionInfo4* C_UpdatingFunctionConversion::Get(const KP_Info* s, int& count, int& offset) const {
    uint32_t key = published_ ? kpe::WordOf(s) : IndexOf(tables_.scalars, s, kInfoSize);
    auto it = map_.lower_bound(key);
    // Here only count is set; offset keeps its former value.
    if (it == map_.end() || it->second.empty()) {
        count = 0;
        return nullptr;
    }
    offset = int(published_ ? (key - it->first) / kInfoSize : key - it->first);
    count = int(it->second.size());
    return it->second.data();
}

void C_UpdatingFunctionConversion::Publish() {
    std::map<uint32_t, std::vector<FunctionConversionInfo4>, std::greater<uint32_t>> former;
    former.swap(map_);
    for (auto& [key, list] : former) {
        auto& to = map_[Address(tables_.scalars, key, kInfoSize)];
        for (const auto& e : list)
            to.push_back({Address(tables_.funcCalls, e.conversion, kConversionSize),
                          Address(tables_.scalars, e.firstTarget, kInfoSize),
                          Address(tables_.types, e.typeA, kTypeSize), Address(tables_.types, e.typeB, kTypeSize)});
    }
    published_ = true;
}

void C_UpdatingFunctionConversion::Clear() {
    map_.clear();
    published_ = false;
}

// ---------------------------------------------------------------------------

void ClearConversionMaps() {
    UncontMap.Clear();
    ImplicitMap.Clear();
    ImplicitTimeMap.Clear();
    ScalarsHierarchyLevels.Clear();
    DrivingFunctionConversion.Clear();
    UpdatingFunctionConversion.Clear();
}

// The maps keep pointers to the base words inside the structure, not the addresses themselves, so
// it has to outlive their use.
void SetMapTables(const KP_MemoryStructure* ms) {
    TableWords t;
    if (ms) {
        t.scalars = &ms->w[msw::Scalars];
        t.drivers = &ms->w[msw::Drivers];
        t.signals = &ms->w[msw::Signals];
        t.funcCalls = &ms->w[msw::FuncCalls];
        t.types = &ms->w[msw::Types];
    }
    UncontMap.SetTables(t);
    ImplicitMap.SetTables(t);
    ImplicitTimeMap.SetTables(t);
    ScalarsHierarchyLevels.SetTables(t);
    DrivingFunctionConversion.SetTables(t);
    UpdatingFunctionConversion.SetTables(t);
}

// Run this once per filling, when the tables have their final addresses. A second run would take
// the addresses for indices and multiply them by the record size.
void PublishMaps(IndexWords& out) {
    UncontMap.Publish(out);
    ImplicitTimeMap.Publish();
    ImplicitMap.Publish(out);
    DrivingFunctionConversion.Publish();
    UpdatingFunctionConversion.Publish();
    ScalarsHierarchyLevels.Publish();
}

}  // namespace e2
