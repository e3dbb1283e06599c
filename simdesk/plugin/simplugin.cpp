// The simulator plug-in of hdlworks: the Simulation panel (library folder,
// top unit, stimulators, the run panel's RunFor and Status controls), the
// Simulation menu and toolbar (Simulate, Run, Step, Break, Restart, End),
// and the connection point on which waveform windows hear of the running
// simulation (IRuncoreEventSink).  The simulation runs on the kernel's
// thread; a timer of the desktop's thread notices each step's end.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "addinkit/addinkit.h"
#include "hostframe/plugin.h"
#include "hostframe/simulator.h"
#include "platform/connpoint.h"
#include "platform/timeunits.h"
#include "platform_window/controls.h"
#include "platform_window/resources.h"
#include "platform_window/syscolors.h"
#include "platform_window/window.h"
#include "runpanel/runpanel.h"
#include "simdesk/session.h"

namespace {

using namespace hostframe;
using plat::com::ComPtr;
namespace pw = plat::win;

// Each number serves three times: as the key of the command's string in Resources, as the id
// registered with the host, and as the case in OnCommand and OnUpdateCommandUI. A new command
// needs an entry in all of them.
constexpr uint32_t ID_SIMULATE = 42001, ID_RUN = 42002, ID_STEP = 42003, ID_BREAK = 42004, ID_RESTART = 42005,
                   ID_END = 42006, ID_RUN_TO = 42007;
// Controls of the panel.
constexpr uint32_t IDC_LIBRARY = 101, IDC_TOP = 102, IDC_STIMULI = 103, IDC_LOAD = 104, IDC_BREAKPOINTS = 105;
// Registered by Panel::RegisterClass and named again in ShowPanel's window description; the two
// must agree for the host to create a Panel.
constexpr const char* kPanelClass = "SimDeskPanel";
// The default of the RunFor control.
constexpr const char* kDefaultRunFor = "1 us";

// Built on the first call and kept until the process ends. Each string has three parts separated
// by newlines, the first being the menu caption with its shortcut after a tab. Install repeats
// these captions for the menu entries, so a changed text has to be changed there too.
const pw::Module* Resources() {
    static pw::Module* module = [] {
        auto* m = new pw::Module("simdesk_plugin");
        m->AddString(ID_SIMULATE, "&Simulate...\nLoads a design from a library folder for simulation\nSimulate");
        m->AddString(ID_RUN, "&Run\tF5\nRuns the simulation for the RunFor time\nRun");
        m->AddString(ID_RUN_TO, "Run &To\tCtrl+F5\nRuns the simulation until the RunTo time\nRun To");
        m->AddString(ID_STEP, "S&tep\tF11\nRuns one statement of process code\nStep");
        m->AddString(ID_BREAK, "&Break\nStops the running simulation\nBreak");
        m->AddString(ID_RESTART, "R&estart\nStarts the simulation again from time 0\nRestart");
        m->AddString(ID_END, "E&nd Simulation\nEnds the simulation\nEnd Simulation");
        return m;
    }();
    return module;
}

// Asks the framework for one of its services. The HRESULT is dropped, so callers test the returned
// pointer, which stays empty when the framework is null, as it is after Close.
template <class I>
ComPtr<I> Service(IUnknown* framework, const GUID& iid) {
    ComPtr<I> s;
    if (framework) framework->QueryInterface(iid, reinterpret_cast<void**>(s.put()));
    return s;
}

// The caller owns the result: it either frees it with SysFreeString or hands it on through an out
// parameter, whose receiver then has to free it.
BSTR MakeBstr(const std::string& text) {
    const std::u16string wide = plat::com::AnsiToWide(text);
    return plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}

// Returns an empty string for a missing service, a failed read and an unset variable alike, so a
// caller cannot tell these from a variable that is set but empty.
std::string HostVariable(IUnknown* framework, const char* name) {
    auto vars = Service<IHostVariables>(framework, IID_IHostVariables);
    BSTR b = nullptr;
    if (!vars || FAILED(vars->GetValue(name, &b)) || !b) return {};
    std::string v = plat::com::WideToAnsi(b);
    plat::com::SysFreeString(b);
    return v;
}

// Supplies the IUnknown methods by passing them to the base class, which does the counting.
// Commands reach the Simulator through it, by the Advise call in Initialize.
class Sink final : public Addinkit::CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

class Simulator;

// The Simulation panel: what to simulate and the run controls.
class Panel final : public pw::Wnd {
public:
    // Does nothing when the class is already known, so every Initialize may call it.
    static void RegisterClass() {
        pw::Desktop& d = pw::TheDesktop();
        if (d.FindClass(kPanelClass)) return;
        pw::WndClass c;
        c.name = kPanelClass;
        // The desktop makes the object when the host creates the window, so a Panel is constructed
        // without arguments and gets its owner and texts later, in Build.
        c.factory = [] { return std::make_unique<Panel>(); };
        d.RegisterClass(c);
    }
    void Build(Simulator* owner, const std::string& library, const std::string& top, const std::string& stimuli,
               const std::string& breakpoints);
    // Valid only once Build has made the control with this id, because the window found is used
    // without a test.
    std::string Text(uint32_t id) const { return pw::TheDesktop().FromHandle(Item(id))->GetWindowText(); }
    void SetStatus(const std::string& text) {
        // Before Build there is no status control, and the text is dropped.
        if (status_) status_->SetDisplay(text);
    }
    // Empty both without the control and with an empty field; Simulator::Run then falls back to
    // its default time.
    std::string RunFor() const { return runFor_ ? runFor_->GetData() : std::string(); }
    std::string RunTo() const { return runTo_ ? runTo_->GetData() : std::string(); }
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
    // The run controls are component objects: the panel's reference goes.
    ~Panel() override {
        if (runFor_) runFor_->Release();
        if (runTo_) runTo_->Release();
        if (status_) status_->Release();
    }

private:
    pw::HWND Item(uint32_t id) const { return pw::TheDesktop().GetDlgItem(GetSafeHwnd(), id); }
    // A plain pointer without a reference. Simulator::Close destroys the panel's window before the
    // simulator can go.
    Simulator* owner_ = nullptr;
    std::vector<std::unique_ptr<pw::Wnd>> children_;
    runpanel::CRunForCtrl* runFor_ = nullptr;
    runpanel::CRunToCtrl* runTo_ = nullptr;
    runpanel::CStatusCtrl* status_ = nullptr;
};

// Joins the host, the session and the waveform windows. Commands and interface calls go into the
// session, the session answers through simdesk::Listener, and these answers are passed on as
// events to the connected sinks and as text to the panel and the console.
class Simulator final : public IPlugIn,
                        public IFrameSimulator,
                        public plat::com::IConnectionPointContainer,
                        public Addinkit::ICommandSinkEntry,
                        public simdesk::Listener {
public:
    // The session only gets the listener's address here; point_ is still empty at that moment and
    // is made in the body.
    Simulator() : session_(this) { point_ = plat::com::ConnectionPoint::Make(IID_IRuncoreEventSink, this); }
    // A client may hold its own reference to the connection point, which can then outlive this
    // object, so the point is cleared first.
    ~Simulator() { point_->Clear(); }

    // Several bases bring their own IUnknown, so IUnknown is always answered with the IPlugIn one:
    // COM clients compare that pointer to recognise an object. The command entry and the listener
    // are reached by plain pointers and have no interface id here.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == plat::com::IID_IUnknown || iid == IID_IPlugIn)
            *out = static_cast<IPlugIn*>(this);
        else if (iid == IID_IFrameSimulator)
            *out = static_cast<IFrameSimulator*>(this);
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
        // Nothing may touch a member after this line, which is why the count was copied to n.
        if (n == 0) delete this;
        return n;
    }

    // IPlugIn
    HRESULT Install(IUnknown* framework, uint32_t) override {
        // Registers commands, menu, shortcuts and toolbar with the host. It works only with the
        // framework passed in and leaves the members alone, which Initialize sets. The commands
        // come first, since menu, shortcuts and toolbar refer to them by class id and number.
        Addinkit::CCommandCreator creator;
        creator.m_pCommandServer = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        creator.m_pClsid = &CLSID_SimulatorPlugIn;
        const uint32_t ids[] = {ID_SIMULATE, ID_RUN, ID_RUN_TO, ID_STEP, ID_BREAK, ID_RESTART, ID_END};
        for (uint32_t id : ids) {
            Addinkit::CCommandInfo info(Resources(), id, kCommandKindMenu, 0, 0, 0, 0);
            ComPtr<IFrameCommand> command;
            HRESULT hr = creator.CreateInstance(&info, command.put());
            // Freed before the result is tested, so that the early return does not leak the
            // caption.
            plat::com::CoTaskMemFree(info.pszCaption);
            if (FAILED(hr)) return hr;
            command->SetCategory("Simulation");
            if (FAILED(hr = creator.RegisterCommand(id, command.get()))) return hr;
        }
        auto menus = Service<IFrameMenuServer>(framework, IID_IFrameMenuServer);
        auto commands = Service<IFrameCommandServer>(framework, IID_IFrameCommandServer);
        auto toolbars = Service<IFrameToolbarServer>(framework, IID_IFrameToolbarServer);
        auto startup = Service<IPlugInStartup>(framework, IID_IPlugInStartup);
        if (!menus || !commands || !toolbars || !startup) return E_FAIL;
        ComPtr<IFrameMenu> bar, menu;
        if (FAILED(menus->GetMenu("Default", 0, bar.put())) || FAILED(menus->CreateMenu(menu.put()))) return E_FAIL;
        // The first argument is the position in the new menu. The numbers run on without a gap,
        // separators included, so an entry put in the middle shifts those after it.
        menu->InsertCommand(0, "&Simulate...", &CLSID_SimulatorPlugIn, ID_SIMULATE);
        menu->InsertSeparator(1);
        menu->InsertCommand(2, "&Run\tF5", &CLSID_SimulatorPlugIn, ID_RUN);
        menu->InsertCommand(3, "Run &To\tCtrl+F5", &CLSID_SimulatorPlugIn, ID_RUN_TO);
        menu->InsertCommand(4, "S&tep\tF11", &CLSID_SimulatorPlugIn, ID_STEP);
        menu->InsertCommand(5, "&Break", &CLSID_SimulatorPlugIn, ID_BREAK);
        menu->InsertCommand(6, "R&estart", &CLSID_SimulatorPlugIn, ID_RESTART);
        menu->InsertSeparator(7);
        menu->InsertCommand(8, "E&nd Simulation", &CLSID_SimulatorPlugIn, ID_END);
        // Before Window (and Help): after File and what document plug-ins add.
        uint32_t count = 0;
        bar->GetItemCount(&count);
        // A negative position means the bar has no Window menu, and the popup then goes to the
        // end. With File, Edit, Window and Help the position is 2, and Simulation lands between
        // Edit and Window.
        int window = Addinkit::FindMenuPos(bar.get(), "Window");
        bar->InsertPopup(window >= 0 ? uint32_t(window) : count, "&Simulation", menu.get());
        const uint32_t run = pw::VK_F1 + 4, step = pw::VK_F1 + 10;  // F5, F11
        commands->AssignShortcut(&CLSID_SimulatorPlugIn, ID_RUN, &run);
        commands->AssignShortcut(&CLSID_SimulatorPlugIn, ID_STEP, &step);
        // The key code sits in the low 16 bits and the modifier above it, where 2 stands for Ctrl.
        const uint32_t runTo = (pw::VK_F1 + 4) | (2u << 16);  // Ctrl+F5
        commands->AssignShortcut(&CLSID_SimulatorPlugIn, ID_RUN_TO, &runTo);
        // The 6 passed with this list counts every entry, the 0 included, and must follow any
        // change. Run To and End are in the menu only.
        const uint32_t bar_ids[] = {ID_SIMULATE, 0, ID_RUN, ID_STEP, ID_BREAK, ID_RESTART};
        if (FAILED(toolbars->RegisterToolbar(&CLSID_SimulatorPlugIn, "Simulation", bar_ids, 6))) return E_FAIL;
        // Waveform windows find the simulator only while it runs.
        return startup->LoadAtSystemStartup(&CLSID_SimulatorPlugIn, 1);
    }
    HRESULT Initialize(IUnknown* framework, uint32_t cookie) override {
        // Kept first, because everything below and every later Report or ShowPanel reaches the
        // host through framework_ and cookie_.
        framework_ = ComPtr<IUnknown>(framework);
        cookie_ = cookie;
        sink_ = ComPtr<Sink>(new Sink);
        // From here on the host's commands arrive in OnCommand and OnUpdateCommandUI.
        sink_->Advise(this);
        auto sinks = Service<IFrameCommandSinkServer>(framework, IID_IFrameCommandSinkServer);
        if (!sinks || FAILED(sinks->RegisterSink(cookie, sink_.get()))) return E_FAIL;
        Panel::RegisterClass();
        // Every 50 ms the desktop's thread polls the session. The callback holds a plain this, so
        // Close has to kill the timer before the object can be deleted.
        timer_ = pw::TheDesktop().SetTimer(0, 0, 50, [this](pw::HWND, uint32_t, uint32_t, int64_t) { Tick(); });
        return S_OK;
    }
    HRESULT Close() override {
        // The order matters. The timer goes first so that no Tick enters a session being stopped.
        // The session stops while the panel still exists, since OnEnded writes to it. The
        // framework is released last, because unregistering the sink still asks it for a service.
        if (timer_) pw::TheDesktop().KillTimer(0, timer_);
        timer_ = 0;
        session_.Stop();
        if (window_) window_->Destroy();
        window_.reset();
        // The pointer was borrowed from the window just destroyed; Status and LoadFromPanel test
        // it for null.
        panel_ = nullptr;
        if (auto sinks = Service<IFrameCommandSinkServer>(framework_.get(), IID_IFrameCommandSinkServer))
            sinks->UnregisterSink(cookie_);
        if (sink_) sink_->Unadvise(this);
        sink_.reset();
        framework_.reset();
        return S_OK;
    }

    // IFrameSimulator
    HRESULT GetState(uint32_t* state) override {
        // Started is tested before running, so the three answers exclude each other: nothing
        // loaded, a run in progress, or loaded and waiting.
        if (!state) return E_POINTER;
        *state = !session_.IsStarted() ? kSimNone : session_.IsRunning() ? kSimRunning : kSimReady;
        return S_OK;
    }
    HRESULT GetTime(int64_t* time, int32_t* delta) override {
        // Either pointer may be null when the caller wants only the other value.
        if (time) *time = session_.Time();
        if (delta) *delta = session_.Delta();
        return S_OK;
    }
    HRESULT GetResultsPath(BSTR* out) override {
        // Without a simulation the call still succeeds and gives an empty string.
        if (!out) return E_POINTER;
        *out = MakeBstr(session_.IsStarted() ? session_.ResultsPath().string() : std::string());
        return S_OK;
    }
    HRESULT GetTypeInfo(const char* name, BSTR* out) override {
        if (!out) return E_POINTER;
        // A null or unknown name gives an empty string and S_FALSE. SUCCEEDED accepts S_FALSE too,
        // so a caller that needs to know whether the signal exists has to compare with S_OK.
        // GetMode and GetValue answer in the same way.
        const simdesk::TracedSignal* s = name ? session_.FindSignal(name) : nullptr;
        *out = MakeBstr(s ? s->type : std::string());
        return s ? S_OK : S_FALSE;
    }
    HRESULT GetMode(const char* name, int32_t* mode) override {
        if (!mode) return E_POINTER;
        const simdesk::TracedSignal* s = name ? session_.FindSignal(name) : nullptr;
        *mode = s ? s->mode : 0;
        return s ? S_OK : S_FALSE;
    }
    HRESULT GetValue(const char* name, BSTR* out) override {
        if (!out) return E_POINTER;
        std::string value;
        const bool ok = name && session_.ValueText(name, value);
        *out = MakeBstr(ok ? value : std::string());
        return ok ? S_OK : S_FALSE;
    }
    HRESULT Simulate(const char* libraries, const char* top, const char* stimulators) override;
    HRESULT Run(const char* time) override;
    HRESULT RunTo(const char* time) override;
    HRESULT SetBreakpoint(const char* signal, const char* value, int32_t* number) override {
        if (!signal) return E_POINTER;
        std::string error;
        // A null value becomes an empty one, which sets the breakpoint on the signal without a
        // value to compare.
        const int n = session_.SetBreakpoint({signal, value ? value : ""}, error);
        // Written before the test, so on failure the caller receives the negative number as well.
        if (number) *number = n;
        if (n < 0) {
            Report("Breakpoint: " + error, 1);
            return E_FAIL;
        }
        // For number 3, signal clk and value 1 the text is "Breakpoint 3 set on clk = 1"; without
        // a value it ends after the name.
        Report(fmt::format("Breakpoint {} set on {}{}", n, signal, value && *value ? std::string(" = ") + value : ""),
               6);
        return S_OK;
    }
    HRESULT ClearBreakpoint(int32_t number) override { return session_.ClearBreakpoint(number) ? S_OK : S_FALSE; }
    HRESULT Step() override {
        if (!session_.Step()) {
            // An empty Failure means that the step was refused, not that the simulation went
            // wrong, so a general text takes its place.
            Report(session_.Failure().empty() ? "No simulation can step now." : session_.Failure(), 2);
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Break() override {
        // Answers S_OK whether or not a run was in progress; the stop itself is reported by
        // OnRunEnded.
        session_.Break();
        return S_OK;
    }
    HRESULT Restart() override {
        if (!session_.IsStarted()) return E_FAIL;
        std::string error;
        // The windows hear event 8 before the session is touched. While restarting_ is set,
        // OnEnded leaves out event 7, so a restart is not taken for the end of the simulation. The
        // flag is cleared before the result is tested, so a failed restart does not leave it set.
        FireEnded(8);
        restarting_ = true;
        const bool ok = session_.Restart(error);
        restarting_ = false;
        if (!ok) {
            Report("Restart: " + error, 1);
            return E_FAIL;
        }
        // Links the windows to the new simulation and binds its signals again, as after a load.
        Announce();
        Report("Simulation restarted at 0 ps", 6);
        return S_OK;
    }
    HRESULT EndSimulation() override {
        if (!session_.IsStarted()) return S_FALSE;
        // No event is fired here; telling the windows is left to OnEnded, which also serves the
        // other ways a simulation ends.
        session_.Stop();
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(const GUID& iid, plat::com::IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IRuncoreEventSink) return plat::com::CONNECT_E_NOCONNECTION;
        *out = point_.get();
        // The caller gets a reference of its own and has to release it.
        point_->AddRef();
        return S_OK;
    }

    // Commands
    bool OnCommand(uint32_t id) override {
        // True means that the command belongs to this plug-in, not that it succeeded; the HRESULT
        // is dropped. The null times make Run and RunTo read the panel's fields.
        switch (id) {
        case ID_SIMULATE: ShowPanel(); return true;
        case ID_RUN: Run(nullptr); return true;
        case ID_RUN_TO: RunTo(nullptr); return true;
        case ID_STEP: Step(); return true;
        case ID_BREAK: Break(); return true;
        case ID_RESTART: Restart(); return true;
        case ID_END: EndSimulation(); return true;
        default: return false;
        }
    }
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI* ui) override {
        // With nothing loaded only Simulate is enabled. With a loaded simulation at rest
        // everything but Break is. During a run only Break and End are.
        const bool started = session_.IsStarted(), running = session_.IsRunning();
        switch (id) {
        case ID_SIMULATE: ui->Enable(!running); return true;
        case ID_RUN:
        case ID_RUN_TO:
        case ID_STEP:
        case ID_RESTART: ui->Enable(started && !running); return true;
        case ID_BREAK: ui->Enable(running); return true;
        case ID_END: ui->Enable(started); return true;
        default: return false;
        }
    }

    // simdesk::Listener
    void OnAdvanced() override {
        // Runs for each advance the session notices, so whatever a sink does here is repeated
        // throughout a run.
        Fire([](IRuncoreEventSink* s) { s->SimEvent1(); });
        Status(fmt::format("Running: {}", plat::FormatTimeSpaced(session_.Time())));
    }
    void OnRunEnded() override {
        // A failure or a breakpoint is written before the general line about the stop, so the
        // console shows the reason first. No event goes to the sinks from here.
        if (!session_.Failure().empty()) Report(session_.Failure(), 1);
        if (session_.StoppedAtBreakpoint()) Report("Breakpoint: " + session_.BreakpointText(), 6);
        Report(fmt::format("Simulation stopped at {}", plat::FormatTimeSpaced(session_.Time())), 6);
        Status(fmt::format("Ready: {}", plat::FormatTimeSpaced(session_.Time())));
    }
    void OnEnded() override {
        // Restart has already sent event 8 in place of this one. The status below is set in both
        // cases, and after a successful restart Announce replaces it.
        if (!restarting_) FireEnded(7);
        Status("No simulation");
    }

    // The panel's Load button.
    void LoadFromPanel() {
        if (!panel_) return;
        // The panel's one line separates the stimulators with ';'.
        std::string stimuli = panel_->Text(IDC_STIMULI);
        for (char& c : stimuli)
            if (c == ';') c = '\n';
        // The interface's Simulate has no parameter for breakpoints, so the panel's text travels
        // in this member. It is cleared after the call, so that a Simulate from another plug-in
        // does not set the panel's breakpoints.
        panelBreakpoints_ = panel_->Text(IDC_BREAKPOINTS);
        // The strings from Text are temporaries that live until this call has returned, which is
        // long enough for the pointers passed.
        Simulate(panel_->Text(IDC_LIBRARY).c_str(), panel_->Text(IDC_TOP).c_str(), stimuli.c_str());
        panelBreakpoints_.clear();
    }
    void Tick() { session_.Poll(); }

private:
    template <class Call>
    void Fire(const Call& call) {
        // Sinks are kept as IUnknown, so each is asked for the event interface, and one that does
        // not offer it is passed over.
        for (const ComPtr<IUnknown>& u : point_->Sinks()) {
            ComPtr<IRuncoreEventSink> s;
            if (SUCCEEDED(u->QueryInterface(IID_IRuncoreEventSink, reinterpret_cast<void**>(s.put())))) call(s.get());
        }
    }
    void FireEnded(int code) {
        // Code 8 announces a restart; any other code is sent as event 7, the end.
        Fire([code](IRuncoreEventSink* s) { code == 8 ? s->SimEvent8() : s->SimEvent7(); });
    }
    // Waveform windows link to the loaded simulation and bind its signals.
    void Announce() {
        // Event 4 goes to every sink before the first event 12, because a window has to be linked
        // to the simulation before its signals can be bound.
        Fire([](IRuncoreEventSink* s) { s->SimEvent4(); });
        for (const simdesk::TracedSignal& t : session_.Signals()) {
            // Fetched once for each signal and then shared by all sinks.
            const std::string handles = session_.HandlesText(t.name);
            Fire([&](IRuncoreEventSink* s) { s->SimEvent12(t.name.c_str(), handles.c_str()); });
        }
        Status(fmt::format("Ready: {}", plat::FormatTimeSpaced(session_.Time())));
    }
    void ShowPanel();
    void Status(const std::string& text) {
        if (panel_) panel_->SetStatus(text);
    }
    void Report(const std::string& text, int32_t kind) {
        // Without a framework or a console the message is dropped silently, so Report may be
        // called in any state, and no caller may count on the user having seen it.
        ComPtr<IFrameConnector> connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
        ComPtr<IConsoleOutput> console;
        if (!connector || FAILED(connector->ConnectPlugIn(&CLSID_ConsolePlugIn, &IID_IConsoleOutput,
                                                          reinterpret_cast<void**>(console.put()))))
            return;
        BSTR b = MakeBstr(text);
        console->Write(b, kind);
        plat::com::SysFreeString(b);
    }

    // Starts at 0, so the first QueryInterface, in MakeSimulator, supplies the first reference.
    uint32_t refs_ = 0;
    ComPtr<plat::com::ConnectionPoint> point_;
    ComPtr<IUnknown> framework_;
    uint32_t cookie_ = 0;
    ComPtr<Sink> sink_;
    ComPtr<IFramePlugInWindow> window_;
    // Borrowed from the desktop and valid only as long as window_ is; null until ShowPanel has
    // succeeded.
    Panel* panel_ = nullptr;
    uint32_t timer_ = 0;
    bool restarting_ = false;
    // The panel's breakpoints while its Load loads.
    std::string panelBreakpoints_;
    // Declared last and so destroyed first, while the members that the listener's methods use
    // still exist.
    simdesk::Session session_;
};

// Everything is parsed into setup before the old session is stopped, so a mistake in the input
// leaves a loaded simulation as it was. Only when Start itself fails is there no simulation
// afterwards.
HRESULT Simulator::Simulate(const char* libraries, const char* top, const char* stimulators) {
    if (session_.IsRunning()) {
        Report("Simulate: a run is going on; break it first", 1);
        return E_FAIL;
    }
    simdesk::Setup setup;
    std::istringstream libs(libraries ? libraries : "");
    std::string item;
    while (std::getline(libs, item, ';')) {
        while (!item.empty() && (item.back() == ' ' || item.back() == '\r' || item.back() == '\n')) item.pop_back();
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        // Skips the empty pieces that a doubled ';' or blanks between two of them leave.
        if (item.empty()) continue;
        // The text "ieee=/lib/ieee" gives library ieee in folder /lib/ieee, and a plain
        // "/designs/a" becomes library work. An '=' in first place names no library, so the whole
        // text is then taken as a folder of work.
        const size_t eq = item.find('=');
        if (eq != std::string::npos && eq > 0)
            setup.libraries.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        else
            setup.libraries.emplace_back("work", item);
    }
    setup.top = top ? top : "";
    while (!setup.top.empty() && setup.top.back() == ' ') setup.top.pop_back();
    std::string error;
    // Entries are separated by newlines here; LoadFromPanel has already turned the panel's ';'
    // into them.
    if (!simdesk::ParseStimulators(stimulators ? stimulators : "", setup.stimulators, error)) {
        Report("Simulate: " + error, 1);
        return E_FAIL;
    }
    if (!simdesk::ParseBreakpoints(panelBreakpoints_, setup.breakpoints, error)) {
        Report("Simulate: " + error, 1);
        return E_FAIL;
    }
    // Only the exact word Off turns the thread off; an unset variable leaves it on.
    setup.threaded = HostVariable(framework_.get(), "SimulationThread") != "Off";
    // Ends the previous simulation, if one is loaded, before the new one starts.
    session_.Stop();
    if (!session_.Start(setup, error)) {
        Report("Simulate: " + error, 1);
        Status("No simulation");
        return E_FAIL;
    }
    Report(fmt::format("Simulation of {} loaded: {} signals traced into {}", setup.top, session_.Signals().size(),
                       session_.ResultsPath().string()),
           6);
    // A waveform window shows the traced signals.
    auto connector = Service<IFrameConnector>(framework_.get(), IID_IFrameConnector);
    ComPtr<IStructureExplorer> explorer;
    // The waveform window is an extra: if it cannot be opened, the simulation stays loaded and the
    // call still succeeds.
    if (connector && SUCCEEDED(connector->OpenDocumentPlugIn(&CLSID_WaveformPlugIn, 0, nullptr, nullptr, nullptr,
                                                              &IID_IStructureExplorer,
                                                              reinterpret_cast<void**>(explorer.put())))) {
        explorer->BeginSignalAdding();
        for (const simdesk::TracedSignal& t : session_.Signals()) {
            BSTR name = MakeBstr(t.name);
            explorer->AddSignal(name, -1, -1, -1, -1);
            plat::com::SysFreeString(name);
        }
        explorer->EndSignalAdding();
    }
    // Comes after the waveform window is opened, so that a window that connects while it opens
    // hears the announcement too.
    Announce();
    return S_OK;
}

HRESULT Simulator::Run(const char* time) {
    // The caller's time comes first, then the panel's field, then the default of 1 us when both
    // are empty or there is no panel.
    std::string text = time && *time ? time : panel_ ? panel_->RunFor() : std::string();
    if (text.empty()) text = kDefaultRunFor;
    int64_t period = 0;
    const plat::TimeError e = plat::ParseTime(text, period);
    // A text such as "0 ns" parses without an error but is refused as not positive, which is why
    // the message below has two reasons to choose from.
    if (e != plat::TimeError::None || period <= 0) {
        Report(fmt::format("Run: \"{}\" is not a time to run for ({})", text,
                           e == plat::TimeError::None ? "it is not positive" : plat::TimeErrorText(e)),
               1);
        return E_FAIL;
    }
    if (!session_.IsStarted()) {
        Report("Run: no simulation is loaded (Simulation > Simulate...)", 1);
        return E_FAIL;
    }
    // Success means that the run has begun; its end is reported later by OnRunEnded.
    if (!session_.Run(period)) {
        Report(session_.Failure().empty() ? "Run: the simulator cannot run now" : session_.Failure(), 1);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT Simulator::RunTo(const char* time) {
    const std::string text = time && *time ? time : panel_ ? panel_->RunTo() : std::string();
    int64_t at = 0;
    // An empty text is not parsed and counts as no error, so the test below has to ask for it
    // separately. Unlike Run, there is no default to fall back on.
    const plat::TimeError e = text.empty() ? plat::TimeError::None : plat::ParseTime(text, at);
    if (text.empty() || e != plat::TimeError::None) {
        Report(text.empty() ? std::string("Run To: no time was given (the RunTo field)")
                            : fmt::format("Run To: \"{}\" is not a time ({})", text, plat::TimeErrorText(e)),
               1);
        return E_FAIL;
    }
    if (!session_.IsStarted()) {
        Report("Run To: no simulation is loaded (Simulation > Simulate...)", 1);
        return E_FAIL;
    }
    // The time is absolute and must lie strictly ahead: at 100 ns, "100 ns" is refused and "101
    // ns" is accepted.
    if (at <= session_.Time()) {
        Report(fmt::format("Run To: {} is not after the present time, {}", plat::FormatTimeSpaced(at),
                           plat::FormatTimeSpaced(session_.Time())),
               1);
        return E_FAIL;
    }
    if (!session_.RunTo(at)) {
        Report(session_.Failure().empty() ? "Run To: the simulator cannot run now" : session_.Failure(), 1);
        return E_FAIL;
    }
    return S_OK;
}

void Simulator::ShowPanel() {
    // The panel is built once; later commands only bring it forward, with whatever the user has
    // typed still in its fields.
    if (window_) {
        window_->Activate();
        return;
    }
    auto windows = Service<IFrameWindowServer>(framework_.get(), IID_IFrameWindowServer);
    PlugInWindowDesc desc{kPanelClass, pw::WS_CHILD | pw::WS_VISIBLE, 0};
    // The host creates the window from the class name, and that calls the factory given in
    // Panel::RegisterClass.
    if (!windows || FAILED(windows->CreateDockedWindow(cookie_, &desc, nullptr, nullptr, window_.put()))) {
        Report("The Simulation panel could not be made", 1);
        return;
    }
    window_->SetCaption(0, "Simulation");
    window_->SetCaption(1, "Simulation");
    pw::HWND h = 0;
    window_->GetWindowHandle(&h);
    // The host returns only a handle. The cast gives null if the window behind it is not a Panel,
    // and the panel is then left unfilled.
    panel_ = dynamic_cast<Panel*>(pw::TheDesktop().FromHandle(h));
    const std::string stimuli = HostVariable(framework_.get(), "SimStimulators");
    if (panel_)
        panel_->Build(this, HostVariable(framework_.get(), "SimLibrary"), HostVariable(framework_.get(), "SimTop"),
                      stimuli, HostVariable(framework_.get(), "SimBreakpoints"));
}

// Called once, after the window exists, because every control needs its handle as parent. The
// first texts come from host variables and are only suggestions: Load reads the fields again.
void Panel::Build(Simulator* owner, const std::string& library, const std::string& top, const std::string& stimuli,
                  const std::string& breakpoints) {
    owner_ = owner;
    const pw::HWND me = GetSafeHwnd();
    auto label = [&](const char* text, int y) {
        auto s = std::make_unique<pw::Static>();
        // The label sits 3 below the row's top, so at y = 10 it spans 13 to 31 and is centred on
        // an edit from 10 to 32. Its id is 0 because it is never looked up.
        s->Create(text, pw::WS_CHILD | pw::WS_VISIBLE, pw::Rect(10, y + 3, 110, y + 21), me, 0);
        children_.push_back(std::move(s));
    };
    auto edit = [&](uint32_t id, const std::string& text, const pw::Rect& r, uint32_t style) {
        auto e = std::make_unique<pw::Edit>();
        e->Create(pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::WS_TABSTOP | style, r, me, id);
        e->SetWindowText(text);
        // The vector keeps the object alive as long as the panel; the id is what Text later finds
        // it by.
        children_.push_back(std::move(e));
    };
    label("Library folder:", 10);
    edit(IDC_LIBRARY, library, pw::Rect(115, 10, 560, 32), pw::ES_AUTOHSCROLL);
    label("Top unit:", 40);
    edit(IDC_TOP, top, pw::Rect(115, 40, 300, 62), pw::ES_AUTOHSCROLL);
    label("Stimulators:", 70);
    edit(IDC_STIMULI, stimuli, pw::Rect(115, 70, 760, 92), pw::ES_AUTOHSCROLL);
    auto load = std::make_unique<pw::Button>();
    load->Create("Load", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, pw::Rect(115, 100, 195, 126), me, IDC_LOAD);
    children_.push_back(std::move(load));
    // Breakpoints "PATH" or "PATH=VALUE", separated by ';', set at Load.
    auto breakLabel = std::make_unique<pw::Static>();
    breakLabel->Create("Breakpoints:", pw::WS_CHILD | pw::WS_VISIBLE, pw::Rect(215, 103, 305, 121), me, 0);
    children_.push_back(std::move(breakLabel));
    edit(IDC_BREAKPOINTS, breakpoints, pw::Rect(310, 100, 760, 122), pw::ES_AUTOHSCROLL);
    label("Run for:", 136);
    // The reference from this new is held by the plain pointer and given back in the destructor,
    // as for the two controls below.
    runFor_ = new runpanel::CRunForCtrl;
    runFor_->ResetState();
    runFor_->CreateControlWindow(me, pw::Rect(115, 136, 215, 160));
    // A value the control already has is kept. Run has the same default for a field that the user
    // empties later.
    if (runFor_->GetData().empty()) {
        if (pw::Edit* e = runFor_->Dialog().EditField()) e->SetWindowText(kDefaultRunFor);
    }
    auto toLabel = std::make_unique<pw::Static>();
    toLabel->Create("Run to:", pw::WS_CHILD | pw::WS_VISIBLE, pw::Rect(240, 139, 305, 157), me, 0);
    children_.push_back(std::move(toLabel));
    // Gets no default text, so Run To reports a missing time until the user enters one.
    runTo_ = new runpanel::CRunToCtrl;
    runTo_->ResetState();
    runTo_->CreateControlWindow(me, pw::Rect(310, 136, 410, 160));
    status_ = new runpanel::CStatusCtrl;
    status_->ResetState();
    status_->CreateControlWindow(me, pw::Rect(10, 172, 560, 194));
    status_->SetDisplay("No simulation");
}

pw::LRESULT Panel::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_PAINT) {
        // Constructed even for a plain fill, since in the Windows model it is the paint DC that
        // marks the area as painted.
        pw::PaintDC pdc(this);
        pdc->FillSolidRect(GetClientRect(), pw::GetSysColor(pw::COLOR_BTNFACE));
        return 0;
    }
    // The low 16 bits of wp carry the control's id and the next 16 the notification, so other
    // notifications of the Load button fall through to the base class.
    if (msg == pw::WM_COMMAND && (wp & 0xFFFF) == IDC_LOAD && ((wp >> 16) & 0xFFFF) == pw::BN_CLICKED) {
        if (owner_) owner_->LoadFromPanel();
        return 0;
    }
    return Wnd::WindowProc(msg, wp, lp);
}

// The new object has a count of 0, and QueryInterface raises it to 1. That reference goes to the
// caller, whose Release of it can delete the object.
IUnknown* MakeSimulator() {
    IUnknown* u = nullptr;
    (new Simulator)->QueryInterface(plat::com::IID_IUnknown, reinterpret_cast<void**>(&u));
    return u;
}

}  // namespace

// Has C linkage, so the host can look it up by its plain name. The table is static because the
// host receives a pointer to it; its Resources() call runs once, when the function is first
// entered.
extern "C" const PlugInClass* HdlWorksPlugInClasses(uint32_t* count) {
    static const PlugInClass classes[] = {
        {CLSID_SimulatorPlugIn, "SimDesk.Simulator.1", "Simulator", MakeSimulator, Resources()},
    };
    *count = 1;
    return classes;
}
