// Tokens of the text event-stream format shared by the writer and the reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace eventpipe::detail {

inline bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

inline bool IsIdentifier(std::string_view s) {
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

// Appends a name token: bare when an identifier, else quoted with \" and \\.
inline void AppendNameToken(std::string& out, std::string_view s) {
    if (IsIdentifier(s)) {
        out.append(s);
        return;
    }
    out += '"';
    // The runs between the characters that take a backslash go in whole.
    size_t from = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        if (s[k] != '"' && s[k] != '\\') continue;
        out.append(s.data() + from, k - from);
        out += '\\';
        from = k;
    }
    out.append(s.data() + from, s.size() - from);
    out += '"';
}

// The bytes of `word` that are `c`, by their top bit, exact up to the
// first of them (a byte above one that matches may be marked too).
inline uint64_t BytesOf(uint64_t word, char c) {
    const uint64_t v = word ^ (0x0101010101010101ull * uint8_t(c));
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// The bytes of `word` below `bound` (at most 128), marked as BytesOf marks
// them.
inline uint64_t BytesBelow(uint64_t word, uint8_t bound) {
    return (word - 0x0101010101010101ull * bound) & ~word & 0x8080808080808080ull;
}

// The same token written at `at`, which has room for 2 * s.size() + 2
// characters; answers the token's end, or null when the name holds a line
// end (the format has no escape for it: what was written is to be dropped).
inline char* PutNameToken(char* at, std::string_view s) {
    if (IsIdentifier(s)) {
        for (char c : s) *at++ = c;
        return at;
    }
    *at++ = '"';
    // Eight characters at a time up to the next one that takes a backslash
    // or is a control character (a line end among them: rare, and looked at
    // one by one); the room holds eight more than the characters left.
    const char* k = s.data();
    const char* const end = k + s.size();
    while (end - k >= 8) {
        uint64_t word;
        std::memcpy(&word, k, 8);
        std::memcpy(at, &word, 8);
        const uint64_t marks = BytesOf(word, '"') | BytesOf(word, '\\') | BytesBelow(word, '\r' + 1);
        if (!marks) {
            at += 8;
            k += 8;
            continue;
        }
        const unsigned plain = unsigned(__builtin_ctzll(marks)) / 8;
        at += plain;
        k += plain;
        if (*k == '\r' || *k == '\n') return nullptr;
        if (*k == '"' || *k == '\\') *at++ = '\\';
        *at++ = *k++;
    }
    for (; k != end; ++k) {
        if (*k == '"' || *k == '\\') {
            *at++ = '\\';
        } else if (*k == '\r' || *k == '\n') {
            return nullptr;
        }
        *at++ = *k;
    }
    *at++ = '"';
    return at;
}

inline constexpr const char* kModeWords[8] = {"NOMODE", "IN",      "OUT",    "INOUT",
                                              "BUFFER", "LINKAGE", "SIGNAL", "VARIABLE"};

// A word of at most eight characters kept in eight bytes: written with one
// store of the eight, then advanced by its length (the room written to holds
// the eight).
struct ShortWord {
    char text[8] = {};
    size_t size = 0;
};

constexpr ShortWord MakeShortWord(const char* word) {
    ShortWord w;
    while (word[w.size]) {
        w.text[w.size] = word[w.size];
        ++w.size;
    }
    return w;
}

inline char* PutShortWord(char* at, const ShortWord& w) {
    std::memcpy(at, w.text, 8);
    return at + w.size;
}

inline constexpr ShortWord kModeShortWords[8] = {MakeShortWord(kModeWords[0]), MakeShortWord(kModeWords[1]),
                                                 MakeShortWord(kModeWords[2]), MakeShortWord(kModeWords[3]),
                                                 MakeShortWord(kModeWords[4]), MakeShortWord(kModeWords[5]),
                                                 MakeShortWord(kModeWords[6]), MakeShortWord(kModeWords[7])};

}  // namespace eventpipe::detail
