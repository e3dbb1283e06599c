// The co-simulation link: a region handed to an external simulator process.
// The kernel is the client: it writes a command into the shared buffer, sets
// the request event and waits for the response event.  Every wait has a
// time-out and notices a process that ended, so a peer that hangs or dies
// ends the run with a message instead of blocking it; the link's names are
// removed as soon as the peer holds them (or the link fails), so nothing is
// left behind even when a side is killed later.
#include "cosim.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "lookup.h"
#include "kernel/enginemessages.h"
#include "platform/text.h"
#include "kernel/cosimhooks.h"
#include "state.h"
#include "ukit40/process.h"

namespace kpc {

namespace {

// Process flags: a process of a co-simulated component while it is being
// hidden, and the mark a hidden process keeps (with the listed bit, which
// keeps every wake-up away from it).
constexpr uint32_t kHiding = 0x100;
// HostAttachOutputs looks for this mark to recognise drivers that belong to the component's own
// processes, so it finds them only after the processes have been withdrawn.
constexpr uint32_t kHidden = 0x80;

// Pin codes of the nine std_logic values U X 0 1 Z W L H -, and the value
// positions of the codes 0 1 Z X.
constexpr uint32_t kStdLogicPin[9] = {3, 3, 0, 1, 2, 3, 3, 3, 3};
// The two tables are no exact inverse. 'Z' at position 4 goes out as 2 and comes back as 4, but
// the weak 'L' at position 7 goes out as 3 and would come back as 1, which is 'X'.
constexpr uint32_t kPinStdLogic[4] = {2, 3, 4, 1};


void Trace(const std::string& text, const char* source = "") {
    if (control.externals.trace) Q27log_PrintFormattedString(7, source, "", text.c_str());
}

std::string TimeOfDay() {
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    return fmt::format("{:02}:{:02}:{:02}", t.tm_hour, t.tm_min, t.tm_sec);
}

void Error(const std::string& text) { KP_ConnectionError(text.c_str(), nullptr, nullptr, nullptr); }

std::string CosimRegionPath(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    while (!s.empty() && s.front() == '/') s.erase(0, 1);
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Whether `path` is `region` or lies inside it.
bool InRegion(const std::optional<std::string>& path, const std::string& region) {
    if (!path) return false;
    const std::string p = CosimRegionPath(*path), r = CosimRegionPath(region);
    // An empty region is the root, which holds all paths that exist.
    if (r.empty()) return true;
    if (p.size() < r.size() || !plat::EqualNoCase(p.substr(0, r.size()), r)) return false;
    // The character after the prefix must be a slash, so top/u1 holds top/u1/a but not top/u10.
    return p.size() == r.size() || p[r.size()] == '/';
}

// Goes by the literals and their order, not by the type's name, so differently named types with
// the same nine characters pass. The order matters because kStdLogicPin is indexed by position.
bool IsStdLogicLike(const TypeRef& t) {
    if (t.Kind() != tkind::Enumeration || !t.AllCharacters() || t.Literals() != 9) return false;
    static const char kChars[] = "UX01ZWLH-";
    for (uint32_t i = 0; i < 9; ++i)
        if (t.LiteralCharacter(i) != uint32_t(uint8_t(kChars[i]))) return false;
    return true;
}
// For such a type the literal's position is also its pin code, so values pass unchanged in both
// directions.
bool IsBitLike(const TypeRef& t) {
    return t.Kind() == tkind::Enumeration && t.AllCharacters() && t.Literals() == 2 && t.LiteralCharacter(0) == '0' &&
           t.LiteralCharacter(1) == '1';
}

// The mode text of a port signal object; empty for a signal that is no
// port.
std::string PortMode(uint32_t object) {
    std::string type, mode;
    BSimul::GetSignalDeclaration(int(object), type, mode);
    return mode;
}

uint32_t ModeCode(const std::string& mode) {
    if (mode == "in") return 1;
    if (mode == "out") return 2;
    if (mode == "inout") return 4;
    Error("Incorrect port mode: " + mode + " Only in, out, and inout modes allowed");
    return 0;
}

CosimPort MakePort(uint32_t number, const std::string& name, const std::string& mode, const TypeRef& type,
                   uint32_t scalar) {
    CosimPort p;
    p.name = name;
    // The line describes the port to the external simulator and ends with its own line feed, as in
    // "3. q(7), out, " followed by the type name. ApplyOutputValue cuts the line feed off for its
    // message.
    p.line = fmt::format("{}. {}, {}, {}\n", number, name, mode, type.Name());
    p.mode = ModeCode(mode);
    p.scalar = scalar;
    p.type = type;
    p.isStdLogic = IsStdLogicLike(type);
    p.isBit = IsBitLike(type);
    return p;
}

// The scalars that share a value with `scalar` (a net), itself included.
std::vector<uint32_t> NetOf(uint32_t scalar) {
    // Starts with the scalar itself, so an unconnected one is a net of one. The list may name it
    // again, and the test in the loop keeps it from being added twice.
    std::vector<uint32_t> out{scalar};
    KP_Info* s = kpe::BoundTables().infos + scalar;
    if (s->flags & kinfo::Uncont)
        if (const kmaps::List* l = kpe::UncontList(s))
            for (uint32_t i = 0; i < l->count; ++i) {
                const uint32_t x = kpe::BoundTables().InfoIndex(kpe::Ptr<KP_Info>(l->items[i]));
                if (x != scalar) out.push_back(x);
            }
    return out;
}

class ProcessSimulator;

}  // namespace

uint32_t PinCodeOf(const CosimPort& port, uint32_t value) {
    // A value above the nine positions is sent as X instead of being read past the end of the
    // table.
    if (port.isStdLogic) return value < 9 ? kStdLogicPin[value] : cosimlink::pin::X;
    return value;
}

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------
bool CheckComponentPorts(const std::string& path, std::vector<CosimPort>& ports, std::vector<uint32_t>& hidden,
                         size_t& textLength) {
    Elaboration* e = CurrentElaboration();
    // An unknown component returns before the output vectors are cleared, so they keep what the
    // caller passed in.
    if (!e || !e->RegionExists(path)) {
        Error("Cannot find component" + path);
        return false;
    }
    ports.clear();
    hidden.clear();
    textLength = 0;
    // The component's processes, those of its instances too.
    for (uint32_t i = 0, n = kpe::BoundTables().Count(KP_ObjectTotal::Processes); i < n; ++i)
        if (InRegion(e->Path(i, objkind::Process), path)) {
            // The processes are marked before the ports are checked, so a failure further down
            // leaves the marks set. ConnectExternalSimulator then takes them off by going through
            // `hidden`, which is why each marked process is also recorded there.
            kpe::BoundTables().processes[i].flags |= kHiding;
            hidden.push_back(i);
        }
    // The unit's ports with their modes where the elaboration lists them,
    // else the region's signal objects that carry a port mode.
    std::vector<std::pair<uint32_t, UnitItem>> items;
    for (const UnitItem& item : e->RegionPorts(path)) {
        const int32_t obj = e->SignalIndex(path, item.name);
        if (obj < 0) {
            Error("Internal error:No port " + item.name + " in component " + path);
            return false;
        }
        items.push_back({uint32_t(obj), item});
    }
    if (items.empty())
        for (uint32_t obj = 0, n = SignalObjectCount(); obj < n; ++obj) {
            const std::optional<std::string> region = e->Path(obj, objkind::Signal);
            // Only signals declared directly in the region count, as the paths must be equal. The
            // process search above also takes in the instances below it.
            if (!region || !plat::EqualNoCase(CosimRegionPath(*region), CosimRegionPath(path))) continue;
            const std::string mode = PortMode(obj);
            // A signal without a mode is internal to the component and is left out.
            if (!mode.empty()) items.push_back({obj, UnitItem{e->Ident(obj, objkind::Signal), mode}});
        }
    uint32_t number = 0;
    for (const auto& [obj, item] : items) {
        const std::string& name = item.name;
        const std::string& mode = item.mode;
        const TypeRef type = SignalObjectType(obj);
        const uint32_t first = SignalObjectFirstScalar(obj);
        const bool scalar = IsStdLogicLike(type) || IsBitLike(type);
        // A vector must have one dimension, since it is taken apart below with a single index
        // range.
        const bool vector = type.Kind() == tkind::Array && type.Dimensions() == 1 &&
                            (IsStdLogicLike(type.Element()) || IsBitLike(type.Element()));
        if (!scalar && !vector) {
            Error("Incorrect port type:" + type.Name() +
                  "Only std_logic, std_logic_vector, bit and bit_vector type allowed");
            return false;
        }
        if (scalar) {
            ports.push_back(MakePort(++number, name, mode, type, first));
            textLength += ports.back().line.size();
            continue;
        }
        const Bounds b = type.Index(0);
        const int64_t count = b.Length();
        // A vector with a null range has no pins and makes the component unusable; no message is
        // given here.
        if (count < 1) return false;
        const int64_t step = b.descending ? -1 : 1;
        for (int64_t i = 0; i < count; ++i) {
            // Index and scalar run in step from the left bound. For q(7 downto 0) the first pin is
            // q(7) at `first`, and the last is q(0) at `first` + 7.
            const std::string element = fmt::format("{}({})", name, b.left + step * i);
            ports.push_back(MakePort(++number, element, mode, type.Element(), first + uint32_t(i)));
            textLength += ports.back().line.size();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// ExternalSimulator
// ---------------------------------------------------------------------------
bool ExternalSimulator::HostHideProcesses() {
    Trace(fmt::format("Before ExternalSimulator::HostHideProcesses {} Processes No={}", TimeOfDay(), hidden.size()));
    // Works on the processes in `hidden`, which must carry kHiding at this point.
    // KP_RestartCosimulation therefore sets that flag again before it calls this method.
    kpe::WithdrawProcesses(hidden, kHiding, kHidden);
    Trace("After ExternalSimulator::HostHideProcesses " + TimeOfDay());
    return true;
}

// Needs the slots that PrepareLink assigned, because the values are written into the shared buffer
// here.
bool ExternalSimulator::HostAttachInputs() {
    Trace("Before ExternalSimulator::HostAttachInputs " + TimeOfDay());
    const kpe::ModelTables& t = kpe::BoundTables();
    for (uint32_t i = 0; i < ports.size(); ++i) {
        CosimPort& p = ports[i];
        if (!p.Input()) continue;
        KP_Info* s = t.infos + p.scalar;
        // `cosim` is a one-based index into the links, with 0 for none: the first linked scalar
        // gets 1 and uses links[0]. Components that read the same scalar share one list.
        if (!s->cosim) {
            control.externals.links.emplace_back();
            s->cosim = uint32_t(control.externals.links.size());
        }
        control.externals.links[s->cosim - 1].push_back({this, i});
        // The standing value is written at once, so the first exchange sees the right inputs even
        // if they never change.
        EncodeInputValue(i, t.curValues[s->valueIndex]);
    }
    Trace("After ExternalSimulator::HostAttachInputs " + TimeOfDay());
    return true;
}

bool ExternalSimulator::HostAttachOutputs() {
    Trace("Before ExternalSimulator::HostAttachOutputs " + TimeOfDay());
    const kpe::ModelTables& t = kpe::BoundTables();
    // An output takes over the driver that the component's own process
    // gave its net, so that resolution and the drivers report see one
    // driver standing for the component.
    for (CosimPort& p : ports) {
        if (p.Input()) continue;
        const std::vector<uint32_t> net = NetOf(p.scalar);
        // The search ends as soon as a driver is found, and a port that already has one keeps it.
        for (uint32_t i = 0, n = t.Count(KP_ObjectTotal::Drivers); i < n && !p.driver; ++i) {
            KP_Driver* d = t.drivers + i;
            // Stimulator drivers and drivers without a process can't stand for the component, so
            // they are passed over.
            if ((d->flags & kdrv::StimKindBits) || d->owner < 0) continue;
            if (!(t.processes[d->owner].flags & kHidden)) continue;
            // The whole net is compared because the component may drive the port through another
            // scalar that shares its value.
            if (std::find(net.begin(), net.end(), d->info) != net.end()) p.driver = d;
        }
        if (!p.driver) {
            Error(fmt::format("Cannot drive port {} of component {}: no process of the component drives it", p.name,
                              name));
            return false;
        }
        // The negative owner separates the driver from its hidden process. It also fails the owner
        // test above, so a later port can't take the same driver.
        p.driver->owner = -2;
    }
    Trace("After ExternalSimulator::HostAttachOutputs " + TimeOfDay());
    return true;
}

void ExternalSimulator::EncodeInputValue(uint32_t port, uint32_t value) {
    if (port >= ports.size()) return;
    const uint32_t code = PinCodeOf(ports[port], value);
    // The slot is a byte offset into a raw byte area, so the code is copied bytewise without
    // relying on alignment.
    std::memcpy(Pins() + ports[port].slot, &code, 4);
}

bool ExternalSimulator::ApplyOutputValue(CosimPort& p) {
    int32_t code;
    std::memcpy(&code, Pins() + p.slot, 4);
    uint32_t value;
    // The code is read as signed, so a negative one fails the range tests and ends in the error
    // below. A bit port takes only 0 and 1, while a std_logic port also takes Z and X.
    if (p.isStdLogic && code >= 0 && code <= 3) {
        value = kPinStdLogic[code];
    } else if (p.isBit && (code == 0 || code == 1)) {
        value = uint32_t(code);
    } else {
        // The port's line without its line feed.
        const std::string line = p.line.substr(0, p.line.find('\n'));
        Error(fmt::format("Cannot interpret value {} of port {} as {}", code, line, p.type.Name()));
        return false;
    }
    KP_Driver* d = p.driver;
    // A value already on its way (or standing) needs no transaction.
    const uint32_t standing = (d->flags & kdrv::HasNext) ? d->nextLo : d->curLo;
    // If the driver stands at '0' with '1' on its way and the peer answers 1, the pending '1' is
    // compared and nothing is scheduled. Without this test each exchange would put a transaction
    // on outputs that didn't change.
    if (standing == value) return true;
    kpe::KP_TransportOnDriver(d, int32_t(value), 0);
    return true;
}

bool ExternalSimulator::Simulate() {
    // No output is touched after a failed exchange, as the pins may then hold no answer.
    if (!Exchange()) return false;
    if (control.externals.trace) {
        Q27log_PrintFormattedString(7, "MULTIPROCESS", "", "SIMULATE COMMAND:  pin values:");
        for (const CosimPort& p : ports) {
            int32_t code;
            std::memcpy(&code, Pins() + p.slot, 4);
            Q27log_PrintFormattedString(7, "MULTIPROCESS", "", std::to_string(code).c_str());
        }
    }
    // Outputs are applied in port order. One that can't be read ends the loop, but those before it
    // have already been passed to their drivers.
    for (CosimPort& p : ports)
        if (!p.Input() && !ApplyOutputValue(p)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// ExternalSimulatorProcess
// ---------------------------------------------------------------------------
namespace {

// Runs one external simulator as a child process, linked by a shared buffer and two events.
// PrepareLink must come first, since it creates what StartProcess names on the command line;
// Initialize then waits for the peer's first answer, and only after that can Exchange be used.
// Word 0 of the buffer carries the kernel's command and the word at offset 4 the peer's status.
class ProcessSimulator : public ExternalSimulator {
public:
    std::string commandLine;

    // After Terminate this finds no process and no objects, so it has nothing left to do.
    // Otherwise it ends the process and removes the names.
    ~ProcessSimulator() override { Release(); }

    bool PrepareLink() override {
        size_t textLength = 0;
        if (!CheckComponentPorts(name, ports, hidden, textLength)) return false;
        // The text opens with the number of ports, followed by their lines. It has to be finished
        // before the buffer is created, because its length decides the buffer's size.
        std::string text = fmt::format("{}\n", ports.size());
        Trace("INITIALIZATION STRING");
        Trace(text);
        for (const CosimPort& p : ports) {
            text += p.line;
            Trace(p.line);
        }
        const uint32_t size = cosimlink::BufferSizeFor(text.size());
        std::string why;
        buffer_ = cosimlink::SharedBuffer::Create(names.buffer, size, &why);
        if (!buffer_) {
            Error("Cannot create communication channel to external module (" + why + ")");
            return false;
        }
        // Command and text are in place before the process starts, so the peer finds them as soon
        // as it opens the buffer.
        buffer_->SetWord(0, cosimlink::command::Initialise);
        buffer_->SetText(cosimlink::kTextOffset, text);
        request_ = cosimlink::Event::Create(names.request, &why);
        // The second event is tried only if the first exists, so `why` keeps the reason of the
        // first failure.
        if (request_) response_ = cosimlink::Event::Create(names.response, &why);
        if (!request_ || !response_) {
            Error("Cannot create communication semaphores to external module (" + why + ")");
            return false;
        }
        // Slots follow the order of the port lines in the text, which lets both sides find a port
        // by its number.
        for (uint32_t i = 0; i < ports.size(); ++i) ports[i].slot = cosimlink::SlotOffset(i);
        return true;
    }

    bool StartProcess() override {
        // The peer learns the link from four arguments after the user's own command: buffer name,
        // buffer size, request event and response event.
        const std::string line = fmt::format("{}  {} {} {} {}", commandLine, names.buffer, buffer_->Size(),
                                             names.request, names.response);
        KP_LogCBSInvocation(line.c_str());
        pid_t pid = 0, thread = 0;
        if (!ukit::UkitCreateProcess(nullptr, line.c_str(), nullptr, nullptr, 1, &pid, &thread)) {
            KP_LogCBSInvocation(line.c_str());
            Error("Cannot create process " + line);
            return false;
        }
        // Set only once the process exists; until then Alive reports false and Release has nothing
        // to end.
        pid_ = pid;
        return true;
    }

    bool Initialize() override {
        // The response is reset before the request is set. In the other order a quick answer could
        // be wiped out, and without the reset an old signal could pass for the new answer.
        response_->Reset();
        request_->Set();
        Trace("Before preset " + TimeOfDay());
        if (!Wait("initialisation")) return InitFailed();
        // Both sides hold the objects now: their names can go.
        Unlink();
        // While it starts, the peer may ask for signal values, one per pass. Each answer is sent
        // as a new command and followed by another wait, so the status tested here is fresh each
        // time.
        while (buffer_->Word(4) == cosimlink::status::ValueRequest) {
            const bool ok = AnswerValueRequest();
            buffer_->SetWord(0, ok ? cosimlink::command::ValueSupplied : cosimlink::command::ValueMissing);
            response_->Reset();
            request_->Set();
            // The peer is told that the value is missing, and the loop ends without waiting for
            // its reply.
            if (!ok) break;
            if (!Wait("a value request")) return InitFailed();
        }
        if (buffer_->Word(4) == cosimlink::status::Done) {
            Trace("After preset " + TimeOfDay());
            return true;
        }
        return InitFailed();
    }

    void Terminate() override {
        // The command is sent only over a complete link to a living process. The null tests let
        // this method run after PrepareLink failed halfway.
        if (buffer_ && request_ && response_ && Alive()) {
            buffer_->SetWord(0, cosimlink::command::Terminate);
            response_->Reset();
            request_->Set();
        }
        // Runs even when no command was sent, so a link that was only partly made also gives up
        // its names.
        Release();
    }

protected:
    uint8_t* Pins() override { return buffer_->Data(); }

    bool Exchange() override {
        // Alive also fills `ended_`, so the message can tell how the process ended. Asking first
        // avoids sending a command to a process that is gone.
        if (!buffer_ || !Alive()) {
            Error(fmt::format("External simulator of {} is not running{}", name, ended_));
            return false;
        }
        buffer_->SetWord(0, cosimlink::command::Simulate);
        response_->Reset();
        request_->Set();
        return Wait("a simulate command");
    }

private:
    // Waits for the response event; on a time-out or a process that ended
    // says so (the run cannot go on with this component).
    bool Wait(const char* what) {
        // The wait also calls Alive, so a process that dies ends the wait early instead of using
        // up the whole time-out.
        switch (response_->WaitFor(control.externals.timeout, [this] { return Alive(); })) {
        case cosimlink::Event::Wait::Signalled: return true;
        case cosimlink::Event::Wait::TimedOut:
            Error(fmt::format("External simulator of {} did not answer {} within {} ms", name, what,
                              control.externals.timeout.count()));
            // A process that missed its time is killed, since a late answer could be taken for the
            // reply to a later command. With `pid_` at 0, later exchanges fail at once.
            Kill();
            return false;
        case cosimlink::Event::Wait::Abandoned:
            Error(fmt::format("External simulator of {} ended before it answered {}{}", name, what, ended_));
            // No kill is needed here, because Alive has already collected the process and cleared
            // `pid_`.
            return false;
        case cosimlink::Event::Wait::Failed: break;
        }
        Error(fmt::format("External simulator of {}: waiting for {} failed", name, what));
        Kill();
        return false;
    }

    bool InitFailed() {
        // The number shown is the peer's status word, or -1 when there is no buffer.
        Error(fmt::format("External simulator returned error {} while initialization. External process not attached",
                          buffer_ ? buffer_->Word(4) : -1));
        return false;
    }

    bool AnswerValueRequest() {
        const std::string asked = buffer_->Text(cosimlink::kTextOffset);
        const char sep = Separator();
        // The asked name is taken relative to the component, with one separator between them:
        // top/u1 and clk give top/u1/clk where the separator is a slash.
        const std::string path = name + (!asked.empty() && asked[0] == sep ? "" : std::string(1, sep)) + asked;
        if (!KP_LookupSignal(path)) {
            Q27log_PrintFormattedString(1, "", "", ("Cannot find signal " + path).c_str());
            return false;
        }
        const LastLookup& l = KP_GetLastLookup();
        const uint32_t value = kpe::BoundTables().curValues[kpe::BoundTables().infos[l.firstScalar].valueIndex];
        // The probe carries just the two type flags that PinCodeOf reads, so the answer is coded
        // like a port's value.
        CosimPort probe;
        probe.isStdLogic = IsStdLogicLike(l.type);
        probe.isBit = IsBitLike(l.type);
        if (!probe.isStdLogic && !probe.isBit) {
            Error("Incorrect signal type:" + path + "Only std_logic, and bit type allowed");
            return false;
        }
        // The answer overwrites the name at the same offset, which is possible because `asked`
        // holds its own copy.
        buffer_->SetWord(cosimlink::kTextOffset, int32_t(PinCodeOf(probe, value)));
        return true;
    }

    // Whether the process still runs; the first time it is found ended, its
    // status is kept for the messages.
    bool Alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        // WNOHANG makes this a poll: 0 means still running, and the process id means it ended and
        // has now been collected. An error also counts as ended but leaves no status text.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return true;
        if (r == pid_) {
            ended_ = WIFSIGNALED(status) ? fmt::format(" (ended by signal {})", WTERMSIG(status))
                                         : fmt::format(" (exit status {})", WEXITSTATUS(status));
        }
        // Once the process is collected the system may give its id to another one, so it must not
        // be waited for or killed again.
        pid_ = 0;
        return false;
    }

    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Collects the killed process so that no zombie stays behind. The wait may block, but
            // SIGKILL can't be caught or ignored.
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    // Removes only the names; the kernel's own buffer and events stay usable until Release resets
    // them. The null tests cover a link that was only partly created.
    void Unlink() {
        if (buffer_) buffer_->Unlink();
        if (request_) request_->Unlink();
        if (response_) response_->Unlink();
    }

    // Gives the process a moment to end on the terminate command, then
    // ends it; the objects are unmapped and closed.
    void Release() {
        if (pid_ > 0) {
            // Polls every 2 ms for up to 5 seconds. If Alive finds the process ended, `pid_` is 0
            // and the Kill below does nothing.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (Alive() && std::chrono::steady_clock::now() < end) usleep(2000);
            Kill();
        }
        // Must come before the resets, because the names are removed through the objects.
        Unlink();
        response_.reset();
        request_.reset();
        buffer_.reset();
    }

    std::unique_ptr<cosimlink::SharedBuffer> buffer_;
    std::unique_ptr<cosimlink::Event> request_, response_;
    // 0 before the start and after the process was collected, so a positive value means there is a
    // child still to be waited for.
    pid_t pid_ = 0;
    // Empty until Alive collects the process, so messages can append it in either case.
    std::string ended_;
};

// The engine's way into the link: value changes are queued for the components that read the
// scalar, and the cycle step runs the components waiting. One scalar can be both a linked input
// and a CBS input, so ScalarChanged tests the two separately.
class Hooks : public kpe::CosimHooks {
public:
    void ScalarChanged(KP_Info* s) override {
        // `cosim` is one-based, hence the test against the size and the subtraction.
        if (s->cosim && s->cosim <= control.externals.links.size()) CBS_QueueInputChange(s, control.externals.links[s->cosim - 1]);
        if (s->flags & kinfo::CosimInput) CBS_TrackStableInputs(s);
    }
    bool CycleStep() override {
        // Connecting comes first because a new connection joins the pending list, which the next
        // line then runs in the same step. The result can be dropped: CBS_ConnectComponents clears
        // its pending mark even when it fails.
        if (CBS_ConnectPending() && CBS_UnstableInputCount() == 0) static_cast<void>(CBS_ConnectComponents());
        return CBS_RunPendingComponents();
    }
};
// A single object of static lifetime, since the engine is handed its address.
Hooks hooks;

}  // namespace

// Called on CBS discovery and again on each successful connection; a repeat sets the same object.
void KP_InstallCosimHooks() {
    kpe::KP_SetCosimHooks(&hooks);
    kpe::AddFeatures(kpe::feature::Cosim);
}

void SetCosimTimeout(std::chrono::milliseconds timeout) {
    // Zero and negative times become 1 ms, so a wait always has a positive limit.
    control.externals.timeout = timeout.count() > 0 ? timeout : std::chrono::milliseconds(1);
}
std::chrono::milliseconds CosimTimeout() { return control.externals.timeout; }

bool ConnectExternalSimulator(const SDFDATA& request) {
    const std::string region = request.region ? request.region : "";
    for (const auto& s : control.externals.simulators)
        if (plat::EqualNoCase(CosimRegionPath(s->name), CosimRegionPath(region))) {
            Error("The component " + region + " is already being simulated by external simulator");
            return false;
        }
    auto sim = std::make_unique<ProcessSimulator>();
    // Set before Attach so that its messages are traced too. The setting is shared, so the latest
    // connection decides for all components.
    control.externals.trace = request.quiet == 0;
    sim->name = region;
    sim->commandLine = request.file ? request.file : "";
    sim->index = uint32_t(control.externals.simulators.size());
    // The process id and the index go into the names, so that two kernels, or two components of
    // one kernel, don't meet on the same objects.
    sim->names = cosimlink::LinkNames(sim->index, std::to_string(getpid()));
    // Stays valid after the move below, because only the ownership moves and not the object.
    ProcessSimulator* s = sim.get();
    control.externals.simulators.push_back(std::move(sim));
    if (s->Attach()) {
        KP_InstallCosimHooks();
        KP_ConnectionInfo("Connection to external simulator succeeded ", control.externals.trace ? TimeOfDay().c_str() : "");
        // Its first exchange gives the outputs for the inputs as they stand.
        control.cosimPending.push_back(s);
        return true;
    }
    // A failed connection lets everything go that it made: the process
    // ends, the names are removed, the processes it marked run on.
    for (uint32_t p : s->hidden) kpe::BoundTables().processes[p].flags &= ~uint32_t(kHiding);
    // Terminate has to come before the pop, which destroys the object that `s` points to.
    s->Terminate();
    control.externals.simulators.pop_back();
    Error("Connection to external simulator failed");
    return false;
}

// Brings the connected components back to the start of a run without restarting their processes.
// The links are rebuilt from nothing, and the components are queued so that they exchange again
// from the model's present values.
void KP_RestartCosimulation() {
    if (control.externals.simulators.empty()) return;
    control.cosimPending.clear();
    for (auto& s : control.externals.simulators)
        for (const CosimPort& p : s->ports) kpe::BoundTables().infos[p.scalar].cosim = 0;
    // The scalars' link numbers were set to 0 just before. Both steps must finish for all
    // components before any is attached again, or an old number would point into the new list.
    control.externals.links.clear();
    for (auto& s : control.externals.simulators) {
        s->pending = false;
        for (uint32_t p : s->hidden) kpe::BoundTables().processes[p].flags |= kHiding;
        s->HostHideProcesses();
        // Rewrites the input pins with the values as they now stand. The outputs need no such
        // call, since their ports keep the drivers taken at connection.
        s->HostAttachInputs();
        control.cosimPending.push_back(s.get());
    }
}

// The pending list goes first because it holds plain pointers to the simulators. They are
// terminated before the list of owners is cleared, so living peers get the terminate command,
// which the destructor alone doesn't send.
void KP_ReleaseCosimulation() {
    control.cosimPending.clear();
    for (auto& s : control.externals.simulators) s->Terminate();
    control.externals.simulators.clear();
    control.externals.links.clear();
    control.externals.trace = false;
    CBS_Release();
    // Takes the hooks away from the engine, so value changes and cycle steps no longer reach the
    // link.
    kpe::KP_SetCosimHooks(nullptr);
}

}  // namespace kpc
