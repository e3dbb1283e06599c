// Message numbers of the converter's string table.
#pragma once

namespace opcoder::msg {

// These values are keys into the table in messages.cpp; a number changed on one side only makes
// MessageText look up the wrong entry.
constexpr int kLogFileName = 1000;
constexpr int kUnknownSymbol = 1001;
constexpr int kRegisterAsLabel = 1002;
constexpr int kExpectedEndAfterLabel = 1003;
constexpr int kIllegalSymbol = 1004;
constexpr int kUnsupportedKeyword = 1005;
// 1006 has neither a constant here nor an entry in the table.
constexpr int kConversionCompleted = 1007;
constexpr int kConverting = 1008;
constexpr int kPtrExpected = 1009;
// 1010 to 1013 are table entries too (BYTE, WORD, DWORD, PTR), so they are not free for new
// messages.
constexpr int kMissingOperand = 1014;
constexpr int kUnexpectedEnd = 1015;
constexpr int kIllegalOperand = 1016;
// Checks of this implementation.
constexpr int kLineTooLong = 1017;
constexpr int kImageTooLarge = 1018;
constexpr int kNameTooLong = 1019;
constexpr int kJumpOutOfRange = 1020;
constexpr int kLabelRedefined = 1021;
constexpr int kLabelInOtherUnit = 1022;
constexpr int kOutsideUnit = 1023;
constexpr int kCannotOpen = 1024;
constexpr int kCannotWrite = 1025;
constexpr int kDataRedeclared = 1026;
constexpr int kConversionFailed = 1027;
constexpr int kDataTooLarge = 1028;

}  // namespace opcoder::msg
