// A plug-in for the desktop session test: its command "Run Script"
// (Scripts menu, Ctrl+R) hands the Perl script named by
// HOSTBRIDGE_TEST_SCRIPT to the desktop's script host, which runs it in
// hdlworks' own process with the frame and its output on the console.
#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"

#include <cstdlib>
#include <string>

namespace {

using namespace hostframe;
using plat::com::ComPtr;

// Differs from the wave plug-in's class id in the last digit of the first group, so one host can
// load both libraries.
constexpr GUID CLSID_Runner{0x5E7B0A12, 0x2C4D, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
// Ties the pieces together: Install registers the command, its menu item and its shortcut under
// this number, and OnCommand compares against it.
constexpr uint32_t ID_RUN = 41001;

// Asks the framework for one of its services. A null framework or a refused query both give an
// empty pointer, so callers test the result instead of an HRESULT; the ComPtr releases the
// reference when it goes out of scope.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// Writes a line to the desktop's console, reached through the connector by class id. Without a
// connector or console the text is dropped silently, so a missing console does not fail the
// caller. The string is allocated here and freed here once Write returns.
void Console(IUnknown* framework, const std::string& text, int32_t kind = 6) {
    auto connector = Service<IFrameConnector>(framework, IID_IFrameConnector);
    ComPtr<IConsoleOutput> console;
    if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                                      reinterpret_cast<void**>(console.put()))))
        return;
    const std::u16string wide = plat::com::AnsiToWide(text);
    BSTR b = plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
    console->Write(b, kind);
    plat::com::SysFreeString(b);
}

// Supplies the three IUnknown methods by passing them to the base class's Internal versions; the
// dispatching itself is inherited.
class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

// The plug-in object. It is not registered for commands itself: a separate Sink is, and passes
// them on to OnCommand between Initialize and Close.
class Runner final : public plat::com::ComBase<IPlugIn>, public Addinkit::ICommandSinkEntry {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IPlugIn, out); }

    HRESULT Install(IUnknown* framework, uint32_t) override {
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        auto startup = Service<IPlugInStartup>(framework, IID_IPlugInStartup);
        // All three services are needed, so this check comes before anything is created and a
        // failure here leaves nothing half registered.
        if (!commands || !menus || !startup) return E_FAIL;
        ComPtr<IFrameCommand> command;
        if (FAILED(commands->CreateCommand(command.put()))) return E_FAIL;
        command->SetKind(kCommandKindMenu);
        command->SetDescription("Runs the test script in the host");
        if (FAILED(commands->RegisterCommand(&CLSID_Runner, ID_RUN, command.get()))) return E_FAIL;
        ComPtr<IFrameMenu> bar, popup;
        if (FAILED(menus->GetMenu("Default", 0, bar.put())) || FAILED(menus->CreateMenu(popup.put()))) return E_FAIL;
        // The command is already registered under the same class id and number, which is how the
        // item finds it. Position 0 here and in InsertPopup puts the item first in its menu and
        // the menu first on the bar, where the desktop test clicks.
        popup->InsertCommand(0, "&Run Script\tCtrl+R", &CLSID_Runner, ID_RUN);
        if (FAILED(bar->InsertPopup(0, "&Scripts", popup.get()))) return E_FAIL;
        // Key code in the low 16 bits, modifier above them: 'R' is 0x52 and 2 stands for Ctrl,
        // which gives 0x20052. It has to agree with the Ctrl+R shown in the menu text.
        const uint32_t key = 'R' | (2u << 16);
        commands->AssignShortcut(&CLSID_Runner, ID_RUN, &key);
        return startup->LoadAtSystemStartup(&CLSID_Runner, 1);
    }

    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        sink_ = ComPtr<Sink>(new Sink);
        // The sink gets its receiver before it is registered, so a command that arrives straight
        // after registration already has somewhere to go.
        sink_->Advise(this);
        auto sinks = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
        if (!sinks || FAILED(sinks->RegisterSink(cookie, sink_.get()))) return E_FAIL;
        // Printed last on purpose: the desktop test waits for this text before it clicks, so the
        // sink must be in place by then.
        Console(framework, "Script runner started");
        return S_OK;
    }

    // Reverses Initialize: first the framework stops sending, then the sink drops its pointer to
    // this object, then both references go. framework_ is still needed for the first step, so it
    // is reset last.
    HRESULT Close() override {
        if (auto sinks = Service<IFrameCommandSinkServer>(framework_.get(), IID_IFrameCommandSinkServer))
            sinks->UnregisterSink(cookie_);
        if (sink_) sink_->Unadvise(this);
        sink_.reset();
        framework_.reset();
        return S_OK;
    }

    // Returns true once the id matches, even when the script could not run, because the command
    // has been dealt with; other ids return false. RunScriptFile comes back after the script has
    // ended, so a script that loops keeps this call open until it is stopped.
    bool OnCommand(uint32_t id) override {
        if (id != ID_RUN) return false;
        const char* script = std::getenv("HOSTBRIDGE_TEST_SCRIPT");
        auto host = Service<IFrameScriptHost>(framework_.get(), IID_IFrameScriptHost);
        if (!script || !host) {
            Console(framework_.get(), "No script to run", 1);
            return true;
        }
        const std::u16string file = plat::com::AnsiToWide(script);
        // An unset variable gives empty arguments, as constructing text from a null pointer would
        // not be valid; the script name is checked for null above.
        const std::u16string args = plat::com::AnsiToWide(std::getenv("HOSTBRIDGE_TEST_ARGS") ?: "");
        BSTR f = plat::com::SysAllocStringLen(file.data(), uint32_t(file.size()));
        BSTR a = plat::com::SysAllocStringLen(args.data(), uint32_t(args.size()));
        const HRESULT hr = host->RunScriptFile(f, a, 0, 0);
        plat::com::SysFreeString(f);
        plat::com::SysFreeString(a);
        // Stays -1 if the host does not fill it in, so a missing status cannot pass for success.
        // The number is reported only when the run itself succeeded.
        int32_t status = -1;
        host->GetLastExitStatus(&status);
        Console(framework_.get(), SUCCEEDED(hr) ? "Script ended with status " + std::to_string(status)
                                                : std::string("Script did not run"));
        return true;
    }
    bool OnUpdateCommandUI(uint32_t, IFrameUpdateCommandUI*) override { return false; }

private:
    ComPtr<IUnknown> framework_;
    uint32_t cookie_ = 0;
    ComPtr<Sink> sink_;
};

IUnknown* MakeRunner() {
    IUnknown* u = nullptr;
    (new Runner)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

// C linkage keeps the name unmangled so the host can look it up in the library. The table is
// static because the host reads it after this function has returned.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_Runner, "HostbridgeTest.Runner.1", "Script Runner", MakeRunner, nullptr},
    };
    *count = 1;
    return classes;
}
