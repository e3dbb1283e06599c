// Element managers of wait records, wait-on-sensitivity records and
// stimulator elements.
#include "kernel/managers.h"

#include <cstdlib>
#include <new>

#include "../arena.h"
#include "../context.h"

using kpe::ModelArena;
using kpe::Word;

// Carves wait and sensitivity records five at a time from large arena blocks and links each batch
// into the ring of the KP_Process or KP_Info it is for, returning the handle of the batch's first
// record. These records are not given back singly; the manager's destructor releases whole blocks.
// Stimulator elements are instead allocated and freed one by one, and a map keeps track of those
// still held. The transaction manager hands out nothing.
uint32_t KP_OMTransaction::Get(KP_Driver*, uint32_t) { return kNothing; }

namespace {
// Must stay a multiple of 5: CarveFive detects a used-up block by equality, and 10000 records make
// exactly 2000 batches, so nextFree_ lands on blockEnd_.
constexpr uint32_t kRecordsPerBlock = 10000;
constexpr uint32_t kBlockListStep = 100;  // the block list grows by this many entries
}  // namespace

KP_OMWaitBase::KP_OMWaitBase(uint32_t words) : recordWords_(words) {
    perBlock_ = kRecordsPerBlock;
    // Entry 0 holds the capacity, entry 1 the number of blocks in use, and the block addresses
    // start at entry 2.
    blockList_ = static_cast<uint32_t*>(std::calloc(2 + kBlockListStep, sizeof(uint32_t)));
    if (!blockList_) throw std::bad_alloc();
    blockList_[0] = kBlockListStep;
    blockList_[1] = 0;
}

KP_OMWaitBase::~KP_OMWaitBase() {
    if (blockList_) {
        for (uint32_t i = 0; i < blockList_[1]; ++i) ModelArena().Free(kpe::Ptr<void>(blockList_[2 + i]));
        std::free(blockList_);
    }
}

uint32_t* KP_OMWaitBase::CarveFive() {
    if (nextFree_ == blockEnd_) {
        if (blockList_[1] == blockList_[0]) {
            uint32_t cap = blockList_[0] + kBlockListStep;
            auto* nl = static_cast<uint32_t*>(std::calloc(2 + cap, sizeof(uint32_t)));
            if (!nl) throw std::bad_alloc();
            for (uint32_t i = 0; i < 2 + blockList_[1]; ++i) nl[i] = blockList_[i];
            nl[0] = cap;
            std::free(blockList_);
            blockList_ = nl;
        }
        void* block = ModelArena().Allocate(size_t(perBlock_) * recordWords_ * 4);
        uint32_t addr = Word(block);
        blockList_[2 + blockList_[1]] = addr;
        ++blockList_[1];
        // Later blocks leave the base alone, because handles already given out are resolved
        // against it.
        if (blockList_[1] == 1) {
            poolBase_ = addr;
            // The engine reaches records by handle through its copy of the base.
            if (recordWords_ == kWaitRecordWords)
                kpe::engine.waits.waitBase = addr;
            else
                kpe::engine.waits.sensBase = addr;
        }
        nextFree_ = addr;
        blockEnd_ = addr + perBlock_ * recordWords_ * 4;
    }
    uint32_t* first = kpe::Ptr<uint32_t>(nextFree_);
    nextFree_ += 5 * recordWords_ * 4;
    return first;
}

uint32_t KP_OMWait::Get(KP_Process* p) {
    auto* r = reinterpret_cast<KP_Wait*>(CarveFive());
    for (int i = 0; i < 5; ++i) {
        r[i].self = Handle(reinterpret_cast<uint32_t*>(&r[i]));
        if (i < 4) r[i].next = Handle(reinterpret_cast<uint32_t*>(&r[i + 1]));
    }
    // An existing ring is opened between its tail and head to take the batch, so 5 records become
    // 10; waitHead and waitTail are only read here. Without a ring, the batch closes on itself.
    if (p->flags & kproc::OwnsRing) {
        reinterpret_cast<KP_Wait*>(Record(p->waitTail))->next = r[0].self;
        r[4].next = p->waitHead;
    } else {
        r[4].next = r[0].self;
    }
    p->flags |= kproc::OwnsRing;
    return r[0].self;
}

uint32_t KP_OMWaitOnSens::Get(KP_Info* s) {
    auto* r = reinterpret_cast<KP_WaitOnSensRecord*>(CarveFive());
    for (int i = 0; i < 5; ++i) {
        r[i].self = Handle(reinterpret_cast<uint32_t*>(&r[i]));
        // The 0 in the first record is provisional; both branches below overwrite it.
        r[i].prev = i ? r[i - 1].self : 0;
    }
    for (int i = 0; i < 4; ++i) r[i].next = r[i + 1].self;
    if (s->flags & kinfo::OwnsRing) {
        auto* tail = reinterpret_cast<KP_WaitOnSensRecord*>(Record(s->ringTail));
        auto* head = reinterpret_cast<KP_WaitOnSensRecord*>(Record(s->ringHead));
        tail->next = r[0].self;
        r[0].prev = tail->self;
        head->prev = r[4].self;
        r[4].next = head->self;
    } else {
        r[0].prev = r[4].self;
        r[4].next = r[0].self;
    }
    s->flags |= kinfo::OwnsRing;
    return r[0].self;
}

KP_OMStimulator::KP_OMStimulator() : map_(new std::multimap<uint32_t, KP_Stimulator*>()) {}

KP_OMStimulator::~KP_OMStimulator() {
    for (auto& [h, e] : *map_) ModelArena().Free(e);
    delete map_;
}

KP_Stimulator* KP_OMStimulator::NewElement() {
    auto* e = static_cast<KP_Stimulator*>(ModelArena().Allocate(sizeof(KP_Stimulator)));
    e->handle = Word(e);
    map_->emplace(e->handle, e);
    return e;
}

void KP_OMStimulator::ReleaseElement(KP_Stimulator* e) {
    // Must precede the free: the key is read from the element, and an entry left behind would make
    // the destructor free it again.
    map_->erase(e->handle);
    ModelArena().Free(e);
}
