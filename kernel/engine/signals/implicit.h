// Implicit signals: S'STABLE(T), S'QUIET(T), S'DELAYED(T) and S'TRANSACTION
// follow every update of their prefix, at once or through transactions on
// their own drivers.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

// Kinds of implicit signal (KP_Signal flags 0x780).
namespace implicitkind {
enum : uint32_t { Stable = 0x80, Quiet = 0x100, Delayed = 0x200, Transaction = 0x400 };
}

// On the default engine.
void KP_UpdateImplicitSignals(uint32_t prefixValueIndex, KP_Info* prefix);
void KP_UpdateStableSignal(uint32_t signal, uint32_t prefixValueIndex, KP_Info* prefix, KP_Driver* d);
void KP_UpdateQuietSignal(uint32_t signal, uint32_t prefixValueIndex, KP_Info* prefix, KP_Driver* d);
void KP_UpdateDelayedSignal(uint32_t signal, uint32_t prefixValueIndex, KP_Info* prefix, KP_Driver* d);
void KP_UpdateTransactionSignal(uint32_t signal, uint32_t prefixValueIndex, KP_Driver* d);
// Stores a value without event bookkeeping: into each scalar of `list`
// ({count, KP_Info addresses}) or at `valueIndex`; sets the run flag 0x08
// and the value-changed word on a change.
void KP_UpdateSignalValue(const KP_Info* s, uint32_t valueIndex, uint32_t lo, uint32_t hi, const uint32_t* list);
// The due transaction of an implicit signal's driver becomes its value now.
void KP_ApplyImplicitTransaction(KP_Driver* d, KP_Info* i);
void KP_ApplyEffectiveValue(KP_Driver* d, KP_Info* i);

}  // namespace kpe
