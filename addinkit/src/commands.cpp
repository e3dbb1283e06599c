/*
 * Turns command records into command objects known to the host, and passes the host's command
 * calls on to the plug-in's own handlers. Install takes an array of records and runs
 * CreateInstance, then RegisterCommand, on one after the other; both need m_pCommandServer to be
 * set first. The sink asks its entries in the order they were advised and stops at the first that
 * accepts the identifier.
 */
#include "addinkit/addinkit.h"

#include "platform/classes.h"

#include <algorithm>

namespace Addinkit {

HRESULT CCommandCreator::CreateInstance(COMMAND_INFO* info, IFrameCommand** out) {
    if (!m_pCommandServer) return E_FAIL;
    if (!info || !out) return E_POINTER;
    HRESULT hr = m_pCommandServer->CreateCommand(out);
    if (FAILED(hr)) return hr;
    if (!*out) return E_FAIL;
    IFrameCommand* command = *out;
    // Results of the setters are not checked: a host may ignore any of them.
    command->SetKind(info->nKind);
    command->SetDescription(info->pszDescription ? info->pszDescription : "");
    command->SetToolTip(info->pszToolTip ? info->pszToolTip : "");
    command->SetOption(info->nOption);
    // The caption is not the command's: plug-ins give it to their menu items.
    if (info->nBitmapID == 0 || !m_pClsid) return S_OK;
    // The image is named by ProgID, so a class without one still gets its command, just without an
    // image.
    std::string progId;
    if (FAILED(plat::com::ProgIDFromCLSID(*m_pClsid, &progId))) return S_OK;
    command->SetImage(progId.c_str(), info->nBitmapID, info->nBitmapIndex);
    return S_OK;
}

HRESULT CCommandCreator::RegisterCommand(uint32_t id, IFrameCommand* command) {
    if (!m_pCommandServer) return E_FAIL;
    return m_pCommandServer->RegisterCommand(m_pClsid, id, command);
}

HRESULT CCommandCreator::Install(COMMAND_INFO* infos, uint32_t count) {
    if (!m_pCommandServer) return E_FAIL;
    HRESULT result = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        plat::com::ComPtr<IFrameCommand> command;
        if (FAILED(CreateInstance(&infos[i], command.put()))) return E_FAIL;
        result = RegisterCommand(infos[i].nID, command.get());
        // Commands registered before the failure stay registered: with 10, 20, 30 and 20 refused,
        // 10 remains and 30 is not tried.
        if (FAILED(result)) return E_FAIL;
    }
    // A success code other than S_OK, such as S_FALSE from the last registration, reaches the
    // caller.
    return result;
}

HRESULT CStdPlugInCommandSink::OnCommand(uint32_t id) {
    for (ICommandSinkEntry* e : m_entries)
        if (e->OnCommand(id)) return S_OK;
    return E_FAIL;
}

HRESULT CStdPlugInCommandSink::OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) {
    for (ICommandSinkEntry* e : m_entries)
        if (e->OnUpdateCommandUI(id, ui)) return S_OK;
    return E_FAIL;
}

bool CStdPlugInCommandSink::Advise(ICommandSinkEntry* entry) {
    if (std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end()) return false;
    // The list holds a plain pointer, so an entry must be unadvised before it is destroyed.
    m_entries.push_back(entry);
    return true;
}

bool CStdPlugInCommandSink::Unadvise(ICommandSinkEntry* entry) {
    auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

HRESULT CStdPlugInCommandSink::InternalQueryInterface(const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == plat::com::IID_IUnknown || iid == hostframe::IID_IPlugInCommandSink) {
        *out = static_cast<IPlugInCommandSink*>(this);
        InternalAddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t CStdPlugInCommandSink::InternalRelease() {
    // The count is copied to a local because m_dwRef is gone after the delete.
    const int32_t n = --m_dwRef;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

}  // namespace Addinkit
