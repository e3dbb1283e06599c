// Component classes: class factories registered in the process by class
// identifier, creation by identifier or ProgID, and the registry entries
// that a module's registration writes (class, ProgID, server, control
// flags, type library).
#pragma once

#include "platform/com.h"
#include "platform/registry.h"

#include <functional>
#include <string>

namespace plat::com {

extern const GUID IID_IClassFactory;

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// A factory that makes objects with `create` (one reference each).
IClassFactory* MakeClassFactory(std::function<IUnknown*()> create);

// The class objects of the process.
HRESULT CoRegisterClassObject(const GUID& clsid, IClassFactory* factory);
HRESULT CoRevokeClassObject(const GUID& clsid);
HRESULT CoGetClassObject(const GUID& clsid, const GUID& iid, void** object);
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, const GUID& iid, void** object);

// Through HKEY_CLASSES_ROOT\<ProgID>\CLSID and \CLSID\{...}\ProgID.
HRESULT CLSIDFromProgID(const std::string& progId, GUID* clsid);
HRESULT ProgIDFromCLSID(const GUID& clsid, std::string* progId);
// "{...}" text to an identifier; CO_E_CLASSSTRING when it is not one.
HRESULT CLSIDFromString(const std::string& text, GUID* clsid);

struct ClassEntry {
    GUID clsid;
    std::string progId;
    std::string typeName;
    std::string modulePath;      // InprocServer32
    std::string threadingModel;  // empty: none written
    bool control = false;
    bool insertable = false;
    uint32_t miscStatus = 0;
    int toolboxBitmap = 0;  // resource number, 0 for none
    GUID typeLib;
    std::string version = "1.0";
};
HRESULT RegisterClassEntry(const ClassEntry& entry);
HRESULT UnregisterClassEntry(const ClassEntry& entry);
HRESULT RegisterTypeLib(const GUID& libid, const std::string& version, const std::string& helpString,
                        const std::string& path);
HRESULT UnregisterTypeLib(const GUID& libid, const std::string& version);

}  // namespace plat::com
