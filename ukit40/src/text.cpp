/*
 * Helpers on byte strings: changing the case of single characters, escaping line feeds and quotes,
 * adding or removing carriage returns, and numbering labels. The functions keep no state between
 * calls and hand back new values without changing their arguments. Text is handled one byte at a
 * time, with the high letters where Windows-1252 has them.
 */
#include <ukit40/comlite.h>
#include <ukit40/text.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace ukit {

// Works without the locale. The unsigned copy is needed because a signed char would never reach
// the ranges above 0x7F. 0xF7 is the division sign and has no case; the switch holds the pairs
// that are not 32 apart.
char UkitCharUpper(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
    switch (c) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return ch;
    }
}

char UkitCharLower(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
    switch (c) {
    case 0x8A: return static_cast<char>(0x9A);
    case 0x8C: return static_cast<char>(0x9C);
    case 0x8E: return static_cast<char>(0x9E);
    case 0x9F: return static_cast<char>(0xFF);
    default: return ch;
    }
}

std::string UkitSlashify(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// A backslash before 'n' gives a line feed; before another character it is dropped and that
// character kept. A lone backslash at the end vanishes.
std::string UkitUnslashify(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) break;
        const char n = text[++i];
        out += n == 'n' ? '\n' : n;
    }
    return out;
}

std::string UkitAddCR(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string UkitRemoveCR(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string UkitUniqueNumber() {
    const uint32_t v = static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::clock());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// Adds one to the trailing digits, or appends 1 if there are none: "sig" gives "sig1", "sig9"
// gives "sig10", and "a07" gives "a8" because leading zeros are lost.
std::string UkitNextLabel(const std::string& label) {
    if (label.empty()) return "noname";
    size_t p = label.size();
    while (p > 0 && label[p - 1] >= '0' && label[p - 1] <= '9') --p;
    long long n = 0;
    for (size_t i = p; i < label.size(); ++i) {
        n = n * 10 + (label[i] - '0');
        // Checked after each digit, so n cannot overflow however long the digits are;
        // "x9999999999" gives "x2147483648".
        if (n > INT32_MAX) {
            n = INT32_MAX;
            break;
        }
    }
    return label.substr(0, p) + std::to_string(n + 1);
}

std::string UkitW2AHelper(const char16_t* wide) {
    if (!wide) return {};
    return com::WideToAnsi(wide, std::char_traits<char16_t>::length(wide));
}

}  // namespace ukit
