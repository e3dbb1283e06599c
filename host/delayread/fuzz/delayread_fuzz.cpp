// Parses arbitrary bytes as an SDF file and walks every generic and message
// the reader makes of them, including the bus element names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int calls = 0;
    delayread::Result r = delayread::Parse(text, [&](int percent) { return percent >= 0 && percent <= 100 && ++calls < 1000; });
    size_t sum = 0;
    for (const delayread::Generic& g : r.generics) {
        sum += g.vname.size() + g.descriptor.tripleCount;
        for (uint16_t k = 0; k < g.descriptor.tripleCount; ++k) sum += size_t(g.descriptor.triples[k].v[1] & 1);
        for (const char* const* p = g.record.ports; *p; ++p) sum += std::string_view(*p).size();
        sum += delayread::BusName(g, 0, 7, 7, 0, 0, 63).size();
    }
    for (const delayread::Message& m : r.messages) sum += m.text.size() + m.line;
    return sum == size_t(-1);
}
