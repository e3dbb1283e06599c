// ASCII text helpers that every library needs: letter case is folded for
// 'A'..'Z' only, so names compare the same whatever the locale (EDIF, VHDL
// and assembly names are ASCII; other bytes compare as they are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plat {

constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

// The top bit of each byte of `w` that is a capital 'A'..'Z', eight bytes at
// once: a byte is a capital when its low seven bits lie in 'A'..'Z' and its
// top bit is clear (no carry crosses a byte).
constexpr uint64_t CapitalBits8(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow7 = 0x7f * kOnes;
    constexpr uint64_t kTop = 0x80 * kOnes;
    const uint64_t t = w & kLow7;
    const uint64_t atLeastA = t + (0x80 - 'A') * kOnes;
    const uint64_t aboveZ = t + (0x80 - 'Z' - 1) * kOnes;
    return atLeastA & ~aboveZ & ~w & kTop;
}

// Whether `s` holds a capital 'A'..'Z', looked for eight bytes at a time
// (in line: names are asked one by one in hot loops).
inline bool HasCapitalAscii(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t w;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&w, p + i, 8);
            if (CapitalBits8(w)) return true;
        }
        std::memcpy(&w, p + n - 8, 8);
        return CapitalBits8(w) != 0;
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return CapitalBits8(uint64_t{a} << 32 | b) != 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') return true;
    return false;
}

namespace detail {
// The first and the last sizeof(W) of n bytes (sizeof(W) <= n <= 2 sizeof(W))
// compared: together they cover the n bytes.
template <class W>
inline bool SameByTwoLoads(const char* a, const char* b, size_t n) {
    W x0, y0, x1, y1;
    std::memcpy(&x0, a, sizeof(W));
    std::memcpy(&y0, b, sizeof(W));
    std::memcpy(&x1, a + n - sizeof(W), sizeof(W));
    std::memcpy(&y1, b + n - sizeof(W), sizeof(W));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}
}  // namespace detail

// Whether the `n` bytes at `a` and at `b` are the same, eight bytes at a
// time, the last load overlapping the one before (shorter texts by two loads
// of four or two bytes): nothing past either text's n bytes is read.  In
// line: name tables compare a name each time a hash matches.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        uint64_t x, y;
        for (size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) return detail::SameByTwoLoads<uint32_t>(a, b, n);
    if (n >= 2) return detail::SameByTwoLoads<uint16_t>(a, b, n);
    return n == 0 || a[0] == b[0];
}

// <0, 0 or >0 as a's folded bytes (unsigned) order before, equal to or after
// b's; a proper prefix orders first.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Ordering and hashing that ignore letter case, for maps and sets keyed by
// names (transparent: lookups take string views without building strings).
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a, b); }
};
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
};

}  // namespace plat
