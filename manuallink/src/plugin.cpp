// The documentation reference plug-in: the Help menu's documentation
// commands, the host's context help, and Imanuallink, the automation
// interface by which scripts and other plug-ins ask for help topics.
#include "engine.h"

#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "platform_window/resources.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pc = plat::com;
namespace pw = plat::win;

constexpr GUID CLSID_manuallink{0x15D4E480, 0x56DD, 0x11D2, {0xA3, 0x06, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};
const GUID IID_Imanuallink{0x30A08EB0, 0x56DE, 0x11D2, {0xA3, 0x06, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};

// Used both to register the commands and to enable them. A new command needs an entry here, a
// string in Resources and a case in OnCommand.
constexpr uint32_t kCommands[] = {256, 264, 257, 258, 259, 260, 261, 262, 263};

// Built on first use and never freed, so pointers to it, such as the one in the class table, stay
// valid until the process ends. Each string holds several parts separated by newlines, the menu
// caption first.
const pw::Module* Resources() {
    static pw::Module* module = [] {
        auto* m = new pw::Module("manuallink");
        m->AddString(256, "&Contents\nDisplays help contents\nHelp contents");
        m->AddString(257, "&VHDL Language Reference\nDisplays language reference help\nLanguage reference");
        m->AddString(258, "Overview\nDisplays help overview\nHelp overview");
        m->AddString(259, "Technical Support\nConnects Technical Support\nTechnical support");
        m->AddString(260, "Website\nConnects company website\nWebsite");
        m->AddString(261, "Kestro VHDL &Tutorial\nRuns VHDL tutorial\nVHDL tutorial");
        m->AddString(262, "VHDLTutorial2\nOpens VHDL tutorial\nVHDL tutorial");
        m->AddString(263, "&HTML Documentation\nOpens HTML  documentation\nHTML documentation");
        m->AddString(264, "&On-line Documentation\nDisplays on-line documentation\nOn-line documentation");
        return m;
    }();
    return module;
}

// Cuts the string at the first newline: 256 gives "&Contents". An unknown id gives an empty
// caption.
std::string Caption(uint32_t id) {
    const std::string* text = Resources()->FindString(id);
    return text ? text->substr(0, text->find('\n')) : std::string();
}

// Asks the framework for one of its interfaces. A null framework or a refused query gives an empty
// pointer, so callers test the result before using it.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// The desktop viewer, with its log going to the host's console.
class ConsoleViewer final : public manuallink::DesktopViewer {
public:
    // A plain pointer, not counted. The plug-in sets it in Initialize and clears it in Close,
    // before giving up its own pointer to the framework.
    IUnknown* framework = nullptr;
    // The console is fetched anew for each text, and the text is dropped when the console cannot
    // be reached.
    void Log(const std::string& text) override {
        auto connector = Service<IFrameConnector>(framework, IID_IFrameConnector);
        ComPtr<IConsoleOutput> console;
        if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                                          reinterpret_cast<void**>(console.put()))))
            return;
        const std::u16string wide = pc::AnsiToWide(text);
        pc::BSTR b = pc::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
        console->Write(b, 6);
        // The string stays the caller's after Write, so it is freed here.
        pc::SysFreeString(b);
    }
};

// Gives the command sink its own reference count, apart from the plug-in's. Commands reach the
// plug-in through the entry it registers with Advise.
class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

class ManualLink final : public IPlugIn,
                         public pc::IDispatch,
                         public IPlugInHelpCallback,
                         public Addinkit::ICommandSinkEntry {
public:
    // Registers for commands and fills the dispatch table by which scripts call the engine. The
    // numbers passed to add are the dispatch ids that callers use in Invoke, so existing ones
    // should keep their meaning.
    ManualLink() : sink_(new Sink) {
        sink_->Advise(this);
        using Args = std::vector<pc::VARIANT>;
        auto text = [](const Args& a, size_t i) { return pc::VariantToString(a[i]); };
        auto number = [](const Args& a, size_t i) {
            pc::VARIANT v;
            // An argument that cannot be converted to an integer counts as 0 and does not fail the
            // call.
            return SUCCEEDED(pc::VariantChangeType(&v, &a[i], pc::VT_I4)) ? v.lVal : 0;
        };
        // Wraps each method so that it returns E_FAIL while there is no engine, that is before
        // Initialize and after Close. The lambdas passed in can therefore use engine_ without
        // testing it.
        auto add = [this](pc::DISPID id, const char* name, size_t n, std::function<HRESULT(const Args&)> call) {
            table_.AddMethod(id, name, n, [this, call](const Args& args, pc::VARIANT*) {
                return engine_ ? call(args) : E_FAIL;
            });
        };
        // Captures by value because text and number are locals of the constructor, while the table
        // keeps the call for the plug-in's whole life.
        add(1, "HelpContextPopup", 3, [=, this](const Args& a) {
            return engine_->HelpContextPopup(pw::HWND(number(a, 0)), text(a, 1), number(a, 2));
        });
        add(2, "HelpOverview", 0, [this](const Args&) { return engine_->HelpOverview(); });
        add(3, "HelpReference", 0, [this](const Args&) { return engine_->HelpReference(); });
        add(4, "HelpContents", 0, [this](const Args&) { return engine_->HelpContents(); });
        add(5, "ConnectTechSupport", 0, [this](const Args&) { return engine_->ConnectTechSupport(); });
        add(6, "ConnectWebsite", 0, [this](const Args&) { return engine_->ConnectWebsite(); });
        add(7, "VHDLTutorial", 0, [this](const Args&) { return engine_->VHDLTutorial(); });
        add(8, "HelpKeyword", 1, [=, this](const Args& a) { return engine_->HelpKeyword(text(a, 0)); });
        add(9, "VHDLTutorial2", 0, [this](const Args&) { return engine_->VHDLTutorial2(); });
        add(10, "HelpLanguageKeyword", 2,
            [=, this](const Args& a) { return engine_->HelpLanguageKeyword(text(a, 0), text(a, 1)); });
        add(11, "HTMLDocumentation", 0, [this](const Args&) { return engine_->HTMLDocumentation(); });
        add(12, "HelpContext", 3, [=, this](const Args& a) {
            return engine_->HelpContext(pw::HWND(number(a, 0)), text(a, 1), number(a, 2));
        });
        add(13, "HelpContextPopup2", 1, [=, this](const Args& a) { return engine_->HelpContextPopup2(number(a, 0)); });
        add(14, "HelpMacro", 1, [=, this](const Args& a) { return engine_->HelpMacro(text(a, 0)); });
        add(15, "HelpLibrary", 3,
            [=, this](const Args& a) { return engine_->HelpLibrary(text(a, 0), text(a, 1), text(a, 2)); });
        add(16, "HelpOnLineDoc", 0, [this](const Args&) { return engine_->HelpOnLineDoc(); });
        add(17, "HelpMessage", 1, [=, this](const Args& a) { return engine_->HelpMessage(text(a, 0)); });
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        // IUnknown is always answered through the IPlugIn base, since COM identity needs the same
        // pointer each time and a plain cast would be ambiguous among the bases.
        if (iid == pc::IID_IUnknown || iid == IID_IPlugIn) *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_Imanuallink || iid == pc::IID_IDispatch) *out = static_cast<pc::IDispatch*>(this);
        else if (iid == IID_IPlugInHelpCallback) *out = static_cast<IPlugInHelpCallback*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is copied first because refs_ may not be read once the object is deleted.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IPlugIn
    HRESULT Install(IUnknown* framework, uint32_t) override {
        // Registers the commands, places some of them in the Help menu and asks to be loaded at
        // startup. The commands come first, as the menu items refer to them by class and id.
        Addinkit::CCommandCreator creator;
        creator.m_pCommandServer = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        creator.m_pClsid = &CLSID_manuallink;
        std::vector<COMMAND_INFO> infos;
        for (uint32_t id : kCommands) {
            Addinkit::CCommandInfo info(Resources(), id, kCommandKindMenu, 0, 0, 0, 0);
            infos.push_back(info);
        }
        const HRESULT hr = creator.Install(infos.data(), uint32_t(infos.size()));
        // The captions are released before the result is looked at, so a failed installation frees
        // them too.
        for (COMMAND_INFO& info : infos) pc::CoTaskMemFree(info.pszCaption);
        if (FAILED(hr) || FAILED(InstallMenu(framework))) return E_FAIL;
        auto startup = Service<IPlugInStartup>(framework, IID_IPlugInStartup);
        return startup && SUCCEEDED(startup->LoadAtSystemStartup(&CLSID_manuallink, 1)) ? S_OK : E_FAIL;
    }

    // Takes what the plug-in needs from the host, in order of dependence: the keys, the engine
    // that reads them, then the sources of commands and help requests. A failure returns at once
    // and leaves the earlier steps in place for Close to undo.
    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        // Set before the engine exists, so its first logged text can already find the console.
        viewer_.framework = framework;
        auto registry = Service<ISystemRegistry>(framework, IID_ISystemRegistry);
        if (!registry || FAILED(registry->GetSystemSharedKey(&shared_)) ||
            FAILED(registry->GetUserPlugInDataKey(&CLSID_manuallink, &user_)))
            return E_FAIL;
        // The engine copies the key handles and keeps a reference to viewer_, so the keys must
        // stay open and the viewer alive as long as it exists.
        engine_ = std::make_unique<manuallink::HelpEngine>(shared_, user_, viewer_);
        auto sinks = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
        if (!sinks || FAILED(sinks->RegisterSink(cookie, sink_.get()))) return E_FAIL;
        auto container = Service<pc::IConnectionPointContainer>(framework, pc::IID_IConnectionPointContainer);
        // The host sends its context help requests through this connection point; the cookie is
        // needed to end the connection in Close.
        if (!container || FAILED(container->FindConnectionPoint(IID_IPlugInHelpCallback, helpPoint_.put())) ||
            FAILED(helpPoint_->Advise(static_cast<IPlugInHelpCallback*>(this), &helpCookie_)))
            return E_FAIL;
        return S_OK;
    }

    // Undoes Initialize: first the sources of calls are cut off, then the engine goes, then the
    // keys it was reading.
    HRESULT Close() override {
        if (auto sinks = Service<IFrameCommandSinkServer>(framework_.get(), IID_IFrameCommandSinkServer))
            sinks->UnregisterSink(cookie_);
        // By COM convention a connection point holds a reference to its sink, so without Unadvise
        // the plug-in's count would not reach zero.
        if (helpPoint_ && helpCookie_) helpPoint_->Unadvise(helpCookie_);
        helpPoint_.reset();
        helpCookie_ = 0;
        engine_.reset();
        viewer_.framework = nullptr;
        framework_.reset();
        cookie_ = 0;
        if (shared_) plat::RegCloseKey(shared_);
        if (user_) plat::RegCloseKey(user_);
        // Cleared so that a second Close does not close the same handles again.
        shared_ = user_ = nullptr;
        return S_OK;
    }

    // IDispatch (Imanuallink)
    HRESULT GetIDsOfNames(const pc::OLECHAR* const* names, uint32_t count, pc::DISPID* ids) override {
        return table_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(pc::DISPID id, uint16_t flags, pc::DISPPARAMS* params, pc::VARIANT* result) override {
        return table_.Invoke(id, flags, params, result);
    }

    // IPlugInHelpCallback
    HRESULT OnContextHelp(HWND hwnd, uint32_t topic) override {
        return engine_ ? engine_->HelpContextPopup(hwnd, "", int32_t(topic)) : E_FAIL;
    }

    // Commands
    bool OnCommand(uint32_t id) override {
        if (!engine_) return false;
        switch (id) {
        case 256: engine_->HelpContents(); return true;
        case 257: engine_->HelpReference(); return true;
        case 258: engine_->HelpOverview(); return true;
        case 259: engine_->ConnectTechSupport(); return true;
        case 260: engine_->ConnectWebsite(); return true;
        case 261: engine_->VHDLTutorial(); return true;
        case 262: engine_->VHDLTutorial2(); return true;
        case 263: engine_->HTMLDocumentation(); return true;
        case 264: engine_->HelpOnLineDoc(); return true;
        }
        return false;
    }
    // The plug-in's own commands are always enabled, whether or not their help files exist. Other
    // ids are left to someone else by returning false.
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        for (uint32_t c : kCommands)
            if (c == id) {
                ui->Enable(1);
                return true;
            }
        return false;
    }

private:
    // Private, so the object can only end through Release. The sink is counted separately and may
    // outlive the plug-in, so it must not keep a pointer to it.
    ~ManualLink() { sink_->Unadvise(this); }

    // Contents, On-line Documentation, a separator and the tutorial at the
    // top of the Help menu (a new "&Help" at the end of the bar without one).
    HRESULT InstallMenu(IUnknown* framework) {
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        ComPtr<IFrameMenu> bar, help;
        // Tests the pointer as well as the result, in case the call succeeds without giving a
        // menu.
        if (!menus || FAILED(menus->GetMenu("Default", 0, bar.put())) || !bar) return E_FAIL;
        const int pos = Addinkit::FindMenuPos(bar.get(), "Help");
        if (pos < 0) {
            // Inserting at the current item count puts the new menu after the last one in the bar.
            uint32_t count = 0;
            if (FAILED(menus->CreateMenu(help.put())) || FAILED(bar->GetItemCount(&count)) ||
                FAILED(bar->InsertPopup(count, "&Help", help.get())))
                return E_FAIL;
        } else if (FAILED(bar->GetPopup(uint32_t(pos), help.put())) || !help) {
            return E_FAIL;
        }
        // Each position counts on the insertions before it, and the chain stops at the first
        // failure. A Help menu with items A and B becomes Contents, On-line Documentation,
        // separator, tutorial, A, B.
        if (FAILED(help->InsertCommand(0, Caption(256).c_str(), &CLSID_manuallink, 256)) ||
            FAILED(help->InsertCommand(1, Caption(264).c_str(), &CLSID_manuallink, 264)) ||
            FAILED(help->InsertSeparator(2)) ||
            FAILED(help->InsertCommand(3, Caption(261).c_str(), &CLSID_manuallink, 261)))
            return E_FAIL;
        return menus->SetMenu("Default", 0, bar.get());
    }

    // Starts at 1: the first reference belongs to whoever created the object, and MakeManualLink
    // hands it to its caller.
    uint32_t refs_ = 1;
    ComPtr<IUnknown> framework_;
    uint32_t cookie_ = 0;
    // Obtained in Initialize and closed in Close; the engine only borrows them.
    plat::HKEY shared_ = nullptr, user_ = nullptr;
    ComPtr<Sink> sink_;
    ComPtr<pc::IConnectionPoint> helpPoint_;
    uint32_t helpCookie_ = 0;
    ConsoleViewer viewer_;
    // Declared after viewer_, so it is destroyed first and its reference to the viewer never
    // dangles.
    std::unique_ptr<manuallink::HelpEngine> engine_;
    pc::DispatchTable table_;
};

// Goes through IPlugIn to pick one IUnknown among the bases, the same one QueryInterface returns.
IUnknown* MakeManualLink() { return static_cast<IPlugIn*>(new ManualLink); }

}  // namespace

// The table is static, so the returned pointer stays valid after the call. The count is written by
// hand and has to follow the number of rows.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_manuallink, "manuallink.PlugIn.1", "manuallink Class", MakeManualLink, Resources()},
    };
    *count = 1;
    return classes;
}
