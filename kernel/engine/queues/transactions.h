// The transaction pool (pooled elements of projected waveforms, in blocks of
// 100 in the model arena) and the preemption rules of the delay mechanisms.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/model.h"
#include "kernel/enginecontrol.h"

namespace kpe {

struct TransactionPool {
    static constexpr uint32_t kBlockElements = 100;
    uint32_t firstFree = 0;        // arena address of the first free element
    std::vector<uint32_t> blocks;  // arena addresses of the blocks

    KP_Transaction* New();
    void Release(KP_Transaction* t);
    // Gives every block back to the arena.
    void Free();
};

// On the default engine's pool (made and given back by kernel/enginecontrol.h's
// KP_InitTransactionPool and KP_FreeTransactionPool).
KP_Transaction* KP_NewTransaction();
void KP_ReleaseTransaction(KP_Transaction* t);

// Preemption at absolute time t (the rules of transport, inertial and
// reject delay); 1 when the driver has no next transaction left.
unsigned char Transport(KP_Driver* driver, int64_t t);
unsigned char Inertial4Bytes(KP_Driver* driver, const int32_t* value, unsigned char nullFlag, int64_t t);
unsigned char Inertial(KP_Driver* driver, const int64_t* value, unsigned char nullFlag, int64_t t);
unsigned char Reject(KP_Driver* driver, const int64_t* value, unsigned char nullFlag, int64_t t, int64_t rejectTime);
bool KP_RejectPulses4Bytes(KP_Driver* driver, const int32_t* value, unsigned char nullFlag, int64_t windowStart);
bool KP_RejectPulses(KP_Driver* driver, const int64_t* value, unsigned char nullFlag, int64_t windowStart);

// Retirement: the next transaction becomes the current value.
void KP_RetireTransaction(KP_Driver* d);

}  // namespace kpe
