// Parser and printer of type-information texts.
#include "tracecore/typetext.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tracecore {

// Reads compact texts that describe types into trees of TypeDesc nodes and writes such trees back
// as text. ParseTypeText calls ParseTypeTextAt, which runs a Parser whose cursor moves forward
// over a kind letter, a header and a body that depends on the kind; Type calls itself for array
// elements, fields and 'l' targets. PrintInto walks the tree in the same order. Spelling details
// such as number tokens, the header form and some optional blanks are stored in the nodes, so that
// printing can repeat them. The functions at the end work on names alone and share no state with
// the parser.
TypeDesc::TypeDesc(const TypeDesc& o)
    : kind(o.kind),
      name(o.name),
      shortHeader(o.shortHeader),
      range(o.range),
      baseUnit(o.baseUnit),
      units(o.units),
      charForm(o.charForm),
      literals(o.literals),
      enumTrailingBlank(o.enumTrailingBlank),
      indexes(o.indexes),
      element(o.element ? std::make_unique<TypeDesc>(*o.element) : nullptr) {
    fields.reserve(o.fields.size());
    // Children are held by unique_ptr, so each one is cloned through this same constructor and the
    // copy shares no node with its source. A null child stays null. A member added to TypeDesc has
    // to be added to this constructor too, or copies will lose it.
    for (const auto& f : o.fields)
        fields.push_back(FieldDesc{f.separatorBlanks, f.name, f.type ? std::make_unique<TypeDesc>(*f.type) : nullptr});
}

TypeDesc& TypeDesc::operator=(const TypeDesc& o) {
    if (this != &o) {
        // The full copy is finished before this object changes, so assigning a node from one of
        // its own descendants works. The next line needs a move assignment operator on TypeDesc;
        // with only this overload it would call itself without end.
        TypeDesc copy(o);
        *this = std::move(copy);
    }
    return *this;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }

// Recursive descent over a borrowed view: the text must outlive the parser, while the results own
// their strings. Methods leave the cursor just past what they accepted. A failure ends the whole
// parse, so the cursor is not put back.
class Parser {
public:
    Parser(std::string_view text, size_t pos, TypeTextError* err) : t_(text), p_(pos), err_(err) {}

    size_t pos() const { return p_; }

    // Reads one type at the cursor and leaves the cursor behind it. The depth limit bounds the
    // recursion, so a long run of nested 'a', 'r' or 'l' types gives an error instead of
    // exhausting the stack.
    std::optional<TypeDesc> Type(int depth) {
        if (depth > kMaxTypeNesting) return Fail("type nested too deeply");
        if (p_ >= t_.size()) return Fail("type text ends where a type is expected");
        TypeDesc d;
        d.kind = t_[p_];
        // strchr also matches the terminating zero of its list, so a zero character in the text
        // needs its own test.
        if (!std::strchr("tiefharpl", d.kind) || d.kind == 0) return Fail("unknown kind letter");
        ++p_;
        if (!Header(d)) return std::nullopt;
        switch (d.kind) {
        case 't': break;
        case 'i':
        case 'f':
            if (!Range(d.range, false)) return std::nullopt;
            break;
        case 'h':
            if (!Range(d.range, false) || !Units(d)) return std::nullopt;
            break;
        case 'e':
            if (!Literals(d)) return std::nullopt;
            break;
        // Body is a count, that many index ranges with no separator of their own, then the element
        // type. A blank after a bound belongs to the range before it.
        case 'a': {
            int64_t dims;
            if (!Count(dims)) return std::nullopt;
            for (int64_t i = 0; i < dims; ++i) {
                RangeDesc r;
                if (!Range(r, true)) return std::nullopt;
                d.indexes.push_back(std::move(r));
            }
            auto el = Type(depth + 1);
            if (!el) return std::nullopt;
            d.element = std::make_unique<TypeDesc>(std::move(*el));
            break;
        }
        case 'r': {
            int64_t n;
            if (!Count(n)) return std::nullopt;
            for (int64_t i = 0; i < n; ++i) {
                FieldDesc f;
                // Blanks before the second and later fields are counted rather than skipped, so
                // PrintInto can write back the same number. The first field follows the blank that
                // Count has already taken. A single blank after a range is taken by Range and is
                // not counted here.
                while (i > 0 && !AtEnd() && t_[p_] == ' ') {
                    ++p_;
                    ++f.separatorBlanks;
                }
                if (!Identifier(f.name)) return std::nullopt;
                if (!Blank()) return std::nullopt;
                auto ft = Type(depth + 1);
                if (!ft) return std::nullopt;
                f.type = std::make_unique<TypeDesc>(std::move(*ft));
                d.fields.push_back(std::move(f));
            }
            break;
        }
        case 'p': break;
        case 'l': {
            auto el = Type(depth + 1);
            if (!el) return std::nullopt;
            d.element = std::make_unique<TypeDesc>(std::move(*el));
            break;
        }
        }
        return d;
    }

private:
    std::nullopt_t Fail(const char* msg) {
        // The first message wins, so the innermost cause is kept while callers unwind. The
        // caller's error object must therefore start with an empty message; a null pointer means
        // no details are wanted.
        if (err_ && err_->message.empty()) {
            err_->offset = p_;
            err_->message = msg;
        }
        return std::nullopt;
    }
    bool FailB(const char* msg) {
        Fail(msg);
        return false;
    }

    bool AtEnd() const { return p_ >= t_.size(); }

    bool Blank() {
        if (AtEnd() || t_[p_] != ' ') return FailB("blank expected");
        ++p_;
        return true;
    }

    // Optional sign and digits; no blank before.
    bool Integer(int64_t& v, std::string* token = nullptr) {
        size_t start = p_;
        bool neg = false;
        if (!AtEnd() && t_[p_] == '-') {
            neg = true;
            ++p_;
        }
        if (AtEnd() || !IsDigit(t_[p_])) return FailB("number expected");
        uint64_t acc = 0;
        // The negative limit is one larger because int64_t reaches one further below zero than
        // above it.
        const uint64_t limit =
            neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
        while (!AtEnd() && IsDigit(t_[p_])) {
            uint64_t digit = uint64_t(t_[p_] - '0');
            // Tests before multiplying, so acc never wraps. For a positive number with acc
            // 922337203685477580, the digit 7 gives a bound of 922337203685477580 and passes,
            // while 8 gives 922337203685477579 and fails.
            if (acc > (limit - digit) / 10) return FailB("number out of range");
            acc = acc * 10 + digit;
            ++p_;
        }
        // Negation is done in unsigned arithmetic because the magnitude of the smallest int64_t
        // has no positive int64_t counterpart.
        v = neg ? int64_t(0 - acc) : int64_t(acc);
        // The token keeps the spelling, such as "007", which the value alone could not reproduce.
        if (token) *token = std::string(t_.substr(start, p_ - start));
        return true;
    }

    // A number written in its one plain form: no leading zero, no "-0"
    // (lengths, counts, unit multipliers and indexes).
    bool PlainInteger(int64_t& v) {
        size_t start = p_;
        if (!Integer(v)) return false;
        std::string_view tok = t_.substr(start, p_ - start);
        if (tok.size() > 1 && (tok[0] == '0' || (tok[0] == '-' && tok[1] == '0')))
            return FailB("number with a leading zero");
        return true;
    }

    // A non-negative count followed by a blank; no count exceeds the rest of
    // the text, since every counted item takes at least one character.
    bool Count(int64_t& n) {
        if (!PlainInteger(n)) return false;
        if (n < 0) return FailB("negative count");
        if (!Blank()) return false;
        if (uint64_t(n) > t_.size() - p_ + 1) return FailB("count larger than the text");
        return true;
    }

    // Reads the type name in one of two forms. "#4#TIME" gives the length, so the name may hold
    // blanks or '#'; the short form "TIME " ends at its blank, which is consumed. shortHeader
    // records the form for the printer.
    bool Header(TypeDesc& d) {
        if (!AtEnd() && t_[p_] == '#') {
            ++p_;
            int64_t len;
            if (!PlainInteger(len)) return false;
            if (AtEnd() || t_[p_] != '#') return FailB("'#' expected after the name length");
            ++p_;
            // The sign is tested first because a negative length cast to unsigned would be a huge
            // number. Comparing with the remaining characters avoids an addition that could
            // overflow.
            if (len < 0 || uint64_t(len) > t_.size() - p_) return FailB("name length beyond the text");
            d.name = std::string(t_.substr(p_, size_t(len)));
            p_ += size_t(len);
            return true;
        }
        // Short form: the name up to a blank.
        size_t start = p_;
        while (!AtEnd() && t_[p_] != ' ') ++p_;
        if (AtEnd()) return FailB("short header without a blank");
        if (p_ == start) return FailB("empty name in a short header");
        d.name = std::string(t_.substr(start, p_ - start));
        d.shortHeader = true;
        ++p_;
        return true;
    }

    bool RealBound(double& v, std::string& token) {
        size_t start = p_;
        while (!AtEnd() && t_[p_] != ' ') ++p_;
        token = std::string(t_.substr(start, p_ - start));
        if (token.empty()) return FailB("real bound expected");
        char* end = nullptr;
        errno = 0;
        v = std::strtod(token.c_str(), &end);
        // strtod must use up the whole token, so "1.5x" is rejected although its beginning is a
        // number.
        if (end != token.c_str() + token.size()) return FailB("bad real bound");
        return true;
    }

    // index: the array form where the direction and the bounds may be absent.
    bool Range(RangeDesc& r, bool index) {
        if (AtEnd() || t_[p_] != 'r') return FailB("range expected");
        ++p_;
        if (AtEnd() || !std::strchr("i8r", t_[p_])) return FailB("range base letter expected");
        r.base = t_[p_++];
        if (AtEnd() || (t_[p_] != 'c' && t_[p_] != 'u')) return FailB("range constraint letter expected");
        r.constraint = t_[p_++];
        bool hasDir = !AtEnd() && (t_[p_] == 't' || t_[p_] == 'd');
        if (hasDir && index) {
            // "riut#4#TIME..." is a range without direction followed by TIME.
            hasDir = p_ + 1 < t_.size() &&
                     (IsDigit(t_[p_ + 1]) || t_[p_ + 1] == '-' || (r.base == 'r' && t_[p_ + 1] != '#'));
        }
        if (!hasDir) {
            if (!index) return FailB("range direction letter expected");
            r.dir = 0;
            r.trailingBlank = false;
            return true;
        }
        r.dir = t_[p_++];
        if (r.base == 'r') {
            if (!RealBound(r.leftReal, r.leftText) || !Blank() || !RealBound(r.rightReal, r.rightText)) return false;
        } else {
            if (!Integer(r.left, &r.leftText) || !Blank() || !Integer(r.right, &r.rightText)) return false;
            // Base 'i' limits both bounds to 32 bits, so 2147483648 fails here but is accepted
            // with base '8'.
            if (r.base == 'i' &&
                (r.left < INT32_MIN || r.left > INT32_MAX || r.right < INT32_MIN || r.right > INT32_MAX))
                return FailB("32-bit bound out of range");
        }
        // Only one blank is taken, and its presence is recorded so that printing gives the same
        // text.
        r.trailingBlank = !AtEnd() && t_[p_] == ' ';
        if (r.trailingBlank) ++p_;
        return true;
    }

    // Takes an ordinary name up to the next blank, or an extended one between backslashes, which
    // may contain blanks. The backslashes stay in the result.
    bool Identifier(std::string& out) {
        if (AtEnd()) return FailB("identifier expected");
        size_t start = p_;
        if (t_[p_] == '\\') {
            const char* b = t_.data() + p_;
            // SkipExtendedID needs a terminated text: walk here by hand.
            size_t q = p_ + 1;
            while (q < t_.size()) {
                if (t_[q] == '\\') {
                    // A doubled backslash stands for one inside the name and does not close it, so
                    // both are stepped over together.
                    if (q + 1 < t_.size() && t_[q + 1] == '\\') {
                        q += 2;
                        continue;
                    }
                    ++q;
                    break;
                }
                ++q;
            }
            (void)b;
            p_ = q;
        } else {
            while (!AtEnd() && t_[p_] != ' ') ++p_;
        }
        if (p_ == start) return FailB("identifier expected");
        out = std::string(t_.substr(start, p_ - start));
        return true;
    }

    bool Literals(TypeDesc& d) {
        if (AtEnd() || (t_[p_] != 'c' && t_[p_] != 's')) return FailB("literal list expected");
        d.charForm = t_[p_++] == 'c';
        int64_t n;
        if (!Count(n)) return false;
        if (d.charForm) {
            // Count lets n be one more than the characters left, so the exact check is needed
            // before the loop below reads without testing for the end.
            if (uint64_t(n) > t_.size() - p_) return FailB("character list shorter than its count");
            for (int64_t i = 0; i < n; ++i) d.literals.emplace_back(1, t_[p_++]);
            return true;
        }
        for (int64_t i = 0; i < n; ++i) {
            std::string lit;
            if (AtEnd()) return FailB("literal expected");
            // A quote always takes the next character with it, even a blank, so the blank literal
            // is not mistaken for a separator.
            if (t_[p_] == '\'') {
                if (p_ + 1 >= t_.size()) return FailB("character literal without its character");
                lit = std::string(t_.substr(p_, 2));
                p_ += 2;
            } else if (!Identifier(lit)) {
                return false;
            }
            d.literals.push_back(std::move(lit));
            if (!AtEnd() && t_[p_] == ' ') {
                ++p_;
                // Overwritten for each literal, so after the loop it tells whether a blank
                // followed the last one. Between literals the blank is required.
                d.enumTrailingBlank = true;
            } else if (i + 1 < n) {
                return FailB("blank expected after a literal");
            } else {
                d.enumTrailingBlank = false;
            }
        }
        return true;
    }

    bool Units(TypeDesc& d) {
        if (!Identifier(d.baseUnit) || !Blank()) return false;
        int64_t n;
        if (!Count(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            UnitDesc u;
            int64_t idx;
            if (!Identifier(u.name) || !Blank() || !PlainInteger(u.multiplier) || !Blank() || !PlainInteger(idx))
                return false;
            // Index 0 is the base unit and 1 to i are the units read so far, so a unit can refer
            // only to something already defined. The first unit (i = 0) must use 0; the second may
            // use 0 or 1.
            if (idx < 0 || idx > i) return FailB("unit defined in an unknown unit");
            u.definedIn = int32_t(idx);
            d.units.push_back(std::move(u));
            if (!AtEnd() && t_[p_] == ' ')
                ++p_;
            else if (i + 1 < n)
                return FailB("blank expected after a unit");
        }
        return true;
    }

    std::string_view t_;
    size_t p_;
    TypeTextError* err_;
};

void AppendInt(std::string& s, int64_t v) { s += std::to_string(v); }

void PrintInto(std::string& s, const TypeDesc& d);

// Stored bound text takes precedence over the numeric value. Code that changes left or right in a
// parsed range must also clear leftText or rightText, or the old bound is printed.
void PrintRangeInto(std::string& s, const RangeDesc& r) {
    s += 'r';
    s += r.base;
    s += r.constraint;
    // Without a direction there are no bounds and no trailing blank, matching the early return in
    // Parser::Range.
    if (r.dir == 0) return;
    s += r.dir;
    if (r.base == 'r') {
        s += r.leftText.empty() ? FormatRealBound(r.leftReal) : r.leftText;
        s += ' ';
        s += r.rightText.empty() ? FormatRealBound(r.rightReal) : r.rightText;
    } else {
        if (r.leftText.empty())
            AppendInt(s, r.left);
        else
            s += r.leftText;
        s += ' ';
        if (r.rightText.empty())
            AppendInt(s, r.right);
        else
            s += r.rightText;
    }
    if (r.trailingBlank) s += ' ';
}

// Must write the parts in the order Parser::Type reads them; a change to one needs the same change
// in the other. Null children are skipped, which leaves a text without the type the parser expects
// there.
void PrintInto(std::string& s, const TypeDesc& d) {
    s += d.kind;
    if (d.shortHeader) {
        s += d.name;
        s += ' ';
    } else {
        s += '#';
        AppendInt(s, int64_t(d.name.size()));
        s += '#';
        s += d.name;
    }
    switch (d.kind) {
    case 'i':
    case 'f': PrintRangeInto(s, d.range); break;
    case 'h':
        PrintRangeInto(s, d.range);
        s += d.baseUnit;
        s += ' ';
        AppendInt(s, int64_t(d.units.size()));
        s += ' ';
        for (const auto& u : d.units) {
            s += u.name;
            s += ' ';
            AppendInt(s, u.multiplier);
            s += ' ';
            AppendInt(s, u.definedIn);
            s += ' ';
        }
        break;
    case 'e':
        s += d.charForm ? 'c' : 's';
        AppendInt(s, int64_t(d.literals.size()));
        s += ' ';
        for (size_t i = 0; i < d.literals.size(); ++i) {
            s += d.literals[i];
            // Character-form literals are packed without blanks. In the other form the final blank
            // depends on enumTrailingBlank.
            if (!d.charForm && (i + 1 < d.literals.size() || d.enumTrailingBlank)) s += ' ';
        }
        break;
    case 'a':
        AppendInt(s, int64_t(d.indexes.size()));
        s += ' ';
        for (const auto& r : d.indexes) PrintRangeInto(s, r);
        if (d.element) PrintInto(s, *d.element);
        break;
    case 'r':
        AppendInt(s, int64_t(d.fields.size()));
        s += ' ';
        for (const auto& f : d.fields) {
            s.append(size_t(f.separatorBlanks), ' ');
            s += f.name;
            s += ' ';
            if (f.type) PrintInto(s, *f.type);
        }
        break;
    case 'l':
        if (d.element) PrintInto(s, *d.element);
        break;
    default: break;
    }
}

}  // namespace

// Parses one type starting at pos and ignores whatever follows it. pos moves past the type on
// success and stays unchanged on failure.
std::optional<TypeDesc> ParseTypeTextAt(std::string_view text, size_t& pos, TypeTextError* error) {
    Parser p(text, pos, error);
    auto d = p.Type(0);
    if (d) pos = p.pos();
    return d;
}

std::optional<TypeDesc> ParseTypeText(std::string_view text, TypeTextError* error) {
    size_t pos = 0;
    auto d = ParseTypeTextAt(text, pos, error);
    if (!d) return d;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos != text.size()) {
        if (error && error->message.empty()) {
            error->offset = pos;
            error->message = "text after the end of the type";
        }
        return std::nullopt;
    }
    return d;
}

std::string PrintTypeText(const TypeDesc& type) {
    std::string s;
    PrintInto(s, type);
    return s;
}

std::string PrintRange(const RangeDesc& range) {
    std::string s;
    PrintRangeInto(s, range);
    return s;
}

std::string FormatRealBound(double value) {
    char buf[64];
    // Thirty significant digits exceed the 17 a double needs to be read back unchanged, and %g
    // drops trailing zeros: 1.0 gives "1", 0.1 gives "0.100000000000000005551115123126".
    std::snprintf(buf, sizeof buf, "%.30g", value);
    return buf;
}

// Turns an encoded name into readable form. "~Foo~Bar{x}~12" is cut at its last '~', loses the
// first one and becomes "Foo Bar(x)". A name without a leading '~' once "~ext" is removed is
// returned as it stands.
std::string DecodeDisplayName(std::string_view encoded) {
    std::string s(encoded.substr(0, 511));
    if (s.rfind("~ext", 0) == 0) s.erase(0, 4);
    if (!s.empty() && s[0] == '~') {
        size_t last = s.rfind('~');
        // With a single '~' the cut falls at position 0 and leaves an empty string, hence the test
        // before the next erase.
        s.erase(last);  // cut at the last "~" (the first one when it is the only one)
        if (!s.empty()) s.erase(0, 1);
        for (char& c : s) {
            if (c == '~')
                c = ' ';
            else if (c == '{')
                c = '(';
            else if (c == '}')
                c = ')';
        }
    }
    return s;
}

// Returns the identifier at the start of a stored name, without one leading '~', and drops the
// rest: "~clk(3)" gives "clk". An extended name is kept up to and including its closing backslash.
// The result is empty when no identifier character comes first.
std::string IdentifierForText(std::string_view stored) {
    if (!stored.empty() && stored[0] == '~') stored.remove_prefix(1);
    if (!stored.empty() && stored[0] == '\\') {
        size_t q = 1;
        while (q < stored.size()) {
            if (stored[q] == '\\') {
                if (q + 1 < stored.size() && stored[q + 1] == '\\') {
                    q += 2;
                    continue;
                }
                ++q;
                break;
            }
            ++q;
        }
        return std::string(stored.substr(0, q));
    }
    size_t n = 0;
    while (n < stored.size() && IsIdentChar(stored[n])) ++n;
    return std::string(stored.substr(0, n));
}

// Returns the position just after an extended identifier in a zero-terminated text. A null
// pointer, or text that does not start with a backslash, comes back unchanged; an unclosed
// identifier gives the terminator.
const char* SkipExtendedID(const char* p) {
    if (!p || *p != '\\') return p;
    const char* q = p + 1;
    while (*q) {
        if (*q == '\\') {
            if (q[1] == '\\') {
                q += 2;
                continue;
            }
            return q + 1;
        }
        ++q;
    }
    return q;
}

}  // namespace tracecore
