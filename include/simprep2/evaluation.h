// How elaboration has the kernel run compiled code: the bounds of ranges, the
// values of generics and initial values, if-generate conditions, the
// results of conversion functions.  Elaboration never evaluates an
// expression itself; it prepares the scope (the frame whose words address
// the object tables) and asks the kernel's execution layer through this one
// interface, which the layer installs (SetKernelCode).  Constant forms
// (literals, aggregates, strings) need no code and no execution layer.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/model.h"

namespace e2 {

// The argument and result records of X_RunFunction (six words).
struct ExchangeValue {
    uint32_t kind;  // argument: 1 one word, 2 two words, 4 composite, 8 composite with converted ranges;
                    // result: 0x10 one word, 0x20 two words, 0x40 composite, 0x80 ranges decided by the function
    uint32_t inlineWords[2];
    uint32_t value;       // address of the value (of inlineWords for an inline value)
    uint32_t ranges;      // address of the range list
    uint32_t rangeCount;  // ranges in it
};
static_assert(sizeof(ExchangeValue) == 24);

// The status of code that ran to its end.
constexpr uint32_t kCodeDone = 0x200200;

class KernelCode {
public:
    virtual ~KernelCode() = default;
    // X_ComputeValue: runs the expression code at macro instruction
    // state->w[3] with the frame at state->w[0].  Before it runs, package
    // code is relinked as MPackagesChain's comment says.  Answers the status
    // (kCodeDone on success) and the result words [*begin, *end) in a
    // buffer of the kernel that the next call reuses: one word, two words,
    // or a composite's words followed, for an array, by one range per
    // dimension {dir (1 ascending, 2 descending), left, right}.  May throw.
    virtual uint32_t ComputeValue(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state,
                                  const uint32_t** end, const uint32_t** begin, uint32_t macroCount) = 0;
    // X_RunFunction: runs the subprogram named by state->w[3] with the
    // argument and fills the result; kCodeDone when it ran to its end.
    virtual uint32_t RunFunction(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state,
                                 uint32_t macroCount, ExchangeValue* argument, ExchangeValue* result) = 0;
    // ReallocInitTablesForSignal: the kernel's two per-signal start tables
    // made again for n value words (0: none).
    virtual void ReallocInitTablesForSignal(uint32_t n) = 0;
    // A file object of the kernel's file services with `elementBytes` per
    // element, opened at once in `kind` (0 read, 1 write, 2 append) under
    // the external name `name`, as FILE_OPEN with a status opens it.
    // Answers the object's word, 0 when no object could be made; *status
    // is FILE_OPEN_STATUS (0 OPEN_OK, 2 NAME_ERROR).
    virtual uint32_t OpenFile(const std::string& name, uint32_t kind, uint32_t elementBytes, uint32_t* status) {
        (void)name, (void)kind, (void)elementBytes;
        *status = 2;
        return 0;
    }
    // Opens `object` (made by OpenFile and closed since) again as OpenFile
    // opened it; answers FILE_OPEN_STATUS.
    virtual uint32_t ReopenFile(uint32_t object, const std::string& name, uint32_t kind) {
        (void)object, (void)name, (void)kind;
        return 2;
    }
    // The object of STD.TEXTIO's INPUT (false) or OUTPUT (true).
    virtual uint32_t StandardFile(bool output) {
        (void)output;
        return 0;
    }
};

// Installs the execution layer (null: none); answers the previous one.
// Without one, computing a value that needs code fails with a message
// that names the value.
KernelCode* SetKernelCode(KernelCode* code);
KernelCode* InstalledKernelCode();

}  // namespace e2
