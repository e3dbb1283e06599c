// The line scanner of the assembler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables.h"

namespace opcoder {

enum class Tok {
    kIllegal = 1,  // unknown character, number run into letters, number too large
    kComment = 2,
    kName = 3,
    kMnemonic = 4,
    kColon = 5,
    kRegister = 6,
    kNumber = 7,
    kComma = 8,
    kLBracket = 9,
    kRBracket = 10,
    kLParen = 11,
    kRParen = 12,
    kPlus = 13,
    kMinus = 14,
    kStar = 15,
    kEnd = 16,
    kData = 17,    // ";$name"
    kUnit = 18,    // ";unit"
    kSource = 19,  // ";src"
    kItem = 20,    // ";item"
    kScope = 21,   // ";scope"
};

struct Token {
    Tok kind = Tok::kEnd;
    std::string text;                  // as written
    uint32_t value = 0;                // kNumber
    const RegisterRow* reg = nullptr;  // kRegister
    const MnemonicRow* mnemonic = nullptr;
    bool tooLong = false;  // a name longer than kMaxNameLength
    std::string rest;      // directives: the text after the word
};

// Splits one line (without its line end) into tokens; the last token is
// always kEnd.  A comment or directive token takes the rest of the line.
std::vector<Token> ScanLine(std::string_view line);

bool IsEndOfStatement(const Token& t);  // end of line or a comment

}  // namespace opcoder
