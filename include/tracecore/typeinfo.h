// KTypeInfo: a parsed type-information text (see typetext.h) that answers
// what callers need to know about a type: kind, sizes, ranges, literals, and
// the conversion of values between bytes and text.
//
// Value layout in memory:
//   enumeration  the literal's position, little-endian, in GetScalarSize()
//                bytes (1 up to 256 literals, 2 up to 65536, else 4)
//   integer      int32_t            floating point   double
//   TIME, other physical types      int64_t in base units (TIME: ps)
//   access       8 bytes            file             no value (size 0)
//   array        elements from the left index to the right one, row-major
//   record       fields in order, without padding
// A text that describes no type still yields an object: its kind is None and
// every size is 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tracecore/typetext.h"

namespace tracecore {

class KTypeInfo {
public:
    enum EKind : int {
        None = 0,
        Enumeration = 1,
        Integer = 2,
        Real = 3,
        Array = 4,
        Record = 5,
        Time = 6,
        Access = 7,
        File = 8,
        Physical = 9,
    };
    enum EDirection : int { To = 0, Downto = 1 };

    // Flags of GetValueString / GetBytes.
    static constexpr unsigned kInverted = 1;  // '0' and '1' (and L, H) swap
    static constexpr unsigned kSigned = 2;    // vectors in radix 10 read/print as two's complement

    // Largest value a type may describe; larger types are not simple.
    static constexpr int64_t kMaxValueSize = int64_t(1) << 28;

    explicit KTypeInfo(const std::string& text);
    KTypeInfo(const KTypeInfo& other);
    KTypeInfo& operator=(const KTypeInfo& other);
    ~KTypeInfo();

    static bool CheckTypeInfo(const std::string& text);

    const std::string& GetTypeInfoString() const { return text_; }
    EKind GetKind() const { return kind_; }
    // The parsed tree, or null when the text describes no type.
    const TypeDesc* GetDesc() const { return desc_.get(); }

    bool IsScalar() const;
    bool IsSimple() const;
    int GetScalarSize() const;
    int GetSimpleSize() const;
    // Size of a value by the callers' rule (array: elements times element
    // size, record: sum of fields, access 8, else the simple size); 0 when
    // too large or not representable.
    int64_t GetValueSize() const { return valueSize_; }

    int64_t GetNbOfElements() const;
    int GetNbOfDimensions() const;
    bool GetArrayDimensionRanges(int dimension, int* left, int* right, EDirection* direction) const;
    std::unique_ptr<KTypeInfo> GetArrayElementKTypeInfo() const;
    std::string GetArrayElementTypeInfo() const;

    int GetNbOfFields() const;
    std::string GetFieldName(int field) const;
    std::unique_ptr<KTypeInfo> GetFieldKTypeInfo(int field) const;
    std::string GetFieldTypeInfo(int field) const;
    // Byte offset of a field inside a record value; -1 for a bad index.
    int64_t GetFieldOffset(int field) const;

    int GetNbOfValues() const;
    // Literal at position: a character literal as its character ("U"), or
    // with asWritten as in the text ("'U"); an identifier as written.
    std::string GetValue(int position, bool asWritten = false) const;
    bool IsCharValue(int position) const;

    std::string GetTypeIdentifier() const;
    // The same name; the static form reads it from a text directly.
    std::string GetTypeName() const { return GetTypeIdentifier(); }
    static std::string GetTypeName(const std::string& text);

    bool GetIntRanges(int* left, int* right, EDirection* direction) const;
    bool GetRealRanges(double* left, double* right, EDirection* direction) const;
    bool GetPhysicalRanges(int64_t* left, int64_t* right, EDirection* direction) const;

    // Enumeration whose literals are all characters of "UX01ZWLH-" and that
    // has '0' and '1'.
    bool IsStdLogicConversionAllowed() const;
    // Integers, and one-dimensional arrays of std_logic-like elements.
    bool IsRadixAllowed() const;
    // std_logic-like scalars and arrays of them.
    bool IsInversionAllowed() const;
    // Position in "UX01ZWLH-" of a std_logic-like value (1, 'X', otherwise).
    int ConvertToStdLogicValue(const unsigned char* bytes) const;

    // Text of one value; radix 0 is the type's default (2 for vectors, 10
    // otherwise); count limits the number of array elements shown (-1 all).
    [[nodiscard]] std::string GetValueString(const unsigned char* bytes, int radix = 0, unsigned flags = 0,
                                             int count = -1) const;
    // Same into a buffer of size bytes (terminated); false when it does not fit.
    [[nodiscard]] bool GetValueString(char* buffer, int size, const unsigned char* bytes, int radix,
                                      unsigned flags) const;
    // Text to value bytes; size is the room at out and must hold the value.
    // Radix 0 accepts the default form and "16#FF"-free plain digits.
    [[nodiscard]] bool GetBytes(const std::string& text, unsigned char* out, int size, int radix, unsigned flags) const;
    // The unsigned (or, with kSigned, two's complement) value of a vector of
    // std_logic-like elements; false with unknown bits.
    [[nodiscard]] bool GetDecimalValue(const unsigned char* bytes, unsigned flags, int64_t* out) const;

private:
    void Analyse();

    std::string text_;
    std::unique_ptr<TypeDesc> desc_;
    EKind kind_ = None;
    int scalarSize_ = 0;
    int64_t valueSize_ = 0;
    bool simple_ = false;
    bool logic_ = false;  // std_logic-like enumeration
};

// The standard-logic type as the event streams single it out.
inline constexpr const char* kStdLogicTypeText = "e#9#std_logicc9 UX01ZWLH-";
inline constexpr const char* kStdLogicLetters = "UX01ZWLH-";

}  // namespace tracecore

using tracecore::KTypeInfo;
