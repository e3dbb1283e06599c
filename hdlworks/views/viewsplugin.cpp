// The foundation views as document plug-ins of the desktop: list files
// (".lst", as simrun writes them) open in the time-by-signal grid, VHDL and
// Verilog sources in the text editor with their keywords, comments and
// strings coloured.
#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "platform/connpoint.h"
#include "platform/files.h"
#include "platform_window/menu.h"
#include "platform_window/resources.h"
#include "platform_window/window.h"
#include "ukit40_ui/dyngrid.h"
#include "ukit40_ui/editview.h"
#include "ukit40_ui/hdlcolors.h"
#include "ukit40_ui/listfile.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;
namespace draw = plat::draw;

// Install passes these ids to the template server and HdlWorksPlugInClasses lists them beside the
// functions that make the objects, so both places must keep using the same constants.
constexpr GUID CLSID_ListView{0x3B6F7A01, 0x52C4, 0x4D8E, {0x9A, 0x10, 0x6C, 0x2D, 0x41, 0x7E, 0x08, 0x91}};
constexpr GUID CLSID_SourceEditor{0x3B6F7A02, 0x52C4, 0x4D8E, {0x9A, 0x10, 0x6C, 0x2D, 0x41, 0x7E, 0x08, 0x91}};
constexpr const char* kListClass = "HdlWorksTimeGrid";
constexpr const char* kSourceClass = "HdlWorksSourceEditor";

// Made on the first call and never deleted, so the pointer stored in the class table stays good
// until the process ends.
const pw::Module* Resources() {
    static pw::Module* module = new pw::Module("hdlworks_views");
    return module;
}

template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    // QueryInterface hands over a counted reference, which the ComPtr releases later. A null
    // framework or a refused interface leaves s empty, so callers test the result before use.
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// A line on the host's console (1 error, 6 information).
void Console(IUnknown* framework, const std::string& text, int32_t kind) {
    // The framework gives the connector and the connector gives the console. If either cannot be
    // had, the line is dropped silently and the caller's own result is unaffected.
    auto connector = Service<IFrameConnector>(framework, IID_IFrameConnector);
    ComPtr<IConsoleOutput> console;
    if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                                      reinterpret_cast<void**>(console.put()))))
        return;
    const std::u16string wide = plat::com::AnsiToWide(text);
    // This function owns the BSTR and frees it after Write; a return added between the two would
    // leak it.
    BSTR b = plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
    console->Write(b, kind);
    plat::com::SysFreeString(b);
}

draw::Font FixedFont(int height) {
    draw::Font f;
    f.height = height;
    f.faceName = "Courier New";
    f.pitchAndFamily = draw::FIXED_PITCH | draw::FF_MODERN;
    return f;
}

// ---- The views ----

class TimeGrid final : public ukit::DynGridView {};

class SourceEditor final : public ukit::KEditView {
public:
    ukit::HdlLanguage language = ukit::HdlLanguage::Plain;
    std::function<void(bool)> modifiedChanged;
    int modified = 0;

    void GetLineColors(int line) override {
        if (language == ukit::HdlLanguage::Plain) return;
        // A line's colours depend on the text before it, so StartsInBlockComment looks at other
        // lines through the callback and its answer seeds block. What ColourHdlLine leaves in
        // block is dropped, because the next call works it out afresh.
        bool block = ukit::StartsInBlockComment(language, line, [this](int l) -> std::string_view { return GetLine(l); });
        for (const auto& run : ukit::ColourHdlLine(language, GetLine(line), &block))
            SetTextColor(run.colour, run.start, run.length);
    }
    void SetModified(int m) override {
        // Only a change is reported, so repeated calls with the same value do not send the
        // document a stream of events.
        if (m == modified) return;
        modified = m;
        if (modifiedChanged) modifiedChanged(m != 0);
    }
    int IsModified() override { return modified; }

    // Keys and commands handled here return 0 and do not reach KEditView; everything else, other
    // Ctrl combinations included, falls through to it at the end.
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        // The editing shortcuts that the view leaves to its host.
        if (msg == pw::WM_KEYDOWN && GetDesktop().GetKeyState(pw::VK_CONTROL) < 0) {
            // A negative key state means the key is down. Shift matters for Z alone: Ctrl+Shift+Z
            // redoes, while Ctrl+Shift+C copies just as Ctrl+C does.
            const bool shift = GetDesktop().GetKeyState(pw::VK_SHIFT) < 0;
            switch (uint32_t(wp)) {
            case 'Z': shift ? Redo() : Undo(); return 0;
            case 'C': Copy(); return 0;
            case 'X': Cut(); return 0;
            case 'V': Paste(); return 0;
            case 'A':
                SetSel(0, 0, GetLineCount() - 1, -1);
                return 0;
            case 'F': Find(); return 0;
            case 'H': Replace(); return 0;
            default: break;
            }
        }
        // When CanFindNext says no, the key is not swallowed but goes on to the base class.
        if (msg == pw::WM_KEYDOWN && wp == 0x72 /* F3 */ && CanFindNext()) {
            FindNext();
            return 0;
        }
        if (msg == pw::WM_COMMAND) {
            // The low word of wp is the command id; the high word is ignored, so a menu item and
            // an accelerator are treated alike.
            switch (uint32_t(pw::LOWORD(wp))) {
            case plat::win::ID_EDIT_CUT: Cut(); return 0;
            case plat::win::ID_EDIT_COPY: Copy(); return 0;
            case plat::win::ID_EDIT_PASTE: Paste(); return 0;
            default: break;
            }
        }
        return KEditView::WindowProc(msg, wp, lp);
    }
};

// ---- The document plug-in ----

class Document : public Addinkit::CPlugInDocument {
public:
    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        // The framework is kept first because Console needs it for messages from Open and Save.
        // WindowClass, Factory and Attach are virtual, so this work belongs here and not in a
        // constructor, where the derived versions could not be reached.
        framework_ = ComPtr<IUnknown>(framework);
        pw::Wnd* view = CreateView(framework, cookie, WindowClass(), Factory(),
                                   pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_VSCROLL);
        return view && Attach(view) ? S_OK : E_FAIL;
    }
    HRESULT Close() override {
        // The view goes before the framework reference is given up, so anything the view does
        // while closing still finds framework_ set.
        DestroyView();
        framework_.reset();
        return S_OK;
    }

    HRESULT Open(uint32_t templateId, const char* path, const char* ext, const char*) override {
        std::string error;
        // A null path leaves error empty, which is why a general message stands ready below. The
        // path is recorded and the opening announced only once OpenFile has succeeded.
        if (!path || !OpenFile(path, &error)) {
            Console(framework_.get(), error.empty() ? std::string("cannot open the file") : error, 1);
            return E_FAIL;
        }
        SetPath(path);
        FireOpened(templateId, path, ext);
        return S_OK;
    }
    HRESULT Save(const char* path) override {
        std::string error;
        if (!path || !SaveFile(path, &error)) {
            // An empty error means that the failure is not worth a console line; the default
            // SaveFile relies on this.
            if (!error.empty()) Console(framework_.get(), error, 1);
            return E_FAIL;
        }
        m_path = path;
        FireSaved(path);
        return S_OK;
    }

protected:
    // Initialize calls these three in this order: the class name and the factory go to CreateView,
    // then Attach receives the finished window and returns false if it is not of the expected
    // type.
    virtual const char* WindowClass() const = 0;
    virtual std::function<std::unique_ptr<pw::Wnd>()> Factory() const = 0;
    virtual bool Attach(pw::Wnd* window) = 0;
    virtual bool OpenFile(const std::string& path, std::string* error) = 0;
    // The default for documents that cannot be saved: it fails with an empty error, so Save
    // returns E_FAIL without writing to the console.
    virtual bool SaveFile(const std::string&, std::string* error) {
        *error = "";
        return false;
    }

    ComPtr<IUnknown> framework_;
};

HRESULT RegisterTemplates(IUnknown* framework, const GUID& clsid,
                          std::initializer_list<std::tuple<const char*, const char*, const char*>> templates) {
    auto server = Service<IFrameDocTemplateServer>(framework, IID_IFrameDocTemplateServer);
    if (!server) return E_FAIL;
    // Stops at the first refusal; templates registered before it are not withdrawn. The id handed
    // back is not kept.
    for (const auto& [name, filter, ext] : templates) {
        uint32_t id = 0;
        if (FAILED(server->RegisterDocTemplate(&clsid, name, filter, ext, &id))) return E_FAIL;
    }
    return S_OK;
}

class ListDocument final : public Document {
public:
    HRESULT Install(IUnknown* framework, uint32_t) override {
        return RegisterTemplates(framework, CLSID_ListView, {{"List File", "List Files (*.lst)", ".lst"}});
    }

protected:
    const char* WindowClass() const override { return kListClass; }
    std::function<std::unique_ptr<pw::Wnd>()> Factory() const override {
        return [] { return std::make_unique<TimeGrid>(); };
    }
    bool Attach(pw::Wnd* window) override {
        // Initialize passes a plain window, so the cast checks that it really came from this
        // class's Factory. OpenFile uses grid_ without a test and therefore needs a successful
        // Attach first.
        grid_ = dynamic_cast<TimeGrid*>(window);
        if (!grid_) return false;
        grid_->SetFont(draw::StockFont(draw::DEFAULT_GUI_FONT), false);
        grid_->ForceSelectionDisplay(true);
        return true;
    }
    bool OpenFile(const std::string& path, std::string* error) override {
        // The table is read before the grid is touched, so a bad file adds no columns.
        if (!table_.Open(path, error)) return false;
        grid_->SetInterface(&table_);
        grid_->BeginColChange();
        // Piece 0: the time and the delta; piece 1: one column per signal.
        ukit::CGridViewColumnSpec time;
        time.title = "time";
        time.width = time.user_width = 110;
        time.format = 2;
        time.bkcolor = 0xF0F0F0;
        grid_->InsertColumn(0, 0, time);
        // Copying time gives delta the same format and background; only title and width differ.
        ukit::CGridViewColumnSpec delta = time;
        delta.title = "delta";
        delta.width = delta.user_width = 40;
        grid_->InsertColumn(0, 1, delta);
        // The time and delta columns are inserted first, so the signals start at 2. Another fixed
        // column ahead of them would have to raise this number.
        table_.SetFirstSignalHandle(2);
        // Nothing is drawn on this small surface. It serves to measure the names, in the grid's
        // own font so that the widths fit what is shown.
        draw::RasterDC probe(draw::Size{4, 4});
        probe.SelectFont(grid_->GetFont());
        for (const std::string& name : table_.Signals()) {
            ukit::CGridViewColumnSpec s;
            s.title = name;
            // The name plus 16 for margin, but at least 70: a name 40 wide gets 70, since 56 is
            // too narrow, and one 100 wide gets 116.
            s.width = s.user_width = std::max(70, int(probe.GetTextExtent(name).cx) + 16);
            s.format = 9;
            grid_->InsertColumn(1, -1, s);
        }
        grid_->EndColChange();
        grid_->GoToTime(0, 0, 1);
        // The tests look for this text. The last time is held at 0 or above, so a negative
        // LastTime is shown as time zero.
        Console(framework_.get(),
                "Opened " + path + ": " + std::to_string(table_.Signals().size()) + " signals up to " +
                    ukit::DynGridView::TimeText(std::max<int64_t>(table_.LastTime(), 0)),
                6);
        return true;
    }

private:
    TimeGrid* grid_ = nullptr;
    ukit::ListFileTable table_;
};

class SourceDocument final : public Document {
public:
    HRESULT Install(IUnknown* framework, uint32_t) override {
        // Each template takes one extension, so .vhd and .vhdl need an entry each. All three lead
        // to the same class, and OpenFile picks the language from the path.
        return RegisterTemplates(framework, CLSID_SourceEditor,
                                 {{"VHDL Source", "VHDL Files (*.vhd)", ".vhd"},
                                  {"VHDL Source", "VHDL Files (*.vhdl)", ".vhdl"},
                                  {"Verilog Source", "Verilog Files (*.v)", ".v"}});
    }

protected:
    const char* WindowClass() const override { return kSourceClass; }
    std::function<std::unique_ptr<pw::Wnd>()> Factory() const override {
        return [] { return std::make_unique<SourceEditor>(); };
    }
    bool Attach(pw::Wnd* window) override {
        editor_ = dynamic_cast<SourceEditor*>(window);
        if (!editor_) return false;
        editor_->SetFont(FixedFont(-13), 0);
        editor_->SetTabStops(4, 0);
        editor_->SetLineNumbering(1);
        editor_->SetSelectionMargin(1);
        editor_->SetIndent(1);
        // The callback keeps a bare this, so the document has to outlive the editor; Close
        // destroys the view while the document still exists.
        editor_->modifiedChanged = [this](bool m) { FireModified(m); };
        return true;
    }
    bool OpenFile(const std::string& path, std::string* error) override {
        if (!editor_->LoadFile(path, error)) return false;
        // The language must be set before ColorAll, because GetLineColors does nothing while it is
        // Plain.
        editor_->language = ukit::LanguageOfFile(path);
        editor_->ColorAll();
        editor_->GotoLine(0, 0);
        editor_->SetFocus();
        return true;
    }
    bool SaveFile(const std::string& path, std::string* error) override {
        std::ostringstream out;
        // The whole text is gathered in memory first, so the file is written in one call.
        editor_->StoreText(out);
        if (!plat::WriteFileAtomic(path, out.str(), error)) {
            *error = path + ": " + *error;
            return false;
        }
        // Reached only after a successful write, so a failed save leaves the document marked as
        // modified. The change is reported through modifiedChanged before Save calls FireSaved.
        editor_->SetModified(0);
        return true;
    }
    // May be asked before Attach has set editor_, and then answers false.
    bool Modified() const override { return editor_ && editor_->modified; }

private:
    SourceEditor* editor_ = nullptr;
};

// The caller receives a counted reference from QueryInterface and has to release it; u stays null
// if the interface is refused.
IUnknown* MakeList() {
    IUnknown* u = nullptr;
    (new ListDocument)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

IUnknown* MakeSource() {
    IUnknown* u = nullptr;
    (new SourceDocument)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

// C linkage keeps the name unmangled so that it can be looked up by name. The table is static, so
// the returned pointer stays valid after the call, and the count must match the number of entries.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_ListView, "HdlWorks.ListView.1", "List File View", MakeList, Resources()},
        {CLSID_SourceEditor, "HdlWorks.SourceEditor.1", "Source Editor", MakeSource, Resources()},
    };
    *count = 2;
    return classes;
}
