// libFuzzer target: any text through the whole converter (scanner, operand
// parser, encoders, units, image).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opcoder/opcoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const opcoder::Assembly a = opcoder::Assemble(std::string_view(reinterpret_cast<const char*>(data), size));
    if (a.ok() && a.image.size() > opcoder::kMaxImageBytes) __builtin_trap();
    for (const auto& d : a.errors) (void)d.Message();
    return 0;
}
