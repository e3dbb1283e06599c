// What the host keeps of each plug-in library, class and running object.
#pragma once

#include "host.h"
#include "objects.h"

namespace hdlworks {

inline constexpr uint32_t kToolbarLimit = 256;

using hostframe::IPlugIn;
using hostframe::IPlugInDocument;
using hostframe::PlugInClass;

struct Host::Library {
    std::filesystem::path path;
    plat::DynLib* lib = nullptr;
};

struct Host::ClassRecord {
    PlugInClass cls{};
    std::string progId, name;
    Library* library = nullptr;
    bool document = false;
    bool loadAtStartup = false;
    bool secondFlag = false;
    ComPtr<IPlugIn> installed;  // the object that was installed, until it starts
};

struct Host::Instance {
    uint32_t cookie = 0;
    ClassRecord* cls = nullptr;
    ComPtr<IPlugIn> plugIn;
    ComPtr<IPlugInDocument> document;
    std::string path;
    uint32_t templateId = 0;
    bool modified = false;
    ComPtr<plat::com::IConnectionPoint> point;
    uint32_t eventCookie = 0;
    ComPtr<DocumentSink> sink;
};

}  // namespace hdlworks
