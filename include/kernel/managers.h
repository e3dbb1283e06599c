// Element managers: the objects that hand out the run-time records that
// elaboration does not lay out (wait records, wait-on-sensitivity records,
// stimulator elements).  Elaboration constructs them inside the model record;
// the kernel reaches them through its words 9 to 12.
#pragma once

#include <cstdint>
#include <map>

#include "kernel/model.h"
#include "kernel/words.h"

class KP_ObjectManager {
public:
    KP_ObjectManager() = default;
    ~KP_ObjectManager() = default;

protected:
    uint32_t nextFree_ = 0;  // arena address of the next free record
    uint32_t blockEnd_ = 0;  // end of the current block
    uint32_t perBlock_ = 0;  // records per block
};

// Words of a KP_Wait and of a wait-on-sensitivity record.
constexpr uint32_t kWaitRecordWords = sizeof(KP_Wait) / 4;
constexpr uint32_t kSensRecordWords = sizeof(KP_WaitOnSensRecord) / 4;

class KP_OMTransaction : public KP_ObjectManager {
public:
    static constexpr uint32_t kNothing = 0xFFFFFFFF;
    // Hands out nothing (kNothing): transactions come from the transaction pool.
    uint32_t Get(KP_Driver* driver, uint32_t unused);
};

// Shared body of the two wait managers.  Records are named by handles, their
// byte offsets (modulo 2^32) from the manager's first block.
class KP_OMWaitBase : public KP_ObjectManager {
public:
    explicit KP_OMWaitBase(uint32_t recordWords);
    ~KP_OMWaitBase();
    KP_OMWaitBase(const KP_OMWaitBase&) = delete;
    KP_OMWaitBase& operator=(const KP_OMWaitBase&) = delete;
    uint32_t BlockCount() const { return blockList_ ? blockList_[1] : 0; }
    uint32_t BlockCapacity() const { return blockList_ ? blockList_[0] : 0; }
    uint32_t PoolBase() const { return poolBase_; }
    // Address of the record a handle names.
    uint32_t* Record(uint32_t handle) const { return kpe::Ptr<uint32_t>(poolBase_ + handle); }

protected:
    // Carves five records; returns the address of the first.
    uint32_t* CarveFive();
    uint32_t Handle(const uint32_t* rec) const { return kpe::WordOf(rec) - poolBase_; }
    uint32_t recordWords_;
    uint32_t* blockList_ = nullptr;  // {capacity, count, block addresses...}
    uint32_t poolBase_ = 0;
};

class KP_OMWait : public KP_OMWaitBase {
public:
    KP_OMWait() : KP_OMWaitBase(kWaitRecordWords) {}
    // Five new KP_Wait records spliced into the process's wait ring; returns
    // the first one's handle.
    uint32_t Get(KP_Process* p);
};

class KP_OMWaitOnSens : public KP_OMWaitBase {
public:
    KP_OMWaitOnSens() : KP_OMWaitBase(kSensRecordWords) {}
    uint32_t Get(KP_Info* s);
};

class KP_OMStimulator : public KP_ObjectManager {
public:
    KP_OMStimulator();
    ~KP_OMStimulator();
    KP_OMStimulator(const KP_OMStimulator&) = delete;
    KP_OMStimulator& operator=(const KP_OMStimulator&) = delete;
    KP_Stimulator* NewElement();
    void ReleaseElement(KP_Stimulator* e);
    static KP_Stimulator* GiveElement(uint32_t handle) { return kpe::Ptr<KP_Stimulator>(handle); }
    size_t Size() const { return map_->size(); }
    bool Holds(uint32_t handle) const { return map_->count(handle) != 0; }

private:
    std::multimap<uint32_t, KP_Stimulator*>* map_;
};

// Run-to-line target (the stepping layer fills it in).
class KP_GoToLine {
public:
    uint32_t file = 0;
    uint32_t line = 0;
};
