// The kernel's evaluation services for elaboration, and what the kernel asks
// of elaboration while it links code.
//
// Elaboration (simprep2) has no evaluator of its own: static expressions and
// subprogram calls are compiled to process code in code units of the model's
// code record table, and the kernel links and runs them.  The calling order
// for one evaluation:
//   1. fill the MachineState's instance-context array (word 0: pointer to
//      one ObjectBases pointer per level, word 1: the level count) with table
//      addresses, tell the PackagesChain the table beginnings, nesting level
//      and object counts, and write the unit number into word 3;
//   2. X_ComputeValue (or X_RunFunction);
//   3. on 0x200200 copy the value out (array values end in range records in
//      elaboration's form), then turn the addresses back into indices.
// Any other status, or an exception out of the call, is a failure
// ("KERNEL::X_ComputeValue() failed").
//
// Every table, MachineState and value the kernel is given lives in the model
// arena (addresses are 32-bit words of the records), and the services run on
// elaboration's thread while ElaborationFlag is set and no run is under way.
#pragma once

#include <cstdint>

#include "kernel/model.h"

namespace kpe {

// MPackagesChain as the kernel uses it.  Elaboration owns the object and
// installs it with KP_SetPackagesChain; with none installed there are no
// packages to link and every object may be linked.
class PackagesChain {
public:
    virtual ~PackagesChain() = default;
    // SetE2Model: the start-up linking sets the model pointer to null.
    virtual void SetE2Model(void* model) = 0;
    virtual bool HasReallocationOfSimprep2ObjectsOccured() = 0;
    virtual void SetAllPackagesNotUpdated() = 0;
    virtual int32_t GetSize() = 0;
    virtual bool IsUpdated(int32_t i) = 0;
    // operator[]: the code record number of package i's unit chain header
    // (its data block), -1 for none.
    virtual int32_t RecordOf(int32_t i) = 0;
    virtual void SetUpdated(int32_t i) = 0;
    virtual bool MayThisObjectBeUpdatedAmongAllObjects(uint32_t handle, const MachineState* context) = 0;
    virtual void SetTablesBeginnings(const void* signals, const void* constVars, const void* files,
                                     const void* types) = 0;
    virtual void SetNestingLevel(int32_t levels) = 0;
    virtual void SetCurrentObjectsAbsoluteCounts(int32_t signals, int32_t constVars, int32_t files, int32_t types) = 0;
};

// Installs elaboration's chain (null: none).  Returns the previous one.
PackagesChain* KP_SetPackagesChain(PackagesChain* chain);
// globalEntry: the record number of the data block behind which the global
// package chain's units begin, -1 when none.
void KP_SetGlobalEntry(int32_t record);
int32_t KP_GetGlobalEntry();

}  // namespace kpe

// ExchangeValue: the argument record and the result record of X_RunFunction
// (32-bit words).
struct ExchangeValue {
    uint32_t kind;        // argument: bits 0-3 the argument kind; result: bits 4-7 the result kind
    uint32_t w1, w2;      // not read
    uint32_t address;     // argument: its address; result: receives the result's address
    uint32_t ranges;      // argument (kind 8): its range records (execution form); result: receives the range's address
    uint32_t rangeCount;  // argument (kind 8): number of range records
};
static_assert(sizeof(ExchangeValue) == 24);

// Status of a computed value or a made call.
constexpr uint32_t kEvaluationDone = 0x200200;

// Links the unit that MachineState word 3 numbers (and the packages and
// chains it depends on, no unit at or beyond `recordLimit`), runs it once
// and hands back the value: on 0x200200 *begin points at its first word and
// *end just behind its last (in the kernel's result area, valid until the
// next evaluation).  Any other result is the status the code stopped with
// (0x200B00 after a run-time error, whose message has been printed).
uint32_t X_ComputeValue(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state, uint32_t*& end,
                        uint32_t*& begin, int32_t recordLimit);
// Calls a subprogram (MachineState word 3: a unit number, or a built-in /
// conversion selector in bits 28 to 30) with one argument; 0x200200 when the
// call was made, 0 when a kind was refused or the code stopped.
uint32_t X_RunFunction(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state, int32_t recordLimit,
                       ExchangeValue& argument, ExchangeValue& result);
// (The original's `unsigned long` is 32 bits; here it is uint32_t.)
// Range records between the execution form {length, left, direction} and
// elaboration's form {kind (1 to, 2 downto), left, right}, in place.
void X_ConvertRangesToSIMPREP2(uint32_t* ranges, int32_t count);
void X_ConvertRangesToEx(uint32_t* ranges, int32_t count);
// Does nothing (profiling is not kept).
void InitProfile(MacroInstr* table, int32_t count);
