// Builders of type-information texts for types the waveform side makes
// itself: the standard types, and arrays, records and enumerations assembled
// from their parts.
//
// Calling convention of the Create* builders: with a null buffer the size the
// text needs (length plus terminator) is stored in *size and S_OK returned;
// with a buffer, the text and its terminator are copied when *size suffices,
// else E_INVALIDARG is returned and nothing written.  A null size pointer or a
// missing required argument gives E_INVALIDARG.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace tracecore {

// One array dimension: left bound, then right bound (ascending when left is
// below right, else descending).
struct TArrayRange {
    int32_t left = 0;
    int32_t right = 0;
};

// One field of a record type: its name and the text of its type.  Copies own
// their texts.
class TRecordField {
public:
    TRecordField() = default;
    TRecordField(const char* name, const char* typeInfo);
    TRecordField(const TRecordField& other);
    TRecordField& operator=(const TRecordField& other);
    ~TRecordField();

    void SetFieldName(const char* name);
    void SetTypeInfo(const char* typeInfo);
    void SetBoth(const char* name, const char* typeInfo);
    const char* GetFieldName() const { return name_; }
    const char* GetTypeInfo() const { return type_; }

private:
    char* name_ = nullptr;
    char* type_ = nullptr;
};

// One enumeration literal as it appears in the text: an identifier, or an
// apostrophe and a character.
class TEnumValue {
public:
    TEnumValue() = default;
    explicit TEnumValue(const char* text);
    TEnumValue(const TEnumValue& other);
    TEnumValue& operator=(const TEnumValue& other);
    ~TEnumValue();

    void Set(const char* text);
    const char* Get() const { return text_; }
    unsigned GetLen() const;

private:
    char* text_ = nullptr;
};

// Standard types by id: 0 bit, 1 std_logic, 2 std_ulogic, 3 integer, 4 real,
// 5 character, 6 bit_vector, 7 std_logic_vector, 8 std_ulogic_vector.
[[nodiscard]] HRESULT CreateStdTypeInfo(int id, char* buffer, unsigned* size);
[[nodiscard]] HRESULT CreateArrayTypeInfo(const char* name, const TArrayRange* ranges, unsigned count,
                                          const char* elementTypeInfo, char* buffer, unsigned* size);
[[nodiscard]] HRESULT CreateRecordTypeInfo(const char* name, const TRecordField* fields, unsigned count, char* buffer,
                                           unsigned* size);
[[nodiscard]] HRESULT CreateEnumTypeInfo(const char* name, const TEnumValue* values, unsigned count, char* buffer,
                                         unsigned* size);

// The same texts as strings (empty for a bad id or missing argument).
std::string StdTypeInfoText(int id);

// Longest display name of an array type with its ranges; longer ones are refused.
inline constexpr size_t kMaxArrayDisplayName = 1024;

}  // namespace tracecore
