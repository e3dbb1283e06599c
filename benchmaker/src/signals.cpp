/*
 * Reads an event stream into a signal container and replays it as time steps, each step writing
 * new values into the signals and noting which top-level ones changed. LoadSignals comes first,
 * since the filters, the clock search and the stepping work on its container and reader. Rewind
 * sets the start time, and NextStep then consumes the events of one time and keeps the first event
 * of the next in pending_ and value_. Filtering, selection and clock separation take signals out
 * of the container and raise version_, which tells callers that a remembered membership is stale.
 */
#include "signals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "errors.h"
#include "eventpipe/eventpipe.h"
#include "platform/text.h"
#include "ukit40/timeunits.h"
#include "wiretools/stimulus.h"

namespace bm {

using wtools::ISignal;
using wtools::ISignalContainer;

namespace {

// A predefined stimulator may name another; a cycle must end somewhere.
constexpr int kMaxPredefinedDepth = 16;

// The membership is copied into a vector, so callers can add to or remove from the container while
// they loop over the result. A null container or a failed enumeration gives an empty list, just
// like a container without members.
std::vector<ISignal*> Members(ISignalContainer* c) {
    std::vector<ISignal*> out;
    ComPtr<wtools::ISignalEnum> e;
    if (!c || FAILED(c->EnumSignals(e.put())) || !e) return out;
    ISignal* s = nullptr;
    uint32_t n = 0;
    while (e->Next(1, &s, &n) == S_OK && n == 1) out.push_back(s);
    return out;
}

}  // namespace

// An empty formula, one the stimulus refuses and one with a repeat value of zero end alike in 0,
// so callers test for 0 instead of a separate error.
int64_t ClockPeriod(const std::string& formula) {
    wtools::CStimulus stimulus(1, 1);
    if (formula.empty() || !stimulus.Create(formula.c_str(), 0)) return 0;
    const wtools::TTimeUnit& r = stimulus.GetRepeat();
    return static_cast<int64_t>(ukit::ChangeTime(static_cast<double>(r.value), r.unit, r.target));
}

// Members are destroyed after this body has run, so the clocks and the container are emptied by
// hand to let their signals go before the reader is released.
KTestbenchSignals::~KTestbenchSignals() {
    clocks_.clear();
    container_.reset();
    if (reader_) reader_->Release();
}

void KTestbenchSignals::LoadSignals(const std::string& path) {
    reader_ = eventpipe::CreateStreamRead(path.c_str());
    if (!reader_) throw CHError(static_cast<HRESULT>(0x80040065u), kIdsOpenFile, path);
    if (FAILED(wtools::CreateSignalContainer(container_.put(), nullptr)) || !container_)
        throw CError(E_OUTOFMEMORY, kIdsOutOfMemory);
    if (FAILED(container_->LoadFromReader(reader_)))
        throw CHError(static_cast<HRESULT>(0x80040068u), kIdsLoadSignals, path);

    // Virtual buses only group signals for the view: their members become
    // signals of their own, after the others.
    while (true) {
        // One round may bring new virtual buses to the top level, when a bus held another, so the
        // search repeats until a round finds none. The buses are gathered before the container is
        // changed.
        std::vector<ISignal*> buses;
        for (ISignal* s : Members(container_.get())) {
            const char* vbus = s->GetProperty("VBus");
            if (s->GetChildren() && vbus && std::atoi(vbus) == 1) buses.push_back(s);
        }
        if (buses.empty()) break;
        for (ISignal* bus : buses) {
            // The reference keeps the bus, and with it the member list used below, alive until its
            // removal is done.
            ComPtr<ISignal> hold(bus);
            ISignalContainer* members = bus->GetChildren();
            for (ISignal* m : Members(members)) {
                ComPtr<ISignal> member(m);
                (void)members->Remove(m);
                // Record climbs the parents to find the top-level signal, so a member that still
                // pointed to its bus would be noted under a signal that is no longer in the
                // container.
                m->SetParent(nullptr);
                if (FAILED(container_->Add(m))) throw CHError(static_cast<HRESULT>(0x80040068u), kIdsLoadSignals, path);
            }
            (void)container_->Remove(bus);
        }
    }
    Rewind();
}

// NextStep begins by moving next_ into current_, so both get the starting time and the first step
// takes the events that lie there.
void KTestbenchSignals::Rewind() {
    if (!reader_) return;
    (void)reader_->SeekMilestone(0);
    const int64_t* t = reader_->GetTime();
    current_ = next_ = t ? *t : 0;
}

// Keeps a signal's present value as its single event at time 0 and overwrites it step by step. An
// event that repeats the stored value returns early and does not mark the signal as changed.
void KTestbenchSignals::Record(wtools::IHandleManager* manager, int handle) {
    ISignal* s = manager->FirstSignal(handle);
    if (!s) return;
    wtools::ISignalWave* wave = s->GetWave();
    if (!wave) return;
    wtools::IWaveEvent* stored = nullptr;
    const bool have = SUCCEEDED(wave->FindEvent(0, wtools::kFindExact, &stored)) && stored;
    // The copy is limited to the 32 bytes of value_, whatever size the signal reports.
    const uint32_t size = std::min<uint32_t>(wave->GetValueSize(), sizeof value_);
    if (have && stored->GetSize() <= sizeof value_ &&
        std::memcmp(stored->GetValueAddress(), value_, stored->GetSize()) == 0)
        return;
    // A change in a member counts for its outermost parent, since callers look up top-level
    // signals in the set.
    ISignal* top = s;
    while (ISignal* p = top->GetParent()) top = p;
    changed_.insert(top);
    (void)wave->AddEvent(0, 0, value_, size);
}

// With events at 0, 0 and 10, the first call records both at 0, meets the one at 10 and sets next_
// to 10. The second call records that one from value_ before it reads on.
bool KTestbenchSignals::NextStep() {
    if (!reader_ || !container_) return false;
    changed_.clear();
    current_ = next_;
    ComPtr<wtools::IHandleManager> manager;
    if (FAILED(container_->GetHandleManager(manager.put())) || !manager) return false;
    bool any = false;
    // The previous step already read this event and left its bytes in value_, so it must be
    // recorded before value_ is cleared for another.
    if (pending_ != -1) {
        any = true;
        Record(manager.get(), pending_);
    }
    while (true) {
        pending_ = reader_->NextEvent();
        if (pending_ == -1) break;
        const int64_t* t = reader_->GetTime();
        if (!t || *t != current_) break;
        // The event counts even when its signal is gone or its value is unchanged, so a step can
        // return true with an empty changed set.
        any = true;
        std::memset(value_, 0, sizeof value_);
        if (reader_->GetEventValue(value_)) Record(manager.get(), pending_);
    }
    // Read ahead to the next event of a signal that is still here.
    while (pending_ != -1) {
        std::memset(value_, 0, sizeof value_);
        (void)reader_->GetEventValue(value_);
        if (manager->FirstSignal(pending_)) break;
        pending_ = reader_->NextEvent();
    }
    // With no event left, the last step's wait runs up to the end of the waveform.
    const int64_t* t = pending_ != -1 ? reader_->GetTime() : nullptr;
    next_ = t ? *t : MaxTime();
    return any;
}

std::vector<ISignal*> KTestbenchSignals::Signals() const { return Members(container_.get()); }

int64_t KTestbenchSignals::MaxTime() const {
    if (!container_) return 0;
    const int64_t declared = container_->GetMaxTime();
    // A stream written while its simulation ran declares no end (the
    // largest time): its last time record ends it.
    if (declared == std::numeric_limits<int64_t>::max() && reader_)
        if (const int64_t* end = reader_->GetEndTime()) return *end;
    return declared;
}

void KTestbenchSignals::AddFilterMode(int mode) {
    if (std::find(filter_.begin(), filter_.end(), mode) == filter_.end()) filter_.push_back(mode);
}

// Modes gather in filter_ and stay there, but a removed signal does not come back when its mode is
// added later. With no mode added, the container is emptied.
void KTestbenchSignals::ApplyFilter() {
    if (!container_) return;
    for (ISignal* s : Signals())
        if (std::find(filter_.begin(), filter_.end(), s->GetMode()) == filter_.end()) (void)container_->Remove(s);
    ++version_;
}

void KTestbenchSignals::KeepSelected(const std::vector<std::string>& names) {
    if (!container_) return;
    for (ISignal* s : Signals()) {
        const char* name = s->GetName();
        const bool kept = name && std::any_of(names.begin(), names.end(),
                                              [&](const std::string& n) { return plat::EqualNoCase(n, name); });
        if (!kept) (void)container_->Remove(s);
    }
    ++version_;
}

// With scope "/tb/uut" the prefix is "tb/uut/", so "/TB/UUT/clk" becomes "clk". A name equal to
// the prefix stays as it is, since nothing would be left of it.
void KTestbenchSignals::StripScope(const std::string& scope) {
    if (!container_ || scope.empty()) return;
    std::string prefix = scope;
    if (prefix.front() == '/') prefix.erase(0, 1);
    prefix += '/';
    for (ISignal* s : Signals()) {
        const char* name = s->GetName();
        if (!name) continue;
        std::string_view n(name);
        if (!n.empty() && n.front() == '/') n.remove_prefix(1);
        if (n.size() > prefix.size() && plat::EqualNoCase(n.substr(0, prefix.size()), prefix))
            s->SetName(std::string(n.substr(prefix.size())).c_str());
    }
}

// A signal enters clocks_ with its formula before it leaves the container. A second call does not
// list it again, because it is no longer among the signals searched.
void KTestbenchSignals::SeparateClocks() {
    if (!container_) return;
    std::vector<ISignal*> moved;
    for (ISignal* s : Signals()) {
        std::string formula;
        if (!FindClockFormula(s, formula)) continue;
        clocks_.emplace_back(ComPtr<ISignal>(s), formula);
        moved.push_back(s);
    }
    for (ISignal* s : moved) (void)container_->Remove(s);
    ++version_;
}

std::string KTestbenchSignals::Predefined(const std::string& name) const {
    if (!settings_) return {};
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(settings_, "Predefined", plat::KEY_READ, &key) != plat::ERROR_SUCCESS) return {};
    std::string out;
    uint32_t type = 0, size = 0;
    // The first query asks for the type and size, the second fetches the text into a buffer of
    // that size.
    if (plat::RegQueryValueEx(key, name.c_str(), &type, nullptr, &size) == plat::ERROR_SUCCESS &&
        type == plat::REG_SZ && size > 0) {
        std::string buffer(size, '\0');
        if (plat::RegQueryValueEx(key, name.c_str(), &type, reinterpret_cast<uint8_t*>(buffer.data()), &size) ==
                plat::ERROR_SUCCESS &&
            type == plat::REG_SZ)
            out.assign(buffer.c_str());
    }
    plat::RegCloseKey(key);
    return out;
}

bool KTestbenchSignals::Evaluate(const char* info, bool forceActive, std::string& formula, int depth) const {
    wtools::CStiParser parser;
    if (!parser.Init(info)) return false;
    bool active = forceActive;
    if (!forceActive) parser.GetActive(&active);
    if (!active) return false;
    const char* type = parser.GetStimType(nullptr);
    const char* data = parser.GetDialogData();
    if (!type || !data) return false;
    if (plat::EqualNoCase(type, "PRD")) {
        // The depth starts at 0, so a chain of up to 16 references is followed and a cycle ends as
        // "no clock".
        if (depth >= kMaxPredefinedDepth) return false;
        const std::string named = Predefined(data);
        // The active flag was checked on the referring stimulator, so the stored one is taken as
        // active.
        return !named.empty() && Evaluate(named.c_str(), true, formula, depth + 1);
    }
    if (plat::EqualNoCase(type, "CLK")) {
        wtools::CClock clock;
        if (!clock.StreamIn(data) || !clock.GenerateFormula(formula, 1, nullptr)) return false;
    } else if (plat::EqualNoCase(type, "FRM")) {
        formula = data;
    } else {
        return false;
    }
    if (formula.empty()) return false;
    wtools::CStimulus stimulus(1, 1);
    if (!stimulus.Create(formula.c_str(), 0)) return false;
    if (ClockPeriod(formula) == 0) return false;
    // Asking from -1 lets an event at time 0 count as the next one. A repeating formula that
    // starts later is refused here.
    return stimulus.GetNextEventTime(-1) == 0;
}

// The formula is cleared first, but may hold text even when the result is false, for example when
// its first event is not at 0.
bool KTestbenchSignals::FindClockFormula(ISignal* signal, std::string& formula) const {
    formula.clear();
    const char* info = signal ? signal->GetStimulatorString() : nullptr;
    return info && Evaluate(info, false, formula, 0);
}

}  // namespace bm
