#include "helpers.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wtools::detail {

namespace {
const int kStep[7] = {1000, 1000, 1000, 1000, 1000, 60, 60};
const char* const kUnitNames[8] = {"fs", "ps", "ns", "us", "ms", "sec", "min", "hr"};
const char* const kWhite = " \t\n\r\f\v";
}  // namespace

double ChangeTime(double value, unsigned from, unsigned to) {
    double factor = 1.0;
    if (from != to) {
        unsigned lo = from < to ? from : to;
        unsigned hi = from < to ? to : from;
        for (unsigned i = lo; i < hi && i < 7; ++i) factor *= kStep[i];
        if (from < to) factor = 1.0 / factor;
    }
    return factor * value;
}

double ChangeFrequency(double value, unsigned from, unsigned to) {
    double factor = 1.0;
    for (unsigned i = from; i != to; i = from < to ? i + 1 : i - 1) factor *= 1000.0;
    if (from < to) factor = 1.0 / factor;
    return value * factor;
}

double PeriodFromFreq(double frequency, unsigned freqUnit, unsigned timeUnit) {
    double hz = ChangeFrequency(frequency, freqUnit, 0);
    return ChangeTime(1.0, 5, timeUnit) / hz;
}

const char* UnitNameFromID(unsigned unit) { return unit < 8 ? kUnitNames[unit] : nullptr; }

int UnitIDFromName(const std::string& text) {
    for (int i = 0; i < 8; ++i)
        if (EqualNoCase(text, kUnitNames[i])) return i;
    return -1;
}

bool TextToTime(const char* text, double* value, int* unit) {
    if (!text) return false;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return false;
    if (std::strlen(text) > 127) return false;
    std::string copy(text);
    size_t n = 0;
    while (n < copy.size() && (std::isdigit(static_cast<unsigned char>(copy[n])) || copy[n] == '.' || copy[n] == '-'))
        ++n;
    if (unit) {
        size_t u = n;
        while (u < copy.size() && std::isspace(static_cast<unsigned char>(copy[u]))) ++u;
        *unit = UnitIDFromName(copy.substr(u));
    }
    if (value) *value = std::atof(copy.substr(0, n).c_str());
    return true;
}

void ScaleNumberNoFloat(double* value, int* unit) {
    if (!value || !unit || *unit < 0 || *unit > 7) return;
    while (*unit < 7 && *value >= kStep[*unit] && std::fmod(*value, kStep[*unit]) == 0.0) {
        *value /= kStep[*unit];
        ++*unit;
    }
}

bool ConvertDigits(const std::string& text, int base, int64_t* out) {
    if (text.empty() || !out) return false;
    std::string w = text;
    Trim(w, kWhite);
    w = ToUpper(w);
    if (w.empty()) return false;
    if (base == 10) {
        // Read on 64 bits, so that counter values of more than 31 bits
        // come through whole.
        *out = static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
        return true;
    }
    const char* digits;
    int bits;
    switch (base) {
    case 2:
        digits = "01";
        bits = 1;
        break;
    case 8:
        digits = "01234567";
        bits = 3;
        break;
    case 16:
        digits = "0123456789ABCDEF";
        bits = 4;
        break;
    default: return false;
    }
    for (char c : w)
        if (!std::strchr(digits, c) || c == 0) return false;
    size_t maxDigits = static_cast<size_t>(64 / bits);
    uint64_t sum = 0;
    size_t used = 0;
    for (size_t k = w.size(); k-- > 0 && used < maxDigits; ++used) {
        char c = w[k];
        uint64_t d = (c >= '0' && c <= '9') ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 55);
        sum += d << (used * bits);
    }
    *out = static_cast<int64_t>(sum);
    return true;
}

bool ConvertBased(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    std::string w = text;
    Trim(w, kWhite);
    size_t hash = w.find('#');
    if (hash == std::string::npos) return false;
    int base = std::atoi(w.substr(0, hash).c_str());
    return ConvertDigits(w.substr(hash + 1), base, out);
}

std::string MakeBin(uint64_t value, int width) {
    std::string low;  // lowest bit first
    while (value) {
        low.push_back((value & 1) ? '1' : '0');
        value >>= 1;
    }
    if (width != -1) {
        size_t w = width < 0 ? 0 : static_cast<size_t>(width);
        if (low.size() < w)
            low.append(w - low.size(), '0');
        else
            low.resize(w);
    }
    return std::string(low.rbegin(), low.rend());
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string ToLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ToUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) == 0; }

void TrimLeft(std::string& s, const std::string& set) {
    size_t i = s.find_first_not_of(set);
    s.erase(0, i == std::string::npos ? s.size() : i);
}

void TrimRight(std::string& s, const std::string& set) {
    size_t i = s.find_last_not_of(set);
    s.erase(i == std::string::npos ? 0 : i + 1);
}

void Trim(std::string& s, const std::string& set) {
    TrimLeft(s, set);
    TrimRight(s, set);
}

size_t FindMatching(std::string_view s, size_t begin, char closer) {
    const size_t n = s.size();
    if (begin >= n) return n;
    const char opener = s[begin];
    // Nested pairs of the same opener are skipped; an explicit stack depth
    // keeps deep nesting from exhausting the call stack.
    size_t depth = 0;
    for (size_t i = begin + 1; i < n; ++i) {
        if (s[i] == closer) {
            if (depth == 0) return i;
            --depth;
        } else if (s[i] == opener) {
            ++depth;
        }
    }
    return n;
}

void TrimLeft(std::string_view& s, std::string_view set) {
    size_t i = s.find_first_not_of(set);
    s.remove_prefix(i == std::string_view::npos ? s.size() : i);
}

namespace {
std::string GetNextWord(std::string_view& s, std::string_view delims) {
    TrimLeft(s, kWhite);
    size_t i = 0;
    while (i < s.size() && !IsSpace(s[i]) && delims.find(s[i]) == std::string_view::npos) ++i;
    std::string word(s.substr(0, i));
    s.remove_prefix(i);
    return word;
}
}  // namespace

std::string NextWord(std::string_view& s, std::string_view openers, std::string_view closers, std::string_view delims) {
    if (s.empty()) return {};
    TrimLeft(s, delims);
    if (s.empty()) return {};
    size_t k = openers.find(s[0]);
    if (k != std::string_view::npos && k < closers.size()) {
        size_t j = FindMatching(s, 0, closers[k]);
        size_t len = j < s.size() ? j + 1 : s.size();
        std::string word(s.substr(0, len));
        s.remove_prefix(len);
        return word;
    }
    size_t i = s.find_first_of(delims);
    if (i == std::string_view::npos) i = s.size();
    std::string word(s.substr(0, i));
    s.remove_prefix(i);
    return word;
}

std::string GetBracedWord(std::string_view& s, std::string_view delims, std::string_view openers,
                          std::string_view closers, bool keepBraces) {
    std::string trim = std::string(kWhite) + std::string(delims);
    TrimLeft(s, trim);
    if (s.empty()) return {};
    size_t k = openers.find(s[0]);
    if (k == std::string_view::npos || k >= closers.size()) return GetNextWord(s, delims);
    size_t j = FindMatching(s, 0, closers[k]);
    if (j >= s.size()) return GetNextWord(s, delims);
    std::string word;
    if (j > 1) {
        word = std::string(keepBraces ? s.substr(0, j + 1) : s.substr(1, j - 1));
        s.remove_prefix(j + 1);
    } else {
        word = GetNextWord(s, delims);
    }
    TrimLeft(s, kWhite);
    return word;
}

std::string NextToken(std::string_view& s, std::string_view stops, std::string_view openers, std::string_view closers,
                      std::string_view joiners) {
    std::string token;
    if (s.empty() || joiners.empty()) return token;
    const std::string delims = std::string(stops) + std::string(joiners);
    while (!s.empty() && stops.find(s[0]) == std::string_view::npos) {
        if (!token.empty()) token.push_back(joiners[0]);
        token += NextWord(s, openers, closers, delims);
    }
    if (!s.empty()) TrimLeft(s, stops);
    return token;
}

std::vector<std::string> SplitSkipEmpty(const std::string& text, const std::string& delims) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < text.size()) {
        i = text.find_first_not_of(delims, i);
        if (i == std::string::npos) break;
        size_t j = text.find_first_of(delims, i);
        if (j == std::string::npos) j = text.size();
        parts.push_back(text.substr(i, j - i));
        i = j;
    }
    return parts;
}

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

}  // namespace wtools::detail
