// Type-information texts: parsing, printing back, and the value conversions
// of whatever type a text describes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tracecore/typeinfo.h"
#include "tracecore/typetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto d = tracecore::ParseTypeText(text);
    if (d) {
        // The printer gives back the text (less blanks after the type).
        std::string printed = tracecore::PrintTypeText(*d);
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == ' ' && trimmed.size() > printed.size()) trimmed.pop_back();
        if (printed != trimmed) std::abort();
        auto again = tracecore::ParseTypeText(printed);
        if (!again || tracecore::PrintTypeText(*again) != printed) std::abort();
    }
    tracecore::KTypeInfo t(text);
    int64_t size64 = t.GetValueSize();
    if (size64 > 0 && size64 <= (1 << 16)) {
        std::vector<unsigned char> bytes(size_t(size64), 0);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = data[i % (size ? size : 1)] & 3;
        for (int radix : {0, 2, 8, 10, 16}) {
            std::string s = t.GetValueString(bytes.data(), radix, 0, -1);
            std::vector<unsigned char> back(bytes.size());
            // Only that nothing breaks is checked: a text may be refused.
            (void)t.GetBytes(s, back.data(), int(back.size()), radix, 0);
            (void)t.GetBytes(text.substr(0, 40), back.data(), int(back.size()), radix, 3);
        }
        int64_t v;
        (void)t.GetDecimalValue(bytes.data(), 2, &v);
        t.ConvertToStdLogicValue(bytes.data());
    }
    for (int i = 0; i < t.GetNbOfFields() && i < 8; ++i) t.GetFieldKTypeInfo(i);
    if (auto e = t.GetArrayElementKTypeInfo()) e->GetKind();
    for (int i = 0; i < t.GetNbOfValues() && i < 8; ++i) t.GetValue(i, true);
    return 0;
}
