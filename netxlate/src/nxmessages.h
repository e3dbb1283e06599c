// Numbers of the converter's message table (messages.cpp holds the texts).
#pragma once

#include <cstdint>

namespace nx::msg {

// The reader uses these numbers in two ways: FatalAtId takes the number itself, while FatalAt,
// Fatal and LogMessage get the text through Msg, usually as a format. A changed text therefore has
// to keep the number and order of its placeholders, or it no longer fits the arguments of the
// call.
constexpr uint32_t kOutOfMemory = 1900;
constexpr uint32_t kSeekFailed = 3750;
constexpr uint32_t kUndefinedView = 3821;
constexpr uint32_t kCircularSymbols = 3823;
constexpr uint32_t kNetlistReferences = 3851;
// Not a report: its first 15 characters identify our own generator's netlists.
constexpr uint32_t kOwnGenerator = 3900;
constexpr uint32_t kPropertyNotMinomax = 3901;
constexpr uint32_t kCannotOpen = 4120;
constexpr uint32_t kInitialization = 4150;
constexpr uint32_t kExpectedFound = 4151;
constexpr uint32_t kCannotCreate = 4321;
constexpr uint32_t kIllegalSymbolicConstant = 4420;
constexpr uint32_t kIllegalKeyword = 4421;
constexpr uint32_t kIllegalEscape = 4450;
constexpr uint32_t kIllegalStringChar = 4451;
constexpr uint32_t kStringTruncated = 4452;
constexpr uint32_t kIllegalIdentifierStart = 4453;
constexpr uint32_t kNotEdifChar = 4454;
constexpr uint32_t kTokenTooLong = 4455;
constexpr uint32_t kUnexpectedEof = 4456;
constexpr uint32_t kWarningLine = 4470;
constexpr uint32_t kExponentRange = 4790;
// Texts that begin with an upper-case letter and hold no placeholder name
// the token that was expected (the reader adds kExpectedFound).
constexpr uint32_t kScaledInteger = 4791;
constexpr uint32_t kIntNoMemory = 4792;
constexpr uint32_t kString = 4793;
constexpr uint32_t kStrNoMemory = 4794;
constexpr uint32_t kIllegalMinomax = 4795;
constexpr uint32_t kDuplicatedProperty = 4796;
constexpr uint32_t kWorkBufferNoMemory = 4800;
constexpr uint32_t kExpectedIdentifier = 4801;
// Logged as the argument of a "%s" format; the reader then skips the rename form and goes on.
constexpr uint32_t kWrongRename = 4802;
constexpr uint32_t kIllegalRenameText = 4803;
constexpr uint32_t kNamedef = 4804;
constexpr uint32_t kNameref = 4805;
constexpr uint32_t kCellref = 4806;
constexpr uint32_t kMissingLibrary = 4807;
// ReadCellRef chooses between this number and kViewrefWithoutCell by the form around an empty
// cellRef: a design or an instance's viewRef.
constexpr uint32_t kCellrefWithoutCell = 4808;
constexpr uint32_t kMissingCell = 4809;
constexpr uint32_t kViewref = 4810;
constexpr uint32_t kViewrefWithoutCell = 4811;
constexpr uint32_t kMissingView = 4812;
// Covers a missing array size as well as one outside 0 to 65536.
constexpr uint32_t kArrayIndex = 4813;
constexpr uint32_t kIllegalArrayNamedef = 4814;
// Used for a member index that is not an integer and, once the port is known, for one that the
// port's width does not allow.
constexpr uint32_t kMemberIndex = 4815;
constexpr uint32_t kEdifLevel0 = 4816;
constexpr uint32_t kTechnology = 4817;
constexpr uint32_t kNumberDefinition = 4818;
constexpr uint32_t kUnit = 4819;
constexpr uint32_t kDesignatorValue = 4820;
// Unlike the other duplicates, a port or net repeated in the same spelling is logged and reading
// goes on.
constexpr uint32_t kDuplicatedPort = 4821;
constexpr uint32_t kDirectionAttribute = 4822;
constexpr uint32_t kDuplicatedPortInstance = 4823;
constexpr uint32_t kDuplicatedInstance = 4824;
constexpr uint32_t kIncorrectDesign = 4825;
constexpr uint32_t kPortNotFound = 4826;
constexpr uint32_t kInstanceref = 4827;
constexpr uint32_t kInstanceNotFound = 4828;
constexpr uint32_t kPortNotInCell = 4829;
constexpr uint32_t kDuplicatedNet = 4830;
constexpr uint32_t kDuplicatedView = 4832;
constexpr uint32_t kDuplicatedCell = 4833;
constexpr uint32_t kDuplicatedLibrary = 4834;
constexpr uint32_t kDuplicatedDesign = 4835;
constexpr uint32_t kEdifVersion = 4836;
constexpr uint32_t kVersion = 4837;
constexpr uint32_t kStringToken = 4838;
constexpr uint32_t kTimestamp = 4839;
constexpr uint32_t kIllegalEdifFile = 4840;
constexpr uint32_t kDuplicatedEdifTree = 4841;
// Takes the name that was asked for, then the identifier of the cell used in its place.
constexpr uint32_t kAssumedCell = 4850;
constexpr uint32_t kCannotAttachPortInstance = 4870;

}  // namespace nx::msg
