/*
 * Splits one source line into tokens in a single left-to-right walk, choosing a branch by the
 * first character that is not blank. Words go to the register table first and then to the mnemonic
 * table, and stay plain names if neither knows them. Bad input is not reported here: it becomes a
 * kIllegal token or sets tooLong, and the caller decides what to say. Whichever way the loop ends,
 * a kEnd token is appended, so the result has at least one element.
 */
#include "scanner.h"

#include <platform/text.h>

#include <cctype>

#include "opcoder/opcoder.h"

namespace opcoder {
namespace {

// The cast matters for bytes above 127: where char is signed they would reach isspace as negative
// values, which is undefined.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

Token Simple(Tok kind, char c) {
    Token t;
    t.kind = kind;
    t.text = std::string(1, c);
    return t;
}

}  // namespace

bool IsEndOfStatement(const Token& t) { return t.kind == Tok::kEnd || t.kind == Tok::kComment; }

std::vector<Token> ScanLine(std::string_view line) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i >= n) break;
        const char c = line[i];
        if (c == ';') {
            Token t;
            size_t j = i + 1;
            // A name must follow the dollar sign directly; ";$1" falls through and becomes a
            // comment.
            if (j < n && line[j] == '$' && j + 1 < n && IsNameStart(line[j + 1])) {
                size_t k = j + 1;
                while (k < n && IsNameChar(line[k])) ++k;
                t.kind = Tok::kData;
                t.text = std::string(line.substr(j + 1, k - j - 1));
                t.tooLong = t.text.size() > kMaxNameLength;
                t.rest = std::string(line.substr(k));
                out.push_back(std::move(t));
                break;
            }
            // The whole word is compared and must touch the semicolon, so ";units" and "; unit"
            // are both comments.
            size_t k = j;
            while (k < n && IsNameChar(line[k])) ++k;
            std::string_view word = line.substr(j, k - j);
            if (plat::EqualNoCase(word, "unit")) {
                t.kind = Tok::kUnit;
            } else if (plat::EqualNoCase(word, "src")) {
                t.kind = Tok::kSource;
            } else if (plat::EqualNoCase(word, "item")) {
                t.kind = Tok::kItem;
            } else if (plat::EqualNoCase(word, "scope")) {
                t.kind = Tok::kScope;
            } else {
                t.kind = Tok::kComment;
                t.text = j < n ? std::string(1, line[j]) : std::string(";");
                out.push_back(std::move(t));
                break;
            }
            t.text = std::string(word);
            // The rest keeps its leading blank: ";src a.c" leaves " a.c".
            t.rest = std::string(line.substr(k));
            out.push_back(std::move(t));
            break;
        }
        if (IsNameStart(c)) {
            size_t k = i;
            while (k < n && IsNameChar(line[k])) ++k;
            Token t;
            t.text = std::string(line.substr(i, k - i));
            i = k;
            t.kind = Tok::kName;
            // An overlong word skips both lookups and stays a kName with the flag set.
            if (t.text.size() > kMaxNameLength) {
                t.tooLong = true;
            } else if ((t.reg = FindRegister(t.text)) != nullptr) {
                t.kind = Tok::kRegister;
            } else if ((t.mnemonic = FindMnemonic(t.text)) != nullptr) {
                t.kind = Tok::kMnemonic;
            }
            out.push_back(std::move(t));
            continue;
        }
        if (IsDigit(c)) {
            size_t k = i;
            while (k < n && IsDigit(line[k])) ++k;
            Token t;
            t.kind = Tok::kNumber;
            // Only decimal numbers exist here; "0x10" is taken whole as one illegal token rather
            // than as 0 followed by a name.
            if (k < n && IsNameStart(line[k])) {
                while (k < n && IsNameChar(line[k])) ++k;
                t.kind = Tok::kIllegal;
            }
            t.text = std::string(line.substr(i, k - i));
            i = k;
            if (t.kind == Tok::kNumber) {
                uint64_t v = 0;
                for (char d : t.text) {
                    v = v * 10 + static_cast<uint64_t>(d - '0');
                    // Checking after each digit keeps the 64-bit sum from wrapping. 4294967295
                    // passes and 4294967296 does not; value is then only a remnant, so the kind
                    // must be tested first.
                    if (v > 0xFFFFFFFFull) {
                        t.kind = Tok::kIllegal;  // does not fit 32 bits
                        break;
                    }
                }
                t.value = static_cast<uint32_t>(v);
            }
            out.push_back(std::move(t));
            continue;
        }
        // Steps past the character before the switch, so an unknown one cannot stall the loop.
        ++i;
        switch (c) {
        case ':': out.push_back(Simple(Tok::kColon, c)); break;
        case ',': out.push_back(Simple(Tok::kComma, c)); break;
        case '[': out.push_back(Simple(Tok::kLBracket, c)); break;
        case ']': out.push_back(Simple(Tok::kRBracket, c)); break;
        case '(': out.push_back(Simple(Tok::kLParen, c)); break;
        case ')': out.push_back(Simple(Tok::kRParen, c)); break;
        case '+': out.push_back(Simple(Tok::kPlus, c)); break;
        case '-': out.push_back(Simple(Tok::kMinus, c)); break;
        case '*': out.push_back(Simple(Tok::kStar, c)); break;
        default: out.push_back(Simple(Tok::kIllegal, c)); break;
        }
    }
    Token end;
    end.kind = Tok::kEnd;
    out.push_back(std::move(end));
    return out;
}

}  // namespace opcoder
