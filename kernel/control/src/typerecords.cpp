/*
 * Turns the word tables of the bound model into typed answers about types, signals, variables and
 * files. A TypeRef finds its record once, from a type index, and keeps a pointer into the model's
 * table, which it doesn't own. Its queries then follow addresses from that record to lists
 * elsewhere in the model, and composite types lead on to further TypeRefs by index. Names are not
 * read from these tables but asked of the current elaboration, and come back empty when there is
 * none.
 */
#include "typerecords.h"

#include <cstring>

#include "kernel/enginecontrol.h"
#include "kernel/control/elaboration.h"

namespace kpc {

namespace {
// Words of a type record.
enum Word : uint32_t {
    kKind = 0,
    kRange = 1,      // scalar range record {flags, four words}
    kRangeList = 2,  // {count, address of {dir, left, right} entries}
    kMembers = 3,    // {count, address of {first, type} entries}
    kUnits = 4,      // {count, address of {name, factor low, factor high} entries}
    kLiterals = 5,   // {count, flags (1: all characters), address of {character, name} entries}
    kElement = 6,
    kValueWords = 7,
    kScalarCount = 8,
};
// Marks a scalar count or value size that the record leaves open; ScalarCount and ValueWords then
// work it out from the parts.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// Scalar range flags: direction, and the class of the bounds (integer-like
// and real-like ranges hold 64-bit bounds in words 1-2 and 3-4, enumeration
// ranges 32-bit bounds in words 1 and 2).
namespace rflag {
enum : uint32_t { To = 0x1, Downto = 0x2, Unconstrained = 0x4, IntegerLike = 0x10, RealLike = 0x20, EnumLike = 0x40 };
}

// Null when no model is bound, which the callers below test before indexing.
const uint32_t* Table(KP_MemoryStructure::Word w) {
    const KP_MemoryStructure* m = kpe::BoundTables().model;
    return m ? kpe::Ptr<uint32_t>(m->w[w]) : nullptr;
}

// The count is the header's first word and the entry address follows in a later word, so callers
// index h themselves. Address 0 means no list: count 0 and a null header.
const uint32_t* List(uint32_t address, uint32_t* count) {
    if (!address) {
        *count = 0;
        return nullptr;
    }
    const uint32_t* h = kpe::Ptr<uint32_t>(address);
    *count = h[0];
    return h;
}

// Joins two words, low word first: {1, 1} gives 4294967297. The words go through uint64_t so that
// a low word with its top bit set is not sign-extended into the high half.
int64_t Wide(const uint32_t* w) { return int64_t(uint64_t(w[0]) | (uint64_t(w[1]) << 32)); }

std::string NameOr(Elaboration* e, std::string (Elaboration::*f)(uint32_t, uint32_t), uint32_t a, uint32_t b) {
    return e ? (e->*f)(a, b) : std::string();
}
}  // namespace

int64_t Bounds::Length() const {
    // Both bounds count, so 7 downto 0 has 7 - 0 + 1 = 8 elements. A range that runs against its
    // direction, such as 3 to 0, gives -2 and is cut to 0.
    if (!HasDirection()) return 0;
    int64_t n = ascending ? right - left + 1 : left - right + 1;
    return n < 0 ? 0 : n;
}

int64_t Bounds::Offset(int64_t i) const {
    // Counts from the left bound in the range's own direction: in 7 downto 0, index 5 has offset
    // 2. Index 8 gives -1 and index -1 gives 8, and both are reported as outside.
    int64_t off = ascending ? i - left : left - i;
    return off >= 0 && off < Length() ? off : -1;
}

TypeRef::TypeRef(uint32_t index) : index_(index) {
    const uint32_t* t = Table(KP_MemoryStructure::Types);
    // An index past the table, or no bound model, leaves w_ null. Such a reference is not Valid,
    // and its queries answer with zeros or defaults instead of reading memory.
    if (t && index < TypeCount()) w_ = t + 11 * index;
}

uint32_t TypeCount() { return kpe::BoundTables().totals.w[KP_ObjectTotal::Types]; }

bool TypeRef::IsScalar() const {
    switch (Kind()) {
    case tkind::Time:
    case tkind::Integer:
    case tkind::Enumeration:
    case tkind::Float:
    case tkind::Physical: return true;
    default: return false;
    }
}

bool TypeRef::HasRange() const { return w_ && w_[kRange]; }

// The record's flags choose how the bound words are read; base then tells users of Bounds how to
// print them. Real bounds are also stored truncated in left and right, so 2.7 leaves 2 there.
Bounds TypeRef::Range() const {
    Bounds b;
    if (!HasRange()) return b;
    const uint32_t* r = kpe::Ptr<uint32_t>(w_[kRange]);
    uint32_t f = r[0];
    b.ascending = f & rflag::To;
    // To wins if both direction bits are set, so a Bounds is never ascending and descending at
    // once.
    b.descending = !b.ascending && (f & rflag::Downto);
    b.unconstrained = f & rflag::Unconstrained;
    switch (f & (rflag::IntegerLike | rflag::RealLike | rflag::EnumLike)) {
    case rflag::RealLike: {
        b.base = 'r';
        std::memcpy(&b.leftReal, r + 1, 8);
        std::memcpy(&b.rightReal, r + 3, 8);
        b.left = int64_t(b.leftReal);
        b.right = int64_t(b.rightReal);
        break;
    }
    case rflag::EnumLike:
        b.base = 'i';
        b.left = int32_t(r[1]);
        b.right = int32_t(r[2]);
        break;
    default:
        b.left = Wide(r + 1);
        b.right = Wide(r + 3);
        // Integer types also store 64-bit bounds in the record; only time and physical types are
        // marked as 64-bit.
        b.base = (Kind() == tkind::Time || Kind() == tkind::Physical) ? '8' : 'i';
        break;
    }
    // A floating-point type may carry integer-like bounds. They are converted here so that a
    // reader of a Float range can rely on leftReal and rightReal.
    if (Kind() == tkind::Float && b.base != 'r') {
        b.base = 'r';
        b.leftReal = double(b.left);
        b.rightReal = double(b.right);
    }
    return b;
}

uint32_t TypeRef::Dimensions() const {
    uint32_t n = 0;
    if (w_) List(w_[kRangeList], &n);
    return n;
}

Bounds TypeRef::Index(uint32_t d) const {
    Bounds b;
    uint32_t n;
    const uint32_t* h = w_ ? List(w_[kRangeList], &n) : nullptr;
    if (!h || d >= n) return b;
    // Entries are three words each, so dimension 1 starts at word 3. Index bounds are signed
    // 32-bit, unlike the 64-bit bounds of integer scalar ranges.
    const uint32_t* e = kpe::Ptr<uint32_t>(h[1]) + 3 * d;
    b.ascending = e[0] & rflag::To;
    b.descending = !b.ascending && (e[0] & rflag::Downto);
    b.unconstrained = e[0] & rflag::Unconstrained;
    b.left = int32_t(e[1]);
    b.right = int32_t(e[2]);
    return b;
}

// Starts from 1, so a type without dimensions counts as one element. With 7 downto 0 and 0 to 3
// the result is 8 * 4 = 32, and one null dimension makes it 0.
int64_t TypeRef::Elements() const {
    int64_t n = 1;
    for (uint32_t d = 0, k = Dimensions(); d < k; ++d) n *= Index(d).Length();
    return n;
}

TypeRef TypeRef::Element() const { return w_ ? TypeRef(w_[kElement]) : TypeRef(); }

uint32_t TypeRef::Fields() const {
    uint32_t n = 0;
    if (w_) List(w_[kMembers], &n);
    return n;
}

TypeRef TypeRef::Field(uint32_t f) const {
    uint32_t n;
    const uint32_t* h = w_ ? List(w_[kMembers], &n) : nullptr;
    if (!h || f >= n) return TypeRef();
    return TypeRef(kpe::Ptr<uint32_t>(h[1])[2 * f + 1]);
}

uint32_t TypeRef::Literals() const {
    uint32_t n = 0;
    if (w_) List(w_[kLiterals], &n);
    return n;
}

bool TypeRef::AllCharacters() const {
    uint32_t n;
    const uint32_t* h = w_ ? List(w_[kLiterals], &n) : nullptr;
    return h && (h[1] & 1);
}

uint32_t TypeRef::LiteralCharacter(uint32_t p) const {
    uint32_t n;
    const uint32_t* h = w_ ? List(w_[kLiterals], &n) : nullptr;
    if (!h || p >= n) return 0;
    const uint32_t* e = kpe::Ptr<uint32_t>(h[2]) + 2 * p;
    // A nonzero second word marks an identifier. Since 0 is also the code of the NUL character,
    // use LiteralIsIdentifier to tell the two apart.
    return e[1] ? 0 : e[0];
}

bool TypeRef::LiteralIsIdentifier(uint32_t p) const {
    uint32_t n;
    const uint32_t* h = w_ ? List(w_[kLiterals], &n) : nullptr;
    if (!h || p >= n) return false;
    return kpe::Ptr<uint32_t>(h[2])[2 * p + 1] != 0;
}

uint32_t TypeRef::Units() const {
    uint32_t n = 0;
    if (w_) List(w_[kUnits], &n);
    return n;
}

int64_t TypeRef::UnitMultiplier(uint32_t u) const {
    uint32_t n;
    const uint32_t* h = w_ ? List(w_[kUnits], &n) : nullptr;
    if (!h || u >= n) return 1;
    // The factor's two words follow the name word: unit 2 starts at word 6 and its factor is in
    // words 7 and 8. An unknown unit gives 1, which leaves a value unscaled.
    return Wide(kpe::Ptr<uint32_t>(h[1]) + 3 * u + 1);
}

uint32_t TypeRef::ScalarCount() const {
    if (!w_) return 0;
    if (w_[kScalarCount] != kUnknown) return w_[kScalarCount];
    switch (Kind()) {
    // Recurses through elements and fields: 8 elements of a record with 3 scalars give 24. Access
    // and file types contribute none.
    case tkind::Array: return uint32_t(Elements() * Element().ScalarCount());
    case tkind::Record: {
        uint32_t n = 0;
        for (uint32_t f = 0; f < Fields(); ++f) n += Field(f).ScalarCount();
        return n;
    }
    case tkind::Access:
    case tkind::File: return 0;
    default: return 1;
    }
}

uint32_t TypeRef::ValueWords() const {
    if (!w_) return 0;
    if (w_[kValueWords] != kUnknown) return w_[kValueWords];
    switch (Kind()) {
    case tkind::Array: return uint32_t(Elements() * Element().ValueWords());
    case tkind::Record: {
        uint32_t n = 0;
        for (uint32_t f = 0; f < Fields(); ++f) n += Field(f).ValueWords();
        return n;
    }
    case tkind::Integer:
    case tkind::Enumeration: return 1;
    case tkind::File: return 1;
    // Time, physical, floating-point and access values take two words.
    default: return 2;
    }
}

std::string TypeRef::Name() const {
    Elaboration* e = CurrentElaboration();
    return e && w_ ? e->TypeName(index_) : std::string();
}
std::string TypeRef::LiteralName(uint32_t p) const {
    return LiteralIsIdentifier(p) ? NameOr(CurrentElaboration(), &Elaboration::LiteralName, index_, p) : std::string();
}
std::string TypeRef::FieldName(uint32_t f) const {
    return NameOr(CurrentElaboration(), &Elaboration::FieldName, index_, f);
}
std::string TypeRef::UnitName(uint32_t u) const {
    return NameOr(CurrentElaboration(), &Elaboration::UnitName, index_, u);
}

std::string TypeRef::LiteralText(uint32_t p) const {
    if (LiteralIsIdentifier(p)) return LiteralName(p);
    uint32_t c = LiteralCharacter(p);
    return std::string(1, char(c));
}

TypeRef SignalObjectType(uint32_t object) {
    const kpe::ModelTables& t = kpe::BoundTables();
    if (!t.signals || object >= SignalObjectCount()) return TypeRef();
    // The field called reserved holds the object's type index.
    return TypeRef(t.signals[object].reserved);
}
uint32_t SignalObjectCount() { return kpe::BoundTables().totals.w[KP_ObjectTotal::Signals]; }
// Not range-checked, unlike SignalObjectType: object must be below SignalObjectCount.
uint32_t SignalObjectFirstScalar(uint32_t object) { return kpe::BoundTables().signals[object].firstInfo; }

uint32_t VariableCount() { return kpe::BoundTables().totals.w[KP_ObjectTotal::Variables]; }
TypeRef VariableType(uint32_t v) {
    const uint32_t* t = Table(KP_MemoryStructure::Variables);
    return t && v < VariableCount() ? TypeRef(t[2 * v + 1]) : TypeRef();
}
uint32_t* VariableStorage(uint32_t v) {
    const uint32_t* t = Table(KP_MemoryStructure::Variables);
    const uint32_t* base = Table(KP_MemoryStructure::VarValues);
    if (!t || !base || v >= VariableCount()) return nullptr;
    // A variable's record is {offset, type}, and the offset counts words from the start of the
    // value table, not bytes.
    return const_cast<uint32_t*>(base) + t[2 * v];
}
uint32_t* VariableStorageToWrite(uint32_t v) {
    Elaboration* e = CurrentElaboration();
    // Ownership is settled before the address is taken, so that the pointer returned is the one to
    // write through. Without a current elaboration the plain storage is returned.
    if (v < VariableCount() && e && !e->OwnVariableValues(v)) return nullptr;
    return VariableStorage(v);
}
uint32_t FileObjectCount() { return kpe::BoundTables().totals.w[KP_ObjectTotal::Files]; }
TypeRef FileObjectType(uint32_t f) {
    const uint32_t* t = Table(KP_MemoryStructure::Files);
    // File records are three words, with the type index in the second.
    return t && f < FileObjectCount() ? TypeRef(t[3 * f + 1]) : TypeRef();
}
uint32_t* FileObjectRecord(uint32_t f) {
    const uint32_t* t = Table(KP_MemoryStructure::Files);
    return t && f < FileObjectCount() ? const_cast<uint32_t*>(t) + 3 * f : nullptr;
}

}  // namespace kpc
