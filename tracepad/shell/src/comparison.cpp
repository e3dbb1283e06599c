/*
 * Compares the document, written out as a temporary event stream, with a second stream and turns
 * the differences into mark items. Compare runs the chain: MatchSignals pairs file handles with
 * document ids by name, ComputeDifferences yields intervals per leaf, and AddDifferenceMarks
 * places them on the leaves and, united, on the buses above. The marks are items of the document;
 * marks_ holds just their keys by signal and start time, so a key is resolved through Mark before
 * a mark's bounds are read. Showing and merging read the compared stream that Compare leaves in
 * the document, and RemoveDifferenceMarks ends that state.
 */
#include "tracepad/shell/comparison.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tracecore/typeinfo.h"
#include "tracepad/doc.h"
#include "tracepad/items.h"
#include "tracepad/shell/names.h"
#include "tracepad/streams.h"

namespace tpad {

using tracecore::KTypeInfo;

namespace {

// The command string of a link line: following it shows that signal.
std::string DiffSignalCommand(const std::string& fullName) { return "-diffSignal=" + fullName; }

int64_t MarkStart(const KDifferenceMark& m) { return m.bounds.topLeft.time; }
int64_t MarkEnd(const KDifferenceMark& m) { return m.bounds.bottomRight.time; }

// Temporary files are deleted on every way out.
class TempRemover {
public:
    explicit TempRemover(std::string path) : path_(std::move(path)) {}
    ~TempRemover() {
        // The error_code overload keeps a failed removal from throwing out of the destructor; a
        // file that was never written is no error either.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    std::string path_;
};

// A record loaded from the compared file holds one reference to each of
// its elements (the element lists do not count): these go with the tree.
std::vector<KSignalRecord*> LoadedElements(KSignalRecord* r) {
    std::vector<KSignalRecord*> out;
    // Lists parents before their elements and leaves out the top record itself, which
    // ReleaseLoaded takes as a separate argument. The depth limit ends the walk on a tree that
    // loops back into itself.
    std::function<void(KSignalRecord*, int)> down = [&](KSignalRecord* x, int depth) {
        if (depth > 256) return;
        for (KSignalRecord* e : x->elements) {
            out.push_back(e);
            down(e, depth + 1);
        }
    };
    if (r) down(r, 0);
    return out;
}

// Works from a list made beforehand, so no record's element list is walked while references are
// being dropped. The top record goes last.
void ReleaseLoaded(KSignalRecord* top, const std::vector<KSignalRecord*>& elements) {
    for (KSignalRecord* e : elements) e->Release();
    if (top) top->Release();
}

}  // namespace

KWaveformComparison::KWaveformComparison(KDoc& doc, IComparisonConsole& console) : doc_(doc), console_(console) {}
KWaveformComparison::~KWaveformComparison() = default;

void KWaveformComparison::PrintMessage(const std::string& text, int indent) {
    // A negative indent counts as 0; converted to size_t unclamped, it would ask for an enormous
    // string.
    console_.Message(std::string(size_t(std::max(indent, 0)), '\t') + text);
}

void KWaveformComparison::PrintSignalLink(const std::string& text, const std::string& fullName, int indent) {
    // Without a path there is nothing for a link to reopen.
    if (doc_.PathName().empty()) {
        PrintMessage(text, indent);
        return;
    }
    console_.Link(std::string(size_t(std::max(indent, 0)), '\t') + text, doc_.PathName(), DiffSignalCommand(fullName));
}

std::string KWaveformComparison::DoneLine(int count) {
    if (count == 0) return "Comparing waveforms done: 0 differences";
    // The plural needs more than one: 1 gives "1 difference", 3 gives "3 differences". Zero also
    // takes the plural, which this test would miss, hence its own line above.
    return fmt::sprintf("Comparing waveforms done: %d difference", count) + (count > 1 ? "s" : "");
}

// True for a signal that stands on its own in the report: a top-level signal that is no virtual
// bus, or a direct member of a virtual bus. An element of an ordinary bus is not one, since its
// bus speaks for it.
bool KWaveformComparison::IsCandidate(int id) {
    KSignalRecord* r = doc_.GetSignal(id);
    if (!r) return false;
    if (r->parentId == 0) return !r->IsVirtualBus();
    KSignalRecord* p = doc_.GetSignal(r->parentId);
    return p && p->IsVirtualBus();
}

bool KWaveformComparison::MatchSignals(KEventsStreamReader& file, std::map<int, int>& leaves,
                                       std::map<int, int>& fileToTop, const std::string& filePath,
                                       const std::string& documentName) {
    std::vector<std::string> onlyInFile;
    std::map<int, std::pair<int, std::string>> typeDifferences;
    std::set<int> composites;
    bool failed = false;
    // Buses nest at most this deep in a stream the editor reads.
    constexpr int kMaxDepth = 256;
    std::function<void(int, const std::string*, bool, int, int)> visit = [&](int handle, const std::string* parentName,
                                                                              bool parentVBus, int top, int depth) {
        if (failed || depth > kMaxDepth) return;
        char kind = 'S';
        int number = 0, mode = 0;
        std::string declared;
        int64_t end = 0;
        if (!file.GetSignalInfo(handle, kind, number, declared, mode, end)) return;
        const bool vbus = file.GetSignalAttribute(handle, "VBus") == "1";
        // An element of an ordinary bus declares just its suffix, so "bus" and "(3)" make
        // "bus(3)". Members of a virtual bus are signals in their own right and keep their
        // declared name.
        std::string name = parentName && !parentVBus ? *parentName + declared : declared;
        int id = doc_.FindSignal(name);
        KSignalRecord* r = id ? doc_.GetSignal(id) : nullptr;
        // The return also skips the signal's children, so a bus unknown to the document is
        // reported once, by its own name.
        if (!r) {
            onlyInFile.push_back(name);
            return;
        }
        // Types are checked at the roots alone, because the type text of a root covers its
        // elements. An unreadable type stops the whole matching, while a merely different one
        // leaves out this signal and everything below it.
        if (!parentName) {
            std::string text = file.GetSignalTypeString(handle);
            if (!KTypeInfo::CheckTypeInfo(text) || r->typeId == 0) {
                failed = true;
                return;
            }
            if (text != doc_.GetSignalTypeInfo(id)) {
                typeDifferences[id] = {handle, KTypeInfo::GetTypeName(text)};
                return;
            }
            top = handle;
        }
        // Matched buses are remembered so that the search for unmatched document signals below
        // does not report them. A bus without children falls through and is treated as a leaf.
        if (kind == 'B' && number > 0) {
            composites.insert(id);
            for (int i = number - 1; i >= 0; --i) {
                int child = file.GetChildSignal(handle, i);
                if (child == -1 || child == handle) continue;
                visit(child, &name, vbus, top, depth + 1);
            }
        } else {
            // Keyed by document id, so when two file signals carry the same name the handle
            // visited last is the one compared.
            leaves[id] = handle;
            fileToTop[handle] = top;
        }
    };
    for (int i = file.GetSignalsCount() - 1; i >= 0 && !failed; --i) {
        int h = file.GetSignal(i);
        if (h != -1) visit(h, nullptr, false, h, 0);
    }
    // No part of the matching report has been printed at this point, so a type failure leaves none
    // behind. The two tables may then be partly filled and should not be used.
    if (failed) return false;

    std::vector<int> onlyInWaveform;
    for (int id : doc_.AllSignalIds()) {
        KSignalRecord* r = doc_.GetSignal(id);
        // Copies are leftovers of showing a compared file, not signals of the document's own
        // waveform, and elements of ordinary buses are left to their bus.
        if (!r || r->IsCopy() || !IsCandidate(id)) continue;
        if (typeDifferences.count(id) || leaves.count(id) || composites.count(id)) continue;
        onlyInWaveform.push_back(id);
    }
    if (!onlyInFile.empty()) {
        PrintMessage(fmt::sprintf("Signal%s found only in file: %s:", onlyInFile.size() > 1 ? "s" : "", filePath), 0);
        for (size_t i = 0; i < onlyInFile.size(); ++i)
            PrintMessage(onlyInFile[i] + (i + 1 < onlyInFile.size() ? ", " : ""), 2);
    }
    if (!onlyInWaveform.empty()) {
        PrintMessage(
            fmt::sprintf("Signal%s found only in waveform: %s:", onlyInWaveform.size() > 1 ? "s" : "", documentName),
            0);
        for (size_t i = 0; i < onlyInWaveform.size(); ++i)
            PrintMessage(doc_.GetSignalQualifiedName(onlyInWaveform[i]) + (i + 1 < onlyInWaveform.size() ? ", " : ""),
                         2);
    }
    if (!typeDifferences.empty()) {
        PrintMessage("Signals differing in type:", 2);
        for (auto& [id, entry] : typeDifferences) {
            KSignalRecord* r = doc_.GetSignal(id);
            if (!r || r->typeId == 0) continue;
            PrintMessage(fmt::sprintf("%s : type '%s' and '%s'", doc_.GetSignalQualifiedName(id), entry.second,
                                      r->GetTypeName(doc_.Types())),
                         4);
        }
    }
    return true;
}

KComparisonResult KWaveformComparison::Compare(const std::string& path) {
    KComparisonResult result;
    // The document's own waveform, as a stream beside the chosen one.
    const std::string temp = doc_.NewTempFileName();
    // Comes before the document is written out and matched, so neither step meets the marks or
    // copied signals of the previous comparison. Those are therefore gone even when this
    // comparison ends in an error.
    RemoveDifferenceMarks();
    // Declared ahead of the readers and so destroyed after them: the temporary file is deleted
    // once its reader has let go of it.
    TempRemover removeTemp(temp);
    std::string error;
    if (!doc_.WriteWaveformFile(temp, -1, &error)) {
        PrintMessage(fmt::sprintf("Error in waveform: %s", doc_.PathName().empty() ? doc_.Title() : doc_.PathName()),
                     0);
        result.status = KComparisonResult::kWaveformError;
        return result;
    }
    ReaderRef file(KEventsStreamReader::OpenEventsStreamRead(path));
    if (!file) {
        PrintMessage(fmt::sprintf("Error in file: %s", path), 0);
        result.status = KComparisonResult::kFileError;
        return result;
    }
    const std::string documentName = doc_.PathName().empty() ? doc_.Title() : doc_.PathName();
    ReaderRef waveform(KEventsStreamReader::OpenEventsStreamRead(temp));
    if (!waveform) {
        PrintMessage(fmt::sprintf("Error in waveform: %s", documentName), 0);
        result.status = KComparisonResult::kWaveformError;
        return result;
    }
    PrintMessage(fmt::sprintf("Comparing waveforms:  %s, %s", documentName, path), 0);
    std::map<int, int> leaves, fileToTop;
    if (!MatchSignals(*file.get(), leaves, fileToTop, path, documentName)) {
        PrintMessage(fmt::sprintf("Unknown signal type(s) found in file: %s", path), 0);
        result.status = KComparisonResult::kTypeError;
        return result;
    }
    // With no leaf matched, the file is not kept in the document and the result stays kCompared
    // with 0 differences.
    if (!leaves.empty()) {
        std::map<int, KMatchedLeaf> matched;
        for (auto& [id, handle] : leaves) {
            KSignalRecord* r = doc_.GetSignal(id);
            const KTypeInfo* t = r ? doc_.Types().GetTypeInfo(r->typeId) : nullptr;
            matched[id] = KMatchedLeaf{handle, r && r->typeId != 0 && t ? t->GetScalarSize() : 0};
        }
        std::map<int, KDifferenceList> differences;
        ComputeDifferences(*file.get(), *waveform.get(), matched, differences);
        waveform = ReaderRef();
        // The local ReaderRef gives up its reference on return, so the stream needs a further one
        // to live on in the document.
        file->AddRef();
        doc_.ReleaseLoadedStream();
        doc_.SetLoadedStream(file.get());

        std::unique_ptr<KAddedSignals> batch = doc_.BeginAddSignals();
        std::map<int, KSignalRecord*> cache;
        loadedElements_.clear();
        std::set<int> marked;
        // For each bus above a differing leaf, the union of the intervals of its leaves, and the
        // file's top-level handle to go with it. Leaves differing over 10 to 20 and 15 to 30 give
        // their bus one interval, 10 to 30.
        std::map<int, KDifferenceList> ancestors;
        std::map<int, int> ancestorTop;
        for (auto& [id, handle] : leaves) {
            const KDifferenceList& list = differences[id];
            const std::string name = doc_.GetSignalQualifiedName(id);
            if (list.empty()) {
                PrintMessage(fmt::sprintf("Signal  %s  has identical waveforms", name), 2);
                continue;
            }
            auto top = fileToTop.find(handle);
            const int topHandle = top == fileToTop.end() || top->second == -1 ? handle : top->second;
            AddDifferenceMarks(id, list, topHandle, cache, marked, *batch);
            KSignalRecord* r = doc_.GetSignal(id);
            // Climbs through all enclosing buses, not just the nearest one; the guard ends the
            // climb if the parent links form a loop.
            for (int guard = 0; r && r->parentId != 0 && guard < 1024; ++guard) {
                KDifferenceList& united = ancestors[r->parentId];
                for (const KDifferenceInterval& i : list) UniteInterval(united, i);
                ancestorTop[r->parentId] = topHandle;
                r = doc_.GetSignal(r->parentId);
            }
            PrintSignalLink(fmt::sprintf("Signal  %s  - waveforms differ", name), doc_.GetSignalFullName(id), 2);
            ++result.differences;
        }
        // Buses wait until the leaves are done, because their unions are complete only then. They
        // get marks but do not add to the difference count.
        for (auto& [id, list] : ancestors) AddDifferenceMarks(id, list, ancestorTop[id], cache, marked, *batch);
        // Gives back the references from loading. Records that were also added to the document had
        // one more taken for that purpose.
        for (auto& [handle, record] : cache) ReleaseLoaded(record, loadedElements_[handle]);
        if (!marked.empty()) doc_.Hint(25, std::vector<int>(marked.begin(), marked.end()));
        doc_.EndAddSignals(std::move(batch), 0, false);
    }
    std::vector<int> order = MarksInBrowseOrder();
    if (!order.empty()) result.firstMark = order.front();
    PrintMessage(DoneLine(result.differences), 0);
    return result;
}

KDifferenceMark* KWaveformComparison::Mark(int key) const {
    // The cast gives null for an item that is not a difference mark, so callers have to test the
    // result.
    return dynamic_cast<KDifferenceMark*>(doc_.FindItem(key));
}

int KWaveformComparison::AddMark(int id, int64_t from, int64_t to, int topHandle, void* sharedInfo) {
    auto mark = std::make_unique<KDifferenceMark>(id, from, to);
    KDifferenceMark* raw = mark.get();
    const int key = doc_.AddItem(std::move(mark), 0, false);
    if (key == 0) return 0;
    auto* info = static_cast<KDifferenceInfo*>(sharedInfo);
    // Without an info to share, the mark gets a new one. sharedInfo must point to a
    // KDifferenceInfo, as the cast is unchecked, and topHandle is a handle in the compared file,
    // not a document id.
    if (!info) info = new KDifferenceInfo{this, 0, topHandle};
    raw->AttachInfo(info);
    marks_[id].emplace(from, key);
    return key;
}

void KWaveformComparison::AddDifferenceMarks(int id, const KDifferenceList& list, int topHandle,
                                             std::map<int, KSignalRecord*>& cache, std::set<int>& marked,
                                             KAddedSignals& batch) {
    KDifferenceInfo* info = nullptr;
    for (const KDifferenceInterval& interval : list) {
        auto mark = std::make_unique<KDifferenceMark>(id, interval.start, interval.end);
        KDifferenceMark* raw = mark.get();
        const int key = doc_.AddItem(std::move(mark), 0, false);
        if (key == 0) continue;
        marked.insert(id);
        // The first mark that the document accepts creates the info that the later marks of this
        // list share, and it alone brings in the compared signal.
        if (!info) {
            info = new KDifferenceInfo{this, 0, topHandle};
            raw->AttachInfo(info);
            marks_[id].emplace(interval.start, key);
            KSignalRecord* compared = nullptr;
            // Loaded records are cached by top-level handle, so a bus with many differing elements
            // is read from the file once.
            if (auto c = cache.find(topHandle); c != cache.end()) {
                compared = c->second;
            } else {
                compared = doc_.LoadComparisonSignal(topHandle);
                if (compared) {
                    cache[topHandle] = compared;
                    loadedElements_[topHandle] = LoadedElements(compared);
                }
            }
            if (!compared) return;
            // For an element of an ordinary bus no copy is added here; the copy comes when Compare
            // passes the bus itself. The second test keeps one compared signal from being added
            // twice.
            if (IsCandidate(id) && !doc_.HasComparisonSignal(topHandle)) {
                // This reference goes with the record into the document; the cache keeps its own
                // until Compare releases it.
                compared->AddRef();
                KSignalRecord* added = doc_.AddSignalRecord(compared, compared->typeId, batch, false);
                // The copy and its elements point at the signal they show.
                std::function<void(KSignalRecord*, int)> link = [&](KSignalRecord* x, int depth) {
                    if (!x || depth > 256) return;
                    x->copiedFromId = id;
                    x->flags |= KSignalRecord::kFlagCopy;
                    for (KSignalRecord* e : x->elements) link(e, depth + 1);
                };
                link(added, 0);
            }
            continue;
        }
        raw->AttachInfo(info);
        marks_[id].emplace(interval.start, key);
    }
}

KWaveformComparison::KDiffSignalTarget KWaveformComparison::ExecuteCommandString(const std::string& text) const {
    std::map<std::string, std::string> options;
    ParseCommandOptions(text, options);
    KDiffSignalTarget target;
    auto it = options.find("diffSignal");
    if (it == options.end() || it->second.empty()) return target;
    target.signal = doc_.FindSignal(it->second);
    if (target.signal == 0) return target;
    // The mark returned is the first of the whole document in browsing order, not the first of the
    // named signal. An unknown name has already returned with both fields 0.
    std::vector<int> order = MarksInBrowseOrder();
    if (!order.empty()) target.firstMark = order.front();
    return target;
}

std::vector<int> KWaveformComparison::MarksOf(int id) const {
    std::vector<int> keys;
    if (auto it = marks_.find(id); it != marks_.end())
        for (auto& [t, key] : it->second) keys.push_back(key);
    return keys;
}

std::vector<int> KWaveformComparison::MarksInBrowseOrder() const {
    // Rows first (their display order), then the rest by id.
    std::vector<int> order;
    std::set<int> seen;
    auto add = [&](int id) {
        // A signal can be reached more than once, as a row and as an element of a bus. Its marks
        // are listed at the first place only, and keys that no longer lead to a mark are dropped.
        if (!seen.insert(id).second) return;
        for (int key : MarksOf(id))
            if (Mark(key)) order.push_back(key);
    };
    std::function<void(KSignalRecord*, int)> down = [&](KSignalRecord* r, int depth) {
        if (!r || depth > 256) return;
        add(r->id);
        for (KSignalRecord* e : r->elements) down(e, depth + 1);
    };
    for (int id : doc_.Rows()) down(doc_.GetSignal(id), 0);
    // Picks up marked signals that no row leads to, in ascending id; those already listed are
    // stopped by the seen test.
    for (auto& [id, set] : marks_) add(id);
    return order;
}

void KWaveformComparison::RemoveDifferenceMarks() {
    doc_.ClearHistory();
    // The keys are gathered first, because removing items while iterating over the document's item
    // table would disturb the loop. Searching the document itself also finds marks that marks_
    // does not list.
    std::vector<int> keys;
    for (auto& [key, item] : doc_.Items())
        if (dynamic_cast<KDifferenceMark*>(item.get())) keys.push_back(key);
    doc_.RemoveItems(keys);
    marks_.clear();
    // Names just the top record of each copy, not its elements, and again finishes the iteration
    // before anything is removed.
    std::vector<int> copies;
    for (auto& [id, r] : doc_.Signals())
        if (r->IsCopy() && r->parentId == 0) copies.push_back(id);
    if (!copies.empty()) doc_.RemoveSignals(copies, true, false);
    doc_.ReleaseLoadedStream();
}

// Works downwards from the signal: marks on the buses above it stay as they are.
void KWaveformComparison::RemoveSignalDifferenceMarks(int id) {
    std::function<void(int, int)> drop = [&](int s, int depth) {
        if (depth > 256) return;
        if (auto it = marks_.find(s); it != marks_.end()) {
            std::vector<int> keys;
            for (auto& [t, key] : it->second) keys.push_back(key);
            doc_.RemoveItems(keys);
            it->second.clear();
        }
        if (KSignalRecord* r = doc_.GetSignal(s))
            for (KSignalRecord* e : r->elements) drop(e->id, depth + 1);
    };
    drop(id, 0);
    doc_.RemoveMarkedItems();
}

void KWaveformComparison::PruneDifferenceMarkLists() {
    // The sets are emptied and their map entries kept, so the map does not change under the loop.
    // The items in the document are not touched here.
    for (auto& [id, set] : marks_)
        if (!doc_.HasSignal(id)) set.clear();
}

bool KWaveformComparison::CanShowComparedSignal(int markKey) {
    KDifferenceMark* m = Mark(markKey);
    // Needs three things: a mark with its info, a compared stream still loaded, and the signal not
    // yet shown. The signal field is the file's top-level handle.
    return m && m->Info() && doc_.GetLoadedStream() && !doc_.HasComparisonSignal(m->Info()->signal);
}

bool KWaveformComparison::ShowComparedSignal(int markKey) {
    if (!CanShowComparedSignal(markKey)) return false;
    KSignalRecord* r = doc_.LoadComparisonSignal(Mark(markKey)->Info()->signal);
    if (!r) return false;
    // Listed while the record is still as loaded, so that ReleaseLoaded returns just the loading
    // references; the AddRef below supplies the one that goes with the record into the document.
    const std::vector<KSignalRecord*> elements = LoadedElements(r);
    auto batch = doc_.BeginAddSignals();
    r->AddRef();
    KSignalRecord* added = doc_.AddSignalRecord(r, r->typeId, *batch, false);
    doc_.EndAddSignals(std::move(batch), 0, true);
    ReleaseLoaded(r, elements);
    return added != nullptr;
}

// Replays the compared file from time 0, tracks the current value of each matched element, and
// applies the values inside the mark's interval as one change set. It works on the whole top-level
// signal, so a mark on a single element brings the other elements' values over that interval as
// well.
bool KWaveformComparison::MergeOne(KDifferenceMark& mark) {
    KEventsStreamReader* file = doc_.GetLoadedStream();
    const int id = mark.bounds.topLeft.signal;
    if (id == 0 || !file || !mark.Info()) return false;
    KSignalRecord* top = doc_.GetSignal(doc_.TopLevelOf(id));
    if (!top || top->typeId == 0) return false;
    const int topHandle = mark.Info()->signal;
    // Value bytes can be copied across only when both sides have the same type text.
    if (file->GetSignalTypeString(topHandle) != doc_.GetSignalTypeInfo(top->id)) return false;
    struct Element {
        KSignalRecord* record;
        int size;
        uint8_t value[8];
        bool changed;
    };
    std::vector<Element> elements;
    for (KSignalRecord* e : doc_.ScalarElements(top)) {
        const KTypeInfo* t = doc_.Types().GetTypeInfo(e->typeId);
        if (!t) return false;
        elements.push_back({e, std::min(t->GetScalarSize(), 8), {}, false});
    }
    // The compared file's leaves under the names the document gives them.
    std::map<int, size_t> byHandle;
    std::function<void(int, const std::string*, bool, int)> walk = [&](int h, const std::string* parentName,
                                                                        bool parentVBus, int depth) {
        if (depth > 256) return;
        char kind = 'S';
        int number = 0, mode = 0;
        std::string declared;
        int64_t end = 0;
        if (!file->GetSignalInfo(h, kind, number, declared, mode, end)) return;
        std::string name = parentName && !parentVBus ? *parentName + declared : declared;
        if (kind == 'B' && number > 0) {
            const bool vbus = file->GetSignalAttribute(h, "VBus") == "1";
            for (int i = 0; i < number; ++i) {
                int c = file->GetChildSignal(h, i);
                if (c != -1 && c != h) walk(c, &name, vbus, depth + 1);
            }
            return;
        }
        // File leaves find their document element by full name. A leaf without a counterpart gets
        // no entry, and its events are skipped later.
        for (size_t i = 0; i < elements.size(); ++i)
            if (doc_.GetSignalFullName(elements[i].record->id) == name) byHandle[h] = i;
    };
    walk(topHandle, nullptr, false, 0);
    // Nothing could be paired, so the document stays unchanged and the mark does not count as
    // merged.
    if (byHandle.empty()) return false;
    const int64_t from = MarkStart(mark), to = MarkEnd(mark);
    KEventChangeSet changes(doc_, false);
    // Reading starts at time 0, not at the mark, because the value in force at the start of the
    // mark may come from a much earlier event.
    file->Seek(0);
    for (auto& [h, i] : byHandle) file->GetSignalValue(h, elements[i].value);
    for (int h = file->NextEvent(); h != -1; h = file->NextEvent()) {
        const int64_t t = file->GetTime();
        if (t > to) break;
        auto it = byHandle.find(h);
        if (it == byHandle.end()) continue;
        Element& e = elements[it->second];
        uint8_t buffer[8] = {};
        file->GetEventValue(buffer);
        std::memcpy(e.value, buffer, size_t(e.size));
        // Events before the interval just update the remembered value. For a mark from 100 to 200,
        // an event at 50 is remembered, one at 150 is recorded, and one at 250 ends the loop; an
        // element whose last event was at 50 gets that value written at 100 afterwards.
        if (t >= from) {
            changes.AddValue(e.record->id, t, e.value, e.record->GetTotalSize());
            e.changed = true;
        }
    }
    for (auto& [h, i] : byHandle) {
        Element& e = elements[i];
        // The value in force at the start holds where no event came.
        if (!e.changed) changes.AddValue(e.record->id, from, e.value, e.record->GetTotalSize());
    }
    for (Element& e : elements) changes.AddSignal(e.record->id);
    doc_.ApplyChanges(from, to, changes, false);
    return true;
}

// Takes the mark and the marks it covers on lower levels out of the document, then rebuilds the
// united marks of the buses above from what their elements still have. Every key it removes also
// leaves working, which the caller's loop relies on to end.
void KWaveformComparison::RemoveCovered(int key, std::set<int>& working) {
    KDifferenceMark* m = Mark(key);
    if (!m) {
        // The key's mark is already gone, for instance because an earlier, wider mark covered it.
        working.erase(key);
        return;
    }
    const int s = m->bounds.topLeft.signal;
    // Copied out before the walk: a mark lies within its own bounds, so the walk removes this one
    // too and m must not be read afterwards.
    const int64_t a = MarkStart(*m), b = MarkEnd(*m);
    std::function<void(int, int)> down = [&](int id, int depth) {
        if (depth > 256) return;
        auto it = marks_.find(id);
        if (it != marks_.end()) {
            // The iterator advances either by erase, which returns the next entry, or by the
            // increment; doing both would skip a mark.
            for (auto e = it->second.begin(); e != it->second.end();) {
                KDifferenceMark* x = Mark(e->second);
                if (x && MarkStart(*x) >= a && MarkEnd(*x) <= b) {
                    working.erase(e->second);
                    doc_.RemoveItems({e->second});
                    e = it->second.erase(e);
                } else {
                    ++e;
                }
            }
            doc_.UpdateMeasurements(id, a, b);
        }
        if (KSignalRecord* r = doc_.GetSignal(id))
            for (KSignalRecord* e : r->elements) down(e->id, depth + 1);
    };
    down(s, 0);
    KSignalRecord* r = doc_.GetSignal(s);
    // Goes from the nearest bus outwards, since each level is rebuilt from the marks of the level
    // below. The climb stops at the first bus without a mark that spans the whole interval.
    for (int guard = 0; r && r->parentId != 0 && guard < 1024; ++guard) {
        KSignalRecord* parent = doc_.GetSignal(r->parentId);
        if (!parent) break;
        MarkSet& set = marks_[parent->id];
        auto cover = std::find_if(set.begin(), set.end(), [&](const auto& e) {
            KDifferenceMark* x = Mark(e.second);
            return x && MarkStart(*x) <= a && MarkEnd(*x) >= b;
        });
        if (cover == set.end()) break;
        KDifferenceMark* old = Mark(cover->second);
        const int64_t ca = MarkStart(*old), cb = MarkEnd(*old);
        // Collects what the elements still have inside the old bus mark. If a bus mark runs from
        // 10 to 50 and 20 to 40 has just been merged, remaining element marks 10 to 20 and 40 to
        // 50 become two bus marks; with none remaining, the bus mark disappears.
        std::vector<KDifferenceInterval> parts;
        for (KSignalRecord* e : parent->elements)
            for (int k : MarksOf(e->id))
                if (KDifferenceMark* x = Mark(k); x && MarkStart(*x) >= ca && MarkEnd(*x) <= cb)
                    parts.push_back({MarkStart(*x), MarkEnd(*x)});
        std::sort(parts.begin(), parts.end(), [](auto& x, auto& y) { return x.start < y.start; });
        KDifferenceList joined;
        for (const KDifferenceInterval& p : parts) {
            // Relies on the sort by start: overlapping or touching parts are joined, so 10 to 20
            // and 20 to 30 become 10 to 30.
            if (!joined.empty() && p.start <= joined.back().end)
                joined.back().end = std::max(joined.back().end, p.end);
            else
                joined.push_back(p);
        }
        KDifferenceInfo* info = old->Info();
        const int topHandle = info ? info->signal : -1;
        // Read before the erase, so more than 1 means that other marks stay on this bus. The new
        // marks then join the old info; otherwise the first new mark creates one and the later
        // ones take it.
        const bool share = set.size() > 1;
        const int oldKey = cover->second;
        set.erase(cover);
        KDifferenceInfo* fresh = nullptr;
        for (const KDifferenceInterval& j : joined) {
            int k = AddMark(parent->id, j.start, j.end, topHandle, share ? info : fresh);
            if (!share && !fresh && k) fresh = Mark(k)->Info();
        }
        working.erase(oldKey);
        // The old item goes after the new marks are made, because its info may be handed to them
        // in the loop above.
        doc_.RemoveItems({oldKey});
        doc_.UpdateMeasurements(parent->id, a, b);
        r = parent;
    }
    working.erase(key);
    doc_.RemoveMarkedItems();
}

int KWaveformComparison::MergeDifferences(const std::vector<int>& markKeys) {
    if (doc_.IsSimulationActive()) return 0;
    int merged = 0;
    doc_.BeginRecord();
    for (int key : markKeys)
        if (KDifferenceMark* m = Mark(key); m && MergeOne(*m)) ++merged;
    doc_.CommitRecord();
    // Marks are removed once all merges are committed, since MergeOne reads bounds and file handle
    // from them. The set drops repeated keys, and each call erases at least the key it was given,
    // so the loop ends.
    std::set<int> working(markKeys.begin(), markKeys.end());
    while (!working.empty()) RemoveCovered(*working.begin(), working);
    return merged;
}

}  // namespace tpad
