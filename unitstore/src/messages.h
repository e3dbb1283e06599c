// The one message function of the library manager, its string table and the
// exceptions of fatal messages.
#pragma once

#include <cstdint>
#include <string>

#include "unitstore/unitstore.h"

namespace ust {

inline constexpr const char* kModuleName = "UNITSTORE";


// Severities: 0 and 5 fatal (the message is printed, then C_FatalError is
// thrown), 1 error, 2 warning, 3 information, 4 and above 5 nothing.
enum Severity : int32_t { kFatal0 = 0, kError = 1, kWarning = 2, kInfo = 3, kSilent = 4, kFatal = 5 };

// Prints message `number` of the table with up to two arguments; `line` and
// `file` name the reporting place and are not shown.  Always 1; fatal
// severities do not return.
int32_t Message(int32_t severity, int32_t number, int32_t line, const char* file, const char* first = nullptr,
                const char* second = nullptr, int32_t extra = 0);

// The text of a number (empty when the table has none).
std::string MessageText(int32_t number);

// Set by a fatal message just before it throws; cleared by every message.
bool FatalMark();

}  // namespace ust

#define UST_MSG(sev, num, ...) ::ust::Message((sev), (num), __LINE__, __FILE__, ##__VA_ARGS__)
