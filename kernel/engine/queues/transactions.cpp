// Transaction pool and the preemption rules of projected waveforms.
#include "transactions.h"

#include <new>

#include "../arena.h"
#include "../context.h"
#include "kernel/enginemessages.h"

namespace kpe {

namespace {
constexpr uint32_t kBlockElements = TransactionPool::kBlockElements;
inline KP_Transaction* T(uint32_t w) { return Ptr<KP_Transaction>(w); }

// Moves the first pooled element of `d` into its next-transaction slot and
// releases the element; clears HasNext when there is none.
inline void PullChainHead(KP_Driver* d) {
    if (d->nextLink) {
        KP_Transaction* e = T(d->nextLink);
        e->CopyTo(d);
        engine.pool.Release(e);
    } else {
        d->flags &= ~uint32_t(kdrv::HasNext);
    }
}

void ReleaseChain(uint32_t first) {
    while (first) {
        KP_Transaction* e = T(first);
        first = e->link;
        engine.pool.Release(e);
    }
}
}  // namespace

KP_Transaction* TransactionPool::New() {
    if (firstFree) {
        KP_Transaction* e = T(firstFree);
        firstFree = e->poolLink;
        return e;
    }
    auto* block = static_cast<KP_Transaction*>(ModelArena().Allocate(sizeof(KP_Transaction) * kBlockElements));
    blocks.push_back(Word(block));
    // Elements 2..100 into the free list: 100 is the head, each names the
    // one before it, element 2's link is null.
    block[1].poolLink = 0;
    for (uint32_t i = 2; i < kBlockElements; ++i) block[i].poolLink = WordOf(&block[i - 1]);
    firstFree = WordOf(&block[kBlockElements - 1]);
    return &block[0];
}

void TransactionPool::Release(KP_Transaction* t) {
    t->poolLink = firstFree;
    firstFree = WordOf(t);
}

void TransactionPool::Free() {
    for (uint32_t b : blocks) ModelArena().Free(Ptr<void>(b));
    blocks.clear();
    firstFree = 0;
}

bool KP_InitTransactionPool() {
    TransactionPool& pool = engine.pool;
    pool.blocks.clear();
    pool.firstFree = 0;
    try {
        pool.blocks.reserve(1000);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

KP_Transaction* KP_NewTransaction() { return engine.pool.New(); }

void KP_ReleaseTransaction(KP_Transaction* t) { engine.pool.Release(t); }

void KP_FreeTransactionPool() { engine.pool.Free(); }

unsigned char Transport(KP_Driver* d, int64_t t) {
    if (d->nextTime >= t) {
        KP_CheckScheduler(d->flags & kdrv::HasNext);
        ReleaseChain(d->nextLink);
        d->nextLink = 0;
        d->flags &= ~uint32_t(kdrv::HasNext);
        return 1;
    }
    uint32_t* link = &d->nextLink;
    while (*link && T(*link)->time < t) link = &T(*link)->link;
    uint32_t cut = *link;
    *link = 0;
    ReleaseChain(cut);
    return (d->flags & kdrv::HasNext) ? 0 : 1;
}

namespace {
// The rejection step.  Equal(lo, hi) says whether a pending value equals the
// new value.
template <class Eq>
bool RejectStep(KP_Driver* d, int64_t windowStart, Eq equal) {
    // Walk W = next transaction, then the chain.  Positions: 0 the inline
    // slot, then chain elements.
    bool fIsInline;
    uint32_t* fLink = nullptr;  // link word that points at F when F is pooled
    if (d->nextTime >= windowStart) {
        fIsInline = true;
    } else {
        fIsInline = false;
        fLink = &d->nextLink;
        while (*fLink && T(*fLink)->time < windowStart) fLink = &T(*fLink)->link;
        if (!*fLink) return true;  // F is none: nothing in the window
    }
    // K: first of the final run with the new value, from F on.
    // kIsInline: K is the inline slot; k: pooled element of K (0 none).
    bool kIsInline = false;
    uint32_t k = 0;
    bool haveK = false;
    if (fIsInline) {
        if (equal(d->nextLo, d->nextHi)) {
            kIsInline = true;
            haveK = true;
        }
        for (uint32_t e = d->nextLink; e; e = T(e)->link) {
            if (equal(T(e)->valueLo, T(e)->valueHi)) {
                if (!haveK) {
                    haveK = true;
                    kIsInline = false;
                    k = e;
                }
            } else {
                haveK = false;
                kIsInline = false;
                k = 0;
            }
        }
    } else {
        for (uint32_t e = *fLink; e; e = T(e)->link) {
            if (equal(T(e)->valueLo, T(e)->valueHi)) {
                if (!haveK) {
                    haveK = true;
                    k = e;
                }
            } else {
                haveK = false;
                k = 0;
            }
        }
    }
    if (fIsInline) {
        if (haveK && kIsInline) return false;  // nothing deleted
        // Delete the inline slot and every pooled element before K.
        uint32_t e = d->nextLink;
        while (e && e != k) {
            uint32_t nx = T(e)->link;
            engine.pool.Release(T(e));
            e = nx;
        }
        d->nextLink = k;  // K or none
        PullChainHead(d);
        return true;
    }
    // F pooled: delete from F up to K.
    uint32_t e = *fLink;
    while (e && e != k) {
        uint32_t nx = T(e)->link;
        engine.pool.Release(T(e));
        e = nx;
    }
    *fLink = k;
    return true;
}
}  // namespace

bool KP_RejectPulses4Bytes(KP_Driver* d, const int32_t* value, unsigned char, int64_t windowStart) {
    uint32_t v = uint32_t(*value);
    return RejectStep(d, windowStart, [v](uint32_t lo, uint32_t) { return lo == v; });
}

bool KP_RejectPulses(KP_Driver* d, const int64_t* value, unsigned char, int64_t windowStart) {
    uint32_t vlo = uint32_t(uint64_t(*value)), vhi = uint32_t(uint64_t(*value) >> 32);
    // The value of a 4-byte scalar is its low word, whatever a service left
    // in the high word.
    if (engine.tables.infos[d->info].flags & kinfo::OneWord)
        return RejectStep(d, windowStart, [vlo](uint32_t lo, uint32_t) { return lo == vlo; });
    return RejectStep(d, windowStart, [vlo, vhi](uint32_t lo, uint32_t hi) { return lo == vlo && hi == vhi; });
}

unsigned char Inertial4Bytes(KP_Driver* d, const int32_t* value, unsigned char nullFlag, int64_t t) {
    Transport(d, t);
    if (!(d->flags & kdrv::HasNext)) return 1;
    return KP_RejectPulses4Bytes(d, value, nullFlag, 0) ? 1 : 0;
}

unsigned char Inertial(KP_Driver* d, const int64_t* value, unsigned char nullFlag, int64_t t) {
    Transport(d, t);
    if (!(d->flags & kdrv::HasNext)) return 1;
    return KP_RejectPulses(d, value, nullFlag, 0) ? 1 : 0;
}

unsigned char Reject(KP_Driver* d, const int64_t* value, unsigned char nullFlag, int64_t t, int64_t rejectTime) {
    Transport(d, t);
    if (!(d->flags & kdrv::HasNext)) return 1;
    return KP_RejectPulses(d, value, nullFlag, t - rejectTime + engine.clock.now) ? 1 : 0;
}

void KP_RetireTransactionsUpTo(KP_Driver* d, int64_t t) {
    while ((d->flags & kdrv::HasNext) && d->nextTime <= t) {
        d->flags = (d->flags & ~uint32_t(kdrv::CurrentNull)) | (d->nextFlags & kTransactionFlagBits);
        d->curLo = d->nextLo;
        d->curHi = d->nextHi;
        PullChainHead(d);
    }
}

void KP_RetireTransaction(KP_Driver* d) {
    d->curLo = d->nextLo;
    d->curHi = d->nextHi;
    d->flags = (d->flags & ~uint32_t(kdrv::CurrentNull)) | (d->nextFlags & kTransactionFlagBits);
    PullChainHead(d);
}

}  // namespace kpe

// ---------------------------------------------------------------------------
// KP_Transaction members
// ---------------------------------------------------------------------------
KP_Transaction::KP_Transaction(uint32_t timeLo, uint32_t timeHi, uint32_t valLo, uint32_t valHi, unsigned char nullFlag,
                               uint32_t sourcePosition) {
    time = int64_t(uint64_t(timeLo) | (uint64_t(timeHi) << 32));
    valueLo = valLo;
    valueHi = valHi;
    flags = nullFlag ? kNullTransaction : 0;
    link = 0;
    source = sourcePosition;
}

KP_Transaction& KP_Transaction::operator=(const KP_Transaction& src) {
    time = src.time;
    valueLo = src.valueLo;
    valueHi = src.valueHi;
    flags = src.flags & kTransactionFlagBits;
    link = src.link;
    source = src.source;
    return *this;
}

void KP_Transaction::CopyTo(KP_Driver* d) const {
    d->nextTime = time;
    d->nextLo = valueLo;
    d->nextHi = valueHi;
    d->nextFlags = flags & kTransactionFlagBits;
    d->nextLink = link;
    d->nextSource = source;
}

void KP_Transaction::operator delete(void* element) {
    kpe::KP_ReleaseTransaction(static_cast<KP_Transaction*>(element));
}
