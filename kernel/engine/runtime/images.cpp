/*
 * Carries out the attributes of scalar and physical types for process code: image, value, the
 * neighbours to the left and right, and the range report. A type description in the model arena is
 * first decoded into a ScalarType, then the operation is applied to it, and the KP_ entry points
 * write the result back through the value pointer. Image texts go to the result area instead, and
 * their length becomes the value. Texts from process code hold one character per 32-bit word.
 * RealImage stands apart and needs no description.
 */
#include "runtime/images.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "context.h"
#include "kernel/enginemessages.h"
#include "platform/timeunits.h"
#include "runtime/heap.h"
#include "runtime/region.h"

namespace kpe {

namespace {
// Raised when the text given to a physical type's value attribute cannot be read.
constexpr uint32_t kValueAttribute = 39;
// Raised in place of the range message when the value or a bound has no literal to show.
constexpr uint32_t kBadEnum = 63;

// Folds ASCII letters only, whatever the locale; other characters must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool Blank(char c) { return c == ' '; }

// Words of a description, read only inside the model arena: a description
// that leads elsewhere is a fault of the code, not of the design.
class Words {
public:
    explicit Words(uint32_t at) : at_(at) {}
    uint32_t Next() {
        uint32_t a = at_;
        at_ += 4;
        return Read(a);
    }
    int64_t Next64() {
        // The low word comes first. The two initialisers run from left to right, so the order of
        // the calls is fixed.
        uint64_t lo = Next(), hi = Next();
        return int64_t(lo | (hi << 32));
    }
    uint32_t Position() const { return at_; }
    static uint32_t Read(uint32_t address) {
        const auto* p = Ptr<const uint8_t>(address);
        // Both the first and the last byte of the word must lie in the arena, so a word that
        // straddles its end is refused. The address need not be aligned, since the word is copied
        // out.
        if (address == 0 || !ModelArena().Contains(p) || !ModelArena().Contains(p + 3)) {
            Notice(
                fmt::format("A type description of process code leads outside the model (address 0x{:08X}).", address));
            throw C_FatalError{"KERNEL"};
        }
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    // Reads the aligned word around each byte and shifts the byte out: address 0x1002 reads the
    // word at 0x1000 and shifts by 16. No word past the one with the terminator is touched, and a
    // text without a terminator ends in Read's error at the edge of the arena.
    static std::string CString(uint32_t address) {
        std::string s;
        for (;; ++address) {
            uint32_t w = Read(address & ~3u);
            char c = char((w >> (8 * (address & 3))) & 0xFF);
            if (!c) return s;
            s.push_back(c);
        }
    }

private:
    uint32_t at_;
};

// Characters of an inline name, one to a word, up to a zero word.
std::string InlineName(Words& w) {
    // The whole word must be zero to end the name, and the reader is left just past it, at the
    // next field.
    std::string s;
    for (uint32_t c; (c = w.Next()) != 0;) s.push_back(char(c & 0xFF));
    return s;
}

// Left 7 and length 8 descending give 0; left 0 and length 0 ascending give -1, a null range.
int64_t RightFrom(int64_t left, uint32_t length, bool descending) {
    return descending ? left - int64_t(length) + 1 : left + int64_t(length) - 1;
}
// The inverse of RightFrom: right 0 and length 8 descending give 7.
int64_t LeftFrom(int64_t right, uint32_t length, bool descending) {
    return descending ? right + int64_t(length) - 1 : right - int64_t(length) + 1;
}

// One bound of an inline range. When byOffset is set, bound and length are the left bound and the
// length of the range record found at the offset; otherwise bound is the value itself and length
// is unused.
struct Part {
    bool byOffset = false;
    int64_t bound = 0;
    uint32_t length = 0;
};

// An 'S' part takes two words, an offset part three with its pad. Each must be consumed in full,
// or the next part would be read from the wrong word.
Part ReadPart(Words& w, uint32_t dataBase) {
    Part p;
    uint32_t tag = w.Next();
    if (tag == 'S') {
        p.bound = int32_t(w.Next());
        return p;
    }
    uint32_t record = dataBase + w.Next();
    w.Next();  // pad
    p.byOffset = true;
    p.length = Words::Read(record);
    p.bound = int32_t(Words::Read(record + 4));
    return p;
}

void ReadInlineRange(Words& w, uint32_t dataBase, ScalarType& t) {
    // Only looked at, not consumed: unless it is 'D', this word is the tag of the left part, which
    // ReadPart has to see.
    uint32_t first = Words::Read(w.Position());
    if (first == 'D') {
        w.Next();
        // The range record holds length, left bound and direction, so the right bound is computed.
        uint32_t record = dataBase + w.Next();
        w.Next();  // pad
        uint32_t length = Words::Read(record);
        t.left = int32_t(Words::Read(record + 4));
        t.descending = Words::Read(record + 8) != 0;
        t.right = RightFrom(t.left, length, t.descending);
        return;
    }
    Part l = ReadPart(w, dataBase), r = ReadPart(w, dataBase);
    // The direction follows both parts, so a missing bound can be worked out only from here on. A
    // left part of length 8 with right bound 0 descending gives left = 0 + 8 - 1 = 7.
    t.descending = w.Next() != 0;
    // A bound given by offset follows from the other bound and the length
    // found there; with both by offset the left record gives both.
    if (l.byOffset && r.byOffset) {
        t.left = l.bound;
        t.right = RightFrom(l.bound, l.length, t.descending);
    } else if (l.byOffset) {
        t.right = r.bound;
        t.left = LeftFrom(r.bound, l.length, t.descending);
    } else if (r.byOffset) {
        t.left = l.bound;
        t.right = RightFrom(l.bound, r.length, t.descending);
    } else {
        t.left = l.bound;
        t.right = r.bound;
    }
}

// Two layouts follow the count. After a leading 'C' comes one word per literal; otherwise each
// literal has its own tag, and a name runs to its zero word. A literal's index in the list is its
// position number, so the order must be kept.
void ReadInlineLiterals(Words& w, ScalarType& t) {
    uint32_t count = w.Next();
    if (Words::Read(w.Position()) == 'C') {
        w.Next();
        t.allCharacters = true;
        for (uint32_t i = 0; i < count; ++i) t.literals.push_back({w.Next() & 0xFF, {}});
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag = w.Next();
        if (tag == 'C')
            t.literals.push_back({w.Next() & 0xFF, {}});
        else
            t.literals.push_back({0, InlineName(w)});
    }
}

// If unit 2 is 1000 of unit 1 and unit 1 is 1000 of unit 0, unit 2 gives 1000000. Unit 0 is the
// base and gives 1. The step count ends a chain that runs in a circle, and callers must treat 0 as
// a failure.
int64_t Factor(const ScalarType& t, size_t unit) {
    // The product of the multipliers along the chain down to the base unit;
    // a chain that does not end (a broken description) counts as unknown.
    int64_t f = 1;
    for (size_t steps = 0; unit != 0; ++steps) {
        if (steps > t.units.size() || unit >= t.units.size()) return 0;
        f *= t.units[unit].multiplier;
        unit = t.units[unit].of;
    }
    return f;
}

std::string TextOf(uint32_t text, uint32_t length) {
    std::string s;
    s.reserve(length);
    for (uint32_t i = 0; i < length; ++i) s.push_back(char(Words::Read(text + 4 * i) & 0xFF));
    return s;
}
}  // namespace

// The value is a position number that indexes the literals. A position without a literal gives an
// empty string, which ScalarRangeError relies on to choose its message.
std::string ScalarImage(const ScalarType& t, int64_t value) {
    if (!t.enumeration) return fmt::format("{}", value);
    if (value < 0 || uint64_t(value) >= t.literals.size()) return {};
    const EnumLiteral& l = t.literals[size_t(value)];
    if (l.IsCharacter()) return std::string{'\'', char(l.character), '\''};
    return l.name;
}

// Returns the position number of the literal that the text names, or -1 when there is none.
int64_t EnumerationValue(const ScalarType& t, const std::string& input) {
    size_t b = 0;
    while (b < input.size() && Blank(input[b])) ++b;
    std::string text = input.substr(b);
    size_t inner = text.find(' ');
    // Blanks are cut only when nothing else follows the first one, so the literal ' ' keeps its
    // inner space: a quote comes after it.
    if (inner != std::string::npos && text.find_first_not_of(' ', inner) == std::string::npos) text.resize(inner);
    if (text.empty()) return -1;
    bool quoted = text.size() == 3 && text[0] == '\'' && text[2] == '\'';
    char looked = quoted ? text[1] : text[0];
    // Character literals compare exactly: 'a' and 'A' are different literals.
    // Identifiers compare without regard to case.
    if (t.allCharacters) {
        for (size_t i = 0; i < t.literals.size(); ++i)
            if (char(t.literals[i].character) == looked) return int64_t(i);
        return -1;
    }
    // An unquoted character match is only remembered, because a name later in the list takes
    // precedence: with the literals 'X' and X, the text X gives position 1, while the quoted 'X'
    // gives 0 at once.
    int64_t character = -1;
    for (size_t i = 0; i < t.literals.size(); ++i) {
        const EnumLiteral& l = t.literals[i];
        if (l.IsCharacter()) {
            if (char(l.character) != looked) continue;
            if (quoted) return int64_t(i);
            character = int64_t(i);
            continue;
        }
        // The length test keeps the comparison inside the name. A longer name matches only if a
        // space or tab follows the matched part: "red " matches red, "reds" does not.
        if (l.name.size() < text.size()) continue;
        bool same = true;
        for (size_t k = 0; k < text.size() && same; ++k) same = Lower(l.name[k]) == Lower(text[k]);
        if (same && (l.name.size() == text.size() || l.name[text.size()] == ' ' || l.name[text.size()] == '\t'))
            return int64_t(i);
    }
    return character;
}

RuntimeError ScalarRangeError(const ScalarType& t, int64_t value) {
    if (!t.enumeration) return IntegerRangeError(int32_t(value), int32_t(t.Low()), int32_t(t.High()));
    std::string v = ScalarImage(t, value), l = ScalarImage(t, t.left), r = ScalarImage(t, t.right);
    // With four literals and the range 0 to 2, value 3 still has an image and gets message 62;
    // value 4 has none and gets message 63.
    if (v.empty() || l.empty() || r.empty()) return RuntimeError(kBadEnum, {});
    std::string range = fmt::format("(\"{}\" {} \"{}\")", l, t.descending ? "downto" : "to", r);
    return RuntimeError(62, {fmt::format("\"{}\"", v), range});
}

// The count is written in the base unit and not scaled to a larger one: a time of 1000000 prints
// as "1000000 ps".
std::string PhysicalImage(const ScalarType& t, int64_t value) {
    const char* unit = t.time ? "ps" : (t.units.empty() ? "" : t.units[0].name.c_str());
    return fmt::format("{} {}", value, unit);
}

const ScalarType& TimeType() {
    static const ScalarType time = [] {
        ScalarType t;
        t.left = INT64_MIN;
        t.right = INT64_MAX;
        t.time = true;
        // TIME's units as STANDARD declares them, from ps (the count) up;
        // reading and writing times goes through the same table by name.
        t.units.push_back({plat::TimeUnitName(plat::kPs), 1, 0});
        // Each unit is defined by the one before it. The index counts from ps, so the first unit
        // after ps refers to entry 0, the base.
        for (int u = plat::kPs + 1; u < plat::kTimeUnitCount; ++u)
            t.units.push_back({plat::TimeUnitName(u), plat::TimeUnitStep(u - 1), uint32_t(u - 1 - plat::kPs)});
        return t;
    }();
    return time;
}

// Reads a sign, digits, a fraction and a unit name, and gives the count of base units: "-1.5 ns"
// becomes -1.5 * 1000 = -1500. Without a unit the number already counts base units. An unknown
// unit gives no value.
std::optional<int64_t> PhysicalValue(const ScalarType& t, const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && Blank(text[i])) ++i;
    double sign = 1.0;
    if (i < n && text[i] == '-') {
        sign = -1.0;
        ++i;
    }
    double number = 0.0;
    while (i < n && text[i] >= '0' && text[i] <= '9') number = number * 10.0 + (text[i++] - '0');
    if (i < n && text[i] == '.') {
        ++i;
        double scale = 0.1;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, scale *= 0.1) number += (text[i] - '0') * scale;
    }
    number *= sign;
    while (i < n && Blank(text[i])) ++i;
    size_t e = i;
    while (e < n && !Blank(text[e])) ++e;
    std::string unit = text.substr(i, e - i);
    double factor = 1.0;
    if (!unit.empty()) {
        if (t.time) {
            // Names compare exactly, as they always did; the old "h" is
            // taken beside "hr", the unit's VHDL name.
            const int u = unit == "h" ? plat::kHr : plat::TimeUnitFromName(unit, /*exactCase=*/true);
            if (u < 0) return std::nullopt;
            factor = plat::TimeUnitPsReal(u);
        } else {
            size_t k = 0;
            while (k < t.units.size() && t.units[k].name != unit) ++k;
            if (k == t.units.size()) return std::nullopt;
            int64_t f = Factor(t, k);
            if (f == 0) return std::nullopt;
            factor = double(f);
        }
    }
    // The fraction of a base unit is dropped toward zero. The range is tested before the cast,
    // which is undefined for a value that does not fit; the upper limit is exclusive because 2^63
    // is a valid double but not a valid int64_t. The negated test also refuses NaN.
    double v = std::trunc(number * factor);
    // Beyond 64 bits the literal cannot be represented: it cannot be read.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
    return int64_t(v);
}

std::string RealImage(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-1.#IND" : "1.#QNAN";
    if (std::isinf(value)) return value < 0 ? "-1.#INF" : "1.#INF";
    constexpr int kDigits = 15;
    // The decimal exponent of the value as 17 significant digits give it.
    char probe[40];
    // Taking the exponent from printed text includes any carry from rounding. 123.456 prints with
    // e+02, so decpt is 3, the number of digits before the point.
    std::snprintf(probe, sizeof probe, "%.16e", value);
    int decpt = std::atoi(std::strchr(probe, 'e') + 1) + 1;
    if (value == 0.0) decpt = 0;
    int magnitude = decpt - 1;
    std::string s;
    char buf[400];
    // Magnitudes -1 to 14 print in fixed form with 15 - decpt decimals: 123.456 gets 12, and its
    // trailing zeros go afterwards. Outside that the exponent form is used, so 0.05 ends as
    // "5.e-002".
    if (magnitude < -1 || magnitude > kDigits - 1) {
        std::snprintf(buf, sizeof buf, "%.*e", kDigits - 1, value);
        s = buf;
        // Three exponent digits, as the Windows run time writes them.
        size_t e = s.find('e');
        std::string mant = s.substr(0, e);
        char esign = s[e + 1];
        int ex = std::atoi(s.c_str() + e + 2);
        s = fmt::format("{}e{}{:03d}", mant, esign, ex);
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", kDigits - decpt, value);
        s = buf;
    }
    // Trailing zeros of the fraction go; the point stays.
    size_t point = s.find('.');
    // 1.0 comes out as "1.", and in the exponent form only the zeros before the 'e' go. At
    // magnitude 14 no point is printed, so the zeros of the integer stay.
    if (point != std::string::npos) {
        size_t e = s.find('e', point);
        size_t end = e == std::string::npos ? s.size() : e;
        size_t last = end;
        while (last > point + 1 && s[last - 1] == '0') --last;
        s.erase(last, end - last);
    }
    return s;
}

// An inline description holds its fields one after another. Otherwise word 1 of the descriptor
// leads to a range of tag, left and right, and the literals come from a separate table; without
// that table the list stays empty and no value has an image.
ScalarType ReadScalarType(uint32_t descriptor, uint32_t literalTable, uint32_t dataBase, uint32_t op) {
    ScalarType t;
    t.integer = (op & scalarop::Integer) != 0;
    t.enumeration = (op & scalarop::Enumeration) != 0;
    if (op & scalarop::Inline) {
        Words w(descriptor);
        ReadInlineRange(w, dataBase, t);
        if (t.enumeration) ReadInlineLiterals(w, t);
        return t;
    }
    uint32_t range = Words::Read(descriptor + 4);
    t.descending = Words::Read(range) != 'A';
    t.left = int32_t(Words::Read(range + 4));
    t.right = int32_t(Words::Read(range + 8));
    if (t.enumeration && literalTable) {
        uint32_t count = Words::Read(literalTable);
        t.allCharacters = Words::Read(literalTable + 4) != 0;
        uint32_t entries = Words::Read(literalTable + 8);
        for (uint32_t i = 0; i < count; ++i) {
            // An entry is two words, the character and the address of the name; address 0 means it
            // has no name.
            uint32_t e = entries + 8 * i;
            uint32_t name = Words::Read(e + 4);
            t.literals.push_back({Words::Read(e) & 0xFF, name ? Words::CString(name) : std::string()});
        }
    }
    return t;
}

ScalarType ReadPhysicalType(uint32_t descriptor, uint32_t dataBase, uint32_t op) {
    ScalarType t;
    t.time = (op & scalarop::Time) != 0;
    if (op & scalarop::Inline) {
        // ReadRange64: the range part's second word is the offset, from the
        // base address, of {left (64), right (64), direction}.
        uint32_t record = dataBase + Words::Read(descriptor + 4);
        Words r(record);
        t.left = r.Next64();
        t.right = r.Next64();
        t.descending = r.Next() != 0;
        // The units start after the three words of the range part: the base unit's name, the
        // number of further units, then a name, a multiplier and the index of the unit multiplied
        // for each.
        Words w(descriptor + 12);
        t.units.push_back({InlineName(w), 1, 0});
        uint32_t further = w.Next();
        for (uint32_t i = 0; i < further; ++i) {
            std::string name = InlineName(w);
            int64_t multiplier = int32_t(w.Next());
            uint32_t of = w.Next();
            t.units.push_back({name, multiplier, of});
        }
    } else {
        uint32_t range = Words::Read(descriptor + 4);
        Words r(range);
        // The flag has the opposite sense to the inline record's: here a set bit 0 means
        // ascending, there a nonzero word means descending.
        t.descending = (r.Next() & 1) == 0;
        t.left = r.Next64();
        t.right = r.Next64();
        if (!t.time) {
            uint32_t table = Words::Read(descriptor + 16);
            uint32_t count = Words::Read(table), entries = Words::Read(table + 4);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t e = entries + 12 * i;
                t.units.push_back({Words::CString(Words::Read(e)), int64_t(Words::Read(e + 4)), Words::Read(e + 8)});
            }
        }
    }
    // Units read from an inline description are replaced here for times, so names and factors come
    // from the one table.
    if (t.time) t.units = TimeType().units;
    return t;
}

ScalarOutcome ApplyScalarOperation(const ScalarType& t, uint32_t op, int64_t value, const std::string& text) {
    ScalarOutcome out;
    switch (op & scalarop::OperationMask) {
    // The step depends on the direction: in 7 downto 0 the left neighbour of 3 is 4, in 0 to 7 it
    // is 2.
    case scalarop::LeftOf: value = t.descending ? value + 1 : value - 1; break;
    case scalarop::RightOf: value = t.descending ? value - 1 : value + 1; break;
    case scalarop::Value:
        if (t.enumeration) value = EnumerationValue(t, text);
        break;
    case scalarop::Image:
        // An image returns before the range check, so a value outside the subtype still gets its
        // text.
        out.image = ScalarImage(t, value);
        out.value = int64_t(out.image.size());
        return out;
    case scalarop::Report: KP_RaiseRuntimeError(ScalarRangeError(t, value));
    default: break;
    }
    // Checked after the step, so a neighbour beyond the end is caught: left of 7 in 7 downto 0
    // gives 8 and is reported. An integer's value attribute gets this check alone, since its text
    // is not parsed here.
    if (!t.InRange(value)) KP_RaiseRuntimeError(ScalarRangeError(t, value));
    out.value = value;
    return out;
}

ScalarOutcome ApplyPhysicalOperation(const ScalarType& t, uint32_t op, int64_t value, const std::string& text) {
    ScalarOutcome out;
    switch (op & scalarop::OperationMask) {
    case scalarop::LeftOf: value = t.descending ? value + 1 : value - 1; break;
    case scalarop::RightOf: value = t.descending ? value - 1 : value + 1; break;
    case scalarop::Image:
        out.image = PhysicalImage(t, value);
        out.value = int64_t(out.image.size());
        return out;
    case scalarop::Value: {
        std::optional<int64_t> v = PhysicalValue(t, text);
        // The dereference below depends on this raise not returning.
        if (!v) KP_RaiseRuntimeError(kValueAttribute);
        value = *v;
        break;
    }
    case scalarop::Report: KP_RaiseRuntimeError(Integer64RangeError(value, t.Low(), t.High()));
    default: break;
    }
    // A value outside the type is reported as the 64-bit range checks do.
    if (!t.InRange(value)) KP_RaiseRuntimeError(Integer64RangeError(value, t.Low(), t.High()));
    out.value = value;
    return out;
}

uint32_t KP_ScalarAttribute(uint32_t descriptor, uint32_t literalTable, uint32_t dataBase, uint32_t op, int32_t* value,
                            uint32_t text, uint32_t length) {
    ScalarType t = ReadScalarType(descriptor, literalTable, dataBase, op);
    // The text is fetched only when the operation uses it; otherwise its address and length are
    // ignored and need not be valid.
    bool reads = (op & scalarop::OperationMask) == scalarop::Value && t.enumeration;
    ScalarOutcome out = ApplyScalarOperation(t, op, *value, reads ? TextOf(text, length) : std::string());
    if ((op & scalarop::OperationMask) == scalarop::Image) SetResultText(out.image);
    *value = int32_t(out.value);
    return uint32_t(out.value);
}

void KP_PhysicalAttribute(uint32_t descriptor, uint32_t dataBase, uint32_t op, int64_t* value, uint32_t text,
                          uint32_t length) {
    ScalarType t = ReadPhysicalType(descriptor, dataBase, op);
    // Unlike the scalar entry, each physical type parses its text here, whatever its kind.
    bool reads = (op & scalarop::OperationMask) == scalarop::Value;
    ScalarOutcome out = ApplyPhysicalOperation(t, op, *value, reads ? TextOf(text, length) : std::string());
    if ((op & scalarop::OperationMask) == scalarop::Image) SetResultText(out.image);
    *value = out.value;
}

void KP_RealImage(double value, uint32_t* destination) {
    std::string s = RealImage(value);
    // Writes one character per word and no terminator, so the destination needs as many words as
    // the text has characters. Only the length of the result range is set; its left bound and
    // direction stay as they were.
    for (size_t i = 0; i < s.size(); ++i) destination[i] = static_cast<unsigned char>(s[i]);
    Cells().resultRange[0] = uint32_t(s.size());
}

}  // namespace kpe
