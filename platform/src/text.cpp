/*
 * Changes, compares and hashes text without regard to ASCII letter case. Comparison and hashing
 * fold eight bytes at a time through Load8 and Fold8, then deal with the remaining bytes. Both
 * fold alike, so texts that differ only in case get the same hash.
 */
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plat {

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ToLowerAscii(c);
    return out;
}

std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ToUpperAscii(c);
    return out;
}

namespace {

uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Eight bytes at once with 'A'..'Z' folded to lower case.
uint64_t Fold8(uint64_t w) { return w | (CapitalBits8(w) >> 2); }

}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t fa = Fold8(Load8(a.data() + i));
        const uint64_t fb = Fold8(Load8(b.data() + i));
        if (fa != fb) {
            // The first differing byte decides (bytes are loaded little end first).
            if constexpr (std::endian::native == std::endian::little) {
                // Rounds the lowest differing bit down to the start of its byte: "abcdefgh"
                // against "ABCDEFGZ" differs first at bit 57, so the shift is 56 and 'h' is
                // compared with 'z'.
                const int shift = std::countr_zero(fa ^ fb) & ~7;
                const unsigned ca = static_cast<unsigned>(fa >> shift) & 0xff;
                const unsigned cb = static_cast<unsigned>(fb >> shift) & 0xff;
                return ca < cb ? -1 : 1;
            }
            break;
        }
    }
    for (; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const unsigned char cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

size_t NoCaseHash::operator()(std::string_view s) const noexcept {
    // Eight folded bytes at a time, mixed by multiplication.
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
    // The length goes in first because the last block is padded with zeros: "a" and "a" followed
    // by a zero byte would otherwise hash alike.
    uint64_t h = s.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        h = (h ^ Fold8(Load8(s.data() + i))) * kMul;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ Fold8(w)) * kMul;
        h ^= h >> 29;
    }
    h *= kMul;
    // Multiplication carries changes upwards only, so the high half is mixed back into the low
    // bits.
    return static_cast<size_t>(h ^ (h >> 32));
}

}  // namespace plat
