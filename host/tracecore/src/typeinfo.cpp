// KTypeInfo: questions about a type and value conversions.
#include "tracecore/typeinfo.h"

#include <platform/text.h>
#include <platform/timeunits.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tracecore {

namespace {

// Marks a size beyond the limit. Being negative it must be tested for before a size goes into any
// arithmetic.
constexpr int64_t kTooLarge = -1;

// Bytes needed for the highest position, which is count - 1: 256 literals fit one byte, 257 need
// two.
int EnumScalarSize(size_t count) {
    if (count <= 256) return 1;
    if (count <= 65536) return 2;
    return 4;
}

KTypeInfo::EKind KindOf(const TypeDesc& d) {
    switch (d.kind) {
    case 'e': return KTypeInfo::Enumeration;
    case 'i': return KTypeInfo::Integer;
    case 'f': return KTypeInfo::Real;
    case 'a': return KTypeInfo::Array;
    case 'r': return KTypeInfo::Record;
    case 't': return KTypeInfo::Time;
    case 'p': return KTypeInfo::Access;
    case 'l': return KTypeInfo::File;
    case 'h': return KTypeInfo::Physical;
    default: return KTypeInfo::None;
    }
}

// strchr would also match a zero kind against the end of the string, so that case is excluded.
// Access types are not scalars here, although they have a scalar size.
bool IsScalarDesc(const TypeDesc& d) { return std::strchr("eifth", d.kind) != nullptr && d.kind; }

int ScalarSizeOf(const TypeDesc& d) {
    switch (d.kind) {
    case 'e': return EnumScalarSize(d.literals.size());
    case 'i': return 4;
    case 'f':
    case 't':
    case 'h':
    case 'p': return 8;
    // An array answers with the size of its innermost element, not of the whole value.
    case 'a': return d.element ? ScalarSizeOf(*d.element) : 0;
    default: return 0;
    }
}

// Number of indexes in a range: 7 downto 0 gives 8. A range running against its direction, such as
// 0 downto 7, is empty, and so is one without a direction.
int64_t IndexCount(const RangeDesc& r) {
    if (r.dir == 't') return r.right >= r.left ? r.right - r.left + 1 : 0;
    if (r.dir == 'd') return r.left >= r.right ? r.left - r.right + 1 : 0;
    return 0;
}

int64_t ElementCount(const TypeDesc& d) {
    int64_t n = 1;
    for (const auto& r : d.indexes) {
        int64_t c = IndexCount(r);
        // Also keeps the division below from dividing by zero.
        if (c == 0) return 0;
        // Divides before multiplying, so n never passes the limit and cannot overflow.
        if (n > KTypeInfo::kMaxValueSize / c) return kTooLarge;
        n *= c;
    }
    return n;
}

// Size of a value of the type; kTooLarge when it exceeds the limit.
int64_t SizeOf(const TypeDesc& d) {
    switch (d.kind) {
    case 'a': {
        if (!d.element) return 0;
        int64_t n = ElementCount(d);
        int64_t e = SizeOf(*d.element);
        if (n == kTooLarge || e == kTooLarge) return kTooLarge;
        // Elements of size 0, such as files, skip the check, which would otherwise divide by zero.
        if (e != 0 && n > KTypeInfo::kMaxValueSize / e) return kTooLarge;
        return n * e;
    }
    case 'r': {
        int64_t sum = 0;
        for (const auto& f : d.fields) {
            int64_t e = f.type ? SizeOf(*f.type) : 0;
            if (e == kTooLarge) return kTooLarge;
            // Fields follow each other without padding: an integer, a bit and a real take 4 + 1 +
            // 8 = 13 bytes. Formatter, Reader and GetFieldOffset add up offsets in the same way,
            // so a change of layout has to reach all of them.
            sum += e;
            if (sum > KTypeInfo::kMaxValueSize) return kTooLarge;
        }
        return sum;
    }
    case 'l': return 0;
    default: return ScalarSizeOf(d);
    }
}

// Simple types are scalars, access values and arrays of scalars, nested arrays included, as long
// as the array has a size. Records and arrays of records or access values are not.
bool IsSimpleDesc(const TypeDesc& d) {
    if (IsScalarDesc(d) || d.kind == 'p') return true;
    if (d.kind == 'a' && d.element) {
        const TypeDesc& e = *d.element;
        return (IsScalarDesc(e) || (e.kind == 'a' && IsSimpleDesc(e))) && SizeOf(d) > 0;
    }
    return false;
}

// The character of a character literal at position, or 0.
char LiteralChar(const TypeDesc& d, size_t pos) {
    if (d.kind != 'e' || pos >= d.literals.size()) return 0;
    const std::string& l = d.literals[pos];
    // In the character form each literal is stored as its bare character; in the other form it is
    // an opening quote and the character.
    if (d.charForm) return l[0];
    if (l.size() == 2 && l[0] == '\'') return l[1];
    return 0;
}

// Accepts enumerations made only of std_logic letters that include both '0' and '1', so bit
// qualifies as well as std_logic.
bool IsLogicEnum(const TypeDesc& d) {
    if (d.kind != 'e' || d.literals.empty()) return false;
    bool zero = false, one = false;
    for (size_t i = 0; i < d.literals.size(); ++i) {
        char c = LiteralChar(d, i);
        if (c == '?') continue;  // a placeholder before the literals of a subtype
        // The zero test has to come first, because strchr would find a zero at the end of the
        // letters.
        if (c == 0 || !std::strchr(kStdLogicLetters, c)) return false;
        zero |= c == '0';
        one |= c == '1';
    }
    return zero && one;
}

bool IsLogicVector(const TypeDesc& d) { return d.kind == 'a' && d.element && IsLogicEnum(*d.element) && SizeOf(d) > 0; }

// Least significant byte first: the bytes 01 02 give 0x0201, which is 513.
uint32_t ReadUnsigned(const unsigned char* p, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Same byte order as ReadUnsigned. Bits that do not fit in size bytes are dropped.
void WriteUnsigned(unsigned char* p, int size, uint32_t v) {
    for (int i = 0; i < size; ++i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

template <typename T>
T Load(const unsigned char* p) {
    T v;
    // Copied bytewise because values in unpadded records need not be aligned. This takes the byte
    // order of the host, while ReadUnsigned fixes its own.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Letters without an opposite, such as 'Z' or 'X', stay as they are.
char InvertLogic(char c) {
    switch (c) {
    case '0': return '1';
    case '1': return '0';
    case 'L': return 'H';
    case 'H': return 'L';
    default: return c;
    }
}

// Gives the position of the first literal with this character, or -1.
int FindCharLiteral(const TypeDesc& d, char c) {
    for (size_t i = 0; i < d.literals.size(); ++i)
        if (LiteralChar(d, i) == c) return int(i);
    return -1;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}


// Value of each unit of a physical type in base units (0 when it overflows).
std::vector<std::pair<std::string, int64_t>> UnitValues(const TypeDesc& d) {
    std::vector<std::pair<std::string, int64_t>> out;
    if (d.kind == 't') {
        // Units of TIME in ps, the kernel's time base; fs, below it, is
        // read apart (ValueFromText).
        for (int u = plat::kPs; u < plat::kTimeUnitCount; ++u)
            out.emplace_back(plat::TimeUnitName(u), plat::TimeUnitPs(u));
        return out;
    }
    // The base unit is entry 0, and definedIn indexes this same list, so a unit can only build on
    // one that comes before it. With 1000 of entry 0 as entry 1 and 1000 of entry 1 as entry 2,
    // the values are 1, 1000 and 1000000.
    out.emplace_back(d.baseUnit, 1);
    for (const auto& u : d.units) {
        int64_t base = (u.definedIn >= 0 && size_t(u.definedIn) < out.size()) ? out[size_t(u.definedIn)].second : 0;
        int64_t v = 0;
        // A unit that overflows or has no valid base is still added, with value 0, so the indexes
        // of later units stay right. Units built on it become 0 too, and Reader refuses them.
        if (base != 0 && !__builtin_mul_overflow(u.multiplier, base, &v))
            out.emplace_back(u.name, v);
        else
            out.emplace_back(u.name, 0);
    }
    return out;
}

// The whole string has to be a number; trailing characters make it fail. With allowUnsignedWrap,
// values above INT64_MAX keep their 64 bits: 18446744073709551615 gives -1.
bool ParseInt64(const std::string& s, int base, int64_t& v, bool allowUnsignedWrap = false) {
    if (s.empty()) return false;
    // The conversion functions set errno on overflow but do not clear it, so an old error would
    // look like a new one.
    errno = 0;
    char* end = nullptr;
    // strtoull would accept a minus sign and wrap the number, so negative texts go to strtoll,
    // which checks their range.
    if (allowUnsignedWrap && s[0] != '-') {
        unsigned long long u = std::strtoull(s.c_str(), &end, base);
        if (errno || *end || end == s.c_str()) return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    long long r = std::strtoll(s.c_str(), &end, base);
    if (errno || *end || end == s.c_str()) return false;
    v = r;
    return true;
}

// Turns value bytes into text, calling Value again for the elements of arrays and records. Radix 0
// means decimal for integers and binary for logic vectors. A negative count sets no limit on the
// elements shown. The bytes must cover the full SizeOf of the type, as no length is passed along.
class Formatter {
public:
    Formatter(int radix, unsigned flags, int count) : radix_(radix), flags_(flags), count_(count) {}

    std::string Value(const TypeDesc& d, const unsigned char* p) const {
        switch (d.kind) {
        case 'e': {
            uint32_t pos = ReadUnsigned(p, ScalarSizeOf(d));
            // The stored bytes can hold positions the type does not have.
            if (pos >= d.literals.size()) return "?";
            char c = LiteralChar(d, pos);
            if (c) {
                if ((flags_ & KTypeInfo::kInverted) && IsLogicEnum(d)) c = InvertLogic(c);
                return std::string(1, c);
            }
            return d.literals[pos];
        }
        case 'i': {
            int32_t v = Load<int32_t>(p);
            // Other radices show the 32-bit pattern, so -1 in hexadecimal is FFFFFFFF.
            return Integer(v, 32);
        }
        case 'f': {
            double v = Load<double>(p);
            if (std::isnan(v)) return "NaN";
            char buf[64];
            // Fifteen digits keep 0.1 readable as "0.1", but reading the text back may not restore
            // every bit.
            std::snprintf(buf, sizeof buf, "%.15g", v);
            return buf;
        }
        case 't':
        case 'h': {
            int64_t v = Load<int64_t>(p);
            auto units = UnitValues(d);
            // Shown in the base unit without scaling, so a TIME of 1500 reads "1500 ps".
            return std::to_string(v) + " " + units[0].first;
        }
        case 'p': {
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(Load<uint64_t>(p)));
            return buf;
        }
        case 'a':
            // Logic vectors are written as a row of letters; other arrays go to the bracketed
            // list.
            if (IsLogicVector(d)) return Vector(d, p);
            return Composite(d, p);
        case 'r': {
            std::string s = "(";
            int64_t off = 0;
            for (size_t i = 0; i < d.fields.size(); ++i) {
                if (i) s += ',';
                s += Value(*d.fields[i].type, p + off);
                off += SizeOf(*d.fields[i].type);
            }
            return s + ")";
        }
        default: return "";
        }
    }

private:
    std::string Integer(int64_t v, int bits) const {
        int radix = radix_ == 0 ? 10 : radix_;
        if (radix == 10) return std::to_string(v);
        uint64_t u = bits == 64 ? uint64_t(v) : uint64_t(uint32_t(v));
        return Digits(u, radix);
    }

    static std::string Digits(uint64_t u, int radix) {
        // A radix outside 2 to 16 falls back to decimal, as the digit table has 16 entries.
        if (radix < 2 || radix > 16) radix = 10;
        static const char* digits = "0123456789ABCDEF";
        std::string s;
        // Runs at least once, so zero gives "0" and not an empty text. Digits come out lowest
        // first and are reversed below.
        do {
            s += digits[u % unsigned(radix)];
            u /= unsigned(radix);
        } while (u);
        std::reverse(s.begin(), s.end());
        return s;
    }

    // Several dimensions are written as one flat list. With a count of 2, four integers come out
    // as "(1,2,...)". The limit applies again inside nested arrays.
    std::string Composite(const TypeDesc& d, const unsigned char* p) const {
        int64_t n = ElementCount(d);
        int64_t es = SizeOf(*d.element);
        std::string s = "(";
        for (int64_t i = 0; i < n; ++i) {
            if (count_ >= 0 && i >= count_) {
                s += ",...";
                break;
            }
            if (i) s += ',';
            s += Value(*d.element, p + i * es);
        }
        return s + ")";
    }

    // Collects one letter per element first and then groups the letters by radix. The leftmost
    // element is the most significant bit.
    std::string Vector(const TypeDesc& d, const unsigned char* p) const {
        const TypeDesc& e = *d.element;
        int es = ScalarSizeOf(e);
        int64_t n = ElementCount(d);
        std::string letters;
        letters.reserve(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            uint32_t pos = ReadUnsigned(p + i * es, es);
            char c = LiteralChar(e, pos);
            // A position without a character literal becomes '?', which the number formats below
            // treat as unknown.
            if (!c) c = '?';
            if (flags_ & KTypeInfo::kInverted) c = InvertLogic(c);
            letters += c;
        }
        int radix = radix_ == 0 ? 2 : radix_;
        if (radix == 2) {
            if (count_ >= 0 && int64_t(count_) < n) return letters.substr(0, size_t(count_)) + "...";
            return letters;
        }
        if (radix == 10) {
            // More than 64 elements do not fit the accumulator, so the letters are shown instead.
            if (n > 64) return letters;
            uint64_t u = 0;
            for (char c : letters) {
                // One unknown letter makes the whole decimal number "X"; GetDecimalValue relies on
                // this text to detect failure.
                if (c != '0' && c != '1' && c != 'L' && c != 'H') return "X";
                u = (u << 1) | ((c == '1' || c == 'H') ? 1u : 0u);
            }
            // Two's complement for fewer than 64 bits: "1110" is 14 with its top bit set, and 14 -
            // 16 gives -2. The 64-bit case is handled apart, as shifting by 64 is undefined.
            if ((flags_ & KTypeInfo::kSigned) && n > 0 && n < 64 && (u >> (n - 1)) & 1)
                return std::to_string(int64_t(u) - (int64_t(1) << n));
            if ((flags_ & KTypeInfo::kSigned) && n == 64) return std::to_string(int64_t(u));
            return std::to_string(u);
        }
        int bitsPerDigit = radix == 16 ? 4 : radix == 8 ? 3 : 0;
        if (!bitsPerDigit) return letters;
        std::string out;
        static const char* digits = "0123456789ABCDEF";
        // Groups are taken from the right, so a short group ends up leftmost. "101101" in
        // hexadecimal gives 1101 = D, then 10 = 2, and reversed "2D".
        for (int64_t end = n; end > 0; end -= bitsPerDigit) {
            int64_t begin = std::max<int64_t>(0, end - bitsPerDigit);
            unsigned v = 0;
            bool known = true, allZ = true;
            for (int64_t i = begin; i < end; ++i) {
                char c = letters[size_t(i)];
                if (c != 'Z') allZ = false;
                if (c == '1' || c == 'H')
                    v = (v << 1) | 1;
                else if (c == '0' || c == 'L')
                    v <<= 1;
                else
                    known = false;
            }
            // An unknown digit is 'Z' only if all its letters are 'Z'; any other mix is 'X'.
            out += known ? digits[v] : allZ ? 'Z' : 'X';
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    int radix_;
    unsigned flags_;
    int count_;
};

// Splits "(a,(b,c),d)" inside its parentheses at top-level commas.
bool SplitComposite(const std::string& text, std::vector<std::string>& parts) {
    std::string t = Trim(text);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
    int depth = 0;
    std::string cur;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        char c = t[i];
        if (c == '(') ++depth;
        // A negative depth means the first parenthesis closed before the end, as in "(a)(b)", so
        // the outer pair does not enclose the whole text.
        if (c == ')' && --depth < 0) return false;
        if (c == ',' && depth == 0) {
            parts.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (depth != 0) return false;
    // The last part has no comma after it. This also means "()" gives one empty part, not none.
    parts.push_back(cur);
    return true;
}

class Reader {
public:
    Reader(int radix, unsigned flags) : radix_(radix), flags_(flags) {}

    bool Value(const TypeDesc& d, const std::string& raw, unsigned char* out) const {
        std::string t = Trim(raw);
        switch (d.kind) {
        case 'e': {
            int pos = EnumPosition(d, t);
            if (pos < 0) return false;
            if ((flags_ & KTypeInfo::kInverted) && IsLogicEnum(d)) {
                // If the type lacks the opposite letter, the position is kept as read.
                int inv = FindCharLiteral(d, InvertLogic(LiteralChar(d, size_t(pos))));
                if (inv >= 0) pos = inv;
            }
            WriteUnsigned(out, ScalarSizeOf(d), uint32_t(pos));
            return true;
        }
        case 'i': {
            int radix = radix_ == 0 ? 10 : radix_;
            int64_t v;
            // In other radices a bit pattern is accepted: hexadecimal FFFFFFFF is stored as -1. A
            // text "-1" is refused there, since as an unsigned number it exceeds 32 bits.
            if (!ParseInt64(t, radix, v, radix != 10)) return false;
            if (radix == 10 ? (v < INT32_MIN || v > INT32_MAX) : (uint64_t(v) > UINT32_MAX)) return false;
            Store<int32_t>(out, int32_t(uint32_t(v)));
            return true;
        }
        case 'f': {
            if (t == "NaN") {
                Store<double>(out, std::numeric_limits<double>::quiet_NaN());
                return true;
            }
            // strtod consumes nothing from an empty text and the end test below would then pass.
            if (t.empty()) return false;
            char* end = nullptr;
            double v = std::strtod(t.c_str(), &end);
            if (*end) return false;
            Store<double>(out, v);
            return true;
        }
        case 't':
        case 'h': return Physical(d, t, out);
        case 'p': {
            int64_t v;
            // Base 0 recognises the 0x prefix that Formatter writes for access values.
            if (!ParseInt64(t, 0, v, true)) return false;
            Store<int64_t>(out, v);
            return true;
        }
        case 'a':
            // A logic vector can also be given as a bracketed list such as "(0,1)", which is read
            // element by element.
            if (IsLogicVector(d) && !(t.size() >= 2 && t.front() == '(')) return Vector(d, t, out);
            return Composite(d, t, out);
        case 'r': {
            std::vector<std::string> parts;
            // The number of parts must match exactly; missing fields are not filled in.
            if (!SplitComposite(t, parts) || parts.size() != d.fields.size()) return false;
            int64_t off = 0;
            for (size_t i = 0; i < parts.size(); ++i) {
                if (!Value(*d.fields[i].type, parts[i], out + off)) return false;
                off += SizeOf(*d.fields[i].type);
            }
            return true;
        }
        default: return false;
        }
    }

private:
    static int EnumPosition(const TypeDesc& d, const std::string& t) {
        if (t.empty()) return -1;
        // Accepts a quoted character with or without its closing quote, the latter being the
        // stored form. A quoted character is final: if the type does not have it, no name is
        // tried.
        if (t.size() == 3 && t[0] == '\'' && t[2] == '\'') return FindCharLiteral(d, t[1]);
        if (t.size() == 2 && t[0] == '\'') return FindCharLiteral(d, t[1]);
        if (t.size() == 1) {
            int pos = FindCharLiteral(d, t[0]);
            if (pos >= 0) return pos;
            // Letters of std_logic-like types in lower case.
            if (IsLogicEnum(d)) {
                pos = FindCharLiteral(d, char(std::toupper(static_cast<unsigned char>(t[0]))));
                if (pos >= 0) return pos;
            }
        }
        // Extended identifiers, which start with a backslash, are case-sensitive; other names are
        // compared without regard to case.
        bool extended = t[0] == '\\';
        for (size_t i = 0; i < d.literals.size(); ++i) {
            // Character literals were dealt with above, where case matters, so the name search
            // passes over them.
            if (LiteralChar(d, i)) continue;
            const std::string& l = d.literals[i];
            if (extended ? l == t : plat::EqualNoCase(l, t)) return int(i);
        }
        return -1;
    }

    // Reads an integer and an optional unit; without a unit the number counts base units. For
    // TIME, "2 us" is 2 * 1000000 = 2000000. Fractions fail, because the rest of the number would
    // be taken for a unit name.
    static bool Physical(const TypeDesc& d, const std::string& t, unsigned char* out) {
        size_t i = 0;
        if (i < t.size() && t[i] == '-') ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        int64_t n;
        if (!ParseInt64(t.substr(0, i), 10, n)) return false;
        std::string unit = Trim(t.substr(i));
        int64_t mult = 1;
        if (!unit.empty()) {
            auto units = UnitValues(d);
            bool found = false;
            for (const auto& [name, value] : units) {
                // A value of 0 marks a unit that could not be computed, so its name is treated as
                // unknown.
                if (plat::EqualNoCase(name, unit) && value != 0) {
                    mult = value;
                    found = true;
                    break;
                }
            }
            if (!found && d.kind == 't' && plat::TimeUnitFromName(unit) == plat::kFs) {
                // The kernel counts TIME in ps: fs that make no whole ps are
                // refused, not rounded.
                if (n % 1000 != 0) return false;
                // mult is still 1, so "5000 fs" is stored as 5.
                n /= 1000;
                found = true;
            }
            if (!found) return false;
        }
        int64_t v;
        if (__builtin_mul_overflow(n, mult, &v)) return false;
        Store<int64_t>(out, v);
        return true;
    }

    bool Composite(const TypeDesc& d, const std::string& t, unsigned char* out) const {
        std::vector<std::string> parts;
        int64_t n = ElementCount(d);
        // Each element has to be given. Nested arrays bring their own parentheses, while several
        // dimensions of one array form a flat list.
        if (!SplitComposite(t, parts) || int64_t(parts.size()) != n) return false;
        int64_t es = SizeOf(*d.element);
        for (size_t i = 0; i < parts.size(); ++i)
            if (!Value(*d.element, parts[i], out + int64_t(i) * es)) return false;
        return true;
    }

    // Brings every radix to a row of n letters, leftmost element first, and then looks up each
    // letter's position in the element type.
    bool Vector(const TypeDesc& d, const std::string& t, unsigned char* out) const {
        const TypeDesc& e = *d.element;
        int es = ScalarSizeOf(e);
        int64_t n = ElementCount(d);
        std::string letters;
        int radix = radix_ == 0 ? 2 : radix_;
        if (radix == 2) {
            for (char c : t) letters += char(std::toupper(static_cast<unsigned char>(c)));
            if (int64_t(letters.size()) > n || letters.empty()) return false;
            // Short texts are filled with zeros on the left: "101" in eight elements becomes
            // "00000101".
            letters.insert(0, size_t(n) - letters.size(), '0');
        } else {
            // A number: its bits fill the vector from the right.
            if (t.empty()) return false;
            std::vector<int> bits;  // least significant first
            if (radix == 10) {
                int64_t v;
                if (!ParseInt64(t, 10, v, true)) return false;
                uint64_t u = uint64_t(v);
                if (n < 64) {
                    bool neg = v < 0 && t[0] == '-';
                    // Four elements take 0 to 15 or -8 to -1, so "-9" and "16" are refused.
                    // Testing for the minus sign keeps large unsigned numbers, which wrap to a
                    // negative v, apart from real negatives.
                    if (neg ? v < -(int64_t(1) << (n - 1)) : (u >> n) != 0) return false;
                }
                // Positions from 64 up repeat the sign: ones for a negative number, zeros for
                // others.
                for (int64_t i = 0; i < n; ++i) bits.push_back(i < 64 ? int((u >> i) & 1) : (v < 0 && t[0] == '-'));
            } else {
                int bitsPerDigit = radix == 16 ? 4 : radix == 8 ? 3 : 0;
                if (!bitsPerDigit) return false;
                // Starts at the last digit, so the bits are collected lowest first as the code
                // below expects.
                for (auto it = t.rbegin(); it != t.rend(); ++it) {
                    char c = char(std::toupper(static_cast<unsigned char>(*it)));
                    int v;
                    if (c >= '0' && c <= '9')
                        v = c - '0';
                    else if (c >= 'A' && c <= 'F')
                        v = c - 'A' + 10;
                    else if (c == '_')
                        continue;
                    else
                        return false;
                    // Refuses digits beyond the radix, such as 8 in octal.
                    if (v >= radix) return false;
                    for (int b = 0; b < bitsPerDigit; ++b) bits.push_back((v >> b) & 1);
                }
                // Extra leading digits are fine while they are zero: four elements take "0F" but
                // not "1F".
                for (size_t i = size_t(n); i < bits.size(); ++i)
                    if (bits[i]) return false;
                bits.resize(size_t(n), 0);
            }
            for (int64_t i = n - 1; i >= 0; --i) letters += bits[size_t(i)] ? '1' : '0';
        }
        for (int64_t i = 0; i < n; ++i) {
            char c = letters[size_t(i)];
            if (flags_ & KTypeInfo::kInverted) c = InvertLogic(c);
            int pos = FindCharLiteral(e, c);
            // Fails for a letter the element type lacks, such as 'Z' in a bit vector.
            if (pos < 0) return false;
            WriteUnsigned(out + i * es, es, uint32_t(pos));
        }
        return true;
    }

    int radix_;
    unsigned flags_;
};

// Null for a missing description or a type that is not an array, so callers need one test only.
const TypeDesc* ElementDesc(const TypeDesc* d) {
    return d && d->kind == 'a' && d->element ? d->element.get() : nullptr;
}

}  // namespace

KTypeInfo::KTypeInfo(const std::string& text) : text_(text) { Analyse(); }

// Only the text is copied. The description is parsed again, so the copies share nothing.
KTypeInfo::KTypeInfo(const KTypeInfo& other) : text_(other.text_) { Analyse(); }

KTypeInfo& KTypeInfo::operator=(const KTypeInfo& other) {
    if (this != &other) {
        text_ = other.text_;
        Analyse();
    }
    return *this;
}

KTypeInfo::~KTypeInfo() = default;

// Derives every other member from text_, so it must run after each change of the text. The members
// are reset first: a text that does not parse leaves kind None and sizes 0, not the values of the
// previous type.
void KTypeInfo::Analyse() {
    desc_.reset();
    kind_ = None;
    scalarSize_ = 0;
    valueSize_ = 0;
    simple_ = false;
    logic_ = false;
    auto d = ParseTypeText(text_);
    if (!d) return;
    desc_ = std::make_unique<TypeDesc>(std::move(*d));
    kind_ = KindOf(*desc_);
    scalarSize_ = ScalarSizeOf(*desc_);
    int64_t size = SizeOf(*desc_);
    // A type over the size limit gets size 0, which the conversion methods check before they touch
    // any bytes. Its description stays available for queries.
    valueSize_ = size == kTooLarge ? 0 : size;
    simple_ = valueSize_ > 0 && IsSimpleDesc(*desc_);
    logic_ = IsLogicEnum(*desc_);
}

bool KTypeInfo::CheckTypeInfo(const std::string& text) { return ParseTypeText(text).has_value(); }

bool KTypeInfo::IsScalar() const { return desc_ && IsScalarDesc(*desc_); }
bool KTypeInfo::IsSimple() const { return simple_; }
int KTypeInfo::GetScalarSize() const { return scalarSize_; }
int KTypeInfo::GetSimpleSize() const { return simple_ ? int(valueSize_) : 0; }

int64_t KTypeInfo::GetNbOfElements() const {
    if (!desc_ || desc_->kind != 'a') return 0;
    int64_t n = 1;
    for (const auto& r : desc_->indexes) {
        int64_t c = IndexCount(r);
        // Counts without the size limit of ElementCount, so it saturates at the largest int64_t
        // instead of answering kTooLarge. The test of c avoids dividing by zero for an empty
        // range.
        if (c != 0 && n > std::numeric_limits<int64_t>::max() / c) return std::numeric_limits<int64_t>::max();
        n *= c;
    }
    return n;
}

int KTypeInfo::GetNbOfDimensions() const { return desc_ && desc_->kind == 'a' ? int(desc_->indexes.size()) : 0; }

// Output pointers may be null if a value is not wanted. A range without a direction still fills
// them but answers false.
bool KTypeInfo::GetArrayDimensionRanges(int dimension, int* left, int* right, EDirection* direction) const {
    if (!desc_ || desc_->kind != 'a' || dimension < 0 || size_t(dimension) >= desc_->indexes.size()) return false;
    const RangeDesc& r = desc_->indexes[size_t(dimension)];
    if (left) *left = int(r.left);
    if (right) *right = int(r.right);
    if (direction) *direction = r.dir == 'd' ? Downto : To;
    return r.dir != 0;
}

// Prints the element's description and parses it again, so the new object belongs to the caller
// and does not depend on this one. Null if the type is not an array.
std::unique_ptr<KTypeInfo> KTypeInfo::GetArrayElementKTypeInfo() const {
    const TypeDesc* e = ElementDesc(desc_.get());
    return e ? std::make_unique<KTypeInfo>(PrintTypeText(*e)) : nullptr;
}

std::string KTypeInfo::GetArrayElementTypeInfo() const {
    const TypeDesc* e = ElementDesc(desc_.get());
    return e ? PrintTypeText(*e) : std::string();
}

int KTypeInfo::GetNbOfFields() const { return desc_ && desc_->kind == 'r' ? int(desc_->fields.size()) : 0; }

std::string KTypeInfo::GetFieldName(int field) const {
    if (field < 0 || field >= GetNbOfFields()) return {};
    return desc_->fields[size_t(field)].name;
}

// A separate object like the one for array elements; an index out of range gives null.
std::unique_ptr<KTypeInfo> KTypeInfo::GetFieldKTypeInfo(int field) const {
    if (field < 0 || field >= GetNbOfFields()) return nullptr;
    return std::make_unique<KTypeInfo>(PrintTypeText(*desc_->fields[size_t(field)].type));
}

std::string KTypeInfo::GetFieldTypeInfo(int field) const {
    if (field < 0 || field >= GetNbOfFields()) return {};
    return PrintTypeText(*desc_->fields[size_t(field)].type);
}

// Adds up the fields before this one: after an integer and a bit the offset is 4 + 1 = 5. Answers
// -1 for a bad index or a type without a usable size.
int64_t KTypeInfo::GetFieldOffset(int field) const {
    if (field < 0 || field >= GetNbOfFields() || valueSize_ == 0) return -1;
    int64_t off = 0;
    for (int i = 0; i < field; ++i) off += SizeOf(*desc_->fields[size_t(i)].type);
    return off;
}

int KTypeInfo::GetNbOfValues() const { return desc_ && desc_->kind == 'e' ? int(desc_->literals.size()) : 0; }

// For bit at position 1, asWritten gives the opening quote and 1, and otherwise just "1". Names
// such as idle come out the same either way.
std::string KTypeInfo::GetValue(int position, bool asWritten) const {
    if (position < 0 || position >= GetNbOfValues()) return {};
    if (asWritten || !IsCharValue(position)) {
        if (desc_->charForm && asWritten) return "'" + desc_->literals[size_t(position)];
        return desc_->literals[size_t(position)];
    }
    return std::string(1, LiteralChar(*desc_, size_t(position)));
}

bool KTypeInfo::IsCharValue(int position) const {
    if (position < 0 || position >= GetNbOfValues()) return false;
    return LiteralChar(*desc_, size_t(position)) != 0;
}

std::string KTypeInfo::GetTypeIdentifier() const { return desc_ ? desc_->name : std::string(); }

std::string KTypeInfo::GetTypeName(const std::string& text) { return KTypeInfo(text).GetTypeIdentifier(); }

bool KTypeInfo::GetIntRanges(int* left, int* right, EDirection* direction) const {
    if (!desc_ || desc_->kind != 'i') return false;
    if (left) *left = int(desc_->range.left);
    if (right) *right = int(desc_->range.right);
    if (direction) *direction = desc_->range.dir == 'd' ? Downto : To;
    return true;
}

bool KTypeInfo::GetRealRanges(double* left, double* right, EDirection* direction) const {
    if (!desc_ || desc_->kind != 'f') return false;
    const RangeDesc& r = desc_->range;
    if (left) *left = r.base == 'r' ? r.leftReal : double(r.left);
    if (right) *right = r.base == 'r' ? r.rightReal : double(r.right);
    if (direction) *direction = r.dir == 'd' ? Downto : To;
    return true;
}

bool KTypeInfo::GetPhysicalRanges(int64_t* left, int64_t* right, EDirection* direction) const {
    if (!desc_) return false;
    if (desc_->kind == 't') {
        // TIME has no range in its description, so the full 64-bit range is reported.
        if (left) *left = std::numeric_limits<int64_t>::min();
        if (right) *right = std::numeric_limits<int64_t>::max();
        if (direction) *direction = To;
        return true;
    }
    if (desc_->kind != 'h') return false;
    const RangeDesc& r = desc_->range;
    // Bounds given in real form are held in separate members and are cut to whole numbers here.
    if (left) *left = r.base == 'r' ? int64_t(r.leftReal) : r.left;
    if (right) *right = r.base == 'r' ? int64_t(r.rightReal) : r.right;
    if (direction) *direction = r.dir == 'd' ? Downto : To;
    return true;
}

bool KTypeInfo::IsStdLogicConversionAllowed() const { return logic_; }

// A radix makes sense for integers and for logic vectors of one dimension; with several dimensions
// the elements do not form one number.
bool KTypeInfo::IsRadixAllowed() const {
    if (!desc_) return false;
    if (desc_->kind == 'i') return true;
    return IsLogicVector(*desc_) && desc_->indexes.size() == 1;
}

bool KTypeInfo::IsInversionAllowed() const { return desc_ && (logic_ || IsLogicVector(*desc_)); }

// Answers the index of the value's letter in kStdLogicLetters. Anything that cannot be mapped
// gives 1, which is a valid index too, so the caller cannot recognise a failure by it.
int KTypeInfo::ConvertToStdLogicValue(const unsigned char* bytes) const {
    if (!logic_ || !bytes) return 1;
    uint32_t pos = ReadUnsigned(bytes, scalarSize_);
    char c = LiteralChar(*desc_, pos);
    const char* at = c ? std::strchr(kStdLogicLetters, c) : nullptr;
    return at ? int(at - kStdLogicLetters) : 1;
}

// bytes must point to at least the full value size, which cannot be checked here.
std::string KTypeInfo::GetValueString(const unsigned char* bytes, int radix, unsigned flags, int count) const {
    if (!desc_ || !bytes || valueSize_ == 0) return {};
    return Formatter(radix, flags, count).Value(*desc_, bytes);
}

// Unlike the string form this reports failure. A text that does not fit is not cut: the buffer is
// left empty and the answer is false.
bool KTypeInfo::GetValueString(char* buffer, int size, const unsigned char* bytes, int radix, unsigned flags) const {
    if (!buffer || size <= 0) return false;
    buffer[0] = 0;
    if (!desc_ || !bytes || valueSize_ == 0) return false;
    std::string s = GetValueString(bytes, radix, flags, -1);
    if (s.size() + 1 > size_t(size)) return false;
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return true;
}

bool KTypeInfo::GetBytes(const std::string& text, unsigned char* out, int size, int radix, unsigned flags) const {
    if (!desc_ || !out || valueSize_ == 0 || size < valueSize_) return false;
    // Parsing goes into a scratch buffer, so out stays untouched when the text is refused halfway
    // through.
    std::vector<unsigned char> tmp(size_t(valueSize_), 0);
    if (!Reader(radix, flags).Value(*desc_, text, tmp.data())) return false;
    std::memcpy(out, tmp.data(), tmp.size());
    return true;
}

// Goes through the decimal text of Formatter, so the inversion and sign flags work the same way in
// both. Vectors over 64 elements are refused up front, because Formatter would give their letters
// instead of a number.
bool KTypeInfo::GetDecimalValue(const unsigned char* bytes, unsigned flags, int64_t* out) const {
    if (!desc_ || !bytes || !out || !IsLogicVector(*desc_) || GetNbOfElements() > 64) return false;
    std::string s = Formatter(10, flags, -1).Value(*desc_, bytes);
    if (s.empty() || s == "X") return false;
    int64_t v;
    // Wrapping is allowed so that an unsigned 64-bit value fits: 64 ones without the sign flag are
    // stored as -1.
    if (!ParseInt64(s, 10, v, true)) return false;
    *out = v;
    return true;
}

}  // namespace tracecore
