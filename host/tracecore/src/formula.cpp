/*
 * Checks a formula text of comma-separated items that hold values, the times after them and repeat
 * periods, and words the error for the user. CheckFormula walks the text with a Scanner and
 * answers -1 when it accepts it, otherwise an error code and a zero-based position.
 * GetErrorDescription takes that code and position with the same formula and builds the message.
 * Codes have to be zero or more, because callers tell them from -1 by their sign.
 */
#include "tracecore/formula.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "platform/timeunits.h"

namespace tracecore {

namespace {

// The two strings pair up by index: the closer of kOpeners[i] is kClosers[i].
constexpr const char* kOpeners = "(\"'";
constexpr const char* kClosers = ")\"'";

// The text is a view into the scanned formula, so a token must not outlive it. An unclosed token
// runs to the end of the formula.
struct Token {
    std::string_view text;
    size_t at = 0;
    bool unclosed = false;
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size();
    }
    bool AtComma() {
        SkipBlanks();
        return pos_ < text_.size() && text_[pos_] == ',';
    }
    // Steps without looking, so call it only after AtComma has answered true.
    void SkipComma() { ++pos_; }
    size_t Pos() const { return pos_; }
    // One token: up to a blank or comma, or from an opener to its closer
    // (parentheses nest, quotes do not).
    Token Next() {
        SkipBlanks();
        Token t;
        t.at = pos_;
        if (pos_ >= text_.size()) return t;
        const char c = text_[pos_];
        // strchr also finds the terminating zero of kOpeners, hence the extra test of c.
        if (const char* op = std::strchr(kOpeners, c); op && c) {
            const char closer = kClosers[op - kOpeners];
            size_t i = pos_ + 1;
            int depth = 1;
            for (; i < text_.size(); ++i) {
                // Only an opening parenthesis nests: "(a(b)c)" takes depth through 2, 1 and 0 and
                // is one token, while a quote ends at the next quote of its kind.
                if (c == '(' && text_[i] == '(') ++depth;
                if (text_[i] == closer && --depth == 0) break;
            }
            if (i >= text_.size()) {
                t.unclosed = true;
                t.text = text_.substr(pos_);
                pos_ = text_.size();
                return t;
            }
            t.text = text_.substr(pos_, i + 1 - pos_);
            pos_ = i + 1;
            return t;
        }
        // At a comma this gives an empty token and does not move, which is how CheckFormula
        // notices a "-r" without a period.
        size_t j = text_.find_first_of(" \t\r\n,", pos_);
        if (j == std::string_view::npos) j = text_.size();
        t.text = text_.substr(pos_, j - pos_);
        pos_ = j;
        return t;
    }
    Token Peek() {
        const size_t keep = pos_;
        Token t = Next();
        pos_ = keep;
        return t;
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) && text_[pos_]) ++pos_;
    }
    std::string_view text_;
    size_t pos_ = 0;
};

bool IsRepeat(std::string_view t) { return plat::EqualNoCase(t, "-r") || plat::EqualNoCase(t, "-repeat"); }

// Reads a time from the token and, when the next token names a unit, that
// unit; answers the error code or -1.
short ReadTime(Scanner& s, Token t, short* position) {
    std::string text(t.text);
    if (!text.empty() && text[0] == '@') text.erase(0, 1);
    Token unit = s.Peek();
    // "10 ns" arrives as two tokens and is joined to "10ns". A next token that is no unit is left
    // in place, as it starts the next value.
    if (!unit.text.empty() && plat::TimeUnitFromName(unit.text) >= 0) {
        s.Next();
        text += std::string(unit.text);
    }
    plat::TimeSyntax syntax;
    // Negative times are let through the parser so that they get their own error code instead of
    // the one for an unreadable time.
    syntax.allowNegative = true;
    int64_t value = 0;
    if (plat::ParseTime(text, value, syntax) != plat::TimeError::None) {
        *position = short(std::min<size_t>(t.at, 0x7FFF));
        return kFormulaBadTime;
    }
    if (value < 0) {
        *position = short(std::min<size_t>(t.at, 0x7FFF));
        return kFormulaNegative;
    }
    return -1;
}

}  // namespace

short CheckFormula(const char* formula, short* errorPosition) {
    short dummy = 0;
    // Lets the code below write the position without testing for null each time.
    short* position = errorPosition ? errorPosition : &dummy;
    *position = 0;
    const std::string_view text = formula ? std::string_view(formula) : std::string_view();
    // A formula containing one of these marks, in upper or lower case, is accepted without further
    // checks.
    const std::string lower = plat::ToLowerAscii(std::string(text));
    if (lower.find("\\counter") != std::string::npos || lower.find("/custom") != std::string::npos ||
        lower.find("/ostr") != std::string::npos)
        return -1;
    Scanner s(text);
    if (s.AtEnd()) return kFormulaEmpty;
    // Tells whether a value or a repeat was seen since the last comma. In "1,,2" it is false at
    // the second comma, so the error position is 2.
    bool itemHasValue = false;
    while (!s.AtEnd()) {
        if (s.AtComma()) {
            if (!itemHasValue) {
                *position = short(std::min<size_t>(s.Pos(), 0x7FFF));
                return kFormulaNoValue;
            }
            s.SkipComma();
            itemHasValue = false;
            // A trailing comma is an error too: "1," reports position 2, the end of the text.
            if (s.AtEnd()) {
                *position = short(std::min<size_t>(s.Pos(), 0x7FFF));
                return kFormulaNoValue;
            }
            continue;
        }
        Token t = s.Next();
        if (t.unclosed) {
            *position = short(std::min<size_t>(t.at, 0x7FFF));
            return kFormulaUnclosed;
        }
        if (IsRepeat(t.text)) {
            Token period = s.Next();
            if (period.text.empty()) continue;  // "-r" alone: no repetition
            // Both of ReadTime's errors become kFormulaNoPeriod here, but the position it stored
            // is kept.
            if (ReadTime(s, period, position) >= 0) return kFormulaNoPeriod;
            itemHasValue = true;
            continue;
        }
        itemHasValue = true;
        // The token after a value is its time, whatever it says.
        if (s.AtEnd() || s.AtComma()) continue;
        Token time = s.Next();
        if (time.unclosed) {
            *position = short(std::min<size_t>(time.at, 0x7FFF));
            return kFormulaUnclosed;
        }
        if (const short e = ReadTime(s, time, position); e >= 0) return e;
    }
    return -1;
}

std::string GetErrorDescription(short errorPosition, const char* formula, short code) {
    const std::string_view text = formula ? std::string_view(formula) : std::string_view();
    // Forces the position into the text, as substr throws when it starts past the end.
    const size_t at = std::min<size_t>(size_t(std::max<short>(errorPosition, 0)), text.size());
    // Quotes at most 20 characters and stops at the comma that ends the item.
    std::string near(text.substr(at, 20));
    if (const size_t cut = near.find(','); cut != std::string::npos) near.resize(cut);
    std::string what;
    switch (code) {
    case kFormulaEmpty: return "The formula is empty.";
    case kFormulaNoValue: what = "a value is missing"; break;
    case kFormulaBadTime: what = "'" + near + "' is not a time such as 10 ns"; break;
    case kFormulaUnclosed: what = "a quote or bracket is not closed"; break;
    case kFormulaNoPeriod: what = "the repeat period is not a time such as 100 ns"; break;
    case kFormulaNegative: what = "times cannot be negative"; break;
    default: what = "the formula cannot be read"; break;
    }
    // Positions are counted from zero inside and from one in the message.
    return "Error in the formula at character " + std::to_string(at + 1) + ": " + what + ".";
}

void GetErrorDescription(short errorPosition, char* buffer, int size, const char* formula, short code) {
    if (!buffer || size <= 0) return;
    const std::string message = GetErrorDescription(errorPosition, formula, code);
    // A message that is too long is cut to size - 1 characters, so the terminating zero always
    // fits.
    const size_t n = std::min(message.size(), size_t(size - 1));
    std::memcpy(buffer, message.data(), n);
    buffer[n] = 0;
}

}  // namespace tracecore
