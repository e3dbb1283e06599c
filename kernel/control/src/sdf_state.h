// SDF back-annotation's state, a part of control's context: what it shares
// with the negative-constraint correction (the region prefix and divider of
// the file being loaded, the instances that received a negative value,
// case-insensitive, in order), the reader it loads and the file's progress.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "delayread/delayread.h"
#include "platform/dynlib.h"
#include "platform/text.h"

namespace kpc {

struct SdfShared {
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return plat::ToLowerAscii(a) < plat::ToLowerAscii(b);
        }
    };
    std::string prefix;
    char divider = '/';
    std::set<std::string, CaseLess> negative;
};

SdfShared& SdfSharedState();

// The SDF reader, loaded by name on first use, and its entry points.
struct SdfReader {
    std::unique_ptr<plat::DynLib> library;
    bool bound = false;
    decltype(&SDF_InitWithKestroProgressMeter) init = nullptr;
    decltype(&SDF_Get_Next_Generic) next = nullptr;
    decltype(&SDF_Goto_First) gotoFirst = nullptr;
    decltype(&SDF_Get_VName) vname = nullptr;
    decltype(&SDF_Get_Last_VName) lastVName = nullptr;
    decltype(&SDF_Get_VName_Bus) vnameBus = nullptr;
    decltype(&SDF_Get_Last_VName_Bus) lastVNameBus = nullptr;
    decltype(&SDF_Is_Error) isError = nullptr;
    decltype(&SDF_Result) result = nullptr;
    decltype(&SDF_Get_Error_String) errorString = nullptr;
    decltype(&SDF_Exit) exit = nullptr;
};

// The whole of back-annotation's state (ControlContext::sdf).
struct SdfState : SdfShared {
    SdfReader reader;
    bool open = false;
    long progress = 0;
    int position = 1;  // of the triple: 2, 1, 0 for selections 0, 1, 2
    std::string file;
    std::filesystem::path libraryPath;
};

}  // namespace kpc
