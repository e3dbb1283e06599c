// The module state of elaboration: what the last E2_SimInit was given and
// what model building found, read by the exported queries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "elbfetch/elbfetch.h"
#include "kernel/model.h"

namespace e2 {

// kfFlags bits (the kernel folds the word into its feature mask).
namespace kf {
enum : uint32_t {
    Guard = 0x1,
    ResolutionActive = 0x4,
    Implicit = 0x20,
    Builtin = 0x40,
    Conversion = 0x1000,
    TwoWordScalars = 0x80000,
    UncontPorts = 0x400000,
    Postponed = 0x800000,
    CompositeResolution = 0x1000000,
    ActualConversion = 0x2000000,
    FormalConversion = 0x4000000,
};
}

// A file object that its declaration opened at elaboration: opened again
// under the same name when the initial values are brought back.
struct DeclaredOpen {
    uint32_t object;
    uint32_t kind;
    std::string name;
};

struct ModuleState {
    // The design the last elaboration read, which the queries ask about until
    // E2_Clear: the one the caller gave (e2::Elaborate), or the ELB reader's
    // current design, looked up at every question as the exported functions
    // do (E2_SimInit).
    elbfetch::Design* design = nullptr;
    bool designFromSlot = false;
    KP_MemoryStructure* model = nullptr;
    std::vector<DeclaredOpen> declaredOpens;
    KP_ObjectTotal* totals = nullptr;
    bool skipBusPortValue = false;
    bool postponed = false;
    bool guard = false;
    bool builtin = false;
    int32_t activeResolution = 0;
    uint32_t kfFlags = 0;
    int32_t gates = 0;
    // The variables' initial values were kept for a restart (or there are
    // none).
    bool varInitKept = true;
    // The built-in cells' generics whose value words the later instances of
    // a cell kind share (their records name the words of the first later
    // instance): the shared blocks, {first word, one past the last}, in
    // ascending order; the room at the end of the value table that a writer
    // of such a generic takes its instance's own copy from (`next` on); and
    // each generic so copied, {variable, its shared first word}, for a
    // restart to name the shared words again.
    struct SharedValues {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        uint32_t roomFirst = 0, next = 0, roomEnd = 0;
        std::vector<std::pair<uint32_t, uint32_t>> owned;
    };
    SharedValues sharedValues;
    // The progress meter.
    long progress = 0;
    int32_t progressStep = 0;
    int32_t countdown = 0;
    int32_t reload = 0;
};

// One state, constant-initialized: read without a guard (the walk asks for
// it once an instance, the design queries once a question).
extern constinit ModuleState gModule;
inline ModuleState& Module() { return gModule; }

// The ELB operations over the design of the last elaboration (above).
elbfetch::Reader DesignReader();

// The progress meter: made when `instances` is 2000 or more.
void PrepareProgress(int32_t instances);
// One design-entity instance opened.
void CountProgress();
void SetProgress(int32_t step);
void DestroyProgress();

// Faults that tests inject at the start of model building: a system fault
// (as the operating system's layer reports one), an internal error, an
// exception elaboration does not know.  Memory failures are injected with
// FailAllocationAfter (heaps.h).
enum class InjectedFault { kNone, kSystem, kInternal, kOther };
void InjectFault(InjectedFault f);

// Runs `body` on a thread whose stack holds the recursion of elaboration
// (256 MB) and waits for it; false when no such thread can be had.
bool RunWithLargeStack(const std::function<void()>& body);

// The published maps in the kernel's table layout, given to the engine's
// signal update (and taken back when the model goes).
void HandMapsToKernel();
void ReleaseKernelMaps();

// Installs simprep2's answers to the kernel's design queries.
void InstallDesignQueries();

}  // namespace e2
