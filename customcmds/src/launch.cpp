// Starting one user tool: the host's services, the "Tool Arguments" prompt,
// variable expansion, and the start itself: scripts go to the host's script
// host, everything else is started as a program with an argument vector
// (documents through xdg-open), never through a shell.
#include "customcmds/customcmds.h"

#include "platform/com.h"
#include "platform/process.h"
#include "platform_window/controls.h"
#include "platform_window/menu.h"
#include "platform_window/window.h"
#include "ukit40/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pw = plat::win;
using namespace hostframe;
using plat::com::ComPtr;

// Starts the user tool with a given number: the entry point binds the host's services, loads the
// tool list, picks the tool and hands it to Launcher::Start. Start may ask for arguments, expands
// variables in the arguments and the folder, and passes the command to the script host or to
// StartProgram. Bind must have succeeded before Start, which uses the bound pointers unchecked.
// Child process ids are kept in one list for the whole process, swept at each program start.
constexpr uint32_t IDC_ARGUMENTS = 1000, IDC_VARIABLES = 1001;
// Menu command ids for variables: the id less 101 is the index in the container, so 103 stands for
// index 2.
constexpr uint32_t ID_FIRST_VARIABLE = 101, ID_LAST_VARIABLE = 120;

// Hands out a reference to the one stored callback, so SetPromptUser can replace it and Start can
// read it. It is empty until set.
customcmds::PromptUser& PromptUserHook() {
    static customcmds::PromptUser user;
    return user;
}

// Programs started and not yet waited for; reaped at the next start.
std::vector<pid_t>& Started() {
    static std::vector<pid_t> pids;
    return pids;
}

// Collects ended children so that they do not stay behind as zombies. WNOHANG keeps this from
// blocking: 0 means still running and the entry stays, while a pid or an error removes it. After
// an erase the next entry slides into slot i, so i must not advance.
void ReapStarted() {
    auto& pids = Started();
    for (size_t i = 0; i < pids.size();) {
        int status = 0;
        const pid_t r = ::waitpid(pids[i], &status, WNOHANG);
        if (r == 0) ++i;
        else pids.erase(pids.begin() + long(i));
    }
}

// ---- The prompt dialog ---------------------------------------------------

pw::DialogTemplate PromptTemplate() {
    pw::DialogTemplate t;
    t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_SYSMENU | pw::WS_VISIBLE | pw::DS_SETFONT;
    t.dlu = pw::Rect(0, 0, 240, 45);
    t.caption = "Tool Arguments";
    t.faceName = "MS Sans Serif";
    t.pointSize = 8;
    const uint32_t child = pw::WS_CHILD | pw::WS_VISIBLE;
    // The rectangles are in dialog units and hold edges, not sizes, hence left plus width and top
    // plus height.
    t.items = {
        {"EDIT", "", IDC_ARGUMENTS, pw::Rect(51, 7, 51 + 110, 7 + 14),
         child | pw::WS_BORDER | pw::WS_TABSTOP | pw::ES_AUTOHSCROLL},
        {"BUTTON", ">", IDC_VARIABLES, pw::Rect(165, 8, 165 + 10, 8 + 12), child | pw::WS_TABSTOP},
        {"BUTTON", "OK", uint32_t(pw::IDOK), pw::Rect(183, 7, 183 + 50, 7 + 14),
         child | pw::WS_TABSTOP | pw::BS_DEFPUSHBUTTON},
        {"BUTTON", "Cancel", uint32_t(pw::IDCANCEL), pw::Rect(183, 24, 183 + 50, 24 + 14), child | pw::WS_TABSTOP},
        {"STATIC", "Arguments:", uint32_t(-1), pw::Rect(7, 10, 7 + 42, 10 + 8), child | pw::WS_GROUP | pw::SS_LEFT},
    };
    return t;
}

class PromptDialog final : public pw::Dialog {
public:
    PromptDialog(IVarContainer* variables, std::string arguments)
        : variables_(variables), arguments_(std::move(arguments)) {
        // The dialog holds its own reference, given back in the destructor. A null container is
        // allowed; the variable button then does nothing.
        if (variables_) variables_->AddRef();
    }
    ~PromptDialog() override {
        if (variables_) variables_->Release();
    }
    const std::string& Arguments() const { return arguments_; }

    bool OnInitDialog() override {
        SetDlgItemText(IDC_ARGUMENTS, arguments_);
        if (auto* edit = dynamic_cast<pw::Edit*>(GetDesktop().FromHandle(GetDlgItem(IDC_ARGUMENTS)))) {
            // Selects the whole preset text, so typing replaces it at once.
            edit->SetSel(0, -1);
            edit->SetFocus();
        }
        return true;
    }
    // The text is taken over only here, while the edit field still exists. After Cancel,
    // arguments_ keeps its initial value.
    void OnOK() override {
        arguments_ = GetDlgItemText(IDC_ARGUMENTS);
        EndDialog(pw::IDOK);
    }
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        if (msg == pw::WM_COMMAND) {
            const uint32_t id = uint32_t(wp & 0xFFFF);
            if (id == IDC_VARIABLES) {
                ShowVariableMenu();
                return 0;
            }
            // The popup menu names this window as its owner, so a chosen variable comes back as an
            // ordinary WM_COMMAND.
            if (id >= ID_FIRST_VARIABLE && id <= ID_LAST_VARIABLE) {
                InsertVariable(id - ID_FIRST_VARIABLE);
                return 0;
            }
        }
        return pw::Dialog::WindowProc(msg, wp, lp);
    }

private:
    void ShowVariableMenu() {
        if (!variables_) return;
        pw::HMENU menu = pw::CreatePopupMenu();
        for (uint32_t i = 0; i < variables_->GetCount(); ++i) {
            const char* description = variables_->GetDescription(i);
            // An entry without a description becomes a separator but still uses up its index,
            // which keeps ids and container indexes in step.
            if (description) pw::AppendMenu(menu, pw::MF_STRING, ID_FIRST_VARIABLE + i, description);
            else pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, "");
        }
        const pw::Rect button = GetDesktop().GetWindowRect(GetDlgItem(IDC_VARIABLES));
        pw::TrackPopupMenu(menu, pw::TPM_LEFTALIGN | pw::TPM_LEFTBUTTON, button.right, button.top, GetSafeHwnd());
        pw::DestroyMenu(menu);
    }
    // Adds the name at the end of the text, not at the caret, with one blank between if needed:
    // "-v" becomes "-v " and the name. The caret then goes behind it for further typing.
    void InsertVariable(uint32_t index) {
        if (!variables_ || index >= variables_->GetCount()) return;
        const char* name = variables_->GetName(index);
        if (!name) return;
        std::string text = GetDlgItemText(IDC_ARGUMENTS);
        if (!text.empty() && text.back() != ' ') text += ' ';
        text += name;
        SetDlgItemText(IDC_ARGUMENTS, text);
        if (auto* edit = dynamic_cast<pw::Edit*>(GetDesktop().FromHandle(GetDlgItem(IDC_ARGUMENTS)))) {
            edit->SetSel(int(text.size()), int(text.size()));
            edit->SetFocus();
        }
    }

    IVarContainer* variables_;
    std::string arguments_;
};

// ---- The start -------------------------------------------------------------

bool IsScript(const std::string& command) {
    // The comparison is case sensitive and needs something before the extension: "a.do" is a
    // script, ".do" alone is not.
    for (const char* ext : {".bas", ".tcl", ".tk", ".pl", ".pm", ".do"}) {
        const size_t n = std::strlen(ext);
        if (command.size() > n && command.compare(command.size() - n, n, ext) == 0) return true;
    }
    return false;
}

bool IsProgram(const std::string& command) {
    // Directories usually carry the execute bit too, so access alone would accept them.
    if (command.find('/') != std::string::npos) return ::access(command.c_str(), X_OK) == 0 && !fs::is_directory(command);
    return true;  // a bare name is looked up on PATH when started
}

// Starts a program with the arguments split as the original platform split
// a parameter text (blanks separate, double quotes group, backslashes before
// quotes escape), or opens a document with the desktop's opener.
int StartProgram(const std::string& command, const std::string& arguments, const std::string& folder) {
    ReapStarted();
    std::vector<std::string> args;
    std::string program = command;
    std::error_code ec;
    if (IsProgram(command)) {
        // The argument text followed the program's name on the command line
        // a program split, so its first word is split as an argument too,
        // not as a program name.
        args = ukit::SplitCommandLine(("program " + arguments).c_str());
        // Puts the real command in place of the dummy word. It was never split, so a path with
        // blanks remains a single argument.
        args.front() = command;
    } else if (fs::exists(command, ec)) {
        program = "xdg-open";
        // The opener gets the document alone; the tool's arguments are not passed on.
        args = {program, command};
    } else {
        return 0;
    }
    plat::SpawnOptions options;
    options.searchPath = true;
    if (!folder.empty()) {
        // A folder that was given but does not exist stops the start, rather than running the tool
        // somewhere else. An empty one leaves the working directory option unset.
        if (!fs::is_directory(folder, ec)) return 0;
        options.workingDirectory = folder;
    }
    auto pid = plat::Spawn(program, args, options);
    if (!pid) return 0;
    // The child is not waited for here; its id is kept for ReapStarted.
    Started().push_back(*pid);
    return 1;
}

// The caller owns the returned string and must free it with SysFreeString.
plat::com::BSTR ToBstr(const std::string& text) {
    const std::u16string wide = plat::com::AnsiToWide(text);
    return plat::com::SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}

// Holds the services for one launch; the smart pointers release them when the launcher goes out of
// scope, also when Bind stops halfway.
struct Launcher {
    ComPtr<IVarContainer> variables;
    ComPtr<IFrameConnector> connector;
    ComPtr<IFrameScriptHost> scripts;
    ComPtr<IDesignVariableSource> provider;

    HRESULT Bind(plat::com::IUnknown* framework, plat::HKEY key) {
        if (!framework || !key) return E_FAIL;
        if (FAILED(framework->QueryInterface(IID_IFrameConnector, reinterpret_cast<void**>(connector.put()))) ||
            !connector)
            return E_FAIL;
        if (FAILED(framework->QueryInterface(IID_IFrameScriptHost, reinterpret_cast<void**>(scripts.put()))) ||
            !scripts)
            return E_FAIL;
        // OpenPlugIn is tried only if ConnectPlugIn fails; both fill the same pointer, and only
        // the failure of both ends the binding.
        if (FAILED(connector->ConnectPlugIn(&CLSID_DesignVariableProvider, &IID_IDesignVariableSource,
                                            reinterpret_cast<void**>(provider.put()))) &&
            FAILED(connector->OpenPlugIn(&CLSID_DesignVariableProvider, &IID_IDesignVariableSource,
                                         reinterpret_cast<void**>(provider.put()))))
            return E_FAIL;
        if (FAILED(UT_CreateVarContainer(variables.put()))) return E_FAIL;
        return S_OK;
    }

    int32_t Start(IUserTool* tool) {
        std::string arguments = tool->GetArguments();
        if (tool->GetArgumentPrompt()) {
            PromptDialog dialog(variables.get(), arguments);
            const auto& user = PromptUserHook();
            // Without an installed callback an empty function is passed. Any result but OK counts
            // as not started and returns 0.
            if (dialog.DoModal(PromptTemplate(), 0, user ? user : [](pw::Dialog&) {}) != pw::IDOK) return 0;
            arguments = dialog.Arguments();
        }
        // Expansion comes after the prompt, so variables inserted in the dialog are replaced as
        // well. The command itself is used unexpanded.
        const std::string expanded = customcmds::Expand(arguments, variables.get(), provider.get());
        const std::string folder = customcmds::Expand(tool->GetInitDir(), variables.get(), provider.get());
        const std::string command = tool->GetCommand();
        if (IsScript(command)) {
            plat::com::BSTR file = ToBstr(command);
            plat::com::BSTR args = ToBstr(expanded);
            // The script host gets the file and the arguments but not the folder. Both strings are
            // freed whatever the call returns.
            const HRESULT hr = scripts->RunScriptFile(file, args, 0, 0);
            plat::com::SysFreeString(file);
            plat::com::SysFreeString(args);
            return hr >= 0 ? 1 : 0;
        }
        return StartProgram(command, expanded, folder);
    }
};

}  // namespace

// The result mixes two kinds of value: a negative HRESULT if the setup fails, otherwise 1 for
// started and 0 for not started. A number past the last tool also gives 0, as S_OK.
int32_t UT_LaunchUserTool(plat::com::IUnknown* framework, plat::HKEY key, uint32_t number) {
    Launcher launcher;
    if (FAILED(launcher.Bind(framework, key))) return E_FAIL;
    ComPtr<ICustomcmdsContainer> container;
    HRESULT hr = UT_CreateCustomcmdsContainer(key, container.put());
    if (FAILED(hr)) return hr;
    if (FAILED(container->Load())) return E_FAIL;
    ComPtr<TEnumTemplate<IUserTool*>> tools;
    hr = container->EnumTools(tools.put());
    if (FAILED(hr)) return hr;
    container.reset();
    IUserTool* tool = nullptr;
    // Numbers count from zero: 2 skips two tools and Next delivers the third.
    tools->Skip(number);
    if (tools->Next(1, &tool, nullptr) != S_OK) return S_OK;
    // The extra reference must be taken before the enumerator is let go, because the tool is used
    // after that. It is given back once Start returns.
    tool->AddRef();
    tools.reset();
    const int32_t started = launcher.Start(tool);
    tool->Release();
    return started;
}

namespace customcmds {

// The callback is handed to DoModal each time the prompt opens; setting an empty one brings back
// the function that does nothing.
void SetPromptUser(PromptUser user) { PromptUserHook() = std::move(user); }

}  // namespace customcmds
