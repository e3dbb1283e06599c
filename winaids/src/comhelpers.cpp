/*
 * Converts between class ids and program ids, finds the module registered for an OLE server, takes
 * file names apart and rebuilds them, and manages a system string. The id functions reduce the
 * platform's result codes to a bool. The server search goes through the registry from program id
 * to class id to module path, with one helper for the reads. The file name methods all work from
 * one stored name, which SetPath and SetExtension replace; the string class owns its BSTR and
 * frees the old one whenever it takes another.
 */
#include "winaids/comhelpers.h"

#include "platform/classes.h"
#include "platform/filenames.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <filesystem>
#include <system_error>

namespace winaids {

namespace com = plat::com;

// Goes through a local string, so out keeps its value when the lookup fails.
bool ProgIDFromCLSID(const plat::GUID& clsid, std::string& out) {
    std::string p;
    if (FAILED(com::ProgIDFromCLSID(clsid, &p))) return false;
    out = p;
    return true;
}

bool StringFromCLSID(const plat::GUID& clsid, std::string& out) {
    out = clsid.ToString();
    return true;
}

bool CLSIDFromProgID(const char* progId, plat::GUID* out) {
    return progId && out && SUCCEEDED(com::CLSIDFromProgID(progId, out));
}

bool CLSIDFromString(const char* text, plat::GUID* out) {
    return text && out && SUCCEEDED(com::CLSIDFromString(text, out));
}

namespace {
// Asks for the size first and then for the data. A value over 260 bytes is refused, not cut, and
// out is written only on success.
bool ReadDefault(const std::string& path, std::string* out) {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_CLASSES_ROOT, path.c_str(), plat::KEY_READ, &key) != plat::ERROR_SUCCESS)
        return false;
    uint32_t type = 0, size = 0;
    bool ok = plat::RegQueryValueEx(key, nullptr, &type, nullptr, &size) == plat::ERROR_SUCCESS && size <= 260;
    if (ok) {
        std::string buf(size, '\0');
        ok = plat::RegQueryValueEx(key, nullptr, &type, reinterpret_cast<uint8_t*>(buf.data()), &size) ==
             plat::ERROR_SUCCESS;
        // A registry string may count its closing zero, so 9 bytes can hold the 8 characters of
        // "C:\x.dll". A zero left inside a class id would end the key path built from it too
        // early.
        buf.resize(size);
        while (!buf.empty() && buf.back() == 0) buf.pop_back();
        if (ok) *out = buf;
    }
    plat::RegCloseKey(key);
    return ok;
}
}  // namespace

// Takes either a program id or a class id. If the text has a CLSID subkey it is a program id and
// the class id is read from there; otherwise the text itself is used as the class id. On failure
// out is empty.
bool GetOleServerModulePath(const char* text, std::string& out) {
    out.clear();
    if (!text) return false;
    std::string clsid;
    plat::HKEY key = nullptr;
    const std::string name = text;
    if (plat::RegOpenKeyEx(plat::HKEY_CLASSES_ROOT, (name + "\\CLSID").c_str(), plat::KEY_READ, &key) ==
        plat::ERROR_SUCCESS) {
        plat::RegCloseKey(key);
        if (!ReadDefault(name + "\\CLSID", &clsid)) return false;
    } else {
        clsid = name.substr(0, 259);
    }
    std::string path;
    // An in-process server wins; the local server is tried when that value cannot be read.
    if (ReadDefault("CLSID\\" + clsid + "\\InProcServer32", &path)) {
        out = path;
        return true;
    }
    const bool ok = ReadDefault("CLSID\\" + clsid + "\\LocalServer32", &path);
    out = ok ? path : std::string();
    return ok;
}

// ---- CFileName ----

namespace {
bool IsSep(char c) { return plat::IsPathSeparator(c); }
// The buffers of the component interface held names of up to 259
// characters: the root, and the full path that cannot be had, are cut there.
constexpr size_t kNameLimit = 259;
}  // namespace

std::string CFileName::GetNameAndExtension() const { return plat::FileNameAndExtension(name_); }

std::string CFileName::GetName() const { return plat::FileNameWithoutExtension(name_); }

std::string CFileName::GetExtension() const { return plat::FileExtension(name_); }

std::string CFileName::GetRoot() const { return plat::FileRoot(name_.substr(0, std::min(name_.size(), kNameLimit))); }

std::string CFileName::GetFullPath() const {
    // The file systems here keep letter case and store Unicode names: the
    // name needs no normalising beyond the lexical one.
    return plat::AbsoluteFileName(name_).value_or(name_.substr(0, std::min(name_.size(), kNameLimit)));
}

std::string CFileName::GetPath() const {
    // An empty name has no folder; it must not be made absolute first.
    if (name_.empty()) return {};
    return plat::FolderPart(GetFullPath());
}

// Keeps the name and extension and replaces all that stood before them. A null or empty folder
// leaves the bare name.
std::string CFileName::SetPath(const char* folder) {
    std::string f = folder ? folder : "";
    // The component helpers join with '\\', after a drive too.
    if (!f.empty() && !IsSep(f.back())) f += '\\';
    name_ = f + GetNameAndExtension();
    return name_;
}

std::string CFileName::SetExtension(const char* extension) {
    name_ = plat::ReplaceExtension(name_, extension ? extension : "");
    return name_;
}

// Adds a dummy file name so that GetPath brings the folder into the same absolute form as this
// name's own. It matches that very folder, ignoring case, and not the folders above it.
int CFileName::InPath(const char* folder) const {
    std::string f = folder ? folder : "";
    if (f.empty() || f.back() != '\\') f += '\\';
    f += "tmp";
    return plat::EqualNoCase(CFileName(f.c_str()).GetPath(), GetPath()) ? 1 : 0;
}

std::string CFileName::Abbreviate(int max, int atLeastName) const {
    // The drive or server alone stays; the ellipsis is always "\\...".
    return plat::AbbreviateFileName(name_, max, atLeastName != 0,
                                    {.keepFirstFolder = false, .ownSeparator = false, .bareEllipsis = true});
}

// ---- CSysString ----

CSysString::CSysString(unsigned n) {
    std::u16string blanks(n, u' ');
    s_ = com::SysAllocStringLen(blanks.data(), n);
}

// Copies by stored length and not up to the first zero, so embedded zeros survive. A null string
// stays null.
CSysString::CSysString(const CSysString& other)
    : s_(other.s_ ? com::SysAllocStringLen(other.s_, com::SysStringLen(other.s_)) : nullptr) {}

CSysString& CSysString::operator=(const CSysString& other) {
    if (this == &other) return *this;
    com::BSTR copy = other.s_ ? com::SysAllocStringLen(other.s_, com::SysStringLen(other.s_)) : nullptr;
    com::SysFreeString(s_);
    s_ = copy;
    return *this;
}

// Takes ownership of s. Attaching the string already held must do nothing, since freeing it would
// leave s_ pointing at released memory.
void CSysString::Attach(com::BSTR s) {
    if (s == s_) return;
    com::SysFreeString(s_);
    s_ = s;
}

}  // namespace winaids
