// The package chain: what elaboration and the kernel's code linker share
// about package code.  Package code is linked once and reused, but
// elaboration's tables move when they grow, which invalidates the addresses
// linked into it; the chain records the packages in elaboration order with a
// mark "linked against the current tables", the flag that a table has moved,
// the handles of package objects, and the table beginnings, counts and
// nesting level that decide whether an object handle may be bound yet.
//
// Before it runs code the kernel does: if HasReallocationOfSimprep2Objects-
// Occured() then SetAllPackagesNotUpdated(); it links each package i whose
// mark is clear and whose entry is not -1 and calls SetUpdated(i); then it
// links globalEntry's code when that is not -1.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "kernel/model.h"
#include "simprep2/records.h"

namespace e2 {
class C_E2_Model;
}

class MPackagesChain {
public:
    using Handles = std::set<uint32_t>;

    MPackagesChain() = default;
    // Copies share the containers (as copying the old record's words did).
    MPackagesChain(const MPackagesChain&) = default;
    MPackagesChain& operator=(const MPackagesChain&) = default;

    // Fresh containers; globalEntry := -1.  Containers of an earlier Create
    // are freed first.
    void Create();
    // Frees the containers; flags, counts and beginnings stay.
    void Clear();
    void SetE2Model(e2::C_E2_Model* model) { model_ = model; }
    e2::C_E2_Model* Model() const { return model_; }

    // The chain of packages.
    void Add(int32_t entry);
    int32_t GetSize() const;
    int32_t operator[](int32_t i) const { return (*packages_)[size_t(i)].first; }
    bool IsUpdated(int32_t i) const { return (*packages_)[size_t(i)].second; }
    void SetUpdated(int32_t i) { (*packages_)[size_t(i)].second = true; }
    void SetAllPackagesNotUpdated();
    bool HasReallocationOfSimprep2ObjectsOccured() const { return reallocationOccured_; }
    void SetReallocationOfSimprep2ObjectsOccured() { reallocationOccured_ = true; }

    // Object sets.
    void AddUpdatedObject(uint32_t handle);
    void AddUpdatedObjectToInstance(uint32_t) {}
    void ClearInstanceObjects() {}
    void DisplayAllUpdatedObjects() {}
    void AddUpdatedObjectToInstanceGenericsAndPorts(uint32_t handle);
    void ClearInstanceObjectsWithGenericsAndPorts();
    bool MayThisObjectBeUpdated(uint32_t handle) const;
    bool MayThisObjectBeUpdatedAmongAllObjects(uint32_t handle);
    bool MayThisObjectBeUpdatedAmongAllObjects(uint32_t handle, const MachineState* state);
    bool isComponentObjectExist(uint32_t handle) const;

    void SetCurrentObjectsAbsoluteCounts(int32_t signals, int32_t variables, int32_t files, int32_t types);
    void SetTablesBeginnings(uint32_t signals, uint32_t variables, uint32_t files, uint32_t types);
    void SetNestingLevel(int32_t n) { nestingLevel_ = n; }

    // Flags.
    void SetIsGenForBeforeAddInstance(bool on) { genFor_ = on; }
    bool IsUpInstanceGenFor() const { return genFor_; }
    void ClearGenFor() { genFor_ = false; }
    void SetNewElb() { newElb_ = true; }
    void ClearNewElb() { newElb_ = false; }
    bool IsNewElb() const { return newElb_; }
    void SetUpdatingComponentObjects() { updatingComponentObjects_ = true; }
    void ClearUpdatingComponentObjects() { updatingComponentObjects_ = false; }
    // Always false, whatever the flag holds (the kernel relies on it).
    bool IsUpdatingComponentObjects() const { return false; }

    // For inspection and tests.
    const Handles* RefusedObjects() const { return refusedObjects_; }
    const Handles* UpdatedObjects() const { return updatedObjects_; }
    const Handles* PackageObjects() const { return packageObjects_; }
    int32_t NestingLevel() const { return nestingLevel_; }
    bool Created() const { return packages_ != nullptr; }

private:
    e2::C_E2_Model* model_ = nullptr;
    std::vector<std::pair<int32_t, bool>>* packages_ = nullptr;
    Handles* packageObjects_ = nullptr;
    Handles* updatedObjects_ = nullptr;
    Handles* refusedObjects_ = nullptr;
    Handles* instanceObjects_ = nullptr;
    Handles* instanceGenericsAndPortsObjects_ = nullptr;
    bool reallocationOccured_ = true;
    bool genFor_ = false;
    bool newElb_ = false;
    bool updatingComponentObjects_ = false;
    int32_t absoluteCounts_[4] = {0, 0, 0, 0};
    uint32_t tablesBeginnings_[4] = {0, 0, 0, 0};
    int32_t nestingLevel_ = 0;
};

// The one chain, and the code entry of the unit being elaborated (-1: none).
extern MPackagesChain mPackagesChain;
extern int32_t globalEntry;

namespace e2 {
// The record count of a component-scope table of the model (kind 0x200000
// constants and variables, 0x300000 signals, 0x400000 types), -1 for others.
int32_t ComponentTableCount(const C_E2_Model* model, uint32_t kind);
}  // namespace e2
