// Reading the model's type records (eleven words each, in the table of
// KP_MemoryStructure word 16) with their range, index-range, member and
// literal lists.  Every record word is read here and nowhere else, so one
// file follows the layout elaboration writes.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/typekinds.h"
#include "kernel/model.h"

namespace kpc {

// Type kinds (kernel/typekinds.h).
namespace tkind = ::tkind;

// One index range of an array, or the range of a scalar type.
struct Bounds {
    bool ascending = true;
    bool descending = false;
    bool unconstrained = false;
    char base = 'i';  // 'i' 32-bit, '8' 64-bit, 'r' real bounds
    int64_t left = 0, right = 0;
    double leftReal = 0, rightReal = 0;
    bool HasDirection() const { return ascending || descending; }
    // Elements of an index range: 0 for a null range or one without a
    // direction.
    int64_t Length() const;
    // Offset of index i from the left bound; -1 when outside.
    int64_t Offset(int64_t i) const;
};

class TypeRef {
public:
    TypeRef() = default;
    explicit TypeRef(uint32_t index);
    bool Valid() const { return w_ != nullptr; }
    uint32_t Index() const { return index_; }
    uint32_t Kind() const { return w_ ? w_[0] : 0; }
    bool IsScalar() const;
    // Scalars of one value word (integers, enumerations), else two.
    bool OneWord() const { return Kind() == tkind::Integer || Kind() == tkind::Enumeration; }

    // Scalar range (integer, enumeration, floating point, physical, time).
    bool HasRange() const;
    Bounds Range() const;

    // Arrays.
    uint32_t Dimensions() const;
    Bounds Index(uint32_t dimension) const;
    int64_t Elements() const;  // product of the dimension lengths
    TypeRef Element() const;

    // Records.
    uint32_t Fields() const;
    TypeRef Field(uint32_t field) const;

    // Enumerations: literal count, whether all are characters, the
    // character of a literal (0 for an identifier) and whether it is an
    // identifier.
    uint32_t Literals() const;
    bool AllCharacters() const;
    uint32_t LiteralCharacter(uint32_t position) const;
    bool LiteralIsIdentifier(uint32_t position) const;
    // Physical: unit count, a unit's multiplier and defining unit.
    uint32_t Units() const;
    int64_t UnitMultiplier(uint32_t unit) const;

    // Scalars of a value (computed when the record does not hold it).
    uint32_t ScalarCount() const;
    // 32-bit words of a value.
    uint32_t ValueWords() const;

    std::string Name() const;
    std::string LiteralName(uint32_t position) const;
    std::string FieldName(uint32_t field) const;
    std::string UnitName(uint32_t unit) const;

    // The literal's text as the value writers show it: its name, or its
    // character.
    std::string LiteralText(uint32_t position) const;
    // Enumeration types whose arrays print as strings (BIT, STD_LOGIC).
    bool IsCharacterEnumeration() const { return Kind() == tkind::Enumeration && AllCharacters(); }

private:
    uint32_t index_ = 0;
    const uint32_t* w_ = nullptr;
};

uint32_t TypeCount();

// The type of a signal object (word 1 of its record).
TypeRef SignalObjectType(uint32_t object);
uint32_t SignalObjectCount();
uint32_t SignalObjectFirstScalar(uint32_t object);

// Variables: storage offset in words and type; null storage when the model
// has no variables.
uint32_t VariableCount();
TypeRef VariableType(uint32_t variable);
uint32_t* VariableStorage(uint32_t variable);
// VariableStorage for a writer: the variable's words made its own first
// (an instance of a built-in cell shares its generics' words with the other
// instances of its kind until one is written); null when they cannot be.
uint32_t* VariableStorageToWrite(uint32_t variable);
uint32_t FileObjectCount();
TypeRef FileObjectType(uint32_t file);
uint32_t* FileObjectRecord(uint32_t file);

}  // namespace kpc
