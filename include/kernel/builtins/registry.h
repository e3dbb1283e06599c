// Built-in subprogram numbering and the registry that turns a number into the
// kernel's routine.
//
// Numbers come in blocks of 256, one per package: 512 IEEE.STD_LOGIC_1164,
// 768 STD.TEXTIO, 1024 VITAL.VITAL_TIMING, 1280 VITAL.VITAL_PRIMITIVES,
// 1536 IEEE.VITAL_TIMING, 1792 IEEE.VITAL_PRIMITIVES, 2048 IEEE.STD_LOGIC_ARITH,
// 2304 IEEE.STD_LOGIC_SIGNED, 2560 IEEE.STD_LOGIC_UNSIGNED, ... 5376 SIMPRIM.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/builtins/builtins.h"

namespace builtins {

// One argument in declaration order: a scalar word, or an array (shape 'v');
// shapes 'a' and 't' keep the address unmapped in `word` for routines that
// read records or KP_Info entries there (their size is the routine's to know).
struct Arg {
    Word word = 0;
    Vec vec;      // 'v'; 'a' and 't' (the rows): the range, data unmapped
    Vec columns;  // 't': the second dimension's range
};

// Uniform form of every routine: arguments in declaration order; the scalar
// result (std_ulogic position, bit, boolean, INTEGER) is returned, an array
// result is left in the result area and the return value means nothing.
using Routine = Word (*)(Context& ctx, const Arg* args);

struct BuiltinEntry {
    int32_t number = 0;
    const char* name = nullptr;  // "IEEE_AND_LV_LV", "ARITH_PLUS_UUU", ...
    // One letter per declared parameter: 's' a scalar word, 'v' an array
    // (four words: length, left, direction, address), 'g' a signal (the
    // address of its KP_Info record), 'a' an array whose address is kept
    // unmapped (an array of records, or a signal vector: the address of its
    // left element's KP_Info record), 't' a two-dimensional table (seven
    // words: rows, left, direction, columns, left, direction, address).  A
    // 64-bit value passed by value is two 's' words, the high word first.
    const char* shape = "";
    bool calleePops = false;  // the routine removes its own arguments
    Routine routine = nullptr;

    uint32_t ArgumentWords() const;
};

// The position of a package in the block list and its prefix.
struct PackageBlock {
    int32_t first;
    const char* prefix;
};
std::span<const PackageBlock> BuiltinPackageList();

enum class LookupStatus {
    Found,             // entry set
    Unknown,           // no built-in has this number
    VitalUnsupported,  // a procedure form of a VITAL primitive
    NotProvided,       // a valid number whose family (TEXTIO, VITAL) has not
                       // installed its routines in this kernel
};

struct Lookup {
    LookupStatus status = LookupStatus::Unknown;
    const BuiltinEntry* entry = nullptr;
};

// The lookup rules, without any message.
Lookup FindBuiltin(int32_t number);

// KP_GetBuiltinFunction: the entry or nullptr; an unsupported VITAL number
// prints "BUILT-IN VITAL CONSTRUCT NOT SUPPORTED" (journal level 1, source
// "Kernel:") first.
const BuiltinEntry* KP_GetBuiltinFunction(int32_t number);

// The linker's question: the entry, or nullptr after logging
// "UNKNOWN NUMBER OF BUILTIN FUNCTION" (or the VITAL text) through
// KP_LogKernelError.  The caller then fails the simulation start instead of
// ending the program.
const BuiltinEntry* ResolveBuiltinForLink(int32_t number);

// Prints the text through the journal at level 1 with source "Kernel:";
// caption and type are not shown.
void KP_LogKernelError(const char* text, const char* caption, int32_t type);

// The entries of an implemented block, indexed by number - first (512, 2048,
// 2304, 2560), or an empty span.
std::span<const BuiltinEntry> BuiltinBlock(int32_t first);

// Lets the TEXTIO or VITAL family install its entry table for block 768,
// 1536 or 1792 (entries with a null routine stay empty).  False for any other
// block or a table of the wrong size.
[[nodiscard]] bool InstallBuiltinFamily(int32_t first, std::span<const BuiltinEntry> entries);
// Removes an installed family (tests).
void UninstallBuiltinFamily(int32_t first);

// Subprogram reference words of the model.
enum class ReferenceKind { Compiled, Builtin, RealToInteger, IntegerToReal };
struct Reference {
    ReferenceKind kind = ReferenceKind::Compiled;
    int32_t number = 0;  // built-in number (word AND 0x8FFFFFFF)
};
Reference DecodeReferenceWord(uint32_t word);

// The stack shim: `stack` points at the argument words as compiled code
// pushed them (stack[0] is the word right above the return address, i.e.
// the last declared parameter).  Array addresses go through ctx.memory.
// False when an array address is outside memory.
[[nodiscard]] bool DecodeStackArguments(Context& ctx, const BuiltinEntry& e, const Word* stack, Arg* out);
// Decodes and calls; `ok` (optional) tells whether decoding succeeded.
Word CallWithStack(Context& ctx, const BuiltinEntry& e, const Word* stack, bool* ok = nullptr);

// The greatest number of shape letters of any entry (the VITAL timing
// checks pass eleven TIMEs by value).
inline constexpr int kMaxBuiltinArgs = 40;

}  // namespace builtins
