// Small text conversions: escapes, line ends, labels, unique numbers, UTF-16
// to the 8-bit code page and Windows-1252 letter case.
#pragma once

#include <string>

namespace ukit {

// Line feed as backslash-n, '"' as backslash-quote.
std::string UkitSlashify(const std::string& text);
// The reverse; a backslash before another character is dropped, a final
// backslash too.
std::string UkitUnslashify(const std::string& text);
std::string UkitAddCR(const std::string& text);
std::string UkitRemoveCR(const std::string& text);
// Eight hexadecimal digits of the calendar time plus the processor clock.
std::string UkitUniqueNumber();
// "U12" -> "U13", "abc" -> "abc1", "7" -> "8", "" -> "noname".
std::string UkitNextLabel(const std::string& label);
// UTF-16 text in the 8-bit code page ('?' where it has no character).
std::string UkitW2AHelper(const char16_t* wide);

// Windows-1252 case mapping (as the system's CharUpper/CharLower).
char UkitCharUpper(char c);
char UkitCharLower(char c);

}  // namespace ukit
