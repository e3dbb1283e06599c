// The binary form of signal trees, read from untrusted bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wiretools/signals.h"

namespace {
class Bytes : public wtools::IByteStream {
public:
    Bytes(const uint8_t* d, size_t n) : data_(d), size_(n) {}
    HRESULT QueryInterface(const wtools::IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t Read(void* buffer, uint32_t count) override {
        if (size_ - pos_ < count) return E_FAIL;
        std::memcpy(buffer, data_ + pos_, count);
        pos_ += count;
        return static_cast<int32_t>(count);
    }
    int32_t Write(const void*, uint32_t count) override { return static_cast<int32_t>(count); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    wtools::ISignalContainer* c = nullptr;
    if (FAILED(wtools::CreateSignalContainer(&c, nullptr))) return 0;
    // A broken form is refused part way; what was read is saved again.
    (void)c->Load(&in, nullptr);
    Bytes out(nullptr, 0);
    (void)c->Save(&out);
    for (int i = 0; i < c->GetCount(); ++i) {
        wtools::ISignal* s = nullptr;
        if (SUCCEEDED(c->GetAt(static_cast<uint32_t>(i), &s))) s->GetFirstValueText();
    }
    c->Release();
    return 0;
}
