// Times and the texts of vector types.
#include "tracepad/times.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <string_view>

#include "platform/text.h"
#include "platform/timeunits.h"
#include "tracecore/typeinfo.h"

namespace tpad {

namespace {

// Unit numbers are checked against kUnitCount here and then passed to the platform's unit
// functions, so both sides must count the same units.
static_assert(kUnitCount == plat::kTimeUnitCount);

// The decimal separator of the user's locale, read once.
const std::string& DecimalSeparator() {
    // The lambda runs on the first call and its result stays for the life of the process, so a
    // later change of locale has no effect here. It copies the text because localeconv returns
    // storage that later calls may overwrite.
    static const std::string sep = [] {
        const std::lconv* lc = std::localeconv();
        std::string s = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
        if (s.size() > 11) s.resize(11);
        return s;
    }();
    return sep;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// b stops at e, so a text of nothing but blanks gives an empty string instead of running past the
// end.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// A decimal number in the syntax of stream extraction: sign, digits, point,
// digits, exponent.  Advances pos past it; false when there is none.
bool ScanNumber(const std::string& s, size_t& pos, double& out) {
    // The scan works on p and writes pos and out on success alone, so a caller can try another
    // reading from the same place after a failure.
    size_t p = pos;
    while (p < s.size() && IsBlank(s[p])) ++p;
    size_t start = p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    // Digits on both sides of the point share one count, so "5." and ".5" are numbers while "." or
    // a lone sign is not.
    size_t digits = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p, ++digits;
    if (p < s.size() && s[p] == '.') {
        ++p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p, ++digits;
    }
    if (digits == 0) return false;
    // Once an 'e' follows the digits, an exponent is required: "1e5" is read whole, but "1e" and
    // "1e+" fail instead of giving 1 and leaving the rest.
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
        if (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) {
            while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
            p = q;
        } else {
            return false;
        }
    }
    out = std::strtod(s.substr(start, p - start).c_str(), nullptr);
    pos = p;
    return true;
}

// Blanks are skipped before the end is tested, so pos moves over trailing blanks even when no word
// is found; word then keeps its old content.
bool NextWord(const std::string& s, size_t& pos, std::string& word) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size()) return false;
    size_t b = pos;
    while (pos < s.size() && !IsBlank(s[pos])) ++pos;
    word = s.substr(b, pos - b);
    return true;
}

}  // namespace

const char* UnitName(int unit) { return unit >= 0 && unit < kUnitCount ? plat::TimeUnitName(unit) : ""; }

int GetBaseTimeUnit() { return 1; }

// Divides by 1000 up to unit 5 and by 60 beyond it, then steps back one unit when fewer than 10
// are left, so that a short time shows more digits. 2500000 ps goes 2500, then 2 at unit 3, and
// ends at unit 2 as 2500; 25000000 ps stays at unit 3 as 25.
int ChooseTimeUnit(int64_t time) {
    int unit = 1;
    int64_t v = time;
    while (unit < 5 && v >= 1000) {
        v /= 1000;
        ++unit;
    }
    if (unit == 5) {
        // At most two steps of 60, up to unit 7. 90 s arrives as 90 at unit 5, becomes 1 at unit
        // 6, and the final step back returns it to unit 5.
        while ((unit == 5 || unit == 6) && v >= 60) {
            v /= 60;
            ++unit;
        }
    }
    if (v < 10 && unit > 0) --unit;
    return unit;
}

// Walks one unit at a time because the ratio is not constant: 1000 between neighbours up to unit
// 5, 60 above. The two tests differ (from < 5 upward, from > 5 downward) so that both treat the
// step between 5 and 6 as 60. From unit 6 to unit 4, 2 becomes 120 and then 120000.
double ConvertTimeUnits(double value, int from, int to) {
    while (from < to) {
        value *= from < 5 ? 0.001 : 1.0 / 60.0;
        ++from;
    }
    while (from > to) {
        value *= from > 5 ? 60.0 : 1000.0;
        --from;
    }
    return value;
}

std::string FormatTime(const int64_t& time, bool withUnit, int unit, int precision) {
    // An out-of-range unit asks for an automatic choice. Zero is taken out first, since
    // ChooseTimeUnit would give unit 0 for it.
    if (unit < 0 || unit >= kUnitCount) unit = time == 0 ? GetBaseTimeUnit() : ChooseTimeUnit(time);
    if (precision < 0) precision = 3;
    // Whole units and the fraction, exactly where integers allow.
    __int128 whole;
    double fraction;
    // Unit 0 is finer than the stored picosecond, so the time is multiplied. A large int64_t times
    // 1000 does not fit 64 bits, which is why whole has 128.
    if (unit == 0) {
        whole = __int128(time) * 1000;
        fraction = 0.0;
    } else {
        int64_t per = plat::TimeUnitPs(unit);
        // Division and remainder both truncate toward zero, so whole and fraction carry the sign
        // of the time: -1500 ps at unit 2 gives -1 and -0.5.
        whole = time / per;
        int64_t rem = time % per;
        fraction = double(rem) / double(per);
    }
    std::string suffix = withUnit ? std::string(" ") + plat::TimeUnitName(unit) : std::string();
    // std::to_string has no 128-bit overload, so values beyond int64_t, which unit 0 can produce,
    // are written digit by digit from the low end.
    auto wholeText = [](__int128 v) {
        if (v >= INT64_MIN && v <= INT64_MAX) return std::to_string(int64_t(v));
        bool neg = v < 0;
        unsigned __int128 u = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
        std::string s;
        do {
            s.insert(s.begin(), char('0' + int(u % 10)));
            u /= 10;
        } while (u);
        return neg ? "-" + s : s;
    };
    if (fraction == 0.0) return wholeText(whole) + suffix;
    bool negative = fraction < 0;
    // The fraction becomes an integer of precision digits, padded with zeros on the left so that
    // its place value survives: 0.05 at precision 3 is 50, printed "050", and shortened to "05"
    // below.
    double scaled = std::fabs(fraction) * std::pow(10.0, precision);
    std::string digits = fmt::sprintf("%0*.f", precision, scaled);
    // At precision 3, 0.9996 scales to 999.6 and prints as "1000", one digit too many. The carry
    // goes into whole, away from zero for negative times, and the digits restart as zeros, so
    // 9.9996 reads 10.0.
    if (digits.size() > size_t(precision)) {
        // The fraction rounded up to a whole unit.
        whole += negative ? -1 : 1;
        digits.assign(size_t(precision), '0');
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string head = wholeText(whole);
    // An integer zero has no sign, so -0.5 would read as 0.5 without this.
    if (negative && whole == 0) head = "-" + head;
    return head + DecimalSeparator() + digits + suffix;
}

namespace {

// A decimal number as digit strings, for an exact conversion: the digits
// before and after the point, the exponent moved into them.
struct Decimal {
    bool negative = false;
    std::string whole, fraction;
};

// Digits are appended to out, and its sign is set just when one is present, so it must come in
// fresh. After a failure it may be partly filled, while pos is unchanged.
bool ScanDecimal(const std::string& s, size_t& pos, Decimal& out) {
    size_t p = pos;
    while (p < s.size() && IsBlank(s[p])) ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) out.negative = s[p++] == '-';
    auto digits = [&](std::string& to) {
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) to += s[p++];
    };
    digits(out.whole);
    if (p < s.size() && s[p] == '.') {
        ++p;
        digits(out.fraction);
    }
    if (out.whole.empty() && out.fraction.empty()) return false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        bool minus = false;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) minus = s[q++] == '-';
        if (q >= s.size() || !std::isdigit(static_cast<unsigned char>(s[q]))) return false;
        long exponent = 0;
        while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) {
            // Beyond a few hundred places every time overflows or is 0.
            if (exponent < 100000) exponent = exponent * 10 + (s[q] - '0');
            ++q;
        }
        p = q;
        // Bounds the loop below, which moves the point one place per pass.
        if (exponent > 1000) exponent = 1000;
        for (long i = 0; i < exponent; ++i) {
            // Digits cross the point one by one, with zeros where a side runs out: "1.5e2" becomes
            // whole "150", and "1.5e-2" becomes fraction "015" with an empty whole.
            if (minus) {
                out.fraction.insert(out.fraction.begin(), out.whole.empty() ? '0' : out.whole.back());
                if (!out.whole.empty()) out.whole.pop_back();
            } else {
                out.whole += out.fraction.empty() ? '0' : out.fraction.front();
                if (!out.fraction.empty()) out.fraction.erase(out.fraction.begin());
            }
        }
    }
    pos = p;
    return true;
}

// The value in whole picoseconds, truncated toward zero; false when it does
// not fit a time.
bool ToPicoseconds(Decimal d, int unit, int64_t& out) {
    if (unit == 0) {
        // 1 fs is a thousandth of a ps: the point moves three places left.
        for (int i = 0; i < 3; ++i) {
            d.fraction.insert(d.fraction.begin(), d.whole.empty() ? '0' : d.whole.back());
            if (!d.whole.empty()) d.whole.pop_back();
        }
    }
    const unsigned __int128 per = unit == 0 ? 1 : static_cast<unsigned __int128>(plat::TimeUnitPs(unit));
    size_t first = d.whole.find_first_not_of('0');
    std::string whole = first == std::string::npos ? "" : d.whole.substr(first);
    // INT64_MAX has 19 digits, so a longer whole part cannot fit in any unit here. Leading zeros
    // are gone by now and do not count. The limit also keeps w * per, below 3.6e34, well inside
    // 128 bits.
    if (whole.size() > 19) return false;
    unsigned __int128 w = 0;
    for (char c : whole) w = w * 10 + unsigned(c - '0');
    // Twenty places of the fraction: what lies beyond moves no result by a
    // whole ps (at most 3.6e15 ps per unit).
    std::string f = d.fraction.substr(0, 20);
    // Padding to exactly 20 digits makes scale 10^20 for every input. With 2.5 at 1000 ps per
    // unit, frac is 5e19, frac * per / scale is 500, and total is 2500.
    f.resize(20, '0');
    unsigned __int128 frac = 0, scale = 1;
    for (char c : f) {
        frac = frac * 10 + unsigned(c - '0');
        scale *= 10;
    }
    unsigned __int128 total = w * per + frac * per / scale;
    if (total > static_cast<unsigned __int128>(INT64_MAX)) return false;
    out = int64_t(total);
    return true;
}

}  // namespace

// Reads a sign, a number and an optional unit, with nothing after it. time and unitFactor are
// written on success alone, but sign and unit may already have changed when it fails.
bool ParseTime(const std::string& text, int64_t& time, int64_t& unitFactor, int& unit, char& sign, int defaultUnit) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos >= text.size()) return false;
    // This is the first character that is not blank, whatever it is: for "5 ns" the caller gets
    // '5', which tells it that no sign was typed.
    sign = text[pos];
    if (sign == '+' || sign == '-') ++pos;
    Decimal number;
    if (!ScanDecimal(text, pos, number)) return false;
    size_t look = pos;
    while (look < text.size() && IsBlank(text[look])) ++look;
    // With a comma as separator, ScanDecimal stops after the 2 of "2,5 ns" and the digits behind
    // the comma become the fraction here. A number that already has a fraction, or a separator
    // without digits, is refused.
    if (look < text.size() && text[look] == DecimalSeparator()[0] && DecimalSeparator() != ".") {
        // The locale's separator where the stream expects a point.
        size_t p = look + 1, b = p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
        if (p == b || !number.fraction.empty()) return false;
        number.fraction = text.substr(b, p - b);
        pos = p;
    }
    std::string word;
    // The word starts wherever the number ended, so "5ns" and "5 ns" read alike.
    if (NextWord(text, pos, word)) {
        // Any letter case: "NS" and "Ns" are ns.
        const int found = plat::TimeUnitFromName(word);
        if (found < 0) return false;
        unit = found;
        std::string extra;
        if (NextWord(text, pos, extra)) return false;
    } else {
        unit = defaultUnit;
    }
    // Catches a bad defaultUnit too, before the unit is used to look up its length.
    if (unit < 0 || unit >= kUnitCount) return false;
    // Exact in integers: 2^63 - 1 ps can be typed, 2^63 ps cannot.
    int64_t ps = 0;
    if (!ToPicoseconds(number, unit, ps)) return false;
    // One fs is less than a whole ps, so its factor is 0; a caller must not divide by it.
    unitFactor = unit == 0 ? 0 : plat::TimeUnitPs(unit);
    // ps lies between 0 and INT64_MAX, so neither negation can overflow. ScanDecimal accepts a
    // sign of its own, and the two combine: "+-5" is negative.
    if (number.negative) ps = -ps;
    time = sign == '-' ? -ps : ps;
    return true;
}

int UnitIndexFromName(const std::string& name, int defaultUnit) {
    const int unit = plat::TimeUnitFromName(name);
    return unit >= 0 ? unit : defaultUnit;
}

// Appends to text and returns the same string. left and right are references that the type may
// fill in with its own range, so the caller's values can change. The type also gives the
// direction, which the bounds alone cannot tell when they are equal; without a type, equal bounds
// read as "to".
std::string& FormatIndexRange(std::string& text, const tracecore::KTypeInfo* type, int& left, int& right) {
    bool downto = right < left;
    if (type) {
        tracecore::KTypeInfo::EDirection dir = tracecore::KTypeInfo::To;
        if (type->GetArrayDimensionRanges(0, &left, &right, &dir)) downto = dir == tracecore::KTypeInfo::Downto;
    }
    text += fmt::format("({}{}{})", left, downto ? " downto " : " to ", right);
    return text;
}

bool ParseIndexRange(const std::string& text, int& left, int& right) {
    std::string t = Trim(text);
    // Two characters at least, so the brackets are separate ones and size() - 2 below cannot wrap
    // around.
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
    std::string inner = Trim(std::string_view(t).substr(1, t.size() - 2));
    size_t pos = 0;
    double a, b;
    std::string word;
    if (!ScanNumber(inner, pos, a) || !NextWord(inner, pos, word) || !ScanNumber(inner, pos, b)) return false;
    // Keeps the int conversions below defined. An exponent such as 1e999 reads as infinity and is
    // refused here as well.
    if (!(std::fabs(a) < 2147483648.0) || !(std::fabs(b) < 2147483648.0)) return false;
    if (word == "to") {
        // Equal bounds fail under both words, so "(3 to 3)" is no range here, although
        // FormatIndexRange can write one.
        if (!(a < b)) return false;
    } else if (word == "downto") {
        if (!(a > b)) return false;
    } else {
        return false;
    }
    left = int(a);
    right = int(b);
    return true;
}

// On success name is one of the three lower-case literals, the spelling IsVectorTypeName compares
// with. On failure name is untouched and both bounds are 0.
bool ParseVectorType(const std::string& text, std::string& name, int& left, int& right) {
    // Lowering the whole text also lets "DOWNTO" match the lower-case words in ParseIndexRange.
    std::string t = plat::ToLowerAscii(Trim(text));
    for (const char* n : {"std_logic_vector", "std_ulogic_vector", "bit_vector"}) {
        std::string_view nv(n);
        if (t.compare(0, nv.size(), nv) == 0) {
            if (ParseIndexRange(t.substr(nv.size()), left, right)) {
                name = n;
                return true;
            }
            // None of the three names is the start of another, so once one matches there is no use
            // in trying the rest.
            break;
        }
    }
    left = right = 0;
    return false;
}

bool IsVectorTypeName(const std::string& name) {
    return name == "std_logic_vector" || name == "std_ulogic_vector" || name == "bit_vector";
}

}  // namespace tpad
