// The waveform editor's document plug-in for hdlworks: event streams and
// .sbw documents open in a document window with the names, timers and
// signals panes; the Waveform menu chooses the mouse mode and zooms, Edit
// undoes and redoes.  Built as a MODULE into the program's plugins folder.
#include <cstdio>
#include <memory>
#include <string>

#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "platform/connpoint.h"
#include "platform_window/resources.h"
#include "platform_window/window.h"
#include "tracepad/doc.h"
#include "tracepad/panes/docwindow.h"
#include "tracepad/panes/svmodes.h"

// Built with TRACEPAD_GRID_WINDOW, the documents open in the signal grid
// view (the grid beside the panes) instead of the names column.
#if defined(TRACEPAD_GRID_WINDOW)
#include "tracepad/grid/docwindow.h"
using DocWindow = tpad::grid::KGridDocWindow;
#else
using DocWindow = tpad::KWaveDocWindow;
#endif

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;

constexpr GUID CLSID_Waveform{0x1BA31C1E, 0x4C7C, 0x11D2, {0x8A, 0x46, 0x00, 0x40, 0x05, 0x5B, 0x6D, 0xCA}};
constexpr uint32_t ID_UNDO = 41001, ID_REDO = 41002, ID_ZOOM_IN = 41003, ID_ZOOM_OUT = 41004;
constexpr uint32_t ID_SELECT_MODE = tpad::cmd::kSelectMode, ID_ZOOM_MODE = tpad::cmd::kZoomMode,
                   ID_MEASURE_MODE = tpad::cmd::kMeasurementMode, ID_EDIT_MODE = tpad::cmd::kEditMode;
constexpr uint32_t ID_CUT = 41005, ID_COPY = 41006, ID_DELETE = 41007, ID_FIND = tpad::cmd::kFind,
                   ID_GOTO = tpad::cmd::kGoTo, ID_PROPERTIES = 41008;

const pw::Module* Resources() {
    static pw::Module* module = [] {
        auto* m = new pw::Module("tracepad_plugin");
        m->AddString(ID_UNDO, "&Undo\tCtrl+Z\nUndoes the last edit\nUndo");
        m->AddString(ID_REDO, "&Redo\tCtrl+Y\nRedoes the edit undone last\nRedo");
        m->AddString(ID_ZOOM_IN, "Zoom &In\nShows less time, larger\nZoom In");
        m->AddString(ID_ZOOM_OUT, "Zoom &Out\nShows more time, smaller\nZoom Out");
        m->AddString(ID_SELECT_MODE, "&Select Mode\nEnters the select mode.\nSelect Mode");
        m->AddString(ID_ZOOM_MODE, "&Zoom Mode\nEnters the zoom mode. \nZoom Mode");
        m->AddString(ID_MEASURE_MODE, "&Measurement Mode\nEnters the measurement mode.\nMeasurement Mode");
        m->AddString(ID_EDIT_MODE, "&Edit Mode\nEnters the edit mode.\nEdit Mode");
        m->AddString(ID_CUT, "Cu&t\nCuts the selected time range\nCut");
        m->AddString(ID_COPY, "&Copy\nCopies the selected time range\nCopy");
        m->AddString(ID_DELETE, "&Delete\nDeletes the selected time range\nDelete");
        m->AddString(ID_FIND, "&Find...\nFinds a value or a comment's text\nFind");
        m->AddString(ID_GOTO, "&Go to...\nMoves the time cursor to a time\nGo To");
        m->AddString(ID_PROPERTIES, "P&roperties...\nSets how the signals are shown\nProperties");
        return m;
    }();
    return module;
}

template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

void Console(IUnknown* framework, const std::string& text, int32_t kind) {
    ComPtr<IFrameConnector> connector = Service<IFrameConnector>(framework, IID_IFrameConnector);
    ComPtr<IConsoleOutput> console;
    if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                                      reinterpret_cast<void**>(console.put()))))
        return;
    const std::u16string wide = plat::com::AnsiToWide(text);
    BSTR b = plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
    console->Write(b, kind);
    plat::com::SysFreeString(b);
}

class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

const uint32_t kCommands[] = {ID_UNDO,   ID_REDO,   ID_ZOOM_IN, ID_ZOOM_OUT, ID_SELECT_MODE, ID_ZOOM_MODE,
                              ID_MEASURE_MODE, ID_EDIT_MODE, ID_CUT, ID_COPY, ID_DELETE, ID_FIND, ID_GOTO,
                              ID_PROPERTIES};

class Document final : public IPlugIn,
                       public IPlugInDocument,
                       public plat::com::IConnectionPointContainer,
                       public Addinkit::ICommandSinkEntry,
                       public tpad::IDocHost {
public:
    Document() { point_ = plat::com::ConnectionPoint::Make(IID_IPlugInDocumentEventSink, this); }
    ~Document() { point_->Clear(); }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == plat::com::IID_IUnknown || iid == IID_IPlugIn)
            *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_IPlugInDocument)
            *out = static_cast<IPlugInDocument*>(this);
        else if (iid == plat::com::IID_IConnectionPointContainer)
            *out = static_cast<plat::com::IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IPlugIn
    HRESULT Install(IUnknown* framework, uint32_t) override {
        Addinkit::CCommandCreator creator;
        creator.m_pCommandServer = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        creator.m_pClsid = &CLSID_Waveform;
        for (uint32_t id : kCommands) {
            Addinkit::CCommandInfo info(Resources(), id, kCommandKindMenu, 0, 0, 0, 0);
            ComPtr<IFrameCommand> command;
            HRESULT hr = creator.CreateInstance(&info, command.put());
            plat::com::CoTaskMemFree(info.pszCaption);
            if (FAILED(hr)) return hr;
            command->SetCategory("Waveform Editor");
            if (FAILED(hr = creator.RegisterCommand(id, command.get()))) return hr;
        }
        auto templates = Service<IFrameDocTemplateServer>(framework, IID_IFrameDocTemplateServer);
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        if (!templates || !menus || !commands) return E_FAIL;
        uint32_t id = 0;
        if (FAILED(templates->RegisterDocTemplate(&CLSID_Waveform, "Waveform", "Waveform Documents (*.sbw)", ".sbw",
                                                  &id)) ||
            FAILED(templates->RegisterDocTemplate(&CLSID_Waveform, "Event Stream", "Event Streams (*.evs)", ".evs",
                                                  &id)))
            return E_FAIL;
        ComPtr<IFrameMenu> bar, edit, wave;
        if (FAILED(menus->GetMenu("Default", 0, bar.put())) || FAILED(menus->CreateMenu(edit.put())) ||
            FAILED(menus->CreateMenu(wave.put())))
            return E_FAIL;
        edit->InsertCommand(0, "&Undo\tCtrl+Z", &CLSID_Waveform, ID_UNDO);
        edit->InsertCommand(1, "&Redo\tCtrl+Y", &CLSID_Waveform, ID_REDO);
        int e = 2;
        for (auto [text, cmd] : {std::pair{"Cu&t\tCtrl+X", ID_CUT},
                                 {"&Copy\tCtrl+C", ID_COPY},
                                 {"&Delete", ID_DELETE},
                                 {"&Find...", ID_FIND},
                                 {"&Go to...", ID_GOTO},
                                 {"P&roperties...", ID_PROPERTIES}})
            edit->InsertCommand(e++, text, &CLSID_Waveform, cmd);
        int i = 0;
        for (auto [text, cmd] : {std::pair{"&Select Mode", ID_SELECT_MODE},
                                 {"&Zoom Mode", ID_ZOOM_MODE},
                                 {"&Measurement Mode", ID_MEASURE_MODE},
                                 {"&Edit Mode", ID_EDIT_MODE},
                                 {"Zoom &In\t+", ID_ZOOM_IN},
                                 {"Zoom &Out\t-", ID_ZOOM_OUT}})
            wave->InsertCommand(i++, text, &CLSID_Waveform, cmd);
        // After File: Edit, then Waveform.
        bar->InsertPopup(1, "&Edit", edit.get());
        bar->InsertPopup(2, "&Waveform", wave.get());
        const uint32_t undo = 'Z' | (2u << 16), redo = 'Y' | (2u << 16);
        commands->AssignShortcut(&CLSID_Waveform, ID_UNDO, &undo);
        commands->AssignShortcut(&CLSID_Waveform, ID_REDO, &redo);
        const uint32_t copy = 'C' | (2u << 16), cut = 'X' | (2u << 16);
        commands->AssignShortcut(&CLSID_Waveform, ID_COPY, &copy);
        commands->AssignShortcut(&CLSID_Waveform, ID_CUT, &cut);
        return S_OK;
    }
    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        sink_ = ComPtr<Sink>(new Sink);
        sink_->Advise(this);
        auto sinks = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
        if (!sinks || FAILED(sinks->RegisterSink(cookie, sink_.get()))) return E_FAIL;
        DocWindow::RegisterClass();
        auto windows = Service<IFrameWindowServer>(framework, IID_IFrameWindowServer);
        PlugInWindowDesc desc{DocWindow::kClassName, pw::WS_CHILD | pw::WS_VISIBLE, 0};
        if (!windows || FAILED(windows->CreateDockedWindow(cookie, &desc, nullptr, nullptr, window_.put())))
            return E_FAIL;
        pw::HWND h = 0;
        window_->GetWindowHandle(&h);
        view_ = dynamic_cast<DocWindow*>(pw::TheDesktop().FromHandle(h));
        return view_ ? S_OK : E_FAIL;
    }
    HRESULT Close() override {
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
    HRESULT New(uint32_t, const char*) override { return E_NOTIMPL; }
    HRESULT Open(uint32_t templateId, const char* path, const char* ext, const char*) override {
        auto doc = std::make_unique<tpad::KDoc>(this);
        std::string error;
        if (!path || !doc->OnOpenDocument(path, &error)) {
            Console(framework_.get(), std::string("Cannot open ") + (path ? path : "") + ": " + error, 1);
            return E_FAIL;
        }
        doc->ShowTopLevelRows();
        doc_ = std::move(doc);
        path_ = path;
        if (window_) window_->SetCaption(0, path);
        if (view_) view_->Attach(doc_.get());
        Addinkit::CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchOpenDocEvent(templateId, path, ext);
        return S_OK;
    }
    HRESULT Save(const char* path) override {
        std::string error;
        if (!doc_ || !path || !doc_->OnSaveDocument(path, &error)) {
            Console(framework_.get(), std::string("Cannot save ") + (path ? path : "") + ": " + error, 1);
            return E_FAIL;
        }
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
        point_->AddRef();
        return S_OK;
    }

    // Commands
    bool OnCommand(uint32_t id) override {
        if (!doc_ || !view_) return false;
        tpad::KSignalsView* pane = view_->SignalsPane();
        switch (id) {
        case ID_UNDO:
            if (doc_->CanUndo()) doc_->Undo();
            break;
        case ID_REDO:
            if (doc_->CanRedo()) doc_->Redo();
            break;
        case ID_ZOOM_IN:
        case ID_ZOOM_OUT: {
            tpad::INavigatorSV& nav = view_->Navigator();
            const int64_t centre = nav.GetOrigin() + nav.GetWidth() / 2;
            if (id == ID_ZOOM_IN)
                nav.ZoomIn(centre);
            else
                nav.ZoomOut(centre);
            break;
        }
        case ID_CUT: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kCut, 0); break;
        case ID_COPY: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kCopy, 0); break;
        case ID_DELETE: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kDelete, 0); break;
        case ID_PROPERTIES: view_->SendMessage(pw::WM_COMMAND, tpad::cmd::kProperties, 0); break;
        default:
            // The window's own commands (find, go to), else the pane's modes.
            if (!pane) return false;
            view_->SendMessage(pw::WM_COMMAND, id, 0);
            break;
        }
        SetModified(doc_->IsModified());
        view_->Refresh();
        return true;
    }
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        if (!doc_ || !view_) return false;
        switch (id) {
        case ID_UNDO: ui->Enable(doc_->CanUndo()); return true;
        case ID_REDO: ui->Enable(doc_->CanRedo()); return true;
        case ID_ZOOM_IN: ui->Enable(view_->Navigator().CanZoomIn()); return true;
        case ID_ZOOM_OUT: ui->Enable(view_->Navigator().CanZoomOut()); return true;
        case ID_CUT:
        case ID_DELETE: ui->Enable(view_->SignalsPane() && tpad::CanDeleteRange(*view_->SignalsPane())); return true;
        case ID_COPY: {
            tpad::KWVFRect range;
            if (view_->SignalsPane()) view_->SignalsPane()->GetSelectionRange(range);
            ui->Enable(!range.IsEmpty());
            return true;
        }
        case ID_FIND:
        case ID_GOTO:
        case ID_PROPERTIES: ui->Enable(1); return true;
        default: {
            tpad::KSignalsView* pane = view_->SignalsPane();
            const bool current = pane && pane->Modes().Current() && pane->Modes().Current()->GetCommandID() == int(id);
            ui->Enable(1);
            ui->SetCheck(current ? 1 : 0);
            return true;
        }
        }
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
    void OnModified(bool modified, const std::string&) override { SetModified(modified); }
    void Report(int, int level, const std::string& text) override {
        Console(framework_.get(), text, level == 1 ? 1 : 2);
    }

private:
    void SetModified(bool m) {
        if (m == modified_) return;
        modified_ = m;
        Addinkit::CDocEventDispatcher(static_cast<IPlugIn*>(this)).DispatchModifiedDocEvent(m, path_.c_str(), nullptr);
    }
    uint32_t refs_ = 0;
    ComPtr<plat::com::ConnectionPoint> point_;
    ComPtr<IUnknown> framework_;
    uint32_t cookie_ = 0;
    ComPtr<Sink> sink_;
    ComPtr<IFramePlugInWindow> window_;
    DocWindow* view_ = nullptr;
    std::unique_ptr<tpad::KDoc> doc_;
    std::string path_;
    bool modified_ = false;
};

IUnknown* MakeDocument() {
    IUnknown* u = nullptr;
    (new Document)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_Waveform, "Tracepad.Document.1", "Waveform Editor", MakeDocument, Resources()},
    };
    *count = 1;
    return classes;
}
