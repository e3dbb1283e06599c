// Custom stimulators: the recorded values of one signal of an event-stream
// file replayed as a stimulus, and the splitting of a "/custom" formula into
// one formula per element of a bus.
#include "wiretools/custom.h"

#include <cstring>
#include <vector>

#include <platform/text.h>

#include <fmt/printf.h>

#include "eventpipe/eventpipe.h"
#include <ukit40/scan.h>

#include "helpers.h"
#include "tracecore/typeinfo.h"
#include "wiretools/signals.h"

namespace wtools {

using namespace detail;
using plat::com::ComPtr;

namespace {

// Values read from a stream record: 4 bytes for the standard-logic type,
// else the bound type's scalar size (at most 8 for a scalar).
constexpr size_t kValueBytes = 16;

// "/custom <path>,<name>": both trimmed, from the text in its own case so
// that paths keep their letters.
bool SplitCustomText(const std::string& text, std::string& path, std::string& name) {
    // The lower-case copy serves only to find the keyword. ASCII lowering keeps the length, so the
    // position is valid in the original text too.
    const std::string lower = plat::ToLowerAscii(text);
    size_t at = lower.find("/custom");
    if (at == std::string::npos) return false;
    std::string rest = text.substr(at + 7);
    // The first comma ends the path, so a path that contains a comma cannot be given.
    size_t comma = rest.find(',');
    if (comma == std::string::npos) return false;
    path = rest.substr(0, comma);
    name = rest.substr(comma + 1);
    ukit::Trim(path, " \t\n\r");
    ukit::Trim(name, " \t\n\r");
    // A name is read up to a further comma, as the splitter writes it.
    size_t more = name.find(',');
    if (more != std::string::npos) {
        name.resize(more);
        // The first trim saw only the outer ends; cutting at the comma can expose new trailing
        // blanks, as in "bus ,x".
        ukit::Trim(name, " \t\n\r");
    }
    return !path.empty() && !name.empty();
}

// The limit of 8 bytes matches the value buffer in SetData. A null signal or one without type
// information does not fit.
bool ScalarFits(ISignal* signal) {
    const tracecore::KTypeInfo* type = signal ? signal->GetKTypeInfo() : nullptr;
    return type && type->GetScalarSize() > 0 && type->GetScalarSize() <= 8;
}

// Sets a signal's value to the given bytes (its store then holds that one value).
void SetData(ISignal* signal, const unsigned char* bytes, int64_t time) {
    ISignalWave* wave = signal->GetWave();
    if (!wave) return;
    // Clearing first means that each call replaces the value instead of building up a history.
    wave->ClearEvents();
    unsigned char value[8] = {};
    std::memcpy(value, bytes, wave->GetValueSize() <= 8 ? wave->GetValueSize() : 8);
    wave->AddEvent(time, 0, value, wave->GetValueSize());
}

}  // namespace

// Splits "/custom file,bus" into "/custom file,bus(0)", "/custom file,bus(1)", ...
int SplitCustomFormula(const std::string& text, std::vector<std::string>& out) {
    // Returns 1 with an empty list for a signal without elements, so callers must look at the list
    // as well as the result. The list is cleared only once the signal is found; earlier failures
    // leave it as it was.
    std::string path, name;
    if (!SplitCustomText(text, path, name)) return 0;
    const auto reader = ComPtr<eventpipe::IEventsStreamRead>::Adopt(eventpipe::CreateStreamRead(path.c_str()));
    if (!reader) return 0;
    int result = 0;
    ComPtr<ISignalContainer> container;
    ISignal* signal = nullptr;
    ComPtr<ISignalEnum> e;
    if (SUCCEEDED(CreateSignalContainer(container.put(), nullptr)) &&
        SUCCEEDED(container->LoadFromReader(reader.get())) && SUCCEEDED(container->FindByPath(name.c_str(), &signal))) {
        out.clear();
        if (FAILED(signal->EnumChildren(e.put()))) {
            result = 1;  // a signal without elements
        } else {
            ISignal* child = nullptr;
            uint32_t n = 0;
            result = 1;
            // Compared with S_OK because a COM enumerator reports its end with S_FALSE, which
            // SUCCEEDED would accept.
            while (e->Next(1, &child, &n) == S_OK && n == 1) {
                char full[260];
                // A failed name makes the whole split return 0, although the elements before it
                // are already in the list.
                if (FAILED(child->GetFullName(full, sizeof full))) {
                    result = 0;
                    break;
                }
                // Has the form that SplitCustomText reads, so each element can be passed on as a
                // formula of its own.
                out.push_back(fmt::sprintf("/custom %s,%s", path, full));
            }
        }
    }
    return result;
}

CCustomStimulus::CCustomStimulus(int64_t start) : start_(start) {}

CCustomStimulus::~CCustomStimulus() { Destroy(); }

CCustomStimulus::CCustomStimulus(const CCustomStimulus& other) = default;
CCustomStimulus& CCustomStimulus::operator=(const CCustomStimulus& other) = default;

// The signal pointer is borrowed from the container, so it is cleared before the container is let
// go.
void CCustomStimulus::Destroy() {
    signal_ = nullptr;
    container_.reset();
    reader_.reset();
}

// Each step runs only if the ones before it succeeded, and any failure ends in the one Destroy
// below, so the object is either fully set up or empty. Calling it again drops the earlier stream
// first.
int CCustomStimulus::Create(const char* path, const char* signalName) {
    Destroy();
    if (!path || !*path || !signalName || !*signalName) return 0;
    reader_ = ComPtr<eventpipe::IEventsStreamRead>::Adopt(eventpipe::CreateStreamRead(path));
    bool ok = static_cast<bool>(reader_);
    if (ok) ok = SUCCEEDED(CreateSignalContainer(container_.put(), nullptr));
    if (ok) ok = SUCCEEDED(container_->LoadFromReader(reader_.get()));
    if (ok) ok = SUCCEEDED(container_->FindByPath(signalName, &signal_)) && signal_;
    // A signal is accepted if it is a scalar of 1 to 8 bytes or has children.
    if (ok) ok = ScalarFits(signal_) || signal_->GetChildren();
    if (ok) ClearHandleMan(signal_);
    if (!ok) {
        Destroy();
        return 0;
    }
    // The results are not checked, so a failed seek does not fail Create. The queries below seek
    // again for themselves.
    reader_->SeekMilestone(start_);
    reader_->SkipTo(start_);
    return 1;
}

// Leaves only the chosen signal's handle in the manager. The queries use the manager to decide
// which stream events matter, so events of other signals are then passed over.
void CCustomStimulus::ClearHandleMan(ISignal* signal) {
    ComPtr<IHandleManager> manager;
    if (!container_ || FAILED(container_->GetHandleManager(manager.put())) || !manager) return;
    // The handles are collected first because the manager itself keeps the place between
    // FirstHandle and NextHandle, and removing entries during the walk could upset it.
    std::vector<int> others;
    for (int h = manager->FirstHandle(); h != -1; h = manager->NextHandle())
        if (h != signal->GetHandle()) others.push_back(h);
    for (int h : others) manager->RemoveHandle(h);
}

// Loads the values held at the milestone the reader was last moved to, so SeekMilestone must come
// first. Handles without a value there are skipped.
void CCustomStimulus::QueryCache(IHandleManager* manager) {
    for (int h = manager->FirstHandle(); h != -1; h = manager->NextHandle()) {
        unsigned char value[kValueBytes] = {};
        if (!reader_->GetMilestoneValue(h, value)) continue;
        // One handle can stand for several signals, and all of them get the value.
        for (ISignal* s = manager->FirstSignal(h); s; s = manager->NextSignal()) SetData(s, value, 0);
    }
}

int64_t CCustomStimulus::GetNextEventTime(int64_t t) {
    if (!reader_) return -1;
    // The search is for events strictly after t, hence t + 1, with a guard against overflow at the
    // largest time. A t of -1 therefore finds an event at time 0.
    const int64_t u = t == INT64_MAX ? t : t + 1;
    if (!reader_->SeekMilestone(u)) return -1;
    ComPtr<IHandleManager> manager;
    if (FAILED(container_->GetHandleManager(manager.put())) || !manager) return -1;
    int64_t result = -1;
    for (int id = reader_->NextEvent(); id != -1; id = reader_->NextEvent()) {
        const int64_t* now = reader_->GetTime();
        // Reading can resume before the wanted time, so earlier events are read and dropped.
        if (!now || *now < u) continue;
        if (manager->FirstSignal(id)) {
            result = *now;
            break;
        }
    }
    return result;
}

// Rebuilds the value by replay: seek to the milestone for t, load its values, then apply events up
// to and including t. Each query starts afresh, so times may be asked in any order.
int CCustomStimulus::GetValue(int64_t t, std::string& value) {
    if (!reader_ || !signal_) return 0;
    if (!reader_->SeekMilestone(t)) return 0;
    ComPtr<IHandleManager> manager;
    if (FAILED(container_->GetHandleManager(manager.put())) || !manager) return 0;
    // Values left by an earlier query must go first, as QueryCache does not touch a handle without
    // a milestone value.
    for (int h = manager->FirstHandle(); h != -1; h = manager->NextHandle())
        for (ISignal* s = manager->FirstSignal(h); s; s = manager->NextSignal())
            if (ISignalWave* w = s->GetWave()) w->ClearEvents();
    QueryCache(manager.get());
    int counted = 0;
    for (int id = reader_->NextEvent(); id != -1; id = reader_->NextEvent()) {
        const int64_t* now = reader_->GetTime();
        // Stopping at the first later event relies on the stream being in time order.
        if (!now || *now > t) break;
        ISignal* s = manager->FirstSignal(id);
        if (!s) continue;
        unsigned char bytes[kValueBytes] = {};
        if (!reader_->GetEventValue(bytes)) continue;
        for (; s; s = manager->NextSignal()) SetData(s, bytes, *now);
        ++counted;
    }
    if (counted == 0) return 0;
    IWaveEvent* last = nullptr;
    ISignalWave* wave = signal_->GetWave();
    // SetData leaves one event in the store, so looking back from the largest time finds the
    // latest value whatever its time.
    if (!wave || FAILED(wave->FindEvent(INT64_MAX, kFindNotAfter, &last))) return 0;
    const char* text = signal_->GetEventValueText(last);
    if (!text || !*text) return 0;
    value = text;
    return 1;
}

const char* CCustomStimulus::GetSignalTypeInfo() const { return signal_ ? signal_->GetTypeInfo() : nullptr; }

// The iterator only borrows the stimulus, which must outlive it.
CCustomIterator::CCustomIterator(CCustomStimulus* custom) : customStim_(custom) { Reset(); }

// Next looks for events after the cursor, so -1 lets it return an event at time 0.
void CCustomIterator::Reset() { cursor_ = TTimeUnit(-1, 1, 1); }

// Returns the iterator itself with its fields refilled, so a caller must copy what it needs before
// the next call.
const CSimpleStimulus* CCustomIterator::Next() {
    if (!customStim_) return nullptr;
    int64_t t = customStim_->GetNextEventTime(cursor_.value);
    // At the end this puts -1 in the cursor, the same state as after Reset, so a further call
    // begins again with the first event.
    cursor_ = TTimeUnit(t, 1, 1);
    if (t == -1) return nullptr;
    std::string v;
    customStim_->GetValue(t, v);
    value_ = v;
    time_ = TTimeUnit(t, 1, 1);
    absolute_ = 1;
    return this;
}

}  // namespace wtools
