/*
 * Turns value texts into the 32-bit words that the model stores, and checks whether a text belongs
 * to a type. The free functions handle one scalar: integer, enumeration, time or floating point.
 * ValueTextConverter walks arrays and records down to their scalars, splitting the text with
 * CFormulaParser at each composite level, and checks a scalar before it writes its words. It
 * shares two things across that walk: the output pointer, which moves on with each scalar
 * converted, and a flag that keeps an array from adding a length message to a scalar's own
 * message.
 */
#include "convert.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "journal/journal.h"
#include "kernel/enginecontrol.h"
#include "platform/text.h"
#include "tracecore/typetext.h"
#include "wiretools/stimulus.h"

namespace kpc {

namespace {
bool StartsWith(std::string_view t, std::string_view p) { return t.substr(0, p.size()) == p; }

// Stops at the first character that is no digit of the base and reports how many it took: "1Fg" in
// base 16 gives 31 with a count of 2. A count of 0 tells callers that 0 was not really read.
int64_t ReadDigits(std::string_view t, int base, size_t* count) {
    int64_t v = 0;
    size_t n = 0;
    for (; n < t.size(); ++n) {
        int c = std::tolower(static_cast<unsigned char>(t[n]));
        // 99 is above the bases used here, so a character that is no digit ends the loop.
        int d = std::isdigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
        if (d >= base) break;
        v = v * base + d;
    }
    *count = n;
    return v;
}

std::string_view DropBasePrefix(std::string_view t) {
    for (std::string_view p : {"16#", "10#", "2#", "8#"})
        if (StartsWith(t, p)) return t.substr(p.size());
    return t;
}
}  // namespace

bool ReadIntegerText(std::string_view text, int64_t* value) {
    size_t n = 0;
    if (StartsWith(text, "16#")) {
        *value = ReadDigits(text.substr(3), 16, &n);
        return n > 0;
    }
    if (StartsWith(text, "8#")) {
        *value = ReadDigits(text.substr(2), 8, &n);
        return n > 0;
    }
    if (StartsWith(text, "2#")) {
        *value = ReadDigits(text.substr(2), 2, &n);
        return true;
    }
    if (StartsWith(text, "10#")) text.remove_prefix(3);
    std::string s(text);
    *value = std::strtoll(s.c_str(), nullptr, 10);
    if (*value != 0) return true;
    // strtoll gives 0 both for a zero and for a text without a number, so the first character
    // after an optional minus decides: "0" and "-0" are accepted, "abc" is not.
    size_t first = !s.empty() && s[0] == '-' ? 1 : 0;
    return first < s.size() && s[first] == '0';
}

std::optional<uint32_t> EnumerationCode(std::string_view text, const TypeRef& t, bool strict) {
    Bounds r = t.Range();
    // Codes start at the left bound when the type has a range: with left bound 2, the literal at
    // index 1 has code 3. Without a range the code is the index itself.
    int64_t left = r.HasDirection() ? r.left : 0;
    uint32_t n = t.Literals();
    auto code = [&](uint32_t p) { return uint32_t(left + p); };
    auto findChar = [&](char c) -> std::optional<uint32_t> {
        for (uint32_t p = 0; p < n; ++p)
            if (!t.LiteralIsIdentifier(p) && t.LiteralCharacter(p) == uint32_t(static_cast<unsigned char>(c)))
                return code(p);
        return std::nullopt;
    };
    // A base prefix may stand before a literal, so 2#1 names the literal '1'.
    if (text.empty() || text.front() != '\'') text = DropBasePrefix(text);
    if (t.AllCharacters()) {
        if (!text.empty() && text.front() == '\'') text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        // With the opening quote gone, 1 and 1' pass but 10 fails. Without `strict` the first
        // character alone decides, and 10 reads as '1'.
        if (strict && !(text.size() == 1 || (text.size() == 2 && text[1] == '\''))) return std::nullopt;
        return findChar(text.front());
    }
    if (!text.empty() && text.front() == '\'' && text.size() > 1)
        if (auto c = findChar(text[1])) return c;
    for (uint32_t p = 0; p < n; ++p)
        if (t.LiteralIsIdentifier(p) && plat::EqualNoCase(tracecore::IdentifierForText(t.LiteralName(p)), text))
            return code(p);
    // A bare single character is tried only after the identifiers, so a one-letter identifier wins
    // over the same character literal.
    if (text.size() == 1) return findChar(text.front());
    return std::nullopt;
}

std::optional<int64_t> ReadTimeText(std::string_view text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    return kpe::ReadTimeValue(s);
}

bool ReadsAsZero(std::string_view text) {
    std::string s(text);
    double d = 1;
    return std::sscanf(s.c_str(), "%lg", &d) == 1 && d == 0;
}

uint32_t KP_ValueTextToCode(std::string_view text, const TypeRef& t) {
    if (t.Kind() == tkind::Integer) {
        int64_t v = 0;
        // The result is ignored because `v` starts at 0, which is what a text without a number
        // should give. The cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
        ReadIntegerText(text, &v);
        return uint32_t(v);
    }
    if (t.Kind() == tkind::Enumeration) return EnumerationCode(text, t, false).value_or(0);
    return 0;
}

uint64_t ScalarTextToWords(std::string_view text, const TypeRef& t) {
    switch (t.Kind()) {
    case tkind::Time: return uint64_t(ReadTimeText(text).value_or(0));
    case tkind::Float: {
        double d = std::atof(std::string(text).c_str());
        uint64_t w;
        // Copies the bit pattern instead of converting the number: 1.0 becomes 0x3FF0000000000000.
        std::memcpy(&w, &d, 8);
        return w;
    }
    case tkind::Integer:
    case tkind::Enumeration: return KP_ValueTextToCode(text, t);
    default: return 0;
    }
}

bool ScalarTextFits(std::string_view text, const TypeRef& t) {
    switch (t.Kind()) {
    case tkind::Time: return ReadTimeText(text).has_value();
    case tkind::Integer: {
        int64_t v = 0;
        if (!ReadIntegerText(text, &v)) return false;
        Bounds r = t.Range();
        if (!r.HasDirection()) return true;
        // The bounds are sorted because a descending range has its larger bound on the left: 7
        // downto 0 gives 0 to 7.
        int64_t lo = std::min(r.left, r.right), hi = std::max(r.left, r.right);
        return v >= lo && v <= hi;
    }
    case tkind::Enumeration: return EnumerationCode(text, t, true).has_value();
    // atof gives 0 for a zero and for an unreadable text alike, so a 0 needs the second test:
    // "0.0" fits, "abc" does not.
    case tkind::Float: return std::atof(std::string(text).c_str()) != 0 || ReadsAsZero(text);
    default: return false;
    }
}

bool ValueTextConverter::Convert(const std::string& text, const TypeRef& type) {
    report_ = true;
    return Dispatch(text, type);
}

bool ValueTextConverter::Dispatch(const std::string& text, const TypeRef& type) {
    if (type.Kind() == tkind::Array) return ConvertArray(text, type);
    if (type.Kind() == tkind::Record) return ConvertRecord(text, type);
    return ConvertScalar(text, type);
}

bool ValueTextConverter::ConvertScalar(const std::string& text, const TypeRef& type) {
    // An empty text fails without a message and leaves `report_` set, so an enclosing array can
    // still report the length.
    if (text.empty()) return false;
    bool ok;
    if (type.Kind() == tkind::Enumeration) {
        ok = EnumerationCode(text, type, true).has_value();
    } else {
        ok = ScalarTextFits(text, type);
    }
    if (!ok) {
        std::string msg =
            fmt::format("Value {} doesn't belong to type {}", text, tracecore::DecodeDisplayName(type.Name()));
        Q27log_PrintFormattedString(1, "KERNEL", "", msg.c_str());
        report_ = false;
        return false;
    }
    if (out_) {
        uint64_t w = ScalarTextToWords(text, type);
        *out_++ = uint32_t(w);
        // The low word goes first and the high word follows only for types of two words: a time of
        // 4294967301 is stored as 5, then 1.
        if (!type.OneWord()) *out_++ = uint32_t(w >> 32);
    }
    return true;
}

bool ValueTextConverter::ConvertRecord(const std::string& text, const TypeRef& type) {
    std::vector<std::string> parts;
    uint32_t n = type.Fields();
    wtools::CFormulaParser parser;
    if (!parser.Run(text.c_str(), parts, int(n), 0) || parts.size() < n) return false;
    bool ok = true;
    // `&=` doesn't stop at a failure, so the remaining fields are still checked and report their
    // own errors. The words written are complete only when the result is true.
    for (uint32_t f = 0; f < n; ++f) ok &= Dispatch(parts[f], type.Field(f));
    return ok;
}

bool ValueTextConverter::ConvertArray(const std::string& text, const TypeRef& type) {
    int64_t n = type.Elements();
    TypeRef e = type.Element();
    int option = e.IsCharacterEnumeration() ? 1 : (!text.empty() && text.front() != '(') ? 1 : 0;
    std::vector<std::string> parts;
    wtools::CFormulaParser parser;
    if (!parser.Run(text.c_str(), parts, int(n), option)) return false;
    int64_t converted = 0;
    for (; converted < n; ++converted) {
        if (size_t(converted) >= parts.size() || !Dispatch(parts[size_t(converted)], e)) {
            if (report_) {
                // `converted` is the index of the element that failed, which equals the number
                // converted before it: two parts for an array of 4 report size 4 and length 2.
                std::string msg = fmt::format("Array size is {}, but value has length {}", n, converted);
                Q27log_PrintFormattedString(1, "KERNEL", "", msg.c_str());
            }
            return false;
        }
    }
    return true;
}

}  // namespace kpc
