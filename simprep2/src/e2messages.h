// Elaboration's messages and the exceptions by which it stops.  Numbered
// messages come from the string table below and go to the journal under the
// module "SIMPREP2" with the id "SIMPREP2_%04d"; located messages also carry
// the source file and line, so that the host can open the editor there.
#pragma once

#include <cstdint>
#include <string>

#include "simprep2/records.h"

namespace e2 {

inline constexpr const char* kModule = "SIMPREP2";
inline constexpr const char* kEditorProgram = "TXED.TXEDPLUGIN.1";

// Message numbers of the string table (1 to 35).
namespace msg {
enum : int {
    Internal = 1,
    NotSupported = 2,
    ActualLengthEntity = 6,
    ActualLengthComponent = 7,
    OutOfMemory = 8,
    NoBody = 9,
    NotResolved = 10,
    IndexOutOfRange = 13,
    RangeExceeds = 14,
    FileError = 15,
    NoGenericValue = 16,
    PortNotConstrained = 17,
    FormalLengthEntity = 18,
    FormalLengthComponent = 19,
    DifferentLengths = 20,
    NotAssociated = 21,
    BufferSources = 23,
    DepthExceeded = 24,
    FormalLengthBlock = 25,
    ActualLengthBlock = 26,
    GenerateIndexRange = 27,
    GenerateIndexTwice = 28,
    BlockNesting = 29,
    BinaryCode = 30,
    ValueRange = 31,
    RealRange = 32,
    TimeRange = 33,
    NoTempFile = 34,
    NetlistUnits = 35,
};
constexpr int kCount = 35;
}  // namespace msg

// The string-table text of a message, "" for an unknown number.
const char* MessageText(int id);
// "to" when bit 0 of a direction word is set, else "downto".
const char* DirectionWord(uint32_t dir);

// ---------------------------------------------------------------------------
// Exceptions (thrown by value).
struct C_FatalError {
    std::string module = kModule;
};
struct C_MemoryError : C_FatalError {};
struct C_InternalError : C_FatalError {
    std::string source;
    int32_t line = 0;
    std::string text;
};
// A fault of the system (an exception of the operating-system layer).
struct C_SystemError {};

// Where an internal error is raised: the source name and line that the
// message names, and its text.
struct InternalSite {
    const char* source;
    int32_t line;
    const char* text;
};
namespace site {
inline constexpr InternalSite kHeapMissing{"E2_Alloc", 50, "class C_E2_Allocator<>: private heap not exist."};
inline constexpr InternalSite kReAllocAccess{"E2_Alloc", 100,
                                             "class C_E2_ReAllocator<>: access to object that is not exist yet"};
inline constexpr InternalSite kOnceTake{"E2_Alloc", 275, "class C_E2_OnceAllocator<>: error count table size"};
inline constexpr InternalSite kOnceTakeN{"E2_Alloc", 289, "class C_E2_OnceAllocator<>: error count table size"};
inline constexpr InternalSite kOnceAccess{"E2_Alloc", 310,
                                          "class C_E2_OnceAllocator<>: access to object that is not exist yet"};
inline constexpr InternalSite kTempAccess{"E2_Model", 191,
                                          "class C_E2_TempObjects<>: access to object that is not exist yet."};
inline constexpr InternalSite kGenerateKind{"E2_Model", 681, "unknown kind of generate."};
inline constexpr InternalSite kUnexpectedInstance{"E2_Model", 708, "unexpected instance."};
inline constexpr InternalSite kScopeEncode{"E2_Model", 7673, "object not found in all scopes."};
inline constexpr InternalSite kScopeFind{"E2_Model", 7805, "object not found in all scopes."};
}  // namespace site

// Raises C_InternalError after storing its values in the module's record.
[[noreturn]] void RaiseInternal(const InternalSite& where);
// An internal error found by a check of a compiled unit or a table that the
// old code did not make (source "E2_Check").
[[noreturn]] void RaiseCorrupt(int32_t line, const std::string& text);
[[noreturn]] void RaiseMemory();
// Ends elaboration after a message has been printed.
[[noreturn]] void RaiseFatal();
// The values of the last internal error raised.
const C_InternalError& LastInternalError();

// Lines of the checks behind RaiseCorrupt.
namespace check {
enum : int32_t {
    CodeBlock = 1,         // a process names a block beyond its code table
    CodeEntry = 2,         // a code entry or span beyond the macro table
    ExternalIndex = 3,     // an external list entry beyond its list
    StaticData = 4,        // static data without a template to hold it
    MemberOrdinal = 5,     // a member ordinal beyond the record's members
    SubprogramIndex = 6,   // a subprogram reference beyond the table
    ElementPath = 7,       // an element path that ends inside a slice
    TypeReference = 8,     // a type reference beyond the unit's types
    ObjectReference = 9,   // an object reference beyond the unit's lists
    UnitNumber = 10,       // a unit number beyond the unit table
    ValueDescriptor = 11,  // a constant form without a literal
    SharedLayout = 12,     // an instance's declarations unlike those its unit's earlier instances laid out
};
}

// ---------------------------------------------------------------------------
// The formatters.

// A source position for located messages.
struct Position {
    std::string file;  // empty: unknown
    int32_t line = 0;
};

// "Elaboration ..." lines: journal_PrintMessage("SIMPREP2", text).
void PlainMessage(const std::string& text);
// The string-table text unchanged, level 0.
void Message(int id);
// Formatted with one text (messages 1, 2, 30).
void MessageWithText(int id, const std::string& text);
// Message 29: a number and two texts.
void MessageWithValues(int id, int32_t value, const std::string& a, const std::string& b);
// The text unchanged, level 2.
void Warning(int id);
// "internal error detected in source %s, at line %d.".
void InternalErrorLine(const std::string& source, int32_t line);

// Located messages, one shape each.
void LocatedText(int id, const Position& at, const std::string& value);  // 9, 10, 16, 17, 21, 23
void LocatedTwoTexts(int id, const Position& at, const std::string& a, const std::string& b);  // 15
void LocatedNumber(int id, const Position& at, int32_t value);           // 28
void LocatedLengths(int id, const Position& at, uint32_t actual, const std::string& formal,
                    uint32_t formalLength);                                         // 6, 7, 18, 19, 25, 26
void LocatedTwoNumbers(int id, const Position& at, uint32_t left, uint32_t right);  // 20
void LocatedIndex(int id, const Position& at, int32_t index, const RangeEntry& range,
                  const std::string& name);  // 13
void LocatedRanges(int id, const Position& at, const RangeEntry& a, const RangeEntry& b,
                   const std::string& name);                                                                  // 14
void LocatedValueRange(int id, const Position& at, int32_t value, const RangeEntry& r);                       // 27, 31
void LocatedRealRange(int id, const Position& at, double value, double left, uint32_t dir, double right);     // 32
void LocatedTimeRange(int id, const Position& at, int64_t value, int64_t left, uint32_t dir, int64_t right);  // 33

// The located text "%s (%d): %s" with the file's base name.
std::string LocatedForm(const Position& at, const std::string& text);

}  // namespace e2
