// Calls every built-in routine through the stack-word shim with argument
// words taken from the input: lengths, addresses and element words are
// arbitrary, so the shim's bounds and the routines' handling of any word
// are exercised.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "journal/journal.h"
#include "kernel/builtins/registry.h"

namespace {

using namespace builtins;

// Memory of 256 words at address 0x1000.
class FuzzMemory : public AddressSpace {
public:
    Word words[256] = {};
    const Word* Words(uint32_t address, size_t n) override {
        if (address < 0x1000 || (address - 0x1000) % 4) return nullptr;
        size_t i = (address - 0x1000) / 4;
        if (i > 256 || n > 256 - i) return nullptr;
        return words + i;
    }
};

class NullSink : public journal::Sink {
public:
    void Write(const journal::Entry&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullSink sink;
    static journal::ScopedSink scoped(&sink);
    static StandaloneContext sc;
    if (size < 2) return 0;
    const int32_t number = 512 + (data[0] | data[1] << 8) % 2100;
    data += 2;
    size -= 2;
    const BuiltinEntry* e = FindBuiltin(number).entry;
    if (!e) return 0;
    FuzzMemory mem;
    Context& ctx = sc.context();
    ctx.memory = &mem;
    // Elements: small words mostly, any word sometimes.
    for (size_t i = 0; i < 256 && i < size; ++i) mem.words[i] = data[i] < 240 ? data[i] % 9 : data[i] * 0x01010101u;
    Word stack[kMaxBuiltinArgs * 7] = {};
    for (size_t i = 0; i < e->ArgumentWords(); ++i) {
        uint32_t w = 0;
        if (size >= 4 * (i + 1)) std::memcpy(&w, data + size - 4 * (i + 1), 4);
        stack[i] = w;
    }
    // Keep lengths and sizes moderate so that runs stay fast.
    for (size_t i = 0; i < e->ArgumentWords(); ++i)
        if (stack[i] > 0x1000 && stack[i] < 0x2000)
            continue;
        else if (static_cast<int32_t>(stack[i]) > 300)
            stack[i] %= 300;
    CallWithStack(ctx, *e, stack);
    return 0;
}
