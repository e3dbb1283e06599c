// ASCII text helpers that every library needs: letter case is folded for
// 'A'..'Z' only, so names compare the same whatever the locale (EDIF, VHDL
// and assembly names are ASCII; other bytes compare as they are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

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
