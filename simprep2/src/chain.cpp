// The package chain.
#include "simprep2/chain.h"

#include "kernel/words.h"

MPackagesChain mPackagesChain;
int32_t globalEntry = -1;

namespace {
// Record sizes of the four tables, in the order of the counts.
constexpr uint32_t kRecordSize[4] = {12, 8, 12, 44};  // signals, variables, files, types

bool InSet(const MPackagesChain::Handles* s, uint32_t h) { return s && s->count(h) != 0; }
}  // namespace

void MPackagesChain::Create() {
    // Containers of an earlier Create would be lost otherwise.
    Clear();
    globalEntry = -1;
    packages_ = new std::vector<std::pair<int32_t, bool>>;
    packageObjects_ = new Handles;
    updatedObjects_ = new Handles;
    refusedObjects_ = new Handles;
    instanceObjects_ = new Handles;
    instanceGenericsAndPortsObjects_ = new Handles;
}

void MPackagesChain::Clear() {
    delete packages_;
    delete packageObjects_;
    delete updatedObjects_;
    delete refusedObjects_;
    delete instanceObjects_;
    delete instanceGenericsAndPortsObjects_;
    packages_ = nullptr;
    packageObjects_ = updatedObjects_ = refusedObjects_ = nullptr;
    instanceObjects_ = instanceGenericsAndPortsObjects_ = nullptr;
}

void MPackagesChain::Add(int32_t entry) {
    if (!packages_) Create();
    packages_->push_back({entry, false});
    packageObjects_->clear();
}

int32_t MPackagesChain::GetSize() const { return packages_ ? int32_t(packages_->size()) : 0; }

void MPackagesChain::SetAllPackagesNotUpdated() {
    if (packages_)
        for (auto& p : *packages_) p.second = false;
    reallocationOccured_ = false;
}

void MPackagesChain::AddUpdatedObject(uint32_t handle) {
    if (!packages_) Create();
    packageObjects_->insert(handle);
    updatedObjects_->insert(handle);
}

void MPackagesChain::AddUpdatedObjectToInstanceGenericsAndPorts(uint32_t handle) {
    if (!packages_) Create();
    instanceGenericsAndPortsObjects_->insert(handle);
}

void MPackagesChain::ClearInstanceObjectsWithGenericsAndPorts() {
    if (!instanceGenericsAndPortsObjects_) return;
    for (uint32_t h : *instanceGenericsAndPortsObjects_) instanceObjects_->erase(h);
    instanceGenericsAndPortsObjects_->clear();
}

bool MPackagesChain::MayThisObjectBeUpdated(uint32_t handle) const {
    return !packageObjects_ || packageObjects_->empty() || packageObjects_->count(handle) != 0;
}

bool MPackagesChain::MayThisObjectBeUpdatedAmongAllObjects(uint32_t handle) {
    // Class 6 (bits 24 and 25 set, bit 23 clear) may always be bound.
    if (((handle >> 23) & 7) == 6) return true;
    if (!packages_) Create();
    if (InSet(updatedObjects_, handle)) {
        refusedObjects_->erase(handle);
        return true;
    }
    refusedObjects_->insert(handle);
    return false;
}

bool MPackagesChain::MayThisObjectBeUpdatedAmongAllObjects(uint32_t handle, const MachineState* state) {
    if (MayThisObjectBeUpdatedAmongAllObjects(handle)) return true;
    // The existence test.
    int32_t level = int32_t(handle >> 26);
    uint32_t index = handle & 0xFFFFF;
    if (level != int32_t(e2::kComponentLevel) && level > nestingLevel_) return false;
    if (!state || !state->w[e2::mstate::Frame]) return false;
    const uint32_t* frame = kpe::Ptr<const uint32_t>(state->w[e2::mstate::Frame]);
    uint32_t r = frame[level];
    if (!r) return false;
    // The record's words are signals, constants-variables, files, types.
    int which;
    switch (handle & e2::oclass::Mask) {
    case e2::oclass::File: which = 2; break;
    case e2::oclass::ConstVar:
    case e2::oclass::AccessVar: which = 1; break;
    case e2::oclass::Signal: which = 0; break;
    case e2::oclass::Type: which = 3; break;
    default: return false;
    }
    uint32_t base = kpe::Ptr<const uint32_t>(r)[which];
    if (!base) return false;
    if (level == int32_t(e2::kComponentLevel)) return isComponentObjectExist(handle);
    int64_t first = (int64_t(base) - int64_t(tablesBeginnings_[which])) / int64_t(kRecordSize[which]);
    return first + int64_t(index) < int64_t(absoluteCounts_[which]);
}

bool MPackagesChain::isComponentObjectExist(uint32_t handle) const {
    if (!model_) return false;
    uint32_t kind = handle & e2::oclass::Mask;
    if (kind != e2::oclass::ConstVar && kind != e2::oclass::Signal && kind != e2::oclass::Type) return false;
    int64_t count = e2::ComponentTableCount(model_, kind);
    return int64_t(handle & 0xFFFFF) <= count - 1;
}

void MPackagesChain::SetCurrentObjectsAbsoluteCounts(int32_t signals, int32_t variables, int32_t files, int32_t types) {
    absoluteCounts_[0] = signals;
    absoluteCounts_[1] = variables;
    absoluteCounts_[2] = files;
    absoluteCounts_[3] = types;
}

void MPackagesChain::SetTablesBeginnings(uint32_t signals, uint32_t variables, uint32_t files, uint32_t types) {
    tablesBeginnings_[0] = signals;
    tablesBeginnings_[1] = variables;
    tablesBeginnings_[2] = files;
    tablesBeginnings_[3] = types;
}
