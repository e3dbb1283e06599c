// The Verilog formatter.
#include "verilog/format.h"

#include <algorithm>
#include <vector>

namespace kpe::verilog {

namespace {

// The text buffer: reused by every call, grown 1024 bytes at a time.
struct TextBuffer {
    std::vector<char> bytes;
    // Counts the bytes in use, while bytes.size() is the room. VerilogFormat resets only this
    // count, so the memory is kept from call to call.
    size_t length = 0;
    void Append(char c) {
        if (length == bytes.size()) bytes.resize(bytes.size() + 1024);
        bytes[length++] = c;
    }
    void Append(std::string_view s) {
        for (char c : s) Append(c);
    }
};
// One buffer serves every call, so a second VerilogFormat overwrites the text that the first one's
// view points to.
TextBuffer& Text() {
    static TextBuffer t;
    return t;
}

const char kDigits[] = "0123456789abcdef";
// The mask keeps the index inside the four letters: code 2 gives x and code 3 gives z.
char Char(uint32_t code) { return "01xz"[code & 3]; }

struct Value {
    // For an 'L' argument this points at `one` in the same object, so a copied Value would still
    // point into the original.
    const uint32_t* bits = nullptr;  // most significant first
    int32_t width = 0;
    uint32_t one = 0;  // storage of a single bit
};

// Binary, octal or hex: groups of `per` bits from the most significant end.
void Groups(TextBuffer& t, const Value& v, int per, bool zeroWidth) {
    if (v.width <= 0) return;
    // The first group takes the odd bits: width 10 in hex gives 9 % 4 + 1 = 2, then two groups of
    // 4; width 8 gives a full 4.
    int32_t first = (v.width - 1) % per + 1;
    std::string out;
    for (int32_t at = 0; at < v.width;) {
        const int32_t n = at == 0 ? first : per;
        int x = 0, z = 0, value = 0;
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t c = v.bits[at + k] & 3;
            x += c == 2;
            z += c == 3;
            value = value * 2 + int(c == 1);
        }
        char ch;
        // A single bit prints its own letter. In larger groups x outranks z, and a capital marks a
        // mixed group: the hex group 1xzz prints X, while xxxx prints x.
        if (per == 1)
            ch = Char(v.bits[at]);
        else if (x)
            ch = x == n ? 'x' : 'X';
        else if (z)
            ch = z == n ? 'z' : 'Z';
        else
            ch = kDigits[value];
        out += ch;
        at += n;
    }
    if (zeroWidth) {
        // A zero field width drops leading zeros but keeps one character, so 0012 becomes 12 and
        // 0000 becomes 0.
        const size_t nz = out.find_first_not_of('0');
        out = nz == std::string::npos ? out.substr(out.size() - 1) : out.substr(std::min(nz, out.size() - 1));
    }
    t.Append(out);
}

// A single x or z bit turns the whole number into one letter, with x ahead of z. Width 0 has no
// words to divide and prints 0.
void Decimal(TextBuffer& t, const Value& v, bool zeroWidth) {
    int x = 0, z = 0;
    for (int32_t i = 0; i < v.width; ++i) {
        x += (v.bits[i] & 3) == 2;
        z += (v.bits[i] & 3) == 3;
    }
    std::string out;
    if (x)
        out = x == v.width ? "x" : "X";
    else if (z)
        out = z == v.width ? "z" : "Z";
    else {
        // 32-bit words, most significant first, divided by 10 repeatedly.
        std::vector<uint32_t> words(size_t((v.width + 31) / 32), 0);
        for (int32_t i = 0; i < v.width; ++i) {
            const int32_t bit = v.width - 1 - i;  // from the least significant end
            // With width 40, i = 0 is bit 39, which lands in words[0] as bit 7; the last element
            // holds bits 0 to 31.
            if ((v.bits[i] & 3) == 1) words[words.size() - 1 - size_t(bit / 32)] |= 1u << (bit % 32);
        }
        size_t lead = 0;
        while (lead < words.size() && words[lead] == 0) ++lead;
        // Long division: each pass divides the whole number by 10 and leaves one digit in rem.
        // Since rem stays below 10, cur / 10 fits in 32 bits.
        while (lead < words.size()) {
            uint64_t rem = 0;
            for (size_t k = lead; k < words.size(); ++k) {
                const uint64_t cur = (rem << 32) | words[k];
                words[k] = uint32_t(cur / 10);
                rem = cur % 10;
            }
            // Digits arrive least significant first, hence the reversal below.
            out += char('0' + rem);
            while (lead < words.size() && words[lead] == 0) ++lead;
        }
        if (out.empty()) out = "0";
        std::reverse(out.begin(), out.end());
    }
    if (!zeroWidth) {
        // 0.301025 approximates the decimal digits per bit: 8 bits give a field of 3 and 32 bits a
        // field of 10. The letters x and z are padded to it as well.
        const size_t field = size_t(1 + double(v.width) * 0.301025);
        if (out.size() < field) out.insert(0, field - out.size(), ' ');
    }
    t.Append(out);
}

// Characters: groups of 8 bits from the most significant end.
void Characters(TextBuffer& t, const Value& v, bool zeroWidth) {
    if (v.width <= 0) return;
    std::string out;
    const int32_t first = (v.width - 1) % 8 + 1;
    for (int32_t at = 0; at < v.width;) {
        const int32_t n = at == 0 ? first : 8;
        int value = 0;
        // Bits that are x or z count as 0 here.
        for (int32_t k = 0; k < n; ++k) value = value * 2 + int((v.bits[at + k] & 3) == 1);
        out += char(value);
        at += n;
    }
    if (zeroWidth) {
        // Leading NUL characters go only with a zero field width; a value of nothing but NULs
        // keeps one.
        const size_t nz = out.find_first_not_of('\0');
        out = nz == std::string::npos ? out.substr(out.size() - 1) : out.substr(nz);
    }
    t.Append(out);
}

}  // namespace

// Each directive is '%', a type letter, optional digits, an optional precision and a conversion
// letter. The type letter alone decides how many argument words are taken, so the arguments stay
// in step even when the conversion is unknown.
std::string_view VerilogFormat(const uint8_t* format, uint32_t length, FormatArguments& args) {
    TextBuffer& t = Text();
    t.length = 0;
    for (uint32_t i = 0; i < length;) {
        const char c = char(format[i]);
        if (c != '%') {
            t.Append(c);
            ++i;
            continue;
        }
        // A lone '%' at the end of the format prints nothing.
        if (++i >= length) break;
        const char type = char(format[i++]);
        if (type == '%') {
            t.Append('%');
            continue;
        }
        // Stays empty for 'A' and for unknown type letters; b, o, h and s then print nothing and d
        // prints 0.
        Value v;
        uint32_t scalar = 0;
        switch (type) {
        case 'L':
            v.one = args.Next();
            v.bits = &v.one;
            v.width = 1;
            break;
        case 'T': {
            // The width word comes before the address word, so these two calls must keep their
            // order.
            const uint32_t w = args.Next(), a = args.Next();
            v.width = int32_t(w);
            if (v.width < 0) v.width = 0;
            v.bits = v.width ? args.Vector(a, v.width) : nullptr;
            break;
        }
        case 'A': scalar = args.Next(); break;
        default: break;
        }
        // The field width (only whether it is exactly 0 matters), then an
        // ignored precision.
        std::string digits;
        while (i < length && format[i] >= '0' && format[i] <= '9') digits += char(format[i++]);
        if (i < length && format[i] == '.') {
            ++i;
            while (i < length && format[i] >= '0' && format[i] <= '9') ++i;
        }
        // True for "0" or "00", false for "08", "10" or no digits.
        const bool zeroWidth = !digits.empty() && digits.find_first_not_of('0') == std::string::npos;
        if (i >= length) break;
        const char conv = char(format[i++]);
        switch (conv) {
        case 'b': case 'B': Groups(t, v, 1, zeroWidth); break;
        case 'o': case 'O': Groups(t, v, 3, zeroWidth); break;
        case 'h': case 'H': Groups(t, v, 4, zeroWidth); break;
        case 'd': case 'D': Decimal(t, v, zeroWidth); break;
        case 'c': case 'C': {
            int value = 0;
            // Takes the last 8 bits at most, so width 12 starts at k = 4. One character is written
            // even for width 0, a NUL.
            for (int32_t k = std::max(0, v.width - 8); k < v.width; ++k) value = value * 2 + int((v.bits[k] & 3) == 1);
            t.Append(char(value));
            break;
        }
        case 's': case 'S': Characters(t, v, zeroWidth); break;
        case 'm': case 'M': {
            const char* h = args.Hierarchy();
            t.Append(h ? std::string_view(h) : std::string_view("/"));
            break;
        }
        case 'v': case 'V':
            t.Append("??");
            // An 'A' argument is read through its record address, any other type through its first
            // bit; an empty value shows as x.
            t.Append(Char(type == 'A' ? args.ScalarCode(scalar) : v.width ? v.bits[0] : 2));
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 't': case 'T':
            // Real and time conversions are not formatted: the text ends.
            t.Append('?');
            // The rest of the format is left unread, so its arguments are not fetched either.
            return {t.bytes.data(), t.length};
        case '%': t.Append('%'); break;
        default:
            t.Append('%');
            t.Append(conv);
            break;
        }
    }
    return {t.bytes.data(), t.length};
}

}  // namespace kpe::verilog
