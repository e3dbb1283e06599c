// Run control: the command of the current run, the run-status word that
// simulator control reads, the kernel feature mask (its bits are named in
// kernel/enginecontrol.h) and the switches of the engine's phases.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/enginecontrol.h"

namespace kpe {

// Bits of the run-status word (BSimul::status).
namespace status {
enum : uint32_t { Stopped = 0x04, Finished = 0x08, SignalBreak = 0x100, CodeBreak = 0x1000 };
}

// Bits of the command word.
namespace command {
enum : uint32_t {
    Step = 0x1,        // the step commands (into, over, out)
    RunToTime = 0x24,  // run to the stop time
};
}

// Bits of the run flags.
namespace runflag {
enum : uint16_t {
    ImplicitChanged = 0x08,  // a value changed in an implicit-signal update
};
}

// The run-status word: the host's thread, the simulation thread and the SDF
// thread each change their own bits, so every change is one atomic
// read-modify-write.  Copying (a reset of the engine) copies the value.  The
// host's break bits (StepControl) are such a word too.
struct StatusWord : std::atomic<uint32_t> {
    StatusWord() : std::atomic<uint32_t>(0) {}
    StatusWord(const StatusWord& other) : std::atomic<uint32_t>(other.load()) {}
    StatusWord& operator=(const StatusWord& other) {
        store(other.load());
        return *this;
    }
    using std::atomic<uint32_t>::operator=;
};

struct RunControl {
    uint16_t commandWord = 0;  // command of the current run
    uint16_t runFlags = 0;
    uint32_t valueChanged = 0;       // set when an implicit-signal update stores a new value
    uint32_t activeCommandWord = 0;  // the copy the statement hooks read
    StatusWord runStatus;            // BSimul::status
    uint32_t featureMask = feature::Initial;
    bool elaborationFlag = true;  // set from load until the tables are filled
    bool runtimeErrorFlag = false;
    bool firstRun = true;               // the next run starts with the initialisation pass
    bool postponedInterrupted = false;  // a postponed phase was left unfinished
    bool sliceOutputEnabled = true;     // value changes go to the results output

    bool Stepping() const { return commandWord & command::Step; }
};

// Run-status word operations (simulator control's), on the default engine.
void KP_SetFinished();
void KP_ClearFinished();
void KP_SetBreakpointHit();
void KP_ClearBreakpointHit();
void KP_ClearMatchedSignalBreakpoints();
uint32_t KP_GetKernelFeatures();
uint32_t KP_GetKernelFeatureMode();

}  // namespace kpe
