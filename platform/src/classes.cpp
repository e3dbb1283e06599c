/*
 * Creates objects by class identifier and keeps the registry entries that describe classes and
 * type libraries. A process-wide table under one mutex maps identifiers to factories;
 * CoCreateInstance gets the factory through CoGetClassObject and lets it make the object. The
 * registry functions are a separate path: registering an entry adds no factory, so creation works
 * only after CoRegisterClassObject. CLSIDFromProgID links the two by turning a registered name
 * into an identifier.
 */
#include "platform/classes.h"

#include <map>
#include <mutex>

namespace plat::com {

// {00000001-0000-0000-C000-000000000046}
const GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// Turns a plain function into a class factory. The function must return an object carrying one
// reference, or null, which is reported as out of memory.
class Factory final : public ComBase<IClassFactory> {
public:
    explicit Factory(std::function<IUnknown*()> create) : create_(std::move(create)) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override { return Query(iid, IID_IClassFactory, object); }
    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = create_();
        if (!made) return E_OUTOFMEMORY;
        // QueryInterface takes the caller's reference, then Release drops the one from create_. A
        // new object's count goes 1, 2, 1 on success; if the interface is refused it goes 1, 0 and
        // the object is freed.
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    std::function<IUnknown*()> create_;
};

// Each stored pointer owns one reference to its factory; m guards the map.
struct Classes {
    std::mutex m;
    std::map<GUID, IClassFactory*> factories;
};
// Built on first use, so classes can register during static initialisation, whichever file starts
// first.
Classes& C() {
    static Classes c;
    return c;
}

// A null name sets the key's default value. The length includes the closing zero, so "0" is stored
// as two bytes.
LSTATUS SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    LSTATUS st = RegCreateKeyEx(root, path.c_str(), KEY_ALL_ACCESS, &key);
    if (st != ERROR_SUCCESS) return st;
    st = RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()), uint32_t(value.size() + 1));
    RegCloseKey(key);
    return st;
}

// Asks for the size first, then for the data. A missing or empty value, or one of 4096 bytes or
// more, counts as failure and leaves *out unchanged.
bool GetString(HKEY root, const std::string& path, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return false;
    uint32_t type = 0, size = 0;
    bool ok = RegQueryValueEx(key, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 && size < 4096;
    if (ok) {
        std::string buf(size, '\0');
        ok = RegQueryValueEx(key, nullptr, &type, reinterpret_cast<uint8_t*>(buf.data()), &size) == ERROR_SUCCESS;
        if (ok) {
            buf.resize(size);
            while (!buf.empty() && buf.back() == 0) buf.pop_back();
            *out = buf;
        }
    }
    RegCloseKey(key);
    return ok;
}

// A key that still has subkeys cannot be deleted, so children go first. The index stays 0 because
// each deletion moves the next child to the front.
void DeleteTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        char name[256];
        while (RegEnumKey(key, 0, name, sizeof name) == ERROR_SUCCESS) DeleteTree(key, name);
        RegCloseKey(key);
    }
    RegDeleteKey(root, path.c_str());
}

}  // namespace

IClassFactory* MakeClassFactory(std::function<IUnknown*()> create) {
    auto* f = new Factory(std::move(create));
    f->AddRef();
    return f;
}

HRESULT CoRegisterClassObject(const GUID& clsid, IClassFactory* factory) {
    if (!factory) return E_INVALIDARG;
    std::lock_guard lock(C().m);
    auto& slot = C().factories[clsid];
    // The new reference is taken before the old one is dropped, so registering the same factory
    // again cannot free it. A new identifier starts with a null slot.
    factory->AddRef();
    if (slot) slot->Release();
    slot = factory;
    return S_OK;
}

HRESULT CoRevokeClassObject(const GUID& clsid) {
    std::lock_guard lock(C().m);
    auto it = C().factories.find(clsid);
    if (it == C().factories.end()) return E_INVALIDARG;
    it->second->Release();
    C().factories.erase(it);
    return S_OK;
}

HRESULT CoGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* f = nullptr;
    {
        std::lock_guard lock(C().m);
        auto it = C().factories.find(clsid);
        if (it == C().factories.end()) return REGDB_E_CLASSNOTREG;
        f = it->second;
        // Taken under the lock, so a revoke on another thread cannot free the factory before the
        // query, which runs unlocked.
        f->AddRef();
    }
    const HRESULT hr = f->QueryInterface(iid, object);
    f->Release();
    return hr;
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, const GUID& iid, void** object) {
    IClassFactory* f = nullptr;
    const HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f));
    if (FAILED(hr)) return hr;
    // The table's lock is not held here, so an object being built may create others.
    const HRESULT made = f->CreateInstance(outer, iid, object);
    f->Release();
    return made;
}

HRESULT CLSIDFromString(const std::string& text, GUID* clsid) {
    if (!clsid) return E_POINTER;
    if (text.empty() || text.front() != '{') return CO_E_CLASSSTRING;
    auto g = GUID::Parse(text);
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT CLSIDFromProgID(const std::string& progId, GUID* clsid) {
    if (!clsid) return E_POINTER;
    std::string text;
    if (progId.empty() || !GetString(HKEY_CLASSES_ROOT, progId + "\\CLSID", &text)) return CO_E_CLASSSTRING;
    return CLSIDFromString(text, clsid);
}

HRESULT ProgIDFromCLSID(const GUID& clsid, std::string* progId) {
    if (!progId) return E_POINTER;
    std::string text;
    if (!GetString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid.ToString() + "\\ProgID", &text)) return REGDB_E_CLASSNOTREG;
    *progId = text;
    return S_OK;
}

// The && chain stops at the first failed write. Entries already written stay until
// UnregisterClassEntry deletes them.
HRESULT RegisterClassEntry(const ClassEntry& e) {
    const std::string base = "CLSID\\" + e.clsid.ToString();
    bool ok = SetString(HKEY_CLASSES_ROOT, base, nullptr, e.typeName) == ERROR_SUCCESS;
    ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\InprocServer32", nullptr, e.modulePath) == ERROR_SUCCESS;
    if (!e.threadingModel.empty())
        ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\InprocServer32", "ThreadingModel", e.threadingModel) ==
                       ERROR_SUCCESS;
    if (!e.progId.empty()) {
        // The identifier and the name point at each other; ProgIDFromCLSID and CLSIDFromProgID
        // read these links.
        ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\ProgID", nullptr, e.progId) == ERROR_SUCCESS;
        ok = ok && SetString(HKEY_CLASSES_ROOT, e.progId, nullptr, e.typeName) == ERROR_SUCCESS;
        ok = ok && SetString(HKEY_CLASSES_ROOT, e.progId + "\\CLSID", nullptr, e.clsid.ToString()) == ERROR_SUCCESS;
    }
    if (e.control) {
        ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\Control", nullptr, "") == ERROR_SUCCESS;
        ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\MiscStatus", nullptr, "0") == ERROR_SUCCESS;
        ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\MiscStatus\\1", nullptr, std::to_string(e.miscStatus)) ==
                       ERROR_SUCCESS;
        if (e.toolboxBitmap)
            ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\ToolboxBitmap32", nullptr,
                                 e.modulePath + ", " + std::to_string(e.toolboxBitmap)) == ERROR_SUCCESS;
    }
    if (e.insertable) ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\Insertable", nullptr, "") == ERROR_SUCCESS;
    if (!e.typeLib.IsNull())
        ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\TypeLib", nullptr, e.typeLib.ToString()) == ERROR_SUCCESS;
    ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\Version", nullptr, e.version) == ERROR_SUCCESS;
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClassEntry(const ClassEntry& e) {
    DeleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + e.clsid.ToString());
    // An empty path would name the root key itself, and DeleteTree would empty it, hence the test.
    if (!e.progId.empty()) DeleteTree(HKEY_CLASSES_ROOT, e.progId);
    return S_OK;
}

HRESULT RegisterTypeLib(const GUID& libid, const std::string& version, const std::string& helpString,
                        const std::string& path) {
    const std::string base = "TypeLib\\" + libid.ToString() + "\\" + version;
    bool ok = SetString(HKEY_CLASSES_ROOT, base, nullptr, helpString) == ERROR_SUCCESS;
    ok = ok && SetString(HKEY_CLASSES_ROOT, base + "\\0\\win32", nullptr, path) == ERROR_SUCCESS;
    return ok ? S_OK : SELFREG_E_TYPELIB;
}

// Removes only this version; other versions of the library stay registered.
HRESULT UnregisterTypeLib(const GUID& libid, const std::string& version) {
    DeleteTree(HKEY_CLASSES_ROOT, "TypeLib\\" + libid.ToString() + "\\" + version);
    return S_OK;
}

}  // namespace plat::com
