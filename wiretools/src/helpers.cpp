#include "helpers.h"

#include <ukit40/decconv.h>
#include <ukit40/scan.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace wtools::detail {

namespace {
const char* const kWhite = " \t\n\r\f\v";
}  // namespace

bool ConvertDigits(const std::string& text, int base, int64_t* out) {
    if (text.empty() || !out) return false;
    if (base != 10) return ukit::c_decConverter().Convert(text.c_str(), base, out) != 0;
    // The converter reads base 10 as a 32-bit number; here it is read on 64
    // bits, so that counter values of more than 31 bits come through whole.
    std::string w = text;
    ukit::Trim(w, kWhite);
    if (w.empty()) return false;
    *out = static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
    return true;
}

bool ConvertBased(const std::string& text, int64_t* out) {
    std::string w = text;
    ukit::Trim(w, kWhite);
    const size_t hash = w.find('#');
    if (hash == std::string::npos) return false;
    // A base beyond the int range is no base at all (atoi would wrap it).
    const long base = std::strtol(w.substr(0, hash).c_str(), nullptr, 10);
    if (base < INT_MIN || base > INT_MAX) return false;
    return ConvertDigits(w.substr(hash + 1), static_cast<int>(base), out);
}

std::string MakeBin(uint64_t value, int width) {
    std::string out;
    ukit::c_decConverter().MakeBin(value, width, out);
    return out;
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

}  // namespace wtools::detail
