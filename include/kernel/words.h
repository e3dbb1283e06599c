// The one place where a 32-bit record word becomes a typed pointer and back.
// Record words hold addresses inside the model arena, which lies below 4 GB,
// so the conversion is an identity on the address.  kpe::Word() (arena.h)
// is the checked form used where an address is first stored.
#pragma once

#include <cstdint>

namespace kpe {

template <class T>
inline T* Ptr(uint32_t word) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// Unchecked: for pointers that were read from a record word or an arena
// table a moment before (the cycle's hot paths).
inline uint32_t WordOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace kpe
