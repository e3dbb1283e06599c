/*
 * Converts numbers written as "base#digits" to 64-bit integers, and integers to binary text. The
 * one-string Convert splits at '#' and passes the rest to the other overload, which accepts bases
 * 2, 8, 10 and 16. A result of 0 means the text was rejected and the output was left untouched.
 */
#include <ukit40/decconv.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ukit {

namespace {
const char kBin[] = "01";
const char kOct[] = "01234567";
const char kHex[] = "0123456789ABCDEF";

// atoi without its undefined overflow: the number saturates at the ends of
// the 32-bit range.
int32_t Atoi32(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string TrimBlanks(const char* text) {
    const char* b = text;
    while (*b && std::isspace(static_cast<unsigned char>(*b))) ++b;
    const char* e = b + std::strlen(b);
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
    return std::string(b, e);
}
}  // namespace

int c_decConverter::Convert(const char* text, int64_t* out) {
    if (!text || !*text) return 0;
    const std::string t = TrimBlanks(text);
    const size_t hash = t.find('#');
    if (hash == std::string::npos) return 0;
    const int base = Atoi32(t.substr(0, hash).c_str());
    return Convert(t.c_str() + hash + 1, base, out);
}

int c_decConverter::Convert(const char* digits, int base, int64_t* out) {
    if (!digits || !*digits || !out) return 0;
    std::string w = TrimBlanks(digits);
    if (w.empty()) return 0;
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == 10) {
        *out = static_cast<int64_t>(Atoi32(digits));
        return 1;
    }
    int bits;
    switch (base) {
    case 2:
        digits_ = kBin;
        bits = 1;
        break;
    case 8:
        digits_ = kOct;
        bits = 3;
        break;
    case 16:
        digits_ = kHex;
        bits = 4;
        break;
    default: return 0;
    }
    // strchr also matches the terminating zero of the digit list, so a zero character has to be
    // refused separately.
    for (char c : w)
        if (c == '\0' || !std::strchr(digits_, c)) return 0;
    // At most 64, 21 or 16 digits fit for bases 2, 8 and 16; with longer input only the rightmost
    // ones count.
    const size_t maxDigits = 64 / bits;
    const size_t used = w.size() < maxDigits ? w.size() : maxDigits;
    uint64_t sum = 0;
    for (size_t i = 0; i < used; ++i) {
        const char c = w[w.size() - 1 - i];
        // 'A' is 65, so subtracting 55 gives 10. "FF" in base 16 adds 15 and 15 << 4, which is
        // 255.
        const uint64_t d = (c >= '0' && c <= '9') ? uint64_t(c - '0') : uint64_t(c - 55);
        sum += d << (i * bits);
    }
    *out = static_cast<int64_t>(sum);
    return 1;
}

int c_decConverter::MakeBin(uint64_t value, int width, std::string& out) {
    std::string low;  // lowest bit first
    while (value) {
        low.push_back((value & 1) ? '1' : '0');
        value >>= 1;
    }
    if (width != -1 && width >= 0) {
        // Resizing the reversed text pads or cuts at the high end: 6 is held as "011", so width 5
        // gives "00110" and width 2 gives "10". With width -1, zero gives an empty text.
        low.resize(static_cast<size_t>(width), '0');
    }
    out.assign(low.rbegin(), low.rend());
    return 1;
}

}  // namespace ukit
