// Stand-ins of the host's design browser and library manager plug-ins for
// the import tests: every call is written to QUELLPS_HOST_LOG; a design is
// open when QUELLPS_DESIGN_OPEN is set, and QUELLPS_KNOWN_LIBRARY names a
// library the manager knows.
#include "quellps.h"

#include "platform/com.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace hostframe;
using namespace quellps;

// Opens the file for append and closes it again within the one statement, so a test can read or
// delete the log between two calls. Without QUELLPS_HOST_LOG the line is dropped.
void Log(const std::string& line) {
    if (const char* file = std::getenv("QUELLPS_HOST_LOG")) std::ofstream(file, std::ios::app) << line << "\n";
}
// A null string shows up as "<null>", which keeps it apart from an empty one in the log.
std::string Text(BSTR b) { return b ? plat::com::WideToAnsi(b) : "<null>"; }

// One object behind four interfaces, with a single reference count for them all: it goes away when
// the last reference through whichever interface is released.
class Browser final : public IPlugIn, public IDesignBrowserState, public IDesignBrowserDesign, public IDesignBrowserFiles {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        // IUnknown is answered through the IPlugIn base, the same one as for IID_IPlugIn, so that
        // two queries for IUnknown give equal pointers. Each cast selects a particular base,
        // because the bases have separate addresses inside the object.
        if (iid == plat::com::IID_IUnknown || iid == IID_IPlugIn) *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_IDesignBrowserState) *out = static_cast<IDesignBrowserState*>(this);
        else if (iid == IID_IDesignBrowserDesign) *out = static_cast<IDesignBrowserDesign*>(this);
        else if (iid == IID_IDesignBrowserFiles) *out = static_cast<IDesignBrowserFiles*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Reached only when an interface was found; a failed query leaves the count alone and
        // hands back null.
        ++refs_;
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Install(IUnknown* framework, uint32_t) override {
        // The framework must answer IPlugInStartup. Registering the class there makes the host
        // load it at startup without a request from a test.
        plat::com::ComPtr<IPlugInStartup> startup;
        framework->QueryInterface(IID_IPlugInStartup, reinterpret_cast<void**>(startup.put()));
        return startup->LoadAtSystemStartup(&CLSID_DesignBrowser, 1);
    }
    HRESULT Initialize(IUnknown*, uint32_t) override { return S_OK; }
    HRESULT Close() override { return S_OK; }

    // Only the presence of the variable counts: even QUELLPS_DESIGN_OPEN=0 means open. True is -1,
    // as COM's 16-bit booleans have it.
    HRESULT IsDesignOpen(int16_t* open) override {
        *open = std::getenv("QUELLPS_DESIGN_OPEN") ? -1 : 0;
        Log("IsDesignOpen");
        return S_OK;
    }
    HRESULT OpenDesign(int32_t, BSTR file, BSTR, BSTR) override {
        Log("OpenDesign " + Text(file));
        return S_OK;
    }
    // Logs and answers, but puts nothing on disk, so the design's .adf file is still absent
    // afterwards. The result string is newly allocated and becomes the caller's to free.
    HRESULT CreateDesign(BSTR name, BSTR kind, BSTR folder, BSTR* result) override {
        Log("CreateDesign " + Text(name) + " " + Text(kind) + " " + Text(folder));
        *result = plat::com::SysAllocStringLen(u"ok", 2);
        return S_OK;
    }
    HRESULT AddFile(BSTR path, BSTR, BSTR, int32_t flag, int32_t* added) override {
        Log("AddFile " + Text(path) + " " + std::to_string(flag));
        *added = 1;
        return S_OK;
    }

private:
    // Starts at one, the reference that the pointer from MakeBrowser carries to its receiver.
    uint32_t refs_ = 1;
};

// Keeps no record of the libraries created: CreateLibrary has no influence on what FindLibrary
// answers later.
class Libraries final : public IPlugIn, public ILibraryManager {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (iid == plat::com::IID_IUnknown || iid == IID_IPlugIn) *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_ILibraryManager) *out = static_cast<ILibraryManager*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++refs_;
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Install(IUnknown* framework, uint32_t) override {
        plat::com::ComPtr<IPlugInStartup> startup;
        framework->QueryInterface(IID_IPlugInStartup, reinterpret_cast<void**>(startup.put()));
        return startup->LoadAtSystemStartup(&CLSID_LibraryManager, 1);
    }
    HRESULT Initialize(IUnknown*, uint32_t) override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT CreateLibrary(BSTR name, BSTR file, int32_t* result) override {
        Log("CreateLibrary " + Text(name) + " " + Text(file));
        *result = 1;
        return S_OK;
    }
    HRESULT FindLibrary(BSTR name, int32_t* exists) override {
        // Read anew on each call, so a test may change the known library between two imports. The
        // whole name must match, case included; with the variable unset no library is known.
        const char* known = std::getenv("QUELLPS_KNOWN_LIBRARY");
        *exists = known && Text(name) == known ? 1 : 0;
        Log("FindLibrary " + Text(name));
        return S_OK;
    }
    HRESULT LibraryCreated() override {
        Log("LibraryCreated");
        return S_OK;
    }

private:
    uint32_t refs_ = 1;
};

// Browser has several IUnknown bases, so the conversion has to name the one to go through.
IUnknown* MakeBrowser() { return static_cast<IPlugIn*>(new Browser); }
IUnknown* MakeLibraries() { return static_cast<IPlugIn*>(new Libraries); }

}  // namespace

// The host receives a pointer to the table, which is therefore static. The count must match its
// rows; the import tests expect LoadPlugInLibrary to return the same 2.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_DesignBrowser, "TestDesignBrowser.1", "Design Browser", MakeBrowser, nullptr},
        {CLSID_LibraryManager, "TestLibraryManager.1", "Library Manager", MakeLibraries, nullptr},
    };
    *count = 2;
    return classes;
}
