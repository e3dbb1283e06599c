// Run control: the command of the current run, the run-status word that
// simulator control reads, the kernel feature mask and the switches of the
// engine's phases.
#pragma once

#include <atomic>
#include <cstdint>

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

// Bits of the kernel feature mask: what the design and the run use.  The
// mask selects the cycle variant.
namespace feature {
enum : uint32_t {
    Guard = 0x1,               // a guard process exists
    Cosim = 0x2,               // co-simulated components with signals
    Resolved = 0x4,            // a resolved scalar exists
    Deposit = 0x8,             // a deposit stimulus was set
    SignalBreakpoints = 0x10,  // a signal breakpoint was set
    Builtin = 0x40,            // the design has built-in processes
    // The design has implicit signals.  Their zero-delay transactions are
    // queued only by the general variant's post-cycle step, so no
    // specialised row admits this bit.
    ImplicitSignals = 0x100,
    Traced = 0x400,        // a signal was put under trace
    Wide = 0x80000,        // a scalar has a 64-bit value
    Stimulators = 0x200000,  // a stimulator was set
    Postponed = 0x800000,    // a postponed process exists
    UpdatingConversion = 0x2000000,
    DrivingConversion = 0x4000000,
    ConversionMode = 0x6000000,
    VariantBits = 0x07FFFFFF,  // the bits the variant table looks at
    Initial = 0x172200,        // set at initialisation, always present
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
void KP_SetStopped();
void KP_SetFinished();
void KP_ClearFinished();
void KP_SetBreakpointHit();
void KP_ClearBreakpointHit();
void KP_ClearMatchedSignalBreakpoints();
uint32_t KP_GetKernelFeatures();
uint32_t KP_GetKernelFeatureMode();

}  // namespace kpe
