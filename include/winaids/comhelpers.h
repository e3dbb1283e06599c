// COM registration helpers, file names and system strings of winaids.
#pragma once

#include "platform/com.h"

#include <string>

namespace winaids {

// The class's ProgID (out unchanged on failure).
bool ProgIDFromCLSID(const plat::GUID& clsid, std::string& out);
// "{...}" of the identifier.
bool StringFromCLSID(const plat::GUID& clsid, std::string& out);
bool CLSIDFromProgID(const char* progId, plat::GUID* out);
bool CLSIDFromString(const char* text, plat::GUID* out);
// The module registered for a class named by ProgID or by "{...}": the
// InProcServer32 path, else the LocalServer32 one.  False with `out` empty
// when neither can be read.
bool GetOleServerModulePath(const char* progIdOrClsid, std::string& out);

// A file name taken apart and rebuilt.  Both "\" and "/" separate folders;
// names of any length are taken (the run-time library's 256-character parts
// are not imposed).
class CFileName {
public:
    CFileName(const char* name = "") : name_(name ? name : "") {}
    const std::string& Name() const { return name_; }
    std::string GetNameAndExtension() const;
    std::string GetName() const;
    std::string GetExtension() const;
    std::string GetPath() const;
    std::string GetRoot() const;
    std::string GetFullPath() const;
    std::string SetPath(const char* folder);
    std::string SetExtension(const char* extension);
    int InPath(const char* folder) const;
    std::string Abbreviate(int max, int atLeastName) const;

private:
    std::string name_;
};

// Owns one OLE string.
class CSysString {
public:
    explicit CSysString(plat::com::BSTR s) : s_(s) {}
    explicit CSysString(unsigned n = 1024);
    ~CSysString() { plat::com::SysFreeString(s_); }
    CSysString(const CSysString& other);
    // A copy of the other's string (the held one freed first): copying only
    // the pointer would have freed one string twice.
    CSysString& operator=(const CSysString& other);
    void Attach(plat::com::BSTR s);
    // Forgets the string without freeing it; returns null, as callers of the
    // original expect (take the string through the conversion first).
    plat::com::BSTR Detach() {
        s_ = nullptr;
        return nullptr;
    }
    operator plat::com::BSTR() const { return s_; }
    plat::com::BSTR* operator&() { return &s_; }
    std::string ToCString() const { return plat::com::WideToAnsi(s_); }

private:
    plat::com::BSTR s_ = nullptr;
};

}  // namespace winaids
