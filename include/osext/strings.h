// osext's small value classes and file-system helpers: the heap string CStr
// with its wide and BSTR forms, CErrorInfo between an interface and the
// thread's error object, CGDIObj owning one drawing object, the display
// abbreviation of a text, directory trees, temporary files and the folder
// picker.
#pragma once

#include "platform/com.h"
#include "platform_draw/dc.h"
#include "platform_window/types.h"

#include <cstdint>
#include <string>
#include <variant>

namespace osext {

// Texts CStr hands out come from osext's heap and go back to it.
char* AllocChars(size_t n);
char16_t* AllocWChars(size_t n);
void FreeChars(void* p);

class CStr {
public:
    CStr() = default;
    CStr(const CStr& other) : CStr(other.text_) {}
    CStr(const char* text);
    explicit CStr(char c);
    explicit CStr(plat::com::BSTR b);
    virtual ~CStr() { Empty(); }
    void Empty();

    // Reuses the buffer when the new text fits in the old one.
    CStr& operator=(const CStr& other) { return *this = other.text_; }
    CStr& operator=(const char* text);
    // Unchanged when the new buffer cannot be had.
    CStr& operator+=(const CStr& other) { return *this += other.text_; }
    CStr& operator+=(const char* text);
    CStr& operator+=(char c);
    friend CStr operator+(const CStr& a, const char* b);
    friend CStr operator+(const CStr& a, char c);

    char operator[](size_t i) const { return text_[i]; }
    operator const char*() const { return text_ ? text_ : ""; }
    size_t GetLen() const;
    // The storage (null when empty), to see buffer reuse.
    const char* Buffer() const { return text_; }

    // Heap copies (null when empty).
    char* AllocChar() const;
    char16_t* AllocWChar() const;
    plat::com::BSTR AllocBSTR() const;
    static char* CopyString(const char* text);

private:
    char* text_ = nullptr;
};

class CErrorInfo {
public:
    void Clear();
    const CStr& GetDescription() const { return description_; }
    const CStr& GetHelpFile() const { return helpFile_; }
    const CStr& GetSource() const { return source_; }
    const plat::GUID& GetGUID() const { return guid_; }
    uint32_t GetHelpContext() const { return helpContext_; }
    void SetDescription(const char* t) { description_ = t; }
    void SetHelpFile(const char* t) { helpFile_ = t; }
    void SetSource(const char* t) { source_ = t; }
    void SetGUID(const plat::GUID& g) { guid_ = g; }
    void SetHelpContext(uint32_t c) { helpContext_ = c; }
    // From the thread's error object, when the interface says it reports
    // errors for `iid`.
    bool GetErrorInfo(plat::com::IUnknown* object, const plat::GUID& iid);
    // Publishes a new error object with these values.
    bool SetErrorInfo() const;

private:
    CStr description_, helpFile_, source_;
    plat::GUID guid_;
    uint32_t helpContext_ = 0;
};

// Drawing objects kept by handle, so that ownership can be seen: each
// handle names one object until it is deleted.
using GdiObject = std::variant<plat::draw::Pen, plat::draw::Brush, plat::draw::Font, plat::draw::Bitmap>;
using HGDIOBJ = uint32_t;
HGDIOBJ CreateGdiObject(GdiObject object);
const GdiObject* GetGdiObject(HGDIOBJ h);
bool DeleteGdiObject(HGDIOBJ h);

// Owns one handle while its owned flag is set.  Copies take the handle and
// the ownership; the source keeps the handle value but no longer deletes it.
class CGDIObj {
public:
    CGDIObj() = default;
    explicit CGDIObj(HGDIOBJ h) { Attach(h); }
    CGDIObj(const CGDIObj& other);
    CGDIObj& operator=(const CGDIObj& other);
    CGDIObj& operator=(HGDIOBJ h) {
        Attach(h);
        return *this;
    }
    virtual ~CGDIObj() { DeleteObject(); }
    HGDIOBJ Attach(HGDIOBJ h);
    HGDIOBJ Detach() const;
    bool DeleteObject();
    HGDIOBJ GetHandle() const { return handle_; }
    bool Owns() const { return owned_; }
    // Selects the object into the context; returns the handle of what was
    // there (a new handle the caller owns), or 0 without an object.
    HGDIOBJ Select(plat::draw::DC& dc) const;

private:
    HGDIOBJ handle_ = 0;
    mutable bool owned_ = false;
};

// The text cut to the width with "..." (see the rule in the source).
std::string AbbreviateDisplayString(const plat::draw::DC& dc, const std::string& text, int width);

// Both '\' and '/' separate folders; paths of any length are taken.
int CreatePath(const std::string& path);
int CreateTempFile(std::string* name, const std::string& prefix);
int RemoveDirTree(const std::string& dir);

class CBrowseFolder {
public:
    // 0 when a folder was chosen (written to `path`), 1 when cancelled (the
    // path is left as it was), 2 when the shell's services failed.
    static int Browse(plat::win::HWND owner, std::string* path, const char* title, const char* initial, uint32_t flags);
};

}  // namespace osext
