// Stimulator formulas of every kind but the custom one (which opens files),
// their splitting per element, and the schematic stimulus text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wiretools/stimulus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.find("/custom") != std::string::npos) return 0;
    wtools::CStimulus s(1, 1);
    if (s.Create(text.c_str(), 0)) {
        int64_t t = -1;
        for (int i = 0; i < 64; ++i) {
            t = s.GetNextEventTime(t);
            if (t < 0) break;
            std::string v;
            s.GetValue(t, v);
        }
        std::string f;
        s.GenerateFormula(f);
    }
    std::vector<std::string> parts;
    wtools::CFormulaParser parser;
    parser.Run(text.c_str(), parts, static_cast<int>(size % 9), static_cast<int>(size % 2));
    wtools::CheckOstrMaxRepeatCount(text.c_str(), 3);
    std::string formula;
    (void)wtools::SchematicTextToFormula(text.c_str(), formula);  // a text may be refused
    wtools::CStiParser p;
    if (p.Init(text.c_str())) {
        std::string merged;
        p.MergeStimInfo(merged);
    }
    wtools::CStimState st;
    st.Create(text.c_str());
    wtools::CClock clock;
    clock.StreamIn(text.c_str());
    clock.GenerateFormula(formula, 1, nullptr);
    return 0;
}
