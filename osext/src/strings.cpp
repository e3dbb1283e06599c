/*
 * Supplies helpers for C strings, COM error details, graphics handles and file paths. CStr owns a
 * heap buffer, and its Alloc methods hand out separate buffers that the caller has to free.
 * CErrorInfo carries error details between COM and CStr fields. CGDIObj wraps numeric handles into
 * one shared table of drawing objects. The directory functions turn backslashes into slashes
 * before they touch the disk.
 */
#include "osext/strings.h"

#include "platform/files.h"
#include "platform/text.h"
#include "platform_window/bitmaptools.h"
#include "platform_window/uiscript.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace osext {

namespace fs = std::filesystem;
namespace com = plat::com;

// Zero-filled and at least one element long, so a size of 0 still gives a block that FreeChars can
// take. Failure gives null.
char* AllocChars(size_t n) { return static_cast<char*>(std::calloc(n ? n : 1, 1)); }
char16_t* AllocWChars(size_t n) { return static_cast<char16_t*>(std::calloc(n ? n : 1, sizeof(char16_t))); }
void FreeChars(void* p) { std::free(p); }

char* CStr::CopyString(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* p = AllocChars(n + 1);
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

// Null and empty text are both stored as null, but assignment can leave a zero-length buffer, so
// code that tests for empty has to allow for both.
CStr::CStr(const char* text) { text_ = (text && *text) ? CopyString(text) : nullptr; }
CStr::CStr(char c) {
    const char t[2] = {c, 0};
    text_ = c ? CopyString(t) : nullptr;
}
// CopyString measures with strlen, so a zero character inside the BSTR ends the text there. The
// BSTR isn't freed here.
CStr::CStr(com::BSTR b) {
    if (!b) return;
    const uint32_t n = com::SysStringLen(b);
    std::string a = com::WideToAnsi(b, n);
    if (a.size() > n) a.resize(n);  // at most as many bytes as the BSTR has characters
    text_ = a.empty() ? nullptr : CopyString(a.c_str());
}

void CStr::Empty() {
    FreeChars(text_);
    text_ = nullptr;
}

size_t CStr::GetLen() const { return text_ ? std::strlen(text_) : 0; }

// Reuses the buffer when the new text is no longer than the current one; memmove allows this even
// for a tail of the same buffer, so "abcdef" assigned from its third character becomes "cdef". The
// current text counts, not the size of the block: after "ab", assigning "abcd" allocates anew.
// Null frees the buffer.
CStr& CStr::operator=(const char* text) {
    if (text == text_) return *this;
    if (text_ && text && std::strlen(text_) >= std::strlen(text)) {
        std::memmove(text_, text, std::strlen(text) + 1);
        return *this;
    }
    char* copy = (text && *text) ? CopyString(text) : nullptr;
    Empty();
    text_ = copy;
    return *this;
}

// Joins both parts in a new block before freeing the old one, so text may be this string's own:
// "ab" added to itself takes 5 bytes and gives "abab". If the allocation fails, the string stays
// as it was.
CStr& CStr::operator+=(const char* text) {
    if (!text) return *this;
    if (!text_ || !*text_) return *this = text;
    const size_t a = std::strlen(text_), b = std::strlen(text);
    char* p = AllocChars(a + b + 1);
    if (!p) return *this;
    std::memcpy(p, text_, a);
    std::memcpy(p + a, text, b + 1);
    Empty();
    text_ = p;
    return *this;
}

CStr& CStr::operator+=(char c) {
    const char t[2] = {c, 0};
    return *this += t;
}

CStr operator+(const CStr& a, const char* b) {
    CStr r(a);
    r += b;
    return r;
}
CStr operator+(const CStr& a, char c) {
    CStr r(a);
    r += c;
    return r;
}

// Empty text gives null, not an empty string. The caller frees the result with FreeChars.
char* CStr::AllocChar() const { return GetLen() ? CopyString(text_) : nullptr; }

char16_t* CStr::AllocWChar() const {
    if (!GetLen()) return nullptr;
    const std::u16string w = com::AnsiToWide(text_);
    char16_t* p = AllocWChars(w.size() + 1);
    if (p) std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return p;
}

// The wide copy is temporary and freed here; the caller frees the BSTR with SysFreeString. Empty
// text gives null.
com::BSTR CStr::AllocBSTR() const {
    char16_t* w = AllocWChar();
    if (!w) return nullptr;
    com::BSTR b = com::SysAllocString(w);
    FreeChars(w);
    return b;
}

// ---- CErrorInfo ----

void CErrorInfo::Clear() {
    description_.Empty();
    helpFile_.Empty();
    source_.Empty();
    guid_ = plat::GUID{};
    helpContext_ = 0;
}

// Clears first, so a failure leaves no details from an earlier error. The object must confirm that
// it supports error info for this interface; otherwise the pending error may stem from another
// call and isn't read.
bool CErrorInfo::GetErrorInfo(com::IUnknown* object, const plat::GUID& iid) {
    Clear();
    if (!object) return false;
    com::ISupportErrorInfo* support = nullptr;
    if (object->QueryInterface(com::IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)) != S_OK || !support)
        return false;
    const HRESULT says = support->InterfaceSupportsErrorInfo(iid);
    support->Release();
    if (says != S_OK) return false;
    com::IErrorInfo* info = nullptr;
    if (com::GetErrorInfo(0, &info) != S_OK || !info) return false;
    info->GetGUID(&guid_);
    info->GetHelpContext(&helpContext_);
    com::BSTR b = nullptr;
    if (info->GetDescription(&b) == S_OK && b) description_ = CStr(b);
    com::SysFreeString(b);
    // Reset before the next getter: if that one failed without writing b, the string just freed
    // would be freed again.
    b = nullptr;
    if (info->GetHelpFile(&b) == S_OK && b) helpFile_ = CStr(b);
    com::SysFreeString(b);
    b = nullptr;
    if (info->GetSource(&b) == S_OK && b) source_ = CStr(b);
    com::SysFreeString(b);
    info->Release();
    return true;
}

// ICreateErrorInfo fills the new object, but COM accepts it through IErrorInfo, hence the query.
// Both references are released here whether or not the last step works.
bool CErrorInfo::SetErrorInfo() const {
    com::ICreateErrorInfo* create = nullptr;
    if (com::CreateErrorInfo(&create) != S_OK || !create) return false;
    create->SetGUID(guid_);
    create->SetHelpContext(helpContext_);
    // If one text is present all three are set, the empty ones with a null BSTR.
    if (description_.GetLen() || helpFile_.GetLen() || source_.GetLen()) {
        auto set = [&](const CStr& s, HRESULT (com::ICreateErrorInfo::*fn)(const com::OLECHAR*)) {
            com::BSTR b = s.AllocBSTR();
            (create->*fn)(b);
            com::SysFreeString(b);
        };
        set(description_, &com::ICreateErrorInfo::SetDescription);
        set(helpFile_, &com::ICreateErrorInfo::SetHelpFile);
        set(source_, &com::ICreateErrorInfo::SetSource);
    }
    com::IErrorInfo* info = nullptr;
    bool ok = create->QueryInterface(com::IID_IErrorInfo, reinterpret_cast<void**>(&info)) == S_OK && info;
    if (ok) {
        ok = com::SetErrorInfo(0, info) == S_OK;
        info->Release();
    }
    create->Release();
    return ok;
}

// ---- GDI objects ----

namespace {
// Handles count up from 0x10 and aren't reused after a delete; 0 stands for no object. A std::map
// keeps its elements in place, so a pointer from GetGdiObject stays valid until that handle is
// deleted.
struct Gdi {
    std::map<HGDIOBJ, GdiObject> objects;
    HGDIOBJ next = 0x10;
};
Gdi& G() {
    static Gdi g;
    return g;
}
}  // namespace

HGDIOBJ CreateGdiObject(GdiObject object) {
    const HGDIOBJ h = G().next++;
    G().objects.emplace(h, std::move(object));
    return h;
}

const GdiObject* GetGdiObject(HGDIOBJ h) {
    auto it = G().objects.find(h);
    return it == G().objects.end() ? nullptr : &it->second;
}

bool DeleteGdiObject(HGDIOBJ h) { return G().objects.erase(h) != 0; }

// Copying moves ownership: the source keeps its handle value but no longer deletes it. Detach is
// const so that this works on a const source.
CGDIObj::CGDIObj(const CGDIObj& other) : handle_(other.handle_), owned_(other.owned_) { other.Detach(); }

CGDIObj& CGDIObj::operator=(const CGDIObj& other) {
    if (this == &other) return *this;
    // Deleting an equal handle would destroy the very object being taken over.
    if (handle_ != other.handle_) DeleteObject();
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.Detach();
    return *this;
}

// Takes ownership of a new handle; for the handle already held, ownership stays as it was.
HGDIOBJ CGDIObj::Attach(HGDIOBJ h) {
    if (h != handle_) {
        DeleteObject();
        handle_ = h;
        owned_ = true;
    }
    return handle_;
}

HGDIOBJ CGDIObj::Detach() const {
    owned_ = false;
    return handle_;
}

// A handle that isn't owned is just forgotten, and the result is false.
bool CGDIObj::DeleteObject() {
    bool result = false;
    if (handle_ && owned_) result = DeleteGdiObject(handle_);
    handle_ = 0;
    owned_ = false;
    return result;
}

// The previously selected object is stored under a new handle, which can be used to select it
// back. That entry stays in the table until DeleteGdiObject is called for it. An unknown handle,
// or an object of another kind, gives 0.
HGDIOBJ CGDIObj::Select(plat::draw::DC& dc) const {
    const GdiObject* o = GetGdiObject(handle_);
    if (!o) return 0;
    if (auto* p = std::get_if<plat::draw::Pen>(o)) return CreateGdiObject(dc.SelectPen(*p));
    if (auto* b = std::get_if<plat::draw::Brush>(o)) return CreateGdiObject(dc.SelectBrush(*b));
    if (auto* f = std::get_if<plat::draw::Font>(o)) return CreateGdiObject(dc.SelectFont(*f));
    return 0;
}

std::string AbbreviateDisplayString(const plat::draw::DC& dc, const std::string& text, int width) {
    return plat::win::AbbreviateDisplayString(dc, text, width);
}

// ---- Paths ----

namespace {
std::string Native(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}
}  // namespace

// Creates parents first by recursion: "a\b\c" makes a, then a/b, then a/b/c. An existing name
// counts as success, even if it is a file. Parents made before a failure stay.
int CreatePath(const std::string& path) {
    if (path.empty()) return 0;
    std::string p = Native(path);
    // With a final slash left on, the recursion would create the directory itself, and
    // create_directory would then return false because it exists.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    std::error_code ec;
    if (fs::exists(p, ec)) return 1;
    const size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreatePath(p.substr(0, slash))) return 0;
    return fs::create_directory(p, ec) ? 1 : 0;
}

int CreateTempFile(std::string* name, const std::string& prefix) {
    if (!name) return 0;
    auto made = plat::CreateTempFile(plat::TempDirectory(), prefix.substr(0, 3));
    if (!made) return 0;
    *name = made->string();
    return 1;
}

// Works depth first and stops at the first failure, so entries removed before it stay removed. A
// missing directory gives 0.
int RemoveDirTree(const std::string& dir) {
    if (dir.empty()) return 0;
    std::string p = Native(dir);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    std::error_code ec;
    fs::directory_iterator it(p, ec);
    if (ec) return 0;
    for (const fs::directory_entry& e : it) {
        // A link to a directory is removed as a link, without entering its target.
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            if (!RemoveDirTree(e.path().string())) return 0;
        } else if (!fs::remove(e.path(), ec)) {
            return 0;
        }
    }
    const fs::path cwd = fs::current_path(ec);
    // Moves the process to the parent first, since some systems refuse to remove the current
    // directory.
    if (!ec && fs::equivalent(cwd, p, ec)) fs::current_path(fs::path(p).parent_path(), ec);
    return fs::remove(p, ec) ? 1 : 0;
}

// Here 0 means success, unlike in the functions above; 1 means that no folder was chosen and 2
// that path is null.
int CBrowseFolder::Browse(plat::win::HWND owner, std::string* path, const char* title, const char* initial,
                          uint32_t flags) {
    if (!path) return 2;
    auto chosen = plat::win::BrowseForFolder(owner, title ? title : "", initial ? initial : "", flags);
    if (!chosen) return 1;
    *path = *chosen;
    return 0;
}

}  // namespace osext
