/*
 * Gives GUIDs text, order, hash and random creation, and turns HRESULT codes into readable text.
 * Equality, ordering and hashing cover the same fields, so sorted and hashed containers agree on
 * which GUIDs are equal. ToString writes the braced form, which Parse reads back with or without
 * the braces.
 */
#include "platform/result.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace plat {

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, 8) == 0;
}

// Compares Data1 to Data3 as numbers and Data4 as unsigned bytes, which is also the order in which
// the ToString texts sort.
bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

std::string GUID::ToString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3, Data4[0],
                  Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buf;
}

static int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<GUID> GUID::Parse(std::string_view t) {
    if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') return std::nullopt;
        // Without the braces, the dash offsets below hold for both forms.
        t = t.substr(1, 36);
    }
    if (t.size() != 36) return std::nullopt;
    if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    uint8_t bytes[16];
    size_t bi = 0;
    for (size_t i = 0; i < 36;) {
        if (t[i] == '-') {
            ++i;
            continue;
        }
        int h = HexVal(t[i]), l = HexVal(t[i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        bytes[bi++] = static_cast<uint8_t>(h * 16 + l);
        i += 2;
    }
    GUID g;
    // The text puts the highest digits first, so shifting builds the right number whatever the
    // machine's byte order.
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return g;
}

GUID GUID::New() {
    // One generator per thread, so New needs no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    GUID g;
    g.Data1 = static_cast<uint32_t>(a >> 32);
    g.Data2 = static_cast<uint16_t>(a >> 16);
    // The top four bits become 4, the version of a random UUID: low bits 0xABC give 0x4ABC.
    g.Data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    // The top two bits become 10, the standard UUID variant, so this byte lies between 0x80 and
    // 0xBF.
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

bool GUID::IsNull() const { return *this == GUID_NULL; }

std::string ResultText(HRESULT hr) {
    const char* name = nullptr;
    switch (hr) {
    case S_OK: name = "S_OK"; break;
    case S_FALSE: name = "S_FALSE"; break;
    case E_NOTIMPL: name = "E_NOTIMPL"; break;
    case E_NOINTERFACE: name = "E_NOINTERFACE"; break;
    case E_POINTER: name = "E_POINTER"; break;
    case E_ABORT: name = "E_ABORT"; break;
    case E_FAIL: name = "E_FAIL"; break;
    case E_UNEXPECTED: name = "E_UNEXPECTED"; break;
    case E_ACCESSDENIED: name = "E_ACCESSDENIED"; break;
    case E_HANDLE: name = "E_HANDLE"; break;
    case E_OUTOFMEMORY: name = "E_OUTOFMEMORY"; break;
    case E_INVALIDARG: name = "E_INVALIDARG"; break;
    default: break;
    }
    char buf[64];
    // An unlisted code still shows its number, as in "HRESULT (0x80070002)".
    std::snprintf(buf, sizeof buf, "%s (0x%08X)", name ? name : "HRESULT", static_cast<uint32_t>(hr));
    return buf;
}

}  // namespace plat

size_t std::hash<plat::GUID>::operator()(const plat::GUID& g) const noexcept {
    // Reading two 8-byte halves relies on a GUID being 16 bytes without padding.
    uint64_t lo, hi;
    std::memcpy(&lo, &g, 8);
    std::memcpy(&hi, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>{}(lo * 0x9E3779B97F4A7C15ull ^ hi);
}
