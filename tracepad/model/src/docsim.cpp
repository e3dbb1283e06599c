// The document's design information and its link to a running simulation.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "tracecore/typebuilders.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"

namespace tpad {

using tracecore::KTypeInfo;

std::string KDoc::GetDesignName() { return designBrowser_ ? designBrowser_->GetDesignName() : std::string(); }

// An exception from the simulator becomes an empty string, the same answer as with no active
// simulation; IsSignalInSimulation reads that as the signal being absent.
std::string KDoc::GetSimulatorTypeInfo(const std::string& name) {
    if (!IsSimulationActive() || !simulator_) return {};
    try {
        return simulator_->GetTypeInfo(name);
    } catch (...) {
        return {};
    }
}

// Refuses a range that overlaps the span already simulated, from the simulation stamp s to the
// simulator's time n. With s 100 and n 200, 50 to 99 and 200 to 250 pass, while 50 to 100, 150 to
// 300 and 50 to 250 fail.
bool KDoc::EditRangeAllowed(int64_t from, int64_t to) {
    if (!IsSimulationActive()) return true;
    int64_t s = GetSimulationStamp().time;
    int64_t n = GetSimulatorTime().time;
    if (s <= from && from < n) return false;
    if (s <= to && to <= n) return false;
    if (from < s && to > n) return false;
    return true;
}

bool KDoc::CanEditSignals(int64_t from, int64_t to, const std::vector<int>& ids) {
    for (int id : ids)
        if (KSignalRecord* r = GetSignal(id); r && r->IsCopy()) return false;
    return EditRangeAllowed(from, to);
}

bool KDoc::CanEditSignal(int64_t from, int64_t to, int id) { return CanEditSignals(from, to, {id}); }

// Applies the rules of CanEditSignal but shows a refusal to the user; a read-only copy is tested
// first and gets that message even during a simulation.
bool KDoc::CheckEditSignal(int64_t from, int64_t to, int id) {
    if (KSignalRecord* r = GetSignal(id); r && r->IsCopy()) {
        Report(1, 1, "Cannot edit read-only signals");
        host_->ShowErrorTip("Cannot edit read-only signals");
        return false;
    }
    if (!EditRangeAllowed(from, to)) {
        host_->ShowErrorTip("Simulation results cannot be edited while simulator is running");
        return false;
    }
    return true;
}

// The mode is asked once, for the record itself, and written to its whole element tree; 0 leaves
// the modes as they are.
void KDoc::ModeFromDesign(KSignalRecord* record) {
    if (!designBrowser_) return;
    int mode = designBrowser_->GetMode(GetSignalFullName(record->id));
    if (mode == 0) return;
    std::function<void(KSignalRecord*)> set = [&](KSignalRecord* r) {
        r->mode = mode;
        for (KSignalRecord* e : r->elements) set(e);
    };
    set(record);
}

void KDoc::CheckAgainstDesign(KSignalRecord* r) {
    if (!IsDeclaredSignal(r->id) || r->IsCopy() || r->IsVirtualBus() || !simulator_) return;
    std::string name = GetSignalFullName(r->id);
    if (simulator_->FindSignal(name) == 0) Report(2, 1, fmt::format("Signal {} not found in design", name));
}

// Reads on in the results stream; a stream that cannot is given up.
void KDoc::RefreshResults() {
    try {
        resultsStream_->Refresh();
    } catch (const KFileException&) {
        // The pointer is cleared before the exception goes on, so that OnSimulationAdvanced and
        // UnlinkSimulation find no stream and return early instead of using a released one.
        resultsStream_->Release();
        resultsStream_ = nullptr;
        throw;
    }
}

// With simLinked_ set, opens the simulator's results and checks the signals against the design;
// without it, just refreshes signals and views. A missing path or stream ends the call early and
// keeps the former stream.
void KDoc::LinkSimulation() {
    if (simLinked_) {
        if (!simulator_) return;
        std::string path = simulator_->GetResultsPath();
        if (path.empty()) return;
        KEventsStreamReader* stream = KEventsStreamReader::OpenEventsStreamRead(path);
        if (!stream) return;
        // A stream linked before is given back, not leaked.
        if (resultsStream_) resultsStream_->Release();
        resultsStream_ = stream;
        RefreshResults();
        // OnSimulationAdvanced starts its live segments at this stamp; if RefreshResults throws,
        // the former stamp stays.
        simStamp_ = GetSimulatorTime();
    }
    std::vector<int> added, removed;
    RefreshSignals(AllSignalIds(), false, added, removed);
    if (simLinked_) {
        for (int id : AllSignalIds())
            if (KSignalRecord* r = GetSignal(id)) CheckAgainstDesign(r);
        lastSimUpdate_ = GetSimulatorTime().time;
    }
    if (!removed.empty()) Hint(6, removed);
    Hint(13);
    if (!added.empty()) Hint(5, added);
    KHint h;
    h.code = 2;
    UpdateAllViews(h);
}

// Takes in an advance of the simulator: reads the new results, extends the live segments, tells
// the views and drops stale measurements. The events cache is cleared even without a link.
void KDoc::OnSimulationAdvanced() {
    eventsCache_.Clear();
    if (!simLinked_ || !resultsStream_) return;
    KTimeStamp n = GetSimulatorTime();
    RefreshResults();
    // Segments run from the link stamp, not from the last update, so each advance inserts the
    // whole span s to n again.
    KTimeStamp s = simStamp_;
    bool cleared = false;
    for (auto& [id, r] : signals_) {
        KTimeStamp a, b;
        bool hasRange = r->GetTimeRange(a, b);
        if (s < n) {
            // With s 100 and n 300, a signal whose data ends at 80 or begins at 350 has no contact
            // with the live span and goes through KeepLiveSegment; one covering 0 to 150 does not.
            if (hasRange && (b < s || a > n)) {
                r->KeepLiveSegment();
                cleared = true;
            }
            // A signal with a handle reads from the stream. A leaf without one gets a segment with
            // no stream, and a bus without one gets none.
            if (r->simHandle != -1)
                r->InsertSegment(KWaveSegment(s, n, resultsStream_, r->simHandle, true), false, nullptr);
            else if (!r->HasElements())
                r->InsertSegment(KWaveSegment(s, n, nullptr, -1, true), false, nullptr);
        } else if (hasRange && (s < a || s > b)) {
            r->KeepLiveSegment();
            cleared = true;
        }
    }
    Hint(3);
    KHint h;
    h.code = 2;
    h.previousTime = lastSimUpdate_;
    h.newTime = n.time;
    UpdateAllViews(h);
    // The hint and this call both need the previous lastSimUpdate_ as the start of the new
    // stretch, so it is moved on just afterwards.
    DropInvalidatedMeasurements(lastSimUpdate_, n.time);
    lastSimUpdate_ = n.time;
    if (cleared) Hint(0);
    SetModified(true);
    ClearHistory();
}

// Looks at measurements that overlap the given times and keeps one if both its points still snap
// to exactly their own times. For 100 to 200, an extent over 50 to 90 is left alone, while 50 to
// 150 is tested.
void KDoc::DropInvalidatedMeasurements(int64_t from, int64_t to) {
    std::vector<int> changed;
    std::vector<int> keys;
    for (auto& [key, item] : items_) {
        auto* m = dynamic_cast<KEventsExtent*>(item.get());
        if (!m) continue;
        int64_t early = std::min(m->start.time, m->end.time), late = std::max(m->start.time, m->end.time);
        if (!(late >= from && early <= to)) continue;
        bool stays = true;
        for (const KWVFPoint* p : {&m->start, &m->end}) {
            bool snapped = false;
            int64_t t = SnapTime(p->time, 2, p->signal, &snapped);
            if (!snapped || t != p->time) stays = false;
        }
        if (!stays) keys.push_back(key);
    }
    // Keys were gathered first, so that the walk over items_ is not disturbed. The temporary owner
    // destroys the item at the end of the statement, after its signal is read.
    for (int key : keys) changed.push_back(DetachItem(key)->GetPosition().signal);
    Hint(25, changed);
}

// Returns at once unless simLinked_ is still set, so ToggleSimulatorLink clears the flag after
// this call. Segments stay in their records and lose the live mark.
void KDoc::UnlinkSimulation() {
    if (!simLinked_ || !resultsStream_) return;
    resultsStream_->Release();
    resultsStream_ = nullptr;
    for (auto& [id, r] : signals_) {
        r->simHandle = -1;
        for (KWaveSegment& s : r->segments) s.live = 0;
    }
    Hint(0);
}

// Spreads a whitespace-separated list of handles over the leaves of a signal, depth first. If a
// signal has elements a and b, and b has two of its own, "7 8 9" gives 7 to a, and 8 and 9 to b's
// elements.
void KDoc::BindSignalHandles(const std::string& name, const std::string& handles) {
    if (!resultsStream_) return;
    int id = FindSignal(name);
    if (!id || !IsDeclaredSignal(id)) return;
    std::vector<int> list;
    std::istringstream in(handles);
    long long v;
    while (in >> v) {
        // Reading stops at the first value that is no number or does not fit 32 bits; "5
        // 99999999999 7" leaves just 5.
        if (v < INT32_MIN || v > INT32_MAX) break;
        list.push_back(int(v));
    }
    if (list.empty()) return;
    size_t next = 0;
    std::function<void(KSignalRecord*, int, int, int)> bind = [&](KSignalRecord* r, int parentHandle, int index,
                                                                  int depth) {
        if (depth > 256) return;
        if (!r->HasElements()) {
            if (next >= list.size()) return;
            r->simHandle = list[next++];
            resultsStream_->SetScalar(r->simHandle, parentHandle, index);
            return;
        }
        // Buses get handles of their own, counted down from nextBusHandle_, and are set in the
        // stream before their elements, which name the bus as parent.
        int b = nextBusHandle_--;
        resultsStream_->SetBus(b, parentHandle, index, int(r->elements.size()));
        for (size_t i = 0; i < r->elements.size(); ++i) bind(r->elements[i], b, int(i), depth + 1);
    };
    bind(GetSignal(id), -1, 0, 0);
}

// Climbs from the signal through its parents, so that the enclosing buses are refreshed too. The
// guard ends the climb after 1024 levels, should the parent ids form a loop.
void KDoc::OnSignalChanged(const std::string& name) {
    if (!IsSimulationActive()) return;
    int id = FindSignal(name);
    for (int guard = 0; id != 0 && guard < 1024; ++guard) {
        KSignalRecord* r = GetSignal(id);
        if (!r) break;
        KHint h;
        h.code = 12;
        h.ids = {id};
        h.flag = 1;
        UpdateAllViews(h);
        UpdateStimulatorText(GetSignalFullName(id));
        id = r->parentId;
    }
}

// A query that fails stores an empty text, so an old stimulator does not linger in the record.
void KDoc::UpdateStimulatorText(const std::string& name) {
    int id = FindSignal(name);
    if (!id || !stimManager_) return;
    std::string text;
    if (!stimManager_->GetStimulator(name, text)) text.clear();
    GetSignal(id)->stimulator = text;
    if (initialized_) {
        KHint h;
        h.code = 7;
        h.ids = {id};
        UpdateAllViews(h);
    }
}

std::string KDoc::GetStimulatorText(int id) {
    std::string text;
    if (!stimManager_ || !stimManager_->GetStimulator(GetSignalFullName(id), text)) return {};
    return text;
}

bool KDoc::GetInitialRange(int64_t& start, int64_t& length) {
    if (runStart_ >= 0 && runLength_ > 0) {
        start = runStart_;
        length = runLength_;
        return true;
    }
    start = 0;
    length = 10000;
    return false;
}

// The flag is cleared after UnlinkSimulation and set before LinkSimulation, since both test it. If
// the simulator is not ready, just the flag is set.
void KDoc::ToggleSimulatorLink() {
    if (simLinked_) {
        if (resultsStream_) UnlinkSimulation();
        simLinked_ = false;
    } else {
        simLinked_ = true;
        if (IsSimulatorReady()) LinkSimulation();
    }
}

// Stimulators kept in a file are never applied silently: the user is asked
// before any of them replaces the running simulation's stimulator of a signal
// (or gives one to a signal that has none), and in quiet mode, where nobody
// can be asked, none is applied and the console says so.
void KDoc::ApplyDocumentStimulators() {
    if (!stimManager_) return;
    std::vector<KSignalRecord*> withText;
    for (auto& [id, r] : signals_)
        if (!r->stimulator.empty()) withText.push_back(r);
    if (withText.empty()) return;
    if (host_->IsQuietMode()) {
        Report(2, 2,
               fmt::format("{} stimulator(s) stored in the waveform file were not applied (quiet mode); the current "
                           "stimulators are kept",
                           withText.size()));
        return;
    }
    bool differs = false;
    // One difference is enough to ask. A text beginning with CST: counts as different even when
    // equal; a signal whose stimulator cannot be read does not count, yet its stored text is set
    // if the user agrees.
    for (KSignalRecord* r : withText) {
        std::string c;
        bool asked = stimManager_->GetStimulator(GetSignalFullName(r->id), c);
        if (!asked) continue;
        if (c.empty() || c != r->stimulator || r->stimulator.compare(0, 4, "CST:") == 0) {
            differs = true;
            break;
        }
    }
    if (!differs) return;
    if (!host_->AskYesNo("The stimulators in the file are different from the current ones.\n"
                         "Do you want to override the current stimulators?"))
        return;
    for (KSignalRecord* r : withText) stimManager_->SetStimulator(GetSignalFullName(r->id), r->stimulator);
}

bool KDoc::IsSignalInSimulation(int id) { return !GetSimulatorTypeInfo(GetSignalFullName(id)).empty(); }

std::string KDoc::GetDataDirectory() {
    std::string dir = host_->InstallDir();
    if (dir.empty()) return {};
    // The data folder lies inside the installation folder.
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + "DAT";
}

void KDoc::ToggleInsertMode() {
    insertMode_ = !insertMode_;
    host_->SetStatusPane(0, insertMode_ ? "INS" : "OVR");
}

// ---- virtual buses ----------------------------------------------------------

namespace {

// Calls the function first without a buffer to learn the size, then with one. The buffer is zeroed
// and one byte larger than asked, so a size of 12 gives 13 bytes and the text stays terminated
// even if the size left the terminator out.
std::string MakeText(const std::function<HRESULT(char*, unsigned*)>& call) {
    unsigned size = 0;
    if (FAILED(call(nullptr, &size)) || size == 0) return {};
    std::vector<char> buf(size + 1, 0);
    unsigned room = size + 1;
    if (FAILED(call(buf.data(), &room))) return {};
    return buf.data();
}

}  // namespace

KSignalRecord* KDoc::CreateVirtualBus(const std::vector<KSignalRecord*>& members) {
    if (members.empty()) return nullptr;
    std::string name;
    // The lowest free number is used: with VBUS1 and VBUS3 present, the new bus is VBUS2.
    for (int i = 1;; ++i) {
        name = fmt::format("VBUS{}", i);
        bool taken = false;
        for (auto& [id, r] : signals_)
            if (r->name + r->suffix == name) taken = true;
        if (!taken) break;
    }
    // The bus's type: an array of the members' common type, else a record.
    std::string typeText;
    // One member without a type leaves the bus untyped.
    bool allTyped = true, same = true;
    for (KSignalRecord* m : members) {
        if (m->typeId == 0) allTyped = false;
        if (m->typeId != members.front()->typeId) same = false;
    }
    if (allTyped) {
        if (same) {
            tracecore::TArrayRange range{0, int32_t(members.size()) - 1};
            std::string element = GetSignalTypeInfo(members.front()->id);
            typeText = MakeText([&](char* b, unsigned* s) {
                return tracecore::CreateArrayTypeInfo("new_type_name", &range, 1, element.c_str(), b, s);
            });
        } else {
            std::vector<tracecore::TRecordField> fields(members.size());
            // The index is appended to tell equal names apart: two members called clk become clk0
            // and clk1.
            for (size_t i = 0; i < members.size(); ++i)
                fields[i].SetBoth(fmt::format("{}{}", members[i]->name + members[i]->suffix, i).c_str(),
                                  GetSignalTypeInfo(members[i]->id).c_str());
            typeText = MakeText([&](char* b, unsigned* s) {
                return tracecore::CreateRecordTypeInfo("new_type_name", fields.data(), unsigned(fields.size()), b, s);
            });
        }
    }
    KSignalRecord* bus = KSignalRecord::Create();
    bus->name = name;
    bus->shape = 2;
    bus->flags |= KSignalRecord::kFlagVirtualBus;
    if (!typeText.empty()) SetSignalType(bus, types_.RegisterType(typeText));
    std::vector<int> memberIds;
    for (KSignalRecord* m : members) memberIds.push_back(m->id);
    Hint(6, memberIds);
    bus->AddRef();  // kept while the batch adds it
    auto batch = BeginAddSignals();
    AddSignals({bus}, false, false, false, &batch->ids);
    if (!HasSignal(bus->id)) {
        bus->Release();
        return nullptr;
    }
    // Members are linked once the bus has been accepted, so a refused bus leaves their parent ids
    // alone, and before EndAddSignals closes the batch.
    for (KSignalRecord* m : members) {
        m->parentId = bus->id;
        bus->elements.push_back(m);
    }
    EndAddSignals(std::move(batch), 1, true);
    if (openUndo_) openUndo_->NoteCreatedBus(bus, members);
    bus->Release();
    return bus;
}

void KDoc::UngroupVirtualBuses(const std::vector<KSignalRecord*>& buses) {
    std::vector<int> freed, removal;
    for (KSignalRecord* bus : buses) {
        if (!bus->IsVirtualBus()) continue;
        for (KSignalRecord* e : bus->elements) {
            e->parentId = 0;
            freed.push_back(e->id);
        }
        removal.push_back(bus->id);
        // The undo note reads the bus's elements, so it comes before they are cleared;
        // RemoveSignals then gets a bus that no longer leads to the freed members.
        if (openUndo_) openUndo_->NoteUngroupedBus(bus, bus->elements);
        bus->elements.clear();
    }
    RemoveSignals(removal, false, false);
    Hint(5, freed, 1);
    SetModified(true);
}

}  // namespace tpad
