// STD.TEXTIO: LINE objects (access values of the kernel's access table
// designating a STRING value {length, 1, 0, one word per character}),
// READLINE, the sixteen READ forms, WRITELINE and the eight WRITE forms, as
// the built-in subprograms 768 to 793.
//
// Each procedure is a C++ function with the procedure's parameters in
// declaration order; `good` null stands for the form without GOOD, which
// reports "Could not read type" when the read fails.  Diagnostics go to the
// context's reporter (KP_Report); run-time errors (READLINE at the end of a
// file, files not open, bad access values) stop the process through
// kpe::KP_RaiseRuntimeError.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kernel/builtins/builtins.h"
#include "kernel/builtins/registry.h"
#include "kernel/builtins/vhdlfiles.h"

namespace kpe {
struct AccessValue;  // an access value of the kernel's access table (two words)
}

namespace builtins::textio {

using kpe::AccessValue;

// SIDE.
enum Side : uint32_t { kRight = 0, kLeft = 1 };

// The elements of an array VALUE (BIT_VECTOR or STRING), one word each.
struct Elements {
    uint32_t* data = nullptr;
    uint32_t count = 0;
};

// READLINE reads at most this many characters of a line.
inline constexpr uint32_t kLineLimit = 10000;

// The characters of the line L designates ("" for null or released).
std::string LineText(const AccessValue& L);

void ReadLine(Context& ctx, files::XF_FileObject* f, AccessValue* L);
void ReadBit(Context& ctx, AccessValue* L, uint32_t* value, uint32_t* good);
void ReadBitVector(Context& ctx, AccessValue* L, Elements value, uint32_t* good);
void ReadBoolean(Context& ctx, AccessValue* L, uint32_t* value, uint32_t* good);
void ReadCharacter(Context& ctx, AccessValue* L, uint32_t* value, uint32_t* good);
void ReadInteger(Context& ctx, AccessValue* L, int32_t* value, uint32_t* good);
void ReadReal(Context& ctx, AccessValue* L, double* value, uint32_t* good);
void ReadString(Context& ctx, AccessValue* L, Elements value, uint32_t* good);
void ReadTime(Context& ctx, AccessValue* L, int64_t* value, uint32_t* good);

void WriteLine(files::XF_FileObject* f, AccessValue* L);
void WriteBit(Context& ctx, AccessValue* L, uint32_t value, uint32_t justified, int32_t field);
void WriteBitVector(Context& ctx, AccessValue* L, const uint32_t* elements, uint32_t count, uint32_t justified,
                    int32_t field);
void WriteBoolean(Context& ctx, AccessValue* L, uint32_t value, uint32_t justified, int32_t field);
void WriteCharacter(Context& ctx, AccessValue* L, uint32_t value, uint32_t justified, int32_t field);
void WriteInteger(Context& ctx, AccessValue* L, int32_t value, uint32_t justified, int32_t field);
void WriteReal(Context& ctx, AccessValue* L, double value, uint32_t justified, int32_t field, int32_t digits);
void WriteString(Context& ctx, AccessValue* L, const uint32_t* chars, uint32_t count, uint32_t justified,
                 int32_t field);
void WriteTime(Context& ctx, AccessValue* L, int64_t value, uint32_t justified, int32_t field, int64_t unit);

// The texts of the REAL and TIME writes.  DIGITS 0 gives the exponent form
// with three exponent digits ("3.250000e+000"); otherwise the value with
// seven decimals cut (not rounded) to DIGITS.  TimeText uses the unit the
// way WRITE does and remembers it.
std::string RealText(double value, int32_t digits);
std::string TimeText(int64_t value, int64_t unit);
// Forgets the remembered TIME unit (back to ns).  InstallTextio makes this
// and ResetFiles part of the engine's reset.
void ResetTextio();

// The entries of block 768 for the registry (arguments as compiled code
// pushes them; 64-bit values as two words, high word first in declaration
// order) and their installation.
std::span<const BuiltinEntry> TextioEntries();
bool InstallTextio();

}  // namespace builtins::textio
