// What the import command uses of the world outside it: the import wizard
// library (libquell.so, bound by name) and the design browser and library
// manager plug-ins of the host, reached by class identifier.  The method
// positions are fixed; positions the command never calls are declared so
// that the ones it calls keep their places.
#pragma once

#include "hostframe/plugin.h"

#include <cstdint>

namespace quellps {

using hostframe::BSTR;
using hostframe::CLSID;
using hostframe::IID;

// ---- The import wizard (libquell.so) ----------------------------------------

// The wizard's items: each a record whose first three words are texts
// allocated with malloc; the fourth word is cleared before the end call.
struct WizardItem {
    char* texts[3];
    void* reserved;
};
struct PtrObjArray {
    int32_t count = 0;
    WizardItem** items = nullptr;
};
// A non-zero result: go on; fills the project type (0: a design), the
// project name and the source folder (260 bytes each) and the items.
using CreateWizardBeginFn = int (*)(plat::win::HWND owner, int32_t* type, char* name, char* folder,
                                    PtrObjArray* items);
using CreateWizardEndFn = int (*)(plat::win::HWND owner, int32_t type, const char* name, const char* projectsFolder,
                                  const char* libraryFolder, const char* folder, PtrObjArray* items);

// ---- The design browser and the library manager --------------------------------

inline constexpr CLSID CLSID_DesignBrowser{0xEBF05847, 0x2AF7, 0x11D2, {0x86, 0x96, 0x00, 0xC0, 0xF0, 0x20, 0x84, 0x61}};
inline constexpr IID IID_IDesignBrowserState{0x2949C443, 0x3225, 0x11D2, {0x86, 0xA4, 0x00, 0xC0, 0xF0, 0x20, 0x84, 0x61}};
inline constexpr IID IID_IDesignBrowserDesign{0x15D89920, 0x36AD, 0x11D2, {0x86, 0xAC, 0x00, 0x10, 0x4B, 0x9F, 0x1B, 0xE5}};
inline constexpr IID IID_IDesignBrowserFiles{0x2949C43D, 0x3225, 0x11D2, {0x86, 0xA4, 0x00, 0xC0, 0xF0, 0x20, 0x84, 0x61}};
inline constexpr CLSID CLSID_LibraryManager{0x06D3A370, 0x416C, 0x11D2, {0xA5, 0x20, 0x00, 0xC0, 0x6D, 0x16, 0x3C, 0x08}};
inline constexpr IID IID_ILibraryManager{0x06D3A36F, 0x416C, 0x11D2, {0xA5, 0x20, 0x00, 0xC0, 0x6D, 0x16, 0x3C, 0x08}};

#define QUELLPS_UNUSED(n) \
    virtual HRESULT Unused##n() { return E_NOTIMPL; }

class IDesignBrowserState : public plat::com::IUnknown {
public:
    QUELLPS_UNUSED(3) QUELLPS_UNUSED(4) QUELLPS_UNUSED(5) QUELLPS_UNUSED(6) QUELLPS_UNUSED(7) QUELLPS_UNUSED(8)
    QUELLPS_UNUSED(9)
    virtual HRESULT IsDesignOpen(int16_t* open) = 0;  // 10
};

class IDesignBrowserDesign : public plat::com::IUnknown {
public:
    QUELLPS_UNUSED(3) QUELLPS_UNUSED(4) QUELLPS_UNUSED(5) QUELLPS_UNUSED(6) QUELLPS_UNUSED(7) QUELLPS_UNUSED(8)
    virtual HRESULT OpenDesign(int32_t flags, BSTR descriptionFile, BSTR a, BSTR b) = 0;         // 9
    virtual HRESULT CreateDesign(BSTR name, BSTR kind, BSTR folder, BSTR* result) = 0;          // 10
};

class IDesignBrowserFiles : public plat::com::IUnknown {
public:
    QUELLPS_UNUSED(3) QUELLPS_UNUSED(4) QUELLPS_UNUSED(5) QUELLPS_UNUSED(6)
    virtual HRESULT AddFile(BSTR path, BSTR a, BSTR b, int32_t flag, int32_t* added) = 0;  // 7
};

class ILibraryManager : public plat::com::IUnknown {
public:
    QUELLPS_UNUSED(3) QUELLPS_UNUSED(4) QUELLPS_UNUSED(5) QUELLPS_UNUSED(6) QUELLPS_UNUSED(7) QUELLPS_UNUSED(8)
    QUELLPS_UNUSED(9) QUELLPS_UNUSED(10)
    virtual HRESULT CreateLibrary(BSTR name, BSTR file, int32_t* result) = 0;  // 11
    QUELLPS_UNUSED(12) QUELLPS_UNUSED(13)
    virtual HRESULT FindLibrary(BSTR name, int32_t* exists) = 0;  // 14
    QUELLPS_UNUSED(15) QUELLPS_UNUSED(16) QUELLPS_UNUSED(17) QUELLPS_UNUSED(18) QUELLPS_UNUSED(19)
    QUELLPS_UNUSED(20) QUELLPS_UNUSED(21) QUELLPS_UNUSED(22) QUELLPS_UNUSED(23) QUELLPS_UNUSED(24)
    QUELLPS_UNUSED(25) QUELLPS_UNUSED(26) QUELLPS_UNUSED(27) QUELLPS_UNUSED(28)
    // 29: called once right after a library is created (its meaning is the
    // library manager's).
    virtual HRESULT LibraryCreated() = 0;
};

#undef QUELLPS_UNUSED

}  // namespace quellps
