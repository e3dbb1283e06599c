/*
 * Converts values to and from text in line objects, which hold one character per 32-bit word
 * behind a short header. The reading routines take characters from the front of a line: they store
 * the value and then call Consume to drop what was used, while a failed read leaves the line as it
 * was. The writing routines append at the end through GrowLine, mostly by way of PutField, which
 * pads to the field width. ReadLine fills a line from a file, and WriteLine sends one out and
 * releases its storage. The unit of the last TIME write is state shared by all lines, and it lasts
 * until another unit is given or ResetTextio runs.
 */
#include "kernel/builtins/textio.h"

#include "runtime/access.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "kernel/words.h"
#include "platform/timeunits.h"
#include "runtime/trap.h"

namespace builtins::textio {

using files::XF_FileObject;

namespace {
constexpr uint32_t kHeaderWords = 3;
constexpr uint32_t kEndOfFile = 50;
constexpr uint32_t kOutOfMemory = 34;

// The remembered unit of the last TIME write: a unit of platform/timeunits.h.
int g_timeUnit = plat::kNs;

// A line object: {length, left 1, direction 0, characters}.
struct Line {
    uint32_t* object = nullptr;
    // A null object counts as length 0, so callers can test the length without a null check; Chars
    // has no such guard.
    uint32_t Length() const { return object ? object[0] : 0; }
    uint32_t* Chars() const { return object + kHeaderWords; }
};

// Computed in 64 bits so that a huge length can be compared with the limit before it is narrowed.
// A line of 80 characters takes (3 + 80) * 4 = 332 bytes.
uint64_t LineBytes(uint64_t characters) { return (kHeaderWords + characters) * 4; }

// The line L designates; null L gives no object, a released one the empty
// object (length 0).
Line Deref(const AccessValue& L) {
    if (L.IsNull()) return {};
    return {kpe::Ptr<uint32_t>(kpe::KP_DereferenceAccess(L.index, L.generation))};
}

[[noreturn]] void LineTooLong(uint64_t characters) {
    kpe::KP_RaiseRuntimeError(kpe::RuntimeError(
        kOutOfMemory, {}, fmt::format("OUT OF MEMORY: no room for a line of {} characters.", characters)));
}

void SetHeader(uint32_t* object, uint32_t length) {
    object[0] = length;
    object[1] = 1;
    object[2] = 0;
}

// Storage for a line of `characters` at L, allocating a null L.
uint32_t* Storage(AccessValue* L, uint64_t characters) {
    uint64_t bytes = LineBytes(characters);
    // The check makes the casts to uint32_t below lossless and leaves kTextioSlack bytes of
    // headroom.
    if (bytes > 0xFFFFFFFFull - kpe::kTextioSlack) LineTooLong(characters);
    if (L->IsNull()) {
        uint32_t storage = 0;
        *L = kpe::KP_AllocateAccess(uint32_t(bytes), &storage);
        return kpe::Ptr<uint32_t>(storage);
    }
    // L is passed by address and the object may come back at another place, so callers must use
    // the returned pointer and not one taken earlier. The header is not set here; that is left to
    // SetHeader.
    return kpe::Ptr<uint32_t>(kpe::KP_ResizeAccess(L, uint32_t(bytes)));
}

// Grow_line: adds `increment` blanks and returns the first of them.
uint32_t* GrowLine(Context& ctx, AccessValue* L, int64_t increment) {
    if (increment < 0) {
        ctx.Report(kError, "TextIO internal error: Grow_line called with negative increment.");
        return nullptr;
    }
    // Taken before the header is rewritten, as it marks where the new blanks begin.
    uint32_t old = Deref(*L).Length();
    uint64_t length = uint64_t(old) + uint64_t(increment);
    // The header stores the length in one 32-bit word, so a longer sum must stop here.
    if (length > 0xFFFFFFFFull) LineTooLong(length);
    uint32_t* object = Storage(L, length);
    SetHeader(object, uint32_t(length));
    uint32_t* added = object + kHeaderWords + old;
    for (uint64_t i = 0; i < uint64_t(increment); ++i) added[i] = ' ';
    return added;
}

// Put_field: the text in a field of max(n, FIELD) characters.
void PutField(Context& ctx, AccessValue* L, const std::string& text, uint32_t justified, int32_t field) {
    uint64_t n = text.size();
    // A field narrower than the text never cuts it: the width is then the text's own length. "42"
    // in a field of 5 gives width 5 and, when right justified, offset 3.
    uint64_t width = field > 0 && uint64_t(field) > n ? uint64_t(field) : n;
    uint64_t offset = (justified == kRight && width > n) ? width - n : 0;
    uint32_t* at = GrowLine(ctx, L, int64_t(width));
    // GrowLine has already reported the error when it returns null.
    if (!at) return;
    // The cast keeps characters above 127 from being sign-extended into the 32-bit word. The
    // padding needs no step of its own, since GrowLine filled the whole field with blanks.
    for (uint64_t i = 0; i < n; ++i) at[offset + i] = static_cast<unsigned char>(text[i]);
}

// ----- reading -----

bool Blank(uint32_t c) { return c == ' ' || c == '\t'; }
bool Digit(uint32_t c) { return c >= '0' && c <= '9'; }
// Lowers ASCII letters only, so the words compared with it must be in lower case.
uint32_t Fold(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

void EmptyLineNote(Context& ctx, const char* type) {
    ctx.Report(kNote, fmt::format("TextIO internal note: Attempt to read type \"{}\" from empty line.", type));
}

// Runs a READ: `body` gives GOOD; the form without GOOD reports a failure.
template <class Body>
void ReadForm(Context& ctx, const char* type, uint32_t* good, Body body) {
    bool ok = body();
    if (good)
        *good = ok ? 1 : 0;
    else if (!ok)
        ctx.Report(kError, fmt::format("TextIO internal error: Could not read type \"{}\" from line.", type));
}

// Removes the characters before `position`.
void Consume(AccessValue* L, uint32_t position) {
    if (position == 0) return;
    Line line = Deref(*L);
    uint32_t remaining = line.Length() - position;
    uint32_t* object = kpe::Ptr<uint32_t>(kpe::KP_ResizeAccess(L, uint32_t(LineBytes(remaining))));
    std::memmove(object + kHeaderWords, object + kHeaderWords + position, size_t(remaining) * 4);
    SetHeader(object, remaining);
}

// A cursor over the characters of a line. It points into the line object itself, so a reader must
// finish with it before Consume resizes that object.
struct Scan {
    const uint32_t* c;
    uint32_t length;
    uint32_t position = 0;
    // Only valid while End() is false; it makes no bounds check of its own.
    uint32_t At() const { return c[position]; }
    bool End() const { return position >= length; }
    void SkipBlanks() {
        while (!End() && Blank(At())) ++position;
    }
    // An underscore is passed only when a digit follows it.
    bool UnderscoreBeforeDigit() const { return position + 1 < length && Digit(c[position + 1]); }
};

// Scan_integer: a signed decimal integer with underscores between digits.
// A value beyond 32 bits is not good (it used to wrap and read as good).
bool ScanInteger(Scan& s, int64_t* result) {
    int64_t sign = 1;
    // A sign is taken only if another character follows; a lone '-' then fails the digit test
    // below.
    if (s.position + 1 < s.length && (s.At() == '-' || s.At() == '+')) {
        if (s.At() == '-') sign = -1;
        ++s.position;
    }
    if (s.End() || !Digit(s.At())) return false;
    bool good = false;
    bool overflow = false;
    int64_t magnitude = 0;
    while (!s.End()) {
        uint32_t ch = s.At();
        if (Digit(ch)) {
            good = true;
            magnitude = magnitude * 10 + (ch - '0');
            // Capping at 2147483648 keeps the product within 64 bits however many digits follow.
            // The cap is one above INT32_MAX because that magnitude is still needed for
            // -2147483648.
            if (magnitude > 2147483648LL) {
                overflow = true;
                magnitude = 2147483648LL;
            }
            ++s.position;
        } else if (ch == '_') {
            // The number must not end in an underscore or double one: 1_000 reads as 1000, while
            // 1_ and 1__0 are refused.
            if (!s.UnderscoreBeforeDigit()) return false;
            ++s.position;
        } else {
            break;
        }
    }
    int64_t v = sign * magnitude;
    // The sign decides the limit case: -2147483648 passes and 2147483648 does not.
    if (overflow || v > INT32_MAX || v < INT32_MIN) return false;
    *result = v;
    return good;
}

// Scan_real from the start of the line; an exponent beyond 32 bits is
// reported once per digit too many.
bool ScanReal(Context& ctx, Scan& s, double* result) {
    s.SkipBlanks();
    long double sign = 1.0L;
    if (!s.End() && s.At() == '-') {
        sign = -1.0L;
        ++s.position;
    } else if (!s.End() && s.At() == '+') {
        ++s.position;
    }
    if (s.End() || !Digit(s.At())) return false;
    long double m = 0.0L;
    bool good = false;
    while (!s.End()) {
        uint32_t ch = s.At();
        // The integer part ends at a point, a blank or the end of the line. Another character that
        // is neither a digit nor an underscore before a digit refuses the number.
        if (ch == '.' || ch == ' ' || ch == '\t') break;
        if (Digit(ch)) {
            good = true;
            m = m * 10.0L + (ch - '0');
        } else if (ch == '_' && s.UnderscoreBeforeDigit()) {
        } else {
            return false;
        }
        ++s.position;
    }
    if (!s.End() && s.At() == '.') {
        ++s.position;
        // Cleared so that the point must be followed by at least one digit: 3.0 is good and 3. is
        // not. The exponent below does the same after its E.
        good = false;
        long double scale = 0.1L;
        while (!s.End()) {
            uint32_t ch = s.At();
            if (Digit(ch)) {
                m += (ch - '0') * scale;
                scale *= 0.1L;
                good = true;
            } else if (ch == '_') {
                if (!s.UnderscoreBeforeDigit()) return false;
            } else {
                break;
            }
            ++s.position;
        }
    }
    if (good && !s.End() && (s.At() == 'E' || s.At() == 'e')) {
        ++s.position;
        good = false;
        int32_t exponentSign = 1;
        if (!s.End() && (s.At() == '+' || s.At() == '-')) {
            if (s.At() == '-') exponentSign = -1;
            ++s.position;
        }
        int32_t exponent = 0;
        bool overflow = false;
        while (!s.End()) {
            uint32_t ch = s.At();
            if (Digit(ch)) {
                // A digit that would take the exponent past 32 bits is not
                // added.
                if (exponent > 214748364 || (exponent == 214748364 && ch > '7')) {
                    ctx.Report(kFailure, "TextIO internal error: Overflow in Exponent of real number!");
                    overflow = true;
                } else {
                    exponent = exponent * 10 + int32_t(ch - '0');
                    good = true;
                }
            } else if (ch == '_') {
                if (!s.UnderscoreBeforeDigit()) return false;
            } else {
                break;
            }
            ++s.position;
        }
        // The remaining digits were still scanned and reported, but a number with such an exponent
        // is refused whatever was gathered.
        if (overflow) good = false;
        // The scaling is done in double. The product of sign and exponent cannot overflow, because
        // the exponent never passes INT32_MAX.
        if (good) m = static_cast<long double>(double(m) * std::pow(10.0, double(exponentSign * exponent)));
    }
    if (!good) return false;
    *result = double(m * sign);
    return true;
}

// A READ of a type that needs characters: an empty line (null or of length
// 0) gives the note and GOOD false.
template <class Body>
void ReadNonEmpty(Context& ctx, const char* type, AccessValue* L, uint32_t* good, Body body) {
    ReadForm(ctx, type, good, [&] {
        // Looked up inside the body so that a null and an empty line take the same path: one note,
        // then a failed read that ReadForm handles.
        Line line = Deref(*L);
        if (line.Length() == 0) {
            EmptyLineNote(ctx, type);
            return false;
        }
        return body(line);
    });
}
}  // namespace

std::string LineText(const AccessValue& L) {
    if (L.IsNull()) return {};
    uint32_t address = kpe::KP_LookupAccess(L.index, L.generation);
    // A lookup that finds no object gives empty text, and the length word is never read.
    if (address <= kpe::kInvalidAccess) return {};
    const uint32_t* object = kpe::Ptr<uint32_t>(address);
    std::string s;
    s.reserve(object[0]);
    // Each character word is cut to its low byte.
    for (uint32_t i = 0; i < object[0]; ++i) s.push_back(char(object[kHeaderWords + i] & 0xFF));
    return s;
}

void ReadLine(Context& ctx, XF_FileObject* f, AccessValue* L) {
    if (!f) kpe::KP_RaiseRuntimeError(55);
    if (f->mode != files::kReadMode) kpe::KP_RaiseRuntimeError(56);
    // One buffer serves every call, so its contents last only until the next line is read.
    static std::vector<uint32_t> buffer(kLineLimit);
    uint32_t count = 0;
    files::xfReadLine(f, buffer.data(), kLineLimit, &count);
    // Even an empty line brings its newline, so a count of zero means that nothing was left to
    // read.
    if (count == 0) files::xfFileError(kEndOfFile, f->name);
    // The count can exceed what the buffer holds; it must be cut before it is used as an index
    // below.
    if (count > kLineLimit) {
        ctx.Report(kError, fmt::format("Textio: Truncated input line greater than {} characters.", kLineLimit));
        count = kLineLimit;
    }
    // Takes off the newline and a carriage return before it, so "ab\r\n" leaves 2 characters. A
    // carriage return without a newline stays.
    if (buffer[count - 1] == '\n') {
        --count;
        if (count > 0 && buffer[count - 1] == '\r') --count;
    }
    if (count > 0 && buffer[count - 1] == 0) --count;
    uint32_t* object;
    if (L->IsNull()) {
        object = Storage(L, count);
    } else {
        Line line = Deref(*L);
        // Storage that already holds enough characters is reused and only the header shrinks. The
        // empty object is excluded even for a count of 0, because the header and characters are
        // written into whatever is chosen here.
        object = line.Length() < count || line.object == kpe::Ptr<uint32_t>(kpe::KP_EmptyAccessObject())
                     ? Storage(L, count)
                     : line.object;
    }
    SetHeader(object, count);
    std::memcpy(object + kHeaderWords, buffer.data(), size_t(count) * 4);
}

void ReadBit(Context& ctx, AccessValue* L, uint32_t* value, uint32_t* good) {
    ReadNonEmpty(ctx, "BIT", L, good, [&](const Line& line) {
        Scan s{line.Chars(), line.Length()};
        s.SkipBlanks();
        // Checked before anything is stored, so a failed read changes neither the value nor the
        // line.
        if (s.End() || (s.At() != '0' && s.At() != '1')) return false;
        *value = s.At() - '0';
        Consume(L, s.position + 1);
        return true;
    });
}

void ReadBitVector(Context& ctx, AccessValue* L, Elements value, uint32_t* good) {
    ReadForm(ctx, "BIT_VECTOR", good, [&] {
        // A null line gives the note as every other type does.
        if (L->IsNull()) {
            EmptyLineNote(ctx, "BIT_VECTOR");
            // A vector with no elements needs no characters, so its read succeeds even from a null
            // or empty line.
            return value.count == 0;
        }
        Line line = Deref(*L);
        if (line.Length() == 0) return value.count == 0;
        Scan s{line.Chars(), line.Length()};
        s.SkipBlanks();
        uint32_t read = 0;
        // Elements are stored as they are scanned. If the line runs out of bits early, the first
        // ones have been overwritten although the read fails; the line itself keeps its
        // characters.
        while (read < value.count && !s.End() && (s.At() == '0' || s.At() == '1')) {
            value.data[read++] = s.At() - '0';
            ++s.position;
        }
        if (read != value.count) return false;
        Consume(L, s.position);
        return true;
    });
}

void ReadBoolean(Context& ctx, AccessValue* L, uint32_t* value, uint32_t* good) {
    ReadNonEmpty(ctx, "BOOLEAN", L, good, [&](const Line& line) {
        Scan s{line.Chars(), line.Length()};
        s.SkipBlanks();
        auto word = [&](const char* w) {
            size_t n = std::strlen(w);
            // SkipBlanks never moves past the length, so the subtraction cannot wrap.
            if (s.length - s.position < n) return false;
            for (size_t i = 0; i < n; ++i)
                if (Fold(s.c[s.position + i]) != uint32_t(w[i])) return false;
            return true;
        };
        if (word("true")) {
            *value = 1;
            Consume(L, s.position + 4);
            return true;
        }
        if (word("false")) {
            *value = 0;
            Consume(L, s.position + 5);
            return true;
        }
        return false;
    });
}

// Blanks are not skipped: a space or tab is itself a character to read.
void ReadCharacter(Context& ctx, AccessValue* L, uint32_t* value, uint32_t* good) {
    ReadNonEmpty(ctx, "CHARACTER", L, good, [&](const Line& line) {
        *value = line.Chars()[0];
        Consume(L, 1);
        return true;
    });
}

void ReadInteger(Context& ctx, AccessValue* L, int32_t* value, uint32_t* good) {
    ReadNonEmpty(ctx, "INTEGER", L, good, [&](const Line& line) {
        Scan s{line.Chars(), line.Length()};
        s.SkipBlanks();
        int64_t v = 0;
        if (!ScanInteger(s, &v)) return false;
        // An E that is the last character is not taken as an exponent: "5E" reads 5 and leaves the
        // E on the line.
        if (s.position + 1 < s.length && (s.At() == 'E' || s.At() == 'e')) {
            ++s.position;
            int64_t e = 0;
            // A negative exponent is refused, since the result could be a fraction.
            if (!ScanInteger(s, &e) || e < 0) return false;
            if (e > 0) {
                // 12E2 gives 12 * 100 = 1200. The range test below is written as a negation so
                // that it also refuses NaN, which 0E400 produces as zero times infinity.
                double scaled = std::trunc(double(v) * std::pow(10.0, double(e)));
                // Beyond 32 bits the literal is not an INTEGER.
                if (!(scaled >= double(INT32_MIN) && scaled <= double(INT32_MAX))) return false;
                v = int64_t(scaled);
            }
        }
        *value = int32_t(v);
        // Consumes up to the end of the number; a character that follows it stays for the next
        // read.
        Consume(L, s.position);
        return true;
    });
}

void ReadReal(Context& ctx, AccessValue* L, double* value, uint32_t* good) {
    ReadNonEmpty(ctx, "REAL", L, good, [&](const Line& line) {
        Scan s{line.Chars(), line.Length()};
        double v = 0;
        if (!ScanReal(ctx, s, &v)) return false;
        *value = v;
        Consume(L, s.position);
        return true;
    });
}

void ReadString(Context& ctx, AccessValue* L, Elements value, uint32_t* good) {
    ReadForm(ctx, "STRING", good, [&] {
        if (L->IsNull()) {
            EmptyLineNote(ctx, "STRING");
            return value.count == 0;
        }
        Line line = Deref(*L);
        if (line.Length() == 0) return value.count == 0;
        uint32_t n = std::min(line.Length(), value.count);
        for (uint32_t i = 0; i < n; ++i) value.data[i] = line.Chars()[i];
        // A line shorter than the string fails and is not consumed, though its characters have
        // already been copied. A longer line keeps the rest for the next read.
        if (n != value.count) return false;
        Consume(L, n);
        return true;
    });
}

void ReadTime(Context& ctx, AccessValue* L, int64_t* value, uint32_t* good) {
    ReadNonEmpty(ctx, "TIME", L, good, [&](const Line& line) {
        Scan s{line.Chars(), line.Length()};
        double number = 0;
        if (!ScanReal(ctx, s, &number)) {
            number = 1.0;  // a unit alone reads one unit
            // The failed scan may have moved the cursor, so the unit search must begin again at
            // the start of the line.
            s.position = 0;
        }
        s.SkipBlanks();
        uint32_t r = s.length - s.position;
        for (int unit = 0; unit < plat::kTimeUnitCount; ++unit) {
            const struct {
                const char* name;
                double ps;
            } u{plat::TimeUnitName(unit), plat::TimeUnitPsReal(unit)};
            size_t n = std::strlen(u.name);
            // Too few characters are left for this name, so comparing it would run past the line.
            if (r < n) continue;
            bool same = true;
            for (size_t i = 0; i < n && same; ++i) same = Fold(s.c[s.position + i]) == uint32_t(u.name[i]);
            if (!same) continue;
            // Rounded to the nearest picosecond, half away from zero (a
            // negative time used to round toward zero), as READ does in
            // the design's own code: a value, not a time typed to us.
            double x = number * u.ps;
            // 1.5 becomes trunc(2.0) = 2, and -1.5 becomes -trunc(2.0) = -2.
            double rounded = x >= 0 ? std::trunc(x + 0.5) : -std::trunc(-x + 0.5);
            // The upper bound is exclusive because 2^63 is a valid double but does not fit in
            // int64_t. NaN fails the test as well.
            if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
            *value = int64_t(rounded);
            Consume(L, s.position + uint32_t(n));
            return true;
        }
        return false;
    });
}

// ----- writing -----

void WriteLine(XF_FileObject* f, AccessValue* L) {
    if (!f) kpe::KP_RaiseRuntimeError(53);
    // A null line is written as an empty one, and there is no storage to release.
    if (L->IsNull()) {
        files::xfWriteLine(f, nullptr, 0);
        return;
    }
    Line line = Deref(*L);
    files::xfWriteLine(f, line.Chars(), line.Length());
    // Must come after the write, which reads the characters straight from this storage.
    kpe::KP_ReleaseAccessStorage(L);
}

// Adding '0' turns the element 0 or 1 into its character.
void WriteBit(Context& ctx, AccessValue* L, uint32_t value, uint32_t justified, int32_t field) {
    WriteCharacter(ctx, L, '0' + value, justified, field);
}

void WriteCharacter(Context& ctx, AccessValue* L, uint32_t value, uint32_t justified, int32_t field) {
    int64_t width = field > 1 ? field : 1;
    uint32_t* at = GrowLine(ctx, L, width);
    if (!at) return;
    // Only one cell is set, as GrowLine has blanked the field: the last cell when right justified,
    // otherwise the first. A field of 0, 1 or less takes one cell.
    at[(field > 1 && justified == kRight) ? width - 1 : 0] = value & 0xFF;
}

void WriteBitVector(Context& ctx, AccessValue* L, const uint32_t* elements, uint32_t count, uint32_t justified,
                    int32_t field) {
    // The text is built in full before PutField grows the line, here as in the other writers that
    // use PutField.
    std::string text(count, '0');
    for (uint32_t i = 0; i < count; ++i) text[i] = char('0' + elements[i]);
    PutField(ctx, L, text, justified, field);
}

void WriteBoolean(Context& ctx, AccessValue* L, uint32_t value, uint32_t justified, int32_t field) {
    // Only the word 1 is written as TRUE; any other gives FALSE.
    PutField(ctx, L, value == 1 ? "TRUE" : "FALSE", justified, field);
}

void WriteInteger(Context& ctx, AccessValue* L, int32_t value, uint32_t justified, int32_t field) {
    PutField(ctx, L, fmt::format("{}", value), justified, field);
}

void WriteString(Context& ctx, AccessValue* L, const uint32_t* chars, uint32_t count, uint32_t justified,
                 int32_t field) {
    std::string text(count, ' ');
    for (uint32_t i = 0; i < count; ++i) text[i] = char(chars[i] & 0xFF);
    PutField(ctx, L, text, justified, field);
}

std::string RealText(double value, int32_t digits) {
    // Zero or negative DIGITS selects the exponent form; a positive value gives that many
    // decimals.
    if (digits <= 0) {
        if (std::isnan(value)) return "-1.#IND00e+000";
        if (std::isinf(value)) return value < 0 ? "-1.#INF00e+000" : "1.#INF00e+000";
        // "%e" into the frame 0.000000e+000: three exponent digits.
        char buf[64];
        // Formatted without its sign, which is put back at the end. 1234.5 gives "1.234500e+03"
        // here and leaves as 1.234500e+003.
        std::snprintf(buf, sizeof buf, "%e", std::fabs(value));
        std::string s = buf;
        size_t e = s.find('e');
        int exponent = std::atoi(s.c_str() + e + 1);
        std::string text = fmt::format("{}e{}{:03d}", s.substr(0, e), exponent < 0 ? '-' : '+', std::abs(exponent));
        return value < 0.0 ? "-" + text : text;
    }
    if (std::isnan(value)) return "-1.#IND";
    if (std::isinf(value)) return value < 0 ? "-1.#INF" : "1.#INF";
    // Seven decimals, then cut to DIGITS: the rounding happens at the
    // seventh decimal only.
    std::string s = fmt::format("{:.7f}", value);
    size_t point = s.find('.');
    std::string text = s.substr(0, point + 1);
    std::string decimals = s.substr(point + 1);
    // With 2 digits, 1.999 becomes 1.9990000 and is cut to 1.99, not rounded to 2.00. With 9
    // digits, the seven decimals are followed by two zeros.
    if (uint32_t(digits) <= 7)
        text += decimals.substr(0, size_t(digits));
    else
        text += decimals + std::string(size_t(digits) - 7, '0');
    return text;
}

void WriteReal(Context& ctx, AccessValue* L, double value, uint32_t justified, int32_t field, int32_t digits) {
    // Refuse a text no line could hold before making it.
    if (digits > 0 && uint64_t(digits) > 0x3FFFFFFFull) LineTooLong(uint64_t(digits));
    PutField(ctx, L, RealText(value, digits), justified, field);
}

// value is in picoseconds. A unit that matches one of the eight becomes the remembered one; any
// other value leaves the unit of the previous write in force.
std::string TimeText(int64_t value, int64_t unit) {
    for (int i = 0; i < 8; ++i)
        if (plat::TimeUnitPs(i) == unit) {
            g_timeUnit = i == 0 ? 1 : i;  // fs is below the resolution: ps
            break;
        }
    int k = g_timeUnit;
    // Negated as unsigned, so the most negative int64_t also has a correct magnitude.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string digits = std::to_string(magnitude);
    if (k >= 2 && k <= 5) {
        // Each unit step is a factor of 1000, so the division is done by placing a point in the
        // digit string, with no rounding: 3 places for unit 2 and 12 for unit 5.
        size_t places = size_t(3 * (k - 1));
        // Pads so that a digit stands before the point: for unit 2, 5 becomes 0005 and then 0.005.
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, ".");
        // Trailing zeros go and then a bare point: 1500 becomes 1.500 and ends as 1.5, while 2000
        // ends as 2. The point stops the search, so zeros of the whole part are never removed.
        size_t last = digits.find_last_not_of('0');
        digits.erase(last + 1);
        if (digits.back() == '.') digits.pop_back();
    } else if (k >= 6) {
        // Minutes and hours are not powers of ten of a picosecond: the
        // quotient with as many decimals as the unit has picosecond digits
        // (13 and 15), cut, trailing zeros dropped.
        uint64_t per = uint64_t(plat::TimeUnitPs(k));
        int places = k == 6 ? 13 : 15;
        std::string text = std::to_string(magnitude / per);
        uint64_t rest = magnitude % per;
        std::string fraction;
        for (int i = 0; i < places; ++i) {
            // rest < per < 2^52, so rest * 10 stays within 64 bits.
            rest *= 10;
            // Long division, one decimal a turn. For half a unit, rest * 10 / per is 5 at first
            // and 0 from then on.
            fraction.push_back(char('0' + rest / per));
            rest %= per;
        }
        size_t last = fraction.find_last_not_of('0');
        // A fraction of zeros alone has no last digit to keep and is emptied, which leaves the
        // whole number without a point.
        fraction.erase(last == std::string::npos ? 0 : last + 1);
        digits = fraction.empty() ? text : text + "." + fraction;
    }
    // Unit 1 reaches this line with its digits untouched, as it needs no scaling.
    return (value < 0 ? "-" : "") + digits + " " + plat::TimeUnitName(k);
}

void WriteTime(Context& ctx, AccessValue* L, int64_t value, uint32_t justified, int32_t field, int64_t unit) {
    PutField(ctx, L, TimeText(value, unit), justified, field);
}

// Later TIME writes that give no matching unit then start again from unit 2, where 1500 ps prints
// as 1.5.
void ResetTextio() { g_timeUnit = 2; }

}  // namespace builtins::textio
