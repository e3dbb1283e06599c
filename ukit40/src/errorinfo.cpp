/*
 * Carries COM error details between the thread's error object and plain 8-bit strings, and manages
 * the ownership of a BSTR. GetErrorInfo fills the members from the current error object, and
 * SetErrorInfo builds a new object from them and installs it. Texts are converted between UTF-16
 * and 8-bit on the way.
 */
#include <ukit40/errorinfo.h>

#include <algorithm>

namespace ukit {

using namespace com;

void CErrorInfo::Clear() {
    description_.clear();
    helpFile_.clear();
    source_.clear();
    guid_ = GUID{};
    helpContext_ = 0;
}

bool CErrorInfo::GetErrorInfo(IUnknown* object, const GUID& iid) {
    // Cleared first, so a false result leaves no details of an earlier error behind.
    Clear();
    if (!object) return false;
    ISupportErrorInfo* support = nullptr;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support)
        return false;
    const HRESULT supported = support->InterfaceSupportsErrorInfo(iid);
    support->Release();
    // S_FALSE means the object does not give error details for this interface, so the thread's
    // error object may belong to some other call.
    if (supported == S_FALSE) return false;
    IErrorInfo* info = nullptr;
    if (com::GetErrorInfo(0, &info) == S_FALSE || !info) return false;
    info->GetGUID(&guid_);
    info->GetHelpContext(&helpContext_);
    BSTR s = nullptr;
    if (SUCCEEDED(info->GetDescription(&s))) description_ = WideToAnsi(s);
    // The getter hands over the string, so it is freed here; freeing null does nothing, which
    // covers a failed getter.
    SysFreeString(s);
    s = nullptr;
    if (SUCCEEDED(info->GetHelpFile(&s))) helpFile_ = WideToAnsi(s);
    SysFreeString(s);
    s = nullptr;
    if (SUCCEEDED(info->GetSource(&s))) source_ = WideToAnsi(s);
    SysFreeString(s);
    info->Release();
    return true;
}

bool CErrorInfo::SetErrorInfo() {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)) || !create) return false;
    create->SetGUID(guid_);
    create->SetHelpContext(helpContext_);
    create->SetDescription(AnsiToWide(description_).c_str());
    create->SetHelpFile(AnsiToWide(helpFile_).c_str());
    create->SetSource(AnsiToWide(source_).c_str());
    IErrorInfo* info = nullptr;
    bool ok = false;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        com::SetErrorInfo(0, info);
        info->Release();
        ok = true;
    }
    // Drops only the creating reference; the installed object was passed on through its IErrorInfo
    // interface.
    create->Release();
    return ok;
}

CSysString::CSysString(uint32_t count) : s_(SysAllocStringLen(nullptr, count)) {
    if (s_) std::fill(s_, s_ + count, u' ');
}

void CSysString::Attach(BSTR s) {
    // Attaching the string already held must not free it.
    if (s == s_) return;
    SysFreeString(s_);
    s_ = s;
}

BSTR CSysString::Detach() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
}

}  // namespace ukit
