// Block 768 of the built-in registry: the TEXTIO procedures with the
// arguments as compiled code pushes them.  Scalars and GOOD come by address,
// arrays as their four-word descriptor, LINE as the address of the access
// variable, files as the object's address; a 64-bit value is two words, the
// high word first in declaration order.
#include <array>
#include <cstring>

#include "kernel/builtins/textio.h"
#include "kernel/builtins/vhdlfiles.h"

#include "modellife.h"
#include "runtime/access.h"
#include "runtime/trap.h"

namespace builtins::textio {

namespace {
using files::XF_FileObject;

// Turns an address from compiled code into a host pointer covering the given number of consecutive
// words. A context with no memory, or a range for which Words gives null, raises error 28 here, so
// a pointer that comes back is never null. The const is cast away because the read procedures
// store their results through it.
template <class T>
T* At(Context& ctx, Word address, size_t words) {
    const Word* w = ctx.memory ? ctx.memory->Words(address, words) : nullptr;
    if (!w) kpe::KP_RaiseRuntimeError(28);
    return const_cast<T*>(reinterpret_cast<const T*>(w));
}

AccessValue* LineAt(Context& ctx, Word address) { return At<AccessValue>(ctx, address, 2); }
uint32_t* WordAt(Context& ctx, Word address) { return At<uint32_t>(ctx, address, 1); }
uint32_t* GoodAt(Context& ctx, const Arg& a) { return WordAt(ctx, a.word); }
// Files are found in the list of live objects and not through the context's memory, so an unknown
// address gives null here where the other helpers would raise error 28.
XF_FileObject* FileOf(const Arg& a) { return files::FileAt(a.word); }
// Nothing is copied: the read procedure stores straight into the array the descriptor points to.
Elements ElementsOf(const Arg& a) { return {const_cast<uint32_t*>(a.vec.data), a.vec.length}; }
// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 0x100000002.
uint64_t Join(const Arg& high, const Arg& low) { return (uint64_t(high.word) << 32) | low.word; }

Word ReadLineEntry(Context& c, const Arg* a) {
    ReadLine(c, FileOf(a[0]), LineAt(c, a[1].word));
    return 0;
}

// The procedure is a template argument, so each table row gets its own plain function. With kGood
// false a[2] is not touched, because those rows declare only two arguments, and the procedure
// receives a null GOOD pointer.
template <void (*Read)(Context&, AccessValue*, uint32_t*, uint32_t*), bool kGood>
Word ReadWord(Context& c, const Arg* a) {
    Read(c, LineAt(c, a[0].word), WordAt(c, a[1].word), kGood ? GoodAt(c, a[2]) : nullptr);
    return 0;
}

template <void (*Read)(Context&, AccessValue*, Elements, uint32_t*), bool kGood>
Word ReadArray(Context& c, const Arg* a) {
    Read(c, LineAt(c, a[0].word), ElementsOf(a[1]), kGood ? GoodAt(c, a[2]) : nullptr);
    return 0;
}

template <bool kGood>
Word ReadIntegerEntry(Context& c, const Arg* a) {
    ReadInteger(c, LineAt(c, a[0].word), At<int32_t>(c, a[1].word, 1), kGood ? GoodAt(c, a[2]) : nullptr);
    return 0;
}

template <bool kGood>
Word ReadRealEntry(Context& c, const Arg* a) {
    ReadReal(c, LineAt(c, a[0].word), At<double>(c, a[1].word, 2), kGood ? GoodAt(c, a[2]) : nullptr);
    return 0;
}

template <bool kGood>
Word ReadTimeEntry(Context& c, const Arg* a) {
    ReadTime(c, LineAt(c, a[0].word), At<int64_t>(c, a[1].word, 2), kGood ? GoodAt(c, a[2]) : nullptr);
    return 0;
}

Word WriteLineEntry(Context& c, const Arg* a) {
    WriteLine(FileOf(a[0]), LineAt(c, a[1].word));
    return 0;
}

// Here a[1] is the value itself, whereas in ReadWord it is the address of the result. The last
// argument is reinterpreted as signed, so 0xFFFFFFFF arrives as -1.
template <void (*Write)(Context&, AccessValue*, uint32_t, uint32_t, int32_t)>
Word WriteWord(Context& c, const Arg* a) {
    Write(c, LineAt(c, a[0].word), a[1].word, a[2].word, int32_t(a[3].word));
    return 0;
}

Word WriteIntegerEntry(Context& c, const Arg* a) {
    WriteInteger(c, LineAt(c, a[0].word), int32_t(a[1].word), a[2].word, int32_t(a[3].word));
    return 0;
}

Word WriteBitVectorEntry(Context& c, const Arg* a) {
    WriteBitVector(c, LineAt(c, a[0].word), a[1].vec.data, a[1].vec.length, a[2].word, int32_t(a[3].word));
    return 0;
}

Word WriteStringEntry(Context& c, const Arg* a) {
    WriteString(c, LineAt(c, a[0].word), a[1].vec.data, a[1].vec.length, a[2].word, int32_t(a[3].word));
    return 0;
}

Word WriteRealEntry(Context& c, const Arg* a) {
    uint64_t bits = Join(a[1], a[2]);
    double v;
    static_assert(sizeof v == sizeof bits);
    // Copies the bit pattern instead of converting the number: 0x3FF0000000000000 must become 1.0,
    // not about 4.6e18.
    std::memcpy(&v, &bits, 8);
    WriteReal(c, LineAt(c, a[0].word), v, a[3].word, int32_t(a[4].word), int32_t(a[5].word));
    return 0;
}

// Two 64-bit values are passed, in a[1] and a[2] and again in a[5] and a[6], which makes seven
// arguments.
Word WriteTimeEntry(Context& c, const Arg* a) {
    WriteTime(c, LineAt(c, a[0].word), int64_t(Join(a[1], a[2])), a[3].word, int32_t(a[4].word),
              int64_t(Join(a[5], a[6])));
    return 0;
}

// Each signature has one letter per argument: s where the wrapper reads .word, v where it reads
// .vec. A changed wrapper needs its string changed too. The numbers run without a gap from the
// base 768 given to InstallBuiltinFamily, so 26 rows end at 793.
const std::array<BuiltinEntry, 26> kEntries = {{
    {768, "TIO_READLINE", "ss", true, ReadLineEntry},
    {769, "TIO_READ_B_B", "sss", true, ReadWord<ReadBit, true>},
    {770, "TIO_READ_B", "ss", true, ReadWord<ReadBit, false>},
    {771, "TIO_READ_BV_B", "svs", true, ReadArray<ReadBitVector, true>},
    {772, "TIO_READ_BV", "sv", true, ReadArray<ReadBitVector, false>},
    {773, "TIO_READ_BOOL_B", "sss", true, ReadWord<ReadBoolean, true>},
    {774, "TIO_READ_BOOL", "ss", true, ReadWord<ReadBoolean, false>},
    {775, "TIO_READ_C_B", "sss", true, ReadWord<ReadCharacter, true>},
    {776, "TIO_READ_C", "ss", true, ReadWord<ReadCharacter, false>},
    {777, "TIO_READ_I_B", "sss", true, ReadIntegerEntry<true>},
    {778, "TIO_READ_I", "ss", true, ReadIntegerEntry<false>},
    {779, "TIO_READ_R_B", "sss", true, ReadRealEntry<true>},
    {780, "TIO_READ_R", "ss", true, ReadRealEntry<false>},
    {781, "TIO_READ_S_B", "svs", true, ReadArray<ReadString, true>},
    {782, "TIO_READ_S", "sv", true, ReadArray<ReadString, false>},
    {783, "TIO_READ_T_B", "sss", true, ReadTimeEntry<true>},
    {784, "TIO_READ_T", "ss", true, ReadTimeEntry<false>},
    {785, "TIO_WRITELINE", "ss", true, WriteLineEntry},
    {786, "TIO_WRITE_B", "ssss", true, WriteWord<WriteBit>},
    {787, "TIO_WRITE_BV", "svss", true, WriteBitVectorEntry},
    {788, "TIO_WRITE_BOOL", "ssss", true, WriteWord<WriteBoolean>},
    {789, "TIO_WRITE_C", "ssss", true, WriteWord<WriteCharacter>},
    {790, "TIO_WRITE_I", "ssss", true, WriteIntegerEntry},
    {791, "TIO_WRITE_R", "ssssss", true, WriteRealEntry},
    {792, "TIO_WRITE_S", "svss", true, WriteStringEntry},
    {793, "TIO_WRITE_T", "sssssss", true, WriteTimeEntry},
}};
}  // namespace

std::span<const BuiltinEntry> TextioEntries() { return kEntries; }

namespace {
// The engine's reset: the file objects (in the run-time heap, which outlives
// the model) and the remembered TIME unit belong to the model that goes.
void ForgetTextioRunState() {
    files::ResetFiles();
    ResetTextio();
}
}  // namespace

// Registers the reset hook along with the table, so that files opened through these entries do not
// survive the model that opened them.
bool InstallTextio() {
    kpe::detail::AddResetHook(&ForgetTextioRunState);
    return InstallBuiltinFamily(768, kEntries);
}

}  // namespace builtins::textio
