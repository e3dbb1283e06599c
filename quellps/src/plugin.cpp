// The import command: "Viewlogic import" runs the import wizard (libquell.so
// beside this plug-in) and does the environment's part of the import:
// closing the open design, creating or opening the design and adding its
// block diagrams, or creating the library.
#include "quellps.h"

#include "platform/dispatch.h"
#include "platform/dynlib.h"
#include "platform_window/uiscript.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hostframe;
using namespace quellps;
using plat::com::ComPtr;
namespace fs = std::filesystem;
namespace pc = plat::com;
namespace pw = plat::win;

constexpr GUID CLSID_quellpsPlugIn{0x2FAE0130, 0x6CC0, 0x11D2, {0xA8, 0xFC, 0x00, 0x40, 0x05, 0x25, 0x11, 0xA3}};
const GUID IID_IWizimp{0xDFC85360, 0xB1F0, 0x11D2, {0xA9, 0x8B, 0x00, 0x40, 0x05, 0x25, 0x11, 0xA3}};
// Ties the command registered in Install to the checks in OnCommand and OnUpdateCommandUI; all of
// them must use the same number.
constexpr uint32_t ID_IMPORT = 258;

// Asks the framework for one of its services. A null framework or a refused query gives an empty
// pointer, so callers test the pointer and see no error code.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// An 8-bit text as a BSTR that frees itself.
class Wide {
public:
    explicit Wide(const std::string& text) {
        const std::u16string w = pc::AnsiToWide(text);
        b_ = pc::SysAllocStringLen(w.data(), uint32_t(w.size()));
    }
    ~Wide() { pc::SysFreeString(b_); }
    // A copy would hold the same BSTR and free it a second time.
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    // Lends the text without giving it away. A temporary Wide in a call lives until that call has
    // returned, so the callee may use the pointer during the call only.
    operator BSTR() const { return b_; }

private:
    BSTR b_;
};

// Reads one text value of the shared settings. A null key, a failed read, a value too long for the
// buffer and a value that is not text all give an empty string.
std::string SharedText(plat::HKEY shared, const char* name) {
    char buffer[260] = {};
    uint32_t type = 0, size = sizeof buffer;
    if (!shared || plat::RegQueryValueEx(shared, name, &type, reinterpret_cast<uint8_t*>(buffer), &size) !=
                       plat::ERROR_SUCCESS ||
        type != plat::REG_SZ)
        return "";
    // The stored value need not end in a zero byte, so the length is bounded by the size that was
    // read.
    return std::string(buffer, strnlen(buffer, size));
}

// Settings may separate folders with "\".
std::string Native(std::string path) {
    // Here a backslash is an ordinary character in a path, so folders are split correctly only
    // after this.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Only the folder is converted, the name is taken as it is: "a\b" and "x" give "a/b/x". An
// absolute name would replace the folder altogether.
std::string Join(const std::string& folder, const std::string& name) {
    return (fs::path(Native(folder)) / name).string();
}

// Releases the texts of each item, the item and then the array, all with free(), so they must come
// from malloc() or its kin. Null entries are skipped.
void FreeItems(PtrObjArray& items) {
    for (int32_t i = 0; i < items.count && items.items; ++i) {
        WizardItem* item = items.items[i];
        if (!item) continue;
        for (char* text : item->texts) std::free(text);
        std::free(item);
    }
    std::free(items.items);
    // Leaves an empty array, so freeing it again does nothing.
    items = PtrObjArray();
}

// One object with one reference count is the plug-in, the receiver of its menu command and a
// scriptable object. The menu command and the script method both end in RunImport.
class Importer final : public IPlugIn, public IPlugInCommandSink, public pc::IDispatch {
public:
    Importer() {
        // The callback keeps a plain pointer to the importer; that holds because the table is a
        // member and goes away with it.
        table_.AddMethod(1, "vl_import_wizard", 0, [this](const std::vector<pc::VARIANT>&, pc::VARIANT*) {
            RunImport();
            return S_OK;
        });
    }

    // Each cast picks the base whose function table the caller expects, as the three bases sit at
    // different addresses. IUnknown is answered through IPlugIn every time, because COM compares
    // that pointer to tell objects apart.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == pc::IID_IUnknown || iid == IID_IPlugIn) *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_IPlugInCommandSink) *out = static_cast<IPlugInCommandSink*>(this);
        else if (iid == IID_IWizimp || iid == pc::IID_IDispatch) *out = static_cast<pc::IDispatch*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // Copied first, since the member no longer exists after the delete.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // Sets the startup flags of the plug-in and registers the menu command. It does not listen for
    // the command; Initialize does that.
    HRESULT Install(IUnknown* framework, uint32_t cookie) override {
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        auto startup = Service<IPlugInStartup>(framework, IID_IPlugInStartup);
        if (!startup) return E_FAIL;
        startup->SetSecondLoadFlag(&CLSID_quellpsPlugIn, 0);
        startup->LoadAtSystemStartup(&CLSID_quellpsPlugIn, 0);
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        ComPtr<IFrameCommand> command;
        if (!commands || FAILED(commands->CreateCommand(command.put())) || !command) return E_FAIL;
        command->SetKind(kCommandKindMenu);
        command->SetDescription("Viewlogic import");
        command->SetToolTip("");
        command->SetOption(0);
        command->SetScriptFile("quell.PL");
        return SUCCEEDED(commands->RegisterCommand(&CLSID_quellpsPlugIn, ID_IMPORT, command.get())) ? S_OK : E_FAIL;
    }

    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        // A repeated call does not register twice. The server is kept in a member because Close
        // needs it to unregister.
        if (!sinkRegistered_) {
            sinks_ = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
            sinkRegistered_ = sinks_ && SUCCEEDED(sinks_->RegisterSink(cookie, this));
        }
        return sinkRegistered_ ? S_OK : E_FAIL;
    }

    HRESULT Close() override {
        if (sinkRegistered_) {
            // On failure the pointers and the flag stay as they are, so Close can be tried again.
            if (FAILED(sinks_->UnregisterSink(cookie_))) return E_FAIL;
            sinkRegistered_ = false;
        }
        sinks_.reset();
        framework_.reset();
        return S_OK;
    }

    HRESULT OnCommand(uint32_t id) override {
        if (id == ID_IMPORT) RunImport();
        return S_OK;
    }
    HRESULT OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        if (id == ID_IMPORT && ui) ui->Enable(1);
        return S_OK;
    }

    HRESULT GetIDsOfNames(const pc::OLECHAR* const* names, uint32_t count, pc::DISPID* ids) override {
        return table_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(pc::DISPID id, uint16_t flags, pc::DISPPARAMS* params, pc::VARIANT* result) override {
        return table_.Invoke(id, flags, params, result);
    }

private:
    // Finds the main window to own the dialogs. If any step fails the handle stays zero and the
    // dialogs get no owner.
    pw::HWND Owner() {
        auto windows = Service<IFrameWindowServer>(framework_.get(), IID_IFrameWindowServer);
        ComPtr<IFrameWindowObject> main;
        pw::HWND h{};
        if (windows && SUCCEEDED(windows->GetMainWindow(main.put())) && main) main->GetWindowHandle(&h);
        return h;
    }

    // Runs the wizard's first half, does the import, then runs its second half with the same
    // values. If the library or either function is missing it returns without a message.
    void RunImport() {
        // The address of a function in this module tells which directory the plug-in was loaded
        // from, whatever the current directory is.
        auto wizard = plat::DynLib::LoadFrom(plat::ModuleDirectoryOf(reinterpret_cast<const void*>(&FreeItems)),
                                             "libquell.so");
        if (!wizard) return;
        auto begin = wizard->Function<CreateWizardBeginFn>("CreateWizardBegin");
        auto end = wizard->Function<CreateWizardEndFn>("CreateWizardEnd");
        if (!begin || !end) return;
        const pw::HWND owner = Owner();
        int32_t type = 0;
        char name[260] = {}, folder[260] = {};
        PtrObjArray items;
        if (!begin(owner, &type, name, folder, &items)) {
            // The wizard may have filled in some items before it gave up, so they are released
            // here too.
            FreeItems(items);
            return;
        }
        // Makes sure both texts end inside their buffers before they are read as strings.
        name[259] = folder[259] = '\0';
        auto registry = Service<ISystemRegistry>(framework_.get(), IID_ISystemRegistry);
        plat::HKEY shared = nullptr;
        if (registry) registry->GetSystemSharedKey(&shared);
        const std::string projects = SharedText(shared, "ProjectsDir");
        const std::string install = SharedText(shared, "InstallDir");
        const std::string libDir = SharedText(shared, "LibDir");
        if (shared) plat::RegCloseKey(shared);
        std::string library;
        // The part of LibDir after ">" is a folder below InstallDir: with InstallDir "/opt/t", the
        // value "x>\lib" gives "/opt/t/lib". Without ">" the library folder stays empty.
        if (const size_t gt = libDir.find('>'); gt != std::string::npos) {
            std::string rest = libDir.substr(gt + 1);
            // A leading separator would make the rest an absolute path, and joining would then
            // drop the install folder.
            if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
            library = Join(install, Native(rest));
        }
        for (int32_t i = 0; i < items.count && items.items; ++i)
            if (items.items[i]) items.items[i]->reserved = nullptr;
        if (type == 0) ImportDesign(owner, name, folder, projects);
        else ImportLibrary(name, library);
        // Neither import reports a result, so this half runs even after one that returned early.
        // The items must live until it is done.
        end(owner, type, name, projects.c_str(), library.c_str(), folder, &items);
        FreeItems(items);
    }

    void ImportDesign(pw::HWND owner, const std::string& name, const std::string& source, const std::string& projects) {
        auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
        if (!connector) return;
        ComPtr<IDesignBrowserState> state;
        int16_t open = 0;
        // The question is asked only if the browser can be reached and says a design is open;
        // failing to reach it counts as no open design. Anything but OK ends the import before a
        // file is touched.
        if (SUCCEEDED(connector->ConnectPlugIn(&CLSID_DesignBrowser, &IID_IDesignBrowserState,
                                               reinterpret_cast<void**>(state.put()))) &&
            state && SUCCEEDED(state->IsDesignOpen(&open)) && open &&
            pw::MessageBox(owner, "The current design will be closed.", "Design Browser", pw::MB_OKCANCEL) != pw::IDOK)
            return;
        ComPtr<IDesignBrowserDesign> design;
        // A running design browser is used if there is one; only when that fails is its document
        // opened.
        if (FAILED(connector->ConnectPlugIn(&CLSID_DesignBrowser, &IID_IDesignBrowserDesign,
                                            reinterpret_cast<void**>(design.put()))) &&
            FAILED(connector->OpenDocumentPlugIn(&CLSID_DesignBrowser, 0, "", "", "-do=nothing",
                                                 &IID_IDesignBrowserDesign, reinterpret_cast<void**>(design.put()))))
            return;
        if (!design) return;
        const std::string folder = Join(projects, name);
        // For projects "/p" and name "cpu" this is "/p/cpu/cpu.adf". Whether that file exists
        // decides if the design is created or just opened.
        const std::string description = Join(folder, name + ".adf");
        std::error_code ec;
        if (!fs::exists(description, ec)) {
            BSTR created = nullptr;
            design->CreateDesign(Wide(name), Wide("Generic"), Wide(projects), &created);
            // Success is judged by the returned text, which belongs to the caller and is freed
            // here.
            if (!created) return;
            pc::SysFreeString(created);
        }
        design->OpenDesign(0, Wide(description), Wide(""), Wide(""));
        ComPtr<IDesignBrowserFiles> files;
        // Here opening is tried first and connecting second, the reverse of the order used for the
        // design.
        if (FAILED(connector->OpenPlugIn(&CLSID_DesignBrowser, &IID_IDesignBrowserFiles,
                                         reinterpret_cast<void**>(files.put()))) &&
            FAILED(connector->ConnectPlugIn(&CLSID_DesignBrowser, &IID_IDesignBrowserFiles,
                                            reinterpret_cast<void**>(files.put()))))
            return;
        if (!files) return;
        std::vector<std::string> diagrams;
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception. The extension is compared by case, so ".BDE" is passed over.
        for (const auto& entry : fs::directory_iterator(Native(source), ec))
            if (entry.path().extension() == ".bde") diagrams.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting adds the diagrams in the same order each time.
        std::sort(diagrams.begin(), diagrams.end());
        for (const std::string& d : diagrams) {
            int32_t added = 0;
            files->AddFile(Wide(Join(source, d)), Wide(""), Wide(""), 1, &added);
        }
    }

    void ImportLibrary(const std::string& name, const std::string& libraryFolder) {
        auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
        ComPtr<ILibraryManager> libraries;
        if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_LibraryManager, &IID_ILibraryManager,
                                                          reinterpret_cast<void**>(libraries.put()))) ||
            !libraries)
            return;
        int32_t exists = 0;
        // A library that already exists under this name is left as it is.
        if (SUCCEEDED(libraries->FindLibrary(Wide(name), &exists)) && exists) return;
        const std::string folder = Join(libraryFolder, name);
        std::error_code ec;
        // Creates the last folder level only, so the parent must be there. A folder that already
        // exists is no error.
        fs::create_directory(folder, ec);
        int32_t result = 0;
        libraries->CreateLibrary(Wide(name), Wide(Join(folder, name + ".lib")), &result);
        libraries->LibraryCreated();
    }

    // Starts at 1: the creator owns the first reference, and MakeImporter hands it to its caller,
    // who has to release it.
    uint32_t refs_ = 1;
    ComPtr<IUnknown> framework_;
    uint32_t cookie_ = 0;
    ComPtr<IFrameCommandSinkServer> sinks_;
    bool sinkRegistered_ = false;
    pc::DispatchTable table_;
};

// The cast names one of the three bases, since a direct conversion to IUnknown would be ambiguous.
IUnknown* MakeImporter() { return static_cast<IPlugIn*>(new Importer); }

}  // namespace

extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    // Static, because the caller goes on using the returned pointer after this function ends.
    static const PlugInClass classes[] = {
        {CLSID_quellpsPlugIn, "quellps.PlugIn.1", "quellpsPlugIn Class", MakeImporter, nullptr},
    };
    *count = 1;
    return classes;
}
