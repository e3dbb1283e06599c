// The generator's failures: a text from its string table with the code that
// is reported with it.  Thrown by value and caught by the operations of the
// generator object, which publish the text as error information.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace bm {

// String-table identifiers.
enum : unsigned {
    kIdsModule = 100,
    kIdsOpenFile = 101,
    kIdsOpenTemplate = 102,
    kIdsCreateOutput = 103,
    kIdsLoadSignals = 104,
    kIdsNoInputs = 105,
    kIdsUnclosedBlock = 106,
    kIdsOutOfMemory = 107,
    kIdsInternal = 108,
    kIdsWrite = 109,
    kIdsMissingHandler = 110,
    kIdsMissingSelection = 111,
    kIdsNoMatch = 112,
};

// The text of a string-table entry ("" when there is none).
std::string LoadText(unsigned id);

// Resource and internal errors.
struct CError {
    CError() = default;
    // The text `id` formatted with the arguments given (none: unformatted).
    CError(HRESULT c, unsigned id);
    CError(HRESULT c, unsigned id, const std::string& a1);
    CError(HRESULT c, unsigned id, const std::string& a1, const std::string& a2, const std::string& a3);
    virtual ~CError() = default;

    std::string message;
    HRESULT code = E_FAIL;
    // Template errors: the template and the line the error was found at.
    std::string file;
    int line = 0;
};

// Errors caused by the caller's files.
struct CHError : CError {
    using CError::CError;
};

}  // namespace bm
