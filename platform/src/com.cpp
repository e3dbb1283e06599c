/*
 * Provides COM-style memory, BSTR strings, conversion between Windows-1252 and UTF-16, and error
 * records on top of the C++ library. The string functions share one layout: a four-byte length in
 * front of the text and a zero after it. An error starts in CreateErrorInfo, is filled in through
 * ICreateErrorInfo, and is then queried for IErrorInfo and passed to SetErrorInfo. That call parks
 * it in a per-thread slot, from which GetErrorInfo takes it out once.
 */
#include "platform/com.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat::com {

// {00000000-0000-0000-C000-000000000046}
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {DF0B3D60-548F-101B-8E65-08002B2BD119}
const GUID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// {1CF2B120-547D-101B-8E65-08002B2BD119}
const GUID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// {22F03340-547D-101B-8E65-08002B2BD119}
const GUID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// malloc(0) may return null, which a caller would take for lack of memory, so zero bytes are asked
// for as one.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

// The result points past the length prefix, so it has to go back through SysFreeString and not
// through free or CoTaskMemFree. Null text gives a zero-filled string of the given length for the
// caller to fill.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
    // Keeps the whole block below 2^31 bytes. The longest accepted length, 1073741819, needs 4 +
    // 1073741820 * 2 = 2147483644 bytes.
    if (length > (0x7FFFFFFFu - 8) / 2) return nullptr;
    const size_t bytes = sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block) return nullptr;
    // The stored count is in bytes and leaves out the terminator: "abc" stores 6 in a block of 12
    // bytes.
    const uint32_t byteLength = length * sizeof(OLECHAR);
    std::memcpy(block, &byteLength, sizeof byteLength);
    BSTR s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(s, text, length * sizeof(OLECHAR));
    else
        std::memset(s, 0, length * sizeof(OLECHAR));
    s[length] = 0;
    return s;
}

// The text ends at its first zero. Use SysAllocStringLen for text that holds zeros.
BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

// Reads the prefix instead of searching for the terminator, so embedded zeros count as characters.
// Null has length 0.
uint32_t SysStringLen(BSTR s) {
    if (!s) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

namespace {
// Windows-1252 0x80..0x9F (positions without a character map to themselves).
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

// One byte gives one UTF-16 unit. Only 0x80 to 0x9F go through the table, so 0x80 becomes 0x20AC
// while 0xE9 stays 0x00E9.
std::u16string AnsiToWide(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
    return out;
}

std::string WideToAnsi(const OLECHAR* text, size_t length) {
    std::string out;
    if (!text) return out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char16_t w = text[i];
        // These ranges have the same code on both sides. 0x80 to 0x9F are left to the table
        // search, which also finds the positions that map to themselves.
        if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
            out += static_cast<char>(w);
            continue;
        }
        // Stays in place when the table has no match. A match gives its index plus 0x80: 0x0192
        // sits at index 3 and becomes 0x83.
        char c = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == w) {
                c = static_cast<char>(0x80 + k);
                break;
            }
        if (w >= 0xD800 && w <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;  // one character, one replacement
        out += c;
    }
    return out;
}

std::string WideToAnsi(BSTR s) { return WideToAnsi(s, SysStringLen(s)); }

namespace {

// One object behind two interfaces with a shared count. It starts with one reference, which
// CreateErrorInfo hands to its caller.
class ErrorRecord final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return E_POINTER;
        // Both bases carry an IUnknown. IUnknown is answered through IErrorInfo whichever base was
        // asked, because COM compares that pointer to tell objects apart.
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else if (iid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // Kept in a local because refs_ is gone once the object is deleted.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return Give(source_, s); }
    HRESULT GetDescription(BSTR* s) override { return Give(description_, s); }
    HRESULT GetHelpFile(BSTR* s) override { return Give(helpFile_, s); }
    HRESULT GetHelpContext(uint32_t* c) override {
        if (!c) return E_INVALIDARG;
        *c = context_;
        return S_OK;
    }

    HRESULT SetGUID(const GUID& guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(const OLECHAR* s) override { return Take(source_, s); }
    HRESULT SetDescription(const OLECHAR* s) override { return Take(description_, s); }
    HRESULT SetHelpFile(const OLECHAR* s) override { return Take(helpFile_, s); }
    HRESULT SetHelpContext(uint32_t c) override {
        context_ = c;
        return S_OK;
    }

private:
    // Private, so that the object cannot be put on the stack or deleted from outside; it ends
    // through Release.
    ~ErrorRecord() = default;
    // Makes a new string per call, which the caller must free. An empty field gives a BSTR of
    // length 0, not null.
    static HRESULT Give(const std::u16string& v, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = SysAllocStringLen(v.data(), static_cast<uint32_t>(v.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Take(std::u16string& v, const OLECHAR* s) {
        v = s ? std::u16string(s) : std::u16string();
        return S_OK;
    }

    std::atomic<uint32_t> refs_{1};
    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    uint32_t context_ = 0;
};

// Holds one reference to the thread's pending error and drops it when the thread ends.
struct ThreadError {
    IErrorInfo* info = nullptr;
    ~ThreadError() {
        if (info) info->Release();
    }
};
thread_local ThreadError t_error;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** record) {
    if (!record) return E_INVALIDARG;
    auto* r = new (std::nothrow) ErrorRecord;
    if (!r) {
        *record = nullptr;
        return E_OUTOFMEMORY;
    }
    *record = static_cast<ICreateErrorInfo*>(r);
    return S_OK;
}

// The new record is referenced before the old one is released, so setting the same record again
// cannot destroy it in between. Null empties the slot.
HRESULT SetErrorInfo(uint32_t, IErrorInfo* info) {
    if (info) info->AddRef();
    if (t_error.info) t_error.info->Release();
    t_error.info = info;
    return S_OK;
}

// The slot's reference passes to the caller, hence no AddRef. A second call finds the slot empty
// and returns S_FALSE.
HRESULT GetErrorInfo(uint32_t, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = t_error.info;
    t_error.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

}  // namespace plat::com
