// The engine's operations on the model tables (the struct is public, in
// kernel/modeltables.h): binding them (KP_BindModelTables), the time, the
// owner search of driver lists.
#pragma once

#include <cstdint>

#include "kernel/modeltables.h"

namespace kpe {

// On the default engine's tables.
void KP_BindModelTables();
int64_t KP_GetSimulationTime();
[[nodiscard]] int32_t KP_FindProcessDriver(const KP_Info* info, uint32_t process, unsigned char strict);
[[nodiscard]] uint32_t KP_GetProcessDriver(const KP_Info* info, uint32_t process);

namespace detail {
// The driver of `info` owned by `process` as KP_GetProcessDriver finds it,
// but -1 when there is none (the assignment services use this form).
[[nodiscard]] int32_t LookupProcessDriver(const ModelTables& t, const KP_Info* info, uint32_t process);
}  // namespace detail

}  // namespace kpe
