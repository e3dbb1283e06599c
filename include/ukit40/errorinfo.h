// Rich error information carried in 8-bit strings across a call: filled by
// a component that failed and published as the thread's error object, or
// read back from it by a caller that received a failing result.
#pragma once

#include <ukit40/comlite.h>

#include <cstdint>
#include <string>

namespace ukit {

using plat::GUID;

class CErrorInfo {
public:
    CErrorInfo() { Clear(); }
    CErrorInfo(const CErrorInfo&) = default;
    CErrorInfo& operator=(const CErrorInfo&) = default;
    virtual ~CErrorInfo() = default;

    const char* GetDescription() const { return description_.c_str(); }
    const char* GetHelpFile() const { return helpFile_.c_str(); }
    const char* GetSource() const { return source_.c_str(); }
    const GUID& GetGUID() const { return guid_; }
    uint32_t GetHelpContext() const { return helpContext_; }

    void SetDescription(const char* text) { description_ = text ? text : ""; }
    void SetHelpFile(const char* text) { helpFile_ = text ? text : ""; }
    void SetSource(const char* text) { source_ = text ? text : ""; }
    void SetGUID(const GUID& guid) { guid_ = guid; }
    void SetHelpContext(uint32_t context) { helpContext_ = context; }

    void Clear();
    // Reads the error information that the object's last failing call
    // through `iid` left; false (and cleared) when the object does not
    // support error information for it or none is there.
    bool GetErrorInfo(com::IUnknown* object, const GUID& iid);
    // Publishes the members as the thread's error object.
    bool SetErrorInfo();

private:
    std::string description_;
    std::string helpFile_;
    std::string source_;
    GUID guid_{};
    uint32_t helpContext_ = 0;
};

class CExtErrorInfo : public CErrorInfo {
public:
    CExtErrorInfo() = default;
    int32_t GetErrorCode() const { return code_; }
    void SetErrorCode(int32_t code) { code_ = code; }

private:
    int32_t code_ = 0;
};

// The owner of one OLE string.
class CSysString {
public:
    // Takes ownership.
    explicit CSysString(com::BSTR s) : s_(s) {}
    // A string of `count` blanks, to be filled by a callee.
    explicit CSysString(uint32_t count);
    CSysString() : CSysString(1024u) {}
    ~CSysString() { com::SysFreeString(s_); }
    CSysString(const CSysString&) = delete;
    CSysString& operator=(const CSysString&) = delete;

    operator com::BSTR() const { return s_; }
    com::BSTR* operator&() { return &s_; }
    void Attach(com::BSTR s);
    com::BSTR Detach();

private:
    com::BSTR s_;
};

}  // namespace ukit
