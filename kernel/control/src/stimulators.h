// Stimulators in the kernel: a scalar signal follows a stimulus (formula,
// clock, counter, custom replay of an event stream) of wiretools.  Each
// stimulated scalar gets a stimulator element of the model's manager, laid
// out like a driver so that the engine's time queues and update steps take
// it as one: its value is due at the stimulus's event times.  The kernel
// keeps every element fed one event ahead of the current time from the
// results output's time advance, so the engine always finds the next
// stimulus event in its queues.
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
    bool exhausted = false;   // the stimulus has no further event
};


// Stimulator kinds (the strengths of the stimulator information strings).
namespace stimkind {
enum : uint16_t { Override = 1, Deposit = 8, Drive = 16, Default = 512 };
}

int KP_SetStimulator(const char* path, const char* formula, int64_t time, uint16_t kind);
int KP_DeleteStimulator(const char* path);
// 1 removed, 0 refused (no stimulator on the scalar).
int KP_DeleteScalarStimulator(uint32_t scalar);
void KP_DeleteAllStimulators();
// Forgets every stimulator without touching the model (a restart, whose
// manager is emptied wholesale).
void KP_ForgetStimulators();
bool KP_GetCurrentScalarForcingValue(int64_t* value, bool& oneWord, int scalar);
// Schedules each stimulator's events up to one after `now`.
void FeedStimulators(int64_t now);
size_t StimulatorCount();

}  // namespace kpc
