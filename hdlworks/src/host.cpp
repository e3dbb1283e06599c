/*
 * Runs the desktop that plug-in libraries fill: it loads them, starts and stops their objects,
 * routes commands to them, and keeps the documents, windows and console. Loading gives each
 * accepted class a ClassRecord; StartInstance makes a running Instance from it under a fresh
 * cookie, and that cookie ties its command sink, windows and document together until StopInstance
 * removes them. Commands are named by owner GUID and id: the host's own go to HostCommand, others
 * to the owner's sinks. Plug-in calls can re-enter the host and change its lists, so several
 * methods keep a cookie and look the instance up again afterwards. Changes are announced through
 * Notify.
 */
#include "host.h"

#include "objects.h"
#include "records.h"
#include "scriptrun.h"

#include "platform/classes.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform_window/uiscript.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace hdlworks {

namespace fs = std::filesystem;
namespace pw = plat::win;
using namespace hostframe;

namespace {

// Lines the console keeps; Write drops the oldest beyond this.
constexpr size_t kConsoleLimit = 5000;
// The class count comes from the library itself, so it is bounded before the list is walked.
constexpr uint32_t kClassLimit = 256;

// Libraries stay loaded until the process ends: window classes and objects
// made by their code may outlive the host object.
std::vector<std::unique_ptr<plat::DynLib>>& LoadedLibraries() {
    // Allocated and never deleted, so no static destructor unloads plug-in code while the process
    // is exiting.
    static auto* libs = new std::vector<std::unique_ptr<plat::DynLib>>;
    return *libs;
}

}  // namespace

// ---- Making and ending ------------------------------------------------------

Host::Host(const Options& options) : options_(options) {
    // The build tree's script host and hostbridge, unless the program found
    // installed ones.
#ifdef HDLWORKS_SCRIPTHOST_DIR
    if (options_.scriptHostDir.empty()) options_.scriptHostDir = HDLWORKS_SCRIPTHOST_DIR;
#endif
#ifdef HDLWORKS_PERL5LIB
    if (options_.perl5lib.empty()) options_.perl5lib = HDLWORKS_PERL5LIB;
#endif
    // Made only after the defaults above are filled in, because the runner is given the folders
    // here.
    scriptRunner_ = std::make_unique<ScriptRunner>(
        ScriptRunner::Where{options_.scriptHostDir, options_.perlDir, options_.perl5lib});
    variables_ = HostVariables::Make();
    designVariables_ = HostVariables::Make();
    variables_->Set("InstallDir", options.installDir.string());
    variables_->Set("QuietMode", "Off");
    std::error_code ec;
    // With an error code, current_path does not throw; on failure it returns an empty path and
    // WorkDir is set to an empty string.
    designVariables_->Set("WorkDir", fs::current_path(ec).string());
    consoleObject_ = ComPtr<ConsoleObject>(new ConsoleObject(this));
    for (const GUID* iid : {&IID_IPlugInHelpCallback, &IID_IPlugInSystemEventSink, &IID_IPlugInWindowEventSink,
                            &IID_IPlugInWorkspaceEventSink})
        points_.push_back(plat::com::ConnectionPoint::Make(*iid, this));

    // The frame's own menus, which plug-ins find by caption and fill.
    fileMenu_ = FrameMenu::Make();
    // The text after the tab is part of the caption. The keys themselves work through the
    // CommandRecords made at the end of this constructor, which CommandForKey searches.
    fileMenu_->InsertCommand(~0u, "&Open...\tCtrl+O", &CLSID_HdlWorksHost, ID_FILE_OPEN);
    fileMenu_->InsertCommand(~0u, "&Save\tCtrl+S", &CLSID_HdlWorksHost, ID_FILE_SAVE);
    fileMenu_->InsertCommand(~0u, "Save &As...", &CLSID_HdlWorksHost, ID_FILE_SAVE_AS);
    fileMenu_->InsertCommand(~0u, "&Close", &CLSID_HdlWorksHost, ID_FILE_CLOSE);
    fileMenu_->InsertSeparator(~0u);
    fileMenu_->InsertCommand(~0u, "E&xit\tCtrl+Q", &CLSID_HdlWorksHost, ID_APP_EXIT);
    auto help = FrameMenu::Make();
    help->InsertCommand(~0u, "&About hdlworks", &CLSID_HdlWorksHost, ID_APP_ABOUT);
    auto def = FrameMenu::Make();
    def->InsertPopup(~0u, "&File", fileMenu_.get());
    windowMenu_ = FrameMenu::Make();
    def->InsertPopup(~0u, "&Window", windowMenu_.get());
    def->InsertPopup(~0u, "&Help", help.get());
    // No windows exist yet, so this puts the disabled "(no windows)" item into the menu.
    RebuildWindowMenu();
    // MenuBar falls back to this entry when the active window brings no menu of its own.
    namedMenus_["default"] = def;
    namedMenus_["default_application"] = FrameMenu::Make();

    for (auto [id, key] : {std::pair{ID_FILE_OPEN, 'O'}, {ID_FILE_SAVE, 'S'}, {ID_APP_EXIT, 'Q'}}) {
        CommandRecord r;
        r.owner = CLSID_HdlWorksHost;
        r.id = id;
        r.category = "File";
        // Key code in the low 16 bits, modifiers in the high 16, the same packing CommandForKey
        // builds. Ctrl+O is 0x4F | (kHotkeyControl << 16).
        r.shortcut = uint32_t(key) | (kHotkeyControl << 16);
        commands_.push_back(r);
    }
}

Host::~Host() = default;

ComPtr<Host> Host::Make(const Options& options) { return ComPtr<Host>(new Host(options)); }

uint32_t Host::Release() {
    // The count is copied first because refs_ is gone once the object has deleted itself.
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

void Host::Shutdown() {
    // A second call does nothing. The order below matters: plug-ins hear of the closing while they
    // still run, instances stop before the sinks, connection points and windows are cleared, and
    // shutDown_ is set last.
    if (shutDown_) return;
    Fire<IPlugInWorkspaceEventSink>(IID_IPlugInWorkspaceEventSink, [](IPlugInWorkspaceEventSink* s) { return s->OnStoreWindowLayout(); });
    Fire<IPlugInSystemEventSink>(IID_IPlugInSystemEventSink, [](IPlugInSystemEventSink* s) { return s->OnSystemClosing(); });
    // Documents first, then the others, the latest started first.
    for (bool documents : {true, false}) {
        for (size_t i = instances_.size(); i-- > 0;) {
            // Stopping one instance calls plug-in code that may stop others, so the index is
            // checked against the current size each time. The loop after this one takes whatever
            // is left, such as an instance started meanwhile.
            if (i < instances_.size() && bool(instances_[i]->document) == documents) StopInstance(instances_[i]->cookie);
        }
    }
    while (!instances_.empty()) StopInstance(instances_.back()->cookie);
    // Objects that were installed but not started have no Instance, so the loops above did not
    // release them.
    for (auto& c : classes_) c->installed.reset();
    sinks_.clear();
    for (auto& p : points_) p->Clear();
    for (PlugInWindow* w : windows_) w->Detach();
    windows_.clear();
    activeWindow_ = nullptr;
    consoleObject_->Detach();
    shutDown_ = true;
    // Writes what is left of the console log. Close requests still queued find no instance and
    // have no effect.
    Idle();
}

// ---- Plug-ins ---------------------------------------------------------------

int Host::LoadPlugInFolder(const fs::path& folder) {
    // Returns the number of classes installed, not of libraries; a path that is not a folder gives
    // 0.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".so") files.push_back(fs::absolute(e.path(), ec));
    // Directory order is unspecified. Sorting makes the load order repeatable, which decides who
    // wins when two libraries offer the same class, since the first one keeps it.
    std::sort(files.begin(), files.end());
    int n = 0;
    for (const auto& f : files) n += LoadPlugInLibrary(f);
    return n;
}

int Host::LoadPlugInLibrary(const fs::path& path) {
    // Each refusal is written to the console and counts as 0 installed classes, so one bad library
    // does not stop LoadPlugInFolder from going on to the next.
    auto refuse = [&](const std::string& why) {
        Write(kConsoleError, fmt::format("Plug-in {} was not loaded: {}", path.string(), why));
        return 0;
    };
    if (!path.is_absolute()) return refuse("not an absolute path");
    for (const auto& l : libraries_)
        if (l->path == path) return refuse("it is loaded already");
    std::string error;
    auto lib = plat::DynLib::Load(path, &error);
    if (!lib) {
        Write(kConsoleError, fmt::format("Plug-in {} was not loaded: {}", path.string(), error));
        return 0;
    }
    auto entry = lib->Function<PlugInClassesFn>(kPlugInClassesSymbol);
    if (!entry) return refuse(fmt::format("it does not export {}", kPlugInClassesSymbol));
    uint32_t count = 0;
    const PlugInClass* list = entry(&count);
    if (!list || count == 0) return refuse("it lists no plug-in classes");
    if (count > kClassLimit) return refuse(fmt::format("it lists {} classes (at most {})", count, kClassLimit));

    auto library = std::make_unique<Library>();
    library->path = path;
    library->lib = lib.get();
    // Handed to the process-long list before any object is created, so the code stays mapped even
    // if every class below fails. The raw pointer in the Library record stays valid because only
    // the owning pointer moves.
    LoadedLibraries().push_back(std::move(lib));
    Library* libRecord = library.get();
    libraries_.push_back(std::move(library));

    int installed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PlugInClass& pc = list[i];
        // A class without a name is shown by its CLSID in messages.
        const std::string name = pc.name && *pc.name ? pc.name : pc.clsid.ToString();
        auto fail = [&](const std::string& why) {
            Write(kConsoleError, fmt::format("Plug-in {} ({}) was not installed: {}", name, path.string(), why));
        };
        if (!pc.create) {
            fail("it has no creation function");
            continue;
        }
        // A CLSID belongs to one ClassRecord only: FindClass, the command records and RemoveOwner
        // all identify a plug-in by it.
        if (const ClassRecord* other = FindClass(pc.clsid)) {
            fail(fmt::format("its class {} is provided by {} already", pc.clsid.ToString(), other->library->path.string()));
            continue;
        }
        // Adopt takes over the reference that create() returns, so none is added here.
        ComPtr<IUnknown> object = ComPtr<IUnknown>::Adopt(pc.create());
        if (!object) {
            fail("its object could not be created");
            continue;
        }
        ComPtr<IPlugIn> plugIn;
        if (FAILED(object->QueryInterface(IID_IPlugIn, reinterpret_cast<void**>(plugIn.put()))) || !plugIn) {
            fail("its object does not offer IPlugIn");
            continue;
        }
        auto rec = std::make_unique<ClassRecord>();
        rec->cls = pc;
        rec->progId = pc.progId ? pc.progId : "";
        rec->name = name;
        rec->library = libRecord;
        // Stays valid while classes_ grows, because the vector holds owning pointers and not the
        // records themselves. Instances keep such a pointer too.
        ClassRecord* cls = rec.get();
        classes_.push_back(std::move(rec));
        // Registered as a component class, so its ProgID names it (command
        // images name the plug-in that holds them by ProgID).
        plat::com::ClassEntry registration;
        registration.clsid = pc.clsid;
        registration.progId = cls->progId;
        registration.typeName = name;
        registration.modulePath = path.string();
        // A failed registration is only a warning and the class is installed all the same; a class
        // without a ProgID is not registered at all.
        if (!cls->progId.empty() && FAILED(plat::com::RegisterClassEntry(registration)))
            Write(kConsoleWarning, fmt::format("Plug-in {}: its class could not be registered", name));
        // Drawn from the same counter as the cookies in StartInstance, so an install cookie
        // differs from those of running instances. The record is in classes_ already, so calls the
        // plug-in makes during Install can find its class.
        const uint32_t cookie = nextCookie_++;
        const HRESULT hr = plugIn->Install(Framework(), cookie);
        if (FAILED(hr)) {
            fail("Install failed with " + plat::ResultText(hr));
            // What it registered before failing goes with it.
            RemoveOwner(pc.clsid);
            // Searched for by address, since Install may have led to changes in classes_ and a
            // remembered position could be wrong.
            classes_.erase(std::find_if(classes_.begin(), classes_.end(), [&](auto& c) { return c.get() == cls; }));
            continue;
        }
        ComPtr<IPlugInDocument> doc;
        // Whether a class is a document class is decided by asking the object for IPlugInDocument,
        // and asked only after Install succeeded.
        cls->document = SUCCEEDED(object->QueryInterface(IID_IPlugInDocument, reinterpret_cast<void**>(doc.put()))) && doc;
        // A document class makes one object per document; another keeps the
        // installed object to start it.
        if (!cls->document) cls->installed = plugIn;
        ++installed;
    }
    // Announced once for the whole library rather than once per class.
    Notify(Change::Menus);
    Notify(Change::Toolbars);
    return installed;
}

void Host::StartPlugIns() {
    // Walked by index because starting a plug-in runs its code, which could load another library
    // and make classes_ grow. Document classes are skipped here; they start when a document is
    // opened or created. OnSystemStarted goes out after all of them have been tried.
    for (size_t i = 0; i < classes_.size(); ++i) {
        ClassRecord& c = *classes_[i];
        if (c.loadAtStartup && !c.document && !RunningInstance(c.cls.clsid)) StartInstance(c);
    }
    Fire<IPlugInSystemEventSink>(IID_IPlugInSystemEventSink, [](IPlugInSystemEventSink* s) { return s->OnSystemStarted(); });
}

Host::ClassRecord* Host::FindClass(const GUID& clsid) {
    for (auto& c : classes_)
        if (c->cls.clsid == clsid) return c.get();
    return nullptr;
}

const Host::ClassRecord* Host::FindClassByProgId(const std::string& progId) const {
    // ProgIDs compare without regard to case. An empty one never matches, or it would find the
    // first class that has no ProgID.
    for (const auto& c : classes_)
        if (!progId.empty() && plat::EqualNoCase(c->progId, progId)) return c.get();
    return nullptr;
}

const pw::Module* Host::ResourcesOf(const std::string& progId) const {
    const ClassRecord* c = FindClassByProgId(progId);
    // Null both for an unknown ProgID and for a class without resources.
    return c ? c->cls.resources : nullptr;
}

Host::Instance* Host::FindInstance(uint32_t cookie) {
    // Returns null once the instance has stopped. After calling into a plug-in, look the instance
    // up again by cookie instead of trusting an older pointer.
    for (auto& i : instances_)
        if (i->cookie == cookie) return i.get();
    return nullptr;
}

Host::Instance* Host::RunningInstance(const GUID& clsid) {
    // Instances that hold a document are passed over, so this answers for the single shared
    // instance of an ordinary plug-in.
    for (auto& i : instances_)
        if (i->cls->cls.clsid == clsid && !i->document) return i.get();
    return nullptr;
}

std::string Host::PlugInName(const GUID& clsid) const {
    // Falls back to the host's own name for its CLSID, then to the GUID as text.
    for (const auto& c : classes_)
        if (c->cls.clsid == clsid) return c->name;
    return clsid == CLSID_HdlWorksHost ? "hdlworks" : clsid.ToString();
}

Host::Instance* Host::StartInstance(ClassRecord& cls) {
    if (shutDown_) return nullptr;
    // An ordinary class has at most one instance, so a second start returns the running one. A
    // document class gets a new instance on every call.
    if (!cls.document)
        if (Instance* running = RunningInstance(cls.cls.clsid)) return running;
    // The first start uses the object kept from installation and leaves installed empty; a start
    // after a stop therefore creates a new object below.
    ComPtr<IPlugIn> plugIn = std::move(cls.installed);
    if (!plugIn) {
        ComPtr<IUnknown> object = ComPtr<IUnknown>::Adopt(cls.cls.create());
        if (object) object->QueryInterface(IID_IPlugIn, reinterpret_cast<void**>(plugIn.put()));
    }
    if (!plugIn) {
        Write(kConsoleError, fmt::format("Plug-in {} could not be started: its object could not be created", cls.name));
        return nullptr;
    }
    auto inst = std::make_unique<Instance>();
    inst->cookie = nextCookie_++;
    inst->cls = &cls;
    inst->plugIn = plugIn;
    Instance* raw = inst.get();
    // Listed before Initialize runs, so calls the plug-in makes with its new cookie find the
    // instance.
    instances_.push_back(std::move(inst));
    const HRESULT hr = plugIn->Initialize(Framework(), raw->cookie);
    if (FAILED(hr)) {
        Write(kConsoleError, fmt::format("Plug-in {} could not be started: Initialize failed with {}", cls.name,
                                         plat::ResultText(hr)));
        const uint32_t cookie = raw->cookie;
        // A failed Initialize may already have registered a sink or made windows under this
        // cookie, and these must go before the instance does. Close is not called on this path.
        sinks_.erase(cookie);
        for (PlugInWindow* w : Windows())
            if (w->Cookie() == cookie) w->Destroy();
        instances_.erase(std::find_if(instances_.begin(), instances_.end(), [&](auto& i) { return i.get() == raw; }));
        return nullptr;
    }
    return raw;
}

void Host::StopInstance(uint32_t cookie) {
    // An unknown cookie is ignored, so stopping an instance that is already gone does no harm.
    auto it = std::find_if(instances_.begin(), instances_.end(), [&](auto& i) { return i->cookie == cookie; });
    if (it == instances_.end()) return;
    Instance* inst = it->get();
    // The event connection is cut before Close, so a document that reports changes while closing
    // no longer reaches the host.
    if (inst->point && inst->eventCookie) inst->point->Unadvise(inst->eventCookie);
    if (inst->sink) inst->sink->Detach();
    inst->plugIn->Close();
    sinks_.erase(cookie);
    // Windows the plug-in did not release go with it.
    for (PlugInWindow* w : Windows())
        if (w->Cookie() == cookie) w->Destroy();
    // Read now because the instance is moved out of the list next.
    const bool wasDocument = bool(inst->document);
    // Erase first: the last Release may call back into the host.
    std::unique_ptr<Instance> gone = std::move(*it);
    instances_.erase(it);
    // Sent when the instance is out of the list but its object is still held by gone, so a handler
    // that looks the cookie up finds nothing.
    Fire<IPlugInSystemEventSink>(IID_IPlugInSystemEventSink, [&](IPlugInSystemEventSink* s) { return s->OnPlugInClosed(cookie); });
    gone.reset();
    // The loop runs to the end, so the last document in the list becomes active. With documents 3,
    // 5 and 8, closing the active 8 makes 5 active.
    if (activeDocument_ == cookie) {
        activeDocument_.reset();
        for (auto& i : instances_)
            if (i->document) activeDocument_ = i->cookie;
    }
    if (wasDocument) Notify(Change::Documents);
}

void Host::RemoveOwner(const GUID& owner) {
    // Takes back everything registered under this CLSID: commands, toolbars, document templates
    // and menu items. The class record itself is left to the caller.
    std::erase_if(commands_, [&](const CommandRecord& c) { return c.owner == owner; });
    std::erase_if(toolbars_, [&](const ToolbarRecord& t) { return t.owner == owner; });
    std::erase_if(templates_, [&](const DocTemplate& t) { return t.owner == owner; });
    std::function<void(FrameMenu*)> prune = [&](FrameMenu* m) {
        // Goes backwards so that removing an item does not shift those still to be visited. A
        // submenu is searched but stays in place even when it ends up empty.
        for (uint32_t i = static_cast<uint32_t>(m->Items().size()); i-- > 0;) {
            const auto& item = m->Items()[i];
            if (item.kind == kMenuItemCommand && item.owner == owner)
                m->RemoveItem(i);
            else if (item.popup)
                prune(item.popup.get());
        }
    };
    for (auto& [name, menu] : namedMenus_) prune(menu.get());
    Notify(Change::Menus);
    Notify(Change::Toolbars);
}

// ---- Commands ---------------------------------------------------------------

const CommandRecord* Host::FindCommandRecord(const GUID& owner, uint32_t id) const {
    // The pointer leads into commands_ and is good only until that vector changes; RunCommand
    // takes a copy for this reason.
    for (const CommandRecord& c : commands_)
        if (c.owner == owner && c.id == id) return &c;
    return nullptr;
}

std::vector<std::string> Host::Categories() const {
    // Each category once, in the order of its first command.
    std::vector<std::string> out;
    for (const CommandRecord& c : commands_)
        if (std::find(out.begin(), out.end(), c.category) == out.end()) out.push_back(c.category);
    return out;
}

const CommandRecord* Host::CommandForKey(uint32_t vk, uint32_t modifiers) const {
    // A shortcut of 0 means no key and is skipped. When two commands share a key, the earlier one
    // in commands_ wins.
    const uint32_t key = (vk & 0xFFFF) | (modifiers << 16);
    for (const CommandRecord& c : commands_)
        if (c.shortcut && c.shortcut == key) return &c;
    return nullptr;
}

std::vector<ComPtr<IPlugInCommandSink>> Host::SinksFor(const GUID& owner) {
    // Cookies are gathered first and then mapped to sinks, which puts the active document ahead
    // without listing it twice. With instances 4, 6 and 9 of one owner and 6 active, the order is
    // 6, 4, 9. An instance without a sink is left out.
    std::vector<uint32_t> cookies;
    // The active document's plug-in first.
    if (activeDocument_)
        if (Instance* a = FindInstance(*activeDocument_); a && a->cls->cls.clsid == owner) cookies.push_back(a->cookie);
    for (auto& i : instances_)
        if (i->cls->cls.clsid == owner && std::find(cookies.begin(), cookies.end(), i->cookie) == cookies.end())
            cookies.push_back(i->cookie);
    // Returned as owning pointers, so a sink stays alive while the caller goes through the list
    // even if its instance stops in the meantime.
    std::vector<ComPtr<IPlugInCommandSink>> out;
    for (uint32_t c : cookies)
        if (auto it = sinks_.find(c); it != sinks_.end()) out.push_back(it->second);
    return out;
}

bool Host::RunCommand(const GUID& owner, uint32_t id) {
    if (owner == CLSID_HdlWorksHost) return HostCommand(id);
    const CommandRecord* cmd = FindCommandRecord(owner, id);
    if (!cmd) {
        Write(kConsoleError, fmt::format("Command {} of {} is not registered", id, PlugInName(owner)));
        return false;
    }
    // Starting the plug-in or calling its sink may change commands_, which would leave cmd
    // dangling.
    const CommandRecord copy = *cmd;
    ClassRecord* cls = FindClass(owner);
    // An ordinary plug-in is started by its first command. A document plug-in is not, because its
    // commands act on documents that are already open. StartInstance has reported any failure
    // itself.
    if (cls && !cls->document && !RunningInstance(owner) && !StartInstance(*cls)) return false;
    bool handled = false;
    for (auto& sink : SinksFor(owner)) {
        // Only S_OK counts as handled; any other answer, including S_FALSE, passes the command on
        // to the next sink.
        if (sink->OnCommand(id) == S_OK) {
            handled = true;
            break;
        }
    }
    // The command's script is the fallback for when no sink took it. A negative result from
    // RunScriptFile means it was not carried out.
    if (!handled && !copy.scriptFile.empty()) {
        BSTR file = MakeBstr(copy.scriptFile);
        BSTR args = MakeBstr("");
        handled = RunScriptFile(file, args, 0, 0) >= 0;
        plat::com::SysFreeString(file);
        plat::com::SysFreeString(args);
    }
    if (!handled)
        Write(kConsoleWarning, fmt::format("No plug-in carried out the command {} of {}", id, PlugInName(owner)));
    // The plug-in's call has returned, so a close it asked for during the command can happen now.
    Idle();
    Notify(Change::Status);
    return handled;
}

CommandState Host::UpdateCommand(const GUID& owner, uint32_t id) {
    CommandState state;
    if (owner == CLSID_HdlWorksHost) {
        // These act on the active document, so they are greyed without one.
        if (id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS || id == ID_FILE_CLOSE) state.enabled = activeDocument_.has_value();
        // Window commands are numbered by position in windows_, as RebuildWindowMenu assigns them.
        // This is where the check mark for the active window comes from.
        if (id >= ID_WINDOW_FIRST && id < ID_WINDOW_FIRST + windows_.size())
            state.check = windows_[id - ID_WINDOW_FIRST] == activeWindow_ ? 1 : 0;
        if (id == ID_WINDOW_NONE) state.enabled = false;
        return state;
    }
    // A document plug-in's commands need one of its documents.
    if (ClassRecord* cls = FindClass(owner); cls && cls->document &&
                                             std::none_of(instances_.begin(), instances_.end(),
                                                          [&](auto& i) { return i->cls == cls; })) {
        state.enabled = false;
        return state;
    }
    for (auto& sink : SinksFor(owner)) {
        // A new object for each sink, so changes made by one that then declines do not leak into
        // the answer of the next. If none answers S_OK, the default state is returned.
        ComPtr<UpdateCommandUI> ui(new UpdateCommandUI);
        if (sink->OnUpdateCommandUI(id, ui.get()) == S_OK) return ui->state;
    }
    return state;
}

bool Host::HostCommand(uint32_t id) {
    switch (id) {
    case ID_FILE_OPEN: {
        pw::FileDialogRequest req;
        req.title = "Open";
        req.filter = OpenFilter();
        const auto path = pw::FileDialog(frame_, req);
        // A cancelled dialog gives no path, and the command counts as not carried out.
        return path && OpenFile(*path);
    }
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS: {
        if (!activeDocument_) return false;
        Instance* inst = FindInstance(*activeDocument_);
        if (!inst) return false;
        std::string path = inst->path;
        // A document that was never saved has no path, so Save asks for one just as Save As does.
        if (id == ID_FILE_SAVE_AS || path.empty()) {
            pw::FileDialogRequest req;
            req.save = true;
            req.title = "Save As";
            req.fileName = path;
            const auto chosen = pw::FileDialog(frame_, req);
            if (!chosen) return false;
            path = *chosen;
        }
        return SaveDocument(inst->cookie, path);
    }
    case ID_FILE_CLOSE:
        // Without force, so the user is asked about unsaved changes and can still refuse.
        return activeDocument_ && CloseDocument(*activeDocument_, false);
    case ID_APP_EXIT:
        // Only announces the wish to quit; nothing is stopped or closed here.
        Notify(Change::Quit);
        return true;
    case ID_APP_ABOUT: {
        std::string names;
        for (const auto& c : classes_) names += (names.empty() ? "" : ", ") + c->name;
        Write(kConsoleInfo, "hdlworks: the desktop of the HDL Works tools. Plug-ins: " + (names.empty() ? "none" : names));
        return true;
    }
    default:
        // The upper bound is the current window count, so an id left from a menu built earlier
        // cannot index past the end.
        if (id >= ID_WINDOW_FIRST && id < ID_WINDOW_FIRST + windows_.size()) {
            ActivateWindow(windows_[id - ID_WINDOW_FIRST]);
            return true;
        }
        return false;
    }
}

void Host::RebuildWindowMenu() {
    // One item per plug-in window, the active one checked.
    while (!windowMenu_->Items().empty()) windowMenu_->RemoveItem(0);
    // At most 64 windows are listed. The third window gives "&3 Wave" if its title is Wave and "&3
    // Window 3" if it has none.
    for (size_t i = 0; i < windows_.size() && i < 64; ++i) {
        std::string title = windows_[i]->Title();
        if (title.empty()) title = "Window " + std::to_string(i + 1);
        windowMenu_->InsertCommand(~0u, fmt::format("&{} {}", i + 1, title).c_str(), &CLSID_HdlWorksHost,
                                   ID_WINDOW_FIRST + uint32_t(i));
    }
    if (windows_.empty()) {
        windowMenu_->InsertCommand(~0u, "(no windows)", &CLSID_HdlWorksHost, ID_WINDOW_NONE);
        windowMenu_->EnableItem(0, 0);
    }
}

std::string Host::CommandCaption(const GUID& owner, uint32_t id) {
    // A std::function because the search calls itself for submenus. The first matching menu item
    // wins; a command found in no menu falls back to its tool tip, then its description, and an
    // unknown one gives an empty string.
    std::function<std::string(FrameMenu*)> find = [&](FrameMenu* m) -> std::string {
        for (const auto& item : m->Items()) {
            if (item.kind == kMenuItemCommand && item.owner == owner && item.id == id) return item.caption;
            if (item.popup) {
                std::string s = find(item.popup.get());
                if (!s.empty()) return s;
            }
        }
        return {};
    };
    for (auto& [name, menu] : namedMenus_) {
        std::string s = find(menu.get());
        if (!s.empty()) return s;
    }
    if (const CommandRecord* c = FindCommandRecord(owner, id)) return c->toolTip.empty() ? c->description : c->toolTip;
    return {};
}

ComPtr<FrameMenu> Host::MenuBar() {
    if (activeWindow_) {
        ComPtr<IFrameMenu> own;
        if (activeWindow_->GetMenu(own.put()) == S_OK && own)
            if (auto* mine = dynamic_cast<FrameMenu*>(own.get())) return ComPtr<FrameMenu>(mine);
    }
    return namedMenus_["default"];
}

// ---- Documents --------------------------------------------------------------

std::string Host::OpenFilter() const {
    // Builds pairs of shown text and pattern, each ended by a bar, with one more bar at the end. A
    // template named Waveform for .vcd without its own filter gives "Waveform (*.vcd)|*.vcd|All
    // Files (*.*)|*.*||".
    std::string filter;
    for (const DocTemplate& t : templates_)
        filter += (t.filter.empty() ? t.docName + " (*" + t.extension + ")" : t.filter) + "|*" + t.extension + "|";
    filter += "All Files (*.*)|*.*||";
    return filter;
}

bool Host::OpenFile(const std::string& name) {
    std::string text = name;
    // Accepts paths written with backslashes: sim\top.vcd becomes sim/top.vcd. The messages still
    // show the name as it was given.
    std::replace(text.begin(), text.end(), '\\', '/');
    std::error_code ec;
    const fs::path path = fs::absolute(text, ec);
    if (ec || !fs::exists(path, ec)) {
        Write(kConsoleError, fmt::format("Cannot open {}: no such file", name));
        return false;
    }
    if (fs::is_directory(path, ec)) {
        Write(kConsoleError, fmt::format("Cannot open {}: it is a folder", name));
        return false;
    }
    // Includes the dot, as the templates' extensions must to match. The first template that fits,
    // ignoring case, decides which plug-in opens the file.
    const std::string ext = path.extension().string();
    const DocTemplate* tpl = nullptr;
    for (const DocTemplate& t : templates_)
        if (!ext.empty() && plat::EqualNoCase(t.extension, ext)) {
            tpl = &t;
            break;
        }
    if (!tpl) {
        std::string known;
        for (const DocTemplate& t : templates_) known += (known.empty() ? "" : ", ") + t.extension;
        Write(kConsoleError,
              fmt::format("Cannot open {}: no plug-in opens {} ({})", name,
                          ext.empty() ? std::string("files without an extension") : "'" + ext + "' files",
                          known.empty() ? std::string("no document plug-in is installed") : "types that open: " + known));
        return false;
    }
    for (auto& i : instances_) {
        // A file that is open already is brought to the front instead of getting a second
        // instance. New documents have no path and are skipped.
        if (i->document && !i->path.empty() && plat::SameFile(i->path, path)) {
            activeDocument_ = i->cookie;
            ActivateDocumentWindows(i->cookie);
            Notify(Change::Documents);
            return true;
        }
    }
    ClassRecord* cls = FindClass(tpl->owner);
    if (!cls) return false;
    // Copied out because tpl points into templates_, which may change once plug-in code runs.
    const uint32_t templateId = tpl->id;
    const std::string p = path.string();
    return OpenDocumentWith(*cls, templateId, p.c_str(), nullptr, nullptr) != nullptr;
}

Host::Instance* Host::OpenDocumentWith(ClassRecord& cls, uint32_t templateId, const char* path,
                                       const char* extendedId, const char* commandLine) {
    // A null path means a new document, both in the messages and in the choice between Open and
    // New below.
    const std::string what = path ? std::string(path) : "a new " + cls.name + " document";
    Instance* inst = StartInstance(cls);
    if (!inst) return nullptr;
    const uint32_t cookie = inst->cookie;
    if (FAILED(inst->plugIn->QueryInterface(IID_IPlugInDocument, reinterpret_cast<void**>(inst->document.put()))) ||
        !inst->document) {
        Write(kConsoleError, fmt::format("Cannot open {}: {} is not a document plug-in", what, cls.name));
        // With the document cleared, StopInstance treats this as an ordinary instance and
        // announces no document change.
        inst->document.reset();
        StopInstance(cookie);
        return nullptr;
    }
    ComPtr<plat::com::IConnectionPointContainer> cpc;
    if (SUCCEEDED(inst->plugIn->QueryInterface(plat::com::IID_IConnectionPointContainer,
                                               reinterpret_cast<void**>(cpc.put()))) &&
        cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_IPlugInDocumentEventSink, inst->point.put())) && inst->point) {
        // Connected before Open or New so that events sent during that call arrive. Events are
        // optional: a plug-in without this connection point still opens, and eventCookie 0 tells
        // StopInstance that there is nothing to unadvise.
        inst->sink = ComPtr<DocumentSink>(new DocumentSink(this, cookie));
        if (FAILED(inst->point->Advise(inst->sink.get(), &inst->eventCookie))) inst->eventCookie = 0;
    }
    inst->templateId = templateId;
    if (path) inst->path = path;
    // A reference of its own keeps the document alive if its instance is stopped while the call
    // runs.
    ComPtr<IPlugInDocument> doc = inst->document;
    const HRESULT hr = path ? doc->Open(templateId, path, extendedId, commandLine) : doc->New(templateId, commandLine);
    // The call may have ended the instance. That is treated like a refusal, and StopInstance then
    // simply finds nothing.
    inst = FindInstance(cookie);
    if (FAILED(hr) || !inst) {
        Write(kConsoleError, fmt::format("Cannot open {}: {} refused it ({})", what, cls.name, plat::ResultText(hr)));
        StopInstance(cookie);
        return nullptr;
    }
    activeDocument_ = cookie;
    ActivateDocumentWindows(cookie);
    Write(kConsoleInfo, path ? fmt::format("Opened {}", path) : fmt::format("New {} document", cls.name));
    Notify(Change::Documents);
    return inst;
}

void Host::ActivateDocumentWindows(uint32_t cookie) {
    for (PlugInWindow* w : windows_)
        if (w->Cookie() == cookie) {
            // Returns at once after activating the first match, since ActivateWindow runs event
            // handlers that may change windows_ under this loop.
            ActivateWindow(w);
            return;
        }
}

bool Host::SaveDocument(uint32_t cookie, const std::string& path) {
    Instance* inst = FindInstance(cookie);
    if (!inst || !inst->document) return false;
    ComPtr<IPlugInDocument> doc = inst->document;
    const HRESULT hr = doc->Save(path.c_str());
    // Looked up again because the plug-in's Save may have led to the instance being stopped; the
    // file still counts as saved then. The new path is taken over only after success, so a failed
    // Save As keeps the old one.
    inst = FindInstance(cookie);
    if (FAILED(hr)) {
        Write(kConsoleError, fmt::format("Cannot save {}: the plug-in answered {}", path, plat::ResultText(hr)));
        return false;
    }
    if (inst) {
        inst->path = path;
        inst->modified = false;
    }
    Write(kConsoleInfo, fmt::format("Saved {}", path));
    Notify(Change::Documents);
    return true;
}

bool Host::CloseDocument(uint32_t cookie, bool force) {
    // False means the document is still open or there was none; true means its instance was
    // stopped. With force, no question is asked and changes are dropped.
    Instance* inst = FindInstance(cookie);
    if (!inst || !inst->document) return false;
    if (!force) {
        int32_t modified = inst->modified ? 1 : 0;
        // The plug-in has the last word; the host's own flag stands if the call leaves the value
        // alone.
        inst->document->IsModified(&modified);
        if (modified) {
            const std::string shown = inst->path.empty() ? "the new document" : inst->path;
            const int answer = pw::MessageBox(frame_, "Save the changes to " + shown + "?", "hdlworks",
                                              pw::MB_YESNOCANCEL | pw::MB_ICONQUESTION);
            if (answer == pw::IDCANCEL) return false;
            // Answering No falls through to the stop without saving. Cancel, a cancelled file
            // dialog or a failed save each leave the document open.
            if (answer == pw::IDYES) {
                std::string path = inst->path;
                if (path.empty()) {
                    pw::FileDialogRequest req;
                    req.save = true;
                    req.title = "Save As";
                    const auto chosen = pw::FileDialog(frame_, req);
                    if (!chosen) return false;
                    path = *chosen;
                }
                if (!SaveDocument(cookie, path)) return false;
            }
        }
    }
    StopInstance(cookie);
    return true;
}

std::vector<DocumentInfo> Host::Documents() const {
    std::vector<DocumentInfo> out;
    for (const auto& i : instances_)
        if (i->document) out.push_back({i->cookie, i->cls->name, i->path, i->templateId, i->modified});
    return out;
}

void Host::DocumentEvent(uint32_t cookie, const std::string& what, const char* path, int32_t modified) {
    // Events from an instance that is already gone are ignored. "Modified" carries its state in
    // the flag, "Saved" always clears it, and "Saved" and "Open" may bring a new path.
    Instance* inst = FindInstance(cookie);
    if (!inst) return;
    if (what == "Modified") inst->modified = modified != 0;
    if (what == "Saved") inst->modified = false;
    if ((what == "Saved" || what == "Open") && path && *path) inst->path = path;
    Notify(Change::Documents);
}

// ---- Console and status -----------------------------------------------------

void Host::Write(int32_t kind, const std::string& text) {
    // Each line becomes its own entry of the same kind: "a\r\nb\n" gives "a" and "b". Empty text
    // yields no line from getline, so one blank entry is added after the loop.
    std::istringstream lines(text);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        console_.push_back({kind, line});
        if (echo_) fmt::print(stderr, "{}\n", line);
        any = true;
    }
    if (!any) console_.push_back({kind, ""});
    // Trims from the front and moves the counters along. With 5003 lines, 3 are dropped,
    // consoleFirst_ rises by 3 and a consoleLogged_ of 4000 becomes 3997, never going below 0.
    if (console_.size() > kConsoleLimit) {
        const size_t drop = console_.size() - kConsoleLimit;
        console_.erase(console_.begin(), console_.begin() + drop);
        consoleLogged_ = consoleLogged_ > drop ? consoleLogged_ - drop : 0;
        consoleDropped_ += drop;
        consoleFirst_ += drop;
    }
    // Tells FlushConsoleLog that the text differs from what it wrote last.
    ++consoleGeneration_;
    Notify(Change::Console);
}

void Host::ClearConsole() {
    // Added before the lines are cleared, while their number is still known. As in Write,
    // consoleFirst_ counts lines that have left the buffer, so line numbers are not used again.
    consoleFirst_ += console_.size();
    ++consoleClears_;
    console_.clear();
    ++consoleGeneration_;
    Notify(Change::Console);
}

void Host::FlushConsoleLog() {
    // Nothing is written without a log path or when the console has not changed since the last
    // flush.
    if (!consoleLog_ || consoleLoggedGeneration_ == consoleGeneration_) return;
    consoleLoggedGeneration_ = consoleGeneration_;
    std::string text;
    // The file is rewritten whole from the buffer, so lines trimmed or cleared there are missing
    // from it as well.
    for (const ConsoleLine& l : console_) text += l.text + "\n";
    std::string error;
    if (!plat::WriteFileAtomic(*consoleLog_, text, &error)) {
        const fs::path failed = *consoleLog_;
        // Dropped before the error is written, since that message changes the console again and
        // would otherwise lead to another attempt. The path is copied first for use in the
        // message.
        consoleLog_.reset();  // reported once
        Write(kConsoleError, fmt::format("The console log {} is not written: {}", failed.string(), error));
    }
}

void Host::Idle() {
    // Plug-ins that asked to be closed, now that their call has returned
    // (not while a script runs: it may hold one of their interfaces).
    std::vector<uint32_t> requests;
    // Swapped into a local list, so requests made while these instances stop wait for the next
    // Idle. During a script the queue is left untouched. StopInstance asks no question about
    // unsaved changes.
    if (!scriptRunning_) requests.swap(closeRequests_);
    for (uint32_t c : requests) StopInstance(c);
    FlushConsoleLog();
}

// ---- Windows ----------------------------------------------------------------

void Host::AttachFrame(pw::HWND frame, pw::HWND clientArea) {
    frame_ = frame;
    clientArea_ = clientArea;
}

pw::Rect Host::ClientAreaRect() const {
    // The handle may outlive its window, so it is checked. The fixed size below gives docked
    // windows a usable area when no frame is attached.
    if (clientArea_ && pw::TheDesktop().IsWindow(clientArea_)) return pw::TheDesktop().GetClientRect(clientArea_);
    return {0, 0, 640, 400};
}

void Host::LayoutDocked() {
    const pw::Rect r = ClientAreaRect();
    for (PlugInWindow* w : windows_) w->Fit(r);
}

void Host::ActivateWindow(PlugInWindow* window) {
    // Compared by address only, so a pointer to a window that has left the list is rejected
    // without being used.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
    auto& desk = pw::TheDesktop();
    PlugInWindow* before = activeWindow_;
    activeWindow_ = window;
    // Docked windows share the client area: the active one shows.
    if (window->Docked()) {
        for (PlugInWindow* w : windows_)
            if (w->Docked() && w->Container()) desk.ShowWindow(w->Container(), w == window ? pw::SW_SHOW : pw::SW_HIDE);
        window->Fit(ClientAreaRect());
    } else if (window->Container()) {
        desk.ShowWindow(window->Container(), pw::SW_SHOW);
        // Changes only the stacking order; the two flags keep the position and size as they are.
        desk.SetWindowPos(window->Container(), pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
    }
    if (window->Inner()) desk.SetFocus(window->Inner());
    // The active document follows the active window, so Save and Close act on what the user sees.
    // A window of an ordinary plug-in leaves the active document unchanged.
    if (Instance* inst = FindInstance(window->Cookie()); inst && inst->document) activeDocument_ = inst->cookie;
    RebuildWindowMenu();
    if (before != window) {
        // An event handler may release the window, so a reference is held until all have been
        // called. Activating the window that is already active sends no event but still notifies
        // the frame.
        ComPtr<PlugInWindow> keep(window);
        Fire<IPlugInWindowEventSink>(IID_IPlugInWindowEventSink, [&](IPlugInWindowEventSink* s) { return s->OnWindowActivated(window); });
    }
    Notify(Change::Windows);
    Notify(Change::Menus);
}

void Host::WindowGone(PlugInWindow* window) {
    // A window no longer in the list, for example after Shutdown cleared it, is ignored.
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it == windows_.end()) return;
    // Removed first, so neither the rebuilt menu nor the choice of a successor can see the window
    // that is going.
    windows_.erase(it);
    if (!shutDown_) RebuildWindowMenu();
    if (activeWindow_ == window) {
        // Cleared before a successor is activated, so nothing called from there meets the old
        // pointer. The last window in the list takes over; after shutdown none does.
        activeWindow_ = nullptr;
        if (!windows_.empty() && !shutDown_) ActivateWindow(windows_.back());
    }
    Notify(Change::Windows);
    Notify(Change::Menus);
}

}  // namespace hdlworks
