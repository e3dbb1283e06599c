/*
 * Splits the fuzz input into flags, a pattern and a text, and searches only when the pattern
 * compiles.
 */
#include <ukit40/regexp.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The low four bits give flags 0 to 15; the bytes up to the first newline are the pattern.
    const int flags = data[0] & 0x0F;
    std::string pattern(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = pattern.find('\n');
    std::string text;
    if (cut != std::string::npos) {
        text = pattern.substr(cut + 1);
        pattern.resize(cut);
    }
    if (pattern.size() > 2000) return 0;
    ukit::regexp re;
    if (re.comp(pattern, flags)) {
        std::vector<uint32_t> pos;
        re.SearchString(text.c_str(), pos, 0);
    }
    return 0;
}
