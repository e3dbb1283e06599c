// The plug-in library of the tests: a tool plug-in that registers a command
// category, a menu, a toolbar and a shortcut and answers its commands on
// the console, and a document plug-in for ".hwt" text files with a window,
// save, a modified state and document events.  Built as the contract's
// README describes a plug-in.  With BROKEN_INSTALL its Install registers a
// command and then fails.
#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "platform/connpoint.h"
#include "platform/files.h"
#include "platform_window/resources.h"
#include "platform_window/window.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;

// The two ids differ only in the last digit of the first field. Each is repeated in its plug-in's
// command, toolbar and template or menu registrations and in the class table at the end, so a
// change here carries through to all of them.
constexpr GUID CLSID_Tools{0x7D1E0001, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
constexpr GUID CLSID_Document{0x7D1E0002, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
// A command's number is also the number of its string in the resource module, so an id given to
// InstallCommands needs a matching AddString.
constexpr uint32_t ID_HELLO = 40001, ID_COUNT = 40002, ID_APPEND = 40010;
constexpr uint32_t IDB_TOOLS = 300;
constexpr const char* kViewClass = "HdlWorksTestView";

// The module is built on the first call and is not deleted, so the pointers placed in the class
// table and in command infos stay valid until the process ends.
const pw::Module* Resources() {
    static pw::Module* module = [] {
        auto* m = new pw::Module("hdlworks_test_plugin");
        // One string carries three parts split by newlines: the menu caption, a longer description
        // and a short name.
        m->AddString(ID_HELLO, "&Say Hello\nWrites a greeting to the console\nSay hello");
        m->AddString(ID_COUNT, "&Count\tCtrl+T\nCounts up to three\nCount");
        m->AddString(ID_APPEND, "&Append Line\nAppends a line to the document\nAppend");
        // Two 16x16 images: a blue square and a red bar.
        auto strip = plat::draw::Bitmap::Create(32, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                plat::draw::COLORREF c = plat::draw::RGB(0xD4, 0xD0, 0xC8);
                // The square covers x and y from 3 to 12, ten pixels each way. The bar covers x 18
                // to 29 and y 6 to 9, which is x 2 to 13 within the second image.
                if (x < 16 && x >= 3 && x < 13 && y >= 3 && y < 13) c = plat::draw::RGB(0x20, 0x40, 0xC0);
                if (x >= 16 && y >= 6 && y < 10 && x >= 18 && x < 30) c = plat::draw::RGB(0xC0, 0x20, 0x20);
                strip.SetPixel(x, y, c);
            }
        m->AddBitmap(IDB_TOOLS, strip.ToDib(24));
        return m;
    }();
    return module;
}

// Writes a line to the host's console through the console plug-in.
void Console(IUnknown* framework, const std::string& text, int32_t kind = 6) {
    // Output is best effort: with no framework, connector or console the line is dropped and the
    // caller is not told.
    ComPtr<IFrameConnector> connector;
    if (!framework ||
        FAILED(framework->QueryInterface(IID_IFrameConnector, reinterpret_cast<void**>(connector.put()))))
        return;
    ComPtr<IConsoleOutput> console;
    if (FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                        reinterpret_cast<void**>(console.put()))))
        return;
    const std::u16string wide = plat::com::AnsiToWide(text);
    BSTR b = plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
    console->Write(b, kind);
    // The caller keeps ownership of a string passed in, so it is freed here after Write returns.
    plat::com::SysFreeString(b);
}

// Asks the framework for one of its services. The result code is dropped, so callers must test the
// returned pointer, which is empty when the framework is null or lacks the interface.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// Creates, categorises and registers commands: Addinkit makes each one.
HRESULT InstallCommands(IUnknown* framework, const GUID& clsid, const std::vector<uint32_t>& ids,
                        const char* category, uint32_t firstImage) {
    Addinkit::CCommandCreator creator;
    creator.m_pCommandServer = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
    creator.m_pClsid = &clsid;
    uint32_t image = firstImage;
    for (uint32_t id : ids) {
        // A firstImage of 0 means no pictures: the bitmap id becomes 0 whatever the image index
        // is. Starting from 1, the first command gets image 1 of the strip and the next would get
        // 2.
        Addinkit::CCommandInfo info(Resources(), id, kCommandKindMenu, 0, 0, firstImage ? IDB_TOOLS : 0, image++);
        ComPtr<IFrameCommand> command;
        HRESULT hr = creator.CreateInstance(&info, command.put());
        // Freed before the result is checked, so the failing path releases the caption too.
        plat::com::CoTaskMemFree(info.pszCaption);
        if (FAILED(hr)) return hr;
        command->SetCategory(category);
        hr = creator.RegisterCommand(id, command.get());
        // The first failure ends the loop. Commands registered earlier in it are not taken back
        // here.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Supplies the three IUnknown methods by forwarding to the base's counting; the command handling
// itself comes from the base, which passes calls to the advised entry.
class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

// What both plug-ins keep from Initialize to Close: the framework, the
// cookie and the command sink registered under it.
struct Connection {
    ComPtr<IUnknown> framework;
    uint32_t cookie = 0;
    ComPtr<Sink> sink;

    bool Connect(IUnknown* fw, uint32_t c, Addinkit::ICommandSinkEntry* entry) {
        framework = ComPtr<IUnknown>(fw);
        cookie = c;
        sink = ComPtr<Sink>(new Sink);
        // The entry is attached before the sink is registered, so the host cannot reach a sink
        // that has no receiver.
        sink->Advise(entry);
        auto sinks = Service<IFrameCommandSinkServer>(fw, IID_IFrameCommandSinkServer);
        return sinks && SUCCEEDED(sinks->RegisterSink(c, sink.get()));
    }
    // Undoes Connect in reverse: the host drops the sink first, then the sink forgets the entry,
    // and the framework goes last because it is needed to find the sink server. A second call
    // finds both pointers empty and does nothing.
    void Disconnect(Addinkit::ICommandSinkEntry* entry) {
        if (auto sinks = Service<IFrameCommandSinkServer>(framework.get(), IID_IFrameCommandSinkServer))
            sinks->UnregisterSink(cookie);
        if (sink) sink->Unadvise(entry);
        sink.reset();
        framework.reset();
    }
};

// ---- The tool plug-in ----------------------------------------------------------

class Tools final : public plat::com::ComBase<IPlugIn>, public Addinkit::ICommandSinkEntry {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IPlugIn, out); }

    HRESULT Install(IUnknown* framework, uint32_t) override {
        // Commands come first because the menu, toolbar and shortcut below refer to them by class
        // id and command id.
        HRESULT hr = InstallCommands(framework, CLSID_Tools, {ID_HELLO, ID_COUNT}, "Test Tools", 0);
        if (FAILED(hr)) return hr;
#ifdef BROKEN_INSTALL
        return E_FAIL;
#endif
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        auto toolbars = Service<IFrameToolbarServer>(framework, IID_IFrameToolbarServer);
        auto startup = Service<IPlugInStartup>(framework, IID_IPlugInStartup);
        // All four services are checked together, so a missing one fails the install before any
        // menu is touched.
        if (!menus || !commands || !toolbars || !startup) return E_FAIL;
        ComPtr<IFrameMenu> bar, popup;
        if (FAILED(menus->GetMenu("Default", 0, bar.put())) || FAILED(menus->CreateMenu(popup.put()))) return E_FAIL;
        popup->InsertCommand(0, "&Say Hello", &CLSID_Tools, ID_HELLO);
        popup->InsertCommand(1, "&Count\tCtrl+T", &CLSID_Tools, ID_COUNT);
        // First on the bar, where the host's File menu was.
        if (FAILED(bar->InsertPopup(0, "&Test", popup.get()))) return E_FAIL;
        // The 0 entry counts as an element, hence the 3 passed with two commands.
        const uint32_t buttons[] = {ID_HELLO, 0, ID_COUNT};
        if (FAILED(toolbars->RegisterToolbar(&CLSID_Tools, "Test Toolbar", buttons, 3))) return E_FAIL;
        // The character sits in the low 16 bits and the 2 above them: 0x54 + 0x20000 = 0x20054.
        // The Ctrl+T in the caption is only text, so the two must be kept in step.
        const uint32_t key = 'T' | (2u << 16);
        commands->AssignShortcut(&CLSID_Tools, ID_COUNT, &key);
        return startup->LoadAtSystemStartup(&CLSID_Tools, 1);
    }

    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        // Connecting comes first, since the sink it registers is how commands reach OnCommand.
        if (!host_.Connect(framework, cookie, this)) return E_FAIL;
        Console(framework, "Test plug-in started");
        return S_OK;
    }

    HRESULT Close() override {
        host_.Disconnect(this);
        return S_OK;
    }

    // The return value says whether the id was handled; false leaves an unknown command to others.
    bool OnCommand(uint32_t id) override {
        if (id == ID_HELLO) {
            Console(host_.framework.get(), "Hello from the test plug-in");
            // The status bar is optional: without one the command still counts as handled.
            if (auto status = Service<IFrameStatusBar>(host_.framework.get(), IID_IFrameStatusBar))
                status->SetPaneText(0, "HELLO");
            return true;
        }
        if (id == ID_COUNT) {
            Console(host_.framework.get(), "Count " + std::to_string(++count_));
            return true;
        }
        return false;
    }

    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        if (id != ID_COUNT) return false;
        // The count rises before it is printed, so three runs print 1, 2 and 3. Then count_ is 3
        // and the command is disabled for the rest of this object's life.
        ui->Enable(count_ < 3);
        return true;
    }

private:
    Connection host_;
    int count_ = 0;
};

// ---- The document plug-in ---------------------------------------------------------

class View final : public pw::Wnd {
public:
    // Borrowed from the document, which sets it after creating the window; until then it is null
    // and only the background is painted.
    std::vector<std::string>* lines = nullptr;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        if (msg == pw::WM_PAINT) {
            pw::PaintDC pdc(this);
            // The whole client area is filled first, so text from an earlier state does not show
            // through.
            pdc->FillSolidRect(GetClientRect(), plat::draw::RGB(0xFF, 0xFF, 0xF0));
            pdc->SelectFont(plat::draw::StockFont(plat::draw::DEFAULT_GUI_FONT));
            pdc->SetBkMode(plat::draw::TRANSPARENT);
            int y = 4;
            if (lines)
                for (const std::string& l : *lines) {
                    pdc->TextOut(6, y, l);
                    // Lines are 16 pixels apart starting at 4, so the third is drawn at y = 36.
                    y += 16;
                }
            return 0;
        }
        return Wnd::WindowProc(msg, wp, lp);
    }
};

class Document final : public Addinkit::CPlugInDocument {
public:
    // IPlugIn
    HRESULT Install(IUnknown* framework, uint32_t) override {
        HRESULT hr = InstallCommands(framework, CLSID_Document, {ID_APPEND}, "Test Document", 1);
        if (FAILED(hr)) return hr;
        auto templates = Service<IFrameDocTemplateServer>(framework, IID_IFrameDocTemplateServer);
        if (!templates) return E_FAIL;
        // The assigned template id is not kept: New and Open receive it as an argument.
        uint32_t id = 0;
        hr = templates->RegisterDocTemplate(&CLSID_Document, "Test Text", "Test Text Files (*.hwt)", ".hwt", &id);
        if (FAILED(hr)) return hr;
        auto toolbars = Service<IFrameToolbarServer>(framework, IID_IFrameToolbarServer);
        const uint32_t buttons[] = {ID_APPEND};
        return toolbars ? toolbars->RegisterToolbar(&CLSID_Document, "Test Document", buttons, 1) : E_FAIL;
    }
    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        if (!host_.Connect(framework, cookie, this)) return E_FAIL;
        pw::Wnd* view = CreateView(framework, cookie, kViewClass, [] { return std::make_unique<View>(); },
                                   pw::WS_CHILD | pw::WS_VISIBLE);
        if (!view) return E_FAIL;
        // The view reads lines_ directly at each paint, so an edit needs only a repaint and no
        // copying. The pointer holds as long as the window does not outlive this object.
        if (auto* v = dynamic_cast<View*>(view)) v->lines = &lines_;
        return S_OK;
    }
    HRESULT Close() override {
        // The window goes first, while the document and the framework connection it was created
        // with still exist.
        DestroyView();
        host_.Disconnect(this);
        return S_OK;
    }

    // IPlugInDocument
    HRESULT New(uint32_t templateId, const char*) override {
        // Only announces the document; lines_ is left as it is, which is empty in a fresh object.
        FireNew(templateId);
        return S_OK;
    }
    HRESULT Open(uint32_t templateId, const char* path, const char* ext, const char*) override {
        std::ifstream in(path);
        if (!in) return E_FAIL;
        // Cleared only once the file has opened, so an unreadable path leaves the present lines
        // alone.
        lines_.clear();
        for (std::string l; std::getline(in, l);) {
            // The whole line must match: "REFUSED" is accepted. Refusal comes before the path is
            // set and the opened event is fired.
            if (l == "REFUSE") return E_FAIL;  // a file this plug-in does not accept
            lines_.push_back(l);
        }
        SetPath(path);
        FireOpened(templateId, path, ext);
        return S_OK;
    }
    HRESULT Save(const char* path) override {
        std::string text;
        // Every line gets a newline, so a file read without a final one gains it on saving. No
        // lines give an empty file.
        for (const std::string& l : lines_) text += l + "\n";
        if (!path || !plat::WriteFileAtomic(path, text)) return E_FAIL;
        // Path, flag and events change only after the write has succeeded, so a failed save leaves
        // the document modified under its old path.
        m_path = path;
        SetModified(false);
        FireSaved(path);
        return S_OK;
    }

    // Commands
    bool OnCommand(uint32_t id) override {
        if (id != ID_APPEND) return false;
        lines_.push_back("line " + std::to_string(lines_.size() + 1));
        SetModified(true);
        pw::HWND h = 0;
        // A document without a window still takes the line; only the repaint is skipped.
        if (m_pWindow && SUCCEEDED(m_pWindow->GetWindowHandle(&h))) pw::TheDesktop().InvalidateRect(h, nullptr, true);
        return true;
    }
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        if (id != ID_APPEND) return false;
        ui->Enable(1);
        return true;
    }

private:
    bool Modified() const override { return modified_; }
    void SetModified(bool m) {
        // Events mark changes only: two appends in a row fire one, and saving an unmodified
        // document fires no modified event.
        if (m == modified_) return;
        modified_ = m;
        FireModified(m);
    }
    Connection host_;
    std::vector<std::string> lines_;
    bool modified_ = false;
};

// The reference handed out is the one QueryInterface takes, and the caller must release it.
IUnknown* MakeTools() {
    IUnknown* u = nullptr;
    (new Tools)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

IUnknown* MakeDocument() {
    IUnknown* u = nullptr;
    (new Document)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

// C linkage keeps the name unmangled so a loader can look it up. The table is static and remains
// valid after the return; count must not be null. With BROKEN_INSTALL the count is 1, which hides
// the document entry although it is still in the table.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_Tools, "HdlWorksTest.Tools.1", "Test Tools", MakeTools, Resources()},
        {CLSID_Document, "HdlWorksTest.Document.1", "Test Document", MakeDocument, Resources()},
    };
#ifdef BROKEN_INSTALL
    *count = 1;
#else
    *count = 2;
#endif
    return classes;
}
