// Element managers of wait records, wait-on-sensitivity records and
// stimulator elements.
#include "kernel/managers.h"

#include <cstdlib>
#include <new>

#include "../engine.h"

using kpe::ModelArena;
using kpe::Word;

uint32_t KP_OMTransaction::Get(KP_Driver*, uint32_t) { return 0xFFFFFFFF; }

KP_OMWaitBase::KP_OMWaitBase(uint32_t words) : recordWords(words) {
    perBlock = 10000;
    blockList = static_cast<uint32_t*>(std::calloc(2 + 100, sizeof(uint32_t)));
    if (!blockList) throw std::bad_alloc();
    blockList[0] = 100;
    blockList[1] = 0;
}

KP_OMWaitBase::~KP_OMWaitBase() {
    if (blockList) {
        for (uint32_t i = 0; i < blockList[1]; ++i) ModelArena().Free(kpe::Ptr<void>(blockList[2 + i]));
        std::free(blockList);
    }
}

uint32_t* KP_OMWaitBase::CarveFive() {
    if (nextFree == blockEnd) {
        if (blockList[1] == blockList[0]) {
            uint32_t cap = blockList[0] + 100;
            auto* nl = static_cast<uint32_t*>(std::calloc(2 + cap, sizeof(uint32_t)));
            if (!nl) throw std::bad_alloc();
            for (uint32_t i = 0; i < 2 + blockList[1]; ++i) nl[i] = blockList[i];
            nl[0] = cap;
            std::free(blockList);
            blockList = nl;
        }
        void* block = ModelArena().Allocate(size_t(perBlock) * recordWords * 4);
        uint32_t addr = Word(block);
        blockList[2 + blockList[1]] = addr;
        ++blockList[1];
        if (blockList[1] == 1) {
            poolBase = addr;
            if (recordWords == 7)
                kpe::g.waitPoolBase = addr;
            else
                kpe::g.sensPoolBase = addr;
        }
        nextFree = addr;
        blockEnd = addr + perBlock * recordWords * 4;
    }
    uint32_t* first = kpe::Ptr<uint32_t>(nextFree);
    nextFree += 5 * recordWords * 4;
    return first;
}

uint32_t KP_OMWait::Get(KP_Process* p) {
    auto* r = reinterpret_cast<KP_Wait*>(CarveFive());
    for (int i = 0; i < 5; ++i) {
        r[i].self = Handle(reinterpret_cast<uint32_t*>(&r[i]));
        if (i < 4) r[i].next = Handle(reinterpret_cast<uint32_t*>(&r[i + 1]));
    }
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
    map_->erase(e->handle);
    ModelArena().Free(e);
}
