// Stimulators in the kernel: a scalar signal follows a stimulus (formula,
// clock, counter, custom replay of an event stream) of wiretools.  Each
// stimulated scalar gets a stimulator element of the model's manager, which
// the engine queues and applies (kernel/engine/signals/stimulators.h): it
// overrides, deposits or drives the scalar.  Control sets up the element
// with its first value and answers the engine's question for each next
// event from the stimulus.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel/model.h"
#include "typerecords.h"
#include "wiretools/stimulus.h"

namespace kpc {

// What the kernel keeps beside each stimulator element.
struct Stimulator {
    KP_Stimulator* element = nullptr;
    std::unique_ptr<wtools::CStimulus> stimulus;
    TypeRef type;
    uint32_t savedFlags = 0;  // the scalar's flags before the stimulator
};


// Stimulator kinds (the strengths of the stimulator information strings).
namespace stimkind {
enum : uint16_t { Override = 1, Deposit = 8, Drive = 16, Default = 512 };
}

int KP_SetStimulator(const char* path, const char* formula, int64_t time, uint16_t kind);
int KP_DeleteStimulator(const char* path);
// 1 removed, 0 refused (no stimulator on the scalar).  `release`: the
// scalar goes back to its drivers at once (not when a new stimulator
// replaces this one).
int KP_DeleteScalarStimulator(uint32_t scalar, bool release = true);
void KP_DeleteAllStimulators();
// Forgets every stimulator without touching the model (a restart, whose
// manager is emptied wholesale).
void KP_ForgetStimulators();
bool KP_GetCurrentScalarForcingValue(int64_t* value, bool& oneWord, int scalar);
// The engine's question: the stimulus's next change after `after`.
bool NextStimulusEvent(const KP_Stimulator* element, int64_t after, int64_t* time, uint64_t* value);
size_t StimulatorCount();

}  // namespace kpc
