// The waveform editor's document plug-in for hdlworks: event streams and
// .sbw documents open in a document window with the names, timers and
// signals panes; the Waveform menu chooses the mouse mode and zooms, Edit
// undoes and redoes.  A window follows the simulator plug-in's simulation
// (IRuncoreEventSink) and takes signals from the structure explorer's
// calls.  Built as a MODULE into the program's plugins folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "hostframe/simulator.h"
#include "platform/connpoint.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "platform_window/resources.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "tracepad/doc.h"
#include "tracepad/docquery.h"
#include "tracepad/panes/docwindow.h"
#include "tracepad/panes/svmodes.h"

// Built with TRACEPAD_GRID_WINDOW, the documents open in the signal grid
// view (the grid beside the panes) instead of the names column.
#if defined(TRACEPAD_GRID_WINDOW)
#include "tracepad/grid/docwindow.h"
using DocWindow = tpad::grid::KGridDocWindow;
// ID_PROPERTIES is the plug-in's number, and OnCommand sends this one to the window in its place.
// It has to be chosen together with DocWindow, because each window class comes with its own set of
// command constants.
constexpr uint32_t kWindowProperties = tpad::grid::cmd::kProperties;
#else
using DocWindow = tpad::KWaveDocWindow;
constexpr uint32_t kWindowProperties = tpad::cmd::kProperties;
#endif
#include "tracepad/shell/export.h"
#include "tracepad/shell/listform.h"
#include "tracepad/shell/wfv.h"
#include "commands.h"

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;

// The one identity of the plug-in towards the host: the class table, the templates, commands,
// toolbars, menu entries and shortcuts are all registered under it, and NewWindow and
// OpenWithDialog ask for it when they want another window. These uses must agree, or the host
// cannot lead a command back here.
constexpr GUID CLSID_Waveform{0x1BA31C1E, 0x4C7C, 0x11D2, {0x8A, 0x46, 0x00, 0x40, 0x05, 0x5B, 0x6D, 0xCA}};
// Template identifiers: waveform documents, test vectors and list files
// through the host's converters, event streams and old waveform files.
constexpr uint32_t kTemplateWaveform = 0, kTemplateVectors = 1, kTemplateList = 2, kTemplateStream = 3;
using namespace tpad::plugin;

// The module is built at the first call and kept until the process ends. The class table and the
// command registration both receive this pointer, so it must not be deleted while the host can
// still use it.
const pw::Module* Resources() {
    static pw::Module* module = [] {
        auto* m = new pw::Module("tracepad_plugin");
        for (const CommandText& c : kCommandTexts) m->AddString(c.id, c.text);
        return m;
    }();
    return module;
}

// The result code is dropped on purpose of the return type: an empty pointer means that the
// framework is null or lacks the service, and callers test for that. The returned pointer owns the
// reference it got from QueryInterface.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// Output is best effort. When the framework, its connector or the console plug-in is not there,
// the text is dropped without an error, so callers need no check of their own. In this code
// failures go out with kind 1.
void Console(IUnknown* framework, const std::string& text, int32_t kind) {
    ComPtr<IFrameConnector> connector = Service<IFrameConnector>(framework, IID_IFrameConnector);
    ComPtr<IConsoleOutput> console;
    if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                                      reinterpret_cast<void**>(console.put()))))
        return;
    const std::u16string wide = plat::com::AnsiToWide(text);
    // The string stays ours during the call and is freed after Write returns. The length is passed
    // explicitly, so the text does not depend on a terminator.
    BSTR b = plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
    console->Write(b, kind);
    plat::com::SysFreeString(b);
}

// Takes ownership of b: it is freed here after the conversion, so a caller must neither free it
// nor use it again. A null string gives an empty result.
std::string FromBstr(BSTR b) {
    std::string s = b ? plat::com::WideToAnsi(b) : std::string();
    plat::com::SysFreeString(b);
    return s;
}

// The document's view of the simulator plug-in, which also gives the
// traced signals' port modes.
class SimulatorLink final : public tpad::ISimulator, public tpad::IDesignBrowser {
public:
    // An empty pointer cuts the link. The document may go on holding the address of this object,
    // and the queries below then give their fallback answers.
    void Set(ComPtr<IFrameSimulator> sim) { sim_ = std::move(sim); }
    IFrameSimulator* Get() const { return sim_.get(); }
    // The state starts as kSimNone, so the link counts as ready only when a simulator is set, the
    // call succeeds and it reports some other state.
    bool IsReady() override {
        uint32_t state = kSimNone;
        return sim_ && SUCCEEDED(sim_->GetState(&state)) && state != kSimNone;
    }
    // Both numbers start at zero and the call's result is not looked at, so without a simulator
    // the answer is time 0.
    tpad::KTimeStamp GetTime() override {
        int64_t t = 0;
        int32_t d = 0;
        if (sim_) sim_->GetTime(&t, &d);
        return {t, uint32_t(d)};
    }
    std::string GetResultsPath() override {
        BSTR b = nullptr;
        return sim_ && SUCCEEDED(sim_->GetResultsPath(&b)) ? FromBstr(b) : std::string();
    }
    // Only S_OK counts as an answer. A success code such as S_FALSE takes the empty path too, and
    // the string is freed there as well because the call may have filled it.
    std::string GetTypeInfo(const std::string& name) override {
        BSTR b = nullptr;
        if (!sim_ || sim_->GetTypeInfo(name.c_str(), &b) != S_OK) {
            plat::com::SysFreeString(b);
            return {};
        }
        return FromBstr(b);
    }
    // Has three answers: 1 when the simulator knows the name, 0 when it answers with a success
    // code other than S_OK, and -1 when there is no simulator or the call fails. S_FALSE thus
    // gives 0 and E_FAIL gives -1. The type text itself is not wanted and is freed at once.
    int FindSignal(const std::string& name) override {
        if (!sim_) return -1;
        BSTR b = nullptr;
        const HRESULT hr = sim_->GetTypeInfo(name.c_str(), &b);
        plat::com::SysFreeString(b);
        return hr == S_OK ? 1 : FAILED(hr) ? -1 : 0;
    }
    std::string GetDesignName() override { return {}; }
    // Answers 0 without a simulator and for a name it does not answer with S_OK, so 0 cannot be
    // told apart from a mode that is itself 0.
    int GetMode(const std::string& name) override {
        int32_t mode = 0;
        return sim_ && sim_->GetMode(name.c_str(), &mode) == S_OK ? mode : 0;
    }

private:
    ComPtr<IFrameSimulator> sim_;
};

// Untitled documents are numbered across the windows of the process.
int g_untitled = 0;
// Windows initialized and not closed.
int g_initialized = 0;

// The object that the host holds as this window's command sink. It has its own reference count,
// apart from the Document's; Initialize advises the Document to it and Close takes the Document
// off again, so that no commands are led to a closed window.
class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

// The document path a test-vector file takes: its extension becomes ".sbw"
// when it is ".osv", ".lst" or ".wfv" (lower case only).
std::string VectorsDocumentPath(const std::string& path) {
    // The comparison and the cut both count on extensions of exactly four characters. "run.osv"
    // gives "run.sbw", while "RUN.OSV" and a bare ".osv" come back unchanged, the latter because
    // something must stand before the extension.
    for (const char* ext : {".osv", ".lst", ".wfv"})
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ext) == 0) return path.substr(0, path.size() - 4) + ".sbw";
    return path;
}

// Where the testbench generator's templates are when the data folder has
// none: installed beside the plug-in, else the source tree's.
std::string TemplateFolder() {
    // The address of this function identifies the plug-in's own module, so the search starts from
    // the plug-in's folder and not from the host program's. From /opt/x/lib/hdlworks/plugins the
    // three steps up lead to /opt/x/share/hdlworks/benchmaker.
    const std::filesystem::path installed = plat::ModuleDirectoryOf(reinterpret_cast<const void*>(&TemplateFolder)) /
                                            "../../../share/hdlworks/benchmaker";
    // With an error code the test does not throw: a folder that is missing or cannot be read
    // counts as not installed, and the fallback below is taken.
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal().string();
#ifdef BENCHMAKER_SOURCE_TEMPLATES
    return BENCHMAKER_SOURCE_TEMPLATES;
#else
    return {};
#endif
}

// One object stands for one document window. Install only registers things with the host and uses
// no member. A window's life runs through Initialize, then New or Open, which hand a KDoc to
// Adopt, and ends with Close. The object is reference counted; the command sink entry and the
// document host are used through plain pointers and cannot be had from QueryInterface.
class Document final : public IPlugIn,
                       public IPlugInDocument,
                       public plat::com::IConnectionPointContainer,
                       public IRuncoreEventSink,
                       public IStructureExplorer,
                       public IStimManClient,
                       public Addinkit::ICommandSinkEntry,
                       public tpad::IDocHost {
public:
    Document() { point_ = plat::com::ConnectionPoint::Make(IID_IPlugInDocumentEventSink, this); }
    // FindConnectionPoint hands out counted references, so the point can outlive the document. It
    // is cleared here because it was made with a pointer to this object.
    ~Document() { point_->Clear(); }

    // The class has several COM bases, each at its own address, so each identifier needs its own
    // cast before the pointer goes into the untyped out parameter. IUnknown has to give the same
    // pointer at every request, here the IPlugIn one, because COM compares objects by it.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == plat::com::IID_IUnknown || iid == IID_IPlugIn)
            *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_IPlugInDocument)
            *out = static_cast<IPlugInDocument*>(this);
        else if (iid == plat::com::IID_IConnectionPointContainer)
            *out = static_cast<plat::com::IConnectionPointContainer*>(this);
        else if (iid == IID_IRuncoreEventSink)
            *out = static_cast<IRuncoreEventSink*>(this);
        else if (iid == IID_IStructureExplorer)
            *out = static_cast<IStructureExplorer*>(this);
        else if (iid == IID_IStimManClient)
            *out = static_cast<IStimManClient*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    // The count is copied to a local before the delete, since no member may be read afterwards.
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IPlugIn
    HRESULT Install(IUnknown* framework, uint32_t) override {
        // All four services are asked for before anything is registered, so a host that lacks one
        // of them is left untouched.
        auto templates = Service<IFrameDocTemplateServer>(framework, IID_IFrameDocTemplateServer);
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        auto toolbars = Service<IFrameToolbarServer>(framework, IID_IFrameToolbarServer);
        if (!templates || !menus || !commands || !toolbars) return E_FAIL;
        // Templates, in the order of their identifiers.
        uint32_t id = 0;
        // New and Open compare template numbers with the kTemplate constants, which follow from
        // this order: 0 for .sbw, 1 for .osv, 2 for .lst and 3 for .evs. A template put in between
        // would shift the ones after it, so a new one belongs at the end with a constant of its
        // own. The number returned in id is not read.
        if (FAILED(templates->RegisterDocTemplate(&CLSID_Waveform, "Waveform File", "Waveform Files (*.sbw)", ".sbw",
                                                  &id)) ||
            FAILED(templates->RegisterDocTemplate(&CLSID_Waveform, "Ostrel Test Vector", "Ostrel Test Vectors (*.osv)",
                                                  ".osv", &id)) ||
            FAILED(templates->RegisterDocTemplate(&CLSID_Waveform, "List file", "List Files (*.lst)", ".lst", &id)) ||
            FAILED(templates->RegisterDocTemplate(&CLSID_Waveform, "Event Stream", "Event Streams (*.evs)", ".evs",
                                                  &id)))
            return E_FAIL;
        // Commands, category by category.
        Addinkit::CCommandCreator creator;
        creator.m_pCommandServer = commands;
        creator.m_pClsid = &CLSID_Waveform;
        for (const CommandCategory& category : kCommandCategories) {
            for (uint32_t cmd : category.ids) {
                Addinkit::CCommandInfo info(Resources(), cmd, kCommandKindMenu, 0, 0, 0, 0);
                ComPtr<IFrameCommand> command;
                HRESULT hr = creator.CreateInstance(&info, command.put());
                // The caption was allocated for the info object and is freed by hand. This stands
                // before the test of hr, so that a failed creation does not leak it.
                plat::com::CoTaskMemFree(info.pszCaption);
                if (FAILED(hr)) return hr;
                command->SetCategory(category.name);
                if (FAILED(hr = creator.RegisterCommand(cmd, command.get()))) return hr;
            }
        }
        // The second toolbar's Open and Save are this plug-in's too.
        for (uint32_t cmd : {ID_FILE_OPEN, ID_FILE_SAVE}) {
            Addinkit::CCommandInfo info(Resources(), cmd, kCommandKindMenu, 0, 0, 0, 0);
            ComPtr<IFrameCommand> command;
            HRESULT hr = creator.CreateInstance(&info, command.put());
            plat::com::CoTaskMemFree(info.pszCaption);
            // hr holds the result of whichever of the two steps failed. No category is set for
            // these two, unlike the commands above.
            if (FAILED(hr) || FAILED(hr = creator.RegisterCommand(cmd, command.get()))) return FAILED(hr) ? hr : E_FAIL;
        }
        // Toolbars: registered, shown by name.  Their buttons have no
        // pictures yet, so as text they would not fit the frame: both start
        // hidden.
        if (FAILED(toolbars->RegisterToolbar(&CLSID_Waveform, kToolbarDocked, kToolbar1, std::size(kToolbar1))) ||
            FAILED(toolbars->RegisterToolbar(&CLSID_Waveform, kToolbarUndocked, kToolbar2, std::size(kToolbar2))))
            return E_FAIL;
        toolbars->ShowToolbar(kToolbarDocked, 0);
        toolbars->ShowToolbar(kToolbarUndocked, 0);
        // Menus: File > New > Waveform, then Edit and Waveform after File.
        ComPtr<IFrameMenu> bar, edit, wave, file, fileNew;
        if (FAILED(menus->GetMenu("Default", 0, bar.put())) || FAILED(menus->CreateMenu(edit.put())) ||
            FAILED(menus->CreateMenu(wave.put())))
            return E_FAIL;
        // Without a File menu in the bar only the New > Waveform entry is left out; the Edit and
        // Waveform menus are still added.
        if (int pos = Addinkit::FindMenuPos(bar.get(), "File");
            pos >= 0 && SUCCEEDED(bar->GetPopup(uint32_t(pos), file.put())) && file) {
            if (int n = Addinkit::FindMenuPos(file.get(), "New"); n >= 0) file->GetPopup(uint32_t(n), fileNew.put());
            // A New submenu that is already there is reused. Otherwise one is made and put at the
            // top of File.
            if (!fileNew && SUCCEEDED(menus->CreateMenu(fileNew.put()))) file->InsertPopup(0, "&New", fileNew.get());
            if (fileNew) {
                // The number of items is also the position behind the last one: with three entries
                // at 0 to 2 the command goes in at 3.
                uint32_t count = 0;
                fileNew->GetItemCount(&count);
                fileNew->InsertCommand(count, "&Waveform", &CLSID_Waveform, ID_NEW_WAVEFORM);
            }
        }
        int e = 0;
        // The first entry spells out std::pair and so fixes the element type, which lets the
        // others be plain braces. It must keep doing so if the list is reordered.
        for (auto [text, cmd] : {std::pair{"&Undo\tCtrl+Z", ID_UNDO},
                                 {"&Redo\tCtrl+Y", ID_REDO},
                                 {"Cu&t\tCtrl+X", ID_CUT},
                                 {"&Copy\tCtrl+C", ID_COPY},
                                 {"&Delete", ID_DELETE},
                                 {"&Find...", ID_FIND},
                                 {"&Go to...", ID_GOTO},
                                 {"P&roperties...", ID_PROPERTIES}})
            edit->InsertCommand(e++, text, &CLSID_Waveform, cmd);
        // Commands and separators share this counter, because a separator takes up a position as
        // well.
        int i = 0;
        for (const MenuEntry& m : kWaveformMenu) {
            if (m.caption)
                wave->InsertCommand(i++, m.caption, &CLSID_Waveform, m.id);
            else
                wave->InsertSeparator(i++);
        }
        // After File: Edit, then Waveform.
        bar->InsertPopup(1, "&Edit", edit.get());
        // The positions build on each other: Edit is put in at 1 first, so that 2 is the place
        // right behind it.
        bar->InsertPopup(2, "&Waveform", wave.get());
        // The letter stands in the lower half of the value and 2 in the upper half: 'Z' is 0x5A,
        // which makes undo 0x2005A. The "Ctrl+Z" in the menu captions is only text, so a changed
        // shortcut has to be changed in both places.
        const uint32_t undo = 'Z' | (2u << 16), redo = 'Y' | (2u << 16);
        commands->AssignShortcut(&CLSID_Waveform, ID_UNDO, &undo);
        commands->AssignShortcut(&CLSID_Waveform, ID_REDO, &redo);
        const uint32_t copy = 'C' | (2u << 16), cut = 'X' | (2u << 16);
        commands->AssignShortcut(&CLSID_Waveform, ID_COPY, &copy);
        commands->AssignShortcut(&CLSID_Waveform, ID_CUT, &cut);
        return S_OK;
    }
    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        // The list-file converter stands in for the host's while windows live.
        if (g_initialized++ == 0) tpad::RegisterListformConverter();
        // Set directly after the counter went up, ahead of the steps that can fail. Close then
        // takes the counter down again even for a window whose Initialize ended early.
        initialized_ = true;
        // Kept until Close, since the console, the host variables, the dialogs' follow-up calls
        // and the simulator link all look up their services through it.
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        sink_ = ComPtr<Sink>(new Sink);
        // The document is advised before the sink is registered, so the first command the host
        // sends already finds its receiver.
        sink_->Advise(this);
        auto sinks = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
        if (!sinks || FAILED(sinks->RegisterSink(cookie, sink_.get()))) return E_FAIL;
        // The host creates the window from the class name in the description, so the class must be
        // registered before CreateDockedWindow.
        DocWindow::RegisterClass();
        auto windows = Service<IFrameWindowServer>(framework, IID_IFrameWindowServer);
        PlugInWindowDesc desc{DocWindow::kClassName, pw::WS_CHILD | pw::WS_VISIBLE, 0};
        if (!windows || FAILED(windows->CreateDockedWindow(cookie, &desc, nullptr, nullptr, window_.put())))
            return E_FAIL;
        pw::HWND h = 0;
        window_->GetWindowHandle(&h);
        // The host returns only its own window object. The C++ view is found again from the
        // handle, and the dynamic cast gives null when the handle belongs to another kind of
        // window, which makes Initialize fail.
        view_ = dynamic_cast<DocWindow*>(pw::TheDesktop().FromHandle(h));
        return view_ ? S_OK : E_FAIL;
    }
    // The order matters. The simulator is unhooked while the document still exists, because the
    // document holds a pointer to link_. The window goes before the document it shows. The
    // framework goes last, as the sink is unregistered through it. A repeated call finds the
    // members empty and the flag cleared, so the counter is taken down once per window.
    HRESULT Close() override {
        if (initialized_ && --g_initialized == 0) tpad::UnregisterListformConverter();
        initialized_ = false;
        ConnectSimulator(false);
        if (window_) window_->Destroy();
        window_.reset();
        view_ = nullptr;
        if (auto sinks = Service<IFrameCommandSinkServer>(framework_.get(), IID_IFrameCommandSinkServer))
            sinks->UnregisterSink(cookie_);
        if (sink_) sink_->Unadvise(this);
        sink_.reset();
        doc_.reset();
        framework_.reset();
        return S_OK;
    }

    // IPlugInDocument
    HRESULT New(uint32_t templateId, const char* command) override {
        if (templateId != 0) return Open(templateId, nullptr, nullptr, command);
        // The document gets this object as its host and reports back through UpdateAllViews,
        // OnModified, Report and IsQuietMode.
        auto doc = std::make_unique<tpad::KDoc>(this);
        // The counter goes up before use and is not taken down when a window closes, so the first
        // title is "Waveform Editor 1" and a number is not used twice in one run. Adopt shows this
        // title, as there is no path.
        doc->SetTitle(fmt::format("Waveform Editor {}", ++g_untitled));
        Adopt(std::move(doc), {});
        Addinkit::CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchNewDocEvent(templateId);
        return S_OK;
    }
    HRESULT Open(uint32_t templateId, const char* path, const char* ext, const char* command) override {
        if (!path) return New(templateId, command);
        // The file is read into a document of its own, which replaces the current one only in
        // Adopt. A failed open therefore leaves the window's present document as it was.
        auto doc = std::make_unique<tpad::KDoc>(this);
        // shown becomes path_ and the caption. It starts as the given path and changes only for
        // converted files.
        std::string error, shown = path;
        bool ok = false;
        switch (templateId) {
        case kTemplateWaveform: ok = doc->OnOpenDocument(path, &error); break;
        case kTemplateStream:
            // This template serves two formats, and the path decides which reader is used.
            ok = tpad::IsWfvPath(path) ? tpad::OpenWfvDocument(*doc, path, &error) : doc->OnOpenDocument(path, &error);
            break;
        case kTemplateVectors:
        case kTemplateList: {
            // The host's converter writes a waveform file that opens instead.
            const std::string temp = doc->NewTempFileName();
            std::string message;
            const HRESULT hr = tpad::ConvertWithConverter(
                templateId == kTemplateList ? tpad::CLSID_ListformConverter : tpad::CLSID_OstrelConverter, path, temp,
                message);
            // The converter's message is written here while error stays empty, so the general line
            // further down is not added to it. The user still gets the "Invalid File Format"
            // report.
            if (FAILED(hr)) {
                if (!message.empty()) Console(framework_.get(), message, 1);
                break;
            }
            ok = doc->OnOpenDocument(temp, &error);
            // A list file goes on under the name of its temporary waveform file. Test vectors take
            // the name beside their source: "run.osv" is shown as "run.sbw", and that is also
            // where SaveWithDialog will write.
            shown = templateId == kTemplateList ? temp : VectorsDocumentPath(path);
            break;
        }
        default: break;
        }
        if (!ok) {
            if (!error.empty()) Console(framework_.get(), std::string("Cannot open ") + path + ": " + error, 1);
            // The reason goes to the console above; the user gets this short report. An unknown
            // template number ends here too, because ok stays false.
            ReportError(fmt::format("Invalid File Format {}", path));
            return E_FAIL;
        }
        Adopt(std::move(doc), shown);
        // The event carries the path that was asked for, not the converted one in path_, and is
        // sent after Adopt so that listeners find the document in place.
        Addinkit::CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchOpenDocEvent(templateId, path, ext);
        return S_OK;
    }
    HRESULT Save(const char* path) override {
        std::string error;
        // The tests run from left to right, so a missing document or path is caught before
        // OnSaveDocument is called. error is then empty and the console line ends after the colon.
        if (!doc_ || !path || !doc_->OnSaveDocument(path, &error)) {
            Console(framework_.get(), std::string("Cannot save ") + (path ? path : "") + ": " + error, 1);
            return E_FAIL;
        }
        // path_ changes only after a successful save, and before SetModified, whose event passes
        // path_ on to the listeners.
        path_ = path;
        SetModified(false);
        Addinkit::CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchSavedDocEvent(path, nullptr);
        return S_OK;
    }
    HRESULT Activate() override { return window_ ? window_->Activate() : E_FAIL; }
    HRESULT GetTemplate(uint32_t* id) override {
        if (!id) return E_POINTER;
        *id = 0;
        return S_OK;
    }
    HRESULT ChangeTemplate(uint32_t) override { return E_NOTIMPL; }
    HRESULT IsModified(int32_t* modified) override {
        if (!modified) return E_POINTER;
        *modified = modified_;
        return S_OK;
    }
    HRESULT Reload() override { return E_NOTIMPL; }
    HRESULT ExecuteCommandString(const char*) override { return E_NOTIMPL; }
    HRESULT GetPathName(char* buffer, int32_t size) override {
        if (!buffer || size <= 0) return E_INVALIDARG;
        // Writes at most size - 1 characters and a terminator, so a longer path is cut short: with
        // size 4, "/a/b.sbw" gives "/a/". An untitled document gives an empty string.
        std::snprintf(buffer, size_t(size), "%s", path_.c_str());
        return S_OK;
    }
    HRESULT GetExtendedIdentifier(char*, int32_t) override { return E_NOTIMPL; }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(const GUID& iid, plat::com::IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IPlugInDocumentEventSink) return plat::com::CONNECT_E_NOCONNECTION;
        *out = point_.get();
        // The reference belongs to the caller, who releases it; point_ keeps its own.
        point_->AddRef();
        return S_OK;
    }

    // Commands.  A command this window has no handler for is disabled and
    // refused (the command table is the editor's whole; a window shows only
    // some of it).
    bool OnCommand(uint32_t id) override {
        if (!doc_ || !view_) return false;
        // The state that greys out a menu entry also guards its execution, so a shortcut or
        // toolbar button cannot start a command that is disabled at that moment.
        const std::optional<CommandState> state = UpdateState(id);
        if (!state || !state->enabled) return false;
        // Cases that break go on to the update of the modified state and the view below. Export,
        // New, Open and Save return directly, as they open other windows or report their results
        // themselves.
        switch (id) {
        case ID_UNDO: doc_->Undo(); break;
        case ID_REDO: doc_->Redo(); break;
        case ID_EXPORT: Export(); return true;
        case ID_NEW_WAVEFORM: NewWindow(); return true;
        case ID_FILE_OPEN: OpenWithDialog(); return true;
        case ID_FILE_SAVE: SaveWithDialog(); return true;
        case ID_CONNECT_SIMULATOR: DesignInfo()->ToggleSimulatorLink(); break;
        case ID_ZOOM_IN:
        case ID_ZOOM_OUT: {
            tpad::INavigatorSV& nav = view_->Navigator();
            // Both directions zoom about the middle of the visible span: with origin 100 and width
            // 40 the fixed time is 120.
            const int64_t centre = nav.GetOrigin() + nav.GetWidth() / 2;
            if (id == ID_ZOOM_IN)
                nav.ZoomIn(centre);
            else
                nav.ZoomOut(centre);
            break;
        }
        // Cut, copy, delete and properties are sent under the window's own constants, while the
        // default case passes the number through unchanged.
        case ID_CUT: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kCut, 0); break;
        case ID_COPY: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kCopy, 0); break;
        case ID_DELETE: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kDelete, 0); break;
        case ID_PROPERTIES: view_->SendMessage(pw::WM_COMMAND, kWindowProperties, 0); break;
        default:
            // The window's own commands (cut, copy, delete, find, go to),
            // else the pane's modes.
            view_->SendMessage(pw::WM_COMMAND, id, 0);
            break;
        }
        // The flag is read from the document after the command, so undo and redo can change it
        // either way. SetModified sends an event only when it differs from the last known value.
        SetModified(doc_->IsModified());
        view_->Refresh();
        return true;
    }
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        if (!doc_ || !view_) return false;
        const std::optional<CommandState> state = UpdateState(id);
        // A command without a state is shown disabled. The call still returns true, so the host
        // takes the answer as given.
        ui->Enable(state && state->enabled);
        ui->SetCheck(state && state->checked ? 1 : 0);
        return true;
    }
    // The defaults mean available and unchecked, so a plain return of a fresh state enables the
    // command.
    struct CommandState {
        bool enabled = true, checked = false;
    };
    // A command's state in this window; none when nothing here handles it.
    std::optional<CommandState> UpdateState(uint32_t id) {
        // The search goes from the plug-in's own commands to those of the window built in, then to
        // the mouse modes. The first place that knows the number decides, and an empty result
        // makes OnCommand refuse it.
        CommandState s;
        switch (id) {
        case ID_UNDO: s.enabled = doc_->CanUndo(); return s;
        case ID_REDO: s.enabled = doc_->CanRedo(); return s;
        case ID_ZOOM_IN: s.enabled = view_->Navigator().CanZoomIn(); return s;
        case ID_ZOOM_OUT: s.enabled = view_->Navigator().CanZoomOut(); return s;
        case ID_NEW_WAVEFORM:
        case ID_FILE_OPEN:
        case ID_FILE_SAVE: return s;
        case ID_CONNECT_SIMULATOR: s.checked = DesignInfo()->IsSimulatorLinked(); return s;
        case ID_EXPORT: {
            bool any = false;
            // Export needs at least one row and at least one signal that is not a copy of another;
            // a document with copies alone leaves it disabled.
            for (const auto& [sid, r] : doc_->Signals()) any = any || !r->IsCopy();
            s.enabled = doc_->GetRowCount() > 0 && any;
            return s;
        }
        default: break;
        }
#if defined(TRACEPAD_GRID_WINDOW)
        // The grid view answers the editor's commands by the same numbers.
        if (tpad::grid::KView* v = view_->View(); v && v->UpdateCommand(id, s.enabled, s.checked)) return s;
#else
        switch (id) {
        case ID_CUT:
        case ID_DELETE: s.enabled = view_->SignalsPane() && tpad::CanDeleteRange(*view_->SignalsPane()); return s;
        case ID_COPY: {
            // The selection is fetched afresh at each query, so copying is available exactly while
            // the pane reports a range that is not empty.
            tpad::KWVFRect range;
            if (view_->SignalsPane()) view_->SignalsPane()->GetSelectionRange(range);
            s.enabled = !range.IsEmpty();
            return s;
        }
        case ID_FIND:
        case ID_GOTO:
        case ID_PROPERTIES: return s;
        default: break;
        }
#endif
        // The pane's modes: a mode's own command, or one the current mode takes.
        if (tpad::KSignalsView* pane = view_->SignalsPane()) {
            tpad::KCmdUI cmdUi;
            cmdUi.id = id;
            // The current mode gets the first word, and its enabled and checked marks are taken
            // over as they are.
            if (pane->Modes().RouteUpdate(cmdUi)) {
                s.enabled = cmdUi.enabled;
                s.checked = cmdUi.checked;
                return s;
            }
            // The commands that switch modes stay available even when no mode claimed them above,
            // since otherwise they would be refused by OnCommand.
            for (uint32_t mode : {tpad::cmd::kSelectMode, tpad::cmd::kZoomMode, tpad::cmd::kMeasurementMode,
                                  tpad::cmd::kEditMode})
                if (id == mode) return s;
        }
        return std::nullopt;
    }

    // IRuncoreEventSink: the simulator's notifications.
    HRESULT SimEvent1() override {
        // The document takes in the new simulation data first, and only then does the view scroll
        // to the latest time, so the refresh draws data that is already there.
        if (tpad::KDoc* d = DesignInfo()) d->OnSimulationAdvanced();
        FollowEnd();
        return S_OK;
    }
    HRESULT SimEvent2() override { return S_OK; }
    HRESULT SimEvent3() override { return S_OK; }
    HRESULT SimEvent4() override {
        if (tpad::KDoc* d = DesignInfo()) d->LinkSimulation();
        return S_OK;
    }
    HRESULT SimEvent5() override { return S_OK; }
    HRESULT SimEvent6() override { return S_OK; }
    HRESULT SimEvent7() override {
        // The document drops its simulation link, and the view is redrawn to show the state
        // without it. SimEvent8 is handled in the same way.
        if (tpad::KDoc* d = DesignInfo()) d->UnlinkSimulation();
        if (view_) view_->Refresh();
        return S_OK;
    }
    HRESULT SimEvent8() override { return SimEvent7(); }
    HRESULT SimEvent9(int32_t, int32_t, int32_t, const char* name, int32_t) override {
        if (tpad::KDoc* d = DesignInfo(); d && name) d->OnSignalChanged(name);
        return S_OK;
    }
    HRESULT SimEvent10(const char* name) override {
        if (tpad::KDoc* d = DesignInfo(); d && name) d->UpdateStimulatorText(name);
        return S_OK;
    }
    HRESULT SimEvent11(int32_t) override { return S_OK; }
    HRESULT SimEvent12(const char* name, const char* text) override {
        if (tpad::KDoc* d = DesignInfo(); d && name && text) d->BindSignalHandles(name, text);
        return S_OK;
    }
    HRESULT SimEvent13(int32_t, int32_t) override { return S_OK; }

    // IStimManClient: the stimulus manager's questions.
    HRESULT StimEvent1(int32_t, int32_t) override { return S_OK; }
    HRESULT StimEvent2(const char* name) override {
        // FindSignal returns 0 for a name the document does not have, and that becomes a failure
        // code here.
        return doc_ && name && doc_->FindSignal(name) != 0 ? S_OK : E_FAIL;
    }
    HRESULT StimEvent3(const char* name, char** file) override {
        if (!file) return E_POINTER;
        // Without a document or a name the path is empty, and the caller still gets S_OK with an
        // empty string. The buffer comes from the COM task allocator and passes to the caller, who
        // frees it; the extra byte holds the terminator.
        const std::string path = doc_ && name ? doc_->SaveSignalToTempFile(name) : std::string();
        *file = static_cast<char*>(plat::com::CoTaskMemAlloc(path.size() + 1));
        if (!*file) return E_FAIL;
        std::memcpy(*file, path.c_str(), path.size() + 1);
        return S_OK;
    }
    HRESULT StimEvent4() override { return S_OK; }
    HRESULT StimEvent5(int32_t) override { return S_OK; }
    HRESULT StimEvent6(const char* name) override { return SimEvent10(name); }
    HRESULT StimEvent7(const char* name) override { return SimEvent10(name); }

    // IStructureExplorer: each bracket is one undo step.
    HRESULT BeginSignalAdding() override {
        if (!doc_) return S_OK;
        // Until EndSignalAdding, the calls to AddSignal collect in this batch. The undo record is
        // opened along with it, so each Begin needs its End.
        adding_ = doc_->BeginAddSignals();
        doc_->BeginRecord();
        return S_OK;
    }
    HRESULT EndSignalAdding() override {
        if (!doc_) return S_OK;
        if (adding_) {
            // The identifiers are copied first because the next line gives the batch away, and
            // they are still needed to place the rows.
            const std::vector<int> ids = adding_->ids;
            doc_->EndAddSignals(std::move(adding_), 1, true);
            ShowNewRows(ids);
        }
        // Committed after the rows were placed, so the new row order belongs to the same undo step
        // as the signals.
        doc_->CommitRecord();
        return S_OK;
    }
    HRESULT AddSignal(BSTR nameText, int32_t format, int32_t radix, int32_t height, int32_t rgb) override {
        // The name remains the caller's and is not freed here. Missing input and a name that is
        // already in the document are passed over with S_OK, so an explorer may send the same
        // signal twice.
        if (!doc_ || !nameText) return S_OK;
        tpad::KSignalDescription d;
        d.fullName = plat::com::WideToAnsi(nameText);
        if (doc_->FindSignal(d.fullName) != 0) return S_OK;
        d.shape = int16_t(format);
        d.radix = int16_t(radix);
        d.height = int16_t(height);
        d.color = rgb;
        // Within a bracket the signal only joins the open batch and its row appears at
        // EndSignalAdding. Outside one it gets a batch of its own that is closed at once.
        if (adding_) {
            doc_->AddSignal(d, *adding_);
        } else {
            auto batch = doc_->BeginAddSignals();
            doc_->AddSignal(d, *batch);
            const std::vector<int> ids = batch->ids;
            doc_->EndAddSignals(std::move(batch), 1, true);
            ShowNewRows(ids);
        }
        return S_OK;
    }
    HRESULT DeleteSignal(BSTR nameText) override {
        if (!doc_ || !nameText) return S_OK;
        const int id = doc_->FindSignal(plat::com::WideToAnsi(nameText));
        // An unknown name has the identifier 0 and removes nothing.
        if (id != 0) doc_->RemoveSignals({id}, true, true);
        if (view_) view_->Refresh();
        return S_OK;
    }
    HRESULT BeginSignalRemoving() override {
        if (doc_) doc_->BeginRecord();
        return S_OK;
    }
    HRESULT EndSignalRemoving() override {
        if (doc_) doc_->CommitRecord();
        return S_OK;
    }
    HRESULT GetSignalsList(BSTR* out) override {
        if (!out) return E_POINTER;
        // Each name is followed by a newline, the last one too: "clk" and "bus" give "clk\nbus\n".
        // Signals with a parent are left out, so the members of a bus are not listed beside it.
        // Without a document the list is empty, and the caller frees the returned string.
        std::string list;
        if (doc_)
            for (const auto& [id, r] : doc_->Signals())
                if (r->parentId == 0) list += doc_->GetSignalFullName(id) + "\n";
        const std::u16string wide = plat::com::AnsiToWide(list);
        *out = plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
        return S_OK;
    }

    // IDocHost
    void UpdateAllViews(const tpad::KHint& hint) override {
#if defined(TRACEPAD_GRID_WINDOW)
        if (view_) view_->OnUpdate(hint);
#else
        (void)hint;
        if (view_) view_->Refresh();
#endif
    }
    // The comparison is exact: "on" or an unset variable means that message boxes are shown.
    bool IsQuietMode() override { return HostText("QuietMode") == "On"; }
    void OnModified(bool modified, const std::string&) override { SetModified(modified); }
    void Report(int, int level, const std::string& text) override {
        // Level 1 keeps its number and all other levels are written as kind 2.
        Console(framework_.get(), text, level == 1 ? 1 : 2);
    }

    // Export Waveforms: the file and its type choose the format (".SBW" the
    // document itself); a failure shows its message and the dialog comes
    // back.  The "Range:" entry is the type's ("All input ports" for .VHS,
    // "All ports" for .VEC) unless the host variable "ExportRange" names one.
    void Export() {
        pw::FileDialogRequest request;
        request.save = true;
        request.title = "Export Waveforms";
        request.filter = tpad::kExportFilter;
        int entry = 0;
        // Any text in the variable also switches off the choice by file type further down. A text
        // that matches none of the ranges therefore leaves entry 0 for all types.
        const std::string chosen = HostText("ExportRange");
        for (int i = 0; i < tpad::kExportRangeCount; ++i)
            if (chosen == tpad::kExportRanges[i]) entry = i;
        // Stays null when the registry service is missing; the export is then started without the
        // shared settings. The key is closed once after the loop, which both cancelling and
        // success leave by break.
        plat::HKEY shared = nullptr;
        auto registry = Service<ISystemRegistry>(framework_.get(), IID_ISystemRegistry);
        if (registry) registry->GetSystemSharedKey(&shared);
        for (;;) {
            std::optional<std::string> path = pw::FileDialog(view_ ? view_->GetSafeHwnd() : 0, request);
            if (!path) break;
            const std::string ext = std::filesystem::path(*path).extension().string();
            // The extension is compared in upper case as written, so ".vhs" counts as any other
            // type. The entry of the round before is passed in, because the loop may run several
            // times.
            if (chosen.empty()) entry = tpad::ExportEntryForType(ext == ".VHS" ? 1 : ext == ".VEC" ? 2 : 0, entry);
            tpad::ExportRequest r;
            r.path = *path;
            r.entry = entry;
            r.templateFolder = TemplateFolder();
            r.settings = shared;
            std::string message;
            if (tpad::ExportWaveform(*doc_, r, message) == tpad::ExportResult::kDone) {
                Console(framework_.get(), "Waveforms exported to " + *path, 6);
                break;
            }
            pw::MessageBox(view_ ? view_->GetSafeHwnd() : 0, message, "Export Waveforms", pw::MB_OK);
            // The path that failed is offered again when the dialog comes back, so the user can
            // correct it.
            request.fileName = *path;
        }
        if (shared) plat::RegCloseKey(shared);
    }
    // File > New > Waveform: another, empty waveform window.
    void NewWindow() {
        auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
        // Receives the new window's document but is not used further. It gives back its reference
        // at the end of the function, and the window does not depend on this one.
        ComPtr<IPlugInDocument> other;
        if (connector)
            connector->OpenDocumentPlugIn(&CLSID_Waveform, 0, nullptr, nullptr, nullptr, &IID_IPlugInDocument,
                                          reinterpret_cast<void**>(other.put()));
    }
    // The second toolbar's Open: any file of the templates, each in its
    // own window.
    void OpenWithDialog() {
        pw::FileDialogRequest request;
        request.title = "Open";
        request.filter =
            "Waveform Files (*.sbw)|*.sbw|List Files (*.lst)|*.lst|Event Streams (*.evs)|*.evs|"
            "Ostrel Test Vectors (*.osv)|*.osv";
        const std::optional<std::string> path = pw::FileDialog(view_ ? view_->GetSafeHwnd() : 0, request);
        auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
        ComPtr<IPlugInDocument> other;
        // A cancelled dialog leaves path empty and nothing is opened. The file goes into another
        // window, so this window's document is not replaced.
        if (path && connector)
            connector->OpenDocumentPlugIn(&CLSID_Waveform, 1, path->c_str(), nullptr, nullptr, &IID_IPlugInDocument,
                                          reinterpret_cast<void**>(other.put()));
    }
    // The second toolbar's Save: over the opened waveform file, else as a
    // new one.
    void SaveWithDialog() {
        std::string target = path_;
        const std::string ext = std::filesystem::path(target).extension().string();
        // Only a path that already ends in .sbw, in either case, is written without asking:
        // "run.SBW" is saved over, while "run.evs" or an untitled document brings up the dialog.
        if (target.empty() || !plat::EqualNoCase(ext, ".sbw")) {
            pw::FileDialogRequest request;
            request.save = true;
            request.title = "Save";
            request.filter = "Waveform Files (*.sbw)|*.sbw";
            const std::optional<std::string> chosen = pw::FileDialog(view_ ? view_->GetSafeHwnd() : 0, request);
            if (!chosen) return;
            target = *chosen;
        }
        // The result needs no test here, as Save writes its own failure to the console and leaves
        // path_ and the modified state alone.
        Save(target.c_str());
    }
    // A missing service, a failed lookup and a null value all give an empty string, so callers
    // cannot tell an unset variable from an empty one.
    std::string HostText(const char* name) {
        auto vars = Service<IHostVariables>(framework_.get(), IID_IHostVariables);
        BSTR b = nullptr;
        if (!vars || FAILED(vars->GetValue(name, &b)) || !b) return {};
        return FromBstr(b);
    }

    // An error for the user: a message box, or the console in quiet mode.
    void ReportError(const std::string& text) {
        // In quiet mode no box may wait for an answer, so the text goes to the console instead.
        if (IsQuietMode())
            Console(framework_.get(), text, 1);
        else
            pw::MessageBox(view_ ? view_->GetSafeHwnd() : 0, text, "Waveform Editor", pw::MB_OK);
    }

private:
    // The document's design information (its simulation link), asked for
    // by identifier as the shell asks for the document's interfaces.
    tpad::KDoc* DesignInfo() {
        return doc_ ? tpad::InterfaceCast<tpad::KDoc>(tpad::QueryDocInterface(*doc_, tpad::IID_IWVDesignInfo))
                    : nullptr;
    }
    // The document goes into the window and follows the simulator.
    void Adopt(std::unique_ptr<tpad::KDoc> doc, const std::string& path) {
        // Rows are set up before the view sees the document. The document is then stored before
        // Attach and ConnectSimulator, because the view gets a plain pointer to it and the link is
        // handed to whatever doc_ holds.
        doc->ShowTopLevelRows();
        doc_ = std::move(doc);
        path_ = path;
        if (window_) window_->SetCaption(0, path.empty() ? doc_->Title().c_str() : path.c_str());
        if (view_) view_->Attach(doc_.get());
        ConnectSimulator(true);
        // A simulation loaded before the window opened is followed too.
        if (link_.IsReady()) doc_->LinkSimulation();
    }
    // Advises (or unadvises) this window at the simulator plug-in, when it runs.
    bool ConnectSimulator(bool connect) {
        auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
        if (!connect) {
            // The document's pointers to link_ are taken back before the link is emptied, and the
            // subscription is ended last.
            if (doc_) {
                doc_->SetSimulator(nullptr);
                doc_->SetDesignBrowser(nullptr);
            }
            link_.Set({});
            // Nothing was advised, for instance because no simulator was running, and that counts
            // as disconnected.
            if (!simPoint_) return true;
            simPoint_->Unadvise(simCookie_);
            simPoint_.reset();
            simCookie_ = 0;
            return true;
        }
        ComPtr<IPlugIn> plugin;
        // Without a simulator plug-in the window simply stays unlinked; Adopt does not look at the
        // result, so documents open all the same.
        if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_SimulatorPlugIn, &IID_IPlugIn,
                                                          reinterpret_cast<void**>(plugin.put()))))
            return false;
        ComPtr<plat::com::IConnectionPointContainer> container;
        ComPtr<IFrameSimulator> sim;
        // Advise stands last in the chain, so a failure in any step leaves no subscription behind.
        // simPoint_ is then emptied, which keeps a later disconnect from calling Unadvise with a
        // cookie that was not given.
        if (FAILED(plugin->QueryInterface(plat::com::IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(container.put()))) ||
            FAILED(plugin->QueryInterface(IID_IFrameSimulator, reinterpret_cast<void**>(sim.put()))) ||
            FAILED(container->FindConnectionPoint(IID_IRuncoreEventSink, simPoint_.put())) ||
            FAILED(simPoint_->Advise(static_cast<IRuncoreEventSink*>(this), &simCookie_))) {
            simPoint_.reset();
            return false;
        }
        link_.Set(sim);
        if (doc_) {
            // The document receives the address of a member of this object, not a counted
            // reference. That is why the disconnect branch has to clear both pointers while the
            // document lives.
            doc_->SetSimulator(&link_);
            doc_->SetDesignBrowser(&link_);
        }
        return true;
    }
    // Signals the explorer added become rows below the others.
    void ShowNewRows(const std::vector<int>& ids) {
        // Works on a copy of the row order and appends the identifiers that exist, have no parent
        // and have no row yet. With rows 1 and 2 and the new identifiers 2, 5 and 6, where 6 is a
        // member of bus 5, the result is 1, 2, 5. The search covers rows just added, so a repeated
        // identifier is placed once.
        std::vector<int> rows = doc_->Rows();
        for (int id : ids)
            if (tpad::KSignalRecord* r = doc_->GetSignal(id);
                r && r->parentId == 0 && std::find(rows.begin(), rows.end(), id) == rows.end())
                rows.push_back(id);
        doc_->SetRowOrder(rows);
        if (view_) view_->Refresh();
    }
    // While a simulation runs the view shows its latest time.
    void FollowEnd() {
        if (!view_ || !doc_) return;
        tpad::INavigatorSV& nav = view_->Navigator();
        const int64_t now = link_.GetTime().time;
        // The view moves only when the time has passed its right edge, and then puts the latest
        // time at that edge: with width 100, end 200 and time 250 the origin becomes 150. While
        // the time lies before the edge, the user's position is kept.
        if (now > nav.GetEnd()) nav.SetOrigin(std::max<int64_t>(0, now - nav.GetWidth()));
        view_->Refresh();
    }

    void SetModified(bool m) {
        // Callers may report the same state repeatedly; listeners hear only of changes. The member
        // is set before the event goes out, so a listener that asks IsModified gets the new value.
        if (m == modified_) return;
        modified_ = m;
        Addinkit::CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchModifiedDocEvent(m, path_.c_str(), nullptr);
    }
    // Starts at 0, not 1: the QueryInterface in MakeDocument takes the first reference.
    uint32_t refs_ = 0;
    ComPtr<plat::com::ConnectionPoint> point_;
    ComPtr<IUnknown> framework_;
    // The host's number for this window, under which the sink is registered and unregistered and
    // the docked window is created.
    uint32_t cookie_ = 0;
    ComPtr<Sink> sink_;
    ComPtr<IFramePlugInWindow> window_;
    // Not owned. It is set at the end of Initialize and cleared in Close after the window is
    // destroyed, so methods that can run outside that span test it first.
    DocWindow* view_ = nullptr;
    std::unique_ptr<tpad::KDoc> doc_;
    // Empty for an untitled document. After test vectors were converted it names an .sbw file that
    // need not exist yet.
    std::string path_;
    bool modified_ = false;
    bool initialized_ = false;
    SimulatorLink link_;
    // Set only while this window is advised at the simulator, together with the cookie that
    // Unadvise needs.
    ComPtr<plat::com::IConnectionPoint> simPoint_;
    uint32_t simCookie_ = 0;
    // Holds a batch only between BeginSignalAdding and EndSignalAdding, which is how AddSignal
    // knows whether it runs inside a bracket.
    std::unique_ptr<tpad::KAddedSignals> adding_;
};

// The object starts with a count of 0 and the QueryInterface raises it to 1, so the caller owns
// the only reference and its last Release deletes the document.
IUnknown* MakeDocument() {
    IUnknown* u = nullptr;
    (new Document)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

// C linkage keeps the exported name free of C++ decoration, so it can be looked up as plain text
// in the loaded module.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    // Static, because the returned pointer is used after the function has returned. The first call
    // also builds the string module through Resources(). The number written to count must follow
    // the entries of this table.
    static const PlugInClass classes[] = {
        {CLSID_Waveform, "Tracepad.Document.1", "Waveform Editor", MakeDocument, Resources()},
    };
    *count = 1;
    return classes;
}
