// Built-in processes: binding a process with flag 0x4000 to the kernel's
// implementation and running it as an ordinary function, and the data areas
// of processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include "kernel/enginecontrol.h"

namespace kpe {

// Link codes of the code records that start a built-in process's unit.
namespace linkcode {
constexpr uint32_t kUnitHeader = 0xF4D5;
constexpr uint32_t kBlockHeader = 0xF5D5;      // a block header: its record count in arg2
constexpr uint32_t kBuiltinProcess = 0x130D5;  // the built-in process record: its number in arg1
}  // namespace linkcode

// Built-in process body: an ordinary function without arguments that reports
// through ProcessStatusWord.
using BuiltinBody = void (*)();

// BuiltinProcessTable: entries by number (the built-in packages' registration
// fills it).  The cells number their routines 100 x cell + input, so the
// table has room for every such number.
constexpr uint32_t kBuiltinProcessCount = 10000;
extern BuiltinBody BuiltinProcessTable[kBuiltinProcessCount];

// What the built-in packages install: the registration that the code linker
// runs when it meets a built-in process record (once in a pass of binding),
// and a check of a process about to be bound to `entry` (false refuses it;
// the check reports why).
// `modelBound` runs once every process of a new model is bound, before the
// initialisation pass; it may rebind processes and describe in `note` what
// it did (a line for the journal, or nothing).  `runEnded` runs whenever a
// run of the dispatcher ends, however it ends: what built-in processes keep
// aside while they run goes back into the model's variables before anyone
// can look at them.
struct BuiltinProcessHooks {
    void (*registerAll)() = nullptr;
    bool (*check)(uint32_t process, uint32_t entry) = nullptr;
    void (*modelBound)(std::string& note) = nullptr;
    void (*runEnded)() = nullptr;
};
extern BuiltinProcessHooks BuiltinHooks;

// The entry number that built-in process p's record names, kNoBuiltinEntry
// when p is not a built-in process or has no such record.
constexpr uint32_t kNoBuiltinEntry = 0xFFFFFFFFu;
uint32_t KP_BuiltinEntryOf(uint32_t p);
// The built-in processes `processes[0..count)` run `body` from their next
// activation on.
void KP_RebindBuiltinProcesses(const uint32_t* processes, size_t count, BuiltinBody body);
uint32_t KP_RunBuiltinProcess(uint32_t p);

namespace detail {
struct EntryCells;
}

// Binds built-in processes one after another, as KP_BindBuiltinProcess binds
// each: what every binding of the pass would look up the same (the
// registration, the table of the entries' cells) is done once, at the first
// process that needs it.  A netlist's linker binds hundreds of thousands of
// cell processes in one pass.  Lives no longer than the pass: the model
// arena is not reset meanwhile.
class BuiltinBinding {
public:
    void Bind(uint32_t p);
    // Bind(p) for a built-in process p whose built-in process record (the
    // one Bind would read) the caller has already read: `record`.
    void BindTo(uint32_t p, const MacroInstr& record);

private:
    // What the common way does not take: the registration, before the first
    // process goes the common way; a record of no known implementation, or
    // none at all, noted and bound to no body.
    void BindOther(uint32_t p, const MacroInstr& record);
    // The cell of `entry` for `body`, made when the pass has none; the
    // table's words kept for the common way.
    uint32_t CellOfEntry(uint32_t entry, BuiltinBody body);

    detail::EntryCells* cells_ = nullptr;
    const uint32_t* cellOfEntry_ = nullptr;  // cells_'s cells by entry, once made
    bool registered_ = false;
};

// The architecture data area: null (and message 57 printed) when it cannot
// be had.
[[nodiscard]] void* KP_GetArchitectureData(uint32_t size);
void KP_FreeArchitectureData();

namespace detail {
// Data area of the running process (its resume block's data-area word).
void* CurrentDataArea();
}  // namespace detail

}  // namespace kpe
