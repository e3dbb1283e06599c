// The driving value of one resolved scalar on demand, before the simulation
// runs (while initial values are computed): the driving-value pass without
// events, implicit signals or process activation, for that scalar alone.
#pragma once

#include <cstdint>

#include "kernel/model.h"

// `indexLists` replaces the model's index-list table (the scalar's driver
// list is found there) and stays in place; `context` is the elaboration's
// instance context and `recordLimit` the number of code records that exist.
// False when the driving-value queue is not empty (nothing is changed),
// when the resolution function ended in a run-time error or could not run,
// or when a fatal error ended the pass (run-status bit 0x04 is then set).
bool RunScheduleProcressesFromResolutionFunctionDontUpdateImplicitsAndEvents(KP_Info* scalar, uint32_t* indexLists,
                                                                             MachineState* context,
                                                                             int32_t recordLimit);
