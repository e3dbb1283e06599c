// printf-style formatting with the conventions of the original run-time
// library: "%I64d" and friends for 64-bit numbers, a 32-bit 'l' size, and
// exponents of at least three digits.
#include <ukit40/comlite.h>
#include <ukit40/format.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ukit {

namespace {

// Which argument type a size prefix selects. Char, Short, Long32 and Default all fetch a 32-bit
// int, since smaller types are promoted when passed.
enum class Size { Default, Char, Short, Long32, Int64, LongDouble, SizeT };

// One conversion as the C library writes it.  This stays on vsnprintf rather
// than {fmt}: fmt's printf differs from the C library in places that show in
// these texts (a zero with precision 0, long double, '+' on unsigned
// conversions), and the C library's text is what the conventions adjust.
std::string FormatOne(const char* spec, ...) {
    va_list ap;
    va_start(ap, spec);
    va_list ap2;
    // The first vsnprintf uses up ap, so the second pass for long texts needs its own copy.
    va_copy(ap2, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, spec, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        // n excludes the terminating zero; room for it is added for the call and removed
        // afterwards.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), spec, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

// Widens a two-digit exponent to three digits, taking the added characters
// back out of the padding where the field width allows.
std::string ThreeDigitExponent(std::string s, const std::string& flags, int width) {
    size_t e = s.find_first_of("eE");
    // Text without a signed exponent, such as "inf" or a "%g" result of "0.5", passes unchanged.
    if (e == std::string::npos || e + 2 >= s.size() || (s[e + 1] != '+' && s[e + 1] != '-')) return s;
    size_t digits = 0;
    while (e + 2 + digits < s.size() && s[e + 2 + digits] >= '0' && s[e + 2 + digits] <= '9') ++digits;
    if (digits >= 3) return s;
    const size_t add = 3 - digits;
    s.insert(e + 2, add, '0');
    size_t unpadded = s.size();
    // Drop padding that the wider exponent makes unnecessary.
    if (width > 0 && s.size() > static_cast<size_t>(width)) {
        size_t excess = s.size() - static_cast<size_t>(width);
        // No more is taken out than was put in. With "%12.1e", 1000 is "1.0e+03" behind five
        // blanks; the extra zero makes 13 characters, and dropping one blank restores 12.
        if (excess > add) excess = add;
        if (flags.find('-') != std::string::npos) {
            while (excess && !s.empty() && s.back() == ' ') {
                s.pop_back();
                --excess;
            }
        } else if (flags.find('0') != std::string::npos) {
            // Padding zeros stand behind the sign. Removal stops at the last digit before the
            // point or exponent: "0001.0e+003" in a width of 10 becomes "001.0e+003", but
            // "0.0e+000" keeps its leading zero.
            size_t p = 0;
            while (p < s.size() && (s[p] == '+' || s[p] == '-' || s[p] == ' ')) ++p;
            while (excess && p + 1 < s.size() && s[p] == '0' && s[p + 1] != '.' && s[p + 1] != 'e' && s[p + 1] != 'E') {
                s.erase(p, 1);
                --excess;
            }
        } else {
            while (excess && !s.empty() && s.front() == ' ') {
                s.erase(0, 1);
                --excess;
            }
        }
    }
    (void)unpadded;
    return s;
}

}  // namespace

std::string UkitFormatStringV(const char* format, va_list args) {
    std::string out;
    if (!format) return out;
    va_list ap;
    // Works on a copy, so the caller's list is not advanced.
    va_copy(ap, args);
    const char* p = format;
    while (*p && out.size() < kFormatMax) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // Remembered so that an unfinished or unknown conversion can be copied out as written.
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // strchr would match the terminating zero as well, so the end of the format is tested
        // first.
        std::string flags;
        while (*p && std::strchr("-+ #0", *p)) flags += *p++;
        int width = -1;
        bool widthStar = false;
        if (*p == '*') {
            width = va_arg(ap, int);
            widthStar = true;
            ++p;
            // A negative width argument means left-justified with the positive width, as in
            // printf.
            if (width < 0) {
                flags += '-';
                width = -width;
            }
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9') {
                // Digits beyond this bound are skipped without being counted, which keeps the
                // number below 1000000 and free of overflow.
                if (width < 100000) width = width * 10 + (*p - '0');
                ++p;
            }
        }
        (void)widthStar;
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                // A negative precision argument acts as if none were given, since only values from
                // 0 up are put into spec.
                precision = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    if (precision < 100000) precision = precision * 10 + (*p - '0');
                    ++p;
                }
            }
        }
        Size size = Size::Default;
        bool wide = false;
        // Longer prefixes are tested before their beginnings: "I64" and "I32" before "I", "ll"
        // before "l", "hh" before "h". A bare "I" means pointer size. "l" also marks text and
        // characters as wide.
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            size = Size::Int64;
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            size = Size::Long32;
            p += 3;
        } else if (p[0] == 'I') {
            size = Size::SizeT;
            p += 1;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = Size::Int64;
            p += 2;
        } else if (p[0] == 'h' && p[1] == 'h') {
            size = Size::Char;
            p += 2;
        } else if (*p == 'l') {
            size = Size::Long32;
            wide = true;
            ++p;
        } else if (*p == 'w') {
            wide = true;
            ++p;
        } else if (*p == 'h') {
            size = Size::Short;
            ++p;
        } else if (*p == 'L') {
            size = Size::LongDouble;
            ++p;
        } else if (*p == 'q' || *p == 'j') {
            size = Size::Int64;
            ++p;
        } else if (*p == 'z' || *p == 't') {
            size = Size::SizeT;
            ++p;
        }
        const char conv = *p;
        if (!conv) {
            out.append(start, p);
            break;
        }
        ++p;
        // The specification is rebuilt with '*' replaced by the fetched numbers and without the
        // size prefix, because each case below adds the prefix that fits the type it really
        // passes.
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            if (size == Size::Int64)
                v = va_arg(ap, long long);
            else if (size == Size::SizeT)
                v = static_cast<long long>(va_arg(ap, intptr_t));
            else {
                const int iv = va_arg(ap, int);
                // The casts cut the promoted int back to its declared size: 70000 with "%hd"
                // prints 4464.
                v = size == Size::Short  ? static_cast<short>(iv)
                    : size == Size::Char ? static_cast<signed char>(iv)
                                         : iv;
            }
            // Integers of every size are widened first, so a single "ll" form serves them all.
            out += FormatOne((spec + "ll" + conv).c_str(), v);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v;
            if (size == Size::Int64)
                v = va_arg(ap, unsigned long long);
            else if (size == Size::SizeT)
                v = va_arg(ap, uintptr_t);
            else {
                // Fetched as unsigned, so widening adds no sign bits: -1 with "%x" prints eight
                // f's, not sixteen.
                const unsigned iv = va_arg(ap, unsigned);
                v = size == Size::Short  ? static_cast<unsigned short>(iv)
                    : size == Size::Char ? static_cast<unsigned char>(iv)
                                         : iv;
            }
            out += FormatOne((spec + "ll" + conv).c_str(), v);
            break;
        }
        case 'c':
        case 'C': {
            int v = va_arg(ap, int);
            // A wide character outside 0 to 255 has no single byte to print.
            if ((conv == 'C' || wide) && (v < 0 || v > 255)) v = '?';
            out += FormatOne((spec + "c").c_str(), v);
            break;
        }
        case 's':
        case 'S': {
            // Wide text is converted first, so width and precision count 8-bit characters.
            if (conv == 'S' || wide) {
                const char16_t* ws = va_arg(ap, const char16_t*);
                std::string a =
                    ws ? com::WideToAnsi(ws, std::char_traits<char16_t>::length(ws)) : std::string("(null)");
                out += FormatOne((spec + "s").c_str(), a.c_str());
            } else {
                const char* s = va_arg(ap, const char*);
                out += FormatOne((spec + "s").c_str(), s ? s : "(null)");
            }
            break;
        }
        case 'p': {
            const void* v = va_arg(ap, const void*);
            // Flags, width and precision are ignored; the pointer is printed in capitals,
            // zero-filled to its full size, which is 16 digits on a 64-bit system.
            out += FormatOne("%0*llX", int(2 * sizeof(void*)),
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            std::string s;
            if (size == Size::LongDouble)
                s = FormatOne((spec + "L" + conv).c_str(), va_arg(ap, long double));
            else
                s = FormatOne((spec + conv).c_str(), va_arg(ap, double));
            // "%f" has no exponent, and in "%a" an 'e' can be a hexadecimal digit while the
            // exponent is marked by 'p'.
            if (conv != 'f' && conv != 'F' && conv != 'a' && conv != 'A') s = ThreeDigitExponent(s, flags, width);
            out += s;
            break;
        }
        // The pointer is still fetched, so that later conversions read their own arguments.
        case 'n':
            // Writing through the argument is not supported; it is skipped.
            (void)va_arg(ap, void*);
            break;
        // An unknown conversion is copied as written and takes no argument for its value.
        default: out.append(start, p); break;
        }
    }
    va_end(ap);
    // The loop tests the length only between steps, so one long conversion can overshoot the
    // limit.
    if (out.size() > kFormatMax) out.resize(kFormatMax);
    return out;
}

std::string UkitFormatString(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = UkitFormatStringV(format, ap);
    va_end(ap);
    return s;
}

}  // namespace ukit
